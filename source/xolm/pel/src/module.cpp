// The PEL module: its class table and the four entry points of an in-process server.
#include "manager.h"

#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<pel::CManager>(pel::CLSID_Manager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
