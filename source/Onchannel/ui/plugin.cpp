// The in-band plug-in's tables and exports: the UIs of the in-band module's three classes, the in-band
// part of every managed subnet's UI and the renderers of the module's five event kinds. Loading it starts
// nothing.
#include "renderers.h"
#include "uis.h"

#include <Onchannel/onchannel.h>
#include <panekit/plugin.h>
#include <subnet/subnet.h>

#include <win/guid.h>

namespace {

namespace uis = onchannel_console;

// The subnet service's managed subnet class, the category of the in-band part.
constexpr GUID CATID_ManagedSubnet = CLSID_ManagedSubnet;

const panekit::class_row classes[] = {
    {&CLSID_SwitchFilter, uis::create_switch_filter_class_ui, uis::create_switch_filter_ui},
    {&CLSID_OnchannelSubnet, uis::create_extension_class_ui, uis::create_extension_ui},
    {&CLSID_OnchannelManager, nullptr, uis::create_manager_ui},
};

const panekit::category_row categories[] = {
    {&CATID_ManagedSubnet, uis::create_subnet_ui},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, categories, onchannel_console::events)
