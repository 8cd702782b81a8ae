// In-process redundancy objects that record what the plug-in asks of them: a manager, a container, a group
// and a power strip with its outlets and alarm events, and a console's sink of item-status events.
#pragma once

#include <Network/network_shared.h>
#include <Sparehold/sparehold.h>
#include <Sparehold/testing/sparehold_notimpl.h>
#include <panekit/testing/plugin_kit.h>
#include <redundancy/redundancy_shared.h>
#include <redundancy/testing/redundancy_shared_notimpl.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>

#include <cstring>
#include <string>
#include <vector>

namespace sparehold_testing {

using namespace panekit::testing;

// Tests set public fields to choose the answers, make calls through the plug-in, then read the
// counters and vectors the fakes filled. Names, destruction and refusals live in the plain struct
// named and outlet lists in outlet_list, so the COM classes mostly forward to those two bases. A
// failing HRESULT in an answer field turns the calls that consult it into refusals carrying a
// text, which the error boxes can then be checked against. The creating calls log their request
// and hand back a null object even on success, so a test judges a creation by the log.
inline const ui_plugin& plugin() {
    return ui_plugin::load(KRX_SPAREHOLD_CONSOLE);
}

// Copies the terminator too, so "abc" takes four WCHARs. The memory comes from CoTaskMemAlloc
// because a COM caller frees returned strings with CoTaskMemFree.
inline LPWSTR task_text(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return out;
}

// The name every named fake keeps, its destruction, and the answers of its next calls.
struct named {
    std::u16string name = u"unnamed";
    // Counts refused reads as well as answered ones; tests compare it before and after a call to
    // tell a cached name from a fresh one.
    int name_reads = 0;
    // Kept apart from answer, so that reading a name and changing it can fail independently.
    HRESULT name_answer = S_OK;
    // Makes a read succeed with a null pointer, which is a different case from an empty name and
    // from a refusal.
    bool null_name = false;
    // Holds accepted names only. A rename does not touch name, so later reads still give the old
    // one.
    std::vector<std::u16string> renamed;
    int destroyed = 0;
    HRESULT answer = S_OK; // of the creating, renaming and destroying calls

    // The out pointer is cleared before the refusal is decided, so a failed call leaves null
    // behind and not a stale pointer.
    HRESULT get_name(LPWSTR* text) {
        ++name_reads;
        *text = nullptr;
        if (FAILED(name_answer))
            return refuse(u"The object is gone.", name_answer);
        if (!null_name)
            *text = task_text(name);
        return S_OK;
    }
    // A refused name leaves no entry in renamed, and a null one is logged as an empty string.
    HRESULT set_name(LPWSTR text) {
        if (FAILED(answer))
            return refuse(u"The name is taken.", answer);
        renamed.emplace_back(text ? text : u"");
        return S_OK;
    }
    // Counts the request even when it is refused. The object itself stays alive, so a test can go
    // on reading its fields.
    HRESULT destroy() {
        ++destroyed;
        return FAILED(answer) ? refuse(u"The object is in use.", answer) : S_OK;
    }
    // A failing answer wins over hr; otherwise hr is returned as given, S_OK by default.
    HRESULT fail_or(HRESULT hr = S_OK) {
        return FAILED(answer) ? refuse(u"The service refused.", answer) : hr;
    }
};

// Both interfaces derive from IUnknown, so a conversion to IUnknown* must go through one of them
// by a cast, as the test fixture does.
class fake_container : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<IRedundancyContainer>,
                       public krx::testing::notimpl<INamedObject>,
                       public named {
public:
    BEGIN_COM_MAP(fake_container)
    COM_INTERFACE_ENTRY(IRedundancyContainer)
    COM_INTERFACE_ENTRY(INamedObject)
    END_COM_MAP()

    HRESULT GetName(LPWSTR* text) override { return get_name(text); }
    HRESULT SetName(LPWSTR text) override { return set_name(text); }
    HRESULT Reserved() override { return S_OK; }
    HRESULT CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* s, IRedundancyContainer** made) override {
        // Logged before the answer is looked at, so a refused creation leaves its name here too.
        containers.emplace_back(s->Name);
        *made = nullptr;
        return fail_or();
    }
    HRESULT CreateStrip(REDUNDANCY_STRIP_DATA* d, IRedundancyStrip** made) override {
        // The braces fill strip_made by position: type, name, read, write, address. Reordering its
        // members would swap the two communities without a compile error.
        strips.push_back({d->Type, d->Name, d->ReadCommunity, d->WriteCommunity, d->Address});
        *made = nullptr;
        return fail_or();
    }
    HRESULT CreateGroup(REDUNDANCY_GROUP_SETTINGS* s, IRedundancyGroup** made) override {
        groups.emplace_back(s->Name);
        *made = nullptr;
        return fail_or();
    }
    HRESULT Destroy() override { return destroy(); }

