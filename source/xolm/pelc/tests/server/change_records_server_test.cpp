// The configuration-change records PEL logs, read from the real event log and rendered by pelc in a program
// with no display that preloaded nothing (pelc_change_records_client): PEL, Tallog and Subnet registered as
// run.sh does, in a network namespace of the test's own, one node of each QX model unitsim plays, declared
// through the manager. Parameter writes through PEL and polls of values unitsim changed log the records;
// every kind renders as its fields read. Skipped where no namespace can be made.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <krx/testing/peer_process.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// One node: unitsim's option, the manager's unit type, the moniker's word, its address and name.
struct unit_row {
    const char* option;
    const char* code;
    const char* word;
    const char* address;
    const char* name;
};
const unit_row units[] = {
    {"--qx410l", "0x34", "qx410l", "127.0.0.2", "hub-l"},
    {"--qx410i", "0x35", "qx410i", "127.0.0.3", "hub-i"},
    {"--qx404l", "0x37", "qx404l", "127.0.0.4", "site-l"},
    {"--qx404i", "0x36", "qx404i", "127.0.0.5", "site-i"},
};
enum : std::size_t { qx410l, qx410i, qx404l, qx404i };

// A record as the client printed it.
struct record {
    std::string source;
    std::string bytes;
    std::string text_result; // "HR COLOUR"
    std::string text;
    std::string xml_result;
    std::string xml;
};

// The client's lines "record N SOURCE", "bytes N HEX", "text N HR COLOUR TEXT", "xml N HR TEXT".
std::vector<record> records_of(const std::string& out) {
    std::vector<record> all;
    for (const std::string& line : lines_of(out)) {
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string word = line.substr(0, first);
        const std::string rest = line.substr(second + 1);
        if (word == "record") {
            all.emplace_back().source = rest;
            continue;
        }
        if (all.empty())
            continue;
        record& r = all.back();
        if (word == "bytes") {
            r.bytes = rest;
        } else if (word == "text") {
            const std::size_t split = rest.find(' ', rest.find(' ') + 1);
            r.text_result = rest.substr(0, split);
            r.text = split == std::string::npos ? "" : rest.substr(split + 1);
        } else if (word == "xml") {
            const std::size_t split = rest.find(' ');
            r.xml_result = rest.substr(0, split);
            r.xml = split == std::string::npos ? "" : rest.substr(split + 1);
        }
    }
    return all;
}

// A fixed text of width bytes, zero-padded, as the hex a write takes.
std::string text_field(const std::string& text, std::size_t width) {
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < width; ++i) {
        const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : 0);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return "#" + hex;
}

// The parameter elements of one changed field, as the XML form writes them.
std::string element(const std::string& id, const std::string& old_value, const std::string& new_value) {
    return "   <parameter id=\"" + id + "\">\\n   \\t<old>" + old_value + "</old>\\n   \\t<new>" + new_value +
           "</new>\\n   </parameter>\\n";
}

// The same for a field the old record lacks.
std::string added(const std::string& id, const std::string& new_value) {
    return "   <parameter id=\"" + id + "\">\\n   \\t<new>" + new_value + "</new>\\n   </parameter>\\n";
}

