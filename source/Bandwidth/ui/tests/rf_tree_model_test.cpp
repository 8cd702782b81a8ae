// The RF tree's model without a display, over an antenna state written by hand and a describer that names
// modems as their UI would: building (a modem that cannot be described left out), the child counts, the
// rows' layout with the modem columns lined up and only growing, hit tests on expander, icon, label and
// row, the changes of the server's events, and the stored expanded flags (matching, foreign, short).
#include "ui_fakes.h"

#include "rf_tree_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace rf_tree_tests {
namespace {

using namespace bandwidth_console_testing;
namespace rf = bandwidth_console::rf_tree;

// 6 pixels a character.
int measure(const std::u16string& text) {
    // Widths follow from the UTF-16 length alone, so the pixel numbers expected below can be
    // worked out by hand: "Mod 1" is 5 units and 30 pixels, "Dish" 24.
    return static_cast<int>(text.size()) * 6;
}

// Holds the fake objects and all the storage that the state's raw pointers lead to. A scene is
// filled through modulator(), demodulator(), up() and down(), then state() is taken and given to
// the model. The scene has to outlive both the state and the model, because the state points into
// its vectors and the describer captures the scene itself.
struct antenna_scene {
    com_ptr<fake_links> antenna = make_object<fake_links>(); // any object stands for the antenna
    std::vector<com_ptr<fake_converters>> converters;
    std::vector<com_ptr<fake_modulator>> modulators;
    std::vector<com_ptr<fake_demodulator>> demodulators;
    // Keyed by the IUnknown pointer of each modem, the one pointer COM guarantees to be the same
    // whichever interface the object was reached through.
    std::map<IUnknown*, rf::modem_info> infos;
    std::vector<std::vector<IKwsModulator*>> up_lists;
    std::vector<std::vector<IKwsDemodulator*>> down_lists;
    std::vector<UPCONVERTERSTATE> ups;
    std::vector<DOWNCONVERTERSTATE> downs;
    // One list for both kinds of converter, in the order they were added. state() hands the names
    // out to the up converters first, so a scene adds all its up converters before its first down
    // converter.
    std::vector<std::u16string> names;

    // The pointer returned is borrowed: the local reference is released on return, and the object
    // lives on only through the owner the caller already has.
    IUnknown* identity(IUnknown* object) {
        com_ptr<IUnknown> u;
        object->QueryInterface(IID_IUnknown, u.put_void());
        return u.get();
    }
    // Makes a modulator that the describer knows. The scene keeps the reference, and the caller
    // gets a plain pointer to put in a converter's list or to look up a row with.
    IKwsModulator* modulator(std::u16string name, std::vector<std::u16string> columns) {
        modulators.push_back(make_object<fake_modulator>());
        infos[identity(modulators.back().get())] = {std::move(name), std::move(columns)};
        return modulators.back().get();
    }
    IKwsDemodulator* demodulator(std::u16string name, std::vector<std::u16string> columns) {
        demodulators.push_back(make_object<fake_demodulator>());
        infos[identity(demodulators.back().get())] = {std::move(name), std::move(columns)};
        return demodulators.back().get();
    }
    // The list may be empty, and may hold modems that have no entry in infos, which is how a test
    // gets a modem that cannot be described. Only Object is set here; the name and the list are
    // pointed to in state(), once the vectors have stopped growing.
    IUpConverter* up(std::u16string name, std::vector<IKwsModulator*> modems) {
        converters.push_back(make_object<fake_converters>());
        names.push_back(std::move(name));
        up_lists.push_back(std::move(modems));
        UPCONVERTERSTATE s{};
        // fake_converters serves as either kind of converter, so the cast picks the interface. The
        // same interface pointer goes into the state and back to the test, which later uses it to
        // find the row.
        s.Object = static_cast<IUpConverter*>(converters.back().get());
        ups.push_back(s);
        return static_cast<IUpConverter*>(converters.back().get());
    }
    IDownConverter* down(std::u16string name, std::vector<IKwsDemodulator*> modems) {
        converters.push_back(make_object<fake_converters>());
        names.push_back(std::move(name));
        down_lists.push_back(std::move(modems));
        DOWNCONVERTERSTATE s{};
        s.Object = static_cast<IDownConverter*>(converters.back().get());
        downs.push_back(s);
        return static_cast<IDownConverter*>(converters.back().get());
    }
    // Wires the stored pieces into one structure without copying them. Call it after the last up()
    // or down(): a later push_back may move the vectors and leave the returned pointers dangling.
    ANTENNASTATE state() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < ups.size(); ++i) {
            ups[i].Data.Name = names[n++].data();
            // A converter without modems gives a count of 0, and the data pointer beside it may
            // then be null.
            ups[i].Modulators = {static_cast<UINT>(up_lists[i].size()), up_lists[i].data()};
        }
        for (std::size_t i = 0; i < downs.size(); ++i) {
            downs[i].Data.Name = names[n++].data();
            downs[i].Demodulators = {static_cast<UINT>(down_lists[i].size()), down_lists[i].data()};
        }
        ANTENNASTATE s{};
        s.Object = static_cast<IAntennaLink*>(antenna.get());
        s.Data.Name = const_cast<LPWSTR>(u"Dish");
        s.UpConverters = {static_cast<UINT>(ups.size()), ups.data()};
        s.DownConverters = {static_cast<UINT>(downs.size()), downs.data()};
        return s;
    }
    // Looks the modem up by the pointer it is given without asking for its identity, so it
    // succeeds only when the model passes the IUnknown identity pointer.
    rf::modem_describer describer() {
        return [this](rf::kind, IUnknown* modem) {
            auto found = infos.find(modem);
            // The throw stands for a modem whose UI cannot be had. The model is expected to drop
            // that row and go on building.
            if (found == infos.end())
                throw generic_error(u"no UI");
            return found->second;
        };
    }
};

