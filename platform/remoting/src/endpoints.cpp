// Endpoints: the Unix sockets this process listens on, the connections it opens and accepts, and the
// way activation reaches other processes through them.
#include "runtime_state.h"

// The seam through which activation reaches the servers of this machine.
#include <krx/com/detail/activator.h>

#include <krx/platform/root.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <win/objbase.h>
#include <win/text.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace krx::remoting {

HRESULT hresult_from_errno(int error) {
    return HRESULT_FROM_WIN32(krx::platform::win32_from_errno(error));
}

namespace {

void send_hello(connection& c) {
    writer w;
    const std::string self = c.hello_text();
    w.put_count(self.size());
    w.put_bytes(self.data(), self.size());
    c.send(message_type::hello, w.bytes());
}

std::shared_ptr<connection> adopt(int fd, std::string peer) {
    return runtime::adopt_connection(std::make_shared<connection>(fd, std::move(peer)));
}

} // namespace

std::shared_ptr<connection> runtime::adopt_connection(std::shared_ptr<connection> c) {
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        std::erase_if(s.connections, [](auto& w) { return w.expired(); });
        s.connections.push_back(c);
    }
    send_hello(*c);
    c->start();
    return c;
}

namespace {

// Whether the peer of a socket is a process of this process's own user.
bool peer_is_own_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::geteuid();
}

// The address of the Unix socket at path. A path longer than an address holds (a deep KRX_ROOT) is reached
// through a descriptor of its folder, "/proc/self/fd/N/NAME", kept open while the address lives.
class unix_address {
public:
    explicit unix_address(const std::string& path) {
        m_address.sun_family = AF_UNIX;
        if (path.size() < sizeof m_address.sun_path) {
            std::memcpy(m_address.sun_path, path.c_str(), path.size() + 1);
            m_ok = true;
            return;
        }
        const std::filesystem::path full(path);
        m_folder = ::open(full.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return;
        const std::string via = "/proc/self/fd/" + std::to_string(m_folder) + "/" + full.filename().string();
        if (via.size() >= sizeof m_address.sun_path)
            return;
        std::memcpy(m_address.sun_path, via.c_str(), via.size() + 1);
        m_ok = true;
    }
    ~unix_address() {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    unix_address(const unix_address&) = delete;
    unix_address& operator=(const unix_address&) = delete;

    // False when the path cannot be reached: its name alone is too long, or its folder cannot be opened.
    bool ok() const { return m_ok; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof m_address; }

private:
    sockaddr_un m_address{};
    int m_folder = -1;
    bool m_ok = false;
};

// The process that listens at the other end of a connected Unix socket; 0 when the socket does not tell.
pid_t listener_pid(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.pid > 0 ? cred.pid : 0;
}

// Room for a large call's bytes in the socket, so that a sender seldom waits for its reader mid-message.
void widen_send_buffer(int fd) {
    const int bytes = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

} // namespace

// A socket connected to path, or -1.
int connect_socket(const std::string& path) {
    const unix_address address(path);
    if (!address.ok())
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, address.get(), address.size());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    widen_send_buffer(fd);
    return fd;
}

namespace {

// Runs until the listener is shut down, then closes it.
void accept_loop(int listener, peers who) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
                errno == ENOBUFS || errno == ENOMEM) {
                if (errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ::close(listener);
            return;
        }
        // The socket's mode keeps other users out already; the check holds also against a user that may
        // connect anyway (the superuser), so that no other user reaches an object.
        if (who == peers::own_user && !peer_is_own_user(fd)) {
            ::close(fd);
            continue;
        }
        widen_send_buffer(fd);
        auto c = std::make_shared<connection>(fd, std::string{});
        if (c->admit_user())
            runtime::adopt_connection(std::move(c));
    }
}

// Whom the process's own endpoint is for: its folder follows, fixed with the endpoint at its first use.
std::atomic<peers> g_self_peers{peers::own_user};

// The folder of the endpoints of processes that listen for every user, and the one of this user's.
std::filesystem::path root_folder() {
    return std::filesystem::absolute(krx::platform::krx_root()).lexically_normal();
}

std::filesystem::path shared_folder() {
    return root_folder() / "run" / "remoting";
}

std::filesystem::path folder_of(peers who) {
    return who == peers::every_user ? shared_folder()
                                    : root_folder() / "users" / std::to_string(::geteuid()) / "remoting";
}

