// The redundancy console plug-in's tables: the power strip, group, manager and container rows, and the two
// restoration records. No category table; loading it starts nothing.
#include "outlet_view_window.h"
#include "qt/outlet_view_list.h"
#include "renderers.h"
#include "uis.h"

#include <Sparehold/sparehold.h>
#include <panekit/plugin.h>

namespace {

namespace uis = sparehold_console;

// The outlet list is drawn by Qt.
void install_windows() noexcept {
    uis::set_outlet_view_window_maker(&uis::qt::make_outlet_view_window);
}

const panekit::class_row classes[] = {
    {&CLSID_CStrip, nullptr, uis::create_strip_ui},
    {&CLSID_CGroup, nullptr, uis::create_group_ui},
    {&CLSID_CManager, nullptr, uis::create_manager_ui},
    {&CLSID_CContainer, nullptr, uis::create_container_ui},
};

} // namespace

KRX_UI_PLUGIN_WINDOWS_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                                   sparehold_console::events, install_windows)
