// Threads: creation (also suspended), thread handles that are signalled when the thread ends, priorities.
#pragma once

#include <win/synch.h>
#include <win/types.h>

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr int THREAD_BASE_PRIORITY_LOWRT = 15;
inline constexpr int THREAD_BASE_PRIORITY_MAX = 2;
inline constexpr int THREAD_BASE_PRIORITY_MIN = -2;
inline constexpr int THREAD_BASE_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_IDLE = THREAD_BASE_PRIORITY_IDLE;
inline constexpr int THREAD_PRIORITY_LOWEST = THREAD_BASE_PRIORITY_MIN;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = THREAD_PRIORITY_LOWEST + 1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = THREAD_PRIORITY_NORMAL + 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = THREAD_BASE_PRIORITY_MAX;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = THREAD_BASE_PRIORITY_LOWRT;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// A new thread running start(parameter); its exit code is the routine's result. With CREATE_SUSPENDED the
// routine starts at the ResumeThread that brings the suspend count to 0. A stack size of 0 takes the
// default. Null on failure.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The suspend count before the call; (DWORD)-1 with ERROR_INVALID_HANDLE for a handle that is not a thread.
DWORD ResumeThread(HANDLE thread);
// Ends a thread without running the rest of its routine where that is safe: a thread that has not started
// (created suspended) never runs it; a running thread is stopped cooperatively: its waits fail at once (and
// every later one) with ERROR_OPERATION_ABORTED, so that it unwinds, and its exit code becomes exitCode.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// A pseudo handle that means the calling thread wherever a thread handle is taken; needs no closing.
HANDLE GetCurrentThread();
// The pseudo handle of this process, (HANDLE)-1 as on Windows.
inline HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// THREAD_PRIORITY_* values, mapped to the Linux nice value of the thread. Raising a thread above normal
// needs the privilege to lower nice values: without it the call fails with ERROR_ACCESS_DENIED and the
// priority stays. A value outside the THREAD_PRIORITY_* set fails with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN with ERROR_INVALID_HANDLE for a handle that is not a thread.
int GetThreadPriority(HANDLE thread);
