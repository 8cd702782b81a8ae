// The demodulator search of the in-band switching service: a context made from a modulator (its network,
// its satellite and the frequencies it reaches) that a managed subnet offers each of its nodes, and that
// adds the free demodulators of matching units to the search result. RT3180 units answer for their own
// demodulator; legacy nodes go through the search that their module part installs.
//
//     IKrxSearchContext* context = nullptr;
//     HRESULT hr = pel::create_demod_search_context(modulator, &context);
//     subnet->SearchNodes(context, &result);
#pragma once

#include <xolm/core/range_set.h>

#include <win/unknwn.h>

#include <cstdint>
#include <optional>

struct IKrxSearchContext;
struct IKrxSearchResult;

namespace pel::rt3180 {
class device;
}

namespace pel {

// The criterion: the modulator's network id, slot provider and visible ranges.
using demod_search_criterion = tarnwick::switching::range_set;

// The search face of a unit that answers for its own demodulators, inside the module only; failures are
// thrown. {BA48506C-4F33-46CA-A0AF-F114ADF27E87}
struct ITarnwickAllocatableDemodulatorContainer : IUnknown {
    virtual void SearchDemodulators(const demod_search_criterion& criterion, IKrxSearchResult* result) = 0;
};
inline constexpr IID IID_ITarnwickAllocatableDemodulatorContainer = {
    0xBA48506C, 0x4F33, 0x46CA, {0xA0, 0xAF, 0xF1, 0x14, 0xAD, 0xF2, 0x7E, 0x87}};

// The search of a legacy node: none when the object is no legacy node of this module, else S_OK after its
// matching demodulators were added, or S_FALSE for a node missing from the model or of another network.
// Errors are thrown.
using legacy_node_search = std::optional<HRESULT> (*)(IUnknown* object,
                                                      const demod_search_criterion& criterion,
                                                      IKrxSearchResult* result);
void set_legacy_node_search(legacy_node_search search) noexcept;

// A context for the modulator, with one reference, filled under the module-wide lock: E_POINTER without
// an out pointer; the failed query's HRESULT for a modulator without the search face; "This device is not
// an onchannel modulator!" for one without a site. Nothing is handed out on failure.
HRESULT create_demod_search_context(IUnknown* modulator, IKrxSearchContext** context) noexcept;

// An RT3180 unit's answer: its demodulator is added when the unit's network id (all 32 bits) is the
// criterion's, the demodulator is searchable and its own criterion meets this one (same network and slot
// provider, a range left after restriction). The demodulator's search face is asked under the module-wide
// lock, the result's Add without it. A demodulator without a site throws its "not an onchannel" error.
void search_unit_demodulator(std::uint32_t unit_network_id, rt3180::device& demodulator,
                             const demod_search_criterion& criterion, IKrxSearchResult* result);

} // namespace pel
