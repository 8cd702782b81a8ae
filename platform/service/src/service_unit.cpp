#include <krx/platform/root.h>
#include <krx/platform/service_unit.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include <win/text.h>

extern char** environ;

namespace krx::platform {

namespace {

HRESULT hresult_from_errno(int err) {
    return HRESULT_FROM_WIN32(win32_from_errno(err));
}

std::string user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

bool fits_unit_line(const std::string& value) {
    if (value.empty())
        return false;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// Writes all of text to fd.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

unit_settings current_unit_settings() {
    unit_settings settings;
    std::error_code ec;
    settings.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();

    std::filesystem::path root = std::filesystem::absolute(krx_root(), ec);
    std::filesystem::path normal = std::filesystem::weakly_canonical(root, ec);
    settings.root = (ec ? root : normal).string();

    settings.user = user_name(::geteuid());
    settings.group = group_name(::getegid());
    return settings;
}

bool fill_unit_template(std::string_view text, std::string_view program_placeholder,
                        const unit_settings& settings, std::string& unit, std::string& refused) {
    struct placeholder {
        std::string_view name;
        const std::string& value;
    };
    const placeholder placeholders[] = {
        {program_placeholder, settings.program},
        {"@KRX_ROOT@", settings.root},
        {"@USER@", settings.user},
        {"@GROUP@", settings.group},
    };
    for (const placeholder& p : placeholders) {
        if (!fits_unit_line(p.value)) {
            refused = std::string(p.name.substr(1, p.name.size() - 2)) + " '" + p.value + "'";
            return false;
        }
    }

    unit.clear();
    while (!text.empty()) {
        const placeholder* match = nullptr;
        for (const placeholder& p : placeholders)
            if (text.starts_with(p.name))
                match = &p;
        if (!match) {
            unit += text.front();
            text.remove_prefix(1);
            continue;
        }
        for (char c : match->value) {
            unit += c;
            if (c == '%')
                unit += '%';
        }
        text.remove_prefix(match->name.size());
    }
    return true;
}

std::string unit_folder() {
    const char* folder = std::getenv("KRX_SYSTEMD_DIR");
    return folder && *folder ? folder : "/etc/systemd/system";
}

HRESULT install_unit(const unit_description& description, std::string& context) {
    return install_unit(description, current_unit_settings(), context);
}

HRESULT install_unit(const unit_description& description, const unit_settings& settings,
                     std::string& context) {
    const std::string folder = unit_folder();
    struct stat info {};
    int folder_error = 0;
    if (::stat(folder.c_str(), &info) != 0)
        folder_error = errno;
    else if (!S_ISDIR(info.st_mode))
        folder_error = ENOTDIR;
    else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        folder_error = errno;
    if (folder_error != 0) {
        context = "Could not open Service Manager: cannot write the unit folder " + folder;
        return hresult_from_errno(folder_error);
    }

    const std::string file_name(description.file_name);
    const std::string path = folder + "/" + file_name;
    if (::lstat(path.c_str(), &info) == 0)
        return S_FALSE;

    std::string unit;
    std::string refused;
    if (!fill_unit_template(description.template_text, description.program_placeholder, settings, unit,
                            refused)) {
        context = "Could not start service: " + refused + " cannot be written into a unit file";
        return E_INVALIDARG;
    }

    // Written under a temporary name and linked into place, so that a unit is either whole or absent and
    // one that appeared meanwhile is not replaced.
    std::string temporary = folder + "/." + file_name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        const int err = errno;
        context = "Could not start service: cannot write " + path;
        return hresult_from_errno(err);
    }
    int err = 0;
    if (!write_all(fd, unit) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::link(temporary.c_str(), path.c_str()) != 0)
        err = errno;
    ::unlink(temporary.c_str());
    if (err == EEXIST)
        return S_FALSE;
    if (err != 0) {
        context = "Could not start service: cannot write " + path;
        return hresult_from_errno(err);
    }
    return S_OK;
}

HRESULT remove_unit(std::string_view file_name, std::string& context) {
    const std::string path = unit_folder() + "/" + std::string(file_name);
    if (::unlink(path.c_str()) == 0)
        return S_OK;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return S_FALSE;
    context = "Could not remove the service unit " + path;
    return hresult_from_errno(err);
}

namespace {

// systemctl stop --no-block <unit>, found on PATH and run without a shell; its output is left to it.
void stop_unit(const std::string& file_name) {
    std::string program = "systemctl", stop = "stop", no_block = "--no-block", unit = file_name;
    char* argv[] = {program.data(), stop.data(), no_block.data(), unit.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The value of the unit's User= line of its [Service] section.
std::string unit_user(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string user;
    while (std::getline(in, line)) {
        if (line.starts_with("User="))
            user = line.substr(5);
    }
    return user;
}

} // namespace

HRESULT uninstall_service(std::string_view file_name, WCHAR* account, std::size_t size,
                          std::string& context) {
    if (account && size > 0)
        account[0] = 0;
    const std::string name(file_name);
    const std::string path = unit_folder() + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            context = "Could not open service: there is no unit " + path;
            return HRESULT_FROM_WIN32(ERROR_SERVICE_DOES_NOT_EXIST);
        }
        context = "Could not open service " + path;
        return hresult_from_errno(err);
    }
    stop_unit(name);
    if (account && size > 0) {
        const std::u16string user = to_utf16(unit_user(path));
        const std::size_t n = std::min(user.size(), size - 1);
        user.copy(account, n);
        account[n] = 0;
    }
    if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        context = "Could not delete service: cannot remove " + path;
        return hresult_from_errno(err);
    }
    return S_OK;
}

} // namespace krx::platform
