// The SNMP modem driver module: its class table and the four entry points. The module names itself and
// registers its models' unit factories when it is loaded.
#include "manager.h"
#include "qx410_qx530_unit.h"
#include "qx520_unit.h"
#include "rt3180_unit.h"
#include "status_event_filter.h"

#include <modulekit/module_entry_points.h>

namespace {

const bool registered = [] {
    mibdevice::register_qx520i();
    mibdevice::register_qx520l();
    mibdevice::register_rt3180();
    mibdevice::register_rt3180a();
    mibdevice::register_qx530();
    mibdevice::register_qx410l();
    mibdevice::register_qx410i();
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<mibdevice::CManager>(mibdevice::CLSID_Manager),
    krx::com::class_entry_of<mibdevice::CStatusEventFilter>(mibdevice::CLSID_StatusEventFilter),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, mibdevice::module_name)
