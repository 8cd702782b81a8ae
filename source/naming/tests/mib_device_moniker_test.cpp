// The SNMP modem moniker through its class object, its IMoniker and its stored form, bound against a fake
// driver manager behind a fake service provider.
#include "module_fakes.h"

#include <naming/mib_device_moniker.h>
#include <naming/pel_moniker.h>
#include <naming/ryn_moniker.h>

#include <modulekit/bind_context.h>
#include <win/atlfactory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace naming_test;

// GoogleTest builds a new fixture for each test, so recorded calls, a set failure or a removed
// binder never carry over. Monikers come out of m_factory, and their binds travel from m_bc to
// m_provider to its mib binder, which hands out m_object.
class mib_device_moniker : public ::testing::Test {
protected:
    void SetUp() override {
        m_factory = make_object<CMoniker::CFactory>();
        m_provider = make_object<fake_service_provider>();
        m_provider->mib = make_object<fake_mib_binder>();
        m_object = make_object<module_object>();
        // The fake's answer calls QueryInterface through this pointer, so it has to be set before
        // a bind can succeed.
        m_provider->mib->object = com_ptr<IUnknown>(static_cast<IUnknown*>(m_object.get()));
        ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(m_provider.get()), m_bc.put()), S_OK);
    }

    // Parses through the class object directly, with no registry or class table involved. On an
    // expected failure the returned pointer is empty.
    com_ptr<IMoniker> parse(const std::u16string& text, ULONG* eaten = nullptr, HRESULT expected = S_OK) {
        com_ptr<IMoniker> moniker;
        // An arbitrary non-zero start value, which shows whether the parser wrote the count:
        // parse_failures expects to find it unchanged.
        ULONG count = 12345;
        EXPECT_EQ(m_factory->ParseDisplayName(m_bc.get(), text.c_str(), &count, moniker.put()), expected);
        if (eaten)
            *eaten = count;
        return moniker;
    }

    com_ptr<CMoniker::CFactory> m_factory;
    com_ptr<fake_service_provider> m_provider;
    com_ptr<module_object> m_object;
    com_ptr<IBindCtx> m_bc;
};

// Each text is parsed, then compared by count, display name and stored bytes. A second moniker is
// loaded from the table's bytes instead of the ones just saved, so an error shared by Save and
// Load can't cancel itself out.
TEST_F(mib_device_moniker, round_trips) {
    struct row {
        std::u16string text;
        ULONG eaten;
        std::u16string display;
        std::vector<std::uint8_t> stored;
    };
    const row rows[] = {
        {u"snmp_demodulator:192.168.10.20",
         30,
         u"snmp_demodulator:192.168.10.20",
         {2, 0, 0, 0, 20, 10, 168, 192}},
        {u"snmp_unit:10.0.0.1", 18, u"snmp_unit:10.0.0.1", {0, 0, 0, 0, 1, 0, 0, 10}},
        {u"snmp_modulator:1.2.3.4", 22, u"snmp_modulator:1.2.3.4", {1, 0, 0, 0, 4, 3, 2, 1}},
        {u"snmp_up_converter:1.2.3.4", 25, u"snmp_up_converter:1.2.3.4", {3, 0, 0, 0, 4, 3, 2, 1}},
        {u"snmp_down_converter:255.255.255.255",
         35,
         u"snmp_down_converter:255.255.255.255",
         {4, 0, 0, 0, 255, 255, 255, 255}},
        // The older words and any case are read; the display name is written with the lower-case word.
        {u"QX520:1.2.3.4", 13, u"snmp_unit:1.2.3.4", {0, 0, 0, 0, 4, 3, 2, 1}},
        {u"QX520MOD:1.2.3.4", 16, u"snmp_modulator:1.2.3.4", {1, 0, 0, 0, 4, 3, 2, 1}},
        {u"qx520dem:1.2.3.4", 16, u"snmp_demodulator:1.2.3.4", {2, 0, 0, 0, 4, 3, 2, 1}},
        {u"SNMP_Up_Converter:0.0.0.0", 25, u"snmp_up_converter:0.0.0.0", {3, 0, 0, 0, 0, 0, 0, 0}},
        // The parser stops where the address ends.
        {u"snmp_unit:1.2.3.4!x", 17, u"snmp_unit:1.2.3.4", {0, 0, 0, 0, 4, 3, 2, 1}},
    };
    for (const row& r : rows) {
        // Narrowing character by character is enough here because the texts are plain ASCII.
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker = parse(r.text, &eaten);
        ASSERT_TRUE(moniker);
        EXPECT_EQ(eaten, r.eaten);
        EXPECT_EQ(display_name(moniker.get()), r.display);
        EXPECT_EQ(saved_bytes(moniker.get()), r.stored);

        // Starts with no binding data of its own, so what the checks below see came from Load.
        com_ptr<IMoniker> loaded = empty_moniker(m_factory.get());
        auto stream = memory_stream(r.stored);
        EXPECT_EQ(loaded->Load(stream.get()), S_OK);
        EXPECT_EQ(loaded->IsEqual(moniker.get()), S_OK);
        EXPECT_EQ(display_name(loaded.get()), r.display);
    }
}

