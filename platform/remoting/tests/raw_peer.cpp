/*
 * Speaks the remoting protocol over a bare Unix socket. The static builders lay out little-endian
 * fields, frame() puts the length and type before them, and receive() takes one length-prefixed
 * message back off the stream, which next_reply() filters down to replies. A connection must send
 * hello() before its first request; open_class_object() does so itself. The two free functions use
 * no raw_peer: one starts a TLS handshake and drops it, the other connects from a forked child and
 * reports through its exit code.
 */
#include "raw_peer.h"

#include <krx/remoting/remoting.h>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace krx::remoting::testing {

namespace {

// Every wait is for an answer that should come: generous, for a loaded machine.
constexpr int wait_ms = 60000;

} // namespace

raw_peer::raw_peer(const std::string& endpoint) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A path longer than an address holds is reached through its folder's descriptor.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::filesystem::path path(endpoint);
    // The comparison is strict to leave room for the terminating null: with the 108 bytes of
    // Linux, a path of 107 is used directly and one of 108 goes through the folder.
    const int folder = endpoint.size() < sizeof address.sun_path
                           ? -1
                           : ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string via = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    // Copying one byte less than the array keeps the last zero of the cleared address as
    // terminator.
    std::strncpy(address.sun_path, (folder < 0 ? endpoint : via).c_str(), sizeof address.sun_path - 1);
    m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (folder >= 0)
        ::close(folder);
}

raw_peer::~raw_peer() {
    ::close(m_fd);
}

raw_peer::bytes raw_peer::frame(std::uint8_t type, const bytes& body) {
    bytes b;
    // The length counts the type byte but not its own four bytes: a body of 12 is announced as 13.
    u32(b, static_cast<std::uint32_t>(body.size() + 1));
    u8(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

raw_peer::bytes raw_peer::hello(const std::string& name) {
    bytes body;
    u32(body, static_cast<std::uint32_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    return frame(1, body);
}

std::string raw_peer::own_endpoint() {
    return krx::remoting::endpoint_path_of(static_cast<unsigned long>(::getpid()));
}

raw_peer::bytes raw_peer::request(std::uint64_t call_id, std::uint64_t thread, std::uint64_t oid,
                                  const IID& iid, std::uint32_t slot, const bytes& args) {
    bytes body;
    // These fields take 8 + 8 + 8 + 16 + 4 = 44 bytes, so the arguments start at byte 45 of the
    // message, after its type.
    u64(body, call_id), u64(body, thread), u64(body, oid), guid(body, iid), u32(body, slot);
    body.insert(body.end(), args.begin(), args.end());
    return frame(2, body);
}

bool raw_peer::send(const bytes& b) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would end the test
    // process with SIGPIPE. A partial write counts as failure.
    return ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size());
}

raw_peer::bytes raw_peer::receive() {
    std::uint8_t prefix[4];
    if (!read(prefix, 4))
        return {};
    // The bytes 0D 00 00 00 announce 13 bytes. A length of zero gives an empty body, which callers
    // take for the end of the connection.
    bytes body(prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24);
    if (!read(body.data(), body.size()))
        return {};
    return body;
}

bool raw_peer::next_reply(std::uint64_t& call_id, std::uint32_t& hr, bytes* message) {
    for (;;) {
        bytes m = receive();
        if (m.empty())
            return false;
        // type, call id, HRESULT
        if (m[0] != 3 || m.size() < 13)
            continue;
        call_id = le64(m, 1);
        hr = le32(m, 9);
        if (message)
            *message = std::move(m);
        return true;
    }
}

std::uint32_t raw_peer::next_result() {
    std::uint64_t call_id = 0;
    std::uint32_t hr = 1;
    return next_reply(call_id, hr) ? hr : 1;
}

std::uint64_t raw_peer::open_class_object(const CLSID& clsid, const IID& iid) {
    bytes args;
    guid(args, clsid), guid(args, iid);
    std::uint64_t call_id = 0;
    std::uint32_t hr = 1;
    bytes m;
    if (!m_ok || !send(hello()) || !send(request(0, GUID{}, 0, args)) || !next_reply(call_id, hr, &m) ||
        hr != 0)
        return 0;
    // type, call id, HRESULT, null text, reference kind, endpoint length, endpoint, object id
    const std::size_t at = 1 + 8 + 4;
    // The endpoint starts at byte 22 (13 + 4 + 1 + 4). With a length of 40 the object id is at 62,
    // and the reply must hold at least 70 bytes.
    if (m.size() < at + 9 || le32(m, at) != 0xFFFFFFFF || m[at + 4] != 1)
        return 0;
    const std::size_t length = le32(m, at + 5);
    return m.size() < at + 9 + length + 8 ? 0 : le64(m, at + 9 + length);
}

bool raw_peer::closed_by_server() {
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0)
            return false;
        char buffer[4096];
        // Bytes still queued, such as the greeting, are dropped until the end shows; a reset
        // connection counts as closed too.
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true;
    }
}

bool raw_peer::read(void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        pollfd poller{m_fd, POLLIN, 0};
        if (::poll(&poller, 1, wait_ms) <= 0)
            return false;
        // A stream may deliver fewer bytes than asked, so the loop goes on until n are in; each
        // wait gets the full timeout anew.
        ssize_t got = ::recv(m_fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Takes over fd. Being non-blocking, SSL_connect returns when it would have to wait for the
// answer.
void hello_and_close(int fd) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = context ? SSL_new(context) : nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The hello goes out first; on a loaded machine the answer may already have been read too.
    if (ssl && SSL_set_fd(ssl, fd) == 1)
        SSL_connect(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
}

greeting greeting_as(unsigned uid, const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string name = std::filesystem::path(path).filename().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path)
        return greeting::unreachable;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    // The strings and the address are ready before the fork because allocating in the child could
    // hang on a lock another thread held. The child changes its group first, as it may not once it
    // has given up root.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork in a process with threads.
        if (::chdir(folder.c_str()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        // A connection closed without a byte also polls readable, so only a byte actually read
        // counts as a greeting.
        const bool greeted = ::poll(&p, 1, 60000) == 1 && ::read(fd, &byte, 1) == 1;
        ::_exit(greeted ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit codes 0 and 1 mean connected, with or without a greeting; 3 and 4, or death by a
    // signal, mean no connection was made.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return greeting::unreachable;
    return WEXITSTATUS(status) == 0 ? greeting::greeted : greeting::none;
}

} // namespace krx::remoting::testing
