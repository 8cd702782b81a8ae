// The event log view: the events of one server's log that a filtered view of the log lets through, newest
// at the bottom, each row in its renderer's colour, growing as the log announces new events; its menus,
// its status column "Total" and its stream (five column widths and the 12-hour choice).
#pragma once

#include <system/krx.h>

namespace ryn_ui {

// {37874032-A46A-42E2-88EF-47FEB71CE890}
extern const CLSID CLSID_EventLogView;

// A new view of the event log object (asked for IEventLogService2, which makes the view's filtered view).
HRESULT create_event_log_view(IUnknown* event_log, REFIID riid, void** result);

} // namespace ryn_ui
