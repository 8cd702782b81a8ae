// The forwarder against the real server, registered as run.sh registers it, with the build's UI plug-ins
// listed and no display: in console mode, as the service manager starts it ($NOTIFY_SOCKET), its records
// read from the syslog socket that $KRX_SYSLOG_SOCKET names, and a server that goes away under it.
#include "server_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ryn_test;

const char* const rows = "KRX.ps.so {B4BEBD12-342D-4BC4-80EA-5B346E662257}\n"
                         "RYN.ps.so {12884C5F-19F9-4E12-97EA-0C1FDC674815}\n"
                         "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
                         "RYN.ui.so\n"
                         "pelc.so\n";

const std::string server_activated = "{6ED234C3-3718-4ACE-876B-09F6E8AC8625}";
const std::string unit_reset = "{074642C0-C9AD-4304-8261-598D4C2A00F9}";
const std::string unknown_kind = "{3C1E5F20-6A7B-4C8D-9EAF-B0C1D2E3F405}";
const std::string configuration_changed = "{36128035-BD8D-4511-8270-D9BB9E71B402}";

// The SID S-1-5-21-n in hex, a marker of the records of one step.
std::string sid_of(std::uint32_t n) {
    char tail[9];
    std::snprintf(tail, sizeof tail, "%02x%02x%02x%02x", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF,
                  (n >> 24) & 0xFF);
    return std::string("010200000000000515000000") + tail;
}

// A datagram socket at a path: the syslog daemon's end, or the service manager's readiness socket.
class datagram_socket {
public:
    explicit datagram_socket(std::string path) : m_path(std::move(path)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~datagram_socket() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    const std::string& path() const { return m_path; }
    // Everything received so far, a datagram an entry.
    const std::vector<std::string>& received() {
        std::string buffer(65536, '\0');
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0)
                break;
            m_received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return m_received;
    }
    bool has(const std::string& part) {
        for (const auto& d : received())
            if (d.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::vector<std::string> m_received;
};

void write_file_marker(const std::string& path) {
    std::ofstream(path) << "go\n";
}

class forwarder_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        // A daemon has no display.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        set_install_path();
        register_modules(rows);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        m_server = start_ryn();
        wait_for_start_up(*m_server);
    }
    void TearDown() override {
        m_server.reset();
        server_fixture::TearDown();
    }

    krx::testing::program_result log_events(const std::vector<std::string>& events) {
        std::vector<std::string> args{"ryn:\\\\localhost"};
        args.insert(args.end(), events.begin(), events.end());
        return first_answer("krx2winlog_event_client", args);
    }

    std::unique_ptr<child_process> start_daemon(datagram_socket& syslog, datagram_socket& notify) {
        return std::make_unique<child_process>(
            "krx2winlog", std::vector<std::string>{},
            environment({{"NOTIFY_SOCKET", notify.path()}, {"KRX_SYSLOG_SOCKET", syslog.path()}}),
            root() + "/krx2winlog-" + std::to_string(++m_daemons));
    }

    std::unique_ptr<child_process> m_server;
    int m_daemons = 0;
};

// The record of kind (holding marker) from the syslog datagrams, with its date and time replaced by "D"
// and "T".
std::string record_of(datagram_socket& syslog, const std::string& kind, const std::string& marker = {}) {
    for (const auto& d : syslog.received()) {
        if (d.find("id=\"" + kind + "\"") == std::string::npos || d.find(marker) == std::string::npos)
            continue;
        static const std::regex date("<date>[0-9]{1,2}\\\\[0-9]{1,2}\\\\[0-9]{4}</date>");
        static const std::regex time("<time>[0-2][0-9]:[0-5][0-9]:[0-6][0-9]</time>");
        static const std::regex stamp("^(<[0-9]+>)[A-Z][a-z]{2} [ 123][0-9] [0-9:]{8} KRX\\[[0-9]+\\]: ");
        std::string text = std::regex_replace(d, date, "<date>D</date>");
        text = std::regex_replace(text, time, "<time>T</time>");
        return std::regex_replace(text, stamp, "$1");
    }
    return {};
}

