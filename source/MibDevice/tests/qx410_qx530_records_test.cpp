// The QX410L, QX410I and QX530 records' walkers: requests in record order, with the QX410's doubled objects
// at both positions and the QX530's table cells at their rows, as modemagent logs them, decode by position
// for every syntax (addresses among them), the address codec, and SETs and change payloads against bytes
// written by hand.
#include "own_modem.h"
#include <event_records.h>

#include <mibdevice/qx410_records.h>
#include <mibdevice/qx530_records.h>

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

// Given both to identifiers and to the agent's command line, so that the names sent, the names
// served and the names spelled by e() agree.
constexpr std::uint32_t enterprise = 4242;

std::string e(const char* arcs) {
    return "1.3.6.1.4.1.4242." + std::string(arcs);
}

using krx::testing::free_udp_port;

// The "OID=VALUE" words of a modemagent request line, in order.
std::vector<std::string> logged_bindings(const std::string& line) {
    // Words are split at white space, and rfind with position 0 accepts the prefix only at the
    // start of a word. Other words of the line are dropped; a value containing a blank would be
    // cut there.
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (word.rfind("1.3.6.", 0) == 0)
            words.push_back(word);
    return words;
}

// A word without "=" stays whole, because find then returns npos and substr takes everything. The
// helper therefore works on lines with or without values.
std::vector<std::string> logged_names(const std::string& line) {
    auto names = logged_bindings(line);
    for (auto& n : names)
        n = n.substr(0, n.find('='));
    return names;
}

std::vector<std::string> names(std::initializer_list<const char*> arcs) {
    std::vector<std::string> out;
    for (const char* a : arcs)
        out.push_back(e(a));
    return out;
}

// Keeps the order of the spans. The payload carries no field names, so an entry is known only by
// its place in this list.
std::vector<change_entry> as_entries(const std::vector<change_span>& spans) {
    std::vector<change_entry> entries;
    for (const auto& s : spans)
        entries.push_back({s.old_value, s.new_value});
    return entries;
}

// The name is left empty on purpose: the walkers' decode goes by position, so replies made by hand
// need only a syntax and a value.
binding value(syntax type, std::int64_t number, std::string octets = {}) {
    binding b;
    b.type = type;
    b.number = number;
    b.octets = std::move(octets);
    return b;
}

binding ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const char bytes[4] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d)};
    return value(syntax::ip_address, 0, std::string(bytes, 4));
}

// googletest creates a new fixture object for each test, so each test has its own agent, port and
// session and can't see objects set by another.
class Qx410Agent : public ::testing::Test {
protected:
    // Has to run before a test uses the session or the agent, since the port, the process and the
    // target are set only here. It returns void because ASSERT_EQ needs that.
    void start(const char* model, std::vector<std::string> extra = {}) {
        port = free_udp_port();
        std::vector<std::string> args{"--port",       std::to_string(port),
                                      "--modem",      modem_text(),
                                      "--enterprise", std::to_string(enterprise),
                                      "--model",      model,
                                      "--read",       "r",
                                      "--write",      "w"};
        // The test's own objects and faults go after the common arguments.
        args.insert(args.end(), extra.begin(), extra.end());
        agent.emplace("modemagent", args);
        // Waits until the agent reports ready before anything is sent, and takes that line off the
        // output. The next read_line then returns the log line of the first request.
        ASSERT_EQ(agent->read_line(), "ready " + std::to_string(port) + " 1");
        // The communities "r" and "w" must match the --read and --write arguments above.
        to = krx::snmp::target{modem_address(), port, "r", "w", 1, 3000ms};
    }
    const identifiers ids{enterprise};
    std::uint16_t port = 0;
    // Optional because the process can only be created once start() knows the port and the
    // arguments.
    std::optional<krx::testing::peer_process> agent;
    krx::snmp::session session;
    krx::snmp::target to{};
};

