// The list view's rows over fake objects whose instance UI is the object itself: the first fill, tiles by
// the columns' values, boundaries that only move right, live inserts and removals through the container's
// events, rows following their objects' events, the mouse's boundary drags and selection, and the
// boundaries' stream.
#include <krx-ctrls/list_model.h>
#include <krx-ctrls/testing/fake_ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx_ctrls::list_model;
using krx_ctrls::list_row;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

// Six pixels a character.
int extent(std::u16string_view text) {
    return 6 * static_cast<int>(text.size());
}

struct list_recording : list_model::observer {
    void rows_inserted(std::size_t index) override { calls.push_back("inserted " + std::to_string(index)); }
    void rows_removed(std::size_t index) override { calls.push_back("removed " + std::to_string(index)); }
    void row_changed(std::size_t index) override { calls.push_back("changed " + std::to_string(index)); }
    void repaint() override { ++repaints; }
    void set_scroll_size(int width, int height) override {
        calls.push_back("scroll " + std::to_string(width) + "x" + std::to_string(height));
    }
    void keep_scroll_size(int width, int height) override {
        calls.push_back("kept " + std::to_string(width) + "x" + std::to_string(height));
    }
    void content_size(int width, int height) override {
        calls.push_back("content " + std::to_string(width) + "x" + std::to_string(height));
    }
    void show_error(const std::u16string& caption, const std::u16string&) override {
        errors.push_back(caption);
    }

    std::vector<std::string> calls;
    int repaints = 0;
    std::vector<std::u16string> errors;
};

// name[caption=text:tile,...] per row.
std::vector<std::string> shown(const list_model& model) {
    std::vector<std::string> out;
    for (const auto& row : model.rows()) {
        std::string line(row->name.begin(), row->name.end());
        line += "[";
        for (const auto& cell : row->cells) {
            if (&cell != &row->cells.front())
                line += ",";
            line += std::string(cell.caption->begin(), cell.caption->end()) + "=" +
                    std::string(cell.text.begin(), cell.text.end()) + ":" + std::to_string(cell.tile);
        }
        out.push_back(line + "]");
    }
    return out;
}

com_ptr<fake_ui> with_columns(std::u16string name, std::vector<fake_ui::column> columns) {
    auto object = fake_ui::make(std::move(name));
    object->columns = std::move(columns);
    return object;
}

class list_rows : public ::testing::Test {
protected:
    void SetUp() override {
        container = fake_ui::make(u"container");
        container->children = {
            with_columns(u"one", {{u"Status", u"OK", 0}, {u"Kind", u"item", 0, false}}),
            with_columns(u"a much longer name", {{u"Status", u"Alarmed", 3}}),
            with_columns(u"grey", {{u"Status", u"Gone", -1}}),
            fake_ui::make(u"lost"),
            fake_ui::make(u"plain"),
        };
        container->children[3]->information_failure = static_cast<HRESULT>(0x80040154);
        container->children[4]->has_item_status = false;
    }

    std::unique_ptr<list_model> filled() {
        auto model = std::make_unique<list_model>(container->unknown(), source, &seen, extent, 400);
        EXPECT_EQ(model->fill(), S_OK);
        return model;
    }

    com_ptr<fake_ui> container;
    fake_source source;
    list_recording seen;
};

