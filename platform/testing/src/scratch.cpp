/*
 * Helpers for tests that need a folder or another program: a temporary folder removed with its
 * object, a lookup of built programs, and a call that runs one to its end. run_program forks,
 * feeds the input and collects both outputs in one poll loop, and waits for the exit status once
 * both outputs have ended. It leaves SIGPIPE ignored in the test process afterwards.
 */
#include <krx/testing/scratch.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krx::testing {

scratch_dir::scratch_dir(const std::string& prefix) {
    const char* base = std::getenv("KRX_TEST_SCRATCH");
    if (!base || !*base)
        base = std::getenv("TMPDIR");
    // An empty variable counts as unset. mkdtemp writes the real name over the X's, so the pattern
    // is the path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    m_path = pattern;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string build_program(const std::string& name) {
    // A name with a slash, such as /bin/sh, is taken as it is.
    if (name.find('/') != std::string::npos)
        return name;
    const char* bin = std::getenv("KRX_TEST_BIN");
    if (bin && *bin)
        return std::string(bin) + "/" + name;
    // Beside the running test program.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// There is no time limit. The entries of env are added to the inherited environment, replacing
// those of the same name.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::map<std::string, std::string>& env) {
    std::string path = build_program(program);
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A copy of in[1] left open here would keep the program from ever seeing its input end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        for (auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        // The program gets SIGPIPE's default, as from a shell, not what this test program ignores.
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv;
        argv.push_back(path.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    program_result result;
    size_t written = 0;
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    std::array<pollfd, 3> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0},
                              pollfd{in[1], POLLOUT, 0}};
    // Counts the outputs still open, not the process: a descendant that keeps one open keeps the
    // loop going.
    int open = 2;
    while (open > 0) {
        // poll skips a negative descriptor, so a closed input drops out.
        fds[2].fd = in[1];
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        // POLLERR means the reader is gone; the write then fails and closes the input, where
        // ignoring it would make poll return at once each time.
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n < 0 || written == input.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            // An output that has ended may show POLLHUP alone, and only the read returning 0
            // closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (in[1] >= 0)
        ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 127 also stands for a program that could not be executed.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace krx::testing