// Lists the labels from top to bottom as they would show: the row itself, then each child's whole
// subtree before the next child.
std::vector<std::u16string> visible_labels(const rf::item& it) {
    std::vector<std::u16string> out{it.label};
    // A collapsed row hides its whole subtree, even when rows further down have their own expanded
    // flag set.
    if (it.expanded)
        for (const auto& c : it.children)
            for (auto& l : visible_labels(*c))
                out.push_back(l);
    return out;
}

TEST(rf_tree_model, builds_lays_out_and_lines_up_the_modem_columns) {
    antenna_scene s;
    IKwsModulator* m1 = s.modulator(u"Mod 1", {u"Up", u"512K"});
    IKwsModulator* m2 = s.modulator(u"Modulator Two", {u"Down"});
    auto nameless = make_object<fake_modulator>(); // no UI: left out
    IUpConverter* u1 = s.up(u"Up A", {m1, nameless.get(), m2});
    s.up(u"Up B", {});
    IKwsDemodulator* d1 = s.demodulator(u"Demod", {u"Locked", u"1.2345678"});
    IDownConverter* d = s.down(u"Down A", {d1});
    rf::model tree(s.describer(), &measure);
    ANTENNASTATE state = s.state();
    tree.build(state);

    // The counts run antenna, up converters, down converters, modulators, demodulators. They count
    // rows, so the modulator that could not be described is not among the 2.
    EXPECT_EQ(tree.counts(), (std::array<std::size_t, 5>{1, 2, 1, 2, 1}));
    const rf::item& root = *tree.root();
    // Two up converters and one down converter: the antenna's count takes in both kinds.
    EXPECT_EQ(root.child_count, 3);
    EXPECT_EQ(tree.find(rf::kind::up_converter, u1)->child_count, 3) << "counted as built from the state";
    EXPECT_EQ(tree.find(rf::kind::up_converter, u1)->children.size(), 2u);
    EXPECT_EQ(visible_labels(root), std::vector<std::u16string>{u"Dish"}) << "all rows start collapsed";
    EXPECT_EQ(tree.extent_height(), 20);

    // root() gives a const row while toggle() changes one, hence the cast. Each toggle flips one
    // row only, so the antenna and both converters with modems need one each.
    tree.toggle(*const_cast<rf::item*>(&root));
    tree.toggle(*tree.find(rf::kind::up_converter, u1));
    tree.toggle(*tree.find(rf::kind::down_converter, d));
    EXPECT_EQ(visible_labels(root), (std::vector<std::u16string>{u"Dish", u"Up A", u"Mod 1", u"Modulator Two",
                                                                 u"Up B", u"Down A", u"Demod"}));
    EXPECT_EQ(tree.extent_height(), 7 * 20);

    // Rows: expander at x + 2, icon at x + 18, label from x + 35 to its text's end plus 4.
    const rf::item& mod1 = *tree.find(rf::kind::modulator, m1);
    // Each level is indented by 16 pixels and each row is 20 high. A modem is at level 2, so its
    // left is 32, and "Mod 1" is the third visible row, so its top is 2 * 20 = 40.
    EXPECT_EQ(mod1.row.left, 32);
    EXPECT_EQ(mod1.row.top, 40);
    EXPECT_EQ(mod1.icon.left, 50);
    EXPECT_EQ(mod1.label_box.left, 67);
    EXPECT_EQ(mod1.label_box.right, 67 + 30 + 4);
    // Column 0 at the widest modem label's end ("Modulator Two": 32 + 35 + 78 + 4); each next edge 16
    // plus the widest text of the column further.
    const int edge0 = 32 + 35 + 13 * 6 + 4;
    // The number of edges follows the modem with the most columns. "Mod 1" and "Demod" have two
    // each, "Modulator Two" one.
    ASSERT_EQ(tree.column_edges().size(), 2u);
    EXPECT_EQ(tree.column_edges()[0], edge0);
    EXPECT_EQ(tree.column_edges()[1], edge0 + 16 + 6 * 6) << "\"Locked\" is the widest first column";
    EXPECT_EQ(mod1.column_boxes[0].left, edge0 + 16);
    EXPECT_EQ(tree.find(rf::kind::demodulator, d1)->column_boxes[1].left, edge0 + 16 + 36 + 16);
    // edge0 is 149, so the second edge is 149 + 16 + 36 = 201. The last column starts 16 further
    // at 217, and "1.2345678" takes 9 * 6 = 54, which gives 271.
    EXPECT_EQ(tree.extent_width(), edge0 + 16 + 36 + 16 + 9 * 6);

    // The columns only grow: the widest modem gone, the edges stay; a longer text widens them.
    ASSERT_TRUE(tree.remove(u1, m2));
    EXPECT_EQ(tree.column_edges()[0], edge0);
    // Only the describer's answer changes here. The row keeps its old text until refresh_modem()
    // asks the describer again.
    s.infos[s.identity(m1)] = {u"Mod 1", {u"Transmitting", u"512K"}};
    ASSERT_TRUE(tree.refresh_modem(m1));
    // "Transmitting" has 12 characters, so the edge moves from 201 to 149 + 16 + 72 = 237.
    EXPECT_EQ(tree.column_edges()[1], edge0 + 16 + 12 * 6);
    EXPECT_EQ(tree.find(rf::kind::modulator, m1)->columns[0], u"Transmitting");
}

