// The RT3180 unit against a simulated unit on host 61 of its own loopback block: the first report makes it
// alive and registers it (the request byte for byte, the MAC and name of the reply), element 0 asks for
// acknowledgement, faulty heartbeats fault it, the offline time-out and the auto-home timer on the test
// clock, the parameter refresh and writes, and settings stored before a silent unit fails the call.
#include "fake_unit.h"
#include "own_address.h"
#include "unit_fakes.h"

#include <rt3180_unit.h>

#include <xolm/core/event.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>

#include <krx/platform/test_clock.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/text.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace units_test;
using bytes = std::vector<std::uint8_t>;
namespace RT3180 = tarnwick::parameters::RT3180;

// 0x3D is 61, so this is the number behind own_text(61), the text form handed to the simulator;
// the two have to stay in step.
const std::uint32_t unit_address = xolm_test::own_host(0x3D); // host 61

// What the unit asks of its devices, as lines.
std::mutex g_log_lock;
// Guarded by g_log_lock, because the timer thread and the test's own thread can both add lines
// while a test polls.
std::vector<std::string> g_log;

void note(std::string line) {
    std::lock_guard hold(g_log_lock);
    g_log.push_back(std::move(line));
}

// The exchange empties the log under the same lock that reads it, so no line falls between the
// two. Each comparison covers only what was noted since the previous take.
std::vector<std::string> take_log() {
    std::lock_guard hold(g_log_lock);
    return std::exchange(g_log, {});
}

// A device that notes its alarm announcements and home requests.
class fake_device : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IPersist>,
                    public pel::rt3180::device {
public:
    BEGIN_COM_MAP(fake_device)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    IUnknown* identity() noexcept override { return GetUnknown(); }
    std::uint32_t device_address() const noexcept override { return address; }
    void set_alive(bool value) override { is_alive = value; }
    bool alive() const noexcept override { return is_alive; }
    void set_alarm_count(int count) override { own = count; }
    // A dead device reports -1 whatever its own count is: with own at 3 and is_alive false the
    // answer is -1, and 3 comes back once it is alive.
    int alarm_count() const noexcept override { return !is_alive || own < 0 ? -1 : own; }
    void post_alarm_count_changed(int count) override { note(label() + " alarm " + std::to_string(count)); }
    void status_element(std::span<const std::uint8_t>) override {}
    void parameters_refreshed() override {}
    void unit_name_changed() override {}
    void fire_data_changed() override {}
    void send_home_request(bool confirm) override { note(label() + " home " + std::to_string(confirm)); }
    void load(HKEY) override {}
    void save(HKEY) const override {}
    void save() const override {}
    pel::rt3180::device_record record() const override {
        pel::rt3180::device_record r;
        // The label depends on address, so make_fake has to set the address before the unit asks
        // for a record.
        r.name = label() == "mod" ? u"Mod" : u"Demod";
        return r;
    }
    void restore(const pel::rt3180::device_record&) override {}
    void bind_links(IBindCtx*) noexcept override {}
    void unbind_links() noexcept override {}
    bool searchable() const noexcept override { return false; }
    void clear_name() override {}
    void release() noexcept override {}

    // Address 1 is the modulator, and every other value counts as the demodulator, including the
    // initial 0.
    std::string label() const { return address == 1 ? "mod" : "demod"; }

    std::uint32_t address = 0;
    bool is_alive = false;
    int own = 0;
};

// CreateInstance takes no arguments, so the address is set afterwards. The returned reference
// pairs a counted IUnknown with a plain device pointer; the counted half has to keep the object
// alive once the local pointer goes.
pel::rt3180::device_ref make_fake(pel::rt3180::device_host&, std::u16string_view, std::uint32_t address) {
    auto device = make_object<fake_device>();
    device->address = address;
    return pel::rt3180::device_ref(com_ptr<IUnknown>(device->GetUnknown()), device.get());
}

class test_manager : public tarnwick::manager {
public:
    // The third faulty heartbeat in a row raises the fault;
    // faulty_heartbeats_fault_the_unit_at_the_debounce counts its reports by this value.
    std::uint32_t heartbeat_debounce() const override { return 3; }
};

