// The registration of the module's classes, the manager and the status event filter: their ProgIDs, class
// keys and categories under HKEY_CLASSES_ROOT; with the manager, the module's AppID name. The module's AppID
// text is empty, so no AppID key of that (empty) name is written.
#include "manager.h"
#include "status_event_filter.h"

#include <krx/com/ptr.h>
#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>
#include <win/comcat.h>
#include <win/objbase.h>

namespace mibdevice {

namespace {

// MODULEGUID: the module's type library id.
constexpr GUID module_guid = {0xA6EA508B, 0x38E3, 0x46EC, {0x9B, 0xE6, 0x54, 0xA8, 0xFA, 0x7E, 0x27, 0x12}};

HRESULT update_category(const CLSID& clsid, const GUID& category, BOOL do_register) {
    krx::com::com_ptr<ICatRegister> categories;
    if (HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICatRegister, categories.put_void());
        FAILED(hr))
        return hr;
    CATID id = category;
    return do_register ? categories->RegisterClassImplCategories(clsid, 1, &id)
                       : categories->UnRegisterClassImplCategories(clsid, 1, &id);
}

// One creatable class of the module, as its registration writes it.
struct class_registration {
    const CLSID& clsid;
    // From the class's entry in idl/.
    const krx::modulekit::class_keys& keys;
    // The registrar's name of the class; its FriendlyName is this name and " Object".
    const char16_t* class_name;
    const GUID& category;
    // The class that also writes the module's AppID name.
    bool writes_appid;
};

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    using script = krx::modulekit::registry_script;
    script s;
    krx::modulekit::add_class(s, row.keys);
    if (row.writes_appid) {
        // The AppID name of the module file; the AppID key itself would have an empty name.
        s.kept_key(u"AppID");
        s.begin();
        s.key(u"QX520L.DLL");
        s.begin();
        s.value(u"AppID", u"%APPID%", true);
        s.end_block();
        s.end_block();
    }

    const ATL::registration_module module{krx::platform::this_module(), module_guid,
                                          &krx::modulekit::add_empty_app_id};
    if (!do_register) {
        if (HRESULT hr = update_category(row.clsid, row.category, FALSE); FAILED(hr))
            return hr;
        return ATL::update_class_registry(module, row.class_name, s.program(), FALSE);
    }
    if (HRESULT hr = ATL::update_class_registry(module, row.class_name, s.program(), TRUE); FAILED(hr))
        return hr;
    return update_category(row.clsid, row.category, TRUE);
}

} // namespace

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    static const class_registration row{CLSID_Manager, MibDeviceManager_class_keys, u"CManager",
                                        CATID_ServiceManager, true};
    return update_class_registry(row, do_register);
}

HRESULT CStatusEventFilter::UpdateRegistry(BOOL do_register) {
    static const class_registration row{CLSID_StatusEventFilter, StatusEventFilter_class_keys,
                                        u"CStatusEventFilter", CATID_EventFilter, false};
    return update_class_registry(row, do_register);
}

} // namespace mibdevice
