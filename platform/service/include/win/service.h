// The service side of the service control calls: a process hands its service to the dispatcher, which runs
// the service main on a thread of its own and turns SIGTERM and SIGINT into SERVICE_CONTROL_STOP for the
// control handler. Under a service manager that speaks the readiness protocol ($NOTIFY_SOCKET), the
// reported states are passed on: RUNNING as ready, STOP_PENDING and STOPPED as stopping.
#pragma once

#include <win/types.h>

using SERVICE_STATUS_HANDLE = struct SERVICE_STATUS_HANDLE__*;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, LPWSTR* argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};
using LPSERVICE_TABLE_ENTRYW = SERVICE_TABLE_ENTRYW*;

// Service types.
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;

// Current states.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls accepted.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x00000004;

// Control codes. Codes 128 to 255 are the service's own.
inline constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 0x00000002;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 0x00000003;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 0x00000005;

// Runs the first service of the table (the process is its own service; the table ends with a null entry):
// its main gets the service name as its only argument, on a new thread. The calling thread becomes the
// control thread: stop requests (SIGTERM, SIGINT) reach the registered handler there, one at a time.
// A stop that arrives while the service cannot take it (no handler yet, no SERVICE_ACCEPT_STOP, start or
// stop pending) is kept and delivered once it can. Returns TRUE once the service has reported
// SERVICE_STOPPED, or when its main returned without registering a handler. FALSE with
// ERROR_INVALID_PARAMETER for an empty table, ERROR_SERVICE_ALREADY_RUNNING while a dispatcher runs.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceTable);

// The status handle of the dispatched service; the handler replaces an earlier one. The process is its
// own service, so any name stands for it. Null with ERROR_SERVICE_NOT_IN_EXE when no dispatcher runs,
// ERROR_INVALID_PARAMETER for a null name or handler.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);

// Records the service's status. FALSE with ERROR_INVALID_HANDLE for a handle that is not the running
// dispatcher's, ERROR_INVALID_PARAMETER for a null status, ERROR_INVALID_DATA for an unknown state.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
