// Fakes for the tests of the built-in parts: the cached UI object's stand-in, a server object with an
// alarm count and a container, children that do or do not offer a view, and a client of the ui events.
#pragma once

#include <panekit/templates.h>
#include <panekit/uihost_shared.h>
#include <panekit/testing/uihost_shared_notimpl.h>

#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <xolm/xolm_shared.h>

#include <win/atlenum.h>
#include <panekit/testing/ui_notimpl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace part_fakes {

using krx::com::com_ptr;
using journal = std::vector<std::string>;

// The cached UI object's stand-in: counts the references on it and never goes.
class outer_object final : public IUnknown {
public:
    // Answers IUnknown alone, so a part that asks its outer object for another interface is told
    // E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching 0 deletes nothing, so the test owns the object and has to keep it alive longer than
    // the parts made over it.
    ULONG Release() override { return --refs; }

    // The initial 1 stands for the test's own reference. A part that keeps one reference shows as
    // 2, and a return to 1 shows that it was given back.
    std::atomic<ULONG> refs{1};
};

// A server object: an alarm count (IAlarmStatus) and children (IContainer, IContained when contained),
// firing their events as a server does, from a thread of its own.
class server_object : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IAlarmStatus>,
                      public krx::testing::notimpl<IContainer>,
                      public krx::testing::notimpl<IContained>,
                      public IConnectionPointContainerImpl<server_object>,
                      public IConnectionPointImpl<server_object, &IID_IAlarmStatusEvents>,
                      public IConnectionPointImpl<server_object, &IID_IContainerEvents> {
public:
    using alarm_point = IConnectionPointImpl<server_object, &IID_IAlarmStatusEvents>;
    using container_point = IConnectionPointImpl<server_object, &IID_IContainerEvents>;

    // The plain entry comes first because ATL takes the object's IUnknown from the first entry and
    // needs a simple one there. The numbers 0, 1 and 2 reach answer_if as its last argument and
    // choose the flag and the interface.
    BEGIN_COM_MAP(server_object)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY_FUNC(IID_IAlarmStatus, 0, answer_if)
    COM_INTERFACE_ENTRY_FUNC(IID_IContainer, 1, answer_if)
    COM_INTERFACE_ENTRY_FUNC(IID_IContained, 2, answer_if)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(server_object)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    static com_ptr<server_object> make(bool alarms = true, bool container = true, bool contained = false) {
        CComObject<server_object>* object = nullptr;
        // The new object has a reference count of 0; the com_ptr returned below takes the first
        // reference. The flags are set before that, so nobody can see an interface appear or
        // vanish later.
        CComObject<server_object>::CreateInstance(&object);
        object->m_alarms = alarms;
        object->m_container = container;
        object->m_contained = contained;
        return com_ptr<server_object>(object);
    }

    // The object's identity, as the sinks compare it.
    IUnknown* identity() { return GetUnknown(); }

    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* count) override {
        // Counted before the failure check, so failed reads count too.
        ++count_reads;
        // A failing read leaves the caller's count untouched. Setting count_answer to E_FAIL, for
        // example, makes each read fail until it is set back.
        if (FAILED(count_answer))
            return count_answer;
        *count = alarm_count;
        return S_OK;
    }

    // IContainer
    HRESULT EnumContained(IEnumUnknown** children) override {
        std::vector<IUnknown*> items;
        // The out parameter has the same name as the member and hides it, hence this->.
        for (auto& child : this->children)
            items.push_back(child.get());
        return krx::com::create_enumerator(items, children);
    }
    HRESULT ContainedCount(LONG* count) override {
        *count = static_cast<LONG>(children.size());
        return S_OK;
    }

    // IContained
    HRESULT GetContainer(REFIID riid, void** result) override {
        // The container is asked for whichever interface the caller wants, so its refusal is
        // passed on as it is; E_FAIL means that no parent was set.
        return parent ? parent->QueryInterface(riid, result) : E_FAIL;
    }

    // Fires on a thread of its own and waits for it, as a server's notification arrives.
    void fire_count(IUnknown* source, LONG count) {
        // Stored before the event goes out, so a sink that reads the count back while being
        // notified gets the new one: after fire_count(source, 3) both the event and GetAlarmCount
        // say 3.
        alarm_count = count;
        // Capturing by reference works because join() keeps this frame alive until the thread is
        // done. The calling thread is blocked meanwhile, so a sink that waits for that thread
        // would never return.
        std::thread([&] {
            alarm_point::fire<IAlarmStatusEvents>(
                [&](IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(source, count); });
        }).join();
    }
    // Sends the event only. The children vector stays as it is, so a test whose sink enumerates
    // again has to change the vector first.
    void fire_inserted(IUnknown* container, IUnknown* child) {
        std::thread([&] {
            container_point::fire<IContainerEvents>(
                [&](IContainerEvents* sink) { return sink->Inserted(container, child); });
        }).join();
    }
    // As with insertion, the child is not taken out of the vector here. The caller's pointers must
    // stay valid until the call returns.
    void fire_removed(IUnknown* container, IUnknown* child) {
        std::thread([&] {
            container_point::fire<IContainerEvents>(
                [&](IContainerEvents* sink) { return sink->Removed(container, child); });
        }).join();
    }

    // Lets a test see that a part has connected, and that it disconnected when it went.
    std::size_t alarm_sinks() { return alarm_point::connections().size(); }
    std::size_t container_sinks() { return container_point::connections().size(); }
    // The first sink connected to the alarm point, with a reference.
    com_ptr<IAlarmStatusEvents> alarm_sink() {
        auto held = alarm_point::connections();
        com_ptr<IAlarmStatusEvents> sink;
        // With no sink connected the result is a null pointer, not a failure.
        if (!held.empty())
            held.front().sink->QueryInterface(IID_IAlarmStatusEvents, sink.put_void());
        return sink;
    }

    // These three are atomic because the sinks run on another thread than the test and may read
    // the count from there.
    std::atomic<LONG> alarm_count{0};
    std::atomic<HRESULT> count_answer{S_OK};
    std::atomic<int> count_reads{0};
    // Not guarded by a lock, so the vector should change only while no other thread is reading it.
    std::vector<com_ptr<IUnknown>> children;
    // A strong reference: a parent that lists a child whose parent is set back to it forms a
    // cycle, and neither goes until one side is cleared.
    com_ptr<IUnknown> parent;