class rt3180_unit : public ::testing::Test {
protected:
    // One pool serves the whole suite, so a test that takes blocks has to give them back before
    // the next one runs.
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    // The order matters: registry root, manager and settings first, then a simulator that has said
    // it is ready, then the hooks, and only then the unit that uses them all.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with a fixture that is only partly built.
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"PEL");

        tarnwick::set_manager(&m_manager);
        // These two settings bound how long a request to a silent unit lasts, so the tests that
        // use "mode * silent" take their running time from them.
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(300);
        // Reports come to the server socket at host 1 and BasePort; the unit's command port is BasePort + 3
        // on its address.
        tarnwick::settings::set_base_port(m_server.port());
        // Built here and not as a plain member because its arguments need the port that m_server
        // was given.
        m_sim.emplace("unitsim",
                      std::vector<std::string>{"--base-port", std::to_string(m_server.port()), "--server",
                                               xolm_test::own_text(1), "--rt3180", xolm_test::own_text(61)});
        ASSERT_TRUE(line_came("ready"));
        // Differs from the "old name" stored below, so a test can tell a name learnt from the
        // reply from the one the unit started with.
        command("name " + xolm_test::own_text(61) + " west gate");
        command("mac " + xolm_test::own_text(61) + " 001122334455");

        tarnwick::timer::start_thread();
        // Set before the unit is created, so that the devices it makes are fakes. The hook is
        // static and outlives the fixture, which is why TearDown resets it.
        pel::RT3180_unit::set_device_maker(make_fake);
        // Both kinds of event end in the same log as the device lines, so the tests can check
        // their order relative to each other.
        pel::RT3180_unit::set_redundancy_events(
            [](bool fault, IMoniker*) { note(fault ? "OnFaultDetected" : "OnDeviceStatusChanged"); });
        CComObject<pel::RT3180_unit>* raw = nullptr;
        ASSERT_EQ(CComObject<pel::RT3180_unit>::CreateInstance(&raw), S_OK);
        // CreateInstance returns an object with a reference count of zero; this pointer takes the
        // first reference.
        m_unit = com_ptr<pel::RT3180_unit>(raw);
        RT3180_DATA data{};
        data.Name = const_cast<WCHAR*>(u"old name");
        data.IpAddress = unit_address;
        data.SubnetMask = 0xFFFFFF00;
        data.HeartBeatEnabled = 1;
        // In milliseconds: it appears as 60 s, 0x3c, in registration_blocks, and the offline test
        // advances by one millisecond more than this.
        data.AutoHomeStateTimeout = 60000;
        m_unit->initialise(data, true, u"Mod", u"Demod");
        m_sink = make_object<recording_sink>();
        // advise returns 0 when the connection could not be made, so any other cookie means that
        // the sink is connected.
        ASSERT_NE(advise(m_unit.get(), IID_IAlarmStatusEvents, m_sink->GetUnknown()), 0u);
        // Drops whatever initialise and the connection noted, so each test starts with an empty
        // log.
        take_log();
    }

    // Timers stop and queued events drain while the unit, the sink and the manager still exist.
    // The unit goes before the hooks and the manager it may call.
    void TearDown() override {
        // Null when SetUp failed before the unit was created.
        if (m_unit)
            m_unit->stop_timers();
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        tarnwick::timer::stop_thread();
        m_unit.reset();
        pel::RT3180_unit::set_device_maker({});
        pel::RT3180_unit::set_redundancy_events({});
        // The global pointer refers to a member of this fixture and would dangle once the fixture
        // is destroyed.
        tarnwick::set_manager(nullptr);
        // The bindings are shared by the whole process and each test uses the same address, so one
        // left behind would make a later test see a binding it did not cause.
        tarnwick::mac_bindings::clear();
    }

    // Reads until the wanted line or an empty one, which ends the search with false. Lines passed
    // on the way are lost: a "recv" line that comes before the wanted one can no longer be found
    // by next_request.
    bool line_came(const std::string& wanted) {
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line())
            if (line == wanted)
                return true;
        return false;
    }
    // The asserts return from this helper only; the calling test goes on with its failure
    // recorded.
    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        // The simulator answers with the first word of the command: "name <address> west gate" has
        // to bring "ok name". A command without a space is echoed whole, since find then gives
        // npos.
        ASSERT_TRUE(line_came("ok " + line.substr(0, line.find(' '))));
    }
    // The bytes (hex) of the next request the simulated unit received on its command port.
    std::string next_request() {
        // The rfind at position 0 tests for a line that starts with "recv ", and " command "
        // leaves out what arrived on other ports. The hex text is whatever follows the last space.
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line())
            if (line.rfind("recv ", 0) == 0 && line.find(" command ") != std::string::npos)
                return line.substr(line.rfind(' ') + 1);
        // Not valid hex, so it can equal no expected request, and a failed comparison shows
        // plainly that nothing came.
        return "(none)";
    }

    // Has the simulated unit send a report of the elements and hands it to the unit.
    void report(const std::string& elements) {
        command("report " + xolm_test::own_text(61) + " " + elements);
        // The report really travels through the server socket, but the unit gets it by a direct
        // call on this thread, so the effects of receive are in place when report returns.
        const auto datagram = m_server.receive();
        ASSERT_TRUE(datagram);
        // Lives only to the end of this function and its add_ref keeps nothing, so the unit must
        // be done with it when receive returns.
        bytes_datagram received(*datagram);
        m_unit->receive(0, 0, received);
    }

    // Sink calls are delivered from a queue, so it has to drain before they are read. The list is
    // never cleared: later expectations in a test repeat the earlier lines.
    std::vector<std::string> drained_sink_calls() {
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        return m_sink->calls();
    }

    // Moving the clock alone starts nothing; the wake makes the timer thread look at the new time.
    // The call does not wait for the timers' work, so the tests poll with until.
    void advance(int milliseconds) {
        m_clock.advance(std::chrono::milliseconds(milliseconds));
        tarnwick::timer::wake();
    }
    // Waits up to 10 s for the condition.
    template <class Condition>
    bool until(Condition&& condition) {
        // 1000 rounds of 10 ms in real time, not on the test clock. The condition is tried before
        // the first sleep, so one that already holds costs no wait.
        for (int i = 0; i < 1000; ++i) {
            if (condition())
                return true;
            Sleep(10);
        }
        return false;
    }
    // Takes the first noted line equal to wanted out of the log; empty when there is none yet.
    std::string take_log_matching(const std::string& wanted) {
        // One lock covers the search and the erase. The other lines stay in place, which lets a
        // test check the rest with take_log afterwards.
        std::lock_guard hold(g_log_lock);
        for (auto it = g_log.begin(); it != g_log.end(); ++it)
            if (*it == wanted) {
                g_log.erase(it);
                return wanted;
            }
        return {};
    }

    std::u16string registry_value(const char16_t* name) {
        krx::registry::_key key;
        const std::u16string path = u"rt3180\\" + krx::platform::to_utf16(xolm_test::own_text(61));
        krx::registry::open_module_key(key, path.c_str());
        std::u16string value;
        key.query_value(name, value);
        return value;
    }

    // Members are destroyed in reverse order, so the manager, the clock and the server outlast the
    // unit and the sink declared after them.
    test_manager m_manager;
    krx::platform::test_clock m_clock;
    xolm_test::fake_unit m_server{1};
    std::optional<krx::testing::peer_process> m_sim;
    com_ptr<pel::RT3180_unit> m_unit;
    com_ptr<recording_sink> m_sink;
};