// Makes the folder of a socket that who may connect to: the shared one 0755 and this user's, reachable by
// every user; this user's own 0700 (made and checked as the user's); another folder as it comes.
HRESULT prepare_folder(const std::filesystem::path& folder, peers who) {
    if (folder == folder_of(peers::own_user)) {
        if (krx::platform::make_user_folder("remoting").empty())
            return hresult_from_errno(errno);
        return S_OK;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return hresult_from_errno(ec.value());
    if (who != peers::every_user)
        return S_OK;
    // Every user must be able to reach a socket in the folder, and none but this one place one there.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return hresult_from_errno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return E_ACCESSDENIED;
    if (::chmod(folder.c_str(), 0755) != 0)
        return hresult_from_errno(errno);
    // Where the clients of every user make their own folders, whether or not they may write KRX_ROOT, with
    // the service's own among them from its first start. The service's sockets do not need it.
    if (folder == shared_folder())
        krx::platform::make_users_folder();
    return S_OK;
}

// Binds and listens at path with the mode of who; the socket, or -1 with error set.
int open_listener(const std::string& path, peers who, HRESULT& error) {
    error = prepare_folder(std::filesystem::path(path).parent_path(), who);
    if (FAILED(error))
        return -1;
    const unix_address address(path);
    if (!address.ok()) {
        error = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = hresult_from_errno(errno);
        return -1;
    }
    // The mode is set on the path before anyone can connect: bound under a umask that admits nobody
    // else, then widened when every user may connect.
    const mode_t mode = who == peers::every_user ? 0666 : 0600;
    const mode_t old_mask = ::umask(0177);
    const bool bound = ::bind(fd, address.get(), address.size()) == 0;
    const int bind_error = errno;
    ::umask(old_mask);
    if (!bound || ::chmod(path.c_str(), mode) != 0 || ::listen(fd, 64) != 0) {
        error = hresult_from_errno(bound ? errno : bind_error);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace runtime {

const std::string& self_endpoint() {
    // Fixed at first use; KRX_ROOT is set before a process makes or serves its first call, and a process
    // that listens for every user says so before. Never destroyed: readers may still use it while the
    // process exits.
    static const std::string& endpoint =
        *new std::string(endpoint_path_of(static_cast<unsigned long>(::getpid()), g_self_peers.load()));
    return endpoint;
}

bool is_endpoint_path(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    const std::string digits = name.substr(0, name.find('.'));
    if (name != digits + ".sock" || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::filesystem::path folder = p.parent_path();
    if (folder == shared_folder())
        return true;
    // users/<uid>/remoting of any user: a peer in a user namespace names its folder by its own uid there.
    const std::filesystem::path user = folder.parent_path();
    const std::string uid = user.filename().string();
    return folder.filename() == "remoting" && user.parent_path() == root_folder() / "users" && !uid.empty() &&
           uid.find_first_not_of("0123456789") == std::string::npos;
}

bool is_endpoint_of(const std::string& path, unsigned long pid) {
    return is_endpoint_path(path) && std::filesystem::path(path).filename() == std::to_string(pid) + ".sock";
}

std::shared_ptr<connection> connect_to(const std::string& endpoint) {
    HRESULT why = S_OK;
    return connect_to(endpoint, why);
}

std::shared_ptr<connection> open_connection_to(const std::string& endpoint) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (auto& w : s.connections) {
        auto c = w.lock();
        if (c && !c->closed() && c->named() && c->peer_endpoint() == endpoint)
            return c;
    }
    return nullptr;
}

std::shared_ptr<connection> open_connection_to_process(pid_t pid) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (auto& w : s.connections) {
        auto c = w.lock();
        if (c && !c->closed() && !c->remote() && c->named() && c->peer_pid() == pid &&
            is_endpoint_of(c->peer_endpoint(), static_cast<unsigned long>(pid)))
            return c;
    }
    return nullptr;
}

std::shared_ptr<connection> connect_to(const std::string& endpoint, HRESULT& why) {
    if (auto c = open_connection_to(endpoint))
        return c;
    if (endpoint.starts_with(tls_prefix))
        return connect_tls(endpoint, why);
    why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    int fd = connect_socket(endpoint);
    return fd < 0 ? nullptr : adopt(fd, endpoint);
}

} // namespace runtime

// The public calls.

std::string endpoint_path() {
    return runtime::self_endpoint();
}

std::string endpoint_path_of(unsigned long pid, peers who) {
    return (folder_of(who) / (std::to_string(pid) + ".sock")).string();
}

HRESULT listen(peers who) {
    if (who == peers::every_user)
        g_self_peers.store(who);
    const std::string path = runtime::self_endpoint();
    // A process that named its objects by its user's own folder cannot move them to the shared one.
    if (who == peers::every_user && path != endpoint_path_of(static_cast<unsigned long>(::getpid()), who))
        return E_UNEXPECTED;
    auto& s = the();
    std::lock_guard guard(s.lock);
    if (s.listener >= 0)
        return S_OK;
    // A socket left by an earlier process of this pid is stale.
    ::unlink(path.c_str());
    HRESULT hr = S_OK;
    int fd = open_listener(path, who, hr);
    if (fd < 0)
        return hr;
    s.listener = fd;
    std::thread(accept_loop, fd, who).detach();
    return S_OK;
}

std::string class_endpoint_path(REFGUID id, peers who) {
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return (folder_of(who) / (krx::platform::to_utf8(text) + ".sock")).string();
}

HRESULT listen_at(const std::string& path, peers who) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (auto& [named, fd] : s.named_listeners) {
        if (named == path)
            return S_OK;
    }
    // A socket at the path that takes connections belongs to a running server; one that refuses them
    // was left by a server that ended.
    if (const int probe = connect_socket(path); probe >= 0) {
        ::close(probe);
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    }
    ::unlink(path.c_str());
    HRESULT hr = S_OK;
    int fd = open_listener(path, who, hr);
    if (fd < 0)
        return hr;
    s.named_listeners.emplace_back(path, fd);
    std::thread(accept_loop, fd, who).detach();
    return S_OK;
}

void stop_listening() {
    auto& s = the();
    std::lock_guard guard(s.lock);
    // Shutting a listener down ends its accept loop, which closes it.
    for (auto& [path, fd] : s.named_listeners) {
        ::unlink(path.c_str());
        ::shutdown(fd, SHUT_RDWR);
    }
    s.named_listeners.clear();
    if (s.listener >= 0) {
        ::unlink(runtime::self_endpoint().c_str());
        ::shutdown(s.listener, SHUT_RDWR);
        s.listener = -1;
    }
    runtime::stop_tls_listening();
}

void stop_listening_at(const std::string& path) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (auto it = s.named_listeners.begin(); it != s.named_listeners.end(); ++it)
        if (it->first == path) {
            ::unlink(path.c_str());
            ::shutdown(it->second, SHUT_RDWR);
            s.named_listeners.erase(it);
            return;
        }
}

