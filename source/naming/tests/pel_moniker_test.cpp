// The equipment moniker through its class object, its IMoniker and its stored form, bound against a fake
// equipment manager behind a fake service provider.
#include "module_fakes.h"

#include <naming/bandwidth_moniker.h>
#include <naming/pel_moniker.h>

#include <modulekit/bind_context.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace naming_test;

class pel_moniker : public ::testing::Test {
protected:
    void SetUp() override {
        m_factory = make_object<CPelMoniker::CFactory>();
        m_provider = make_object<fake_service_provider>();
        m_provider->pel = make_object<fake_pel_binder>();
        m_object = make_object<module_object>();
        m_provider->pel->object = com_ptr<IUnknown>(static_cast<IUnknown*>(m_object.get()));
        ASSERT_EQ(CreateBindCtx(0, m_bc.put()), S_OK);
        ASSERT_EQ(
            m_bc->RegisterObjectParam(u"ServiceProvider", static_cast<IServiceProvider*>(m_provider.get())),
            S_OK);
    }

    com_ptr<IMoniker> parse(const std::u16string& text, ULONG* eaten = nullptr, HRESULT expected = S_OK) {
        com_ptr<IMoniker> moniker;
        ULONG count = 12345;
        EXPECT_EQ(m_factory->ParseDisplayName(m_bc.get(), text.c_str(), &count, moniker.put()), expected);
        if (eaten)
            *eaten = count;
        return moniker;
    }

    bool is_bound_object(IUnknown* unknown) const {
        return unknown == static_cast<IUnknown*>(m_object.get());
    }

    com_ptr<CPelMoniker::CFactory> m_factory;
    com_ptr<fake_service_provider> m_provider;
    com_ptr<module_object> m_object;
    com_ptr<IBindCtx> m_bc;
};