TEST_F(Qx410Agent, status_and_full_requests_go_out_in_record_order_with_doubled_objects_twice) {
    start("qx410l", {"--object", e("24.1.2.1.1.0") + "=a:10.1.2.3", "--object",
                     e("24.1.2.1.3.0") + "=a:192.168.7.254", "--object", e("24.1.2.1.2.0") + "=i:24",
                     "--object", e("24.1.2.2.4.0") + "=i:3", "--object", e("24.1.2.2.11.0") + "=i:1",
                     "--object", e("24.1.2.3.4.0") + "=i:4", "--object", e("24.1.3.1.1.0") + "=i:6"});

    // Three records share one GET. Their variables stand one behind the other in the order of
    // these calls, and the decode below has to follow the same order.
    std::vector<binding> status;
    append_requests<QX410L_unit_variables>(status_walk, status, ids);
    append_requests<QX410L_modulator_variables>(status_walk, status, ids);
    append_requests<QX410L_demodulator_variables>(status_walk, status, ids);
    const auto reply = session.get(to, status);
    ASSERT_EQ(reply.status, 0);
    // The doubled objects appear at positions 1 and 8 (24.1.2.2.4.0) and at 18 and 19
    // (24.1.2.3.4.0). Dropping the second request of either would shift each later field by one.
    EXPECT_EQ(logged_names(agent->read_line()),
              names({"24.1.3.1.1.0",  "24.1.2.2.4.0",   "24.1.2.2.11.0", "24.1.2.2.1.0", "24.1.2.2.6.0",
                     "24.1.2.2.10.0", "24.1.2.5.2.1.0", "24.1.2.2.2.0",  "24.1.2.2.4.0", "24.1.2.2.5.0",
                     "24.1.2.2.3.0",  "24.1.2.2.9.0",   "24.1.3.1.2.0",  "24.1.3.2.5.0", "24.1.3.2.3.0",
                     "24.1.2.3.1.0",  "24.1.3.2.4.0",   "24.1.2.3.2.0",  "24.1.2.3.4.0", "24.1.2.3.4.0",
                     "24.1.2.3.5.0",  "24.1.2.3.3.0",   "24.1.3.1.3.0"}));
    QX410L_unit_variables unit{};
    QX410L_modulator_variables modulator{};
    QX410L_demodulator_variables demodulator{};
    // One index runs through the three decodes. Each starts where the one before it stopped, and
    // the total must be the 23 bindings asked for.
    std::size_t index = 0;
    decode(status_walk, unit, reply.bindings, index);
    decode(status_walk, modulator, reply.bindings, index);
    decode(status_walk, demodulator, reply.bindings, index);
    EXPECT_EQ(index, 23u);
    EXPECT_EQ(unit.unitAlarm, 6);
    // The agent holds a single value for 24.1.2.2.4.0, so the two fields that read it must agree.
    // The same goes for rxModulation and rxModType below.
    EXPECT_EQ(modulator.txModType, 3);
    EXPECT_EQ(modulator.txModulation, 3);
    EXPECT_EQ(modulator.txTransmitterMode, 1);
    // The agent does hold 1 for 24.1.2.2.11.0, which txTransmitterMode has just taken from the
    // same reply; this second field of the object must stay untouched by the status walk.
    EXPECT_EQ(modulator.txCarrierState, 0); // not in the status poll
    EXPECT_EQ(demodulator.rxModulation, 4);
    EXPECT_EQ(demodulator.rxModType, 4);

    std::vector<binding> full;
    append_requests<QX410L_unit_variables>(full_walk, full, ids);
    const auto full_reply = session.get(to, full);
    ASSERT_EQ(full_reply.status, 0);
    // The agent logs one line per request, so each request's line has to be read before the next
    // one is looked at; skipping one would compare against the wrong request.
    const auto logged = logged_names(agent->read_line());
    ASSERT_EQ(logged.size(), 29u);
    EXPECT_EQ(logged.front(), e("24.1.1.2.2.0"));
    EXPECT_EQ(logged[20], e("24.1.2.1.1.0"));
    EXPECT_EQ(logged[21], e("24.1.2.1.2.0"));
    // Record order is not numeric order: object 4 is asked for before object 3. Sorting the names
    // would give the gateway the value of its neighbour.
    EXPECT_EQ(logged[22], e("24.1.2.1.4.0"));
    EXPECT_EQ(logged[23], e("24.1.2.1.3.0"));
    EXPECT_EQ(logged.back(), e("24.1.3.1.1.0"));
    index = 0;
    decode(full_walk, unit, full_reply.bindings, index);
    EXPECT_EQ(unit.unitIPAddress.Address, 0x0A010203u);
    EXPECT_EQ(unit.unitIPGateway.Address, 0xC0A807FEu);
    EXPECT_EQ(unit.unitIPSubnet, 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.trapCommunity), 30), std::string(30, '\0'));

    // Both walkers have the same signature, so their addresses can share a loop. The pair gives
    // the two positions at which one object must appear: 0 and 7 for the modulator, 10 and 11 for
    // the demodulator.
    for (auto [request, size, doubled] :
         {std::tuple{&append_requests<QX410L_modulator_variables>, 18u, std::pair{0u, 7u}},
          std::tuple{&append_requests<QX410L_demodulator_variables>, 17u, std::pair{10u, 11u}}}) {
        std::vector<binding> r;
        request(full_walk, r, ids);
        ASSERT_EQ(session.get(to, r).status, 0);
        const auto l = logged_names(agent->read_line());
        ASSERT_EQ(l.size(), size);
        EXPECT_EQ(l[doubled.first], l[doubled.second]);
    }
}

