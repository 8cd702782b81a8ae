// Address text, host and computer names.
#include "posix_socket.h"
#include "socket_table.h"

#include <win/computer_name.h>
#include <win/text.h>
#include <win/winsock2.h>

#include <cstdio>
#include <cstring>

ULONG inet_addr(const char* cp) {
    if (!cp)
        return INADDR_NONE;
    ULONG host_order = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *cp++ != '.')
            return INADDR_NONE;
        if (*cp < '0' || *cp > '9')
            return INADDR_NONE;
        unsigned value = 0;
        // Decimal only: leading zeros change nothing ("010" is ten).
        while (*cp >= '0' && *cp <= '9') {
            value = value * 10 + static_cast<unsigned>(*cp++ - '0');
            // Tested after every digit, so value cannot overflow however long the run of digits
            // is.
            if (value > 255)
                return INADDR_NONE;
        }
        host_order = (host_order << 8) | value;
    }
    return *cp == '\0' ? htonl(host_order) : INADDR_NONE;
}

char* inet_ntoa(in_addr in) {
    // Fits the longest text, 15 characters, and its terminator.
    thread_local char text[16];
    const auto& b = in.S_un.S_un_b;
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b.s_b1, b.s_b2, b.s_b3, b.s_b4);
    return text;
}

int gethostname(char* name, int namelen) {
    if (!krx::platform::net::socket_table::instance().started()) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    if (!name || namelen <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::string host;
    if (int err = krx::platform::posix::host_name(host)) {
        WSASetLastError(krx::platform::net::wsa_from_errno(err));
        return SOCKET_ERROR;
    }
    // The terminator has to fit too; a name that is too long is refused whole, with the buffer
    // left untouched.
    if (host.size() + 1 > static_cast<std::size_t>(namelen)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    if (!nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (int err = krx::platform::posix::host_name(host)) {
        krx::platform::set_last_error_from_errno(err);
        return FALSE;
    }
    // A host name without a dot is kept whole, because find then returns npos and substr takes
    // everything.
    std::u16string name = krx::platform::to_utf16(host.substr(0, host.find('.')));
    // Counted in UTF-16 units, not bytes. For "box.example" the name is "box": needed is 4, a
    // smaller buffer fails with *nSize set to 4, and success sets it to 3.
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!lpBuffer || *nSize < needed) {
        *nSize = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed * sizeof(WCHAR));
    *nSize = needed - 1;
    return TRUE;
}
