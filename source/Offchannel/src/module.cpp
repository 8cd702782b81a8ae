// The out-of-band module: its class table and the four entry points. The module names itself when it is
// loaded.
#include "manager.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<offchannel::COffchannelManager>(offchannel::CLSID_OffchannelManager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Offchannel")