// Bad text fails in two ways. A well-formed word that names no kind gives MK_E_SYNTAX and sets no
// error object; text that breaks the grammar gives DISP_E_EXCEPTION with a description.
TEST_F(mib_device_moniker, parse_failures) {
    struct row {
        std::u16string text;
        HRESULT hr;
        // "-" accepts whatever description was set, as long as there is one; other values must
        // match exactly, and "(none)" stands for no error object.
        std::string description;
    };
    const row rows[] = {
        // A valid identifier that names no kind: no error information.
        {u"snmp_modem:1.2.3.4", MK_E_SYNTAX, "(none)"},
        {u"QX520MODX:1.2.3.4", MK_E_SYNTAX, "(none)"},
        {u"1snmp_unit:1.2.3.4", DISP_E_EXCEPTION, "Expected a identifier<wchar_t>."},
        {u"", DISP_E_EXCEPTION, "Expected a identifier<wchar_t>."},
        {u"snmp_unit;1.2.3.4", DISP_E_EXCEPTION, "-"},
        {u"snmp_unit:1.2.3", DISP_E_EXCEPTION, "-"},
        {u"snmp_unit:256.1.1.1", DISP_E_EXCEPTION, "-"},
        {u"snmp_unit:-1.1.1.1", DISP_E_EXCEPTION, "-"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        // The error object belongs to the thread and outlives the call that set it. Clearing it
        // keeps a row from reading the description left by an earlier one.
        SetErrorInfo(0, nullptr);
        ULONG eaten = 12345;
        EXPECT_FALSE(parse(r.text, &eaten, r.hr));
        // parse overwrites eaten with its own counter, which starts at the same 12345, so this
        // proves that the failing parser left the count alone.
        EXPECT_EQ(eaten, 12345u);
        std::string description = krx::platform::to_utf8(error_description());
        if (r.description == "-")
            EXPECT_FALSE(description.empty() || description == "(none)");
        else
            EXPECT_EQ(description, r.description);
    }
}

// The steps build on one moniker and depend on their order: the dirty flag is followed from
// creation through two saves, and the failed loads are checked against the data it was created
// with.
TEST_F(mib_device_moniker, persistence_and_dirty_flag) {
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(m_factory->CreateDeviceMoniker(3, 0x0A000001, moniker.put()), S_OK);
    auto data = moniker.as<IMibDeviceMoniker>();
    DWORD kind = 0, address = 0;
    EXPECT_EQ(data->GetBindingData(&kind, &address), S_OK);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(address, 0x0A000001u);
    EXPECT_EQ(data->GetBindingData(nullptr, &address), E_POINTER);
    EXPECT_EQ(data->GetBindingData(&kind, nullptr), E_POINTER);

    ULARGE_INTEGER size{};
    EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
    // Two DWORDs, the same eight bytes that Save writes.
    EXPECT_EQ(size.QuadPart, 8u);
    CLSID clsid{};
    EXPECT_EQ(moniker->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MibDeviceMoniker);

    // A moniker made from data has not been saved yet, so it starts dirty. Saving with FALSE
    // leaves the flag set, as when a copy is written; only the save with TRUE clears it.
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    EXPECT_EQ(saved_bytes(moniker.get(), FALSE).size(), 8u);
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    EXPECT_EQ(saved_bytes(moniker.get(), TRUE).size(), 8u);
    EXPECT_EQ(moniker->IsDirty(), S_FALSE);

    // Short records fail and keep the binding data; a kind nobody writes loads but has no display name.
    const std::vector<std::uint8_t> short_records[] = {{}, {1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0, 1, 2, 3}};
    // The records end before the kind, inside it, right after it and inside the address.
    for (const auto& bytes : short_records) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        auto stream = memory_stream(bytes);
        EXPECT_EQ(moniker->Load(stream.get()), STG_E_INCOMPLETE);
        // The record {1, 0, 0, 0} holds a complete kind 1. If Load stored it before finding the
        // address missing, the name here would begin with snmp_modulator.
        EXPECT_EQ(display_name(moniker.get()), u"snmp_up_converter:10.0.0.1");
    }
    // Kinds 0 to 4 have a word. Load accepts 5 all the same, and the failure only comes when a
    // display name is asked for.
    auto foreign = memory_stream({5, 0, 0, 0, 1, 2, 3, 4});
    EXPECT_EQ(moniker->Load(foreign.get()), S_OK);
    // Any non-null pointer will do: the check below shows that the failing call resets the output
    // to null.
    LPOLESTR text = reinterpret_cast<LPOLESTR>(this);
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), E_UNEXPECTED);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(moniker->Load(nullptr), E_POINTER);
}

