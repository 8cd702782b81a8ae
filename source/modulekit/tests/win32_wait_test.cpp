#include <modulekit/win32_event.h>
#include <modulekit/win32_wait.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/synch.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD generous_ms = 60000;

void set_state(HANDLE event, bool signalled) {
    if (signalled)
        SetEvent(event);
    else
        ResetEvent(event);
}

TEST(win32_event, create_holds_an_event_of_the_kind_asked) {
    struct row {
        BOOL manual_reset;
        BOOL initial_state;
    } const rows[] = {{TRUE, TRUE}, {TRUE, FALSE}, {FALSE, TRUE}, {FALSE, FALSE}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "manual " << r.manual_reset << " initial " << r.initial_state);
        win32::event event;
        event.create(nullptr, r.manual_reset, r.initial_state, nullptr);
        ASSERT_NE(event.get(), nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), r.initial_state ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        ASSERT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // A wait takes the signal of an auto-reset event.
        EXPECT_EQ(WaitForSingleObject(event, 0), r.manual_reset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

TEST(win32_event, the_holder_closes_the_handle_it_replaces_and_its_last_one) {
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    {
        win32::event event;
        event.create(nullptr, TRUE, FALSE, nullptr);
        first = event;
        event.create(nullptr, TRUE, FALSE, nullptr);
        second = event;
        EXPECT_NE(first, second);
        SetLastError(0);
        EXPECT_FALSE(SetEvent(first));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(SetEvent(second));
    }
    SetLastError(0);
    EXPECT_FALSE(SetEvent(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(win32_event, a_failed_create_throws_the_last_error_and_keeps_the_event_held) {
    win32::event event;
    event.create(nullptr, TRUE, TRUE, nullptr);
    HANDLE held = event;
    const std::u16string too_long(300, u'x');
    try {
        event.create(nullptr, TRUE, FALSE, too_long.c_str());
        ADD_FAILURE() << "no error";
    } catch (const win32::error& e) {
        EXPECT_EQ(e.code, ERROR_FILENAME_EXCED_RANGE);
    }
    EXPECT_EQ(event.get(), held);
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
}

TEST(win32_wait, the_result_is_the_index_of_the_signalled_handle_or_minus_one) {
    win32::event first;
    win32::event second;
    first.create(nullptr, TRUE, FALSE, nullptr);
    second.create(nullptr, TRUE, FALSE, nullptr);
    const HANDLE handles[] = {first, second};
    struct row {
        bool first_set;
        bool second_set;
        BOOL wait_all;
        BOOL alertable;
        int result;
    } const rows[] = {
        {false, true, FALSE, FALSE, 1},   {true, false, FALSE, TRUE, 0},
        {true, true, FALSE, FALSE, 0}, // the lowest index wins
        {false, false, FALSE, FALSE, -1}, {true, true, TRUE, FALSE, 0},
        {true, false, TRUE, TRUE, -1}, // all are needed
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.first_set << r.second_set << " all " << r.wait_all);
        set_state(first, r.first_set);
        set_state(second, r.second_set);
        EXPECT_EQ(win32::wait_for_multiple_objects(2, handles, r.wait_all, 0, r.alertable), r.result);
    }

    // A wait that is ended by a signal while it waits.
    ResetEvent(first);
    ResetEvent(second);
    HANDLE setter = CreateThread(
        nullptr, 0,
        [](LPVOID event) -> DWORD {
            Sleep(20);
            SetEvent(static_cast<HANDLE>(event));
            return 0;
        },
        second.get(), 0, nullptr);
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(win32::wait_for_multiple_objects(2, handles, FALSE, generous_ms, FALSE), 1);
    WaitForSingleObject(setter, generous_ms);
    CloseHandle(setter);
}

TEST(win32_wait, a_failed_wait_throws_the_last_error) {
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    try {
        win32::wait_for_multiple_objects(1, &closed, FALSE, 0, FALSE);
        ADD_FAILURE() << "no error";
    } catch (const win32::error& e) {
        EXPECT_EQ(e.code, ERROR_INVALID_HANDLE);
    }
}

TEST(win32_wait, an_abandoned_mutex_throws_not_expected) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    HANDLE owner = CreateThread(
        nullptr, 0,
        [](LPVOID m) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(m), generous_ms);
            return 0; // ends owning it
        },
        mutex, 0, nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(WaitForSingleObject(owner, generous_ms), WAIT_OBJECT_0);
    CloseHandle(owner);

    EXPECT_THROW(win32::wait_for_multiple_objects(1, &mutex, FALSE, generous_ms, FALSE), not_expected);
    EXPECT_TRUE(ReleaseMutex(mutex)); // the abandoned wait acquired it
    CloseHandle(mutex);
}

} // namespace
