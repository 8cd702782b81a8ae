// The list view's widget offscreen over fake objects: the rows and tiles it shows through its item model,
// live inserts and removals, a tile following its column, and the mouse: a boundary dragged to its limit,
// rows selected by clicks, a double click navigating. A grab of the painted list is saved.
#include "../list_view_widget.h"
#include <krx-ctrls/testing/fake_ui.h>

#include <krx/qt/testing/qt_test.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <QApplication>
#include <QPainter>
#include <QImage>
#include <QMouseEvent>
#include <QStringList>
#include <QScrollBar>
#include <QTest>

namespace {

using krx::com::com_ptr;
using krx_ctrls::list_model;
using krx_ctrls::qt::caption_role;
using krx_ctrls::qt::list_view_widget;
using krx_ctrls::qt::selected_role;
using krx_ctrls::qt::tile_role;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

// name | caption=text:tile | ... per row, from the item model.
QStringList shown(const QAbstractItemModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QString line = model.index(r, 0).data().toString();
        for (int c = 1; c < model.columnCount(); ++c) {
            const QModelIndex cell = model.index(r, c);
            if (cell.data(tile_role).isValid())
                line += " | " + cell.data(caption_role).toString() + "=" + cell.data().toString() + ":" +
                        QString::number(cell.data(tile_role).toInt());
        }
        out << line;
    }
    return out;
}

void send_move(QWidget* viewport, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                     buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// A double click as the window system sends it: press and release, then the second press and the double
// click at one time, then the release.
void double_click(QWidget* viewport, QPoint at) {
    static quint64 time = 1000;
    time += 1000;
    const struct {
        QEvent::Type type;
        Qt::MouseButtons buttons;
        quint64 time;
    } events[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, time},
        {QEvent::MouseButtonRelease, Qt::NoButton, time + 1},
        {QEvent::MouseButtonPress, Qt::LeftButton, time + 2},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, time + 2},
        {QEvent::MouseButtonRelease, Qt::NoButton, time + 3},
    };
    for (const auto& e : events) {
        QMouseEvent event(e.type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, e.buttons,
                          Qt::NoModifier);
        event.setTimestamp(e.time);
        QApplication::sendEvent(viewport, &event);
    }
}

com_ptr<fake_ui> with_status(std::u16string name, std::u16string text, LONG value, bool has_value = true) {
    auto object = fake_ui::make(std::move(name));
    object->columns = {{u"Status", std::move(text), value, has_value}};
    return object;
}

