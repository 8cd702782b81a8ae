#include "event_log_service.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

namespace tallog {

// The two ProgIDs and the class key, from the class's entry in modulekit/idl/service_contract.idl. The
// class key is opened, not replaced, so that registering again keeps the log's stored security
// ("Settings").
HRESULT CEventLogService::UpdateRegistry(BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), LIBID_TarnwickEventLogService};
    return krx::modulekit::update_class(module, u"CEventLogService", EventLogService_class_keys, do_register);
}

} // namespace tallog
