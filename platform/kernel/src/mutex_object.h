// A recursive mutex owned by a thread; abandoned when its owner ends while holding it.
#pragma once

#include "waitable.h"

namespace krx::platform::kernel {

class mutex_object : public waitable {
public:
    ~mutex_object() override;

    bool ready(const thread_record& self) const override { return !m_owner || m_owner == &self; }
    take_result take(thread_record& self) override;

    // Under wait_lock. False when the thread does not own the mutex.
    bool release(thread_record& self);
    // The owner ended: the mutex is free and the next taker learns it was abandoned. Under wait_lock.
    void abandon();

private:
    thread_record* m_owner = nullptr;
    DWORD m_recursion = 0;
    bool m_abandoned = false;
};

} // namespace krx::platform::kernel