TEST(list_view_widget, rows_tiles_and_the_mouse) {
    krx::qt::testing::app();
    auto container = fake_ui::make(u"container");
    container->children = {with_status(u"hub", u"OK", 0), with_status(u"remote", u"3 Alarms", 3),
                           with_status(u"spare", u"Disconnected", -1),
                           with_status(u"note", u"none", 0, false)};
    fake_source source;
    list_view_widget view(container->unknown(), source);
    std::vector<IUnknown*> navigated;
    view.events().double_click = [&](IUnknown* object, QPoint) { navigated.push_back(object); };
    ASSERT_EQ(view.fill(), S_OK);
    view.resize(480, 240);
    view.show();
    const QAbstractItemModel& model = *view.model();
    EXPECT_EQ(shown(model), (QStringList{"hub | Status=OK:1", "remote | Status=3 Alarms:2",
                                         "spare | Status=Disconnected:0", "note | Status=none:3"}));

    // Live: a row appended, a tile following its column, a row removed.
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(container->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);
    auto added = with_status(u"added", u"OK", 0);
    container->children.push_back(added);
    events->Inserted(added->unknown());
    container->children[0]->columns[0] = {u"Status", u"Alarmed", 1};
    container->children[0]->column_changed(0);
    auto note = container->children[3];
    container->children.erase(container->children.begin() + 3);
    events->Removed(note->unknown());
    EXPECT_EQ(shown(model), (QStringList{"hub | Status=Alarmed:2", "remote | Status=3 Alarms:2",
                                         "spare | Status=Disconnected:0", "added | Status=OK:1"}));
    EXPECT_TRUE(view.items().errors.empty());

    // The painted rows: laid out where the model put them, tiles in their colours.
    QWidget* viewport = view.viewport();
    ASSERT_TRUE(
        krx::qt::testing::process_until([&] { return view.visualRect(model.index(3, 0)).height() == 34; }));
    const std::string grab = krx::qt::testing::save_grab(&view, "list_view");
    const QImage painted = viewport->grab().toImage();
    const auto& rows = view.items().rows();
    const auto tile_centre = [&](std::size_t row) {
        const auto& r = rows.rows()[row]->cells[0].rect;
        return QPoint(r.left + 4, (r.top + r.bottom) / 2);
    };
    EXPECT_EQ(painted.pixelColor(tile_centre(0)), QColor(255, 0, 0)) << grab;
    EXPECT_EQ(painted.pixelColor(tile_centre(2)), QColor(192, 192, 192)) << grab;
    EXPECT_EQ(painted.pixelColor(tile_centre(3)), QColor(0, 255, 0)) << grab;
    EXPECT_EQ(painted.pixelColor(QPoint(rows.boundaries()[0], 5)), QColor(224, 224, 224)) << grab;

    // Boundary 0 dragged far left stops at 32, and the boundary after it keeps its distance.
    const int gap = rows.boundaries()[1] - rows.boundaries()[0];
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(rows.boundaries()[0] + 1, 10));
    send_move(viewport, QPoint(5, 10), Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(rows.boundaries()[0], 32);
    EXPECT_EQ(rows.boundaries()[1], 32 + gap);

    // Clicks select through the model, which the item model reads.
    const auto selected = [&] {
        QList<bool> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data(selected_role).toBool();
        return out;
    };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 35 + 10));
    EXPECT_EQ(selected(), (QList<bool>{false, true, false, false}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 3 * 35 + 10));
    EXPECT_EQ(selected(), (QList<bool>{false, true, false, true}));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 200));
    EXPECT_EQ(selected(), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(rows.focused(), list_model::no_row);

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(10, 2 * 35 + 10));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(10, 200));
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0], rows.rows()[2]->object.get());
    // Sent as the window system sends it, the second press before the double click.
    double_click(viewport, QPoint(10, 35 + 10));
    double_click(viewport, QPoint(10, 200));
    ASSERT_EQ(navigated.size(), 2u);
    EXPECT_EQ(navigated[1], rows.rows()[1]->object.get());
}

