// The moniker classes through the runtime: parsed by prefix with MkParseDisplayName inside a process whose
// bind context carries the fake object service, shown, saved, loaded, compared and bound. One row per
// class in moniker_classes and as many as a class needs in round_trips.
#include "moniker_fixture.h"

#include <naming/bandwidth_moniker.h>
#include <naming/mib_device_moniker.h>
#include <naming/pel_moniker.h>
#include <naming/moniker_support.h>
#include <naming/network_moniker.h>
#include <naming/ryn_moniker.h>
#include <naming/subnet_moniker.h>

#include <krx/testing/prog_id.h>
#include <krx/com/ptr.h>
#include <modulekit/bind_context.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

namespace naming_test {

// Other tests walk this table too: class_objects_create_empty_monikers takes each CLSID from it,
// and server_and_module_names_compose searches it before registering a class of its own. One class
// may answer to several prefixes, as the SNMP row does; the prefix then decides the kind that the
// moniker stores.
const std::vector<moniker_class> moniker_classes = {
    {&CLSID_BandwidthMoniker, {u"bw"}, &krx::com::class_object_of<CBandwidthMoniker>},
    {&CLSID_PelMoniker, {u"pel"}, &krx::com::class_object_of<CPelMoniker>},
    {&CLSID_MibDeviceMoniker,
     {u"snmp_unit", u"snmp_modulator", u"snmp_demodulator", u"snmp_up_converter", u"snmp_down_converter",
      u"QX520", u"QX520MOD", u"QX520DEM"},
     &krx::com::class_object_of<CMoniker>},
    {&CLSID_NetworkMoniker, {u"network"}, &krx::com::class_object_of<CNetworkMoniker>},
    {&CLSID_SubnetMoniker, {u"subnet"}, &krx::com::class_object_of<CSubnetMoniker>},
};

} // namespace naming_test

