#include "registration.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace trunkwise {

namespace {

// The module's AppID replacement: empty.
HRESULT add_replacements(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"");
}

} // namespace

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    using script = krx::modulekit::registry_script;
    script s;
    s.root(script::classes_root);
    s.key(row.progid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"CLSID");
    s.default_value(row.clsid);
    s.end_block();
    s.key(row.version_independent_progid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"CLSID");
    s.default_value(row.clsid);
    s.key(u"CurVer");
    s.default_value(row.progid);
    s.end_block();
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(row.clsid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"ProgID");
    s.default_value(row.progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(row.version_independent_progid);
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

    static const int anchor = 0;
    const ATL::registration_module module{krx::platform::module_from_address(&anchor), LIBID_Trunkwise,
                                          &add_replacements};
    return ATL::update_class_registry(module, row.class_name, s.program(), do_register);
}

} // namespace trunkwise
