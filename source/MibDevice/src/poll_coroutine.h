// Polls that wait for their SNMP replies without a thread. A poll is a coroutine: it builds a request under
// the module lock, hands it to the session's asynchronous path with no lock held (co_await snmp_reply) and
// goes on, on a pool thread, once the reply is in; nothing of it runs while the request is out.
//
//     poll_task run(poll_guard guard) {           // eager: runs up to its first reply, then returns
//         co_await step();                        // poll_step: a part that awaits replies of its own
//         const auto reply = co_await snmp_reply(to, request);
//     }
//
// Poll work runs in the driver's poll lane: at most a few pool items at once take the polls' steps in their
// order (they all take the module lock, so more would only wait for it and make the pool grow).
//
// A poll_guard keeps the unit alive and the scheduler's count in flight up until the poll's end, so that a
// drain waits for every poll that has begun.
#pragma once

#include <krx/com/ptr.h>
#include <krx/snmp/binding.h>
#include <krx/snmp/session.h>
#include <mibdevice/poll_scheduler.h>
#include <win/unknwn.h>

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace mibdevice {

// What a poll holds until its end; the unit goes first, then the place in flight.
struct poll_guard {
    poll_scheduler::flight flight;
    krx::com::com_ptr<IUnknown> unit;
};

// A poll begun and left to run to its end; an error that leaves it is dropped.
struct poll_task {
    struct promise_type {
        poll_task get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};

// A part of a poll, run when awaited; an error leaves it to its awaiter.
class [[nodiscard]] poll_step {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        poll_step get_return_object() noexcept {
            return poll_step(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct to_awaiter {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                    return self.promise().continuation;
                }
                void await_resume() noexcept {}
            };
            return to_awaiter{};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    poll_step(poll_step&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    poll_step& operator=(poll_step&&) = delete;
    ~poll_step() {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
        m_handle.promise().continuation = awaiter;
        return m_handle;
    }
    void await_resume() {
        if (m_handle.promise().error)
            std::rethrow_exception(m_handle.promise().error);
    }

private:
    explicit poll_step(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle;
};

// Hands a poll's next step to the lane: co_await poll_lane() moves the poll there.
struct poll_lane {
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<> poll);
    void await_resume() noexcept {}
};

// One GET through the manager's session, awaited: the reply's bindings with the status checked as
// snmp_get checks it. A request the driver's stop ended (refused) or the session's close ended is no SNMP
// failure: not_expected. Await with no lock held.
class snmp_reply {
public:
    snmp_reply(krx::snmp::target to, std::vector<krx::snmp::binding> request)
        : m_to(std::move(to)), m_request(std::move(request)) {}

    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<> poll);
    std::vector<krx::snmp::binding> await_resume();

private:
    krx::snmp::target m_to;
    std::vector<krx::snmp::binding> m_request;
    krx::snmp::response m_reply;
    bool m_closed = false;
};

// The GET and decode of an object's own record (its refresh_request and refresh_decode), awaited; the
// awaiter keeps the object alive.
template <class Object>
poll_step refresh_step(Object& object) {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    object.refresh_request(to, request);
    const auto reply = co_await snmp_reply(std::move(to), std::move(request));
    object.refresh_decode(reply);
}

} // namespace mibdevice
