// The moniker helpers over a small moniker class of the test: "glue:name" parses (through the ProgID
// "glue" and a registered class object) into a moniker that binds to a new object called name; the name
// "missing" binds to nothing. Objects of the test name themselves with such monikers.
#include <modulekit/bind_context.h>
#include <modulekit/moniker.h>
#include <modulekit/moniker_ptr.h>
#include <modulekit/server_interfaces.h>

#include "live_objects.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/testing/prog_id.h>
#include <krx/testing/stub_moniker.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Subnet monikers are bound for this interface; only its identity matters here, so it has one of its own.
struct IManagedSubnet : IUnknown {};
inline constexpr IID IID_IManagedSubnet = krx::guid("5D1E7A30-6C2B-4F18-9E47-0A3B8C2D1F61");

struct INamed : IUnknown {
    virtual std::u16string name() const = 0;
};
inline constexpr IID IID_INamed = krx::guid("5D0C2A7E-91B4-4F3A-A26E-138C4B70E501");
inline constexpr CLSID CLSID_GlueMoniker = krx::guid("5D0C2A7E-91B4-4F3A-A26E-138C4B70E510");

} // namespace

KRX_UUID(IManagedSubnet, IID_IManagedSubnet)
KRX_UUID(INamed, IID_INamed)

namespace {

using glue_test::counted;
using glue_test::make_object;
using krx::com::com_ptr;

// Names of the test's objects and monikers in the order they went.
std::vector<std::u16string> destroyed;

std::u16string name_of(IUnknown* object) {
    com_ptr<INamed> named;
    if (!object || FAILED(object->QueryInterface(IID_INamed, named.put_void())))
        return u"";
    return named->name();
}

com_ptr<IMoniker> make_moniker(const std::u16string& name);

// An object of the system: a subnet that names itself, or whose moniker source fails with m_source_result.
class named_object : public CComObjectRootEx<CComMultiThreadModel>,
                     public IManagedSubnet,
                     public IMonikerSource,
                     public INamed,
                     counted {
public:
    BEGIN_COM_MAP(named_object)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(INamed)
    END_COM_MAP()

    ~named_object() { destroyed.push_back(u"object " + m_name); }

    static com_ptr<IManagedSubnet> make(const std::u16string& name, HRESULT source_result = S_OK) {
        auto object = make_object<named_object>();
        object->m_name = name;
        object->m_source_result = source_result;
        return com_ptr<IManagedSubnet>(static_cast<IManagedSubnet*>(object.get()));
    }

    std::u16string name() const override { return m_name; }
    HRESULT GetMoniker(IMoniker** moniker) override {
        if (FAILED(m_source_result))
            return m_source_result;
        *moniker = make_moniker(m_name).detach();
        return S_OK;
    }

private:
    std::u16string m_name;
    HRESULT m_source_result = S_OK;
};

// An object that cannot name itself.
class anonymous_object : public CComObjectRootEx<CComMultiThreadModel>, public IManagedSubnet, counted {
public:
    BEGIN_COM_MAP(anonymous_object)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    END_COM_MAP()
};

// Answers IMonikerSource with success and no interface.
class hollow_source : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        return iid == IID_IMonikerSource ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// How the last bind was asked.
struct bind_call {
    IBindCtx* context = nullptr;
    IMoniker* left = nullptr;
    IID iid = GUID_NULL;
} last_bind;

class test_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::stub_moniker<>,
                     public INamed,
                     counted {
public:
    BEGIN_COM_MAP(test_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    COM_INTERFACE_ENTRY(INamed)
    END_COM_MAP()

    ~test_moniker() { destroyed.push_back(u"moniker " + m_name); }

    std::u16string name() const override { return m_name; }
    std::u16string m_name;

    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override {
        *result = nullptr;
        last_bind = {context, left, iid};
        if (m_name == u"missing")
            return MK_E_NOOBJECT;
        return named_object::make(m_name)->QueryInterface(iid, result);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        return krx::testing::display_text(u"glue:" + m_name, text);
    }

    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_GlueMoniker;
        return S_OK;
    }
};

com_ptr<IMoniker> make_moniker(const std::u16string& name) {
    auto moniker = make_object<test_moniker>();
    moniker->m_name = name;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(moniker.get()));
}

