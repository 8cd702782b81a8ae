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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KRX_OVERLAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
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

// Switches between stacks: on x86-64 by a few instructions that keep the callee-saved registers and the
// floating-point control words (no system call, unlike swapcontext's signal mask); elsewhere, and where the
// thread runs with a shadow stack, by swapcontext.
#if defined(__x86_64__)
#define KRX_OVERLAP_SWITCH 1
extern "C" {
// Saves the caller's state on its stack and its stack pointer in *from, then goes on at to.
__attribute__((visibility("hidden"))) void krx_overlap_switch(void** from, void* to);
// Where a new stack starts: calls r13(r12), which never returns.
__attribute__((visibility("hidden"))) void krx_overlap_entry();
}
asm(R"(
    .text
    .p2align 4
    .hidden krx_overlap_switch
    .type krx_overlap_switch, @function
krx_overlap_switch:
    endbr64
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size krx_overlap_switch, .-krx_overlap_switch

    .p2align 4
    .hidden krx_overlap_entry
    .type krx_overlap_entry, @function
krx_overlap_entry:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size krx_overlap_entry, .-krx_overlap_entry
)");

// Whether the thread runs with a shadow stack, which the switch above would not follow (rdsspq leaves its
// operand as it is where there is none).
bool shadow_stack_active() {
    unsigned long long pointer = 0;
    asm volatile("rdsspq %0" : "+r"(pointer));
    return pointer != 0;
}

bool use_own_switch() {
    static const bool own = !shadow_stack_active();
    return own;
}
#else
bool use_own_switch() {
    return false;
}
#endif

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

// One stack's mapping, its lowest page unmapped.
void* map_stack() {
    void* mapping = ::mmap(nullptr, stack_bytes + guard_bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // A task past its stack faults rather than writing another's.
    if (::mprotect(mapping, guard_bytes, PROT_NONE) != 0) {
        ::munmap(mapping, stack_bytes + guard_bytes);
        return nullptr;
    }
    return mapping;
}

// The top of a kept stack that stays resident: the first frames of the next task on it.
constexpr std::size_t kept_resident_bytes = 16 * 1024;

// The stacks of the thread's last tasks, kept for the next run_overlapped (a list fills in many of them).
// A kept stack gives back the pages its tasks touched below its top.
struct stack_pool {
    static constexpr std::size_t kept = 32;
    std::vector<void*> free;

    ~stack_pool() {
        for (void* mapping : free)
            ::munmap(mapping, stack_bytes + guard_bytes);
    }
    void* take() {
        if (free.empty())
            return map_stack();
        void* mapping = free.back();
        free.pop_back();
        return mapping;
    }
    void give(void* mapping) {
#ifdef KRX_OVERLAP_ASAN
        // The frames of its last task leave no marks for the next one.
        __asan_unpoison_memory_region(static_cast<char*>(mapping) + guard_bytes, stack_bytes);
#endif
        if (free.size() < kept) {
            // Read again, the released pages are zero; a failure only keeps them.
            ::madvise(static_cast<char*>(mapping) + guard_bytes, stack_bytes - kept_resident_bytes,
                      MADV_DONTNEED);
            free.push_back(mapping);
            return;
        }
        ::munmap(mapping, stack_bytes + guard_bytes);
    }
    // The resident bytes of the kept stacks.
    std::size_t resident() const {
        const std::size_t pages = (stack_bytes + guard_bytes) / guard_bytes;
        std::vector<unsigned char> in_core(pages);
        std::size_t bytes = 0;
        for (void* mapping : free) {
            if (::mincore(mapping, stack_bytes + guard_bytes, in_core.data()) != 0)
                continue;
            for (unsigned char page : in_core)
                bytes += (page & 1) ? guard_bytes : 0;
        }
        return bytes;
    }
};

stack_pool& stacks() {
    thread_local stack_pool pool;
    return pool;
}

struct task_fiber {
    ucontext_t context{};
    // The stack pointer saved at the last switch away (own switch).
    void* saved = nullptr;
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
            stacks().give(mapping);
    }
    void* stack() const { return static_cast<char*>(mapping) + guard_bytes; }
};

// The requests of the tasks gathered for one connection.
struct corked_requests {
    std::shared_ptr<connection> to;
    std::vector<std::byte> bytes;
};

// A request larger than this goes out at once (after those gathered before it for its connection);
// gathered requests go out once they reach the bound.
constexpr std::size_t cork_largest_request = 16 * 1024;
constexpr std::size_t cork_bound = 64 * 1024;

