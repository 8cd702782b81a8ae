// The sample module: its class table and the four entry points; the module names itself when it is loaded.
#include "sample_service.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CSampleService>(CLSID_SampleService),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Sample")