class change_records_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the service PEL (PEL.so)"), std::string::npos) << registered;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "pelc.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"pelc", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        for (const auto& [name, type, data] : std::vector<std::tuple<const char*, const char*, const char*>>{
                 {"BasePort", "REG_DWORD", "49152"},
                 {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                 {"LocalAddress", "REG_SZ", "127.0.0.1"},
                 {"RetryCount", "REG_DWORD", "3"}}) {
            const auto set =
                krx::testing::run_program("krxreg", {"set", module_key, name, type, data}, {}, environment());
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }
    void TearDown() override {
        m_sim.reset();
        server_fixture::TearDown();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("pelc_change_records_client", all, {}, env);
    }
    // The client's steps on a node's target: "poll", or "write" and its settings.
    krx::testing::program_result on(std::size_t unit, const std::string& target,
                                    const std::vector<std::string>& step) {
        std::vector<std::string> args{units[unit].word, units[unit].address, target};
        args.insert(args.end(), step.begin(), step.end());
        return client(args);
    }

    // The server with PEL, unitsim playing the four nodes, each declared and polled once; the first polls
    // log the records of every field the unit reported. A server left standby never starts its modules.
    // unitsim also plays the units of more, stored in PEL's key before.
    void start(bool activate = true, const std::vector<std::string>& more = {}) {
        m_server = start_ryn();
        wait_for_start_up(*m_server);
        ASSERT_FALSE(HasFatalFailure());
        krx::testing::program_result first;
        ASSERT_TRUE(wait_until([&] {
            first = manager({"read"});
            return first.exit_code == 0;
        })) << first.err
            << m_server->err();
        // An active server's manager has started its poller.
        if (activate) {
            const auto activated = manager({"activate"});
            ASSERT_EQ(activated.exit_code, 0) << activated.err << m_server->err();
        }
        std::vector<std::string> args{"--base-port", "49152"};
        for (const unit_row& u : units) {
            args.push_back(u.option);
            args.push_back(std::string(u.address) + "/1");
        }
        args.insert(args.end(), more.begin(), more.end());
        m_sim.emplace("unitsim", args);
        // Each declaration's registration reads the unit's own name from a unit that is listening.
        for (std::string line; line != "ready";) {
            line = m_sim->read_line();
            ASSERT_FALSE(line.empty()) << "unitsim ended before it was ready";
        }
        ASSERT_EQ(manager({"write", "0", "Networks=1:1"}).exit_code, 0);
        for (std::size_t i = 0; i < std::size(units); ++i) {
            const unit_row& u = units[i];
            const auto declared = manager({"declare", u.code, u.address, "0", "1", u.name});
            ASSERT_EQ(declared.exit_code, 0) << u.name << ": " << declared.err << m_server->err();
            // The unit records are named by the node's name when they are made: the unit's own (its model,
            // as unitsim gives it) once the registration has read it.
            std::string own = u.word;
            std::transform(own.begin(), own.end(), own.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            krx::testing::program_result node;
            ASSERT_TRUE(wait_until([&] {
                node = manager({"node", u.word, u.address});
                return node.out == "Name=" + own + "\nAddress=" + u.address + "\n";
            })) << node.out
                << node.err << m_server->err();
            // The node's component comes after its declaration: the client runs again until it binds.
            krx::testing::program_result polled;
            ASSERT_TRUE(wait_until([&] {
                polled = on(i, "unit", {"poll"});
                return polled.exit_code == 0;
            })) << u.name
                << ": " << polled.err << m_server->err();
            ASSERT_EQ(polled.out, "polled\n");
        }
    }

    // unitsim's answer to a command: its "ok" line, or the first error line.
    std::string sim(const std::string& line) {
        if (!m_sim->write_line(line))
            return "not written";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string answer = m_sim->read_line();
            if (answer.rfind("ok ", 0) == 0 || answer.rfind("error ", 0) == 0)
                return answer;
        }
        return "no answer";
    }

    // Every record of the event log once one with the header (the first bytes, as hex) reads text, or the
    // last ones read when none came within a generous while; found tells which.
    std::vector<record> records_until(const std::string& header, const std::string& text, bool& found) {
        std::vector<record> all;
        found = wait_until([&] {
            const auto listed = client({"records"});
            if (listed.exit_code != 0) {
                all.assign(1, record{});
                all[0].source = "the client failed: " + listed.err;
                return false;
            }
            all = records_of(listed.out);
            return std::any_of(all.begin(), all.end(), [&](const record& r) {
                return r.bytes.rfind(header, 0) == 0 && r.text == text;
            });
        });
        return all;
    }

    void stop() {
        m_server->signal(SIGTERM);
        EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
    }

    std::unique_ptr<child_process> m_server;
    std::optional<krx::testing::peer_process> m_sim;
};

