// The built-in parts of every instance UI and the compounds that merge an interface several parts offer.
// The lookup (lookup.cpp) calls these; each is its own translation unit, so that a part is built beside
// the others without touching the lookup.
//
// Every creator makes an object aggregated under outer (the cache's controlling unknown) and answers its
// non-delegating unknown in *inner, leaving *inner untouched on failure; a failing part is left out.
//
// The cache goes with its last client. An interface a part or compound obtains through an aggregated
// part's inner unknown counts on the cache: what is kept of other parts (a compound's part interfaces, a
// container of connection points) is kept as the parts' inner unknowns, which count on the parts alone,
// and each call asks them for the interface it needs and releases it again.
#pragma once

#include <win/error.h>
#include <win/unknwn.h>

#include <cstddef>

namespace panekit {

// The alarm status part.
HRESULT create_alarm_status_part(IUnknown* object, IUnknown* outer, IUnknown** inner);
// The container part (ui::INode2 over the object's IContainer); fails for an object without one.
HRESULT create_container_part(IUnknown* object, IUnknown* outer, IUnknown** inner);
// The context-information part (ui::IContextInfo).
HRESULT create_context_part(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The compound of iid (ui::IMenu2, ui::IUIObject, ui::IItemStatus or ui::ICreateObjectProperties) over
// count parts that answer it, given as their inner unknowns in part order.
HRESULT create_compound(REFIID iid, IUnknown* outer, IUnknown* const* parts, std::size_t count,
                        IUnknown** inner);

} // namespace panekit
