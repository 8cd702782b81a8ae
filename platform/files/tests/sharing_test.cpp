/*
 * Tests which opens of one file may exist side by side, and that a refused one reports
 * ERROR_SHARING_VIOLATION. One table of pairs runs twice: with both opens in this process, then
 * with the first held by a forked child. The other tests cover a killed holder, an open that waits
 * for a holder to let go, a refused CREATE_ALWAYS, and moving and deleting. Handles are closed
 * before the next row, since an open left over would take part in its result.
 */
#include "files_test_util.h"

#include <win/error.h>
#include <win/file.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using krx::files_test::read_file;
using krx::files_test::windows_path;
using krx::files_test::write_file;

namespace {

constexpr DWORD rw = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD share_rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Differs from share_rw by FILE_SHARE_DELETE alone, the flag that decides the move and delete
// cases.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct sharing_case {
    const char* name;
    DWORD first_access, first_share;
    DWORD second_access, second_share;
    // Speaks of the second open; the first must succeed in each row.
    bool allowed;
};

// The check goes both ways: each open's access must be within what the other shares. A writer
// sharing reading and a reader sharing writing therefore fit together, while a reader sharing only
// reading refuses a later writer.
const sharing_case matrix[] = {
    {"no sharing, then the same again", rw, 0, rw, 0, false},
    {"no sharing, then a reader that shares all", rw, 0, GENERIC_READ, share_all, false},
    {"shared reading and writing twice", rw, share_rw, rw, share_rw, true},
    {"readers sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    {"a reader that refuses writers, then a writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, share_rw,
     false},
    {"a writer, then a reader that refuses writers", GENERIC_WRITE, share_rw, GENERIC_READ, FILE_SHARE_READ,
     false},
    {"each refuses only what the other does not do", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
     FILE_SHARE_WRITE, true},
    {"a reader refusing writers, then a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ,
     FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    {"no access at all, then an open sharing nothing", 0, 0, rw, 0, true},
    {"delete access, then an open that shares no deletion", DELETE, share_all, GENERIC_READ, share_rw, false},
};

// A child process that holds an open of a file until it is told to go or is killed. The parent must hold
// no handle of the file when it starts one, since a forked child keeps its parent's opens.
class holder {
public:
    // Returns once the child has tried its open and answered, so opened() is settled from then on.
    // One pipe carries the answer up; nothing is written to the other, whose closing tells the
    // child to go.
    holder(const std::u16string& path, DWORD access, DWORD share) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
            char answer = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            (void)!::write(up[1], &answer, 1);
            // Blocks until the last writing end of this pipe is closed, when read returns 0.
            char go;
            (void)!::read(down[0], &go, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_go = down[1];
        char answer = 'n';
        // A child that ended without answering gives 0 bytes and counts as not opened.
        m_opened = ::read(up[0], &answer, 1) == 1 && answer == 'y';
        ::close(up[0]);
    }
    ~holder() { release(); }
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;

    bool opened() const { return m_opened; }
    // Closing m_go must come before the wait, or the child would never end. A second call does
    // nothing, so the destructor may follow release or crash.
    void release() {
        if (m_pid <= 0)
            return;
        ::close(m_go);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Call only while the child is held: after release m_pid is -1, which kill takes to mean every
    // process it may signal.
    void crash() {
        ::kill(m_pid, SIGKILL);
        release();
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_opened = false;
};

class sharing : public ::testing::Test {
protected:
    void SetUp() override { write_file(m_dir.path() + "/shared.bin", "payload"); }
    std::u16string file() const { return windows_path(m_dir.path()) + u"\\shared.bin"; }
    HANDLE open(DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) const {
        return CreateFileW(file().c_str(), access, share, nullptr, disposition, 0, nullptr);
    }

    krx::testing::scratch_dir m_dir;
};

TEST_F(sharing, opens_in_one_process_follow_the_rules) {
    for (const auto& c : matrix) {
        SCOPED_TRACE(c.name);
        HANDLE first = open(c.first_access, c.first_share);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open(c.second_access, c.second_share);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
        // The error is read before any other call can replace it.
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        CloseHandle(first);
        // Closing the first handle lifts whatever it refused.
        second = open(c.second_access, c.second_share);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST_F(sharing, opens_in_two_processes_follow_the_rules) {
    for (const auto& c : matrix) {
        SCOPED_TRACE(c.name);
        // The rows before have closed their handles, so the child inherits no open of the file. It
        // is let go and reaped at the end of each pass.
        holder other(file(), c.first_access, c.first_share);
        ASSERT_TRUE(other.opened());
        HANDLE second = open(c.second_access, c.second_share);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
    }
    // Two other processes refuse each other as well.
    holder first(file(), rw, 0);
    ASSERT_TRUE(first.opened());
    // This child inherits a copy of the first holder's m_go. It has to end first, as the reverse
    // order of destruction ensures; otherwise the first child's read would not finish and its
    // release would wait forever.
    holder second(file(), GENERIC_READ, share_all);
    EXPECT_FALSE(second.opened());
}

TEST_F(sharing, a_crashed_holder_leaves_no_open_behind) {
    holder other(file(), rw, 0);
    ASSERT_TRUE(other.opened());
    EXPECT_EQ(open(GENERIC_READ, share_all), INVALID_HANDLE_VALUE);
    other.crash();
    // Asks for no sharing at all, so it succeeds only if the killed child's open no longer counts.
    HANDLE h = open(rw, 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(sharing, an_open_waits_a_moment_for_another_process_letting_go_of_the_file) {
    // The kernel may drop an ended process's last reference to a file just after the process is reaped, so
    // an open that meets another process's open waits a moment before it is refused.
    holder other(file(), rw, 0);
    ASSERT_TRUE(other.opened());
    std::thread letting_go([&] {
        // The delay lets the open below start while the child still holds the file; the open's own
        // wait must outlast these 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        other.release();
    });
    HANDLE h = open(rw, 0);
    // Joined before the check, as the thread uses the holder by reference.
    letting_go.join();
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(sharing, a_refused_open_changes_nothing) {
    HANDLE first = open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS would empty the file, so the unchanged payload shows that sharing is checked
    // before anything is cut.
    EXPECT_EQ(open(rw, share_all, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(read_file(m_dir.path() + "/shared.bin"), "payload");
    CloseHandle(first);
}

TEST_F(sharing, deleting_and_moving_need_shared_deletion) {
    std::u16string moved = windows_path(m_dir.path()) + u"\\moved.bin";
    struct {
        const char* name;
        DWORD share;
        bool in_child;
        bool allowed;
    } cases[] = {
        {"held without shared deletion", share_rw, false, false},
        {"held with shared deletion", share_all, false, true},
        {"held by another process without shared deletion", share_rw, true, false},
        {"held by another process with shared deletion", share_all, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, because an allowed row moves the file and then deletes it.
        write_file(m_dir.path() + "/shared.bin", "payload");
        std::unique_ptr<holder> child;
        HANDLE mine = INVALID_HANDLE_VALUE;
        if (c.in_child)
            child = std::make_unique<holder>(file(), GENERIC_READ, c.share);
        else
            mine = open(GENERIC_READ, c.share);
        ASSERT_TRUE(c.in_child ? child->opened() : mine != INVALID_HANDLE_VALUE);

        EXPECT_EQ(MoveFileW(file().c_str(), moved.c_str()), c.allowed ? TRUE : FALSE);
        if (!c.allowed) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // After a refused move the file still has its old name. After an allowed one the holder's
        // open goes with the file, so the delete is tested against the same share flags.
        std::u16string current = c.allowed ? moved : file();
        EXPECT_EQ(DeleteFileW(current.c_str()), c.allowed ? TRUE : FALSE);
        if (!c.allowed) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // An allowed row leaves nothing under the old name; a refused one must leave the file
        // there.
        EXPECT_EQ(read_file(m_dir.path() + "/shared.bin").has_value(), !c.allowed);
        if (mine != INVALID_HANDLE_VALUE)
            CloseHandle(mine);
    }
}

} // namespace