// What the log shows, for the checks' messages.
std::string listing(const std::vector<record>& all) {
    std::string out;
    for (const record& r : all)
        out += r.source + " " + r.bytes + "\n  " + r.text_result + " " + r.text + "\n  " + r.xml_result +
               " " + r.xml + "\n";
    return out;
}

// One case of a record PEL logs: its node and target, what the client or unitsim does, and the record
// expected: its header, source, sentence and XML.
struct logged_case {
    std::size_t unit;
    const char* target;
    std::vector<std::string> step;
    std::string header;
    std::string source;
    std::string text;
    std::string xml;
};

// Checks that the case's record came, with its source and both forms; every record of the log renders.
void expect_logged(const logged_case& c, const std::vector<record>& all, bool found) {
    if (!found) {
        std::vector<record> of_kind;
        std::copy_if(all.begin(), all.end(), std::back_inserter(of_kind),
                     [&](const record& r) { return r.bytes.rfind(c.header, 0) == 0 || r.bytes.empty(); });
        ADD_FAILURE() << "no record " << c.text << "\nthe records of its kind:\n" << listing(of_kind);
        return;
    }
    const auto it = std::find_if(all.begin(), all.end(), [&](const record& r) {
        return r.bytes.rfind(c.header, 0) == 0 && r.text == c.text;
    });
    EXPECT_EQ(it->source, c.source);
    EXPECT_EQ(it->text_result, "00000000 80FFFF") << "the configuration change's light yellow";
    EXPECT_EQ(it->xml_result, "00000000");
    EXPECT_EQ(it->xml, c.xml);
}

