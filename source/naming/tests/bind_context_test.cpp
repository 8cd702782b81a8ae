// CreateKrxBindCtx over small fakes of the server's object service and of a module with a site.
#include <modulekit/bind_context.h>
#include <naming/service_control.h>

#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/servprov.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

namespace {

using krx::com::com_ptr;

using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
// Hands out no service at all.
using fake_provider = krx::modulekit::testing::fake_object_service;

// The life-cycle steps, which the bind context never calls.
struct control_steps : IServiceControl {
    // GetSite is left out on purpose of this base: it stays abstract, so each module fake has to
    // supply its own.
    HRESULT Initialize(IServiceSite*) override { return E_NOTIMPL; }
    HRESULT Bind(IBindCtx*) override { return E_NOTIMPL; }
    HRESULT Connect() override { return E_NOTIMPL; }
    HRESULT Start() override { return E_NOTIMPL; }
    HRESULT Update() override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT Unbind() override { return E_NOTIMPL; }
    HRESULT Terminate() override { return E_NOTIMPL; }
};

// A module's manager object: its site as set by the test (none, null or a real one).
class fake_module : public CComObjectRootEx<CComMultiThreadModel>, public control_steps {
public:
    // IServiceProvider is not in the map, so a query for it fails and CreateKrxBindCtx has to go
    // through GetSite.
    BEGIN_COM_MAP(fake_module)
    COM_INTERFACE_ENTRY(IServiceControl)
    END_COM_MAP()
    HRESULT GetSite(IServiceSite** site) override {
        // A failure returns before *site is written. Success with a null m_site is allowed too,
        // which gives the "reported but null" case below.
        if (FAILED(m_site_result))
            return m_site_result;
        *site = m_site.get();
        // The caller receives a reference of its own and must release it.
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }
    com_ptr<IServiceSite> m_site;
    HRESULT m_site_result = S_OK;
};

// Both interfaces: the provider wins and the site is never asked.
class fake_provider_module : public CComObjectRootEx<CComMultiThreadModel>,
                             public IServiceProvider,
                             public control_steps {
public:
    BEGIN_COM_MAP(fake_provider_module)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IServiceControl)
    END_COM_MAP()
    HRESULT QueryService(REFGUID, REFIID, void**) override { return E_NOINTERFACE; }
    // Counts the call and fails, so a wrong turn to the site shows both in the counter and in the
    // result.
    HRESULT GetSite(IServiceSite**) override {
        ++m_site_calls;
        return E_FAIL;
    }
    int m_site_calls = 0;
};

// Has a valid COM identity but neither of the interfaces that CreateKrxBindCtx can use.
class neither : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(neither)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// Pointers to different interfaces of one object may differ in address, but COM guarantees one
// IUnknown pointer for each object. Comparing through this function therefore asks whether two
// pointers mean the same object.
com_ptr<IUnknown> identity(IUnknown* object) {
    com_ptr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    return unknown;
}

// The registered "ServiceProvider" object, or null.
com_ptr<IUnknown> registered(IBindCtx* context) {
    com_ptr<IUnknown> object;
    EXPECT_EQ(context->GetObjectParam(u"ServiceProvider", object.put()), S_OK);
    com_ptr<IServiceProvider> provider;
    EXPECT_EQ(object->QueryInterface(IID_IServiceProvider, provider.put_void()), S_OK);
    return object ? identity(object.get()) : object;
}

TEST(bind_context, registers_a_service_provider_itself) {
    auto provider = make_object<fake_provider>();
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(provider.get()), context.put()), S_OK);
    EXPECT_EQ(registered(context.get()), identity(static_cast<IServiceProvider*>(provider.get())));

    BIND_OPTS options{};
    // GetBindOptions reads cbStruct to learn how much it may fill, so it must be set before the
    // call.
    options.cbStruct = sizeof options;
    ASSERT_EQ(context->GetBindOptions(&options), S_OK);
    EXPECT_EQ(options.grfFlags, 0u);
}

TEST(bind_context, the_provider_is_preferred_to_the_site) {
    auto both = make_object<fake_provider_module>();
    com_ptr<IBindCtx> context;
    // The class reaches IUnknown through both IServiceProvider and IServiceControl, so a direct
    // conversion would be ambiguous; the cast picks one path.
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(both.get()), context.put()), S_OK);
    EXPECT_EQ(registered(context.get()), identity(static_cast<IServiceProvider*>(both.get())));
    EXPECT_EQ(both->m_site_calls, 0);
}

TEST(bind_context, a_module_gives_its_sites_object_service) {
    auto service = make_object<fake_provider>();
    auto site = make_object<fake_site>();
    // The service can be reached from the module in two steps, GetSite and then the site's object
    // service. The expected registration is this object, not the module or the site.
    site->object_service = identity(static_cast<IServiceProvider*>(service.get()));
    auto module = make_object<fake_module>();
    module->m_site = com_ptr<IServiceSite>(static_cast<IServiceSite*>(site.get()));

    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceControl*>(module.get()), context.put()), S_OK);
    EXPECT_EQ(registered(context.get()), identity(static_cast<IServiceProvider*>(service.get())));
    // The bind context holds its own reference: the service outlives the site's.
    site->object_service.reset();
    service.reset();
    EXPECT_TRUE(registered(context.get()));
}

TEST(bind_context, failures_leave_no_bind_context) {
    auto service_less_site = make_object<fake_site>();
    struct failing_case {
        const char* what;
        com_ptr<IUnknown> object;
        HRESULT expected;
    };
    // Builds a module that answers GetSite with the given site and result. The returned identity
    // holds a reference, so the module lives on after the local pointer is gone.
    auto module_with = [](IServiceSite* site, HRESULT site_result) {
        auto module = make_object<fake_module>();
        module->m_site = com_ptr<IServiceSite>(site);
        module->m_site_result = site_result;
        return identity(static_cast<IServiceControl*>(module.get()));
    };
    // The four ways to fail have distinct codes. An error from GetSite is passed on unchanged, as
    // E_ACCESSDENIED shows, while success with a null site becomes E_POINTER and a site without a
    // service E_UNEXPECTED.
    const failing_case cases[] = {
        {"neither interface", identity(static_cast<IPersist*>(make_object<neither>().get())), E_NOINTERFACE},
        {"site reported but null", module_with(nullptr, S_OK), E_POINTER},
        {"site query fails", module_with(nullptr, E_ACCESSDENIED), E_ACCESSDENIED},
        {"site without object service",
         module_with(static_cast<IServiceSite*>(service_less_site.get()), S_OK), E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        // Starts as a non-null marker, so the null check proves that a failing call clears the out
        // pointer. The parser in the bandwidth tests does the opposite and leaves it alone.
        IBindCtx* context = reinterpret_cast<IBindCtx*>(0x1);
        EXPECT_EQ(CreateKrxBindCtx(c.object.get(), &context), c.expected) << c.what;
        EXPECT_EQ(context, nullptr) << c.what;
    }
}

} // namespace
