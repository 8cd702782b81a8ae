#include "sample_service.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <win/debug.h>

namespace {

// MODULEGUID of the library.
constexpr GUID module_guid = {0x46B97E0A, 0x5618, 0x4718, {0xB4, 0xC9, 0xB9, 0x26, 0x64, 0x0D, 0xAF, 0x81}};

} // namespace

HRESULT CSampleService::UpdateRegistry(BOOL do_register) {
    static const int anchor = 0;
    krx::modulekit::registry_script s;
    krx::modulekit::add_inproc_class(s, u"{48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}", u"Both");
    const ATL::registration_module module{krx::platform::module_from_address(&anchor), module_guid};
    return ATL::update_class_registry(module, u"CSampleService", s.program(), do_register);
}

void CSampleService::on_connect() {
    OutputDebugStringW(u"Sample service connected\n");
}
