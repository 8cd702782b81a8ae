// Waitable objects (events, mutexes, semaphores), the waits over them, critical sections, interlocked
// operations and the clocks. Every waitable object is a handle of the process-wide table, closed with
// CloseHandle.
#pragma once

#include <win/error.h>
#include <win/handle.h>
#include <win/types.h>

#include <atomic>
#include <mutex>

using LPLONG = LONG*;

inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Access rights accepted by OpenEventW.
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// Events. An unnamed event lives in this process. A named event is shared with every process of the same
// user that uses the same KRX_ROOT (a file of $KRX_ROOT/users/<uid>/objects/), never with another user's;
// creating one that exists opens it (its reset kind and state stay as they are) and sets
// ERROR_ALREADY_EXISTS. An event that no running process holds is gone, also when its processes were killed.
// Null (not INVALID_HANDLE_VALUE) on failure: ERROR_ACCESS_DENIED when another user holds the folder's name.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
// A named event that exists; null with ERROR_FILE_NOT_FOUND when no running process holds one.
HANDLE OpenEventW(DWORD access, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes: owned by a thread, recursive. A thread that ends while it owns one abandons it: the next wait
// that acquires it reports WAIT_ABANDONED. Names are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores. Names are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCWSTR name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum (the count is then unchanged).
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waits on events, mutexes, semaphores and threads. WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index of an
// abandoned mutex), WAIT_TIMEOUT, or WAIT_FAILED with the last error set. Waiting for all acquires every
// object at once or none. A wait on a thread-pool thread lets the pool run queued items on other threads.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// As above; no asynchronous procedure calls are queued in this system, so alertable changes nothing.
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);

void Sleep(DWORD milliseconds);

// Milliseconds since the machine started (wraps after 49.7 days in the 32-bit form).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// A steady high-resolution counter, unaffected by changes of the system clock.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Critical sections: recursive locks of one process. A contended enter on a thread-pool thread lets the
// pool run queued items on other threads.
struct CRITICAL_SECTION {
    std::atomic<DWORD> OwningThread{0};
    LONG RecursionCount = 0;
    std::mutex Lock;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations: sequentially consistent. Increment and Decrement return the new value, the
// others the value before.
inline LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* target, LONGLONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange,
                                             LONGLONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
