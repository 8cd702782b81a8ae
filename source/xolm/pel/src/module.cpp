// The PEL module: its class table, in the order of registration, and the four entry points of an
// in-process server. The module names itself when it is loaded.
#include "event_filters.h"
#include "manager.h"
#include "registration.h"
#include "xolm_node.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<pel::CXolm>(pel::CLSID_Xolm),
    {&pel::CLSID_Network, nullptr, &pel::update_network_registry},
    krx::com::class_entry_of<pel::CManager>(pel::CLSID_Manager),
    krx::com::class_entry_of<pel::CFaultStatusFilter>(pel::CLSID_FaultStatusFilter),
    krx::com::class_entry_of<pel::CAddressFilter>(pel::CLSID_AddressFilter),
};

} // namespace

// The equipment server's error texts, in the message table while the module is loaded.
#define KRX_ERROR_LIST <xolm/core/error_codes.inc>
#include <krx/platform/error_texts.h>

KRX_MODULE_ENTRY_POINTS(module_classes, u"PEL")
