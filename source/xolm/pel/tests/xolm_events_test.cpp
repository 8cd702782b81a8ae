// A node object's handling of its node's events, with the event log service in this process: device slots
// and their events, queued delivery in order, the alarm count and its records, alarm-state and configuration
// records byte for byte, reset upstream and the home-state change with its failure texts.
#include "tallog_fixture.h"

#include <xolm_events.h>
#include <xolm_node.h>

#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <krx/platform/caller.h>
#include <modulekit/log.h>
#include <win/oleauto.h>
#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <krx/testing/ole_notimpl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;

// A device object that answers nothing but its identity.
class device_stub : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(device_stub)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// Makes the device objects of the node's slots and records the ones detached.
class recording_factory {
public:
    com_ptr<IUnknown> create() {
        com_ptr<device_stub> made = make_object<device_stub>();
        ++created;
        return com_ptr<IUnknown>(made->GetUnknown());
    }

    int created = 0;
    std::vector<IUnknown*> detached;
};

// The modem site and in-band subnet of a remote modulator: the IF goes up by 10 GHz.
struct switch_log {
    std::vector<std::int64_t> converted;
    std::vector<pel::switch_request> switches;
    std::vector<std::pair<IUnknown*, std::uint8_t>> homes;
    HRESULT convert_result = S_OK;
    // The description of the conversion's failure, left as the thread's error info.
    std::u16string convert_text;
    HRESULT switch_result = S_OK;
};

class recording_sites : public pel::modulator_sites {
public:
    explicit recording_sites(switch_log& log) : m_log(log) {}
    HRESULT if_to_tx_rf(std::int64_t intermediate, std::int64_t* tx_rf) override {
        m_log.converted.push_back(intermediate);
        *tx_rf = intermediate + 10'000'000'000;
        if (!m_log.convert_text.empty()) {
            com_ptr<ICreateErrorInfo> create;
            EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
            create->SetDescription(m_log.convert_text.data());
            com_ptr<IErrorInfo> info;
            EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, info.put_void()), S_OK);
            SetErrorInfo(0, info.get());
        }
        return m_log.convert_result;
    }
    HRESULT request_switch(IUnknown*, const pel::switch_request& request) override {
        m_log.switches.push_back(request);
        return m_log.switch_result;
    }
    HRESULT request_home(IUnknown* modulator, std::uint8_t confirm) override {
        m_log.homes.emplace_back(modulator, confirm);
        return S_OK;
    }

private:
    switch_log& m_log;
};

class node_object;

// The model's other nodes by address, the modulators in in-band subnets, the finished steps.
class fake_context : public pel::home_state_context {
public:
    explicit fake_context(node_object& node) : m_node(node) {}
    pel::device_slots own_devices() override;
    pel::device_slots devices_at(std::uint32_t address) override {
        auto found = nodes.find(address);
        if (found == nodes.end())
            throw generic_error(pel::home_state_texts::node_not_found);
        return found->second;
    }
    std::unique_ptr<pel::modulator_sites> sites_of(IUnknown* modulator) override {
        for (IUnknown* in_band : in_band_modulators)
            if (in_band == modulator)
                return std::make_unique<recording_sites>(log);
        return nullptr;
    }
    void finished() override { ++finished_steps; }

    std::map<std::uint32_t, pel::device_slots> nodes;
    std::vector<IUnknown*> in_band_modulators;
    switch_log log;
    int finished_steps = 0;

private:
    node_object& m_node;
};

