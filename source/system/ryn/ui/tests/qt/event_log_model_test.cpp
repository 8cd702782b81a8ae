// The event log view's item model in a table view on the offscreen platform: the count of rows only, each
// row from the cache as the view paints it, the rows' colours, a new event appended, a recount; and the
// view's list over it: its count, top row, selection and widths, and what a user's hand tells the view.
#include "qt/event_log_model.h"
#include "qt/event_view_list.h"

#include "../event_log_fakes.h"

#include <krx/qt/metrics.h>
#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;

// A table that tells whether it is painting.
class painting_table final : public QTableView {
public:
    bool painting = false;

protected:
    // The base class asks the model for the cells' data inside this call, so a read set off by the
    // paint would find the flag true.
    void paintEvent(QPaintEvent* e) override {
        painting = true;
        QTableView::paintEvent(e);
        painting = false;
    }
};

TEST(ryn_ui_event_log_model, shows_the_count_and_paints_rows_from_the_cache) {
    krx::qt::testing::app();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    ASSERT_NE(plugin::get().module, nullptr);
    ASSERT_EQ(init_panekit_with_plugin(), S_OK);
    CComObject<fake_view>* v = nullptr;
    ASSERT_EQ(CComObject<fake_view>::CreateInstance(&v), S_OK);
    com_ptr<fake_view> view(v);
    const BYTE reason[4] = {4, 0, 0, 0};
    // The checks below rely on each row's values following from its index: row 1 is at 1:01 with
    // the second SID, row 2 is of the unlabelled kind as 2 % 3 is 2, and row 999 is at 15:39, as
    // 999 % 24 is 15 and 999 % 60 is 39.
    for (int i = 0; i < 1000; ++i)
        view->events.push_back({i % 3 == 2 ? KIND_Unlabelled : KIND_ServerActivated,
                                utc(2026, 12, 19, static_cast<WORD>(i % 24), static_cast<WORD>(i % 60), 0),
                                {reason, reason + 4},
                                true,
                                u"Server",
                                nullptr,
                                sid_of(static_cast<BYTE>(1 + i % 2))});

    ryn_ui::event_cache cache(view.get());
    cache.twelve_hour = false;
    ryn_ui::qt::event_log_model model(cache);
    // One fewer than the 1000 events the view holds, so that appended() later has event 999 to
    // add.
    model.recounted(999);
    EXPECT_EQ(model.rowCount(), 999);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Message");
    EXPECT_EQ(view->enumerators, 0) << "counting reads no event";

    // The rows are read from the event loop, never while painting: a read is a remote call, whose wait
    // paints, and a paint inside a paint ends the painter of the outer one.
    painting_table table;
    int read_while_painting = 0;
    // The flag adds one for each enumeration begun during a paint, so the sum must still be zero
    // at the end.
    view->on_enumerate = [&] { read_while_painting += table.painting; };
    table.setModel(&model);
    table.resize(900, 400);
    table.horizontalHeader()->setStretchLastSection(true);
    table.show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return view->enumerators > 0; }));
    EXPECT_LE(view->enumerators, 2) << "the first rows painted come in one or two blocks";
    // A row not yet in the cache gives an invalid variant, so the checks of its texts wait for it
    // here.
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return model.data(model.index(1, 0)).isValid(); }));

    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "12\\19\\26");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "1:01:00");
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), "user2");
    EXPECT_EQ(model.data(model.index(1, 4)).toString(), "Server Activated");
    const QColor failed = model.data(model.index(2, 4), Qt::BackgroundRole).value<QBrush>().color();
    EXPECT_EQ(failed, QColor(0xC0, 0x00, 0xFF)) << "a kind without a renderer";
    EXPECT_TRUE(
        model.data(model.index(2, 4)).toString().startsWith("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9} - "));
    // The events share two SIDs, from 1 + i % 2, so a name is looked up once for each SID and not
    // for each row.
    EXPECT_EQ(view->user_lookups, 2);

    table.scrollToBottom();
    // A first() above zero shows that the cache's window has left the start of the log, which the
    // recount below must undo.
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return cache.first() > 0; }));
    model.appended();
    EXPECT_EQ(model.rowCount(), 1000);
    // Nothing runs the event loop between appended() and this read, so the new last row has to be
    // readable by the time appended() returns.
    EXPECT_EQ(model.data(model.index(999, 1)).toString(), "15:39:00");
    krx::qt::testing::process_until([] { return true; });
    std::string grab = krx::qt::testing::save_grab(&table, "event_log_model");
    EXPECT_FALSE(grab.empty());

    model.recounted(10);
    EXPECT_EQ(model.rowCount(), 10);
    // With 10 rows left, a window still near row 999 would lie wholly past the end, so it has to
    // start at row 0 again.
    EXPECT_EQ(cache.first(), 0);
    EXPECT_EQ(read_while_painting, 0);
    // The hook refers to table and read_while_painting, which are destroyed before view, so it is
    // taken off while both still exist.
    view->on_enumerate = nullptr;
}

