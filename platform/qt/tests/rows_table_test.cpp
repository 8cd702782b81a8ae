// The lists of one shape over a view's rows, offscreen: the cells and captions by role as the column table
// says, the rows' changes told to the item view as they happen, focus and the context menu told to the
// events. A header that keeps its captions in sight, as those lists' headers do.
#include <krx/qt/header_captions.h>
#include <krx/qt/metrics.h>
#include <krx/qt/rows_table.h>
#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One row as the model reads it: rows_model gets at the cells through the member pointer
// &table_row::texts, so the order of the array is the order of the columns and of table_captions.
struct table_row {
    std::array<std::u16string, 3> texts;
};

// Rows with the listener the views' rows have.
class table_rows {
public:
    // The destructor is protected and not virtual, so nobody can delete a listener through this
    // type: table_rows only borrows the pointer.
    class listener {
    public:
        virtual void reset() = 0;
        virtual void inserted(int row) = 0;
        virtual void changed(int row) = 0;
        virtual void removed(int row) = 0;

    protected:
        ~listener() = default;
    };

    // Holds one listener at a time: another call replaces it, and null ends the telling.
    void set_listener(listener* l) noexcept { m_listener = l; }
    listener* current_listener() const noexcept { return m_listener; }
    int size() const noexcept { return static_cast<int>(m_rows.size()); }
    const table_row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }

    // The row is stored before the listener hears of it, so size() - 1 is already its index and
    // the listener may read it: the first append tells 0, the second 1.
    void append(table_row row) {
        m_rows.push_back(std::move(row));
        if (m_listener)
            m_listener->inserted(size() - 1);
    }
    void set(int row, int column, std::u16string text) {
        m_rows.at(static_cast<std::size_t>(row)).texts.at(static_cast<std::size_t>(column)) = std::move(text);
        if (m_listener)
            m_listener->changed(row);
    }
    // The row must exist, as erase does no range check. The listener is told the index the row
    // had; by then size() is one less and the rows after it have moved up.
    void remove(int row) {
        m_rows.erase(m_rows.begin() + row);
        if (m_listener)
            m_listener->removed(row);
    }
    // Tells one reset instead of a removal for each row.
    void clear() {
        m_rows.clear();
        if (m_listener)
            m_listener->reset();
    }

private:
    std::vector<table_row> m_rows;
    listener* m_listener = nullptr;
};

constexpr const char16_t* table_captions[3] = {u"Name", u"State", u"Rate"};

// A COLORREF holds red in its lowest byte and blue in its third, so 0x000000FF is the red that the
// test expects as QColor(255, 0, 0).
COLORREF table_colour(const std::u16string& text) {
    return text == u"down" ? 0x000000FF : 0x0000FF00; // red, green
}

using table_model_base = krx::qt::rows_model<table_rows, &table_row::texts>;

// Only changed and removed are overridden here, each handing its row to a helper of the base;
// reset and inserted come from the base as they are.
class table_model final : public table_model_base {
public:
    table_model(table_rows& rows, const krx::qt::rows_columns& columns) : table_model_base(rows, columns) {}

    void changed(int row) override { changed_row(row); }
    void removed(int row) override { removed_row(row); }
};

// Stands in for the owner of the list: it records each call in order, so a test can compare the
// whole sequence and notice a call too many.
struct told_events {
    std::vector<bool> focus;
    std::vector<int> menus;

    void focus_changed(bool got) { focus.push_back(got); }
    void context_menu(int row, POINT) { menus.push_back(row); }
};

class table_list final : public krx::qt::rows_list<table_model, told_events> {
public:
    table_list(table_rows& rows, told_events& events, const krx::qt::rows_columns& columns)
        : rows_list(events, nullptr, rows, columns) {}
};