// A node object on the module-wide lock with the three connection points and the node sink.
class node_object : public CComObjectRootGlobalCS,
                    public IConnectionPointContainerImpl<node_object>,
                    public IMonikerSource,
                    public pel::IAlarmStatusEventsCP<node_object>,
                    public pel::CXolmPropertyEventsCP<node_object>,
                    public pel::CXolmActivityEventsCP<node_object>,
                    public pel::xolm_node_sink<node_object> {
public:
    BEGIN_COM_MAP(node_object)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(node_object)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IXolmPropertyEvents)
    CONNECTION_POINT_ENTRY(IID_IXolmActivityEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = server_moniker(u"alpha").detach();
        return S_OK;
    }
    void add_ref() noexcept override { GetUnknown()->AddRef(); }
    void release() noexcept override { GetUnknown()->Release(); }

    std::uint8_t& event_flags() { return m_flags; }
    std::int32_t& event_alarm_count() { return m_alarm_count; }
    com_ptr<IUnknown> device(std::uint8_t address) { return m_slots[address].object; }
    std::uint8_t device_type_at(std::uint8_t address) { return m_slots[address].device_type; }
    void create_device(std::uint8_t address, std::uint8_t device_type) {
        m_slots[address] = {factory.create(), device_type};
    }
    com_ptr<IUnknown> take_device(std::uint8_t address) {
        com_ptr<IUnknown> taken = std::move(m_slots[address].object);
        m_slots[address].device_type = 0;
        if (taken)
            factory.detached.push_back(taken.get());
        return taken;
    }
    pel::home_state_context& home_state_site() { return context; }
    std::u16string node_name() { return u"hub-1"; }
    std::uint8_t node_type() { return '4'; }

    pel::device_slots slots() {
        ObjectLock lock(this);
        return m_slots;
    }
    std::uint8_t flags() {
        ObjectLock lock(this);
        return m_flags;
    }
    std::int32_t alarm_count() {
        ObjectLock lock(this);
        return m_alarm_count;
    }

    recording_factory factory;
    fake_context context{*this};

private:
    std::uint8_t m_flags = pel::node_flags::initial;
    std::int32_t m_alarm_count = -1;
    pel::device_slots m_slots;
};

pel::device_slots fake_context::own_devices() {
    return m_node.slots();
}

// What a sink received: the method, the thread it ran on and its arguments as text.
struct received {
    std::string method;
    std::thread::id thread;
    std::vector<std::intptr_t> arguments;
};

class recording_sink : public CComObjectRootEx<CComMultiThreadModel>,
                       public IXolmPropertyEvents,
                       public IXolmActivityEvents,
                       public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(recording_sink)
    COM_INTERFACE_ENTRY(IXolmPropertyEvents)
    COM_INTERFACE_ENTRY(IXolmActivityEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT NameChanged(LPWSTR name) override {
        {
            std::lock_guard hold(m_lock);
            names.push_back(name);
        }
        return record("NameChanged", {});
    }
    HRESULT DeviceCreated(IUnknown* device) override { return record("DeviceCreated", {address(device)}); }
    HRESULT DeviceRemoved(IUnknown* device) override { return record("DeviceRemoved", {address(device)}); }
    HRESULT Polled(LONG succeeded) override { return record("Polled", {succeeded}); }
    HRESULT Connected() override { return record("Connected", {}); }
    HRESULT Disconnected() override { return record("Disconnected", {}); }
    HRESULT AlarmStateChanged(BYTE state) override { return record("AlarmStateChanged", {state}); }
    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        return record("AlarmCountChanged", {address(source), count});
    }

    std::vector<received> calls() {
        std::lock_guard hold(m_lock);
        return m_calls;
    }

    HRESULT result = S_OK;
    std::vector<std::u16string> names;

private:
    static std::intptr_t address(IUnknown* object) { return reinterpret_cast<std::intptr_t>(object); }
    HRESULT record(const char* method, std::vector<std::intptr_t> arguments) {
        std::lock_guard hold(m_lock);
        m_calls.push_back(received{method, std::this_thread::get_id(), std::move(arguments)});
        return result;
    }

    std::mutex m_lock;
    std::vector<received> m_calls;
};

