// The MOKA unit against a simulated MOKA unit on loopback: its reports through the real receiver and
// dispatcher, the acknowledgement it sends, its position and events, and WriteData with its registry
// record.
#include "free_port.h"
#include "own_address.h"
#include "unit_fakes.h"

#include <moka.h>
#include <unit_factory.h>

#include <xolm/core/dispatcher.h>
#include <xolm/core/event.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/core/unsolicited_receiver.h>
#include <xolm/unit/udp_socket.h>

#include <win/text.h>
#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/combaseapi.h>
#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace units_test;

const std::uint32_t unit_address = xolm_test::own_host(0x09); // host 9
const std::string unit = xolm_test::own_text(9);
constexpr DWORD long_wait = 60000;

// The program's next line that starts with wanted; empty at the end of its output.
std::string line_starting(krx::testing::peer_process& p, const std::string& wanted) {
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line()) {
        if (line.rfind(wanted, 0) == 0)
            return line;
    }
    return {};
}

// The module's registry key under the test's scratch root.
void set_up_module_key() {
    const char* root = std::getenv("KRX_ROOT");
    ASSERT_NE(root, nullptr);
    const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
    krx::registry::_key system;
    system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    system.set_value(krx::registry::install_path_value, path.c_str());
    krx::registry::set_module_name(u"PEL");
}

// The unit's key under the module's.
std::u16string moka_key() {
    return u"moka\\" + krx::platform::to_utf16(xolm_test::own_text(9));
}

std::u16string registry_text(const WCHAR* key_path, const WCHAR* value) {
    krx::registry::_key key;
    krx::registry::open_module_key(key, key_path);
    std::u16string text;
    key.query_value(value, text);
    return text;
}

class moka_unit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    void SetUp() override {
        set_up_module_key();
        tarnwick::timer::start_thread();
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(2000);
        tarnwick::settings::set_base_port(
            xolm_test::free_base_port({unit_address}, xolm_test::base_port_use::receiver));
        m_receiver.start();
        ASSERT_TRUE(krx::testing::eventually(
            [&] { return m_receiver.bound_port() == tarnwick::settings::base_port(); }));
        m_sim = std::make_unique<krx::testing::peer_process>(
            "unitsim",
            std::vector<std::string>{"--base-port", std::to_string(tarnwick::settings::base_port()), "--moka",
                                     unit + "/7"});
        ASSERT_FALSE(line_starting(*m_sim, "ready").empty());

        std::u16string name = u"east";
        MOKA_DATA data{name.data(), 7, unit_address, 0xFFFFFF00};
        m_declared = pel::make_unit_factory()->create_moka(data);
        m_unit = static_cast<pel::CMoka*>(m_declared);
        m_unit->Release(); // the com_ptr holds it now
        m_gps = advise(m_unit.get(), IID_IGpsEvents, m_sink->GetUnknown());
        m_moka = advise(m_unit.get(), IID_IMokaEvents, m_sink->GetUnknown());
    }
    void TearDown() override {
        if (m_unit)
            m_unit->withdraw();
        m_sim->write_line("quit");
        m_sim.reset();
        m_receiver.stop();
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::timer::stop_thread();
    }

    // Has the simulated unit send a command's datagram and waits until its handling has ended.
    void sim(const std::string& command) {
        const std::uint64_t before = m_receiver.delivered();
        ASSERT_TRUE(m_sim->write_line(command));
        ASSERT_FALSE(line_starting(*m_sim, "sent").empty());
        ASSERT_TRUE(krx::testing::eventually([&] { return m_receiver.delivered() > before; }));
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    void set_position(const std::string& values) {
        ASSERT_TRUE(m_sim->write_line("position " + unit + " " + values));
        ASSERT_FALSE(line_starting(*m_sim, "ok position").empty());
    }

    tarnwick::unsolicited_receiver m_receiver{tarnwick::dispatch_unsolicited, 20ms};
    std::unique_ptr<krx::testing::peer_process> m_sim;
    pel::declared_unit* m_declared = nullptr;
    com_ptr<pel::CMoka> m_unit;
    com_ptr<recording_sink> m_sink = make_object<recording_sink>();
    DWORD m_gps = 0;
    DWORD m_moka = 0;
};

