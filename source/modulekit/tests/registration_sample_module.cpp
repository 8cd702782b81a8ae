// An in-process server whose one class registers through its compiled registration program, as the
// service modules do; the tests run its DllRegisterServer and DllUnregisterServer through krxregsvr.
#include "registration_sample.h"

#include <modulekit/module_registration.h>
#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>

namespace {

class registration_sample_object
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<registration_sample_object, &CLSID_KrxRegistrationSample>,
      public IRegistrationSample {
public:
    BEGIN_COM_MAP(registration_sample_object)
    COM_INTERFACE_ENTRY(IRegistrationSample)
    END_COM_MAP()

    HRESULT Answer(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = 42;
        return S_OK;
    }

    static HRESULT UpdateRegistry(BOOL do_register) {
        const ATL::registration_module module{krx::platform::this_module(), LIBID_KrxRegistrationSample,
                                              &registration_sample::add_app_id};
        return ATL::update_class_registry(module, registration_sample::class_name,
                                          registration_sample::program, do_register);
    }
};

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<registration_sample_object>(CLSID_KrxRegistrationSample),
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return krx::com::module_get_class_object(module_classes, clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
    return krx::com::module_can_unload_now();
}

STDAPI DllRegisterServer() {
    return krx::com::module_register_server(module_classes);
}

STDAPI DllUnregisterServer() {
    return krx::com::module_unregister_server(module_classes);
}