HRESULT get_class_object(const std::string& endpoint, REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::shared_ptr<connection> c;
    HRESULT why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (runtime::is_endpoint_path(endpoint) || endpoint.starts_with(tls_prefix)) {
        c = runtime::connect_to(endpoint, why);
    } else if (const int fd = connect_socket(endpoint); fd >= 0) {
        // A well-known endpoint: the socket's credentials name the process listening there. A connection
        // already open to that process carries the call, so that a client keeps one connection to a
        // server however many objects it activates; otherwise the new socket becomes that connection,
        // named by its greeting (the process's own endpoint, checked against its credentials).
        if (const pid_t pid = listener_pid(fd); pid > 0)
            c = runtime::open_connection_to_process(pid);
        if (c)
            ::close(fd);
        else
            c = adopt(fd, std::string());
    }
    if (!c)
        return why;
    writer args;
    args.put(clsid);
    args.put(iid);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    HRESULT hr =
        runtime::call(c, process_object_id, IID_IUnknown, slot_get_class_object, args.bytes(), reply, offset);
    if (FAILED(hr))
        return hr;
    reader in(reply.data() + offset, reply.size() - offset, c.get());
    in.get_interface(iid, object);
    if (!in.finish() || FAILED(in.call_status())) {
        if (*object)
            static_cast<IUnknown*>(*object)->Release();
        *object = nullptr;
        if (!in.ok()) {
            c->close();
            return HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
        }
        return in.call_status();
    }
    return *object ? hr : E_UNEXPECTED;
}

std::size_t connection_count() {
    auto& s = the();
    std::lock_guard guard(s.lock);
    std::size_t n = 0;
    for (auto& w : s.connections) {
        auto c = w.lock();
        n += c && !c->closed();
    }
    return n;
}

} // namespace krx::remoting

namespace {

// How activation reaches server processes through this runtime; COM takes it from the entry point below.
const krx::com::detail::server_connector g_server_connector{
    [](REFGUID id, bool service) {
        return krx::remoting::class_endpoint_path(id, service ? krx::remoting::peers::every_user
                                                              : krx::remoting::peers::own_user);
    },
    [](const std::string& endpoint, REFCLSID clsid, REFIID iid, void** object) {
        return krx::remoting::get_class_object(endpoint, clsid, iid, object);
    },
    [](std::u16string_view host, REFCLSID clsid, REFIID iid, void** object) {
        return krx::remoting::get_class_object_on_host(krx::platform::to_utf8(host), clsid, iid, object);
    },
    [](std::thread::id thread) { return krx::remoting::runtime::cancel_call_of(thread); }};

} // namespace

extern "C" const krx::com::detail::server_connector* krx_remoting_server_connector() {
    return &g_server_connector;
}