struct scheduler {
    ucontext_t context{};
    void* saved = nullptr;
    bool own_switch = use_own_switch();
    std::vector<corked_requests> corked;
    int wake_fd = -1;
    // Whether a wake was written to wake_fd since the scheduler last drained it.
    std::atomic<bool> signalled{false};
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

// Sends what the tasks gathered for to (every connection when null).
void send_corked(scheduler& s, const connection* to = nullptr) {
    for (auto& batch : s.corked) {
        if (!batch.to || (to && batch.to.get() != to))
            continue;
        // A failed write closes the connection, which ends the calls waiting on it.
        batch.to->send_batch(batch.bytes);
        batch.bytes.clear();
        batch.to.reset();
    }
}

// Back to the scheduler from the running task.
void switch_out(bool for_good) {
    scheduler& s = *t_scheduler;
    task_fiber& fiber = *s.current;
    start_switch(for_good ? nullptr : &fiber.fake_stack, s.stack_bottom, s.stack_size);
#ifdef KRX_OVERLAP_SWITCH
    if (s.own_switch)
        krx_overlap_switch(&fiber.saved, s.saved);
    else
#endif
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
#ifdef KRX_OVERLAP_SWITCH
    if (s.own_switch)
        krx_overlap_switch(&s.saved, fiber.saved);
    else
#endif
        ::swapcontext(&s.context, &fiber.context);
    finish_switch(s.fake_stack, nullptr, nullptr);
    s.current = nullptr;
    swap_state(fiber.state);
}

#ifdef KRX_OVERLAP_SWITCH
// A new stack's first switch to it starts fiber_main there.
void start_on_own_stack(void*) {
    fiber_main();
}

// The frame krx_overlap_switch takes from a new stack: the control words, r15 to rbp, and krx_overlap_entry
// to return to, with the stack aligned for its call.
void* prepare_own_stack(void* stack) {
    auto* top = reinterpret_cast<std::uint64_t*>(static_cast<char*>(stack) + stack_bytes);
    std::uint64_t* frame = top - 3 - 7;
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(x87));
    frame[0] = mxcsr | (std::uint64_t(x87) << 32);
    frame[1] = 0;                                                    // r15
    frame[2] = 0;                                                    // r14
    frame[3] = reinterpret_cast<std::uint64_t>(&start_on_own_stack); // r13: what to call
    frame[4] = 0;                                                    // r12: its argument
    frame[5] = 0;                                                    // rbx
    frame[6] = 0;                                                    // rbp: the end of the frame chain
    frame[7] = reinterpret_cast<std::uint64_t>(&krx_overlap_entry);
    return frame;
}
#endif

std::unique_ptr<task_fiber> make_fiber(scheduler& s) {
    auto fiber = std::make_unique<task_fiber>();
    fiber->mapping = stacks().take();
    if (!fiber->mapping)
        return nullptr;
#ifdef KRX_OVERLAP_SWITCH
    if (s.own_switch) {
        fiber->saved = prepare_own_stack(fiber->stack());
        return fiber;
    }
#endif
    if (::getcontext(&fiber->context) != 0)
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

// Until the wake descriptor is readable: in the thread's wait hook when it has one. The wakes that come
// until it is drained write it once.
void wait_for_wake(scheduler& s) {
    std::uint64_t count = 0;
    if (::read(s.wake_fd, &count, sizeof count) <= 0) {
        if (wait_in_hook_counted(s.wake_fd)) {
            s.hooked = std::chrono::steady_clock::now();
        } else {
            pollfd ready{s.wake_fd, POLLIN, 0};
            int rc;
            do {
                rc = ::poll(&ready, 1, -1);
            } while (rc < 0 && errno == EINTR);
        }
        [[maybe_unused]] ssize_t got = ::read(s.wake_fd, &count, sizeof count);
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
        [[maybe_unused]] ssize_t got = ::read(s.wake_fd, &count, sizeof count);
    }
    // Drained: the next wake writes it again; the tasks are looked at after this.
    s.signalled.store(false);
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

std::size_t pooled_stack_resident_bytes() {
    return stacks().resident();
}

namespace runtime {

bool in_overlapped_task() {
    return t_scheduler && t_scheduler->current;
}

int overlapped_wake_fd() {
    return t_scheduler ? t_scheduler->wake_fd : -1;
}

std::atomic<bool>* overlapped_wake_signalled() {
    return t_scheduler ? &t_scheduler->signalled : nullptr;
}

bool cork_message(const std::shared_ptr<connection>& c, message_type type, const std::vector<std::byte>& head,
                  const std::vector<std::byte>& body, const writer::borrowed_piece* borrowed) {
    if (!c || !in_overlapped_task())
        return false;
    scheduler& s = *t_scheduler;
    corked_requests* batch = nullptr;
    corked_requests* free_batch = nullptr;
    for (auto& b : s.corked) {
        if (b.to == c)
            batch = &b;
        else if (!b.to && !free_batch)
            free_batch = &b;
    }
    const std::size_t size = head.size() + body.size() + (borrowed && borrowed->data ? borrowed->size : 0);
    if (size > cork_largest_request) {
        if (batch)
            send_corked(s, c.get());
        return false;
    }
    if (!batch) {
        if (!free_batch)
            free_batch = &s.corked.emplace_back();
        batch = free_batch;
        batch->to = c;
    }
    if (!connection::frame(type, head, body, borrowed, batch->bytes))
        return false;
    if (batch->bytes.size() >= cork_bound)
        send_corked(s, c.get());
    return true;
}

void send_corked_messages() {
    if (t_scheduler)
        send_corked(*t_scheduler);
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
        send_corked(s);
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
