// Windows, message queues, resources, menus, message boxes and the dialog face of the `ui` layer.
//
// Message-only windows live on per-thread queues, as on Windows: a window belongs to the thread that created
// it, posted and sent messages go to that thread's queue, and only that thread dispatches them. A queue is
// made on a thread's first call that needs one and ends with the thread (its windows with it). Every queue
// has a manual-reset event, signalled while messages wait in it, that a main loop polls (krx/ui/queue.h).
//
// Windows that are seen (dialogs, property sheets, boxes, pop-ups) are drawn by the toolkit's backend
// (krx/ui/backend.h); their controls are reached here by id, through the dialog face.
#pragma once

#include <win/types.h>

#define CALLBACK
#define WINAPI

using HWND = struct HWND__*;
using HMENU = struct HMENU__*;
using HICON = struct HICON__*;
using HBITMAP = struct HBITMAP__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HGDIOBJ = void*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Resource names: an integer id in the low word of a pointer, or a string.
inline constexpr bool IS_INTRESOURCE(const void* name) {
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}
inline LPWSTR MAKEINTRESOURCEW(ULONG_PTR id) {
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(MAKELONG(low, high));
}
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(MAKELONG(low, high));
}

// ---- Window classes and message-only windows ----

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

// The parent that makes a window message-only.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

// A class is known by its name (compared without regard to case) and the module that registered it. The
// atom, or 0 with ERROR_CLASS_ALREADY_EXISTS for a name the module registered already, or
// ERROR_INVALID_PARAMETER without a name or a window procedure.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// FALSE with ERROR_CANNOT_FIND_WND_CLASS when the module registered no such class.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Creates a message-only window (parent HWND_MESSAGE) of a registered class on the calling thread, sending
// it WM_NCCREATE and WM_CREATE with a CREATESTRUCTW (-1 from WM_CREATE, or FALSE from WM_NCCREATE, makes
// the creation fail). Any other parent fails with ERROR_NOT_SUPPORTED: windows that are seen come from the
// backend. Null on failure (ERROR_CANNOT_FIND_WND_CLASS for an unknown class). Handles are never reused.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY, then the handle is invalid and messages still queued for it are dropped.
// Only the owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The id of the window's thread (0 for an invalid window), and its process id through processId.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
// The window's procedure, instance, id or user data (or a LONG_PTR of its extra bytes at a non-negative
// offset). Set answers the value before; 0 with ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// What a window procedure does with a message it does not handle: TRUE for WM_NCCREATE, 0 for any other.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages and queues ----

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Queues a message for the window's thread; from any thread. A null window posts a thread message to the
// calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for an invalid window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message (hwnd null); FALSE with ERROR_INVALID_THREAD_ID when that thread has no queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure: directly on the window's own thread; from another thread, the message waits
// in the window's queue ahead of posted ones and the caller blocks until that thread has run it, serving
// messages sent to its own queue meanwhile. 0 for an invalid window, or when the window's thread ends first.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// The next posted message for the calling thread (window null: any of its windows and thread messages;
// else that window's; with messages between filterMin and filterMax when either is not 0), running the
// messages sent to the thread first. GetMessageW waits and answers 0 for WM_QUIT, -1 with
// ERROR_INVALID_WINDOW_HANDLE for a window that is not the thread's; PeekMessageW does not wait.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
// Nothing to translate: no keyboard reaches a message-only window.
BOOL TranslateMessage(const MSG* msg);
// Runs the window procedure of msg's window; 0 for a thread message or a window destroyed meanwhile.
LRESULT DispatchMessageW(const MSG* msg);
