// KRX-Ctrls as a client loads it: its rows written and removed by the registration tool in a scratch
// store, the plain class factory of the parameter view, and the class objects of the tree and the list
// view, which make views bound to an object only.
#include <krx-ctrls/krx_ctrls.h>
#include <krx-ctrls/viewctl_shared.h>
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/text.h>
#include <krx/testing/standard_notimpl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using krx::com::com_ptr;

std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

bool key_exists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct view_class {
    const char16_t* clsid;
    const char16_t* progid;
    const char16_t* independent;
    const char16_t* description;
};

constexpr view_class view_classes[] = {
    {u"{8558BB50-8C6E-4785-8CFE-AAF6D1DBADF4}", u"Tarnwick.Parameter.View.1", u"Tarnwick.Parameter.View",
     u"CParameterView Object"},
    {u"{AFDB686B-B30E-430E-89CF-C5A719D0AF5D}", u"Tarnwick.Tree.View.1", u"Tarnwick.Tree.View",
     u"CTreeView Object"},
    {u"{A764FFC5-AE2A-476F-8474-7380BDB6101E}", u"Tarnwick.List.View.1", u"Tarnwick.List.View",
     u"CListView Object"},
};

constexpr const char16_t* type_library_key = u"TypeLib\\{D47CD43F-AD1C-4E3D-A0DC-A2A6900D2F33}";

// A stream over a byte buffer, for the tree view's state.
class memory_stream : public krx::testing::notimpl<IStream> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        const ULONG count = static_cast<ULONG>(std::min<std::size_t>(cb, bytes.size() - at));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, static_cast<std::uint8_t*>(pv));
        at += count;
        *read = count;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        auto* from = static_cast<const std::uint8_t*>(pv);
        bytes.insert(bytes.end(), from, from + cb);
        *written = cb;
        return S_OK;
    }

    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

class krx_ctrls_module : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        auto registered = krx::testing::run_program("krxregsvr", {"KRX-Ctrls.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        m_module = LoadLibraryW(u"KRX-Ctrls.dll");
        ASSERT_NE(m_module, nullptr);
        m_can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_NE(m_can_unload, nullptr);
    }

    HMODULE m_module = nullptr;
    HRESULT (*m_can_unload)() = nullptr;
};

TEST_F(krx_ctrls_module, writes_the_rows_of_its_three_classes_and_its_type_library_and_removes_them) {
    for (const view_class& view : view_classes) {
        SCOPED_TRACE(std::string(view.progid, view.progid + std::char_traits<char16_t>::length(view.progid)));
        const std::u16string key = std::u16string(u"CLSID\\") + view.clsid;
        EXPECT_EQ(class_text(key, u""), view.description);
        EXPECT_EQ(class_text(key + u"\\ProgID", u""), view.progid);
        EXPECT_EQ(class_text(key + u"\\VersionIndependentProgID", u""), view.independent);
        EXPECT_EQ(class_text(key + u"\\InprocServer32", u"ThreadingModel"), u"apartment");
        const auto server = class_text(key + u"\\InprocServer32", u"");
        ASSERT_TRUE(server);
        EXPECT_TRUE(server->ends_with(u"KRX-Ctrls.so")) << krx::platform::to_utf8(*server);
        EXPECT_EQ(class_text(key, u"AppID"), u"");
        EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, key + u"\\Programmable"));
        EXPECT_EQ(class_text(key + u"\\TypeLib", u""), u"{D47CD43F-AD1C-4E3D-A0DC-A2A6900D2F33}");
        EXPECT_EQ(class_text(std::u16string(view.progid), u""), view.description);
        EXPECT_EQ(class_text(std::u16string(view.progid) + u"\\CLSID", u""), view.clsid);
        EXPECT_EQ(class_text(std::u16string(view.independent) + u"\\CLSID", u""), view.clsid);
        EXPECT_EQ(class_text(std::u16string(view.independent) + u"\\CurVer", u""), view.progid);
    }
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, std::u16string(type_library_key) + u"\\1.0"));

    auto removed = krx::testing::run_program("krxregsvr", {"-u", "KRX-Ctrls.dll"});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    for (const view_class& view : view_classes) {
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + view.clsid));
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, view.progid));
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, view.independent));
    }
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, type_library_key));
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(krx_ctrls_module, parameter_view_comes_from_a_plain_factory_and_refuses_an_outer_object) {
    com_ptr<IUnknown> view;
    ASSERT_EQ(CoCreateInstance(CLSID_ParameterView, nullptr, CLSCTX_INPROC_SERVER, IID_IParameterView,
                               view.put_void()),
              S_OK);
    EXPECT_EQ(m_can_unload(), S_FALSE);
    view.reset();
    EXPECT_EQ(m_can_unload(), S_OK);

    IUnknown* outer = reinterpret_cast<IUnknown*>(&view); // never called: refused first
    com_ptr<IUnknown> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_ParameterView, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(krx_ctrls_module, tree_and_list_views_come_only_from_their_class_objects_bound_to_an_object) {
    struct bound_case {
        const CLSID* clsid;
        const IID* identity;
        HRESULT without_object;
    };
    const bound_case cases[] = {
        {&CLSID_TreeView, &IID_ITreeView, S_OK},      // a tree without a root
        {&CLSID_ListView, &IID_IListView, E_POINTER}, // a list needs its container
    };
    for (const bound_case& c : cases) {
        com_ptr<IUnknown> created;
        EXPECT_TRUE(FAILED(
            CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, created.put_void())));
        com_ptr<IClassFactory> plain;
        EXPECT_EQ(
            CoGetClassObject(*c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, plain.put_void()),
            E_NOINTERFACE);

        com_ptr<ICreateInstanceFromUnknown> factory;
        ASSERT_EQ(CoGetClassObject(*c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_ICreateInstanceFromUnknown,
                                   factory.put_void()),
                  S_OK);
        memory_stream object; // any object to bind to
        com_ptr<IUnknown> view;
        ASSERT_EQ(factory->CreateInstanceFromUnknown(&object, *c.identity, view.put_void()), S_OK);
        EXPECT_EQ(m_can_unload(), S_FALSE);
        com_ptr<IUnknown> other;
        EXPECT_EQ(factory->CreateInstanceFromUnknown(&object, IID_IStream, other.put_void()), E_NOINTERFACE);
        EXPECT_EQ(other.get(), nullptr);
        view.reset();
        EXPECT_EQ(factory->CreateInstanceFromUnknown(nullptr, *c.identity, view.put_void()),
                  c.without_object);
        EXPECT_EQ(factory->CreateInstanceFromUnknown(&object, *c.identity, nullptr), E_POINTER);
        view.reset();
        factory.reset();
        EXPECT_EQ(m_can_unload(), S_OK);
    }
}

