#include "syslog_writer.h"

#include <krx/platform/write_all.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace krx::platform {

namespace {

constexpr const char* default_socket = "/dev/log";

// Month names of the record format, never the locale's.
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool send_datagram(const std::string& record) {
    const char* path = std::getenv("KRX_SYSLOG_SOCKET");
    if (!path || !*path)
        path = default_socket;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent = ::sendto(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return sent == static_cast<ssize_t>(record.size());
}

void write_stderr(const std::string& line) {
    krx::platform::write_all(STDERR_FILENO, line.data(), line.size());
}

} // namespace

std::string format_syslog_record(syslog_severity severity, std::string_view tag, std::string_view message,
                                 long long when, int pid) {
    std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);

    std::string record = "<" + std::to_string(syslog_facility_daemon + static_cast<int>(severity)) + ">";
    record += stamp;
    record += ' ';
    // Receivers end the tag at white space, brackets or a colon.
    for (char c : tag) {
        auto u = static_cast<unsigned char>(c);
        record += (u <= ' ' || u == 0x7F || c == '[' || c == ']' || c == ':') ? '_' : c;
    }
    record += "[" + std::to_string(pid) + "]: ";
    record += message;
    return record;
}

void write_syslog(syslog_severity severity, std::string_view tag, std::string_view message) {
    int saved = errno;
    std::string record = format_syslog_record(
        severity, tag, message, static_cast<long long>(std::time(nullptr)), static_cast<int>(::getpid()));
    if (!send_datagram(record))
        write_stderr(record + "\n");
    errno = saved;
}

} // namespace krx::platform