// The class object of the ProgID "glue": "glue:" and a name of letters.
class glue_class_object : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName, counted {
public:
    BEGIN_COM_MAP(glue_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *result = nullptr;
        std::size_t n = 5;
        while ((text[n] >= u'a' && text[n] <= u'z') || (text[n] >= u'A' && text[n] <= u'Z'))
            ++n;
        if (n == 5)
            return MK_E_SYNTAX;
        *result = make_moniker(std::u16string(text + 5, n - 5)).detach();
        *eaten = static_cast<ULONG>(n);
        return S_OK;
    }
};

// What the proxy library's CreateKrxBindCtx was given, and what it answers.
IUnknown* bind_context_object = nullptr;
HRESULT bind_context_result = S_OK;

} // namespace

STDAPI CreateKrxBindCtx(IUnknown* object, IBindCtx** result) {
    bind_context_object = object;
    *result = nullptr;
    if (FAILED(bind_context_result))
        return bind_context_result;
    HRESULT hr = CreateBindCtx(0, result);
    return SUCCEEDED(hr) ? (*result)->RegisterObjectParam(u"ServiceProvider", object) : hr;
}

namespace {

HRESULT error_code(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::error& e) {
        return e.hr;
    }
    return S_OK;
}

class monikers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(krx::testing::register_prog_id(u"glue", CLSID_GlueMoniker)); }

    void SetUp() override {
        auto parser = make_object<glue_class_object>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_GlueMoniker, static_cast<IParseDisplayName*>(parser.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        destroyed.clear();
        last_bind = {};
        bind_context_object = nullptr;
        bind_context_result = S_OK;
    }

    void TearDown() override {
        EXPECT_EQ(CoRevokeClassObject(m_cookie), S_OK);
        EXPECT_EQ(glue_test::live_objects.load(), 0);
    }

    DWORD m_cookie = 0;
};

TEST_F(monikers, get_moniker_asks_the_object_for_its_moniker) {
    IMoniker* moniker = make_moniker(u"old").detach();
    EXPECT_EQ(krx::get_moniker(named_object::make(u"a"), &moniker), S_OK);
    EXPECT_EQ(name_of(moniker), u"a");
    EXPECT_EQ(destroyed, (std::vector<std::u16string>{u"moniker old", u"object a"}));

    // The source's failure is the result; the moniker held was released all the same.
    EXPECT_EQ(krx::get_moniker(named_object::make(u"b", E_ACCESSDENIED), &moniker), E_ACCESSDENIED);
    EXPECT_EQ(moniker, nullptr);

    moniker = make_moniker(u"kept").detach();
    hollow_source hollow;
    EXPECT_EQ(krx::get_moniker(&hollow, &moniker), E_UNEXPECTED);
    EXPECT_EQ(name_of(moniker), u"kept");
    EXPECT_EQ(error_code([&] { krx::get_moniker(make_object<anonymous_object>().get(), &moniker); }),
              E_NOINTERFACE);
    EXPECT_EQ(name_of(moniker), u"kept");
    EXPECT_EQ(krx::get_moniker(nullptr, &moniker), E_POINTER);
    moniker->Release();
}

