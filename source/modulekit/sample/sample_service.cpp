#include "sample_service.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>
#include <win/debug.h>

// Without a type library the module needs no MODULEGUID.
HRESULT CSampleService::UpdateRegistry(BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), GUID_NULL};
    return krx::modulekit::update_class(module, u"CSampleService", SampleService_class_keys, do_register);
}

void CSampleService::on_connect() {
    OutputDebugStringW(u"Sample service connected\n");
}
