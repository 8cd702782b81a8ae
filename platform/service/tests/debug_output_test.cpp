#include <win/debug.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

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

} // namespace