// Keeps what the list reports, in order. The list is given its address, so each test declares it
// before the list.
struct recorded_events final : ryn_ui::event_view_events {
    void focus_changed(bool got) override { focus.push_back(got); }
    void double_click() override { ++double_clicks; }
    void context_menu(POINT at) override { menus.push_back(at); }
    std::vector<bool> focus;
    int double_clicks = 0;
    std::vector<POINT> menus;
};

TEST(ryn_ui_event_log_model, the_list_shows_the_rows_the_view_counts_and_tells_it_the_users_hand) {
    krx::qt::testing::app();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    ASSERT_EQ(init_panekit_with_plugin(), S_OK);
    CComObject<fake_view>* v = nullptr;
    ASSERT_EQ(CComObject<fake_view>::CreateInstance(&v), S_OK);
    com_ptr<fake_view> view(v);
    const BYTE reason[4] = {4, 0, 0, 0};
    for (int i = 0; i < 300; ++i)
        view->events.push_back({i % 2 ? KIND_ServerActivated : KIND_ServerDeactivated,
                                utc(2026, 12, 19, 9, static_cast<WORD>(i % 60), 0),
                                {reason, reason + 4},
                                true,
                                u"Server",
                                nullptr});
    ryn_ui::event_cache cache(view.get());
    // The cache's count and the list's are set separately: this one stays 300 when set_count(301)
    // is called below, which makes row 300 one that the cache doesn't cover.
    cache.count = 300;
    recorded_events events;
    const int widths[ryn_ui::event_view_columns] = {70, 80, 90, 60, 400};
    auto list =
        ryn_ui::qt::make_event_view_window({nullptr, nullptr, RECT{0, 0, 760, 300}, &cache, widths, &events});
    ASSERT_NE(list, nullptr);
    QTableView* table = nullptr;
    // The test needs the Qt widget itself, to show it, send it events and read its model, so it
    // looks for the table among the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<QTableView*>(w))
            table = t;
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->isVisible()) << "the host shows it";
    EXPECT_EQ(list->column_width(0), 70);
    EXPECT_EQ(list->column_width(4), 400);
    EXPECT_EQ(list->selection(), -1);

    list->set_count(300);
    EXPECT_EQ(table->model()->rowCount(), 300);
    EXPECT_EQ(view->enumerators, 0) << "counting reads no event";
    table->show();
    list->set_top_index(299);
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return cache.first() >= 160; }))
        << "the cache's window moves to the rows painted";
    // Row 299 can't stand at the top while a screenful is shown, so the view stops earlier; the
    // table is 300 pixels high, which still leaves the top row past 250.
    EXPECT_GT(list->top_index(), 250);

    list->set_selection(298);
    EXPECT_EQ(list->selection(), 298);
    // The program's 40 pixels, drawn at the font's scale and read back as given.
    list->set_column_width(0, 40);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(0), krx::qt::scaled(40));
    EXPECT_EQ(list->column_width(0), 40);

    // A new row at the end keeps the selection; rows past the cache's count are drawn empty.
    list->set_count(301);
    EXPECT_EQ(table->model()->rowCount(), 301);
    EXPECT_EQ(list->selection(), 298);
    EXPECT_FALSE(table->model()->data(table->model()->index(300, 4)).isValid());

    // A right click selects the row under the pointer, then asks for the view's menu; a double click.
    const int target = list->top_index() + 2;
    const QRect row = table->visualRect(table->model()->index(target, 1));
    ASSERT_TRUE(row.isValid());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, row.center(),
                           table->viewport()->mapToGlobal(row.center()));
    // The event is sent with no mouse press before it, so the selection has to come from the
    // handling of the context menu itself.
    QApplication::sendEvent(table->viewport(), &menu);
    ASSERT_EQ(events.menus.size(), 1u);
    EXPECT_EQ(list->selection(), target);
    QMouseEvent twice(QEvent::MouseButtonDblClick, row.center(), table->viewport()->mapToGlobal(row.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &twice);
    EXPECT_EQ(events.double_clicks, 1);

    krx::qt::testing::process_until([] { return true; }, 50);
    EXPECT_FALSE(krx::qt::testing::save_grab(table, "event_view_list").empty());
}