TEST_F(Qx410Agent, an_address_the_modem_lacks_keeps_its_value_and_the_decode_goes_on) {
    // Binding 24 of the unit's full GET (unitIPGateway) answered noSuchObject, binding 22 (unitIPSubnet) as
    // an OCTET STRING.
    start("qx410l", {"--object", e("24.1.2.1.6.1.0") + "=a:10.9.8.7", "--object", e("24.1.3.1.1.0") + "=i:14",
                     "--fault", modem_text() + ":get:nosuchobject=24", "--fault",
                     modem_text() + ":get:syntax=22:s:ab"});
    std::vector<binding> full;
    append_requests<QX410L_unit_variables>(full_walk, full, ids);
    const auto reply = session.get(to, full);
    // A missing object is reported in its own binding and not as an error of the whole reply, so
    // the status stays 0 and the other 28 bindings remain usable.
    ASSERT_EQ(reply.status, 0);
    agent->read_line();
    ASSERT_EQ(reply.bindings.size(), 29u);
    // The agent's fault option counts bindings from 1, the vector from 0: binding 24 is index 23.
    EXPECT_EQ(reply.bindings[23].type, syntax::no_such_object);
    QX410L_unit_variables unit{};
    // Values other than zero are put in first; otherwise a field that was kept could not be told
    // from one that was cleared.
    unit.unitIPGateway.Address = 0x0A000001;
    unit.unitIPSubnet = 16;
    std::size_t index = 0;
    decode(full_walk, unit, reply.bindings, index);
    EXPECT_EQ(unit.unitIPGateway.Address, 0x0A000001u);
    EXPECT_EQ(unit.unitIPSubnet, 16);
    // This field directly follows the missing gateway. Its correct value shows that the failed
    // binding was still counted.
    EXPECT_EQ(unit.trapDestination1.Address, 0x0A090807u);
    EXPECT_EQ(unit.unitAlarm, 14);
}

