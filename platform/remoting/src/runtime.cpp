// The process-wide state of remoting: the endpoint, open connections, exported objects, proxy managers,
// the calls waiting on logical threads, and the serving of incoming calls.
#include "runtime.h"

#include "bound_thread.h"
#include "ole.h"
#include "standard.h"

// The seam through which activation reaches the servers of this machine.
#include "../../com/src/activator.h"
#include "../../com/src/registry_key.h"

#include <krx/com/ptr.h>
#include <krx/platform/blocking.h>
#include <krx/platform/caller.h>
#include <krx/platform/root.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/text.h>
#include <win/threadpool.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace krx::remoting {

namespace {

// A reference a holder set aside for a third process: counted among the holder's until claimed.
struct handed_ref {
    connection* holder;
    std::string receiver; // the local process endpoint that may claim it; empty: whoever shows the token
};

struct export_entry {
    IUnknown* identity; // one reference while any peer holds one
    std::map<connection*, std::uint32_t> held;
    std::shared_ptr<bound_thread> bound; // the thread that serves its calls; null: the pool
    std::map<hand_on_token, handed_ref> handed;
};

// Forgets the tokens of holder, whose references are gone.
void forget_handed(export_entry& entry, const connection* holder) {
    std::erase_if(entry.handed, [&](const auto& h) { return h.second.holder == holder; });
}

// Every member is guarded by lock, apart from the interface table (its own lock). Never destroyed, so
// reader threads may still run while the process exits.
struct state {
    std::mutex lock;
    int listener = -1;
    // The well-known endpoints listened on besides the process's own: path and socket.
    std::vector<std::pair<std::string, int>> named_listeners;
    std::vector<std::weak_ptr<connection>> connections;
    std::unordered_map<std::uint64_t, export_entry> exports;
    std::unordered_map<IUnknown*, std::uint64_t> export_ids;
    std::uint64_t next_oid = 1;
    std::map<std::pair<std::string, std::uint64_t>, proxy_manager*> proxies;
    std::unordered_map<std::uint64_t, call_waiter*> waiting; // logical thread id -> innermost waiter
    std::atomic<std::uint64_t> next_call_id{1};

    std::mutex interface_lock;
    std::map<std::vector<std::uint8_t>, interface_entry> interfaces;
};

// Whether the peer of holder holds a reference on the export, over holder or over another connection of
// the same process (two local processes may each have opened one to the other).
bool holds(const export_entry& entry, const connection& holder) {
    for (const auto& [c, count] : entry.held) {
        if (count == 0)
            continue;
        if (c == &holder)
            return true;
        if (!holder.remote() && !c->remote() && holder.named() && c->named() &&
            c->peer_endpoint() == holder.peer_endpoint())
            return true;
    }
    return false;
}

state& the() {
    static auto* s = new state;
    return *s;
}

// The server's lock hooks: every exported object holds one lock on the process.
std::atomic<void (*)()> g_lock_server{nullptr};
std::atomic<void (*)()> g_unlock_server{nullptr};

void lock_server() {
    if (auto hook = g_lock_server.load())
        hook();
}

void unlock_server() {
    if (auto hook = g_unlock_server.load())
        hook();
}

std::vector<std::uint8_t> key_of(const IID& iid) {
    auto* p = reinterpret_cast<const std::uint8_t*>(&iid);
    return {p, p + sizeof(IID)};
}

thread_local std::uint64_t t_logical_thread = 0;
thread_local bool t_registering_standard = false;

std::uint64_t logical_thread() {
    if (t_logical_thread == 0) {
        // Unique among the live processes of the machine: the pid, and a count within the process.
        static std::atomic<std::uint32_t> counter{0};
        t_logical_thread = (std::uint64_t(::getpid()) << 32) | ++counter;
    }
    return t_logical_thread;
}

HRESULT hresult_from_errno(int error) {
    return HRESULT_FROM_WIN32(krx::platform::win32_from_errno(error));
}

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
    return fd;
}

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
        auto c = std::make_shared<connection>(fd, std::string{});
        if (c->admit_user())
            runtime::adopt_connection(std::move(c));
    }
}

