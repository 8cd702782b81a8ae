#include <xolm/core/model_steps.h>

#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>

namespace tarnwick {

void start_model() {
    timer::start_thread();
    model_guard lock;
    node::start_all_timers();
}

void stop_model() {
    {
        model_guard lock;
        node::stop_all_timers();
    }
    wait_for_drained(INFINITE);
    timer::stop_thread();
}

} // namespace tarnwick
