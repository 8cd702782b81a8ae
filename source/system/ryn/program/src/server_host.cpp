#include "server_host.h"

#include "failure_text.h"
#include "registration.h"

#include <krx/platform/local_server.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <ryn/records.h>
#include <ryn/server.h>
#include <win/objbase.h>
#include <win/service.h>
#include <win/text.h>
#include <win/thread.h>

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace ryn::program {

namespace {

constexpr int exit_failed = 1;

// The lifetime of the process as a local server: the idle rule of the server's local-server mode. A
// service holds it too (for the start-up thread) but never waits for it to go idle.
krx::platform::local_server g_lifetime{{std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)}};

// References that other processes hold on the server's objects keep it running.
void lock_lifetime() {
    g_lifetime.lock();
}
void unlock_lifetime() {
    g_lifetime.unlock();
}

// Set by the start-up thread as its last act.
std::mutex g_startup_lock;
std::condition_variable g_startup_changed;
bool g_startup_done = false;

// The start-up reads the modules' trees on one thread, whose malloc arena is a heap of its own. Such a heap
// is made writable only as far as malloc's top pad reaches and then grows a page at a time, a system call
// each (thousands for a large hub). While the start-up runs, the pad is the heap's whole size (64 MiB on
// 64-bit), so that a heap made in that time is writable whole at once; untouched pages cost no memory.
// After it, the default pad comes back, so that freed memory is given back as before. (Setting the pad also
// fixes malloc's mmap threshold at its default, 128 KiB; the poll round measured no slower.)
constexpr int startup_top_pad = 64 << 20;
constexpr int default_top_pad = 128 << 10;

DWORD startup_thread(LPVOID) {
    ryn::run_startup_sequence();
    mallopt(M_TOP_PAD, default_top_pad);
    g_lifetime.unlock();
    std::lock_guard guard(g_startup_lock);
    g_startup_done = true;
    g_startup_changed.notify_all();
    return 0;
}

// Takes calls from other processes: at the process's own endpoint and at the server's well-known one,
// where activation finds it. The service takes every local user (the objects decide access); a local
// server runs for one user and takes only that user. Every connection is authenticated by its peer
// credentials, which stand in for the call security a service sets.
HRESULT start_listening(bool service) {
    const auto who = service ? krx::remoting::peers::every_user : krx::remoting::peers::own_user;
    krx::remoting::set_server_lock(lock_lifetime, unlock_lifetime);
    HRESULT hr = krx::remoting::listen(who);
    if (SUCCEEDED(hr))
        hr = krx::remoting::listen_at(krx::remoting::class_endpoint_path(APPID_Ryn, who), who);
    if (FAILED(hr)) {
        krx::remoting::stop_listening();
        print_failure("cannot take calls from other processes", hr);
    }
    return hr;
}

// The service also takes calls from other machines over TLS when the machine's Remoting key names its
// certificate, key and authority. Without them, or with settings that do not work, it goes on with the
// local socket alone and its trace says why.
void start_listening_tls() {
    krx::remoting::tls_settings settings;
    std::string error;
    HRESULT hr = krx::remoting::read_server_settings(settings, error);
    std::string line;
    if (hr == S_FALSE) {
        line = "Not listening on TCP: no TLS certificate is set in the Remoting key\n";
    } else {
        if (SUCCEEDED(hr))
            hr = krx::remoting::listen_tls(settings, error);
        if (SUCCEEDED(hr))
            line = "Listening on TCP port " + std::to_string(settings.port) + " with TLS\n";
        else
            line = "Not listening on TCP: " + error + "\n";
    }
    ryn::trace(krx::platform::to_utf16(line));
}

// The service's call security: packet privacy, impersonation, default access, secure references. Our
// transports authenticate every peer whatever the level, so this records the settings and restricts nothing.
HRESULT initialize_security() {
    HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_SECURE_REFS, nullptr);
    if (FAILED(hr))
        print_failure("cannot initialise COM security", hr);
    return hr;
}

