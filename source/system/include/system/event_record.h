// One logged event as every reader of the event log receives it. The receiver owns what the record points
// to: it frees Data, Source and Sid with CoTaskMemFree and releases Moniker.
#pragma once

#include <win/guid.h>
#include <win/time.h>
#include <win/types.h>

struct IMoniker;
struct SID;

struct _EVENT {
    GUID Kind;         // the event kind
    SYSTEMTIME Time;   // when the event was stored, UTC
    ULONG Size;        // number of data bytes
    BYTE* Data;        // the data bytes (task memory; a block even when Size is 0)
    LPWSTR Source;     // the source name (task memory, terminated), or null
    IMoniker* Moniker; // the source object, or null
    ULONG Instance;    // the event's number, never 0
    ULONG SidSize;     // length of Sid in bytes, 0 when there is none
    SID* Sid;          // the SID bytes (task memory), or null
};
