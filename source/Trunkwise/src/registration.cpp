#include "registration.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

namespace trunkwise {

HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), LIBID_Trunkwise,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace trunkwise
