// The unit templates on a unit of their own: alarm value and its events, liveness, malformed datagrams,
// the container and IP faces, and the queued delivery that drops a failing sink.
#include "unit_fakes.h"

#include <xolm/core/event.h>
#include <xolm/core/timer.h>

#include <krx/platform/test_clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace units_test;

// A unit with no devices; it counts its 'I' datagrams and acknowledgements.
class plain_unit : public pel::unit_impl<plain_unit, pel::moka_unit_type> {
public:
    BEGIN_COM_MAP(plain_unit)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(plain_unit)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    bool report_items(std::span<const std::uint8_t> datagram) {
        ++reports;
        return datagram.size() > 2 && datagram[2] == 0x7F;
    }
    void acknowledge(bool asked) { acknowledgements.push_back(asked); }
    void withdraw_record() noexcept {}

    int reports = 0;
    std::vector<bool> acknowledgements;
};

class unit_templates : public ::testing::Test {
protected:
    void SetUp() override { tarnwick::timer::start_thread(); }
    void TearDown() override {
        m_unit->stop_timers();
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        tarnwick::timer::stop_thread();
    }

    void feed(std::vector<std::uint8_t> bytes) {
        bytes_datagram datagram(std::move(bytes));
        m_unit->on_datagram(datagram);
    }
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        tarnwick::timer::wake();
    }
    // Whether the unit went out of contact within the (real) time given.
    bool offline_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (alarm_count() == -1)
                return true;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    LONG alarm_count() {
        LONG count = 7;
        EXPECT_EQ(m_unit->GetAlarmCount(&count), S_OK);
        return count;
    }

    // Made before the timer thread starts, so that the thread runs on it.
    krx::platform::test_clock m_clock;
    com_ptr<plain_unit> m_unit = make_object<plain_unit>();
};

TEST_F(unit_templates, alarm_value_is_minus_one_until_alive_and_folds_negative_counts) {
    EXPECT_EQ(alarm_count(), -1);
    feed({1});
    EXPECT_EQ(alarm_count(), 0);
    m_unit->alarm_count = -5;
    EXPECT_EQ(alarm_count(), -1);
    m_unit->alarm_count = 3;
    EXPECT_EQ(alarm_count(), 3);
    EXPECT_EQ(m_unit->GetAlarmCount(nullptr), E_POINTER);
    void* none = nullptr;
    EXPECT_EQ(m_unit->GetAlarm(0, IID_IUnknown, &none), E_NOTIMPL);
}

TEST_F(unit_templates, datagrams_parse_only_the_report_type) {
    struct row {
        std::vector<std::uint8_t> bytes;
        bool throws;
        int reports;
    };
    const row rows[] = {
        {{}, true, 0},           // empty: underflow
        {{0}, true, 0},          // no type letter
        {{1, 'I', 0}, false, 0}, // first byte not 0
        {{0, 'R', 0}, false, 0}, // other letters ignored
        {{0, 'I', 0}, false, 1},
    };
    for (const row& r : rows) {
        const int before = m_unit->reports;
        bytes_datagram datagram(r.bytes);
        if (r.throws)
            EXPECT_THROW(m_unit->on_datagram(datagram), io::underflow) << r.bytes.size();
        else
            EXPECT_NO_THROW(m_unit->on_datagram(datagram));
        EXPECT_EQ(m_unit->reports - before, r.reports) << r.bytes.size();
        // Even a malformed datagram makes the unit alive.
        EXPECT_TRUE(m_unit->alive);
    }
}

TEST_F(unit_templates, coming_alive_or_an_asking_report_acknowledges) {
    feed({0, 'I', 0});    // came alive, not asked
    feed({0, 'I', 0});    // nothing
    feed({0, 'I', 0x7F}); // asked
    EXPECT_EQ(m_unit->acknowledgements, (std::vector<bool>{false, true}));
}

