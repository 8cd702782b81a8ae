// UiTestTree: the stand-in module whose objects the UI tests show in the real server (test tree only,
// never installed). What it holds and how clients steer it: <panekit/testing/ui_test_tree.h>.
#include <panekit/testing/ui_test_tree.h>

#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <foundation/com/error.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/service_impl.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <xolm/xolm_shared.h>

#include <krx/com/ptr.h>
#include <krx/testing/stand_in_moniker.h>
#include <modulekit/module_registration.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/comcat.h>
#include <win/moniker.h>
#include <win/ocidl.h>
#include <win/oleauto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace panekit_test;

// Builds a fixed set of named COM objects once per process, hands them out through the service's
// enumeration and through "uitest:" monikers, and lets clients change them from outside. A client
// steers an item or folder by calling the same event interface that its sinks implement: the
// object changes its state under its lock, releases the lock and then posts the event. One
// process-wide flag, set and cleared through the service's string table, makes the folder's insert
// check, backups and restores pause. The service has to be constructed before its own moniker
// binds, while the other objects are made on first use.
constexpr GUID module_guid = {0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x10}};

template <class T>
com_ptr<T> make() {
    CComObject<T>* object = nullptr;
    CComObject<T>::CreateInstance(&object);
    return com_ptr<T>(object);
}

// Declared ahead because the items and folders below give out monikers, while tree_names, on which
// the moniker class is built, needs the finished tree of those same objects.
HRESULT tree_moniker(const std::u16string& name, IMoniker** result);

// "Hold": while the service's string table names it, the folder's CanInsert waits.
struct hold_state {
    // Guards held and waiting. A change of held has to be made under it, or a waiter could miss
    // the change between its check and its sleep.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0; // calls waiting for it to go
};

// Allocated once and never deleted, so a call still waiting while the process shuts down does not
// lose the mutex under it.
hold_state& hold() {
    static auto* h = new hold_state;
    return *h;
}

// Waits while Hold is set, a minute at most; false when it was still set then.
bool wait_out_hold() {
    std::unique_lock lock(hold().lock);
    // Counted under the lock. When Hold is clear, wait_for returns without ever releasing the
    // lock, so such a call is never seen in "Held"; only calls that really sleep are.
    ++hold().waiting;
    // The predicate is checked again after each wake-up, so a Hold that is cleared and set again
    // before this thread runs keeps it waiting for the rest of the minute.
    const bool gone = hold().changed.wait_for(lock, std::chrono::minutes(1), [] { return !hold().held; });
    --hold().waiting;
    return gone;
}

template <class T, const IID* piid>
class event_point : public IConnectionPointImpl<T, piid> {
public:
    template <class Sink, class Call>
    void post_event(Call&& call) {
        // The word template is needed because the base class depends on T; without it the compiler
        // would read the < after post as a comparison.
        this->template post<Sink>(std::forward<Call>(call));
    }
};

