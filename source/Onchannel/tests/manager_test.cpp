// The in-band manager through its service steps and IOnchannelManager, with a stand-in server: the module
// key and the backup stream it writes, the policy's validation, Bind's needs and Stop's
// wait for running switches.
#include "onchannel_testing.h"
#include "pelp_client.h"

#include <manager.h>
#include <module_state.h>
#include <inband/pelp.h>

#include <krx/testing/loopback.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/testing/module_testing.h>
#include <naming/subnet_moniker.h>
#include <win/registry.h>
#include <subnet/testing/subnet_notimpl.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace onchannel_test;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_event_log;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using onchannel::COnchannelManager;

// The subnet service's manager as Bind asks for it: it knows no subnet.
class stand_in_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                                public krx::testing::notimpl<IPersist>,
                                public krx::testing::notimpl<ISubnetManager> {
public:
    // Both interfaces are really implemented here, so the manager may call through the
    // ISubnetManager pointer it gets.
    BEGIN_COM_MAP(stand_in_subnet_manager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT ReadData(MANAGERDATA*) override { return S_OK; }
    HRESULT WriteData(MANAGERDATA*) override { return S_OK; }
    HRESULT QuerySubnet(ULONG, IManagedSubnet**) override { return DISP_E_EXCEPTION; }
    HRESULT FindSubnet(ULONG, ULONG, IManagedSubnet**) override { return DISP_E_EXCEPTION; }
};

// The backup of a manager with the given rates and enables, no extra, no lists.
bytes backup_of(std::uint32_t excess, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t enable,
                std::uint32_t retries) {
    // Eleven 32-bit numbers, 44 bytes: the three rates, the length of the extra bytes, the four
    // enables (all given the same value), the counts of applications and distribution lists, and
    // the retry count. The order must match the manager's Backup, as the tests compare whole
    // streams.
    field_bytes s;
    s.u32(excess).u32(minimum).u32(maximum).u32(0).u32(enable).u32(enable).u32(enable).u32(enable);
    s.u32(0).u32(0).u32(retries);
    return s.data;
}

// Gives each test one manager that is created but not yet initialized, so a test can prepare the
// registry or the site before it calls bring_up().
class manager_test : public ::testing::Test {
protected:
    void SetUp() override {
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // Values saved by an earlier test would otherwise be loaded in place of the defaults.
        system.delete_key(u"Onchannel", false);
        // The retry count and the listener's address are set through free functions and outlive a
        // manager, so they are put back before each test.
        onchannel::set_max_retry_count(onchannel::default_max_retry_count);
        onchannel::set_request_listener_address(INADDR_LOOPBACK);
        m_provider->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(m_log.get()));
        m_provider->add(CLSID_SubnetManager, static_cast<IPersist*>(m_subnets.get()));
        m_site->object_service = static_cast<IServiceProvider*>(m_provider.get());
        m_manager = make_object<COnchannelManager>();
    }
    void TearDown() override {
        // A test may have released the manager itself. One that was never initialized, or is
        // already terminated, answers E_UNEXPECTED, which is of no interest here.
        if (m_manager)
            m_manager->Terminate();
        krx::log::detach();
    }

    // Initialize, Load, Bind.
    void bring_up() {
        // A failed ASSERT leaves only this helper: the calling test goes on with a manager that is
        // not fully brought up, and its later failures follow from the first.
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        ASSERT_EQ(m_manager->Load(), S_OK);
        ASSERT_EQ(m_manager->Bind(nullptr), S_OK);
    }

    // Writes the manager's state to an empty stream and returns its bytes, which lets a test
    // compare the rates, enables, lists and retry count in one check.
    bytes backup() {
        com_ptr<IStream> stream = stream_of({});
        EXPECT_EQ(m_manager->Backup(0, stream.get()), S_OK);
        return content_of(stream.get());
    }

    // Creates the key when it is absent, so a test can place a value there before the first Load.
    // The handle belongs to m_key and must not be closed by the caller.
    HKEY module_key() {
        m_key.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Onchannel");
        return m_key.get();
    }

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<fake_object_service> m_provider = make_object<fake_object_service>();
    com_ptr<fake_event_log> m_log = make_object<fake_event_log>();
    com_ptr<stand_in_subnet_manager> m_subnets = make_object<stand_in_subnet_manager>();
    com_ptr<COnchannelManager> m_manager;
    krx::registry::_key m_key;
};

