#include <krx/platform/root.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace krx::platform {

namespace {

constexpr mode_t root_mode = 0775;
constexpr mode_t users_mode = 01777;
constexpr mode_t private_mode = 0700;

// mkdir -p of the folders above and at path; those it makes get mode less the umask.
bool make_folders(const std::string& path, mode_t mode) {
    for (std::string::size_type pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Makes path with exactly mode, whatever the umask, unless it exists.
bool make_folder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0)
        return ::chmod(path.c_str(), mode) == 0;
    return errno == EEXIST;
}

// A folder of this user's (not a link to one), set to 0700 when it admitted others.
bool own_private_folder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return (st.st_mode & 07777) == private_mode || ::chmod(path.c_str(), private_mode) == 0;
}

std::string users_folder() {
    return krx_root() + "/users";
}

} // namespace

std::string krx_root() {
    const char* root = std::getenv("KRX_ROOT");
    return root && *root ? std::string(root) : std::string("./var");
}

std::string user_folder_path(std::string_view name) {
    return users_folder() + "/" + std::to_string(::geteuid()) + "/" + std::string(name);
}

bool make_users_folder() {
    const std::string own = users_folder() + "/" + std::to_string(::geteuid());
    return make_folders(krx_root(), root_mode) && make_folder(users_folder(), users_mode) &&
           make_folder(own, private_mode) && own_private_folder(own);
}

std::string make_user_folder(std::string_view name) {
    const std::string users = users_folder();
    const std::string own = users + "/" + std::to_string(::geteuid());
    const std::string folder = own + "/" + std::string(name);
    // Inside users/<euid>/, once it is this user's, nobody else can rename or replace a folder.
    if (!make_folders(krx_root(), root_mode) || !make_folder(users, users_mode) ||
        !make_folder(own, private_mode) || !own_private_folder(own) || !make_folder(folder, private_mode) ||
        !own_private_folder(folder))
        return {};
    return folder;
}

} // namespace krx::platform