TEST_F(list_rows, the_fill_shows_names_tiles_and_lays_the_columns_out) {
    auto model = filled();
    EXPECT_EQ(shown(*model), (std::vector<std::string>{
                                 "one[Status=OK:1,Kind=item:3]", "a much longer name[Status=Alarmed:2]",
                                 "grey[Status=Gone:0]", "QueryInfo->80040154[]", "plain[]"}));
    // The widest name ("QueryInfo->80040154", 19 characters + icon and margins) sets boundary 0; each column
    // keeps its widest cell (caption or text, +16 with a tile, +8 without) plus the margins.
    EXPECT_EQ(model->boundaries(), (std::vector<int>{150, 212, 248}));
    const auto& rows = model->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->rect.top, 35 * static_cast<int>(i));
        EXPECT_EQ(rows[i]->rect.bottom, 35 * static_cast<int>(i) + 34);
        EXPECT_EQ(rows[i]->rect.right, 248);
        for (std::size_t k = 0; k < rows[i]->cells.size(); ++k) {
            EXPECT_EQ(rows[i]->cells[k].rect.left, model->boundaries()[k] + 2);
            EXPECT_EQ(rows[i]->cells[k].rect.right, model->boundaries()[k + 1] - 1);
            EXPECT_EQ(rows[i]->cells[k].rect.top, rows[i]->rect.top + 1);
        }
    }
    EXPECT_EQ(model->content_width(), 248);
    EXPECT_EQ(model->content_height(), 5 * 35 - 1);
    // The site hears of the size once the fill is done; the rows are followed.
    EXPECT_EQ(seen.calls.back(), "scroll 248x174");
    EXPECT_EQ(seen.calls[seen.calls.size() - 2], "content 248x174");
    EXPECT_TRUE(container->sinks.count("node"));
    EXPECT_TRUE(container->children[0]->sinks.count("status"));
    EXPECT_TRUE(container->children[0]->sinks.count("information"));

    // Laying out again moves nothing: boundaries only move right, and only for what the cells need.
    model->layout();
    model->layout();
    EXPECT_EQ(model->boundaries(), (std::vector<int>{150, 212, 248}));
}

// The rows' cells of one column share one copy of its caption while it is the same; a caption that one
// row's column changes to is that row's alone, the others keep theirs.
TEST_F(list_rows, cells_share_their_columns_caption_until_it_changes) {
    container->children = {
        with_columns(u"a", {{u"Status", u"OK", 0}, {u"Type", u"QX", 0, false}}),
        with_columns(u"b", {{u"Status", u"Alarmed", 1}, {u"Type", u"QX", 0, false}}),
        with_columns(u"c", {{u"State", u"OK", 0}, {u"Type", u"QX", 0, false}}),
        with_columns(u"d", {{u"Status", u"OK", 0}, {u"Type", u"QX", 0, false}}),
    };
    auto model = filled();
    const auto& rows = model->rows();
    ASSERT_EQ(rows.size(), 4u);
    const auto caption = [&](std::size_t row, std::size_t column) {
        return rows[row]->cells[column].caption;
    };
    EXPECT_EQ(caption(0, 0).get(), caption(1, 0).get());
    EXPECT_EQ(caption(0, 1).get(), caption(3, 1).get());
    EXPECT_NE(caption(1, 0).get(), caption(2, 0).get());
    EXPECT_EQ(*caption(2, 0), u"State");
    EXPECT_EQ(*caption(3, 0), u"Status");

    container->children[1]->columns[0] = {u"Link", u"down", -1};
    container->children[1]->column_changed(0);
    EXPECT_EQ(shown(*model),
              (std::vector<std::string>{"a[Status=OK:1,Type=QX:3]", "b[Link=down:0,Type=QX:3]",
                                        "c[State=OK:1,Type=QX:3]", "d[Status=OK:1,Type=QX:3]"}));
    // The same caption read again keeps the shared copy.
    const auto* shared = caption(0, 0).get();
    container->children[0]->column_changed(0);
    EXPECT_EQ(caption(0, 0).get(), shared);
}

// The rows read so far, by name ("-" for a row not read yet), and which objects have sinks on them.
std::vector<std::string> read_names(const list_model& model) {
    std::vector<std::string> out;
    for (const auto& row : model.rows())
        out.push_back(row->read ? std::string(row->name.begin(), row->name.end()) : "-");
    return out;
}

// Allows n rows beyond those the call must read.
std::function<bool()> allowing(int n) {
    return [n]() mutable { return n-- > 0; };
}

