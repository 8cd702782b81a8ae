#include "fake_modules.h"

#include <win/objbase.h>
#include <krx/testing/standard_notimpl.h>

using namespace na_test;

namespace {

constexpr CLSID some_service = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};

com_ptr<IRynMoniker> binding_of(IMoniker* moniker) {
    com_ptr<IRynMoniker> ryn;
    EXPECT_EQ(moniker->QueryInterface(IID_IRynMoniker, ryn.put_void()), S_OK);
    return ryn;
}

void expect_binding(IMoniker* moniker, const std::u16string& host, const CLSID& service) {
    LPOLESTR text = nullptr;
    CLSID got = GUID_NULL;
    ASSERT_EQ(binding_of(moniker)->GetBindingData(&text, &got), S_OK);
    EXPECT_EQ(std::u16string(text), host);
    EXPECT_EQ(guid_text(got), guid_text(service));
    CoTaskMemFree(text);
}

com_ptr<IMoniker> make_ryn(const WCHAR* host, const CLSID& service) {
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(
        factory<ICreateRynMoniker>(CLSID_RynMoniker)->CreateServiceMoniker(host, service, moniker.put()),
        S_OK);
    return moniker;
}

} // namespace

TEST(ryn_moniker, parses_and_writes_display_names) {
    register_classes();
    const std::u16string braced = guid_text(some_service);
    struct row {
        std::u16string text;
        ULONG eaten;
        std::u16string host;
        CLSID service;
        std::u16string display;
    } rows[] = {
        {u"ryn:\\\\alpha", 11, u"alpha", GUID_NULL, u"ryn:\\\\alpha\\"},
        {u"ryn://alpha", 11, u"alpha", GUID_NULL, u"ryn:\\\\alpha\\"},
        {u"RYN:\\\\alpha\\bw:slot,1", 12, u"alpha", GUID_NULL, u"ryn:\\\\alpha\\"},
        {u"ryn:\\\\\\", 7, u"", GUID_NULL, u"ryn:\\\\\\"},
        {u"ryn:\\\\,Tarnwick.Object.Server", 29, u"", CLSID_ObjectService,
         u"ryn:\\\\,Tarnwick.Object.Server"},
        {u"ryn:Tarnwick.Object.Server", 26, u"", CLSID_ObjectService, u"ryn:\\\\,Tarnwick.Object.Server"},
        {u"ryn:\\\\beta," + braced, 49, u"beta", some_service, u"ryn:\\\\beta," + braced},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_RynMoniker, r.text);
        ASSERT_EQ(p.hr, S_OK);
        EXPECT_EQ(p.eaten, r.eaten);
        expect_binding(p.moniker, r.host, r.service);
        EXPECT_EQ(display_name(p.moniker), r.display);
    }
}

TEST(ryn_moniker, refuses_what_names_no_server) {
    register_classes();
    CLSID ignored;
    const HRESULT empty_progid = CLSIDFromProgID(u"", &ignored);
    const HRESULT unknown_progid = CLSIDFromProgID(u"No.Such.Server", &ignored);
    ASSERT_TRUE(FAILED(empty_progid));
    struct row {
        std::u16string text;
        HRESULT hr;
        std::u16string description;
    } rows[] = {
        {u"rym:\\\\alpha", DISP_E_EXCEPTION, u"unexpected ryn moniker format"},
        {u"ry", DISP_E_EXCEPTION, u"unexpected ryn moniker format"},
        {u"ryn:", empty_progid, u"(none)"},
        {u"ryn:\\\\alpha,No.Such.Server", unknown_progid, u"(none)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_RynMoniker, r.text);
        EXPECT_EQ(p.hr, r.hr);
        EXPECT_EQ(p.eaten, 0xFFFFu);
        EXPECT_FALSE(p.moniker);
        EXPECT_EQ(error_description(), r.description);
    }
}

TEST(ryn_moniker, stored_form_is_exact_and_loads_back) {
    register_classes();
    com_ptr<IMoniker> moniker = make_ryn(u"ab", some_service);
    const std::vector<std::uint8_t> expected = {2, 'a', 0, 'b', 0,  1,  2,  3,  4,  5, 6,
                                                7, 8,   9, 10,  11, 12, 13, 14, 15, 16};
    EXPECT_EQ(saved_bytes(moniker), expected);
    EXPECT_EQ(moniker->IsDirty(), S_FALSE);

    com_ptr<IMoniker> loaded;
    ASSERT_EQ(
        factory<IClassFactory>(CLSID_RynMoniker)->CreateInstance(nullptr, IID_IMoniker, loaded.put_void()),
        S_OK);
    EXPECT_EQ(loaded->IsEqual(moniker), S_FALSE);
    ASSERT_EQ(loaded->Load(stream_of(expected)), S_OK);
    EXPECT_EQ(loaded->IsEqual(moniker), S_OK);
    expect_binding(loaded, u"ab", some_service);

    ULARGE_INTEGER size{};
    EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 536u);
    CLSID clsid{};
    EXPECT_EQ(moniker->GetClassID(&clsid), S_OK);
    EXPECT_EQ(guid_text(clsid), guid_text(CLSID_RynMoniker));
    EXPECT_EQ(moniker->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(moniker->Load(nullptr), E_POINTER);
}

TEST(ryn_moniker, load_refuses_short_records) {
    register_classes();
    std::vector<std::uint8_t> full = {2, 'a', 0, 'b', 0,  1,  2,  3,  4,  5, 6,
                                      7, 8,   9, 10,  11, 12, 13, 14, 15, 16};
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{5}, full.size() - 1}) {
        SCOPED_TRACE(length);
        com_ptr<IMoniker> moniker = make_ryn(u"x", GUID_NULL);
        EXPECT_EQ(
            moniker->Load(stream_of({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)})),
            STG_E_INCOMPLETE);
    }
}

