/*
 * Carries out one switch of a set of channels, asked for by a local call or by a remote requestor,
 * as a row of phases that share one switch_context. The request becomes steps, fixed frequencies
 * are reserved, the channels are locked, an update of kind 0 goes out, slots and power are
 * settled, the driver applies the whole set and the results are written to the store. An update of
 * kind 1 and an event record follow. A phase fails by throwing; run_switch keeps the error, and
 * slot_state and phase in the steps tell the clean-up which slots to give back and which remote
 * items succeeded.
 */
#include "switch.h"

#include "manager.h"
#include "pelp_listener.h"

#include <MibDevice/mib_device_shared.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <foundation/win32/error.h>
#include <modulekit/log.h>
#include <modulekit/moniker.h>
#include <xolm/xolm_shared.h>

#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace offchannel {

namespace {

using krx::com::com_ptr;

// The largest record the event log takes.
constexpr std::size_t max_payload = 0xFFFE;

// Little-endian bytes that grow as needed up to the event log's limit; io::overflow beyond.
class payload {
public:
    // The lowest byte goes first: a 16-bit 0x1234 is appended as 34 12. Room is checked for the
    // whole value beforehand, so an overflow leaves no half-written number.
    template <class T>
    payload& put(T value) {
        room(sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
        return *this;
    }
    // A 16-bit count of UTF-16 units, then the units without a terminator: "ab" becomes 02 00 61
    // 00 62 00. The room check covers prefix and text together, so a string is written whole or
    // not at all, and it keeps the count below 32768, within its 16 bits.
    payload& text(const std::u16string& value) {
        room(2 + 2 * value.size());
        put(static_cast<std::uint16_t>(value.size()));
        for (char16_t c : value)
            put(static_cast<std::uint16_t>(c));
        return *this;
    }
    payload& raw(const std::uint8_t* data, std::size_t size) {
        room(size);
        m_bytes.insert(m_bytes.end(), data, data + size);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    // Must run before bytes are appended. That keeps the size at or below max_payload, so the
    // subtraction for the error cannot wrap. A record of exactly 0xFFFE bytes is still accepted.
    void room(std::size_t count) const {
        if (m_bytes.size() + count > max_payload)
            throw io::overflow(static_cast<std::uint32_t>(count),
                               static_cast<std::uint32_t>(max_payload - m_bytes.size()));
    }
    std::vector<std::uint8_t> m_bytes;
};

// The display name of an object's moniker; empty when it gives none.
std::u16string object_name(IUnknown* object) {
    // Null is accepted because put_demodulators passes it for a missing array; the record then
    // holds an empty name in that place.
    if (!object)
        return {};
    com_ptr<IMonikerSource> source;
    if (FAILED(object->QueryInterface(IID_IMonikerSource, source.put_void())) || !source)
        return {};
    com_ptr<IMoniker> moniker;
    if (FAILED(source->GetMoniker(moniker.put())) || !moniker)
        return {};
    return display_name_of(moniker.get());
}

// The fixed part is 18 bytes: frequency 8, bit rate 4, power 2 and the size of the extra 4. The
// extra's own bytes come after it.
void put_settings(payload& out, const KWS_SETTINGS& settings) {
    out.put(static_cast<std::uint64_t>(settings.Frequency))
        .put(static_cast<std::uint32_t>(settings.BitRate))
        .put(static_cast<std::uint16_t>(settings.Power))
        .put(static_cast<std::uint32_t>(settings.Extra.Size));
    if (settings.Extra.Size != 0 && settings.Extra.Data)
        out.raw(settings.Extra.Data, settings.Extra.Size);
}

// One name is written for each counted entry, even an empty one, so a reader can rely on the count
// to find the next field.
void put_demodulators(payload& out, ULONG count, IKwsDemodulator* const* items) {
    out.put(static_cast<std::uint16_t>(count));
    for (ULONG i = 0; i < count; ++i)
        out.text(object_name(items ? items[i] : nullptr));
}

// The step keeps its own bytes, so the driver's record does not point into the caller's request. A
// size without data counts as no extra.
std::vector<std::uint8_t> copy_of(const KWS_EXTRA& extra) {
    if (extra.Size == 0 || !extra.Data)
        return {};
    return {extra.Data, extra.Data + extra.Size};
}

// The view borrows the vector's buffer. After the vector is assigned or resized the view must be
// taken again, as prepare does when it fills in new_extra.
KWS_EXTRA view_of(std::vector<std::uint8_t>& data) {
    return KWS_EXTRA{static_cast<ULONG>(data.size()), data.empty() ? nullptr : data.data()};
}

// The modulator's bandwidth for the bit rate with the extra given (a copy: the call may not keep it).
std::int32_t bandwidth_of(IKwsModulator& modulator, std::int32_t bit_rate, std::vector<std::uint8_t> extra) {
    KWS_EXTRA view = view_of(extra);
    INT computed = 0;
    com::check(modulator.CalcBandwidthFromBitrate(bit_rate, 0, &view, &computed));
    return computed;
}

// One channel of a switch and everything it owns for the driver's record.
struct switch_step {
    std::int32_t type = OBS_TYPE_NONE;
    channel_ptr record;
    // Points into switch_context::records, so that vector must keep its size once the steps are
    // built.
    OBS_SWITCH_RECORD* driver = nullptr;
    com_ptr<IKwsModulator> modulator;
    com_ptr<IKwsSlot> old_slot;
    bool had_old_slot = false;
    std::int32_t bandwidth = 0;
    int slot_state = 0; // 0 none, 1 reserved, 2 allocated or committed
    com_ptr<IKwsSlot> new_slot;
    bool needs_slot = false;
    // Set by flag 4 of a local item and for every remote item; it has an effect only when the
    // channel is switched.
    bool compute_power = false;
    int phase = 0; // 1 prepared, 2 slot settled, 5 committing, 4 committed
    // Kept sorted by Base for restrict_map; empty means that the request sets no limit.
    std::vector<KWS_FREQ_RANGE> visibility;
    com_ptr<IKwsSlotProvider> provider;
    com_ptr<IKwsModulatorSite> site;
    // These two vectors own the bytes that the Extra fields of driver->Previous and
    // driver->Requested point to, so they must live as long as the driver's record is read.
    std::vector<std::uint8_t> old_extra;
    std::vector<std::uint8_t> new_extra;
    // A bandwidth the request left to the modulator, and the extra it was computed with.
    bool bandwidth_computed = false;
    std::vector<std::uint8_t> bandwidth_extra;
    std::vector<com_ptr<IKwsDemodulator>> demodulators;
    // The raw pointers handed to the driver; the references that keep them alive are in
    // demodulators.
    std::vector<IKwsDemodulator*> demodulator_list;
    // The driver writes into this buffer through the result record, so it has one entry for each
    // entry of demodulator_list and is not resized after run_driver sets it up.
    std::vector<HRESULT> demodulator_results;
    // Together with session_id this finds the requestor's items that belong to the step; both stay
    // 0 in a local switch.
    std::uint32_t remote_address = 0;
    std::uint32_t session_id = 0;
};

// What one ExecuteSwitch call holds.
struct switch_context {
    // steps, records and results run in parallel: index i is the same channel in all three.
    std::vector<switch_step> steps;
    std::vector<OBS_SWITCH_RECORD> records;
    std::vector<OBS_SWITCH_RESULT> results;
    com_ptr<IKwsObModule> driver;
    // Handles borrowed from the channel records. They are owned by this thread only while locked
    // is true, and end releases them only then.
    std::vector<HANDLE> locks;
    bool locked = false;
    // True once the update of kind 0 was sent; the update of kind 1 is sent only after that.
    bool announced = false;
    // A remote request's requestor, null for ExecuteSwitch.
    pelp::requestor_ptr requestor;
};

// Only com::error carries an HRESULT of its own; any other error is logged as E_FAIL.
HRESULT error_code(const error& e) {
    if (const auto* failure = dynamic_cast<const com::error*>(&e))
        return failure->hr;
    return E_FAIL;
}

std::u16string error_text(const error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    return text;
}

// The redundant update: kind, count, each channel's modulator name and for kind 1 its state block.
void send_update(COffchannelManager& manager, switch_context& context, std::uint8_t kind) {
    com_ptr<IServiceSite> site = manager.current_site();
    if (!site)
        com::raise(E_UNEXPECTED, nullptr);
    auto buffer = std::make_unique<std::uint8_t[]>(max_update);
    io::binary::output out(buffer.get(), max_update);
    out << kind << static_cast<std::uint32_t>(context.steps.size());
    for (const switch_step& step : context.steps) {
        std::u16string name;
        // For kind 0 a modulator that gives no moniker fails the switch while the channels are
        // still unchanged. Kind 1 comes when the outcome is settled, so it prefers the stored
        // moniker and otherwise takes object_name, which yields an empty name instead of raising.
        if (kind == 0) {
            com_ptr<IMoniker> moniker;
            com::check(krx::get_moniker(step.modulator.get(), moniker.put()));
            name = display_name_of(moniker.get());
        } else if (step.record->modulator.moniker()) {
            name = display_name_of(step.record->modulator.moniker());
        } else {
            name = object_name(step.modulator.get());
        }
        // The terminator has to fit as well: 259 characters pass, 260 are refused.
        if (name.size() >= MAX_PATH)
            throw io::overflow(static_cast<std::uint32_t>(name.size() + 1), MAX_PATH);
        io::binary::write_string(out, name.c_str());
        if (kind == 1)
            write_state_block(*step.record, out);
    }
    com::check(site->SendRedundantUpdate(static_cast<ULONG>(out.cursor() - out.begin()), buffer.get()));
}

// The bandwidth of a step whose request gave none, from the extra the switch will give the modulator: the
// request's, or for an empty one the home extra here under the store lock; prepare takes the channel's
// current extra in its place when it has one, and computes again with it (a modulator may refuse an empty
// extra, and the extra changes the bandwidth).
void compute_bandwidth(switch_step& step, std::int32_t bit_rate) {
    step.bandwidth_extra = step.new_extra.empty() ? step.record->home_extra : step.new_extra;
    step.bandwidth = bandwidth_of(*step.modulator, bit_rate, step.bandwidth_extra);
    step.bandwidth_computed = true;
}

// Only the store lock is held here, not the channel locks, so the channels' current settings are
// left for prepare to read. One bad item fails the whole request before anything is locked.
void build(COffchannelManager& manager, const OBS_CHANNEL_ARRAY& request, switch_context& context) {
    channel_store& store = channel_store::instance();
    std::lock_guard guard(store.mutex());
    context.steps.resize(request.Count);
    context.records.assign(request.Count, OBS_SWITCH_RECORD{});
    for (ULONG i = 0; i < request.Count; ++i) {
        const OBS_CHANNEL& item = request.Items[i];
        switch_step& step = context.steps[i];
        step.driver = &context.records[i];
        if (!item.Modulator)
            throw bad_pointer();
        step.record = store.find(item.Modulator);
        if (!step.record)
            throw not_configured_error();
        step.modulator = com_ptr<IKwsModulator>(step.record->modulator.object());
        step.driver->Modulator = step.modulator.get();
        com_ptr<IKwsModemSite> modem_site;
        com::check(step.modulator->GetKwsModemSite(modem_site.put()));
        if (!modem_site)
            throw modulator_not_in_rf_chain();
        com::check(modem_site->QueryInterface(IID_IKwsModulatorSite, step.site.put_void()));
        com::check(modem_site->GetKwsSlotProvider(step.provider.put()));
        if (!step.provider)
            com::raise(E_POINTER, nullptr);
        // A count without an array is taken as no restriction.
        if (item.Visibility.Count != 0 && item.Visibility.Items)
            step.visibility.assign(item.Visibility.Items, item.Visibility.Items + item.Visibility.Count);
        // restrict_map takes the lowest limit from the first range, the highest from the last and
        // the gaps from neighbours, which works only in ascending order.
        std::sort(step.visibility.begin(), step.visibility.end(),
                  [](const KWS_FREQ_RANGE& a, const KWS_FREQ_RANGE& b) { return a.Base < b.Base; });
        step.compute_power = (item.Flags & 4) != 0;
        // Without flag 1 the channel leaves its switched state: Requested.Switched stays 0, no
        // slot is asked for and prepare supplies the demodulators. Flags 3 switches the channel
        // with a slot, and flags 7 also has its power computed.
        if ((item.Flags & 1) == 0) {
            step.type = OBS_TYPE_NONE;
            continue;
        }
        step.needs_slot = (item.Flags & 2) != 0;
        step.driver->Requested.Switched = 1;
        step.bandwidth = item.Bandwidth;
        step.driver->Requested.Settings = item.Settings;
        step.new_extra = copy_of(item.Settings.Extra);
        // The settings were copied with the caller's pointer in them; this turns it to the step's
        // own copy.
        step.driver->Requested.Settings.Extra = view_of(step.new_extra);
        for (UINT d = 0; d < item.Demodulators.Count; ++d) {
            IKwsDemodulator* demodulator = item.Demodulators.Items ? item.Demodulators.Items[d] : nullptr;
            if (!demodulator)
                throw bad_pointer();
            step.demodulators.emplace_back(demodulator);
        }
        step.type = item.Type;
        // A bandwidth of 0 leaves the choice to the modulator, which derives it from the bit rate
        // and the extra.
        if (step.bandwidth == 0)
            compute_bandwidth(step, item.Settings.BitRate);
    }
    (void)manager;
}

// The first serial interface of the out-of-band unit at address.
com_ptr<IKwsSerialInterface> serial_interface_at(ISubnetManager& subnets, std::uint32_t address) {
    com_ptr<IKwsObUnit> unit;
    com::check(subnets.FindNode(address, IID_IKwsObUnit, unit.put_void()));
    if (!unit)
        com::raise(E_POINTER, nullptr);
    com_ptr<IEnumUnknown> interfaces;
    com::check(unit->EnumSerialInterfaces(interfaces.put()));
    if (!interfaces)
        com::raise(E_POINTER, nullptr);
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    // Next reports an exhausted list as S_FALSE, a success code that com::check lets through, so
    // only S_OK means that an interface was fetched.
    if (com::check(interfaces->Next(1, first.put(), &fetched)) != S_OK || !first)
        com::raise(E_UNEXPECTED, nullptr);
    com_ptr<IKwsSerialInterface> serial;
    com::check(first->QueryInterface(IID_IKwsSerialInterface, serial.put_void()));
    return serial;
}

// Builds the same steps as build, but finds modulators and demodulators by network address. A
// remote item has no choice of type, slot or power: a switched one is automatic, needs a slot and
// has its power computed.
void build_remote(COffchannelManager& manager, switch_context& context) {
    const std::vector<pelp::request_item> items = context.requestor->items();
    com_ptr<ISubnetManager> subnets = manager.subnet_manager();
    if (!subnets)
        com::raise(E_UNEXPECTED, nullptr);
    channel_store& store = channel_store::instance();
    std::lock_guard guard(store.mutex());
    context.steps.resize(items.size());
    context.records.assign(items.size(), OBS_SWITCH_RECORD{});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const pelp::request_item& item = items[i];
        switch_step& step = context.steps[i];
        step.driver = &context.records[i];
        step.remote_address = item.remote_address;
        step.session_id = item.session_id;
        com_ptr<IKwsModulator> modulator;
        com::check(serial_interface_at(*subnets, item.remote_address)->GetModulator(modulator.put()));
        if (!modulator)
            com::raise(E_POINTER, nullptr);
        step.record = store.find(modulator.get());
        if (!step.record)
            throw not_configured_error();
        step.modulator = com_ptr<IKwsModulator>(step.record->modulator.object());
        step.driver->Modulator = step.modulator.get();
        com_ptr<IKwsModemSite> modem_site;
        com::check(step.modulator->GetKwsModemSite(modem_site.put()));
        if (!modem_site)
            throw modulator_not_in_rf_chain();
        com::check(modem_site->QueryInterface(IID_IKwsModulatorSite, step.site.put_void()));
        com::check(modem_site->GetKwsSlotProvider(step.provider.put()));
        if (!step.provider)
            com::raise(E_POINTER, nullptr);
        step.compute_power = true;
        if ((item.flags & 1) == 0) {
            step.type = OBS_TYPE_NONE;
            continue;
        }
        step.needs_slot = true;
        step.driver->Requested.Switched = 1;
        // Frequency stays 0, which makes settle_slots let the provider choose one. The extra stays
        // empty too, and prepare fills it from the channel.
        step.driver->Requested.Settings.BitRate = static_cast<INT>(item.second_value);
        for (std::uint32_t address : item.addresses) {
            com_ptr<IKwsDemodulator> demodulator;
            com::check(serial_interface_at(*subnets, address)->GetDemodulator(demodulator.put()));
            if (!demodulator)
                com::raise(E_POINTER, nullptr);
            step.demodulators.push_back(demodulator);
        }
        step.type = OBS_TYPE_AUTOMATIC;
        compute_bandwidth(step, static_cast<std::int32_t>(item.second_value));
    }
}

// Runs before the channels are locked. All reservations are made before the first Purge, so when
// one is refused no slot has been purged; end then frees those already marked with state 1.
void reserve_specific_slots(COffchannelManager& manager, switch_context& context) {
    for (switch_step& step : context.steps) {
        const LONGLONG frequency = step.driver->Requested.Settings.Frequency;
        if (!step.needs_slot || frequency == 0)
            continue;
        KWS_SLOT_STATE state{frequency, step.bandwidth, &manager};
        com::check(step.provider->ReserveSpecificSlot(&state, step.new_slot.put()));
        step.slot_state = 1;
    }
    for (switch_step& step : context.steps) {
        if (step.slot_state == 1)
            com::check(step.new_slot->Purge());
    }
}

// One wait for all handles takes every mutex or none. Two switches with overlapping channels
// therefore cannot each hold a part and wait for the other. Windows allows at most 64 handles in
// such a wait and no handle twice; a request that breaks this ends in the WAIT_FAILED branch.
void lock_channels(switch_context& context, lock_wait wait) {
    for (const switch_step& step : context.steps)
        context.locks.push_back(step.record->lock);
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(context.locks.size()), context.locks.data(), TRUE,
                               wait == lock_wait::always ? INFINITE : 0);
    // Reached only with the zero wait, as soon as one channel is held by another switch. An
    // abandoned mutex gives another result, which also means ownership, so it goes on as locked.
    if (result == WAIT_TIMEOUT)
        throw win32::error(WAIT_TIMEOUT);
    if (result == WAIT_FAILED)
        throw win32::error(GetLastError());
    context.locked = true;
    for (const switch_step& step : context.steps)
        step.record->busy = true;
}

// Reads the channel records only now that their locks are held; before that, another switch could
// still change them. It completes what the driver gets: the previous settings, the extra and the
// list of demodulators.
void prepare(switch_context& context) {
    for (switch_step& step : context.steps) {
        channel& record = *step.record;
        check_type_rule(record.type, step.type);
        step.driver->Previous.Switched = record.switched ? 1 : 0;
        step.old_extra = record.extra;
        // The view is of the step's copy and not of record.extra, because commit overwrites the
        // record while success_payload still has to log the previous settings.
        step.driver->Previous.Settings =
            KWS_SETTINGS{record.frequency, record.bit_rate, record.power, view_of(step.old_extra)};
        // This reference keeps the old slot alive after commit has replaced it in the record, so
        // that it can still be freed there.
        step.old_slot = com_ptr<IKwsSlot>(record.slot.object());
        step.had_old_slot = step.old_slot != nullptr;
        step.phase = 1;
        // A channel that leaves its switched state names no demodulators in the request, so the
        // driver is given those recorded for it.
        if (step.driver->Requested.Switched == 0) {
            for (const auto& each : record.demodulators)
                step.demodulators.emplace_back(each.object());
        } else if (step.new_extra.empty()) {
            step.new_extra = !record.extra.empty() ? record.extra : record.home_extra;
            step.driver->Requested.Settings.Extra = view_of(step.new_extra);
            // build may have computed the bandwidth with the home extra. If the channel turns out
            // to have a current extra that differs, the figure no longer fits and is computed
            // again; with equal extras the first figure stands.
            if (step.bandwidth_computed && step.new_extra != step.bandwidth_extra)
                step.bandwidth =
                    bandwidth_of(*step.modulator, step.driver->Requested.Settings.BitRate, step.new_extra);
        }
        for (const auto& each : step.demodulators)
            step.demodulator_list.push_back(each.get());
        // The address is taken after the list is complete, since another push_back could move its
        // buffer.
        step.driver->DemodulatorCount = static_cast<ULONG>(step.demodulator_list.size());
        step.driver->Demodulators = step.demodulator_list.empty() ? nullptr : step.demodulator_list.data();

        com_ptr<IKwsModule> module;
        com::check(step.modulator->GetKwsModule(module.put()));
        if (!module)
            com::raise(E_POINTER, nullptr);
        com_ptr<IKwsObModule> driver;
        com::check(module->QueryInterface(IID_IKwsObModule, driver.put_void()));
        // All channels go to the driver in one ApplyChannels call, so they must belong to the same
        // module. The first step sets the driver and the others are compared with it.
        if (!context.driver) {
            context.driver = driver;
            continue;
        }
        com_ptr<IUnknown> first;
        com_ptr<IUnknown> other;
        // COM guarantees identity only for IUnknown pointers: two IKwsObModule pointers to one
        // object may differ.
        com::check(context.driver->QueryInterface(IID_IUnknown, first.put_void()));
        com::check(driver->QueryInterface(IID_IUnknown, other.put_void()));
        if (first.get() != other.get())
            com::raise(E_UNEXPECTED, nullptr);
    }
}

// A slot refused by the bandwidth manager: 0x80041001 with the provider's error information.
void check_slot(HRESULT hr) {
    if (SUCCEEDED(hr))
        return;
    // GetErrorInfo takes the error object off the thread, so it has to be fetched before other
    // calls can replace it. The provider's own HRESULT is not passed on.
    com_ptr<IErrorInfo> info;
    GetErrorInfo(0, info.put());
    com::raise(E_OBS_NO_SLOT, info.get());
}

// Gives each step its final frequency and power, in that order, since the power depends on the
// frequency. A reserved slot is committed; with frequency 0 the provider chooses within what the
// modulator and demodulators can see, cut down to the request's visibility.
void settle_slots(COffchannelManager& manager, switch_context& context) {
    if (context.requestor) {
        for (const switch_step& step : context.steps)
            context.requestor->mark_under_way(step.remote_address, step.session_id);
    }
    for (switch_step& step : context.steps) {
        KWS_SETTINGS& settings = step.driver->Requested.Settings;
        if (step.needs_slot) {
            if (step.slot_state == 1) {
                com::check(step.new_slot->Commit(&manager));
            } else if (settings.Frequency != 0) {
                KWS_SLOT_STATE state{settings.Frequency, step.bandwidth, &manager};
                check_slot(
                    step.provider->AllocateSpecificSlot(&state, 0, step.old_slot.get(), step.new_slot.put()));
            } else {
                KWS_DEMODULATOR_ARRAY demodulators{static_cast<UINT>(step.demodulator_list.size()),
                                                   step.demodulator_list.data()};
                KWS_FREQ_MAP map{};
                // The result is not checked: the map starts zeroed, so a call that fills in
                // nothing leaves ranges empty and ends in no_visible_bandwidth_error.
                step.provider->CalcVisibility(step.modulator.get(), &demodulators, &map);
                std::vector<KWS_FREQ_RANGE> ranges;
                if (map.Items)
                    ranges.assign(map.Items, map.Items + map.Count);
                // The ranges have been copied, and the caller owns the map's memory. CoTaskMemFree
                // accepts null.
                CoTaskMemFree(map.Items);
                if (!step.visibility.empty())
                    ranges = restrict_map(ranges, step.visibility);
                if (ranges.empty())
                    throw no_visible_bandwidth_error();
                KWS_SLOT_REQUEST slot_request{step.bandwidth, step.bandwidth, &manager,
                                              KWS_FREQ_MAP{static_cast<UINT>(ranges.size()), ranges.data()}};
                check_slot(
                    step.provider->AllocateSlot(&slot_request, step.old_slot.get(), step.new_slot.put()));
                KWS_SLOT_STATE state{};
                com::check(step.new_slot->GetKwsSlotState(&state));
                // The state comes back with a reference to the allocator, which has to be released
                // here.
                if (state.Allocator)
                    state.Allocator->Release();
                // The chosen frequency goes back into the request record, where the power
                // calculation, the driver and commit read it.
                settings.Frequency = state.Frequency;
            }
            // Set only after the calls succeeded. A reservation whose Commit failed keeps state 1
            // and is freed by end, while state 2 is handled by free_new_slots.
            step.slot_state = 2;
        }
        if (step.compute_power && step.driver->Requested.Switched == 1) {
            channel& record = *step.record;
            // The new power is derived from the home power. Both states carry the new frequency,
            // so they differ only in extra and bit rate.
            KWS_POWER_STATE old_state{view_of(record.home_extra), record.home_bit_rate, settings.Frequency};
            KWS_POWER_STATE new_state{view_of(step.new_extra), settings.BitRate, settings.Frequency};
            SHORT power = 0;
            com::check(step.site->CalcTxPower(&old_state, record.home_power, &new_state, &power));
            settings.Power = power;
        }
        step.phase = 2;
    }
}

void run_driver(COffchannelManager& manager, switch_context& context) {
    context.results.assign(context.steps.size(), OBS_SWITCH_RESULT{});
    for (std::size_t i = 0; i < context.steps.size(); ++i) {
        switch_step& step = context.steps[i];
        // Results start as failures, so a modulator or demodulator for which the driver reports
        // nothing counts as failed.
        step.demodulator_results.assign(step.demodulator_list.size(), E_UNEXPECTED);
        context.results[i] =
            OBS_SWITCH_RESULT{E_UNEXPECTED, static_cast<ULONG>(step.demodulator_results.size()),
                              step.demodulator_results.empty() ? nullptr : step.demodulator_results.data()};
    }
    // The item's value becomes the bit rate requested from the driver; for a channel that leaves
    // its switched state this is 0.
    if (context.requestor) {
        for (const switch_step& step : context.steps)
            context.requestor->set_value(step.remote_address, step.session_id,
                                         static_cast<std::uint32_t>(step.driver->Requested.Settings.BitRate));
    }
    // Fired while busy is true; end fires the event again once it is false.
    for (const switch_step& step : context.steps)
        manager.fire_state_changed(*step.record);
    OBS_SWITCH_RECORD_ARRAY channels{static_cast<ULONG>(context.records.size()), context.records.data()};
    OBS_SWITCH_RESULT_ARRAY results{static_cast<ULONG>(context.results.size()), context.results.data()};
    com::check(context.driver->ApplyChannels(&channels, &results));
    // Success of the call itself is not enough. One failed modulator or demodulator fails the
    // switch for all channels, and as commit does not run, the stored records stay as they were.
    for (const OBS_SWITCH_RESULT& result : context.results) {
        bool failed = FAILED(result.ModulatorResult);
        for (ULONG d = 0; d < result.DemodulatorCount; ++d)
            failed = failed || FAILED(result.DemodulatorResults[d]);
        if (failed)
            com::raise(E_OBS_DRIVER_FAILED, nullptr);
    }
}

// Works channel by channel and is not undone as a whole. If the second of three writes fails, the
// phases are 4, 5 and 2: the first channel stays committed, the second keeps its slot because its
// record already refers to it, and only the third gives its new slot back.
void commit(COffchannelManager& manager, switch_context& context) {
    channel_store& store = channel_store::instance();
    for (switch_step& step : context.steps) {
        channel& record = *step.record;
        const KWS_SETTINGS& settings = step.driver->Requested.Settings;
        const bool switched = step.driver->Requested.Switched == 1;
        step.phase = 5;
        // Without a new slot this clears the record's slot, as for a channel that leaves its
        // switched state.
        record.slot = krx::object_ref<IKwsSlot>(step.new_slot.get(), nullptr);
        record.switched = switched;
        record.bandwidth = step.bandwidth;
        record.frequency = settings.Frequency;
        record.bit_rate = settings.BitRate;
        record.power = settings.Power;
        record.extra = switched ? step.new_extra : std::vector<std::uint8_t>();
        record.demodulators.clear();
        if (switched) {
            for (const auto& each : step.demodulators)
                record.demodulators.emplace_back(each.get(), nullptr);
        }
        record.type = step.type;
        store.write(record);
        // The old slot is freed only after the new state is stored, and not when the provider
        // handed back the same slot object.
        if (step.had_old_slot && step.old_slot.get() != step.new_slot.get())
            step.old_slot->Free(&manager);
        step.phase = 4;
    }
}

// The new slots of the steps not committed go back.
void free_new_slots(COffchannelManager& manager, switch_context& context) {
    for (switch_step& step : context.steps) {
        // Phases 4 and 5 are left out because the channel's record already holds the slot. Slots
        // that are only reserved are left to end.
        if (step.needs_slot && step.new_slot && step.slot_state == 2 && step.phase != 4 && step.phase != 5) {
            step.new_slot->Free(&manager);
            step.new_slot = nullptr;
            step.slot_state = 0;
        }
    }
}

// Runs once for each switch, after success and failure alike, and on the thread that took the
// locks, since a Windows mutex can be released only by its owner.
void end(COffchannelManager& manager, switch_context& context) {
    if (context.locked) {
        for (const switch_step& step : context.steps) {
            // Cleared while the mutexes are still held; later it could wipe out the flag of the
            // switch that gets the channel next.
            step.record->busy = false;
            manager.fire_state_changed(*step.record);
        }
        for (HANDLE lock : context.locks)
            ReleaseMutex(lock);
        context.locked = false;
    }
    // Stands outside the locked branch because reservations are made before the locks and must
    // also go back when locking fails.
    for (switch_step& step : context.steps) {
        if (step.slot_state == 1 && step.new_slot) {
            step.new_slot->Free(&manager);
            step.new_slot = nullptr;
            step.slot_state = 0;
        }
    }
    if (context.requestor) {
        // Items of committed steps succeed, every other item fails; the requestor answers.
        context.requestor->settle([&](const pelp::request_item& item) {
            // Only phase 4 counts, so a channel whose store write failed is reported as failed
            // even though its driver call succeeded.
            return std::any_of(context.steps.begin(), context.steps.end(), [&](const switch_step& step) {
                return step.phase == 4 && step.remote_address == item.remote_address &&
                       step.session_id == item.session_id;
            });
        });
    }
}

// Begins with a zero code where a failure record has its error code. The channel count takes one
// byte here and four in the failure records.
void success_payload(payload& out, const switch_context& context) {
    out.put(std::uint32_t{0}).put(static_cast<std::uint8_t>(context.steps.size() & 0xFF));
    for (const switch_step& step : context.steps) {
        const OBS_SWITCH_RECORD& record = *step.driver;
        out.text(object_name(record.Modulator));
        put_demodulators(out, record.DemodulatorCount, record.Demodulators);
        out.put(static_cast<std::uint32_t>(record.Requested.Switched));
        // A channel that leaves its switched state is logged with zeroed settings, so the record
        // keeps the same layout for every channel.
        KWS_SETTINGS requested = record.Requested.Settings;
        if (record.Requested.Switched == 0)
            requested = KWS_SETTINGS{};
        put_settings(out, requested);
        out.put(static_cast<std::uint32_t>(record.Previous.Switched));
        put_settings(out, record.Previous.Settings);
    }
}

// Taken from the request and not from the steps, because build may have failed before the steps
// were filled in.
void failure_payload(payload& out, const error& failure, const OBS_CHANNEL_ARRAY& request) {
    out.put(static_cast<std::uint32_t>(error_code(failure)));
    out.text(error_text(failure));
    out.put(static_cast<std::uint32_t>(request.Count));
    for (ULONG i = 0; i < request.Count; ++i) {
        const OBS_CHANNEL& item = request.Items[i];
        out.put(static_cast<std::uint32_t>(item.Type)).put(static_cast<std::uint32_t>(item.Flags));
        put_settings(out, item.Settings);
        out.put(static_cast<std::uint32_t>(item.Bandwidth));
        out.text(object_name(item.Modulator));
        put_demodulators(out, item.Demodulators.Count, item.Demodulators.Items);
    }
}

// The items must be read after end has settled them, so that value and result show the outcome
// that was answered.
void remote_failure_payload(payload& out, const error& failure,
                            const std::vector<pelp::request_item>& items) {
    out.put(static_cast<std::uint32_t>(error_code(failure)));
    out.text(error_text(failure));
    out.put(static_cast<std::uint32_t>(items.size()));
    for (const pelp::request_item& item : items) {
        out.put(item.remote_address).put(item.session_id).put(item.application_type);
        out.put(static_cast<std::uint32_t>(item.addresses.size()));
        for (std::uint32_t address : item.addresses)
            out.put(address);
        out.put(item.flags).put(item.first_value).put(item.second_value).put(item.value).put(item.result);
    }
}

void submit(COffchannelManager& manager, const payload& out, bool remote) {
    krx::log::post_event(remote ? remote_switch_event_kind : switch_event_kind, out.bytes().data(),
                         out.bytes().size(), !remote, static_cast<IOffchannelManager*>(&manager),
                         event_source, max_payload);
}

// Holds the manager's count of running switches for its scope.
class running {
public:
    explicit running(COffchannelManager& manager) : m_manager(manager) { m_manager.switch_entered(); }
    ~running() { m_manager.switch_left(); }
    running(const running&) = delete;
    running& operator=(const running&) = delete;

private:
    COffchannelManager& m_manager;
};

} // namespace

