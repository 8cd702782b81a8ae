// TLS 1.3 over TCP: the settings, the stream, the handshakes with their time-outs, the listener and the
// connecting side.
#include "runtime.h"
#include "stream.h"

#include <krx/platform/blocking.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <win/registry.h>
#include <win/text.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace krx::remoting {

namespace {

using clock = std::chrono::steady_clock;

constexpr auto connect_limit = std::chrono::seconds(5);
constexpr auto handshake_limit = std::chrono::seconds(10);
// Handshakes in progress at once, and from one peer address (an IPv6 peer: its /64), so that silent peers
// of one address cannot hold up the clients of the others; a connection beyond them is closed at once.
constexpr int max_handshakes = 256;
constexpr int max_handshakes_per_address = 8;
// The user that calls from a server run as on the client's side.
constexpr std::uint32_t overflow_id = 65534;

constexpr const char16_t* settings_key = u"Software\\Tarnwick\\KRX\\3.0\\Remoting";

HRESULT hresult_from_errno(int error) {
    return HRESULT_FROM_WIN32(krx::platform::win32_from_errno(error));
}

// OpenSSL's reason for the last failure of this thread, for a trace line; the queue is emptied.
std::string ssl_reason() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(": ") + text;
}

// A REG_SZ or REG_DWORD of an open key; false when it is not there.
bool read_text(HKEY key, const char16_t* name, std::string& value) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    value = krx::platform::to_utf8(text);
    return !value.empty();
}

bool read_dword(HKEY key, const char16_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

struct key_holder {
    HKEY key = nullptr;
    ~key_holder() {
        if (key)
            RegCloseKey(key);
    }
};

// The values of the Remoting key under root; those that are missing are left as they are. False when a
// Port is there that is no port number (it is then left as it is).
bool read_key(HKEY root, tls_settings& settings, bool with_port) {
    key_holder k;
    if (RegOpenKeyExW(root, settings_key, 0, KEY_READ, &k.key) != ERROR_SUCCESS)
        return true;
    read_text(k.key, u"Certificate", settings.certificate);
    read_text(k.key, u"PrivateKey", settings.private_key);
    read_text(k.key, u"CertificateAuthority", settings.certificate_authority);
    if (!with_port || RegQueryValueExW(k.key, u"Port", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    DWORD port = 0;
    if (!read_dword(k.key, u"Port", port) || port == 0 || port > 65535)
        return false;
    settings.port = static_cast<unsigned short>(port);
    return true;
}

unsigned short machine_port() {
    tls_settings settings;
    read_key(HKEY_LOCAL_MACHINE, settings, true);
    return settings.port;
}

// The only subject common name of a certificate, as UTF-8; false when there is not exactly one.
bool common_name(X509* certificate, std::string& name) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (!subject)
        return false;
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0)
        return false;
    unsigned char* text = nullptr;
    int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length <= 0)
        return false;
    name.assign(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return name.find('\0') == std::string::npos;
}

// The uid and groups (primary first) of the user name; false when the machine has no such user.
bool find_user(const std::string& name, uid_t& uid, std::vector<std::uint32_t>& gids) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    uid = found->pw_uid;
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(name.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        // count now holds the number needed.
        groups.resize(static_cast<std::size_t>(count) + 1);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    gids.assign(1, found->pw_gid);
    for (gid_t group : groups) {
        if (group != found->pw_gid)
            gids.push_back(group);
    }
    return true;
}

bool certificate_user(X509* certificate, uid_t& uid, std::vector<std::uint32_t>& gids) {
    std::string name;
    return certificate && common_name(certificate, name) && find_user(name, uid, gids);
}

// The chain must verify, and the client's certificate must name a user of this machine, or the handshake
// fails with an alert that the client sees.
int verify_client(int ok, X509_STORE_CTX* store) {
    if (!ok || X509_STORE_CTX_get_error_depth(store) != 0)
        return ok;
    uid_t uid = 0;
    std::vector<std::uint32_t> gids;
    if (certificate_user(X509_STORE_CTX_get_current_cert(store), uid, gids))
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

using context_ptr = std::shared_ptr<SSL_CTX>;

// OpenSSL's state must outlive the process's exit: reader threads may still be in a read while it exits.
void initialize_openssl() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

// A context with settings' files, for a server (certificate, key and authority all needed) or a client
// (its own certificate and key optional). Null with the reason in error.
context_ptr make_context(const tls_settings& settings, bool server, std::string& error) {
    initialize_openssl();
    if (settings.certificate_authority.empty() ||
        (server && (settings.certificate.empty() || settings.private_key.empty()))) {
        error = server ? "Certificate, PrivateKey and CertificateAuthority must all be set"
                       : "no CertificateAuthority is set";
        return nullptr;
    }
    if (settings.certificate.empty() != settings.private_key.empty()) {
        error = "Certificate and PrivateKey must be set together";
        return nullptr;
    }
    if (!settings.private_key.empty()) {
        struct stat info {};
        if (::stat(settings.private_key.c_str(), &info) != 0) {
            error = "cannot read the private key file " + settings.private_key + ": " + std::strerror(errno);
            return nullptr;
        }
        if (info.st_mode & (S_IRWXG | S_IRWXO)) {
            error = "the private key file " + settings.private_key +
                    " is open to group or others; it must be readable by its owner only (mode 0600)";
            return nullptr;
        }
    }
    ERR_clear_error();
    context_ptr context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()), SSL_CTX_free);
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) != 1) {
        error = "cannot make a TLS context" + ssl_reason();
        return nullptr;
    }
    if (!settings.certificate.empty()) {
        if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certificate.c_str()) != 1) {
            error = "cannot load the certificate " + settings.certificate + ssl_reason();
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(context.get(), settings.private_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(context.get()) != 1) {
            error =
                "cannot load the private key " + settings.private_key + " for the certificate" + ssl_reason();
            return nullptr;
        }
    }
    if (SSL_CTX_load_verify_locations(context.get(), settings.certificate_authority.c_str(), nullptr) != 1) {
        error = "cannot load the certificate authority " + settings.certificate_authority + ssl_reason();
        return nullptr;
    }
    if (server) {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_client);
        // Connections are long-lived; no session is resumed.
        SSL_CTX_set_num_tickets(context.get(), 0);
        SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    } else {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    }
    return context;
}

