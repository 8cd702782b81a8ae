// The RT3180 and RT3180A records' walkers: requests in the records' orders and sizes as modemagent logs
// them, decode by position, the SET and change payloads of edited copies against bytes written by hand,
// and the alarm-status payload of the unit's alarm list.
#include "own_modem.h"
#include <event_records.h>
#include <rt3180_modem.h>

#include <mibdevice/rt3180_records.h>

#include <foundation/error.h>
#include <krx/snmp/session.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mibdevice {
namespace {

using namespace std::chrono_literals;
using krx::snmp::binding;
using krx::snmp::syntax;

constexpr std::uint32_t enterprise = 4242;

std::string e(const std::string& arcs) {
    return "1.3.6.1.4.1.4242." + arcs;
}

using krx::testing::free_udp_port;

// The words of a modemagent request line that carry a binding: "OID=VALUE".
std::vector<std::string> logged_bindings(const std::string& line) {
    std::vector<std::string> bindings;
    std::istringstream words(line);
    std::string word;
    while (words >> word)
        if (word.rfind("1.3.6.", 0) == 0 && word.find('=') != std::string::npos)
            bindings.push_back(word);
    return bindings;
}

std::vector<std::string> logged_names(const std::string& line) {
    std::vector<std::string> names;
    for (const auto& b : logged_bindings(line))
        names.push_back(b.substr(0, b.find('=')));
    return names;
}

class Rt3180Agent : public ::testing::Test {
protected:
    void start(const char* model) {
        m_port = free_udp_port();
        m_agent = std::make_unique<krx::testing::peer_process>(
            "modemagent", std::vector<std::string>{"--port", std::to_string(m_port), "--modem", modem_text(),
                                                   "--enterprise", std::to_string(enterprise), "--model",
                                                   model, "--read", "r", "--write", "w"});
        ASSERT_EQ(m_agent->read_line(), "ready " + std::to_string(m_port) + " 1");
        m_to = {modem_address(), m_port, "r", "w", 1, 3000ms};
    }

    const identifiers m_ids{enterprise};
    std::uint16_t m_port = 0;
    std::unique_ptr<krx::testing::peer_process> m_agent;
    krx::snmp::session m_session;
    krx::snmp::target m_to;
};

struct full_case {
    std::size_t size;
    std::string first, last;
};

template <class Unit, class Modulator, class Demodulator>
void check_requests(Rt3180Agent& test, krx::snmp::session& session, const krx::snmp::target& to,
                    krx::testing::peer_process& agent, const identifiers& ids, const std::string& arc,
                    std::size_t demodulator_status, const full_case (&full)[3]) {
    // The status poll: the unit's list, then the modulator's, then the demodulator's, in one GET.
    std::vector<binding> status;
    append_requests<Unit>(status_walk, status, ids);
    const std::size_t modulator_at = status.size();
    append_requests<Modulator>(status_walk, status, ids);
    const std::size_t demodulator_at = status.size();
    append_requests<Demodulator>(status_walk, status, ids);
    ASSERT_EQ(session.get(to, status).status, 0);
    const auto logged = logged_names(agent.read_line());
    ASSERT_EQ(logged.size(), 23u + 15 + demodulator_status);
    EXPECT_EQ(modulator_at, 23u);
    EXPECT_EQ(demodulator_at, 38u);
    EXPECT_EQ(logged[0], e(arc + ".1.1.1.2.0"));   // unitTemperature
    EXPECT_EQ(logged[1], e(arc + ".1.2.1.2.0"));   // modemRFBand
    EXPECT_EQ(logged[2], e(arc + ".1.3.2.1.2.0")); // the first alarm word
    EXPECT_EQ(logged[22], e(arc + ".1.3.2.1.22.0"));
    EXPECT_EQ(logged[23], e(arc + ".1.2.3.1.0"));    // txFrequency
    EXPECT_EQ(logged[29], e(arc + ".1.2.3.20.0"));   // txCarrierState after txPowerLevel
    EXPECT_EQ(logged[38], e(arc + ".1.2.4.1.0"));    // rxFrequency
    EXPECT_EQ(logged.back(), e(arc + ".1.3.3.5.0")); // rxEbNo

    std::vector<binding> requests[3];
    append_requests<Unit>(full_walk, requests[0], ids);
    append_requests<Modulator>(full_walk, requests[1], ids);
    append_requests<Demodulator>(full_walk, requests[2], ids);
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const auto reply = session.get(to, requests[n]);
        ASSERT_EQ(reply.status, 0);
        // The agent's table has every object, with the syntax of its field.
        for (const auto& b : reply.bindings)
            EXPECT_TRUE(b.type == syntax::integer || b.type == syntax::octet_string)
                << krx::snmp::to_string(b.name);
        const auto names = logged_names(agent.read_line());
        ASSERT_EQ(names.size(), full[n].size);
        EXPECT_EQ(names.front(), e(full[n].first));
        EXPECT_EQ(names.back(), e(full[n].last));
    }
    (void)test;
}

