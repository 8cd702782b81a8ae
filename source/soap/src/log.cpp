// The program's text log and its configuration reads.
#include "lom_ws.h"

#include <krx/platform/root.h>
#include <win/registry.h>
#include <win/text.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lom {

namespace {

// A function-local static is built on first use, so log_line may be called at any time. No lock
// guards the path: main sets it once, before it enters a mode that starts threads.
std::string& path_storage() {
    static std::string path;
    return path;
}

std::mutex& log_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// When the key opens but read_string throws, whatever the reason, the status becomes
// ERROR_FILE_NOT_FOUND. The key is closed on both ways out after the open.
bool read_install_path(std::string& path, DWORD& status) {
    HKEY key = nullptr;
    status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return false;
    try {
        path = read_string(key, u"Path");
    } catch (const error&) {
        status = ERROR_FILE_NOT_FOUND;
        RegCloseKey(key);
        return false;
    }
    RegCloseKey(key);
    // Callers append "data/..." directly, so "/opt/krx" becomes "/opt/krx/". An empty value stays
    // empty and still counts as success.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return true;
}

void set_install_path(const std::string& path) {
    path_storage() = path;
}

const std::string& install_path() {
    return path_storage();
}

void log_line(std::string_view text) {
    const std::string file = install_path() + "data/Lom/lom-ws-log.txt";
    std::string line;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Stays empty when localtime_r fails; the line is then written without its time and tab.
    char stamp[64] = "";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S\t", &local);
    line += stamp;
    line += text;
    line += '\n';

    // Held until the file is closed, so a line that takes several writes is not mixed with another
    // thread's.
    std::lock_guard<std::mutex> hold(log_lock());
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        // The data folder of a fresh install.
        const std::string folder = install_path() + "data";
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/Lom").c_str(), 0755);
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return;
    std::string_view rest = line;
    // A short write goes on from where it stopped and an interrupted one is repeated; on any other
    // failure the rest of the line is dropped silently.
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::string read_string(HKEY key, const char16_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        status = ERROR_INVALID_DATA;
    std::u16string text;
    if (status == ERROR_SUCCESS) {
        // One unit more than reported leaves room for a terminator. "ab" stored with its NUL
        // reports 6 bytes: the buffer gets 4 units, the second call sets size back to 6, and the 3
        // units left lose their NUL below.
        text.resize(size / 2 + 1);
        size = static_cast<DWORD>(text.size() * 2);
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    }
    if (status != ERROR_SUCCESS)
        throw error("cannot read the value " + krx::platform::to_utf8(name) + " (Win32 error " +
                    std::to_string(status) + ")");
    text.resize(size / 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return krx::platform::to_utf8(text);
}

DWORD read_dword(HKEY key, const char16_t* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A REG_DWORD shorter than four bytes is refused too, as it would fill only part of value.
    if (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value))
        status = ERROR_INVALID_DATA;
    if (status != ERROR_SUCCESS)
        throw error("cannot read the value " + krx::platform::to_utf8(name) + " (Win32 error " +
                    std::to_string(status) + ")");
    return value;
}

} // namespace lom