TEST(rf_tree_model, hit_tests_find_the_part_of_a_visible_row) {
    antenna_scene s;
    IKwsModulator* m1 = s.modulator(u"Mod 1", {});
    IUpConverter* u1 = s.up(u"Up A", {m1});
    rf::model tree(s.describer(), &measure);
    ANTENNASTATE state = s.state();
    tree.build(state);
    rf::item* root = const_cast<rf::item*>(tree.root());
    rf::item* up = tree.find(rf::kind::up_converter, u1);

    // A point and what it should hit. A null row goes with part::none, a miss.
    struct hit_case {
        const char* what;
        int x, y;
        const rf::item* row;
        rf::part where;
    };
    // Collapsed: the converter's row is not there.
    EXPECT_EQ(tree.hit_test(20, 30).row, nullptr);
    tree.toggle(*root);
    tree.toggle(*up);
    const rf::item* modem = tree.find(rf::kind::modulator, m1);
    // The boxes are half open: the left and top pixels belong to them, the right and bottom ones
    // do not. The root's expander covers x 2 to 17 and its icon begins at 18. Its label runs from
    // 35 up to but not including 35 + 24 + 4 = 63, where the row ends as well, so x 63 hits
    // nothing. The modem is the third row, y 40 to 59, so y 59 still hits it and y 60 misses.
    const hit_case cases[] = {
        {"the root's expander", 2, 2, root, rf::part::expander},
        {"the expander's last pixel", 17, 17, root, rf::part::expander},
        {"the root's icon", 18, 10, root, rf::part::icon},
        {"the gap before the label", 34, 10, root, rf::part::row},
        {"the root's label", 35, 10, root, rf::part::label},
        {"past the label", 35 + 24 + 4, 10, nullptr, rf::part::none},
        {"the converter's expander", 18, 22, up, rf::part::expander},
        {"the modem's expander area: no expander", 34, 45, modem, rf::part::row},
        {"the modem's icon", 50, 45, modem, rf::part::icon},
        {"the modem's left margin", 32, 45, modem, rf::part::row},
        {"the modem's label", 70, 59, modem, rf::part::label},
        {"below every row", 40, 60, nullptr, rf::part::none},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const rf::hit h = tree.hit_test(c.x, c.y);
        EXPECT_EQ(h.row, c.row);
        EXPECT_EQ(h.where, c.where);
    }
    tree.select(up);
    EXPECT_TRUE(up->selected);
    EXPECT_FALSE(root->selected);
}