TEST_F(manager_test, every_step_but_initialize_and_get_site_needs_a_site) {
    auto steps_refused = [&] {
        // The stream holds a complete backup, so that Restore can only be refused for the missing
        // site.
        com_ptr<IStream> stream = stream_of(backup_of(1, 2, 3, 1, 3));
        // The calls run from left to right while the list is built, before the first result is
        // checked.
        for (HRESULT hr :
             {m_manager->Load(), m_manager->Bind(nullptr), m_manager->Connect(), m_manager->Update(),
              m_manager->Start(), m_manager->Stop(), m_manager->Disconnect(), m_manager->Unbind(),
              m_manager->Save(), m_manager->Backup(0, stream.get()), m_manager->Restore(0, stream.get()),
              m_manager->Unload(), m_manager->Terminate()})
            EXPECT_EQ(hr, E_UNEXPECTED);
    };
    steps_refused();
    com_ptr<IServiceSite> site;
    EXPECT_EQ(m_manager->GetSite(site.put()), S_OK);
    EXPECT_EQ(site.get(), nullptr);
    EXPECT_EQ(m_manager->Initialize(nullptr), E_POINTER);
    // SetUp deleted the key, so its absence shows that none of the refused steps, Save and Load
    // among them, created it.
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Onchannel"));

    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(m_manager->Terminate(), S_OK);
    // Terminate gives up the site, which puts the manager back to where it was before Initialize.
    steps_refused();
}

// The class allows one live manager, and the fixture already holds it. The failed creation must
// also leave instance() pointing at the first one.
TEST_F(manager_test, a_second_manager_is_refused) {
    CComObject<COnchannelManager>* second = nullptr;
    EXPECT_EQ(CComObject<COnchannelManager>::CreateInstance(&second), E_UNEXPECTED);
    EXPECT_EQ(COnchannelManager::instance(), m_manager.get());
}

TEST_F(manager_test, load_gives_the_defaults_and_backup_writes_them) {
    bring_up();
    IBS_POLICY policy{};
    ASSERT_EQ(m_manager->GetPolicy(&policy), S_OK);
    EXPECT_EQ(policy.Minimum, 64000);
    EXPECT_EQ(policy.Maximum, 1544000);
    EXPECT_EQ(policy.Excess, 48000);
    for (LONG enable : {policy.EnableLoad, policy.EnablePelp, policy.EnableManual, policy.EnableScheduled})
        EXPECT_EQ(enable, onchannel::policy::enabled);
    EXPECT_EQ(policy.ApplicationCount, 0u);
    EXPECT_EQ(policy.DistributionCount, 0u);
    EXPECT_EQ(onchannel::max_retry_count(), 3u);
    // The same defaults as above, now as a stream: 48000, 64000 and 1544000 bit/s, enables of 1
    // and three retries.
    EXPECT_EQ(backup(), backup_of(48000, 64000, 1544000, 1, 3));

    // Save writes what Load gave, MaxRetryCount included.
    ASSERT_EQ(m_manager->Save(), S_OK);
    // Rates are stored as text with a unit, so 1544000 bit/s becomes 1.544Mbps.
    EXPECT_EQ(text_value(module_key(), u"", u"Policy-Maximum"), u"1.544Mbps");
    // Starts at 0 so that a value Save did not write fails the check below.
    DWORD retries = 0;
    m_key.query_value(u"MaxRetryCount", retries);
    EXPECT_EQ(retries, 3u);
}

