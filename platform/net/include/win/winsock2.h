// Sockets with the Winsock calls, shapes and error codes, over POSIX sockets. IPv4 only (AF_INET), stream
// (TCP) and datagram (UDP) sockets.
//
// The socket calls, select, WSAEventSelect, WSAEnumNetworkEvents and gethostname need the library started
// (WSAStartup), else they fail with WSANOTINITIALISED. Failures return SOCKET_ERROR (or INVALID_SOCKET)
// and leave the Winsock code in WSAGetLastError. SOCKET values are the library's own, never file
// descriptors, and never reused in the process. The last WSACleanup closes every socket still open.
//
// A datagram longer than the receive buffer fills the buffer and the call fails with WSAEMSGSIZE; the rest
// of that datagram is discarded and the next one arrives whole. An ICMP port-unreachable report on a
// connected UDP socket comes back as WSAECONNRESET from the next receive (the system reports none on
// unconnected ones); it never fails a send.
//
// A translation unit that includes this header must not include the system's socket headers
// (<sys/socket.h>, <netinet/in.h>, <arpa/inet.h>, <netdb.h>): their names are the ones declared here.
// The C library's select machinery (fd_set, select, FD_SET, FD_SETSIZE) reaches every C++ unit through
// the standard headers, so it is included first and its names are then taken over: fd_set names the
// Winsock set below, FD_SET and friends are functions on it, and select is an overload on it. struct
// timeval is the C library's (the same tv_sec and tv_usec members). u_long is the C library's 64-bit
// type; the Winsock calls take ULONG (32 bits) where Windows takes u_long.
#pragma once

#include <win/error.h>
#include <win/types.h>

#include <sys/select.h>
#include <sys/types.h>

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define fd_set krx_winsock_fd_set

using SOCKET = UINT_PTR;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

using WSAEVENT = HANDLE;
using LPWSAEVENT = WSAEVENT*;

// Library start and stop.
inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

// Starts the library (counted): 0, or WSAVERNOTSUPPORTED for a version below 1.1, or WSAEFAULT for a null
// data pointer. The code is returned, not stored as the last error.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// Stops one use of the library; the last one closes every socket still open.
int WSACleanup();

// Addresses. Ports and addresses inside the structures are in network byte order.
inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int PF_INET = AF_INET;

using ADDRESS_FAMILY = USHORT;

struct in_addr {
    union {
        union {
            struct {
                UCHAR s_b1, s_b2, s_b3, s_b4;
            } S_un_b;
            struct {
                USHORT s_w1, s_w2;
            } S_un_w;
            ULONG S_addr;
        } S_un;
        ULONG s_addr;
    };
};
using IN_ADDR = in_addr;

struct sockaddr {
    ADDRESS_FAMILY sa_family;
    char sa_data[14];
};
using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;

struct sockaddr_in {
    ADDRESS_FAMILY sin_family;
    USHORT sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
using SOCKADDR_IN = sockaddr_in;
using PSOCKADDR_IN = sockaddr_in*;
using LPSOCKADDR_IN = sockaddr_in*;

static_assert(sizeof(in_addr) == 4 && sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16,
              "Winsock address layouts");

// Host-order values, to be turned into network order with htonl.
inline constexpr ULONG INADDR_ANY = 0x00000000;
inline constexpr ULONG INADDR_LOOPBACK = 0x7F000001;
inline constexpr ULONG INADDR_BROADCAST = 0xFFFFFFFF;
inline constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

constexpr USHORT htons(USHORT v) {
    return static_cast<USHORT>((v >> 8) | (v << 8));
}
constexpr USHORT ntohs(USHORT v) {
    return htons(v);
}
constexpr ULONG htonl(ULONG v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr ULONG ntohl(ULONG v) {
    return htonl(v);
}

// The address of strict dotted decimal text (four decimal numbers 0-255, "010" is ten), in network order;
// INADDR_NONE for anything else.
ULONG inet_addr(const char* cp);
// Dotted decimal text of an address, in a buffer of the calling thread that the next call overwrites.
char* inet_ntoa(in_addr in);

// Sockets.
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr int SOMAXCONN = 0x7FFFFFFF;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_DONTROUTE = 0x4;

// Sockets start in blocking mode; ioctlsocket(FIONBIO) and WSAEventSelect make them non-blocking, where
// a call that would wait fails with WSAEWOULDBLOCK. A blocking call that another thread's closesocket
// ends fails with WSAEINTR; one that runs out of its SO_RCVTIMEO/SO_SNDTIMEO time with WSAETIMEDOUT.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int namelen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
// The accepted socket takes over the listening socket's mode and event selection (WSAEventSelect).
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int shutdown(SOCKET s, int how);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);

int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);

