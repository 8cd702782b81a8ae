// The manager's IManagerX and unit lists with stand-in units and the event log service in this process: a
// node's declaration and its records, the units' declaration and its record, the refused duplicate, the
// finders, removal and the units that declare themselves.
#include "tallog_fixture.h"

#include <activity_record.h>
#include <manager.h>
#include <transponder.h>

#include <xolm/core/event.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/errors.h>

#include <krx/platform/test_clock.h>
#include <foundation/com/error.h>
#include <modulekit/log.h>
#include <modulekit/pending_work.h>
#include <win/objbase.h>
#include <win/text.h>
#include <krx/testing/ole_notimpl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;

constexpr DWORD long_wait = 60000;
constexpr ULONG unit_address = 0x0A000001; // 10.0.0.1

// A device of a stand-in unit.
class plain_object : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// A unit object as the lists see it; answers IMoka and IRT3180Unit with its IPersist.
class stand_in_unit : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IPersist>,
                      public pel::declared_unit {
public:
    BEGIN_COM_MAP(stand_in_unit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY_IID(IID_IMoka, IPersist)
    COM_INTERFACE_ENTRY_IID(IID_IRT3180Unit, IPersist)
    END_COM_MAP()

    IUnknown* identity() noexcept override { return GetUnknown(); }
    std::uint32_t address() const noexcept override { return m_key.address; }
    tarnwick::node_key key() const noexcept override { return m_key; }
    std::uint32_t listed_network() const noexcept override { return network_id; }
    IIpNode* ip_node() noexcept override { return nullptr; }
    pel::unit_device modulator() noexcept override { return {m_modulator.get(), 1}; }
    pel::unit_device demodulator() noexcept override { return {m_demodulator.get(), 2}; }
    void receive(tarnwick::datagram_buffer& datagram) override {
        received.assign(datagram.data(), datagram.data() + datagram.size());
    }
    void withdraw() noexcept override { withdrawn = true; }

    tarnwick::node_key m_key;
    std::u16string name;
    ULONG network_id = 0;
    bool withdrawn = false;
    bytes received;
    com_ptr<plain_object> m_modulator;
    com_ptr<plain_object> m_demodulator;
};

// Makes stand-ins and keeps a reference to each; an RT3180 unit has its devices, without a modulator when
// so asked.
class stand_in_factory : public pel::unit_factory {
public:
    explicit stand_in_factory(std::vector<com_ptr<stand_in_unit>>& made) : m_made(made) {}
    pel::declared_unit* create_moka(const MOKA_DATA& data) override {
        return make({0x80, data.IpAddress}, data.Name, data.NetworkId, false);
    }
    pel::declared_unit* create_rt3180(const RT3180_DATA& data) override {
        return make({':', data.IpAddress}, data.Name, data.NetworkId, true);
    }

private:
    pel::declared_unit* make(tarnwick::node_key key, const WCHAR* name, ULONG network, bool devices) {
        auto unit = make_object<stand_in_unit>();
        unit->m_key = key;
        unit->name = name;
        unit->network_id = network;
        if (devices) {
            unit->m_modulator = make_object<plain_object>();
            unit->m_demodulator = make_object<plain_object>();
        }
        m_made.push_back(unit);
        unit->GetUnknown()->AddRef();
        return unit.get();
    }
    std::vector<com_ptr<stand_in_unit>>& m_made;
};

// A received datagram that the test owns.
class test_buffer final : public tarnwick::datagram_buffer {
public:
    explicit test_buffer(bytes datagram) : m_bytes(std::move(datagram)) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    bytes m_bytes;
};

class manager_x_test : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        m_site->object_service = static_cast<IServiceProvider*>(provider.get());
        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        krx::log::attach(m_site.get());
        m_manager->set_unit_factory(std::make_unique<stand_in_factory>(m_units));
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({});
        }
        krx::log::detach();
        if (m_manager)
            m_manager->Terminate();
        m_manager = nullptr;
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        m_units.clear();
        // The site's object service holds the event log.
        m_site = nullptr;
        service_fixture::TearDown();
    }

    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    HRESULT create_moka(ULONG address, com_ptr<IUnknown>& out) {
        WCHAR name[] = u"mobile";
        MOKA_DATA data{name, 3, address, 0xFFFFFF00};
        return m_manager->CreateMoka(&data, reinterpret_cast<IMoka**>(out.put()));
    }
    HRESULT create_rt3180(ULONG address, com_ptr<IUnknown>& out) {
        WCHAR name[] = u"hub";
        RT3180_DATA data{name, 0, 3, address, 0xFFFFFF00, 0, 0};
        return m_manager->CreateRT3180(&data, reinterpret_cast<IRT3180Unit**>(out.put()));
    }
    std::string error_text() {
        com_ptr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) != S_OK || !info)
            return {};
        BSTR text = nullptr;
        info->GetDescription(&text);
        std::string out = text ? krx::platform::to_utf8(text) : std::string();
        SysFreeString(text);
        return out;
    }

    krx::platform::test_clock m_clock;
    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<pel::CManager> m_manager;
    std::vector<com_ptr<stand_in_unit>> m_units;
};

