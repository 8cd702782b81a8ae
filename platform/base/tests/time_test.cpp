#include <win/error.h>
#include <win/time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using krx::platform::filetime_from_ticks;
using krx::platform::filetime_ticks;

SYSTEMTIME make_time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y, st.wMonth = mo, st.wDay = d, st.wHour = h, st.wMinute = mi, st.wSecond = s,
    st.wMilliseconds = ms;
    return st;
}

bool same_fields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

TEST(calendar, known_dates) {
    struct row {
        SYSTEMTIME st;
        ULONGLONG ticks;
        WORD day_of_week;
    };
    const row rows[] = {
        {make_time(1601, 1, 1), 0, 1},
        {make_time(1752, 9, 14), 47872512000000000ULL, 4},
        {make_time(1900, 3, 1), 94405824000000000ULL, 4},
        {make_time(1970, 1, 1), krx::platform::unix_epoch_ticks, 4},
        {make_time(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ULL, 2},
        {make_time(2024, 12, 31, 23, 59, 59, 999), 133801631999990000ULL, 2},
        {make_time(30827, 12, 31, 23, 59, 59, 999), 9223149887999990000ULL, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ticks);
        SYSTEMTIME in = r.st;
        in.wDayOfWeek = 6; // ignored
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
        EXPECT_EQ(filetime_ticks(ft), r.ticks);
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
        EXPECT_TRUE(same_fields(out, r.st));
        EXPECT_EQ(out.wDayOfWeek, r.day_of_week);
    }
}

TEST(calendar, round_trips_across_the_range) {
    // Steps of a prime number of milliseconds visit every month, day and time of day.
    const ULONGLONG step = 86400000ULL * 10000 * 37 + 10000ULL * 3599999;
    SYSTEMTIME previous{};
    const ULONGLONG end_of_30827 = 9223149887999990000ULL; // the last year a SYSTEMTIME may name
    for (ULONGLONG t = 0; t <= end_of_30827; t += step) {
        FILETIME ft = filetime_from_ticks(t), back{};
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << t;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << t;
        ASSERT_EQ(filetime_ticks(back), t);
        ASSERT_GE(st.wYear, previous.wYear);
        previous = st;
    }
    // Sub-millisecond ticks are dropped.
    FILETIME ft = filetime_from_ticks(krx::platform::unix_epoch_ticks + 12345), back{};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wMilliseconds, 1);
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(filetime_ticks(back), krx::platform::unix_epoch_ticks + 10000);
}

TEST(calendar, limits_and_invalid_fields) {
    SYSTEMTIME last{};
    FILETIME top = filetime_from_ticks(0x7FFFFFFFFFFFFFFFULL);
    ASSERT_TRUE(FileTimeToSystemTime(&top, &last));
    EXPECT_TRUE(same_fields(last, make_time(30828, 9, 14, 2, 48, 5, 477)));
    FILETIME beyond = filetime_from_ticks(0x8000000000000000ULL);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &last));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const SYSTEMTIME invalid[] = {
        make_time(1600, 12, 31),         make_time(30828, 1, 1),
        make_time(2000, 0, 1),           make_time(2000, 13, 1),
        make_time(2000, 1, 0),           make_time(2000, 1, 32),
        make_time(1900, 2, 29),          make_time(2001, 2, 29),
        make_time(2000, 2, 30),          make_time(2000, 4, 31),
        make_time(2000, 1, 1, 24),       make_time(2000, 1, 1, 0, 60),
        make_time(2000, 1, 1, 0, 0, 60), make_time(2000, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : invalid) {
        SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour
                                        << ":" << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
        FILETIME ft = filetime_from_ticks(42);
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(filetime_ticks(ft), 42u);
    }
    for (const auto& st : {make_time(2000, 2, 29), make_time(2024, 2, 29), make_time(1600 + 1, 12, 31)}) {
        FILETIME ft{};
        EXPECT_TRUE(SystemTimeToFileTime(&st, &ft)) << st.wYear;
    }
}

TEST(calendar, compare) {
    struct row {
        ULONGLONG a, b;
        LONG result;
    };
    const row rows[] = {
        {1, 1, 0},
        {1, 2, -1},
        {0x100000000ULL, 0xFFFFFFFFULL, 1}, // the high part decides
        {0x8000000000000000ULL, 1, 1},      // unsigned
    };
    for (const auto& r : rows) {
        FILETIME a = filetime_from_ticks(r.a), b = filetime_from_ticks(r.b);
        EXPECT_EQ(CompareFileTime(&a, &b), r.result);
        EXPECT_EQ(CompareFileTime(&b, &a), -r.result);
    }
}

TEST(clock, system_time_agrees_with_the_c_library) {
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    time_t now = time(nullptr);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    FILETIME after{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &after));

    ULONGLONG from_c = krx::platform::unix_epoch_ticks + static_cast<ULONGLONG>(now) * 10000000ULL;
    // Generous bounds: the three readings are taken one after another, and time() reads a coarse clock
    // that may lag the precise one by a few milliseconds across a second boundary.
    EXPECT_LE(filetime_ticks(before), from_c + 20000000ULL);
    EXPECT_LE(from_c, filetime_ticks(after) + 20000000ULL);
    ULONGLONG first = filetime_ticks(before),
              last = filetime_ticks(after) + 10000ULL; // after lost its sub-ms
    EXPECT_LE(first, last);
    EXPECT_LT(last - first, 3600ULL * 10000000ULL);
}

// Runs the test in a fixed zone two hours east of UTC (no daylight saving), restoring TZ after.
class local_zone : public testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        setenv("TZ", "KRX-2", 1);
        tzset();
    }
    void TearDown() override {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(local_zone, converts_with_the_zone_offset) {
    const ULONGLONG two_hours = 2ULL * 3600 * 10000000;
    FILETIME utc = filetime_from_ticks(krx::platform::unix_epoch_ticks), local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(filetime_ticks(local), krx::platform::unix_epoch_ticks + two_hours);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(filetime_ticks(back), krx::platform::unix_epoch_ticks);

    FILETIME early = filetime_from_ticks(1000), out{};
    SetLastError(0);
    EXPECT_FALSE(LocalFileTimeToFileTime(&early, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Local and UTC clocks differ by the offset (read the UTC clock around the local one).
    SYSTEMTIME before{}, st{}, after{};
    GetSystemTime(&before);
    GetLocalTime(&st);
    GetSystemTime(&after);
    FILETIME b{}, l{}, a{};
    ASSERT_TRUE(SystemTimeToFileTime(&before, &b));
    ASSERT_TRUE(SystemTimeToFileTime(&st, &l));
    ASSERT_TRUE(SystemTimeToFileTime(&after, &a));
    EXPECT_LE(filetime_ticks(b) + two_hours, filetime_ticks(l));
    EXPECT_LE(filetime_ticks(l), filetime_ticks(a) + two_hours);
    ASSERT_TRUE(FileTimeToSystemTime(&l, &before));
    EXPECT_EQ(before.wDayOfWeek, st.wDayOfWeek);
}

} // namespace
