#include "path_error.h"

#include <krx/platform/path.h>
#include <win/error.h>
#include <win/text.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace krx::platform {

namespace {

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The one entry of `folder` whose name equals `name` ignoring case; none when there is none or several.
std::optional<std::string> match_no_case(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::u16string wanted = fold_case(to_utf16(name));
    std::optional<std::string> found;
    bool ambiguous = false;
    while (dirent* entry = ::readdir(dir)) {
        if (fold_case(to_utf16(entry->d_name)) != wanted)
            continue;
        if (found)
            ambiguous = true;
        found = entry->d_name;
    }
    ::closedir(dir);
    return ambiguous ? std::nullopt : found;
}

} // namespace

std::string linux_path(std::u16string_view path) {
    std::string text = to_utf8(path);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

std::string resolve_linux_path(std::string path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
        return path;

    std::vector<std::string> parts = split(path);
    std::string out = path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string candidate = out + parts[i];
        bool found = ::lstat(candidate.c_str(), &st) == 0;
        if (!found && errno == ENOENT) {
            if (auto match = match_no_case(out, parts[i])) {
                candidate = out + *match;
                found = true;
            }
        }
        out = candidate;
        if (!found) {
            // The rest cannot exist; keep it as written so the caller's call fails or creates as asked.
            for (++i; i < parts.size(); ++i)
                out += "/" + parts[i];
            break;
        }
        if (i + 1 < parts.size())
            out += '/';
    }
    if (path.back() == '/' && out.back() != '/')
        out += '/';
    return out;
}

std::string resolve_path(std::u16string_view path) {
    return resolve_linux_path(linux_path(path));
}

DWORD set_path_error(int err, const std::string& path) {
    if (err == ENOENT) {
        std::string folder = path;
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        auto slash = folder.rfind('/');
        if (folder.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return ERROR_PATH_NOT_FOUND;
        }
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    return set_last_error_from_errno(err);
}

} // namespace krx::platform