// Binds and listens at path with the mode of who; the socket, or -1 with error set.
int open_listener(const std::string& path, peers who, HRESULT& error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = hresult_from_errno(ec.value());
        return -1;
    }
    // Every user must be able to reach a socket in the folder.
    if (who == peers::every_user && ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755) != 0) {
        error = hresult_from_errno(errno);
        return -1;
    }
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

void set_remote_error(const std::u16string* description) {
    if (!description) {
        SetErrorInfo(0, nullptr);
        return;
    }
    krx::com::com_ptr<ICreateErrorInfo> info;
    if (FAILED(CreateErrorInfo(info.put())))
        return;
    info->SetDescription(description->c_str());
    if (auto error = info.as<IErrorInfo>())
        SetErrorInfo(0, error.get());
}

// The calls the process itself answers (object id 0).
bool serve_process_call(ULONG slot, reader& in, writer& out, HRESULT& hr) {
    if (slot == slot_get_class_object) {
        CLSID clsid{};
        IID iid{};
        in.get(clsid);
        in.get(iid);
        if (!in.finish())
            return false;
        krx::com::com_ptr<IUnknown> object;
        hr = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, iid, object.put_void());
        if (SUCCEEDED(hr)) {
            if (!runtime::find_interface(iid) && !IsEqualIID(iid, IID_IUnknown))
                hr = E_NOINTERFACE;
            else
                out.put_interface(object.get(), iid);
        }
        return true;
    }
    if (slot == slot_query_interface) {
        std::uint64_t oid = 0;
        IID iid{};
        in.get(oid);
        in.get(iid);
        if (!in.finish())
            return false;
        IUnknown* object = runtime::exported_object_held_by(oid, *in.via());
        if (!object) {
            hr = RPC_E_DISCONNECTED;
            return true;
        }
        void* itf = nullptr;
        hr = runtime::find_interface(iid) ? object->QueryInterface(iid, &itf) : E_NOINTERFACE;
        if (itf)
            static_cast<IUnknown*>(itf)->Release();
        object->Release();
        return true;
    }
    if (slot == slot_add_refs) {
        std::uint64_t oid = 0;
        std::uint32_t count = 0;
        in.get(oid);
        in.get(count);
        if (!in.finish() || count == 0 || count > refs_asked)
            return false;
        hr = runtime::add_exported_refs(oid, count, *in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    if (slot == slot_take_ref) {
        std::uint64_t oid = 0;
        hand_on_token token{};
        in.get(oid);
        for (auto& b : token)
            in.get(b);
        if (!in.finish())
            return false;
        hr = runtime::move_exported_ref(oid, token, in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    if (slot == slot_hand_on) {
        std::uint64_t oid = 0;
        hand_on_token token{};
        in.get(oid);
        for (auto& b : token)
            in.get(b);
        std::uint32_t length = in.get_count(1);
        const std::byte* text = in.take(length);
        if (!in.finish())
            return false;
        std::string receiver(reinterpret_cast<const char*>(text), length);
        hr = runtime::hand_on_exported(oid, token, receiver, *in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    return false;
}

DWORD release_objects(LPVOID context) {
    std::unique_ptr<std::vector<IUnknown*>> objects(static_cast<std::vector<IUnknown*>*>(context));
    for (IUnknown* object : *objects) {
        object->Release();
        unlock_server();
    }
    return 0;
}

// Final releases run on the pool: a connection's reader must not run an object's destructor, which may
// call out and wait for a reply that only that reader would read.
void release_later(std::vector<IUnknown*> objects) {
    if (objects.empty())
        return;
    auto* queued = new std::vector<IUnknown*>(std::move(objects));
    if (!QueueUserWorkItem(release_objects, queued, WT_EXECUTEDEFAULT))
        release_objects(queued);
}

// Asks the proxy/stub library that HKEY_CLASSES_ROOT\Interface\{iid}\ProxyStubClsid32 names for that
// class, which makes the library describe its interfaces; each interface is looked up once. Callers that
// come while a look-up runs wait for it, so that they find what it described.
void load_proxy_library(const IID& iid) {
    static std::mutex lock;
    static std::set<std::vector<std::uint8_t>> tried;
    std::lock_guard guard(lock);
    if (!tried.insert(key_of(iid)).second)
        return;
    std::u16string text;
    CLSID proxy_class{};
    if (com::detail::read_text_value(HKEY_CLASSES_ROOT,
                                     u"Interface\\" + com::detail::guid_text(iid) + u"\\ProxyStubClsid32",
                                     nullptr, text) != ERROR_SUCCESS ||
        FAILED(CLSIDFromString(text.c_str(), &proxy_class)))
        return;
    // The class object itself is not needed: being asked for it, the library registers its interfaces.
    krx::com::com_ptr<IUnknown> factory;
    CoGetClassObject(proxy_class, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, factory.put_void());
}

DWORD run_pooled(LPVOID context) {
    std::unique_ptr<incoming_request> request(static_cast<incoming_request*>(context));
    runtime::serve_request(*request);
    return 0;
}

} // namespace

namespace runtime {

const std::string& self_endpoint() {
    // Fixed at first use; KRX_ROOT is set before a process makes or serves its first call.
    // Never destroyed: readers may still use it while the process exits.
    static const std::string& endpoint =
        *new std::string(endpoint_path_of(static_cast<unsigned long>(::getpid())));
    return endpoint;
}

void register_standard_interfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        t_registering_standard = true;
        standard_register_interfaces();
        ole_interfaces_register_interfaces();
        t_registering_standard = false;
    });
}

bool is_endpoint_path(const std::string& path) {
    std::filesystem::path p(path);
    std::string name = p.filename().string();
    std::string digits = name.substr(0, name.find('.'));
    return p.parent_path() == std::filesystem::path(self_endpoint()).parent_path() &&
           name == digits + ".sock" && !digits.empty() &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

const interface_entry* find_interface(const IID& iid) {
    register_standard_interfaces();
    auto& s = the();
    auto lookup = [&]() -> const interface_entry* {
        std::lock_guard guard(s.interface_lock);
        auto it = s.interfaces.find(key_of(iid));
        return it == s.interfaces.end() ? nullptr : &it->second;
    };
    if (const interface_entry* entry = lookup())
        return entry;
    // Not linked in: the proxy library registered for the interface describes it once it is asked.
    load_proxy_library(iid);
    return lookup();
}

std::shared_ptr<connection> connect_to(const std::string& endpoint) {
    HRESULT why = S_OK;
    return connect_to(endpoint, why);
}

std::shared_ptr<connection> connect_to(const std::string& endpoint, HRESULT& why) {
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        for (auto& w : s.connections) {
            auto c = w.lock();
            if (c && !c->closed() && c->named() && c->peer_endpoint() == endpoint)
                return c;
        }
    }
    if (endpoint.starts_with(tls_prefix))
        return connect_tls(endpoint, why);
    why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    int fd = connect_socket(endpoint);
    return fd < 0 ? nullptr : adopt(fd, endpoint);
}

void connection_closed(connection& c) {
    // Everything the peer held is released; objects released outside the lock.
    std::vector<IUnknown*> gone;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        for (auto it = s.exports.begin(); it != s.exports.end();) {
            it->second.held.erase(&c);
            forget_handed(it->second, &c);
            if (it->second.held.empty()) {
                gone.push_back(it->second.identity);
                s.export_ids.erase(it->second.identity);
                it = s.exports.erase(it);
            } else {
                ++it;
            }
        }
    }
    release_later(std::move(gone));
}

std::uint64_t export_object(IUnknown* identity, connection& via) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto found = s.export_ids.find(identity);
    std::uint64_t oid;
    if (found != s.export_ids.end()) {
        oid = found->second;
    } else {
        oid = s.next_oid++;
        identity->AddRef();
        s.export_ids.emplace(identity, oid);
        // Bound to the exporting thread when that thread is bound.
        s.exports.emplace(oid, export_entry{identity, {}, thread_binding(), {}});
        lock_server();
    }
    s.exports[oid].held[&via] += refs_sent;
    return oid;
}

