// A transfer timing for tests: a counter of microseconds that moves only when a transfer pauses or a
// receive times out. Receives still wait in real time for real datagrams, but at most a short real time
// each, so minutes of silence pass in a moment. Pauses never wait. Give it to flowcast2::set_timing, or to
// the engines directly.
#pragma once

#include <flowcast2/timing.h>

#include <win/synch.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace flowcast2 {

class fake_timing final : public timing {
public:
    explicit fake_timing(DWORD real_wait_cap = 3000) : m_real_wait_cap(real_wait_cap) {}

    std::uint64_t counter() override { return m_now; }
    std::uint64_t frequency() override { return 1'000'000; }

    DWORD wait_receive(HANDLE cancel_event, HANDLE socket_event, DWORD milliseconds) override {
        const HANDLE handles[] = {cancel_event, socket_event};
        const DWORD result =
            WaitForMultipleObjects(2, handles, FALSE, std::min(milliseconds, m_real_wait_cap));
        if (result == WAIT_TIMEOUT) {
            std::lock_guard lock(m_lock);
            m_receive_timeouts.push_back(milliseconds);
            m_now += std::uint64_t{milliseconds} * 1000;
        }
        return result;
    }

    DWORD wait_pause(HANDLE cancel_event, DWORD milliseconds) override {
        if (WaitForSingleObject(cancel_event, 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        std::lock_guard lock(m_lock);
        m_pauses.push_back(milliseconds);
        m_now += std::uint64_t{milliseconds} * 1000;
        return WAIT_TIMEOUT;
    }

    void advance(std::uint64_t microseconds) { m_now += microseconds; }

    std::vector<DWORD> pauses() {
        std::lock_guard lock(m_lock);
        return m_pauses;
    }
    std::vector<DWORD> receive_timeouts() {
        std::lock_guard lock(m_lock);
        return m_receive_timeouts;
    }

private:
    const DWORD m_real_wait_cap;
    std::atomic<std::uint64_t> m_now{1'000'000'000};
    std::mutex m_lock;
    std::vector<DWORD> m_pauses;
    std::vector<DWORD> m_receive_timeouts;
};

} // namespace flowcast2