// Bytes that a stream's reading thread received from the socket outside the SSL object's lock, for
// OpenSSL to take under it. Only the reading thread adds bytes and moves them.
struct received_bytes {
    static constexpr std::size_t capacity = 2 * (16 * 1024 + 512); // two of the largest records
    std::array<char, capacity> bytes;
    std::size_t begin = 0; // [begin, end) received and not yet taken
    std::size_t end = 0;
};

// The socket under an SSL object, and once the handshake is done the bytes its stream received for it.
struct socket_bio {
    int fd;
    received_bytes* received = nullptr;
};

int socket_of(BIO* bio) {
    return static_cast<socket_bio*>(BIO_get_data(bio))->fd;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the peer is gone; this one sends
// with MSG_NOSIGNAL, so that a peer that closes fails the write instead of ending the process. It never
// waits: the writer waits for the socket outside the SSL object's lock.
int socket_write(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const int fd = socket_of(bio);
    ssize_t n;
    do
        n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int socket_read(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    auto* socket = static_cast<socket_bio*>(BIO_get_data(bio));
    if (received_bytes* in = socket->received) {
        const std::size_t n = std::min(in->end - in->begin, static_cast<std::size_t>(size));
        if (n == 0) {
            BIO_set_retry_read(bio);
            return -1;
        }
        std::memcpy(data, in->bytes.data() + in->begin, n);
        in->begin += n;
        return static_cast<int>(n);
    }
    ssize_t n;
    do
        n = ::recv(socket->fd, data, static_cast<std::size_t>(size), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_read(bio);
    else if (n == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(n);
}

long socket_control(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default:
        return 0;
    }
}

int socket_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int socket_destroy(BIO* bio) {
    delete static_cast<socket_bio*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

// Puts fd (which the caller keeps and closes) under ssl for both directions.
bool attach_socket(SSL* ssl, int fd) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "krx socket");
        if (m && (BIO_meth_set_write(m, socket_write) != 1 || BIO_meth_set_read(m, socket_read) != 1 ||
                  BIO_meth_set_ctrl(m, socket_control) != 1 || BIO_meth_set_create(m, socket_create) != 1 ||
                  BIO_meth_set_destroy(m, socket_destroy) != 1)) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_data(bio, new socket_bio{fd});
    SSL_set_bio(ssl, bio, bio);
    return true;
}

// Waits until fd is ready for what err asks, at most until deadline (none: for ever); false on time-out.
bool wait_for(int fd, int err, std::optional<clock::time_point> deadline) {
    pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
        int timeout = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
            if (left <= 0)
                return false;
            timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        int rc = ::poll(&p, 1, timeout);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// A TLS connection over a socket. OpenSSL allows one call on an SSL object at a time, so every call is
// made under one lock, and the waits for the socket outside it: the reader waiting for data does not hold
// up a writer. The reader receives into a buffer of its own outside the lock, as much as has arrived at
// once; OpenSSL takes the bytes from there (reading ahead), so a message costs one receive.
class tls_stream final : public byte_stream {
public:
    // ssl has done its handshake over fd through attach_socket.
    tls_stream(SSL* ssl, int fd) : m_ssl(ssl), m_fd(fd) {
        SSL_set_read_ahead(m_ssl, 1);
        static_cast<socket_bio*>(BIO_get_data(SSL_get_rbio(m_ssl)))->received = &m_received;
        // The reader blocks in its receive; sends never block (socket_write).
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ~tls_stream() override {
        SSL_free(m_ssl);
        ::close(m_fd);
    }
    tls_stream(const tls_stream&) = delete;
    tls_stream& operator=(const tls_stream&) = delete;

    bool write(iovec* parts, int count, const std::function<void()>& before_wait) override {
        // One record per message where it fits; the buffer is kept for the next message (writers are
        // serialised).
        std::vector<char>& buffer = m_out;
        buffer.clear();
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<const char*>(parts[i].iov_base);
            buffer.insert(buffer.end(), p, p + parts[i].iov_len);
        }
        std::size_t done = 0;
        bool waited = false;
        while (done < buffer.size()) {
            if (m_shut.load())
                return false;
            int err = 0;
            {
                std::lock_guard guard(m_lock);
                ERR_clear_error();
                int n = SSL_write(m_ssl, buffer.data() + done,
                                  static_cast<int>(std::min<std::size_t>(buffer.size() - done, INT_MAX)));
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                err = SSL_get_error(m_ssl, n);
            }
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                return false;
            if (before_wait && !waited) {
                before_wait();
                waited = true;
            }
            if (!wait_for(m_fd, err, std::nullopt))
                return false;
        }
        return true;
    }

    std::size_t read_some(void* data, std::size_t size) override {
        for (;;) {
            if (m_shut.load())
                return 0;
            int err = 0;
            std::size_t free_from = 0;
            {
                std::lock_guard guard(m_lock);
                ERR_clear_error();
                int n = SSL_read(m_ssl, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
                if (n > 0)
                    return static_cast<std::size_t>(n);
                err = SSL_get_error(m_ssl, n);
                if (err == SSL_ERROR_WANT_READ) {
                    // OpenSSL took what was received; room for more.
                    received_bytes& in = m_received;
                    if (in.begin == in.end) {
                        in.begin = in.end = 0;
                    } else if (in.end == in.capacity) {
                        std::memmove(in.bytes.data(), in.bytes.data() + in.begin, in.end - in.begin);
                        in.end -= in.begin;
                        in.begin = 0;
                    }
                    free_from = in.end;
                }
            }
            if (err == SSL_ERROR_WANT_READ) {
                if (free_from == m_received.capacity)
                    return 0;
                ssize_t got;
                do
                    got =
                        ::recv(m_fd, m_received.bytes.data() + free_from, m_received.capacity - free_from, 0);
                while (got < 0 && errno == EINTR);
                if (got <= 0)
                    return 0;
                std::lock_guard guard(m_lock);
                m_received.end += static_cast<std::size_t>(got);
                continue;
            }
            if (err != SSL_ERROR_WANT_WRITE || !wait_for(m_fd, err, std::nullopt))
                return 0;
        }
    }

    void shut_down() override {
        m_shut = true;
        ::shutdown(m_fd, SHUT_RDWR);
    }

    int fd() const override { return m_fd; }

    bool has_buffered() override {
        std::lock_guard guard(m_lock);
        return SSL_has_pending(m_ssl) == 1 || m_received.begin != m_received.end;
    }

private:
    SSL* m_ssl;
    int m_fd;
    std::mutex m_lock;
    received_bytes m_received; // its bytes under m_lock, apart from the free room the reader receives into
    std::vector<char> m_out;   // the message being written
    std::atomic<bool> m_shut{false};
};

enum class handshake { done, refused, failed };

// Runs step (accept, connect or the first read) until it completes or the deadline passes. refused: a TLS
// failure (a certificate refused by either side, no common protocol); failed: the socket ended or the time
// ran out.
// A client's handshake (own) waits as its thread waits in its calls (runtime::wait_socket).
template <class Step>
handshake drive(SSL* ssl, int fd, clock::time_point deadline, Step step, bool own = false) {
    for (;;) {
        ERR_clear_error();
        int n = step();
        if (n > 0)
            return handshake::done;
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const bool ready =
                own ? runtime::wait_socket(fd, err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline)
                    : wait_for(fd, err, deadline);
            if (!ready)
                return handshake::failed;
            continue;
        }
        ERR_clear_error();
        return err == SSL_ERROR_SSL ? handshake::refused : handshake::failed;
    }
}

bool set_non_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

// The address a peer's handshakes are counted under: an IPv4 address, or the /64 of an IPv6 one (a host
// commonly has a whole /64 to choose from).
std::string handshake_key(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    in6_addr in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
        ::inet_ntop(AF_INET, &in6.s6_addr[12], text, sizeof text);
        return text;
    }
    std::memset(&in6.s6_addr[8], 0, 8);
    ::inet_ntop(AF_INET6, &in6, text, sizeof text);
    return std::string(text) + "/64";
}

// Closes a refused peer's socket after giving its alert time to leave: what the peer sent and was not read
// would otherwise reset the connection, and the alert with it.
void close_refused(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[512];
    auto deadline = clock::now() + std::chrono::milliseconds(500);
    while (wait_for(fd, SSL_ERROR_WANT_READ, deadline)) {
        ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    ::close(fd);
}

// The listener: one per process.
struct listener_state {
    std::mutex lock;
    int fd = -1;
    unsigned short port = 0;
    std::atomic<std::uint64_t> serial{0};
    // The handshakes in progress, in all and by handshake_key.
    std::mutex slots_lock;
    int handshakes = 0;
    std::map<std::string, int> handshakes_of;
};

listener_state& listening() {
    static auto* s = new listener_state;
    return *s;
}

bool take_handshake_slot(const std::string& key) {
    auto& s = listening();
    std::lock_guard guard(s.slots_lock);
    int& of_key = s.handshakes_of[key];
    if (s.handshakes >= max_handshakes || of_key >= max_handshakes_per_address) {
        if (of_key == 0)
            s.handshakes_of.erase(key);
        return false;
    }
    ++of_key;
    ++s.handshakes;
    return true;
}

void release_handshake_slot(const std::string& key) {
    auto& s = listening();
    std::lock_guard guard(s.slots_lock);
    --s.handshakes;
    auto it = s.handshakes_of.find(key);
    if (it != s.handshakes_of.end() && --it->second <= 0)
        s.handshakes_of.erase(it);
}

// Authenticates one accepted peer and, when it passes, makes it a connection.
void accept_peer(int fd, context_ptr context, std::string peer_address, std::string slot) {
    auto& s = listening();
    SSL* ssl = set_non_blocking(fd) ? SSL_new(context.get()) : nullptr;
    if (!ssl || !attach_socket(ssl, fd)) {
        SSL_free(ssl);
        ::close(fd);
        release_handshake_slot(slot);
        return;
    }
    handshake result = drive(ssl, fd, clock::now() + handshake_limit, [&] { return SSL_accept(ssl); });
    uid_t uid = 0;
    std::vector<std::uint32_t> gids;
    if (result == handshake::done) {
        X509* certificate = SSL_get1_peer_certificate(ssl);
        if (!certificate || SSL_get_verify_result(ssl) != X509_V_OK ||
            !certificate_user(certificate, uid, gids))
            result = handshake::refused;
        X509_free(certificate);
    }
    release_handshake_slot(slot);
    if (result != handshake::done) {
        SSL_free(ssl);
        if (result == handshake::refused)
            close_refused(fd);
        else
            ::close(fd);
        return;
    }
    std::string name = std::string(tls_incoming_prefix) + peer_address + "#" + std::to_string(++s.serial);
    auto c = std::make_shared<connection>(std::make_unique<tls_stream>(ssl, fd), std::move(name), uid,
                                          std::move(gids));
    if (c->admit_user())
        runtime::adopt_connection(std::move(c));
}

void accept_loop(int listener, context_ptr context) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ::close(listener);
            return;
        }
        // Each handshake on a thread of its own, so that a slow or silent peer holds up nobody else.
        std::string slot = handshake_key(reinterpret_cast<sockaddr*>(&address));
        if (!take_handshake_slot(slot)) {
            ::close(fd);
            continue;
        }
        std::string peer = address_text(reinterpret_cast<sockaddr*>(&address));
        try {
            std::thread(accept_peer, fd, context, std::move(peer), slot).detach();
        } catch (const std::system_error&) {
            release_handshake_slot(slot);
            ::close(fd);
        }
    }
}

