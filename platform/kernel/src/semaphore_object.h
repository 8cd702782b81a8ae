// A counting semaphore with a maximum.
#pragma once

#include "waitable.h"

namespace krx::platform::kernel {

class semaphore_object : public waitable {
public:
    semaphore_object(LONG initial, LONG maximum) : m_count(initial), m_maximum(maximum) {}

    bool ready(const thread_record&) const override { return m_count > 0; }
    take_result take(thread_record&) override {
        --m_count;
        return take_result::taken;
    }

    // Under wait_lock. False when the count would pass the maximum; previous gets the count before.
    bool release(LONG count, LONG& previous);

private:
    LONG m_count;
    LONG m_maximum;
};

} // namespace krx::platform::kernel
