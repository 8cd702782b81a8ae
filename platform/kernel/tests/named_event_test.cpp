#include <krx/platform/wait_fd.h>
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD long_wait = 60000;

// The files in /dev/shm of this user's named events whose names end in the given text.
int event_files(const std::string& suffix) {
    int count = 0;
    std::string prefix = "krx-event." + std::to_string(::geteuid()) + ".";
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

bool exists(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

TEST(named_events, a_second_create_opens_the_same_event_and_keeps_its_kind) {
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"krx test reload");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asked for manual reset and signalled: the existing auto-reset, clear event is what it gets.
    HANDLE second = CreateEventW(nullptr, TRUE, TRUE, u"krx test reload");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT); // auto reset: taken once
    ASSERT_TRUE(SetEvent(second));
    ASSERT_TRUE(ResetEvent(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(named_events, open_finds_only_existing_events_and_the_last_close_removes_it) {
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"krx test absent"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, u"krx test present");
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"krx test present");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(event_files("present"), 1);
    CloseHandle(created);
    EXPECT_EQ(event_files("present"), 1); // still open once
    CloseHandle(opened);
    EXPECT_EQ(event_files("present"), 0);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"krx test present"), nullptr);
}

TEST(named_events, names_cannot_reach_outside_their_folder) {
    ASSERT_FALSE(exists("/tmp/krx-kernel-escape"));
    for (const char16_t* name : {u"../../tmp/krx-kernel-escape", u"a/b", u"..", u"name with \\ and %"}) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name);
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(SetEvent(event));
        HANDLE again = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
        CloseHandle(again);
        CloseHandle(event);
    }
    EXPECT_FALSE(exists("/tmp/krx-kernel-escape"));
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"a"), nullptr);
    std::u16string long_name(300, u'x');
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, long_name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(named_events, another_process_wakes_a_waiter_and_is_woken) {
    HANDLE reload = CreateEventW(nullptr, FALSE, FALSE, u"krx test cross");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"krx test ready");
    ASSERT_NE(reload, nullptr);
    ASSERT_NE(ready, nullptr);

    // Here the other process signals, and this one waits (alone, and beside an event of its own).
    auto r = krx::testing::run_program("krxkernel_helper", {"set-named", "krx test cross"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(WaitForSingleObject(reload, long_wait), WAIT_OBJECT_0);
    r = krx::testing::run_program("krxkernel_helper", {"set-named", "krx test cross"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {local, reload};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, long_wait), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(reload, 0), WAIT_TIMEOUT);

    // There the other process waits until this one signals.
    krx::testing::program_result waiter;
    std::thread other([&] {
        waiter =
            krx::testing::run_program("krxkernel_helper", {"wait-named", "krx test cross", "krx test ready"});
    });
    EXPECT_EQ(WaitForSingleObject(ready, long_wait), WAIT_OBJECT_0);
    SetEvent(reload);
    other.join();
    EXPECT_EQ(waiter.exit_code, 0) << waiter.err;
    EXPECT_EQ(waiter.out, "wait 0\n");

    CloseHandle(local);
    CloseHandle(reload);
    CloseHandle(ready);
}

TEST(named_events, poll_descriptor_is_not_offered) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"krx test poll");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(krx::platform::event_poll_fd(event), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(event);
}

} // namespace
