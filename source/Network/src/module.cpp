// The network service module: its class table and the four entry points.
#include "manager.h"
#include "object_properties.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<network::CNetworkManager>(CLSID_NetworkManager),
    krx::com::class_entry_of<network::CDynamicPositionProperty>(network::CLSID_DynamicPositionProperty),
    krx::com::class_entry_of<network::CStringTableProperty>(network::CLSID_StringTableProperty),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
