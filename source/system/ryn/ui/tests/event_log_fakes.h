// A view of the event log in the process for the tests of the export, the filters and the cache: its
// events, a forward enumerator that counts what it is asked, the type filter and the users of SIDs.
#pragma once

#include "plugin_fakes.h"

#include <krx/testing/stub_moniker.h>
#include <win/servprov.h>
#include <system/testing/krx_notimpl.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ryn_ui_testing {

// Tests expect this kind to appear under its GUID text, so no plug-in they load may render it.
inline constexpr GUID KIND_Unlabelled = krx::guid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

// A moniker whose display name a test can choose through text, or make fail through answer. Both
// are read at the time of the call, so changing them affects events that already hold the moniker.
class named_source : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(named_source)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        // A failure leaves the caller's name pointer untouched.
        if (FAILED(answer))
            return answer;
        return krx::testing::display_text(text, name);
    }
    // The default holds the markup characters that the export has to escape.
    std::u16string text = u"ryn:\\\\host\\<Redundancy & Peers>";
    HRESULT answer = S_OK;
};

// One event as the log gives it, every part in task memory.
struct logged {
    GUID kind;
    SYSTEMTIME time;
    std::vector<BYTE> data;
    bool has_data;
    // Not owned: the text has to outlive the event, as the literals in the tests do. Null and an
    // empty text stay distinct in the row.
    const char16_t* source;
    com_ptr<IMoniker> moniker;
    // Has a default so that tests can leave it out; empty means the row carries no SID.
    std::vector<BYTE> sid = {};
};

// A SID of one sub-authority whose last byte is n.
inline std::vector<BYTE> sid_of(BYTE n) {
    // Twelve bytes: revision, number of sub-authorities, six bytes of authority with the high byte
    // first, then one sub-authority with the low byte first. So n stands at index 8, where
    // GetUserNameFromSid looks.
    return {1, 1, 0, 0, 0, 0, 0, 5, n, 0, 0, 0};
}

// Walks its own copy of the events, moving position forward through Next and Skip. Both record
// their argument before acting, so a test sees the exact calls, including those that came up
// short.
class fake_enum : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IEnumEvent> {
public:
    BEGIN_COM_MAP(fake_enum)
    COM_INTERFACE_ENTRY(IEnumEvent)
    END_COM_MAP()

    HRESULT Next(ULONG count, _EVENT* rows, ULONG* fetched) override {
        asked.push_back(count);
        ULONG n = 0;
        while (n < count && position < events->size()) {
            const logged& e = (*events)[position++];
            _EVENT& row = rows[n++];
            // Clears whatever the caller's array held, so the fields not set below, such as Sid
            // for an event without one, are null or 0.
            row = _EVENT{};
            row.Kind = e.kind;
            row.Time = e.time;
            row.Size = static_cast<ULONG>(e.data.size());
            // The extra byte keeps the request above zero, so an event without data still gets a
            // block, with Size 0.
            row.Data = static_cast<BYTE*>(CoTaskMemAlloc(e.data.size() + 1));
            if (!e.data.empty())
                std::memcpy(row.Data, e.data.data(), e.data.size());
            row.Source = e.source ? task_text(e.source) : nullptr;
            row.Moniker = e.moniker.get();
            // The row owns a reference of its own, apart from the one the event keeps, and the
            // caller has to release it.
            if (row.Moniker)
                row.Moniker->AddRef();
            // position has already moved on, so numbers start at 1: after Skip(32) the first row
            // read has Instance 33.
            row.Instance = static_cast<ULONG>(position);
            if (!e.sid.empty()) {
                row.SidSize = static_cast<ULONG>(e.sid.size());
                row.Sid = static_cast<SID*>(CoTaskMemAlloc(e.sid.size()));
                std::memcpy(row.Sid, e.sid.data(), e.sid.size());
            }
        }
        if (fetched)
            *fetched = n;
        // S_FALSE tells the caller that the end was reached: with 300 events, a Next of 32 at
        // position 288 gives 12 rows. An exact fit still answers S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        skipped.push_back(count);
        std::size_t left = events->size() - position;
        // Stops at the end instead of running past it, which keeps left from wrapping on the next
        // call.
        position += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }

