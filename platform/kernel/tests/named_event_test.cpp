#include <krx/platform/root.h>
#include <krx/platform/wait_fd.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD long_wait = 60000;

// The files of this user's named events whose names end in the given text.
int event_files(const std::string& suffix) {
    int count = 0;
    if (DIR* dir = ::opendir(krx::platform::user_folder_path("objects").c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() >= suffix.size() &&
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

struct stat_of {
    explicit stat_of(const std::string& path) { found = ::lstat(path.c_str(), &st) == 0; }
    struct stat st {};
    bool found = false;
};

// True when every folder above path lets others pass.
bool reachable_by_others(std::string path) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/')) {
        path.resize(slash);
        if (!(stat_of(path).st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

constexpr uid_t other_user = 65534;

// The helper as another user (as root only).
std::vector<std::string> as_other_user(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--reuid=" + std::to_string(other_user), "--regid=" + std::to_string(other_user),
                 "--clear-groups", krx::testing::build_program("krxkernel_helper")});
    return args;
}

// Sets KRX_ROOT for the scope.
class root_override {
public:
    explicit root_override(const std::string& root) : m_saved(krx::platform::krx_root()) {
        ::setenv("KRX_ROOT", root.c_str(), 1);
    }
    ~root_override() { ::setenv("KRX_ROOT", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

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

// Another user's event of the same name, and the files it tries to make where this user's events lie, are
// not this user's: the event is made anew here. A folder that another user made where this user's should be
// is refused, never used.
TEST(named_events, another_users_objects_of_the_same_name_are_not_this_users) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv, to run as another user";
    const std::string root = krx::platform::krx_root();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    if (!reachable_by_others(root) || !reachable_by_others(krx::testing::build_program("krxkernel_helper")))
        GTEST_SKIP() << "the scratch folder or the build tree is closed to other users";

    const std::string folder = krx::platform::make_user_folder("objects"); // and users/, open to all
    ASSERT_FALSE(folder.empty());
    krx::testing::peer_process other("/usr/bin/setpriv", as_other_user({"hold-named", "krx test shared"}));
    ASSERT_EQ(other.read_line(), "held 0");
    const stat_of own(krx::platform::user_folder_path(""));
    EXPECT_EQ(own.st.st_uid, ::geteuid());
    EXPECT_EQ(own.st.st_mode & 07777, 0700u);
    EXPECT_EQ(stat_of(folder).st.st_mode & 07777, 0700u);
    auto planted = krx::testing::run_program(
        "/usr/bin/setpriv", as_other_user({"make", "file", folder + "/krx%20test%20shared"}));
    EXPECT_EQ(planted.out, "refused 13\n") << planted.err;

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"krx test shared");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the other user's is signalled";
    CloseHandle(event);
    EXPECT_EQ(other.finish(), 0);

    // Another store, where the other user made this user's folder first.
    const std::string squatted = root + "/squatted";
    ASSERT_TRUE(std::filesystem::create_directories(squatted + "/users"));
    ASSERT_EQ(::chmod((squatted + "/users").c_str(), 01777), 0);
    const std::string own_name = squatted + "/users/" + std::to_string(::geteuid());
    planted = krx::testing::run_program("/usr/bin/setpriv", as_other_user({"make", "folder", own_name}));
    ASSERT_EQ(planted.out, "made\n") << planted.err;
    {
        root_override store(squatted);
        EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"krx test shared"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(std::filesystem::exists(own_name + "/objects"));
}

// A process killed while it holds an event leaves its file: the next create makes the event anew (its kind
// and state, not the left one's), an open finds none, and a process's first use of the folder removes every
// such file.
TEST(named_events, the_files_of_killed_holders_are_taken_over) {
    // This process's first use of the folder comes before the holders end.
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"krx test first");
    ASSERT_NE(first, nullptr);
    std::vector<std::unique_ptr<krx::testing::peer_process>> holders;
    for (const char* name : {"krx test left", "krx test opened", "krx test swept"}) {
        holders.push_back(std::make_unique<krx::testing::peer_process>(
            "krxkernel_helper", std::vector<std::string>{"hold-named", name}));
        ASSERT_EQ(holders.back()->read_line(), "held 0");
    }
    for (auto& holder : holders)
        holder->kill();
    ASSERT_EQ(event_files("left"), 1);
    ASSERT_EQ(event_files("swept"), 1);

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"krx test left");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "auto reset";
    CloseHandle(event);

    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"krx test opened"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(event_files("opened"), 0);

    const auto fresh = krx::testing::run_program("krxkernel_helper", {"set-named", "krx test absent"});
    EXPECT_EQ(fresh.out, "open failed 2\n");
    EXPECT_EQ(event_files("swept"), 0);
    EXPECT_EQ(event_files("first"), 1) << "a held one stays";
    CloseHandle(first);
}

// Processes that start at once over a left file make one event between them: one creates it, the others
// open that one.
TEST(named_events, processes_racing_over_a_left_file_make_one_event) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"krx test first");
    ASSERT_NE(first, nullptr);
    for (int round = 0; round < 2; ++round) {
        {
            krx::testing::peer_process killed("krxkernel_helper", {"hold-named", "krx test raced"});
            ASSERT_EQ(killed.read_line(), "held 0");
            killed.kill();
        }
        ASSERT_EQ(event_files("raced"), 1);
        std::vector<std::unique_ptr<krx::testing::peer_process>> racers;
        for (int i = 0; i < 6; ++i)
            racers.push_back(std::make_unique<krx::testing::peer_process>(
                "krxkernel_helper", std::vector<std::string>{"hold-named", "krx test raced"}));
        int created = 0;
        for (auto& racer : racers) {
            const std::string line = racer->read_line();
            EXPECT_TRUE(line == "held 0" || line == "held 183") << line;
            created += line == "held 0";
        }
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(event_files("raced"), 1);
        for (auto& racer : racers) // their inputs end, and the last one out removes the file
            EXPECT_EQ(racer->finish(), 0);
        EXPECT_EQ(event_files("raced"), 0);
    }
    CloseHandle(first);
}

TEST(named_events, poll_descriptor_is_not_offered) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"krx test poll");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(krx::platform::event_poll_fd(event), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(event);
}

} // namespace
