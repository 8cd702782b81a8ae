// TreeViewBench: the objects the tree view's benchmark expands from the real server. What it holds:
// tree_view_bench_module.h.
#include "tree_view_bench_module.h"

#include <panekit/testing/ui_test_tree.h>

#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/service_impl.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <naming/moniker_support.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/ocidl.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace tree_view_bench;

// Shared by the UpdateRegistry of both classes below, so the service and the moniker are
// registered under one module.
constexpr GUID module_guid = {0x7A3C0E10, 0x5B2D, 0x4C8E, {0xA1, 0xF4, 0x3E, 0x9D, 0x2B, 0x70, 0x00, 0x10}};
constexpr char16_t prefix[] = u"treebench:";
// The array's size counts the terminating null, hence the 1 taken off: 11 elements, 10 characters.
// ParseDisplayName cuts the text at this length.
constexpr std::size_t prefix_length = sizeof prefix / sizeof prefix[0] - 1;

// CreateInstance leaves the new object's reference count at zero, and the com_ptr takes charge of
// it from there. An object meant to outlive that com_ptr has to be detached, as bench_tree does.
template <class T>
com_ptr<T> make() {
    CComObject<T>* object = nullptr;
    CComObject<T>::CreateInstance(&object);
    return com_ptr<T>(object);
}

// Declared ahead because the item and the folder hand out monikers, while the moniker's class
// needs the finished tree to bind.
HRESULT bench_moniker(const std::u16string& name, IMoniker** result);

// A leaf of the tree. Items differ in their name alone; it leads through the moniker back to the
// same object, so the name has to stay one that bench_tree::find resolves.
class bench_item : public CComObjectRootEx<CComMultiThreadModel>,
                   public IPersist,
                   public IMonikerSource,
                   public IAlarmStatus,
                   public IConnectionPointContainerImpl<bench_item>,
                   public IConnectionPointImpl<bench_item, &IID_IAlarmStatusEvents> {
public:
    BEGIN_COM_MAP(bench_item)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(bench_item)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        // The class id is the UI test tree's, not one of this module's own. The benchmark's socket
        // anchor reads it from each child.
        if (!clsid)
            return E_POINTER;
        *clsid = panekit_test::CLSID_UiTestItem;
        return S_OK;
    }
    // Makes a new moniker on each call. The item named "item-7" gives one that displays as
    // "treebench:item-7" and binds to this object again.
    HRESULT GetMoniker(IMoniker** moniker) override { return bench_moniker(m_name, moniker); }
    HRESULT GetAlarmCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }

    // Written by bench_tree's constructor before the item can be reached from outside, and only
    // read after that, so it needs no lock.
    std::u16string m_name;
};

// The one container of the items. Its child pointers are borrowed: the references belong to
// bench_tree, which never lets them go, so the folder neither adds nor releases any.
class bench_folder : public CComObjectRootEx<CComMultiThreadModel>,
                     public IPersist,
                     public IMonikerSource,
                     public IContainer,
                     public IConnectionPointContainerImpl<bench_folder>,
                     public IConnectionPointImpl<bench_folder, &IID_IContainerEvents> {
public:
    BEGIN_COM_MAP(bench_folder)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(bench_folder)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = panekit_test::CLSID_UiTestFolder;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override { return bench_moniker(u"folder", moniker); }
    HRESULT EnumContained(IEnumUnknown** result) override {
        // With 10,000 children, a caller asking for 32 at a time gets 312 full batches and a last
        // one of 16, which ends the anchor's loop.
        return krx::com::create_enumerator(m_children, result);
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_children.size());
        return S_OK;
    }
    // S_FALSE means no, yet it passes SUCCEEDED; a caller must compare with S_OK. Refusing
    // insertion is what keeps the children fixed.
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_NOTIMPL; }

    // Made once, never changed: read without a lock.
    std::vector<IUnknown*> m_children;
};

// The objects, made once and kept as long as the process.
struct bench_tree {
    // The item at index i is named "item-i". find relies on this order and does not compare names.
    std::vector<IUnknown*> items;
    IUnknown* folder = nullptr;

    bench_tree() {
        com_ptr<bench_folder> made_folder = make<bench_folder>();
        for (int i = 0; i < child_count; ++i) {
            com_ptr<bench_item> item = make<bench_item>();
            for (char c : "item-" + std::to_string(i))
                item->m_name.push_back(static_cast<char16_t>(c));
            // detach gives up the com_ptr's reference without releasing it; that reference keeps
            // the item alive for the rest of the process.
            IUnknown* unknown = item.detach()->GetUnknown();
            items.push_back(unknown);
        }
        // Copies pointers only, without AddRef. The list must be complete before the folder is
        // published, since it is read without a lock.
        made_folder->m_children = items;
        folder = made_folder.detach()->GetUnknown();
    }
    // "folder" or "item-N".
    IUnknown* find(const std::u16string& name) const {
        // The pointer returned is borrowed. BindToObject gets the caller a reference through
        // QueryInterface.
        if (name == u"folder")
            return folder;
        // Ten characters leave at most five digits after "item-", so the index stays at or below
        // 99999 and cannot overflow.
        if (name.rfind(u"item-", 0) != 0 || name.size() > 10)
            return nullptr;
        std::size_t index = 0;
        for (char16_t c : name.substr(5)) {
            if (c < u'0' || c > u'9')
                return nullptr;
            // For "item-42" the index goes 0, 4, then 4 * 10 + 2 = 42.
            index = index * 10 + static_cast<std::size_t>(c - u'0');
        }
        // With 10,000 items, "item-9999" is the last one found; "item-10000" passes the length
        // test and is turned away here.
        return index < items.size() ? items[index] : nullptr;
    }
};

