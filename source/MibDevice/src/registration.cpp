// The registration of the manager class: its ProgIDs, its class key and its category, under
// HKEY_CLASSES_ROOT, and the module's AppID name. The module's AppID text is empty, so no AppID key of
// that (empty) name is written.
#include "manager.h"

#include <krx/com/ptr.h>
#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <win/comcat.h>
#include <win/objbase.h>

namespace mibdevice {

namespace {

// MODULEGUID: the module's type library id.
constexpr GUID module_guid = {0xA6EA508B, 0x38E3, 0x46EC, {0x9B, 0xE6, 0x54, 0xA8, 0xFA, 0x7E, 0x27, 0x12}};

HRESULT add_replacements(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"");
}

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

} // namespace

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    using script = krx::modulekit::registry_script;
    constexpr const char16_t* clsid = u"{168117BE-6F58-462E-88BE-DE2F69398CAB}";
    constexpr const char16_t* progid = u"Tarnwick.QX520L.Manager.1";
    constexpr const char16_t* version_independent_progid = u"Tarnwick.QX520L.Manager";
    script s;
    s.root(script::classes_root);
    s.key(progid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"CLSID");
    s.default_value(clsid);
    s.end_block();
    s.key(version_independent_progid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"CLSID");
    s.default_value(clsid);
    s.key(u"CurVer");
    s.default_value(progid);
    s.end_block();
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(clsid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"ProgID");
    s.default_value(progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(version_independent_progid);
    s.replaced_key(u"Programmable");
    s.key(u"%MODULETYPE%", true);
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", u"free");
    s.end_block();
    s.value(u"AppID", u"%APPID%", true);
    s.key(u"TypeLib");
    s.default_value(u"%MODULEGUID%", true);
    s.end_block();
    s.end_block();
    // The AppID name of the module file; the AppID key itself would have an empty name.
    s.kept_key(u"AppID");
    s.begin();
    s.key(u"QX520L.DLL");
    s.begin();
    s.value(u"AppID", u"%APPID%", true);
    s.end_block();
    s.end_block();

    static const int anchor = 0;
    const ATL::registration_module module{krx::platform::module_from_address(&anchor), module_guid,
                                          &add_replacements};
    if (!do_register) {
        if (HRESULT hr = update_category(CLSID_Manager, CATID_ServiceManager, FALSE); FAILED(hr))
            return hr;
        return ATL::update_class_registry(module, u"CManager", s.program(), FALSE);
    }
    if (HRESULT hr = ATL::update_class_registry(module, u"CManager", s.program(), TRUE); FAILED(hr))
        return hr;
    return update_category(CLSID_Manager, CATID_ServiceManager, TRUE);
}

} // namespace mibdevice