// 28, 27 (2500 ms / 250), 31 (60 s), 20 (not masked), 11.
const std::string registration_blocks = "1c00001b00010a1f00040000003c14000200000b0000";

TEST_F(rt3180_unit, the_first_report_makes_it_alive_and_registers_it_with_the_mac_and_name_of_the_reply) {
    // 7 is none of the expected answers, so the -1 below must have been written by the call.
    LONG count = 7;
    ASSERT_EQ(m_unit->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, -1);

    report("4");
    EXPECT_EQ(next_request(), "004305" + registration_blocks);
    EXPECT_TRUE(m_unit->alive);
    ASSERT_EQ(m_unit->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    RT3180_STATUS status{};
    ASSERT_EQ(m_unit->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Alarms, 0);

    RT3180_DATA data{};
    ASSERT_EQ(m_unit->ReadData(&data), S_OK);
    EXPECT_EQ(std::u16string(data.Name), u"west gate");
    // ReadData allocates the name for its caller, who has to free it with CoTaskMemFree after each
    // successful read.
    CoTaskMemFree(data.Name);
    EXPECT_EQ(registry_value(u"Name"), u"west gate");
    {
        // The guard is held for as long as the reference into the map and its iterator are in use;
        // the block ends before the drain below, so no other thread is kept waiting.
        tarnwick::mac_bindings::guard lock;
        const auto& by_node = tarnwick::mac_bindings::by_node();
        const auto found = by_node.find(tarnwick::node_key{':', unit_address});
        ASSERT_NE(found, by_node.end());
        EXPECT_EQ(found->second, (tarnwick::mac_address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    }

    // Each object went from -1 to 0, after the heartbeat's first sign of life; the first alive change
    // sends no home request.
    EXPECT_EQ(drained_sink_calls(), std::vector<std::string>{"AlarmCountChanged 0"});
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"OnDeviceStatusChanged", "mod alarm 0", "demod alarm 0"}));

    // Element 0 asks for registration with acknowledgement: block 16 first.
    report("0");
    // The acknowledged form puts 100000 in front of the same blocks, and the third byte goes from
    // 05 to 06.
    EXPECT_EQ(next_request(), "004306100000" + registration_blocks);
}

