// The in-band module: its class table and the four entry points. The module names itself when it is
// loaded.
#include "manager.h"
#include "onchannel_subnet.h"
#include "switch_filter.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<onchannel::COnchannelManager>(onchannel::CLSID_OnchannelManager),
    krx::com::class_entry_of<onchannel::CSwitchFilter>(onchannel::CLSID_SwitchFilter),
    krx::com::class_entry_of<onchannel::COnchannelSubnet>(onchannel::CLSID_OnchannelSubnet),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, u"Onchannel")
