/*
 * Moves the carriers of one or more subnets to new settings as a single transaction, and undoes it
 * when a step fails. execute_switch drives one switch_context through gather, reserve, execute and
 * complete, in that order. Each step fills the shared switch_channel records, which hold the
 * wanted and the old state side by side, and raises a phase number. The destructor calls finish,
 * which reads that phase and the executed flag to choose between storing the new state in the
 * subnets and giving back what was taken. Ownership of demodulators and slots is tracked by flags,
 * so a step must update them whenever it takes or releases something.
 */
#include "switch_engine.h"

#include "module_state.h"

#include <Bandwidth/bandwidth.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/binary_output.h>
#include <system/ip_model.h>
#include <win/objbase.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <source_location>

namespace onchannel {

namespace {

using krx::com::com_ptr;

// Size in bytes of the buffer that holds one whole update; the writer is given this bound and the
// buffer is not grown afterwards.
constexpr std::size_t update_size = 65536;

// COM promises a stable pointer only for IUnknown, so two interface pointers to one object can
// differ until both are asked for it. Two nulls count as the same object, and one null never
// matches a real one.
template <class T, class U>
bool same_object(T* a, U* b) {
    if (!a || !b)
        return !a && !b;
    com_ptr<IUnknown> x;
    com_ptr<IUnknown> y;
    a->QueryInterface(IID_IUnknown, x.put_void());
    b->QueryInterface(IID_IUnknown, y.put_void());
    return x.get() == y.get();
}

// Gives the IUnknown pointer that can be compared or looked up as the object's identity. A null
// object, or a failed query, gives a null result.
com_ptr<IUnknown> identity(IUnknown* object) {
    com_ptr<IUnknown> result;
    if (object)
        object->QueryInterface(IID_IUnknown, result.put_void());
    return result;
}

// Copies the bytes, so the result stays valid after the caller's request is gone. A null pointer
// or a zero size gives an empty vector.
std::vector<std::uint8_t> bytes_of(const KWS_EXTRA& extra) {
    if (!extra.Data || extra.Size == 0)
        return {};
    return {extra.Data, extra.Data + extra.Size};
}

// A view of the bytes for a call that only reads them.
KWS_EXTRA view_of(const std::vector<std::uint8_t>& bytes) {
    // The view borrows the vector's storage: the vector must outlive it and must not be resized
    // while it is in use. The cast drops const only because the structure has a non-const pointer.
    return KWS_EXTRA{static_cast<ULONG>(bytes.size()),
                     bytes.empty() ? nullptr : const_cast<BYTE*>(bytes.data())};
}

// The extra bytes in the result are a view into the carrier passed in, so the carrier has to stay
// alive and unchanged as long as the settings are used.
KWS_SETTINGS settings_of(const carrier& value) {
    return KWS_SETTINGS{value.frequency, static_cast<INT>(value.bit_rate), value.power, view_of(value.extra)};
}

// A call that succeeds but hands back no module is treated as an error, so callers can use the
// result without a null test.
com_ptr<IKwsModule> module_of(IKwsModem* modem) {
    com_ptr<IKwsModule> module;
    com::check(modem->GetKwsModule(module.put()));
    if (!module)
        throw bad_pointer();
    return module;
}

} // namespace

// Walks from the demodulator to its unit, to that unit's IP node, to the node's interface and on
// to the subnet behind it. A missing link throws, so the result is never null.
com_ptr<IManagedSubnet> demodulator_subnet(IKwsDemodulator* demodulator) {
    com_ptr<IKwsUnit> unit;
    com::check(demodulator->GetKwsUnit(unit.put()));
    com_ptr<IIpNode> node;
    if (!unit || FAILED(unit->QueryInterface(IID_IIpNode, node.put_void())))
        throw bad_pointer();
    ULONG count = 0;
    com::check(node->GetInterfaceCount(&count));
    // The subnet is taken from interface 0, which is unambiguous only when there is exactly one. A
    // node with no interface is refused here too.
    if (count != 1)
        throw generic_error(u"Cannot switch demods with more than one interface");
    com_ptr<IIpInterface> iface;
    com::check(node->GetInterface(0, iface.put()));
    com_ptr<IIpSubnet> subnet;
    com::check(iface->GetSubnet(subnet.put()));
    com_ptr<IManagedSubnet> managed;
    if (!subnet || FAILED(subnet->QueryInterface(IID_IManagedSubnet, managed.put_void())))
        throw bad_pointer();
    return managed;
}

namespace {

com_ptr<IManagedSubnet> subnet_of(IKwsDemodulator* demodulator) {
    return demodulator_subnet(demodulator);
}

// The receive gain belongs to the place where the demodulator sits, so it is read from the site
// and not from the demodulator. calculate_power compares these values between demodulators.
std::int16_t gain_of(IKwsDemodulator* demodulator) {
    com_ptr<IKwsModemSite> site;
    com::check(demodulator->GetKwsModemSite(site.put()));
    com_ptr<IKwsDemodulatorSite> demodulator_site;
    if (!site || FAILED(site->QueryInterface(IID_IKwsDemodulatorSite, demodulator_site.put_void())))
        throw bad_pointer();
    SHORT gain = 0;
    com::check(demodulator_site->GetRxGain(&gain));
    return gain;
}

std::u16string name_of(COnchannelSubnet* subnet) {
    com_ptr<IMoniker> moniker;
    com::check(subnet->GetMoniker(moniker.put()));
    return display_name_of(moniker.get());
}

// A redundant update being written.
struct update_writer {
    // Must stay declared before the output below, which is built from this buffer's address and
    // size during member initialisation.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(update_size);
    io::binary::output out{buffer.data(), buffer.size()};

