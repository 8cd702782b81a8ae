// Why the server activates or deactivates its modules (IServiceRedundancy); the labels are what the
// server logs.
#pragma once

#include <win/types.h>

enum SERVICE_DEACTIVATE_REASON : LONG {
    SERVICE_DEACTIVATE_SHUTDOWN = 0,
    SERVICE_DEACTIVATE_BACKUP = 1,
    SERVICE_DEACTIVATE_RESTORE = 2,
    SERVICE_DEACTIVATE_MANUAL_SWITCH = 3,
    SERVICE_DEACTIVATE_AUTOMATIC_SWITCH = 4,
};

// "shutdown", "backup", "restore", "manual switch", "automatic switch"; null for any other value.
inline const char16_t* service_deactivate_reason_label(SERVICE_DEACTIVATE_REASON reason) {
    switch (reason) {
    case SERVICE_DEACTIVATE_SHUTDOWN:
        return u"shutdown";
    case SERVICE_DEACTIVATE_BACKUP:
        return u"backup";
    case SERVICE_DEACTIVATE_RESTORE:
        return u"restore";
    case SERVICE_DEACTIVATE_MANUAL_SWITCH:
        return u"manual switch";
    case SERVICE_DEACTIVATE_AUTOMATIC_SWITCH:
        return u"automatic switch";
    }
    return nullptr;
}
