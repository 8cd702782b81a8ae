// The server running with the test module: the start-up's life-cycle calls, its traces and records, the
// two modes and how each ends.
#include "server_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ryn_test {
namespace {

const std::u16string class_a = u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}";
const std::u16string class_b = u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F02}";
const std::u16string class_c = u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F03}";

const std::string begin_trace = "Service initialization begining...\n";
const std::string complete_trace = "Service initialization complete...\n";
const std::string connect_refused = "Service Bravo failed! connect -> test module B: connect refused";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return contains(t, part); });
}

// The receiving end of a datagram socket in a folder: the syslog daemon (KRX_SYSLOG_SOCKET) or the service
// manager's readiness socket (NOTIFY_SOCKET).
class datagram_sink {
public:
    explicit datagram_sink(const std::string& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
    }
    ~datagram_sink() { ::close(m_fd); }
    const std::string& path() const { return m_path; }

    // Every datagram that has come, waiting up to `wait` for the first.
    std::vector<std::string> take(std::chrono::milliseconds wait) {
        std::vector<std::string> got;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, got.empty() ? static_cast<int>(wait.count()) : 0) <= 0)
                return got;
            std::string buffer(65536, '\0');
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
            got.push_back(buffer);
        }
    }

    // Waits for a datagram that holds part while the sender runs; all datagrams seen meanwhile are kept in
    // seen.
    bool wait_for(const std::string& part, std::vector<std::string>& seen, child_process& sender) {
        return wait_until([&] {
                   const bool gone = !sender.running();
                   for (std::string& d : take(std::chrono::milliseconds(100)))
                       seen.push_back(std::move(d));
                   return gone || any_contains(seen, part);
               }) &&
               any_contains(seen, part);
    }

private:
    std::string m_path;
    int m_fd = -1;
};

class ryn_server_run : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        register_test_module();
    }

    // Whether the start-up trace says it is complete (false when the server ended first).
    static bool started(child_process& server) {
        return wait_until([&] { return contains(server.err(), complete_trace) || !server.running(); }) &&
               contains(server.err(), complete_trace);
    }
};

std::vector<std::string> life_cycle(const std::string& letter, bool update) {
    std::vector<std::string> lines;
    for (const char* step : {"initialize", "load", "bind", "connect"})
        lines.push_back(letter + " " + step);
    if (update)
        lines.push_back(letter + " update");
    return lines;
}

// The start-up's lines, then the save of every module that the end of the server runs.
std::vector<std::string> saved_at_exit(std::vector<std::string> lines,
                                       const std::vector<std::string>& letters) {
    for (const std::string& letter : letters)
        lines.push_back(letter + " save");
    return lines;
}

TEST_F(ryn_server_run, local_server_drives_the_modules_and_ends_when_idle) {
    set_service(u"Alpha", class_a);
    auto server = start_ryn();
    // No client ever comes: the server ends by itself after its idle time.
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(module_log(), saved_at_exit(life_cycle("A", true), {"A"}));
    EXPECT_EQ(server->err(), begin_trace + complete_trace);
    EXPECT_EQ(server->out(), "");
}

TEST_F(ryn_server_run, update_runs_only_for_configurations_older_than_3_2) {
    struct row {
        bool has_version;
        DWORD version;
        bool update;
    };
    const row rows[] = {
        {false, 0, true}, {true, 0x03010000, true}, {true, 0x03020000, false}, {true, 0x03050000, false}};
    set_service(u"Alpha", class_a);
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    for (const row& r : rows) {
        std::filesystem::remove(root() + "/test_module.log");
        if (r.has_version)
            set_version(r.version);
        auto server = start_ryn();
        ASSERT_TRUE(started(*server)) << server->err();
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << std::hex << r.version;
        EXPECT_EQ(module_log(), saved_at_exit(life_cycle("A", r.update), {"A"})) << std::hex << r.version;
    }
}

TEST_F(ryn_server_run, local_server_reports_a_module_that_fails_connect_on_standard_output) {
    set_service(u"Alpha", class_a);
    set_service(u"Bravo", class_b);
    set_service(u"Charlie", class_c);
    set_fail('B', u"connect");
    auto server = start_ryn();
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    // B gets the undo of a failed connect at once and takes no further step; the others go on.
    const std::vector<std::string> expected = {
        "A initialize", "B initialize", "C initialize", "A load",    "B load",   "C load",   "A bind",
        "B bind",       "C bind",       "A connect",    "B connect", "B unbind", "B unload", "B terminate",
        "C connect",    "A update",     "C update",     "A save",    "C save",
    };
    EXPECT_EQ(module_log(), expected);
    EXPECT_EQ(server->out(), connect_refused + "\n");
}

