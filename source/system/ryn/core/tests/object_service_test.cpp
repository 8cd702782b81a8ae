// The object service's COM surface: the checks and texts of its methods, the status and data it reads and
// writes, QueryService, and the delivery of its events.
#include "fake_module.h"

#include <krx/testing/scratch.h>
#include <win/atlcom.h>
#include <naming/ryn_moniker.h>
#include <win/comcat.h>
#include <win/computer_name.h>
#include <win/ocidl.h>
#include <system/krx.h>
#include <win/registry.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>

using krx::com::com_ptr;
using namespace ryn::testing;
using lines = std::vector<std::string>;

namespace {

// Sets the state bits of the peer at index, as a status message from it would.
void set_peer(CObjectService* service, std::size_t index, ryn::server_state state, bool connected) {
    std::lock_guard guard(service->link().mutex());
    ryn::peer_entry peer = service->link().file().peer(index);
    peer.set_state(static_cast<std::uint32_t>(state));
    peer.set_connected(connected);
}

void configure_peers(CObjectService* service, std::vector<std::uint32_t> addresses) {
    ryn::redundancy_settings settings = service->link().settings();
    settings.addresses = std::move(addresses);
    service->link().write_settings(settings);
}

// A sink of the object service's events that counts them and answers with a chosen result.
class events_sink : public CComObjectRootEx<CComMultiThreadModel>, public IObjectServiceEvents {
public:
    BEGIN_COM_MAP(events_sink)
    COM_INTERFACE_ENTRY(IObjectServiceEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(RYN_DATA* data) override {
        std::lock_guard guard(m_lock);
        data_calls.push_back(data->SnmpTrap.Count);
        return answer;
    }
    HRESULT OnStatusChanged(RYN_STATUS* status) override {
        std::lock_guard guard(m_lock);
        status_calls.push_back(status->Redundancy.Local);
        return answer;
    }
    HRESULT OnRecvSyncFailed(ULONG, LPWSTR) override { return answer; }
    HRESULT OnSendSyncFailed(ULONG, LPWSTR) override { return answer; }

    std::vector<RYN_SERVER_STATUS> statuses() {
        std::lock_guard guard(m_lock);
        return status_calls;
    }

    HRESULT answer = S_OK;
    std::vector<ULONG> data_calls;

private:
    std::mutex m_lock;
    std::vector<RYN_SERVER_STATUS> status_calls;
};

com_ptr<CComObject<events_sink>> make_sink(HRESULT answer) {
    CComObject<events_sink>* sink = nullptr;
    EXPECT_EQ(CComObject<events_sink>::CreateInstance(&sink), S_OK);
    sink->answer = answer;
    return com_ptr<CComObject<events_sink>>(sink);
}

void wait_for_deliveries() {
    ASSERT_EQ(WaitForSingleObject(ryn::event_work_done_event(), 30000), WAIT_OBJECT_0);
}

class object_service : public ::testing::Test {
protected:
    void SetUp() override { clear_calls(); }

    krx::testing::scratch_dir m_folder{"ryn-service"};
};

TEST_F(object_service, there_is_one_per_process) {
    server s(m_folder.path());
    CComObject<CObjectService>* second = nullptr;
    EXPECT_EQ(CComObject<CObjectService>::CreateInstance(&second), E_UNEXPECTED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(CObjectService::instance(), s.get());
}

TEST_F(object_service, activate_deactivate_and_clear_contention_refuse_with_their_texts_and_change_nothing) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    IObjectService* service = s.service();

    auto expect_refused = [&](HRESULT hr, const std::u16string& text, ryn::server_state unchanged) {
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(error_text(), text);
        EXPECT_EQ(s->link().local_state(), unchanged);
    };

    expect_refused(service->Deactivate(), u"Server is already inactive!", ryn::server_state::standby);
    expect_refused(service->ClearContention(), u"Server is not in a contention state!",
                   ryn::server_state::standby);
    ASSERT_EQ(service->Activate(FALSE), S_OK);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
    expect_refused(service->Activate(TRUE), u"Server is already active!", ryn::server_state::active);

    s->deactivate_server(SERVICE_DEACTIVATE_AUTOMATIC_SWITCH);
    expect_refused(service->Deactivate(), u"Server is already inactive due to contention!",
                   ryn::server_state::contention);
    expect_refused(service->Activate(FALSE), u"Cannot activate server until local contention is cleared!",
                   ryn::server_state::contention);
    ASSERT_EQ(service->ClearContention(), S_OK);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::standby);
    expect_refused(service->Deactivate(), u"Server is already inactive!", ryn::server_state::standby);

