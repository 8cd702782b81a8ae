/*
 * Creates, removes and lists folders on Linux with Win32 results and error codes. A listing is a
 * snapshot: FindFirstFileW splits the pattern from the folder, reads and filters the whole folder,
 * sorts the matches and stores them in a find_object behind a handle. FindNextFileW then only
 * steps through that stored list, so later changes on disk do not show in a running search.
 * FindClose gives the handle back.
 */
#include "path_error.h"

#include <krx/platform/path.h>
#include <win/error.h>
#include <win/file.h>
#include <win/handle.h>
#include <win/text.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

using namespace krx::platform;

namespace {

// The entries of one search, read when it starts.
class find_object : public kernel_object {
public:
    explicit find_object(std::vector<WIN32_FIND_DATAW> entries) : m_entries(std::move(entries)) {}

    // Leaves `data` untouched at the end of the list. The lock keeps two threads that share a
    // search handle from getting the same entry or skipping one.
    bool next(WIN32_FIND_DATAW& data) {
        std::lock_guard guard(m_lock);
        if (m_next >= m_entries.size())
            return false;
        data = m_entries[m_next++];
        return true;
    }

private:
    std::mutex m_lock;
    std::vector<WIN32_FIND_DATAW> m_entries;
    std::size_t m_next = 0;
};

// '*' matches any run of characters, '?' one character; both texts are already case-folded.
bool matches(std::u16string_view pattern, std::u16string_view name) {
    // Greedy match that remembers only the last '*': `star` is its place in the pattern, `resume`
    // the first character of the name not yet given to it. On a mismatch the star takes one
    // character more and matching restarts behind it. With "a*c" and "abcc" the star first takes
    // "b", the first 'c' matches but text is left over, so the star takes "bc" and the last 'c'
    // ends the match.
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; only stars may be left in the pattern, as they also match nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

FILETIME filetime_of(const statx_timestamp& t) {
    // Counts in units of 100 ns: 1.5 s after the Unix epoch adds 15,000,000. Seconds before 1970
    // are negative and wrap in the unsigned sum, which still gives the right earlier tick.
    return filetime_from_ticks(unix_epoch_ticks + static_cast<ULONGLONG>(t.tv_sec) * 10000000ULL +
                               t.tv_nsec / 100);
}

bool describe(int folder, const char* name, const std::u16string& wide, WIN32_FIND_DATAW& data) {
    struct statx st;
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // The first call follows a symbolic link, so a link to a folder is listed as a folder. The
    // second describes the link itself, which keeps a dangling link in the listing. False means
    // that both failed, for example because the entry was deleted since it was read.
    if (::statx(folder, name, 0, mask, &st) != 0 &&
        ::statx(folder, name, AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return false;
    data = WIN32_FIND_DATAW{};
    if (S_ISDIR(st.stx_mode))
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else
        data.dwFileAttributes = (st.stx_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Not every file system records a creation time; the last write time then stands in.
    data.ftCreationTime = filetime_of((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
    data.ftLastAccessTime = filetime_of(st.stx_atime);
    data.ftLastWriteTime = filetime_of(st.stx_mtime);
    if (!S_ISDIR(st.stx_mode)) {
        data.nFileSizeHigh = static_cast<DWORD>(st.stx_size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(st.stx_size);
    }
    // Copies the terminator too, so the caller must have checked that the name is shorter than
    // MAX_PATH.
    std::char_traits<char16_t>::copy(data.cFileName, wide.c_str(), wide.size() + 1);
    return true;
}

} // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES*) {
    if (!pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = resolve_path(pathName);
    if (::mkdir(path.c_str(), 0777) != 0) {
        int err = errno;
        if (err == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND); // the folder to hold it is missing
        else
            set_path_error(err, path);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = resolve_path(pathName);
    if (::rmdir(path.c_str()) != 0) {
        int err = errno;
        // ENOTDIR has two causes: the path itself is a file, which stat finds, or a component in
        // the middle is one, which makes stat fail as well.
        if (err == ENOTDIR) {
            struct stat st;
            SetLastError(::stat(path.c_str(), &st) == 0 ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
        } else if (err == ENOTEMPTY || err == EEXIST) {
            SetLastError(ERROR_DIR_NOT_EMPTY);
        } else {
            set_path_error(err, path);
        }
        return FALSE;
    }
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view text(fileName);
    // For "logs\*.TXT" the cut is at 4: the pattern becomes "*.txt" and the folder "logs\". A path
    // that ends with a separator leaves an empty pattern, which matches nothing.
    auto cut = text.find_last_of(u"\\/");
    std::u16string pattern = fold_case(cut == std::u16string_view::npos ? text : text.substr(cut + 1));
    if (pattern == u"*.*")
        pattern.resize(1); // "*"
    std::string folder = cut == std::u16string_view::npos ? "." : resolve_path(text.substr(0, cut + 1));

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            set_path_error(err, folder);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::u16string name = to_utf16(entry->d_name);
        std::u16string folded = fold_case(name);
        WIN32_FIND_DATAW data;
        // A name too long for cFileName is left out of the listing.
        if (name.size() < MAX_PATH && !pattern.empty() && matches(pattern, folded) &&
            describe(::dirfd(dir), entry->d_name, name, data))
            found.emplace_back(std::move(folded), data);
    }
    ::closedir(dir);
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Names that differ only in case fold to the same text; the spelling on disk then decides,
        // which keeps the order independent of readdir.
        if (a.first != b.first)
            return a.first < b.first;
        return std::u16string_view(a.second.cFileName) < std::u16string_view(b.second.cFileName);
    });
    std::vector<WIN32_FIND_DATAW> entries;
    entries.reserve(found.size());
    for (auto& [folded, data] : found)
        entries.push_back(data);
    auto search = std::make_shared<find_object>(std::move(entries));
    // Cannot fail, since an empty result has already returned above.
    search->next(*findData);
    return insert_handle(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto search = lookup_handle_as<find_object>(findFile);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!search->next(*findData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // The type check keeps FindClose from closing a handle of another kind.
    if (!lookup_handle_as<find_object>(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(findFile);
}