// Socket options. Integer and BOOL options take 4 bytes; SO_RCVTIMEO and SO_SNDTIMEO are DWORD
// milliseconds (0: no limit). The IP-level options are in <win/ws2tcpip.h>.
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005;
inline constexpr int SO_RCVTIMEO = 0x1006;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int TCP_NODELAY = 0x0001;

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);

inline constexpr LONG FIONBIO = static_cast<LONG>(0x8004667Eu);
inline constexpr LONG FIONREAD = static_cast<LONG>(0x4004667Fu);

// FIONBIO: *argp non-zero makes the socket non-blocking; turning it back to blocking fails with WSAEINVAL
// while an event selection is in force. FIONREAD: the bytes that a receive can take now.
int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);
inline int ioctlsocket(SOCKET s, LONG cmd, unsigned long* argp) {
    ULONG value = argp ? static_cast<ULONG>(*argp) : 0;
    int result = ioctlsocket(s, cmd, argp ? &value : nullptr);
    if (argp)
        *argp = value;
    return result;
}

// Readiness of several sockets at once. The sets hold SOCKET values (at most FD_SETSIZE each); nfds is
// ignored. A null time-out waits without limit. Returns the number of ready entries over the three sets,
// which keep only the ready sockets; 0 on time-out.
#define FD_SETSIZE 64

struct krx_winsock_fd_set {
    UINT fd_count;
    SOCKET fd_array[FD_SETSIZE];
};
using PFD_SET = fd_set*;
using LPFD_SET = fd_set*;
using TIMEVAL = timeval;

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);

inline void FD_ZERO(fd_set* set) {
    set->fd_count = 0;
}
inline int FD_ISSET(SOCKET s, const fd_set* set) {
    for (UINT i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}
inline void FD_SET(SOCKET s, fd_set* set) {
    if (!FD_ISSET(s, set) && set->fd_count < FD_SETSIZE)
        set->fd_array[set->fd_count++] = s;
}
inline void FD_CLR(SOCKET s, fd_set* set) {
    for (UINT i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == s) {
            for (UINT j = i + 1; j < set->fd_count; ++j)
                set->fd_array[j - 1] = set->fd_array[j];
            --set->fd_count;
            return;
        }
    }
}

// Network events signalled on an event (a kernel event handle, so it can be waited on together with a stop
// event). Selecting events makes the socket non-blocking and clears the record of events; a mask of 0 ends
// the selection. An event is recorded and the event set when its condition arises, and recorded again
// only after the call that re-enables it: FD_READ after recv/recvfrom, FD_WRITE after a send that failed
// with WSAEWOULDBLOCK, FD_ACCEPT after accept. FD_CONNECT and FD_CLOSE come once; FD_OOB never comes.
inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;
inline constexpr LONG FD_READ = 1 << FD_READ_BIT;
inline constexpr LONG FD_WRITE = 1 << FD_WRITE_BIT;
inline constexpr LONG FD_OOB = 1 << FD_OOB_BIT;
inline constexpr LONG FD_ACCEPT = 1 << FD_ACCEPT_BIT;
inline constexpr LONG FD_CONNECT = 1 << FD_CONNECT_BIT;
inline constexpr LONG FD_CLOSE = 1 << FD_CLOSE_BIT;
inline constexpr LONG FD_ALL_EVENTS = (1 << FD_MAX_EVENTS) - 1;

struct WSANETWORKEVENTS {
    LONG lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
using LPWSANETWORKEVENTS = WSANETWORKEVENTS*;

inline const WSAEVENT WSA_INVALID_EVENT = nullptr;
inline constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;
inline constexpr DWORD WSA_WAIT_EVENT_0 = WAIT_OBJECT_0;
inline constexpr DWORD WSA_WAIT_IO_COMPLETION = WAIT_IO_COMPLETION;
inline constexpr DWORD WSA_WAIT_TIMEOUT = WAIT_TIMEOUT;
inline constexpr DWORD WSA_WAIT_FAILED = WAIT_FAILED;
inline constexpr DWORD WSA_INFINITE = INFINITE;
inline constexpr int WSA_INVALID_HANDLE = static_cast<int>(ERROR_INVALID_HANDLE);
inline constexpr int WSA_INVALID_PARAMETER = static_cast<int>(ERROR_INVALID_PARAMETER);
inline constexpr int WSA_NOT_ENOUGH_MEMORY = static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);

int WSAEventSelect(SOCKET s, WSAEVENT hEventObject, LONG lNetworkEvents);
// Hands out and clears the recorded events (with their error codes); resets hEventObject when given.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject, LPWSANETWORKEVENTS lpNetworkEvents);
// A manual-reset event, not signalled.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT hEvent);
BOOL WSASetEvent(WSAEVENT hEvent);
BOOL WSAResetEvent(WSAEVENT hEvent);
DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable);

// The host name of this machine. Pass the buffer size as an int: a size_t argument selects the C
// library's own gethostname (same text, errno instead of the Winsock code).
int gethostname(char* name, int namelen);