// Each hour's time on the 12-hour clock, and the date, show whole in the view's own first widths.
TEST(ryn_ui_event_log_model, dates_and_times_show_whole_in_the_default_columns) {
    krx::qt::testing::app();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    ASSERT_EQ(init_panekit_with_plugin(), S_OK);
    CComObject<fake_view>* v = nullptr;
    ASSERT_EQ(CComObject<fake_view>::CreateInstance(&v), S_OK);
    com_ptr<fake_view> view(v);
    const BYTE reason[4] = {4, 0, 0, 0};
    // Row n holds hour n, so the rows take in midnight, noon and the two-digit hours, whose texts,
    // such as 10:58:38 AM, are the longest the 64 pixel time column has to hold.
    for (WORD hour = 0; hour < 24; ++hour)
        view->events.push_back({KIND_ServerActivated,
                                utc(2026, 12, 28, hour, 58, 38),
                                {reason, reason + 4},
                                true,
                                u"Server",
                                nullptr});
    ryn_ui::event_cache cache(view.get());
    cache.twelve_hour = true;
    cache.count = 24;
    recorded_events events;
    const int widths[ryn_ui::event_view_columns] = {64, 64, 120, 48, 512}; // the view's defaults
    // A table from another test may still be among the top-level widgets, so those present
    // beforehand are noted and passed over in the search.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto list =
        ryn_ui::qt::make_event_view_window({nullptr, nullptr, RECT{0, 0, 900, 700}, &cache, widths, &events});
    ASSERT_NE(list, nullptr);
    QTableView* table = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<QTableView*>(w); t && !before.contains(w))
            table = t;
    ASSERT_NE(table, nullptr);
    list->set_count(24);
    table->show();
    // Row 23 is the last, so the wait ends once its texts are there to be measured; a check made
    // sooner could pass on empty cells.
    ASSERT_TRUE(krx::qt::testing::process_until(
        [&] { return table->model()->data(table->model()->index(23, 1)).isValid(); }));
    EXPECT_EQ(table->model()->data(table->model()->index(10, 1)).toString(), "10:58:38 AM");
    // ADD_FAILURE doesn't stop the test, so one run names every text that is cut.
    for (const std::string& cut : krx::qt::testing::cut_texts(table))
        ADD_FAILURE() << cut;
    EXPECT_FALSE(krx::qt::testing::save_grab(table, "event_view_times").empty());
    // The destructor of list runs after this, when the test returns, so it has to cope with a
    // table that is already gone.
    delete table;
}

} // namespace