private:
    // The map calls this for its three function entries. The interface is chosen by the entry's
    // number, which is why the iid is not needed.
    static HRESULT answer_if(void* self, REFIID iid, void** result, DWORD_PTR which) {
        auto* object = static_cast<server_object*>(self);
        const bool answered = which == 0   ? object->m_alarms
                              : which == 1 ? object->m_container
                                           : object->m_contained;
        if (!answered) {
            *result = nullptr;
            // ATL ends the query with this failure, so the object looks as if it did not have the
            // interface at all.
            return E_NOINTERFACE;
        }
        // The object inherits IUnknown several times, so a direct cast would be ambiguous, and the
        // caller needs the very interface asked for: number 1 has to give the IContainer face. The
        // outer casts only bring the three choices to one type.
        IUnknown* face = which == 0   ? static_cast<IUnknown*>(static_cast<IAlarmStatus*>(object))
                         : which == 1 ? static_cast<IUnknown*>(static_cast<IContainer*>(object))
                                      : static_cast<IUnknown*>(static_cast<IContained*>(object));
        (void)iid;
        // The reference belongs to the caller of QueryInterface.
        face->AddRef();
        *result = face;
        return S_OK;
    }

    // Set by make and left alone afterwards, since COM expects an object to give the same answer
    // for an interface throughout its life.
    bool m_alarms = true;
    bool m_container = true;
    bool m_contained = false;
};

// A child that counts how often it is asked for ui::IViewable and answers it when it has a view.
class child_object : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<ui::IViewable> {
public:
    // IUnknown has a plain entry of its own, so asking for the identity does not reach viewable
    // and is not counted.
    BEGIN_COM_MAP(child_object)
    COM_INTERFACE_ENTRY2_IID(IID_IUnknown, IUnknown, ui::IViewable)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IViewable, 0, viewable)
    END_COM_MAP()

    static com_ptr<IUnknown> make(bool has_view, int* asked) {
        CComObject<child_object>* object = nullptr;
        CComObject<child_object>::CreateInstance(&object);
        object->m_has_view = has_view;
        // The counter belongs to the test, has to outlive the child and is not set to zero here.
        object->m_asked = asked;
        com_ptr<IUnknown> unknown;
        // Takes the first reference on an object whose count is still 0. It asks for IUnknown, so
        // the counter stays as the test set it.
        object->QueryInterface(IID_IUnknown, unknown.put_void());
        return unknown;
    }

    HRESULT GetViewCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }

private:
    static HRESULT viewable(void* self, REFIID, void** result, DWORD_PTR) {
        auto* object = static_cast<child_object*>(self);
        // Counted before the answer is decided, so refusals count as well: a child without a view
        // that is asked twice gives 2.
        ++*object->m_asked;
        *result = nullptr;
        if (!object->m_has_view)
            return E_NOINTERFACE;
        object->AddRef();
        *result = static_cast<ui::IViewable*>(object);
        return S_OK;
    }

    bool m_has_view = false;
    int* m_asked = nullptr;
};

// A client of ui events that writes down what it receives.
class event_client : public CComObjectRootEx<CComSingleThreadModel>,
                     public ui::IItemStatusEvents,
                     public ui::INodeEvents2 {
public:
    BEGIN_COM_MAP(event_client)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    END_COM_MAP()

    static com_ptr<event_client> make() {
        // Created with a count of 0; the returned com_ptr takes the first reference.
        CComObject<event_client>* object = nullptr;
        CComObject<event_client>::CreateInstance(&object);
        return com_ptr<event_client>(object);
    }

    // The source is ignored and only the value is written down, so a status of 3 gives
    // "StatusChanged(3)".
    HRESULT StatusChanged(IUnknown*, LONG status) override {
        log.push_back("StatusChanged(" + std::to_string(status) + ")");
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        log.push_back("ColumnChanged(" + std::to_string(column) + ")");
        return S_OK;
    }
    HRESULT Inserted(IUnknown* child) override {
        // Compares raw pointers, not COM identities, so expected_child has to be the same IUnknown
        // pointer that the event carries. While it is null, each real child is logged as
        // "Inserted(other)".
        log.push_back(child == expected_child ? "Inserted" : "Inserted(other)");
        return S_OK;
    }
    HRESULT Removed(IUnknown* child) override {
        log.push_back(child == expected_child ? "Removed" : "Removed(other)");
        return S_OK;
    }
    HRESULT Changed(IUnknown*) override {
        log.push_back("Changed");
        return S_OK;
    }

    // Keeps the order of arrival. It has no lock, so events must not arrive on two threads at
    // once.
    journal log;
    IUnknown* expected_child = nullptr;
};

} // namespace part_fakes
