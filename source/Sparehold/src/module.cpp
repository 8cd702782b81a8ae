// The device redundancy module: its class table and the four entry points. The module names itself when
// it is loaded.
#include "manager.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<sparehold::COutlet>(sparehold::CLSID_COutlet),
    krx::com::class_entry_of<sparehold::CStrip>(sparehold::CLSID_CStrip),
    krx::com::class_entry_of<sparehold::CGroup>(sparehold::CLSID_CGroup),
    krx::com::class_entry_of<sparehold::CContainer>(sparehold::CLSID_CContainer),
    krx::com::class_entry_of<sparehold::CManager>(sparehold::CLSID_CManager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, sparehold::module_name)