TEST_F(manager_x_test, a_duplicate_address_is_refused_in_its_own_list_only_and_logs_nothing) {
    const ULONG before = last_instance();
    com_ptr<IUnknown> moka;
    ASSERT_EQ(create_moka(unit_address, moka), S_OK);
    ASSERT_EQ(m_units.size(), 1u);
    EXPECT_EQ(moka.get(), m_units[0]->GetUnknown());
    EXPECT_EQ(m_units[0]->name, u"mobile");
    ASSERT_EQ(last_instance(), before + 1);
    const event_copy declared = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(declared.kind, pel::activity::unit_declared.kind));
    EXPECT_EQ(declared.data, (bytes{0x80, 0x01, 0x00, 0x00, 0x0A, 0, 0, 0, 0}));

    com_ptr<IUnknown> again;
    EXPECT_TRUE(FAILED(create_moka(unit_address, again)));
    EXPECT_EQ(error_text(), "Ip Address already in use!");
    EXPECT_FALSE(again);
    EXPECT_EQ(m_units.size(), 1u);
    EXPECT_EQ(last_instance(), before + 1);

    // An RT3180 unit may share the MOKA unit's address; it is logged with its own key.
    com_ptr<IUnknown> hub;
    ASSERT_EQ(create_rt3180(unit_address, hub), S_OK);
    ASSERT_EQ(last_instance(), before + 2);
    EXPECT_EQ(get(before + 2).data, (bytes{':', 0x01, 0x00, 0x00, 0x0A, 0, 0, 0, 0}));
    EXPECT_TRUE(FAILED(create_rt3180(unit_address, again)));
    EXPECT_EQ(last_instance(), before + 2);
}

