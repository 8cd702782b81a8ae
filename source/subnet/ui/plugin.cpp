// subnet-console, the console plug-in of the subnet service: the class table of the subnet manager and
// its managed subnets, and the event table of the service's seven event kinds. No category table, no
// registered class; loading it starts nothing.
#include "renderers.h"
#include "uis.h"

#include <panekit/plugin.h>
#include <subnet/subnet_naming.h>
#include <subnet/subnet.h>

#include <win/guid.h>

namespace {

using ::CLSID_ManagedSubnet;

const panekit::class_row classes[] = {
    {&CLSID_SubnetManager, nullptr, subnet_console::create_manager_ui},
    {&CLSID_ManagedSubnet, nullptr, subnet_console::create_subnet_ui},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>, subnet_console::events)