    struct strip_made {
        LONG type;
        std::u16string name, read, write;
        ULONG address;
        // Comparing member by member lets a test check a whole vector of requests in one
        // EXPECT_EQ.
        bool operator==(const strip_made&) const = default;
    };
    std::vector<std::u16string> containers, groups;
    std::vector<strip_made> strips;
};

class fake_manager : public CComObjectRootEx<CComSingleThreadModel>, public IRedundancyManager, public named {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(IRedundancyManager)
    END_COM_MAP()

    HRESULT SetEnabled(BOOL on) override {
        // Logs what was asked, refused or not, while enabled follows only an accepted call. After
        // a refused switch-off, set ends in false and enabled is still true.
        set.push_back(on != FALSE);
        if (SUCCEEDED(answer))
            enabled = on != FALSE;
        return fail_or();
    }
    HRESULT GetEnabled(BOOL* on) override {
        // Lets a test see whether the menu asked the service again or used the flag it had kept.
        ++enabled_reads;
        *on = enabled ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* s, IRedundancyContainer** made) override {
        containers.emplace_back(s->Name);
        *made = nullptr;
        return fail_or();
    }

    bool enabled = false;
    int enabled_reads = 0;
    std::vector<bool> set;
    std::vector<std::u16string> containers;
};

// Outlets a group or strip lists: a count of items without outlets or devices.
struct outlet_list {
    ULONG count = 0;
    HRESULT list_answer = S_OK;
    // The list is zeroed first, so a refusal leaves a count of 0 and a null array.
    HRESULT list(REDUNDANCY_OUTLET_LIST* list) {
        *list = {};
        if (FAILED(list_answer))
            return refuse(u"The strip does not answer.", list_answer);
        list->Count = count;
        // One item more than count is allocated, so an empty list still has a non-null array for
        // the caller to free.
        list->Items = static_cast<REDUNDANCY_OUTLET_ITEM*>(
            CoTaskMemAlloc(sizeof(REDUNDANCY_OUTLET_ITEM) * (count + 1)));
        std::memset(list->Items, 0, sizeof(REDUNDANCY_OUTLET_ITEM) * (count + 1));
        // Ports are numbered from 0: a count of 3 gives ports 0, 1 and 2.
        for (ULONG i = 0; i < count; ++i)
            list->Items[i].Info.Port = static_cast<LONG>(i);
        return S_OK;
    }
};

class fake_group : public CComObjectRootEx<CComSingleThreadModel>,
                   public krx::testing::notimpl<IRedundancyGroup>,
                   public krx::testing::notimpl<INamedObject>,
                   public krx::testing::notimpl<IRedundancyOutletContainer>,
                   public named,
                   public outlet_list {
public:
    BEGIN_COM_MAP(fake_group)
    COM_INTERFACE_ENTRY(IRedundancyGroup)
    COM_INTERFACE_ENTRY(INamedObject)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    END_COM_MAP()

    HRESULT GetName(LPWSTR* text) override { return get_name(text); }
    HRESULT SetName(LPWSTR text) override { return set_name(text); }
    HRESULT Reserved() override { return S_OK; }
    HRESULT Destroy() override { return destroy(); }
    HRESULT GetManager(IRedundancyManager** manager) override {
        *manager = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* l) override { return list(l); }
};

