#include "registration.h"

#include "manager.h"

#include <krx/com/ptr.h>
#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>
#include <win/comcat.h>
#include <win/objbase.h>

namespace pel {

namespace {

// The equipment server's type library, which the proxy module carries.
constexpr char16_t type_library[] = u"{06b6c5a0-7950-11d2-be43-00105a202838}";

// MODULEGUID of the module: its type library's id.
constexpr GUID module_guid = {0x06B6C5A0, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

HRESULT update_category(const class_registration& row, BOOL do_register) {
    if (!row.category)
        return S_OK;
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromString(row.clsid, &clsid); FAILED(hr))
        return hr;
    krx::com::com_ptr<ICatRegister> categories;
    if (HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICatRegister, categories.put_void());
        FAILED(hr))
        return hr;
    CATID category = *row.category;
    return do_register ? categories->RegisterClassImplCategories(clsid, 1, &category)
                       : categories->UnRegisterClassImplCategories(clsid, 1, &category);
}

} // namespace

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    krx::modulekit::registry_script s;
    krx::modulekit::add_class(s, {.clsid = row.clsid,
                                  .progid = row.progid,
                                  .version_independent_progid = row.version_independent_progid,
                                  .threading_model = row.threading_model,
                                  .description = row.description,
                                  .type_library = type_library});
    const ATL::registration_module module{krx::modulekit::this_module(), module_guid};
    if (!do_register) {
        // The category first: the class key goes with the script.
        if (HRESULT hr = update_category(row, FALSE); FAILED(hr))
            return hr;
        return ATL::update_class_registry(module, row.description, s.program(), FALSE);
    }
    if (HRESULT hr = ATL::update_class_registry(module, row.description, s.program(), TRUE); FAILED(hr))
        return hr;
    return update_category(row, TRUE);
}

HRESULT update_xolm_registry(BOOL do_register) {
    static const class_registration row{u"{06B6C5A4-7950-11D2-BE43-00105A202838}",
                                        u"Tarnwick.Xolm.XOLM.1",
                                        u"Tarnwick.Xolm.XOLM",
                                        u"Hub Link Control Center",
                                        u"Free",
                                        nullptr};
    return update_class_registry(row, do_register);
}

HRESULT update_network_registry(BOOL do_register) {
    static const class_registration row{u"{CDCEE262-3002-468C-B586-8483F7A59A75}",
                                        u"Tarnwick.Xolm.Network.1",
                                        u"Tarnwick.Xolm.Network",
                                        u"Tarnwick Network Component",
                                        u"Free",
                                        nullptr};
    return update_class_registry(row, do_register);
}

HRESULT update_fault_status_filter_registry(BOOL do_register) {
    static const class_registration row{u"{62F88F26-F326-442C-A3B9-1D6F8A90ECB9}",
                                        u"Tarnwick.Xolm.FaultStatusFilter.1",
                                        u"Tarnwick.Xolm.FaultStatusFilter",
                                        u"Tarnwick XOLM Fault Status Filter",
                                        u"Apartment",
                                        &CATID_EventFilter};
    return update_class_registry(row, do_register);
}

HRESULT update_address_filter_registry(BOOL do_register) {
    static const class_registration row{u"{C0684DC8-2813-47F1-9502-E1797150B149}",
                                        u"Tarnwick.Xolm.AddressFilter.1",
                                        u"Tarnwick.Xolm.AddressFilter",
                                        u"Tarnwick XOLM Address Filter",
                                        u"Apartment",
                                        &CATID_EventFilter};
    return update_class_registry(row, do_register);
}

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{C17921FF-7C61-4108-B818-8D8A830B133D}",
                                        u"Tarnwick.Xolm.Manager.1",
                                        u"Tarnwick.Xolm.Manager",
                                        u"Tarnwick Equipment Manager",
                                        u"Both",
                                        &CATID_ServiceManager};
    return update_class_registry(row, do_register);
}

} // namespace pel