TEST_F(list_rows, a_fill_by_the_rows_shown_reads_those_first_and_the_others_behind_them) {
    list_model model(container->unknown(), source, &seen, extent, 400);
    ASSERT_EQ(model.fill_shown(1, 2, allowing(0)), S_OK);
    // Every child has its row at once; only those shown are read and followed, the container too.
    EXPECT_EQ(read_names(model), (std::vector<std::string>{"-", "a much longer name", "grey", "-", "-"}));
    EXPECT_TRUE(model.unread());
    EXPECT_TRUE(container->children[1]->sinks.count("status"));
    EXPECT_TRUE(container->children[2]->sinks.count("information"));
    EXPECT_TRUE(container->children[0]->sinks.empty());
    EXPECT_TRUE(container->children[4]->sinks.empty());
    EXPECT_TRUE(container->sinks.count("node"));
    EXPECT_EQ(model.content_height(), 5 * 35 - 1);
    for (std::size_t i = 0; i < model.rows().size(); ++i)
        EXPECT_EQ(model.rows()[i]->rect.top, 35 * static_cast<int>(i));

    // Behind them: those from the first shown on before those above it, at least one a call.
    seen.calls.clear();
    EXPECT_TRUE(model.read_behind(3, allowing(0)));
    EXPECT_EQ(read_names(model),
              (std::vector<std::string>{"-", "a much longer name", "grey", "QueryInfo->80040154", "-"}));
    // The last row, then the first (above the first shown): every row read.
    EXPECT_FALSE(model.read_behind(3, allowing(1)));
    EXPECT_EQ(read_names(model)[4], "plain");
    EXPECT_EQ(read_names(model)[0], "one");
    EXPECT_FALSE(model.read_behind(0, allowing(100)));
    EXPECT_FALSE(model.unread());
    EXPECT_TRUE(container->children[0]->sinks.count("status"));
    EXPECT_TRUE(container->children[0]->sinks.count("information"));
    // The scroll position stays where it is while rows are read behind; what shows is the full fill's.
    for (const auto& call : seen.calls)
        EXPECT_NE(call.rfind("scroll", 0), 0u) << call;
    auto whole = filled();
    EXPECT_EQ(shown(model), shown(*whole));
    EXPECT_EQ(model.boundaries(), whole->boundaries());
    for (std::size_t i = 0; i < model.rows().size(); ++i) {
        EXPECT_EQ(model.rows()[i]->rect.top, 35 * static_cast<int>(i));
        EXPECT_EQ(model.rows()[i]->rect.right, whole->rows()[i]->rect.right);
        for (std::size_t k = 0; k < model.rows()[i]->cells.size(); ++k)
            EXPECT_EQ(model.rows()[i]->cells[k].rect.top, 35 * static_cast<int>(i) + 1);
    }
}

// A row whose read fails behind the shown ones is left out, as the fill leaves it out; a row removed or
// refreshed before it was read is handled as any other; the rows follow their objects once read.
TEST_F(list_rows, rows_read_behind_are_left_out_on_failure_and_follow_the_container) {
    container->children[2]->fail_name = true;
    list_model model(container->unknown(), source, &seen, extent, 400);
    ASSERT_EQ(model.fill_shown(0, 1, allowing(0)), S_OK);
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(container->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);

    // An unread row removed; an unread child inserted again is not added twice.
    auto plain = container->children[4];
    container->children.pop_back();
    EXPECT_EQ(events->Removed(plain->unknown()), S_OK);
    EXPECT_EQ(events->Inserted(container->children[3]->unknown()), S_OK);
    EXPECT_EQ(read_names(model), (std::vector<std::string>{"one", "-", "-", "-"}));

    seen.calls.clear();
    EXPECT_FALSE(model.read_behind(1, allowing(100)));
    EXPECT_EQ(read_names(model),
              (std::vector<std::string>{"one", "a much longer name", "QueryInfo->80040154"}));
    EXPECT_EQ(std::count(seen.calls.begin(), seen.calls.end(), "removed 2"), 1);
    EXPECT_TRUE(container->children[2]->sinks.empty());
    EXPECT_TRUE(seen.errors.empty());
    for (std::size_t i = 0; i < model.rows().size(); ++i)
        EXPECT_EQ(model.rows()[i]->rect.top, 35 * static_cast<int>(i));

    // A row read behind follows its object's events.
    auto longer = container->children[1];
    longer->columns[0] = {u"Status", u"OK", 0};
    longer->column_changed(0);
    EXPECT_EQ(shown(model)[1], "a much longer name[Status=OK:1]");

    // A refresh reads and follows the rows not read yet.
    list_model other(container->unknown(), source, &seen, extent, 400);
    container->children[2]->fail_name = false;
    ASSERT_EQ(other.fill_shown(0, 1, allowing(0)), S_OK);
    EXPECT_EQ(other.refresh(), S_OK);
    EXPECT_FALSE(other.unread());
    EXPECT_EQ(read_names(other),
              (std::vector<std::string>{"one", "a much longer name", "grey", "QueryInfo->80040154"}));
}

