// RYN.ui's tables and exports: the UIs of the event log service and of the server's object service, and
// the text renderers of the server's three event kinds. It registers no category UIs; its window makers
// are installed before its first table is handed out.
#include "cell_editing.h"
#include "event_view_window.h"
#include "formats.h"
#include "nodes.h"
#include "qt/cell_editing.h"
#include "qt/event_view_list.h"

#include <panekit/plugin.h>
#include <modulekit/service_contract.h>
#include <system/ryn_server.h>
#include <system/event_filter.h>

#include <win/guid.h>

namespace {

constexpr GUID KIND_LogServiceStarted = EVENTID_event_log_started;
constexpr GUID KIND_ServerActivated = EVENTID_server_activated;
constexpr GUID KIND_ServerDeactivated = EVENTID_server_deactivated;

// The event log view's list and the editable list's editors are drawn by Qt; the editors serve the other
// plug-ins' editable lists too (panekit's SetCellEditing).
void install_windows() noexcept {
    ryn_ui::set_event_view_window_maker(&ryn_ui::qt::make_event_view_window);
    ryn_ui::set_cell_editing(&ryn_ui::qt::give_cell_editing);
    SetCellEditing(&ryn_ui::qt::give_cell_editing);
}

const panekit::class_row classes[] = {
    {&CLSID_EventLogService, ryn_ui::create_event_log_class_ui, ryn_ui::create_event_log_ui},
    {&CLSID_ObjectService, nullptr, ryn_ui::create_server_ui},
};

const panekit::event_row events[] = {
    {&KIND_LogServiceStarted, nullptr, ryn_ui::render_log_started, nullptr, u"Event Log Service Started"},
    {&KIND_ServerActivated, nullptr, ryn_ui::render_activated, nullptr, u"Server Activated"},
    {&KIND_ServerDeactivated, nullptr, ryn_ui::render_deactivated, nullptr, u"Server Deactivated"},
};

} // namespace

// The console keeps the plug-in loaded: its rows point into it.
STDAPI DllCanUnloadNow() {
    return S_FALSE;
}
STDAPI UI_EnumCLASSUI(IEnumCLASSUI** result) {
    krx::com::install_windows_once<install_windows>();
    return CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), result);
}
STDAPI UI_EnumEVENTUI(IEnumEVENTUI** result) {
    krx::com::install_windows_once<install_windows>();
    return CEnumEVENTUI::create(std::span<const panekit::event_row>(events), result);
}
