// The Bandwidth module: its class table and the entry points of an in-process server. The module names
// itself when it is loaded.
#include "manager.h"
#include "modem_sites.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<bandwidth::CBandwidthManager>(CLSID_bandwidthManager),
    krx::com::class_entry_of<bandwidth::CModulatorSite>(bandwidth::CLSID_ModulatorSite),
    krx::com::class_entry_of<bandwidth::CDemodulatorSite>(bandwidth::CLSID_DemodulatorSite),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Bandwidth")
