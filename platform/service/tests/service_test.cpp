#include <win/error.h>
#include <win/service.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

SERVICE_STATUS status_of(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    return status;
}

DWORD ignore_control(DWORD, DWORD, LPVOID, LPVOID) {
    return NO_ERROR;
}

TEST(service_dispatcher, calls_without_a_running_dispatcher_fail) {
    SERVICE_TABLE_ENTRYW no_name[] = {{nullptr, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
    WCHAR name[] = u"Svc";
    SERVICE_TABLE_ENTRYW no_main[] = {{name, nullptr}, {nullptr, nullptr}};
    WCHAR empty[] = u"";
    SERVICE_TABLE_ENTRYW empty_name[] = {{empty, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
    for (const SERVICE_TABLE_ENTRYW* table : {static_cast<const SERVICE_TABLE_ENTRYW*>(nullptr),
                                              static_cast<const SERVICE_TABLE_ENTRYW*>(no_name),
                                              static_cast<const SERVICE_TABLE_ENTRYW*>(no_main),
                                              static_cast<const SERVICE_TABLE_ENTRYW*>(empty_name)}) {
        SetLastError(0);
        EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    SetLastError(0);
    EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"Svc", ignore_control, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_IN_EXE);
    EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"Svc", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SERVICE_STATUS running = status_of(SERVICE_RUNNING);
    EXPECT_FALSE(SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(1), &running));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What the service main of the in-process runs saw; the main is a plain function, so it lives here.
struct run_record {
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::vector<std::string> notes;
    void note(bool ok, const std::string& what) {
        notes.push_back(what + (ok ? " ok" : " failed " + std::to_string(GetLastError())));
    }
} g_run;

void checking_main(DWORD, LPWSTR*) {
    // The process is its own service: a short name of it registers too, and the same handle comes back.
    SERVICE_STATUS_HANDLE first = RegisterServiceCtrlHandlerExW(u"Other", ignore_control, nullptr);
    g_run.handle = RegisterServiceCtrlHandlerExW(u"INPROC", ignore_control, nullptr);
    g_run.note(first != nullptr && g_run.handle == first, "register");
    WCHAR name[] = u"Second";
    SERVICE_TABLE_ENTRYW second[] = {{name, checking_main}, {nullptr, nullptr}};
    g_run.note(StartServiceCtrlDispatcherW(second), "second dispatcher");
    SERVICE_STATUS status = status_of(SERVICE_RUNNING);
    g_run.note(SetServiceStatus(g_run.handle, &status), "running");
    status.dwCurrentState = 8;
    g_run.note(SetServiceStatus(g_run.handle, &status), "state 8");
    g_run.note(SetServiceStatus(g_run.handle, nullptr), "null status");
    status = status_of(SERVICE_STOPPED);
    g_run.note(SetServiceStatus(g_run.handle, &status), "stopped");
}

TEST(service_dispatcher, returns_once_the_service_reports_stopped) {
    g_run = {};
    WCHAR name[] = u"InProc";
    SERVICE_TABLE_ENTRYW table[] = {{name, checking_main}, {nullptr, nullptr}};
    ASSERT_TRUE(StartServiceCtrlDispatcherW(table));
    std::vector<std::string> expected = {
        "register ok",
        "second dispatcher failed " + std::to_string(ERROR_SERVICE_ALREADY_RUNNING),
        "running ok",
        "state 8 failed " + std::to_string(ERROR_INVALID_DATA),
        "null status failed " + std::to_string(ERROR_INVALID_PARAMETER),
        "stopped ok",
    };
    EXPECT_EQ(g_run.notes, expected);

    // The handle ends with its dispatcher, and a new dispatcher can run.
    SERVICE_STATUS running = status_of(SERVICE_RUNNING);
    EXPECT_FALSE(SetServiceStatus(g_run.handle, &running));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SERVICE_TABLE_ENTRYW quiet[] = {{name, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
    // A main that returns without a handler can never report a status: the dispatcher returns too.
    EXPECT_TRUE(StartServiceCtrlDispatcherW(quiet));
}

// The service manager's end of the readiness protocol: a datagram socket on a path or an abstract name.
class notify_listener {
public:
    explicit notify_listener(const std::string& name) : m_name(name) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        else
            ++length;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            ADD_FAILURE() << "bind " << name << ": " << std::strerror(errno);
    }
    ~notify_listener() { ::close(m_fd); }

    // The next notice, or "" when none comes within the wait.
    std::string next(std::chrono::milliseconds wait) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return {};
        char buffer[4096];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string m_name;
    int m_fd = -1;
};

pid_t spawn_probe(const std::vector<std::string>& args, const std::string& notify_socket,
                  const std::string& out_path) {
    std::string program = krx::testing::build_program("krxservice_probe");
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::setenv("NOTIFY_SOCKET", notify_socket.c_str(), 1);
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copy = args;
        for (auto& arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status, or -1 (after killing it) when the process does not end within the wait.
int wait_exit(pid_t pid, std::chrono::seconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct signal_case {
    const char* signal;
    const char* moment;  // when the stop signal comes
    const char* stopper; // who reports SERVICE_STOPPED
    bool abstract_socket;
};

std::string case_name(const ::testing::TestParamInfo<signal_case>& info) {
    std::string name = std::string(info.param.signal) + "_" + info.param.moment + "_" + info.param.stopper;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

void PrintTo(const signal_case& c, std::ostream* out) {
    *out << c.signal << " " << c.moment << " " << c.stopper << (c.abstract_socket ? " abstract" : " path");
}

class service_signal : public ::testing::TestWithParam<signal_case> {};

TEST_P(service_signal, stop_signal_reaches_the_handler_as_stop_control) {
    const signal_case& c = GetParam();
    krx::testing::scratch_dir dir("krx-service");
    std::string socket_name = c.abstract_socket ? "@krx-notify-" + std::to_string(::getpid()) + "-" + c.moment
                                                : dir.path() + "/notify";
    notify_listener listener(socket_name);
    std::string out_path = dir.path() + "/out";
    pid_t pid = spawn_probe({"service", c.signal, c.moment, c.stopper}, socket_name, out_path);
    ASSERT_GT(pid, 0);

    std::vector<std::string> notices;
    if (std::string(c.moment) == "external") {
        // Signal only once the service is running, as a manager stopping it would.
        for (std::string notice; (notice = listener.next(std::chrono::seconds(60))) != "";) {
            notices.push_back(notice);
            if (notice.find("READY=1") != std::string::npos)
                break;
        }
        ASSERT_FALSE(notices.empty()) << "no readiness notice";
        ::kill(pid, std::string(c.signal) == "INT" ? SIGINT : SIGTERM);
    }
    ASSERT_EQ(wait_exit(pid, std::chrono::seconds(60)), 0);
    for (std::string notice; (notice = listener.next(std::chrono::milliseconds(0))) != "";)
        notices.push_back(notice);

    std::ifstream in(out_path);
    std::stringstream out;
    out << in.rdbuf();
    // The stop arrives once, while the service runs, and the dispatcher returns after it stopped.
    EXPECT_EQ(out.str(), "control 1 state 4 context ok\ndispatcher 1\n");

    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front(), "STATUS=Starting");
    size_t ready = notices.size(), stopping = notices.size();
    for (size_t i = 0; i < notices.size(); ++i) {
        if (ready == notices.size() && notices[i].find("READY=1") != std::string::npos)
            ready = i;
        if (stopping == notices.size() && notices[i].find("STOPPING=1") != std::string::npos)
            stopping = i;
    }
    EXPECT_LT(ready, stopping);
    EXPECT_LT(stopping, notices.size());
    EXPECT_EQ(notices.back(), "STOPPING=1\nSTATUS=Stopped");
}

INSTANTIATE_TEST_SUITE_P(cases, service_signal,
                         ::testing::Values(signal_case{"TERM", "external", "main", false},
                                           signal_case{"INT", "external", "handler", true},
                                           signal_case{"TERM", "before-register", "main", false},
                                           signal_case{"TERM", "start-pending", "handler", true}),
                         case_name);

} // namespace
