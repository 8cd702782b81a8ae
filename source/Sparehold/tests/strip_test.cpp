// The power strip drivers against snmpd playing both strip families on loopback addresses, and the strip
// poll and switching through the module: outlets made and stored, powers read, alarm counts, SETs.
#include "sparehold_testing.h"

#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/registry_key.h>
#include <win/registry.h>

#include <chrono>

namespace sparehold_test {
namespace {

using krx::testing::eventually;
using krx::testing::loopback_address;
using sparehold::make_power_strip;
using sparehold::power_strip;

// The raw states cover on, off and unknown for both families. Sentry 1, 10 and 3 are expected to
// read as on, 0, 11 and 2 as off, 9 and 12 as unknown (-1); APC 5 and 1 as on, 6 as off, 3 as
// unknown.
const char* const both =
    R"({"sentry": {"states": [1, 0, 9, 10, 11, 12, 3, 2]}, "apc": {"states": [5, 6, 3, 1]}})";

// Runs one port call and turns its failure into text to compare, "none" when nothing was thrown.
// An exception of another type passes through and fails the test. With set true, a missing range
// check would show up as a SET recorded by the agent.
std::string port_error(power_strip& strip, std::int32_t port, bool set) {
    try {
        if (set)
            strip.set_port(port, true);
        else
            strip.port_state(port);
    } catch (const error& e) {
        // The terminating null gives the text's length; the characters are then narrowed one by
        // one, which keeps ASCII texts whole and no others.
        WCHAR text[260];
        e.describe(text, 260);
        return std::string(text, text + std::char_traits<char16_t>::length(text));
    }
    return "none";
}

// The status a failed refresh carries, 0 when it succeeds. Errors of other types are not caught,
// so they fail the test instead of passing for a status.
int snmp_status(power_strip& strip) {
    try {
        strip.refresh();
    } catch (const sparehold::snmp_error& e) {
        return e.status;
    }
    return 0;
}

// Host address 1 to 254 of this process's own loopback block, in host order: no other process uses it.
std::uint32_t own_address(int host) {
    // The host bits of the network number are clear, so the OR just puts the host in.
    // loopback_address with the same number gives the same host as text, so an agent can be
    // started by text and reached by number.
    return krx::testing::own_loopback_block().network() | static_cast<std::uint32_t>(host);
}

// Widens byte by byte, which is right for ASCII such as a dotted address.
std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class strip_test : public sparehold_fixture {};

TEST_F(strip_test, both_drivers_decode_switch_and_check_ports_before_any_traffic) {
    strip_agent agent(loopback_address(2), both);
    auto sentry = make_power_strip(1, {agent.address(), "public", "private", 0});
    auto apc = make_power_strip(2, {agent.address(), "public", "private", 0});
    ASSERT_TRUE(sentry && apc);
    // Types 1 and 2 have drivers; the numbers on either side of them give a null pointer, not an
    // exception.
    EXPECT_EQ(make_power_strip(0, {agent.address(), "public", "private", 0}), nullptr);
    EXPECT_EQ(make_power_strip(3, {agent.address(), "public", "private", 0}), nullptr);
    // Before the first refresh every port is out of range, and nothing is sent.
    EXPECT_EQ(port_error(*sentry, 0, true), "Port out of range");
    EXPECT_EQ(sentry->port_count(), 0);

    // refresh returns the number of ports and fills the list that port_state reads; ports count
    // from 0.
    EXPECT_EQ(sentry->refresh(), 8);
    std::vector<std::int32_t> states;
    for (int port = 0; port < 8; ++port)
        states.push_back(sentry->port_state(port));
    EXPECT_EQ(states, (std::vector<std::int32_t>{1, 0, -1, 1, 0, -1, 1, 0}));
    EXPECT_EQ(apc->refresh(), 4);
    states.clear();
    for (int port = 0; port < 4; ++port)
        states.push_back(apc->port_state(port));
    EXPECT_EQ(states, (std::vector<std::int32_t>{1, 0, -1, 1}));
    // The numbers just outside 0 to 7. They go through set_port, so the empty list of SETs below
    // also proves that the refusal comes before any request.
    for (std::int32_t port : {-1, 8})
        EXPECT_EQ(port_error(*sentry, port, true), "Port out of range") << port;
    EXPECT_EQ(port_error(*apc, 4, false), "Port out of range");
    EXPECT_TRUE(agent.sets().empty());

    // Ports count from 0 but the last part of the OID from 1, so port 2 is written at index 3.
    // Both families take 1 for on and 2 for off.
    sentry->set_port(2, true);
    apc->set_port(2, false);
    EXPECT_EQ(agent.sets(), (std::vector<std::string>{"set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.3 1",
                                                      "set .1.3.6.1.4.1.318.1.1.4.4.2.1.3.3 2"}));
    // set_port leaves the list of the last refresh alone: port 2 still has its old unknown state
    // there (raw 9 and 3), while read_port asks the strip and gets the new one.
    EXPECT_EQ(sentry->port_state(2), -1);
    EXPECT_EQ(apc->port_state(2), -1);
    EXPECT_EQ(sentry->read_port(2), 1);
    EXPECT_EQ(apc->read_port(2), 0);

    // Fewer ports shorten the list; a port the strip no longer has reads as unknown.
    agent.set_state(R"({"sentry": {"states": [1, 1]}, "apc": null})");
    // This has to come before the refresh: the driver still holds eight ports, so port 5 is in
    // range and the request really goes to a strip that now has two.
    EXPECT_EQ(sentry->read_port(5), -1);
    EXPECT_EQ(sentry->refresh(), 2);
    EXPECT_EQ(sentry->port_count(), 2);
    // A strip without the PowerNet objects answers version 1 with an error.
    EXPECT_EQ(snmp_status(*apc), 2);

    // A port count no strip has is refused before anything is made for it.
    agent.set_state(R"({"sentry": {"states": [1], "count": 2000000}, "apc": {"states": [1], "count": 257}})");
    // The agent gives one state but claims far more ports, so the refusal must rest on the claimed
    // count. Without an exception refused stays empty and the comparison fails.
    for (power_strip* strip : {sentry.get(), apc.get()}) {
        std::string refused;
        try {
            strip->refresh();
        } catch (const error& e) {
            WCHAR text[260];
            e.describe(text, 260);
            refused = std::string(text, text + std::char_traits<char16_t>::length(text));
        }
        EXPECT_EQ(refused, "The power strip reports more ports than a strip can have.");
    }
    // A refused refresh keeps the list of the last good one, here the two ports read before.
    EXPECT_EQ(sentry->port_count(), 2);
}

// The simulated modems' agent given the strip tables: its GETBULK and version 1 serve both drivers.
TEST_F(strip_test, the_simulated_agent_plays_both_families) {
    const std::string sentry = "1.3.6.1.4.1.1718.3.2.";
    const std::string apc = "1.3.6.1.4.1.318.1.1.4.4.";
    // The Sentry objects are the port count (3), the states in column 10 (5, 8 and 6, expected as
    // on, unknown and off) and column 11, which takes the SET. The APC objects are the count (2)
    // and the states in column 3 (1 and 6), the same column its SETs go to.
    krx::testing::peer_process agent("modemagent", {"--port",
                                                    std::to_string(strip_agent::port()),
                                                    "--modem",
                                                    loopback_address(20) + "/public/private",
                                                    "--quiet",
                                                    "--object",
                                                    sentry + "2.1.9.1.1=i:3",
                                                    "--object",
                                                    sentry + "3.1.10.1.1.1=i:5",
                                                    "--object",
                                                    sentry + "3.1.10.1.1.2=i:8",
                                                    "--object",
                                                    sentry + "3.1.10.1.1.3=i:6",
                                                    "--object",
                                                    sentry + "3.1.11.1.1.1=i:0",
                                                    "--object",
                                                    apc + "1.0=i:2",
                                                    "--object",
                                                    apc + "2.1.3.1=i:1",
                                                    "--object",
                                                    apc + "2.1.3.2=i:6"});
    // The agent prints this line once it can answer; a refresh sent earlier could time out. rfind
    // with position 0 tests for the prefix.
    ASSERT_EQ(agent.read_line().rfind("ready", 0), 0u);
    auto sentry3 = make_power_strip(1, {own_address(20), "public", "private", 0});
    auto powernet = make_power_strip(2, {own_address(20), "public", "private", 0});
    EXPECT_EQ(sentry3->refresh(), 3);
    EXPECT_EQ(
        (std::vector<std::int32_t>{sentry3->port_state(0), sentry3->port_state(1), sentry3->port_state(2)}),
        (std::vector<std::int32_t>{1, -1, 0}));
    EXPECT_EQ(powernet->refresh(), 2);
    EXPECT_EQ((std::vector<std::int32_t>{powernet->port_state(0), powernet->port_state(1)}),
              (std::vector<std::int32_t>{1, 0}));
    sentry3->set_port(0, true);
    EXPECT_EQ(sentry3->read_port(0), 1);
}

TEST_F(strip_test, a_silent_strip_times_out_with_its_own_status) {
    auto silent = make_power_strip(1, {own_address(63), "public", "private", 0});
    auto began = std::chrono::steady_clock::now();
    // No agent plays host 63. The time has a lower bound alone: it shows that the driver waited
    // before giving up, and a slow machine cannot fail it.
    EXPECT_EQ(snmp_status(*silent), -5);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1900));
}

