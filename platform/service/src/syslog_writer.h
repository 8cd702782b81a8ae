// One record in the local syslog datagram form, "<PRI>Mmm dd hh:mm:ss TAG[PID]: MSG", sent to the local
// syslog socket (/dev/log, or $KRX_SYSLOG_SOCKET) without waiting; when the socket cannot take it, the
// record goes to standard error as one line instead.
#pragma once

#include <string>
#include <string_view>

namespace krx::platform {

inline constexpr int syslog_facility_daemon = 3 << 3;

enum class syslog_severity { error = 3, warning = 4, notice = 5, info = 6 };

// The record's bytes, with the time given as seconds since the epoch, shown in local time.
std::string format_syslog_record(syslog_severity severity, std::string_view tag, std::string_view message,
                                 long long when, int pid);

void write_syslog(syslog_severity severity, std::string_view tag, std::string_view message);

} // namespace krx::platform