// Rows coming and going while a row is read do not make the reads behind it miss one.
TEST_F(list_rows, rows_read_behind_are_all_read_when_rows_come_and_go_meanwhile) {
    list_model model(container->unknown(), source, &seen, extent, 400);
    ASSERT_EQ(model.fill_shown(4, 1, allowing(0)), S_OK);
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(container->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);
    // While the third row is read, the two read before it go and two others come: the rows shift by two.
    container->children[3]->information_failure = S_OK;
    container->children[2]->while_naming = [&] {
        auto one = container->children[0];
        auto longer = container->children[1];
        container->children.erase(container->children.begin(), container->children.begin() + 2);
        EXPECT_EQ(events->Removed(one->unknown()), S_OK);
        EXPECT_EQ(events->Removed(longer->unknown()), S_OK);
        for (const char16_t* name : {u"new", u"newer"}) {
            container->children.push_back(fake_ui::make(name));
            EXPECT_EQ(events->Inserted(container->children.back()->unknown()), S_OK);
        }
    };
    EXPECT_FALSE(model.read_behind(0, allowing(100)));
    EXPECT_FALSE(model.unread());
    EXPECT_EQ(read_names(model), (std::vector<std::string>{"grey", "lost", "plain", "new", "newer"}));
    for (std::size_t i = 0; i < model.rows().size(); ++i)
        EXPECT_EQ(model.rows()[i]->rect.top, 35 * static_cast<int>(i));
}

TEST_F(list_rows, an_empty_container_and_a_failing_one) {
    container->children.clear();
    auto model = filled();
    EXPECT_TRUE(model->rows().empty());
    EXPECT_EQ(model->content_width(), 32);
    EXPECT_EQ(model->content_height(), 32);

    auto leaf = fake_ui::make(u"leaf", false);
    list_model failing(leaf->unknown(), source, &seen, extent, 400);
    EXPECT_EQ(failing.fill(), E_NOINTERFACE);
}