TEST_F(moka_unit, a_new_position_in_wire_order_fires_gps_data_then_status_an_equal_one_nothing) {
    com_ptr<IGpsSource> source;
    ASSERT_EQ(m_unit->QueryInterface(IID_IGpsSource, source.put_void()), S_OK);
    GPS_DATA position{};
    EXPECT_EQ(source->GetGpsData(&position), S_FALSE);
    ASSERT_NE(m_gps, 0u);
    ASSERT_NE(m_moka, 0u);

    set_position("1 2 3 4");
    sim("report " + unit + " 0,3,66");
    // Coming alive with an element 0: the acknowledgement holds one block of command 16, no payload.
    const std::string received = line_starting(*m_sim, "recv");
    EXPECT_EQ(received.substr(received.rfind(' ') + 1), "004301100000");

    std::vector<std::string> calls = m_sink->calls();
    std::sort(calls.begin(), calls.end());
    // Longitude came first on the wire; the records hold Latitude first.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnGpsData 2 1 3 4", "OnStatusChanged 0 2 1 3 4"}));
    ASSERT_EQ(m_unit->GetGpsData(&position), S_OK);
    EXPECT_EQ(position.Latitude, 2);
    EXPECT_EQ(position.Longitude, 1);
    EXPECT_EQ(m_unit->network_id, 7u);

    sim("report " + unit + " 66");
    EXPECT_EQ(m_sink->calls().size(), 2u);

    set_position("1 2 3 5");
    sim("report " + unit + " 66");
    calls = m_sink->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"OnGpsData 2 1 3 4", "OnGpsData 2 1 3 5",
                                               "OnStatusChanged 0 2 1 3 4", "OnStatusChanged 0 2 1 3 5"}));
    EXPECT_EQ(m_sink->last_source(), static_cast<IUnknown*>(static_cast<IMoka*>(m_unit.get())));
}

TEST_F(moka_unit, offline_time_out_reports_minus_one_and_keeps_the_position) {
    set_position("10 20 30 40");
    sim("report " + unit + " 66");
    MOKA_STATUS status{};
    ASSERT_EQ(m_unit->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Alarms, 0);
    m_unit->on_timer(pel::liveness_timer);
    ASSERT_EQ(m_unit->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Alarms, -1);
    EXPECT_EQ(status.Latitude, 20);
    GPS_DATA position{};
    EXPECT_EQ(m_unit->GetGpsData(&position), S_FALSE);
}

TEST_F(moka_unit, write_data_keeps_the_address_and_saves_the_record) {
    EXPECT_EQ(registry_text(moka_key().c_str(), u"Name"), u"east");
    EXPECT_EQ(registry_text(moka_key().c_str(), u"SubnetMask"), u"255.255.255.0");
    EXPECT_EQ(registry_text(moka_key().c_str(), u"NetworkId"), u"7");

    std::u16string name = u"west";
    MOKA_DATA moved{name.data(), 9, unit_address + 1, 0xFFFF0000};
    EXPECT_TRUE(FAILED(m_unit->WriteData(&moved)));
    MOKA_DATA data{};
    ASSERT_EQ(m_unit->ReadData(&data), S_OK);
    EXPECT_EQ(std::u16string(data.Name), u"east");
    EXPECT_EQ(data.NetworkId, 7u);
    CoTaskMemFree(data.Name);

    moved.IpAddress = unit_address;
    ASSERT_EQ(m_unit->WriteData(&moved), S_OK);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(m_sink->calls(), std::vector<std::string>{"OnDataChanged west 9 4294901760"});
    ASSERT_EQ(m_unit->ReadData(&data), S_OK);
    EXPECT_EQ(std::u16string(data.Name), u"west");
    CoTaskMemFree(data.Name);
    EXPECT_EQ(registry_text(moka_key().c_str(), u"Name"), u"west");
    EXPECT_EQ(registry_text(moka_key().c_str(), u"SubnetMask"), u"255.255.0.0");
    EXPECT_EQ(registry_text(moka_key().c_str(), u"NetworkId"), u"9");
}

TEST_F(moka_unit, a_second_unit_at_the_address_gets_no_handler_and_writes_no_record) {
    std::u16string name = u"twin";
    MOKA_DATA data{name.data(), 7, unit_address, 0};
    EXPECT_THROW(pel::make_unit_factory()->create_moka(data), error);
    EXPECT_EQ(registry_text(moka_key().c_str(), u"Name"), u"east");
}

} // namespace
