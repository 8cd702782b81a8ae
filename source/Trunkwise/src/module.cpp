// The circuit manager module: its class table and the four entry points. The module names itself when it
// is loaded.
#include "service.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<trunkwise::CTrunkwiseService>(trunkwise::CLSID_TrunkwiseService),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Trunkwise")