// Parameter writes through PEL: each logs the record of the fields that changed from what the first poll
// read (unitsim's zeros), in both forms, for the twelve kinds' QX ones; the QX404I unit's records are merged
// and never compared, so its write logs nothing.
TEST_F(change_records_in_server, parameter_writes_log_records_that_render_as_their_fields_read) {
    ASSERT_NO_FATAL_FAILURE(start());
    const logged_case cases[] = {
        // QX410L unit: the RC address and baud rate.
        {qx410l,
         "unit",
         {"write", "3.2=1234", "3.4=5"},
         "0034",
         "QX410L",
         "Unit RC Address was changed from 0 to 1234, Unit RC Baudrate was changed from 2400 to 57600.",
         element("RcAddress", "0", "1234") + element("RcBaudrate", "2400", "57600")},
        // QX410I unit: the circuit id, a fixed text with the XML escapes.
        {qx410i,
         "unit",
         {"write", "0.5=" + text_field("A&B <1>", 25)},
         "0035",
         "QX410I",
         "Unit Circuit ID was changed from  to A&B <1>.",
         element("CircuitID", "", "A&amp;B &lt;1&gt;")},
        // L-band modulator: power in tenths, signed; modulation; the BUC's LO frequency in MHz.
        {qx410l,
         "1",
         {"write", "3.3=-125", "4.1=3", "5.4=10750"},
         "0134ca",
         "Modulator 1",
         "Tx Power Level was changed from 0dBm to -12.5dBm, Tx Modulation was changed from BPSK to 8PSK, "
         "BUC LO Frequency was changed from 0MHz to 10750MHz.",
         element("TxPowerLevel", "0dBm", "-12.5dBm") + element("TxModulation", "BPSK", "8PSK") +
             element("BucLOFrequency", "0MHz", "10750MHz")},
        // L-band demodulator: the 58-bit frequency, the out-of-order buffer size code, the LNB.
        {qx410l,
         "2",
         {"write", "3.0=1450125000", "4.6=10", "5.4=9750"},
         "0134cb",
         "Demodulator 2",
         "Rx Frequency was changed from 0Hz to 1.450125GHz, Rx Buffer Size was changed from (invalid) to +/- "
         "1024 bits, LNB LO Frequency was changed from 0MHz to 9750MHz.",
         element("RxFrequency", "0Hz", "1.450125GHz") +
             element("RxBufferSize", "(invalid)", "+/- 1024 bits") + element("LnbFreqLO", "0MHz", "9750MHz")},
        // 70 MHz modulator and demodulator.
        {qx410i,
         "1",
         {"write", "3.3=-50", "4.0=2048000"},
         "0135c8",
         "Modulator 1",
         "Tx Power Level was changed from 0dBm to -5dBm, Tx Data Rate was changed from 0bps to 2.048Mbps.",
         element("TxPowerLevel", "0dBm", "-5dBm") + element("TxDatarate", "0bps", "2.048Mbps")},
        {qx410i,
         "2",
         {"write", "3.2=30000", "4.1=1"},
         "0135c9",
         "Demodulator 2",
         "Rx Sweep Range was changed from 0Hz to 30KHz, Rx Modulation was changed from BPSK to QPSK.",
         element("RxSweepRange", "0Hz", "30KHz") + element("RxModulation", "BPSK", "QPSK")},
        // The QX404 kinds unitsim plays: the QX404L unit (its polls read no IP address) and demodulator, the
        // QX404I demodulator.
        {qx404l,
         "unit",
         {"write", "6.0=167772161"},
         "0037",
         "QX404L",
         "Unit IP Address was changed to 167772161.",
         added("IpAddress", "167772161")},
        {qx404l,
         "1",
         {"write", "3.0=1000000000"},
         "0137cf",
         "Demodulator 1",
         "Rx Frequency was changed from 0Hz to 1GHz.",
         element("RxFrequency", "0Hz", "1GHz")},
        {qx404i, "unit", {"write", "6.0=167772162"}, "", "", "", ""},
        {qx404i,
         "1",
         {"write", "3.2=50000"},
         "0136cd",
         "Demodulator 1",
         "Rx Sweep Range was changed from 0Hz to 50KHz.",
         element("RxSweepRange", "0Hz", "50KHz")},
    };
    std::vector<record> all;
    for (const logged_case& c : cases) {
        SCOPED_TRACE(std::string(units[c.unit].name) + " " + c.target);
        const auto written = on(c.unit, c.target, c.step);
        ASSERT_EQ(written.exit_code, 0) << written.err << m_server->err();
        ASSERT_EQ(written.out, "written\n");
        if (c.header.empty())
            continue;
        bool found = false;
        all = records_until(c.header, c.text, found);
        expect_logged(c, all, found);
    }
    // Every record logged renders, the first polls' records of every field included; none of the QX404I
    // unit, whose write came before the last record.
    for (const record& r : all) {
        SCOPED_TRACE(r.source + " " + r.bytes);
        EXPECT_EQ(r.text_result, "00000000 80FFFF") << r.text;
        EXPECT_EQ(r.xml_result, "00000000") << r.xml;
        EXPECT_NE(r.bytes.rfind("0036", 0), 0u);
    }
    stop();
}

// Values unitsim changed, read by a poll through PEL: the records of the read-only status fields, the
// QX410I demodulator's status bit 7 as its signal level.
TEST_F(change_records_in_server, polls_log_records_of_the_values_the_unit_changed) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Group 0 of the unit (63 bytes), the temperature at byte 56; group 64 of the modulator (14 bytes), the
    // remote Eb/No and the power level increase at bytes 6 and 7; group 128 of the demodulator (21 bytes),
    // the signal level, Eb/No and frequency offset (big-endian) at bytes 6, 7 and 10.
    const std::string unit_status = std::string(112, '0') + "fb" + std::string(12, '0');
    const std::string modulator_status = std::string(12, '0') + "2a05" + std::string(12, '0');
    const std::string demodulator_status =
        std::string(12, '0') + "c455" + "0000" + "fffffa24" + std::string(14, '0');
    const logged_case cases[] = {
        {qx410l,
         "unit",
         {"group 127.0.0.2 1:0 " + unit_status},
         "0034",
         "QX410L",
         "Unit Temperature was changed from 0 to -5.",
         element("UnitTemp", "0", "-5")},
        {qx410l,
         "1",
         {"group 127.0.0.2 1:64 " + modulator_status},
         "0134ca",
         "Modulator 1",
         "Reported Remote EbNo was changed from 0dB to 4.2dB, Actual Tx Pwr Level Increase was changed from "
         "0dB to 0.5dB.",
         element("RemoteEbNo", "0dB", "4.2dB") + element("TxPwrLvlInc", "0dB", "0.5dB")},
        {qx410i,
         "2",
         {"group 127.0.0.3 1:128 " + demodulator_status},
         "0135c9",
         "Demodulator 2",
         "Rx EbNo was changed from 0dB to 8.5dB, Rx Frequency Offset was changed from 0Hz to -1.5KHz, RX "
         "Signal Level was changed from 0dBm to -60dBm.",
         element("RxEbNo", "0dB", "8.5dB") + element("RxFreqOffset", "0Hz", "-1.5KHz") +
             element("RxSignalLevel", "0dBm", "-60dBm")},
    };
    for (const logged_case& c : cases) {
        SCOPED_TRACE(std::string(units[c.unit].name) + " " + c.target);
        ASSERT_EQ(sim(c.step[0]), "ok group");
        const auto polled = on(c.unit, c.target, {"poll"});
        ASSERT_EQ(polled.exit_code, 0) << polled.err << m_server->err();
        bool found = false;
        const std::vector<record> all = records_until(c.header, c.text, found);
        expect_logged(c, all, found);
    }
    stop();
}