// Under a flood every block of the pool is held by datagrams whose work items wait for the module lock; a
// registration that waited for a block with that lock held stalled them all for the pool's wait (and the
// server's stop behind them), then failed with "all bufferes in use".
TEST_F(rt3180_unit, a_registration_waiting_for_a_pool_block_leaves_the_lock_and_goes_on_when_one_comes_back) {
    tarnwick::mcm::buffer_pool& pool = tarnwick::mcm::buffer_pool::process();
    std::vector<tarnwick::mcm::buffer_ref> held;
    // A zero wait makes an empty pool show at once as an empty reference. Every block taken stays
    // in held, so the registration below finds none free.
    for (auto block = pool.try_acquire(std::chrono::milliseconds(0)); !block.empty();
         block = pool.try_acquire(std::chrono::milliseconds(0)))
        held.push_back(std::move(block));
    // Without a single block held, the registration would not have to wait and the test would
    // prove nothing.
    ASSERT_FALSE(held.empty());

    // The steps of report() are spelled out here because its receive call would block this thread,
    // which has to give the blocks back.
    command("report " + xolm_test::own_text(61) + " 4");
    const auto datagram = m_server.receive();
    ASSERT_TRUE(datagram);
    bytes_datagram received(*datagram);
    // Captures received by reference. The future is declared later and so destroyed first, and the
    // destructor of a future from std::async waits for its task, so the datagram outlasts the
    // call.
    auto registering = std::async(std::launch::async, [&] { m_unit->receive(0, 0, received); });

    // The unit answers calls while its registration waits for a block.
    LONG count = -1;
    // A count of 0 proves two things: the unit is already alive, and its lock is free although the
    // registration has not finished.
    ASSERT_TRUE(until([&] { return m_unit->GetAlarmCount(&count) == S_OK && count == 0; }));
    // A wait of zero only asks for the state: the registration must still be waiting, or the count
    // above was read too late to show anything.
    EXPECT_NE(registering.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // Destroying the references returns the blocks to the pool, which lets the registration go on.
    held.clear();
    // get waits for the thread and rethrows what receive threw there, so a registration that gave
    // up would show here.
    EXPECT_NO_THROW(registering.get());
    EXPECT_EQ(next_request(), "004305" + registration_blocks);
    RT3180_DATA data{};
    ASSERT_EQ(m_unit->ReadData(&data), S_OK);
    EXPECT_EQ(std::u16string(data.Name), u"west gate");
    CoTaskMemFree(data.Name);
}

TEST_F(rt3180_unit, a_demodulator_alarm_is_announced_on_the_demodulator_and_the_unit_only) {
    // Registers the unit first, so that the alarm is the only change left for the later steps to
    // see.
    report("4");
    ASSERT_NE(next_request(), "(none)");
    EXPECT_EQ(drained_sink_calls(), std::vector<std::string>{"AlarmCountChanged 0"});
    take_log();

    command("group " + xolm_test::own_text(61) + " 49 00000100"); // "Rx IF Unlock Alarm"
    report("66,67,68");
    // The leading 0 belongs to the first report, as the sink's list is cumulative. Only the 1 is
    // new, from the single bit set in group 49.
    EXPECT_EQ(drained_sink_calls(), (std::vector<std::string>{"AlarmCountChanged 0", "AlarmCountChanged 1"}));
    // The modulator has no line here: its own count did not change.
    EXPECT_EQ(take_log(), std::vector<std::string>{"demod alarm 1"});
    // The same report again changes nothing.
    report("66,67,68");
    EXPECT_EQ(drained_sink_calls().size(), 2u);
    EXPECT_EQ(take_log(), std::vector<std::string>{});
}

TEST_F(rt3180_unit, faulty_heartbeats_fault_the_unit_at_the_debounce) {
    report("4");
    ASSERT_NE(next_request(), "(none)");
    // The first heartbeat is seen: a status change.
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"OnDeviceStatusChanged", "mod alarm 0", "demod alarm 0"}));

    command("group " + xolm_test::own_text(61) + " 4 00010000");
    // With a debounce of 3 the first two faulty reports must stay quiet, and the third gives the
    // one fault line.
    report("4,66");
    report("4,66");
    EXPECT_EQ(take_log(), std::vector<std::string>{});
    report("4,66");
    EXPECT_EQ(take_log(), std::vector<std::string>{"OnFaultDetected"});

    // The alarm went away: healthy again.
    command("group " + xolm_test::own_text(61) + " 4 00000000");
    // A single healthy report ends the fault; the debounce applies only on the way into it.
    report("4,66");
    EXPECT_EQ(take_log(), std::vector<std::string>{"OnDeviceStatusChanged"});
    ULONG health = 0;
    ASSERT_EQ(m_unit->GetStatus(&health), S_OK);
    // GetStatus answers 2 for a healthy heartbeat, against the 0 that the configuration test sees
    // once the heartbeat is off.
    EXPECT_EQ(health, 2u);
}

