/*
 * Implements the Win32 file calls on Linux descriptors. CreateFileW resolves the path, opens the
 * descriptor, obtains the sharing rights through share_access and only then empties the file if
 * asked, and stores it all in a file_object behind a handle. The handle calls find that object
 * again with file_of, check the access it was opened with where they need it, and work on its
 * descriptor, whose position is the file pointer. DeleteFileW and MoveFileW work on paths and run
 * their change inside share_access::with_delete_use, so that open handles can forbid it. Failures
 * are turned into a last error at the place where errno is still fresh.
 */
#include "file_object.h"
#include "path_error.h"

#include <krx/platform/path.h>
#include <win/error.h>
#include <win/file.h>
#include <win/text.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace krx::platform;

namespace krx::platform {

// Runs when the last reference goes, which can be after CloseHandle if another call still holds
// the object.
file_object::~file_object() {
    if (!m_delete_on_close.empty()) {
        // Only the file this handle opened: the name may have been reused since.
        struct stat st;
        if (::lstat(m_delete_on_close.c_str(), &st) == 0 && st.st_dev == m_id.device &&
            st.st_ino == m_id.inode)
            ::unlink(m_delete_on_close.c_str());
    }
    m_share.reset(); // while the descriptor that carries its locks is still open
}

// Makes the name of a newly created file durable: fsync on a file does not promise that its folder
// entry is on disk, so the folder is synced as well. The flag is set only after success, so a
// failed attempt is repeated by the next flush. Two threads may both sync the folder, which costs
// time but does no harm.
bool file_object::sync_created_entry() {
    if (m_entry_synced.load(std::memory_order_acquire))
        return true;
    unique_fd folder(::open(m_created_in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::fsync(folder.get()) != 0)
        return false;
    m_entry_synced.store(true, std::memory_order_release);
    return true;
}

} // namespace krx::platform

namespace {

// Reduces Windows access rights to the three uses that the sharing rules compare. GENERIC_READ |
// DELETE gives use_read | use_delete; GENERIC_ALL gives all three. Rights outside these tests add
// no use, so the result can be 0.
unsigned uses_of(ACCESS_MASK access) {
    unsigned uses = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA))
        uses |= use_read;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        uses |= use_write;
    if (access & (DELETE | GENERIC_ALL))
        uses |= use_delete;
    return uses;
}

// Fixes a relative path to the current folder of this moment, because the path is used again
// later, when the folder may have changed. It only puts the folder in front; "." and ".." stay. If
// the current folder cannot be read, the path comes back as it was.
std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    // With a null buffer getcwd allocates the result itself, hence the free below, which also
    // accepts null.
    char* cwd = ::getcwd(nullptr, 0);
    std::string result = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return result;
}

// Opens for writing with read access too when the file allows it, so that the descriptor can carry the
// sharing locks; write-only permission falls back to a write-only descriptor.
int open_file(const std::string& path, int flags, bool wants_read, mode_t perms) {
    int fd = ::open(path.c_str(), flags, perms);
    // A caller that asked for reading gets the failure instead of a handle whose reads could not
    // work.
    if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR && !wants_read)
        fd = ::open(path.c_str(), (flags & ~O_ACCMODE) | O_WRONLY, perms);
    return fd;
}

