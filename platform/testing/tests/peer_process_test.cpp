// A peer process driven over its standard input and output, with shell programs as peers.
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace {

using krx::testing::peer_process;

// The peer answers each line before it reads the next, so writes and reads must alternate here.
TEST(peer_process, lines_go_both_ways_and_finish_gives_the_exit_status) {
    peer_process peer("/bin/sh", {"-c", "read a; echo \"got $a\"; read b; echo \"and $b\"; exit 3"});
    EXPECT_GT(peer.pid(), 0);
    ASSERT_TRUE(peer.write_line("one two"));
    EXPECT_EQ(peer.read_line(), "got one two");
    // An empty line still sends its newline, which is what lets the second read return.
    ASSERT_TRUE(peer.write_line(""));
    EXPECT_EQ(peer.read_line(), "and ");
    EXPECT_EQ(peer.finish(), 3);
    EXPECT_EQ(peer.pid(), -1);
    // Waited for already, and its input is gone.
    EXPECT_EQ(peer.finish(), -1);
    EXPECT_FALSE(peer.write_line("late"));
}

// cat stops only at the end of its input, so the 0 shows that finish closed it; otherwise the wait
// would run out and give -1.
TEST(peer_process, the_end_of_input_ends_a_peer_that_reads_it) {
    peer_process peer("/bin/cat");
    ASSERT_TRUE(peer.write_line("echo"));
    EXPECT_EQ(peer.read_line(), "echo");
    EXPECT_EQ(peer.finish(), 0);
}

TEST(peer_process, output_that_ends_gives_the_unfinished_line_then_empty_lines) {
    peer_process peer("/bin/sh", {"-c", "printf 'first\\nunfinished'"});
    EXPECT_EQ(peer.read_line(), "first");
    EXPECT_EQ(peer.read_line(), "unfinished");
    EXPECT_EQ(peer.read_line(), "");
    EXPECT_EQ(peer.finish(), 0);
}

TEST(peer_process, a_peer_ended_by_a_signal_reports_it) {
    peer_process peer("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_EQ(peer.finish(), 128 + SIGTERM);
}

TEST(peer_process, kill_ends_a_peer_that_ignores_its_input) {
    // exec puts sleep in the shell's place, so the kill hits sleep itself. As a child it would
    // live on with the output open, and the last read_line would wait for its timeout.
    peer_process peer("/bin/sh", {"-c", "echo started; exec sleep 600"});
    ASSERT_EQ(peer.read_line(), "started");
    // Kept because kill resets the peer's own pid to -1, which ::kill would take as every process
    // it may signal.
    const pid_t pid = peer.pid();
    peer.kill();
    EXPECT_EQ(peer.pid(), -1);
    // Killed and waited for: no such process is left, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(peer.read_line(), "");
    // Nothing left to kill or wait for.
    peer.kill();
    EXPECT_EQ(peer.finish(), -1);
}

TEST(peer_process, writing_to_a_peer_that_closed_its_input_fails_without_ending_the_test) {
    // The echo comes after the input is closed, so once its line is read no reader is left and
    // both writes must fail.
    peer_process peer("/bin/sh", {"-c", "exec 0<&-; echo closed; exec sleep 600"});
    ASSERT_EQ(peer.read_line(), "closed");
    EXPECT_FALSE(peer.write_line("anyone"));
    EXPECT_FALSE(peer.write_line("still anyone"));
}

// The failed start must surface in the constructor, not at the first read or write.
TEST(peer_process, a_program_that_cannot_start_throws) {
    EXPECT_THROW(peer_process("/nonexistent/program"), std::runtime_error);
}

} // namespace
