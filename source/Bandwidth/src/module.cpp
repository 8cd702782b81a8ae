// The Bandwidth module: its class table and the entry points of an in-process server. The module names
// itself when it is loaded.
#include "manager.h"
#include "modem_sites.h"

#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

// Without an install path yet the name is still kept; the data folder is built later.
const bool named = [] {
    try {
        krx::registry::set_module_name(u"Bandwidth");
    } catch (const error&) {
    }
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<bandwidth::CBandwidthManager>(CLSID_bandwidthManager),
    krx::com::class_entry_of<bandwidth::CModulatorSite>(bandwidth::CLSID_ModulatorSite),
    krx::com::class_entry_of<bandwidth::CDemodulatorSite>(bandwidth::CLSID_DemodulatorSite),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