TEST_F(manager_test, max_retry_count_is_a_dword) {
    DWORD seven = 7;
    // Written before bring_up(), because Load is the step that reads it. The 7 then has to show up
    // in the backup.
    ASSERT_EQ(RegSetValueExW(module_key(), u"MaxRetryCount", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven),
                             sizeof seven),
              ERROR_SUCCESS);
    bring_up();
    EXPECT_EQ(backup(), backup_of(48000, 64000, 1544000, 1, 7));

    // One digit and its terminator take 4 bytes, the size of a DWORD, so only the value's type can
    // give it away.
    const char16_t text[] = u"7";
    ASSERT_EQ(RegSetValueExW(module_key(), u"MaxRetryCount", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text),
              ERROR_SUCCESS);
    // Load may be called again on a manager that is already bound, and it reads the key afresh.
    EXPECT_EQ(m_manager->Load(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The value 'MaxRetryCount' had a bad value type.");
}

TEST_F(manager_test, set_policy_validates_then_applies_saves_and_logs) {
    bring_up();
    IBS_POLICY record{};
    // Two faults are tried in turn: a minimum of 0, then a minimum of 64000 above the maximum of
    // 32000. Each must be refused with its own message.
    record.Minimum = 0;
    record.Maximum = 32000;
    EXPECT_EQ(m_manager->SetPolicy(&record), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Minimum bitrate must be greater than zero.");
    record.Minimum = 64000;
    EXPECT_EQ(m_manager->SetPolicy(&record), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Maximum bitrate must be greater or equal than the minimum.");
    EXPECT_TRUE(m_log->events.empty());
    // The refused records have changed nothing: the defaults from Load are still in force, and no
    // event was logged.
    EXPECT_EQ(backup(), backup_of(48000, 64000, 1544000, 1, 3));
    EXPECT_EQ(m_manager->SetPolicy(nullptr), E_POINTER);

    // The second item's enable is 2, which stands for Inherit. Such an item is accepted but not
    // stored, so only the first one reaches the registry, as value 0.
    IBS_APPLICATION_POLICY items[] = {{6, 1, 64000, 256000}, {2, 2, 1000, 2000}};
    record = IBS_POLICY{};
    record.Excess = 1000;
    record.Minimum = 32000;
    record.Maximum = 2048000;
    record.EnableLoad = 0;
    record.ApplicationCount = 2;
    record.Applications = items;
    ASSERT_EQ(m_manager->SetPolicy(&record), S_OK);
    EXPECT_EQ(text_value(module_key(), u"", u"Policy-Maximum"), u"2.048Mbps");
    EXPECT_EQ(text_value(module_key(), u"", u"Policy-Enable-Load"), u"Disabled");
    EXPECT_EQ(text_value(module_key(), u"Policy-Applications", u"0"), u"6, Enabled, 64Kbps, 256Kbps");
    EXPECT_EQ(text_value(module_key(), u"Policy-Applications", u"1"), u"(absent)");
    ASSERT_EQ(m_log->events.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(m_log->events[0].kind, onchannel::policy_changed_event));
    // The payload is the record as given, the Inherit item too.
    EXPECT_EQ(m_log->events[0].data.size(), 4u + 28u + 4u + 2u * 16u);

    // GetPolicy gives the stored items only; Load reads the same back.
    ASSERT_EQ(m_manager->Load(), S_OK);
    IBS_POLICY read{};
    ASSERT_EQ(m_manager->GetPolicy(&read), S_OK);
    EXPECT_EQ(read.Minimum, 32000);
    EXPECT_EQ(read.EnableLoad, 0);
    ASSERT_EQ(read.ApplicationCount, 1u);
    EXPECT_EQ(read.Applications[0].Type, 6);
    // The application items that GetPolicy returned belong to the caller and are released here.
    onchannel::policy::free_record(read);
}

TEST_F(manager_test, restore_takes_a_whole_stream_or_nothing) {
    bring_up();
    // Each number differs from its default, so a restore that skipped a field would show up in the
    // next backup.
    const bytes stored = backup_of(1000, 2000, 3000, 0, 9);
    com_ptr<IStream> whole = stream_of(stored);
    ASSERT_EQ(m_manager->Restore(0, whole.get()), S_OK);
    // Restore must stop exactly at the end of its own data and leave nothing of it unread.
    EXPECT_EQ(unread(whole.get()), 0u);
    EXPECT_EQ(backup(), stored);

    // Cut anywhere: refused, and the manager keeps what it had.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, stored.size() - 4, stored.size() - 1}) {
        // For the 44-byte stream the cuts fall at 0, 5, 40 and 43. At 40 only the retry count is
        // missing, and still none of the policy before it may be applied.
        SCOPED_TRACE(cut);
        com_ptr<IStream> damaged = stream_of(bytes(stored.begin(), stored.begin() + cut));
        EXPECT_EQ(m_manager->Restore(0, damaged.get()), STG_E_INCOMPLETE);
        EXPECT_EQ(backup(), stored);
    }
}

TEST_F(manager_test, bind_needs_the_subnet_service_but_not_the_event_log) {
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    // Without an event log Bind still succeeds; without the subnet service, below, it fails.
    m_provider->event_log = nullptr;
    EXPECT_EQ(m_manager->Bind(nullptr), S_OK);
    EXPECT_NE(m_manager->subnet_manager().get(), nullptr);
    EXPECT_EQ(m_manager->Unbind(), S_OK);
    EXPECT_EQ(m_manager->subnet_manager().get(), nullptr);

    auto without_subnets = make_object<fake_object_service>();
    // The manager keeps its site but asks it for the object service on each Bind, so swapping the
    // service here is enough to take the subnets away.
    m_site->object_service = static_cast<IServiceProvider*>(without_subnets.get());
    EXPECT_EQ(m_manager->Bind(nullptr), E_NOINTERFACE);
}

TEST_F(manager_test, query_service_goes_to_the_server) {
    com_ptr<IUnknown> found;
    // Before Initialize there is no site to pass the request on to. Afterwards it works even
    // without Bind.
    EXPECT_EQ(m_manager->QueryService(CLSID_SubnetManager, IID_IUnknown, found.put_void()), E_POINTER);
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    EXPECT_EQ(m_manager->QueryService(CLSID_SubnetManager, IID_ISubnetManager, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IUnknown*>(static_cast<ISubnetManager*>(m_subnets.get())));
    EXPECT_EQ(m_manager->ExecuteSwitch(nullptr), E_POINTER);
}

TEST_F(manager_test, the_subnets_read_the_live_managers_policy) {
    bring_up();
    // policy_snapshot and manager_members are static and find the manager themselves, so subnet
    // code needs no pointer to it.
    EXPECT_EQ(COnchannelManager::policy_snapshot().maximum, 1544000);
    onchannel::distribution::subnet_set found;
    EXPECT_FALSE(COnchannelManager::manager_members(0x0A000001, nullptr, found));
    ASSERT_EQ(m_manager->Terminate(), S_OK);
    // Drops the fixture's reference too. With no live manager both static calls throw, and
    // TearDown skips its Terminate.
    m_manager = nullptr;
    EXPECT_THROW(COnchannelManager::policy_snapshot(), not_expected);
    EXPECT_THROW(COnchannelManager::manager_members(0x0A000001, nullptr, found), not_expected);
}

TEST_F(manager_test, stop_returns_after_the_last_running_switch) {
    bring_up();
    ASSERT_EQ(m_manager->Start(), S_OK);
    // The switch counts as running for as long as this object lives.
    auto running = std::make_unique<onchannel::running_switch>();
    std::atomic<bool> stopped{false};
    // Stop blocks until the switch has ended, so it needs a thread of its own; called here, it
    // would never let the test reach the reset below.
    std::thread stopper([&] {
        EXPECT_EQ(m_manager->Stop(), S_OK);
        stopped = true;
    });
    // Gives a Stop that does not wait the time to return. A slow start of the thread cannot make
    // the check fail, as the flag is then still false.
    Sleep(100);
    EXPECT_FALSE(stopped.load());
    running.reset();
    // The join must come before the flag is read, and before the locals that the thread refers to
    // go away.
    stopper.join();
    EXPECT_TRUE(stopped.load());
}

// True when the address has the port free now.
bool port_free(std::uint32_t address, std::uint16_t port) {
    // Tries to bind a UDP socket and reports whether that worked. The holder closes the socket on
    // return, so the probe does not keep the port from the listener that is started next.
    krx::socket_holder probe;
    probe.open();
    probe.reset(socket(AF_INET, SOCK_DGRAM, 0));
    const sockaddr_in local = loopback(address, port);
    return bind(probe.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

TEST_F(manager_test, start_listens_for_switch_requests_and_stop_ends_the_listener) {
    namespace pelp = inband::pelp;
    // The in-band port on an address of this process's own: no other test's listener holds it.
    const std::uint32_t address = krx::testing::own_loopback_block().network() | 1;
    // Set before Start, which opens the listener on this address.
    onchannel::set_request_listener_address(address);
    if (!port_free(address, pelp::port))
        GTEST_SKIP() << "UDP port 49168 is in use on every address of this machine";
    bring_up();
    ASSERT_EQ(m_manager->Start(), S_OK);
    // The probe now fails because the listener holds the port, so Start has bound it by the time
    // it returns.
    EXPECT_FALSE(port_free(address, pelp::port));
    // The switch engine behind it finds no subnet for the remote: the record is invalid.
    client relay(address);
    relay.send(pelp::write_request({0x2A, {{0x29, 3, 1, 64000, 0x0A000102, 7, {}}}}),
               loopback(address, pelp::port));
    const std::optional<std::vector<std::uint8_t>> reply = relay.receive();
    // The request's 0x2A, 0x0A000102 and 7 come back, high byte first, so the remote can match the
    // answer to its request. The 64000 it asked for, 00 00 FA 00, does not appear.
    const std::vector<std::uint8_t> refused = {0x00, 0x81, 0x00, 0x02, 0x00, 0x2A, 0x04, 0x01,
                                               0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                                               0x01, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00};
    // Without an answer the optional is empty and compares unequal, so silence fails the test too.
    EXPECT_EQ(reply, refused);
    ASSERT_EQ(m_manager->Stop(), S_OK);
    // Checked at once, with no waiting: the socket must be closed by the time Stop returns.
    EXPECT_TRUE(port_free(address, pelp::port));
}

} // namespace
