// The Subnet module: its class table and the four entry points of an in-process server.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

const bool named = [] {
    com::ignore_errors([&] { krx::registry::set_module_name(u"Subnet"); });
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<subnet::CSubnetManager>(subnet::CLSID_SubnetManager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
