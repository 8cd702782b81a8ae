// The network console plug-in's class table: the network manager, its networks, groups and sites. It has
// no category or event tables, and loading it starts nothing.
#include "uis.h"

#include <Network/network_naming.h>
#include <panekit/plugin.h>

#include <win/guid.h>

namespace {

namespace uis = network_console;

constexpr CLSID CLSID_Network = krx::guid("5E923E08-A439-4EBB-A11A-0BEB88939507");
constexpr CLSID CLSID_Group = krx::guid("665E74C0-1DC2-43EE-B2D2-FA936ECE64AF");
constexpr CLSID CLSID_Site = krx::guid("4D7CDBEE-1462-4E76-B57B-B05CDA05D53F");

const panekit::class_row classes[] = {
    {&CLSID_NetworkManager, nullptr, uis::create_manager_ui},
    {&CLSID_Network, nullptr, uis::create_network_ui},
    {&CLSID_Group, nullptr, uis::create_group_ui},
    {&CLSID_Site, nullptr, uis::create_site_ui},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                           panekit::no_rows<panekit::event_row>)
