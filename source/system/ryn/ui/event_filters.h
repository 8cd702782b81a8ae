// The event log view's filters: a sheet "Event Log View" without Apply over the pages Dates (the time
// window in local time), Sources (objects picked in a tree of the server's objects) and Types (the kinds
// the console renders). Each page reads its filter from the view before the sheet opens and edits a copy;
// only OK writes them back, Types, Sources and Dates in this order.
#pragma once

#include <system/krx.h>

#include <win/winuser.h>

namespace ryn_ui {

// True when the operator closed the sheet with OK and the filters were written; errors of the view raise
// com::error. The event log object's site gives the tree its root when the view has no service provider.
bool edit_event_filters(HWND owner, IEventLogView* view, IUnknown* event_log);

} // namespace ryn_ui
