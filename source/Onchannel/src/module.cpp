// The in-band module: its class table and the four entry points. The module names itself when it is
// loaded.
#include "manager.h"
#include "onchannel_subnet.h"
#include "switch_filter.h"

#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

// Without an install path yet the name is still kept; the manager builds the data folder later.
const bool named = [] {
    try {
        krx::registry::set_module_name(u"Onchannel");
    } catch (const error&) {
    }
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<onchannel::COnchannelManager>(onchannel::CLSID_OnchannelManager),
    krx::com::class_entry_of<onchannel::CSwitchFilter>(onchannel::CLSID_SwitchFilter),
    krx::com::class_entry_of<onchannel::COnchannelSubnet>(onchannel::CLSID_OnchannelSubnet),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
