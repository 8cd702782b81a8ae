// Tasks of one thread run at once, each on a stack of its own, switching where a task's call waits.
#include "runtime.h"

#include <krx/com/detail/advising_scope.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <win/ocidl.h>
#include <win/debug.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define KRX_OVERLAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define KRX_OVERLAP_ASAN 1
#endif
#endif

namespace krx::remoting {

namespace {

#ifdef KRX_OVERLAP_ASAN
constexpr std::size_t stack_bytes = std::size_t(4) << 20;
#else
constexpr std::size_t stack_bytes = std::size_t(1) << 20;
#endif
const std::size_t guard_bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// The address sanitizer follows the switches between stacks.
void start_switch([[maybe_unused]] void** fake_stack, [[maybe_unused]] const void* bottom,
                  [[maybe_unused]] std::size_t size) {
#ifdef KRX_OVERLAP_ASAN
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#endif
}

void finish_switch([[maybe_unused]] void* fake_stack, [[maybe_unused]] const void** bottom,
                   [[maybe_unused]] std::size_t* size) {
#ifdef KRX_OVERLAP_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#endif
}

// A task that threw, or a next() that did: the task ends there (its exception cannot cross the stacks),
// told to the debug output.
void note_failure(const char* what) {
    std::string line = "krxremoting: an overlapped task ended by an exception";
    if (what) {
        line += ": ";
        line += what;
    }
    line += "\n";
    OutputDebugStringW(krx::platform::to_utf16(line).c_str());
}

// Runs call, noting an exception that leaves it.
template <class Call>
void guarded(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        note_failure(e.what());
    } catch (...) {
        note_failure(nullptr);
    }
}

// What a task has of the thread's state of its own, kept while it is switched out.
struct task_state {
    runtime::calls_state calls;
    const krx::com::advising* advising = nullptr;
    krx::com::com_ptr<IErrorInfo> error;
};

// Swaps the thread's state for state's, which then holds the thread's.
void swap_state(task_state& state) {
    state.calls = runtime::exchange_calls_state(state.calls);
    state.advising = krx::com::detail::exchange_advising(state.advising);
    krx::com::com_ptr<IErrorInfo> held;
    GetErrorInfo(0, held.put());
    SetErrorInfo(0, state.error.get());
    state.error = std::move(held);
}

struct task_fiber {
    ucontext_t context{};
    void* mapping = nullptr;
    std::function<void()> task;
    bool running = false;
    bool ending = false;
    // While the task waits: whether what it waits for came (none: it looks itself).
    bool (*ready)(void*) = nullptr;
    void* ready_context = nullptr;
    task_state state;
    void* fake_stack = nullptr;

    ~task_fiber() {
        if (mapping)
            ::munmap(mapping, stack_bytes + guard_bytes);
    }
    void* stack() const { return static_cast<char*>(mapping) + guard_bytes; }
};

struct scheduler {
    ucontext_t context{};
    int wake_fd = -1;
    // The timer of the hook's passes, and when the hook last ran.
    int pass_fd = -1;
    std::chrono::steady_clock::time_point hooked = std::chrono::steady_clock::now();
    task_fiber* current = nullptr;
    void* fake_stack = nullptr;
    const void* stack_bottom = nullptr;
    std::size_t stack_size = 0;