TEST(rf_tree_model, server_events_add_and_remove_rows_and_expand_their_parent) {
    antenna_scene s;
    IUpConverter* u1 = s.up(u"Up A", {});
    IDownConverter* d1 = s.down(u"Down A", {});
    rf::model tree(s.describer(), &measure);
    ANTENNASTATE state = s.state();
    tree.build(state);

    // A new up converter with one modulator goes before the down converters.
    IKwsModulator* m = s.modulator(u"New mod", {u"x"});
    // Held by the test instead of the scene, as this converter is not in the state the tree was
    // built from and reaches the model only through the event.
    auto extra = make_object<fake_converters>();
    IKwsModulator* mods[] = {m};
    UPCONVERTERSTATE up{};
    up.Object = static_cast<IUpConverter*>(extra.get());
    up.Data.Name = const_cast<LPWSTR>(u"Up B");
    up.Modulators = {1, mods};
    ASSERT_TRUE(tree.add_up_converter(up));
    // A repeated event is refused and must leave the tree as it was; the child count of 3 and the
    // list of labels below would show a second row.
    EXPECT_FALSE(tree.add_up_converter(up)) << "already shown";
    EXPECT_TRUE(tree.root()->expanded);
    EXPECT_EQ(tree.root()->child_count, 3);
    // "New mod" is missing from the list because the event expands the antenna, the parent of the
    // new row, and leaves the new converter itself collapsed.
    EXPECT_EQ(visible_labels(*tree.root()),
              (std::vector<std::u16string>{u"Dish", u"Up A", u"Up B", u"Down A"}));

    // A demodulator inserted on the down converter; a modem for an unknown converter is dropped.
    IKwsDemodulator* dm = s.demodulator(u"Demod", {});
    ASSERT_TRUE(tree.add_modem(d1, dm));
    EXPECT_TRUE(tree.find(rf::kind::down_converter, d1)->expanded);
    EXPECT_EQ(tree.find(rf::kind::down_converter, d1)->child_count, 1);
    EXPECT_FALSE(tree.add_modem(static_cast<IUpConverter*>(make_object<fake_converters>().get()), dm));
    EXPECT_FALSE(tree.add_modem(d1, dm)) << "already shown";

    // Removal needs the right parent; a converter takes its modems with it.
    EXPECT_FALSE(tree.remove(u1, dm));
    // A converter's parent is the antenna, named by the same object the state carried.
    ASSERT_TRUE(
        tree.remove(static_cast<IAntennaLink*>(s.antenna.get()), static_cast<IUpConverter*>(extra.get())));
    EXPECT_EQ(tree.find(rf::kind::modulator, m), nullptr);
    EXPECT_EQ(tree.root()->child_count, 2);
    ASSERT_TRUE(tree.remove(d1, dm));
    EXPECT_EQ(tree.find(rf::kind::down_converter, d1)->child_count, 0);
    // Back to the antenna and the two converters it was built with; both modems are gone, one with
    // its converter and one by itself.
    EXPECT_EQ(tree.counts(), (std::array<std::size_t, 5>{1, 1, 1, 0, 0}));
}

