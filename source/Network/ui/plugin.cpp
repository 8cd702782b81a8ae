// The network console plug-in's class table: the network manager, its networks, groups and sites. It has
// no category or event tables, and loading it starts nothing.
#include "uis.h"

#include <Network/network_naming.h>
#include <panekit/plugin.h>
#include <Network/network.h>

#include <win/guid.h>

namespace {

namespace uis = network_console;

using ::CLSID_Group;
using ::CLSID_Network;
using ::CLSID_Site;

const panekit::class_row classes[] = {
    {&CLSID_NetworkManager, nullptr, uis::create_manager_ui},
    {&CLSID_Network, nullptr, uis::create_network_ui},
    {&CLSID_Group, nullptr, uis::create_group_ui},
    {&CLSID_Site, nullptr, uis::create_site_ui},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                           panekit::no_rows<panekit::event_row>)