namespace {

using namespace naming_test;

// One row drives both directions: the name is parsed and saved, and the stored bytes are loaded
// and shown again. The name must therefore be in the spelling that GetDisplayName writes, not
// merely one that the parser accepts.
struct round_trip {
    const char16_t* name;             // display name, parsed whole and written back the same
    std::vector<std::uint8_t> stored; // exact bytes of Save
    const CLSID* clsid;
    const char16_t* bound; // what binding through the fake object service gives
};

const round_trip round_trips[] = {
    {u"bw:slot,17", {1, 0, 0, 0, 17, 0, 0, 0}, &CLSID_BandwidthMoniker, u"slot 17"},
    {u"bw:none,3", {0, 0, 0, 0, 3, 0, 0, 0}, &CLSID_BandwidthMoniker, u"slot 3"},
    {u"bw:pool,0", {2, 0, 0, 0, 0, 0, 0, 0}, &CLSID_BandwidthMoniker, u"pool 0"},
    {u"bw:transponder,258", {3, 0, 0, 0, 2, 1, 0, 0}, &CLSID_BandwidthMoniker, u"transponder 258"},
    {u"bw:up-converter,65536", {4, 0, 0, 0, 0, 0, 1, 0}, &CLSID_BandwidthMoniker, u"up-converter 65536"},
    {u"bw:down-converter,4294967295",
     {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
     &CLSID_BandwidthMoniker,
     u"down-converter 4294967295"},
    {u"bw:antenna,9", {6, 0, 0, 0, 9, 0, 0, 0}, &CLSID_BandwidthMoniker, u"antenna 9"},
    {u"bw:satellite,1", {7, 0, 0, 0, 1, 0, 0, 0}, &CLSID_BandwidthMoniker, u"satellite 1"},
    {u"pel:mac-0A1B2C-3D4E5F",
     {0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F},
     &CLSID_PelMoniker,
     u"mac 95 78 61 44 27 10"},
    {u"pel:qx410l-10.1.2.3", {1, 0, 0, 0, 52, 0, 0, 0, 3, 2, 1, 10}, &CLSID_PelMoniker, u"node 52 167838211"},
    {u"pel:moka-10.1.2.3,70000,255",
     {2, 0, 0, 0, 128, 0, 0, 0, 3, 2, 1, 10, 255, 0, 0, 0, 0x70, 0x11, 1, 0},
     &CLSID_PelMoniker,
     u"device 128 167838211 255 70000"},
    {u"pel:transponder-7", {3, 0, 0, 0, 7, 0, 0, 0}, &CLSID_PelMoniker, u"transponder 7"},
    {u"snmp_unit:192.168.10.20",
     {0, 0, 0, 0, 20, 10, 168, 192},
     &CLSID_MibDeviceMoniker,
     u"snmp 0 3232238100"},
    {u"snmp_modulator:10.0.0.1", {1, 0, 0, 0, 1, 0, 0, 10}, &CLSID_MibDeviceMoniker, u"snmp 1 167772161"},
    {u"snmp_demodulator:10.0.0.1", {2, 0, 0, 0, 1, 0, 0, 10}, &CLSID_MibDeviceMoniker, u"snmp 2 167772161"},
    {u"snmp_up_converter:10.0.0.1", {3, 0, 0, 0, 1, 0, 0, 10}, &CLSID_MibDeviceMoniker, u"snmp 3 167772161"},
    {u"snmp_down_converter:255.255.255.255",
     {4, 0, 0, 0, 255, 255, 255, 255},
     &CLSID_MibDeviceMoniker,
     u"snmp 4 4294967295"},
    {u"network:network,0", {0, 0, 0, 0, 0, 0, 0, 0}, &CLSID_NetworkMoniker, u"network 0"},
    {u"network:group,12", {1, 0, 0, 0, 12, 0, 0, 0}, &CLSID_NetworkMoniker, u"group 12"},
    {u"network:site,4294967295",
     {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
     &CLSID_NetworkMoniker,
     u"site 4294967295"},
    {u"subnet:10.1.0.0:255.255.0.0",
     {0, 0, 1, 10, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     &CLSID_SubnetMoniker,
     u"subnet 167837696 4294901760"},
    {u"subnet:192.168.0.0:255.255.255.0>{1B2C3D4E-5F60-4718-899A-ABBCCDDEEFF0}",
     {0,    0,    168,  192,  0,    255,  255,  255,  0x4E, 0x3D, 0x2C, 0x1B,
      0x60, 0x5F, 0x18, 0x47, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0},
     &CLSID_SubnetMoniker,
     u"extension {1B2C3D4E-5F60-4718-899A-ABBCCDDEEFF0} of 3232235520"},
};

// The tables hold UTF-16 text, while gtest traces and messages take narrow strings.
std::string utf8(const std::u16string& s) {
    return krx::platform::to_utf8(s);
}

// Tests reach the moniker classes through the COM runtime, so the classes must be registered
// before a test body parses or creates anything.
class monikers : public ::testing::Test {
protected:
    // Runs before each test. The registration takes effect once per process, but the bind context
    // is made anew, so nothing put into it by one test reaches the next.
    void SetUp() override {
        register_moniker_classes();
        m_context = make_bind_context();
    }

    // Uses EXPECT, since a function that returns a value cannot use ASSERT. After a failure the
    // pointer may be null, so a caller that can't rely on success has to test it before use.
    com_ptr<IMoniker> parse(const std::u16string& name, HRESULT expected = S_OK) {
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(MkParseDisplayName(m_context.get(), name.c_str(), &eaten, moniker.put()), expected)
            << utf8(name);
        // A successful parse must consume the whole name; a shorter count would mean that text was
        // dropped without an error.
        if (expected == S_OK) {
            EXPECT_EQ(eaten, name.size()) << utf8(name);
        }
        return moniker;
    }

    // Gives a moniker with no parsed content, ready for Load, by the class object route instead of
    // MkParseDisplayName.
    com_ptr<IMoniker> create_empty(const CLSID& clsid) {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(
            CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
            S_OK);
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, moniker.put_void()), S_OK);
        return moniker;
    }

    // Serves both parsing and binding. The object service it carries is what a module moniker
    // without a left neighbour binds through.
    com_ptr<IBindCtx> m_context;
};

TEST_F(monikers, round_trip_through_text_stream_and_binding) {
    for (const auto& c : round_trips) {
        SCOPED_TRACE(utf8(c.name));
        auto moniker = parse(c.name);
        // The lines below dereference the pointer, so a failed parse has to end the test here.
        ASSERT_TRUE(moniker);
        CLSID clsid{};
        EXPECT_EQ(moniker->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, *c.clsid));
        EXPECT_EQ(display_name(moniker.get()), c.name);
        EXPECT_EQ(moniker->IsEqual(moniker.get()), S_OK);
        // There is no left moniker here, so the binder comes from the object service in the
        // context.
        EXPECT_EQ(bound_name(moniker.get(), m_context.get()), c.bound);

        auto bytes = saved_bytes(moniker.get());
        EXPECT_EQ(bytes, c.stored);
        // GetSizeMax promises an upper bound, not the exact length, hence the comparison with
        // greater or equal.
        ULARGE_INTEGER size{};
        EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
        EXPECT_GE(size.QuadPart, bytes.size());

        // The second moniker is loaded from the bytes in the table, not from the ones just saved,
        // so a mistake made alike in Save and Load can't cancel itself out.
        auto loaded = create_empty(*c.clsid);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->Load(stream_of(c.stored).get()), S_OK);
        // Content that has just come from a stream counts as saved.
        EXPECT_EQ(loaded->IsDirty(), S_FALSE);
        EXPECT_EQ(display_name(loaded.get()), c.name);
        // Equality is asked both ways because each call runs in a different object, one filled by
        // the parser and the other by Load.
        EXPECT_EQ(loaded->IsEqual(moniker.get()), S_OK);
        EXPECT_EQ(moniker->IsEqual(loaded.get()), S_OK);
    }
}

