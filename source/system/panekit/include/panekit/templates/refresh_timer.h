// Re-reading an object's settings at most once a second.
#pragma once

#include <panekit/templates/detail.h>

// ---------------------------------------------------------------------------------------------------------
// Re-reading an object's settings at most once a second

// T::refresh() re-reads; T::is_live() says whether server events already bring every change.
template <class T, int Seconds = 1>
class refresh_timer {
public:
    // Forced: refresh and note the time. Otherwise nothing while live or within Seconds of the last
    // refresh; else refresh and note the time taken before it. A failed refresh notes nothing.
    void check(bool force) {
        T& self = static_cast<T&>(*this);
        if (force) {
            self.refresh();
            m_last_refresh = counter();
            return;
        }
        if (self.is_live())
            return;
        const LONGLONG now = counter();
        if (m_last_refresh != 0 && now <= m_last_refresh + frequency() * Seconds)
            return;
        self.refresh();
        m_last_refresh = now;
    }

    LONGLONG last_refresh() const noexcept { return m_last_refresh; }

private:
    static LONGLONG counter() {
        LARGE_INTEGER value{};
        QueryPerformanceCounter(&value);
        return value.QuadPart;
    }
    static LONGLONG frequency() {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }

    LONGLONG m_last_refresh = 0;
};