TEST_F(forwarder_in_server, the_daemon_forwards_the_events_rendered_by_the_plug_ins) {
    datagram_socket syslog(root() + "/syslog");
    datagram_socket notify(root() + "/notify");
    auto daemon = start_daemon(syslog, notify);
    ASSERT_TRUE(wait_until([&] { return notify.has("READY=1") || !daemon->running(); })) << daemon->err();
    ASSERT_TRUE(notify.has("READY=1")) << daemon->err();
    EXPECT_EQ(daemon->out(), "Krx2WinLog.exe started in service mode\n");

    // S-1-5-21-1000; the server's own activation event has none.
    const std::string sid = "010200000000000515000000e8030000";
    const std::string user = "user S-1-5-21-1000";
    const auto logged = log_events({
        server_activated,
        "01000000",
        "test",
        sid,
        // A soft reset that failed with an error text that is markup.
        unit_reset,
        "0100000000000000ffffffff04003c00620026003e00",
        "pel",
        "-",
        unknown_kind,
        "0102",
        "test",
        "-",
    });
    ASSERT_EQ(logged.exit_code, 0) << logged.err;
    ASSERT_TRUE(wait_until([&] {
        return !record_of(syslog, server_activated, user).empty() && !record_of(syslog, unit_reset).empty() &&
               !record_of(syslog, unknown_kind).empty();
    })) << daemon->err();

    // RYN.ui renders the activation as text only: its XML is that text, escaped.
    EXPECT_EQ(record_of(syslog, server_activated, user),
              "<30>event 364 user S-1-5-21-1000: <event>\n"
              " <type id=\"" +
                  server_activated +
                  "\">Server Activated</type>\n"
                  " <date>D</date>\n <time>T</time>\n"
                  " <description>Server Activated</description>\n"
                  " <data>\n  Server Activated</data>\n</event>\n");
    // pelc's reset: a text with "failed" makes an error record; the text escaped, the XML as it is.
    EXPECT_EQ(record_of(syslog, unit_reset),
              "<27>event 364: <event>\n"
              " <type id=\"" +
                  unit_reset +
                  "\"></type>\n"
                  " <date>D</date>\n <time>T</time>\n"
                  " <description>Soft reset command failed with an error of '&lt;b&amp;&gt;'.</description>\n"
                  " <data>\n  \t\t\t<reset-type>Soft</reset-type>\n  \t\t<blind-mode>False</blind-mode>\n"
                  "  <result code='failed'>\"&lt;b&amp;&gt;\"</result>\n </data>\n</event>\n");
    // A kind that no plug-in knows: a warning with the errors.
    EXPECT_EQ(
        record_of(syslog, unknown_kind),
        "<28>event 364: <event>\n"
        " <type id=\"" +
            unknown_kind +
            "\" error=\"Unspecified error\"/>\n"
            " <date>D</date>\n <time>T</time>\n"
            " <description error=\"Unspecified error\"/>\n <data error=\"Unspecified error\"/>\n</event>\n");

    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), 0) << daemon->err();
    EXPECT_TRUE(notify.has("STOPPING=1"));
}

// The daemon calls its view every few seconds: a server that is gone ends it with a failure, so that the
// service manager starts it again.
TEST_F(forwarder_in_server, a_server_that_stops_ends_the_daemon_with_a_failure) {
    datagram_socket syslog(root() + "/syslog");
    datagram_socket notify(root() + "/notify");
    auto daemon = start_daemon(syslog, notify);
    ASSERT_TRUE(wait_until([&] { return notify.has("READY=1") || !daemon->running(); })) << daemon->err();
    ASSERT_TRUE(notify.has("READY=1")) << daemon->err();

    m_server->signal(SIGTERM);
    EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
    EXPECT_EQ(daemon->wait_exit(), 1) << daemon->err();
    EXPECT_NE(
        daemon->err().find("Krx2WinLog.exe: the server localhost is gone: The RPC server is unavailable."),
        std::string::npos)
        << daemon->err();
}