TEST_F(unit_templates, going_offline_fires_minus_one_once) {
    com_ptr<recording_sink> sink = make_object<recording_sink>();
    ASSERT_NE(advise(m_unit.get(), IID_IAlarmStatusEvents, sink->GetUnknown()), 0u);
    m_unit->alarm_count = 2;
    feed({1});
    m_unit->on_timer(pel::liveness_timer);
    m_unit->on_timer(pel::liveness_timer);
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    const std::vector<std::string> calls = sink->calls();
    ASSERT_EQ(calls.size(), 2u);
    // Deliveries have no order among themselves.
    EXPECT_TRUE((calls == std::vector<std::string>{"AlarmCountChanged 2", "AlarmCountChanged -1"}) ||
                (calls == std::vector<std::string>{"AlarmCountChanged -1", "AlarmCountChanged 2"}));
    EXPECT_EQ(sink->last_source(), m_unit->GetUnknown());
    EXPECT_EQ(alarm_count(), -1);
}

TEST_F(unit_templates, every_datagram_even_a_malformed_one_keeps_the_unit_alive_for_190_seconds) {
    com_ptr<recording_sink> sink = make_object<recording_sink>();
    ASSERT_NE(advise(m_unit.get(), IID_IAlarmStatusEvents, sink->GetUnknown()), 0u);
    feed({0, 'I', 0});
    advance(189s);
    bytes_datagram empty({});
    EXPECT_THROW(m_unit->on_datagram(empty), io::underflow);
    advance(189s);
    EXPECT_FALSE(offline_within(200ms));
    advance(1s);
    EXPECT_TRUE(offline_within(30s));
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    std::vector<std::string> calls = sink->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"AlarmCountChanged -1", "AlarmCountChanged 0"}));
}

TEST_F(unit_templates, three_sinks_one_failing_leave_two_advised) {
    com_ptr<recording_sink> sinks[3] = {make_object<recording_sink>(), make_object<recording_sink>(),
                                        make_object<recording_sink>()};
    sinks[1]->result = E_FAIL;
    for (auto& sink : sinks)
        ASSERT_NE(advise(m_unit.get(), IID_IAlarmStatusEvents, sink->GetUnknown()), 0u);
    feed({1});
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(tarnwick::outstanding_events(), 0);
    for (auto& sink : sinks)
        EXPECT_EQ(sink->calls(), std::vector<std::string>{"AlarmCountChanged 0"});
    EXPECT_EQ(connection_count(m_unit.get(), IID_IAlarmStatusEvents), 2u);
    // The dropped sink holds only the test's reference again.
    EXPECT_EQ(sinks[1]->GetUnknown()->AddRef(), 2u);
    sinks[1]->GetUnknown()->Release();
}

TEST_F(unit_templates, container_holds_nothing_and_takes_nothing) {
    LONG count = -1;
    EXPECT_EQ(m_unit->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(m_unit->EnumContained(items.put()), S_OK);
    IUnknown* item = nullptr;
    EXPECT_EQ(items->Next(1, &item, nullptr), S_FALSE);
    EXPECT_EQ(m_unit->CanInsert(m_unit->GetUnknown()), S_FALSE);
    EXPECT_EQ(m_unit->Insert(m_unit->GetUnknown()), E_UNEXPECTED);
    EXPECT_EQ(m_unit->CanInsert(nullptr), E_POINTER);
    EXPECT_EQ(m_unit->Insert(nullptr), E_POINTER);
}

// A unit whose device list fails as the row asks.
class failing_unit : public pel::unit_impl<failing_unit, pel::moka_unit_type> {
public:
    BEGIN_COM_MAP(failing_unit)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(failing_unit)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    bool report_items(std::span<const std::uint8_t>) { return false; }
    void acknowledge(bool) {}
    void withdraw_record() noexcept {}
    std::vector<IUnknown*> contained() {
        fail();
        return {};
    }

    std::function<void()> fail;
};

TEST(unit_container, a_failing_device_list_is_an_error_of_the_call_not_an_exception) {
    struct row {
        const char* what;
        std::function<void()> fail;
        HRESULT expected; // S_OK: any failure
    };
    const row rows[] = {
        {"an error of the module", [] { throw generic_error_t<WCHAR>(u"no devices"); }, S_OK},
        {"no memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"a foreign exception", [] { throw std::runtime_error("foreign"); }, E_UNEXPECTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        com_ptr<failing_unit> unit = make_object<failing_unit>();
        unit->fail = r.fail;
        auto check = [&](HRESULT hr) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            if (r.expected != S_OK) {
                EXPECT_EQ(hr, r.expected);
            }
        };
        IEnumUnknown* items = nullptr;
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = unit->EnumContained(&items));
        check(hr);
        EXPECT_EQ(items, nullptr);
        LONG count = -7;
        EXPECT_NO_THROW(hr = unit->ContainedCount(&count));
        check(hr);
        EXPECT_EQ(count, -7);
    }
}

