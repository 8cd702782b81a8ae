// The service dispatcher. One service runs per dispatcher; its state lives in a shared record that the
// service main thread, the control thread and callers of SetServiceStatus all reach under its lock.
#include <win/service.h>

#include <win/error.h>

#include "service_notify.h"
#include "signal_relay.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>

using krx::platform::signal_relay;

namespace {

struct dispatched_service {
    std::mutex lock;
    std::condition_variable main_done;
    std::u16string name;
    SERVICE_STATUS_HANDLE handle = nullptr;
    LPHANDLER_FUNCTION_EX handler_ex = nullptr;
    LPHANDLER_FUNCTION handler = nullptr;
    LPVOID context = nullptr;
    SERVICE_STATUS status{};
    bool stopped = false;
    bool main_returned = false;
};

std::mutex g_lock;
std::shared_ptr<dispatched_service> g_service; // the running dispatcher's service
std::atomic<std::uintptr_t> g_last_handle{0};

// How long the dispatcher lets the service main finish after the service reported itself stopped,
// so that the process does not exit under it; a main that takes longer is left to the process's end.
constexpr std::chrono::seconds main_grace{2};

std::shared_ptr<dispatched_service> current_service() {
    std::lock_guard guard(g_lock);
    return g_service;
}

bool has_handler(const dispatched_service& service) {
    return service.handler_ex || service.handler;
}

// A stop can be delivered to a service that accepts it and is neither starting nor stopping.
bool can_take_stop(const dispatched_service& service) {
    DWORD state = service.status.dwCurrentState;
    return has_handler(service) && (service.status.dwControlsAccepted & SERVICE_ACCEPT_STOP) &&
           state != SERVICE_START_PENDING && state != SERVICE_STOP_PENDING && state != SERVICE_STOPPED;
}

std::string manager_notice(const SERVICE_STATUS& status) {
    switch (status.dwCurrentState) {
    case SERVICE_START_PENDING:
        return "STATUS=Starting";
    case SERVICE_RUNNING:
        return "READY=1\nSTATUS=Running";
    case SERVICE_STOP_PENDING:
        return "STOPPING=1\nSTATUS=Stopping";
    case SERVICE_STOPPED: {
        DWORD code = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? status.dwServiceSpecificExitCode
                                                                            : status.dwWin32ExitCode;
        std::string text = "STOPPING=1\nSTATUS=Stopped";
        if (status.dwWin32ExitCode != NO_ERROR)
            text += " (error " + std::to_string(code) + ")";
        return text;
    }
    case SERVICE_PAUSE_PENDING:
        return "STATUS=Pausing";
    case SERVICE_PAUSED:
        return "STATUS=Paused";
    case SERVICE_CONTINUE_PENDING:
        return "STATUS=Continuing";
    }
    return {};
}

void deliver(dispatched_service& service, DWORD control) {
    LPHANDLER_FUNCTION_EX handler_ex;
    LPHANDLER_FUNCTION handler;
    LPVOID context;
    {
        std::lock_guard guard(service.lock);
        handler_ex = service.handler_ex;
        handler = service.handler;
        context = service.context;
    }
    // Outside the lock: the handler reports its status from here.
    if (handler_ex)
        handler_ex(control, 0, nullptr, context);
    else if (handler)
        handler(control);
}

// Runs on the calling thread until the service has stopped: waits for stop signals and hands them to
// the handler.
void control_loop(dispatched_service& service) {
    signal_relay& relay = signal_relay::instance();
    bool stop_pending = false;
    for (;;) {
        if (relay.take_stop_request())
            stop_pending = true;
        bool send_stop = false;
        {
            std::lock_guard guard(service.lock);
            if (service.stopped || (service.main_returned && !has_handler(service)))
                return;
            if (stop_pending && can_take_stop(service)) {
                stop_pending = false;
                send_stop = true;
            }
        }
        if (send_stop) {
            deliver(service, SERVICE_CONTROL_STOP);
            continue;
        }
        pollfd wait{relay.wait_fd(), POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR)
            return; // cannot happen with a valid descriptor; never spin
        relay.drain();
    }
}

} // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceTable) {
    if (!serviceTable || !serviceTable->lpServiceName || !serviceTable->lpServiceName[0] ||
        !serviceTable->lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto service = std::make_shared<dispatched_service>();
    service->name = serviceTable->lpServiceName;
    service->handle = reinterpret_cast<SERVICE_STATUS_HANDLE>(++g_last_handle);
    {
        std::lock_guard guard(g_lock);
        if (g_service) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        g_service = service;
    }

    signal_relay& relay = signal_relay::instance();
    relay.start();
    LPSERVICE_MAIN_FUNCTIONW main = serviceTable->lpServiceProc;
    std::thread main_thread([service, main] {
        std::vector<WCHAR> name(service->name.begin(), service->name.end());
        name.push_back(0);
        LPWSTR argv[] = {name.data(), nullptr};
        main(1, argv);
        {
            std::lock_guard guard(service->lock);
            service->main_returned = true;
        }
        service->main_done.notify_all();
        signal_relay::instance().wake();
    });

    control_loop(*service);

    relay.stop();
    {
        std::lock_guard guard(g_lock);
        g_service.reset();
    }
    std::unique_lock guard(service->lock);
    if (service->main_done.wait_for(guard, main_grace, [&] { return service->main_returned; })) {
        guard.unlock();
        main_thread.join();
    } else {
        guard.unlock();
        main_thread.detach(); // it holds the service record itself
    }
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context) {
    if (!serviceName || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The process runs one service, so the name is not checked against it (callers register under
    // a short name that differs from the dispatched one).
    auto service = current_service();
    if (!service) {
        SetLastError(ERROR_SERVICE_NOT_IN_EXE);
        return nullptr;
    }
    {
        std::lock_guard guard(service->lock);
        service->handler_ex = handler;
        service->handler = nullptr;
        service->context = context;
    }
    signal_relay::instance().wake(); // a stop may be waiting for the handler
    return service->handle;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler) {
    if (!serviceName || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto service = current_service();
    if (!service) {
        SetLastError(ERROR_SERVICE_NOT_IN_EXE);
        return nullptr;
    }
    {
        std::lock_guard guard(service->lock);
        service->handler = handler;
        service->handler_ex = nullptr;
        service->context = nullptr;
    }
    signal_relay::instance().wake();
    return service->handle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
    auto service = current_service();
    if (!handle || !service || service->handle != handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    {
        std::lock_guard guard(service->lock);
        if (service->stopped) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        bool changed = service->status.dwCurrentState != status->dwCurrentState;
        service->status = *status;
        service->stopped = status->dwCurrentState == SERVICE_STOPPED;
        // Under the lock, so that the manager sees the states in the order they were reported.
        if (changed)
            krx::platform::notify_service_manager(manager_notice(*status));
    }
    signal_relay::instance().wake();
    return TRUE;
}
