// PostUserWorkItem and the notify window: WM_USER with the context in wParam and the callback in lParam,
// run one at a time on the window's thread whenever it dispatches messages.
#include "work_items.h"

#include <panekit/panekit.h>

#include <foundation/error.h>
#include <krx/platform/this_module.h>
#include <win/error.h>
#include <win/winuser.h>

#include <atomic>

namespace panekit {

namespace {

constexpr const WCHAR* window_class = u"panekit-notify-window";

std::atomic<HWND> notify_window{nullptr};

LRESULT CALLBACK notify_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_USER)
        return DefWindowProcW(window, message, wParam, lParam);
    auto callback = reinterpret_cast<USER_WORK_ITEM>(lParam);
    try {
        callback(reinterpret_cast<void*>(wParam));
    } catch (const ::error&) {
        // Dropped: the window goes on with later work items.
    }
    return 0;
}

} // namespace

void create_notify_window() {
    if (notify_window.load())
        return;
    HINSTANCE instance = krx::platform::this_module();
    WNDCLASSW wc{};
    wc.lpfnWndProc = notify_procedure;
    wc.hInstance = instance;
    wc.lpszClassName = window_class;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    HWND window =
        CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    notify_window.store(window);
}

} // namespace panekit

KRX_PANEKIT_API HRESULT PostUserWorkItem(USER_WORK_ITEM callback, void* context) {
    HWND window = panekit::notify_window.load();
    if (!window)
        return E_UNEXPECTED;
    if (!PostMessageW(window, WM_USER, reinterpret_cast<WPARAM>(context), reinterpret_cast<LPARAM>(callback)))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}
