// The event log view's item model in a table view on the offscreen platform: the count of rows only, each
// row from the cache as the view paints it, the rows' colours, a new event appended, a recount.
#include "qt/event_log_model.h"

#include "../event_log_fakes.h"

#include <krx/qt/testing/qt_test.h>

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;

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
    model.recounted(999);
    EXPECT_EQ(model.rowCount(), 999);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Message");
    EXPECT_EQ(view->enumerators, 0) << "counting reads no event";

    QTableView table;
    table.setModel(&model);
    table.resize(900, 400);
    table.horizontalHeader()->setStretchLastSection(true);
    table.show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return view->enumerators > 0; }));
    EXPECT_LE(view->enumerators, 2) << "the first rows painted come in one or two blocks";

    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "12\\19\\26");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "1:01:00");
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), "user2");
    EXPECT_EQ(model.data(model.index(1, 4)).toString(), "Server Activated");
    const QColor failed = model.data(model.index(2, 4), Qt::BackgroundRole).value<QBrush>().color();
    EXPECT_EQ(failed, QColor(0xC0, 0x00, 0xFF)) << "a kind without a renderer";
    EXPECT_TRUE(
        model.data(model.index(2, 4)).toString().startsWith("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9} - "));
    EXPECT_EQ(view->user_lookups, 2);

    table.scrollToBottom();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return cache.first() > 0; }));
    model.appended();
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.data(model.index(999, 1)).toString(), "15:39:00");
    krx::qt::testing::process_until([] { return true; });
    std::string grab = krx::qt::testing::save_grab(&table, "event_log_model");
    EXPECT_FALSE(grab.empty());

    model.recounted(10);
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_EQ(cache.first(), 0);
}

} // namespace
