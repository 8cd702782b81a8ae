// The demodulator search's answer for a legacy node (CXolm): its free demodulators that see what the
// criterion's modulator reaches. Installed into the search context while a manager lives.
#pragma once

#include <xolm/devices/demod_search_context.h>

#include <optional>

namespace pel {

// None for an object that is no node of this module. S_FALSE for a node missing from the model or on
// another network; else S_OK after every matching demodulator was added. A demodulator is skipped without a
// site, when it is not allocatable or has reached the failure threshold, behind another slot provider, when
// its site fails, or when none of its visibility is left after the criterion's ranges cut it.
std::optional<HRESULT> search_legacy_node(IUnknown* object, const demod_search_criterion& criterion,
                                          IKrxSearchResult* result);

} // namespace pel
