#include <xolm/core/switch_records.h>

#include <xolm/core/multicast_exchange.h>

#include <foundation/com/error.h>
#include <xolm/unit/errors.h>

namespace tarnwick::switching {

namespace {

device_key key_of(auto& face) {
    BYTE unit_type = 0;
    ULONG unit_address = 0;
    BYTE device_type = 0;
    ULONG device_address = 0;
    com::check(face->GetDeviceKey(&unit_type, &unit_address, &device_type, &device_address));
    return {{unit_type, unit_address}, device_type, device_address};
}

switch_device make_device(const plan_device& plan) {
    switch_device device;
    if (!plan.object)
        return device;
    device.required = (plan.flags & 1) != 0;
    device.own = {plan.first, plan.second};
    if (plan.pairs)
        device.pairs.assign(plan.pairs, plan.pairs + plan.pair_count);
    device.object = plan.object;
    com::check(plan.object->QueryInterface(IID_ISwitchableDemod, device.face.put_void()));
    if (!device.face)
        throw bad_pointer();
    device.key = key_of(device.face);
    ULONG kind = 0;
    com::check(device.face->GetSwitchKind(&kind));
    device.kind = kind;
    return device;
}

std::vector<switch_device> make_list(const plan_list& list) {
    std::vector<switch_device> devices;
    devices.reserve(list.count);
    for (ULONG i = 0; i < list.count; ++i)
        devices.push_back(make_device(list.items[i]));
    return devices;
}

// The records of one phase of one entry, toward one carrier.
class phase_writer {
public:
    phase_writer(switch_entry& entry, mcm::datagram_writer& datagram)
        : m_entry(entry), m_datagram(datagram) {}

    bool forced() const noexcept { return m_entry.new_carrier.settings.forced; }
    std::uint32_t modulator_unit() const noexcept { return m_entry.modulator_key.node.address; }

    std::uint32_t if_of(IUnknown* modem, std::int64_t rf) const {
        if (rf == 0)
            return 0;
        if (!m_entry.if_of)
            throw bad_pointer();
        return m_entry.if_of(modem, rf);
    }

    void modulator_tuning(const carrier& to) {
        mcm::put_tuning_record(m_datagram, m_entry.modulator_key,
                               {.first = to.demodulator.key.node.address,
                                .if_frequency = if_of(m_entry.modulator, to.settings.frequency),
                                .flag_40 = forced(),
                                .flag_10 = to.demodulator.kind == 4},
                               to.settings);
    }

    mcm::tuning_values device_values(const switch_device& device, const carrier& to) const {
        return {.first = modulator_unit(),
                .if_frequency = if_of(device.object, to.settings.frequency),
                .flag_40 = forced(),
                .flag_10 = false};
    }

    void device_tuning(const std::vector<switch_device>& list, const carrier& to) {
        for (const switch_device& device : list) {
            if (device.present())
                mcm::put_tuning_record(m_datagram, device.key, device_values(device, to), to.settings);
        }
    }

    void device_clearing(const std::vector<const switch_device*>& devices) {
        for (const switch_device* device : devices) {
            if (device->present())
                mcm::put_tuning_clear_record(m_datagram, device->key, forced());
        }
    }

    struct pair_list {
        const std::vector<const switch_device*>* devices;
        std::uint8_t kind; // 1 add, 2 remove
    };

