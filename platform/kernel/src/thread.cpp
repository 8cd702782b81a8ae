// Threads: creation, resumption, cooperative termination, exit codes and priorities.
#include "thread_object.h"

#include "thread_priority.h"

#include <win/error.h>
#include <win/thread.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace krx::platform::kernel {

// Call under wait_lock with m_exit_code already stored. m_ended has to be set before the waiters
// are woken, because ready() reads it.
void thread_object::end() {
    m_ended = true;
    m_record = nullptr;
    wake_waiters();
}

namespace {

// Carries the arguments through pthread_create's single pointer. Its shared_ptr keeps the object
// alive for the new thread even if the creator closes the handle at once.
struct start_block {
    std::shared_ptr<thread_object> object;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

// Wakes creators waiting for a new thread to publish its id.
std::condition_variable& started() {
    // Never destroyed, so a detached thread that starts during process exit still finds it valid.
    static auto* condition = new std::condition_variable;
    return *condition;
}

void* run_thread(void* argument) {
    std::unique_ptr<start_block> block(static_cast<start_block*>(argument));
    auto object = block->object;
    auto& self = current_thread();
    // Done before the id is published: CreateThread has not returned yet, so this cannot undo a
    // priority its caller sets afterwards.
    reset_inherited_priority();
    bool run;
    {
        std::unique_lock lock(wait_lock());
        object->m_id = self.id();
        object->m_record = &self;
        self.adopt(object);
        started().notify_all();
        // A suspended thread sleeps here, with its id already published, until ResumeThread brings
        // the count to 0 or TerminateThread sets the flag. The loop rechecks both after a spurious
        // wake-up.
        while (object->m_suspend_count > 0 && !object->m_terminate)
            self.m_wake.wait(lock);
        run = !object->m_terminate;
    }
    DWORD code = run ? block->routine(block->parameter) : 0;
    {
        std::lock_guard guard(wait_lock());
        // A termination request overrides the routine's own result: if it returns 0 after
        // TerminateThread asked for 5, the exit code is 5. A thread terminated while still
        // suspended gets here without running its routine.
        object->m_exit_code = object->m_terminate ? object->m_terminate_code : code;
    }
    block.reset();
    object.reset();
    self.finish();
    return nullptr;
}

// Takes wait_lock itself for the pseudo handle, and that mutex is not recursive, so call this
// before locking.
std::shared_ptr<thread_object> lookup_thread(HANDLE handle) {
    if (handle == current_thread_pseudo_handle()) {
        auto& self = current_thread();
        std::lock_guard guard(wait_lock());
        return self.object();
    }
    return krx::platform::lookup_handle_as<thread_object>(handle);
}

} // namespace

} // namespace krx::platform::kernel

using namespace krx::platform::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<thread_object>();
    object->m_suspend_count = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    auto block = std::make_unique<start_block>(start_block{object, start, parameter});

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nobody joins these threads; their end is seen through the object's signalled state instead.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, since pthread_attr_setstacksize may reject other sizes: with
        // 4096-byte pages, 5000 becomes 8192. The result is then raised to at least
        // PTHREAD_STACK_MIN.
        SIZE_T size = (stackSize + page - 1) / page * page;
        pthread_attr_setstacksize(&attributes,
                                  std::max<SIZE_T>(size, static_cast<SIZE_T>(PTHREAD_STACK_MIN)));
    }
    pthread_t thread;
    // The unique_ptr keeps ownership until creation has succeeded, so a failure frees the block.
    // On success the thread may delete it before release() runs, which is harmless because
    // release() only forgets the pointer.
    int error = pthread_create(&thread, &attributes, run_thread, block.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        krx::platform::set_last_error_from_errno(error);
        return nullptr;
    }
    block.release(); // the thread owns it now
    DWORD id;
    {
        std::unique_lock lock(wait_lock());
        // Waits until run_thread has published the id, so the handle never reaches the caller with
        // m_id still 0.
        started().wait(lock, [&] { return object->m_id != 0; });
        id = object->m_id;
    }
    HANDLE handle = krx::platform::insert_handle(std::move(object));
    if (threadId)
        *threadId = id;
    return handle;
}

// Returns the count from before the call: 1 means this call let the thread go, 0 means it was not
// suspended and nothing changed.
DWORD ResumeThread(HANDLE thread) {
    auto object = lookup_thread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard guard(wait_lock());
    DWORD previous = object->m_suspend_count;
    if (previous > 0 && --object->m_suspend_count == 0 && object->m_record)
        object->m_record->m_wake.notify_all();
    return previous;
}

// Only records the request and wakes the thread, so it may return while the thread still runs. The
// first request's exit code stands; later calls succeed without changing it.
BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    auto object = lookup_thread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(wait_lock());
    if (!object->m_ended && !object->m_terminate) {
        object->m_terminate = true;
        object->m_terminate_code = exitCode;
        if (object->m_record)
            object->m_record->m_wake.notify_all();
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = lookup_thread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The code is stored some time before end() sets m_ended; until then the answer stays
    // STILL_ACTIVE.
    std::lock_guard guard(wait_lock());
    *exitCode = object->m_ended ? object->m_exit_code : STILL_ACTIVE;
    return TRUE;
}

HANDLE GetCurrentThread() {
    return current_thread_pseudo_handle();
}

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    int nice;
    if (!nice_for_priority(priority, nice)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = lookup_thread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(wait_lock());
    // Once the thread has ended the kernel may reuse its id, so only the stored priority changes.
    if (!object->m_ended) {
        int error = set_thread_nice(object->m_id, nice);
        if (error == EPERM || error == EACCES) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // ESRCH means the kernel thread is already gone though m_ended is not set yet; that counts
        // as success.
        if (error != 0 && error != ESRCH) {
            krx::platform::set_last_error_from_errno(error);
            return FALSE;
        }
    }
    object->m_priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto object = lookup_thread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    // Reports the priority last stored, not the nice value, which clamping can make equal for
    // different priorities.
    std::lock_guard guard(wait_lock());
    return object->m_priority;
}
