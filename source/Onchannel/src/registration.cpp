#include "registration.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

namespace onchannel {

// Free threaded, with the module's empty AppID and its type library.
HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    const krx::modulekit::class_keys keys{
        row.clsid, row.progid, row.version_independent_progid, u"free", nullptr, true, u"%MODULEGUID%"};
    const ATL::registration_module module{krx::modulekit::this_module(), LIBID_Onchannel,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, row.class_name, keys, do_register);
}

} // namespace onchannel
