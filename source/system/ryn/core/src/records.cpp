#include <ryn/records.h>
#include <ryn/server.h>

#include <foundation/com/boundary.h>
#include <win/debug.h>
#include <win/eventlog.h>
#include <win/text.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ryn {

namespace {

constexpr const WCHAR* event_source_name = u"Tarnwick Management System";

std::atomic<record_sink> g_sink{record_sink::standard_output};

// Serialises the writing of records and guards the observer and the event source.
std::mutex g_lock;
record_observer g_observer;
HANDLE g_event_source = nullptr;

void write_record(record_kind kind, const std::u16string& text) {
    std::lock_guard guard(g_lock);
    if (g_sink.load() == record_sink::event_log) {
        if (!g_event_source)
            g_event_source = RegisterEventSourceW(nullptr, event_source_name);
        if (g_event_source) {
            LPCWSTR strings[] = {text.c_str()};
            WORD type = kind == record_kind::error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
            ReportEventW(g_event_source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
        }
    } else {
        std::string line = krx::platform::to_utf8(text);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (g_observer)
        g_observer(kind, text);
}

} // namespace

void set_record_sink(record_sink sink) {
    g_sink.store(sink);
}

void report_error(const std::u16string& text) {
    try {
        write_record(record_kind::error, text);
    } catch (...) {
        // A record that cannot be written is lost; the caller goes on.
    }
}

void report_information(const std::u16string& text) {
    com::ignore_errors([&] { write_record(record_kind::information, text); });
}

void set_record_observer(record_observer observer) {
    std::lock_guard guard(g_lock);
    g_observer = std::move(observer);
}

void trace(const std::u16string& text) {
    OutputDebugStringW(text.c_str());
}

} // namespace ryn
