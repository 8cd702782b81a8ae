#include "sample_service.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>
#include <win/debug.h>

namespace {

// MODULEGUID of the library.
constexpr GUID module_guid = {0x46B97E0A, 0x5618, 0x4718, {0xB4, 0xC9, 0xB9, 0x26, 0x64, 0x0D, 0xAF, 0x81}};

} // namespace

HRESULT CSampleService::UpdateRegistry(BOOL do_register) {
    const ATL::registration_module module{krx::modulekit::this_module(), module_guid};
    return krx::modulekit::update_class(module, u"CSampleService", SampleService_class_keys, do_register);
}

void CSampleService::on_connect() {
    OutputDebugStringW(u"Sample service connected\n");
}
