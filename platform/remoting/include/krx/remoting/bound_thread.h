// Threads that serve the incoming calls of their own objects, as a UI thread must.
//
// A thread binds itself once; from then on every object it marshals to another process (an event sink it
// passes to a server, an object it returns while serving a call) takes its incoming calls on this thread
// only. Binding the thread rather than each object is what a UI thread wants: every sink and object it
// hands out is covered without one call per object, and none is forgotten. An object that was already
// exported by another thread keeps its first binding while any process holds it.
//
// The calls wait in the thread's queue and run when the thread
//   - pumps: serve_bound_calls(), when bound_calls_event() is signalled (a main loop watches that event,
//     or krx::platform::event_poll_fd of it for poll(2)), and
//   - waits in an outgoing call of its own: a call made back to one of its objects during that call, from
//     whatever thread of whatever process, runs on it then, so a callback never deadlocks on the waiting
//     thread.
// The last reference another process held on such an object (given back, or gone with its connection) is
// released on the thread too, at its next pump.
// When the thread unbinds (unbind_thread, or the end of the thread), its objects are disconnected: the
// calls still queued, and every later call on them, fail with RPC_E_DISCONNECTED, and the references other
// processes held are released on this thread.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <functional>

namespace krx::remoting {

// Binds the calling thread. S_OK, or S_FALSE when it is bound already.
HRESULT bind_thread();
// Ends the calling thread's binding (see above); nothing when it has none. The thread's end does the same.
void unbind_thread();
// A manual-reset event, signalled while calls or releases wait in the calling thread's queue; null when the
// thread is not bound. Owned by the runtime: valid until the thread unbinds; never close or set it.
HANDLE bound_calls_event();
// Serves the calls queued for the calling thread, waiting up to timeout milliseconds (INFINITE allowed) for
// the first when none is queued. Calls that arrive while it serves wait for the next pump, so a steady
// stream of calls does not hold the thread here. S_OK when it served a call, S_FALSE when none came;
// E_UNEXPECTED when the thread is not bound.
HRESULT serve_bound_calls(DWORD timeout);

// Makes the calling thread, which must be bound, the one that answers the process's activation requests (a
// client asking for a class object registered with CoRegisterClassObject): the class objects it hands out
// are then bound to it, and so is what they make, as a UI thread's classes must be. Until the thread
// unbinds; those requests then fail with RPC_E_DISCONNECTED. E_UNEXPECTED when the thread is not bound.
HRESULT serve_activation_requests();

// How the calling thread, once bound, waits in an outgoing call of its own (a UI loop keeps its windows
// painted meanwhile): hook(fd, context) returns once fd polls readable, which it does when the reply came,
// the call failed or a call was queued for the thread; the thread then serves what came and calls the hook
// again until the call ends. The hook may run other things of the thread meanwhile, outgoing calls too
// (they wait in the hook again), but not the thread's queued calls: those the waiting call serves. Its
// connects and TLS handshakes wait in the hook too, over a descriptor readable once the socket is ready or
// the time is out; calls queued meanwhile wait in the thread's queue (bound_calls_event). Null: the thread
// sleeps in its calls. Set per thread.
using wait_hook = void (*)(int fd, void* context);
void set_wait_hook(wait_hook hook, void* context);

// Runs tasks on the calling thread, up to at_once of them at a time, each on a stack of its own: while one
// waits in an outgoing call the others run, so that the calls of different tasks overlap and each task's
// calls keep their order. next() gives the next task to start whenever fewer than at_once run; an empty one
// ends the starting. Returns once the tasks started have ended. Each task has its own logical thread for its
// calls (the calls made back to it during them run in it), and its own scopes (error information,
// krx::com::advising); the calls queued for a bound thread are served by whichever task waits. The thread
// itself waits only between the tasks, when all of them wait: in its wait hook when it has one, which also
// gets a short pass at least every 20 ms while replies keep coming. A task that throws ends there (told to
// the debug output). Inside a task, or with at_once below 2, or when no stack can be had, the tasks run one
// after another.
void run_overlapped(std::size_t at_once, const std::function<std::function<void()>()>& next);

// The calling thread's waits in progress: its outgoing calls waiting for their replies and its connects
// waiting in the hook, nested ones counted. What the thread runs inside such a wait (a call it serves, what
// its hook runs) sees more of them than the code that made the call.
unsigned waits_in_progress();

} // namespace krx::remoting
