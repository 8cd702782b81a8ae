#include <xolm/core/switch_operation.h>

#include <xolm/core/model_lock.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/node.h>
#include <xolm/core/switch_payloads.h>
#include <xolm/core/switching.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <xolm/unit/datagram_writer.h>

#include <algorithm>

namespace tarnwick::switching {

namespace {

template <class Face>
switch_operation::device make_device(IUnknown* object, REFIID iid) {
    if (!object)
        throw bad_pointer();
    krx::com::com_ptr<Face> face;
    if (FAILED(object->QueryInterface(iid, face.put_void())) || !face)
        throw bad_pointer();
    BYTE unit_type = 0;
    ULONG unit_address = 0;
    BYTE device_type = 0;
    ULONG device_address = 0;
    com::check(face->GetDeviceKey(&unit_type, &unit_address, &device_type, &device_address));
    return {krx::com::com_ptr<IUnknown>(object), {{unit_type, unit_address}, device_type, device_address}};
}

void put_device(mcm::datagram_writer& datagram, const switch_operation::device& target, bool active,
                std::uint32_t first, const carrier_settings& settings, if_function if_of) {
    if (!active) {
        mcm::put_tuning_clear_record(datagram, target.key, false);
        return;
    }
    const std::uint32_t if_frequency =
        settings.frequency == 0 ? 0 : if_of(target.object.get(), settings.frequency);
    mcm::put_tuning_record(datagram, target.key, {.first = first, .if_frequency = if_frequency}, settings);
}

} // namespace

carrier_settings decode_switch_settings(const KWS_SETTINGS& settings) {
    carrier_settings out;
    out.frequency = settings.Frequency - settings.Frequency % 100;
    out.bit_rate = static_cast<std::uint32_t>(settings.BitRate);
    out.power = static_cast<std::uint16_t>(static_cast<std::int32_t>(settings.Power) / 10);
    if (settings.Extra.Size == 4) {
        if (!settings.Extra.Data)
            throw bad_pointer();
        out.device_type = settings.Extra.Data[0];
        out.modulation = settings.Extra.Data[1];
        out.fec_rate = settings.Extra.Data[2];
        out.fec_type = settings.Extra.Data[3];
    } else if (settings.Extra.Size != 0) {
        throw generic_error(u"invalid extra settings specfied");
    }
    return out;
}

std::uint8_t model_transponder(const node_key& unit) {
    model_guard lock;
    const node::object* found = global_list<node::object, node::traits>::find(unit);
    return found ? found->network_id() : 0;
}

switch_operation::switch_operation(std::span<const switch_request_item> items,
                                   std::span<switch_result_item> results, transponder_function transponder,
                                   if_function if_of)
    : m_results(results), m_if_of(if_of) {
    if (results.size() != items.size())
        com::check(E_INVALIDARG);
    std::uint8_t first_transponder = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const switch_request_item& item = items[i];
        if (item.demodulator_count != 0 && !item.demodulators)
            throw bad_pointer();
        if (results[i].demodulator_count != item.demodulator_count ||
            (item.demodulator_count != 0 && !results[i].demodulators))
            com::check(E_INVALIDARG);
        entry e;
        e.previous_active = (item.previous_flags & 1) != 0;
        e.previous_settings = decode_switch_settings(item.previous_settings);
        e.active = (item.flags & 1) != 0;
        e.settings = decode_switch_settings(item.settings);
        e.modulator = make_device<ISwitchableMod>(item.modulator, IID_ISwitchableMod);
        const std::int32_t power = static_cast<std::int16_t>(e.settings.power);
        e.settings.power = static_cast<std::uint16_t>(clamp_power(e.modulator.key.device_type, power));
        for (ULONG d = 0; d < item.demodulator_count; ++d)
            e.demodulators.push_back(
                make_device<ISwitchableDemod>(item.demodulators[d], IID_ISwitchableDemod));

        const std::uint8_t own = transponder(e.modulator.key.node);
        for (const device& demodulator : e.demodulators) {
            if (transponder(demodulator.key.node) != own)
                throw generic_error(u"All devices in a channel must be part of the same transponder.");
        }
        if (i == 0)
            first_transponder = own;
        else if (own != first_transponder)
            throw generic_error(u"All devices in a switch must be part of the same transponder");
        m_entries.push_back(std::move(e));
    }
}

void switch_operation::write_records(mcm::datagram& request, bool revert) const {
    mcm::datagram_writer out(request, mcm::multicast_request);
    for (const entry& e : m_entries) {
        if (revert && !e.active)
            continue;
        const bool active = revert ? e.previous_active : e.active;
        const carrier_settings& settings = revert ? e.previous_settings : e.settings;
        put_device(out, e.modulator, active, 0, settings, m_if_of);
        for (const device& demodulator : e.demodulators)
            put_device(out, demodulator, active, e.modulator.key.node.address, settings, m_if_of);
    }
    out.finish();
}

bool switch_operation::execute() {
    bool succeeded = true;
    {
        mcm::datagram request(mcm::buffer_pool::process().acquire());
        write_records(request, false);
        std::vector<mcm::reply_slot> slots;
        mcm::collect_responders(request, slots);
        mcm::exchange_with_responders(slots, request);
        for (const mcm::reply_slot& slot : slots) {
            // A unit that stays silent fails the switch; its devices keep the caller's results.
            if (!slot.received) {
                succeeded = false;
                continue;
            }
            const bool ok = mcm::reply_succeeded({slot.reply.data(), slot.length});
            if (!ok)
                succeeded = false;
            const HRESULT result = ok ? S_OK : switch_failed;
            for (std::size_t i = 0; i < m_entries.size(); ++i) {
                const entry& e = m_entries[i];
                if (e.modulator.key.node.address == slot.address)
                    m_results[i].modulator = result;
                for (std::size_t d = 0; d < e.demodulators.size(); ++d) {
                    if (e.demodulators[d].key.node.address == slot.address)
                        m_results[i].demodulators[d] = result;
                }
            }
        }
    }
    if (succeeded)
        return true;
    const bool any_on =
        std::any_of(m_entries.begin(), m_entries.end(), [](const entry& e) { return e.active; });
    if (any_on) {
        mcm::datagram request(mcm::buffer_pool::process().acquire());
        write_records(request, true);
        std::vector<mcm::reply_slot> slots;
        mcm::collect_responders(request, slots);
        mcm::exchange_with_responders(slots, request);
    }
    return false;
}

} // namespace tarnwick::switching
