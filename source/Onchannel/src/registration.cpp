#include "registration.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

namespace onchannel {

namespace {

// The module's AppID replacement: empty.
HRESULT add_replacements(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"");
}

} // namespace

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    const krx::modulekit::class_keys keys{.clsid = row.clsid,
                                          .progid = row.progid,
                                          .version_independent_progid = row.version_independent_progid,
                                          .threading_model = u"free",
                                          .app_id = true,
                                          .type_library = u"%MODULEGUID%"};
    const ATL::registration_module module{krx::modulekit::this_module(), LIBID_Onchannel, &add_replacements};
    return krx::modulekit::update_class(module, row.class_name, keys, do_register);
}

} // namespace onchannel