// An exception from outside the error hierarchy fails only the step it left: the module's method answers
// E_UNEXPECTED, the trace names the exception, and the server goes on with the other modules.
TEST_F(ryn_server_run, a_step_that_throws_a_foreign_exception_fails_and_the_server_runs_on) {
    set_service(u"Alpha", class_a);
    set_service(u"Bravo", class_b);
    set_throw('B', u"connect");
    auto server = start_ryn();
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    const std::vector<std::string> expected = {
        "A initialize", "B initialize", "A load",   "B load",      "A bind",   "B bind", "A connect",
        "B connect",    "B unbind",     "B unload", "B terminate", "A update", "A save"};
    EXPECT_EQ(module_log(), expected);
    EXPECT_TRUE(
        contains(server->err(), "unexpected exception (index out of range): test module B: connect\n"))
        << server->err();
    EXPECT_TRUE(contains(server->err(), complete_trace)) << server->err();
    EXPECT_TRUE(contains(server->out(), "Service Bravo failed! connect")) << server->out();
}

TEST_F(ryn_server_run, service_reports_to_syslog_and_stops_on_a_signal) {
    set_service(u"Alpha", class_a);
    set_service(u"Bravo", class_b);
    set_fail('B', u"connect");
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);

    for (int stop : {SIGTERM, SIGINT}) {
        std::filesystem::remove(root() + "/test_module.log");
        const std::string tag = std::to_string(stop);
        datagram_sink syslog(root() + "/syslog-" + tag);
        datagram_sink notify(root() + "/notify-" + tag);
        auto server = start_ryn({{"KRX_SYSLOG_SOCKET", syslog.path()}, {"NOTIFY_SOCKET", notify.path()}});

        std::vector<std::string> notices;
        EXPECT_TRUE(notify.wait_for("READY=1", notices, *server)) << server->err();
        std::vector<std::string> records;
        ASSERT_TRUE(syslog.wait_for(connect_refused, records, *server)) << server->err();
        ASSERT_TRUE(started(*server)) << server->err();
        // An error record of the daemon facility under the service name.
        const auto record = std::find_if(records.begin(), records.end(),
                                         [](const std::string& r) { return contains(r, connect_refused); });
        EXPECT_EQ(record->rfind("<27>", 0), 0u) << *record;
        EXPECT_TRUE(contains(*record, "Tarnwick_Management_System[" + std::to_string(server->pid()) + "]: "))
            << *record;
        EXPECT_EQ(server->out(), "");

        const std::vector<std::string> before = module_log();
        const std::vector<std::string> expected = {"A initialize", "B initialize", "A load",      "B load",
                                                   "A bind",       "B bind",       "A connect",   "B connect",
                                                   "B unbind",     "B unload",     "B terminate", "A update"};
        EXPECT_EQ(before, expected) << tag;

        server->signal(stop);
        EXPECT_EQ(server->wait_exit(), 0) << tag << " " << server->err();
        // The modules still in the list are saved at exit, and take no other step.
        EXPECT_EQ(module_log(), saved_at_exit(before, {"A"})) << tag;
        // What the service manager heard last, the server being gone: it was stopping.
        for (std::string& d : notify.take(std::chrono::milliseconds(0)))
            notices.push_back(std::move(d));
        EXPECT_TRUE(any_contains(notices, "STOPPING=1")) << tag;
    }
}

TEST_F(ryn_server_run, skips_services_that_are_no_class_or_do_not_load) {
    set_service(u"Junk", u"not a class");
    set_service(u"Ghost", u"{11111111-2222-3333-4444-555555555555}");
    set_service_dword(u"Number", 7);
    set_service(u"Alpha", class_a);
    auto server = start_ryn();
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(module_log(), saved_at_exit(life_cycle("A", true), {"A"}));
    // The trace says which values were passed over; nothing is reported as a failure.
    const std::string err = server->err();
    EXPECT_TRUE(contains(err, "Junk")) << err;
    EXPECT_TRUE(contains(err, "Ghost")) << err;
    EXPECT_TRUE(contains(err, complete_trace)) << err;
    EXPECT_EQ(server->out(), "");
}

// What a module changed and left for a later save is kept over a stop by SIGTERM: the end of the server saves
// every module, one that fails its save is reported and the others are still saved.
TEST_F(ryn_server_run, a_stop_by_sigterm_saves_every_module_and_reports_a_failing_save) {
    set_service(u"Alpha", class_a);
    set_service(u"Bravo", class_b);
    set_service(u"Charlie", class_c);
    set_fail('B', u"save");
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    datagram_sink syslog(root() + "/syslog");
    auto server = start_ryn({{"KRX_SYSLOG_SOCKET", syslog.path()}});
    ASSERT_TRUE(started(*server)) << server->err();
    const std::vector<std::string> before = module_log();
    EXPECT_FALSE(any_contains(before, "save")) << testing::PrintToString(before);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(module_log(), saved_at_exit(before, {"A", "B", "C"}));
    const std::vector<std::string> records = syslog.take(std::chrono::milliseconds(0));
    EXPECT_TRUE(any_contains(records, "Service Bravo failed! save -> test module B: save refused"))
        << testing::PrintToString(records);
}

TEST_F(ryn_server_run, a_newer_configuration_ends_the_start) {
    set_service(u"Alpha", class_a);
    set_version(0x03050001);
    auto server = start_ryn();
    EXPECT_EQ(server->wait_exit(), 3);
    EXPECT_EQ(server->out(), "RYN read state failed! 'Database version exceedes application version.'\n");
    EXPECT_FALSE(contains(server->err(), complete_trace));
    EXPECT_TRUE(module_log().empty());
}

} // namespace
} // namespace ryn_test
