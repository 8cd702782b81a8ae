// COnchannelSubnet: the home change, its apply on a standby and the direct return to home.
#include "onchannel_subnet_internal.h"

#include "manager.h"
#include "switch_engine.h"
#include "uplink_switches.h"

#include <Bandwidth/bandwidth.h>
#include <system/ip_model.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/binary_output.h>
#include <modulekit/moniker.h>
#include <win/objbase.h>
#include <win/synch.h>

#include <algorithm>
#include <vector>

namespace onchannel {

using namespace subnet_detail;

namespace {

// A demodulator as an execution block names it: its unit's subnet, without routes unless asked.
struct device_record {
    // The pair pointer in device is not set by record_of. return_home_directly points it at routes
    // after the records have been collected and no longer move.
    KWS_SWITCH_DEVICE device{};
    std::vector<KWS_SWITCH_PAIR> routes;
};

device_record record_of(IKwsDemodulator* demodulator, bool with_routes) {
    device_record made;
    made.device.object = demodulator;
    // A null demodulator gives a record with a null object and no address, not an error.
    if (!demodulator)
        return made;
    com_ptr<IManagedSubnet> subnet = demodulator_subnet(demodulator);
    FULL_IP_ADDRESS range{};
    com::check(subnet->GetAddress(&range));
    made.device.first = range.Address;
    made.device.second = range.Mask;
    if (with_routes) {
        SUBNETDATA data{};
        com::check(subnet->ReadData(&data));
        for (ULONG i = 0; i < data.Count && data.Routes; ++i)
            made.routes.push_back(KWS_SWITCH_PAIR{data.Routes[i].Addr, data.Routes[i].Mask});
        // ReadData allocates both buffers, and the name has to be freed even though only the
        // routes are used.
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes);
    }
    return made;
}

// Borrows the bytes: the vector must outlive the view and must not be resized meanwhile. An empty
// vector gives size 0 and a null pointer.
KWS_EXTRA view_extra(std::vector<std::uint8_t>& bytes) {
    return KWS_EXTRA{static_cast<ULONG>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// The antenna of a modulator's up-converter.
com_ptr<IAntenna> antenna_of(IKwsModem* modulator) {
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    com_ptr<IModulatorSite> placed;
    if (!site)
        throw bad_pointer();
    com::check(site->QueryInterface(IID_IModulatorSite, placed.put_void()));
    com_ptr<IUpConverter> converter;
    com::check(placed->GetParent(converter.put()));
    if (!converter)
        throw bad_pointer();
    com_ptr<IAntenna> antenna;
    com::check(converter->GetParent(antenna.put()));
    if (!antenna)
        throw bad_pointer();
    return antenna;
}

com_ptr<ISatellite> satellite_of(IAntenna* antenna) {
    com_ptr<ISatellite> satellite;
    com::check(antenna->GetParent(satellite.put()));
    return satellite;
}

} // namespace

// The home change and the direct return to home.

void COnchannelSubnet::return_home_directly(bool forced, bool keep_carrier) {
    // Works in three parts: copy what the switch needs under the object lock, run the switch
    // without it, then lock again and make the home settings current. The locals declared here own
    // the memory the switch entry points into, so they must stay alive until ExecuteSwitch
    // returns.
    com_ptr<IKwsIbModule> module;
    KWS_SWITCH_ENTRY entry{};
    std::vector<std::uint8_t> home_extra;
    std::vector<std::uint8_t> current_extra;
    device_record target;
    device_record old;
    std::vector<device_record> secondaries;
    std::vector<KWS_SWITCH_DEVICE> old_devices;
    com_ptr<IKwsIbModulator> modulator;
    {
        ObjectLock lock(this);
        module = modulator_module();
        modulator = com_ptr<IKwsIbModulator>(m_state.modulator.object());
        // Copied because the settings below only view these bytes, and m_state may change once the
        // lock is released.
        home_extra = m_state.home_extra;
        current_extra = m_state.extra;
        entry.modulator = modulator.get();
        entry.flags = block_every_channel | (keep_carrier ? block_keep_carrier : 0);
        entry.new_carrier = KWS_SETTINGS{m_state.home_frequency, m_state.home_bit_rate, m_state.home_power,
                                         view_extra(home_extra)};
        entry.old_carrier =
            KWS_SETTINGS{m_state.frequency, m_state.bit_rate, m_state.power, view_extra(current_extra)};
        target = record_of(m_state.home_demodulator.object(), false);
        // A subnet without a primary demodulator is taken to be received by its home demodulator.
        old = record_of(
            m_state.primary.object() ? m_state.primary.object() : m_state.home_demodulator.object(), false);
        for (const secondary& item : m_state.secondaries)
            secondaries.push_back(record_of(item.demodulator.object(), true));
    }
    entry.new_demodulator = target.device;
    entry.old_demodulator = old.device;
    // The pointers into routes are taken only now that the list is complete. With two secondaries,
    // old_devices gets two entries, each pointing into its own record.
    for (device_record& item : secondaries) {
        item.device.pair_count = static_cast<ULONG>(item.routes.size());
        item.device.pairs = item.routes.empty() ? nullptr : item.routes.data();
        old_devices.push_back(item.device);
    }
    entry.c = KWS_SWITCH_DEVICES{static_cast<ULONG>(old_devices.size()),
                                 old_devices.empty() ? nullptr : old_devices.data()};
    // One result slot per old device, preset to E_UNEXPECTED so that a slot the switch does not
    // write does not read as success.
    std::vector<HRESULT> old_results(old_devices.size(), E_UNEXPECTED);
    KWS_SWITCH_TARGET result{
        E_UNEXPECTED,
        E_UNEXPECTED,
        E_UNEXPECTED,
        {},
        {},
        {static_cast<ULONG>(old_results.size()), old_results.empty() ? nullptr : old_results.data()}};
    KWS_SWITCH_PLAN plan{forced ? 0x8000000u : 0u, 1, &entry};
    KWS_SWITCH_TARGETS targets{1, &result};
    // Its outcome is not looked at: the subnet is home from here on.
    module->ExecuteSwitch(&plan, &targets);
    {
        ObjectLock lock(this);
        // What the subnet holds is given back after the switch, not before, so the old slot and
        // demodulators stay reserved while the carrier is still using them.
        if (IKwsSlot* slot = m_state.slot.object())
            slot->Free(this);
        m_state.slot = {};
        if (m_state.primary_allocated && m_state.primary.object())
            module->ReleaseDemodulator(this, m_state.primary.object());
        m_state.primary_allocated = false;
        // Only demodulators marked allocated are released. This has to happen before the list is
        // cleared, as the list holds the references.
        for (const secondary& item : m_state.secondaries) {
            if (item.allocated && item.demodulator.object())
                module->ReleaseDemodulator(this, item.demodulator.object());
        }
        m_state.secondaries.clear();
        m_state.frequency = m_state.home_frequency;
        m_state.bit_rate = m_state.home_bit_rate;
        m_state.power = m_state.home_power;
        m_state.primary = m_state.home_demodulator;
        m_state.extra = m_state.home_extra;
        // Type and status are not touched here; change_home sets them when it is done.
        save_current();
        refresh_modulator_state();
        fire_state_changed();
    }
    // refresh_modulator_state may have changed the watch; the timer follows once the object lock
    // is gone.
    follow_drift_watch();
}

// Moves the home settings to those of the request and makes them current at the same time. It
// returns nothing: a failure during the change shows up as type_satellite with status_failed,
// which ClearFailure can reset.
void COnchannelSubnet::change_home(const KWS_IB_SWITCH_REQUEST& request) {
    {
        ObjectLock lock(this);
        if (!m_state.modulator.object() || !request.Demodulator || !request.Modulator)
            return;
        // A request equal to the present home ends here, without waiting for the mutex or firing
        // an event. One differing value is enough to go on.
        const bool differs = request.Frequency != m_state.home_frequency ||
                             request.BitRate != m_state.home_bit_rate ||
                             request.Power != m_state.home_power ||
                             !same_object(request.Modulator, m_state.home_modulator.object()) ||
                             !same_object(request.Demodulator, m_state.home_demodulator.object()) ||
                             bytes_of(request.Extra) != m_state.home_extra;
        if (!differs)
            return;
    }
    std::u16string name;
    {
        com_ptr<IMoniker> moniker;
        if (SUCCEEDED(GetMoniker(moniker.put())))
            name = display_name_of(moniker.get());
    }
    // Serialises this change with ClearFailure and anything else that waits on the mutex. It is
    // taken before the object lock and without holding it, so the state can still be read while
    // this thread waits.
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return;
    std::int32_t end_type = 0;
    std::int32_t end_status = 0;
    {
        ObjectLock lock(this);
        // Remembered because the busy state below overwrites them; a change that stays on the same
        // satellite puts them back at the end.
        end_type = m_state.type;
        end_status = m_state.status;
        m_state.type = type_satellite;
        m_state.status = status_busy;
        fire_state_changed();
    }
    try {
        com_ptr<IKwsIbModulator> modulator;
        com_ptr<IKwsIbModulator> home_modulator;
        com_ptr<IManagedSubnet> managed;
        {
            // References are copied under the lock, and the calls into antennas and satellites are
            // then made without it.
            ObjectLock lock(this);
            modulator = com_ptr<IKwsIbModulator>(m_state.modulator.object());
            home_modulator = com_ptr<IKwsIbModulator>(m_state.home_modulator.object());
            managed = m_subnet;
        }
        com_ptr<IAntenna> antenna = antenna_of(modulator.get());
        com_ptr<IKwsIbModule> module;
        {
            ObjectLock lock(this);
            module = modulator_module();
        }
        com_ptr<ISatellite> current_satellite = satellite_of(antenna.get());
        com_ptr<ISatellite> next_satellite = satellite_of(antenna_of(request.Modulator).get());
        std::vector<ULONG> routes;
        if (managed) {
            FULL_IP_ADDRESS range{};
            com::check(managed->GetAddress(&range));
            // A flat list of address and mask pairs, the subnet's own range first. With two routes
            // it holds 6 values, which the call below passes as 6 / 2 = 3 pairs.
            routes = {range.Address, range.Mask};
            SUBNETDATA data{};
            com::check(managed->ReadData(&data));
            for (ULONG i = 0; i < data.Count && data.Routes; ++i) {
                routes.push_back(data.Routes[i].Addr);
                routes.push_back(data.Routes[i].Mask);
            }
            CoTaskMemFree(data.Name);
            CoTaskMemFree(data.Routes);
        }
        // Changing satellite needs the subnet at home first, with its carrier kept, and only then
        // does the antenna move it over. The remembered type and status no longer apply after
        // that, so they become home and idle.
        if (!same_object(current_satellite.get(), next_satellite.get())) {
            return_home_directly(true, true);
            end_type = type_home;
            end_status = status_idle;
            com::check(antenna->TransitionSatellite(current_satellite.get(), next_satellite.get()));
        }
        if (!same_object(request.Modulator, home_modulator.get()))
            com::check(module->TransferRoutes(home_modulator.get(), request.Modulator,
                                              static_cast<ULONG>(routes.size() / 2), routes.data(), 1));
        ObjectLock lock(this);
        // Home and current values are set together, so afterwards the subnet is running on its new
        // home settings.
        m_state.home_frequency = m_state.frequency = request.Frequency;
        m_state.home_bit_rate = m_state.bit_rate = request.BitRate;
        m_state.home_power = m_state.power = request.Power;
        com_ptr<IKwsIbModulator> next_home;
        request.Modulator->QueryInterface(IID_IKwsIbModulator, next_home.put_void());
        // The references are made from objects alone, without a moniker, so each is refreshed
        // before the state is saved and sent.
        m_state.home_modulator = krx::object_ref<IKwsIbModulator>(next_home.get(), nullptr);
        m_state.home_modulator.refresh_moniker();
        m_state.home_demodulator = krx::object_ref<IKwsDemodulator>(request.Demodulator, nullptr);
        m_state.home_demodulator.refresh_moniker();
        m_state.primary = m_state.home_demodulator;
        m_state.primary_allocated = false;
        m_state.home_extra = m_state.extra = bytes_of(request.Extra);
        // Stored before the update is sent. If sending fails, the new home stays in memory and in
        // the registry, and the subnet reports status_failed.
        if (m_key.get()) {
            m_state.save_home(m_key);
            m_state.save_current(m_key);
        }
        // Only the part up to the cursor is sent, not the full 65536 bytes. The name was read
        // before the mutex was taken.
        std::vector<std::uint8_t> buffer(65536);
        io::binary::output out(buffer.data(), buffer.size());
        m_state.write_home_change(out, name.c_str());
        com::check(COnchannelManager::send_update(
            {buffer.data(),
             static_cast<std::size_t>(out.cursor() - static_cast<std::uint8_t*>(buffer.data()))}));
    } catch (...) {
        // Overrides whatever was chosen above, even if the return home had already succeeded.
        // Catching everything also makes sure that the final state is set and the mutex released.
        end_type = type_satellite;
        end_status = status_failed;
    }
    {
        ObjectLock lock(this);
        m_state.type = end_type;
        m_state.status = end_status;
        fire_state_changed();
    }
    ReleaseMutex(m_switch_mutex);
}

// Takes a home change from a stream and applies it under one object lock. Errors leave as
// exceptions. By the time the stream is read, the slot and demodulators have already been
// released, so a failure after that leaves the subnet without them.
void COnchannelSubnet::apply_home_change(io::binary::input& in) {
    ObjectLock lock(this);
    // What the subnet holds is given up first.
    com_ptr<IKwsIbModule> module;
    // The module is fetched only if something has to be given back. Each use of it below is
    // covered by one of these conditions, so it is not needed when they are all false.
    if (m_state.slot.object() || m_state.primary_allocated ||
        std::any_of(m_state.secondaries.begin(), m_state.secondaries.end(),
                    [](const secondary& item) { return item.allocated; }))
        module = modulator_module();
    if (IKwsSlot* slot = m_state.slot.object())
        slot->Free(this);
    m_state.slot = {};
    if (m_state.primary_allocated && m_state.primary.object())
        module->ReleaseDemodulator(this, m_state.primary.object());
    m_state.primary_allocated = false;
    m_state.primary = {};
    for (const secondary& item : m_state.secondaries) {
        if (item.allocated && item.demodulator.object())
            module->ReleaseDemodulator(this, item.demodulator.object());
    }
    m_state.secondaries.clear();

    // The fields come in a fixed order: frequency, bit rate, power, size of the extra bytes, the
    // bytes, modulator name, demodulator name. Numbers are little-endian and put together byte by
    // byte, so the host's byte order does not matter.
    std::uint8_t b[8];
    in.read(b, 8);
    std::uint64_t frequency = 0;
    // Starts at the highest byte: 10 27 followed by six zero bytes gives 0x2710, which is 10000.
    for (int i = 7; i >= 0; --i)
        frequency = frequency << 8 | b[i];
    in.read(b, 4);
    // The top byte is made unsigned before the shift by 24, since a value of 128 or more would not
    // fit a signed int.
    const auto bit_rate =
        static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    in.read(b, 2);
    // The cast restores the sign: FE FF is 0xFFFE, which becomes -2.
    const auto power = static_cast<std::int16_t>(b[0] | b[1] << 8);
    in.read(b, 4);
    const std::uint32_t size = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    std::vector<std::uint8_t> extra(size);
    if (size)
        in.read(extra.data(), size);
    WCHAR text[260];
    in.read_string(text);
    com_ptr<IMoniker> modulator_name = parse_name(text);
    in.read_string(text);
    com_ptr<IMoniker> demodulator_name = parse_name(text);
    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IKwsIbModulator> next_modulator;
    // A name that gives no moniker leaves the object null. A moniker that cannot be bound throws,
    // before any home setting has been replaced.
    if (modulator_name)
        com::check(modulator_name->BindToObject(context.get(), nullptr, IID_IKwsIbModulator,
                                                next_modulator.put_void()));
    com_ptr<IKwsDemodulator> next_demodulator;
    if (demodulator_name)
        com::check(demodulator_name->BindToObject(context.get(), nullptr, IID_IKwsDemodulator,
                                                  next_demodulator.put_void()));
    // Routes are transferred only between two existing modulators that differ. A first home
    // modulator, or none in the stream, skips this block and keeps the sessions.
    if (!same_object(next_modulator.get(), m_state.home_modulator.object()) && next_modulator &&
        m_state.home_modulator.object()) {
        m_state.sessions.clear();
        std::vector<ULONG> routes;
        if (m_subnet) {
            FULL_IP_ADDRESS range{};
            com::check(m_subnet->GetAddress(&range));
            // Same layout as in change_home: the subnet's own range first, then its routes, each
            // as address and mask.
            routes = {range.Address, range.Mask};
            SUBNETDATA data{};
            com::check(m_subnet->ReadData(&data));
            for (ULONG i = 0; i < data.Count && data.Routes; ++i) {
                routes.push_back(data.Routes[i].Addr);
                routes.push_back(data.Routes[i].Mask);
            }
            CoTaskMemFree(data.Name);
            CoTaskMemFree(data.Routes);
        }
        com::check(modulator_module()->TransferRoutes(m_state.home_modulator.object(), next_modulator.get(),
                                                      static_cast<ULONG>(routes.size() / 2), routes.data(),
                                                      0));
    }
    if (!same_object(next_demodulator.get(), m_state.home_demodulator.object()) && next_modulator &&
        m_state.modulator.object()) {
        com_ptr<IAntenna> antenna = antenna_of(m_state.modulator.object());
        com::check(antenna->TransitionSatellite(satellite_of(antenna.get()).get(),
                                                satellite_of(antenna_of(next_modulator.get()).get()).get()));
    }
    // As in change_home, home and current values are set together. Type and status are left alone,
    // and this function fires no event itself.
    m_state.home_frequency = m_state.frequency = static_cast<std::int64_t>(frequency);
    m_state.home_bit_rate = m_state.bit_rate = bit_rate;
    m_state.home_power = m_state.power = power;
    m_state.home_extra = m_state.extra = extra;
    // The moniker read from the stream is stored with its object, so no refresh is needed before
    // saving.
    m_state.home_modulator = krx::object_ref<IKwsIbModulator>(next_modulator.get(), modulator_name.get());
    m_state.home_demodulator =
        krx::object_ref<IKwsDemodulator>(next_demodulator.get(), demodulator_name.get());
    m_state.primary = m_state.home_demodulator;
    // Without an open key the change still applies in memory.
    if (m_key.get()) {
        m_state.save_home(m_key);
        m_state.save_current(m_key);
    }
}

} // namespace onchannel
