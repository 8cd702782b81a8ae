// What a stand-in module is made of: a test-only module that the server loads in place of a real one. Its
// service class takes the base classes, steps that do nothing and the refusal of aggregation from
// stand_in_service, and overrides only the steps it uses (with `override`, so that a misspelt step fails
// to compile); its classes register their in-process class keys with update_stand_in_class:
//
//   class CWidgetStandIn : public krx::modulekit::stand_in_service<CWidgetStandIn, &CLSID_WidgetStandIn> {
//   public:
//       BEGIN_COM_MAP(CWidgetStandIn) ... END_COM_MAP()
//       static HRESULT UpdateRegistry(BOOL do_register) {
//           return krx::modulekit::update_stand_in_class(krx::platform::this_module(), module_guid,
//                                                        u"Widget stand-in", {u"{...}"}, do_register);
//       }
//       void on_start() override { ... }
//   };
#pragma once

#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <win/atlcom.h>

namespace krx::modulekit {

template <class T, const CLSID* Class>
class stand_in_service : public CComObjectRootGlobalCS,
                         public CComCoClass<T, Class>,
                         public CKrxServiceImpl<T> {
public:
    DECLARE_NOT_AGGREGATABLE(T)

    virtual ~stand_in_service() = default;

    virtual void on_bind(IBindCtx*) {}
    virtual void on_connect() {}
    virtual void on_start() {}
    virtual void on_update() {}
    virtual void on_stop() {}
    virtual void on_disconnect() {}
    virtual void on_unbind() {}
    virtual void on_load() {}
    virtual void on_backup(bool, IStream*) {}
    virtual void on_restore(bool, IStream*) {}
    virtual void on_save() {}
    virtual void on_unload() {}
    virtual void on_activate(SERVICE_DEACTIVATE_REASON) {}
    virtual void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    virtual void on_apply_redundant_update(ULONG, BYTE*) {}
};

// A stand-in's class: CLSID\{class} (replaced) = %FriendlyName% { InprocServer32 = %MODULE% {
// ThreadingModel } }; with a ProgID (such as a moniker's display-name prefix) also ProgID { CLSID = {class} }
// and the class key's ProgID.
struct stand_in_class {
    const char16_t* clsid; // in braces
    const char16_t* threading_model = u"Both";
    const char16_t* progid = nullptr;
};

// Writes (TRUE) or removes (FALSE) the class's keys for MODULE, the stand-in's own (this_module()), whose
// MODULEGUID is MODULE_GUID; FriendlyName is NAME and " Object".
inline HRESULT update_stand_in_class(HMODULE module, const GUID& module_guid, const char16_t* name,
                                     const stand_in_class& keys, BOOL do_register) {
    using script = registry_script;
    script s;
    s.root(script::classes_root);
    if (keys.progid) {
        s.key(keys.progid);
        s.begin();
        s.key(u"CLSID");
        s.default_value(keys.clsid);
        s.end_block();
    }
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(keys.clsid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    if (keys.progid) {
        s.key(u"ProgID");
        s.default_value(keys.progid);
    }
    s.key(u"InprocServer32");
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", keys.threading_model);
    s.end_block();
    s.end_block();
    s.end_block();
    return ATL::update_class_registry({module, module_guid}, name, s.program(), do_register);
}

} // namespace krx::modulekit