TEST_F(strip_test, the_poll_makes_and_stores_outlets_reads_powers_and_keeps_the_alarm_count) {
    // Both families answer at first, so that snmpd has started both handlers before the test times them.
    strip_agent agent(loopback_address(3),
                      R"({"sentry": {"states": [1, 0, 1, 1, 0, 0, 1, 0]}, "apc": {"states": [1]}})");
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    // The sink is advised before the first poll can end: the strip is made inside the module lock.
    auto sink = make_object<event_sink>();
    com_ptr<IRedundancyStrip> strip;
    {
        sparehold::module_guard lock;
        strip = create_strip(top.get(), agent.address(), POWER_STRIP_TYPE_SENTRY3);
        sink->advise(strip.get(), IID_IAlarmStatusEvents);
        sink->advise(strip.get(), IID_IRedundancyOutletEvents);
    }
    // The count leaves its initial -1 when the first poll ends, and that poll makes the outlets,
    // so they can be asked for from here on.
    ASSERT_TRUE(sink->wait_for("alarm 0"));
    auto outlets = outlets_of(strip.get());
    ASSERT_EQ(outlets.size(), 8u);
    std::vector<LONG> powers;
    for (const auto& outlet : outlets) {
        REDUNDANCY_OUTLET_INFO info{};
        outlet->GetInfo(&info);
        powers.push_back(info.Power);
    }
    // Power 1 is on and 2 is off, so the states 1, 0, 1, 1, 0, 0, 1, 0 become 1, 2, 1, 1, 2, 2, 1,
    // 2.
    EXPECT_EQ(powers, (std::vector<LONG>{1, 2, 1, 1, 2, 2, 1, 2}));
    // Port 7 is the last of the eight; its key shows that the poll stored the outlets without a
    // Save. The cast to CContainer works because the object lives in this process.
    krx::registry::_key stored;
    EXPECT_NO_THROW(
        stored.open(HKEY_LOCAL_MACHINE,
                    (std::u16string(sparehold::module_key_path) + u"\\Containers\\" +
                     sparehold::number_text(static_cast<sparehold::CContainer*>(top.get())->m_binding) +
                     u"\\Strips\\" + wide(loopback_address(3)) + u"\\Outlets\\7")
                        .c_str(),
                    KEY_READ));
    // Powers set by the poll fire nothing.
    for (const auto& line : sink->lines())
        EXPECT_EQ(line.rfind("power", 0), std::string::npos) << line;

    // Power on and off reach the strip as SETs and come back as power events.
    EXPECT_EQ(outlets[1]->SetPower(TRUE), S_OK) << error_text();
    // The activity goes to 4 while the switch is under way and back to 0 after it; the power event
    // carries the new state.
    EXPECT_TRUE(sink->wait_for("activity 1 4"));
    EXPECT_TRUE(sink->wait_for("activity 1 0"));
    EXPECT_TRUE(sink->wait_for("power 1 1"));
    EXPECT_EQ(outlets[0]->SetPower(FALSE), S_OK) << error_text();
    EXPECT_TRUE(sink->wait_for("power 0 2"));
    EXPECT_EQ(agent.sets(), (std::vector<std::string>{"set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.2 1",
                                                      "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2"}));
    // Switched after the list of SETs was compared, so that list holds exactly the two before it.
    EXPECT_EQ(outlets[7]->SetPower(TRUE), S_OK);

    // More ports: the next poll adds outlets; a type change polls at once. An erring strip is 1.
    agent.set_state(R"({"sentry": {"states": [1, 0, 1, 1, 0, 0, 1, 0, 1, 1]}, "apc": null})");
    REDUNDANCY_STRIP_SETTINGS settings{POWER_STRIP_TYPE_APC, const_cast<LPWSTR>(u"strip"),
                                       const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private")};
    // The line "alarm 0" of the first poll is still recorded and would satisfy the second wait
    // below at once. Clearing before SetSettings also makes sure that no event of the new poll is
    // lost.
    sink->clear();
    ASSERT_EQ(strip->SetSettings(&settings), S_OK);
    ASSERT_TRUE(sink->wait_for("alarm 1")) << ::testing::PrintToString(sink->lines());
    EXPECT_EQ(alarm_count(strip.get()), 1);
    // Back to the family the agent still plays, now with ten states: the poll clears the alarm and
    // adds ports 8 and 9 to the eight outlets.
    settings.Type = POWER_STRIP_TYPE_SENTRY3;
    ASSERT_EQ(strip->SetSettings(&settings), S_OK);
    ASSERT_TRUE(sink->wait_for("alarm 0"));
    EXPECT_EQ(outlets_of(strip.get()).size(), 10u);
}

TEST_F(strip_test, changed_communities_of_a_strip_serve_its_next_request) {
    strip_agent agent(loopback_address(6), R"({"sentry": {"states": [1, 1]}, "apc": null})");
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    auto sink = make_object<event_sink>();
    com_ptr<IRedundancyStrip> strip;
    {
        sparehold::module_guard lock;
        strip = create_strip(top.get(), agent.address(), POWER_STRIP_TYPE_SENTRY3);
        sink->advise(strip.get(), IID_IAlarmStatusEvents);
    }
    ASSERT_TRUE(sink->wait_for("alarm 0"));
    auto outlets = outlets_of(strip.get());
    ASSERT_EQ(outlets.size(), 2u);
    // The same type: no new poll, but the next SET goes with the new write community, which the agent
    // ignores, and then with the right one again.
    REDUNDANCY_STRIP_SETTINGS settings{POWER_STRIP_TYPE_SENTRY3, const_cast<LPWSTR>(u"strip"),
                                       const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"stale")};
    ASSERT_EQ(strip->SetSettings(&settings), S_OK);
    EXPECT_NE(outlets[0]->SetPower(FALSE), S_OK);
    // The agent records the SETs it accepts, so a request with the stale community leaves nothing
    // here.
    EXPECT_TRUE(agent.sets().empty());
    settings.WriteCommunity = const_cast<LPWSTR>(u"private");
    ASSERT_EQ(strip->SetSettings(&settings), S_OK);
    EXPECT_EQ(outlets[0]->SetPower(FALSE), S_OK) << error_text();
    // One entry: the refused SET was not kept and sent again later.
    EXPECT_EQ(agent.sets(), (std::vector<std::string>{"set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2"}));
}