// Connected from the menu, the console forwards as the daemon does, until its input says x.
TEST_F(forwarder_in_server, the_console_forwards_while_connected) {
    datagram_socket syslog(root() + "/syslog");
    const std::string go = root() + "/go";
    // The input ends by itself after two minutes, should the test end first.
    const std::string script = "(echo 1; i=0; until [ -e '" + go +
                               "' ] || [ $i -ge 2400 ]; do i=$((i + 1)); sleep 0.05; "
                               "done; echo x) | '" +
                               krx::testing::build_program("krx2winlog") + "' -c";
    child_process console("/bin/sh", {"-c", script}, environment({{"KRX_SYSLOG_SOCKET", syslog.path()}}),
                          root() + "/console");
    ASSERT_TRUE(wait_until([&] {
        return console.out().find("Connected !!\n") != std::string::npos || !console.running();
    })) << console.err();
    ASSERT_NE(console.out().find("Connected !!\n"), std::string::npos) << console.err();

    // S-1-5-21-2000
    const auto logged =
        log_events({server_activated, "02000000", "console", "010200000000000515000000d0070000"});
    ASSERT_EQ(logged.exit_code, 0) << logged.err;
    ASSERT_TRUE(wait_until([&] {
        return !record_of(syslog, server_activated, "user S-1-5-21-2000").empty();
    })) << console.err();
    EXPECT_NE(record_of(syslog, server_activated, "user S-1-5-21-2000")
                  .find("<description>Server Activated</description>"),
              std::string::npos);
    EXPECT_NE(console.err().find("Event received: "), std::string::npos) << console.err();

    write_file_marker(go);
    EXPECT_EQ(console.wait_exit(), 0) << console.err();
}

// Standard output and error on a pipe without a reader, and a syslog socket that goes away and comes back:
// the console forwards on, and ends with status 0 when its input says x.
TEST_F(forwarder_in_server, the_console_outlives_a_gone_reader_of_its_output_and_a_gone_syslog_socket) {
    auto syslog = std::make_unique<datagram_socket>(root() + "/syslog");
    const std::string go = root() + "/go";
    const std::string status = root() + "/status";
    const std::string fifo = root() + "/gone";
    // Descriptor 4 is the write end of a fifo whose only reader is closed before the forwarder starts.
    const std::string script = "mkfifo '" + fifo + "' && exec 3<>'" + fifo + "' 4>'" + fifo +
                               "' && exec 3<&- && (echo 1; i=0; until [ -e '" + go +
                               "' ] || [ $i -ge 2400 ]; do i=$((i + 1)); sleep 0.05; done; echo x) | { '" +
                               krx::testing::build_program("krx2winlog") + "' -c >&4 2>&4; echo $? > '" +
                               status + "'; }";
    child_process console("/bin/sh", {"-c", script}, environment({{"KRX_SYSLOG_SOCKET", syslog->path()}}),
                          root() + "/console");
    // Events are logged until one is forwarded: those before the connection are not.
    const auto forwarded = [&](std::uint32_t marker) {
        const std::string user = "user S-1-5-21-" + std::to_string(marker);
        return wait_until([&] {
                   if (std::filesystem::exists(status))
                       return true;
                   const auto logged = log_events({server_activated, "02000000", "pipe", sid_of(marker)});
                   EXPECT_EQ(logged.exit_code, 0) << logged.err;
                   return wait_until([&] { return !record_of(*syslog, server_activated, user).empty(); },
                                     std::chrono::milliseconds(500));
               }) &&
               !std::filesystem::exists(status);
    };
    ASSERT_TRUE(forwarded(3000)) << read_file(status) << console.err();

    syslog.reset();
    const auto logged = log_events({server_activated, "02000000", "pipe", sid_of(3001)});
    ASSERT_EQ(logged.exit_code, 0) << logged.err;
    syslog = std::make_unique<datagram_socket>(root() + "/syslog");
    EXPECT_TRUE(forwarded(3002)) << read_file(status);

    write_file_marker(go);
    EXPECT_EQ(console.wait_exit(), 0) << console.err();
    EXPECT_EQ(read_file(status), "0\n");
}