    void send(const engine_services& services) {
        // Only the part written so far is sent: with the cursor 120 bytes past the start, 120 of
        // the 65536 bytes go out.
        const auto size = static_cast<std::size_t>(out.cursor() - static_cast<std::uint8_t*>(buffer.data()));
        if (!services.send_update)
            throw not_expected();
        com::check(services.send_update({buffer.data(), size}));
    }
};

// Gives back never fails a switch.
template <class Body>
void swallow(Body&& body, const std::source_location& where = std::source_location::current()) noexcept {
    // The default argument is evaluated at the call site, so an ignored error is attributed to the
    // code that called swallow and not to this helper.
    com::ignore_errors(std::forward<Body>(body), where);
}

} // namespace

// The first text is the fallback for pairs without a wording of their own, such as scheduled to
// scheduled, which commit_transition also refuses.
void bad_switch_transition::write_message(io::text::write_range& out) const noexcept {
    const char* text = "Cannot execute the switch because is is in another type of switch.";
    if (from == type_manual && kind == type_automatic)
        text = "Cannot execute automatic switch, subnet is currently in a manual switch.";
    else if (from == type_scheduled && kind == type_automatic)
        text = "Cannot execute automatic switch, subnet is currently in a scheduled switch.";
    else if (from == type_scheduled && kind == type_manual)
        text = "Cannot execute manual switch, subnet is currently in a scheduled switch.";
    out.write(text);
}

// Accepts either the extension object itself or the managed subnet that carries it. The object's
// own identity is looked up first, and the extension is asked for only when that finds nothing.
// Failure gives an empty reference instead of an exception, so callers have to test the result.
subnet_ref subnet_ref::of(IUnknown* object) {
    subnet_ref result;
    if (!object)
        return result;
    com_ptr<IUnknown> candidate = identity(object);
    result.m_subnet = COnchannelSubnet::lookup(candidate.get());
    if (!result.m_subnet) {
        com_ptr<IManagedSubnet> managed;
        if (FAILED(object->QueryInterface(IID_IManagedSubnet, managed.put_void())))
            return result;
        com_ptr<IUnknown> extension;
        if (FAILED(managed->FindExtension(CLSID_OnchannelSubnet, IID_IUnknown, extension.put_void())))
            return result;
        candidate = extension;
        result.m_subnet = COnchannelSubnet::lookup(candidate.get());
    }
    // The holder keeps a reference to the object through which the subnet was found, for as long
    // as this subnet_ref lives.
    if (result.m_subnet)
        result.m_holder = candidate;
    return result;
}

// demod_entry

void demod_entry::read(ISubnetManager* subnets) {
    // A known demodulator decides the subnet, the gain and the shared flag, replacing what the
    // entry held. Without one, a subnet already set is used as it is, and a lookup by address and
    // mask is the last resort, which needs the subnet manager.
    if (demodulator) {
        subnet = subnet_of(demodulator.get());
        gain = gain_of(demodulator.get());
        KWS_DEMOD_STATE state{};
        if (FAILED(demodulator->GetKwsDemodState(&state)))
            throw unknown_demodulator_type();
        // The call hands over a memory block with the state; only the Shared value is wanted here,
        // so the block is freed at once.
        CoTaskMemFree(state.Extra.Data);
        flags = static_cast<std::uint8_t>(state.Shared ? flags | shared : flags & ~shared);
    } else if (!subnet) {
        if (!subnets)
            throw not_expected();
        com::check(subnets->FindSubnet(address, mask, subnet.put()));
    }
    FULL_IP_ADDRESS range{};
    com::check(subnet->GetAddress(&range));
    // Address and mask are replaced by those of the subnet found. reserve_demodulators later
    // matches new and old entries on these two values, so both sides must have been through read.
    address = range.Address;
    mask = range.Mask;
    SUBNETDATA data{};
    com::check(subnet->ReadData(&data));
    // Clearing first keeps a repeated read from appending the routes twice. The loop copies them
    // before the returned array is freed, and a null array gives no routes whatever the count
    // says.
    routes.clear();
    for (ULONG i = 0; i < data.Count && data.Routes; ++i)
        routes.push_back(KWS_SWITCH_PAIR{data.Routes[i].Addr, data.Routes[i].Mask});
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes);
}

// The structure borrows: its route pointer leads into this entry and its demodulator pointer
// carries no reference of its own. The entry must stay in place, unchanged, until the module call
// that uses the structure returns.
KWS_SWITCH_DEVICE demod_entry::device() const noexcept {
    return KWS_SWITCH_DEVICE{in_use ? 1u : 0u,
                             address,
                             mask,
                             static_cast<ULONG>(routes.size()),
                             routes.empty() ? nullptr : const_cast<KWS_SWITCH_PAIR*>(routes.data()),
                             demodulator.get()};
}

// Compares the wanted state with the one taken by snapshot, so it means something only after that
// has run. Primaries are compared by address and mask, not by demodulator.
bool switch_channel::changed() const {
    if (kind != old_type)
        return true;
    if (target.frequency != old.frequency || target.bit_rate != old.bit_rate || target.power != old.power ||
        target.extra != old.extra || bandwidth != old_bandwidth)
        return true;
    if (primary.address != old_primary.address || primary.mask != old_primary.mask)
        return true;
    // Additional demodulators count as a change whenever there are any, whether new, carried over
    // or about to be dropped; their details are not compared.
    return !added.empty() || !carried.empty() || !old_added.empty();
}

// switch_context

switch_context::switch_context(const engine_services& services, bool forced)
    : m_services(services), m_flags(forced ? forced_switch : 0) {
    // Without this service the subnet manager stays null, which matters only for an entry that has
    // to be found by address; demod_entry::read then throws.
    if (m_services.subnets)
        m_subnets = m_services.subnets();
}

// Leaving the scope by return or by exception both end here, so the clean-up needs no call of its
// own on any path.
switch_context::~switch_context() {
    finish();
}

// The subnet itself is the owner in whose name demodulators and slots are reserved, committed and
// released. The pointer is borrowed from the channel and must not be released by the caller.
IKrxAllocator* switch_context::allocator(const switch_channel& channel) const noexcept {
    return static_cast<IKrxAllocator*>(channel.subnet.get());
}

void switch_context::setup(std::size_t count) {
    switches_in_progress::enter();
    // Set right after entering and before the resize, which can throw: finish then leaves the
    // count exactly when it was entered.
    m_counted = true;
    m_channels.resize(count);
}