TEST_F(strip_test, a_strip_that_stops_answering_goes_back_to_unknown) {
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    auto sink = make_object<event_sink>();
    com_ptr<IRedundancyStrip> strip;
    {
        // The agent lives in this block alone. The wait at its end lets the first poll finish
        // while the strip still answers, which takes the count from -1 to 0; the later fall back
        // to -1 is then a change that fires an event.
        strip_agent agent(loopback_address(4), R"({"sentry": null, "apc": {"states": [1, 2]}})");
        {
            sparehold::module_guard lock;
            strip = create_strip(top.get(), agent.address(), POWER_STRIP_TYPE_APC);
            sink->advise(strip.get(), IID_IAlarmStatusEvents);
        }
        ASSERT_TRUE(sink->wait_for("alarm 0"));
    }
    REDUNDANCY_STRIP_SETTINGS settings{POWER_STRIP_TYPE_SENTRY3, const_cast<LPWSTR>(u"strip"),
                                       const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private")};
    // The changed type makes the module poll at once, and now nobody answers. That gives -1,
    // unknown, where a strip that answers with an error gives 1.
    ASSERT_EQ(strip->SetSettings(&settings), S_OK);
    ASSERT_TRUE(sink->wait_for("alarm -1"));
    com_ptr<IAlarmStatus> status = strip.as<IAlarmStatus>();
    LONG count = 0;
    EXPECT_EQ(status->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, -1);
}

} // namespace
} // namespace sparehold_test