TEST_F(Rt3180Agent, rt3180_requests_go_out_in_the_records_orders_and_sizes) {
    start("rt3180");
    const full_case full[3] = {{77, "28.1.1.1.1.0", "28.1.3.2.1.22.0"},
                               {28, "28.1.2.3.2.0", "28.1.3.2.2.9.0"},
                               {40, "28.1.2.4.2.0", "28.1.3.3.5.0"}};
    check_requests<RT3180_unit_variables, RT3180_modulator_variables, RT3180_demodulator_variables>(
        *this, m_session, m_to, *m_agent, m_ids, "28", 23, full);
}

TEST_F(Rt3180Agent, rt3180a_requests_go_out_in_the_records_orders_and_sizes) {
    start("rt3180a");
    const full_case full[3] = {{82, "47.1.1.1.1.0", "47.1.3.2.1.22.0"},
                               {28, "47.1.2.3.2.0", "47.1.3.2.2.9.0"},
                               {42, "47.1.2.4.2.0", "47.1.3.3.5.0"}};
    check_requests<RT3180A_unit_variables, RT3180A_modulator_variables, RT3180A_demodulator_variables>(
        *this, m_session, m_to, *m_agent, m_ids, "47", 25, full);
}

TEST_F(Rt3180Agent, a_full_poll_fills_the_records_from_the_agents_values) {
    start("rt3180a");
    // Objects of the agent's own: a 12-character serial number, a 40-character firmware revision, a
    // short circuit id, the two receive settings of the async port and a negative frequency offset.
    m_agent.reset();
    m_agent = std::make_unique<krx::testing::peer_process>(
        "modemagent",
        std::vector<std::string>{"--port",       std::to_string(m_port),
                                 "--modem",      modem_text(),
                                 "--enterprise", std::to_string(enterprise),
                                 "--model",      "rt3180a",
                                 "--read",       "r",
                                 "--write",      "w",
                                 "--object",     e("47.1.1.1.1.0") + "=s:SN1234567890",
                                 "--object",     e("47.1.1.3.1.0") + "=s:" + std::string(40, 'F'),
                                 "--object",     e("47.1.6.4.1.0") + "=s:ABC",
                                 "--object",     e("47.1.2.7.15.0") + "=i:7",
                                 "--object",     e("47.1.2.7.16.0") + "=i:11",
                                 "--object",     e("47.1.2.7.14.0") + "=i:2",
                                 "--object",     e("47.1.3.3.3.0") + "=i:-1500",
                                 "--object",     e("47.1.2.4.2.0") + "=i:4"});
    ASSERT_EQ(m_agent->read_line(), "ready " + std::to_string(m_port) + " 1");

    RT3180A_unit_variables unit;
    std::memset(&unit, 'x', sizeof unit);
    unit.unitStatus = 9;
    std::vector<binding> request;
    append_requests<RT3180A_unit_variables>(full_walk, request, m_ids);
    auto reply = m_session.get(m_to, request);
    ASSERT_EQ(reply.status, 0);
    std::size_t index = 0;
    decode(full_walk, unit, reply.bindings, index);
    EXPECT_EQ(index, 82u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.unitSerialNumber), 9), "SN1234567");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.firmwareRevision), 37), std::string(37, 'F'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.unitCircuitID), 24),
              "ABC" + std::string(21, '\0'));
    EXPECT_EQ(unit.aupcAsyncRxBaudRate, 7);
    EXPECT_EQ(unit.aupcAsyncRxFormat, 11);
    EXPECT_EQ(unit.aupcAsyncTxFormat, 2);
    EXPECT_EQ(unit.aupcLocalEnable, 0);
    EXPECT_EQ(unit.unitStatus, 9); // no object
    // The padding after the serial number and the firmware revision is no field's.
    EXPECT_EQ(reinterpret_cast<const char*>(&unit)[13], 'x');
    EXPECT_EQ(reinterpret_cast<const char*>(&unit)[115], 'x');
    m_agent->read_line();

    RT3180A_demodulator_variables demodulator{};
    request.clear();
    append_requests<RT3180A_demodulator_variables>(full_walk, request, m_ids);
    reply = m_session.get(m_to, request);
    ASSERT_EQ(reply.status, 0);
    index = 0;
    decode(full_walk, demodulator, reply.bindings, index);
    EXPECT_EQ(demodulator.rxModeFraming, 4); // field 0 is the first binding
    EXPECT_EQ(demodulator.rxFrequencyOffset, -1500);
}