TEST_F(monikers, parse_moniker_reads_a_stored_moniker_text) {
    struct row {
        std::u16string text;
        std::u16string moniker; // empty: none
        std::size_t read;
    } const rows[] = {
        {u"(none)", u"", 6},
        {u"(none)glue:a", u"", 6}, // what follows "(none)" is not read
        {u"glue:abc", u"abc", 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        IMoniker* moniker = reinterpret_cast<IMoniker*>(this); // not released: the result is out only
        EXPECT_EQ(com::parse_moniker(r.text.c_str(), &moniker), r.text.c_str() + r.read);
        EXPECT_EQ(name_of(moniker), r.moniker);
        EXPECT_EQ(moniker == nullptr, r.moniker.empty());
        if (moniker)
            moniker->Release();
    }

    struct failure {
        std::u16string text;
        HRESULT hr;
    } const failures[] = {
        {u"", MK_E_SYNTAX},        {u"(none", MK_E_SYNTAX}, {u"nothing:a", MK_E_SYNTAX}, // no such ProgID
        {u"glue:", MK_E_SYNTAX},   // the class refuses it
        {u"glue:a?", MK_E_SYNTAX}, // the moniker does not read the rest
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(krx::platform::to_utf8(f.text));
        IMoniker* moniker = reinterpret_cast<IMoniker*>(this);
        EXPECT_EQ(error_code([&] { com::parse_moniker(f.text.c_str(), &moniker); }), f.hr);
        EXPECT_EQ(moniker, nullptr);
    }

    IMoniker* moniker = nullptr;
    EXPECT_THROW(com::parse_moniker(nullptr, &moniker), bad_pointer);
    EXPECT_THROW(com::parse_moniker(u"(none)", nullptr), bad_pointer);
}

TEST_F(monikers, bind_context_is_made_over_the_modules_object) {
    com_ptr<IManagedSubnet> module = named_object::make(u"module");
    krx::bind_context context(module);
    EXPECT_EQ(bind_context_object, module.get());
    ASSERT_NE(context.get(), nullptr);
    com_ptr<IUnknown> provider;
    EXPECT_EQ(context.get()->GetObjectParam(u"ServiceProvider", provider.put()), S_OK);
    EXPECT_EQ(name_of(provider), u"module");

    bind_context_result = E_NOINTERFACE;
    EXPECT_EQ(error_code([&] { krx::bind_context failing(module); }), E_NOINTERFACE);
}

TEST_F(monikers, moniker_ptr_binds_its_moniker_for_its_interface) {
    EXPECT_EQ(error_code([] { moniker_ptr<IManagedSubnet>().bind(nullptr); }), E_UNEXPECTED);

    krx::bind_context context(named_object::make(u"module"));
    moniker_ptr<IManagedSubnet> subnet(nullptr, make_moniker(u"net"));
    subnet.bind(context);
    EXPECT_EQ(name_of(subnet.object()), u"net");
    EXPECT_EQ(last_bind.context, context.get());
    EXPECT_EQ(last_bind.left, nullptr);
    EXPECT_EQ(last_bind.iid, IID_IManagedSubnet);

    // Binding again replaces the object; the one held before is released first.
    destroyed.clear();
    subnet.bind(context);
    EXPECT_EQ(destroyed, std::vector<std::u16string>{u"object net"});
    EXPECT_EQ(name_of(subnet.object()), u"net");

    // A failed bind is thrown and leaves no object.
    moniker_ptr<IManagedSubnet> missing(named_object::make(u"old"), make_moniker(u"missing"));
    EXPECT_EQ(error_code([&] { missing.bind(context); }), MK_E_NOOBJECT);
    EXPECT_EQ(missing.object(), nullptr);
    EXPECT_EQ(name_of(missing.moniker()), u"missing");
}

TEST_F(monikers, a_link_releases_its_moniker_then_its_object) {
    { krx::link<IManagedSubnet> link(named_object::make(u"o"), make_moniker(u"m")); }
    EXPECT_EQ(destroyed, (std::vector<std::u16string>{u"moniker m", u"object o"}));
}

TEST_F(monikers, object_ref_asks_the_object_for_its_moniker_again) {
    struct row {
        const char* name;
        com_ptr<IManagedSubnet> object;
        HRESULT hr;
        std::u16string moniker; // empty: none
    } const rows[] = {
        {"an object", named_object::make(u"a"), S_OK, u"a"},
        {"no object", nullptr, S_OK, u""},
        {"a failing source", named_object::make(u"b", E_FAIL), E_FAIL, u""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        destroyed.clear();
        krx::object_ref<IManagedSubnet> ref(r.object, make_moniker(u"stale"));
        EXPECT_EQ(ref.refresh_moniker(), r.hr);
        EXPECT_EQ(destroyed, std::vector<std::u16string>{u"moniker stale"});
        EXPECT_EQ(name_of(ref.moniker()), r.moniker);
        EXPECT_EQ(ref.object(), r.object.get());
    }
    krx::object_ref<IManagedSubnet> anonymous(make_object<anonymous_object>().get(), nullptr);
    EXPECT_EQ(error_code([&] { anonymous.refresh_moniker(); }), E_NOINTERFACE);
}

} // namespace