void append_u32(bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

bytes status_text_payload(const std::u16string& text) {
    bytes out{1, 0, 0, 0};
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// The text of a status text payload, narrowed for failure messages.
std::string text_of(const bytes& payload) {
    std::string text;
    for (std::size_t i = 4; i + 1 < payload.size(); i += 2)
        text += static_cast<char>(payload[i]);
    return text;
}

class node_events : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        register_server_monikers();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        ASSERT_NE(krx::log::event_log(), nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        m_node = nullptr;
        krx::log::detach();
        service_fixture::TearDown();
    }

    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    // The events logged after instance `after`.
    std::vector<event_copy> logged_since(ULONG after) {
        std::vector<event_copy> events;
        for (ULONG i = after + 1; i <= last_instance(); ++i)
            events.push_back(get(i));
        return events;
    }
    void expect_node_source(const event_copy& event, bool with_sid) {
        EXPECT_EQ(event.source, u"hub-1");
        EXPECT_EQ(event.sid.empty(), !with_sid);
        ASSERT_TRUE(event.moniker);
        EXPECT_EQ(event.moniker->IsEqual(server_moniker(u"alpha").get()), S_OK);
    }

    DWORD advise(const IID& iid, IUnknown* sink) {
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(m_node->FindConnectionPoint(iid, point.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    tarnwick::node::event_sink& sink() { return *m_node; }

    com_ptr<node_object> m_node = make_object<node_object>();
};

TEST_F(node_events, connection_points_are_listed_in_map_order) {
    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(m_node->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* listed[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(4, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    const IID expected[] = {IID_IAlarmStatusEvents, IID_IXolmPropertyEvents, IID_IXolmActivityEvents};
    for (ULONG i = 0; i < fetched; ++i) {
        IID iid{};
        EXPECT_EQ(listed[i]->GetConnectionInterface(&iid), S_OK);
        EXPECT_TRUE(IsEqualIID(iid, expected[i])) << i;
        listed[i]->Release();
    }
}

// The XOLM events are queued: each sink gets them in the order fired, on pool threads; a sink that fails is
// dropped and the others keep receiving.
TEST_F(node_events, xolm_events_are_queued_in_order_and_failing_sinks_dropped) {
    com_ptr<recording_sink> good = make_object<recording_sink>();
    com_ptr<recording_sink> failing = make_object<recording_sink>();
    failing->result = E_FAIL;
    advise(IID_IXolmActivityEvents, good->GetUnknown());
    advise(IID_IXolmActivityEvents, failing->GetUnknown());
    advise(IID_IXolmPropertyEvents, good->GetUnknown());

    sink().poll_completed(1);
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    ASSERT_EQ(good->calls().size(), 1u);
    EXPECT_EQ(good->calls()[0].method, "Polled");
    EXPECT_NE(good->calls()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(good->calls()[0].arguments, std::vector<std::intptr_t>{1});
    EXPECT_EQ(failing->calls().size(), 1u);

    m_node->fire_Connected();
    m_node->fire_NameChanged(u"hub-2");
    sink().poll_completed(0);
    const std::uint8_t block[1] = {0};
    sink().alarm_state_changed(0, 2, block, block, 1);
    sink().poll_completed(1);
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(failing->calls().size(), 1u) << "dropped after its failure";
    // The property events come through a connection point of their own: in order among themselves only.
    const std::vector<received> calls = good->calls();
    std::vector<std::string> activity;
    std::vector<std::intptr_t> last_activity_arguments;
    for (const received& call : calls)
        if (call.method != "NameChanged") {
            activity.push_back(call.method);
            last_activity_arguments = call.arguments;
        }
    EXPECT_EQ(activity,
              (std::vector<std::string>{"Polled", "Connected", "Polled", "AlarmStateChanged", "Polled"}));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(good->names, std::vector<std::u16string>{u"hub-2"});
    EXPECT_EQ(last_activity_arguments, std::vector<std::intptr_t>{1});
}

TEST_F(node_events, poll_terminated_clears_polling_and_fires_disconnected) {
    com_ptr<recording_sink> sink_object = make_object<recording_sink>();
    advise(IID_IXolmActivityEvents, sink_object->GetUnknown());
    {
        node_object::ObjectLock lock(m_node.get());
        m_node->event_flags() |= pel::node_flags::polling_enabled;
    }
    sink().poll_terminated();
    EXPECT_EQ(m_node->flags() & pel::node_flags::polling_enabled, 0);
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    ASSERT_EQ(sink_object->calls().size(), 1u);
    EXPECT_EQ(sink_object->calls()[0].method, "Disconnected");
}

TEST_F(node_events, device_slots_follow_the_nodes_devices) {
    com_ptr<recording_sink> sink_object = make_object<recording_sink>();
    advise(IID_IXolmPropertyEvents, sink_object->GetUnknown());
    auto object_at = [&](std::size_t address) {
        return reinterpret_cast<std::intptr_t>(m_node->slots()[address].object.get());
    };

    // Added twice with the same type: one object, one event.
    sink().device_added(200, 3);
    sink().device_added(200, 3);
    EXPECT_EQ(m_node->factory.created, 1);
    const std::intptr_t first = object_at(3);
    ASSERT_NE(first, 0);
    // A new type at an occupied address: the old one goes, then the new one comes.
    sink().device_added(201, 3);
    const std::intptr_t second = object_at(3);
    EXPECT_NE(second, first);
    EXPECT_EQ(m_node->slots()[3].device_type, 201);
    ASSERT_EQ(m_node->factory.detached.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(m_node->factory.detached[0]), first);
    // Removal of another type changes nothing; of the slot's type empties it. Addresses past 21 are no slot.
    sink().device_removed(200, 3);
    EXPECT_EQ(object_at(3), second);
    sink().device_removed(201, 3);
    EXPECT_EQ(object_at(3), 0);
    sink().device_added(200, 22);
    sink().device_removed(200, 22);
    sink().device_added(202, 21);
    EXPECT_NE(object_at(21), 0);

    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    const std::vector<received> calls = sink_object->calls();
    const std::vector<std::pair<std::string, std::intptr_t>> expected = {{"DeviceCreated", first},
                                                                         {"DeviceRemoved", first},
                                                                         {"DeviceCreated", second},
                                                                         {"DeviceRemoved", second},
                                                                         {"DeviceCreated", object_at(21)}};
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].method, expected[i].first) << i;
        EXPECT_EQ(calls[i].arguments, std::vector<std::intptr_t>{expected[i].second}) << i;
    }
}

// Reports 0, 0, -1, -1, 3: no record while the first report is pending and the count 0, then one per
// report with a negative side; every report is queued to the alarm sinks.
TEST_F(node_events, status_reports_keep_the_alarm_count_and_post_records) {
    com_ptr<recording_sink> sink_object = make_object<recording_sink>();
    advise(IID_IAlarmStatusEvents, sink_object->GetUnknown());
    const ULONG before = last_instance();
    for (std::int32_t count : {0, 0, -1, -1, 3})
        sink().status_changed(count);
    EXPECT_EQ(m_node->alarm_count(), 3);

    const std::vector<event_copy> events = logged_since(before);
    const std::pair<std::int32_t, std::int32_t> expected[] = {{0, -1}, {-1, -1}, {-1, 3}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        bytes payload;
        append_u32(payload, static_cast<std::uint32_t>(expected[i].first));
        append_u32(payload, static_cast<std::uint32_t>(expected[i].second));
        EXPECT_TRUE(IsEqualGUID(events[i].kind, pel::status_change_kind)) << i;
        EXPECT_EQ(events[i].data, payload) << i;
        expect_node_source(events[i], false);
    }

    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    std::vector<std::intptr_t> counts;
    for (const received& call : sink_object->calls()) {
        EXPECT_EQ(call.method, "AlarmCountChanged");
        EXPECT_EQ(call.arguments[0], reinterpret_cast<std::intptr_t>(m_node->GetUnknown()));
        counts.push_back(call.arguments[1]);
    }
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<std::intptr_t>{-1, -1, 0, 0, 3}));
}

TEST(node_status, a_first_non_zero_report_ends_the_grace_and_later_zeros_count) {
    std::uint8_t flags = pel::node_flags::initial;
    std::int32_t count = -1;
    EXPECT_FALSE(pel::apply_status(flags, count, 0).post_record) << "-1 to 0 while pending";
    EXPECT_FALSE(pel::apply_status(flags, count, 2).post_record) << "no negative side";
    EXPECT_FALSE(pel::apply_status(flags, count, 0).post_record);
    EXPECT_TRUE(pel::apply_status(flags, count, -1).post_record);
    const pel::status_step step = pel::apply_status(flags, count, 0);
    EXPECT_TRUE(step.post_record) << "the grace is over";
    EXPECT_EQ(step.old_count, -1);
    EXPECT_EQ(count, 0);
}

TEST_F(node_events, alarm_state_change_fires_then_posts_its_record) {
    com_ptr<recording_sink> sink_object = make_object<recording_sink>();
    advise(IID_IXolmActivityEvents, sink_object->GetUnknown());
    const std::uint8_t old_block[3] = {0x01, 0x02, 0x03};
    const std::uint8_t new_block[3] = {0xA1, 0xA2, 0xA3};
    const ULONG before = last_instance();
    sink().alarm_state_changed(1, 0x102, old_block, new_block, 3);

    // The sink's call is queued: it has come once the pool is drained.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    ASSERT_EQ(sink_object->calls().size(), 1u);
    EXPECT_EQ(sink_object->calls()[0].arguments, std::vector<std::intptr_t>{0x02}) << "the state as a byte";
    const std::vector<event_copy> events = logged_since(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(events[0].kind, pel::alarm_state_kind));
    const bytes expected = {'4', 1, 0, 0,    0,    0x02, 0x01, 0,    0,   3,
                            0,   0, 0, 0x01, 0x02, 0x03, 0xA1, 0xA2, 0xA3};
    EXPECT_EQ(events[0].data, expected);
    expect_node_source(events[0], false);

    // Blocks that do not fit the 1024-byte record: the event fires, nothing is posted.
    const std::vector<std::uint8_t> big(600, 0x55);
    EXPECT_THROW(sink().alarm_state_changed(0, 1, big.data(), big.data(), 600), io::overflow);
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(sink_object->calls().size(), 2u);
    EXPECT_EQ(last_instance(), before + 1);
}

// The configuration-change record goes out as the model built it, named by the node's name (not its key
// text), with the client's SID when a client's call caused it.
TEST_F(node_events, configuration_change_is_named_by_the_node) {
    const std::uint8_t record[] = {0x00, '4', 0x80, 0x05, 0x01, 0x80, 0x07, 0x02};
    const ULONG before = last_instance();
    const std::uint32_t groups[] = {1234};
    krx::platform::set_thread_caller(1234, groups);
    sink().unit_status_changed(record, sizeof record);
    krx::platform::clear_thread_caller();
    sink().unit_status_changed(record, sizeof record);

    const std::vector<event_copy> events = logged_since(before);
    ASSERT_EQ(events.size(), 2u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(IsEqualGUID(events[i].kind, tarnwick::change_record::event_kind)) << i;
        EXPECT_EQ(events[i].data, bytes(std::begin(record), std::end(record))) << i;
        expect_node_source(events[i], i == 0);
    }
}

TEST_F(node_events, the_first_unconfirmed_reset_upstream_is_swallowed) {
    sink().device_added(200, 0);
    sink().device_added(202, 1);
    sink().device_added(201, 2);
    const pel::device_slots slots = m_node->slots();
    m_node->context.in_band_modulators = {slots[1].object.get(), slots[2].object.get()};
    auto homes = [&] { return m_node->context.log.homes; };

    sink().reset_upstream(0);
    EXPECT_TRUE(homes().empty());
    EXPECT_EQ(m_node->flags() & pel::node_flags::first_reset_upstream_pending, 0);
    sink().reset_upstream(0);
    sink().reset_upstream(1);
    using home = std::pair<IUnknown*, std::uint8_t>;
    EXPECT_EQ(homes(), (std::vector<home>{{slots[1].object.get(), 0}, {slots[1].object.get(), 1}}))
        << "only modulators in an in-band subnet";
}

// A home state: bit rate 512000, IF 70 MHz, power -12 (0xFFF4), enabled, bytes 11-13, the hub units.
std::array<std::uint8_t, 33> home_record(std::uint32_t hub_demodulator, std::uint32_t hub_modulator) {
    std::array<std::uint8_t, 33> r{};
    const std::uint8_t head[] = {0x00, 0x07, 0xD0, 0x00, 0x04, 0x2C, 0x1D,
                                 0x80, 0xFF, 0xF4, 0x01, 0x11, 0x22, 0x33};
    std::copy(std::begin(head), std::end(head), r.begin());
    for (int i = 0; i < 4; ++i) {
        r[14 + i] = static_cast<std::uint8_t>(hub_demodulator >> (24 - 8 * i));
        r[29 + i] = static_cast<std::uint8_t>(hub_modulator >> (24 - 8 * i));
    }
    return r;
}

class home_state_change : public node_events {
protected:
    static constexpr std::uint32_t outbound = 0x0A000001;
    static constexpr std::uint32_t inbound = 0x0A000002;

    void SetUp() override {
        node_events::SetUp();
        arrange_node();
    }
    // A fresh remote with a demodulator at 0 and a modulator in an in-band subnet at 4; the hub units.
    void arrange_node() {
        m_node = make_object<node_object>();
        sink().device_added(205, 0);
        sink().device_added(202, 4);
        m_node->context.in_band_modulators = {m_node->slots()[4].object.get()};
        m_outbound[2] = {m_hub_modulator, 200};
        m_inbound[5] = {m_hub_demodulator, 207};
        m_node->context.nodes = {{outbound, m_outbound}, {inbound, m_inbound}};
    }

    com_ptr<IUnknown> m_hub_modulator{make_object<device_stub>()->GetUnknown()};
    com_ptr<IUnknown> m_hub_demodulator{make_object<device_stub>()->GetUnknown()};
    pel::device_slots m_outbound;
    pel::device_slots m_inbound;
};

TEST_F(home_state_change, hands_the_switch_to_the_in_band_subnet) {
    const ULONG before = last_instance();
    sink().home_state_received(home_record(inbound, outbound).data());

    const switch_log& log = m_node->context.log;
    EXPECT_EQ(log.converted, std::vector<std::int64_t>{70'000'000});
    ASSERT_EQ(log.switches.size(), 1u);
    const pel::switch_request& request = log.switches[0];
    EXPECT_EQ(request.frequency, 10'070'000'000);
    EXPECT_EQ(request.bit_rate, 512000u);
    EXPECT_EQ(request.power, -120);
    EXPECT_TRUE(request.enable);
    EXPECT_EQ(request.extra, (std::array<std::uint8_t, 4>{202, 0x11, 0x22, 0x33}));
    EXPECT_EQ(request.hub_modulator.get(), m_hub_modulator.get());
    EXPECT_EQ(request.hub_demodulator.get(), m_hub_demodulator.get());
    EXPECT_EQ(m_node->context.finished_steps, 1);
    EXPECT_EQ(last_instance(), before) << "no status text";
}

TEST_F(home_state_change, a_remote_outside_in_band_subnets_changes_nothing_and_finishes) {
    m_node->context.in_band_modulators.clear();
    sink().home_state_received(home_record(0, 0).data());
    EXPECT_TRUE(m_node->context.log.switches.empty());
    EXPECT_EQ(m_node->context.finished_steps, 1);
}

TEST_F(home_state_change, failures_are_written_as_status_text_and_leave_the_step_open) {
    const std::u16string long_text(300, u'x');
    struct failure_case {
        const char* name;
        std::function<void()> arrange;
        std::array<std::uint8_t, 33> record;
        std::u16string text;
    };
    const failure_case cases[] = {
        {"no modulator on the remote", [this] { sink().device_removed(202, 4); },
         home_record(inbound, outbound), u"modulator not found on remote unit"},
        {"hub modulator address 0", nullptr, home_record(inbound, 0),
         u"no hub modulator associated with unit"},
        {"hub demodulator address 0", nullptr, home_record(0, outbound),
         u"no hub demodulator associated with unit"},
        {"no node at the hub modulator's address", nullptr, home_record(inbound, 0x0A000009),
         u"A node with the specified ip address does not exist!"},
        {"hub outbound unit without modulator", [this] { m_node->context.nodes[outbound] = m_inbound; },
         home_record(inbound, outbound), u"modulator not found on hub outbound unit"},
        {"hub inbound unit without demodulator", [this] { m_node->context.nodes[inbound] = m_outbound; },
         home_record(inbound, outbound), u"demodulator not found on hub inbound unit"},
        {"the modem site refuses the frequency",
         [this] { m_node->context.log.convert_result = E_INVALIDARG; }, home_record(inbound, outbound),
         u"The parameter is incorrect."},
        {"the in-band subnet refuses the switch",
         [this] { m_node->context.log.switch_result = E_ACCESSDENIED; }, home_record(inbound, outbound),
         u"Access is denied."},
        {"a long error text is cut with the line at 260 characters",
         [&] {
             m_node->context.log.convert_result = E_FAIL;
             m_node->context.log.convert_text = long_text;
         },
         home_record(inbound, outbound), long_text.substr(0, 260 - 25)},
    };
    for (const failure_case& c : cases) {
        arrange_node();
        if (c.arrange)
            c.arrange();
        const ULONG before = last_instance();
        sink().home_state_received(c.record.data());
        EXPECT_EQ(m_node->context.finished_steps, 0) << c.name;
        const std::vector<event_copy> events = logged_since(before);
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_TRUE(IsEqualGUID(events[0].kind, pel::status_text_kind)) << c.name;
        EXPECT_EQ(events[0].data, status_text_payload(u"homestate change failed: " + c.text))
            << c.name << ": " << text_of(events[0].data);
        expect_node_source(events[0], false);
    }
}

// The line holds 1020 characters; the event log link passes the first 1024 bytes of it.
TEST_F(node_events, status_text_holds_1020_characters) {
    const ULONG before = last_instance();
    {
        pel::status_text line(m_node->GetUnknown(), u"hub-1");
        line << std::u16string(1000, u'a') << std::u16string(50, u'b');
        EXPECT_EQ(line.text().size(), 1020u);
    }
    const std::vector<event_copy> events = logged_since(before);
    ASSERT_EQ(events.size(), 1u);
    bytes expected = status_text_payload(std::u16string(1000, u'a') + std::u16string(20, u'b'));
    expected.resize(1024);
    EXPECT_EQ(events[0].data, expected);
}

// A node object bound to a model node: the model's events reach it through its registration, which does
// not keep it alive; its last client reference takes it out of the node's sinks.
class bound_node : public node_events {
protected:
    static constexpr tarnwick::node_key key{'4', 0x0A000005};

    void SetUp() override {
        node_events::SetUp();
        tarnwick::timer::start_thread();
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        m_model_node = tarnwick::node::object::create(key, 1);
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            m_model_node->remove();
            for (tarnwick::node::object* node : m_other_nodes)
                node->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        tarnwick::timer::stop_thread();
        pel::set_device_factory(nullptr);
        node_events::TearDown();
    }
    std::size_t node_sinks() {
        tarnwick::model_guard lock;
        return m_model_node->sinks().sinks().size();
    }

    tarnwick::node::object* m_model_node = nullptr;
    std::vector<tarnwick::node::object*> m_other_nodes;
};

TEST_F(bound_node, model_events_reach_the_object_which_goes_with_its_last_client) {
    pel::CXolm* xolm = nullptr;
    pel::xolm_components::create(key, &xolm);
    ASSERT_NE(xolm, nullptr);
    EXPECT_EQ(node_sinks(), 1u);
    com_ptr<recording_sink> sink_object = make_object<recording_sink>();
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(xolm->FindConnectionPoint(IID_IXolmActivityEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink_object->GetUnknown(), &cookie), S_OK);
    point = nullptr;

    {
        tarnwick::model_guard lock;
        m_model_node->fire_poll_terminated();
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    ASSERT_EQ(sink_object->calls().size(), 1u);
    EXPECT_EQ(sink_object->calls()[0].method, "Disconnected");

    xolm->GetUnknown()->Release();
    EXPECT_EQ(node_sinks(), 0u);
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(m_model_node->component(), nullptr) << "the node's slot is empty";
    }
    {
        tarnwick::model_guard lock;
        m_model_node->fire_poll_terminated();
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(sink_object->calls().size(), 1u);
}

// The modem objects' stand-in: plain device objects; the modulators sit in an in-band subnet.
class stand_in_devices : public pel::device_factory {
public:
    com_ptr<IUnknown> create(pel::CXolm&, std::uint8_t, std::uint8_t device_type) override {
        com_ptr<IUnknown> made(make_object<device_stub>()->GetUnknown());
        if (pel::is_legacy_modulator(device_type))
            modulators.push_back(made.get());
        return made;
    }
    std::unique_ptr<pel::modulator_sites> sites(IUnknown* modulator) override {
        for (IUnknown* known : modulators)
            if (known == modulator)
                return std::make_unique<recording_sites>(log);
        return nullptr;
    }

    std::vector<IUnknown*> modulators;
    switch_log log;
};

// The node object's home-state change looks the hub units up in the model and makes their node objects.
TEST_F(bound_node, home_state_change_finds_the_hub_units_in_the_model) {
    stand_in_devices devices;
    pel::set_device_factory(&devices);
    {
        tarnwick::model_guard lock;
        m_model_node->set_name(u"remote-5");
        m_other_nodes.push_back(tarnwick::node::object::create({'4', 0x0A000006}, 1));
    }
    pel::CXolm* xolm = nullptr;
    pel::xolm_components::create(key, &xolm);
    const com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(xolm->GetUnknown());
    tarnwick::node::event_sink& events = *xolm;

    const ULONG before = last_instance();
    events.home_state_received(home_record(0x0A000006, 0x0A000006).data());
    ASSERT_EQ(devices.log.switches.size(), 1u);
    EXPECT_EQ(devices.log.switches[0].extra[0], 202);
    // The hub's node object is made for the look-up (and goes when it is done).
    ASSERT_GE(devices.modulators.size(), 2u);
    IUnknown* const hub_modulator = devices.log.switches[0].hub_modulator.get();
    EXPECT_NE(hub_modulator, devices.modulators[0]);
    EXPECT_NE(std::find(devices.modulators.begin(), devices.modulators.end(), hub_modulator),
              devices.modulators.end());
    EXPECT_NE(devices.log.switches[0].hub_demodulator.get(), nullptr);
    EXPECT_EQ(last_instance(), before);

    events.home_state_received(home_record(0x0A000006, 0x0A000009).data());
    const std::vector<event_copy> logged = logged_since(before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].data,
              status_text_payload(
                  u"homestate change failed: A node with the specified ip address does not exist!"));
    EXPECT_EQ(logged[0].source, u"remote-5");
}

} // namespace