// Stopping a switch and replacing it by a scheduled one are allowed from every type. A manual
// switch otherwise gives way only to a manual one, and an automatic one only to an automatic one:
// automatic on a manual channel throws. A channel of any other type accepts everything.
void check_type_rule(std::int32_t current, std::int32_t requested) {
    switch (current) {
    case OBS_TYPE_MANUAL:
        if (requested != OBS_TYPE_NONE && requested != OBS_TYPE_MANUAL && requested != OBS_TYPE_SCHEDULED)
            throw cannot_switch_from_manual_error();
        break;
    case OBS_TYPE_AUTOMATIC:
        if (requested != OBS_TYPE_NONE && requested != OBS_TYPE_AUTOMATIC && requested != OBS_TYPE_SCHEDULED)
            throw cannot_switch_from_automatic_error();
        break;
    case OBS_TYPE_SCHEDULED:
        if (requested != OBS_TYPE_NONE && requested != OBS_TYPE_SCHEDULED)
            throw cannot_switch_from_scheduled_error();
        break;
    default:
        break;
    }
}

// Intersects the map with the restriction, which must be sorted by Base: it clips to the outer
// limits and then cuts out each gap. Map 100-200 with restriction 120-140 and 160-180 is clipped
// to 120-180, loses 140-160 and ends as 120-140 and 160-180.
std::vector<KWS_FREQ_RANGE> restrict_map(const std::vector<KWS_FREQ_RANGE>& map,
                                         const std::vector<KWS_FREQ_RANGE>& restriction) {
    if (restriction.empty())
        return map;
    const LONGLONG low = restriction.front().Base;
    const LONGLONG high = restriction.back().Top;
    std::vector<KWS_FREQ_RANGE> result;
    for (const KWS_FREQ_RANGE& range : map) {
        if (range.Top < low || range.Base > high)
            continue;
        result.push_back({std::max(range.Base, low), std::min(range.Top, high)});
    }
    for (std::size_t g = 0; g + 1 < restriction.size(); ++g) {
        const LONGLONG gap_low = restriction[g].Top;
        const LONGLONG gap_high = restriction[g + 1].Base;
        // Neighbours that touch or overlap leave no gap to cut.
        if (gap_high <= gap_low)
            continue;
        std::vector<KWS_FREQ_RANGE> cut;
        for (const KWS_FREQ_RANGE& range : result) {
            if (range.Top <= gap_low || range.Base >= gap_high) {
                cut.push_back(range);
                continue;
            }
            // A range that spans the gap gives two pieces, one that reaches into it keeps its
            // outer part, and one wholly inside gives none.
            if (range.Base < gap_low)
                cut.push_back({range.Base, gap_low});
            if (range.Top > gap_high)
                cut.push_back({gap_high, range.Top});
        }
        result = std::move(cut);
    }
    return result;
}