// Needs the channel's subnet and modulator to be set. It fills in the slot provider used for
// bandwidth and the modulator site used for the power calculation.
void switch_context::take_site(switch_channel& channel) {
    com_ptr<IKwsModemSite> site;
    com::check(channel.modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw no_modulator_up_converter_error();
    com::check(site->GetKwsSlotProvider(channel.provider.put()));
    com::check(site->QueryInterface(IID_IKwsModulatorSite, channel.site.put_void()));
    com_ptr<IManagedSubnet> managed;
    // The address and mask only go into the event records, so failing to get them is tolerated and
    // leaves the fields as they were.
    if (SUCCEEDED(channel.subnet->GetSubnet(managed.put())) && managed) {
        FULL_IP_ADDRESS range{};
        if (SUCCEEDED(managed->GetAddress(&range))) {
            channel.subnet_address = range.Address;
            channel.subnet_mask = range.Mask;
        }
    }
}

// One plan goes to one module, so all modulators have to belong to the same one. The first channel
// sets the reference when none is stored and the rest are compared with it by COM identity. The
// result stays in m_module_identity for pre_reserve and finish.
void switch_context::check_same_module() {
    for (switch_channel& channel : m_channels) {
        com_ptr<IUnknown> module = identity(module_of(channel.modulator.get()).get());
        if (!m_module_identity)
            m_module_identity = module;
        else if (module.get() != m_module_identity.get())
            throw multi_module_switch_error();
    }
}

// Turns the request into channels, takes early reservations, waits for the subnets and then
// records their old state. When it returns, the subnets are marked busy and their mutexes are
// held. If it throws, the destructor gives back what had been taken by then.
void switch_context::gather(const IBS_SWITCH_REQUEST& request) {
    setup(request.Count);
    if (request.Count && !request.Channels)
        throw bad_pointer();
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const IBS_SWITCH_CHANNEL& asked = request.Channels[i];
        switch_channel& channel = m_channels[i];
        // The kinds are treated as one contiguous range, so any value between the two ends passes.
        if (asked.Kind < type_home || asked.Kind > type_scheduled)
            com::raise(E_INVALIDARG, nullptr);
        channel.subnet = subnet_ref::of(asked.Subnet);
        if (!channel.subnet)
            throw bad_pointer();
        com_ptr<IKwsDemodulator> home_demodulator;
        channel.subnet->with_state([&](subnet_state& state) {
            if (!state.modulator.object())
                throw no_subnet_modulator_error();
            if (!state.home_demodulator.object())
                throw no_subnet_demodulator_error();
            channel.modulator = com_ptr<IKwsIbModulator>(state.modulator.object());
            home_demodulator = com_ptr<IKwsDemodulator>(state.home_demodulator.object());
            channel.kind = asked.Kind;
            // A home switch takes its carrier and primary from the subnet's own home settings. The
            // second loop skips such a channel after take_site, so the carrier and demodulator
            // values in the request are not used for it.
            if (asked.Kind == type_home) {
                channel.target =
                    carrier{state.home_frequency, static_cast<std::uint32_t>(state.home_bit_rate),
                            state.home_power, state.home_extra};
                channel.primary.demodulator = home_demodulator;
                channel.primary.in_use = true;
            }
        });
        // The home demodulator's subnet is a preferred place to search, not a requirement. If it
        // cannot be determined, snapshot may still fall back to the old primary's subnet.
        try {
            channel.search_subnet = subnet_of(home_demodulator.get());
        } catch (const error&) {
            channel.search_subnet = nullptr;
        }
    }
    check_same_module();
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const IBS_SWITCH_CHANNEL& asked = request.Channels[i];
        switch_channel& channel = m_channels[i];
        take_site(channel);
        if (asked.Kind == type_home)
            continue;
        channel.block_flags |= block_not_home;
        channel.target = carrier{asked.Frequency, asked.BitRate, asked.Power, bytes_of(asked.Extra)};
        channel.bandwidth = asked.Bandwidth;
        channel.slot_wanted = asked.NewSlot != 0;
        channel.calculate_power = asked.CalculatePower != 0;
        channel.primary.in_use = true;
        if (asked.Demodulator) {
            channel.primary.demodulator = com_ptr<IKwsDemodulator>(asked.Demodulator);
            // A demodulator named without this flag is used in the plan but is neither reserved
            // nor committed, and so is not released by a rollback either.
            if (asked.ChangeDemodulator)
                channel.primary.flags |= demod_entry::involved;
        } else {
            // With no demodulator named, the entry is marked involved so that reserve_entry will
            // search for a free one.
            channel.primary.flags |= demod_entry::involved;
            channel.primary.address = asked.DemodulatorSubnetAddress;
            channel.primary.mask = asked.DemodulatorSubnetMask;
            if (channel.search_subnet)
                channel.primary.subnet = channel.search_subnet;
        }
        if (asked.AdditionalCount && !asked.Additional)
            throw bad_pointer();
        for (ULONG k = 0; k < asked.AdditionalCount; ++k) {
            const IBS_ADDITIONAL_DEMODULATOR& more = asked.Additional[k];
            demod_entry entry;
            entry.in_use = true;
            entry.address = more.SubnetAddress;
            entry.mask = more.SubnetMask;
            entry.demodulator = com_ptr<IKwsDemodulator>(more.Demodulator);
            if (more.Involved)
                entry.flags |= demod_entry::involved;
            channel.added.push_back(std::move(entry));
        }
    }
    for (switch_channel& channel : m_channels) {
        // A primary searched in the old primary's subnet is read once the old state is known.
        if (channel.primary.demodulator || channel.primary.subnet || channel.primary.address)
            channel.primary.read(m_subnets.get());
        for (demod_entry& entry : channel.added)
            entry.read(m_subnets.get());
    }
    pre_reserve();
    // From here on the old state can be trusted not to move under another switch that takes the
    // same mutexes; anything read from a subnet before this point may have changed during the
    // wait.
    wait_for_subnets();
    for (switch_channel& channel : m_channels) {
        channel.subnet->with_state([](subnet_state& state) {
            if (state.status == status_failed)
                throw generic_error(u"One of the involved channel is in a failed status");
        });
    }
    for (switch_channel& channel : m_channels)
        snapshot(channel);
    // The first check was made before the wait, so the stored identity is dropped and the
    // modulators are asked again.
    m_module_identity = nullptr;
    check_same_module();
    for (switch_channel& channel : m_channels) {
        // An empty blob means that the current one is kept. This has to follow snapshot, which is
        // what fills in the old carrier.
        if (channel.target.extra.empty())
            channel.target.extra = channel.old.extra;
    }
    if (FAILED(m_module_identity->QueryInterface(IID_IKwsIbModule, m_module.put_void())) || !m_module)
        throw bad_pointer();
    // At phase 2 finish releases only mutexes and reservations. The call below raises the phase
    // before it changes the first subnet.
    m_phase = 2;
    commit_transition();
}

// Prepares a single subnet in the same way as gather but sets no target, checks no transition and
// marks nothing busy. The phase stays at 2, so finish leaves the subnet's state alone unless a
// later call raises it. The reference must not be empty.
void switch_context::gather_automatic(const subnet_ref& subnet) {
    setup(1);
    switch_channel& channel = m_channels.front();
    channel.subnet = subnet;
    channel.subnet->with_state([&](subnet_state& state) {
        if (!state.modulator.object())
            throw no_subnet_modulator_error();
        channel.modulator = com_ptr<IKwsIbModulator>(state.modulator.object());
    });
    check_same_module();
    take_site(channel);
    pre_reserve();
    wait_for_subnets();
    channel.subnet->with_state([](subnet_state& state) {
        if (state.status == status_failed)
            throw generic_error(u"One of the involved channel is in a failed status");
    });
    snapshot(channel);
    if (FAILED(m_module_identity->QueryInterface(IID_IKwsIbModule, m_module.put_void())) || !m_module)
        throw bad_pointer();
    m_phase = 2;
}