// A column without a value is painted without a tile: its caption and text whole within the cell the
// model sized for them.
TEST(list_view_widget, a_plain_columns_texts_are_painted_whole) {
    krx::qt::testing::app();
    auto container = fake_ui::make(u"container");
    auto modem = fake_ui::make(u"QX520L");
    modem->columns = {{u"Address", u"127.0.0.2", 0, false}};
    container->children = {modem};
    fake_source source;
    list_view_widget view(container->unknown(), source);
    ASSERT_EQ(view.fill(), S_OK);
    view.resize(480, 120);
    view.show();
    ASSERT_TRUE(krx::qt::testing::process_until(
        [&] { return view.visualRect(view.model()->index(0, 0)).height() == 34; }));
    const std::string grab = krx::qt::testing::save_grab(&view, "plain_column");
    const QImage painted = view.viewport()->grab().toImage();
    const auto& r = view.items().rows().rows()[0]->cells[0].rect;
    // The inked span of each of the cell's two lines against the same text painted alone, unclipped.
    const auto inked = [](const QImage& image, QRect area) {
        int first = area.right() + 1, last = area.left() - 1;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (image.pixelColor(x, y).lightness() < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last - first + 1;
    };
    const auto alone = [&](const QString& text) {
        QImage image(400, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(view.font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 400, 40), Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.end();
        return inked(image, image.rect());
    };
    const int middle = (r.top + r.bottom) / 2;
    EXPECT_EQ(inked(painted, QRect(QPoint(r.left, r.top), QPoint(r.right - 1, middle - 1))),
              alone(QStringLiteral("Address")))
        << grab;
    EXPECT_EQ(inked(painted, QRect(QPoint(r.left, middle), QPoint(r.right - 1, r.bottom - 1))),
              alone(QStringLiteral("127.0.0.2")))
        << grab;
}

} // namespace

// A long list with no moment to spare: the fill reads the rows shown only, the others are read from the
// event loop behind them, a row a slice, and every row comes to show its name and tile, painted where the
// viewport shows it after a scroll to the end.
TEST(list_view_widget, a_long_list_shows_its_first_rows_at_once_and_reads_the_others_behind_them) {
    krx::qt::testing::app();
    auto container = fake_ui::make(u"container");
    constexpr int count = 400;
    for (int i = 0; i < count; ++i)
        container->children.push_back(with_status(u"modem " + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                      std::u16string(1, char16_t(u'0' + i % 10)),
                                                  u"OK", 0));
    fake_source source;
    list_view_widget view(container->unknown(), source);
    view.set_fill_slice(0);
    view.resize(480, 240);
    ASSERT_EQ(view.fill(), S_OK);
    const auto& rows = view.items().rows();
    ASSERT_EQ(rows.rows().size(), static_cast<std::size_t>(count));
    const int shown_rows = view.viewport()->height() / list_model::row_pitch + 1;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows.rows()[static_cast<std::size_t>(i)]->read, i < shown_rows) << i;
    EXPECT_TRUE(container->children[shown_rows - 1]->sinks.count("status"));
    EXPECT_TRUE(container->children[shown_rows]->sinks.empty());
    EXPECT_EQ(view.model()->rowCount(), count);

    view.show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return !rows.unread(); }));
    const QAbstractItemModel& model = *view.model();
    for (int r = 0; r < count; ++r)
        ASSERT_EQ(model.index(r, 1).data(tile_role).toInt(), 1) << r;
    EXPECT_EQ(model.index(count - 1, 0).data().toString(), "modem j9");
    EXPECT_EQ(view.items().rows().content_height(), count * 35 - 1);
    EXPECT_TRUE(container->children.back()->sinks.count("status"));

    // Scrolled to the end, the last rows are painted where they lie.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    ASSERT_GT(view.verticalScrollBar()->value(), 0);
    const std::string grab = krx::qt::testing::save_grab(&view, "long_list_end");
    const QImage painted = view.viewport()->grab().toImage();
    const auto& last = rows.rows().back()->cells[0].rect;
    const QPoint tile(last.left + 4 - view.horizontalScrollBar()->value(),
                      (last.top + last.bottom) / 2 - view.verticalScrollBar()->value());
    EXPECT_EQ(painted.pixelColor(tile), QColor(0, 255, 0)) << grab;
}

namespace {

// Runs a step when a row's information is asked for (as a call served while a remote read waits would).
class stepping_source : public fake_source {
public:
    HRESULT query(IUnknown* object, REFIID iid, void** result) override {
        if (IsEqualIID(iid, ui::IID_IInformation) && object == when && step)
            std::exchange(step, nullptr)();
        return fake_source::query(object, iid, result);
    }
    IUnknown* when = nullptr;
    std::function<void()> step;
};

} // namespace

// The window going while its rows are read behind those shown (in a call the read serves): the read stops
// after the row it reads, and the rows then let every object go.
TEST(list_view_widget, a_window_gone_while_its_rows_are_read_lets_every_object_go) {
    krx::qt::testing::app();
    auto container = fake_ui::make(u"container");
    for (int i = 0; i < 60; ++i)
        container->children.push_back(with_status(u"modem", u"OK", 0));
    stepping_source source;
    auto* view = new list_view_widget(container->unknown(), source);
    view->set_fill_slice(0);
    view->resize(480, 240);
    ASSERT_EQ(view->fill(), S_OK);
    view->show();
    source.when = container->children[40]->unknown();
    source.step = [&] { delete view; };
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return !source.step && container->sinks.empty(); }));
    for (const auto& child : container->children)
        EXPECT_TRUE(child->sinks.empty());
}