TEST_F(list_rows, rows_follow_the_container_and_their_objects) {
    auto model = filled();
    const std::vector<int> before = model->boundaries();
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(container->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);

    auto wide = with_columns(u"new", {{u"Status", u"Disconnected from the hub", -1}});
    container->children.push_back(wide);
    seen.calls.clear();
    EXPECT_EQ(events->Inserted(wide->unknown()), S_OK);
    EXPECT_EQ(seen.calls.front(), "inserted 5");
    EXPECT_EQ(model->rows().back()->name, u"new");
    EXPECT_EQ(model->rows().back()->rect.top, 5 * 35);
    // The wider cell pushes boundary 1 and the ones after it right.
    EXPECT_EQ(model->boundaries()[0], before[0]);
    EXPECT_EQ(model->boundaries()[1], before[0] + 25 * 6 + 16 + 4);
    EXPECT_EQ(model->boundaries()[2], before[2] + model->boundaries()[1] - before[1]);
    const std::vector<int> widened = model->boundaries();
    // The event again (one that crossed the listing): the row shows once.
    const std::size_t rows = model->rows().size();
    EXPECT_EQ(events->Inserted(wide->unknown()), S_OK);
    EXPECT_EQ(model->rows().size(), rows);

    // A removal renumbers the rows and moves no boundary left; the removed row is no longer followed.
    auto one = container->children[0];
    container->children.erase(container->children.begin());
    model->press(0, false);
    EXPECT_EQ(events->Removed(one->unknown()), S_OK);
    EXPECT_EQ(model->rows().front()->name, u"a much longer name");
    EXPECT_EQ(model->rows().front()->rect.top, 0);
    EXPECT_EQ(model->rows().front()->cells[0].rect.top, 1);
    EXPECT_EQ(model->focused(), list_model::no_row);
    EXPECT_EQ(model->boundaries(), widened);
    EXPECT_TRUE(one->sinks.empty());
    // Removing an object no row holds changes nothing.
    EXPECT_EQ(model->remove_row(one->unknown()), S_OK);
    EXPECT_EQ(model->rows().size(), 5u);

    // A column's change: text and tile read again, the row repainted, no layout pass.
    auto alarmed = container->children[0];
    alarmed->columns[0] = {u"Status", u"OK", 0};
    seen.calls.clear();
    alarmed->column_changed(0);
    EXPECT_EQ(shown(*model).front(), "a much longer name[Status=OK:1]");
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"changed 0"}));
    // A column the row had no cell for yet.
    alarmed->columns.push_back({u"Load", u"high", 7});
    alarmed->column_changed(1);
    EXPECT_EQ(shown(*model).front(), "a much longer name[Status=OK:1,Load=high:2]");
    EXPECT_EQ(model->rows().front()->cells[1].rect.left, model->boundaries()[1]);
    // A text wider than its column: the columns widen for it (never cut) and the whole list repaints.
    const std::vector<int> narrow = model->boundaries();
    const int repaints = seen.repaints;
    alarmed->columns[0] = {u"Status", u"a status text far wider than its column", 3};
    alarmed->column_changed(0);
    const int needs = extent(u"a status text far wider than its column") + 16;
    EXPECT_EQ(model->boundaries()[1], narrow[0] + needs + 4);
    EXPECT_GE(model->boundaries()[2], narrow[2] + model->boundaries()[1] - narrow[1]);
    EXPECT_EQ(model->rows().front()->cells[0].rect.right, model->boundaries()[1] - 1);
    EXPECT_EQ(model->rows().back()->cells[0].rect.right, model->boundaries()[1] - 1);
    EXPECT_GT(seen.repaints, repaints);

    com_ptr<ui::IInformationEvents> information;
    ASSERT_EQ(
        alarmed->sinks.at("information")->QueryInterface(ui::IID_IInformationEvents, information.put_void()),
        S_OK);
    alarmed->name = u"renamed";
    EXPECT_EQ(information->NameChanged(alarmed->unknown(), 1), S_OK); // the description: not shown
    EXPECT_EQ(model->rows().front()->name, u"a much longer name");
    EXPECT_EQ(information->NameChanged(alarmed->unknown(), 0), S_OK);
    EXPECT_EQ(model->rows().front()->name, u"renamed");
    alarmed->columns.clear();
    com_ptr<ui::IItemStatusEvents> status;
    ASSERT_EQ(alarmed->sinks.at("status")->QueryInterface(ui::IID_IItemStatusEvents, status.put_void()),
              S_OK);
    EXPECT_EQ(status->ColumnChanged(alarmed->unknown(), 0), E_UNEXPECTED);

    // A null child: the whole list again, new children appended, gone ones removed.
    auto late = fake_ui::make(u"late");
    container->children = {container->children[1], late};
    EXPECT_EQ(events->Inserted(nullptr), S_OK);
    EXPECT_EQ(shown(*model), (std::vector<std::string>{"grey[Status=Gone:0]", "late[]"}));
    EXPECT_TRUE(seen.errors.empty());

    // A child that cannot be read is shown as an error, and the notification still succeeds.
    auto broken = with_columns(u"broken", {{u"Status", u"?", 0}});
    broken->fail_name = true;
    EXPECT_EQ(events->Inserted(broken->unknown()), S_OK);
    EXPECT_EQ(seen.errors, (std::vector<std::u16string>{u"List Update Error (Add)"}));
    EXPECT_EQ(model->rows().size(), 2u);
}