// Works in two passes: everything is reserved for all channels before anything is taken from
// another owner. If one reservation fails, no other owner has lost a demodulator yet, and the
// flags set so far tell finish what to release.
void switch_context::pre_reserve() {
    com_ptr<IKwsIbModule> module;
    if (m_module_identity)
        m_module_identity->QueryInterface(IID_IKwsIbModule, module.put_void());
    for (switch_channel& channel : m_channels) {
        auto reserve = [&](demod_entry& entry) {
            if (!(entry.flags & demod_entry::involved) || !entry.demodulator)
                return;
            if (!module)
                throw bad_pointer();
            com::check(module->ReserveDemodulator(allocator(channel), entry.demodulator.get()));
            entry.flags |= demod_entry::reserved;
        };
        reserve(channel.primary);
        for (demod_entry& entry : channel.added)
            reserve(entry);
        // Only a slot at a stated frequency can be reserved in advance. Frequency 0 leaves the
        // choice to reserve_slot, once the demodulators are known.
        if (channel.slot_wanted && channel.target.frequency != 0) {
            if (channel.bandwidth == 0)
                throw no_bandwidth_specified();
            KWS_SLOT_STATE wanted{channel.target.frequency, static_cast<INT>(channel.bandwidth),
                                  allocator(channel)};
            com::check(channel.provider->ReserveSpecificSlot(&wanted, channel.new_slot.put()));
            // Set only after the reservation succeeded; finish frees the slot while this is still
            // true.
            channel.slot_reserved = true;
        }
    }
    for (switch_channel& channel : m_channels) {
        auto take = [&](demod_entry& entry) {
            if (!(entry.flags & demod_entry::involved) || !(entry.flags & demod_entry::reserved))
                return;
            com_ptr<IKrxAllocated> allocated;
            // A demodulator that is not allocatable, or has no owner at the moment, needs nothing
            // taken away, so these failures just end the step for it.
            if (FAILED(entry.demodulator->QueryInterface(IID_IKrxAllocated, allocated.put_void())))
                return;
            com_ptr<IKrxAllocator> owner;
            if (FAILED(allocated->GetAllocator(owner.put())) || !owner)
                return;
            // The subnet being switched gives its own up through this switch.
            if (same_object(owner.get(), allocator(channel)))
                return;
            com::check(owner->Free(allocated.get()));
        };
        take(channel.primary);
        for (demod_entry& entry : channel.added)
            take(entry);
        if (channel.slot_reserved)
            com::check(channel.new_slot->Purge());
    }
}

void switch_context::wait_for_subnets() {
    m_mutexes.clear();
    for (const switch_channel& channel : m_channels)
        m_mutexes.push_back(channel.subnet->switch_mutex());
    const auto count = static_cast<DWORD>(m_mutexes.size());
    // Waiting for all at once takes either every mutex or none, so two switches with overlapping
    // subnets cannot each hold a part and block the other. A count of zero makes the wait itself
    // fail, which ends an empty request here.
    const DWORD outcome = WaitForMultipleObjects(count, m_mutexes.data(), TRUE, m_services.mutex_wait_ms);
    // Every all-owned outcome, an abandoned mutex at any index included.
    if ((outcome >= WAIT_OBJECT_0 && outcome < WAIT_OBJECT_0 + count) ||
        (outcome >= WAIT_ABANDONED_0 && outcome < WAIT_ABANDONED_0 + count)) {
        m_mutexes_held = true;
        return;
    }
    // The Win32 code is packed into an HRESULT: a timeout is 1460, or 0x5B4, and becomes
    // 0x800705B4.
    const DWORD code = outcome == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    com::raise(static_cast<HRESULT>(0x80070000u | (code & 0xFFFF)), nullptr);
}

// Records what the subnet uses now, for the plan, for the later release and for a rollback. It
// relies on the mutexes being held.
void switch_context::snapshot(switch_channel& channel) {
    channel.subnet->with_state([&](subnet_state& state) {
        // The modulator was picked before the wait, and the site, provider and module all come
        // from it, so a different one now makes that preparation useless.
        if (!same_object(state.modulator.object(), channel.modulator.get()))
            throw generic_error(u"modulator changed while switch was being processed");
        channel.old_type = state.type;
        channel.old_slot = com_ptr<IKwsSlot>(state.slot.object());
        channel.old_slot_present = channel.old_slot != nullptr;
        channel.old_slot_committed = channel.old_slot_present;
        channel.old_primary = demod_entry{};
        channel.old_added.clear();
        // A current primary means the subnet runs on its stored settings. Without one it is taken
        // to be on its home carrier with its home demodulator.
        if (state.primary.object()) {
            channel.old = carrier{state.frequency, static_cast<std::uint32_t>(state.bit_rate), state.power,
                                  state.extra};
            channel.old_primary.demodulator = com_ptr<IKwsDemodulator>(state.primary.object());
            // Committed on an old entry means that the subnet holds the allocation, which is what
            // lets complete release it. commit_channel writes the same flag back as the allocated
            // value.
            if (state.primary_allocated)
                channel.old_primary.flags |= demod_entry::committed;
            for (const secondary& item : state.secondaries) {
                if (!item.demodulator.object())
                    throw generic_error(u"Invalid old state! (secondry demodulator null)");
                demod_entry entry;
                entry.demodulator = com_ptr<IKwsDemodulator>(item.demodulator.object());
                if (item.allocated)
                    entry.flags |= demod_entry::committed;
                channel.old_added.push_back(std::move(entry));
            }
        } else {
            channel.old = carrier{state.home_frequency, static_cast<std::uint32_t>(state.home_bit_rate),
                                  state.home_power, state.home_extra};
            channel.old_primary.demodulator = com_ptr<IKwsDemodulator>(state.home_demodulator.object());
        }
        if (!channel.old_primary.demodulator)
            throw null_primary_demod_error();
        channel.old_primary.in_use = true;
    });
    // The old bandwidth is known only through the slot; without one the field keeps its initial
    // value.
    if (channel.old_slot) {
        KWS_SLOT_STATE slot{};
        com::check(channel.old_slot->GetKwsSlotState(&slot));
        channel.old_bandwidth = static_cast<std::uint32_t>(slot.Bandwidth);
    }
    // An old primary that cannot be read is dropped and the switch goes on, so later code tests
    // its demodulator for null. The additional demodulators below have no such tolerance, and a
    // failed read there ends the switch.
    try {
        channel.old_primary.read(m_subnets.get());
    } catch (const error&) {
        channel.old_primary = demod_entry{};
    }
    for (demod_entry& entry : channel.old_added) {
        entry.in_use = true;
        entry.read(m_subnets.get());
    }
    // A primary to be searched in the old primary's subnet.
    demod_entry& primary = channel.primary;
    if (channel.kind != type_home && !primary.demodulator && !primary.subnet && primary.address == 0 &&
        channel.old_primary.subnet) {
        primary.subnet = channel.old_primary.subnet;
        channel.search_subnet = primary.subnet;
        primary.read(m_subnets.get());
    }
}

