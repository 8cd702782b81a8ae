// The driver module with the tests' unit in place of the QX520L's: what the server tests register under the
// manager's class to run units in the real server.
#include "test_unit.h"

#include <manager.h>
#include <status_event_filter.h>

#include <modulekit/module_entry_points.h>
#include <modulekit/module_path.h>

namespace {

const bool named = [] {
    try {
        krx::registry::set_module_name(mibdevice::module_name);
    } catch (const error&) {
    }
    mibdevice::testing::register_test_unit();
    return true;
}();

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<mibdevice::CManager>(mibdevice::CLSID_Manager),
    krx::com::class_entry_of<mibdevice::CStatusEventFilter>(mibdevice::CLSID_StatusEventFilter),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
