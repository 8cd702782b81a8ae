// An event shared between processes of one user and one KRX_ROOT: a word in a small file of the user's own
// folder that waits sleep on with a futex. Within a process it is polled by mixed waits.
#pragma once

#include "waitable.h"

#include <atomic>
#include <string>

namespace krx::platform::kernel {

struct named_event_block;

class named_event : public waitable {
public:
    // Opens the event of that name, creating it when `create` is set; existed tells which happened. Null
    // with the last error set on failure.
    static std::shared_ptr<named_event> open(std::u16string_view name, bool create, bool manual_reset,
                                             bool initial_state, bool& existed);
    ~named_event() override;

    bool ready(const thread_record&) const override;
    take_result take(thread_record&) override;
    void give_back() override;
    bool polled() const override { return true; }

    void set();
    void reset();
    // A wait on this event alone: sleeps on the futex. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD wait(DWORD milliseconds);

private:
    named_event(int fd, named_event_block* block, std::string path);

    int m_fd;
    named_event_block* m_block;
    std::string m_path;
};

} // namespace krx::platform::kernel
