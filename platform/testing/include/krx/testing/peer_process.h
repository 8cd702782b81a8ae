// A program of the build tree run beside a test, with its standard input and output on pipes: the test
// reads the lines it prints and may write it lines; the end of its input is how it is asked to end.
#pragma once

#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

namespace krx::testing {

class peer_process {
public:
    // Starts program (a name under the build tree's bin/, or a path) with args; standard error is ours.
    // Throws std::runtime_error when it cannot be started.
    explicit peer_process(const std::string& program, const std::vector<std::string>& args = {});
    // Ends its input; a process that still runs is killed.
    ~peer_process();
    peer_process(const peer_process&) = delete;
    peer_process& operator=(const peer_process&) = delete;

    // The next line it prints, without its newline. On its end of output or a silence of a generous
    // minute, what came of the line so far (often empty).
    std::string read_line();
    // Writes line and a newline to its input; false when that fails (its input is ended or it closed it).
    bool write_line(const std::string& line);
    // Ends its input and waits a generous minute (or wait) for it to exit: its exit status, 128 + the
    // signal that ended it, or -1 when it did not end in time (it is then killed) or was already waited for.
    int finish();
    int finish(std::chrono::milliseconds wait);
    // Kills it and waits for it.
    void kill();
    // Its process id; -1 once it was waited for.
    pid_t pid() const { return m_pid; }

private:
    void close_input();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

} // namespace krx::testing