// Covers ordered pairs, so each moniker is on the asking side and on the asked side. Pairs of
// different classes are included: a foreign moniker must give S_FALSE, not an error.
TEST_F(monikers, monikers_of_different_rows_differ) {
    for (const auto& a : round_trips) {
        auto left = parse(a.name);
        for (const auto& b : round_trips) {
            // Rows are told apart by address; only the row itself is skipped.
            if (&a == &b)
                continue;
            auto right = parse(b.name);
            EXPECT_EQ(left->IsEqual(right.get()), S_FALSE) << utf8(a.name) << " vs " << utf8(b.name);
        }
    }
}

// A module moniker accepts no text after its own: the runtime's parse fails as a whole.
TEST_F(monikers, trailing_text_does_not_parse) {
    for (const auto& c : round_trips) {
        std::u16string name = c.name;
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        // In "bw:slot,17x" the class's parser can stop after 17, and the moniker is then offered
        // the remaining "x" and refuses it. Only failure is checked, not a certain code, because
        // the refusal differs by class, as shared_answers shows.
        EXPECT_TRUE(FAILED(MkParseDisplayName(m_context.get(), (name + u"x").c_str(), &eaten, moniker.put())))
            << utf8(name);
        EXPECT_FALSE(moniker);
    }
}

// Registry keys are found without case; the class's parser decides whether the spelling is its own.
TEST_F(monikers, prefix_spelling) {
    struct spelling_case {
        const char16_t* text;
        const char16_t* name; // null: refused by the class
    };
    // The kind is read without regard to case and may be shortened: "Sat" is taken as satellite.
    // The display name restores the full lower-case form, so both spellings end in one canonical
    // text.
    const spelling_case cases[] = {
        {u"BW:SLOT,17", u"bw:slot,17"},
        {u"bW:Sat,2", u"bw:satellite,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        HRESULT hr = MkParseDisplayName(m_context.get(), c.text, &eaten, moniker.put());
        if (c.name) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(display_name(moniker.get()), c.name);
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_FALSE(moniker);
        }
    }
}

