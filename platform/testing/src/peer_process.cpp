/*
 * Runs a program with its standard input and output on pipes, so a test can talk to it a line at a
 * time. The constructor spawns it and keeps the parent's pipe ends and the pid; finish closes the
 * input and waits, kill ends it by force. A pid or input descriptor of -1 marks that side as done,
 * so a repeated call does nothing.
 */
#include <krx/platform/write_all.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krx::testing {
namespace {

// Generous: the machine may be a loaded 2-core runner, and the sanitizer build is slow.
constexpr int wait_ms = 60000;
constexpr int poll_step_ms = 100;

// A signal is reported as a shell does: SIGKILL, 9, gives 137.
int exit_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

peer_process::peer_process(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Without O_CLOEXEC the peer would inherit the writing end of its own input and never see that
    // input end.
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    const std::string path = build_program(program);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not close on exec, unlike the pipe ends they come from.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        throw std::runtime_error("cannot start " + path);
    }
    m_pid = pid;
    m_stdin = in[1];
    m_stdout = out[0];
}

peer_process::~peer_process() {
    close_input();
    kill();
    ::close(m_stdout);
}

// Reads byte by byte, so nothing past the newline is lost to the next call. The limit is per byte,
// and a timeout, the end of output and an empty line can each give "".
std::string peer_process::read_line() {
    std::string line;
    for (;;) {
        pollfd p{m_stdout, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        char c = 0;
        if (ready <= 0 || ::read(m_stdout, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

bool peer_process::write_line(const std::string& line) {
    if (m_stdin < 0)
        return false;
    // A peer that is gone must fail the write, not end the test with SIGPIPE.
    const std::string text = line + "\n";
    return krx::platform::write_all(m_stdin, text.data(), text.size()) == text.size();
}

int peer_process::finish() {
    return finish(std::chrono::milliseconds(wait_ms));
}

int peer_process::finish(std::chrono::milliseconds wait) {
    close_input();
    if (m_pid <= 0)
        return -1;
    // A wait of 250 ms looks three times, at about 0, 100 and 200; a wait of 0 goes straight to
    // the kill.
    for (long long waited = 0; waited < wait.count(); waited += poll_step_ms) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return exit_status(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_step_ms));
    }
    kill();
    return -1;
}

void peer_process::kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    // Waiting after the kill leaves no zombie; a signal meanwhile only restarts the wait.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

void peer_process::close_input() {
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
}

} // namespace krx::testing