IUnknown* exported_object(std::uint64_t oid) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end())
        return nullptr;
    it->second.identity->AddRef();
    return it->second.identity;
}

IUnknown* exported_object_held_by(std::uint64_t oid, const connection& holder) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end())
        return nullptr;
    if (!holds(it->second, holder))
        return nullptr;
    it->second.identity->AddRef();
    return it->second.identity;
}

void release_exported(std::uint64_t oid, std::uint32_t count, connection& from) {
    IUnknown* gone = nullptr;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto it = s.exports.find(oid);
        if (it == s.exports.end())
            return;
        auto held = it->second.held.find(&from);
        if (held == it->second.held.end())
            return;
        // A peer gives back at most what it holds.
        held->second -= std::min(held->second, count);
        if (held->second == 0) {
            it->second.held.erase(held);
            forget_handed(it->second, &from);
        }
        if (it->second.held.empty()) {
            gone = it->second.identity;
            s.export_ids.erase(gone);
            s.exports.erase(it);
        }
    }
    if (gone)
        release_later({gone});
}

bool hand_on_exported(std::uint64_t oid, const hand_on_token& token, const std::string& receiver,
                      connection& from) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end() || !holds(it->second, from))
        return false;
    auto& entry = it->second;
    if (entry.handed.size() >= max_handed_refs ||
        !entry.handed.emplace(token, handed_ref{&from, receiver}).second)
        return false;
    ++entry.held[&from];
    return true;
}

