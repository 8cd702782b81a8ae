// The QX520L records' walkers and the QX520 modem arithmetic: requests in the records' orders and sizes
// as modemagent logs them, decode by position for every syntax, the SET and change payload of an edited
// copy against bytes written by hand, the state records, conversions, clamps and out-of-band bindings.
#include "own_modem.h"
#include <event_records.h>
#include <qx520_modem.h>

#include <mibdevice/record_walkers.h>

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

std::string e(const char* arcs) {
    return "1.3.6.1.4.1.4242." + std::string(arcs);
}

using krx::testing::free_udp_port;

// The identifiers of a modemagent request line, in order.
std::vector<std::string> logged_names(const std::string& line) {
    std::vector<std::string> names;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos && word.rfind("1.3.6.", 0) == 0)
            names.push_back(word.substr(0, equals));
    }
    return names;
}

std::string names_of(const std::vector<binding>& bindings) {
    std::string text;
    for (const auto& b : bindings)
        text += krx::snmp::to_string(b.name) + " ";
    return text;
}

TEST(Qx520lWalkers, requests_go_out_in_the_records_orders_and_sizes) {
    const identifiers ids(enterprise);
    const auto port = free_udp_port();
    krx::testing::peer_process agent("modemagent", {"--port", std::to_string(port), "--modem", modem_text(),
                                                    "--enterprise", std::to_string(enterprise), "--model",
                                                    "qx520l", "--read", "r", "--write", "w"});
    ASSERT_EQ(agent.read_line(), "ready " + std::to_string(port) + " 1");
    krx::snmp::session session;
    const krx::snmp::target to{modem_address(), port, "r", "w", 1, 3000ms};

    std::vector<binding> status;
    append_requests<QX520L_unit_variables>(status_walk, status, ids);
    append_requests<QX520L_modulator_variables>(status_walk, status, ids);
    append_requests<QX520L_demodulator_variables>(status_walk, status, ids);
    ASSERT_EQ(session.get(to, status).status, 0);
    const std::vector<std::string> expected_status{
        e("21.1.8.7.0"), e("21.1.3.1.0"),  e("21.1.3.2.0"), e("21.1.3.3.0"), e("21.1.3.4.0"), e("21.1.3.5.0"),
        e("21.1.3.9.0"), e("21.1.3.10.0"), e("21.1.4.1.0"), e("21.1.4.2.0"), e("21.1.4.3.0"), e("21.1.4.4.0"),
        e("21.1.4.5.0"), e("21.1.8.1.0"),  e("21.1.8.2.0"), e("21.1.8.3.0"), e("21.1.8.5.0")};
    EXPECT_EQ(logged_names(agent.read_line()), expected_status);

    struct full_case {
        std::vector<binding> request;
        std::size_t size;
        const char* first;
        const char* last;
    };
    std::vector<full_case> cases(5);
    append_requests<QX520L_unit_variables>(full_walk, cases[0].request, ids);
    append_requests<QX520L_modulator_variables>(full_walk, cases[1].request, ids);
    append_requests<QX520L_demodulator_variables>(full_walk, cases[2].request, ids);
    append_requests<QX520L_up_converter_variables>(full_walk, cases[3].request, ids);
    append_requests<QX520L_down_converter_variables>(full_walk, cases[4].request, ids);
    const std::size_t sizes[] = {21, 18, 22, 18, 5};
    const char* ends[][2] = {{"21.1.2.1.0", "21.1.8.7.0"},
                             {"21.1.3.1.0", "21.1.7.4.0"},
                             {"21.1.4.1.0", "21.1.8.5.0"},
                             {"21.1.6.9.0", "21.1.8.15.0"},
                             {"21.1.6.10.0", "21.1.6.14.0"}};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(session.get(to, cases[n].request).status, 0);
        const auto logged = logged_names(agent.read_line());
        ASSERT_EQ(logged.size(), sizes[n]);
        EXPECT_EQ(logged.front(), e(ends[n][0]));
        EXPECT_EQ(logged.back(), e(ends[n][1]));
        // Made in one allocation of its size, not grown binding by binding.
        EXPECT_EQ(cases[n].request.capacity(), sizes[n]);
    }
    EXPECT_EQ(request_count<QX520L_unit_variables>(full_walk) +
                  request_count<QX520L_modulator_variables>(full_walk),
              sizes[0] + sizes[1]);
    EXPECT_EQ(request_count<QX520L_unit_variables>(status_walk) +
                  request_count<QX520L_modulator_variables>(status_walk) +
                  request_count<QX520L_demodulator_variables>(status_walk),
              expected_status.size());
}

binding value(syntax type, std::int64_t number, std::string octets = {}) {
    binding b;
    b.type = type;
    b.number = number;
    b.octets = std::move(octets);
    return b;
}