// An RT3180 unit's first-poll record of all 69 fields: its XML, longer than the renderers' first buffer of
// 4,096 characters, is forwarded whole, as is its text.
TEST_F(forwarder_in_server, a_unit_record_of_every_field_is_forwarded_whole) {
    datagram_socket syslog(root() + "/syslog");
    datagram_socket notify(root() + "/notify");
    auto daemon = start_daemon(syslog, notify);
    ASSERT_TRUE(wait_until([&] { return notify.has("READY=1") || !daemon->running(); })) << daemon->err();
    ASSERT_TRUE(notify.has("READY=1")) << daemon->err();

    // The unit record's groups: their flag bytes (every field present) and the widths of their fields,
    // each value zero.
    const struct {
        std::vector<int> flags;
        std::vector<int> widths;
    } groups[] = {
        {{0x1F}, {1, 1, 4, 12, 9}},
        {{0xFF, 0xFF}, std::vector<int>(16, 1)},
        {{0x3F}, std::vector<int>(6, 1)},
        {{0xFF}, {4, 4, 4, 8, 4, 4, 20, 1}},
        {{0xFF, 0xFF, 0x1F}, std::vector<int>(21, 1)},
        {{0x0F}, {1, 22, 1, 1}},
        {{0x7F}, {1, 1, 1, 1, 13, 1, 1}},
        {{0x03}, {1, 1}},
    };
    std::string empty_record;
    std::string full_record;
    std::size_t fields = 0;
    for (const auto& g : groups) {
        for (int flag : g.flags) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", flag);
            full_record += byte;
            empty_record += "00";
        }
        for (int width : g.widths)
            full_record += std::string(2 * static_cast<std::size_t>(width), '0');
        fields += g.widths.size();
    }
    ASSERT_EQ(fields, 69u);
    // A unit record (0, then the unit type ':'): nothing before the first poll, every field after it.
    const auto logged = log_events({configuration_changed, "003a" + empty_record + full_record, "pel", "-"});
    ASSERT_EQ(logged.exit_code, 0) << logged.err;
    std::string record;
    ASSERT_TRUE(wait_until([&] {
        record = record_of(syslog, configuration_changed);
        return !record.empty();
    })) << daemon->err();

    EXPECT_EQ(record.find("error="), std::string::npos) << record;
    const std::size_t data = record.find(" <data>\n");
    ASSERT_NE(data, std::string::npos) << record;
    EXPECT_GT(record.size() - data, 4096u) << record;
    std::size_t elements = 0;
    for (std::size_t at = record.find("<parameter id=\"", data); at != std::string::npos;
         at = record.find("<parameter id=\"", at + 1))
        ++elements;
    EXPECT_EQ(elements, 69u) << record;
    for (const char* id : {"<parameter id=\"UnitStatus\">", "<parameter id=\"TestLoopbackMode\">"})
        EXPECT_NE(record.find(id, data), std::string::npos) << id << "\n" << record;
    EXPECT_EQ(record.substr(record.size() - 17), "</data>\n</event>\n") << record;
    const std::size_t description = record.find(" <description>");
    ASSERT_NE(description, std::string::npos) << record;
    EXPECT_NE(record.find(".</description>\n", description), std::string::npos) << record;

    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), 0) << daemon->err();
}

TEST_F(forwarder_in_server, the_console_connects_reads_an_event_and_lists_the_kinds) {
    const auto run = krx::testing::run_program("krx2winlog", {"-c"}, "1 g 1 4 x", environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("enter command:Connected !!\n"), std::string::npos) << run.out;
    // The log's own first event, with its UTC date and time.
    static const std::regex line(
        "\nEnter event id: \\[1\\],[0-9]{1,2}\\\\[0-9]{1,2}\\\\[0-9]{4},[0-2][0-9]:[0-5][0-9]:"
        "[0-6][0-9],Server,\"Event Log Service Started\"\n");
    EXPECT_TRUE(std::regex_search(run.out, line)) << run.out;
    EXPECT_NE(run.out.find(server_activated + "\tServer Activated\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(unit_reset + "\t\n"), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n[0-9]+ events loaded\n"))) << run.out;
}

// -l lists the kinds of the plug-ins listed for the console side, then ends without a run mode.
TEST_F(forwarder_in_server, list_shows_the_plug_ins_event_kinds) {
    const auto run = krx::testing::run_program("krx2winlog", {"-l"}, {}, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has(server_activated + "\tServer Activated")) << run.out;
    EXPECT_TRUE(has("{22B6B5F9-5424-4A14-8C22-DD50518CDC6A}\tServer Deactivated")) << run.out;
    EXPECT_TRUE(has("{E8ABE081-0A40-11D4-B138-00105A202838}\tEvent Log Service Started")) << run.out;
    EXPECT_TRUE(has(unit_reset + "\t")) << run.out;
    EXPECT_EQ(run.out.find("started"), std::string::npos) << run.out;
}

} // namespace