bool move_exported_ref(std::uint64_t oid, const hand_on_token& token, connection* to) {
    IUnknown* gone = nullptr;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto it = s.exports.find(oid);
        if (it == s.exports.end())
            return false;
        auto& entry = it->second;
        auto handed = entry.handed.find(token);
        if (handed == entry.handed.end())
            return false;
        const handed_ref ref = handed->second;
        entry.handed.erase(handed);
        // The receiver the holder named, as this process knows it: a local peer, or this process itself.
        if (!ref.receiver.empty()) {
            const bool named = to ? !to->remote() && to->named() && to->peer_endpoint() == ref.receiver
                                  : ref.receiver == self_endpoint();
            if (!named)
                return false;
        }
        auto from = entry.held.find(ref.holder);
        if (from == entry.held.end())
            return false;
        if (--from->second == 0) {
            entry.held.erase(from);
            forget_handed(entry, ref.holder);
        }
        if (to)
            ++entry.held[to];
        if (entry.held.empty()) {
            gone = entry.identity;
            s.export_ids.erase(gone);
            s.exports.erase(it);
        }
    }
    if (gone)
        release_later({gone});
    return true;
}

HRESULT claim_ref(const std::shared_ptr<connection>& c, std::uint64_t oid, const hand_on_token& token) {
    writer args;
    args.put(oid);
    for (auto b : token)
        args.put(b);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    return call(c, process_object_id, IID_IUnknown, slot_take_ref, args.bytes(), reply, offset);
}

bool add_exported_refs(std::uint64_t oid, std::uint32_t count, connection& from) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end() || !holds(it->second, from))
        return false;
    it->second.held[&from] += count;
    return true;
}

HRESULT unmarshal_proxy(const std::shared_ptr<connection>& via, std::uint64_t oid, std::uint32_t refs,
                        const IID& sent_iid, const IID& iid, void** object) {
    proxy_manager* manager = nullptr;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto key = std::make_pair(via->peer_endpoint(), oid);
        auto it = s.proxies.find(key);
        // A manager whose connections all ended belongs to an earlier process of the same endpoint.
        if (it != s.proxies.end() && it->second->route() && it->second->try_add_ref()) {
            manager = it->second;
        } else {
            manager = new proxy_manager(via->peer_endpoint(), oid);
            s.proxies[key] = manager;
        }
        manager->add_remote_refs(via, refs);
    }
    HRESULT hr = E_NOINTERFACE;
    const interface_entry* entry = IsEqualIID(sent_iid, iid) ? find_interface(iid) : nullptr;
    if (entry)
        hr = manager->make_proxy(*entry, object);
    else
        hr = manager->QueryInterface(iid, object);
    manager->Release();
    return hr;
}

void manager_gone(proxy_manager* manager) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.proxies.find({manager->endpoint(), manager->oid()});
    if (it != s.proxies.end() && it->second == manager)
        s.proxies.erase(it);
}