    configure_peers(s.get(), {0x0A000001, 0x0A000002});
    set_peer(s.get(), 1, ryn::server_state::active, true);
    clear_calls();
    expect_refused(service->Activate(FALSE), u"Cannot activate while another server is active!",
                   ryn::server_state::standby);
    set_peer(s.get(), 0, ryn::server_state::contention, true);
    expect_refused(service->Activate(FALSE), u"Cannot activate server until remote contentions are cleared!",
                   ryn::server_state::standby);
    EXPECT_TRUE(calls().empty()) << "a refused activation calls no module";
}

TEST_F(object_service, read_status_gives_the_version_the_local_state_and_one_status_per_peer) {
    server s(m_folder.path());
    configure_peers(s.get(), {0x0A000001, 0x0A000002});
    set_peer(s.get(), 0, ryn::server_state::standby, true);

    RYN_STATUS status{};
    ASSERT_EQ(s.service()->ReadStatus(&status), S_OK);

    ASSERT_NE(status.Version, nullptr);
    EXPECT_TRUE(std::regex_match(
        std::string(status.Version, status.Version + std::char_traits<char16_t>::length(status.Version)),
        std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
    EXPECT_EQ(status.Redundancy.Mode, RYN_STANDALONE_MODE);
    EXPECT_EQ(status.Redundancy.Local, RYN_STATUS_STANDBY);
    ASSERT_EQ(status.Redundancy.Peers.Count, 2u);
    EXPECT_EQ(status.Redundancy.Peers.Items[0], RYN_STATUS_STANDBY);
    EXPECT_EQ(status.Redundancy.Peers.Items[1], RYN_STATUS_DISCONNECTED);
    CoTaskMemFree(status.Version);
    CoTaskMemFree(status.Redundancy.Peers.Items);
    EXPECT_EQ(s.service()->ReadStatus(nullptr), E_POINTER);
}

TEST_F(object_service, write_data_stores_settings_and_destinations_and_refuses_a_bad_destination_whole) {
    server s(m_folder.path());
    auto sink = make_sink(S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(s.service(), sink->GetUnknown(), IID_IObjectServiceEvents, &cookie), S_OK);

    WCHAR community[] = u"public";
    SNMP_DESTINATION destination{0x7F000001, 162, community};
    ULONG peers[] = {0x7F000002};
    RYN_DATA data{};
    data.SnmpTrap = {1, &destination};
    data.Redundancy.AutoSynchronize = 1;
    data.Redundancy.Priority = 7;
    data.Redundancy.RetryCount = 3;
    data.Redundancy.RetryDelay = 500;
    data.Redundancy.SyncHour = 2;
    data.Redundancy.SyncMinute = 30;
    data.Redundancy.Addresses = {1, peers};
    ASSERT_EQ(s.service()->WriteData(&data), S_OK);

    RYN_DATA read{};
    ASSERT_EQ(s.service()->ReadData(&read), S_OK);
    ASSERT_EQ(read.SnmpTrap.Count, 1u);
    EXPECT_EQ(read.SnmpTrap.Items[0].Address, 0x7F000001u);
    EXPECT_EQ(read.SnmpTrap.Items[0].Port, 162u);
    EXPECT_EQ(std::u16string(read.SnmpTrap.Items[0].Community), u"public");
    EXPECT_EQ(read.Redundancy.AutoSynchronize, 1);
    EXPECT_EQ(read.Redundancy.Priority, 7u);
    EXPECT_EQ(read.Redundancy.SyncMinute, 30u);
    ASSERT_EQ(read.Redundancy.Addresses.Count, 1u);
    EXPECT_EQ(read.Redundancy.Addresses.Items[0], 0x7F000002u);
    CoTaskMemFree(read.SnmpTrap.Items[0].Community);
    CoTaskMemFree(read.SnmpTrap.Items);
    CoTaskMemFree(read.Redundancy.Addresses.Items);

    HKEY server_key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\RYN", 0, KEY_READ, &server_key),
        ERROR_SUCCESS);
    auto stored = ryn::read_trap_destinations(server_key);
    RegCloseKey(server_key);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].community, "public");

    // A port that does not fit 16 bits is refused, and nothing of the write is kept.
    destination.Port = 70000;
    data.Redundancy.Priority = 9;
    EXPECT_EQ(s.service()->WriteData(&data), DISP_E_EXCEPTION);
    EXPECT_FALSE(error_text().empty());
    EXPECT_EQ(s->link().settings().priority, 7u);
    EXPECT_EQ(s->traps().snapshot().at(0).port, 162);

    wait_for_deliveries();
    EXPECT_EQ(sink->data_calls, std::vector<ULONG>{1}) << "one event for the one write that was kept";
    EXPECT_EQ(AtlUnadvise(s.service(), IID_IObjectServiceEvents, cookie), S_OK);
}

