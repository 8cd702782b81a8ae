// The Tallog module: its class table and the four entry points of an in-process server. Registering the
// module also registers its type library, TarnwickEventLogService 1.0.
#include "event_log_service.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<tallog::CEventLogService>(CLSID_EventLogService),
};

const krx::com::type_library_info type_library = {
    LIBID_TarnwickEventLogService, 1, 0, u"TarnwickEventLogService", u"Tarnwick Event Log Service 1.0"};

} // namespace

KRX_MODULE_ENTRY_POINTS_WITH_TYPE_LIBRARY(module_classes, &type_library)
