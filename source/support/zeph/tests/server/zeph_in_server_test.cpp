// zeph as a process against the real server with the event log and the subnet service, registered as run.sh
// registers them: switch records with hand-written payloads are logged by a client, and zeph's command
// lines give their billing lines on the console and in the file (one named by the tool itself), its status
// and lastseqid. On the in-band road (its own network namespace) real switches are billed under the names
// the real services give; zeph-ui runs the engine into its log.
#include "server_process.h"

#include <krx/qt/testing/probe_client.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <onchannel_testing/inband_road.h>
#include <win/registry.h>
#include <win/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::string switch_kind = "{570F18A0-0E4E-410F-9719-1A091D9180A0}";
const std::u16string zeph_key = u"SOFTWARE\\Tarnwick\\ZEPH";

// Little-endian hex of a value of size bytes.
std::string le(std::uint64_t v, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xFF));
        out += byte;
    }
    return out;
}

struct channel {
    std::uint32_t address;
    std::int32_t type;
};

// Stage 3, the channels (mask /24, 2 MHz at 512 kbit/s), then the end mark or an error entry.
std::string payload(std::vector<channel> channels, bool ok = true, std::uint32_t stage = 3) {
    std::string hex = le(stage, 4) + le(channels.size(), 4);
    for (const channel& c : channels) {
        hex += le(c.address, 4) + le(0xFFFFFF00, 4);
        hex += le(1, 4) + le(1000000, 4) + le(70000000, 8) + le(256000, 4) + le(0, 2);
        hex += le(static_cast<std::uint32_t>(c.type), 4) + le(2000000, 4) + le(71000000, 8) + le(512000, 4) +
               le(0, 2);
    }
    hex += ok ? le(0, 4) : le(0x80004005, 4) + le(1, 2) + le('x', 2) + le(0, 4);
    return hex;
}

constexpr std::uint32_t subnet_2 = 0x0A010200;
constexpr std::uint32_t subnet_3 = 0x0A010300;

std::string masked(const std::string& text) {
    static const std::regex stamp("[0-9]{2}/[0-9]{2}/[0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}");
    return std::regex_replace(text, stamp, "D T");
}

// Record numbers "[n]" as "[+k]", k counted from the first one of the text: the records before the
// test's own are the server's.
std::string with_ids(const std::string& text) {
    static const std::regex id("^\\[([0-9]+)\\]", std::regex::multiline);
    std::string out;
    long long first = -1;
    auto at = text.cbegin();
    for (std::sregex_iterator i(text.begin(), text.end(), id), end; i != end; ++i) {
        const long long n = std::stoll((*i)[1]);
        if (first < 0)
            first = n;
        out.append(at, (*i)[0].first);
        out += "[+" + std::to_string(n - first) + "]";
        at = (*i)[0].second;
    }
    out.append(at, text.cend());
    return out;
}

std::string line(const char* subnet, int session, const char* type, const char* id = "") {
    return std::string(id) + "\"Unknown\", \"" + subnet + "\", D T, " + std::to_string(session) + ", " +
           type + ", 2000000Hz, 512000bps ";
}

class zeph_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Subnet"})));
        m_server = start_ryn();
        wait_for_start_up(*m_server);
    }
    void TearDown() override {
        m_server.reset();
        server_fixture::TearDown();
    }

    void log_switches() {
        // Records 1 to 7: a mixed log of two subnets the subnet service does not manage, a failed
        // two-channel switch, type 5, a stage 0 record and one too short for its stage.
        const std::vector<std::string> payloads = {
            payload({{subnet_2, 2}}),
            payload({{subnet_2, 1}}),
            payload({{subnet_3, 3}, {subnet_2, 3}}, false),
            payload({{subnet_3, 5}}),
            payload({{subnet_2, 1}}),
            payload({{subnet_3, 2}}, true, 0),
            "0300",
        };
        std::vector<std::string> args{"ryn:\\\\localhost"};
        for (const std::string& p : payloads)
            args.insert(args.end(), {switch_kind, p, "Onchannel", "-"});
        const auto logged = first_answer("krx2winlog_event_client", args);
        ASSERT_EQ(logged.exit_code, 0) << logged.err;
    }

    bool last_session(DWORD& value) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, zeph_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = sizeof value;
        DWORD type = 0;
        const bool read = RegQueryValueExW(key, u"lastseqid", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                           &size) == ERROR_SUCCESS &&
                          type == REG_DWORD;
        RegCloseKey(key);
        return read;
    }

    std::unique_ptr<child_process> m_server;
};