TEST_F(mib_device_moniker, equality_and_composition) {
    com_ptr<IMoniker> a = parse(u"snmp_unit:1.2.3.4");
    // The older word gives kind 0 as well, so a and b are equal although their texts differ.
    com_ptr<IMoniker> b = parse(u"QX520:1.2.3.4");
    com_ptr<IMoniker> other_kind = parse(u"snmp_modulator:1.2.3.4");
    com_ptr<IMoniker> other_address = parse(u"snmp_unit:1.2.3.5");
    EXPECT_EQ(a->IsEqual(b.get()), S_OK);
    EXPECT_EQ(a->IsEqual(other_kind.get()), S_FALSE);
    EXPECT_EQ(a->IsEqual(other_address.get()), S_FALSE);
    auto pel_factory = make_object<CPelMoniker::CFactory>();
    com_ptr<IMoniker> pel;
    // A moniker of another class must compare as different, with S_FALSE and not an error code.
    ASSERT_EQ(pel_factory->CreateTransponderMoniker(0, pel.put()), S_OK);
    EXPECT_EQ(a->IsEqual(pel.get()), S_FALSE);

    DWORD hash = 0;
    EXPECT_EQ(a->Hash(&hash), E_NOTIMPL);
    // Borrowed without AddRef. It is there only so that a write by the refused call would show.
    IMoniker* result = a.get();
    // TRUE asks for a composition only if it needs no generic composite. These monikers have no
    // special way to combine, so that is refused, while FALSE below yields the generic composite.
    EXPECT_EQ(a->ComposeWith(b.get(), TRUE, &result), MK_E_NEEDGENERIC);
    EXPECT_EQ(result, a.get()); // left untouched
    com_ptr<IMoniker> composite;
    EXPECT_EQ(a->ComposeWith(b.get(), FALSE, composite.put()), S_OK);
    ULONG eaten = 0;
    com_ptr<IMoniker> next;
    // Nothing can follow the address, so the moniker refuses text to its right.
    EXPECT_EQ(a->ParseDisplayName(m_bc.get(), nullptr, u"x", &eaten, next.put()), MK_E_SYNTAX);
}

TEST_F(mib_device_moniker, binds_through_the_service_provider) {
    com_ptr<IMoniker> moniker = parse(u"snmp_down_converter:10.9.8.7");
    com_ptr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, object.put_void()), S_OK);
    EXPECT_EQ(object.get(), static_cast<IUnknown*>(m_object.get()));
    EXPECT_EQ(m_provider->mib->calls, (std::vector<binder_call>{{"BindDevice", {4, 0x0A090807}}}));

    void* out = this;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, &out), E_UNEXPECTED);
    // The context holds this same provider, so changes made after SetUp reach later binds. The
    // binder's error code must come back from the moniker unchanged.
    m_provider->mib->failure = E_INVALIDARG; // no unit with that address
    EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, &out), E_INVALIDARG);
    // With no binder, QueryService answers E_NOINTERFACE, and the bind returns that code.
    m_provider->mib = nullptr; // driver not loaded
    EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, &out), E_NOINTERFACE);
}

