// The rows of the event log view: read in blocks of 32 with one enumerator a block as the window of 128
// rows moves, each row with the data of its own index; the pictures of dates and times; sources, users
// (once per SID) and messages; new events.
#include "event_cache.h"
#include "event_log_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;

// Pins the time zone of the process and gives the test a fake view with no events, whose counters
// show what the cache asked of it. The zone decides the expected texts: 13:03:07 UTC must show as
// 2:03:07 PM. The old zone is saved before the first ASSERT because a fatal failure in SetUp skips
// the test body but still runs TearDown.
class ryn_ui_event_cache : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        had_zone = zone != nullptr;
        // Copied at once, since a later setenv may invalidate the pointer from getenv. had_zone
        // keeps an unset TZ apart from an empty one, so TearDown can restore either.
        saved_zone = zone ? zone : "";
        ::setenv("TZ", "XST-1", 1); // an hour east of UTC
        ::tzset();
        ASSERT_NE(plugin::get().module, nullptr);
        ASSERT_EQ(init_panekit_with_plugin(), S_OK);
        CComObject<fake_view>* v = nullptr;
        ASSERT_EQ(CComObject<fake_view>::CreateInstance(&v), S_OK);
        view = com_ptr<fake_view>(v);
    }
    void TearDown() override {
        if (had_zone)
            ::setenv("TZ", saved_zone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // The events are alike, so a row can be told from its neighbours only by the Instance number
    // fake_enum derives from its position.
    void log(int n) {
        for (int i = 0; i < n; ++i)
            view->events.push_back(
                {KIND_ServerActivated, utc(2026, 6, 1, 10, 0, 0), {}, false, u"Server", nullptr});
    }

    com_ptr<fake_view> view;
    std::string saved_zone;
    bool had_zone = false;
};

TEST_F(ryn_ui_event_cache, reads_blocks_of_32_as_the_window_moves_and_gives_each_row_its_own_event) {
    log(300);
    ryn_ui::event_cache cache(view.get());
    cache.count = 300;
    EXPECT_EQ(cache.row(-1), nullptr);
    EXPECT_EQ(cache.row(300), nullptr);
    // Rows outside 0 to count - 1 are refused before the log is touched.
    EXPECT_EQ(view->enumerators, 0);

    const struct {
        int row;
        int first;       // the window after the request
        // Bit i stands for the 32 rows from first + 32 * i, so the same block changes its bit when
        // the window moves.
        unsigned loaded; // its blocks read
        int enumerators; // the enumerators made so far (a block that moved is not read again)
        ULONG skipped;   // the last Skip
    } walk[] = {
        {5, 0, 0b0001, 1, 0},       {40, 0, 0b0011, 2, 32},     {6, 0, 0b0011, 2, 32},
        {130, 32, 0b1001, 3, 128},  {40, 32, 0b1001, 3, 128},   {31, 0, 0b0011, 4, 0},
        {299, 192, 0b1000, 5, 288}, {180, 160, 0b0001, 6, 160}, {5, 0, 0b0001, 7, 0},
    };
    // Row 130 shows the rule: its block starts at 128, so the window slides just far enough to
    // hold it last, to rows 32 to 159. The block of row 40 stays loaded and drops from bit 1 to
    // bit 0, while block 0 falls out and costs a new enumerator when row 31 asks for it.
    for (const auto& step : walk) {
        const ryn_ui::event_item* item = cache.row(step.row);
        ASSERT_NE(item, nullptr) << step.row;
        // Instance counts from 1, so row 130 must carry 131.
        EXPECT_EQ(item->instance, static_cast<ULONG>(step.row + 1)) << "the row's own event";
        EXPECT_EQ(cache.first(), step.first) << step.row;
        EXPECT_EQ(cache.loaded(), step.loaded) << step.row;
        EXPECT_EQ(view->enumerators, step.enumerators) << step.row;
        // A block at row 0 is read without calling Skip, so the list is empty rather than holding
        // a 0. On a step served from loaded blocks, last is still the enumerator of an earlier
        // step.
        if (step.skipped)
            EXPECT_EQ(view->last->skipped, std::vector<ULONG>{step.skipped}) << step.row;
        else
            EXPECT_TRUE(view->last->skipped.empty()) << step.row;
        EXPECT_EQ(view->last->asked, std::vector<ULONG>{32}) << "one Next a block";
    }

    // The last block is short: the log gave fewer rows than asked.
    cache.count = 310;
    // Row 305 is below count, but its block starts at 288 and the log has just 12 rows left there,
    // 288 to 299.
    EXPECT_EQ(cache.row(305), nullptr);

    cache.reset();
    EXPECT_EQ(cache.first(), 0);
    EXPECT_EQ(cache.loaded(), 0u);
}

TEST_F(ryn_ui_event_cache, a_new_event_is_read_alone_when_its_row_lies_in_the_window) {
    log(140);
    ryn_ui::event_cache cache(view.get());
    cache.count = 100;
    // Loads the block of rows 96 to 127 with the window at 0, so the next row, 100, lies inside
    // the window.
    ASSERT_NE(cache.row(99), nullptr);
    const int made = view->enumerators;
    cache.add_row();
    EXPECT_EQ(cache.count, 101);
    EXPECT_EQ(view->enumerators, made + 1);
    EXPECT_EQ(view->last->skipped, std::vector<ULONG>{100});
    EXPECT_EQ(view->last->asked, std::vector<ULONG>{1});
    ASSERT_NE(cache.row(100), nullptr);
    EXPECT_EQ(cache.row(100)->instance, 101u);

    // Setting count to 128 makes the next row the first one after the window of 0 to 127; it must
    // cost no enumerator.
    cache.count = 128;
    cache.add_row(); // row 128 lies past the window
    EXPECT_EQ(view->enumerators, made + 1);
}

TEST_F(ryn_ui_event_cache, rows_show_local_dates_and_times_sources_users_and_messages) {
    auto source = [](const std::u16string& name, HRESULT answer = S_OK) {
        CComObject<named_source>* m = nullptr;
        CComObject<named_source>::CreateInstance(&m);
        m->text = name;
        m->answer = answer;
        return com_ptr<IMoniker>(static_cast<IMoniker*>(m));
    };
    const BYTE reason[4] = {4, 0, 0, 0};
    // The rows walk through the fallbacks of the source column: its own text, then the moniker's
    // display name when the text is empty or null, "error" when the moniker fails, and
    // "unspecified" with neither. The SIDs cover a known user, one without a name, a malformed one
    // and none at all.
    view->events = {
        {KIND_ServerActivated,
         utc(2007, 3, 14, 13, 3, 7),
         {reason, reason + 4},
         true,
         u"Server",
         nullptr,
         sid_of(7)},
        {KIND_Unlabelled,
         utc(2007, 3, 14, 23, 0, 0),
         {},
         false,
         u"",
         source(u"ryn:\\\\host\\{06B6C627}\\Alarms"),
         sid_of(7)},
        {KIND_ServerDeactivated,
         utc(2007, 3, 15, 11, 30, 0),
         {},
         false,
         nullptr,
         source(u"nameless"),
         sid_of(0)},
        {KIND_ServerDeactivated,
         utc(2007, 3, 15, 12, 0, 0),
         {},
         false,
         nullptr,
         source(u"x", E_FAIL),
         sid_of(0)},
        {KIND_ServerDeactivated, utc(2007, 3, 15, 12, 0, 0), {}, false, nullptr, nullptr, {1, 2, 3}},
        {KIND_ServerDeactivated, utc(2007, 3, 15, 12, 0, 0), {}, false, nullptr, nullptr},
    };
    ryn_ui::event_cache cache(view.get());
    cache.count = 6;
    // The hour east moves 23:00 on the 14th to midnight of the 15th, shown as 12:00:00 AM, and
    // 11:30 to 12:30 PM.
    const struct {
        const char16_t* date;
        const char16_t* time;
        const char16_t* source;
        const char16_t* user;
    } rows[] = {
        {u"3\\14\\07", u"2:03:07 PM", u"Server", u"user7"},
        {u"3\\15\\07", u"12:00:00 AM", u"\\Alarms", u"user7"},
        {u"3\\15\\07", u"12:30:00 PM", u"nameless", u"Unknown"},
        {u"3\\15\\07", u"1:00:00 PM", u"error", u"Unknown"},
        {u"3\\15\\07", u"1:00:00 PM", u"unspecified", u"Unknown"},
        {u"3\\15\\07", u"1:00:00 PM", u"unspecified", u""},
    };
    for (int i = 0; i < 6; ++i) {
        const ryn_ui::event_item* item = cache.row(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->date, rows[i].date) << i;
        EXPECT_EQ(item->time, rows[i].time) << i;
        EXPECT_EQ(item->source, rows[i].source) << i;
        EXPECT_EQ(item->user, rows[i].user) << i;
    }
    // Six rows need two lookups: one for the SID ending in 7 and one for the SID ending in 0,
    // whose failure is remembered as well.
    EXPECT_EQ(view->user_lookups, 2) << "once per SID; a malformed one is never asked";
    EXPECT_EQ(cache.row(0)->message, u"Server Activated");
    // rfind from position 0 tests for a prefix, leaving the text after the dash open.
    EXPECT_EQ(cache.row(1)->message.rfind(u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9} - ", 0), 0u);
    // A COLORREF holds blue, green, red from the high byte down, so this is red C0, green 00, blue
    // FF.
    EXPECT_EQ(cache.row(1)->colour, static_cast<COLORREF>(0x00FF00C0));

    cache.twelve_hour = false;
    // The rows already read hold 12-hour texts, so they are dropped before the 24-hour form is
    // checked.
    cache.reset();
    EXPECT_EQ(cache.row(0)->time, u"14:03:07");
    EXPECT_EQ(cache.row(1)->time, u"0:00:00");
    EXPECT_EQ(view->user_lookups, 2) << "user names are kept across resets";
}

} // namespace