    ~scheduler() {
        if (wake_fd >= 0)
            ::close(wake_fd);
        if (pass_fd >= 0)
            ::close(pass_fd);
    }
};

thread_local scheduler* t_scheduler = nullptr;

// Back to the scheduler from the running task.
void switch_out(bool for_good) {
    scheduler& s = *t_scheduler;
    task_fiber& fiber = *s.current;
    start_switch(for_good ? nullptr : &fiber.fake_stack, s.stack_bottom, s.stack_size);
    ::swapcontext(&fiber.context, &s.context);
    finish_switch(fiber.fake_stack, &s.stack_bottom, &s.stack_size);
}

// Each fiber runs the tasks it is given, one after another, until it is told to end.
void fiber_main() {
    scheduler& s = *t_scheduler;
    task_fiber& fiber = *s.current;
    finish_switch(nullptr, &s.stack_bottom, &s.stack_size);
    for (;;) {
        if (fiber.ending)
            switch_out(true);
        guarded(fiber.task);
        fiber.task = nullptr;
        fiber.running = false;
        switch_out(false);
    }
}

// Runs fiber until its task waits or ends; the thread's state is the task's meanwhile.
void resume(scheduler& s, task_fiber& fiber) {
    swap_state(fiber.state);
    s.current = &fiber;
    start_switch(&s.fake_stack, fiber.stack(), stack_bytes);
    ::swapcontext(&s.context, &fiber.context);
    finish_switch(s.fake_stack, nullptr, nullptr);
    s.current = nullptr;
    swap_state(fiber.state);
}

std::unique_ptr<task_fiber> make_fiber(scheduler& s) {
    auto fiber = std::make_unique<task_fiber>();
    void* mapping = ::mmap(nullptr, stack_bytes + guard_bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    fiber->mapping = mapping;
    // The lowest page stays unmapped: a task past its stack faults rather than writing another's.
    if (::mprotect(mapping, guard_bytes, PROT_NONE) != 0 || ::getcontext(&fiber->context) != 0)
        return nullptr;
    fiber->context.uc_stack.ss_sp = fiber->stack();
    fiber->context.uc_stack.ss_size = stack_bytes;
    fiber->context.uc_link = &s.context;
    ::makecontext(&fiber->context, fiber_main, 0);
    return fiber;
}

// How often at least the thread's wait hook runs (a UI loop paints and answers meanwhile) while replies
// keep coming, and how long it then runs at most.
constexpr auto hook_interval = std::chrono::milliseconds(20);
constexpr long hook_pass_ns = 200000;

// Waits in the thread's wait hook, counted as a wait, until fd polls readable; false without a hook.
bool wait_in_hook_counted(int fd) {
    runtime::calls_state state = runtime::exchange_calls_state({});
    runtime::exchange_calls_state({state.logical_thread, state.waits + 1});
    const bool hooked = runtime::wait_in_hook(fd);
    runtime::exchange_calls_state(state);
    return hooked;
}

// Until the wake descriptor is readable: in the thread's wait hook when it has one.
void wait_for_wake(scheduler& s) {
    pollfd ready{s.wake_fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) {
        if (wait_in_hook_counted(s.wake_fd)) {
            s.hooked = std::chrono::steady_clock::now();
        } else {
            int rc;
            do {
                rc = ::poll(&ready, 1, -1);
            } while (rc < 0 && errno == EINTR);
        }
    } else if (std::chrono::steady_clock::now() - s.hooked >= hook_interval) {
        // Replies keep coming: the hook gets a short pass of its own now and then, over a timer.
        if (s.pass_fd < 0)
            s.pass_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        itimerspec when{};
        when.it_value.tv_nsec = hook_pass_ns;
        if (s.pass_fd >= 0 && ::timerfd_settime(s.pass_fd, 0, &when, nullptr) == 0) {
            wait_in_hook_counted(s.pass_fd);
            std::uint64_t expired = 0;
            [[maybe_unused]] ssize_t read = ::read(s.pass_fd, &expired, sizeof expired);
        }
        s.hooked = std::chrono::steady_clock::now();
    }
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(s.wake_fd, &count, sizeof count);
}

void run_in_turn(const std::function<std::function<void()>()>& next) {
    for (;;) {
        std::function<void()> task;
        guarded([&] { task = next(); });
        if (!task)
            return;
        guarded(task);
    }
}

} // namespace

namespace runtime {

bool in_overlapped_task() {
    return t_scheduler && t_scheduler->current;
}

int overlapped_wake_fd() {
    return t_scheduler ? t_scheduler->wake_fd : -1;
}

void yield_overlapped_task(bool (*ready)(void*), void* context) {
    if (!in_overlapped_task())
        return;
    task_fiber& fiber = *t_scheduler->current;
    fiber.ready = ready;
    fiber.ready_context = context;
    switch_out(false);
    fiber.ready = nullptr;
    fiber.ready_context = nullptr;
}

} // namespace runtime

void run_overlapped(std::size_t at_once, const std::function<std::function<void()>()>& next) {
    if (at_once < 2 || runtime::in_overlapped_task()) {
        run_in_turn(next);
        return;
    }
    scheduler s;
    s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) {
        run_in_turn(next);
        return;
    }
    scheduler* const outer = std::exchange(t_scheduler, &s);
    std::vector<std::unique_ptr<task_fiber>> fibers;
    bool starting = true;
    std::size_t running = 0;
    for (;;) {
        while (starting && running < at_once) {
            std::function<void()> task;
            guarded([&] { task = next(); });
            if (!task) {
                starting = false;
                break;
            }
            task_fiber* fiber = nullptr;
            for (auto& made : fibers)
                if (!made->running)
                    fiber = made.get();
            if (!fiber) {
                if (auto made = make_fiber(s)) {
                    fibers.push_back(std::move(made));
                    fiber = fibers.back().get();
                }
            }
            if (!fiber) {
                // No stack for it: the task runs here, the others wait meanwhile.
                guarded(task);
                continue;
            }
            fiber->task = std::move(task);
            fiber->running = true;
            fiber->state = task_state{runtime::new_calls_state(), nullptr, nullptr};
            ++running;
            resume(s, *fiber);
            if (!fiber->running)
                --running;
        }
        if (running == 0)
            break;
        wait_for_wake(s);
        // The tasks whose wait ended go on: a reply, a call made back to them, a call queued for the thread.
        for (auto& fiber : fibers) {
            if (!fiber->running || (fiber->ready && !fiber->ready(fiber->ready_context)))
                continue;
            resume(s, *fiber);
            if (!fiber->running)
                --running;
        }
    }
    for (auto& fiber : fibers) {
        fiber->ending = true;
        resume(s, *fiber);
    }
    t_scheduler = outer;
}

} // namespace krx::remoting
