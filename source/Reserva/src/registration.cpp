#include "registration.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace reserva {

namespace {

// {57C4EA38-58C0-4E0F-A1D6-E6665B0C38F8}: the module's GUID, the class key's TypeLib.
constexpr GUID LIBID_Reserva = {0x57C4EA38, 0x58C0, 0x4E0F, {0xA1, 0xD6, 0xE6, 0x66, 0x5B, 0x0C, 0x38, 0xF8}};

// The module's AppID replacement: empty.
HRESULT add_replacements(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"");
}

} // namespace

HRESULT update_property_registry(BOOL do_register) {
    const WCHAR* clsid = u"{43731826-D8EC-415E-9910-17061D3E1EE6}";
    const WCHAR* progid = u"RESERVA.Property.1";
    const WCHAR* independent = u"RESERVA.Property";
    using script = krx::modulekit::registry_script;
    script s;
    s.root(script::classes_root);
    s.key(progid);
    s.default_value(u"%FriendlyName%", true);
    s.begin();
    s.key(u"CLSID");
    s.default_value(clsid);
    s.end_block();
    s.key(independent);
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
    s.default_value(independent);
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
    const ATL::registration_module module{krx::platform::module_from_address(&anchor), LIBID_Reserva,
                                          &add_replacements};
    return ATL::update_class_registry(module, u"CReservaProperty", s.program(), do_register);
}

} // namespace reserva
