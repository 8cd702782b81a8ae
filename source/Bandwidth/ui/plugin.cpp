// The bandwidth console plug-in's tables and exports: the UIs of the bandwidth module's eleven server
// classes and the renderers of its database events, current and deprecated. Loading it starts nothing:
// drawing resources are made by the views that draw. The satellite and antenna views are drawn by Qt.
#include "antenna_view_window.h"
#include "qt/antenna_view_widget.h"
#include "qt/satellite_view_window_qt.h"
#include "renderers.h"
#include "satellite_view_window.h"
#include "uis.h"

#include <bandwidth/class_ids.h>

#include <panekit/plugin.h>

namespace {

namespace ids = bandwidth::class_ids;
namespace console = bandwidth_console;

void install_windows() noexcept {
    console::set_satellite_view_window_maker(&console::qt::make_satellite_view_window);
    console::set_antenna_view_window_maker(&console::qt::make_antenna_view_window);
}

// The plug-in offers no class-level UI objects.
HRESULT create_class_ui(REFIID, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
}

const panekit::class_row classes[] = {
    {&ids::manager, create_class_ui, console::create_manager_ui},
    {&ids::antenna, create_class_ui, console::create_antenna_ui},
    {&ids::satellite, create_class_ui, console::create_satellite_ui},
    {&ids::transponder, create_class_ui, console::create_transponder_ui},
    {&ids::up_converter, create_class_ui, console::create_up_converter_ui},
    {&ids::down_converter, create_class_ui, console::create_down_converter_ui},
    {&ids::antenna_link, create_class_ui, console::create_antenna_link_ui},
    {&ids::modem_link, create_class_ui, console::create_modem_link_ui},
    {&ids::carrier, create_class_ui, console::create_carrier_ui},
    {&ids::pool, create_class_ui, console::create_pool_ui},
    {&ids::slot, create_class_ui, console::create_slot_ui},
};

} // namespace

KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                                   bandwidth_console::events, install_windows)