void switch_context::commit_transition() {
    // Every transition is checked before any subnet is marked.
    for (switch_channel& channel : m_channels) {
        channel.subnet->with_state([&](subnet_state& state) {
            const std::int32_t t = state.type;
            const std::int32_t k = channel.kind;
            // A scheduled switch can only go home. From the other types anything is allowed except
            // automatic, which must start from home or automatic: manual to scheduled passes,
            // manual to automatic is refused.
            const bool allowed = t == type_scheduled
                                     ? k == type_home
                                     : (k != type_automatic || t == type_home || t == type_automatic);
            if (!allowed)
                throw bad_switch_transition(t, k);
        });
    }
    // Raised before the first subnet is marked, so that a failure halfway through the loop still
    // makes finish restore the ones already done. The marked flag on each channel tells them
    // apart.
    m_phase = 3;
    update_writer update;
    update.out << transition_update_tag << static_cast<std::uint32_t>(m_channels.size());
    for (switch_channel& channel : m_channels) {
        COnchannelSubnet* subnet = channel.subnet.get();
        subnet->with_state([&](subnet_state& state) {
            // Kept from before the line that sets busy, since finish puts it back if the switch
            // does not go through.
            channel.old_status = state.status;
            channel.marked = true;
            state.type = channel.kind;
            state.status = status_busy;
            subnet->save_current();
            subnet->fire_state_changed();
        });
        io::binary::write_string(update.out, name_of(subnet).c_str());
    }
    // Sent once all subnets are marked, as one message with a tag, the channel count and then one
    // name per channel. An error here still ends the switch, and finish restores the marks.
    update.send(m_services);
}

// The order matters: the slot search needs the final demodulators for its visibility, and the
// power calculation needs the frequency and bit rate that the slot search may fill in, as well as
// the primary's gain.
void switch_context::reserve() {
    for (switch_channel& channel : m_channels) {
        reserve_demodulators(channel);
        if (channel.slot_wanted)
            reserve_slot(channel);
        if (channel.calculate_power)
            calculate_power(channel);
    }
}

// Secures the new demodulators and sorts the additional ones into new, carried over and given up.
// With A and B in use and B and C wanted, B moves to carried, C stays in added and A stays in
// old_added. Here the letters stand for subnets, matched by address and mask.
void switch_context::reserve_demodulators(switch_channel& channel) {
    channel.search = nullptr;
    com::check(m_module->CreateDemodSearchContext(channel.modulator.get(), channel.search.put()));
    if (channel.primary.flags & demod_entry::involved)
        reserve_entry(channel, channel.primary);
    if (channel.primary.demodulator &&
        same_object(channel.primary.demodulator.get(), channel.old_primary.demodulator.get())) {
        // The same demodulator stays in use, so both sides lose the flag: complete must not
        // release it as the old one, and a rollback must not release it as the new one.
        channel.primary.flags &= ~demod_entry::involved;
        channel.old_primary.flags &= ~demod_entry::involved;
    } else if (channel.old_primary.demodulator) {
        // A primary that changes gives the old one back, so an allocated one is released on the way home.
        channel.old_primary.flags |= demod_entry::involved;
    }
    for (auto it = channel.added.begin(); it != channel.added.end();) {
        if (!(it->flags & demod_entry::involved)) {
            ++it;
            continue;
        }
        // An additional demodulator that cannot be had is left out and the switch goes on without
        // it. For the primary above, the same error ends the switch.
        try {
            reserve_entry(channel, *it);
            ++it;
        } catch (const error&) {
            it = channel.added.erase(it);
        }
    }
    for (auto it = channel.added.begin(); it != channel.added.end();) {
        auto old =
            std::find_if(channel.old_added.begin(), channel.old_added.end(), [&](const demod_entry& e) {
                return e.address == it->address && e.mask == it->mask;
            });
        if (old == channel.old_added.end()) {
            ++it;
            continue;
        }
        // The demodulator that serves the subnet already carries on; one newly taken for it goes back, so
        // that neither is left held by nobody.
        if (it->demodulator && !same_object(it->demodulator.get(), old->demodulator.get()) &&
            (it->flags & demod_entry::committed)) {
            IKwsDemodulator* taken = it->demodulator.get();
            swallow([&] { com::check(m_module->ReleaseDemodulator(allocator(channel), taken)); });
        }
        it->demodulator = old->demodulator;
        it->gain = old->gain;
        // The entry takes over the low four bits of the old flags and is marked involved. The cast
        // is needed because the bit operations yield an int.
        it->flags = static_cast<std::uint8_t>((old->flags & 0x0F) | demod_entry::involved);
        channel.carried.push_back(std::move(*it));
        // Removing the old entry keeps it out of the loop below that marks demodulators for
        // release. It also means that each old entry is matched at most once.
        channel.old_added.erase(old);
        it = channel.added.erase(it);
    }
    // The old additional demodulators not carried over are given back.
    for (demod_entry& entry : channel.old_added)
        entry.flags |= demod_entry::involved;
}

// Ends with the entry holding a committed demodulator and its gain. A named one has its
// reservation turned into a commitment; otherwise the entry's subnet is searched with the
// channel's search context, which must exist already, and the module allocates a free one from the
// candidates.
void switch_context::reserve_entry(switch_channel& channel, demod_entry& entry) {
    if (entry.demodulator) {
        com::check(m_module->CommitDemodulator(allocator(channel), entry.demodulator.get()));
        // Once committed, the demodulator is no longer merely reserved; leaving the bit set would
        // make finish release it a second time.
        entry.flags &= ~demod_entry::reserved;
    } else {
        if (!entry.subnet)
            throw null_primary_demod_error();
        com_ptr<IKrxSearchResult> result;
        com::check(entry.subnet->SearchNodes(channel.search.get(), result.put()));
        if (!result)
            throw bad_pointer();
        com_ptr<IEnumUnknown> candidates;
        com::check(result->Enum(candidates.put()));
        com::check(
            m_module->AllocateFreeDemodulator(candidates.get(), allocator(channel), entry.demodulator.put()));
        if (!entry.demodulator)
            throw bad_pointer();
        // Marks the choice as replaceable: execute retries only with primaries that were found
        // this way.
        entry.flags |= demod_entry::searched;
    }
    entry.gain = gain_of(entry.demodulator.get());
    entry.flags |= demod_entry::committed;
}