// Uses the multi-thread model, unlike the other redundancy fakes, because a test raises its alarm
// from a second thread and references may then be counted on both.
class fake_strip : public CComObjectRootEx<CComMultiThreadModel>,
                   public IRedundancyStrip,
                   public IRedundancyOutletContainer,
                   public IConnectionPointContainerImpl<fake_strip>,
                   public IConnectionPointImpl<fake_strip, &IID_IAlarmStatusEvents>,
                   public named,
                   public outlet_list {
public:
    BEGIN_COM_MAP(fake_strip)
    COM_INTERFACE_ENTRY(IRedundancyStrip)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_strip)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()
    using alarm_point = IConnectionPointImpl<fake_strip, &IID_IAlarmStatusEvents>;

    // Takes the part get_name has in the other fakes: it obeys name_answer and null_name, but
    // counts in info_reads and leaves name_reads alone.
    HRESULT GetInfo(REDUNDANCY_STRIP_INFO* info) override {
        ++info_reads;
        *info = {};
        if (FAILED(name_answer))
            return refuse(u"The strip is gone.", name_answer);
        info->Type = static_cast<POWER_STRIP_TYPE>(settings.type);
        info->Name = null_name ? nullptr : task_text(name);
        info->ReadCommunity = task_text(settings.read);
        info->WriteCommunity = task_text(settings.write);
        info->AlarmCount = alarm_count;
        // The first part of the address sits in the highest byte, so this is 10.0.0.1.
        info->Address = 0x0A000001;
        return S_OK;
    }
    // Refused through settings.answer and not name_answer, so the property page can fail while the
    // tree item still reads its name.
    HRESULT GetSettings(REDUNDANCY_STRIP_SETTINGS* s) override {
        *s = {};
        if (FAILED(settings.answer))
            return refuse(u"The strip is gone.", settings.answer);
        s->Type = static_cast<POWER_STRIP_TYPE>(settings.type);
        s->Name = task_text(name);
        s->ReadCommunity = task_text(settings.read);
        s->WriteCommunity = task_text(settings.write);
        return S_OK;
    }
    HRESULT SetSettings(REDUNDANCY_STRIP_SETTINGS* s) override {
        if (FAILED(settings.answer))
            return refuse(u"The strip refused.", settings.answer);
        settings.type = s->Type;
        // Null strings are stored as empty ones. The name goes into the field GetInfo reads, so a
        // rename on the page shows in the tree item's next read.
        name = s->Name ? s->Name : u"";
        settings.read = s->ReadCommunity ? s->ReadCommunity : u"";
        settings.write = s->WriteCommunity ? s->WriteCommunity : u"";
        // Reached only by accepted writes, so a refused one leaves the count and the stored values
        // as they were.
        ++settings.writes;
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }
    HRESULT GetManager(IRedundancyManager** manager) override {
        *manager = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* l) override { return list(l); }

    std::size_t listeners() { return alarm_point::connections().size(); }
    // AlarmCountChanged to every listener, from this thread.
    void alarm(LONG count) {
        // Each sink is called directly on the calling thread; getting the event over to the
        // console's thread is left to the receiver. The count is passed on only and not stored in
        // alarm_count, so a test can tell an event's value from a re-read one.
        for (auto& c : alarm_point::connections()) {
            com_ptr<IAlarmStatusEvents> sink;
            if (SUCCEEDED(c.sink->QueryInterface(IID_IAlarmStatusEvents, sink.put_void())))
                sink->AlarmCountChanged(static_cast<IRedundancyStrip*>(this), count);
        }
    }

    struct {
        LONG type = 0;
        std::u16string read = u"public", write = u"private";
        HRESULT answer = S_OK;
        int writes = 0;
    } settings;
    LONG alarm_count = 0;
    int info_reads = 0;
};

// A console's sink of an item's status events.
class status_sink : public CComObjectRootEx<CComMultiThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown* source, LONG status) override {
        // Kept as a bare pointer without a reference, good for comparing identity only.
        sources.push_back(source);
        statuses.push_back(status);
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    std::vector<IUnknown*> sources;
    std::vector<LONG> statuses;
};

} // namespace sparehold_testing