const bench_tree& the_tree() {
    // The first caller builds the whole tree, and the language makes concurrent callers wait for
    // it. It is never deleted, so no destructor runs at process exit while clients may still hold
    // its objects.
    static const bench_tree* t = new bench_tree;
    return *t;
}

// Holds a name, not an object. A name is not checked until it is bound: "treebench:nothing"
// parses, and only BindToObject answers MK_E_NOOBJECT.
class bench_moniker_class : public CComObjectRootEx<CComMultiThreadModel>,
                            public naming::moniker_defaults<IMoniker> {
public:
    // The class object also parses display names: COM takes the text before the colon as a ProgID
    // and asks that class's object for IParseDisplayName.
    class factory : public CComObjectRootEx<CComMultiThreadModel>,
                    public IParseDisplayName,
                    public IClassFactory {
    public:
        BEGIN_COM_MAP(factory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()

        void SetVoid(void*) {}
        // "treebench:" and the object's name, to the end of the text.
        HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
            if (!text || !eaten || !result)
                return E_POINTER;
            std::u16string whole(text);
            // On a match all of the text counts as eaten, so nothing is left for a further
            // moniker. "treebench:item-7" reports 16 characters and passes on "item-7".
            if (whole.rfind(prefix, 0) != 0)
                return MK_E_SYNTAX;
            *eaten = static_cast<ULONG>(whole.size());
            return bench_moniker(whole.substr(prefix_length), result);
        }
        HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            // The moniker starts with an empty name, to be filled by Load. The temporary com_ptr
            // lasts to the end of the statement, so the caller's reference from QueryInterface is
            // taken before it goes.
            return make<bench_moniker_class>()->QueryInterface(iid, result);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }
    };
    // Replaces ATL's own class factory. ATL hands the factory a creator pointer through SetVoid,
    // which it ignores because CreateInstance names its class itself.
    DECLARE_CLASSFACTORY_EX(factory)

    BEGIN_COM_MAP(bench_moniker_class)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        // The ProgID has to equal the prefix without its colon, or display names no longer lead to
        // this class.
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, u"TreeViewBenchMoniker",
            {.clsid = u"{7A3C0E10-5B2D-4C8E-A1F4-3E9D2B700002}", .progid = u"treebench"}, do_register);
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // The bind context and any moniker to the left play no part. The result was cleared first,
        // so a name not found leaves it null.
        IUnknown* object = the_tree().find(m_name);
        return object ? object->QueryInterface(iid, result) : MK_E_NOOBJECT;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        if (!text)
            return E_POINTER;
        // The buffer has room for the terminating null and belongs to the caller, who frees it
        // with CoTaskMemFree, as IsEqual does.
        const std::u16string name = prefix + m_name;
        *text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        if (!*text)
            return E_OUTOFMEMORY;
        std::memcpy(*text, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
    // Compares display names rather than casting to this class, so it also works when the other
    // moniker is a proxy or of another class.
    HRESULT IsEqual(IMoniker* other) override {
        if (!other)
            return S_FALSE;
        com_ptr<IBindCtx> context;
        CreateBindCtx(0, context.put());
        LPOLESTR text = nullptr;
        if (FAILED(other->GetDisplayName(context.get(), nullptr, &text)) || !text)
            return S_FALSE;
        const bool same = std::u16string(text) == prefix + m_name;
        CoTaskMemFree(text);
        return same ? S_OK : S_FALSE;
    }
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = CLSID_TreeViewBenchMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // The name's length in characters (32 bits), then its UTF-16 characters: how the moniker travels.
    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        ULONG length = 0, read = 0;
        // Read may succeed with fewer bytes than asked, so the count is checked too. The limit of
        // 64 characters is applied before the length is used to allocate.
        if (FAILED(stream->Read(&length, sizeof length, &read)) || read != sizeof length || length > 64)
            return E_FAIL;
        std::u16string name(length, u'\0');
        if (length && (FAILED(stream->Read(name.data(), length * sizeof(char16_t), &read)) ||
                       read != length * sizeof(char16_t)))
            return E_FAIL;
        // Assigned only after everything was read: a failed Load leaves the old name.
        m_name = std::move(name);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream)
            return E_POINTER;
        // Must match what Load reads and GetSizeMax reports. "item-42" takes 4 + 7 * 2 = 18 bytes;
        // an empty name writes the length alone.
        const ULONG length = static_cast<ULONG>(m_name.size());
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

HRESULT bench_moniker(const std::u16string& name, IMoniker** result) {
    if (!result)
        return E_POINTER;
    com_ptr<bench_moniker_class> moniker = make<bench_moniker_class>();
    // The name is set before the pointer is handed out; detach then passes the reference to the
    // caller.
    moniker->m_name = name;
    *result = static_cast<IMoniker*>(moniker.detach());
    return S_OK;
}

// The service as a client first meets it: a container whose single child is the folder, from which
// the items are reached.
class CTreeViewBench : public krx::modulekit::stand_in_service<CTreeViewBench, &CLSID_TreeViewBench>,
                       public IContainer {
public:
    BEGIN_COM_MAP(CTreeViewBench)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(krx::platform::this_module(), module_guid,
                                                     u"CTreeViewBench", {.clsid = CLSID_TreeViewBench_text},
                                                     do_register);
    }

    // The folder alone.
    HRESULT EnumContained(IEnumUnknown** result) override {
        std::vector<IUnknown*> top{the_tree().folder};
        return krx::com::create_enumerator(top, result);
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_NOTIMPL; }
};

// Each id here must agree with the clsid text its class registers in UpdateRegistry, or COM would
// look up one id and the table hold another.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CTreeViewBench>(CLSID_TreeViewBench),
    krx::com::class_entry_of<bench_moniker_class>(CLSID_TreeViewBenchMoniker),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
