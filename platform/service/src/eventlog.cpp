/*
 * Turns event-log calls into syslog records. Registering checks the names and puts an object
 * holding the UTF-8 tag behind a handle; reporting looks that object up, checks its arguments,
 * builds one text and hands it to the syslog writer with a severity derived from the event type.
 * Bad arguments end in SetLastError and a null or FALSE result before anything is written.
 */
#include <win/eventlog.h>

#include <win/error.h>
#include <win/handle.h>
#include <win/text.h>

#include "syslog_writer.h"

#include <memory>
#include <string>
#include <unistd.h>

namespace {

using krx::platform::syslog_severity;

// Deriving from kernel_object lets the handle table hold it, and the typed lookup tells it from
// other kinds of handle. The tag has no setter, so it stays as registered.
class event_source : public krx::platform::kernel_object {
public:
    explicit event_source(std::string tag) : m_tag(std::move(tag)) {}
    const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
};

bool is_local_machine(std::u16string_view server) {
    // "\\\\." becomes "." and a name of backslashes alone becomes empty; both count as local.
    while (!server.empty() && server.front() == u'\\')
        server.remove_prefix(1);
    if (server.empty() || server == u"." || server == u"127.0.0.1")
        return true;
    if (krx::platform::compare_no_case(server, u"localhost") == 0)
        return true;
    // Zero-filled and passed one byte short, so the name is terminated even if it is cut. If the
    // call fails, the server counts as remote.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 &&
        krx::platform::compare_no_case(server, krx::platform::to_utf16(host)) == 0)
        return true;
    return false;
}

// Types are compared as whole values, not as flags: 0x0003, error and warning together, is
// refused. severity is set only when the result is true.
bool severity_of(WORD type, syslog_severity& severity) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
        severity = syslog_severity::error;
        return true;
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
        severity = syslog_severity::warning;
        return true;
    case EVENTLOG_AUDIT_SUCCESS:
        severity = syslog_severity::notice;
        return true;
    case EVENTLOG_SUCCESS:
    case EVENTLOG_INFORMATION_TYPE:
        severity = syslog_severity::info;
        return true;
    }
    return false;
}

// "S-1-<authority>-<sub>..." from the SID's bytes: revision, count, 48-bit big-endian authority, then
// count 32-bit little-endian sub-authorities. Empty when the bytes are no SID.
std::string sid_text(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    // A SID carries its own length, so the caller's memory must hold 8 bytes plus 4 for each
    // sub-authority counted here.
    if (bytes[0] != 1 || bytes[1] > 15)
        return {};
    unsigned long long authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = (authority << 8) | bytes[i];
    std::string text = "S-1-" + std::to_string(authority);
    for (int i = 0; i < bytes[1]; ++i) {
        const BYTE* p = bytes + 8 + 4 * i;
        // Bytes 20 02 00 00 (hex) give 0x220, printed as 544. The top byte is cast first because
        // shifting it as an int could reach the sign bit.
        DWORD sub = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
        text += "-" + std::to_string(sub);
    }
    return text;
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
    if (!sourceName || !sourceName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Null has to be tested first, since a string view cannot be made from it.
    if (serverName && !is_local_machine(serverName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    return krx::platform::insert_handle(std::make_shared<event_source>(krx::platform::to_utf8(sourceName)));
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    // CloseHandle alone would also close handles of other kinds.
    if (!krx::platform::lookup_handle_as<event_source>(eventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(eventLog);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
    auto source = krx::platform::lookup_handle_as<event_source>(eventLog);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    syslog_severity severity;
    if (!severity_of(type, severity) || (numStrings > 0 && !strings) || (dataSize > 0 && !rawData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // All strings are checked before the text is built, so a null in the last one leaves no
    // partial record.
    for (WORD i = 0; i < numStrings; ++i) {
        if (!strings[i]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }

    std::string message = "event " + std::to_string(eventId);
    if (category != 0)
        message += " category " + std::to_string(category);
    if (userSid) {
        std::string sid = sid_text(userSid);
        // Bytes that are no SID only drop the user part; the record is still written.
        if (!sid.empty())
            message += " user " + sid;
    }
    // Event 7 with category 2 and strings "a" and "b" becomes "event 7 category 2: a", then "b" on
    // its own line. Without strings the text ends at the colon.
    message += ':';
    for (WORD i = 0; i < numStrings; ++i) {
        message += i == 0 ? ' ' : '\n';
        message += krx::platform::to_utf8(strings[i]);
    }
    if (dataSize > 0) {
        static constexpr char digits[] = "0123456789abcdef";
        message += "\ndata: ";
        const auto* bytes = static_cast<const BYTE*>(rawData);
        for (DWORD i = 0; i < dataSize; ++i) {
            message += digits[bytes[i] >> 4];
            message += digits[bytes[i] & 0xF];
        }
    }
    krx::platform::write_syslog(severity, source->tag(), message);
    return TRUE;
}