// Commits the slot reserved earlier when the frequency was given. Otherwise it has the provider
// choose one that the involved demodulators can see, and fills in the frequency, the bandwidth
// and, if left open, the bit rate.
void switch_context::reserve_slot(switch_channel& channel) {
    IKrxAllocator* owner = allocator(channel);
    if (channel.target.frequency != 0) {
        if (!channel.slot_reserved)
            throw generic_error(u"Slot not reserved!");
        com::check(channel.new_slot->Commit(owner));
        // The two flags change together because they select who frees the slot on failure: finish
        // handles a reserved one, rollback_channel a committed one.
        channel.slot_reserved = false;
        channel.slot_committed = true;
        return;
    }
    std::vector<IKwsDemodulator*> seen;
    if (channel.primary.demodulator)
        seen.push_back(channel.primary.demodulator.get());
    for (const demod_entry& entry : channel.added)
        if (entry.demodulator)
            seen.push_back(entry.demodulator.get());
    for (const demod_entry& entry : channel.carried)
        if (entry.demodulator)
            seen.push_back(entry.demodulator.get());
    KWS_DEMODULATOR_ARRAY demodulators{static_cast<UINT>(seen.size()), seen.empty() ? nullptr : seen.data()};
    KWS_FREQ_MAP visibility{};
    com::check(channel.provider->CalcVisibility(channel.modulator.get(), &demodulators, &visibility));
    // Frees the visibility items on each way out, including the exceptions thrown further down.
    // The request built below borrows the same items, so the holder has to live until the function
    // ends.
    struct map_holder {
        KWS_FREQ_MAP& map;
        ~map_holder() { CoTaskMemFree(map.Items); }
    } holder{visibility};
    if (visibility.Count == 0)
        throw generic_error(u"No visible bandwidth for involved devices.");
    const ULONG shared = (channel.primary.flags & demod_entry::shared) ? 1 : 0;
    KWS_EXTRA extra = view_of(channel.target.extra);
    INT minimum = 0;
    INT maximum = 0;
    // A fixed bit rate needs one exact bandwidth, so minimum and maximum are equal. A bit rate of
    // 0 leaves it open, and the channel's two rate limits give the range the provider may choose
    // from.
    if (channel.target.bit_rate != 0) {
        com::check(channel.modulator->CalcBandwidthFromBitrate(static_cast<INT>(channel.target.bit_rate),
                                                               shared, &extra, &minimum));
        maximum = minimum;
    } else {
        com::check(channel.modulator->CalcBandwidthFromBitrate(static_cast<INT>(channel.minimum_bit_rate),
                                                               shared, &extra, &minimum));
        com::check(channel.modulator->CalcBandwidthFromBitrate(static_cast<INT>(channel.maximum_bit_rate),
                                                               shared, &extra, &maximum));
    }
    KWS_SLOT_REQUEST request{minimum, maximum, owner, visibility};
    if (FAILED(channel.provider->AllocateSlot(&request, channel.old_slot.get(), channel.new_slot.put())) ||
        !channel.new_slot)
        throw bwalloc_error();
    // Set before the slot is queried, so that a failure in the next call still lets the rollback
    // free it.
    channel.slot_committed = true;
    KWS_SLOT_STATE slot{};
    com::check(channel.new_slot->GetKwsSlotState(&slot));
    channel.target.frequency = slot.Frequency;
    channel.bandwidth = static_cast<std::uint32_t>(slot.Bandwidth);
    if (channel.target.bit_rate == 0) {
        // At either end of the range the known rate limit is used directly, without converting
        // back. With a range of 100 to 400, a slot of 400 gives the maximum rate, 100 gives the
        // minimum, and 250 is converted by the modulator.
        if (slot.Bandwidth == maximum) {
            channel.target.bit_rate = channel.maximum_bit_rate;
        } else if (slot.Bandwidth == minimum) {
            channel.target.bit_rate = channel.minimum_bit_rate;
        } else {
            INT rate = 0;
            com::check(channel.modulator->CalcBitrateFromBandwidth(slot.Bandwidth, shared, &extra, &rate));
            channel.target.bit_rate = static_cast<std::uint32_t>(rate);
        }
    }
}