// A standby server, whose modules never started, still writes a node's parameters to the unit and polls
// them back: the write logs its record, and a poll after unitsim changed another field logs only that
// field, so the unit kept what was written.
TEST_F(change_records_in_server, a_standby_server_writes_and_polls_a_nodes_parameters) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const auto written = on(qx410l, "unit", {"write", "3.2=1234"});
    ASSERT_EQ(written.exit_code, 0) << written.err << m_server->err();
    ASSERT_EQ(written.out, "written\n");
    bool found = false;
    std::vector<record> all = records_until("0034", "Unit RC Address was changed from 0 to 1234.", found);
    expect_logged({qx410l,
                   "unit",
                   {},
                   "0034",
                   "QX410L",
                   "Unit RC Address was changed from 0 to 1234.",
                   element("RcAddress", "0", "1234")},
                  all, found);

    const std::string unit_status = std::string(112, '0') + "fb" + std::string(12, '0');
    ASSERT_EQ(sim("group 127.0.0.2 1:0 " + unit_status), "ok group");
    const auto polled = on(qx410l, "unit", {"poll"});
    ASSERT_EQ(polled.exit_code, 0) << polled.err << m_server->err();
    all = records_until("0034", "Unit Temperature was changed from 0 to -5.", found);
    expect_logged({qx410l,
                   "unit",
                   {},
                   "0034",
                   "QX410L",
                   "Unit Temperature was changed from 0 to -5.",
                   element("UnitTemp", "0", "-5")},
                  all, found);
    stop();
}

