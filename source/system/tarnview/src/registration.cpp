/*
 * Writes and removes the program's registry entries. Two scripts describe the keys, one for the
 * AppID and one for the frame class with its ProgIDs, and the same script serves both directions,
 * with do_register choosing between them. A key added to a script is therefore covered by
 * registration and removal together.
 */
#include <tarnview/registration.h>
#include <tarnview/tarnview.h>

#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <win/library.h>

namespace tarnview {

const GUID APPID_TarnView = {0x28B44EDA, 0xDA4F, 0x4EB9, {0x93, 0x73, 0x4E, 0xC6, 0x85, 0xD0, 0x87, 0x69}};
const GUID LIBID_TarnView = {0x36B3BD7F, 0x9C55, 0x11D3, {0xB1, 0x10, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

namespace {

using script = krx::modulekit::registry_script;

// The text form of APPID_TarnView; the two must change together, or the registry would name
// another id than the code.
constexpr char16_t app_id_text[] = u"{28B44EDA-DA4F-4EB9-9373-4EC685D08769}";
// The text form of LIBID_TarnView, under the same rule.
constexpr char16_t type_library_text[] = u"{36B3BD7F-9C55-11D3-B110-00105A202838}";
constexpr char16_t progid_description[] = u"Tarnwick Browser Frame";

// HKCR\AppID (kept) { {AppID} = name, TarnView.EXE { AppID = {AppID} } }.
void app_id_script(script& s) {
    s.root(script::classes_root);
    s.kept_key(u"AppID");
    s.begin();
    s.key(app_id_text);
    s.default_value(u"Tarnwick Management Client");
    s.removable();
    s.key(u"TarnView.EXE");
    s.begin();
    s.value(u"AppID", app_id_text);
    s.end_block();
    s.end_block();
}

// The ProgIDs, and below CLSID (kept) the class key, removed whole, with its local server.
void frame_script(script& s) {
    // A begin opens the block below the key named just before it, and end_block closes it, so the
    // calls must stay paired. CLSID and CurVer, for instance, are siblings below the
    // version-independent ProgID.
    const krx::modulekit::class_keys& keys = Frame_class_keys;
    s.root(script::classes_root);
    s.key(keys.progid);
    s.default_value(progid_description);
    s.begin();
    s.key(u"CLSID");
    s.default_value(keys.clsid);
    s.end_block();
    // This ProgID carries CurVer, which leads from the lasting name to the versioned one.
    s.key(keys.version_independent_progid);
    s.default_value(progid_description);
    s.begin();
    s.key(u"CLSID");
    s.default_value(keys.clsid);
    s.key(u"CurVer");
    s.default_value(keys.progid);
    s.end_block();
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(keys.clsid);
    s.default_value(keys.description);
    s.begin();
    s.key(u"ProgID");
    s.default_value(keys.progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(keys.version_independent_progid);
    s.replaced_key(u"Programmable");
    s.key(u"LocalServer32");
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", u"Apartment");
    s.end_block();
    s.key(u"TypeLib");
    s.default_value(type_library_text);
    s.end_block();
    s.end_block();
}

// A null name gives the handle of the running executable, which is the local server being
// registered.
ATL::registration_module program_module() {
    return {GetModuleHandleW(nullptr), LIBID_TarnView, nullptr};
}

HRESULT update_app_id(BOOL do_register) {
    script s;
    app_id_script(s);
    return ATL::update_class_registry(program_module(), u"TarnView", s.program(), do_register);
}

HRESULT update_frame(BOOL do_register) {
    script s;
    frame_script(s);
    return ATL::update_class_registry(program_module(), u"CFrame", s.program(), do_register);
}

} // namespace

HRESULT register_server() {
    update_app_id(TRUE);
    return update_frame(TRUE);
}

HRESULT unregister_server() {
    update_app_id(FALSE);
    return update_frame(FALSE);
}

} // namespace tarnview