// Display name -> moniker -> display name, stored form, hash, and Load of the stored form giving an
// equal moniker.
TEST_F(pel_moniker, round_trips) {
    struct row {
        std::u16string text;
        ULONG eaten;
        std::u16string display;
        std::vector<std::uint8_t> stored;
        DWORD hash;
    };
    const row rows[] = {
        {u"pel:mac-0A1B2C-3D4E5F",
         21,
         u"pel:mac-0A1B2C-3D4E5F",
         {0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F},
         0x2C3D4E5F ^ 0x0A1B},
        {u"pel:mac-a+b+c-1+2+3",
         19,
         u"pel:mac-0A0B0C-010203",
         {0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 1, 2, 3},
         0x0C010203 ^ 0x0A0B},
        {u"pel:qx410l-10.1.2.3",
         19,
         u"pel:qx410l-10.1.2.3",
         {1, 0, 0, 0, 52, 0, 0, 0, 3, 2, 1, 10},
         52 ^ 0x0A010203},
        // The label is the longest prefix of the identifier; what follows it in the identifier is ignored.
        {u"pel:qx410lzz-10.1.2.3",
         21,
         u"pel:qx410l-10.1.2.3",
         {1, 0, 0, 0, 52, 0, 0, 0, 3, 2, 1, 10},
         52 ^ 0x0A010203},
        {u"pel:q-10.1.2.3",
         14,
         u"pel:qx410l-10.1.2.3",
         {1, 0, 0, 0, 52, 0, 0, 0, 3, 2, 1, 10},
         52 ^ 0x0A010203},
        {u"pel:QX402L-1.2.3.4",
         18,
         u"pel:qx402l-1.2.3.4",
         {1, 0, 0, 0, 56, 0, 0, 0, 4, 3, 2, 1},
         56 ^ 0x01020304},
        {u"pel:moka-0.0.0.0", 16, u"pel:moka-0.0.0.0", {1, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0}, 128},
        // The class's own parser stops where the grammar ends.
        {u"pel:none-1.2.3.4x", 16, u"pel:none-1.2.3.4", {1, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1}, 0x01020304},
        {u"pel:rt3180-192.168.0.1,4000000000,7",
         35,
         u"pel:rt3180-192.168.0.1,4000000000,7",
         {2, 0, 0, 0, 58, 0, 0, 0, 1, 0, 168, 192, 7, 0, 0, 0, 0x00, 0x28, 0x6B, 0xEE},
         (58u & 0xC0A80001u) ^ 4000000000u ^ 7u},
        {u"pel:transponder-255", 19, u"pel:transponder-255", {3, 0, 0, 0, 255, 0, 0, 0}, 255},
        {u"pel:transponder-+0", 18, u"pel:transponder-0", {3, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker = parse(r.text, &eaten);
        ASSERT_TRUE(moniker);
        EXPECT_EQ(eaten, r.eaten);
        EXPECT_EQ(display_name(moniker.get()), r.display);
        EXPECT_EQ(saved_bytes(moniker.get()), r.stored);
        DWORD hash = 0;
        EXPECT_EQ(moniker->Hash(&hash), S_OK);
        EXPECT_EQ(hash, r.hash);

        com_ptr<IMoniker> loaded = empty_moniker(m_factory.get());
        auto stream = memory_stream(r.stored);
        EXPECT_EQ(loaded->Load(stream.get()), S_OK);
        EXPECT_EQ(loaded->IsEqual(moniker.get()), S_OK);
        EXPECT_EQ(moniker->IsEqual(loaded.get()), S_OK);
        EXPECT_EQ(display_name(loaded.get()), r.display);
    }
}

TEST_F(pel_moniker, parse_failures) {
    struct row {
        std::u16string text;
        HRESULT hr;
        std::string description; // "" for any text, "(none)" when no error information may be left
    };
    const row rows[] = {
        {u"PEL:qx410l-1.2.3.4", E_UNEXPECTED, "(none)"},
        {u"pe", E_UNEXPECTED, "(none)"},
        {u"pel:-1.2.3.4", DISP_E_EXCEPTION, "Expected a identifier<wchar_t>."},
        {u"pel:qx410l.1.2.3.4", DISP_E_EXCEPTION, "Expected an array."},
        {u"pel:zz-1.2.3.4", DISP_E_EXCEPTION, "Expected a enumeration<struct unit_type_base_traits>."},
        {u"pel:Transponder-1", DISP_E_EXCEPTION, "Expected a enumeration<struct unit_type_base_traits>."},
        {u"pel:transponder-300", DISP_E_EXCEPTION, ""},
        {u"pel:transponder--1", DISP_E_EXCEPTION, ""},
        {u"pel:mac-0A1B2C3D4E5F", DISP_E_EXCEPTION, ""},
        {u"pel:mac-0A1BG2-3D4E5F", DISP_E_EXCEPTION,
         "Expected a integer<unsigned char,16,2,struct default_tag>."},
        {u"pel:mac--A1B2C-3D4E5F", DISP_E_EXCEPTION, ""},
        {u"pel:qx410l-1.2.3", DISP_E_EXCEPTION, ""},
        {u"pel:qx410l-1.2.3.4,", DISP_E_EXCEPTION, ""},
        {u"pel:qx410l-1.2.3.4,5", DISP_E_EXCEPTION, ""},
        {u"pel:qx410l-1.2.3.4,5,256", DISP_E_EXCEPTION, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        SetErrorInfo(0, nullptr);
        ULONG eaten = 12345;
        com_ptr<IMoniker> moniker = parse(r.text, &eaten, r.hr);
        EXPECT_FALSE(moniker);
        EXPECT_EQ(eaten, 12345u);
        std::string description = krx::platform::to_utf8(error_description());
        if (!r.description.empty())
            EXPECT_EQ(description, r.description);
        else
            EXPECT_FALSE(description.empty() || description == "(none)");
    }
}

// Hand-made monikers: their getters answer only for their own kind; one past the parser's 8-bit range
// shows its low byte.
TEST_F(pel_moniker, creation_and_getters) {
    const BYTE mac[6] = {1, 2, 3, 4, 5, 6};
    com_ptr<IMoniker> monikers[4];
    ASSERT_EQ(m_factory->CreateMacMoniker(mac, monikers[0].put()), S_OK);
    ASSERT_EQ(m_factory->CreateNodeMoniker(53, 0x7F000001, monikers[1].put()), S_OK);
    ASSERT_EQ(m_factory->CreateDeviceMoniker(0x139, 0x7F000001, 0x102, 9, monikers[2].put()), S_OK);
    ASSERT_EQ(m_factory->CreateTransponderMoniker(300, monikers[3].put()), S_OK);
    com_ptr<IMoniker> none;
    EXPECT_EQ(m_factory->CreateMacMoniker(nullptr, none.put()), E_POINTER);
    EXPECT_EQ(m_factory->CreateNodeMoniker(0, 0, nullptr), E_POINTER);

    EXPECT_EQ(display_name(monikers[0].get()), u"pel:mac-060504-030201");
    EXPECT_EQ(display_name(monikers[1].get()), u"pel:qx410i-127.0.0.1");
    EXPECT_EQ(display_name(monikers[2].get()), u"pel:qx402i-127.0.0.1,9,2");
    EXPECT_EQ(display_name(monikers[3].get()), u"pel:transponder-44");
    com_ptr<IMoniker> unlabelled;
    ASSERT_EQ(m_factory->CreateNodeMoniker(7, 1, unlabelled.put()), S_OK);
    EXPECT_EQ(display_name(unlabelled.get()), u"pel:(invalid)-0.0.0.1");

    for (DWORD kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        auto pel = monikers[kind].as<IPelMoniker>();
        ASSERT_TRUE(pel);
        DWORD got = 99, a = 0, b = 0;
        BYTE bytes[6] = {};
        EXPECT_EQ(pel->GetObjectType(&got), S_OK);
        EXPECT_EQ(got, kind);
        EXPECT_EQ(pel->GetMacData(bytes), kind == 0 ? S_OK : E_UNEXPECTED);
        EXPECT_EQ(pel->GetNodeData(&a, &b), kind == 1 || kind == 2 ? S_OK : E_UNEXPECTED);
        EXPECT_EQ(pel->GetDeviceData(&a, &b), kind == 2 ? S_OK : E_UNEXPECTED);
        EXPECT_EQ(pel->GetTransponderData(&a), kind == 3 ? S_OK : E_UNEXPECTED);
        // Null outputs are refused before the kind is looked at.
        EXPECT_EQ(pel->GetObjectType(nullptr), E_POINTER);
        EXPECT_EQ(pel->GetMacData(nullptr), E_POINTER);
        EXPECT_EQ(pel->GetNodeData(&a, nullptr), E_POINTER);
        EXPECT_EQ(pel->GetDeviceData(nullptr, &b), E_POINTER);
        EXPECT_EQ(pel->GetTransponderData(nullptr), E_POINTER);
        // No dirty flag: never dirty.
        EXPECT_EQ(monikers[kind]->IsDirty(), S_FALSE);
    }
    auto device = monikers[2].as<IPelMoniker>();
    DWORD a = 0, b = 0;
    EXPECT_EQ(device->GetNodeData(&a, &b), S_OK);
    EXPECT_EQ(a, 0x139u);
    EXPECT_EQ(device->GetDeviceData(&a, &b), S_OK);
    EXPECT_EQ(a, 0x102u);
    EXPECT_EQ(b, 9u);

    ULARGE_INTEGER size{};
    EXPECT_EQ(monikers[0]->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 24u);
    EXPECT_EQ(monikers[0]->GetSizeMax(nullptr), E_POINTER);
    CLSID clsid{};
    EXPECT_EQ(monikers[0]->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_PelMoniker);
}

TEST_F(pel_moniker, equality) {
    const BYTE mac[6] = {1, 2, 3, 4, 5, 6};
    const BYTE other_mac[6] = {1, 2, 3, 4, 5, 7};
    com_ptr<IMoniker> mac_a, mac_b, mac_c, node, device, device_b, transponder, node_1;
    ASSERT_EQ(m_factory->CreateMacMoniker(mac, mac_a.put()), S_OK);
    ASSERT_EQ(m_factory->CreateMacMoniker(mac, mac_b.put()), S_OK);
    ASSERT_EQ(m_factory->CreateMacMoniker(other_mac, mac_c.put()), S_OK);
    ASSERT_EQ(m_factory->CreateNodeMoniker(1, 1, node.put()), S_OK);
    ASSERT_EQ(m_factory->CreateDeviceMoniker(1, 1, 1, 1, device.put()), S_OK);
    ASSERT_EQ(m_factory->CreateDeviceMoniker(1, 1, 1, 2, device_b.put()), S_OK);
    ASSERT_EQ(m_factory->CreateTransponderMoniker(1, transponder.put()), S_OK);
    ASSERT_EQ(m_factory->CreateNodeMoniker(1, 1, node_1.put()), S_OK);

    EXPECT_EQ(mac_a->IsEqual(mac_b.get()), S_OK);
    EXPECT_EQ(mac_a->IsEqual(mac_c.get()), S_FALSE);
    EXPECT_EQ(node->IsEqual(node_1.get()), S_OK);
    // Kinds differ although the numbers match.
    EXPECT_EQ(node->IsEqual(device.get()), S_FALSE);
    EXPECT_EQ(device->IsEqual(node.get()), S_FALSE);
    EXPECT_EQ(transponder->IsEqual(node.get()), S_FALSE);
    EXPECT_EQ(device->IsEqual(device_b.get()), S_FALSE);
    // A moniker of another class is never equal.
    auto bandwidth_factory = make_object<CBandwidthMoniker::CFactory>();
    com_ptr<IMoniker> bandwidth;
    ASSERT_EQ(bandwidth_factory->CreateTransponderMoniker(1, bandwidth.put()), S_OK);
    EXPECT_EQ(transponder->IsEqual(bandwidth.get()), S_FALSE);
}

// Stored forms from short or foreign streams: every count bounded, nothing read past the record.
TEST_F(pel_moniker, hostile_stored_forms) {
    struct row {
        std::vector<std::uint8_t> bytes;
        HRESULT hr;
    };
    const row rows[] = {
        {{}, STG_E_INCOMPLETE},
        {{0, 0, 0}, STG_E_INCOMPLETE},
        {{0, 0, 0, 0, 1, 2, 3, 4, 5}, STG_E_INCOMPLETE},
        {{1, 0, 0, 0, 52, 0, 0, 0, 1, 2, 3}, STG_E_INCOMPLETE},
        {{2, 0, 0, 0, 52, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 6, 0, 0}, STG_E_INCOMPLETE},
        {{3, 0, 0}, STG_E_INCOMPLETE},
        {{3, 0, 0, 0, 1}, STG_E_INCOMPLETE},
        {{4, 0, 0, 0, 1, 0, 0, 0}, E_UNEXPECTED},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, E_UNEXPECTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.bytes));
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(m_factory->CreateTransponderMoniker(9, moniker.put()), S_OK);
        auto stream = memory_stream(r.bytes);
        EXPECT_EQ(moniker->Load(stream.get()), r.hr);
        // The kind changes only with a complete record, so the moniker still shows what it was.
        EXPECT_EQ(display_name(moniker.get()), u"pel:transponder-9");
    }
    com_ptr<IMoniker> moniker = empty_moniker(m_factory.get());
    EXPECT_EQ(moniker->Load(nullptr), E_POINTER);
    EXPECT_EQ(moniker->Save(nullptr, TRUE), E_POINTER);
}

TEST_F(pel_moniker, binds_through_the_service_provider) {
    struct row {
        std::u16string text;
        binder_call call;
    };
    const row rows[] = {
        {u"pel:mac-0A1B2C-3D4E5F", {"BindMac", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}}},
        {u"pel:qx404l-10.0.0.2", {"BindNode", {55, 0x0A000002}}},
        {u"pel:qx404i-10.0.0.2,17,3", {"BindDevice", {54, 0x0A000002, 3, 17}}},
        {u"pel:transponder-12", {"BindTransponder", {12}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        com_ptr<IMoniker> moniker = parse(r.text);
        m_provider->pel->calls.clear();
        com_ptr<IUnknown> object;
        EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_TRUE(is_bound_object(object.get()));
        EXPECT_EQ(m_provider->pel->calls, std::vector<binder_call>{r.call});
    }
}

TEST_F(pel_moniker, bind_failures) {
    com_ptr<IMoniker> moniker = parse(u"pel:transponder-12");
    void* object = this;
    // Neither a moniker to the left nor a bind context.
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, &object), E_UNEXPECTED);
    // The object is not found: the binder's failure.
    m_provider->pel->failure = E_FAIL;
    EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    // The equipment module is not loaded: the failure of QueryService.
    m_provider->pel = nullptr;
    EXPECT_EQ(moniker->BindToObject(m_bc.get(), nullptr, IID_IUnknown, &object), E_NOINTERFACE);
    // A bind context without a service provider.
    com_ptr<IBindCtx> bare;
    ASSERT_EQ(CreateBindCtx(0, bare.put()), S_OK);
    EXPECT_TRUE(FAILED(moniker->BindToObject(bare.get(), nullptr, IID_IUnknown, &object)));
}