TEST(Qx520lWalkers, decode_takes_bindings_by_position_with_the_fields_syntax) {
    struct decode_case {
        const char* what;
        binding reply; // for equipmentID (text[10]) and localRemoteState (int), the same binding
        std::string text;
        std::int32_t number;
    };
    const std::string ten = "ABCDEFGHIJ";
    const std::vector<decode_case> cases{
        {"octet string", value(syntax::octet_string, 0, "ab"), std::string("ab\0\0\0\0\0\0\0\0", 10), 7},
        {"long text cut", value(syntax::octet_string, 0, ten + "KLMNO"), ten, 7},
        {"ip address", value(syntax::ip_address, 0, std::string("\x0a\x00\x00\x01", 4)),
         std::string("\x0a\x00\x00\x01\0\0\0\0\0\0", 10), 7},
        {"opaque", value(syntax::opaque, 0, "q"), std::string("q\0\0\0\0\0\0\0\0\0", 10), 7},
        {"integer", value(syntax::integer, -12), std::string(10, '\0'), -12},
        {"gauge", value(syntax::gauge32, 99), std::string(10, '\0'), 7},
        {"counter", value(syntax::counter32, 99), std::string(10, '\0'), 7},
        {"no such instance", value(syntax::no_such_instance, 0), std::string(10, '\0'), 7},
        {"null", value(syntax::null, 0), std::string(10, '\0'), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QX520L_unit_variables unit;
        std::memset(&unit, 'x', sizeof unit);
        unit.localRemoteState = 7;
        std::vector<binding> reply(21, c.reply);
        std::size_t index = 0;
        decode(full_walk, unit, reply, index);
        EXPECT_EQ(index, 21u);
        EXPECT_EQ(std::string(unit.equipmentID, 10), c.text);
        EXPECT_EQ(unit.localRemoteState, c.number);
        // Field 0 and the padding are no binding's.
        EXPECT_EQ(std::memcmp(&unit.unitStatus, "xxxx", 4), 0);
        EXPECT_EQ(reinterpret_cast<const char*>(&unit)[102], 'x');
    }
}

TEST(Qx520lWalkers, a_short_reply_leaves_ints_and_empties_texts_past_its_end) {
    QX520L_demodulator_variables demodulator{};
    demodulator.rxEbno = 85;
    std::memcpy(demodulator.rxBER, "1E-05", 5);
    std::vector<binding> reply{value(syntax::integer, 9500000), value(syntax::integer, 64000)};
    std::size_t index = 0;
    decode(full_walk, demodulator, reply, index);
    EXPECT_EQ(index, 22u);
    EXPECT_EQ(demodulator.rxFrequency, 9500000);
    EXPECT_EQ(demodulator.rxDataRate, 64000);
    EXPECT_EQ(demodulator.rxEbno, 85);
    EXPECT_EQ(std::string(demodulator.rxBER, 5), std::string(5, '\0'));
}

TEST(Qx520lWalkers, status_decode_shares_one_running_index) {
    QX520L_unit_variables unit{};
    QX520L_modulator_variables modulator{};
    QX520L_demodulator_variables demodulator{};
    std::vector<binding> reply;
    reply.push_back(value(syntax::octet_string, 0, "0A1"));
    for (int n = 2; n <= 17; ++n)
        reply.push_back(
            value(n == 15 || n == 17 ? syntax::octet_string : syntax::integer, n, "v" + std::to_string(n)));
    std::size_t index = 0;
    decode(status_walk, unit, reply, index);
    decode(status_walk, modulator, reply, index);
    decode(status_walk, demodulator, reply, index);
    EXPECT_EQ(index, 17u);
    EXPECT_EQ(std::string(unit.unitFaults, 3), "0A1");
    EXPECT_EQ(modulator.txFrequency, 2);
    EXPECT_EQ(modulator.txCarrierState, 8);
    EXPECT_EQ(modulator.txSpecInv, 0);
    EXPECT_EQ(demodulator.rxFrequency, 9);
    EXPECT_EQ(demodulator.rxEbno, 14);
    EXPECT_EQ(std::string(demodulator.rxBER, 3), "v17");
}

std::vector<change_entry> as_entries(const std::vector<change_span>& spans) {
    std::vector<change_entry> entries;
    for (const auto& s : spans)
        entries.push_back({s.old_value, s.new_value});
    return entries;
}

TEST(Qx520lWalkers, a_changed_circuit_id_is_one_binding_and_a_101_byte_payload) {
    const identifiers ids(enterprise);
    QX520L_unit_variables old_record{}, new_record{};
    std::memcpy(old_record.circuitID, "LINK", 4);
    std::memcpy(new_record.circuitID, "LINK2", 5);
    // Not written: the temperature, the status code, the fault summary.
    new_record.deviceTemperature = 40;
    new_record.unitStatus = 3;
    std::memcpy(new_record.unitFaults, "111", 3);
    std::vector<binding> set;
    compare_and_set(old_record, new_record, set, ids);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(krx::snmp::to_string(set[0].name), e("21.1.2.6.0"));
    EXPECT_EQ(set[0].type, syntax::octet_string);
    EXPECT_EQ(set[0].octets, std::string("LINK2") + std::string(35, '\0'));

    std::uint8_t buffer[parameters_payload_max];
    const auto entries = as_entries(change_entries(old_record, new_record));
    const std::size_t size = build_parameters_payload(buffer, 0, unit_qx520l, entries);
    std::vector<std::uint8_t> expected{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1};
    for (const char* text : {"LINK", "LINK2"}) {
        std::string field(text);
        field.resize(40, '\0');
        expected.insert(expected.end(), field.begin(), field.end());
    }
    expected.insert(expected.end(), 10, 0);
    ASSERT_EQ(size, 101u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), expected);
}