// An RT3180 unit stored in PEL's key and played by unitsim beside the QX nodes: rows typed into the
// configurations the parameter views edit, of the RT3180 unit, modulator and demodulator and of the QX404L
// unit and demodulator, and applied through PEL, log the records of those kinds, read back from the event
// log and rendered as their fields read. Each block was read from the unit first (unitsim's zeros), except
// the groups the server never reads (the RT3180 unit's Ethernet, the QX404L unit's IP address); the trap
// community is never shown in clear.
TEST_F(change_records_in_server, rows_applied_as_the_parameter_views_apply_them_log_records_that_render) {
    const std::string unit = module_key + "\\rt3180\\127.0.0.6";
    for (const auto& [where, name, data] : std::vector<std::tuple<std::string, const char*, const char*>>{
             {unit, "Name", "Gateway 7"},
             {unit, "HeartBeatEnabled", "false"},
             {unit + "\\modulator", "Name", "Mod"},
             {unit + "\\demodulator", "Name", "Demod"}}) {
        const auto set =
            krx::testing::run_program("krxreg", {"set", where, name, "REG_SZ", data}, {}, environment());
        ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
    }
    ASSERT_NO_FATAL_FAILURE(start(true, {"--rt3180", "127.0.0.6"}));
    // Once registered the unit gives its own name: the one it is stored with, so the sources hold either way.
    ASSERT_EQ(sim("name 127.0.0.6 Gateway 7"), "ok name");
    const struct {
        std::vector<std::string> target; // type, address, target
        std::vector<std::string> typed;  // row, text...
        logged_case expected;
    } cases[] = {
        {{"rt3180", "127.0.0.6", "modulator"},
         {"Tx Frequency", "1.3GHz", "Tx Power Level", "-10.5dBm"},
         {0,
          "",
          {},
          "013a01",
          "Mod on Gateway 7",
          "Tx Frequency was changed from 0Hz to 1.3GHz, Tx Power Level was changed from 0dBm to -10.5dBm.",
          element("TxFrequency", "0Hz", "1.3GHz") + element("TxPowerLevel", "0dBm", "-10.5dBm")}},
        {{"rt3180", "127.0.0.6", "demodulator"},
         {"Rx Frequency", "1.1GHz", "Rx Demod Acquisition Sweep Width", "30KHz"},
         {0,
          "",
          {},
          "013a02",
          "Demod on Gateway 7",
          "Rx Frequency was changed from 0Hz to 1.1GHz, Rx Demod Acquisition Sweep Width was changed from "
          "0Hz "
          "to 30KHz.",
          element("RxFrequency", "0Hz", "1.1GHz") + element("RxSweepRange", "0Hz", "30KHz")}},
        {{"rt3180", "127.0.0.6", "unit"},
         {"Modem Reference Clock", "@External 10 MHz", "Snmp Trap Community", "northern", "Snmp Trap Version",
          "@SNMP V2"},
         {0,
          "",
          {},
          "003a",
          "Gateway 7",
          "Modem Reference Clock was changed from Internal to External 10 MHz, Snmp Trap Community was "
          "changed "
          "to ********, Snmp Trap Version was changed to SNMP V2.",
          element("ModemReferenceClock", "Internal", "External 10 MHz") +
              added("SnmpTrapCommunity", "********") + added("SnmpTrapVersion", "SNMP V2")}},
        {{"qx404l", "127.0.0.4", "unit"},
         {"Unit IP Address", "10.0.0.1"},
         {0,
          "",
          {},
          "0037",
          "QX404L",
          "Unit IP Address was changed to 167772161.",
          added("IpAddress", "167772161")}},
        {{"qx404l", "127.0.0.4", "1"},
         {"Rx Frequency", "1.1GHz", "Rx Sweep Range", "30KHz"},
         {0,
          "",
          {},
          "0137cf",
          "Demodulator 1",
          "Rx Frequency was changed from 0Hz to 1.1GHz, Rx Sweep Range was changed from 0Hz to 30KHz.",
          element("RxFrequency", "0Hz", "1.1GHz") + element("RxSweepRange", "0Hz", "30KHz")}},
    };
    std::vector<record> all;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target[0] + " " + c.target[2]);
        // Read first (the component of a unit read from the store may come late): the block holds the unit's
        // values, the old ones of the record.
        std::vector<std::string> args = c.target;
        args.push_back("poll");
        krx::testing::program_result polled;
        ASSERT_TRUE(wait_until([&] {
            polled = client(args);
            return polled.exit_code == 0;
        })) << polled.err
            << m_server->err();
        args.back() = "set";
        args.insert(args.end(), c.typed.begin(), c.typed.end());
        const auto applied = client(args);
        ASSERT_EQ(applied.exit_code, 0) << applied.err << m_server->err();
        ASSERT_EQ(applied.out, "applied 00000000\n");
        bool found = false;
        all = records_until(c.expected.header, c.expected.text, found);
        expect_logged(c.expected, all, found);
    }
    for (const record& r : all) {
        SCOPED_TRACE(r.source + " " + r.bytes);
        EXPECT_EQ(r.text.find("northern"), std::string::npos);
        EXPECT_EQ(r.xml.find("northern"), std::string::npos);
    }
    stop();
}

} // namespace