// A TCP socket connected to host:port within the connect limit, or -1 with why set.
int connect_tcp(const std::string& host, unsigned short port, HRESULT& why) {
    why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return -1;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    auto deadline = clock::now() + connect_limit;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (!set_non_blocking(fd)) {
            ::close(fd);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS && runtime::wait_socket(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t length = sizeof error;
            rc = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
        }
        if (rc == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

// host and port of "tls:<host>:<port>"; false when it is not one.
bool parse_endpoint(const std::string& endpoint, std::string& host, unsigned short& port) {
    if (!endpoint.starts_with(tls_prefix))
        return false;
    std::string rest = endpoint.substr(tls_prefix.size());
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size() || rest.size() - colon > 6)
        return false;
    unsigned long value = 0;
    for (char c : rest.substr(colon + 1)) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    host = rest.substr(0, colon);
    if (host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = static_cast<unsigned short>(value);
    return !host.empty();
}

} // namespace

HRESULT read_server_settings(tls_settings& settings, std::string& error) {
    const bool port_ok = read_key(HKEY_LOCAL_MACHINE, settings, true);
    int set = !settings.certificate.empty() + !settings.private_key.empty() +
              !settings.certificate_authority.empty();
    if (set == 0)
        return S_FALSE;
    if (set < 3) {
        error = "Certificate, PrivateKey and CertificateAuthority must all be set";
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    if (!port_ok) {
        error = "Port must be a REG_DWORD from 1 to 65535";
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return S_OK;
}

HRESULT listen_tls(const tls_settings& settings, std::string& error, unsigned short* bound_port) {
    auto& s = listening();
    std::lock_guard guard(s.lock);
    if (s.fd >= 0) {
        if (bound_port)
            *bound_port = s.port;
        return S_OK;
    }
    context_ptr context = make_context(settings, true, error);
    if (!context)
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    addrinfo hints{};
    hints.ai_family = settings.address.empty() ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(settings.port);
    int rc = ::getaddrinfo(settings.address.empty() ? nullptr : settings.address.c_str(), service.c_str(),
                           &hints, &found);
    if (rc != 0 && settings.address.empty()) {
        // No IPv6 on the machine: every IPv4 address.
        hints.ai_family = AF_INET;
        rc = ::getaddrinfo(nullptr, service.c_str(), &hints, &found);
    }
    if (rc != 0) {
        error = "cannot resolve the address " + settings.address + ": " + ::gai_strerror(rc);
        return HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return hresult_from_errno(errno);
    }
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (found->ai_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        int bind_error = errno;
        error = "cannot listen on port " + service + ": " + std::strerror(bind_error);
        ::close(fd);
        return hresult_from_errno(bind_error);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    s.port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    s.fd = fd;
    if (bound_port)
        *bound_port = s.port;
    std::thread(accept_loop, fd, std::move(context)).detach();
    return S_OK;
}

std::string tls_endpoint(const std::string& host, unsigned short port) {
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls_prefix) + name + ":" + std::to_string(port);
}

HRESULT get_class_object_on_host(const std::string& host, REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (host.empty())
        return E_INVALIDARG;
    return get_class_object(tls_endpoint(host, machine_port()), clsid, iid, object);
}

namespace runtime {

std::uint32_t connections_per_user_setting() {
    key_holder k;
    DWORD value = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settings_key, 0, KEY_READ, &k.key) != ERROR_SUCCESS ||
        !read_dword(k.key, u"MaxConnectionsPerUser", value) || value == 0)
        return default_connections_per_user;
    return value;
}

void stop_tls_listening() {
    auto& s = listening();
    std::lock_guard guard(s.lock);
    if (s.fd >= 0) {
        // The accept loop sees the end and closes it.
        ::shutdown(s.fd, SHUT_RDWR);
        s.fd = -1;
    }
}

std::shared_ptr<connection> connect_tls(const std::string& endpoint, HRESULT& why) {
    why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    std::string host;
    unsigned short port = 0;
    if (!parse_endpoint(endpoint, host, port))
        return nullptr;
    // The user's own certificate, and the authority of the user or else of the machine.
    tls_settings settings;
    read_key(HKEY_LOCAL_MACHINE, settings, false);
    settings.certificate.clear();
    settings.private_key.clear();
    read_key(HKEY_CURRENT_USER, settings, false);
    std::string error;
    context_ptr context = make_context(settings, false, error);
    if (!context) {
        why = E_ACCESSDENIED;
        return nullptr;
    }
    krx::platform::blocking_region blocking;
    int fd = connect_tcp(host, port, why);
    if (fd < 0)
        return nullptr;
    SSL* ssl = SSL_new(context.get());
    if (!ssl || !attach_socket(ssl, fd)) {
        SSL_free(ssl);
        ::close(fd);
        return nullptr;
    }
    // The server's certificate must name the host as it was asked for: an address, or a name.
    in6_addr any{};
    const bool literal =
        ::inet_pton(AF_INET, host.c_str(), &any) == 1 || ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
    const bool named =
        literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                : SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    auto deadline = clock::now() + handshake_limit;
    handshake result = named ? drive(
                                   ssl, fd, deadline, [&] { return SSL_connect(ssl); }, true)
                             : handshake::refused;
    // The server decides on this side's certificate after the client finished: its greeting, or its
    // refusal, is the first thing to come.
    char first = 0;
    if (result == handshake::done)
        result = drive(
            ssl, fd, deadline, [&] { return SSL_peek(ssl, &first, 1); }, true);
    if (result != handshake::done) {
        SSL_free(ssl);
        ::close(fd);
        if (result == handshake::refused)
            why = E_ACCESSDENIED;
        return nullptr;
    }
    std::vector<std::uint32_t> nobody{overflow_id};
    return adopt_connection(
        std::make_shared<connection>(std::make_unique<tls_stream>(ssl, fd), endpoint, overflow_id, nobody));
}

} // namespace runtime

} // namespace krx::remoting
