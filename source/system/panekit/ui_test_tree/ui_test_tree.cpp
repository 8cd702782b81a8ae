// UiTestTree: the stand-in module whose objects the UI tests show in the real server (test tree only,
// never installed). What it holds and how clients steer it: <panekit/testing/ui_test_tree.h>.
#include <panekit/testing/ui_test_tree.h>

#include <Network/network_shared.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/service_impl.h>
#include <naming/moniker_support.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

#include <krx/com/ptr.h>
#include <modulekit/module_registration.h>
#include <modulekit/stand_in_module.h>
#include <modulekit/this_module.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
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

constexpr GUID module_guid = {0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x10}};

template <class T>
com_ptr<T> make() {
    CComObject<T>* object = nullptr;
    CComObject<T>::CreateInstance(&object);
    return com_ptr<T>(object);
}

HRESULT tree_moniker(const std::u16string& name, IMoniker** result);

// "Hold": while the service's string table names it, the folder's CanInsert waits.
struct hold_state {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
};
hold_state& hold() {
    static auto* h = new hold_state;
    return *h;
}

template <class T, const IID* piid>
class event_point : public IConnectionPointImpl<T, piid> {
public:
    template <class Sink, class Call>
    void post_event(Call&& call) {
        this->template post<Sink>(std::forward<Call>(call));
    }
};

class test_item : public CComObjectRootEx<CComMultiThreadModel>,
                  public IPersist,
                  public IMonikerSource,
                  public IAlarmStatus,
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
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
    // Steering: the new count, told to the sinks with this item as source. A negative count is refused
    // with a text of the server's, as a module's own check would.
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        if (count < 0) {
            com_ptr<ICreateErrorInfo> info;
            if (SUCCEEDED(CreateErrorInfo(info.put()))) {
                info->SetDescription(u"An alarm count is never negative.");
                if (com_ptr<IErrorInfo> error = info.as<IErrorInfo>())
                    SetErrorInfo(0, error.get());
            }
            return E_INVALIDARG;
        }
        {
            ObjectLock lock(this);
            m_alarms = count;
        }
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
        if (!m_descriptor.empty())
            return E_UNEXPECTED;
        m_descriptor.assign(descriptor, descriptor + length);
        return S_OK;
    }
    HRESULT GetSecurity(SECURITY_INFORMATION, BYTE* buffer, ULONG size, ULONG* needed) override {
        ObjectLock lock(this);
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
    HRESULT CanInsert(IUnknown*) override {
        std::unique_lock lock(hold().lock);
        return hold().changed.wait_for(lock, std::chrono::minutes(1), [] { return !hold().held; }) ? S_OK
                                                                                                   : S_FALSE;
    }
    // Steering: the object joins the folder and the sinks are told.
    HRESULT Insert(IUnknown* object) override {
        if (!object)
            return E_POINTER;
        com_ptr<IUnknown> identity;
        object->QueryInterface(IID_IUnknown, identity.put_void());
        {
            ObjectLock lock(this);
            m_children.push_back(identity);
        }
        post_event<IContainerEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), identity](IContainerEvents* sink) {
                return sink->Inserted(source.get(), identity.get());
            });
        return S_OK;
    }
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
            if (it == m_children.end())
                return S_FALSE;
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
    std::vector<std::pair<std::u16string, IUnknown*>> named; // every object by name
    std::vector<IUnknown*> top;                              // the service's children, in order

    tree() {
        auto item = [&](const char16_t* name) {
            com_ptr<test_item> made = make<test_item>();
            made->m_name = name;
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
    IUnknown* find(const std::u16string& name) const {
        for (const auto& [key, object] : named)
            if (key == name)
                return object;
        return nullptr;
    }
};

const tree& the_tree() {
    static const tree* t = new tree;
    return *t;
}

IUnknown* service_object = nullptr; // the loaded service, "uitest:ui-test"

class tree_moniker_class : public CComObjectRootEx<CComMultiThreadModel>,
                           public naming::moniker_defaults<IMoniker> {
public:
    class factory : public CComObjectRootEx<CComMultiThreadModel>,
                    public IParseDisplayName,
                    public IClassFactory {
    public:
        BEGIN_COM_MAP(factory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()

        void SetVoid(void*) {}
        // "uitest:" and the object's name, to the end of the text.
        HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
            if (!text || !eaten || !result)
                return E_POINTER;
            std::u16string whole(text);
            if (whole.rfind(u"uitest:", 0) != 0)
                return MK_E_SYNTAX;
            *eaten = static_cast<ULONG>(whole.size());
            return tree_moniker(whole.substr(7), result);
        }
        HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            return make<tree_moniker_class>()->QueryInterface(iid, result);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }
    };
    DECLARE_CLASSFACTORY_EX(factory)

    BEGIN_COM_MAP(tree_moniker_class)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::modulekit::this_module(), module_guid, u"UiTestMoniker",
            {.clsid = u"{3F1D6B20-7C4E-4E0A-9B51-2D8E6A100002}", .progid = u"uitest"}, do_register);
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        IUnknown* object = m_name == u"ui-test" ? service_object : the_tree().find(m_name);
        return object ? object->QueryInterface(iid, result) : MK_E_NOOBJECT;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        if (!text)
            return E_POINTER;
        std::u16string name = u"uitest:" + m_name;
        *text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        if (!*text)
            return E_OUTOFMEMORY;
        std::memcpy(*text, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        if (!other)
            return S_FALSE;
        com_ptr<IBindCtx> context;
        CreateBindCtx(0, context.put());
        LPOLESTR text = nullptr;
        if (FAILED(other->GetDisplayName(context.get(), nullptr, &text)) || !text)
            return S_FALSE;
        bool same = std::u16string(text) == u"uitest:" + m_name;
        CoTaskMemFree(text);
        return same ? S_OK : S_FALSE;
    }
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = CLSID_UiTestMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // The name's length in characters (32 bits), then its UTF-16 characters: how the moniker travels.
    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        ULONG length = 0, read = 0;
        if (FAILED(stream->Read(&length, sizeof length, &read)) || read != sizeof length || length > 1024)
            return E_FAIL;
        std::u16string name(length, u'\0');
        if (length && (FAILED(stream->Read(name.data(), length * sizeof(char16_t), &read)) ||
                       read != length * sizeof(char16_t)))
            return E_FAIL;
        m_name = std::move(name);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream)
            return E_POINTER;
        ULONG length = static_cast<ULONG>(m_name.size());
        HRESULT hr = stream->Write(&length, sizeof length, nullptr);
        if (SUCCEEDED(hr) && length)
            hr = stream->Write(m_name.data(), length * sizeof(char16_t), nullptr);
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        size->QuadPart = sizeof(ULONG) + m_name.size() * sizeof(char16_t);
        return S_OK;
    }

    std::u16string m_name;
};

