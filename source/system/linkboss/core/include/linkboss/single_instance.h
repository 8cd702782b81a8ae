// One linkboss per user: the named event "Linkboss_Notifier" (scoped to the Unix user). A second start
// signals the running instance and ends; the running one's watcher thread hears it.
#pragma once

#include <win/types.h>

#include <thread>

namespace linkboss {

inline constexpr const char16_t* notifier_name = u"Linkboss_Notifier";

class single_instance {
public:
    enum class start { first, second, failed };

    // Creates the event; when it existed, sets it (the running instance's watcher wakes up).
    single_instance();
    // Stops the watcher and closes the event.
    ~single_instance();
    single_instance(const single_instance&) = delete;
    single_instance& operator=(const single_instance&) = delete;

    start result() const { return m_result; }
    // GetLastError() of a failed creation.
    DWORD error() const { return m_error; }

    // The watcher thread: each time the event is set, posts WM_USER, 100, WM_LBUTTONDOWN to window.
    void watch(HWND window);

private:
    HANDLE m_event = nullptr;
    HANDLE m_stop = nullptr;
    start m_result = start::failed;
    DWORD m_error = 0;
    std::thread m_watcher;
};

} // namespace linkboss