TEST_F(rt3180_unit, the_offline_time_out_announces_minus_one_once_per_object_then_the_home_requests) {
    report("4");
    ASSERT_NE(next_request(), "(none)");
    EXPECT_EQ(drained_sink_calls(), std::vector<std::string>{"AlarmCountChanged 0"});
    take_log();

    // No heartbeat within HeartbeatTimeout: a fault.
    advance(10251);
    ASSERT_TRUE(until([&] { return !take_log_matching("OnFaultDetected").empty(); }));

    // The offline time-out: -1 once per object and a home request with Confirm 0.
    advance(190001 - 10251);
    ASSERT_TRUE(until([&] {
        // The timer thread changes alive, so it is read under the unit's own lock.
        pel::RT3180_unit::ObjectLock lock(m_unit.get());
        return !m_unit->alive;
    }));
    EXPECT_EQ(drained_sink_calls(),
              (std::vector<std::string>{"AlarmCountChanged 0", "AlarmCountChanged -1"}));
    // The fault line was already taken out above, so this is exactly what going offline adds, with
    // the home request ahead of the announcements.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"mod home 0", "mod alarm -1", "demod alarm -1"}));

    // AutoHomeStateTimeout later: the home request with Confirm 1.
    advance(60001);
    ASSERT_TRUE(until([&] { return !take_log_matching("mod home 1").empty(); }));
    EXPECT_EQ(drained_sink_calls().size(), 2u);
    EXPECT_EQ(take_log(), std::vector<std::string>{});
}

TEST_F(rt3180_unit, a_refresh_reads_three_requests_and_a_silent_unit_keeps_the_cache) {
    // Two bits are set in the value, which is where the alarm count of 2 further down comes from.
    command("group * 4 00010010");
    bytes data(180, 0);
    // Runs the call on another thread and waits for its result. It is used again below, when the
    // simulator no longer answers.
    const auto read = [&] {
        return std::async(std::launch::async, [&] { return m_unit->ReadDeviceParameters(data.data(), 180); })
            .get();
    };
    ASSERT_EQ(read(), S_OK);
    // The three requests are compared as text, so the order of the groups within each one is part
    // of what is checked.
    EXPECT_EQ(next_request(), "004305080002000008000200010800020002080002000408000200"
                              "07");
    EXPECT_EQ(next_request(), "004304080002002008000200220800020023080002002"
                              "1");
    EXPECT_EQ(next_request(), "004304080002003008000200320800020033080002003"
                              "1");
    // The merged record: the model number of group 0 and the unit alarms of group 4.
    EXPECT_EQ(std::string(data.begin() + 7, data.begin() + 13), "RT3180");
    LONG count = 0;
    ASSERT_EQ(m_unit->GetAlarmCount(&count), S_OK);
    // No report was sent in this test, so the successful refresh alone took the count from the -1
    // of a silent unit to 2.
    EXPECT_EQ(count, 2);

    // A write to the modulator through its unit: the request's block, then the cache.
    RT3180::modulator written;
    // The flag is at byte 12 and the value begins two bytes later, at 14, which is also where the
    // cache is compared below.
    written.bytes[12] = 0x02; // "Tx Frequency" present
    const std::uint32_t frequency = 1000000;
    std::memcpy(written.bytes + 12 + 2, &frequency, 4);
    const HRESULT hr = std::async(std::launch::async, [&] {
                           // The caller holds the unit's lock around write_parameters, and locks
                           // and unlocks on the same thread.
                           m_unit->Lock();
                           const HRESULT result = m_unit->write_parameters(1, written.bytes, 42);
                           m_unit->Unlock();
                           return result;
                       }).get();
    ASSERT_EQ(hr, S_OK);
    // 1000000 is 0x000F4240. It goes out high byte first, as the 000f4240 after 0800, while the
    // record and the cache keep it in the host's order.
    ASSERT_TRUE(line_came("model " + xolm_test::own_text(61) + " write 34 0800000f42400000"));
    EXPECT_EQ(std::memcmp(m_unit->cache().modulator.bytes + 14, &frequency, 4), 0);

    command("mode * silent");
    const RT3180::parameter_cache before = m_unit->cache();
    EXPECT_NE(read(), S_OK);
    // The whole cache is compared byte by byte, so a failed refresh may not leave even a partly
    // merged group behind.
    EXPECT_EQ(std::memcmp(&before, &m_unit->cache(), sizeof before), 0);
}