TEST(rf_tree_model, the_stored_flags_apply_only_where_the_counts_match) {
    antenna_scene s;
    IUpConverter* u1 = s.up(u"Up A", {});
    IUpConverter* u2 = s.up(u"Up B", {});
    IDownConverter* d1 = s.down(u"Down A", {});
    rf::model tree(s.describer(), &measure);
    ANTENNASTATE state = s.state();
    tree.build(state);
    // Takes ints because std::byte has no implicit conversion from them. Each value should fit in
    // one byte.
    auto bytes = [](std::initializer_list<int> values) {
        std::vector<std::byte> b;
        for (int v : values)
            b.push_back(static_cast<std::byte>(v));
        return b;
    };
    // Reads the rows anew at each call, in the order the after lists below use: antenna, Up A, Up
    // B, Down A.
    auto flags = [&] {
        return std::vector<bool>{tree.root()->expanded, tree.find(rf::kind::up_converter, u1)->expanded,
                                 tree.find(rf::kind::up_converter, u2)->expanded,
                                 tree.find(rf::kind::down_converter, d1)->expanded};
    };
    // Saved with all four rows still collapsed, so this is the record of one antenna, two up
    // converters and one down converter with no flag set.
    EXPECT_EQ(tree.save(), bytes({1, 0, 0, 2, 0, 1, 0, 0, 0, 0}));

    struct load_case {
        const char* what;
        std::vector<std::byte> record;
        rf::load_result result;
        std::vector<bool> after;
    };
    // The cases run in order on the same tree, and each starts from the flags the one before left,
    // so they cannot be reordered or dropped alone. In the second, Up B stays expanded from the
    // first because the up flags are skipped, while Down A goes from true to false: reading
    // resumes after the skipped bytes. A count that differs is still "applied"; only a record that
    // ends too early is "incomplete". In the cut record the flags before the cut take effect, so
    // the antenna and Up A become expanded and the rest keep their values.
    const load_case cases[] = {
        {"all applied",
         bytes({1, 0, 1, 2, 0, 1, 0, 0, 1, 1}),
         rf::load_result::applied,
         {true, false, true, true}},
        {"an up count that differs skips its bytes",
         bytes({1, 0, 0, 3, 0, 1, 0, 1, 1, 1, 0}),
         rf::load_result::applied,
         {false, false, true, false}},
        {"two roots: everything skipped",
         bytes({2, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0}),
         rf::load_result::applied,
         {false, false, true, false}},
        {"cut in the up flags",
         bytes({1, 0, 1, 2, 0, 1, 0, 1}),
         rf::load_result::incomplete,
         {true, true, true, false}},
        {"empty", {}, rf::load_result::incomplete, {true, true, true, false}},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tree.load(c.record), c.result);
        EXPECT_EQ(flags(), c.after);
    }
}

