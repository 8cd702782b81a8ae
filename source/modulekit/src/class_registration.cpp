#include <modulekit/class_registration.h>

namespace krx::modulekit {

void add_class(registry_script& s, const class_keys& keys) {
    const bool friendly_name = !keys.description;
    const char16_t* description = friendly_name ? u"%FriendlyName%" : keys.description;
    s.root(registry_script::classes_root);
    s.key(keys.progid);
    s.default_value(description, friendly_name);
    s.begin();
    s.key(u"CLSID");
    s.default_value(keys.clsid);
    s.end_block();
    s.key(keys.version_independent_progid);
    s.default_value(description, friendly_name);
    s.begin();
    s.key(u"CLSID");
    s.default_value(keys.clsid);
    s.key(u"CurVer");
    s.default_value(keys.progid);
    s.end_block();
    s.kept_key(u"CLSID");
    s.begin();
    if (keys.replace_class_key)
        s.replaced_key(keys.clsid);
    else
        s.key(keys.clsid);
    s.default_value(description, friendly_name);
    s.begin();
    s.key(u"ProgID");
    s.default_value(keys.progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(keys.version_independent_progid);
    s.replaced_key(u"Programmable");
    s.key(u"%MODULETYPE%", true);
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", keys.threading_model);
    s.end_block();
    if (keys.app_id)
        s.value(u"AppID", u"%APPID%", true);
    if (keys.type_library) {
        s.key(u"TypeLib");
        s.default_value(keys.type_library, keys.type_library[0] == u'%');
    }
    s.end_block();
    s.end_block();
}

HRESULT add_empty_app_id(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"");
}

HRESULT update_class(const ATL::registration_module& module, const char16_t* class_name,
                     const class_keys& keys, BOOL do_register) {
    registry_script s;
    add_class(s, keys);
    return ATL::update_class_registry(module, class_name, s.program(), do_register);
}

} // namespace krx::modulekit