// The returned shared pointer keeps the object and its descriptor alive for the rest of the call,
// even if another thread closes the handle meanwhile.
std::shared_ptr<file_object> file_of(HANDLE handle) {
    auto file = lookup_handle_as<file_object>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// The position `distance` away from the origin; false with the last error set when there is none.
bool target_of(const file_object& file, LONGLONG distance, DWORD method, LONGLONG& target) {
    // Only computes and never moves the file pointer, so a refused target leaves the position as
    // it was. From position 100 a distance of -150 gives -50 and ERROR_NEGATIVE_SEEK. A target
    // beyond the end is accepted; seeking there does not make the file longer.
    LONGLONG base = 0;
    if (method == FILE_CURRENT) {
        off_t current = ::lseek(file.fd(), 0, SEEK_CUR);
        if (current < 0) {
            set_last_error_from_errno(errno);
            return false;
        }
        base = current;
    } else if (method == FILE_END) {
        struct stat st;
        if (::fstat(file.fd(), &st) != 0) {
            set_last_error_from_errno(errno);
            return false;
        }
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Signed overflow would be undefined behaviour in a plain addition, and could turn a huge
    // forward distance into a negative position.
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    return true;
}

bool seek_to(const file_object& file, LONGLONG target) {
    if (::lseek(file.fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    return true;
}

// The file's folder with `literal`'s last component, for a rename that only changes the case of a name.
std::string same_folder(const std::string& resolved, const std::string& literal) {
    // With resolved "/d/Readme.txt" and literal "/D/README.TXT" the result is "/d/README.TXT": the
    // folder as it is on disk, the name as the caller wrote it. Trailing separators of the literal
    // are dropped first, otherwise its last component would be empty.
    std::string name = literal;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    auto slash = resolved.rfind('/');
    return slash == std::string::npos ? name : resolved.substr(0, slash + 1) + name;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // The kernel checks for the target and renames in one step, so no other process can create the
    // target in between. On a false result errno is left for the caller, which tells an existing
    // target from other failures by it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    unsigned uses = uses_of(desiredAccess);
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        uses |= use_delete;
    // Truncating needs write access among the requested uses. Share bits outside use_all are
    // refused here, before anything on disk is touched.
    if (!fileName || (shareMode & ~use_all) != 0 || creationDisposition < CREATE_NEW ||
        creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(uses & use_write))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = resolve_path(fileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Asks for reading together with writing; open_file explains why and falls back. O_CLOEXEC
    // keeps programs started by exec from inheriting the descriptor, and O_NOCTTY keeps an opened
    // terminal from becoming the controlling one.
    int flags = ((uses & use_write) ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)
        flags |= O_NOFOLLOW;
    // The mode counts only when the file is created, and the umask still applies. A file created
    // with 0444 can still be written through the descriptor that created it.
    mode_t perms = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    bool wants_read = (uses & use_read) != 0;

    // Without O_TRUNC: an open that the sharing rules refuse must not have emptied the file.
    unique_fd fd;
    bool existed = true;
    // Opening and creating are separate steps because a single open with O_CREAT would not tell
    // whether the file was there before, and `existed` decides about emptying and the last error.
    // If the file vanishes and reappears between the two steps, the pair is tried again; the limit
    // keeps this from going on forever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (creationDisposition == CREATE_NEW) {
            fd.reset(open_file(path, flags | O_CREAT | O_EXCL, wants_read, perms));
            existed = false;
            break;
        }
        fd.reset(open_file(path, flags, wants_read, 0));
        if (fd || errno != ENOENT || creationDisposition == OPEN_EXISTING ||
            creationDisposition == TRUNCATE_EXISTING)
            break;
        fd.reset(open_file(path, flags | O_CREAT | O_EXCL, wants_read, perms));
        if (fd) {
            existed = false;
            break;
        }
        if (errno != EEXIST)
            break; // else another process created it in between: open it as existing
    }
    if (!fd) {
        // Saved first, as any later call may change errno.
        int err = errno;
        if (err == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (err == EISDIR || (err == ELOOP && (flags & O_NOFOLLOW)))
            SetLastError(ERROR_ACCESS_DENIED);
        else
            set_path_error(err, path);
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    // The identity is taken from the descriptor, not the path, so it belongs to the file really
    // opened even if the name has been moved since.
    if (::fstat(fd.get(), &st) != 0) {
        set_last_error_from_errno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // Linux lets a folder be opened for reading, so that case gets past the open and must be
    // refused here.
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    file_id id{st.st_dev, st.st_ino};
    // Must come before the truncation below, so that a refused open changes no data. On refusal
    // the last error stays as acquire left it.
    auto share = share_access::acquire(fd.get(), id, uses, shareMode);
    if (!share)
        return INVALID_HANDLE_VALUE;

    bool truncate =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING);
    if (truncate && st.st_size > 0) {
        // Cutting off pages that a view still shows would make the next access to them raise
        // SIGBUS.
        if (share_access::is_mapped(id)) {
            SetLastError(ERROR_USER_MAPPED_FILE);
            return INVALID_HANDLE_VALUE;
        }
        // CREATE_ALWAYS is allowed without write access, but ftruncate needs a writable
        // descriptor; such an open empties the file through its path.
        int done = (uses & use_write) ? ::ftruncate(fd.get(), 0) : ::truncate(path.c_str(), 0);
        if (done != 0) {
            set_last_error_from_errno(errno);
            return INVALID_HANDLE_VALUE;
        }
    }

    std::string delete_on_close =
        (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ? absolute(path) : std::string();
    std::string created_in;
    if (!existed) {
        std::string full = absolute(path);
        // The folder that holds the new entry, for sync_created_entry: "/tmp/a.txt" gives "/tmp".
        // For "/a.txt" the last slash is at 0, and the minimum length of 1 keeps "/" instead of an
        // empty string.
        created_in = full.substr(0, std::max<size_t>(full.rfind('/'), 1));
    }
    auto object =
        std::make_shared<file_object>(std::make_shared<unique_fd>(std::move(fd)), id, uses, std::move(share),
                                      std::move(delete_on_close), std::move(created_in));
    HANDLE handle = insert_handle(std::move(object));
    bool reopened = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    // Set last, so that no earlier step can overwrite it. Callers need it even after success,
    // because it is their only sign whether the file was there before.
    SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped) {
    // Cleared before the checks, so that an early failure never leaves an old count with the
    // caller.
    if (bytesRead)
        *bytesRead = 0;
    if (overlapped || (!buffer && bytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto f = file_of(file);
    if (!f)
        return FALSE;
    if (!f->can_read()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    // One read may return less than asked, so the loop goes on until the buffer is full or the
    // file ends. Asking for 10 bytes of a 6-byte file reads 6, then 0, and succeeds with 6. On a
    // pipe this waits until all bytes have come or the writers have closed.
    while (done < bytesToRead) {
        ssize_t n = ::read(f->fd(), static_cast<char*>(buffer) + done, bytesToRead - done);
        // A signal interrupted the call before any data was moved; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            set_last_error_from_errno(errno);
            if (bytesRead)
                *bytesRead = done;
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               OVERLAPPED* overlapped) {
    if (bytesWritten)
        *bytesWritten = 0;
    if (overlapped || (!buffer && bytesToWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto f = file_of(file);
    if (!f)
        return FALSE;
    if (!f->can_write()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A handle opened for writing is read-write, so a pipe never loses its reader under it: no SIGPIPE.
    DWORD done = 0;
    // A write may take only part of the data, for example when the disk fills up; the next round
    // then meets the real error, and the bytes already written are reported. Writing 0 bytes never
    // enters the loop and succeeds.
    while (done < bytesToWrite) {
        ssize_t n = ::write(f->fd(), static_cast<const char*>(buffer) + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it counts as a full disk.
        if (n <= 0) {
            set_last_error_from_errno(n < 0 ? errno : ENOSPC);
            if (bytesWritten)
                *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    auto f = file_of(file);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    // The low half is cast to DWORD first: a negative LONG would otherwise be sign-extended over
    // the high half. High -1 with low -10 joins to 0xFFFFFFFFFFFFFFF6, which is -10. Without the
    // high half the signed 32-bit value is widened, so -10 alone moves back 10 as well.
    LONGLONG move =
        distanceHigh
            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                    static_cast<DWORD>(distance))
            : static_cast<LONGLONG>(distance);
    LONGLONG target = 0;
    if (!target_of(*f, move, moveMethod, target))
        return INVALID_SET_FILE_POINTER;
    // Checked before seeking, so a position that cannot be returned is not taken either.
    if (!distanceHigh && target > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (!seek_to(*f, target))
        return INVALID_SET_FILE_POINTER;
    // Written only after the seek succeeded; on failure the caller's distance is unchanged.
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    SetLastError(ERROR_SUCCESS); // tells a position whose low half is 0xFFFFFFFF from a failure
    return static_cast<DWORD>(target);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
    auto f = file_of(file);
    if (!f)
        return FALSE;
    LONGLONG target = 0;
    // The seek runs only for a valid target. The full position goes through newPosition, so no
    // value has to be told from a failure and the last error is not reset on success.
    if (!target_of(*f, distance.QuadPart, moveMethod, target) || !seek_to(*f, target))
        return FALSE;
    if (newPosition)
        newPosition->QuadPart = target;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto f = file_of(file);
    if (!f)
        return FALSE;
    if (!f->can_write()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The current position becomes the new size. The descriptor's own position does not move.
    off_t position = ::lseek(f->fd(), 0, SEEK_CUR);
    struct stat st;
    if (position < 0 || ::fstat(f->fd(), &st) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    // Only shortening takes pages away from a view, so growing a mapped file is allowed.
    if (position < st.st_size && share_access::is_mapped(f->id())) {
        SetLastError(ERROR_USER_MAPPED_FILE);
        return FALSE;
    }
    // With the position at 100 in a 40-byte file, the file grows to 100 bytes and the new ones
    // read as zero.
    if (::ftruncate(f->fd(), position) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = file_of(file);
    if (!f)
        return FALSE;
    if (!f->can_write()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The data goes first, then the folder entry of a file this handle created. If the first
    // fails, the second is not tried.
    if (::fsync(f->fd()) != 0 || !f->sync_created_entry()) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    LARGE_INTEGER size;
    // Handle errors are reported by GetFileSizeEx, whose last error passes through unchanged.
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS); // tells a size whose low half is 0xFFFFFFFF from a failure
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto f = file_of(file);
    if (!f)
        return FALSE;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Asked from the descriptor on each call, so growth through other handles is seen.
    struct stat st;
    if (::fstat(f->fd(), &st) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = resolve_path(fileName);
    struct stat st;
    // Looks at the link itself, as unlink does: a symbolic link to a folder is deleted like a file
    // and its target stays.
    if (::lstat(path.c_str(), &st) != 0) {
        set_path_error(errno, path);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The callback does the deletion while share_access holds the delete use, and sets the last
    // error itself when unlink fails.
    return share_access::with_delete_use(path,
                                         [&] {
                                             if (::unlink(path.c_str()) == 0)
                                                 return true;
                                             set_path_error(errno, path);
                                             return false;
                                         })
               ? TRUE
               : FALSE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    if (!existingFileName || !newFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = resolve_path(existingFileName);
    std::string to = resolve_path(newFileName);
    struct stat source, target;
    if (::lstat(from.c_str(), &source) != 0) {
        set_path_error(errno, from);
        return FALSE;
    }
    // Renaming "a.txt" to "A.TXT" resolves the new name back to the existing "a.txt", so source
    // and target are the same file and the rename would fail as already existing. The caller's
    // spelling is then put back for the last component.
    if (::lstat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
        target.st_ino == source.st_ino && to != linux_path(newFileName))
        to = same_folder(to, linux_path(newFileName)); // only the case of the name changes
    return share_access::with_delete_use(from,
                                         [&] {
                                             if (rename_no_replace(from, to))
                                                 return true;
                                             int err = errno;
                                             if (err == EEXIST || err == ENOTEMPTY)
                                                 SetLastError(ERROR_ALREADY_EXISTS);
                                             else if (err == ENOENT)
                                                 SetLastError(::lstat(from.c_str(), &source) != 0
                                                                  ? ERROR_FILE_NOT_FOUND
                                                                  : ERROR_PATH_NOT_FOUND);
                                             else
                                                 set_last_error_from_errno(err);
                                             return false;
                                         })
               ? TRUE
               : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = resolve_path(fileName);
    struct stat st;
    // Follows symbolic links, so the attributes are those of the target, and a dangling link
    // counts as missing.
    if (::stat(path.c_str(), &st) != 0) {
        set_path_error(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the path has at least one character and back() is valid.
    std::u16string path = to_utf16(tmpdir && *tmpdir ? tmpdir : "/tmp/");
    if (path.back() != u'/')
        path += u'/';
    // "/tmp/" has 5 characters and needs a buffer of 6. A smaller one gets 6 back and nothing is
    // written; a large enough one gets 5.
    if (!buffer || bufferLength <= path.size())
        return static_cast<DWORD>(path.size() + 1);
    std::char_traits<char16_t>::copy(buffer, path.data(), path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    if (!directoryName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = resolve_path(directoryName);
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) {
        set_path_error(errno, path);
        return FALSE;
    }
    // statvfs counts blocks in units of f_frsize. The 64-bit unit keeps the products from being
    // cut to 32 bits. f_bavail leaves out blocks reserved for privileged processes, while f_bfree
    // includes them.
    const auto unit = static_cast<ULONGLONG>(st.f_frsize);
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = unit * st.f_bavail;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = unit * st.f_blocks;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = unit * st.f_bfree;
    return TRUE;
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string folder = pathName;
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder += u'/';
    std::u16string prefix = prefixString ? std::u16string(prefixString).substr(0, 3) : std::u16string();
    auto name_for = [&](UINT number) {
        char digits[16];
        // Only the low 16 bits go into the name. Folder "/tmp", prefix "report" and number 0x1A
        // give "/tmp/rep1A.tmp".
        std::snprintf(digits, sizeof digits, "%X.tmp", number & 0xFFFF);
        return folder + prefix + to_utf16(digits);
    };
    auto deliver = [&](const std::u16string& name) {
        // The caller's buffer holds MAX_PATH characters including the terminator; a longer name is
        // refused without writing to it.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::char_traits<char16_t>::copy(tempFileName, name.c_str(), name.size() + 1);
        return true;
    };

    if (unique != 0) {
        unique &= 0xFFFF;
        return deliver(name_for(unique)) ? unique : 0;
    }
    // A random start makes it unlikely that processes sharing the folder try the same numbers. It
    // lies in 1 to 0xFFFF, because 0 is the failure result.
    UINT start = std::random_device{}() % 0xFFFF + 1;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // Tries each number once and wraps past 0: after 0xFFFF comes 1.
        UINT number = (start + i - 1) % 0xFFFF + 1;
        std::u16string name = name_for(number);
        // Tested before the file is created, so that no file is left behind whose name cannot be
        // returned. Here deliver only sets the error.
        if (name.size() >= MAX_PATH)
            return deliver(name) ? number : 0;
        std::string path = resolve_path(name);
        // O_EXCL tests and creates in one step, so two callers cannot get the same name. The
        // descriptor is closed at once; the empty file keeps the name taken.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return deliver(name) ? number : 0;
        }
        // Only a taken name is worth another number. Other failures, such as a missing folder,
        // would repeat for all of them.
        if (errno != EEXIST) {
            set_path_error(errno, path);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