binding value(syntax type, std::int64_t number, std::string octets = {}) {
    binding b;
    b.type = type;
    b.number = number;
    b.octets = std::move(octets);
    return b;
}

TEST(Rt3180Walkers, decode_takes_each_binding_by_position_with_the_fields_syntax) {
    struct decode_case {
        const char* what;
        binding reply; // for unitSerialNumber (9 bytes) and unitTemperature (int), the same binding
        std::string text;
        std::int32_t number;
    };
    const std::vector<decode_case> cases{
        {"octet string", value(syntax::octet_string, 0, "ab"), std::string("ab\0\0\0\0\0\0\0", 9), 7},
        {"long text cut", value(syntax::octet_string, 0, "SN1234567890"), "SN1234567", 7},
        {"exactly the width", value(syntax::octet_string, 0, "123456789"), "123456789", 7},
        {"integer", value(syntax::integer, -12), std::string(9, '\0'), -12},
        {"gauge", value(syntax::gauge32, 99), std::string(9, '\0'), 7},
        {"no such object", value(syntax::no_such_object, 0), std::string(9, '\0'), 7},
        {"no such instance", value(syntax::no_such_instance, 0), std::string(9, '\0'), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RT3180_unit_variables unit;
        std::memset(&unit, 'x', sizeof unit);
        unit.unitTemperature = 7;
        std::vector<binding> reply(77, c.reply);
        std::size_t index = 0;
        decode(full_walk, unit, reply, index);
        EXPECT_EQ(index, 77u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.unitSerialNumber), 9), c.text);
        EXPECT_EQ(unit.unitTemperature, c.number);
        EXPECT_EQ(std::memcmp(&unit.unitStatus, "xxxx", 4), 0);
    }

    // A short reply: the ints past its end keep their values, the texts are emptied.
    RT3180_unit_variables unit{};
    unit.unitAlarmFPGADCMNotLocked = 1;
    std::memcpy(unit.unitCircuitID, "LINK", 4);
    std::vector<binding> reply{value(syntax::octet_string, 0, "S")};
    std::size_t index = 0;
    decode(full_walk, unit, reply, index);
    EXPECT_EQ(unit.unitAlarmFPGADCMNotLocked, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.unitCircuitID), 24), std::string(24, '\0'));
}

TEST(Rt3180Walkers, status_decode_runs_one_index_over_unit_modulator_and_demodulator) {
    RT3180A_unit_variables unit{};
    RT3180A_modulator_variables modulator{};
    RT3180A_demodulator_variables demodulator{};
    std::vector<binding> reply;
    for (int n = 0; n < 63; ++n)
        reply.push_back(value(syntax::integer, n + 1));
    std::size_t index = 0;
    decode(status_walk, unit, reply, index);
    decode(status_walk, modulator, reply, index);
    decode(status_walk, demodulator, reply, index);
    EXPECT_EQ(index, 63u);
    EXPECT_EQ(unit.unitTemperature, 1);
    EXPECT_EQ(unit.modemRFBand, 2);
    EXPECT_EQ(unit.unitAlarmFPGADCMNotLocked, 23);
    EXPECT_EQ(modulator.txFrequency, 24);
    EXPECT_EQ(modulator.txPowerLevel, 29);
    EXPECT_EQ(modulator.txScrambler, 0);
    EXPECT_EQ(modulator.txAlarmIntfNoDataActivity, 38);
    EXPECT_EQ(demodulator.rxFrequency, 39);
    EXPECT_EQ(demodulator.rxDescrambler, 0);
    EXPECT_EQ(demodulator.rxAlarmCompositePwrExceeds20dBc, 58);
    EXPECT_EQ(demodulator.rxEbNo, 63);
}

std::vector<change_entry> as_entries(const std::vector<change_span>& spans) {
    std::vector<change_entry> entries;
    for (const auto& s : spans)
        entries.push_back({s.old_value, s.new_value});
    return entries;
}