// Every prefix through MkParseDisplayName, each bound through the bind context's fake provider.
TEST_F(mib_device_moniker, parsed_and_bound_through_the_runtime) {
    struct row {
        std::u16string word;
        DWORD kind;
    };
    const row rows[] = {
        {u"snmp_unit", 0},
        {u"snmp_modulator", 1},
        {u"snmp_demodulator", 2},
        {u"snmp_up_converter", 3},
        {u"snmp_down_converter", 4},
        {u"QX520", 0},
        {u"QX520MOD", 1},
        {u"QX520DEM", 2},
    };
    // MkParseDisplayName takes the text before the colon as a ProgID and looks up its class id, so
    // each word needs its own entry.
    for (const row& r : rows)
        register_progid(r.word, CLSID_MibDeviceMoniker);
    DWORD cookie = 0;
    // Makes the class id resolve to this test's factory inside the process. MULTIPLEUSE lets the
    // one registration serve every row.
    ASSERT_EQ(CoRegisterClassObject(CLSID_MibDeviceMoniker, static_cast<IParseDisplayName*>(m_factory.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.word.begin(), r.word.end()));
        const std::u16string text = r.word + u":172.16.0.9";
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(MkParseDisplayName(m_bc.get(), text.c_str(), &eaten, moniker.put()), S_OK);
        EXPECT_EQ(eaten, text.size());
        // The comparison below is with the full list, so the calls of earlier rows have to go
        // first.
        m_provider->mib->calls.clear();
        com_ptr<IUnknown> object;
        EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_EQ(object.get(), static_cast<IUnknown*>(m_object.get()));
        EXPECT_EQ(m_provider->mib->calls, (std::vector<binder_call>{{"BindDevice", {r.kind, 0xAC100009}}}));
    }
    ULONG eaten = 0;
    com_ptr<IMoniker> none;
    // Unlike the class's own parser, which may stop early and report a smaller count, the full
    // parse has to use up the whole text. One character too many fails it and yields no moniker.
    EXPECT_TRUE(FAILED(MkParseDisplayName(m_bc.get(), u"snmp_unit:1.2.3.4x", &eaten, none.put())));
    EXPECT_FALSE(none);
    // The class table keeps the factory referenced until it is revoked. Left in place, the entry
    // would outlive this test and could answer for the class id in later ones.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Composites: a server moniker naming this machine's server on the left, a module moniker on the right.
// The server moniker binds to the bind context's provider, which the module moniker then asks for its
// binder.
TEST_F(mib_device_moniker, composites_bind_through_the_server_moniker) {
    register_progid(u"ryn", CLSID_RynMoniker);
    register_progid(u"pel", CLSID_PelMoniker);
    register_progid(u"snmp_unit", CLSID_MibDeviceMoniker);
    com_ptr<IUnknown> server_class, pel_class;
    ASSERT_EQ(krx::com::class_object_of<CRynMoniker>(IID_IUnknown, server_class.put_void()), S_OK);
    auto pel_factory = make_object<CPelMoniker::CFactory>();
    DWORD cookies[3] = {};
    ASSERT_EQ(CoRegisterClassObject(CLSID_RynMoniker, server_class.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookies[0]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(pel_factory.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[1]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_MibDeviceMoniker, static_cast<IParseDisplayName*>(m_factory.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[2]),
              S_OK);
    // SetUp leaves pel empty, and the provider would refuse CLSID_PelManager without this binder.
    m_provider->pel = make_object<fake_pel_binder>();
    // Both binders hand out the same object, so one identity check serves both rows.
    m_provider->pel->object = m_provider->mib->object;

    struct row {
        std::u16string text;
        // A default binder_call, with an empty method name, means that this binder must not be
        // called in the row.
        binder_call pel_call;
        binder_call mib_call;
    };
    // Each escaped run is three backslashes in the text. The first row is therefore 4 + 3 + 10 + 8
    // = 25 characters, all of which must be eaten. In the second, qx410i has to arrive as node
    // type 53.
    const row rows[] = {
        {u"ryn:\\\\\\snmp_unit:10.1.1.1", {}, {"BindDevice", {0, 0x0A010101}}},
        {u"ryn:\\\\\\pel:qx410i-10.1.1.2", {"BindNode", {53, 0x0A010102}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(MkParseDisplayName(m_bc.get(), r.text.c_str(), &eaten, moniker.put()), S_OK);
        EXPECT_EQ(eaten, r.text.size());
        DWORD kind = 0;
        // Shows that the text became two monikers joined in a composite, not a single one that
        // swallowed the rest.
        EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_OK);
        EXPECT_EQ(kind, MKSYS_GENERICCOMPOSITE);
        m_provider->pel->calls.clear();
        m_provider->mib->calls.clear();
        com_ptr<IUnknown> object;
        EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_EQ(object.get(), static_cast<IUnknown*>(m_object.get()));
        // Turns a row's single expectation into the list to compare with: empty for no call,
        // otherwise one entry.
        auto calls_of = [](const binder_call& call) {
            return call.method.empty() ? std::vector<binder_call>{} : std::vector<binder_call>{call};
        };
        EXPECT_EQ(m_provider->pel->calls, calls_of(r.pel_call));
        EXPECT_EQ(m_provider->mib->calls, calls_of(r.mib_call));
    }
    for (DWORD cookie : cookies)
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

} // namespace