bool route_to_waiter(incoming_request& request) {
    reader in(request.body.data(), request.body.size());
    std::uint64_t call_id = 0, thread_id = 0, oid = 0;
    in.get(call_id);
    in.get(thread_id);
    in.get(oid);
    if (oid == process_object_id) {
        // A QueryInterface asked of the process runs on the thread of the object it asks.
        IID iid{};
        ULONG slot = 0;
        in.get(iid);
        in.get(slot);
        if (slot == slot_query_interface)
            in.get(oid);
    }
    auto& s = the();
    std::unique_lock guard(s.lock);
    if (in.ok() && oid != process_object_id) {
        auto found = s.exports.find(oid);
        if (found != s.exports.end() && found->second.bound) {
            std::shared_ptr<bound_thread> thread = found->second.bound;
            guard.unlock();
            if (!thread->post(request))
                refuse_request(request, RPC_E_DISCONNECTED);
            return true;
        }
    }
    auto it = s.waiting.find(thread_id);
    if (it == s.waiting.end())
        return false;
    // The logical thread waits in a call of its own: it serves this one itself.
    std::lock_guard waiter_guard(it->second->lock);
    it->second->incoming.push_back(std::move(request));
    it->second->changed.notify_all();
    return true;
}

void dispatch_request(incoming_request&& request) {
    if (route_to_waiter(request))
        return;
    auto* pooled = new incoming_request(std::move(request));
    if (!QueueUserWorkItem(run_pooled, pooled, WT_EXECUTEDEFAULT)) {
        std::shared_ptr<connection> from = pooled->from;
        delete pooled;
        from->close();
    }
}

void serve_request(incoming_request& request) {
    connection& from = *request.from;
    reader in(request.body.data(), request.body.size(), &from);
    std::uint64_t call_id = 0, thread_id = 0, oid = 0;
    IID iid{};
    ULONG slot = 0;
    in.get(call_id);
    in.get(thread_id);
    in.get(oid);
    in.get(iid);
    in.get(slot);

    std::uint64_t outer_thread = t_logical_thread;
    t_logical_thread = thread_id;
    krx::platform::set_thread_caller(from.peer_uid(), from.peer_groups(), from.caller());

    writer out(&from);
    HRESULT hr = S_OK;
    bool well_formed = true;
    SetErrorInfo(0, nullptr);
    if (oid == process_object_id) {
        well_formed = serve_process_call(slot, in, out, hr);
    } else {
        const interface_entry* entry = find_interface(iid);
        krx::com::com_ptr<IUnknown> object =
            krx::com::com_ptr<IUnknown>::attach(exported_object_held_by(oid, from));
        if (!entry || slot < 3 || slot >= entry->method_count) {
            // An interface this process does not marshal is refused; a slot it does not have is a fault.
            well_formed = entry == nullptr;
            hr = E_NOINTERFACE;
        } else if (!object) {
            hr = RPC_E_DISCONNECTED;
        } else {
            void* itf = nullptr;
            hr = object->QueryInterface(iid, &itf);
            if (SUCCEEDED(hr)) {
                well_formed = entry->stub(itf, slot, in, out, hr);
                static_cast<IUnknown*>(itf)->Release();
            }
        }
    }
    krx::platform::clear_thread_caller();
    t_logical_thread = outer_thread;
    if (!well_formed) {
        from.close();
        return;
    }
    if (FAILED(out.status())) {
        // The outputs could not be sent; the caller gets the reason instead of them.
        hr = out.status();
        out = writer(&from);
    }
    writer head;
    head.put(call_id);
    head.put(hr);
    krx::com::com_ptr<IErrorInfo> error;
    BSTR description = nullptr;
    if (GetErrorInfo(0, error.put()) == S_OK && error)
        error->GetDescription(&description);
    if (description)
        head.put_bstr(description);
    else
        head.put_text(nullptr, 0);
    SysFreeString(description);
    if (1 + head.bytes().size() + out.bytes().size() > max_message_bytes) {
        // Outputs beyond what one message carries: the caller gets the failure instead of waiting for ever.
        head = writer();
        head.put(call_id);
        head.put(E_OUTOFMEMORY);
        head.put_text(nullptr, 0);
        out = writer(&from);
    }
    // The call no longer counts once answered: its caller may send the next one at once.
    request.ticket = {};
    from.send(message_type::reply, head.bytes(), out.bytes());
}