TEST(Qx410Walkers, decode_takes_each_binding_by_position_and_an_address_only_from_an_ip_address) {
    // A full unit reply of 29 bindings: unitIPSubnet (int) at 21, unitIPGateway (address) at 23,
    // trapDestination1 (address) at 24, circuitId (text of 24) at 4.
    struct decode_case {
        const char* what;
        // Index of the single binding that the row replaces; the expected values after it cover
        // the three fields that could be touched.
        std::size_t position;
        binding reply;
        std::uint32_t gateway;
        std::int32_t subnet;
        std::string circuit;
    };
    // Filled up to the full 24 bytes of circuitId, 3 + 21, because the check below compares the
    // whole array and not just the text.
    const std::string kept_circuit = std::string("OLD") + std::string(21, '\0');
    // Integers and addresses insist on their own syntax and otherwise keep the old value: even a
    // gauge of 9 does not reach an integer field. A text takes the octets of whatever arrives,
    // cuts them at 24 or fills up with zeros, so noSuchObject, which brings none, clears it.
    const std::vector<decode_case> cases{
        {"address", 23, ip(10, 0, 0, 254), 0x0A0000FEu, 5, kept_circuit},
        {"address as octet string", 23, value(syntax::octet_string, 0, "\x0a\x00\x00\xfe"), 0x01020304u, 5,
         kept_circuit},
        {"address as integer", 23, value(syntax::integer, 7), 0x01020304u, 5, kept_circuit},
        {"address noSuchObject", 23, value(syntax::no_such_object, 0), 0x01020304u, 5, kept_circuit},
        {"address of three bytes", 23, value(syntax::ip_address, 0, std::string("\x0a\x00\x01", 3)),
         0x01020304u, 5, kept_circuit},
        {"int noSuchObject", 21, value(syntax::no_such_object, 0), 0x01020304u, 5, kept_circuit},
        {"int as gauge", 21, value(syntax::gauge32, 9), 0x01020304u, 5, kept_circuit},
        {"int", 21, value(syntax::integer, -3), 0x01020304u, -3, kept_circuit},
        {"text noSuchObject", 4, value(syntax::no_such_object, 0), 0x01020304u, 5, std::string(24, '\0')},
        {"text cut", 4, value(syntax::octet_string, 0, std::string(30, 'c')), 0x01020304u, 5,
         std::string(24, 'c')},
        {"text zero-filled", 4, value(syntax::octet_string, 0, "ab"), 0x01020304u, 5,
         std::string("ab") + std::string(22, '\0')},
        {"text from an address", 4, ip(1, 2, 3, 4), 0x01020304u, 5,
         std::string("\x01\x02\x03\x04", 4) + std::string(20, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QX410I_unit_variables unit{};
        unit.unitIPGateway.Address = 0x01020304;
        unit.unitIPSubnet = 5;
        std::memcpy(unit.circuitId, "OLD", 3);
        // Null bindings fill the other places, so the fields there get no usable value and only
        // the few set below can change the record.
        std::vector<binding> reply(29, value(syntax::null, 0));
        // Needed although the record already holds "OLD": a text is overwritten by each reply, and
        // the null filler would clear it.
        reply[4] = value(syntax::octet_string, 0, "OLD");
        reply[24] = ip(172, 16, 0, 1); // the field after the gateway still decodes
        reply[28] = value(syntax::integer, 9);
        // Comes after the defaults so that the row wins, as in the text rows, which replace the
        // "OLD" at position 4.
        reply[c.position] = c.reply;
        std::size_t index = 0;
        decode(full_walk, unit, reply, index);
        // The index moves on by one per field whatever the binding held, so it ends at 29 in each
        // row.
        EXPECT_EQ(index, 29u);
        EXPECT_EQ(unit.unitIPGateway.Address, c.gateway);
        EXPECT_EQ(unit.unitIPSubnet, c.subnet);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.circuitId), 24), c.circuit);
        EXPECT_EQ(unit.trapDestination1.Address, 0xAC100001u);
        EXPECT_EQ(unit.unitAlarm, 9);
    }

    // A short reply: the fields past its end keep an int and an address and clear a text.
    QX410L_unit_variables unit{};
    unit.trapVersion = 2;
    unit.trapDestination2.Address = 7;
    std::memcpy(unit.trapCommunity, "public", 6);
    // Twenty bindings end at index 19, while the three fields set above are read from 25 to 27.
    std::vector<binding> reply(20, value(syntax::integer, 1));
    std::size_t index = 0;
    decode(full_walk, unit, reply, index);
    // The index counts fields, not bindings present, so it passes the end of the reply and still
    // reaches 29.
    EXPECT_EQ(index, 29u);
    EXPECT_EQ(unit.trapVersion, 2);
    EXPECT_EQ(unit.trapDestination2.Address, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.trapCommunity), 30), std::string(30, '\0'));
}

