#include "objects.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/debug.h>
#include <win/text.h>
#include <win/threadpool.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace sparehold {

namespace {

// The module's work items that have not ended yet. Never destroyed: a work item may end while the
// process exits.
struct pending_work {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

pending_work& pending() {
    static auto* work = new pending_work;
    return *work;
}

void work_ended() {
    pending_work& work = pending();
    std::lock_guard lock(work.mutex);
    if (--work.count == 0)
        work.ended.notify_all();
}

DWORD run_work(LPVOID context) {
    {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
        com::ignore_errors([&] { (*work)(); });
    }
    work_ended();
    return 0;
}

} // namespace

bool queue_work(std::function<void()> work, bool long_item) {
    auto* held = new (std::nothrow) std::function<void()>(std::move(work));
    if (!held)
        return false;
    {
        std::lock_guard lock(pending().mutex);
        ++pending().count;
    }
    if (!QueueUserWorkItem(&run_work, held, long_item ? WT_EXECUTELONGFUNCTION : WT_EXECUTEDEFAULT)) {
        delete held;
        work_ended();
        return false;
    }
    return true;
}

void wait_for_work() {
    pending_work& work = pending();
    std::unique_lock lock(work.mutex);
    work.ended.wait(lock, [&] { return work.count == 0; });
}

LPWSTR task_string(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

std::u16string text_of(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::string to_ansi(const std::u16string& text) {
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), result.data(), size,
                            nullptr, nullptr);
    return result;
}

std::u16string from_ansi(const std::string& text) {
    if (text.empty())
        return {};
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string result(static_cast<std::size_t>(size > 0 ? size : 0), u'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::u16string display_name(IMoniker* moniker) {
    if (!moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR text = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &text));
    std::u16string result = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return result;
}

const char16_t* role_text(LONG role) {
    switch (role) {
    case REDUNDANCY_OUTLET_ROLE_NONE:
        return u"None";
    case REDUNDANCY_OUTLET_ROLE_PRIMARY:
        return u"Primary";
    case REDUNDANCY_OUTLET_ROLE_BACKUP:
        return u"Backup";
    }
    return u"(invalid)";
}

const char16_t* type_text(LONG type) {
    switch (type) {
    case POWER_STRIP_TYPE_UNKNOWN:
        return u"Unknown";
    case POWER_STRIP_TYPE_SENTRY3:
        return u"Sentry3";
    case POWER_STRIP_TYPE_APC:
        return u"APC";
    }
    return u"(invalid)";
}

const char16_t* activity_label(LONG activity) {
    static const char16_t* const labels[] = {u"Idle", u"Backup", u"Restore", u"Restoration",
                                             u"Enabling Power"};
    if (activity >= 0 && activity <= 4)
        return labels[activity];
    return u"(invalid)";
}

void activity_conflict::write_message(io::text::write_range& out) const noexcept {
    const char16_t* asked = activity_label(requested);
    const char16_t* running = activity_label(current);
    out.write("The outlet cannot start '");
    out.write(asked, std::char_traits<char16_t>::length(asked));
    out.write("' while '");
    out.write(running, std::char_traits<char16_t>::length(running));
    out.write("' is running.");
}

void object_not_found::write_message(io::text::write_range& out) const noexcept {
    out.write(object_class);
    out.write(" was not found found inside ");
    out.write(parent_class);
    out.write("\n");
}

std::u16string describe(const error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    return text;
}

void trace(const std::u16string& line) {
    std::u16string text = u"Sparehold: " + line + u"\n";
    OutputDebugStringW(text.c_str());
}

} // namespace sparehold