TEST(qt_rows_table, cells_and_captions_by_role_as_the_column_table_says) {
    struct table_case {
        const char* name;
        krx::qt::rows_columns columns;
        QVariant state_foreground, state_background, name_foreground, name_alignment;
    };
    const QVariant none;
    const QVariant left = QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    const QBrush red(QColor(255, 0, 0));
    // The row's state is "down", which table_colour makes red. The second and third cases differ
    // in the role that carries the colour, so red moves from the foreground to the background
    // while the other role stays empty. Column 0 is not the coloured one and stays empty in each
    // case.
    const table_case cases[] = {
        {"plain", {.count = 3, .captions = table_captions}, none, none, none, none},
        {"coloured text, aligned cells",
         {.count = 3,
          .captions = table_captions,
          .coloured_column = 1,
          .colour_role = Qt::ForegroundRole,
          .colour = table_colour,
          .cells_aligned = true},
         red,
         none,
         none,
         left},
        {"coloured background",
         {.count = 3,
          .captions = table_captions,
          .coloured_column = 1,
          .colour_role = Qt::BackgroundRole,
          .colour = table_colour},
         none,
         red,
         none,
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table_rows rows;
        rows.append({{u"alpha", u"down", u"64"}});
        table_model model(rows, c.columns);
        const QModelIndex name = model.index(0, 0), state = model.index(0, 1);
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.columnCount(), 3);
        // The table is flat: a cell used as parent has no rows, while the root has one.
        EXPECT_EQ(model.rowCount(name), 0);
        EXPECT_EQ(model.data(state, Qt::DisplayRole).toString(), QStringLiteral("down"));
        EXPECT_EQ(model.data(state, Qt::ForegroundRole), c.state_foreground);
        EXPECT_EQ(model.data(state, Qt::BackgroundRole), c.state_background);
        EXPECT_EQ(model.data(name, Qt::ForegroundRole), c.name_foreground);
        EXPECT_EQ(model.data(name, Qt::TextAlignmentRole), c.name_alignment);
        // Row 0 is the only row, so this asks past the end and must give an empty value, not reach
        // table_rows::row(), whose at() would throw.
        EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole), none);
        EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Rate"));
        // Captions are aligned left in each case, even where the cells carry no alignment.
        EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole), left);
        EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole), none);
        EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole), none);
    }
}

TEST(qt_rows_table, the_rows_changes_reach_the_item_view_as_they_happen_until_the_model_goes) {
    table_rows rows;
    {
        // The model lives in a block of its own so that it goes before the rows do, which the
        // check after the block depends on.
        table_model model(rows, {.count = 3, .captions = table_captions});
        EXPECT_EQ(rows.current_listener(), &model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        rows.append({{u"alpha", u"up", u"64"}});
        rows.append({{u"beta", u"up", u"128"}});
        ASSERT_EQ(inserted.count(), 2);
        // The arguments of rowsInserted are parent, first and last, so [1][1] is the first row of
        // the second signal.
        EXPECT_EQ(inserted[1][1].toInt(), 1);
        EXPECT_EQ(model.rowCount(), 2);

        rows.set(1, 1, u"down");
        ASSERT_EQ(changed.count(), 1);
        // The listener is told a row and no column, so the change spans the whole row, columns 0
        // to 2, although only column 1 was set.
        EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
        EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 2));
        EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("down"));

        rows.remove(0);
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed[0][1].toInt(), 0);
        EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("beta"));

        rows.clear();
        EXPECT_EQ(reset.count(), 1);
        EXPECT_EQ(model.rowCount(), 0);
    }
    // A pointer left behind here would dangle, and the next change to the rows would call into a
    // destroyed model.
    EXPECT_EQ(rows.current_listener(), nullptr);
}

TEST(qt_rows_table, the_list_selects_the_row_of_a_context_menu_and_tells_it_and_its_focus) {
    krx::qt::testing::app();
    table_rows rows;
    rows.append({{u"alpha", u"up", u"64"}});
    rows.append({{u"beta", u"up", u"128"}});
    told_events events;
    table_list list(rows, events, {.count = 3, .captions = table_captions});
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return list.isVisible(); }));

    const QRect second = list.visualRect(list.model()->index(1, 0));
    // Two pixels above the bottom edge, under the two short rows. The assertion after it stops the
    // test if a row reaches that far, as the point would then not stand for the empty area.
    const QPoint below(5, list.viewport()->height() - 2);
    ASSERT_FALSE(list.indexAt(below).isValid());
    for (const QPoint at : {second.center(), below}) {
        // sendEvent delivers before it returns, so the menus are recorded in the order of the
        // points, with no event loop run.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &event);
    }
    EXPECT_EQ(events.menus, (std::vector<int>{1, -1}));
    ASSERT_NE(list.selectionModel(), nullptr);
    // The second menu, on the empty area, told -1 but left the selection of row 1 in place.
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 1);

    // Handed to the list directly, so the result does not hang on the platform activating the
    // window. The vector is compared whole, so an earlier focus change would show too.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QApplication::sendEvent(&list, &in);
    QApplication::sendEvent(&list, &out);
    EXPECT_EQ(events.focus, (std::vector<bool>{true, false}));
}

} // namespace

