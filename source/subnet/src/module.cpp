// The Subnet module: its class table and the four entry points of an in-process server.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<subnet::CSubnetManager>(subnet::CLSID_SubnetManager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Subnet")