// IAlarmStatusEvents plays two parts here: clients call it on the item to set the count, and the
// item calls it on its sinks to report the new one.
class test_item : public CComObjectRootEx<CComMultiThreadModel>,
                  public IPersist,
                  public IMonikerSource,
                  public krx::testing::notimpl<IAlarmStatus>,
                  public IAlarmStatusEvents,
                  public ISecureObject2,
                  public IConnectionPointContainerImpl<test_item>,
                  public event_point<test_item, &IID_IAlarmStatusEvents> {
public:
    BEGIN_COM_MAP(test_item)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(ISecureObject2)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_item)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_UiTestItem;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override { return tree_moniker(m_name, moniker); }
    HRESULT GetAlarmCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        ObjectLock lock(this);
        *count = m_alarms;
        return S_OK;
    }
    // Steering: the new count, told to the sinks with this item as source. A negative count is refused
    // with a text of the server's, as a module's own check would.
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        // Zero is accepted. A refused count leaves m_alarms as it was and posts nothing.
        if (count < 0) {
            // The text travels as the thread's COM error object beside the E_INVALIDARG. If that
            // object can't be made, the caller still gets the code, only without the text.
            com_ptr<ICreateErrorInfo> info;
            if (SUCCEEDED(CreateErrorInfo(info.put()))) {
                info->SetDescription(u"An alarm count is never negative.");
                if (com_ptr<IErrorInfo> error = info.as<IErrorInfo>())
                    SetErrorInfo(0, error.get());
            }
            return E_INVALIDARG;
        }
        {
            // The lock ends with this block, before the event is posted, so a sink that reads the
            // count back from another thread is not blocked by this call.
            ObjectLock lock(this);
            m_alarms = count;
        }
        // Posted even when the count equals the old one. The lambda holds its own reference to the
        // item, and the count by value, so a later change does not alter what this event reports.
        post_event<IAlarmStatusEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), count](IAlarmStatusEvents* sink) {
                return sink->AlarmCountChanged(source.get(), count);
            });
        return S_OK;
    }

    // The descriptor is kept as given.
    HRESULT ReplaceSecurity(ULONG flags, SECURITY_INFORMATION, BYTE* descriptor, ULONG length) override {
        if (flags)
            return E_NOTIMPL;
        ObjectLock lock(this);
        // Works only while no descriptor is stored; after that, changes go through SetSecurity,
        // which overwrites what is there.
        if (!m_descriptor.empty())
            return E_UNEXPECTED;
        m_descriptor.assign(descriptor, descriptor + length);
        return S_OK;
    }
    HRESULT GetSecurity(SECURITY_INFORMATION, BYTE* buffer, ULONG size, ULONG* needed) override {
        ObjectLock lock(this);
        // The size is given before the buffer is checked, so a caller can retry. With a 300-byte
        // descriptor and a 256-byte buffer, the call fails with ERROR_INSUFFICIENT_BUFFER and
        // needed is 300. An item without a descriptor succeeds with needed at 0.
        if (needed)
            *needed = static_cast<ULONG>(m_descriptor.size());
        if (size < m_descriptor.size())
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::copy(m_descriptor.begin(), m_descriptor.end(), buffer);
        return S_OK;
    }
    HRESULT SetSecurity(SECURITY_INFORMATION, BYTE* descriptor, ULONG length, ULONG reserved) override {
        if (reserved)
            return E_UNEXPECTED;
        ObjectLock lock(this);
        m_descriptor.assign(descriptor, descriptor + length);
        return S_OK;
    }

    // Set by the tree's constructor before anyone else can reach the item, and not changed
    // afterwards, which is why GetMoniker reads it without the lock.
    std::u16string m_name;
    LONG m_alarms = 0;
    std::vector<BYTE> m_descriptor;
};

