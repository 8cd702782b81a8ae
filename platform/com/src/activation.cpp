// CoGetClassObject and the calls over it: which activators a request goes to, and in which order.
#include <krx/com/detail/activator.h>
#include <krx/com/detail/registry_key.h>

#include <krx/com/ptr.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::detail::activation_request;
using krx::com::detail::activator;

std::atomic<const krx::com::detail::server_connector*> g_connector{nullptr};

// The entry point of the remoting runtime that gives its connector, and the runtime's file, which lies
// beside this library.
constexpr char connector_entry[] = "krx_remoting_server_connector";
constexpr char runtime_file[] = "libkrxremoting.so";

using connector_function = const krx::com::detail::server_connector* (*)();

// The runtime's entry point: from the process when it has the runtime, else from the runtime loaded for it
// (and kept loaded, as the connector points into it). Null when there is none.
connector_function find_connector_entry() {
    if (void* entry = ::dlsym(RTLD_DEFAULT, connector_entry))
        return reinterpret_cast<connector_function>(entry);
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<void*>(&find_connector_entry), &self) || !self.dli_fname)
        return nullptr;
    const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / runtime_file).string();
    void* runtime = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!runtime)
        return nullptr;
    return reinterpret_cast<connector_function>(::dlsym(runtime, connector_entry));
}

// How long an activation waits for a server it started to offer the class.
constexpr auto server_start_limit = std::chrono::seconds(30);

// A local server that is ending refuses what still reaches it (CO_E_SERVER_STOPPING), or its calls are cut
// off with it (RPC_E_DISCONNECTED, or RPC_S_SERVER_UNAVAILABLE once it has gone). Such an activation is
// made again, which reaches or starts the server that follows; a few times, so that a server that fails
// every activation this way is not started over and over.
std::u16string other_host(const COSERVERINFO* info);

template <class Make>
HRESULT again_past_ending_servers(DWORD context, const COSERVERINFO* info, Make make) {
    const bool local = (context & CLSCTX_LOCAL_SERVER) && other_host(info).empty();
    auto pause = std::chrono::milliseconds(20);
    for (int attempt = 1;; ++attempt) {
        const HRESULT hr = make();
        if (!local || attempt == 6 ||
            (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED &&
             hr != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)))
            return hr;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

// The words of a command line: separated by blanks, a double-quoted part taken as it stands.
std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                words.push_back(std::move(word));
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(std::move(word));
    return words;
}