TEST(Qx410Walkers, addresses_go_out_first_octet_first_and_into_payloads_little_endian) {
    const identifiers ids(enterprise);
    struct ipv4_case {
        std::uint32_t address;
        std::string wire;
        std::vector<std::uint8_t> payload;
    };
    // The two byte orders are opposite: 0x0A010203 goes out as 0a 01 02 03 and into the payload as
    // 03 02 01 0A. The rows with a single set bit in the first or last byte would show a swap, and
    // the one ending in 00 ff a value cut at a zero byte.
    const std::vector<ipv4_case> cases{
        {0x0A010203u, std::string("\x0a\x01\x02\x03", 4), {0x03, 0x02, 0x01, 0x0A}},
        {0xFFFFFFFFu, std::string(4, '\xff'), {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x00000001u, std::string("\0\0\0\x01", 4), {0x01, 0, 0, 0}},
        {0x80000000u, std::string("\x80\0\0\0", 4), {0, 0, 0, 0x80}},
        {0xC0A800FFu, std::string("\xc0\xa8\x00\xff", 4), {0xFF, 0x00, 0xA8, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QX410L_unit_variables old_record{}, new_record{};
        new_record.unitIPAddress.Address = c.address;
        std::vector<binding> set;
        // Only fields that differ between the two records produce a binding, so one changed
        // address must give a list of exactly one.
        compare_and_set(old_record, new_record, set, ids);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(krx::snmp::to_string(set[0].name), e("24.1.2.1.1.0"));
        EXPECT_EQ(set[0].type, syntax::ip_address);
        EXPECT_EQ(set[0].octets, c.wire);

        QX410L_unit_variables decoded{};
        std::vector<binding> reply(29, value(syntax::null, 0));
        // Index 20 is the place of unitIPAddress in the full walk, so the bytes just checked for
        // the SET are fed back through decode and must give the same number.
        reply[20] = value(syntax::ip_address, 0, c.wire);
        std::size_t index = 0;
        decode(full_walk, decoded, reply, index);
        EXPECT_EQ(decoded.unitIPAddress.Address, c.address);

        std::uint8_t buffer[parameters_payload_max];
        const auto size = build_parameters_payload(buffer, 0, unit_qx410l,
                                                   as_entries(change_entries(old_record, new_record)));
        // header 8, circuitId .. configurationSave unchanged (10 bytes), then 1, old, new.
        ASSERT_EQ(size, 25u + 8);
        // Offset 18 is the 8 bytes of header plus the 10 single markers before this field; the old
        // value follows at 19 and the new one at 23.
        EXPECT_EQ(buffer[18], 1);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer + 19, buffer + 23), std::vector<std::uint8_t>(4, 0));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer + 23, buffer + 27), c.payload);
    }
}

