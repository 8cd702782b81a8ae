// An event of this process; can also be watched by poll(2) through a descriptor made on demand.
#pragma once

#include "waitable.h"

namespace krx::platform::kernel {

class event_object : public waitable {
public:
    event_object(bool manual_reset, bool initial_state);
    ~event_object() override;

    bool ready(const thread_record&) const override { return m_signalled; }
    take_result take(thread_record& self) override;

    void set();   // under wait_lock
    void reset(); // under wait_lock
    // The descriptor readable while the event is signalled, -1 when none can be made. Under wait_lock.
    int poll_fd();

private:
    void sync_fd();

    bool m_manual_reset;
    bool m_signalled;
    int m_fd = -1;
    bool m_fd_readable = false;
};

} // namespace krx::platform::kernel