TEST_F(list_rows, the_mouse_drags_boundaries_within_their_limits_and_selects_rows) {
    auto model = filled(); // 150, 212, 248
    EXPECT_EQ(model->boundary_at(152), 0);
    EXPECT_EQ(model->boundary_at(153), -1);
    EXPECT_EQ(model->boundary_at(210), 1);
    model->drag_boundary(0, 10);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{32, 94, 130}));
    model->drag_boundary(1, 0);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{32, 48, 84}));
    model->drag_boundary(1, 100);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{32, 100, 136}));
    EXPECT_EQ(model->rows()[0]->cells[0].rect.left, 34);
    EXPECT_EQ(model->rows()[0]->cells[0].rect.right, 99);

    EXPECT_EQ(model->row_at(5, 36), 1);
    EXPECT_EQ(model->row_at(5, 34), list_model::no_row); // the grid line
    EXPECT_EQ(model->row_at(5, 500), list_model::no_row);
    struct step {
        int row;
        bool ctrl;
        std::vector<bool> selected;
    };
    // Each a press and its click's release: plain clicks select one row, ctrl toggles one, empty space
    // clears.
    const std::vector<step> steps = {
        {1, false, {false, true, false, false, false}},
        {2, false, {false, false, true, false, false}},
        {0, true, {true, false, true, false, false}},
        {2, true, {true, false, false, false, false}},
        {list_model::no_row, false, {false, false, false, false, false}},
    };
    for (const auto& s : steps) {
        model->press(s.row, s.ctrl);
        model->toggle_focused();
        std::vector<bool> selected;
        for (const auto& row : model->rows())
            selected.push_back(row->selected);
        EXPECT_EQ(selected, s.selected) << "row " << s.row << (s.ctrl ? " with ctrl" : "");
        EXPECT_EQ(model->has_selection(),
                  std::find(selected.begin(), selected.end(), true) != selected.end());
        EXPECT_EQ(model->focused(), s.row);
    }
}

TEST_F(list_rows, the_boundaries_stream) {
    auto model = filled();
    const std::vector<std::uint8_t> saved = model->save();
    EXPECT_EQ(saved, (std::vector<std::uint8_t>{3, 0, 150, 0, 212, 0, 248, 0}));
    const auto reader = [](const std::vector<std::uint8_t>& bytes) {
        auto at = std::make_shared<std::size_t>(0);
        return [bytes, at](void* buffer, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size() - *at);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*at), n,
                        static_cast<std::uint8_t*>(buffer));
            *at += n;
            return n;
        };
    };

    // Into a fresh list: the same bytes again, and the loaded boundaries are minimum positions.
    list_model fresh(container->unknown(), source, nullptr, extent, 400);
    ASSERT_EQ(fresh.load(reader({3, 0, 0x2C, 0x01, 0x90, 0x01, 0xF4, 0x01})), S_OK); // 300 400 500
    ASSERT_EQ(fresh.fill(), S_OK);
    EXPECT_EQ(fresh.boundaries(), (std::vector<int>{300, 400, 500}));
    EXPECT_EQ(fresh.rows()[0]->cells[1].rect.right, 499);
    ASSERT_EQ(fresh.load(reader(saved)), S_OK);
    EXPECT_EQ(fresh.save(), saved);

    // Fewer boundaries change only the first ones; a short stream keeps what it read and adds nothing
    // for a count past its end.
    EXPECT_EQ(model->load(reader({1, 0, 200, 0})), S_OK);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{200, 212, 248}));
    EXPECT_EQ(model->load(reader({0xFF, 0xFF, 160, 0, 220})), STG_E_INCOMPLETE);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{160, 212, 248}));
    EXPECT_EQ(model->load(reader({3})), STG_E_INCOMPLETE);
    EXPECT_EQ(model->boundaries(), (std::vector<int>{160, 212, 248}));
}

} // namespace