TEST_F(manager_x_test, finders_answer_by_unit_and_device_address_until_the_unit_is_removed) {
    com_ptr<IUnknown> moka, hub;
    ASSERT_EQ(create_moka(unit_address, moka), S_OK);
    ASSERT_EQ(create_rt3180(unit_address + 1, hub), S_OK);
    stand_in_unit& rt3180 = *m_units[1];

    com_ptr<IPersist> found;
    EXPECT_EQ(m_manager->find_moka_unit(true, unit_address, IID_IPersist, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IPersist*>(m_units[0].get()));
    // Each finder searches its own list.
    com_ptr<IPersist> none;
    EXPECT_EQ(m_manager->find_rt3180_unit(true, unit_address, IID_IPersist, none.put_void()), E_FAIL);
    EXPECT_EQ(m_manager->find_moka_unit(false, unit_address + 1, IID_IPersist, none.put_void()), E_FAIL);
    EXPECT_FALSE(none);

    struct device_case {
        std::uint32_t device;
        HRESULT result;
        IUnknown* expected;
    } const devices[] = {
        {1, S_OK, rt3180.m_modulator->GetUnknown()},
        {2, S_OK, rt3180.m_demodulator->GetUnknown()},
        {3, E_FAIL, nullptr},
    };
    for (const device_case& c : devices) {
        SCOPED_TRACE(c.device);
        com_ptr<IUnknown> device;
        EXPECT_EQ(
            m_manager->find_rt3180_device(true, unit_address + 1, c.device, IID_IUnknown, device.put_void()),
            c.result);
        EXPECT_EQ(device.get(), c.expected);
    }
    com_ptr<IUnknown> device;
    EXPECT_TRUE(
        FAILED(m_manager->find_rt3180_device(true, unit_address, 1, IID_IUnknown, device.put_void())));
    EXPECT_EQ(error_text(), "node not found!");

    // By MAC: the binding's node address, over the RT3180 list.
    const tarnwick::mac_address mac{0, 1, 2, 3, 4, 5};
    {
        tarnwick::mac_bindings::guard lock;
        tarnwick::mac_bindings::by_mac()[mac] = {':', unit_address + 1};
    }
    com_ptr<IPersist> by_mac;
    EXPECT_EQ(m_manager->find_unit_by_mac(mac, IID_IPersist, by_mac.put_void()), S_OK);
    EXPECT_EQ(by_mac.get(), static_cast<IPersist*>(&rt3180));
    {
        tarnwick::mac_bindings::guard lock;
        tarnwick::mac_bindings::by_mac().clear();
    }

    {
        pel::CManager::ObjectLock lock(m_manager.get());
        m_manager->remove_rt3180_unit(&rt3180);
    }
    EXPECT_TRUE(rt3180.withdrawn);
    EXPECT_FALSE(m_units[0]->withdrawn);
    com_ptr<IPersist> gone;
    EXPECT_EQ(m_manager->find_rt3180_unit(true, unit_address + 1, IID_IPersist, gone.put_void()), E_FAIL);
    EXPECT_EQ(m_manager->find_moka_unit(true, unit_address, IID_IPersist, gone.put_void()), S_OK);
}

// A network component lists the manager's units of its network after its nodes, the MOKA units before the
// RT3180 units whatever their order of declaration, and counts them; a removed unit leaves it.
TEST_F(manager_x_test, a_network_lists_and_counts_the_units_of_its_network) {
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{3, 0}, {4, 0}});
    }
    com_ptr<IUnknown> hub, moka, elsewhere;
    ASSERT_EQ(create_rt3180(unit_address, hub), S_OK);
    ASSERT_EQ(create_moka(unit_address + 1, moka), S_OK);
    WCHAR name[] = u"away";
    MOKA_DATA away{name, 4, unit_address + 2, 0};
    ASSERT_EQ(m_manager->CreateMoka(&away, reinterpret_cast<IMoka**>(elsewhere.put())), S_OK);

    pel::CTransponder* made = nullptr;
    pel::transponder_components::create(3, &made);
    ASSERT_TRUE(made);
    com_ptr<IContainer> network;
    ASSERT_EQ(made->GetUnknown()->QueryInterface(IID_IContainer, network.put_void()), S_OK);
    const auto listed = [&] {
        std::vector<IUnknown*> out;
        com_ptr<IEnumUnknown> items;
        EXPECT_EQ(network->EnumContained(items.put()), S_OK);
        IUnknown* got[4] = {};
        ULONG fetched = 0;
        EXPECT_EQ(items->Next(4, got, &fetched), S_FALSE);
        for (ULONG i = 0; i < fetched; ++i) {
            out.push_back(got[i]);
            got[i]->Release();
        }
        return out;
    };
    LONG count = 0;
    ASSERT_EQ(network->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(listed(), (std::vector<IUnknown*>{m_units[1]->GetUnknown(), m_units[0]->GetUnknown()}));

    {
        pel::CManager::ObjectLock lock(m_manager.get());
        m_manager->remove_moka_unit(m_units[1].get());
    }
    ASSERT_EQ(network->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(listed(), std::vector<IUnknown*>{m_units[0]->GetUnknown()});
    network.reset();
    made->unbind();
    made->GetUnknown()->Release();
}

// Records the container events it hears: the container and the item of each Removed.
class removal_sink : public CComObjectRootEx<CComMultiThreadModel>, public IContainerEvents {
public:
    BEGIN_COM_MAP(removal_sink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()
    HRESULT Inserted(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT Removed(IUnknown* container, IUnknown* item) override {
        std::lock_guard guard(lock);
        removed.emplace_back(container, item);
        return S_OK;
    }
    // In no order: each event is a work item of its own.
    std::vector<std::pair<IUnknown*, IUnknown*>> heard() {
        std::lock_guard guard(lock);
        auto sorted = removed;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    std::mutex lock;
    std::vector<std::pair<IUnknown*, IUnknown*>> removed;
};

// A unit removed from the manager's lists leaves the network that listed it: that network's sinks hear
// Removed with the network and the unit, those of another network nothing.
TEST_F(manager_x_test, a_removed_unit_is_told_to_the_sinks_of_its_network) {
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{3, 0}, {4, 0}});
    }
    com_ptr<IUnknown> hub, moka, elsewhere;
    ASSERT_EQ(create_rt3180(unit_address, hub), S_OK);
    ASSERT_EQ(create_moka(unit_address + 1, moka), S_OK);
    WCHAR name[] = u"away";
    MOKA_DATA away{name, 4, unit_address + 2, 0};
    ASSERT_EQ(m_manager->CreateMoka(&away, reinterpret_cast<IMoka**>(elsewhere.put())), S_OK);
    ASSERT_EQ(m_units.size(), 3u);

    struct watched {
        pel::CTransponder* network = nullptr;
        com_ptr<removal_sink> sink = make_object<removal_sink>();
        DWORD cookie = 0;
    } networks[2];
    for (std::uint8_t id : {3, 4}) {
        watched& w = networks[id - 3];
        pel::transponder_components::create(id, &w.network);
        ASSERT_TRUE(w.network);
        com_ptr<IConnectionPointContainer> points;
        ASSERT_EQ(w.network->GetUnknown()->QueryInterface(IID_IConnectionPointContainer, points.put_void()),
                  S_OK);
        com_ptr<IConnectionPoint> point;
        ASSERT_EQ(points->FindConnectionPoint(IID_IContainerEvents, point.put()), S_OK);
        ASSERT_EQ(point->Advise(w.sink->GetUnknown(), &w.cookie), S_OK);
    }
    {
        pel::CManager::ObjectLock lock(m_manager.get());
        m_manager->remove_moka_unit(m_units[1].get());
        m_manager->remove_moka_unit(m_units[2].get());
        m_manager->remove_rt3180_unit(m_units[0].get());
    }
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    IUnknown* const three = networks[0].network->GetUnknown();
    IUnknown* const four = networks[1].network->GetUnknown();
    using heard = std::vector<std::pair<IUnknown*, IUnknown*>>;
    heard from_three{{three, m_units[1]->GetUnknown()}, {three, m_units[0]->GetUnknown()}};
    std::sort(from_three.begin(), from_three.end());
    EXPECT_EQ(networks[0].sink->heard(), from_three);
    EXPECT_EQ(networks[1].sink->heard(), (heard{{four, m_units[2]->GetUnknown()}}));
    for (watched& w : networks) {
        com_ptr<IConnectionPointContainer> points;
        com_ptr<IConnectionPoint> point;
        if (SUCCEEDED(
                w.network->GetUnknown()->QueryInterface(IID_IConnectionPointContainer, points.put_void())) &&
            SUCCEEDED(points->FindConnectionPoint(IID_IContainerEvents, point.put())))
            point->Unadvise(w.cookie);
        w.network->unbind();
        w.network->GetUnknown()->Release();
    }
}

TEST_F(manager_x_test, a_unit_that_declares_itself_is_created_and_handed_its_datagram) {
    struct declared_case {
        const char* name;
        std::uint16_t code;
        tarnwick::node_key key;
    } const cases[] = {
        {"RT3180", tarnwick::rt3180_unit_code, {':', 0x0A010203}},
        {"MOKA", tarnwick::moka_unit_code, {0x80, 0x0A010203}},
    };
    for (const declared_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_buffer datagram({0x00, 'I', 0x00, static_cast<std::uint8_t>(c.code)});
        tarnwick::unit_declaration unit;
        unit.code = c.code;
        unit.address = 0x0A010203;
        unit.subnet_mask = 0xFFFFFF00;
        unit.network_id = 4;
        unit.name = u"10.1.2.3";
        const std::size_t before = m_units.size();
        m_manager->declare_unit(unit, datagram);
        ASSERT_EQ(m_units.size(), before + 1);
        const stand_in_unit& made = *m_units.back();
        EXPECT_EQ(made.key(), c.key);
        EXPECT_EQ(made.name, u"10.1.2.3");
        EXPECT_EQ(made.network_id, 4u);
        EXPECT_EQ(made.received, (bytes{0x00, 'I', 0x00, static_cast<std::uint8_t>(c.code)}));

        // The same unit again: the refusal ends the handling.
        EXPECT_THROW(m_manager->declare_unit(unit, datagram), com::error);
        EXPECT_EQ(m_units.size(), before + 1);
    }
}

TEST_F(manager_x_test, a_declared_node_is_named_and_logged_and_a_second_declaration_logs_its_failure) {
    {
        // A mode that starts no registration: nothing goes out.
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{5, 2}});
    }
    constexpr ULONG address = 0x7F000005; // 127.0.0.5
    const bytes key{0x34, 0x05, 0x00, 0x00, 0x7F};
    WCHAR name[] = u"node-a";
    const ULONG before = last_instance();
    ASSERT_EQ(m_manager->DeclareXolm(0x34, address, 0xFFFFFF00, 5, name), S_OK);
    {
        tarnwick::model_guard lock;
        auto* node =
            tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>::find({0x34, address});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->name(), u"node-a");
        EXPECT_EQ(node->subnet_mask(), 0xFFFFFF00u);
        EXPECT_EQ(node->network_id(), 5);
    }
    ASSERT_EQ(last_instance(), before + 1);
    event_copy declared = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(declared.kind, pel::activity::unit_declared.kind));
    bytes success = key;
    success.insert(success.end(), {0, 0, 0, 0});
    EXPECT_EQ(declared.data, success);

    // The node list's refusal: E_FAIL in the record, then the error's text.
    EXPECT_TRUE(FAILED(m_manager->DeclareXolm(0x34, address, 0, 5, name)));
    ASSERT_EQ(last_instance(), before + 2);
    const bytes failed = get(before + 2).data;
    ASSERT_GT(failed.size(), key.size() + 6);
    EXPECT_EQ(bytes(failed.begin(), failed.begin() + 9),
              (bytes{0x34, 0x05, 0x00, 0x00, 0x7F, 0x05, 0x40, 0x00, 0x80}));
    const std::size_t length = failed[9] | failed[10] << 8;
    EXPECT_GT(length, 0u);
    EXPECT_EQ(failed.size(), 11 + 2 * length);

    // Values the record cannot hold are refused and logged with E_INVALIDARG.
    EXPECT_EQ(m_manager->DeclareXolm(0x34, address + 1, 0, 256, name), E_INVALIDARG);
    ASSERT_EQ(last_instance(), before + 3);
    const bytes refused = get(before + 3).data;
    ASSERT_GE(refused.size(), 9u);
    EXPECT_EQ(bytes(refused.begin() + 5, refused.begin() + 9), (bytes{0x57, 0x00, 0x07, 0x80}));
}

