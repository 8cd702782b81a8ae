#include "event_log_registration.h"
#include "event_log_service.h"

#include <krx/platform/library.h>
#include <modulekit/module_registration.h>

namespace tallog {

HRESULT CEventLogService::UpdateRegistry(BOOL do_register) {
    static const int anchor = 0;
    const ATL::registration_module module{krx::platform::module_from_address(&anchor),
                                          LIBID_TarnwickEventLogService};
    return ATL::update_class_registry(module, u"CEventLogService", registration::program, do_register);
}

} // namespace tallog