TEST(Qx520lWalkers, texts_compare_over_all_bytes_and_equal_records_write_nothing) {
    const identifiers ids(enterprise);
    QX520L_unit_variables old_record{}, new_record{};
    std::memcpy(old_record.circuitID, "AB\0C", 4);
    std::memcpy(new_record.circuitID, "AB\0D", 4);
    std::vector<binding> set;
    compare_and_set(old_record, new_record, set, ids);
    EXPECT_EQ(set.size(), 1u);

    set.clear();
    compare_and_set(old_record, old_record, set, ids);
    EXPECT_TRUE(set.empty());
    std::uint8_t buffer[parameters_payload_max];
    EXPECT_EQ(
        build_parameters_payload(buffer, 0, unit_qx520l, as_entries(change_entries(old_record, old_record))),
        21u);

    QX520L_modulator_variables m_old{}, m_new{};
    m_new.txPowerLevelIncrease = 5;
    m_new.txStatus = 2;
    compare_and_set(m_old, m_new, set, ids);
    EXPECT_TRUE(set.empty());
    m_new.txTerrestrialAlarmMask = 1;
    m_new.txFrequency = 9500000;
    compare_and_set(m_old, m_new, set, ids);
    EXPECT_EQ(names_of(set), e("21.1.3.1.0") + " " + e("21.1.5.17.0") + " ");
    EXPECT_EQ(build_parameters_payload(buffer, 1, unit_qx520l, as_entries(change_entries(m_old, m_new))),
              8u + 17 + 16);
    QX520L_up_converter_variables u{};
    EXPECT_TRUE(change_entries(u, u).empty());
}