// Calls the class's parser without the runtime around it. Here trailing text is no error: the
// parser reports how far it got and leaves the rest to its caller, which is why the same kind of
// name fails as a whole in trailing_text_does_not_parse.
TEST_F(monikers, the_class_object_parses_what_it_can_and_leaves_the_rest) {
    com_ptr<IParseDisplayName> parser;
    ASSERT_EQ(CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName,
                               parser.put_void()),
              S_OK);
    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(parser->ParseDisplayName(m_context.get(), u"bw:pool,12x", &eaten, moniker.put()), S_OK);
    // "bw:" is 3 characters, "pool" 4, the comma 1 and "12" 2, which makes 10; the "x" is not
    // counted.
    EXPECT_EQ(eaten, 10u);
    EXPECT_EQ(display_name(moniker.get()), u"bw:pool,12");

    // The odd start value shows that a failed parse does not write the count at all, not even as
    // zero.
    ULONG untouched = 77;
    com_ptr<IMoniker> none;
    EXPECT_EQ(parser->ParseDisplayName(m_context.get(), u"bw:pool;12", &untouched, none.put()),
              DISP_E_EXCEPTION);
    EXPECT_EQ(untouched, 77u);
    EXPECT_FALSE(none);
}

TEST_F(monikers, class_objects_create_empty_monikers) {
    for (const auto& c : moniker_classes) {
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(
            CoGetClassObject(*c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
            S_OK);
        // A real object serves as the outer unknown, so the refusal is about aggregation itself
        // and not about a bad pointer.
        auto outer = make_object_service();
        // A non-null start value makes it visible that the failing call clears the result. It is
        // never dereferenced.
        IUnknown* result = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(factory->CreateInstance(static_cast<IServiceProvider*>(outer.get()), IID_IUnknown,
                                          reinterpret_cast<void**>(&result)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, nullptr), E_POINTER);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&result)),
                  E_NOINTERFACE);

        // An empty moniker must know its class before any Load, since whoever saves it writes the
        // CLSID from GetClassID.
        com_ptr<IPersistStream> empty;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStream, empty.put_void()), S_OK);
        CLSID clsid{};
        EXPECT_EQ(empty->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, *c.clsid));
        EXPECT_EQ(empty->GetClassID(nullptr), E_POINTER);

        // The count covers the whole module and need not be zero at this point, so the test
        // compares it with its value just before the lock. Each LockServer(TRUE) needs its
        // LockServer(FALSE), or the count stays raised for later tests.
        long before = krx::com::module_lock_count.load();
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(krx::com::module_lock_count.load(), before + 1);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
        EXPECT_EQ(krx::com::module_lock_count.load(), before);
    }
}

// The answers the module monikers share.
TEST_F(monikers, shared_answers) {
    for (const auto& c : round_trips) {
        SCOPED_TRACE(utf8(c.name));
        auto m = parse(c.name);
        com_ptr<IMoniker> out;
        EXPECT_EQ(m->BindToStorage(m_context.get(), nullptr, IID_IUnknown, out.put_void()), E_NOTIMPL);
        EXPECT_EQ(m->Reduce(m_context.get(), 0, nullptr, out.put()), E_NOTIMPL);
        EXPECT_EQ(m->Enum(TRUE, nullptr), E_NOTIMPL);
        EXPECT_EQ(m->IsRunning(m_context.get(), nullptr, nullptr), E_NOTIMPL);
        FILETIME time{};
        EXPECT_EQ(m->GetTimeOfLastChange(m_context.get(), nullptr, &time), E_NOTIMPL);
        EXPECT_EQ(m->Inverse(out.put()), E_NOTIMPL);
        EXPECT_EQ(m->CommonPrefixWith(m.get(), out.put()), E_NOTIMPL);
        EXPECT_EQ(m->RelativePathTo(m.get(), out.put()), E_NOTIMPL);
        // The equipment moniker alone has a hash and takes no further text at all.
        const bool equipment = IsEqualGUID(*c.clsid, CLSID_PelMoniker);
        DWORD hash = 0;
        EXPECT_EQ(m->Hash(&hash), equipment ? S_OK : E_NOTIMPL);
        // The start value 1234 must survive: a moniker that is no system moniker answers S_FALSE
        // and leaves the kind alone.
        DWORD kind = 1234;
        EXPECT_EQ(m->IsSystemMoniker(&kind), S_FALSE);
        EXPECT_EQ(kind, 1234u);
        ULONG eaten = 0;
        // This is the call that the runtime makes with text left over after a class's parser, so
        // these answers are what make trailing text fail.
        EXPECT_EQ(m->ParseDisplayName(m_context.get(), nullptr, u"x", &eaten, out.put()),
                  equipment ? E_NOTIMPL : MK_E_SYNTAX);
        // A null moniker is simply unequal, not an invalid argument.
        EXPECT_EQ(m->IsEqual(nullptr), S_FALSE);
    }
}