namespace {

// The phases of both kinds of switch; request is null for a remote one.
HRESULT run_switch(COffchannelManager& manager, const OBS_CHANNEL_ARRAY* request, switch_context& context,
                   lock_wait wait) {
    running counted(manager);
    // Holds a clone because the error is needed after the catch block, for the second update, the
    // event record and the return value.
    std::unique_ptr<error> failure;
    try {
        if (request) {
            build(manager, *request, context);
            reserve_specific_slots(manager, context);
        } else {
            build_remote(manager, context);
        }
        // An empty request succeeds without locks, updates or an event. It must not reach
        // lock_channels, since Windows refuses a wait on zero handles.
        if (!context.steps.empty()) {
            lock_channels(context, wait);
            prepare(context);
            send_update(manager, context, 0);
            context.announced = true;
            try {
                settle_slots(manager, context);
                run_driver(manager, context);
                commit(manager, context);
            } catch (...) {
                // The new slots go back while the channels are still locked and before the update
                // of kind 1; the error then goes on to the outer handler.
                free_new_slots(manager, context);
                throw;
            }
        }
    } catch (const error& e) {
        failure = e.clone();
        // A null failure would be read as success below, so a clone that yields nothing is
        // replaced by an out-of-memory error.
        if (!failure)
            failure = std::make_unique<com::error>(E_OUTOFMEMORY, nullptr);
    } catch (const std::bad_alloc&) {
        failure = std::make_unique<com::error>(E_OUTOFMEMORY, nullptr);
    }

    // Also sent after a failure, and before end releases the locks, so the state blocks show what
    // the channels hold after this switch and not after a later one.
    if (context.announced) {
        try {
            send_update(manager, context, 1);
        } catch (const error& e) {
            // After a committed switch the standby's failure is the call's; after a failed one it is not.
            if (!failure)
                failure = e.clone();
        } catch (const std::bad_alloc&) {
        }
    }

    const bool remote = request == nullptr;
    if (!failure) {
        if (!context.steps.empty()) {
            payload out;
            try {
                success_payload(out, context);
            } catch (const error&) {
                // What fitted is logged: a committed switch stays a success.
            }
            submit(manager, out, remote);
        }
        end(manager, context);
        return S_OK;
    }

    // A failed request from outside is logged within its sender's budget, decided before it is answered.
    const bool logged = !remote || context.requestor->may_write_record();
    // Settles the remote items before remote_failure_payload reads them, and frees the channels
    // before the record is put together.
    end(manager, context);
    // The budget holds back only the event record; the requestor has been answered and the caller
    // gets the same result.
    if (!logged)
        return com::to_hresult(*failure);
    payload out;
    try {
        if (request)
            failure_payload(out, *failure, *request);
        else
            remote_failure_payload(out, *failure, context.requestor->items());
    } catch (const error&) {
    }
    // If the payload overflowed, the part that fitted is still logged.
    submit(manager, out, remote);
    return com::to_hresult(*failure);
}

} // namespace

HRESULT execute_switch(COffchannelManager& manager, const OBS_CHANNEL_ARRAY& request, lock_wait wait) {
    // Rejected before any phase runs, so no event is written. Count 0 passes with or without an
    // array and returns S_OK.
    if (request.Count != 0 && !request.Items)
        return E_POINTER;
    switch_context context;
    return run_switch(manager, &request, context, wait);
}

HRESULT execute_remote_switch(COffchannelManager& manager, const pelp::requestor_ptr& requestor) {
    switch_context context;
    context.requestor = requestor;
    // The null request selects the remote path, which reads its items from the requestor. It waits
    // for busy channels without a limit, unlike a local call, whose caller chooses.
    return run_switch(manager, nullptr, context, lock_wait::always);
}

} // namespace offchannel