TEST_F(rt3180_unit, settings_are_stored_before_a_silent_unit_fails_the_call) {
    command("mode * silent");
    RT3180_DATA data{};
    data.Name = const_cast<WCHAR*>(u"east gate");
    data.IpAddress = unit_address;
    data.HeartBeatEnabled = 0;
    data.AutoHomeStateTimeout = 60000;
    const HRESULT hr = std::async(std::launch::async, [&] { return m_unit->WriteData(&data); }).get();
    // The call fails because nothing answers, yet the checks below find the new values both in the
    // registry and in the unit's own data.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(registry_value(u"HeartBeatEnabled"), u"false");
    EXPECT_EQ(registry_value(u"Name"), u"east gate");
    RT3180_DATA read{};
    ASSERT_EQ(m_unit->ReadData(&read), S_OK);
    EXPECT_EQ(read.HeartBeatEnabled, 0u);
    EXPECT_EQ(std::u16string(read.Name), u"east gate");
    CoTaskMemFree(read.Name);

    data.IpAddress = unit_address + 1;
    // A unit's address is fixed: data that carry another one are refused.
    EXPECT_EQ(m_unit->WriteData(&data), DISP_E_EXCEPTION);
}

TEST_F(rt3180_unit, replace_takes_the_failed_unit_offline_and_only_rt3180_units_are_compatible) {
    report("4");
    ASSERT_NE(next_request(), "(none)");
    com_ptr<pel::RT3180_unit> spare(pel::RT3180_unit::create(unit_address + 1));
    // create returns a reference of its own and the pointer added a second; this gives back the
    // first, so that spare alone owns the unit.
    spare->Release();
    EXPECT_EQ(spare->IsCompatible(static_cast<IRedundantDevice*>(m_unit.get())), S_OK);
    ASSERT_EQ(spare->Replace(static_cast<IRedundantDevice*>(m_unit.get())), S_OK);
    LONG count = 0;
    ASSERT_EQ(m_unit->GetAlarmCount(&count), S_OK);
    // Replace is called on the spare but acts on the unit passed to it, which now counts as
    // offline, as after a time-out.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(drained_sink_calls(),
              (std::vector<std::string>{"AlarmCountChanged 0", "AlarmCountChanged -1"}));
}

// Little-endian fields and counted texts, as the backup stream holds them.
struct stream_bytes {
    // Each call returns the object itself, so a record is written as one chain in field order.
    stream_bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // Low byte first; u32 builds on it, so 60000, which is 0xEA60, becomes 60 EA 00 00.
    stream_bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    stream_bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The count is in UTF-16 units, with no terminator: "Mod" gives 03 00 4D 00 6F 00 64 00, and
    // an empty text is just 00 00.
    stream_bytes& text(const std::u16string& t) {
        u16(static_cast<std::uint16_t>(t.size()));
        for (const char16_t c : t)
            u16(c);
        return *this;
    }
    bytes data;
};