HRESULT tree_moniker(const std::u16string& name, IMoniker** result) {
    if (!result)
        return E_POINTER;
    com_ptr<tree_moniker_class> moniker = make<tree_moniker_class>();
    moniker->m_name = name;
    *result = static_cast<IMoniker*>(moniker.detach());
    return S_OK;
}

class CUiTestTree : public krx::modulekit::stand_in_service<CUiTestTree, &CLSID_UiTestTree>,
                    public IPersist,
                    public IContainer,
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
        return krx::modulekit::update_stand_in_class(
            krx::modulekit::this_module(), module_guid, u"CUiTestTree",
            {.clsid = u"{3F1D6B20-7C4E-4E0A-9B51-2D8E6A100001}"}, do_register);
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
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_NOTIMPL; }

    // Steering: "Hold" held while the table names it.
    HRESULT HasString(LPWSTR name) override {
        std::lock_guard lock(hold().lock);
        return name && std::u16string(name) == u"Hold" && hold().held ? S_OK : S_FALSE;
    }
    HRESULT SetString(LPWSTR name, LPWSTR) override {
        if (!name)
            return E_POINTER;
        if (std::u16string(name) == u"Hold") {
            std::lock_guard lock(hold().lock);
            hold().held = true;
        }
        return S_OK;
    }
    // "Sinks:<name>": the number of sinks connected to the item's alarm-count notifications, as text.
    HRESULT GetString(LPWSTR name, LPWSTR* value) override {
        if (!name || !value)
            return E_POINTER;
        *value = nullptr;
        std::u16string key(name);
        if (key.rfind(u"Sinks:", 0) != 0)
            return E_INVALIDARG;
        IUnknown* item = the_tree().find(key.substr(6));
        com_ptr<IConnectionPointContainer> container;
        com_ptr<IConnectionPoint> point;
        com_ptr<IEnumConnections> connections;
        if (!item || FAILED(item->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
            FAILED(container->FindConnectionPoint(IID_IAlarmStatusEvents, point.put())) ||
            FAILED(point->EnumConnections(connections.put())))
            return E_INVALIDARG;
        int count = 0;
        CONNECTDATA data{};
        while (connections->Next(1, &data, nullptr) == S_OK) {
            ++count;
            if (data.pUnk)
                data.pUnk->Release();
        }
        std::u16string text;
        for (char c : std::to_string(count))
            text += static_cast<char16_t>(c);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        if (!*value)
            return E_OUTOFMEMORY;
        std::memcpy(*value, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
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
            hold().changed.notify_all();
        }
        return S_OK;
    }
};

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CUiTestTree>(CLSID_UiTestTree),
    krx::com::class_entry_of<tree_moniker_class>(CLSID_UiTestMoniker),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