// A container of objects, told to its sinks as they come and go.
class test_folder : public CComObjectRootEx<CComMultiThreadModel>,
                    public IPersist,
                    public IMonikerSource,
                    public IContainer,
                    public IContainerEvents,
                    public IConnectionPointContainerImpl<test_folder>,
                    public event_point<test_folder, &IID_IContainerEvents> {
public:
    BEGIN_COM_MAP(test_folder)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IContainerEvents)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_folder)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_UiTestFolder;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override { return tree_moniker(m_name, moniker); }
    HRESULT EnumContained(IEnumUnknown** result) override {
        // The list below borrows its pointers from m_children, so the lock is held until the
        // enumerator is built; otherwise a Removed on another thread could release a child in
        // between.
        ObjectLock lock(this);
        std::vector<IUnknown*> children;
        for (auto& child : m_children)
            children.push_back(child.get());
        return krx::com::create_enumerator(children, result);
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        ObjectLock lock(this);
        *count = static_cast<LONG>(m_children.size());
        return S_OK;
    }
    // Waits while Hold is set (a minute at most), then S_OK.
    HRESULT CanInsert(IUnknown*) override { return wait_out_hold() ? S_OK : S_FALSE; }
    // Steering: the object joins the folder and the sinks are told.
    HRESULT Insert(IUnknown* object) override {
        if (!object)
            return E_POINTER;
        com_ptr<IUnknown> identity;
        // COM promises one stable pointer per object only for IUnknown. Storing that one lets
        // Removed find the object whichever interface the caller passes.
        object->QueryInterface(IID_IUnknown, identity.put_void());
        {
            ObjectLock lock(this);
            // Duplicates are not checked: an object inserted twice is listed and counted twice,
            // and each Removed takes out one entry.
            m_children.push_back(identity);
        }
        post_event<IContainerEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), identity](IContainerEvents* sink) {
                return sink->Inserted(source.get(), identity.get());
            });
        return S_OK;
    }
    // The source argument is ignored; the event sent on to the sinks names this folder as the
    // source.
    HRESULT Inserted(IUnknown*, IUnknown* object) override { return Insert(object); }
    // Steering: the object leaves the folder and the sinks are told.
    HRESULT Removed(IUnknown*, IUnknown* object) override {
        if (!object)
            return E_POINTER;
        com_ptr<IUnknown> identity;
        object->QueryInterface(IID_IUnknown, identity.put_void());
        {
            ObjectLock lock(this);
            auto it = std::find_if(m_children.begin(), m_children.end(),
                                   [&](auto& child) { return child.get() == identity.get(); });
            // An object that is not in the folder gives S_FALSE, and the sinks hear nothing.
            if (it == m_children.end())
                return S_FALSE;
            // The folder's reference goes here, but identity still holds the object, and the copy
            // in the lambda keeps it alive for the sinks.
            m_children.erase(it);
        }
        post_event<IContainerEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), identity](IContainerEvents* sink) {
                return sink->Removed(source.get(), identity.get());
            });
        return S_OK;
    }

    std::u16string m_name;
    std::vector<com_ptr<IUnknown>> m_children;
};

// The objects, made once and kept as long as the process.
struct tree {
    // Six entries: alpha, beta, gamma, delta, epsilon and folder. An object stays here after it is
    // removed from the folder, so its moniker still binds.
    std::vector<std::pair<std::u16string, IUnknown*>> named; // every object by name
    // Four entries: alpha, beta, gamma and folder. The items delta and epsilon are reached through
    // the folder or by name.
    std::vector<IUnknown*> top;                              // the service's children, in order

    tree() {
        auto item = [&](const char16_t* name) {
            com_ptr<test_item> made = make<test_item>();
            made->m_name = name;
            // detach gives up the smart pointer without releasing, so that reference is never
            // dropped and the raw pointers in named and top stay valid.
            IUnknown* unknown = made.detach()->GetUnknown();
            named.emplace_back(name, unknown);
            return unknown;
        };
        for (const char16_t* name : {u"alpha", u"beta", u"gamma"})
            top.push_back(item(name));
        com_ptr<test_folder> folder = make<test_folder>();
        folder->m_name = u"folder";
        for (const char16_t* name : {u"delta", u"epsilon"})
            folder->m_children.emplace_back(item(name));
        IUnknown* unknown = folder.detach()->GetUnknown();
        named.emplace_back(u"folder", unknown);
        top.push_back(unknown);
    }
    // The pointer returned is borrowed, and null for an unknown name. The match is exact, case
    // included.
    IUnknown* find(const std::u16string& name) const {
        for (const auto& [key, object] : named)
            if (key == name)
                return object;
        return nullptr;
    }
};

// The objects are made on the first call, and the language lets only one thread run that
// initialisation. The two lists are const from then on, so they are read without a lock.
const tree& the_tree() {
    static const tree* t = new tree;
    return *t;
}

// Borrowed, without a reference of its own. It is null until CUiTestTree::FinalConstruct has run,
// and until then binding "uitest:ui-test" gives MK_E_NOOBJECT.
IUnknown* service_object = nullptr; // the loaded service, "uitest:ui-test"

// "uitest:" and the object's name: the service object "ui-test" or an object of the tree.
struct tree_names {
    static constexpr const char16_t* prefix = u"uitest:";
    static constexpr CLSID class_id = CLSID_UiTestMoniker;
    // The name has to come without the prefix, since the tree's keys have none: "gamma" is found,
    // "uitest:gamma" is not.
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        IUnknown* object = name == u"ui-test" ? service_object : the_tree().find(name);
        return object ? object->QueryInterface(iid, result) : MK_E_NOOBJECT;
    }
    static HRESULT update_registry(BOOL do_register) {
        // COM's display name parser looks up the text before the colon as a ProgID, so the progid
        // here has to stay equal to the prefix without its colon.
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, u"UiTestMoniker",
            {.clsid = u"{3F1D6B20-7C4E-4E0A-9B51-2D8E6A100002}", .progid = u"uitest"}, do_register);
    }
};
using tree_moniker_class = krx::testing::stand_in_moniker<tree_names>;

