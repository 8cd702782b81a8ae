// The earth view's drop target as the frame wires it: the object a drop brings, and a site's answer.
#pragma once

#include <krx-ctrls/viewctl_shared.h>
#include <win/unknwn.h>

#include <functional>

namespace tarnglobe {

class earth_view;

// True exactly when the site's container answers S_OK: its CanInsert while the object is dragged over it,
// its Insert when the object is dropped there (the server decides what it takes).
bool site_takes(IUnknown* site, IDropObject* dragged, bool insert);

// The view takes the object of a drag in this process, or the one its moniker name binds to over the
// server that server() gives (none: only drags in this process); sites answer by site_takes.
void accept_site_drops(earth_view& view, std::function<IUnknown*()> server);

} // namespace tarnglobe