// What a drop does per row and dragged object: only a modulator on an up converter and a demodulator on
// a down converter link; the mark goes to the one row under the cursor, accepting or not.
TEST(rf_tree_model, drops_link_only_a_modem_on_a_converter_of_its_kind) {
    antenna_scene s;
    IKwsModulator* m = s.modulator(u"Mod", {});
    IKwsDemodulator* d = s.demodulator(u"Demod", {});
    IUpConverter* up = s.up(u"Up", {m});
    IDownConverter* down = s.down(u"Down", {d});
    rf::model tree(s.describer(), &measure);
    ANTENNASTATE state = s.state();
    tree.build(state);
    const rf::item* antenna = tree.root();
    const rf::item* up_row = tree.find(rf::kind::up_converter, up);
    const rf::item* down_row = tree.find(rf::kind::down_converter, down);
    const rf::item* modem_row = tree.find(rf::kind::modulator, m);
    // find() gives null for an object without a row, and these pointers are dereferenced further
    // down, so the test stops here if one is missing.
    ASSERT_TRUE(up_row && down_row && modem_row);
    auto other = make_object<fake_converters>();
    struct drop_case {
        const char* what;
        const rf::item* row;
        IUnknown* dragged;
        DWORD effect;
    };
    // The modulator is already under "Up" and the demodulator under "Down", yet both drops link:
    // the answer depends on the kinds alone, not on what the converter holds. A null row or a null
    // object gives drop_none.
    const drop_case cases[] = {
        {"modulator on up", up_row, m, rf::drop_link},
        {"demodulator on down", down_row, d, rf::drop_link},
        {"demodulator on up", up_row, d, rf::drop_none},
        {"modulator on down", down_row, m, rf::drop_none},
        {"converter on up", up_row, static_cast<IUpConverter*>(other.get()), rf::drop_none},
        {"modulator on the antenna", antenna, m, rf::drop_none},
        {"modulator on a modem", modem_row, m, rf::drop_none},
        {"no row", nullptr, m, rf::drop_none},
        {"nothing dragged", up_row, nullptr, rf::drop_none},
    };
    for (const drop_case& c : cases)
        EXPECT_EQ(rf::model::query_drop(c.row, c.dragged), c.effect) << c.what;

    tree.mark_drop_target(tree.find(rf::kind::down_converter, down));
    EXPECT_TRUE(down_row->drop_target);
    // Marking a row takes the mark off the previous one, so the caller need not clear it in
    // between; a null row only clears.
    tree.mark_drop_target(tree.find(rf::kind::up_converter, up));
    EXPECT_TRUE(up_row->drop_target);
    EXPECT_FALSE(down_row->drop_target);
    tree.mark_drop_target(nullptr);
    EXPECT_FALSE(up_row->drop_target);
}

// The modem rows' UIs watched while the rows live: advised when a row is made (built or inserted),
// unadvised when it goes alone, with its converter or with the tree; a column read again alone, and only
// one the row has; the columns' edges only grow.
TEST(rf_tree_model, modem_rows_are_watched_while_they_live_and_a_column_reads_again_alone) {
    antenna_scene s;
    IKwsModulator* m1 = s.modulator(u"Mod 1", {u"Idle", u"1"});
    IKwsModulator* m2 = s.modulator(u"Mod 2", {u"Idle"});
    IUpConverter* up = s.up(u"Up", {m1});
    IUpConverter* up2 = s.up(u"Up 2", {m2});
    rf::model tree(s.describer(), &measure);
    // The callbacks below capture these locals by reference, and they are destroyed before the
    // tree, which is declared above them. The clear() at the end of the test empties the tree
    // while they still exist.
    std::map<IUnknown*, std::array<DWORD, 2>> advised;
    std::vector<std::pair<IUnknown*, std::array<DWORD, 2>>> unadvised;
    std::map<std::pair<IUnknown*, ULONG>, std::u16string> columns;
    DWORD next = 0;
    // Set before build(), since the first rows are advised while they are being made. The three
    // callbacks are, in order, advise, unadvise and reading one column.
    tree.set_watch({[&](rf::kind, IUnknown* modem) {
                        // A braced list is evaluated from left to right, so the first modem gets
                        // cookies 1 and 2, the second 3 and 4. No pair repeats, which lets the
                        // test tell whose cookies come back.
                        std::array<DWORD, 2> cookies{++next, ++next};
                        advised[modem] = cookies;
                        return cookies;
                    },
                    [&](IUnknown* modem, const std::array<DWORD, 2>& cookies) {
                        unadvised.emplace_back(modem, cookies);
                    },
                    [&](IUnknown* modem, ULONG column) {
                        // at() throws for a column the test has set no text for, so a read that is
                        // not expected cannot pass as an empty string.
                        return columns.at({modem, column});
                    }});
    ANTENNASTATE state = s.state();
    tree.build(state);
    ASSERT_EQ(advised.size(), 2u);
    IKwsModulator* m3 = s.modulator(u"Mod 3", {});
    ASSERT_TRUE(tree.add_modem(up, m3));
    EXPECT_EQ(advised.size(), 3u);

    // A column of Mod 1 changes: its edge moves every modem's next column to the right, never back.
    const int edge = tree.column_edges().at(1);
    columns[{s.identity(m1), 0}] = u"Transmitting at full power";
    ASSERT_TRUE(tree.refresh_column(m1, 0));
    const rf::item* row = tree.find(rf::kind::modulator, m1);
    // The second column keeps its "1", and the new text comes from the column callback: the
    // describer's entry for this modem still says "Idle".
    EXPECT_EQ(row->columns, (std::vector<std::u16string>{u"Transmitting at full power", u"1"}));
    const int wider = tree.column_edges().at(1);
    EXPECT_GT(wider, edge);
    columns[{s.identity(m1), 0}] = u"Idle";
    ASSERT_TRUE(tree.refresh_column(m1, 0));
    // "Idle" is short again, but the edge stays where the long text put it, so the columns do not
    // jump back and forth as a state changes.
    EXPECT_EQ(tree.column_edges().at(1), wider);
    EXPECT_FALSE(tree.refresh_column(m1, 2)) << "beyond its columns";
    EXPECT_FALSE(tree.refresh_column(m3, 0)) << "a row without columns";
    EXPECT_FALSE(tree.refresh_column(up, 0)) << "not a modem";

    ASSERT_TRUE(tree.remove(up, m3));
    ASSERT_EQ(unadvised.size(), 1u);
    EXPECT_EQ(unadvised[0].first, s.identity(m3));
    // The cookies must be the very pair that advising this modem returned, so the model has to
    // keep them with the row.
    EXPECT_EQ(unadvised[0].second, advised[s.identity(m3)]);
    // Only the converter is named here. Its modem's row goes with it and has to be unadvised on
    // the way.
    ASSERT_TRUE(tree.remove(static_cast<IAntennaLink*>(s.antenna.get()), up2));
    ASSERT_EQ(unadvised.size(), 2u);
    EXPECT_EQ(unadvised[1].first, s.identity(m2));
    tree.clear();
    ASSERT_EQ(unadvised.size(), 3u);
    EXPECT_EQ(unadvised[2].first, s.identity(m1));
    // The tree is already empty, so a second clear() finds no row to unadvise.
    tree.clear();
    EXPECT_EQ(unadvised.size(), 3u) << "once each";
}