TEST_F(zeph_in_server, command_lines_give_lines_files_statuses_and_the_resume_point) {
    ASSERT_NO_FATAL_FAILURE(log_switches());
    const std::string file = root() + "/bill.log";
    struct run {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;       // console lines, stamps masked
        std::vector<std::string> file;      // file lines (CR LF ended), stamps masked; none: no file
        std::vector<std::string> err_parts; // parts of standard error
        long long last;                     // lastseqid after the run; -1 none
    };
    const std::vector<run> runs = {
        {"an unknown option ends before anything else",
         {"-h"},
         2,
         {"Unknown command option: -h\r"},
         {},
         {},
         -1},
        {"a value missing at the end",
         {"-b", "-s"},
         2,
         {"Missing value for command option: -s\r"},
         {},
         {},
         -1},
        {"an output file that cannot be opened",
         {"-o", root() + "/no-folder/bill.log"},
         3,
         {},
         {},
         {"Error occurred while opening file: " + root() + "/no-folder/bill.log\n",
          "Error 0x80070057: The parameter is incorrect.\n"},
         -1},
        {"the first run: groups in order of arrival, the session rule, the resume point from 0; the "
         "record too short for its stage is skipped",
         {"-o", file},
         4,
         {line("10.1.2.0/24", 0, "MANUAL"), line("10.1.2.0/24", 0, "HOME"), line("10.1.2.0/24", 0, "HOME"),
          line("10.1.3.0/24", 2, "SATELLITE")},
         {line("10.1.2.0/24", 0, "MANUAL") + "\r", line("10.1.2.0/24", 0, "HOME") + "\r",
          line("10.1.2.0/24", 0, "HOME") + "\r", line("10.1.3.0/24", 2, "SATELLITE") + "\r"},
         {"!! Underflow Error -- Requested: 4, Remaining: 2\n", "!! resolve_antenna_name() failed: ",
          "!!!! Unknown, 10.1.2.0/24, size = 3\n", "!!!! Unknown, 10.1.3.0/24, size = 2\n", "ZEPH exit.\n"},
         3},
        {"the next run goes on from lastseqid; quiet, filtered, with ids",
         {"-q", "-b", "-i", "-o", file},
         4,
         {},
         {line("10.1.2.0/24", 3, "MANUAL", "[+0], ") + "\r", line("10.1.2.0/24", 3, "HOME", "[+1], ") + "\r",
          line("10.1.3.0/24", 5, "SATELLITE", "[+3], ") + "\r"},
         {},
         6},
        {"-s replaces the resume point; a break after each group",
         {"-s", "7", "-g"},
         4,
         {line("10.1.2.0/24", 7, "MANUAL"), line("10.1.2.0/24", 7, "HOME"), line("10.1.2.0/24", 7, "HOME"),
          "", line("10.1.3.0/24", 9, "SATELLITE"), ""},
         {},
         {},
         10},
        {"a window that ends before the records: no line, the number stays",
         {"-y", "0", "-z", "1cb011d60ce4000"},
         0,
         {},
         {},
         {},
         10},
        {"a server that cannot be bound keeps the resume point",
         {"-v", "no-such-host.invalid"},
         2,
         {},
         {},
         {"ZEPH Error: "},
         10},
    };
    const auto help = krx::testing::run_program("zeph", {"--help"}, {}, environment());
    ASSERT_EQ(help.exit_code, 0);
    const std::vector<std::string> usage = lines_of(help.out);
    ASSERT_GT(usage.size(), 10u);
    for (const run& r : runs) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(file);
        const auto result = krx::testing::run_program("zeph", r.args, {}, environment());
        EXPECT_EQ(result.exit_code, r.status) << result.err;
        std::vector<std::string> expected_out = r.out;
        // A bad command line: its message, then the usage text.
        if (!r.out.empty() && r.status == 2)
            expected_out.insert(expected_out.end(), usage.begin(), usage.end());
        EXPECT_EQ(lines_of(masked(result.out)), expected_out) << result.out;
        if (r.file.empty()) {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            const std::string bytes = read_file(file);
            EXPECT_EQ(lines_of(with_ids(masked(bytes))), r.file);
            EXPECT_EQ(bytes.back(), '\n');
        }
        for (const std::string& part : r.err_parts)
            EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << result.err;
        DWORD last = 0;
        if (r.last < 0) {
            EXPECT_FALSE(last_session(last)) << "the key is not made";
        } else {
            EXPECT_TRUE(last_session(last));
            EXPECT_EQ(last, static_cast<DWORD>(r.last));
        }
    }
}