TEST_F(monikers, compose_with_makes_a_generic_composite) {
    auto left = parse(u"bw:slot,1");
    auto right = parse(u"bw:pool,2");
    // With TRUE the caller accepts only a non-generic composition. The moniker has none to offer,
    // and the marker value shows that it leaves the result pointer unwritten.
    IMoniker* untouched = reinterpret_cast<IMoniker*>(0x1);
    EXPECT_EQ(left->ComposeWith(right.get(), TRUE, &untouched), MK_E_NEEDGENERIC);
    EXPECT_EQ(untouched, reinterpret_cast<IMoniker*>(0x1));

    com_ptr<IMoniker> composite;
    ASSERT_EQ(left->ComposeWith(right.get(), FALSE, composite.put()), S_OK);
    DWORD kind = 0;
    EXPECT_EQ(composite->IsSystemMoniker(&kind), S_OK);
    EXPECT_EQ(kind, static_cast<DWORD>(MKSYS_GENERICCOMPOSITE));
    // A generic composite joins the display names of its parts with no separator of its own.
    EXPECT_EQ(display_name(composite.get()), u"bw:slot,1bw:pool,2");
}

// A server moniker with a host followed by a module moniker's display name: the server class parses the
// rest afresh and the runtime joins the two in a generic composite.
TEST_F(monikers, server_and_module_names_compose) {
    bool listed = false;
    for (const auto& c : moniker_classes)
        listed = listed || IsEqualGUID(*c.clsid, CLSID_RynMoniker);
    // Static, so that a repeated run of this test in one process does not register the class
    // again; a nonzero cookie means it is already registered.
    static DWORD cookie = 0;
    if (!listed && !cookie) {
        // Both registrations are needed: the program id leads from the prefix "ryn" to the CLSID,
        // and the class object registered below answers for that CLSID within the process.
        ASSERT_TRUE(krx::testing::register_prog_id(u"ryn", CLSID_RynMoniker));
        com_ptr<IUnknown> object;
        ASSERT_EQ(krx::com::class_object_of<CRynMoniker>(IID_IUnknown, object.put_void()), S_OK);
        ASSERT_EQ(CoRegisterClassObject(CLSID_RynMoniker, object.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
    for (const auto& c : round_trips) {
        // For the first row the name reads ryn:\\kestrel\bw:slot,17. The host is only parsed and
        // shown here, never bound.
        std::u16string name = std::u16string(u"ryn:\\\\kestrel\\") + c.name;
        SCOPED_TRACE(utf8(name));
        auto composite = parse(name);
        ASSERT_TRUE(composite);
        DWORD kind = 0;
        EXPECT_EQ(composite->IsSystemMoniker(&kind), S_OK);
        EXPECT_EQ(kind, static_cast<DWORD>(MKSYS_GENERICCOMPOSITE));
        EXPECT_EQ(display_name(composite.get()), name);

        com_ptr<IEnumMoniker> parts;
        // TRUE enumerates from left to right, so the server moniker comes first and the module
        // moniker second.
        ASSERT_EQ(composite->Enum(TRUE, parts.put()), S_OK);
        com_ptr<IMoniker> left, right, none;
        ASSERT_EQ(parts->Next(1, left.put(), nullptr), S_OK);
        ASSERT_EQ(parts->Next(1, right.put(), nullptr), S_OK);
        // S_FALSE on the third call proves that the composite has exactly two parts.
        EXPECT_EQ(parts->Next(1, none.put(), nullptr), S_FALSE);
        CLSID clsid{};
        EXPECT_EQ(left->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, CLSID_RynMoniker));
        // The part parsed behind a server must equal the one parsed from its name alone.
        EXPECT_EQ(right->IsEqual(parse(c.name).get()), S_OK);
    }
}

// A small moniker standing to the left of a module moniker: it binds to the object service it was given,
// as a server moniker binds to its server's.
class left_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                     public naming::moniker_defaults<naming::IPersistImpl<left_moniker, IMoniker>> {
public:
    // Only IMoniker is listed, which is enough for a moniker that is passed as the left argument
    // and asked to bind.
    BEGIN_COM_MAP(left_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    static const CLSID& class_id() { return CLSID_NULL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // The call is counted before any check, so failed binds count as well. This moniker expects to
    // be the leftmost one and refuses a neighbour of its own; without a service it reports
    // MK_E_NOOBJECT.
    HRESULT BindToObject(IBindCtx*, IMoniker* left, REFIID iid, void** result) override {
        ++m_binds;
        if (left)
            return E_UNEXPECTED;
        if (!m_service)
            return MK_E_NOOBJECT;
        return m_service->QueryInterface(iid, result);
    }
    HRESULT IsEqual(IMoniker*) override { return S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

    // Set by the test; resetting it turns later binds into failures.
    com_ptr<IServiceProvider> m_service;
    int m_binds = 0;
};

TEST_F(monikers, binding_goes_through_the_moniker_to_the_left_first) {
    auto moniker = parse(u"bw:antenna,5");
    auto left = make_object<left_moniker>();
    left->m_service = com_ptr<IServiceProvider>(static_cast<IServiceProvider*>(make_object_service().get()));
    // A plain context has no object service, so a successful bind can only have come through the
    // left moniker.
    com_ptr<IBindCtx> plain;
    ASSERT_EQ(CreateBindCtx(0, plain.put()), S_OK);
    EXPECT_EQ(bound_name(moniker.get(), plain.get(), left.get()), u"antenna 5");
    EXPECT_EQ(left->m_binds, 1);
    // The left moniker's failure is the result, even when the bind context has a provider.
    left->m_service.reset();
    // 800401E5 is MK_E_NOOBJECT from left_moniker. The context used here could have bound the
    // name, so the result also shows that there is no fallback to it.
    EXPECT_EQ(bound_name(moniker.get(), m_context.get(), left.get()), u"failed 800401E5");
}

TEST_F(monikers, binding_failures_are_passed_on) {
    auto moniker = parse(u"bw:slot,17");
    // Two different lacks are set up: this context has no service provider at all, while
    // empty_server below has one that knows no modules.
    com_ptr<IBindCtx> plain;
    ASSERT_EQ(CreateBindCtx(0, plain.put()), S_OK);
    auto no_modules = make_object<fake_object_service>();
    com_ptr<IBindCtx> empty_server;
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(no_modules.get()), empty_server.put()), S_OK);

    com_ptr<IUnknown> out;
    // With neither a context nor a left moniker there is nowhere to look for a service.
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, out.put_void()), E_UNEXPECTED);
    EXPECT_EQ(bound_name(moniker.get(), plain.get()), u"failed 80004005");        // no "ServiceProvider"
    EXPECT_EQ(bound_name(moniker.get(), empty_server.get()), u"failed 80004002"); // module not loaded
    EXPECT_EQ(bound_name(parse(u"bw:slot,404").get(), m_context.get()),
              u"failed 80020009"); // unknown binding
    // The binding itself exists here; the bound object does not support the requested interface,
    // and that answer comes back unchanged.
    EXPECT_EQ(moniker->BindToObject(m_context.get(), nullptr, IID_IClassFactory, out.put_void()),
              E_NOINTERFACE);
}

} // namespace