    // Points at own in the same object once EnumEvents has set it up; it must be set before the
    // first Next or Skip.
    const std::vector<logged>* events = nullptr;
    std::vector<logged> own; // the events that passed when it was made
    std::size_t position = 0;
    std::vector<ULONG> asked;
    std::vector<ULONG> skipped;
};

// A time window's ends as the log keeps them: all 0 for no start, all 0xFFFF for no end.
inline bool no_start(const SYSTEMTIME& t) {
    // SYSTEMTIME is eight WORDs without padding, so comparing its bytes compares its fields.
    const SYSTEMTIME zero{};
    return std::memcmp(&t, &zero, sizeof t) == 0;
}
inline bool no_end(const SYSTEMTIME& t) {
    SYSTEMTIME open;
    std::memset(&open, 0xFF, sizeof open);
    return std::memcmp(&t, &open, sizeof t) == 0;
}
// Turns a time into one number, so that the ends of a window compare as integers and not field by
// field.
inline ULONGLONG ticks_of(const SYSTEMTIME& t) {
    FILETIME ft{};
    SystemTimeToFileTime(&t, &ft);
    return krx::platform::filetime_ticks(ft);
}

// Plays the event log: tests fill events and set the answers, the code under test calls the
// interface, and the counters tell what it did. Time filtering is applied to what is counted and
// enumerated, whereas the type and source filters are merely stored and handed back.
class fake_view : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IEventLogView>,
                  public IServiceProvider,
                  public IConnectionPointContainerImpl<fake_view>,
                  public IConnectionPointImpl<fake_view, &IID_IEventLogViewEvents> {
public:
    BEGIN_COM_MAP(fake_view)
    COM_INTERFACE_ENTRY(IEventLogView)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    // The server's object service, when the test gives one.
    HRESULT QueryService(REFGUID service, REFIID riid, void** result) override {
        *result = nullptr;
        // Answers for this one service, and only once a test has set object_service.
        if (!object_service || !IsEqualGUID(service, CLSID_ObjectService))
            return E_NOINTERFACE;
        return object_service->QueryInterface(riid, result);
    }
    com_ptr<IUnknown> object_service;

    BEGIN_CONNECTION_POINT_MAP(fake_view)
    CONNECTION_POINT_ENTRY(IID_IEventLogViewEvents)
    END_CONNECTION_POINT_MAP()

    fake_view() { std::memset(&end, 0xFF, sizeof end); }

    // The events the time window lets through (all of them until a window is set).
    const std::vector<logged>& shown() {
        // Rebuilds the member list and returns a reference to it, so the result holds until the
        // next call; EnumEvents copies it for that reason. Both ends of the window are inclusive.
        passing.clear();
        for (const logged& e : events)
            if ((no_start(start) || ticks_of(e.time) >= ticks_of(start)) &&
                (no_end(end) || ticks_of(e.time) <= ticks_of(end)))
                passing.push_back(e);
        return passing;
    }
    // A new event, announced to every sink from a thread of its own as the log does.
    void announce(logged e) {
        // Added before the sinks are told, so a sink that reads the log back finds the event. Its
        // number is the new size, which matches the Instance from fake_enum as long as no time
        // window hides an event.
        events.push_back(std::move(e));
        const ULONG instance = static_cast<ULONG>(events.size());
        // The join makes announce return after the sinks have run. A sink that waits for the
        // calling thread would therefore hang the test.
        std::thread([this, instance] {
            for (IUnknown* sink : m_vec)
                if (sink)
                    static_cast<IEventLogViewEvents*>(sink)->EventLogged(instance);
        }).join();
    }
    std::size_t sinks() const {
        std::size_t n = 0;
        // ATL leaves a null in the slot of a sink that has disconnected, so the slots in use are
        // counted and not the size.
        for (IUnknown* sink : m_vec)
            n += sink != nullptr;
        return n;
    }

    HRESULT SetTimeFilter(SYSTEMTIME* from, SYSTEMTIME* to) override {
        start = *from;
        end = *to;
        ++time_written;
        journal += 'D';
        return S_OK;
    }
    HRESULT GetTimeFilter(SYSTEMTIME* from, SYSTEMTIME* to) override {
        *from = start;
        *to = end;
        return S_OK;
    }
    HRESULT CountEvents(LONG* count) override {
        *count = static_cast<LONG>(shown().size());
        return S_OK;
    }
    HRESULT EnumEvents(IEnumEvent** result) override {
        // A refusal comes before any change, so last and enumerators still describe the previous
        // successful call.
        if (FAILED(enum_answer))
            return refuse(u"The event index is no longer valid.", enum_answer);
        CComObject<fake_enum>* e = nullptr;
        CComObject<fake_enum>::CreateInstance(&e);
        // A snapshot: events announced later, or a new time window, don't reach an enumerator that
        // is already out.
        e->own = shown();
        e->events = &e->own;
        // Keeps the enumerator readable by the test after its user has released it. The AddRef
        // below is the separate reference handed to the caller.
        last = com_ptr<fake_enum>(e);
        ++enumerators;
        // Runs after the snapshot and before the caller gets its result, so a test can change the
        // log in the middle of a read.
        if (on_enumerate)
            on_enumerate();
        e->AddRef();
        *result = e;
        return S_OK;
    }
    // The name of a SID by its last sub-authority; none for 0.
    HRESULT GetUserNameFromSid(BYTE* sid, ULONG size, LPWSTR* name) override {
        // Counted before the answer is known, so failed lookups show too.
        ++user_lookups;
        // The low byte of the last sub-authority: index 8 for a SID of 12 bytes. The size has to
        // be at least 4.
        const BYTE last = sid[size - 4];
        if (last == 0)
            return E_FAIL;
        *name = task_text(u"user" + krx::platform::to_utf16(std::to_string(last)));
        return S_OK;
    }
    HRESULT SetTypesFilter(_TYPEFILTER* filter) override {
        types_invert = filter->Invert;
        // Copies the kinds, so the caller keeps its array and frees it.
        types.assign(filter->Guids.Items, filter->Guids.Items + filter->Guids.Count);
        ++types_written;
        // One journal serves the three filters, which lets a test check the order in which they
        // were written.
        journal += 'T';
        return S_OK;
    }
    HRESULT GetTypesFilter(_TYPEFILTER* filter) override {
        *filter = _TYPEFILTER{};
        filter->Invert = types_invert;
        filter->Guids.Count = static_cast<ULONG>(types.size());
        // Allocated for the caller to free, with a spare byte so that an empty list still gets a
        // block.
        filter->Guids.Items = static_cast<GUID*>(CoTaskMemAlloc(types.size() * sizeof(GUID) + 1));
        if (!types.empty())
            std::memcpy(filter->Guids.Items, types.data(), types.size() * sizeof(GUID));
        return S_OK;
    }
    HRESULT SetSourcesFilter(_SOURCEFILTER* filter) override {
        sources_invert = filter->Invert;
        sources.clear();
        for (ULONG i = 0; i < filter->Monikers.Count; ++i)
            sources.emplace_back(filter->Monikers.Items[i]);
        ++sources_written;
        journal += 'S';
        return S_OK;
    }
    HRESULT GetSourcesFilter(_SOURCEFILTER* filter) override {
        *filter = _SOURCEFILTER{};
        filter->Invert = sources_invert;
        filter->Monikers.Count = static_cast<ULONG>(sources.size());
        filter->Monikers.Items =
            static_cast<IMoniker**>(CoTaskMemAlloc(sources.size() * sizeof(IMoniker*) + 1));
        for (std::size_t i = 0; i < sources.size(); ++i) {
            filter->Monikers.Items[i] = sources[i].get();
            // The caller gets its own reference to each moniker in addition to the array.
            filter->Monikers.Items[i]->AddRef();
        }
        return S_OK;
    }

    std::vector<logged> events;
    std::vector<logged> passing;
    SYSTEMTIME start{};
    // Set to the open end by the constructor, because all zeros would be a real bound here and
    // would not mean "no end".
    SYSTEMTIME end;
    int time_written = 0;
    std::string journal; // the filters written in order: D(ates), S(ources), T(ypes)
    LONG sources_invert = 0;
    std::vector<com_ptr<IMoniker>> sources;
    int sources_written = 0;
    com_ptr<fake_enum> last;
    int enumerators = 0;
    std::function<void()> on_enumerate; // called as each enumerator is made
    int user_lookups = 0;
    LONG types_invert = 0;
    std::vector<GUID> types;
    int types_written = 0;
    HRESULT enum_answer = S_OK;
};

// Leaves the weekday and milliseconds at 0 and checks no ranges.
inline SYSTEMTIME utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

} // namespace ryn_ui_testing
