/*
 * Registers and unregisters the COM classes of the module by building a registry script from a
 * class's keys and running it through ATL. Each class has a small function with a static row of
 * its keys and, where it has one, its component category. All of them go through
 * update_class_registry, which chooses the order of the two steps by direction. The first failing
 * step ends the call with its HRESULT, and a step already done stays done.
 */
#include "registration.h"

#include "manager.h"

#include <krx/com/ptr.h>
#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>
#include <win/comcat.h>
#include <win/objbase.h>

namespace pel {

namespace {

// MODULEGUID of the module: its type library's id.
constexpr GUID module_guid = LIBID_Pel;

// A row without a category succeeds with nothing to do. Otherwise COM must be initialized on the
// calling thread, because the category manager is created through CoCreateInstance.
HRESULT update_category(const class_registration& row, BOOL do_register) {
    if (!row.category)
        return S_OK;
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromString(row.keys.clsid, &clsid); FAILED(hr))
        return hr;
    krx::com::com_ptr<ICatRegister> categories;
    if (HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICatRegister, categories.put_void());
        FAILED(hr))
        return hr;
    // A local copy, because ICatRegister takes its category array as non-const while the row is
    // const.
    CATID category = *row.category;
    return do_register ? categories->RegisterClassImplCategories(clsid, 1, &category)
                       : categories->UnRegisterClassImplCategories(clsid, 1, &category);
}

} // namespace

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    krx::modulekit::registry_script s;
    krx::modulekit::add_class(s, row.keys);
    const ATL::registration_module module{krx::platform::this_module(), module_guid};
    if (!do_register) {
        // The category first: the class key goes with the script.
        if (HRESULT hr = update_category(row, FALSE); FAILED(hr))
            return hr;
        return ATL::update_class_registry(module, row.keys.description, s.program(), FALSE);
    }
    // When registering, the class key comes first, since the category is recorded beneath it. If
    // the script fails, no category is added.
    if (HRESULT hr = ATL::update_class_registry(module, row.keys.description, s.program(), TRUE); FAILED(hr))
        return hr;
    return update_category(row, TRUE);
}

HRESULT update_xolm_registry(BOOL do_register) {
    static const class_registration row{Xolm_class_keys, nullptr};
    return update_class_registry(row, do_register);
}

HRESULT update_network_registry(BOOL do_register) {
    static const class_registration row{XolmNetwork_class_keys, nullptr};
    return update_class_registry(row, do_register);
}

HRESULT update_fault_status_filter_registry(BOOL do_register) {
    static const class_registration row{XolmFaultStatusFilter_class_keys, &CATID_EventFilter};
    return update_class_registry(row, do_register);
}

HRESULT update_address_filter_registry(BOOL do_register) {
    static const class_registration row{XolmAddressFilter_class_keys, &CATID_EventFilter};
    return update_class_registry(row, do_register);
}

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    static const class_registration row{PelManager_class_keys, &CATID_ServiceManager};
    return update_class_registry(row, do_register);
}

} // namespace pel