TEST_F(rt3180_unit, the_backup_record_matches_its_bytes_and_restores) {
    const bytes expected = stream_bytes{}
                               .text(u"old name")
                               .u32(0xFFFFFF00)
                               .u32(0)
                               .u8(0x00) // heartbeat on
                               .u32(60000)
                               .u32(0)
                               .u8(0x00) // modulator present
                               .text(u"Mod")
                               .text(u"")
                               .text(u"")
                               .u8(0xFF)
                               .u32(0)
                               .text(u"Demod")
                               .text(u"")
                               .text(u"")
                               .u8(0xFF)
                               .u32(0)
                               .u8(0xFF)
                               .u8(0xFF)
                               .data;
    com_ptr<IStream> stream;
    // TRUE makes the stream own its memory, so the handle fetched below is locked and unlocked but
    // never freed here.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    {
        // The scope ends the writer before the memory behind the stream is read.
        com::stream_writer out(stream.get());
        m_unit->backup_record(out);
    }
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.get(), &block), S_OK);
    const auto* start = static_cast<const std::uint8_t*>(GlobalLock(block));
    // Only the length of the expected record is compared, as the global block can be larger than
    // the data written to it.
    EXPECT_EQ(bytes(start, start + expected.size()), expected);
    GlobalUnlock(block);

    // Read back into a unit of another address, with the modulator flag clear: no modulator sub-record.
    bytes receive_only =
        stream_bytes{}.text(u"rx").u32(0xFFFF0000).u32(7).u8(0xFF).u32(0).u32(3).u8(0x01).data;
    const bytes demodulator =
        stream_bytes{}.text(u"D").text(u"").text(u"").u8(0x00).u32(2).u8(0xFF).u8(0x00).data;
    receive_only.insert(receive_only.end(), demodulator.begin(), demodulator.end());
    com_ptr<IStream> input;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, input.put()), S_OK);
    ASSERT_EQ(input->Write(receive_only.data(), static_cast<ULONG>(receive_only.size()), nullptr), S_OK);
    // Writing leaves the stream's position at its end; the reader has to start from the beginning.
    ASSERT_EQ(input->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    com_ptr<pel::RT3180_unit> restored(pel::RT3180_unit::create(unit_address + 2));
    restored->Release();
    {
        com::stream_reader in(input.get());
        restored->restore_record(in);
    }
    EXPECT_FALSE(restored->mod_enabled());
    RT3180_DATA data{};
    ASSERT_EQ(restored->ReadData(&data), S_OK);
    EXPECT_EQ(std::u16string(data.Name), u"rx");
    EXPECT_EQ(data.SubnetMask, 0xFFFF0000u);
    EXPECT_EQ(data.NetworkId, 7u);
    EXPECT_EQ(data.HeartBeatEnabled, 0u);
    EXPECT_EQ(data.FipsRate, 3);
    CoTaskMemFree(data.Name);
    // A receive-only unit: one contained device, no modulator to enumerate, the demodulator still.
    LONG count = 0;
    ASSERT_EQ(restored->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    // Releases each device and then the enumerator itself, so the pointer passed in is dead
    // afterwards and the next call fills it anew.
    const auto enumerated = [](IEnumUnknown* devices) {
        std::size_t n = 0;
        for (IUnknown* device = nullptr; devices->Next(1, &device, nullptr) == S_OK; ++n)
            device->Release();
        devices->Release();
        return n;
    };
    IEnumUnknown* devices = nullptr;
    ASSERT_EQ(restored->EnumModulators(&devices), S_OK);
    EXPECT_EQ(enumerated(devices), 0u);
    ASSERT_EQ(restored->EnumDemodulators(&devices), S_OK);
    EXPECT_EQ(enumerated(devices), 1u);
    ASSERT_EQ(m_unit->EnumModulators(&devices), S_OK);
    EXPECT_EQ(enumerated(devices), 1u);
    IKwsModule* module = nullptr;
    EXPECT_EQ(m_unit->GetKwsModule(&module), E_UNEXPECTED);
}

TEST_F(rt3180_unit, a_created_unit_writes_its_whole_record_and_loads_it_back) {
    RT3180_DATA data{};
    data.Name = const_cast<WCHAR*>(u"north");
    data.FipsRate = 5;
    data.NetworkId = 9;
    data.IpAddress = 0x0A010203;
    data.SubnetMask = 0xFFFFFF00;
    data.HeartBeatEnabled = 1;
    data.AutoHomeStateTimeout = 30000;
    // Returns a unit whose record is already in the registry; the test owns the reference and
    // gives it back on its last line.
    pel::declared_unit* created = pel::create_rt3180_unit(data);
    ASSERT_NE(created, nullptr);
    auto* unit = static_cast<pel::RT3180_unit*>(created);
    unit->disconnect_handler();

    krx::registry::_key key;
    krx::registry::open_module_key(key, u"rt3180\\10.1.2.3");
    // The registry holds every value as text, numbers and flags included, so they are compared as
    // strings.
    const struct {
        const char16_t* name;
        const char16_t* text;
    } values[] = {{u"Name", u"north"},
                  {u"SubnetMask", u"255.255.255.0"},
                  {u"NetworkId", u"9"},
                  {u"HeartBeatEnabled", u"true"},
                  {u"AutoHomeStateTimeout", u"30000"},
                  {u"FipsRate", u"5"},
                  {u"ModEnabled", u"true"}};
    for (const auto& v : values) {
        std::u16string text;
        key.query_value(v.name, text);
        EXPECT_EQ(text, v.text) << krx::platform::to_utf8(v.name);
    }
    // Both device sub-keys: a key without "demodulator" would not load at the next start.
    for (const char16_t* sub_key : {u"modulator", u"demodulator"}) {
        krx::registry::_key sub;
        EXPECT_NO_THROW(sub.open(key.get(), sub_key, KEY_READ)) << krx::platform::to_utf8(sub_key);
    }

    // A second object for the same address, filled only from the key, so every value read below
    // must have come through the registry.
    com_ptr<pel::RT3180_unit> loaded(pel::RT3180_unit::create(0x0A010203));
    loaded->Release();
    loaded->load_record(key);
    RT3180_DATA read{};
    ASSERT_EQ(loaded->ReadData(&read), S_OK);
    EXPECT_EQ(std::u16string(read.Name), u"north");
    EXPECT_EQ(read.FipsRate, 5);
    EXPECT_EQ(read.NetworkId, 9u);
    EXPECT_EQ(read.SubnetMask, 0xFFFFFF00u);
    EXPECT_EQ(read.HeartBeatEnabled, 1u);
    EXPECT_EQ(read.AutoHomeStateTimeout, 30000u);
    CoTaskMemFree(read.Name);
    // Takes the unit's record back before the last reference goes.
    unit->withdraw_record();
    created->identity()->Release();
}

TEST_F(rt3180_unit, loading_a_configuration_first_drops_the_mac_binding_and_the_heartbeat) {
    report("4");
    ASSERT_NE(next_request(), "(none)");
    // Takes the guard for each call on its own, so the lock is not held while LoadConfiguration
    // changes the bindings.
    const auto bound = [] {
        tarnwick::mac_bindings::guard lock;
        return tarnwick::mac_bindings::by_node().count(tarnwick::node_key{':', unit_address}) != 0;
    };
    ASSERT_TRUE(bound());
    // An empty stream holds no configuration: the load fails after the unit let its binding go.
    com_ptr<IStream> empty;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, empty.put()), S_OK);
    EXPECT_TRUE(FAILED(m_unit->LoadConfiguration(empty.get())));
    EXPECT_FALSE(bound());
    // The heartbeat is switched off in the stored settings too, and stays off although the load
    // failed.
    EXPECT_EQ(registry_value(u"HeartBeatEnabled"), u"false");
    ULONG health = 7;
    ASSERT_EQ(m_unit->GetStatus(&health), S_OK);
    EXPECT_EQ(health, 0u);
    EXPECT_EQ(m_unit->SaveConfiguration(nullptr), E_POINTER);
}

TEST_F(rt3180_unit, stored_configurations_are_forwarded_with_their_name_checks) {
    com_ptr<IUnitConfig> config;
    EXPECT_EQ(m_unit->CreateConfiguration(u"spare", nullptr), E_POINTER);
    // A name that leads out of the folder through ".." is refused, and the output pointer stays
    // empty.
    EXPECT_TRUE(FAILED(m_unit->CreateConfiguration(u"..\\outside", config.put())));
    EXPECT_FALSE(config);
    IUnknown* enumerator = nullptr;
    EXPECT_EQ(m_unit->EnumConfigurations(&enumerator), E_NOTIMPL);
    // The null check comes before the E_NOTIMPL answer.
    EXPECT_EQ(m_unit->EnumConfigurations(nullptr), E_POINTER);
}

} // namespace
