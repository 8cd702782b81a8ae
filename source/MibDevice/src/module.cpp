// The SNMP modem driver module: its class table and the four entry points. The module names itself when it
// is loaded; the manager's row sets the models' unit factories before it hands out the manager's class
// object, so that they are in place before the manager makes a unit.
#include "manager.h"
#include "qx410_qx530_unit.h"
#include "qx520_unit.h"
#include "rt3180_unit.h"
#include "status_event_filter.h"

#include <modulekit/module_entry_points.h>

#include <mutex>

namespace {

void register_models() {
    using namespace mibdevice;
    register_model<CQx520IUnit>();
    register_model<CQx520LUnit>();
    register_model<CRt3180PlainUnit>();
    register_model<CRt3180AUnit>();
    register_model<CQx530Unit>();
    register_model<CQx410LUnit>();
    register_model<CQx410IUnit>();
}

HRESULT manager_class_object(REFIID iid, void** object) {
    static std::once_flag models;
    std::call_once(models, register_models);
    return krx::com::class_object_of<mibdevice::CManager>(iid, object);
}

const krx::com::class_entry module_classes[] = {
    {&mibdevice::CLSID_Manager, &manager_class_object, &mibdevice::CManager::UpdateRegistry},
    krx::com::class_entry_of<mibdevice::CStatusEventFilter>(mibdevice::CLSID_StatusEventFilter),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes, mibdevice::module_name)
