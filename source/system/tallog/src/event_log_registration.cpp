#include "event_log_service.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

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
    static const krx::modulekit::class_keys keys{.clsid = clsid_text,
                                                 .progid = progid,
                                                 .version_independent_progid = version_independent_progid,
                                                 .threading_model = u"Free",
                                                 .description = name,
                                                 .type_library = libid_text,
                                                 .replace_class_key = false};
    const ATL::registration_module module{krx::modulekit::this_module(), LIBID_TarnwickEventLogService};
    return krx::modulekit::update_class(module, u"CEventLogService", keys, do_register);
}

} // namespace tallog
