#include <modulekit/log.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include "live_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glue_test::counted;
using glue_test::make_object;
using krx::com::com_ptr;

class fake_event_log : public CComObjectRootEx<CComMultiThreadModel>, public IEventLog, counted {
public:
    BEGIN_COM_MAP(fake_event_log)
    COM_INTERFACE_ENTRY(IEventLog)
    END_COM_MAP()

    struct event {
        ULONG size;
        std::u16string text;
        bool moniker;
        bool sid;
    };

    HRESULT LogEvent(REFGUID, ULONG size, BYTE*, LPWSTR text, IMoniker* moniker, SID* sid) override {
        m_events.push_back({size, text ? text : u"", moniker != nullptr, sid != nullptr});
        return E_FAIL; // not looked at
    }

    std::vector<event> m_events;
};

// The server's service provider: hands out the event log when it has one, else fails as the server does
// when no event-log module is loaded.
class fake_provider : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider, counted {
public:
    BEGIN_COM_MAP(fake_provider)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        *object = nullptr;
        m_asked.push_back({service, iid});
        if (!m_event_log)
            return E_FAIL;
        return m_event_log->QueryInterface(iid, object);
    }

    com_ptr<IEventLog> m_event_log;
    std::vector<std::pair<GUID, GUID>> m_asked;
};

class fake_site : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IServiceSite>,
                  counted {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(IServiceSite)
    END_COM_MAP()

    HRESULT GetObjectService(REFIID iid, void** object) override {
        m_asked.push_back(iid);
        if (!m_object_service)
            return E_UNEXPECTED; // leaves *object unwritten
        return m_object_service->QueryInterface(iid, object);
    }

    com_ptr<IUnknown> m_object_service;
    std::vector<GUID> m_asked;
};

class log_attach : public ::testing::Test {
protected:
    void TearDown() override {
        krx::log::detach();
        EXPECT_EQ(glue_test::live_objects.load(), 0);
    }
};

TEST_F(log_attach, finds_the_event_log_through_the_sites_object_service) {
    struct row {
        const char* name;
        bool object_service;
        bool event_log_module;
    } const rows[] = {
        {"a site without an object service", false, false},
        {"a server without an event-log module", true, false},
        {"a server with an event-log module", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            auto site = make_object<fake_site>();
            auto provider = make_object<fake_provider>();
            if (r.event_log_module)
                provider->m_event_log = make_object<fake_event_log>();
            if (r.object_service)
                site->m_object_service = static_cast<IServiceProvider*>(provider.get());

            krx::log::attach(site);
            EXPECT_EQ(site->m_asked, std::vector<GUID>{IID_IServiceProvider});
            EXPECT_EQ(krx::log::service_provider(), r.object_service ? provider.get() : nullptr);
            EXPECT_EQ(krx::log::event_log(), r.event_log_module ? provider->m_event_log.get() : nullptr);
            if (r.object_service) {
                ASSERT_EQ(provider->m_asked.size(), 1u);
                EXPECT_EQ(provider->m_asked[0].first, CLSID_EventLogService);
                EXPECT_EQ(provider->m_asked[0].second, IID_IEventLog);
            } else {
                EXPECT_TRUE(provider->m_asked.empty());
            }

            // Attaching again lets go of what the first attach kept.
            krx::log::attach(site);
            site->m_object_service.reset();
        }
        // What is kept lives on until detach releases it.
        EXPECT_EQ(glue_test::live_objects.load(), (r.object_service ? 1 : 0) + (r.event_log_module ? 1 : 0));
        krx::log::detach();
        EXPECT_EQ(krx::log::service_provider(), nullptr);
        EXPECT_EQ(krx::log::event_log(), nullptr);
        EXPECT_EQ(glue_test::live_objects.load(), 0);
    }
}

TEST_F(log_attach, without_a_site_nothing_is_kept) {
    auto site = make_object<fake_site>();
    auto provider = make_object<fake_provider>();
    provider->m_event_log = make_object<fake_event_log>();
    site->m_object_service = static_cast<IServiceProvider*>(provider.get());
    krx::log::attach(site);
    ASSERT_NE(krx::log::event_log(), nullptr);

    krx::log::attach(nullptr);
    EXPECT_EQ(krx::log::service_provider(), nullptr);
    EXPECT_EQ(krx::log::event_log(), nullptr);
    krx::log::detach(); // twice is harmless
    site->m_object_service.reset();
}

} // namespace

// Without a log nothing is posted; with one, at most 1024 data bytes go with the text, and a source without
// a moniker or a call from inside the process adds neither.
TEST_F(log_attach, post_event_writes_one_event_when_attached) {
    const GUID kind = krx::guid("4C2E6A10-3B5D-4F71-8E92-0D1C2B3A4F5E"); // a kind of the test's own
    const std::vector<BYTE> data(1500, 7);
    krx::log::post_event(kind, data.data(), data.size(), true, nullptr, u"none");

    auto site = make_object<fake_site>();
    auto provider = make_object<fake_provider>();
    provider->m_event_log = make_object<fake_event_log>();
    site->m_object_service = static_cast<IServiceProvider*>(provider.get());
    krx::log::attach(site);
    auto* log = static_cast<fake_event_log*>(provider->m_event_log.get());
    auto plain = make_object<fake_provider>();
    krx::log::post_event(kind, data.data(), data.size(), true, plain.get(), u"Tx1");
    krx::log::post_event(kind, data.data(), 3, false, nullptr, nullptr);
    ASSERT_EQ(log->m_events.size(), 2u);
    EXPECT_EQ(log->m_events[0].size, 1024u);
    EXPECT_EQ(log->m_events[0].text, u"Tx1");
    EXPECT_FALSE(log->m_events[0].moniker);
    EXPECT_FALSE(log->m_events[0].sid);
    EXPECT_EQ(log->m_events[1].size, 3u);
    EXPECT_EQ(log->m_events[1].text, u"");
    krx::log::detach();
    site->m_object_service.reset();
}
