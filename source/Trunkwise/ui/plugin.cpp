// The circuit console plug-in's table and exports: the circuit manager service's UI. It registers no
// class: the host reaches the UI through the table. Loading it starts nothing.
#include "channel_view_window.h"
#include "qt/channel_view_list.h"
#include "uis.h"

#include <Trunkwise/trunkwise.h>
#include <panekit/plugin.h>

namespace {

namespace uis = trunkwise_console;

// The channel list is drawn by Qt.
void install_windows() noexcept {
    uis::set_channel_view_window_maker(&uis::qt::make_channel_view_window);
}

const panekit::class_row classes[] = {
    {&CLSID_TrunkwiseService, nullptr, uis::create_service_ui},
};

} // namespace

KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                                   panekit::no_rows<panekit::event_row>, install_windows)