TEST(Qx520Modem, tables_and_conversions) {
    EXPECT_EQ(bandwidth_from_bitrate(1'024'000, 1, 1, 40), 955'733);
    EXPECT_EQ(bitrate_from_bandwidth(955'733, 1, 1, 40), 1'023'999);
    EXPECT_EQ(bandwidth_from_bitrate(1'000'000, 0, 0, 0), 2'000'000);
    EXPECT_EQ(bandwidth_from_bitrate(1'024'000, 3, 3, 0), 512'000);
    struct bad_case {
        std::int32_t modulation, code_rate;
        std::u16string text;
    };
    for (const auto& c : std::vector<bad_case>{{1, 8, u"Unsupported FEC Code Rate"},
                                               {6, 1, u"Unsupported Modulation"},
                                               {6, 8, u"Unsupported FEC Code Rate"},
                                               {-1, 0, u"Unsupported Modulation"}}) {
        try {
            bandwidth_from_bitrate(64000, c.modulation, c.code_rate, 30);
            ADD_FAILURE() << "no error";
        } catch (const generic_error& error) {
            EXPECT_EQ(std::u16string(error.message), c.text);
        }
    }
}

TEST(Qx520Modem, power_adjustment_rounds_half_away_from_zero) {
    struct power_case {
        std::int32_t old_rate, new_rate;
        std::int16_t adjustment;
    };
    for (const auto& c : std::vector<power_case>{{512'000, 1'024'000, 301},
                                                 {1'024'000, 512'000, -301},
                                                 {64'000, 64'000, 0},
                                                 {1'000, 10'000, 1000},
                                                 {0, 64'000, 0},
                                                 {64'000, -1, 0}}) {
        SCOPED_TRACE(c.old_rate);
        EXPECT_EQ(power_adjustment(c.old_rate, c.new_rate), c.adjustment);
    }
}

TEST(Qx520Modem, state_records) {
    struct mod_case {
        qx520_modulator_fields fields;
        INT validity;
        LONGLONG frequency;
        INT bandwidth;
        SHORT power;
        INT enable;
    };
    const std::vector<mod_case> mods{
        {{0, 0, 0, 0, 0, 0}, 0x18, 0, 0, 0, 0},
        {{9500000, 1'024'000, 1, 1, 50, 1}, 0x1F, 950'000'000, 955'733, -500, 1},
        {{9500000, 1'024'000, 7, 1, 0, 2}, 0x1D, 950'000'000, 0, 0, 1},
        {{0, 64'000, 1, 1, 400, 3}, 0x1E, 0, 59'733, -4000, 0},
        {{0, 0, 0, 0, 0, 4}, 0x18, 0, 0, 0, 0},
    };
    for (const auto& c : mods) {
        const KWS_MOD_STATE s = modulator_state(c.fields, 40);
        EXPECT_EQ(s.Validity, c.validity);
        EXPECT_EQ(s.Frequency, c.frequency);
        EXPECT_EQ(s.Bandwidth, c.bandwidth);
        EXPECT_EQ(s.Power, c.power);
        EXPECT_EQ(s.Enable, c.enable);
        EXPECT_EQ(s.Extra.Size, 0u);
    }
    struct demod_case {
        qx520_demodulator_fields fields;
        INT validity;
        SHORT ebno;
        INT parked;
    };
    const std::vector<demod_case> demods{
        {{9'500'000, 0, 0, 0, 999}, 0x61, -1, 1},  {{9'500'001, 0, 0, 0, 16}, 0x61, 1600, 0},
        {{19'500'000, 0, 0, 0, 85}, 0x61, 850, 0}, {{19'500'001, 0, 0, 0, 0}, 0x61, 0, 1},
        {{0, 64'000, 1, 1, 0}, 0x26, 0, 0},
    };
    for (const auto& c : demods) {
        const KWS_DEMOD_STATE s = demodulator_state(c.fields, qx520l_limits, 40);
        EXPECT_EQ(s.Validity, c.validity);
        EXPECT_EQ(s.EbN0, c.ebno);
        EXPECT_EQ(s.Parked, c.parked);
    }
    KWS_MOD_STATE a = modulator_state({1, 2, 1, 1, 3, 1}, 30), b = a;
    EXPECT_TRUE(same_state(a, b));
    b.Power = 1;
    EXPECT_FALSE(same_state(a, b));
}

TEST(Qx520Modem, clamps_and_out_of_band_bindings) {
    for (const auto& [in, out] : std::vector<std::pair<std::int16_t, std::int16_t>>{
             {-4500, -4000}, {250, 0}, {-1200, -1200}, {-4000, -4000}, {0, 0}}) {
        std::int16_t power = in;
        clamp_power(power, qx520l_limits);
        EXPECT_EQ(power, out);
    }
    const identifiers ids(enterprise);
    using namespace qx520l_modulator;
    const qx520_ob_names tx{
        ids.of(record::qx520l_modulator, txFrequency), ids.of(record::qx520l_modulator, txDataRate),
        ids.of(record::qx520l_modulator, txPowerLevel), ids.of(record::qx520l_modulator, txCarrierState)};
    const qx520_ob_names rx{ids.of(record::qx520l_demodulator, qx520l_demodulator::rxFrequency),
                            ids.of(record::qx520l_demodulator, qx520l_demodulator::rxDataRate),
                            {},
                            {}};
    std::vector<binding> b;
    modulator_ob_bindings(tx, {true, 0, 256000, -1275}, 1'187'654'390, b);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(names_of(b),
              e("21.1.3.1.0") + " " + e("21.1.3.2.0") + " " + e("21.1.3.9.0") + " " + e("21.1.3.10.0") + " ");
    EXPECT_EQ(b[0].number, 11'876'543);
    EXPECT_EQ(b[1].number, 256000);
    EXPECT_EQ(b[2].number, 127);
    EXPECT_EQ(b[3].number, 1);
    b.clear();
    modulator_ob_bindings(tx, {false, 0, 256000, -1275}, 0, b);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(names_of(b), e("21.1.3.10.0") + " ");
    EXPECT_EQ(b[0].number, 0);
    b.clear();
    demodulator_ob_bindings(rx, {false, 0, 0, 0}, 0, qx520l_limits, b);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].number, 9'500'000);
    b.clear();
    demodulator_ob_bindings(rx, {true, 0, 64000, 0}, 1'187'654'390, qx520l_limits, b);
    EXPECT_EQ(names_of(b), e("21.1.4.1.0") + " " + e("21.1.4.2.0") + " ");
}

} // namespace
} // namespace mibdevice