TEST_F(krx_ctrls_module, tree_view_without_a_window_keeps_its_scroll_positions_through_its_stream) {
    com_ptr<ICreateInstanceFromUnknown> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TreeView, CLSCTX_INPROC_SERVER, nullptr, IID_ICreateInstanceFromUnknown,
                               factory.put_void()),
              S_OK);
    com_ptr<IPersistStream> view;
    ASSERT_EQ(factory->CreateInstanceFromUnknown(nullptr, IID_IPersistStream, view.put_void()), S_OK);
    EXPECT_EQ(view->IsDirty(), S_OK);

    memory_stream stored;
    stored.bytes = {1, 2, 0, 0, 0, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(view->Load(&stored), S_OK);
    EXPECT_EQ(view->IsDirty(), S_FALSE);
    memory_stream saved;
    ASSERT_EQ(view->Save(&saved, TRUE), S_OK);
    // No items: the top-level record is 00, the positions stay.
    EXPECT_EQ(saved.bytes, (std::vector<std::uint8_t>{0, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));

    memory_stream cut;
    cut.bytes = {1, 0xFF, 0xFF, 0};
    EXPECT_EQ(view->Load(&cut), STG_E_INCOMPLETE);
    ULARGE_INTEGER size{};
    ASSERT_EQ(view->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 256u);
    CLSID clsid{};
    ASSERT_EQ(view->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_TreeView));
}

} // namespace

// The export other modules' drop targets ask: a token the module made none for, of this process or
// another, gives no drag; missing arguments are refused.
TEST_F(krx_ctrls_module, its_drag_lookup_answers_only_drags_it_started) {
    using query_function = HRESULT (*)(const char*, IDropObject**);
    auto query = reinterpret_cast<query_function>(GetProcAddress(m_module, "KrxCtrlsQueryDrag"));
    ASSERT_NE(query, nullptr);
    const std::string ours = std::to_string(::getpid()) + ":1";
    for (const char* token : {ours.c_str(), "1:1", ""}) {
        IDropObject* data = reinterpret_cast<IDropObject*>(1);
        EXPECT_EQ(query(token, &data), S_FALSE) << token;
        EXPECT_EQ(data, nullptr);
    }
    IDropObject* data = reinterpret_cast<IDropObject*>(1);
    EXPECT_EQ(query(nullptr, &data), E_POINTER);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(query(ours.c_str(), nullptr), E_POINTER);
}
