/*
 * Runs an Xvfb server as a child process on a display number that the server picks, and ends it
 * again. The constructor forks, reads the number from a pipe and returns once the display's socket
 * accepts a connection; a server that exits or stays silent becomes an exception. stop() serves
 * both the destructor and the constructor's failure paths, and pid_ tells it whether a process is
 * left to end.
 */
#include <krx/qt/testing/xvfb.h>
#include <krx/testing/eventually.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace krx::qt::testing {

namespace {

// Display 99, for example, is probed at /tmp/.X11-unix/X99. Connecting is enough to show that the
// server listens, and the connection is closed at once.
bool answers(int display) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", display);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

xvfb::xvfb(int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("xvfb: pipe failed");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Taken before the fork so that the child can compare. If the parent died before prctl took
    // effect, no death signal would come, and getppid() would already differ.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("xvfb: fork failed");
    }
    if (pid == 0) {
        // The server ends with the test program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::close(fds[0]);
        // Both pipe ends are close-on-exec. dup clears that flag on the copy, so this descriptor
        // is the one Xvfb can write to after exec.
        int fd = ::dup(fds[1]); // without close-on-exec
        std::string fd_text = std::to_string(fd);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    ::close(fds[1]);
    // Xvfb writes its display number once it listens.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of half a second lets the loop test its deadline again after a timeout
        // or an interrupted call.
        int n = ::poll(&p, 1, 500);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        char buffer[32];
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        // The parent has closed its own write end, so a server that exits early shows up here as
        // end of file, well before the deadline.
        if (got <= 0)
            break;
        number.append(buffer, std::size_t(got));
        // The number may arrive in pieces, such as "9" and then "9\n"; the newline marks it as
        // complete.
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        stop();
        throw std::runtime_error("xvfb: the server did not start");
    }
    int display = std::atoi(number.c_str());
    display_ = ":" + std::to_string(display);
    bool ended = false;
    const bool answered = krx::testing::eventually([&] {
        int status = 0;
        // A successful waitpid also reaps the child, so a server that dies while starting ends the
        // wait at once.
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        return ended || answers(display);
    });
    if (ended) {
        // The child is already reaped and its id may be reused, so pid_ must not name it any
        // longer.
        pid_ = -1;
        throw std::runtime_error("xvfb: the server ended on " + display_);
    }
    if (!answered) {
        stop();
        throw std::runtime_error("xvfb: the server does not answer on " + display_);
    }
}

xvfb::~xvfb() {
    stop();
}

void xvfb::stop() {
    // Besides making a second call harmless, this keeps kill() from getting 0 or -1, which address
    // whole groups of processes.
    if (pid_ <= 0)
        return;
    // A server that takes the signal just before it waits for its clients can miss it and wait on: the
    // signal goes again each second the server is still there, and a server still there after ten is
    // killed. The waits end as soon as the server has gone (its process descriptor becomes readable).
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    for (int second = 0; second < 10 && process >= 0; ++second) {
        ::kill(pid_, SIGTERM);
        pollfd p{process, POLLIN, 0};
        int n = 0;
        do
            n = ::poll(&p, 1, 1000);
        while (n < 0 && errno == EINTR);
        if (n != 0)
            break;
    }
    if (process >= 0)
        ::close(process);
    int status = 0;
    pid_t ended = 0;
    do
        ended = ::waitpid(pid_, &status, WNOHANG);
    while (ended < 0 && errno == EINTR);
    // Zero means the child is still running. After SIGKILL the wait may block, since that signal
    // cannot be ignored.
    if (ended == 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

// Changes this process's environment, so it has to run before a toolkit reads DISPLAY; child
// processes started later inherit the value.
void xvfb::export_display() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
}

} // namespace krx::qt::testing