// What both modes do before they serve.
HRESULT start(bool service) {
    if (service) {
        HRESULT hr = initialize_security();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = start_listening(service);
    if (FAILED(hr))
        return hr;
    if (service)
        start_listening_tls();
    hr = ryn::register_class_objects();
    if (FAILED(hr)) {
        print_failure("cannot register the class objects", hr);
        krx::remoting::stop_listening();
        return hr;
    }
    g_lifetime.lock();
    mallopt(M_TOP_PAD, startup_top_pad);
    HANDLE thread = CreateThread(nullptr, 0, startup_thread, nullptr, 0, nullptr);
    if (!thread) {
        mallopt(M_TOP_PAD, default_top_pad);
        hr = HRESULT_FROM_WIN32(GetLastError());
        print_failure("cannot start the start-up thread", hr);
        g_lifetime.unlock();
        ryn::revoke_class_objects();
        krx::remoting::stop_listening();
        return hr;
    }
    CloseHandle(thread);
    return S_OK;
}

// What both modes do when they end: no module step; the class objects go, then every thread of the
// object service ends and the modules are released, before the process's own state goes at exit. A stop
// that comes during the start-up waits for it, so that the modules are not released while the start-up
// thread drives them.
void finish() {
    {
        std::unique_lock guard(g_startup_lock);
        g_startup_changed.wait(guard, [] { return g_startup_done; });
    }
    krx::remoting::stop_listening();
    ryn::revoke_class_objects();
    ryn::shut_down();
}

// Service mode: the dispatcher runs service_main on a thread of its own and turns SIGTERM and SIGINT into
// SERVICE_CONTROL_STOP for the handler.
struct service_state {
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    int exit_code = 0;
} g_service;

void report_status(DWORD state, HRESULT failure = S_OK) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    if (FAILED(failure)) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = static_cast<DWORD>(failure);
    }
    SetServiceStatus(g_service.handle, &status);
}

DWORD service_control(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        report_status(SERVICE_STOP_PENDING);
        std::lock_guard guard(g_service.lock);
        g_service.stop = true;
        g_service.changed.notify_all();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void service_main(DWORD, LPWSTR*) {
    g_service.handle = RegisterServiceCtrlHandlerExW(service_name, service_control, nullptr);
    if (!g_service.handle) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        print_failure("cannot run as a service", hr);
        g_service.exit_code = exit_failed;
        return;
    }
    report_status(SERVICE_START_PENDING);
    const HRESULT hr = start(true);
    if (FAILED(hr)) {
        g_service.exit_code = exit_failed;
        report_status(SERVICE_STOPPED, hr);
        return;
    }
    report_status(SERVICE_RUNNING);
    {
        std::unique_lock guard(g_service.lock);
        g_service.changed.wait(guard, [] { return g_service.stop; });
    }
    finish();
    report_status(SERVICE_STOPPED);
}

int run_service() {
    ryn::set_record_sink(ryn::record_sink::event_log);
    WCHAR name[sizeof service_name / sizeof service_name[0]];
    std::char_traits<char16_t>::copy(name, service_name, sizeof service_name / sizeof service_name[0]);
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        print_failure("cannot run as a service", hr);
        return exit_failed;
    }
    return g_service.exit_code;
}

int run_local_server() {
    ryn::set_record_sink(ryn::record_sink::standard_output);
    if (FAILED(start(false)))
        return exit_failed;
    // Once idle, no new client gets in; the activation of one starts a new server.
    g_lifetime.run([] { krx::remoting::stop_listening(); });
    finish();
    return 0;
}

} // namespace

int run_server() {
    // The server's apartment is multithreaded: modules take calls on any thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = runs_as_service() ? run_service() : run_local_server();
    CoUninitialize();
    return status;
}

} // namespace ryn::program
