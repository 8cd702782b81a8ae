/*
 * Tells a first start from a later one through a named event: a later start finds the event
 * present, signals it and gives its handle up. The first one's watcher thread turns the signal
 * into a left-click tray notification for the window.
 */
#include <linkboss/single_instance.h>

#include <linkboss/main_window.h>

#include <win/error.h>
#include <win/handle.h>
#include <win/synch.h>
#include <win/winuser.h>

namespace linkboss {

single_instance::single_instance() {
    m_event = CreateEventW(nullptr, FALSE, FALSE, notifier_name);
    if (!m_event) {
        m_error = GetLastError();
        return;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        SetEvent(m_event);
        CloseHandle(m_event);
        m_event = nullptr;
        m_result = start::second;
        return;
    }
    m_result = start::first;
}

single_instance::~single_instance() {
    if (m_watcher.joinable()) {
        SetEvent(m_stop);
        m_watcher.join();
    }
    if (m_stop)
        CloseHandle(m_stop);
    if (m_event)
        CloseHandle(m_event);
}

void single_instance::watch(HWND window) {
    if (!m_event || m_watcher.joinable())
        return;
    // Manual reset keeps the stop signal set until the thread sees it.
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stop)
        return;
    m_watcher = std::thread([this, window] {
        // The stop event comes first because the wait reports the lowest signalled index, so
        // stopping wins over a waiting notification.
        const HANDLE handles[] = {m_stop, m_event};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            PostMessageW(window, WM_USER, tray_notify, mouse_left_down);
    });
}

} // namespace linkboss
