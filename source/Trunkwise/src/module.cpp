// The circuit manager module: its class table and the four entry points. The module names itself when it
// is loaded.
#include "service.h"

#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

// Without an install path yet the name is still kept; the service builds the data folder later.
const bool named = [] {
    try {
        krx::registry::set_module_name(u"Trunkwise");
    } catch (const error&) {
    }
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<trunkwise::CTrunkwiseService>(trunkwise::CLSID_TrunkwiseService),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