// Starts the server; its pid, or -1 with errno set. The program gets no switch: a server started
// without one runs.
pid_t start_server(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // The server lives apart from the client: a session of its own, no signal blocked that the client
    // happened to block, and none of the client's descriptors but the standard three (a socket or pipe end
    // it held would keep the client's peers waiting for as long as the server runs).
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    if (rc == 0)
        rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Servers in other processes of this machine, registered under LocalServer32. A class whose AppID names
// a LocalService is served by that service's running daemon, which is never started from here (a second
// copy would take the daemon's ports and load its modules twice): when it does not run, the activation
// fails with HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE). Any other class's server is started on demand
// from its command line; the activation waits until it offers the class at its well-known endpoint.
class local_server_activator final : public activator {
public:
    HRESULT get_class_object(const activation_request& request, REFIID iid, void** object) override {
        using krx::com::detail::class_value;
        using krx::com::detail::read_class_value;
        krx::com::detail::install_server_connector();
        const krx::com::detail::server_connector* connector = g_connector.load();
        if (!connector)
            return REGDB_E_CLASSNOTREG;
        std::u16string command;
        if (read_class_value(request.clsid, class_value::local_server, command) != ERROR_SUCCESS)
            return REGDB_E_CLASSNOTREG;

        GUID key = request.clsid;
        bool service = false;
        std::u16string appid_text;
        if (read_class_value(request.clsid, class_value::app_id, appid_text) == ERROR_SUCCESS) {
            GUID appid{};
            if (FAILED(CLSIDFromString(appid_text.c_str(), &appid)))
                return REGDB_E_INVALIDVALUE;
            key = appid;
            std::u16string service_name;
            service = read_class_value(appid, class_value::local_service, service_name) == ERROR_SUCCESS &&
                      !service_name.empty();
        }
        const std::string endpoint = connector->endpoint_of(key, service);

        HRESULT hr = connector->get_class_object(endpoint, request.clsid, iid, object);
        if (hr != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))
            return hr;
        if (service)
            return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
        // Another activation of this process may have started the server meanwhile.
        std::lock_guard guard(m_starting);
        hr = connector->get_class_object(endpoint, request.clsid, iid, object);
        if (hr != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))
            return hr;

        const std::vector<std::string> words = split_command_line(krx::platform::to_utf8(command));
        if (words.empty())
            return REGDB_E_INVALIDVALUE;
        const pid_t pid = start_server(words);
        if (pid < 0)
            return HRESULT_FROM_WIN32(krx::platform::win32_from_errno(errno));
        // The server listens before it registers its classes: until the class is there, wait on.
        const auto limit = std::chrono::steady_clock::now() + server_start_limit;
        int status = 0;
        for (;;) {
            hr = connector->get_class_object(endpoint, request.clsid, iid, object);
            if (SUCCEEDED(hr) ||
                (hr != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) && hr != REGDB_E_CLASSNOTREG))
                break;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return CO_E_SERVER_EXEC_FAILURE;
            if (std::chrono::steady_clock::now() >= limit) {
                hr = CO_E_SERVER_EXEC_FAILURE;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The server outlives the activation; its end is collected when it comes.
        std::thread([pid] {
            int ended = 0;
            while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return hr;
    }

private:
    // One start at a time in this process, so that two activations do not start two servers.
    std::mutex m_starting;
};

// Servers on other hosts, reached through the remoting runtime's connector.
class remote_activator final : public activator {
public:
    HRESULT get_class_object(const activation_request& request, REFIID iid, void** object) override {
        krx::com::detail::install_server_connector();
        const krx::com::detail::server_connector* connector = g_connector.load();
        if (!connector || !connector->get_remote_class_object)
            return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        return connector->get_remote_class_object(request.host, request.clsid, iid, object);
    }
};

// This machine's host name and its first label (the computer name).
bool is_this_computer(std::u16string_view name) {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    std::u16string host = krx::platform::to_utf16(buffer);
    std::u16string label = host.substr(0, host.find(u'.'));
    return krx::platform::compare_no_case(name, host) == 0 ||
           krx::platform::compare_no_case(name, label) == 0;
}

// The host a COSERVERINFO names when it is another machine; empty for this one.
std::u16string other_host(const COSERVERINFO* info) {
    if (!info || !info->pwszName || !*info->pwszName)
        return {};
    std::u16string_view name = info->pwszName;
    if (krx::platform::compare_no_case(name, u"localhost") == 0 || name == u"127.0.0.1" ||
        is_this_computer(name))
        return {};
    return std::u16string(name);
}

HRESULT find_class_object(REFCLSID clsid, DWORD context, const COSERVERINFO* info, REFIID iid,
                          void** object) {
    static local_server_activator local_servers;
    static remote_activator remote_hosts;

    std::u16string host = other_host(info);
    activation_request request{clsid, context, host};
    if (!host.empty())
        return remote_hosts.get_class_object(request, iid, object);

    activator* chain[4];
    std::size_t count = 0;
    chain[count++] = &krx::com::detail::registered_classes();
    if (context & CLSCTX_INPROC_SERVER) {
        chain[count++] = &krx::com::detail::builtin_classes();
        chain[count++] = &krx::com::detail::inproc_servers();
    }
    if (context & CLSCTX_LOCAL_SERVER)
        chain[count++] = &local_servers;
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT hr = chain[i]->get_class_object(request, iid, object);
        if (hr != REGDB_E_CLASSNOTREG)
            return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

} // namespace

namespace krx::com::detail {

void set_server_connector(const server_connector* connector) {
    g_connector.store(connector);
}

void install_server_connector() {
    if (g_connector.load())
        return;
    // One look-up per process: a process without the runtime does not search for it at every activation.
    static std::once_flag once;
    std::call_once(once, [] {
        if (connector_function entry = find_connector_entry()) {
            const krx::com::detail::server_connector* none = nullptr;
            g_connector.compare_exchange_strong(none, entry());
        }
    });
}

bool cancel_outgoing_call(std::thread::id thread) noexcept {
    const server_connector* connector = g_connector.load();
    return connector && connector->cancel_call && connector->cancel_call(thread);
}

void set_activation_error(const std::u16string& text) {
    krx::com::com_ptr<ICreateErrorInfo> info;
    if (FAILED(CreateErrorInfo(info.put())))
        return;
    info->SetDescription(text.c_str());
    if (auto error = info.as<IErrorInfo>())
        SetErrorInfo(0, error.get());
}

} // namespace krx::com::detail

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    return find_class_object(rclsid, dwClsContext, pServerInfo, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return again_past_ending_servers(dwClsContext, nullptr, [&] {
        krx::com::com_ptr<IClassFactory> factory;
        HRESULT hr = find_class_object(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.put_void());
        if (FAILED(hr))
            return hr;
        return factory->CreateInstance(pUnkOuter, riid, ppv);
    });
}

HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults) {
    if (dwCount == 0 || !pResults)
        return E_INVALIDARG;
    for (DWORD i = 0; i < dwCount; ++i) {
        if (!pResults[i].pIID)
            return E_INVALIDARG;
    }
    for (DWORD i = 0; i < dwCount; ++i) {
        pResults[i].pItf = nullptr;
        pResults[i].hr = E_NOINTERFACE;
    }
    auto fail_all = [&](HRESULT hr) {
        for (DWORD i = 0; i < dwCount; ++i)
            pResults[i].hr = hr;
        return hr;
    };

    // Made as IUnknown, so that one missing interface does not fail the others.
    krx::com::com_ptr<IUnknown> object;
    HRESULT hr = again_past_ending_servers(dwClsCtx, pServerInfo, [&] {
        krx::com::com_ptr<IClassFactory> factory;
        HRESULT found =
            find_class_object(rclsid, dwClsCtx, pServerInfo, IID_IClassFactory, factory.put_void());
        if (FAILED(found))
            return found;
        return factory->CreateInstance(pUnkOuter, IID_IUnknown, object.put_void());
    });
    if (FAILED(hr))
        return fail_all(hr);
    if (!object)
        return fail_all(E_UNEXPECTED);
    DWORD given = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        pResults[i].hr =
            object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
        if (SUCCEEDED(pResults[i].hr))
            ++given;
    }
    if (given == dwCount)
        return S_OK;
    return given ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

HRESULT OleRun(IUnknown* pUnknown) {
    return pUnknown ? S_OK : E_INVALIDARG;
}