TEST_F(pel_moniker, composition_and_unimplemented_answers) {
    com_ptr<IMoniker> left = parse(u"pel:transponder-1");
    com_ptr<IMoniker> right = parse(u"pel:transponder-2");
    IMoniker* result = left.get();
    EXPECT_EQ(left->ComposeWith(right.get(), TRUE, &result), MK_E_NEEDGENERIC);
    EXPECT_EQ(result, nullptr);
    com_ptr<IMoniker> composite;
    ASSERT_EQ(left->ComposeWith(right.get(), FALSE, composite.put()), S_OK);
    DWORD kind = 0;
    EXPECT_EQ(composite->IsSystemMoniker(&kind), S_OK);
    EXPECT_EQ(kind, MKSYS_GENERICCOMPOSITE);

    ULONG eaten = 0;
    com_ptr<IMoniker> next;
    EXPECT_EQ(left->ParseDisplayName(m_bc.get(), nullptr, u"x", &eaten, next.put()), E_NOTIMPL);
    DWORD unchanged = 7;
    EXPECT_EQ(left->IsSystemMoniker(&unchanged), S_FALSE);
    EXPECT_EQ(unchanged, 7u);
}

// Through the runtime: the prefix's ProgID finds the class object, whose moniker binds through the bind
// context that CreateKrxBindCtx made over the fake server's service provider.
TEST_F(pel_moniker, parsed_and_bound_through_the_runtime) {
    register_progid(u"pel", CLSID_PelMoniker);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(m_factory.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(m_provider.get()), context.put()), S_OK);

    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(context.get(), u"pel:qx410l-10.1.2.3,5,6", &eaten, moniker.put()), S_OK);
    EXPECT_EQ(eaten, 23u);
    com_ptr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(context.get(), nullptr, IID_IUnknown, object.put_void()), S_OK);
    EXPECT_TRUE(is_bound_object(object.get()));
    EXPECT_EQ(m_provider->pel->calls, (std::vector<binder_call>{{"BindDevice", {52, 0x0A010203, 6, 5}}}));

    // Capitals reach the class through the registry but not past its parser; trailing text is refused.
    com_ptr<IMoniker> none;
    EXPECT_EQ(MkParseDisplayName(context.get(), u"PEL:qx410l-10.1.2.3", &eaten, none.put()), E_UNEXPECTED);
    EXPECT_TRUE(FAILED(MkParseDisplayName(context.get(), u"pel:qx410l-10.1.2.3x", &eaten, none.put())));
    EXPECT_FALSE(none);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

} // namespace