TEST_F(object_service, status_events_reach_every_sink_and_a_failing_sink_is_dropped) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    auto good = make_sink(S_OK);
    auto failing = make_sink(E_FAIL);
    DWORD good_cookie = 0;
    DWORD failing_cookie = 0;
    ASSERT_EQ(AtlAdvise(s.service(), good->GetUnknown(), IID_IObjectServiceEvents, &good_cookie), S_OK);
    ASSERT_EQ(AtlAdvise(s.service(), failing->GetUnknown(), IID_IObjectServiceEvents, &failing_cookie), S_OK);

    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    wait_for_deliveries();
    s->deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    wait_for_deliveries();

    EXPECT_EQ(good->statuses(), (std::vector<RYN_SERVER_STATUS>{RYN_STATUS_ACTIVE, RYN_STATUS_STANDBY}));
    EXPECT_EQ(failing->statuses(), std::vector<RYN_SERVER_STATUS>{RYN_STATUS_ACTIVE});
    EXPECT_EQ(AtlUnadvise(s.service(), IID_IObjectServiceEvents, failing_cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(AtlUnadvise(s.service(), IID_IObjectServiceEvents, good_cookie), S_OK);
}

TEST_F(object_service, query_service_answers_itself_the_categories_manager_and_modules_by_clsid) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    com_ptr<IServiceProvider> provider;
    ASSERT_EQ(s.service()->QueryInterface(IID_IServiceProvider, provider.put_void()), S_OK);

    com_ptr<IObjectService> self;
    EXPECT_EQ(provider->QueryService(CLSID_ObjectService, IID_IObjectService, self.put_void()), S_OK);
    EXPECT_EQ(self.get(), s.service());
    EXPECT_EQ(provider->QueryService(SID_ObjectService, IID_IObjectService, self.put_void()), S_OK);
    EXPECT_EQ(self.get(), s.service());

    com_ptr<ICatInformation> categories;
    EXPECT_EQ(
        provider->QueryService(CLSID_StdComponentCategoriesMgr, IID_ICatInformation, categories.put_void()),
        S_OK);

    com_ptr<IServiceControl> module;
    ASSERT_EQ(provider->QueryService(fake_clsid('A'), IID_IServiceControl, module.put_void()), S_OK);
    com_ptr<IEnumUnknown> listed;
    ASSERT_EQ(s.service()->EnumServices(listed.put()), S_OK);
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    ASSERT_EQ(listed->Next(1, first.put(), &fetched), S_OK);
    EXPECT_TRUE(module.is_same_object(first.get()));

    com_ptr<IUnknown> none;
    EXPECT_EQ(provider->QueryService(fake_clsid('Q'), IID_IUnknown, none.put_void()), E_FAIL);
    EXPECT_FALSE(none);

    // The trap service answers, and refuses to send while the server stands by.
    com_ptr<ISnmpTrapService> traps;
    ASSERT_EQ(provider->QueryService(SID_SnmpTrapService, IID_ISnmpTrapService, traps.put_void()), S_OK);
    ULONG arcs[] = {1, 3, 6, 1, 4, 1, 32473, 31, 1, 0, 7};
    SNMP_OID trap{static_cast<ULONG>(std::size(arcs)), arcs};
    SNMP_BINDING_ARRAY bindings{0, nullptr};
    EXPECT_EQ(traps->SendTrap(&trap, &bindings), E_UNEXPECTED);
    EXPECT_EQ(provider->QueryService(CLSID_ObjectService, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(object_service, the_container_lists_the_modules_and_takes_no_insertion) {
    fake_modules modules{fake("A"), fake("B")};
    server s(m_folder.path());
    s.load("AB");
    com_ptr<IContainer> container;
    ASSERT_EQ(s.service()->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    LONG count = 0;
    EXPECT_EQ(container->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(container->CanInsert(nullptr), S_FALSE);
    EXPECT_EQ(container->Insert(nullptr), E_UNEXPECTED);
}

TEST_F(object_service, names_its_machine_and_itself_and_creates_in_process_classes_for_remote_clients) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    WCHAR expected[261] = {};
    DWORD size = 261;
    ASSERT_TRUE(GetComputerNameW(expected, &size));

    LPWSTR name = nullptr;
    ASSERT_EQ(s.service()->GetMachineName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(expected));
    CoTaskMemFree(name);
    EXPECT_EQ(s.service()->GetMachineName(nullptr), E_POINTER);

    com_ptr<IMonikerSource> source;
    ASSERT_EQ(s.service()->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(source->GetMoniker(moniker.put()), S_OK);
    com_ptr<IRynMoniker> binding;
    ASSERT_EQ(moniker->QueryInterface(IID_IRynMoniker, binding.put_void()), S_OK);
    LPOLESTR host = nullptr;
    CLSID service = CLSID_ObjectService;
    ASSERT_EQ(binding->GetBindingData(&host, &service), S_OK);
    EXPECT_EQ(std::u16string(host), std::u16string(expected));
    EXPECT_TRUE(IsEqualCLSID(service, GUID_NULL));
    CoTaskMemFree(host);

    com_ptr<IRemoteCreateInstance> remote;
    ASSERT_EQ(s.service()->QueryInterface(IID_IRemoteCreateInstance, remote.put_void()), S_OK);
    com_ptr<IServiceControl> made;
    EXPECT_EQ(remote->CreateInstance(fake_clsid('A'), IID_IServiceControl, made.put_void()), S_OK);
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(remote->GetClassObject(fake_clsid('A'), IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_TRUE(FAILED(remote->CreateInstance(fake_clsid('Q'), IID_IUnknown, made.put_void())));
}

} // namespace
