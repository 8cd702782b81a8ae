#include "event_log_service.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace tallog {

namespace {

constexpr char16_t clsid_text[] = u"{06B6C627-7950-11D2-BE43-00105A202838}";
constexpr char16_t libid_text[] = u"{06B6C624-7950-11D2-BE43-00105A202838}";
constexpr char16_t name[] = u"Tarnwick Event Log Service";
constexpr char16_t progid[] = u"Tarnwick.Event.Log.1";
constexpr char16_t version_independent_progid[] = u"Tarnwick.Event.Log";

} // namespace

// The two ProgIDs and the class key. The class key is opened, not replaced, so that registering again
// keeps the log's stored security ("Settings").
HRESULT CEventLogService::UpdateRegistry(BOOL do_register) {
    using script = krx::modulekit::registry_script;
    script s;
    s.root(script::classes_root);
    // Tarnwick.Event.Log.1 = name { CLSID = the class }
    s.key(progid);
    s.default_value(name);
    s.begin();
    s.key(u"CLSID");
    s.default_value(clsid_text);
    s.end_block();
    // Tarnwick.Event.Log = name { CLSID = the class, CurVer = Tarnwick.Event.Log.1 }
    s.key(version_independent_progid);
    s.default_value(name);
    s.begin();
    s.key(u"CLSID");
    s.default_value(clsid_text);
    s.key(u"CurVer");
    s.default_value(progid);
    s.end_block();
    // CLSID (kept) { {class} = name { ProgID, VersionIndependentProgID, Programmable,
    //                                 InprocServer32 = module { ThreadingModel = Free }, TypeLib } }
    s.kept_key(u"CLSID");
    s.begin();
    s.key(clsid_text);
    s.default_value(name);
    s.begin();
    s.key(u"ProgID");
    s.default_value(progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(version_independent_progid);
    s.replaced_key(u"Programmable");
    s.key(u"InprocServer32");
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", u"Free");
    s.end_block();
    s.key(u"TypeLib");
    s.default_value(libid_text);
    s.end_block();
    s.end_block();

    static const int anchor = 0;
    const ATL::registration_module module{krx::platform::module_from_address(&anchor),
                                          LIBID_TarnwickEventLogService};
    return ATL::update_class_registry(module, u"CEventLogService", s.program(), do_register);
}

} // namespace tallog
