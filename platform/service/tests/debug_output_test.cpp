#include <win/debug.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(debug_output, lines_of_threads_stay_whole_in_utf8) {
    constexpr int threads = 4, lines = 300;
    auto result = krx::testing::run_program("krxservice_probe",
                                            {"debug", std::to_string(threads), std::to_string(lines)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");

    // "thread T line n ä€😀 " and 200 x, exactly as written.
    const std::string tail = " \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 " + std::string(200, 'x');
    std::map<char, int> per_thread;
    std::istringstream err(result.err);
    std::string line;
    while (std::getline(err, line)) {
        ASSERT_EQ(line.size(), 15 + tail.size()) << line;
        ASSERT_EQ(line.substr(0, 7), "thread ");
        char thread = line[7];
        int n = per_thread[thread]++;
        // Each thread's lines arrive in its own order.
        EXPECT_EQ(line.substr(8), " line " + std::string(1, char('a' + n % 26)) + tail) << line;
    }
    ASSERT_EQ(per_thread.size(), size_t(threads));
    for (auto& [thread, count] : per_thread)
        EXPECT_EQ(count, lines) << thread;
    EXPECT_EQ(result.err.back(), '\n');
}

TEST(debug_output, a_standard_error_whose_reader_is_gone_does_not_end_the_process) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL); // as a program started from a shell has it
        ::dup2(ends[1], STDERR_FILENO);
        OutputDebugStringW(u"nobody reads this\n");
        OutputDebugStringW(u"nor this\n");
        ::_exit(7);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