namespace {

// The first and last x of the header's dark pixels (a caption's letters) between left and right, or
// {-1, -1}.
std::pair<int, int> ink(const QImage& header, int left, int right) {
    std::pair<int, int> found{-1, -1};
    // The range is clamped to the image and right is exclusive, so callers may pass edges that lie
    // outside it.
    for (int x = std::max(0, left); x < std::min(right, header.width()); ++x)
        for (int y = 0; y < header.height(); ++y)
            if (header.pixelColor(x, y).lightness() < 100) {
                // Columns are visited from left to right: the first dark one fixes first, and each
                // later one overwrites second. Dark columns from 10 to 40 give {10, 40}.
                if (found.first < 0)
                    found.first = x;
                found.second = x;
                // One dark pixel settles the column.
                break;
            }
    return found;
}

// Centred captions at the widths of an event list, in a view narrower than the last column's end: the
// last caption is drawn in the middle of the part of its section that shows, the others where they were;
// scrolled by half the first column, the first caption is drawn in the half of it that shows.
TEST(qt_header_captions, a_section_cut_by_the_views_edge_draws_its_caption_in_the_part_that_shows) {
    krx::qt::testing::app();
    QStandardItemModel model(3, 5);
    model.setHorizontalHeaderLabels({"Date", "Time", "Source", "User", "Message"});
    QTableView view;
    view.setModel(&model);
    // By pixel, the scroll bar's value is a distance; by item it would count columns, and half a
    // section's width would mean nothing.
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view.horizontalHeader()->setStretchLastSection(false);
    krx::qt::keep_captions_in_sight(view.horizontalHeader());
    // Before scaling, the last section starts at 64 + 64 + 120 + 48 = 296 and ends at 808, past
    // the view's 600, so at most 304 of its 512 show.
    const int widths[] = {64, 64, 120, 48, 512};
    for (int c = 0; c < 5; ++c)
        view.horizontalHeader()->resizeSection(c, krx::qt::scaled(widths[c]));
    view.resize(krx::qt::scaled(600), 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.horizontalHeader();
    const int last = header->sectionViewportPosition(4);
    ASSERT_GT(last + header->sectionSize(4), header->viewport()->width()) << "the last section runs past";

    auto caption_middle = [&](int section) {
        const QImage drawn = header->viewport()->grab().toImage();
        // Both edges are clipped to the viewport, so the middle is that of the visible part: a
        // section of 64 at -32 gives 0 and 32, middle 16.
        const int left = std::max(0, header->sectionViewportPosition(section));
        const int right = std::min(header->viewport()->width(),
                                   header->sectionViewportPosition(section) + header->sectionSize(section));
        // The section's edges, drawn as lines, are left out.
        const auto [first, end] = ink(drawn, left + 3, right - 3);
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. Without
        // ink the middle comes out as -1.
        EXPECT_GE(first, 0) << "section " << section << ": no caption in sight";
        return std::pair{(first + end) / 2, (left + right) / 2};
    };
    krx::qt::testing::save_grab(&view, "captions_in_sight");
    // Sections 0 and 2 are whole and keep their captions centred; section 4 is the cut one.
    for (int section : {0, 2, 4}) {
        SCOPED_TRACE(section);
        const auto [drawn, middle] = caption_middle(section);
        EXPECT_NEAR(drawn, middle, 3);
    }

    // Scrolled by half the first column: the first caption in the half that shows, drawn anew.
    view.horizontalScrollBar()->setValue(header->sectionSize(0) / 2);
    QApplication::processEvents();
    // setValue clamps to the bar's range, so this makes sure that the view did move.
    ASSERT_LT(header->sectionViewportPosition(0), 0);
    krx::qt::testing::save_grab(&view, "captions_in_sight_scrolled");
    // Section 4 has moved left as well, so more of it shows and its caption's expected middle is a
    // new one.
    for (int section : {0, 4}) {
        SCOPED_TRACE(section);
        const auto [drawn, middle] = caption_middle(section);
        EXPECT_NEAR(drawn, middle, 3);
    }
}

} // namespace
