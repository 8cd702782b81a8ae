/*
 * Holds the calling thread's last error and translates errno values into Windows codes. The Win32
 * and Winsock accessors work on the same per-thread variable, so a code set through either pair is
 * seen by both and overwrites what was there. Code that has an errno value goes through
 * set_last_error_from_errno, which maps it, stores the result and hands it back.
 */
#include <win/error.h>

#include <cerrno>

namespace {
thread_local DWORD last_error = 0;
}

DWORD GetLastError() {
    return last_error;
}
void SetLastError(DWORD code) {
    last_error = code;
}
int WSAGetLastError() {
    return static_cast<int>(last_error);
}
void WSASetLastError(int code) {
    last_error = static_cast<DWORD>(code);
}

namespace krx::platform {

// Gives a code for every input, so callers need no failure path. The mapping loses detail: several
// errno values share one code, and the original value cannot be recovered from it.
DWORD win32_from_errno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EISDIR:
        return ERROR_DIRECTORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EIO:
        return ERROR_GEN_FAILURE;
    case ENOSYS:
        return ERROR_CALL_NOT_IMPLEMENTED;
    // On Linux ENOTSUP has the same value as EOPNOTSUPP, so it also ends here, with a Win32 code
    // and not a Winsock one.
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT:
        return static_cast<DWORD>(WSAETIMEDOUT);
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case EINTR:
        return static_cast<DWORD>(WSAEINTR);
    // On Linux EWOULDBLOCK is the same number as EAGAIN; a case label of its own would be a
    // duplicate and fail to compile.
    case EAGAIN:
        return static_cast<DWORD>(WSAEWOULDBLOCK);
    case EINPROGRESS:
        return static_cast<DWORD>(WSAEINPROGRESS);
    case EALREADY:
        return static_cast<DWORD>(WSAEALREADY);
    case ENOTSOCK:
        return static_cast<DWORD>(WSAENOTSOCK);
    case EDESTADDRREQ:
        return static_cast<DWORD>(WSAEDESTADDRREQ);
    case EMSGSIZE:
        return static_cast<DWORD>(WSAEMSGSIZE);
    case EPROTOTYPE:
        return static_cast<DWORD>(WSAEPROTOTYPE);
    case ENOPROTOOPT:
        return static_cast<DWORD>(WSAENOPROTOOPT);
    case EPROTONOSUPPORT:
        return static_cast<DWORD>(WSAEPROTONOSUPPORT);
    case ESOCKTNOSUPPORT:
        return static_cast<DWORD>(WSAESOCKTNOSUPPORT);
    case EPFNOSUPPORT:
        return static_cast<DWORD>(WSAEPFNOSUPPORT);
    case EAFNOSUPPORT:
        return static_cast<DWORD>(WSAEAFNOSUPPORT);
    case EADDRINUSE:
        return static_cast<DWORD>(WSAEADDRINUSE);
    case EADDRNOTAVAIL:
        return static_cast<DWORD>(WSAEADDRNOTAVAIL);
    case ENETDOWN:
        return static_cast<DWORD>(WSAENETDOWN);
    case ENETUNREACH:
        return static_cast<DWORD>(WSAENETUNREACH);
    case ENETRESET:
        return static_cast<DWORD>(WSAENETRESET);
    case ECONNABORTED:
        return static_cast<DWORD>(WSAECONNABORTED);
    case ECONNRESET:
        return static_cast<DWORD>(WSAECONNRESET);
    case ENOBUFS:
        return static_cast<DWORD>(WSAENOBUFS);
    case EISCONN:
        return static_cast<DWORD>(WSAEISCONN);
    case ENOTCONN:
        return static_cast<DWORD>(WSAENOTCONN);
    case ESHUTDOWN:
        return static_cast<DWORD>(WSAESHUTDOWN);
    case ECONNREFUSED:
        return static_cast<DWORD>(WSAECONNREFUSED);
    case EHOSTDOWN:
        return static_cast<DWORD>(WSAEHOSTDOWN);
    case EHOSTUNREACH:
        return static_cast<DWORD>(WSAEHOSTUNREACH);
    // An unlisted value becomes the same code as EIO, never ERROR_SUCCESS, so an unknown failure
    // still reads as a failure.
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Takes the value as an argument and does not read errno itself. An err of 0 stores ERROR_SUCCESS,
// which wipes an earlier error of the thread.
DWORD set_last_error_from_errno(int err) {
    DWORD code = win32_from_errno(err);
    SetLastError(code);
    return code;
}

} // namespace krx::platform
