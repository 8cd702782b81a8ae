// Event-log records. Each record becomes one syslog record of the daemon facility: the source name is the
// tag, the event type the priority, the message the event id and the inserted strings (UTF-8). Records
// go to the local syslog socket (/dev/log, or the path in $KRX_SYSLOG_SOCKET), or to standard error when
// that socket cannot take them; logging never blocks or fails the caller.
#pragma once

#include <win/types.h>

using PSID = PVOID;

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// A handle for writing records under the source name. The server must be this machine (null, empty, ".",
// "localhost", 127.0.0.1 or the host name, with or without leading backslashes): another name fails with
// RPC_S_SERVER_UNAVAILABLE. A null or empty source fails with ERROR_INVALID_PARAMETER.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);

// FALSE with ERROR_INVALID_HANDLE for a handle that is not an event source.
BOOL DeregisterEventSource(HANDLE eventLog);

// Writes one record: "event <id>", " category <n>" when not 0, " user <SID>" when given, ": " and the
// strings, one per line; raw data follows as a line "data: <hex>". FALSE with ERROR_INVALID_HANDLE for a
// handle that is not an event source, ERROR_INVALID_PARAMETER for an unknown type or a missing string or
// data pointer. A record that no sink can take is dropped; the call still succeeds.
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData);
