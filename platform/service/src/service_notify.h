// The readiness protocol of the service manager: one datagram of "KEY=value" lines to the socket named by
// $NOTIFY_SOCKET (a path, or an abstract name written with a leading '@'). Without it nothing is sent.
#pragma once

#include <string_view>

namespace krx::platform {

void notify_service_manager(std::string_view state);

} // namespace krx::platform
