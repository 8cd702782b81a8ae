#include "manager.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace pel {

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    static const int anchor = 0;
    krx::modulekit::registry_script s;
    krx::modulekit::add_inproc_class(s, u"{C17921FF-7C61-4108-B818-8D8A830B133D}", u"Both");
    const ATL::registration_module module{krx::platform::module_from_address(&anchor), CLSID_Manager};
    return ATL::update_class_registry(module, u"CManager", s.program(), do_register);
}

HRESULT CManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_Manager;
    return S_OK;
}

void CManager::on_bind(IBindCtx*) {}
void CManager::on_connect() {}
void CManager::on_start() {}
void CManager::on_update() {}
void CManager::on_stop() {}
void CManager::on_disconnect() {}
void CManager::on_unbind() {}
void CManager::on_load() {}
void CManager::on_backup(bool, IStream*) {}
void CManager::on_restore(bool, IStream*) {}
void CManager::on_save() {}
void CManager::on_unload() {}
void CManager::on_activate(SERVICE_DEACTIVATE_REASON) {}
void CManager::on_deactivate(SERVICE_DEACTIVATE_REASON) {}
void CManager::on_apply_redundant_update(ULONG, BYTE*) {}

} // namespace pel