// A record whose head loads but whose channel is missing: every run skips it with the loading step's notice,
// bills the window's other records, of its subnet too, writes the resume point and ends with status 4.
TEST_F(zeph_in_server, a_damaged_record_is_skipped_and_the_others_billed) {
    const std::string head_only = le(3, 4) + le(1, 4) + le(subnet_3, 4) + le(0xFFFFFF00, 4);
    std::vector<std::string> args{"ryn:\\\\localhost"};
    for (const std::string& p :
         {payload({{subnet_2, 2}}), head_only, payload({{subnet_3, 3}}), payload({{subnet_2, 1}})})
        args.insert(args.end(), {switch_kind, p, "Onchannel", "-"});
    const auto logged = first_answer("krx2winlog_event_client", args);
    ASSERT_EQ(logged.exit_code, 0) << logged.err;
    const std::string file = root() + "/damaged.log";
    const std::string notice = "!! Underflow Error -- Requested: 30, Remaining: 8\n";
    struct run {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        DWORD last;
    };
    const std::vector<run> runs = {
        {{"-q", "-o", file},
         {line("10.1.2.0/24", 0, "MANUAL") + "\r", line("10.1.2.0/24", 0, "HOME") + "\r",
          line("10.1.3.0/24", 2, "AUTOMATIC") + "\r"},
         3},
        {{"-q", "-o", file},
         {line("10.1.2.0/24", 3, "MANUAL") + "\r", line("10.1.2.0/24", 3, "HOME") + "\r",
          line("10.1.3.0/24", 5, "AUTOMATIC") + "\r"},
         6},
    };
    for (const run& r : runs) {
        std::filesystem::remove(file);
        const auto result = krx::testing::run_program("zeph", r.args, {}, environment());
        EXPECT_EQ(result.exit_code, 4) << result.err;
        EXPECT_EQ(lines_of(masked(read_file(file))), r.lines) << result.err;
        EXPECT_NE(result.err.find(notice), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(notice), result.err.rfind(notice)) << result.err;
        EXPECT_EQ(result.err.find("ZEPH Error: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("!!!! Unknown, 10.1.3.0/24, size = 1\n"), std::string::npos) << result.err;
        DWORD last = 0;
        EXPECT_TRUE(last_session(last));
        EXPECT_EQ(last, r.last);
    }
}

// "-o" without a path (here followed by another option) writes to a file named after the day, month and
// milliseconds of the start (DDMM-mmm.LOG, universal time) in the working folder.
TEST_F(zeph_in_server, an_output_option_without_a_path_makes_the_file_name) {
    ASSERT_NO_FATAL_FAILURE(log_switches());
    krx::testing::scratch_dir folder("zeph-made");
    const auto day_month = [] {
        SYSTEMTIME now{};
        GetSystemTime(&now);
        char text[16];
        std::snprintf(text, sizeof text, "%02u%02u", now.wDay, now.wMonth);
        return std::string(text);
    };
    const std::string before = day_month();
    const auto result = krx::testing::run_program(
        "/bin/sh",
        {"-c", "cd \"$1\" && exec \"$0\" -o -q", krx::testing::build_program("zeph"), folder.path()}, {},
        environment());
    const std::string after = day_month();
    // Record 7 of the log is skipped.
    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_EQ(result.out, "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{4}-[0-9]{3}\\.LOG"))) << names[0];
    EXPECT_TRUE(names[0].substr(0, 4) == before || names[0].substr(0, 4) == after) << names[0];
    EXPECT_EQ(lines_of(masked(read_file(folder.path() + "/" + names[0]))),
              (std::vector<std::string>{
                  line("10.1.2.0/24", 0, "MANUAL") + "\r", line("10.1.2.0/24", 0, "HOME") + "\r",
                  line("10.1.2.0/24", 0, "HOME") + "\r", line("10.1.3.0/24", 2, "SATELLITE") + "\r"}));
}