// The server may hold one modem in two converters: it gets a row under each, an event of its UI reads
// both again, and taking it out of one converter leaves the other's row.
TEST(rf_tree_model, a_modem_in_two_converters_has_a_row_under_each) {
    antenna_scene s;
    IKwsModulator* m = s.modulator(u"Mod", {u"Idle"});
    IUpConverter* first = s.up(u"Up", {m});
    IUpConverter* second = s.up(u"Up 2", {});
    rf::model tree(s.describer(), &measure);
    std::u16string state = u"Transmitting";
    // Advise and unadvise are left empty, so the model has to make and remove rows without calling
    // them. The column callback returns the same text for any modem.
    tree.set_watch({{}, {}, [&](IUnknown*, ULONG) { return state; }});
    ANTENNASTATE built = s.state();
    tree.build(built);
    // A modem counts as already shown per converter, not for the tree as a whole, so the same
    // object is accepted under a second parent and refused only the next time.
    ASSERT_TRUE(tree.add_modem(second, m));
    EXPECT_FALSE(tree.add_modem(second, m)) << "already under that converter";
    const std::vector<rf::item*> rows = tree.find_all(rf::kind::modulator, m);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0]->parent, rows[1]->parent);
    ASSERT_TRUE(tree.refresh_column(m, 0));
    // The pointers found before the refresh are still used here: refresh_column() changes the rows
    // in place and does not make new ones.
    EXPECT_EQ(rows[0]->columns, std::vector<std::u16string>{u"Transmitting"});
    EXPECT_EQ(rows[1]->columns, std::vector<std::u16string>{u"Transmitting"});

    ASSERT_TRUE(tree.remove(first, m));
    // Searched again because one of the rows found earlier went with the removal, and its pointer
    // must not be used any more.
    const std::vector<rf::item*> left = tree.find_all(rf::kind::modulator, m);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->parent, tree.find(rf::kind::up_converter, second));
    EXPECT_FALSE(tree.remove(first, m)) << "no longer under the first";
}

} // namespace
} // namespace rf_tree_tests