TEST_F(Qx410Agent, writes_send_changed_fields_with_doubled_objects_once_or_twice) {
    start("qx410i");
    // extRefAlarmMask 0 -> 1 on a QX410I: one INTEGER and the 33-byte payload.
    QX410I_unit_variables old_unit{}, new_unit{};
    // This field and the two below differ from the old record, yet just one binding may go out,
    // since the serial number and the alarm are not settable.
    new_unit.extRefAlarmMask = 1;
    new_unit.serialNumber[0] = 'S'; // read only: never sent
    new_unit.unitAlarm = 4;
    std::vector<binding> set;
    compare_and_set(old_unit, new_unit, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_EQ(logged_bindings(agent->read_line()), std::vector<std::string>{e("24.1.2.7.8.0") + "=i:1"});
    std::uint8_t buffer[parameters_payload_max];
    auto size =
        build_parameters_payload(buffer, 0, unit_qx410i, as_entries(change_entries(old_unit, new_unit)));
    // Header with unit 7, a 0 for circuitId, then 1, the old value 0 and the new value 1. The 15
    // settable fields after it add one 0 each: 8 + 1 + 9 + 15 = 33.
    std::vector<std::uint8_t> expected{0, 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    expected.insert(expected.end(), 15, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), expected);

    // Unchanged: an empty SET still goes out, and the payload is 25 bytes of no change.
    set.clear();
    // The same record on both sides leaves the list empty. The agent must still log a request
    // line, which the read below consumes.
    compare_and_set(old_unit, old_unit, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_TRUE(logged_bindings(agent->read_line()).empty());
    size = build_parameters_payload(buffer, 0, unit_qx410i, as_entries(change_entries(old_unit, old_unit)));
    EXPECT_EQ(size, 25u);

    // Every settable field: 17 bindings, the texts at full width, the addresses as IpAddress, 253 bytes.
    std::memset(&new_unit, 0, sizeof new_unit);
    // Four letters of a 24-byte field. The SET carries the remaining 20 zero bytes too, which is
    // why 40 zero digits are expected in the hex value below.
    std::memcpy(new_unit.circuitId, "LINK", 4);
    // These 11 integers, the four addresses and the two texts make up the 17 settable fields.
    for (auto* field : {&new_unit.extRefAlarmMask, &new_unit.dataInterface, &new_unit.framingMode,
                        &new_unit.zendaMode, &new_unit.zendaAdress, &new_unit.T1LineBuildOut,
                        &new_unit.qx410ISystemTestMode, &new_unit.configurationLoad,
                        &new_unit.configurationSave, &new_unit.unitIPSubnet, &new_unit.trapVersion})
        *field = 2;
    new_unit.unitIPAddress.Address = 0x0A010203;
    new_unit.unitIPGateway.Address = 0x0A010201;
    new_unit.trapDestination1.Address = 0xC0A80001;
    new_unit.trapDestination2.Address = 0xC0A80002;
    std::memcpy(new_unit.trapCommunity, "traps", 5);
    set.clear();
    compare_and_set(old_unit, new_unit, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    const auto logged = logged_bindings(agent->read_line());
    ASSERT_EQ(logged.size(), 17u);
    EXPECT_EQ(logged[0], e("24.1.1.6.4.1.0") + "=x:4c494e4b" + std::string(40, '0'));
    EXPECT_EQ(logged[10], e("24.1.2.1.1.0") + "=a:10.1.2.3");
    EXPECT_EQ(logged[11], e("24.1.2.1.2.0") + "=i:2");
    // The gateway directly follows the subnet here. Object 24.1.2.1.4.0, which stands between them
    // in the full GET, is not part of a SET.
    EXPECT_EQ(logged[12], e("24.1.2.1.3.0") + "=a:10.1.2.1");
    EXPECT_EQ(logged[14], e("24.1.2.1.6.2.0") + "=a:192.168.0.2");
    EXPECT_EQ(logged[15], e("24.1.2.1.6.3.0") + "=x:7472617073" + std::string(50, '0'));
    size = build_parameters_payload(buffer, 0, unit_qx410i, as_entries(change_entries(old_unit, new_unit)));
    // 8 of header, 15 four-byte fields at 9 bytes each (135), circuitId with 1 + 2 × 24 = 49 and
    // trapCommunity with 1 + 2 × 30 = 61 add up to 253.
    EXPECT_EQ(size, 253u);

    // The doubled modulator objects: one changed field sends its object once, both send it twice.
    QX410I_modulator_variables old_m{}, new_m{};
    new_m.txModType = 3;
    set.clear();
    compare_and_set(old_m, new_m, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_EQ(logged_bindings(agent->read_line()), std::vector<std::string>{e("24.1.2.2.4.0") + "=i:3"});
    // old_m is still all zero, so txModType counts as changed again. The object is sent for each
    // of its two fields, with 3 and then 4, in record order.
    new_m.txModulation = 4;
    new_m.txCarrierState = 1;
    set.clear();
    compare_and_set(old_m, new_m, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_EQ(logged_bindings(agent->read_line()),
              (std::vector<std::string>{e("24.1.2.2.4.0") + "=i:3", e("24.1.2.2.4.0") + "=i:4",
                                        e("24.1.2.2.11.0") + "=i:1"}));
    QX410I_demodulator_variables old_d{}, new_d{};
    new_d.rxModulation = 1;
    new_d.rxModType = 2;
    new_d.rxEbNo = 50; // read only
    set.clear();
    compare_and_set(old_d, new_d, set, ids);
    // The two fields hold different values for one object. Both are sent, with equal names, and
    // the read-only Eb/N0 adds nothing.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].name, set[1].name);
}

TEST_F(Qx410Agent, qx530_requests_carry_the_table_cells_at_their_rows) {
    start("qx530",
          {"--object", e("32.1.4.5.1.1.2.1") + "=a:172.16.5.9", "--object", e("32.1.4.5.4.0") + "=i:2",
           "--object", e("32.1.1.10.3.1.2.3") + "=s:third configuration name"});
    // The expected list starts with two names of the unit, so decoding just that record from index
    // 0 is enough to reach gigECableStatus at position 1.
    std::vector<binding> status;
    append_requests<QX530_unit_variables>(status_walk, status, ids);
    append_requests<QX530_modulator_variables>(status_walk, status, ids);
    append_requests<QX530_demodulator_variables>(status_walk, status, ids);
    const auto reply = session.get(to, status);
    ASSERT_EQ(reply.status, 0);
    EXPECT_EQ(logged_names(agent->read_line()),
              names({"32.1.5.4.0",  "32.1.4.5.4.0", "32.1.2.1.0", "32.1.2.2.0",  "32.1.2.3.0",  "32.1.2.6.0",
                     "32.1.2.7.0",  "32.1.2.8.0",   "32.1.2.9.0", "32.1.2.11.0", "32.1.2.12.0", "32.1.5.6.0",
                     "32.1.3.1.0",  "32.1.3.2.0",   "32.1.3.3.0", "32.1.3.6.0",  "32.1.3.7.0",  "32.1.3.8.0",
                     "32.1.3.14.0", "32.1.3.15.0",  "32.1.5.5.0"}));
    QX530_unit_variables unit{};
    std::size_t index = 0;
    decode(status_walk, unit, reply.bindings, index);
    EXPECT_EQ(unit.gigECableStatus, 2);

    std::vector<binding> full;
    append_requests<QX530_unit_variables>(full_walk, full, ids);
    const auto full_reply = session.get(to, full);
    ASSERT_EQ(full_reply.status, 0);
    const auto logged = logged_names(agent->read_line());
    ASSERT_EQ(logged.size(), 37u);
    // The ten configuration names fill positions 16 to 25, one table row each. The row is the last
    // arc, running from 1 to 10 where a plain object has 0.
    EXPECT_EQ(logged[16], e("32.1.1.10.3.1.2.1"));
    EXPECT_EQ(logged[25], e("32.1.1.10.3.1.2.10"));
    EXPECT_EQ(logged[35], e("32.1.4.5.1.1.2.1"));
    EXPECT_EQ(logged[36], e("32.1.4.5.1.1.3.1"));
    index = 0;
    decode(full_walk, unit, full_reply.bindings, index);
    EXPECT_EQ(unit.gigEIpAddress.Address, 0xAC100509u);
    // The agent's text has 24 characters and the field 20, so the value is cut after the second
    // blank, without a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.config3_Name), 20), "third configuration ");

    // The last name pins the end of each walk: together with the size it shows that nothing was
    // added behind the alarm object.
    for (auto [request, size, last] :
         {std::tuple{&append_requests<QX530_modulator_variables>, 16u, "32.1.5.6.0"},
          std::tuple{&append_requests<QX530_demodulator_variables>, 19u, "32.1.5.5.0"}}) {
        std::vector<binding> r;
        request(full_walk, r, ids);
        ASSERT_EQ(session.get(to, r).status, 0);
        const auto l = logged_names(agent->read_line());
        ASSERT_EQ(l.size(), size);
        EXPECT_EQ(l.back(), e(last));
    }
}

TEST_F(Qx410Agent, qx530_writes_match_the_bytes_written_by_hand) {
    start("qx530");
    std::uint8_t buffer[parameters_payload_max];

    // The modulator's frequency 70 MHz -> 140 MHz; txDataRate is read only and sends nothing.
    QX530_modulator_variables old_m{}, new_m{};
    old_m.txFrequency = 70'000'000;
    // Copied after the old frequency is set, so that the two records differ only in what is
    // assigned next.
    new_m = old_m;
    new_m.txFrequency = 140'000'000;
    new_m.txDataRate = 64000;
    std::vector<binding> set;
    compare_and_set(old_m, new_m, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_EQ(logged_bindings(agent->read_line()),
              std::vector<std::string>{e("32.1.2.7.0") + "=i:140000000"});
    auto size = build_parameters_payload(buffer, 1, unit_qx530, as_entries(change_entries(old_m, new_m)));
    // Unit 4 of modem 1, three unchanged markers, then 1 with both values in little-endian order:
    // 80 1d 2c 04 is 0x042C1D80 = 70,000,000 and 00 3b 58 08 is 140,000,000. Six unchanged markers
    // follow. Ten settable fields thus give 8 + 10 + 8 = 26 bytes.
    const std::vector<std::uint8_t> frequency{0x01, 0,    0,    0,    0x04, 0,    0,    0,    0,
                                              0,    0,    0x01, 0x80, 0x1d, 0x2c, 0x04, 0x00, 0x3b,
                                              0x58, 0x08, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), frequency);

    // An unchanged unit: an empty SET and 36 bytes of no change.
    QX530_unit_variables old_unit{}, new_unit{};
    set.clear();
    compare_and_set(old_unit, old_unit, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_TRUE(logged_bindings(agent->read_line()).empty());
    // 8 bytes of header and one marker for each of the 28 writable fields.
    EXPECT_EQ(build_parameters_payload(buffer, 0, unit_qx530, as_entries(change_entries(old_unit, old_unit))),
              36u);

    // Only config3_Name: one cell at its row, 20 bytes with the trailing zeros.
    std::memcpy(old_unit.config3_Name, "old", 3);
    // The copy has to be taken after "old" is stored, and the longer "night" then covers it
    // completely, leaving only zeros behind the new text.
    new_unit = old_unit;
    std::memcpy(new_unit.config3_Name, "night", 5);
    new_unit.serialNumber = 77; // read only
    set.clear();
    compare_and_set(old_unit, new_unit, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    EXPECT_EQ(logged_bindings(agent->read_line()),
              std::vector<std::string>{e("32.1.1.10.3.1.2.3") + "=x:6e69676874" + std::string(30, '0')});
    size = build_parameters_payload(buffer, 0, unit_qx530, as_entries(change_entries(old_unit, new_unit)));
    // A changed text costs its full width twice, old and new, however short it is: 2 × 20 = 40 on
    // top of the unchanged size.
    ASSERT_EQ(size, 36u + 40);
    // header 8, 16 unchanged entries before it (circuitId .. config2_Name), then 1, old, new
    EXPECT_EQ(buffer[8 + 16], 1);
    // The marker stands at offset 24, so the old text takes 25 to 44 and the new one starts at 45.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 25), 20),
              std::string("old") + std::string(17, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 45), 20),
              std::string("night") + std::string(15, '\0'));

    // Every writable field: 28 bindings, 692 bytes, the Gigabit Ethernet address as an IpAddress.
    QX530_unit_variables all{};
    // Fills the read-only fields as well, so a count of 28 also shows that they are left out. An
    // integer field then holds 0x31313131 = 825,307,441, the value expected for the last binding.
    std::memset(&all, 0x31, sizeof all);
    // The two addresses are set again to values whose dotted form is easy to check in the log.
    all.unitIPAddress.Address = 0x0A010203;
    all.gigEIpAddress.Address = 0xC0A80101;
    set.clear();
    compare_and_set(QX530_unit_variables{}, all, set, ids);
    ASSERT_EQ(session.set(to, set).status, 0);
    const auto logged = logged_bindings(agent->read_line());
    ASSERT_EQ(logged.size(), 28u);
    EXPECT_EQ(logged[5], e("32.1.1.9.2.0") + "=a:10.1.2.3");
    EXPECT_EQ(logged[26], e("32.1.4.5.1.1.2.1") + "=a:192.168.1.1");
    EXPECT_EQ(logged[27], e("32.1.4.5.1.1.3.1") + "=i:825307441");
    // 36 bytes of header and markers leave 656, which is the 328 bytes of writable fields stored
    // twice, once old and once new.
    EXPECT_EQ(build_parameters_payload(buffer, 0, unit_qx530,
                                       as_entries(change_entries(QX530_unit_variables{}, all))),
              692u);
}

} // namespace
} // namespace mibdevice