// A stream over another whose second Read brings only half of what was asked, with more data left.
class short_second_read : public CComObjectRootEx<CComMultiThreadModel>,
                          public krx::testing::notimpl<IStream> {
public:
    BEGIN_COM_MAP(short_second_read)
    COM_INTERFACE_ENTRY(IStream)
    END_COM_MAP()
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        return m_inner->Read(pv, ++m_reads == 2 ? cb / 2 : cb, read);
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        return m_inner->Write(pv, cb, written);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return m_inner->Seek(move, origin, position);
    }

    com_ptr<IStream> m_inner;
    int m_reads = 0;
};

TEST(ryn_moniker, a_short_read_of_the_host_is_incomplete_even_when_data_follows) {
    register_classes();
    CComObject<short_second_read>* raw = nullptr;
    ASSERT_EQ(CComObject<short_second_read>::CreateInstance(&raw), S_OK);
    com_ptr<IStream> stream(raw);
    raw->m_inner =
        stream_of({2, 'a', 0, 'b', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    com_ptr<IMoniker> moniker = make_ryn(u"x", GUID_NULL);
    EXPECT_EQ(moniker->Load(stream), STG_E_INCOMPLETE);
}

TEST(ryn_moniker, long_hosts_parse_and_show_whole_but_only_short_ones_save) {
    register_classes();
    for (std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{300}, std::size_t{2000}}) {
        SCOPED_TRACE(length);
        const std::u16string host(length, u'h');
        parsed p = parse_with(CLSID_RynMoniker, u"ryn:\\\\" + host);
        ASSERT_EQ(p.hr, S_OK);
        EXPECT_EQ(p.eaten, 6 + length);
        EXPECT_EQ(display_name(p.moniker), u"ryn:\\\\" + host + u"\\");
        com_ptr<IMoniker> with_service = make_ryn(host.c_str(), CLSID_ObjectService);
        EXPECT_EQ(display_name(with_service), u"ryn:\\\\" + host + u",Tarnwick.Object.Server");

        com_ptr<IStream> stream = stream_of({});
        if (length <= CRynMoniker::max_saved_host) {
            EXPECT_EQ(p.moniker->Save(stream, TRUE), S_OK);
        } else {
            EXPECT_EQ(p.moniker->Save(stream, TRUE), E_UNEXPECTED);
            STATSTG stat{};
            ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
            EXPECT_EQ(stat.cbSize.QuadPart, 0u);
        }
    }
}

TEST(ryn_moniker, equality_ignores_the_case_of_the_host_only) {
    server_process server;
    com_ptr<IMoniker> a = make_ryn(u"Alpha.Example", some_service);
    com_ptr<IMoniker> network;
    ASSERT_EQ(factory<ICreateNetworkMoniker>(CLSID_NetworkMoniker)
                  ->CreateNetworkMoniker(NETWORK_OBJECT_TYPE_GROUP, 1, network.put()),
              S_OK);
    struct row {
        IMoniker* other;
        HRESULT expected;
    } rows[] = {
        {make_ryn(u"alpha.example", some_service).detach(), S_OK},
        {make_ryn(u"alpha.example", GUID_NULL).detach(), S_FALSE},
        {make_ryn(u"beta.example", some_service).detach(), S_FALSE},
        {network.detach(), S_FALSE},
    };
    for (const row& r : rows) {
        EXPECT_EQ(a->IsEqual(r.other), r.expected);
        r.other->Release();
    }
    EXPECT_EQ(a->IsEqual(nullptr), S_FALSE);
}

TEST(ryn_moniker, binds_in_process_through_the_bind_context) {
    server_process server;
    com_ptr<IServiceProvider> object_service;
    ASSERT_EQ(make_ryn(nullptr, GUID_NULL)
                  ->BindToObject(server.context, nullptr, IID_IServiceProvider, object_service.put_void()),
              S_OK);
    EXPECT_TRUE(object_service.is_same_object(static_cast<IServiceProvider*>(server.service.get())));

    com_ptr<IServiceProvider> by_progid;
    parsed p = mk_parse(server.context, u"ryn:Tarnwick.Object.Server");
    ASSERT_EQ(p.hr, S_OK);
    ASSERT_EQ(p.moniker->BindToObject(server.context, nullptr, IID_IServiceProvider, by_progid.put_void()),
              S_OK);
    EXPECT_TRUE(by_progid.is_same_object(static_cast<IServiceProvider*>(server.service.get())));

    com_ptr<INetworkBinder> binder;
    EXPECT_EQ(make_ryn(nullptr, CLSID_NetworkManager)
                  ->BindToObject(server.context, nullptr, IID_INetworkBinder, binder.put_void()),
              S_OK);
    EXPECT_TRUE(binder);

    com_ptr<IUnknown> unused;
    com_ptr<IBindCtx> plain;
    ASSERT_EQ(CreateBindCtx(0, plain.put()), S_OK);
    com_ptr<IMoniker> module = make_ryn(nullptr, CLSID_NetworkManager);
    EXPECT_EQ(module->BindToObject(plain, nullptr, IID_IUnknown, unused.put_void()), E_FAIL);
    EXPECT_EQ(module->BindToObject(server.context, module, IID_IUnknown, unused.put_void()), E_UNEXPECTED);
    EXPECT_EQ(make_ryn(nullptr, some_service)
                  ->BindToObject(server.context, nullptr, IID_IUnknown, unused.put_void()),
              E_FAIL);
}

TEST(ryn_moniker, a_host_binds_through_the_object_service_of_that_machine) {
    server_process server;
    // Without this user's certificate settings, remoting refuses to connect to another host.
    const HRESULT unreachable = E_ACCESSDENIED;
    for (const CLSID& service : {GUID_NULL, CLSID_NetworkManager}) {
        com_ptr<IUnknown> object;
        EXPECT_EQ(make_ryn(u"far.example", service)
                      ->BindToObject(server.context, nullptr, IID_IUnknown, object.put_void()),
                  unreachable);
        EXPECT_FALSE(object);
    }

    // Without the object service's ProgID the lookup's failure is the result.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tarnwick.Object.Server\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tarnwick.Object.Server"), ERROR_SUCCESS);
    CLSID ignored;
    const HRESULT unregistered = CLSIDFromProgID(u"Tarnwick.Object.Server", &ignored);
    EXPECT_TRUE(FAILED(unregistered));
    com_ptr<IUnknown> object;
    EXPECT_EQ(make_ryn(u"far.example", GUID_NULL)
                  ->BindToObject(server.context, nullptr, IID_IUnknown, object.put_void()),
              unregistered);
    set_default_value(u"Tarnwick.Object.Server\\CLSID", guid_text(CLSID_ObjectService));
}

TEST(ryn_moniker, shared_answers_and_creation) {
    register_classes();
    com_ptr<IMoniker> moniker = make_ryn(u"alpha", GUID_NULL);
    com_ptr<IMoniker> other = make_ryn(u"beta", GUID_NULL);
    IMoniker* composite = other.get();
    EXPECT_EQ(moniker->ComposeWith(other, TRUE, &composite), MK_E_NEEDGENERIC);
    EXPECT_EQ(composite, nullptr);
    DWORD hash = 0;
    EXPECT_EQ(moniker->Hash(&hash), E_NOTIMPL);
    ULONG eaten = 0;
    com_ptr<IMoniker> next;
    EXPECT_EQ(moniker->ParseDisplayName(nullptr, other, u"network:site,1", &eaten, next.put()), E_UNEXPECTED);

    auto create = factory<ICreateRynMoniker>(CLSID_RynMoniker);
    IMoniker* made = moniker.get();
    EXPECT_EQ(create->CreateMoniker(nullptr, &made), E_POINTER);
    EXPECT_EQ(made, nullptr);
    com_ptr<IMoniker> by_host;
    ASSERT_EQ(create->CreateMoniker(u"gamma", by_host.put()), S_OK);
    expect_binding(by_host, u"gamma", GUID_NULL);
    CLSID service;
    EXPECT_EQ(binding_of(by_host)->GetBindingData(nullptr, &service), E_POINTER);

    IUnknown* aggregated = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(factory<IClassFactory>(CLSID_RynMoniker)
                  ->CreateInstance(moniker, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
}

TEST(ryn_moniker, composites_parse_and_bind_through_the_server_moniker) {
    server_process server;
    struct row {
        std::u16string text;
        std::u16string bound;
    } rows[] = {
        {u"ryn:\\\\\\network:group,12", u"group 12"},
        {u"RYN://\\subnet:10.1.0.0:255.255.0.0", u"subnet 10.1.0.0"},
        {u"ryn:\\\\far.example\\network:site,3", u"hr 0x80070005"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = mk_parse(server.context, r.text);
        ASSERT_EQ(p.hr, S_OK);
        EXPECT_EQ(p.eaten, r.text.size());
        DWORD kind = 0;
        EXPECT_EQ(p.moniker->IsSystemMoniker(&kind), S_OK);
        EXPECT_EQ(kind, MKSYS_GENERICCOMPOSITE);
        EXPECT_EQ(bound_name(p.moniker, server.context), r.bound);
    }
    EXPECT_EQ(mk_parse(server.context, u"ryn:\\\\alpha\\nothing:1").hr, MK_E_SYNTAX);
}