// The in-band road in a network namespace of the test's own: the server with the equipment server, bandwidth,
// subnet, in-band and event log modules, unitsim's RT3180 units as hub and remote, the managed subnet
// 127.0.0.0/24 uplinked on the satellite "Segment bird" by the antenna "Dish".
class zeph_on_road : public zeph_in_server {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so", "subnet-proxy.so",
                                                    "onchannel-proxy.so", "bandwidth-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Subnet", "PEL", "Bandwidth", "Onchannel"})));
        for (const auto& setting : inband_road::equipment_settings()) {
            const auto set = krx::testing::run_program("krxreg", setting, {}, environment());
            ASSERT_EQ(set.exit_code, 0) << setting[2] << ": " << set.err;
        }
        m_server = start_ryn();
        wait_for_start_up(*m_server);
    }

    inband_road::server road() const {
        return {[this](const std::string& program, const std::vector<std::string>& args) {
                    std::vector<std::string> all{"ryn:\\\\localhost"};
                    all.insert(all.end(), args.begin(), args.end());
                    return krx::testing::run_program(program, all, {}, environment());
                },
                [this] { return m_server->err(); }};
    }
};

// Real switches of the managed subnet (home, then Automatic at a remote's request) and records posted by
// hand for it and for an unmanaged subnet:
// the managed subnet's lines carry the satellite's and the antenna's names, found along the name chain
// through the real services; the unmanaged one's stay "Unknown" with its address.
TEST_F(zeph_on_road, names_come_through_the_real_in_band_services) {
    const inband_road::server on = road();
    ASSERT_NO_FATAL_FAILURE(inband_road::make_subnet(on));
    krx::testing::peer_process sim("unitsim", {"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3", "--unit",
                                               "127.0.0.4", "--base-port", "49152"});
    // Lines of unitsim up to the count-th that starts with prefix; false at its end, a long silence or a
    // generous two minutes (it prints a line for every datagram it gets). The last lines it printed are
    // kept for the failure's message.
    std::deque<std::string> last_lines;
    const auto printed = [&](const std::string& prefix, int count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (count > 0 && std::chrono::steady_clock::now() < deadline) {
            std::string line = sim.read_line();
            if (line.empty())
                return false;
            count -= line.rfind(prefix, 0) == 0 ? 1 : 0;
            last_lines.push_back(std::move(line));
            if (last_lines.size() > 40)
                last_lines.pop_front();
        }
        return count <= 0;
    };
    const auto lines_printed = [&] {
        std::string all = "unitsim printed last:\n";
        for (const std::string& line : last_lines)
            all += line + "\n";
        return all;
    };
    ASSERT_TRUE(printed("ready")) << lines_printed();
    ASSERT_TRUE(sim.write_line("report 127.0.0.2 1,3,4,69,70"));
    ASSERT_TRUE(sim.write_line("report 127.0.0.3 1,3,4,69,70"));
    // The server sets both units up, in either order.
    ASSERT_TRUE(printed("model 127.0.0.", 2)) << lines_printed() << m_server->err();
    ASSERT_NO_FATAL_FAILURE(inband_road::place_and_uplink(on));
    const auto reverted = on.run("onchannel_subnet_client", {"revert", "127.0.0.0", "255.255.255.0"});
    ASSERT_EQ(reverted.exit_code, 0) << reverted.err << m_server->err();
    // A unit of the remote's site reports itself and asks for 256 kbit/s (session 9): the in-band service
    // switches the subnet to Automatic.
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 ? 7f0000040100003400"));
    ASSERT_TRUE(sim.write_line("wait 1000"));
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 B 01027f00000400e80300090000000000"));
    krx::testing::program_result state;
    ASSERT_TRUE(wait_until([&] {
        state = on.run("onchannel_subnet_client", {"state", "127.0.0.0", "255.255.255.0"});
        return state.out.rfind("type 3 status 4", 0) == 0;
    })) << state.out
        << state.err << m_server->err();

    const std::vector<std::string> args{"ryn:\\\\localhost",
                                        switch_kind,
                                        payload({{0x7F000000, 2}}),
                                        "Onchannel",
                                        "-",
                                        switch_kind,
                                        payload({{subnet_2, 1}}),
                                        "Onchannel",
                                        "-"};
    const auto logged = krx::testing::run_program("krx2winlog_event_client", args, {}, environment());
    ASSERT_EQ(logged.exit_code, 0) << logged.err;

    const std::string file = root() + "/road.log";
    const auto result = krx::testing::run_program("zeph", {"-q", "-o", file}, {}, environment());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("resolve_antenna_name() failed: "),
              result.err.rfind("resolve_antenna_name() failed: "))
        << "only the unmanaged subnet's chain fails\n"
        << result.err;
    EXPECT_NE(result.err.find("!!!! Segment bird, Dish, size = 3\n"), std::string::npos) << result.err;
    // The real switches: home at the subnet's 64 kbit/s, then Automatic with the 256 kbit/s asked for added;
    // the hand-written records switch at 512 kbit/s. A new session starts after a home switch and with each
    // group.
    EXPECT_EQ(
        lines_of(masked(read_file(file))),
        (std::vector<std::string>{"\"Segment bird\", \"Dish\", D T, 0, HOME, 0Hz, 64000bps \r",
                                  "\"Segment bird\", \"Dish\", D T, 1, AUTOMATIC, 410400Hz, 304000bps \r",
                                  "\"Segment bird\", \"Dish\", D T, 1, MANUAL, 2000000Hz, 512000bps \r",
                                  line("10.1.2.0/24", 2, "HOME") + "\r"}))
        << read_file(file);
    sim.write_line("quit");
}