std::vector<std::uint8_t> payload(std::uint32_t device, UNIT_TYPE type,
                                  const std::vector<change_span>& spans) {
    std::uint8_t buffer[parameters_payload_max];
    const auto size = build_parameters_payload(buffer, device, type, as_entries(spans));
    return {buffer, buffer + size};
}

TEST(Rt3180Walkers, payloads_of_the_worked_writes) {
    // An unchanged RT3180A unit: the header and 43 zero flags.
    RT3180A_unit_variables unit{};
    std::vector<std::uint8_t> expected{0, 0, 0, 0, 5, 0, 0, 0};
    expected.resize(51, 0);
    EXPECT_EQ(payload(0, unit_rt3180a, change_entries(unit, unit)), expected);

    // txFrequency 1000000 -> 1000500 on either model's modulator: only the model byte differs.
    RT3180A_modulator_variables m_old{}, m_new{};
    m_old.txFrequency = 1000000;
    m_new.txFrequency = 1000500;
    expected = {1, 0, 0, 0, 5, 0, 0, 0};
    expected.resize(expected.size() + 12, 0);
    for (std::uint8_t b : {0x01, 0x40, 0x42, 0x0F, 0x00, 0x34, 0x44, 0x0F, 0x00})
        expected.push_back(b);
    expected.resize(expected.size() + 7, 0);
    ASSERT_EQ(expected.size(), 36u);
    EXPECT_EQ(payload(1, unit_rt3180a, change_entries(m_old, m_new)), expected);
    RT3180_modulator_variables r_old{}, r_new{};
    r_old.txFrequency = 1000000;
    r_new.txFrequency = 1000500;
    expected[4] = 3;
    EXPECT_EQ(payload(1, unit_rt3180, change_entries(r_old, r_new)), expected);

    // Every member changed: the sizes of the largest payloads.
    RT3180_unit_variables u_old{}, u_new;
    std::memset(&u_new, 1, sizeof u_new);
    EXPECT_EQ(payload(0, unit_rt3180, change_entries(u_old, u_new)).size(), 397u);
    RT3180A_unit_variables a_new;
    std::memset(&a_new, 1, sizeof a_new);
    EXPECT_EQ(payload(0, unit_rt3180a, change_entries(unit, a_new)).size(), 451u);
    RT3180_demodulator_variables d_old{}, d_new;
    std::memset(&d_new, 1, sizeof d_new);
    EXPECT_EQ(payload(2, unit_rt3180, change_entries(d_old, d_new)).size(), 206u);
    EXPECT_EQ(payload(2, unit_rt3180, change_entries(d_old, d_old)).size(), 30u);
}

TEST_F(Rt3180Agent, writes_send_the_changed_members_of_the_write_set) {
    start("rt3180a");
    RT3180A_unit_variables old_record{}, new_record{};
    std::memcpy(old_record.unitCircuitID, "ABC", 3);
    std::memcpy(new_record.unitCircuitID, "ABD", 3);
    // Outside the write set: nothing goes out for them.
    new_record.unitTemperature = 40;
    new_record.unitAlarmPower5V = 1;
    new_record.unitStatus = 3;
    std::memcpy(new_record.firmwareRevision, "2.0", 3);
    std::vector<binding> set;
    compare_and_set(old_record, new_record, set, m_ids);
    ASSERT_EQ(m_session.set(m_to, set).status, 0);
    auto logged = logged_bindings(m_agent->read_line());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], e("47.1.6.4.1.0") + "=x:414244" + std::string(42, '0'));

    // The circuit id's change entry: both whole arrays.
    const auto bytes = payload(0, unit_rt3180a, change_entries(old_record, new_record));
    ASSERT_EQ(bytes.size(), 51u + 48);
    // firmwareNextReboot, the two clock texts, then the circuit id.
    std::vector<std::uint8_t> entry{1, 'A', 'B', 'C'};
    entry.resize(25, 0);
    entry.insert(entry.end(), {'A', 'B', 'D'});
    entry.resize(49, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 11, bytes.begin() + 60), entry);

    // The async port's receive settings go out under their own identifiers.
    old_record = new_record;
    new_record.aupcAsyncRxBaudRate = 8;
    new_record.aupcAsyncRxFormat = 6;
    set.clear();
    compare_and_set(old_record, new_record, set, m_ids);
    ASSERT_EQ(m_session.set(m_to, set).status, 0);
    logged = logged_bindings(m_agent->read_line());
    EXPECT_EQ(logged, (std::vector<std::string>{e("47.1.2.7.15.0") + "=i:8", e("47.1.2.7.16.0") + "=i:6"}));

    // An unchanged record still sends a SET, without bindings.
    set.clear();
    compare_and_set(new_record, new_record, set, m_ids);
    EXPECT_TRUE(set.empty());
    ASSERT_EQ(m_session.set(m_to, set).status, 0);
    const auto line = m_agent->read_line();
    EXPECT_NE(line.find(" set "), std::string::npos) << line;
    EXPECT_TRUE(logged_bindings(line).empty());
}

