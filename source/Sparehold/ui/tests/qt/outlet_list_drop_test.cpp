// The outlet list's drops as Qt delivers them, offscreen and in process: the table of the toolkit part
// over two rows, a stand-in for its view recording what it is told. A drag carrying the views' formats is
// asked about the row under the pointer, linked and the row selected where the view links; the drop
// itself tells the row with the drop flag; data without the formats is told as none, a drag below the
// rows as row -1, and both are refused.
#include "../../qt/outlet_view_list.h"

#include <krx/qt/testing/qt_test.h>
#include <win/winuser.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sparehold_console;

// Links over row 1 only; every call recorded.
struct recording_view final : outlet_view_events {
    struct call {
        int row;
        krx_ctrls::drag_formats formats;
        bool drop;
    };
    std::vector<call> calls;

    void focus_changed(bool) override {}
    void context_menu(int, POINT) override {}
    DWORD drag_over(int row, const krx_ctrls::drag_formats& formats, bool drop) override {
        calls.push_back({row, formats, drop});
        return row == 1 && !formats.empty() ? krx_ctrls::drop_effect_link : krx_ctrls::drop_effect_none;
    }
};

class outlet_list_drops : public ::testing::Test {
protected:
    void SetUp() override {
        krx::qt::testing::app();
        for (LONG port : {0, 1}) {
            REDUNDANCY_OUTLET_ITEM item{};
            item.Info.Port = port;
            rows.append(item, {u"(none)", u"N/A"});
        }
        // The view's own window, which the list names as the one it draws.
        static const bool registered = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &DefWindowProcW;
            c.lpszClassName = u"OutletListDropTest";
            return RegisterClassW(&c) != 0;
        }();
        ASSERT_TRUE(registered);
        handle = CreateWindowExW(0, u"OutletListDropTest", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        window = qt::make_outlet_view_window({handle, nullptr, RECT{0, 0, 400, 200}, &rows, &view});
        table = qobject_cast<QTableView*>(krx::qt::widget_of(handle));
        ASSERT_NE(table, nullptr);
        table->show();
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return table->visualRect(at(1)).height() > 0; }));
    }
    void TearDown() override {
        window.reset();
        if (handle)
            DestroyWindow(handle);
    }
    QModelIndex at(int row) const { return table->model()->index(row, 0); }
    QPoint centre(int row) const { return table->visualRect(at(row)).center(); }

    // The action the list answers to the event (none when it ignores it).
    Qt::DropAction answered(QDropEvent& event) {
        QApplication::sendEvent(table->viewport(), &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction enter(QPoint point, const QMimeData& data) {
        QDragEnterEvent event(point, all, &data, Qt::LeftButton, Qt::NoModifier);
        return answered(event);
    }
    Qt::DropAction drop(QPoint point, const QMimeData& data) {
        QDropEvent event(QPointF(point), all, &data, Qt::NoButton, Qt::NoModifier);
        return answered(event);
    }
    static constexpr Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    outlet_rows rows;
    recording_view view;
    HWND handle = nullptr;
    std::unique_ptr<outlet_view_window> window;
    QTableView* table = nullptr;
};

TEST_F(outlet_list_drops, the_row_under_the_pointer_is_asked_and_a_link_taken_there) {
    QMimeData carried;
    carried.setData(QString::fromLatin1(krx_ctrls::drag_moniker_type), QByteArray("p\0e\0l\0", 6));
    carried.setData(QStringLiteral("text/plain"), QByteArray("ignored"));

    EXPECT_EQ(enter(centre(0), carried), Qt::IgnoreAction) << "the view links nothing over row 0";
    EXPECT_EQ(enter(centre(1), carried), Qt::LinkAction);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1, {})) << "the row it would link to";
    EXPECT_EQ(drop(centre(1), carried), Qt::LinkAction);
    ASSERT_EQ(view.calls.size(), 3u);
    EXPECT_EQ(view.calls[0].row, 0);
    EXPECT_EQ(view.calls[1].row, 1);
    EXPECT_FALSE(view.calls[1].drop);
    EXPECT_EQ(view.calls[2].row, 1);
    EXPECT_TRUE(view.calls[2].drop);
    // Only the views' formats, their bytes as they came.
    const krx_ctrls::drag_formats expected{{krx_ctrls::drag_moniker_type, {'p', 0, 'e', 0, 'l', 0}}};
    EXPECT_EQ(view.calls[2].formats, expected);
}

TEST_F(outlet_list_drops, foreign_data_and_drags_below_the_rows_are_refused) {
    QMimeData foreign;
    foreign.setData(QStringLiteral("text/plain"), QByteArray("unit"));
    EXPECT_EQ(enter(centre(1), foreign), Qt::IgnoreAction);
    QMimeData carried;
    carried.setData(QString::fromLatin1(krx_ctrls::drag_object_type), QByteArray("1:1"));
    const QPoint below(centre(1).x(), table->viewport()->height() - 2);
    EXPECT_EQ(enter(below, carried), Qt::IgnoreAction);
    ASSERT_EQ(view.calls.size(), 2u);
    EXPECT_EQ(view.calls[0].row, 1);
    EXPECT_TRUE(view.calls[0].formats.empty());
    EXPECT_EQ(view.calls[1].row, -1);
    EXPECT_EQ(view.calls[1].formats.size(), 1u);
    EXPECT_FALSE(view.calls[0].drop || view.calls[1].drop);
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

} // namespace