void refuse_request(incoming_request& request, HRESULT hr) {
    reader in(request.body.data(), request.body.size());
    std::uint64_t call_id = 0;
    in.get(call_id);
    writer head;
    head.put(call_id);
    head.put(hr);
    head.put_text(nullptr, 0);
    request.ticket = {};
    request.from->send(message_type::reply, head.bytes());
}

void disconnect_bound(const bound_thread* thread) {
    std::vector<IUnknown*> gone;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        for (auto it = s.exports.begin(); it != s.exports.end();) {
            if (it->second.bound.get() == thread) {
                gone.push_back(it->second.identity);
                s.export_ids.erase(it->second.identity);
                it = s.exports.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released here, on their own thread.
    for (IUnknown* object : gone) {
        object->Release();
        unlock_server();
    }
}

void deliver_reply(call_waiter* waiter, std::vector<std::byte>&& body) {
    std::lock_guard guard(waiter->lock);
    waiter->reply = std::move(body);
    waiter->done = true;
    waiter->changed.notify_all();
}

HRESULT call(const std::shared_ptr<connection>& c, std::uint64_t oid, const IID& iid, ULONG slot,
             const std::vector<std::byte>& args, std::vector<std::byte>& reply, std::size_t& reply_offset) {
    if (!c || c->closed())
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    auto& s = the();
    std::uint64_t call_id = s.next_call_id++;
    std::uint64_t thread_id = logical_thread();
    writer head;
    head.put(call_id);
    head.put(thread_id);
    head.put(oid);
    head.put(iid);
    head.put(slot);

    if (1 + head.bytes().size() + args.size() > max_message_bytes)
        return E_OUTOFMEMORY; // more than one message carries

    call_waiter waiter;
    call_waiter* outer = nullptr;
    {
        std::lock_guard guard(s.lock);
        auto it = s.waiting.find(thread_id);
        outer = it == s.waiting.end() ? nullptr : it->second;
        s.waiting[thread_id] = &waiter;
    }
    // A bound thread serves the calls of its objects while it waits.
    const std::shared_ptr<bound_thread> bound = thread_binding();
    call_waiter* outer_bound = bound ? bound->enter_call(&waiter) : nullptr;
    auto unregister = [&] {
        if (bound)
            bound->leave_call(outer_bound);
        std::deque<incoming_request> left;
        {
            std::lock_guard guard(s.lock);
            if (outer)
                s.waiting[thread_id] = outer;
            else
                s.waiting.erase(thread_id);
            std::lock_guard waiter_guard(waiter.lock);
            left.swap(waiter.incoming);
        }
        for (auto& request : left)
            dispatch_request(std::move(request));
    };
    if (!c->add_pending(call_id, &waiter) || !c->send(message_type::request, head.bytes(), args)) {
        c->remove_pending(call_id);
        unregister();
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
    {
        krx::platform::blocking_region blocking;
        std::unique_lock lock(waiter.lock);
        for (;;) {
            if (!waiter.incoming.empty()) {
                incoming_request request = std::move(waiter.incoming.front());
                waiter.incoming.pop_front();
                lock.unlock();
                serve_request(request);
                lock.lock();
                continue;
            }
            if (waiter.done)
                break;
            if (bound && bound->has_queued()) {
                lock.unlock();
                if (std::optional<incoming_request> request = bound->next())
                    serve_request(*request);
                lock.lock();
                continue;
            }
            waiter.changed.wait(lock);
        }
    }
    unregister();
    if (FAILED(waiter.transport))
        return waiter.transport;

    reader in(waiter.reply.data(), waiter.reply.size());
    std::uint64_t answered = 0;
    HRESULT hr = S_OK;
    in.get(answered);
    in.get(hr);
    std::u16string description;
    LPWSTR text = nullptr;
    in.get_wstr(text);
    if (text)
        description = text;
    bool has_text = text != nullptr;
    CoTaskMemFree(text);
    if (!in.ok()) {
        c->close();
        return HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
    }
    set_remote_error(has_text ? &description : nullptr);
    reply = std::move(waiter.reply);
    reply_offset = reply.size() - in.left();
    return hr;
}

} // namespace runtime

// Proxy managers.

proxy_manager::proxy_manager(std::string endpoint, std::uint64_t oid)
    : m_endpoint(std::move(endpoint)), m_oid(oid) {}

proxy_manager::~proxy_manager() = default;

bool proxy_manager::try_add_ref() {
    ULONG count = m_refs.load();
    while (count != 0) {
        if (m_refs.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

void proxy_manager::add_remote_refs(const std::shared_ptr<connection>& via, std::uint32_t count) {
    std::lock_guard guard(m_lock);
    for (auto& [c, held] : m_remote) {
        if (c == via) {
            held += count;
            return;
        }
    }
    m_remote.emplace_back(via, count);
}

std::shared_ptr<connection> proxy_manager::route() {
    std::lock_guard guard(m_lock);
    // The owner serves calls only over a connection whose peer holds a reference.
    std::shared_ptr<connection> open;
    for (auto& [c, count] : m_remote) {
        if (c->closed())
            continue;
        if (count > 0)
            return c;
        if (!open)
            open = c;
    }
    return open;
}

HRESULT proxy_manager::give_ref(connection& via) {
    {
        std::lock_guard guard(m_lock);
        for (auto& [c, count] : m_remote) {
            if (c.get() == &via && count >= 2) {
                --count;
                return S_OK;
            }
        }
    }
    writer args;
    args.put(m_oid);
    args.put(refs_asked);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    HRESULT hr = runtime::call(via.shared_from_this(), process_object_id, IID_IUnknown, slot_add_refs,
                               args.bytes(), reply, offset);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    for (auto& [c, count] : m_remote) {
        if (c.get() == &via) {
            count += refs_asked - 1;
            return S_OK;
        }
    }
    m_remote.emplace_back(via.shared_from_this(), refs_asked - 1);
    return S_OK;
}

HRESULT proxy_manager::hand_on(connection& owner, const std::string& receiver, hand_on_token& token) {
    if (::getrandom(token.data(), token.size(), 0) != static_cast<ssize_t>(token.size()))
        return hresult_from_errno(errno);
    writer args;
    args.put(m_oid);
    for (auto b : token)
        args.put(b);
    args.put_count(receiver.size());
    args.put_bytes(receiver.data(), receiver.size());
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    return runtime::call(owner.shared_from_this(), process_object_id, IID_IUnknown, slot_hand_on,
                         args.bytes(), reply, offset);
}

ULONG proxy_manager::AddRef() {
    return ++m_refs;
}

ULONG proxy_manager::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        runtime::manager_gone(this);
        // The owner's references go back over the connections they came by.
        for (auto& [c, count] : m_remote) {
            writer w;
            w.put(m_oid);
            w.put(count);
            c->send(message_type::release, w.bytes());
        }
        delete this;
    }
    return left;
}

HRESULT proxy_manager::find_proxy(REFIID iid, void** object) {
    std::lock_guard guard(m_lock);
    for (auto& proxy : m_proxies) {
        if (IsEqualIID(proxy->iid(), iid)) {
            *object = proxy->interface_pointer();
            AddRef();
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT proxy_manager::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (find_proxy(iid, object) == S_OK)
        return S_OK;
    const interface_entry* entry = runtime::find_interface(iid);
    if (!entry)
        return E_NOINTERFACE;
    // The owner is asked once per interface; the proxy then answers locally.
    writer args;
    args.put(m_oid);
    args.put(iid);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    HRESULT hr = runtime::call(route(), process_object_id, IID_IUnknown, slot_query_interface, args.bytes(),
                               reply, offset);
    if (FAILED(hr))
        return hr;
    return make_proxy(*entry, object);
}

HRESULT proxy_manager::make_proxy(const interface_entry& entry, void** object) {
    if (find_proxy(entry.iid, object) == S_OK)
        return S_OK;
    const IID& iid = entry.iid;
    std::unique_ptr<interface_proxy> made(entry.make_proxy(*this));
    std::lock_guard guard(m_lock);
    for (auto& proxy : m_proxies) {
        if (IsEqualIID(proxy->iid(), iid)) {
            // Another thread made it meanwhile.
            *object = proxy->interface_pointer();
            AddRef();
            return S_OK;
        }
    }
    *object = made->interface_pointer();
    m_proxies.push_back(std::move(made));
    AddRef();
    return S_OK;
}

// Interface proxies and outgoing calls.

HRESULT interface_proxy::manager_query(REFIID iid, void** object) {
    return m_manager.QueryInterface(iid, object);
}
ULONG interface_proxy::manager_add_ref() {
    return m_manager.AddRef();
}
ULONG interface_proxy::manager_release() {
    return m_manager.Release();
}

outgoing_call::outgoing_call(interface_proxy& proxy, ULONG slot)
    : m_proxy(proxy), m_slot(slot), m_connection(proxy.manager().route()), m_request(m_connection.get()) {}

outgoing_call::~outgoing_call() = default;

HRESULT outgoing_call::invoke() {
    if (!m_connection || m_connection->closed())
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (FAILED(m_request.status()))
        return m_request.status();
    std::size_t offset = 0;
    HRESULT hr = runtime::call(m_connection, m_proxy.manager().oid(), m_proxy.iid(), m_slot,
                               m_request.bytes(), m_reply_bytes, offset);
    m_reply = std::make_unique<reader>(m_reply_bytes.data() + std::min(offset, m_reply_bytes.size()),
                                       m_reply_bytes.size() - std::min(offset, m_reply_bytes.size()),
                                       m_connection.get());
    return hr;
}

HRESULT outgoing_call::reply_failed() {
    if (m_connection && FAILED(m_reply->status()))
        m_connection->close();
    return FAILED(m_reply->call_status()) && m_reply->ok() ? m_reply->call_status()
                                                           : HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

void register_interface(const interface_entry& entry) {
    // The process's own entries come after the standard ones, so that they may replace them.
    if (!t_registering_standard)
        runtime::register_standard_interfaces();
    auto& s = the();
    std::lock_guard guard(s.interface_lock);
    s.interfaces[key_of(entry.iid)] = entry;
}

// The public calls.

std::string endpoint_path() {
    return runtime::self_endpoint();
}

std::string endpoint_path_of(unsigned long pid) {
    std::filesystem::path root = std::filesystem::absolute(krx::platform::krx_root());
    return (root / "run" / "remoting" / (std::to_string(pid) + ".sock")).lexically_normal().string();
}

HRESULT listen(peers who) {
    std::string path = runtime::self_endpoint();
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
    std::filesystem::path root = std::filesystem::absolute(krx::platform::krx_root());
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    std::string name = krx::platform::to_utf8(text);
    if (who == peers::own_user)
        name += "." + std::to_string(::geteuid());
    return (root / "run" / "remoting" / (name + ".sock")).lexically_normal().string();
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

void set_server_lock(void (*lock)(), void (*unlock)()) {
    g_lock_server.store(lock);
    g_unlock_server.store(unlock);
}

HRESULT get_class_object(const std::string& endpoint, REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::shared_ptr<connection> c;
    HRESULT why = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (runtime::is_endpoint_path(endpoint) || endpoint.starts_with(tls_prefix)) {
        c = runtime::connect_to(endpoint, why);
    } else {
        // A well-known endpoint: the connection learns the process's own endpoint from its greeting.
        int fd = connect_socket(endpoint);
        if (fd >= 0)
            c = adopt(fd, {});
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

bool can_marshal(REFIID iid) {
    return runtime::find_interface(iid) != nullptr;
}

std::size_t exported_object_count() {
    auto& s = the();
    std::lock_guard guard(s.lock);
    return s.exports.size();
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

HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD dwReserved) {
    if (!pUnk || dwReserved != 0)
        return E_INVALIDARG;
    krx::com::com_ptr<IUnknown> identity;
    pUnk->QueryInterface(IID_IUnknown, identity.put_void());
    if (!identity)
        return E_INVALIDARG;
    IUnknown* gone = nullptr;
    {
        auto& s = krx::remoting::the();
        std::lock_guard guard(s.lock);
        auto it = s.export_ids.find(identity.get());
        if (it == s.export_ids.end())
            return S_OK;
        gone = it->first;
        s.exports.erase(it->second);
        s.export_ids.erase(it);
    }
    gone->Release();
    krx::remoting::unlock_server();
    return S_OK;
}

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
    }};

} // namespace

extern "C" const krx::com::detail::server_connector* krx_remoting_server_connector() {
    return &g_server_connector;
}