    // Attach or tuning with pairs (tune), detach or clearing with pairs (not tune); kinds other than 2 and 4
    // get nothing.
    void demodulator(const switch_device& demodulator, const carrier* to,
                     std::initializer_list<pair_list> lists) {
        if (!demodulator.present())
            return;
        if (demodulator.kind == 4) {
            mcm::put_command22_record(m_datagram, demodulator.key, modulator_unit(), to ? 1 : 0);
            return;
        }
        if (demodulator.kind != 2)
            return;
        mcm::record_writer record(m_datagram, demodulator.key.node.address);
        if (to)
            mcm::write_tuning_block(record, demodulator.key, device_values(demodulator, *to), to->settings);
        else
            mcm::write_tuning_clear_block(record, demodulator.key, forced());
        bool any = false;
        for (const pair_list& list : lists)
            any = any || !list.devices->empty();
        if (!any)
            return;
        mcm::block_writer block(record, mcm::pair_command);
        std::uint8_t* count = block.reserve(1);
        *count = 0;
        const std::uint8_t key = mcm::key_byte(demodulator.key);
        for (const pair_list& list : lists) {
            for (const switch_device* device : *list.devices) {
                mcm::write_pair_entry(block, list.kind, key, device->own.first, device->own.second);
                ++*count;
                for (const plan_pair& pair : device->pairs) {
                    mcm::write_pair_entry(block, list.kind, key, pair.first, pair.second);
                    ++*count;
                }
            }
        }
    }

private:
    switch_entry& m_entry;
    mcm::datagram_writer& m_datagram;
};

std::vector<const switch_device*> all_of(const std::vector<switch_device>& list) {
    std::vector<const switch_device*> out;
    for (const switch_device& device : list)
        out.push_back(&device);
    return out;
}

bool same_demodulator(const switch_entry& entry) {
    const switch_device& n = entry.new_carrier.demodulator;
    const switch_device& o = entry.old_carrier.demodulator;
    return n.object.get() == o.object.get() || (n.present() && o.present() && n.key == o.key);
}

constexpr std::uint8_t add = 1;
constexpr std::uint8_t remove = 2;

// The result rule of one device: not forced, no reply 3 and a failed reply 1; else 2.
struct reply {
    bool received;
    bool succeeded;
};

bool matches(const switch_device& device, const mcm::reply_slot& slot) {
    return device.present() && device.key.node.address == slot.address;
}

// Status by the rule; true when the device was settled as done.
bool settle_status(std::uint32_t& status, const reply& r, bool forced) {
    if (!forced) {
        if (!r.received) {
            status = no_answer;
            return false;
        }
        if (!r.succeeded) {
            status = unit_failed;
            return false;
        }
    }
    status = done;
    return true;
}

void settle_tuned(switch_entry& entry, switch_device& device, const carrier& with, bool active,
                  const reply& r) {
    if (!settle_status(device.status, r, with.settings.forced))
        return;
    if (r.received) {
        const std::uint32_t if_frequency = device.kind == 2 && with.settings.frequency != 0 && entry.if_of
                                               ? entry.if_of(device.object, with.settings.frequency)
                                               : 0;
        com::check(device.face->ApplySettings(if_frequency, &with.settings, active));
    }
    com::check(device.face->Notify(r.received));
}

reply reply_of(const mcm::reply_slot& slot) {
    return {slot.received, slot.received && mcm::reply_succeeded({slot.reply.data(), slot.length})};
}

std::uint32_t if_for(const switch_entry& entry, IUnknown* modem, std::int64_t rf) {
    if (rf == 0)
        return 0;
    if (!entry.if_of)
        throw bad_pointer();
    return entry.if_of(modem, rf);
}

} // namespace

carrier_settings to_carrier_settings(const KWS_SETTINGS& settings, bool forced) {
    carrier_settings out;
    out.frequency = settings.Frequency;
    out.bit_rate = static_cast<std::uint32_t>(settings.BitRate);
    out.power = static_cast<std::uint16_t>(settings.Power);
    if (settings.Extra.Size >= 4 && settings.Extra.Data) {
        out.device_type = settings.Extra.Data[0];
        out.modulation = settings.Extra.Data[1];
        out.fec_rate = settings.Extra.Data[2];
        out.fec_type = settings.Extra.Data[3];
    }
    out.forced = forced;
    return out;
}

switch_entry make_switch_entry(const plan_entry& plan, bool forced, if_function if_of) {
    switch_entry entry;
    if (!plan.modulator)
        throw bad_pointer();
    entry.modulator = plan.modulator;
    com::check(plan.modulator->QueryInterface(IID_ISwitchableMod, entry.modulator_face.put_void()));
    if (!entry.modulator_face)
        throw bad_pointer();
    entry.modulator_key = key_of(entry.modulator_face);
    entry.whole_revert = (plan.flags & whole_switch_revert) != 0;
    entry.single_step = (plan.flags & single_step) != 0;
    entry.retune = (plan.flags & keep_modulator) == 0;
    entry.new_carrier = {to_carrier_settings(plan.new_carrier, forced), make_device(plan.new_demodulator)};
    entry.old_carrier = {to_carrier_settings(plan.old_carrier, forced), make_device(plan.old_demodulator)};
    entry.a = make_list(plan.a);
    entry.b = make_list(plan.b);
    entry.c = make_list(plan.c);
    entry.if_of = if_of;
    return entry;
}

void write_switch_records(switch_entry& entry, mcm::datagram_writer& datagram) {
    phase_writer w(entry, datagram);
    if (entry.retune)
        w.modulator_tuning(entry.new_carrier);
    else
        entry.modulator_status = done;
    const auto a = all_of(entry.a);
    const auto b = all_of(entry.b);
    const auto c = all_of(entry.c);
    if (same_demodulator(entry)) {
        w.demodulator(entry.new_carrier.demodulator, &entry.new_carrier, {{&c, remove}, {&a, add}});
    } else {
        if (entry.single_step)
            w.demodulator(entry.old_carrier.demodulator, nullptr, {{&c, remove}, {&b, remove}});
        w.demodulator(entry.new_carrier.demodulator, &entry.new_carrier, {{&b, add}, {&a, add}});
    }
    if (entry.single_step)
        w.device_clearing(c);
    w.device_tuning(entry.b, entry.new_carrier);
    w.device_tuning(entry.a, entry.new_carrier);
}

void write_clear_records(switch_entry& entry, mcm::datagram_writer& datagram) {
    phase_writer w(entry, datagram);
    const auto b = all_of(entry.b);
    const auto c = all_of(entry.c);
    if (!same_demodulator(entry))
        w.demodulator(entry.old_carrier.demodulator, nullptr, {{&c, remove}, {&b, remove}});
    w.device_clearing(c);
}

void write_revert_records(switch_entry& entry, mcm::datagram_writer& datagram) {
    phase_writer w(entry, datagram);
    if (entry.retune)
        w.modulator_tuning(entry.old_carrier);
    else
        entry.modulator_status = done;
    const auto a = all_of(entry.a);
    const auto b = all_of(entry.b);
    const auto c = all_of(entry.c);
    if (same_demodulator(entry)) {
        w.demodulator(entry.old_carrier.demodulator, &entry.old_carrier, {{&a, remove}, {&c, add}});
    } else {
        w.demodulator(entry.new_carrier.demodulator, nullptr, {{&a, remove}, {&b, remove}});
        w.demodulator(entry.old_carrier.demodulator, &entry.old_carrier, {{&b, add}, {&c, add}});
    }
    w.device_clearing(a);
    w.device_tuning(entry.b, entry.old_carrier);
    w.device_tuning(entry.c, entry.old_carrier);
}

void write_partial_revert_records(switch_entry& entry, mcm::datagram_writer& datagram) {
    phase_writer w(entry, datagram);
    std::vector<const switch_device*> undone;
    for (const auto* list : {&entry.a, &entry.b}) {
        for (const switch_device& device : *list) {
            if (device.status != done)
                undone.push_back(&device);
        }
    }
    w.demodulator(entry.new_carrier.demodulator, &entry.new_carrier, {{&undone, remove}});
    w.device_clearing(undone);
}

void settle_switch(switch_entry& entry, const mcm::reply_slot& slot) {
    const reply r = reply_of(slot);
    const bool forced = entry.new_carrier.settings.forced;
    if (entry.modulator_key.node.address == slot.address) {
        if (!forced && !r.received && !entry.single_step)
            com::check(entry.modulator_face->Notify(FALSE));
        if (settle_status(entry.modulator_status, r, forced)) {
            if (r.received) {
                if (entry.new_carrier.demodulator.present())
                    com::check(entry.new_carrier.demodulator.face->Confirm());
                com::check(entry.modulator_face->ApplySettings(
                    if_for(entry, entry.modulator, entry.new_carrier.settings.frequency),
                    &entry.new_carrier.settings, TRUE));
            }
            com::check(entry.modulator_face->Notify(r.received));
        }
    }
    const bool same = same_demodulator(entry);
    if (!same && matches(entry.old_carrier.demodulator, slot))
        settle_tuned(entry, entry.old_carrier.demodulator, entry.old_carrier, false, r);
    for (switch_device& device : entry.c) {
        if (matches(device, slot))
            settle_tuned(entry, device, entry.old_carrier, false, r);
    }
    if (matches(entry.new_carrier.demodulator, slot))
        settle_tuned(entry, entry.new_carrier.demodulator, entry.new_carrier, true, r);
    for (auto* list : {&entry.a, &entry.b}) {
        for (switch_device& device : *list) {
            if (matches(device, slot))
                settle_tuned(entry, device, entry.new_carrier, true, r);
        }
    }
}

void settle_clear(switch_entry& entry, const mcm::reply_slot& slot) {
    const reply r = reply_of(slot);
    const bool forced = entry.old_carrier.settings.forced;
    const auto clear = [&](switch_device& device) {
        if (!matches(device, slot))
            return;
        if (settle_status(device.status, r, forced))
            com::check(device.face->Notify(r.received));
    };
    if (!same_demodulator(entry))
        clear(entry.old_carrier.demodulator);
    for (switch_device& device : entry.c)
        clear(device);
}

void settle_revert(switch_entry& entry, const mcm::reply_slot& slot) {
    const reply r = reply_of(slot);
    switch_device& new_demodulator = entry.new_carrier.demodulator;
    switch_device& old_demodulator = entry.old_carrier.demodulator;
    const auto apply = [&](switch_device& device, const carrier& with, bool active) {
        if (matches(device, slot) && device.kind == 2)
            com::check(device.face->ApplySettings(if_for(entry, device.object, with.settings.frequency),
                                                  &with.settings, active));
    };
    if (!r.received) {
        if (entry.modulator_key.node.address == slot.address && new_demodulator.present())
            com::check(new_demodulator.face->Notify(FALSE));
        if (matches(old_demodulator, slot))
            com::check(old_demodulator.face->Notify(FALSE));
        for (switch_device& device : entry.a) {
            if (matches(device, slot))
                com::check(device.face->Notify(FALSE));
        }
        return;
    }
    if (!r.succeeded)
        return;
    if (entry.modulator_key.node.address == slot.address) {
        if (entry.modulator_status == no_answer) {
            entry.modulator_status = done;
            if (new_demodulator.present() && new_demodulator.status == done) {
                new_demodulator.status = unit_failed;
                com::check(new_demodulator.face->Withdraw());
            }
        }
        com::check(entry.modulator_face->ApplySettings(
            if_for(entry, entry.modulator, entry.old_carrier.settings.frequency), &entry.old_carrier.settings,
            TRUE));
    }
    apply(new_demodulator, entry.old_carrier, true);
    if (!same_demodulator(entry))
        apply(old_demodulator, entry.new_carrier, false);
    for (switch_device& device : entry.a)
        apply(device, entry.new_carrier, false);
    for (auto* list : {&entry.b, &entry.c}) {
        for (switch_device& device : *list)
            apply(device, entry.old_carrier, true);
    }
}

std::uint32_t entry_outcome(switch_entry& entry) {
    entry.outcome = all_done;
    if (!entry.single_step)
        return entry.outcome;
    if (entry.modulator_status != done ||
        (entry.new_carrier.demodulator.present() && entry.new_carrier.demodulator.status != done)) {
        entry.outcome = failed;
        return entry.outcome;
    }
    for (const switch_device& device : entry.a) {
        if (device.status == done)
            continue;
        if (device.required)
            entry.outcome = failed;
        else if (entry.outcome != failed)
            entry.outcome = partly_done;
    }
    return entry.outcome;
}

void fill_target(const switch_entry& entry, target_record& target) {
    target.modulator = status_to_hresult(entry.modulator_status);
    target.new_demodulator = status_to_hresult(entry.new_carrier.demodulator.status);
    target.old_demodulator = status_to_hresult(entry.old_carrier.demodulator.status);
    const auto fill = [](const std::vector<switch_device>& list, target_list& out) {
        for (std::size_t i = 0; i < list.size() && i < out.count; ++i)
            out.results[i] = status_to_hresult(list[i].status);
    };
    fill(entry.a, target.a);
    fill(entry.b, target.b);
    fill(entry.c, target.c);
}

namespace {

bool holds(const plan_list& list) noexcept {
    return list.count == 0 || list.items;
}

bool holds(const target_list& list) noexcept {
    return list.count == 0 || list.results;
}

} // namespace

HRESULT check_switch_request(const switch_plan* plan, const switch_targets* targets) noexcept {
    if (!plan || !targets || (plan->count != 0 && !plan->entries) ||
        (targets->count != 0 && !targets->records))
        return E_POINTER;
    if (targets->count != plan->count)
        return E_INVALIDARG;
    for (ULONG i = 0; i < plan->count; ++i) {
        const plan_entry& entry = plan->entries[i];
        const target_record& record = targets->records[i];
        if (!holds(entry.a) || !holds(entry.b) || !holds(entry.c) || !holds(record.a) || !holds(record.b) ||
            !holds(record.c))
            return E_POINTER;
        if (record.a.count != entry.a.count || record.b.count != entry.b.count ||
            record.c.count != entry.c.count)
            return E_INVALIDARG;
    }
    return S_OK;
}

} // namespace tarnwick::switching