TEST(Rt3180Alarms, words_count_once_when_non_zero_with_the_unlock_mask_and_without_composite_power) {
    struct count_case {
        const char* what;
        void (*raise)(RT3180A_demodulator_variables&);
        bool mask;
        std::int32_t count;
    };
    const std::vector<count_case> cases{
        {"none", [](RT3180A_demodulator_variables&) {}, false, 0},
        {"if unlock", [](RT3180A_demodulator_variables& d) { d.rxAlarmIfNotlocked = 1; }, false, 1},
        {"if unlock masked", [](RT3180A_demodulator_variables& d) { d.rxAlarmIfNotlocked = 1; }, true, 0},
        {"decoder unlock masked", [](RT3180A_demodulator_variables& d) { d.rxAlarmDataDecodeNotLocked = -7; },
         true, 0},
        {"synthesizer under the mask", [](RT3180A_demodulator_variables& d) { d.rxAlarmRFSynNotLocked = 2; },
         true, 1},
        {"Eb/No threshold, any value",
         [](RT3180A_demodulator_variables& d) { d.rxAlarmIntfEbNoThreshold = 99; }, false, 1},
        {"composite power",
         [](RT3180A_demodulator_variables& d) {
             d.rxAlarmCompositePwrExceeds40dBc = 1;
             d.rxAlarmCompositePwrExceeds20dBc = 1;
         },
         false, 0},
        {"readings",
         [](RT3180A_demodulator_variables& d) {
             d.rxBER = 5;
             d.rxEbNo = 73;
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RT3180A_demodulator_variables d{};
        c.raise(d);
        EXPECT_EQ(rt3180_demodulator_alarm_count(d, c.mask), c.count);
    }
    RT3180A_demodulator_variables all;
    std::memset(&all, 1, sizeof all);
    EXPECT_EQ(rt3180_demodulator_alarm_count(all, false), 13);
    EXPECT_EQ(rt3180_demodulator_alarm_count(all, true), 11);
    RT3180_demodulator_variables r3180;
    std::memset(&r3180, 1, sizeof r3180);
    EXPECT_EQ(rt3180_demodulator_alarm_count(r3180, false), 13);
    EXPECT_EQ(rt3180_demodulator_alarm_count(r3180, true), 11);

    RT3180_modulator_variables modulator;
    std::memset(&modulator, 1, sizeof modulator);
    EXPECT_EQ(rt3180_modulator_alarm_count(modulator), 8);
    modulator.txAlarmIntfNoDataActivity = 0;
    EXPECT_EQ(rt3180_modulator_alarm_count(modulator), 7);

    RT3180A_unit_variables unit;
    std::memset(&unit, 1, sizeof unit);
    EXPECT_EQ(rt3180_unit_alarm_count(unit), 21); // unitStatus is no alarm word
    RT3180_unit_variables r_unit{};
    r_unit.unitStatus = 1;
    r_unit.unitAlarmFPGADCMNotLocked = -1;
    EXPECT_EQ(rt3180_unit_alarm_count(r_unit), 1);
}

TEST(Rt3180Alarms, the_alarm_payload_carries_both_counts_and_the_changed_members) {
    RT3180_unit_variables before{}, after{};
    before.unitAlarmPower12V = 1;
    after = before;

    std::uint8_t buffer[alarm_payload_max];
    // Nothing changed: 38 bytes, every entry 0.
    auto snapshot = rt3180_alarm_snapshot(before);
    auto size = build_rt3180_alarm_payload(buffer, unit_rt3180, 2, 2, snapshot, after);
    std::vector<std::uint8_t> expected{0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    expected.resize(38, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), expected);
    EXPECT_FALSE(rt3180_alarm_changed(snapshot, after));

    // One word raised (the first, after unitStatus) and one cleared: equal counts, two entries.
    after.unitAlarmPower5V = 1;
    after.unitAlarmPower12V = 0;
    size = build_rt3180_alarm_payload(buffer, unit_rt3180, 1, 1, snapshot, after);
    expected = {0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (std::uint8_t b :
         {0, /* 5V */ 1, 1, 0, 0, 0, /* 3.3V, 2.5V, 1.5V */ 0, 0, 0, /* 12V */ 1, 0, 0, 0, 0})
        expected.push_back(b);
    expected.resize(38 + 8, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), expected);
    EXPECT_TRUE(rt3180_alarm_changed(snapshot, after));

    // A time-out after known counts: the second count is -1.
    RT3180A_unit_variables unit{};
    const auto a_snapshot = rt3180_alarm_snapshot(unit);
    size = build_rt3180_alarm_payload(buffer, unit_rt3180a, 0, -1, a_snapshot, unit);
    ASSERT_EQ(size, 38u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer + 4, buffer + 16),
              (std::vector<std::uint8_t>{5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The alarm-status records of a sequence of polls of one RT3180 unit, as its scope opens and closes
// around each: the reported count merges the children's once, a failed poll makes every count -1.
TEST(Rt3180Alarms, status_records_of_a_sequence_of_polls) {
    RT3180_unit_variables unit{};
    RT3180_modulator_variables modulator{};
    RT3180_demodulator_variables demodulator{};
    unit.unitAlarmCoolingFan = 1;
    std::int32_t count = -1; // unknown before the first poll
    rt3180_alarm_values snapshot = rt3180_alarm_snapshot(unit);
    std::uint8_t buffer[alarm_payload_max];

    struct step {
        const char* what;
        void (*change)(RT3180_unit_variables&, RT3180_modulator_variables&, RT3180_demodulator_variables&);
        bool failed;
        std::int32_t old_count, new_count;
        std::size_t size;       // 0: no record
        std::size_t changed_at; // the first changed member's flag, 0 for none
    };
    using U = RT3180_unit_variables;
    using M = RT3180_modulator_variables;
    using D = RT3180_demodulator_variables;
    const std::vector<step> steps{
        {"first poll", [](U&, M&, D&) {}, false, -1, 1, 38, 0},
        {"nothing changed", [](U&, M&, D&) {}, false, 1, 1, 0, 0},
        {"one unit word raised", [](U& u, M&, D&) { u.unitAlarmPower5V = 1; }, false, 1, 2, 38 + 4, 1},
        {"only a modulator word", [](U&, M& m, D&) { m.txAlarmNoIQActivity = 1; }, false, 2, 3, 38, 0},
        {"two words swapped",
         [](U& u, M&, D&) {
             u.unitAlarmPower5V = 0;
             u.unitAlarmPower33V = 1;
         },
         false, 3, 3, 38 + 8, 1},
        {"a masked unlock word", [](U&, M&, D& d) { d.rxAlarmIfNotlocked = 1; }, false, 3, 4, 38, 0},
        {"time-out after known counts", [](U&, M&, D&) {}, true, 4, -1, 38, 0},
        {"a second time-out", [](U&, M&, D&) {}, true, -1, -1, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(unit, modulator, demodulator);
        const rt3180_counts counts =
            s.failed ? rt3180_counts{} : rt3180_poll_counts(unit, modulator, demodulator, false);
        const std::int32_t new_count = rt3180_reported_count(counts);
        EXPECT_EQ(count, s.old_count);
        EXPECT_EQ(new_count, s.new_count);
        const auto current = rt3180_alarm_snapshot(unit);
        const std::size_t size =
            close_rt3180_alarm_scope(buffer, unit_rt3180, count, new_count, snapshot, current);
        EXPECT_EQ(size, s.size);
        if (size) {
            std::int32_t counts_in[2];
            std::memcpy(counts_in, buffer + 8, 8);
            EXPECT_EQ(counts_in[0], s.old_count);
            EXPECT_EQ(counts_in[1], s.new_count);
            if (s.changed_at) {
                EXPECT_EQ(buffer[16 + s.changed_at], 1);
            }
        }
        count = new_count;
        snapshot = current;
    }
    // Under the mask the two unlock words leave the demodulator's count.
    EXPECT_EQ(rt3180_reported_count(rt3180_poll_counts(unit, modulator, demodulator, true)), 3);
    EXPECT_EQ(rt3180_reported_count({0, 0, 0}), 0);
    EXPECT_EQ(rt3180_reported_count({0, -1, 0}), -1);
    EXPECT_EQ(rt3180_reported_count({-1, 2, 0}), 2);
}

TEST(Rt3180Modem, bandwidth_and_bit_rate_with_the_rt3180_tables) {
    struct rate_case {
        std::int32_t modulation, code_rate, bit_rate, bandwidth, back;
    };
    // QPSK 3/4 with the default guard band, BPSK uncoded, 8PSK 2/3, 16QAM 17/18, offset QPSK 21/44; the
    // way back is truncated and so often one short.
    const std::vector<rate_case> cases{{1, 2, 1'000'000, 900'000, 999'999},
                                       {0, 0, 64'000, 86'400, 63'999},
                                       {3, 4, 2'048'000, 1'382'400, 2'047'999},
                                       {4, 8, 1'700'000, 607'500, 1'700'000},
                                       {2, 6, 21'000, 29'700, 20'999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit_rate);
        EXPECT_EQ(rt3180_bandwidth(c.bit_rate, c.modulation, c.code_rate, 35), c.bandwidth);
        EXPECT_EQ(rt3180_bit_rate(c.bandwidth, c.modulation, c.code_rate, 35), c.back);
    }
    struct bad_case {
        std::int32_t modulation, code_rate;
        std::u16string text;
    };
    for (const auto& c : std::vector<bad_case>{{5, 1, u"Unsupported Modulation"},
                                               {1, 9, u"Unsupported FEC Code Rate"},
                                               {5, 9, u"Unsupported FEC Code Rate"},
                                               {-1, 0, u"Unsupported Modulation"}}) {
        try {
            rt3180_bandwidth(64000, c.modulation, c.code_rate, 35);
            ADD_FAILURE() << "no error";
        } catch (const generic_error& error) {
            EXPECT_EQ(std::u16string(error.message), c.text);
        }
    }
}

TEST(Rt3180Modem, state_records_of_the_cached_records) {
    struct mod_case {
        const char* what;
        std::int32_t frequency, data_rate, modulation, code_rate, power, carrier;
        INT validity;
        LONGLONG state_frequency;
        INT bandwidth;
        SHORT state_power;
        INT enable;
    };
    const std::vector<mod_case> mods{
        {"L-band carrier on", 1'450'000'000, 1'000'000, 1, 2, -125, 1, 0x1F, 1'450'000'000, 900'000, -1250,
         1},
        {"off (user)", 70'000'000, 64'000, 0, 0, 0, 0, 0x1F, 70'000'000, 86'400, 0, 0},
        {"RTI is on", 70'000'000, 64'000, 0, 0, 0, 2, 0x1F, 70'000'000, 86'400, 0, 1},
        {"off (external)", 70'000'000, 64'000, 0, 0, 0, 3, 0x1F, 70'000'000, 86'400, 0, 0},
        {"unsupported code rate", 70'000'000, 64'000, 0, 9, 50, 1, 0x1D, 70'000'000, 0, 500, 1},
        {"nothing read", 0, 0, 0, 0, 0, 0, 0x18, 0, 0, 0, 0},
    };
    for (const auto& c : mods) {
        SCOPED_TRACE(c.what);
        RT3180A_modulator_variables m{};
        m.txFrequency = c.frequency;
        m.txDataRate = c.data_rate;
        m.txModType = c.modulation;
        m.txFECCodeRate = c.code_rate;
        m.txPowerLevel = c.power;
        m.txCarrierState = c.carrier;
        const KWS_MOD_STATE state = rt3180_modulator_state(m, 35);
        EXPECT_EQ(state.Validity, c.validity);
        EXPECT_EQ(state.Frequency, c.state_frequency);
        EXPECT_EQ(state.BitRate, c.data_rate);
        EXPECT_EQ(state.Bandwidth, c.bandwidth);
        EXPECT_EQ(state.Power, c.state_power);
        EXPECT_EQ(state.Enable, c.enable);
        EXPECT_EQ(state.Extra.Size, 0u);
    }

    struct demod_case {
        const char* what;
        std::int32_t frequency, data_rate, ebno;
        INT validity, parked;
        SHORT state_ebno;
    };
    const std::vector<demod_case> demods{
        {"locked", 950'000'000, 1'000'000, 73, 0x67, 0, 730},
        {"parked by the data rate alone", 950'000'000, 279'620, 999, 0x67, 1, -1},
        {"parked rate at any frequency", 0, 279'620, 0, 0x66, 1, 0},
        {"nothing read", 0, 0, 0, 0x20, 0, 0},
    };
    for (const auto& c : demods) {
        SCOPED_TRACE(c.what);
        RT3180_demodulator_variables d{};
        d.rxFrequency = c.frequency;
        d.rxDataRate = c.data_rate;
        d.rxDemodType = 1;
        d.rxFECCodeRate = 2;
        d.rxEbNo = c.ebno;
        const KWS_DEMOD_STATE state = rt3180_demodulator_state(d, 35);
        EXPECT_EQ(state.Validity, c.validity);
        EXPECT_EQ(state.Frequency, c.frequency);
        EXPECT_EQ(state.Parked, c.parked);
        EXPECT_EQ(state.EbN0, c.state_ebno);
    }
    // The RT3180A's Eb/No is its last member, 8 bytes later.
    RT3180A_demodulator_variables a{};
    a.rxEbNo = 999;
    a.rxAlarmCompositePwrExceeds20dBc = 5;
    EXPECT_EQ(rt3180_demodulator_state(a, 35).EbN0, -1);
}

TEST(Rt3180Modem, limits_by_band_clamps_and_out_of_band_bindings) {
    const KWS_FREQ_LIMITS if_band = rt3180_frequency_limits(0);
    EXPECT_EQ(if_band.Base, 52'000'000);
    EXPECT_EQ(if_band.Top, 176'000'000);
    EXPECT_EQ(if_band.Ref, 70'000'000);
    const KWS_FREQ_LIMITS l_band = rt3180_frequency_limits(1);
    EXPECT_EQ(l_band.Base, 950'000'000);
    EXPECT_EQ(l_band.Top, 2'000'000'000);
    EXPECT_EQ(l_band.Ref, 1'200'000'000);
    EXPECT_THROW(rt3180_frequency_limits(2), not_expected);
    EXPECT_THROW(rt3180_frequency_limits(-1), not_expected);

    struct clamp_case {
        std::int16_t in, out;
    };
    for (const auto& c : std::vector<clamp_case>{{-4001, -4000},
                                                 {-4000, -4000},
                                                 {0, 0},
                                                 {1000, 1000},
                                                 {1001, 1000},
                                                 {-32768, -4000},
                                                 {32767, 1000}}) {
        std::int16_t power = c.in;
        rt3180_clamp_power(power);
        EXPECT_EQ(power, c.out) << c.in;
    }

    const identifiers ids(enterprise);
    const auto& mod = ids.of(record::rt3180_modulator);
    const auto& demod = ids.of(record::rt3180a_demodulator);
    auto text = [](const std::vector<binding>& bindings) {
        std::string t;
        for (const auto& b : bindings)
            t += krx::snmp::to_string(b.name) + "=" + std::to_string(b.number) + " ";
        return t;
    };
    std::vector<binding> bindings;
    // IF 70,012,345 Hz goes out as 70,012,300; -12.55 dBm as -125 tenths.
    rt3180_modulator_ob_bindings(mod[rt3180_modulator::txFrequency], mod[rt3180_modulator::txDataRate],
                                 mod[rt3180_modulator::txPowerLevel], mod[rt3180_modulator::txCarrierState],
                                 {true, 14'070'012'345, 512'000, -1255}, 70'012'345, bindings);
    EXPECT_EQ(text(bindings), e("28.1.2.3.1.0") + "=70012300 " + e("28.1.2.3.6.0") + "=512000 " +
                                  e("28.1.2.3.13.0") + "=-125 " + e("28.1.2.3.20.0") + "=1 ");
    bindings.clear();
    rt3180_modulator_ob_bindings(mod[rt3180_modulator::txFrequency], mod[rt3180_modulator::txDataRate],
                                 mod[rt3180_modulator::txPowerLevel], mod[rt3180_modulator::txCarrierState],
                                 {false, 14'070'012'345, 512'000, -1255}, 0, bindings);
    EXPECT_EQ(text(bindings), e("28.1.2.3.20.0") + "=0 ");

    bindings.clear();
    rt3180_demodulator_ob_bindings(demod[rt3180a_demodulator::rxFrequency],
                                   demod[rt3180a_demodulator::rxDataRate], {true, 12'000'000'000, 256'000, 0},
                                   1'100'000'099, bindings);
    EXPECT_EQ(text(bindings), e("47.1.2.4.1.0") + "=1100000000 " + e("47.1.2.4.6.0") + "=256000 ");
    bindings.clear();
    rt3180_demodulator_ob_bindings(demod[rt3180a_demodulator::rxFrequency],
                                   demod[rt3180a_demodulator::rxDataRate],
                                   {false, 12'000'000'000, 256'000, 0}, 0, bindings);
    EXPECT_EQ(text(bindings), e("47.1.2.4.6.0") + "=279620 ");
}

} // namespace
} // namespace mibdevice
