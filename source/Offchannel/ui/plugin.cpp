// The out-of-band plug-in's tables and exports: the out-of-band manager's UI, the out-of-band part of
// every antenna's UI and the renderers of the service's switch events. It registers no class: the host
// reaches everything through the tables. Loading it starts nothing.
#include "manager_view_window.h"
#include "qt/manager_view_list.h"
#include "renderers.h"
#include "uis.h"

#include <Offchannel/offchannel.h>
#include <panekit/plugin.h>
#include <Bandwidth/bandwidth_naming.h>

#include <win/guid.h>

namespace {

namespace uis = offchannel_console;

// The bandwidth manager's antenna class, the category of the out-of-band part.
constexpr GUID CATID_Antenna = CLSID_BandwidthAntenna;

// The manager view's list is drawn by Qt.
void install_windows() noexcept {
    uis::set_manager_view_window_maker(&uis::qt::make_manager_view_window);
}

const panekit::class_row classes[] = {
    {&CLSID_OffchannelManager, nullptr, uis::create_manager_ui},
};

const panekit::category_row categories[] = {
    {&CATID_Antenna, uis::create_antenna_ui},
};

} // namespace

KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(classes, categories, offchannel_console::events, install_windows)