HRESULT tree_moniker(const std::u16string& name, IMoniker** result) {
    return tree_moniker_class::make(name, result);
}

// The result is dropped on purpose: after a minute the backup or restore goes on, even if Hold is
// still set.
void wait_while_held() {
    wait_out_hold();
}
void write_all(IStream* stream, const void* data, ULONG size) {
    ULONG written = 0;
    com::check(stream->Write(data, size, &written));
    // A stream may report success and still take fewer bytes, so the count is checked as well as
    // the result.
    if (written != size)
        com::check(STG_E_MEDIUMFULL);
}
void read_all(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    com::check(stream->Read(data, size, &read));
    if (read != size)
        com::check(STG_E_READFAULT);
}

// Steering runs through the string table. A client sets "Hold", starts a backup, a restore or a
// folder's CanInsert, reads "Held" until the call shows up there, looks at the half-done state,
// and then removes "Hold" to let it finish.
class CUiTestTree : public krx::modulekit::stand_in_service<CUiTestTree, &CLSID_UiTestTree>,
                    public IPersist,
                    public krx::testing::notimpl<IContainer>,
                    public IStringTableProperty {
public:
    BEGIN_COM_MAP(CUiTestTree)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IStringTableProperty)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        service_object = GetUnknown();
        return S_OK;
    }

    static HRESULT UpdateRegistry(BOOL do_register) {
        if (HRESULT hr = krx::modulekit::update_stand_in_class(krx::platform::this_module(), module_guid,
                                                               u"CUiTestTree",
                                                               {.clsid = CLSID_UiTestTree_text}, do_register);
            FAILED(hr))
            return hr;
        com_ptr<ICatRegister> categories;
        if (HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ICatRegister, categories.put_void());
            FAILED(hr))
            return hr;
        // The item and folder classes get only the category here, by which the insert wizard finds
        // them; module_classes has no entry for them. The local copy is needed because the calls
        // take a non-const pointer.
        CATID category = CATID_UiTestObjects;
        for (const CLSID& clsid : {CLSID_UiTestItem, CLSID_UiTestFolder})
            if (HRESULT hr = do_register ? categories->RegisterClassImplCategories(clsid, 1, &category)
                                         : categories->UnRegisterClassImplCategories(clsid, 1, &category);
                FAILED(hr))
                return hr;
        return S_OK;
    }

    // Its class, by which the UI plug-in names the test container.
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_UiTestTree;
        return S_OK;
    }

    HRESULT EnumContained(IEnumUnknown** result) override {
        return krx::com::create_enumerator(the_tree().top, result);
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(the_tree().top.size());
        return S_OK;
    }
    // The service's own list is fixed, so nothing can be inserted at the top; only the folder
    // accepts objects.
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }

    // Its data: a length and that many bytes. For an operator's backup or restore (not a synchronisation
    // or the server's safety copy) the second half is written or read once Hold is gone (a minute at
    // most), so that a client sees one half done.
    static constexpr ULONG backup_bytes = 8192;
    void on_backup(bool system, IStream* stream) override {
        std::vector<BYTE> half(backup_bytes / 2, 'u');
        // The length goes first so that on_restore can check it before reading on. The whole
        // stream is 4 + 4096 + 4096 bytes.
        write_all(stream, &backup_bytes, sizeof backup_bytes);
        write_all(stream, half.data(), static_cast<ULONG>(half.size()));
        // The pause comes between the halves, with 4100 bytes already written and no lock of this
        // object taken here.
        if (!system)
            wait_while_held();
        write_all(stream, half.data(), static_cast<ULONG>(half.size()));
    }
    void on_restore(bool system, IStream* stream) override {
        ULONG length = 0;
        read_all(stream, &length, sizeof length);
        if (length != backup_bytes)
            com::check(E_FAIL);
        std::vector<BYTE> half(backup_bytes / 2);
        read_all(stream, half.data(), static_cast<ULONG>(half.size()));
        if (!system)
            wait_while_held();
        // Overwrites the first half in the same buffer: the bytes only have to be there, their
        // values are not compared.
        read_all(stream, half.data(), static_cast<ULONG>(half.size()));
    }

    // Steering: "Hold" held while the table names it.
    HRESULT HasString(LPWSTR name) override {
        std::lock_guard lock(hold().lock);
        // A null name gives S_FALSE here, where the other string methods return E_POINTER.
        return name && std::u16string(name) == u"Hold" && hold().held ? S_OK : S_FALSE;
    }
    HRESULT SetString(LPWSTR name, LPWSTR) override {
        if (!name)
            return E_POINTER;
        // The value is ignored, since the name alone sets the flag. Other names are accepted with
        // S_OK but not stored, so HasString does not report them.
        if (std::u16string(name) == u"Hold") {
            std::lock_guard lock(hold().lock);
            hold().held = true;
        }
        return S_OK;
    }
    // "Sinks:<name>": the number of sinks connected to the item's alarm-count notifications; "Held": the
    // number of calls waiting for Hold to go; as text.
    HRESULT GetString(LPWSTR name, LPWSTR* value) override {
        if (!name || !value)
            return E_POINTER;
        *value = nullptr;
        const std::u16string key(name);
        int count = 0;
        // "Held" is the count of waiting calls, not the flag "Hold"; any other key has to be a
        // "Sinks:" one or the call fails.
        if (key == u"Held") {
            std::lock_guard lock(hold().lock);
            count = hold().waiting;
        } else if (HRESULT hr = count_sinks(key, count); FAILED(hr)) {
            return hr;
        }
        std::u16string text;
        // Decimal digits are ASCII, so each char widens to one UTF-16 unit. A count of 12 becomes
        // two units plus the terminator, all in one CoTaskMemAlloc block that the caller frees.
        for (char c : std::to_string(count))
            text += static_cast<char16_t>(c);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        if (!*value)
            return E_OUTOFMEMORY;
        std::memcpy(*value, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    static HRESULT count_sinks(const std::u16string& key, int& count) {
        if (key.rfind(u"Sinks:", 0) != 0)
            return E_INVALIDARG;
        // Skips the six characters of "Sinks:", so "Sinks:gamma" looks up "gamma". "Sinks:folder"
        // finds the folder, but that has no alarm-count connection point, so it ends in
        // E_INVALIDARG.
        IUnknown* item = the_tree().find(key.substr(6));
        com_ptr<IConnectionPointContainer> container;
        com_ptr<IConnectionPoint> point;
        com_ptr<IEnumConnections> connections;
        if (!item || FAILED(item->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
            FAILED(container->FindConnectionPoint(IID_IAlarmStatusEvents, point.put())) ||
            FAILED(point->EnumConnections(connections.put())))
            return E_INVALIDARG;
        CONNECTDATA data{};
        while (connections->Next(1, &data, nullptr) == S_OK) {
            ++count;
            // Next hands over a reference with each connection; without this Release, every query
            // would keep the sinks alive.
            if (data.pUnk)
                data.pUnk->Release();
        }
        return S_OK;
    }
    HRESULT RemoveString(LPWSTR name) override {
        if (!name)
            return E_POINTER;
        if (std::u16string(name) == u"Hold") {
            {
                std::lock_guard lock(hold().lock);
                hold().held = false;
            }
            // Wakes all waiters, as a backup and several CanInsert calls may sleep at once. The
            // lock is released first, so they can take it straight away.
            hold().changed.notify_all();
        }
        return S_OK;
    }
};

// Only the service and the moniker class can be created from outside; items and folders come from
// the_tree and are reached by enumeration or by moniker.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CUiTestTree>(CLSID_UiTestTree),
    krx::com::class_entry_of<tree_moniker_class>(CLSID_UiTestMoniker),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
