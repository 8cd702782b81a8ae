// The object behind a thread handle: signalled when the thread ends. Fields are guarded by wait_lock.
#pragma once

#include "waitable.h"

namespace krx::platform::kernel {

class thread_object : public waitable {
public:
    bool ready(const thread_record&) const override { return m_ended; }
    take_result take(thread_record&) override { return take_result::taken; }

    // The thread ended; its exit code is set. Under wait_lock.
    void end();

    DWORD m_id = 0;
    thread_record* m_record = nullptr; // while the thread runs
    bool m_ended = false;
    DWORD m_exit_code = 0;
    DWORD m_suspend_count = 0;
    bool m_terminate = false;
    DWORD m_terminate_code = 0;
    int m_priority = 0;
};

} // namespace krx::platform::kernel