// A scan whose request waits for the test's gate and then fails, so that nothing is sent.
class gated_scan final : public pel::network_scan {
public:
    void write_request(tarnwick::mcm::datagram&) override {
        std::unique_lock lock(m_mutex);
        ++m_requests;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        throw tarnwick::mcm::buffer_overflow();
    }
    void reply(std::uint32_t, std::span<const std::uint8_t>) override {}

    bool wait_for_requests(int count,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(long_wait)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_requests >= count; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    int m_requests = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST_F(manager_x_test, a_scan_asked_for_while_one_runs_sends_nothing_and_a_failed_scan_is_logged) {
    auto owned = std::make_unique<gated_scan>();
    gated_scan* scan = owned.get();
    m_manager->set_network_scan(std::move(owned));
    // However the test ends, the first scan is let go before the manager goes.
    const std::unique_ptr<gated_scan, void (*)(gated_scan*)> gate(scan, [](gated_scan* s) { s->open(); });
    const ULONG before = last_instance();

    ASSERT_EQ(m_manager->ScanNetworkConfiguration(), S_OK);
    ASSERT_TRUE(scan->wait_for_requests(1));
    ASSERT_EQ(m_manager->ScanNetworkConfiguration(), S_OK) << "answers at once while the first scan runs";
    // The second work item ends without a request; the first still holds the running mark.
    EXPECT_FALSE(scan->wait_for_requests(2, std::chrono::milliseconds(300)));

    // Each call logged its asking at once.
    ASSERT_GE(last_instance(), before + 2);
    for (ULONG n = before + 1; n <= before + 2; ++n) {
        EXPECT_TRUE(IsEqualGUID(get(n).kind, pel::activity::network_scan.kind));
        EXPECT_EQ(get(n).data, (bytes{0, 0, 0, 0}));
    }

    // The first scan fails once let go; its record is posted before its work item ends.
    scan->open();
    ASSERT_TRUE(krx::pending_work_counter::wait_until_idle(long_wait));
    ASSERT_EQ(last_instance(), before + 3);
    const event_copy failed = get(before + 3);
    EXPECT_TRUE(IsEqualGUID(failed.kind, pel::activity::network_scan.kind));
    ASSERT_GE(failed.data.size(), 6u);
    EXPECT_EQ(bytes(failed.data.begin(), failed.data.begin() + 4), (bytes{0x05, 0x40, 0x00, 0x80}))
        << "E_FAIL for an error that carries no HRESULT";
}

} // namespace
