// The manager's out-of-band switch: several channels changed together, all or nothing.
#include "manager.h"
#include "ob_modem.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <vector>

namespace mibdevice {

namespace {

ob_settings settings_of(const OBS_SWITCH_STATE& state) {
    ob_settings settings;
    settings.enabled = (state.Switched & 1) != 0;
    settings.frequency = state.Settings.Frequency;
    settings.bit_rate = state.Settings.BitRate;
    settings.power = state.Settings.Power;
    return settings;
}

// One channel, ready to apply: its modems and both settings with the power clamped.
struct prepared_channel {
    krx::com::com_ptr<cppISnmpObModulator> modulator;
    std::vector<krx::com::com_ptr<cppISnmpObDemodulator>> demodulators;
    ob_settings requested;
    ob_settings previous;
};

template <class I>
krx::com::com_ptr<I> query(IUnknown* object, REFIID iid) {
    if (!object)
        throw bad_pointer();
    krx::com::com_ptr<I> found;
    com::check(object->QueryInterface(iid, found.put_void()));
    return found;
}

} // namespace

HRESULT CManager::EnumKwsUnits(IEnumUnknown** ppenum) {
    if (ppenum)
        *ppenum = nullptr;
    return E_NOTIMPL;
}

HRESULT CManager::ApplyChannels(OBS_SWITCH_RECORD_ARRAY* Channels, OBS_SWITCH_RESULT_ARRAY* Results) {
    if (!Channels || !Results)
        return E_POINTER;
    return com::guarded([&] {
        if (Channels->Count != Results->Count)
            throw generic_error(u"channel count doesn't equal channel result count");
        if (Channels->Count && (!Channels->Items || !Results->Items))
            throw bad_pointer();
        // Nothing is sent before every channel has been checked and prepared.
        std::vector<prepared_channel> channels;
        channels.reserve(Channels->Count);
        for (ULONG index = 0; index < Channels->Count; ++index) {
            const OBS_SWITCH_RECORD& channel = Channels->Items[index];
            const OBS_SWITCH_RESULT& result = Results->Items[index];
            if (channel.DemodulatorCount != result.DemodulatorCount)
                throw generic_error(u"demodulator count doesn't match demodulator result count");
            if (channel.DemodulatorCount && (!channel.Demodulators || !result.DemodulatorResults))
                throw bad_pointer();
            prepared_channel prepared;
            prepared.modulator = query<cppISnmpObModulator>(channel.Modulator, IID_cppISnmpObModulator);
            prepared.requested = settings_of(channel.Requested);
            prepared.previous = settings_of(channel.Previous);
            prepared.modulator->clamp_power(prepared.requested.power);
            prepared.modulator->clamp_power(prepared.previous.power);
            for (ULONG each = 0; each < channel.DemodulatorCount; ++each) {
                prepared.demodulators.push_back(
                    query<cppISnmpObDemodulator>(channel.Demodulators[each], IID_cppISnmpObDemodulator));
            }
            channels.push_back(std::move(prepared));
        }

        // One SET per modem, with no lock held; the result of each into its slot.
        const auto send = [this](cppISnmpObModem& modem, const ob_settings& settings) -> HRESULT {
            try {
                krx::snmp::target target;
                std::vector<krx::snmp::binding> bindings;
                modem.prepare_set(target, bindings, settings);
                const krx::snmp::response response = session().set(target, bindings);
                if (response.status == krx::snmp::status::success)
                    return S_OK;
                return response.status == krx::snmp::status::timeout ? ob_timeout_result : E_UNEXPECTED;
            } catch (const error& e) {
                return com::to_hresult(e);
            }
        };
        bool failed = false;
        for (std::size_t index = 0; index < channels.size(); ++index) {
            prepared_channel& channel = channels[index];
            OBS_SWITCH_RESULT& result = Results->Items[index];
            result.ModulatorResult = send(*channel.modulator, channel.requested);
            failed |= FAILED(result.ModulatorResult);
            for (std::size_t each = 0; each < channel.demodulators.size(); ++each) {
                result.DemodulatorResults[each] = send(*channel.demodulators[each], channel.requested);
                failed |= FAILED(result.DemodulatorResults[each]);
            }
        }

        if (failed) {
            // Every modem back to where it was; the results stay those of the change.
            for (prepared_channel& channel : channels) {
                send(*channel.modulator, channel.previous);
                for (auto& demodulator : channel.demodulators)
                    send(*demodulator, channel.previous);
            }
            return;
        }
        for (prepared_channel& channel : channels) {
            channel.modulator->request_poll();
            for (auto& demodulator : channel.demodulators)
                demodulator->request_poll();
        }
    });
}

} // namespace mibdevice