// zeph-ui offscreen against the same server: a run over the past day fills the log as the lines come,
// writes the file, shows the next session, and Exit keeps it in lastseqid.
TEST_F(zeph_in_server, the_dialog_runs_the_engine_into_its_log_and_file) {
    using krx::qt::testing::probe_client;
    using krx::qt::testing::widget_tree;
    ASSERT_NO_FATAL_FAILURE(log_switches());
    const std::string file = root() + "/bill-ui.log";
    probe_client probe(root() + "/probe.sock");
    std::map<std::string, std::string> env = probe.environment();
    env["QT_QPA_PLATFORM"] = "offscreen";
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    krx::testing::peer_process program("zeph-ui");
    for (const auto& [name, value] : saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    ASSERT_TRUE(probe.wait_connected());
    const std::string title = "ZEPH.ui 1.5.2";
    auto text_of = [&](const widget_tree& t, const char* id) -> std::string {
        for (const auto& window : t.windows)
            if (window.title() == title && window.class_name != "QMessageBox")
                if (const auto* control = window.find(id))
                    return control->text();
        return "<none>";
    };
    ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) { return text_of(t, "1011") == "0"; }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.click(title + "/1007"));
    ASSERT_TRUE(probe.type(title + "/1001", file));
    ASSERT_TRUE(probe.click(title + "/1"));
    const std::string log = "ZEPH.ui 1.5.1 started\n" + line("10.1.2.0/24", 0, "MANUAL") + "\n" +
                            line("10.1.2.0/24", 0, "HOME") + "\n" + line("10.1.2.0/24", 0, "HOME") + "\n" +
                            line("10.1.3.0/24", 2, "SATELLITE") + "\nZEPH.ui 1.5.1 completed !!\n";
    ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) { return masked(text_of(t, "1010")) == log; }))
        << probe.last_dump().text;
    EXPECT_EQ(text_of(probe.last_dump(), "1011"), "3");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto shots =
        std::filesystem::path(krx::testing::build_program("zeph-ui")).parent_path().parent_path() /
        "screenshots" / "zeph-ui" / test->name();
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(probe.grab(title, (shots / "run.png").string()));
    EXPECT_EQ(lines_of(masked(read_file(file))),
              (std::vector<std::string>{
                  line("10.1.2.0/24", 0, "MANUAL") + "\r", line("10.1.2.0/24", 0, "HOME") + "\r",
                  line("10.1.2.0/24", 0, "HOME") + "\r", line("10.1.3.0/24", 2, "SATELLITE") + "\r"}));
    ASSERT_TRUE(probe.click(title + "/2"));
    EXPECT_EQ(program.finish(), 2);
    DWORD last = 0;
    EXPECT_TRUE(last_session(last));
    EXPECT_EQ(last, 3u);
}

} // namespace