TEST_F(unit_templates, ip_node_is_its_only_interface) {
    m_unit->ip_address = 0x0A010203;
    m_unit->subnet_mask = 0xFFFFFF00;
    ULONG count = 0;
    EXPECT_EQ(m_unit->GetInterfaceCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com_ptr<IIpInterface> face;
    ASSERT_EQ(m_unit->GetInterface(0, face.put()), S_OK);
    FULL_IP_ADDRESS address{};
    EXPECT_EQ(face->GetAddress(&address), S_OK);
    EXPECT_EQ(address.Address, 0x0A010203u);
    EXPECT_EQ(address.Mask, 0xFFFFFF00u);
    com_ptr<IIpInterface> second;
    EXPECT_TRUE(FAILED(m_unit->GetInterface(1, second.put())));
    EXPECT_EQ(m_unit->key().type, pel::moka_unit_type);
}

TEST_F(unit_templates, a_subnet_is_set_once_until_cleared) {
    com_ptr<plain_unit> a = make_object<plain_unit>();
    // Any object stands in for a subnet: the unit only holds it.
    auto* subnet = reinterpret_cast<IIpSubnet*>(a->GetUnknown());
    EXPECT_EQ(m_unit->SetSubnet(subnet), S_OK);
    EXPECT_TRUE(FAILED(m_unit->SetSubnet(subnet)));
    EXPECT_EQ(m_unit->SetSubnet(nullptr), S_OK);
    EXPECT_EQ(m_unit->SetSubnet(subnet), S_OK);
    com_ptr<IIpSubnet> held;
    EXPECT_EQ(m_unit->GetSubnet(held.put()), S_OK);
    EXPECT_EQ(held.get(), subnet);
    EXPECT_EQ(m_unit->SetSubnet(nullptr), S_OK);
}

} // namespace

namespace {

// A modulator that only reports its state: a frequency and a four-byte extra block.
class state_source : public CComObjectRootGlobalCS,
                     public IConnectionPointContainerImpl<state_source>,
                     public pel::IKwsModulatorEventsCP<state_source> {
public:
    BEGIN_COM_MAP(state_source)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(state_source)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetKwsModState(KWS_MOD_STATE* state) {
        state->Validity = 0x101;
        state->Frequency = 1450000000;
        state->Extra.Size = 4;
        state->Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(4));
        const BYTE extra[4] = {':', 2, 3, 1};
        std::copy(extra, extra + 4, state->Extra.Data);
        return S_OK;
    }
};

// Keeps where each delivery's record was and what it held.
class state_sink : public CComObjectRootEx<CComMultiThreadModel>, public IKwsModulatorEvents {
public:
    BEGIN_COM_MAP(state_sink)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    END_COM_MAP()

    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        std::lock_guard hold(m_lock);
        records.push_back(state);
        extras.emplace_back(state->Extra.Data, state->Extra.Data + state->Extra.Size);
        return S_OK;
    }
    HRESULT OnKwsModDestroyed() override { return S_OK; }

    std::mutex m_lock;
    std::vector<const KWS_MOD_STATE*> records;
    std::vector<std::vector<BYTE>> extras;
};

TEST(unit_events, a_modem_state_is_one_record_read_by_every_sink) {
    com_ptr<state_source> source = make_object<state_source>();
    com_ptr<state_sink> sinks[2] = {make_object<state_sink>(), make_object<state_sink>()};
    for (auto& sink : sinks)
        ASSERT_NE(advise(source.get(), IID_IKwsModulatorEvents, sink->GetUnknown()), 0u);
    source->fire_OnKwsModStateChanged();
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    ASSERT_EQ(sinks[0]->records.size(), 1u);
    ASSERT_EQ(sinks[1]->records.size(), 1u);
    EXPECT_EQ(sinks[0]->records[0], sinks[1]->records[0]);
    for (auto& sink : sinks)
        EXPECT_EQ(sink->extras[0], (std::vector<BYTE>{':', 2, 3, 1}));
}

} // namespace