// Starts from the home carrier and its power and has the site work out the power for the target
// carrier. It then raises the result if an additional demodulator receives with less gain than the
// primary.
void switch_context::calculate_power(switch_channel& channel) {
    carrier home;
    channel.subnet->with_state([&](subnet_state& state) {
        home = carrier{state.home_frequency, static_cast<std::uint32_t>(state.home_bit_rate),
                       state.home_power, state.home_extra};
    });
    KWS_POWER_STATE old_state{view_of(home.extra), static_cast<INT>(home.bit_rate), home.frequency};
    KWS_POWER_STATE new_state{view_of(channel.target.extra), static_cast<INT>(channel.target.bit_rate),
                              channel.target.frequency};
    SHORT power = 0;
    com::check(channel.site->CalcTxPower(&old_state, home.power, &new_state, &power));
    channel.target.power = power;
    const std::int16_t g = channel.primary.gain;
    if (g == 0)
        return;
    // The largest 16-bit value doubles as the mark for nothing found. Entries with gain 0 are
    // skipped, as is the whole adjustment when the primary's gain is 0.
    std::int16_t weakest = 0x7FFF;
    for (const demod_entry& entry : channel.added) {
        if (entry.gain != 0 && entry.gain < weakest)
            weakest = entry.gain;
    }
    if (weakest == 0x7FFF || weakest >= g)
        return;
    // Computed as int so that the sum cannot overflow 16 bits. With power -100, a primary gain of
    // 50 and a weakest gain of 30 the result is -80; a converter limit of -90 then brings it down
    // to -90.
    int raised = channel.target.power + (g - weakest);
    // The raise is capped again at the up-converter's limit.
    com_ptr<IModulatorSite> placed;
    com_ptr<IUpConverter> converter;
    if (SUCCEEDED(channel.site->QueryInterface(IID_IModulatorSite, placed.put_void())) &&
        SUCCEEDED(placed->GetParent(converter.put())) && converter) {
        UPCONVERTERDATA data{};
        if (SUCCEEDED(converter->ReadData(&data))) {
            CoTaskMemFree(data.Name);
            raised = std::min<int>(raised, data.PowerLimit);
        }
    }
    // If the converter or its data cannot be read there is no limit to apply, and this clamp alone
    // keeps the narrowing cast from wrapping.
    channel.target.power = static_cast<std::int16_t>(std::clamp<int>(
        raised, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// Builds the plan from the channels, runs it once and reports whether all channels made it. It
// changes no channel, so execute can replace a demodulator and call it again.
bool switch_context::execute_once() {
    std::vector<KWS_SWITCH_ENTRY> entries;
    std::vector<std::vector<KWS_SWITCH_DEVICE>> lists;
    // One list is used for each group of devices, three for a channel. Each is filled before its
    // data pointer is handed out, because growing it later would move the elements. The lists must
    // live until ExecuteSwitch returns.
    lists.reserve(m_channels.size() * 3);
    auto devices = [&](const std::vector<demod_entry>& from) {
        std::vector<KWS_SWITCH_DEVICE>& list = lists.emplace_back();
        for (const demod_entry& entry : from)
            list.push_back(entry.device());
        return KWS_SWITCH_DEVICES{static_cast<ULONG>(list.size()), list.empty() ? nullptr : list.data()};
    };
    // These are members because execute reads the targets after this function has returned. They
    // are emptied first so that a retry does not see results from the previous run.
    m_results.clear();
    m_targets.clear();
    m_results.reserve(m_channels.size() * 3);
    auto results = [&](std::size_t count) {
        // Prefilled with a failure code, so a result that the module never writes counts as failed
        // and not as success.
        std::vector<HRESULT>& list = m_results.emplace_back(count, E_UNEXPECTED);
        return KWS_SWITCH_RESULTS{static_cast<ULONG>(count), list.empty() ? nullptr : list.data()};
    };
    for (const switch_channel& channel : m_channels) {
        KWS_SWITCH_ENTRY entry{};
        entry.modulator = channel.modulator.get();
        entry.flags = channel.block_flags;
        entry.new_carrier = settings_of(channel.target);
        entry.new_demodulator = channel.primary.device();
        entry.old_carrier = settings_of(channel.old);
        entry.old_demodulator = channel.old_primary.device();
        entry.a = devices(channel.added);
        entry.b = devices(channel.carried);
        entry.c = devices(channel.old_added);
        entries.push_back(entry);
        KWS_SWITCH_TARGET target{E_UNEXPECTED,
                                 E_UNEXPECTED,
                                 E_UNEXPECTED,
                                 results(channel.added.size()),
                                 results(channel.carried.size()),
                                 results(channel.old_added.size())};
        m_targets.push_back(target);
    }
    KWS_SWITCH_PLAN plan{m_flags, static_cast<ULONG>(entries.size()), entries.data()};
    KWS_SWITCH_TARGETS targets{static_cast<ULONG>(m_targets.size()), m_targets.data()};
    m_phase = 4;
    // A failure of the call as a whole throws and is not retried. Failures of single devices come
    // back in the targets instead.
    com::check(m_module->ExecuteSwitch(&plan, &targets));
    m_phase = 5;
    // Only the modulator and the new primary decide. A failed additional demodulator does not fail
    // the switch.
    return std::all_of(m_targets.begin(), m_targets.end(), [](const KWS_SWITCH_TARGET& t) {
        return SUCCEEDED(t.modulator) && SUCCEEDED(t.new_demodulator);
    });
}

// Runs the plan and, where it makes sense, repeats it with other primaries. Success sets
// m_executed, which makes finish keep the new state; any exception leaves it unset.
void switch_context::execute() {
    bool succeeded = execute_once();
    // This limit counts executions, the first included: 3 allows two repeats, and 1 or 0 allows
    // none.
    const std::uint32_t most = m_services.max_retries ? m_services.max_retries() : max_retry_count();
    std::uint32_t executions = 1;
    while (!succeeded && most > 1 && executions < most) {
        // One unsuitable failure rules out the retry for all channels. If one channel only lost a
        // searched primary but another has a failed modulator, the loop ends without a repeat.
        bool retry = true;
        for (std::size_t i = 0; i < m_channels.size(); ++i) {
            const KWS_SWITCH_TARGET& t = m_targets[i];
            if (SUCCEEDED(t.modulator) && SUCCEEDED(t.new_demodulator))
                continue;
            // Only failed primaries found by search are tried again, and only when the modulator switched.
            if (FAILED(t.modulator) || !(m_channels[i].primary.flags & demod_entry::searched))
                retry = false;
        }
        if (!retry)
            break;
        for (std::size_t i = 0; i < m_channels.size(); ++i) {
            const KWS_SWITCH_TARGET& t = m_targets[i];
            if (SUCCEEDED(t.modulator) && SUCCEEDED(t.new_demodulator))
                continue;
            switch_channel& channel = m_channels[i];
            demod_entry& primary = channel.primary;
            swallow([&] {
                com::check(m_module->ReleaseDemodulator(allocator(channel), primary.demodulator.get()));
            });
            // Cleared before the new search, so that if the search throws, the rollback does not
            // release this demodulator again. The null pointer on the next line is what makes
            // reserve_entry search instead of committing.
            primary.flags &= ~demod_entry::committed;
            primary.demodulator = nullptr;
            reserve_entry(channel, primary);
        }
        // The whole plan is run again, including the channels that had already succeeded.
        succeeded = execute_once();
        ++executions;
    }
    if (!succeeded)
        throw generic_error(u"communications failure");
    m_executed = true;
}

// Sets the same two fields as a successful execute, so finish stores the channel's target without
// this context having run a plan itself.
void switch_context::mark_executed() noexcept {
    m_phase = 5;
    m_executed = true;
}

// Gives back what the old state held and the new one does not use. It belongs after a successful
// execute, since a rollback depends on the old resources still being held. Errors are ignored
// because the carriers have already moved.
void switch_context::complete() {
    for (switch_channel& channel : m_channels) {
        IKrxAllocator* owner = allocator(channel);
        auto give_back = [&](demod_entry& entry) {
            if (!(entry.flags & demod_entry::involved) || !(entry.flags & demod_entry::committed) ||
                !entry.demodulator)
                return;
            swallow([&] { com::check(m_module->ReleaseDemodulator(owner, entry.demodulator.get())); });
            // Cleared even if the release failed, so the same demodulator is not given back twice.
            entry.flags &= ~demod_entry::committed;
        };
        give_back(channel.old_primary);
        if (channel.old_slot_present && channel.old_slot_committed) {
            swallow([&] { com::check(channel.old_slot->Free(owner)); });
            channel.old_slot_committed = false;
        }
        for (demod_entry& entry : channel.old_added)
            give_back(entry);
    }
}

// Writes the new settings into the subnet's state, from which the next switch takes its old state.
// Type and status are left to finish.
void switch_context::commit_channel(switch_channel& channel) {
    COnchannelSubnet* subnet = channel.subnet.get();
    subnet->with_state([&](subnet_state& state) {
        state.frequency = channel.target.frequency;
        state.bit_rate = static_cast<std::int32_t>(channel.target.bit_rate);
        state.power = channel.target.power;
        state.extra = channel.target.extra;
        state.bandwidth = static_cast<std::int32_t>(channel.bandwidth);
        // Without a wanted slot the reference is emptied, so a slot from the previous state does
        // not linger after complete has freed it.
        state.slot =
            krx::object_ref<IKwsSlot>(channel.slot_wanted ? channel.new_slot.get() : nullptr, nullptr);
        state.slot.refresh_moniker();
        state.primary = krx::object_ref<IKwsDemodulator>(channel.primary.demodulator.get(), nullptr);
        state.primary.refresh_moniker();
        state.primary_allocated = (channel.primary.flags & demod_entry::committed) != 0;
        state.secondaries.clear();
        // Carried demodulators come before the new ones. Those in old_added are not written, which
        // is how they leave the subnet.
        for (const std::vector<demod_entry>* list : {&channel.carried, &channel.added}) {
            for (const demod_entry& entry : *list) {
                secondary item;
                item.allocated = (entry.flags & demod_entry::committed) != 0;
                item.demodulator = krx::object_ref<IKwsDemodulator>(entry.demodulator.get(), nullptr);
                item.demodulator.refresh_moniker();
                state.secondaries.push_back(std::move(item));
            }
        }
    });
}

// The counterpart of complete: it releases the new demodulators and slot and leaves the old ones
// alone, since the subnet goes on using them. Carried entries are skipped because they belong to
// the old state. It uses m_module, so the caller checks that first.
void switch_context::rollback_channel(switch_channel& channel) noexcept {
    IKrxAllocator* owner = allocator(channel);
    auto give_back = [&](demod_entry& entry) {
        if (!(entry.flags & demod_entry::involved) || !(entry.flags & demod_entry::committed) ||
            !entry.demodulator)
            return;
        swallow([&] { com::check(m_module->ReleaseDemodulator(owner, entry.demodulator.get())); });
        entry.flags &= ~demod_entry::committed;
    };
    give_back(channel.primary);
    if (channel.slot_wanted && channel.slot_committed && channel.new_slot) {
        swallow([&] { com::check(channel.new_slot->Free(owner)); });
        channel.slot_committed = false;
    }
    for (demod_entry& entry : channel.added)
        give_back(entry);
}

// Closes the switch on success and on failure. The subnets are settled while their mutexes are
// still held; after that come the mutexes, the leftover reservations and the global count.
// Separate swallow blocks keep an error in one stage from skipping the later ones.
void switch_context::finish() noexcept {
    if (m_phase > 2) {
        swallow([&] {
            update_writer update;
            update.out << finish_update_tag << static_cast<std::uint32_t>(m_channels.size());
            for (switch_channel& channel : m_channels) {
                COnchannelSubnet* subnet = channel.subnet.get();
                // Errors are swallowed for each channel, so one that cannot be stored does not
                // keep the others from being finished.
                if (m_executed)
                    swallow([&] { commit_channel(channel); });
                else if (m_module)
                    rollback_channel(channel);
                subnet->with_state([&](subnet_state& state) {
                    // A subnet that commit_transition did not reach still has its own type and
                    // status, so there is nothing to put back.
                    if (!channel.marked)
                        return;
                    if (!m_executed) {
                        // Every subnet this switch marked gets its type and status back; one left Busy by an
                        // earlier server is no longer busy.
                        state.type = channel.old_type;
                        state.status = channel.old_status;
                        // The status is derived from the type here: an old manual type gives
                        // switched, and an old home type gives idle.
                        if (state.status == status_busy)
                            state.status = state.type >= type_manual && state.type <= type_scheduled
                                               ? status_switched
                                               : status_idle;
                        if (state.type == type_home)
                            state.sessions.clear();
                        return;
                    }
                    if (state.type == type_home) {
                        state.status = status_idle;
                        state.sessions.clear();
                    } else if (state.type >= type_manual && state.type <= type_scheduled) {
                        state.status = status_switched;
                    }
                });
                // Runs after the commit or rollback, so the slot read here is the one the subnet
                // keeps, and the provider is told to spare it while freeing the owner's others.
                if (channel.provider)
                    swallow([&] {
                        com_ptr<IKwsSlot> current;
                        subnet->with_state(
                            [&](subnet_state& state) { current = com_ptr<IKwsSlot>(state.slot.object()); });
                        channel.provider->FreeAdditionalSlots(allocator(channel), current.get());
                    });
                // The update needs one name for each channel to keep its layout, so a failed
                // lookup writes an empty string instead of leaving the field out.
                const std::u16string name = [&] {
                    std::u16string text;
                    swallow([&] { text = name_of(subnet); });
                    return text;
                }();
                io::binary::write_string(update.out, name.c_str());
                subnet->with_state([&](subnet_state& state) {
                    state.write_current_block(update.out);
                    subnet->save_current();
                    subnet->refresh_modulator_state();
                    subnet->fire_state_changed();
                });
                subnet->follow_drift_watch();
            }
            update.send(m_services);
        });
    }
    if (m_mutexes_held) {
        // Windows lets only the owning thread release a mutex, so the context has to be destroyed
        // on the thread that ran gather.
        for (HANDLE mutex : m_mutexes)
            ReleaseMutex(mutex);
        m_mutexes_held = false;
    }
    // What is still only reserved.
    swallow([&] {
        for (switch_channel& channel : m_channels) {
            auto release = [&](demod_entry& entry) {
                // reserve_entry clears this bit on commitment, so what is found here was never
                // committed and is not touched by rollback_channel.
                if (!(entry.flags & demod_entry::reserved) || !entry.demodulator || !m_module_identity)
                    return;
                entry.flags &= ~demod_entry::reserved;
                // The module is obtained from the identity because m_module is set only near the
                // end of gather, and a failure before that can already leave reservations behind.
                com_ptr<IKwsIbModule> module;
                com::check(m_module_identity->QueryInterface(IID_IKwsIbModule, module.put_void()));
                com::check(module->ReleaseDemodulator(allocator(channel), entry.demodulator.get()));
            };
            release(channel.primary);
            for (demod_entry& entry : channel.added)
                release(entry);
            if (channel.slot_reserved && channel.new_slot) {
                channel.slot_reserved = false;
                com::check(channel.new_slot->Free(allocator(channel)));
            }
        }
    });
    if (m_counted) {
        m_counted = false;
        switches_in_progress::leave();
    }
}

// Copies the values as they stand at the moment of the call. Records taken after gather show the
// requested target, while those taken after reserve include a frequency, bit rate or power worked
// out there.
std::vector<switch_channel_record> switch_context::event_records() const {
    std::vector<switch_channel_record> records;
    for (const switch_channel& channel : m_channels) {
        switch_channel_record record;
        record.subnet_address = channel.subnet_address;
        record.subnet_mask = channel.subnet_mask;
        record.old_type = channel.old_type;
        record.old_bandwidth = channel.old_bandwidth;
        record.old_frequency = channel.old.frequency;
        record.old_bit_rate = channel.old.bit_rate;
        record.old_power = channel.old.power;
        record.new_type = channel.kind;
        record.new_bandwidth = channel.bandwidth;
        record.new_frequency = channel.target.frequency;
        record.new_bit_rate = channel.target.bit_rate;
        record.new_power = channel.target.power;
        records.push_back(record);
    }
    return records;
}

void execute_switch(const engine_services& services, const IBS_SWITCH_REQUEST& request, bool forced) {
    switch_event event;
    try {
        // Declared inside the try block so that its destructor runs before the handler: the
        // rollback is finished by the time the error is recorded and thrown on. On success the
        // same destructor stores the new state before the function returns.
        switch_context context(services, forced);
        context.gather(request);
        event.phase(1, context.event_records());
        context.reserve();
        event.phase(2, context.event_records());
        context.execute();
        event.phase(3, context.event_records());
        // Placed after the last execution, so old resources are released only once all channels
        // have switched.
        context.complete();
    } catch (const error& failure) {
        event.add_error(failure);
        throw;
    }
}

} // namespace onchannel
