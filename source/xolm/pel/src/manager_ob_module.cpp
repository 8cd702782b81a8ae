// IKwsObModule: the out-of-band switching service's change of carriers, run as one switch operation over the
// modems' switch faces (the legacy QX modems and the RT3180 modems alike).
#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <xolm/core/switch_operation.h>

#include <vector>

namespace pel {

HRESULT CManager::EnumKwsUnits(IEnumUnknown** ppenum) {
    if (ppenum)
        *ppenum = nullptr;
    return E_NOTIMPL;
}

HRESULT CManager::ApplyChannels(OBS_SWITCH_RECORD_ARRAY* Channels, OBS_SWITCH_RESULT_ARRAY* Results) {
    if (!Channels || !Results)
        return E_POINTER;
    return com::guarded([&] {
        using tarnwick::switching::switch_request_item;
        using tarnwick::switching::switch_result_item;
        if (Channels->Count != Results->Count)
            com::check(E_INVALIDARG);
        if (Channels->Count == 0)
            return; // nothing to change, nothing sent
        if (!Channels->Items || !Results->Items)
            throw bad_pointer();

        std::vector<std::vector<IUnknown*>> demodulators(Channels->Count);
        std::vector<switch_request_item> items;
        std::vector<switch_result_item> results;
        items.reserve(Channels->Count);
        results.reserve(Channels->Count);
        for (ULONG i = 0; i < Channels->Count; ++i) {
            const OBS_SWITCH_RECORD& channel = Channels->Items[i];
            const OBS_SWITCH_RESULT& result = Results->Items[i];
            if (channel.DemodulatorCount != 0 && !channel.Demodulators)
                throw bad_pointer();
            for (ULONG d = 0; d < channel.DemodulatorCount; ++d)
                demodulators[i].push_back(channel.Demodulators[d]);
            items.push_back({static_cast<ULONG>(channel.Previous.Switched), channel.Previous.Settings,
                             static_cast<ULONG>(channel.Requested.Switched), channel.Requested.Settings,
                             channel.Modulator, channel.DemodulatorCount, demodulators[i].data()});
            results.push_back({result.ModulatorResult, result.DemodulatorCount, result.DemodulatorResults});
        }

        // Checked and built before anything is sent; the demodulators' results are written in place, the
        // modulators' copied back also when the exchange ends early.
        tarnwick::switching::switch_operation operation(items, results);
        const auto copy_back = [&] {
            for (ULONG i = 0; i < Channels->Count; ++i)
                Results->Items[i].ModulatorResult = results[i].modulator;
        };
        try {
            operation.execute();
        } catch (...) {
            copy_back();
            throw;
        }
        copy_back();
    });
}

} // namespace pel
