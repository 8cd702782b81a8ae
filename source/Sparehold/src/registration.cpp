// The registration of the module's five classes, from their entries in idl/sparehold.idl: ProgIDs and the
// CLSID keys, without a type library.
#include "manager.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

namespace sparehold {

namespace {

HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), GUID_NULL};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace

HRESULT COutlet::UpdateRegistry(BOOL do_register) {
    return update_class_registry(COutlet_class_keys, u"COutlet", do_register);
}

HRESULT CStrip::UpdateRegistry(BOOL do_register) {
    return update_class_registry(CStrip_class_keys, u"CStrip", do_register);
}

HRESULT CGroup::UpdateRegistry(BOOL do_register) {
    return update_class_registry(CGroup_class_keys, u"CGroup", do_register);
}

HRESULT CContainer::UpdateRegistry(BOOL do_register) {
    return update_class_registry(CContainer_class_keys, u"CContainer", do_register);
}

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    return update_class_registry(CManager_class_keys, u"CManager", do_register);
}

} // namespace sparehold
