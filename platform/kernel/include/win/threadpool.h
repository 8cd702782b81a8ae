// The process's thread pool behind QueueUserWorkItem.
#pragma once

#include <win/thread.h>
#include <win/types.h>

inline constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
inline constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;
// Accepted; pool threads run items under the process's own identity.
inline constexpr ULONG WT_TRANSFER_IMPERSONATION = 0x00000100;

// Runs function(context) on a pool thread, never on the caller's, and never blocks the caller. Items run
// concurrently; when items block (every wait of this layer tells the pool) the pool starts more threads, up
// to KRX_THREADPOOL_MAX (default 512). A WT_EXECUTELONGFUNCTION item gets a thread of its own at once when
// no idle thread is free. Threads idle for some seconds end. FALSE only when memory or the first pool
// thread cannot be had; the item then never runs.
BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags);
