// The probe in a program of its own (probe_sample.cpp, offscreen), driven from this Qt-free test through
// its client: the dump, a user's acts, grabs, and requests it must refuse.
#include <krx/qt/testing/probe_client.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using krx::qt::testing::answer;
using krx::qt::testing::mouse_button;
using krx::qt::testing::probe_client;
using krx::qt::testing::view_row;
using krx::qt::testing::widget_node;
using krx::qt::testing::widget_tree;

namespace {

// The sample program started with the probe's environment, its window shown.
class probe_test : public ::testing::Test {
protected:
    // Starts the sample and returns only when a dump holds the status label, so a test can look up
    // widgets straight after it. It must return void because the ASSERT macros in it use a plain
    // return. The last test calls it twice on one fixture.
    void start(const std::vector<std::string>& args = {}) {
        // These settings go into this process's own environment, so they have to be in place
        // before the peer process below is created and inherits them.
        probe.export_environment();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // On a second call the new process object is made first and the old one destroyed after
        // that, as the assignment takes over the pointer.
        program = std::make_unique<krx::testing::peer_process>("krxprobe_sample", args);
        // A connection alone does not show that the window is there, hence the second wait for a
        // widget inside it.
        ASSERT_TRUE(probe.wait_connected());
        ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.find("main/status") != nullptr; }))
            << probe.last_dump().text;
    }

    // Waits until the status label reads text.
    bool status_reads(const std::string& text) {
        // The label is looked up afresh in each dump the wait hands over. A dump without the label
        // counts as not yet, not as an error, so this can be called while windows are still
        // changing.
        return probe.wait_for([&](const widget_tree& t) {
            const widget_node* status = t.find("main/status");
            return status && status->text() == text;
        });
    }

    // Flattens a view's rows to their first column, indented two spaces per level, so that one
    // vector comparison covers order and nesting: "alpha" at level 1 becomes "  alpha". A row
    // without texts makes at(0) throw, which fails the test.
    static std::vector<std::string> first_texts(const widget_node& view) {
        std::vector<std::string> out;
        for (const view_row& r : view.rows)
            out.push_back(std::string(r.level * 2, ' ') + r.texts.at(0));
        return out;
    }

    // The order of these three members matters. The probe's socket path lies in the scratch
    // directory, so that is built first; destruction runs backwards, so the program goes before
    // the probe and the directory goes last.
    krx::testing::scratch_dir scratch{"krx-probe"};
    probe_client probe{scratch.path() + "/probe.sock"};
    // Null until start() has run.
    std::unique_ptr<krx::testing::peer_process> program;
};

// Most checks read one dump taken after the start. The node pointers point into that tree, so it
// has to outlive them; later waits look at newer dumps and leave it as it is.
TEST_F(probe_test, the_dump_shows_the_windows_widgets_rows_and_menus) {
    struct stat st {};
    // The socket is already there before any program runs: creating the client is enough. The mask
    // 0777 drops the file type bits, leaving the permissions, which must let the owner alone read
    // and write.
    ASSERT_EQ(::stat(probe.socket_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    start();
    // Shows that the connected peer is the process started here and not some other program that
    // found the socket.
    EXPECT_EQ(probe.peer_pid(), program->pid());

    const auto tree = probe.dump();
    ASSERT_TRUE(tree);
    const widget_node* main = tree->window("Probe Sample");
    ASSERT_TRUE(main);
    // Compares addresses: title and name must lead to the very same node, not to two equal ones.
    EXPECT_EQ(main, tree->window("main"));
    EXPECT_EQ(main->class_name, "QMainWindow");
    EXPECT_EQ(main->title(), "Probe Sample");
    EXPECT_TRUE(main->visible());
    EXPECT_EQ(main->geometry().width, 640);
    EXPECT_EQ(main->geometry().height, 420);

    // By name path, by title, by a name alone; the widgets' states.
    const widget_node* greet = tree->find("main/frame/greet");
    ASSERT_TRUE(greet);
    // A step need not be a direct child: "frame" is left out here and the same node is found.
    EXPECT_EQ(greet, tree->find("Probe Sample/greet"));
    EXPECT_EQ(greet, tree->find("greet"));
    EXPECT_EQ(greet->class_name, "QPushButton");
    EXPECT_EQ(greet->text(), "&Greet");
    EXPECT_TRUE(greet->enabled());
    EXPECT_FALSE(greet->checked());
    EXPECT_FALSE(tree->find("off")->enabled());
    EXPECT_EQ(tree->find("armed")->checked(), false);
    const auto g = greet->geometry();
    const auto m = main->geometry();
    // The button's position is compared with the window's without adding any offset, which works
    // only because both geometries are in one coordinate system.
    EXPECT_TRUE(g.width > 0 && g.height > 0 && g.x >= m.x && g.y >= m.y && g.x + g.width <= m.x + m.width)
        << tree->text;
    EXPECT_EQ(tree->find("main/nothing"), nullptr);

    // The tree's shown rows: each column's text, and which show an icon, named or not.
    const widget_node* view = tree->find("main/tree");
    ASSERT_TRUE(view);
    EXPECT_EQ(first_texts(*view), (std::vector<std::string>{"Servers", "  alpha", "  beta", "Archive"}));
    const view_row* alpha = view->row("alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->texts, (std::vector<std::string>{"alpha", "up"}));
    EXPECT_EQ(alpha->decorations, (std::vector<bool>{true, false}));
    EXPECT_EQ(view->row("beta")->decorations, (std::vector<bool>{false, false}));
    // Named where the model names a decoration that shows.
    EXPECT_EQ(alpha->icons, (std::vector<std::string>{"green", ""}));
    EXPECT_EQ(view->row("Servers")->icons, (std::vector<std::string>{"blue", ""}));
    EXPECT_EQ(view->row("Archive")->icons, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(view->row("Servers")->expanded, true);
    // Not false but no value: Archive has no children yet, so it is neither expanded nor
    // collapsed.
    EXPECT_EQ(view->row("Archive")->expanded, std::nullopt);
    EXPECT_TRUE(view->row("beta")->geometry.y > alpha->geometry.y);
    EXPECT_EQ(first_texts(*tree->find("list")), (std::vector<std::string>{"gamma", "delta"}));

    // Of a longer table, the rows it shows, of the columns it shows; the others once it scrolled.
    const widget_node* table = tree->find("table");
    ASSERT_TRUE(table);
    ASSERT_GE(table->rows.size(), 2u);
    // The model has 50 rows, as "items" shows below, so this bound proves that the dump leaves out
    // rows scrolled out of sight.
    ASSERT_LT(table->rows.size(), 40u);
    // Column 1 is hidden, so "r0c2" directly follows "r0c0" and an index into texts is a place
    // among the shown columns, not a model column.
    EXPECT_EQ(table->rows[0].texts, (std::vector<std::string>{"r0c0", "r0c2"}));
    EXPECT_FALSE(table->rows[0].selected);
    // Kept for the check after scrolling. If ten rows fit, this is "r9c0", and the end of the
    // table then shows "r40c0" to "r49c0", without it.
    const std::string last_shown = table->rows.back().texts.at(0);
    ASSERT_TRUE(probe.click("table", {.item = "r0c0"}));
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) { return t.find("table")->rows[0].selected; }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.key("table", "Ctrl+End"));
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
        const widget_node* v = t.find("table");
        // A lookup by text gives null for a row that is not shown, so both the first row and the
        // former last one must have left the view.
        return v->rows.back().texts.at(0) == "r49c0" && !v->row("r0c0") && !v->row(last_shown);
    })) << probe.last_dump().text;

    // "items": every item of a view's model, shown or not, with every column, hidden ones too; a tree's
    // children below their parent a level deeper.
    const auto items = [&](const char* target) {
        // The reply has the format of a dump with a single window, whose rows are the items. A
        // refused request, an unreadable reply or another number of windows gives an empty vector,
        // so the size checks below fail before anything is indexed.
        const auto answer = probe.request("items", {{"target", target}});
        auto parsed = answer.ok ? widget_tree::parse(answer.text) : std::nullopt;
        return parsed && parsed->windows.size() == 1 ? parsed->windows[0].rows : std::vector<view_row>{};
    };
    const auto all_rows = items("table");
    ASSERT_EQ(all_rows.size(), 50u);
    // The hidden column's "r0c1" is here, unlike in the dump's row above.
    EXPECT_EQ(all_rows[0].texts, (std::vector<std::string>{"r0c0", "r0c1", "r0c2"}));
    EXPECT_EQ(all_rows[49].texts, (std::vector<std::string>{"r49c0", "r49c1", "r49c2"}));
    const auto branches = items("tree");
    // Parents come before their children: Servers, alpha, beta, Archive. So index 1 is a child at
    // level 1 and index 3 is back at level 0.
    ASSERT_EQ(branches.size(), 4u);
    EXPECT_EQ(branches[1].level, 1);
    EXPECT_EQ(branches[1].texts, (std::vector<std::string>{"alpha", "up"}));
    EXPECT_EQ(branches[3].level, 0);
    EXPECT_FALSE(probe.request("items", {{"target", "greet"}}).ok);

    // "count": the items as "items" walks them, and those showing a text in a column after the first.
    const auto counted = [&](const char* target, const char* text) {
        // A good answer is two numbers, the items walked and the items that match. A failure gets
        // a prefix, so it cannot equal an expected count and the test's message shows the reason.
        const auto answer = probe.request("count", {{"target", target}, {"text", text}});
        return answer.ok ? answer.text : "failed: " + answer.text;
    };
    // All 50 items are walked and one matches, although "r7c1" stands in the hidden column. "r7c0"
    // on the next line is in the first column, which is not searched, so it gives 0.
    EXPECT_EQ(counted("table", "r7c1"), "50 1");
    EXPECT_EQ(counted("table", "r7c0"), "50 0");
    // A child's columns count as a top row's do; the first column's text ("alpha") does not.
    EXPECT_EQ(counted("tree", "up"), "4 1");
    EXPECT_EQ(counted("tree", "alpha"), "4 0");
    EXPECT_FALSE(probe.request("count", {{"target", "greet"}, {"text", "x"}}).ok);
    EXPECT_FALSE(probe.request("count", {{"target", "table"}}).ok);

    // The menu bar's entries; a closed menu is no shown window, but is among all of them.
    const widget_node* bar = nullptr;
    // The bar is found by its class among the window's direct children. The pointer stays null if
    // there is none, which the assertion after the loop catches.
    for (const widget_node& c : main->children)
        if (c.class_name == "QMenuBar")
            bar = &c;
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->entries.size(), 2u);
    EXPECT_EQ(bar->entries[0].text, "&File");
    EXPECT_TRUE(bar->entries[0].submenu);
    EXPECT_EQ(tree->window("file"), nullptr);
    // The argument asks for hidden windows as well, which is what brings in the closed menu that
    // the plain dump lacks.
    const auto all = probe.dump(true);
    ASSERT_TRUE(all);
    const widget_node* file = all->window("file");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->visible());
    ASSERT_TRUE(file->entry("Disabled"));
    EXPECT_FALSE(file->entry("Disabled")->enabled);
    EXPECT_TRUE(file->entry("Greet")->enabled);
    EXPECT_EQ(file->entries.size(), 4u);
    // A separator takes an index and counts among the four entries.
    EXPECT_TRUE(file->entries[2].separator);
}

// What rows show besides their texts (a background, a check box), the items a widget draws itself (its
// accessible children), and windows of one name told apart by the order they were first shown.
TEST_F(probe_test, rows_show_backgrounds_and_checks_drawn_items_and_twin_windows_are_addressed) {
    start();
    const auto tree = probe.dump();
    ASSERT_TRUE(tree);
    const widget_node* list = tree->find("list");
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->row("gamma") && list->row("delta"));
    EXPECT_EQ(list->row("gamma")->backgrounds, std::vector<std::string>{"#123456"});
    // No value means that the row has no check box at all, which differs from an unchecked one.
    // The two rows are opposites: gamma has a background and no box, delta a box and no
    // background.
    EXPECT_EQ(list->row("gamma")->checked, std::nullopt);
    EXPECT_EQ(list->row("delta")->backgrounds, std::vector<std::string>{""});
    EXPECT_EQ(list->row("delta")->checked, true);

    const widget_node* items = tree->find("main/strip");
    ASSERT_TRUE(items);
    EXPECT_EQ(first_texts(*items), (std::vector<std::string>{"one", "two"}));
    // Item geometry uses the same coordinates as the widget's own, so "two" begins 68 to the right
    // of the strip's left edge and, being 60 wide, covers offsets 68 to 127.
    EXPECT_EQ(items->row("two")->geometry.x, items->geometry().x + 68);
    EXPECT_EQ(items->row("two")->geometry.width, 60);
    ASSERT_TRUE(probe.click("main/strip", {.item = "two"}));
    EXPECT_TRUE(status_reads("pressed two")) << probe.last_dump().text;
    // With an item named, the point counts from that item's corner. The same point without an item
    // counts from the strip's corner and hits nothing, as the "over none" case below shows.
    ASSERT_TRUE(probe.click("main/strip", {.at = krx::qt::testing::point{2, 2}, .item = "one"}));
    EXPECT_TRUE(status_reads("pressed one")) << probe.last_dump().text;

    // Resting, the wheel and a drag with a button held land where a click would.
    struct pointer_case {
        std::function<answer()> act;
        std::string says;
    };
    // Every case must leave a status different from the one before it, or the wait would pass on
    // the old text. A wheel notch arrives as 120 units, so 1 gives 120 and -3 gives -360.
    const pointer_case pointer[] = {
        {[&] { return probe.hover("main/strip", {.item = "two"}); }, "over two"},
        {[&] {
             return probe.hover("main/strip", {.at = krx::qt::testing::point{2, 2}});
         },
         "over none"},
        {[&] { return probe.wheel("main/strip", 1, {.item = "one"}); }, "wheel 120 at one"},
        {[&] { return probe.wheel("main/strip", -3, {.item = "two", .modifiers = "ctrl"}); },
         "wheel -360 at two ctrl"},
        {[&] {
             // The end point counts from the strip's corner, not from the item where the drag
             // starts: 100 lies within 68 to 127, so the button is released over "two".
             return probe.mouse_drag("main/strip", {100, 12}, krx::qt::testing::mouse_button::middle,
                                     {.item = "one", .modifiers = "shift"});
         },
         "released middle at two after 8 moves with shift"},
    };
    for (const pointer_case& c : pointer) {
        ASSERT_TRUE(c.act()) << c.says;
        EXPECT_TRUE(status_reads(c.says)) << probe.last_dump().text;
    }

    ASSERT_TRUE(probe.click("main/twins"));
    // Waits for the second twin and the nameless window together, since the checks below address
    // both.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.find("twin[1]/which") && t.find("[0]"); }))
        << probe.last_dump().text;
    const widget_tree& shown = probe.last_dump();
    // Without an index the first window of that name is meant, the same as "twin[0]".
    EXPECT_EQ(shown.find("twin/which")->text(), "first");
    EXPECT_EQ(shown.find("twin[0]/which")->text(), "first");
    EXPECT_EQ(shown.find("twin[1]/which")->text(), "second");
    // The index works after a title just as it does after a name.
    EXPECT_EQ(shown.find("Twin[1]/which")->text(), "second");
    EXPECT_EQ(shown.window("twin[1]"), shown.find("Twin[1]"));
    EXPECT_EQ(shown.find("twin[2]/which"), nullptr);
    for (const char* which : {"second", "first"}) {
        // The first letter picks the index: 0 for "first", 1 for "second". The status awaited next
        // names the same twin, so a click that reached the wrong window fails the test.
        ASSERT_TRUE(probe.click(std::string("twin[") + (which[0] == 'f' ? "0" : "1") + "]/which"));
        EXPECT_TRUE(status_reads(std::string("the ") + which + " twin")) << probe.last_dump().text;
    }
    EXPECT_FALSE(probe.click("twin[2]/which"));
    // A window with neither a name nor a title, by its place among such windows.
    EXPECT_EQ(shown.find("[0]/which")->text(), "nameless");
    EXPECT_EQ(shown.window("[0]"), shown.find("[0]"));
    EXPECT_EQ(shown.find("[1]"), nullptr);
    ASSERT_TRUE(probe.click("[0]/which"));
    EXPECT_TRUE(status_reads("the nameless twin")) << probe.last_dump().text;
    const std::string picture = scratch.path() + "/nameless.png";
    EXPECT_TRUE(probe.grab("[0]", picture).ok);
    ASSERT_TRUE(probe.close("[0]"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return !t.find("[0]"); }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.close("twin[0]"));
    // An index is a place among the windows now shown, not a lasting identity. Once the first twin
    // is gone the second moves to place 0, so "twin[1]" vanishes and plain "twin" reads "second".
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return !t.find("twin[1]"); }))
        << probe.last_dump().text;
    EXPECT_EQ(probe.last_dump().find("twin/which")->text(), "second");
}

TEST_F(probe_test, clicks_keys_and_typing_act_as_a_user_would) {
    start();
    ASSERT_TRUE(probe.click("main/greet"));
    EXPECT_TRUE(status_reads("clicked 1")) << probe.last_dump().text;
    // The status carries a running count, so this second click cannot be mistaken for the first.
    ASSERT_TRUE(probe.click("Probe Sample/greet", {.at = krx::qt::testing::point{2, 2}}));
    EXPECT_TRUE(status_reads("clicked 2")) << probe.last_dump().text;

    ASSERT_TRUE(probe.click("armed"));
    EXPECT_TRUE(probe.wait_for([](const widget_tree& t) { return t.find("armed")->checked() == true; }));

    // Typing, keys with modifiers, Return.
    ASSERT_TRUE(probe.type("edit", "hello wörld"));
    // The umlaut checks that text outside ASCII survives both ways, in the request and in the
    // dump.
    EXPECT_TRUE(probe.wait_for([](const widget_tree& t) { return t.find("edit")->text() == "hello wörld"; }))
        << probe.last_dump().text;
    // Selects what is in the field so that the typing replaces it. Without this step the field
    // would keep the earlier text and the status could not read just "entered bye".
    ASSERT_TRUE(probe.key("edit", "Ctrl+A"));
    ASSERT_TRUE(probe.type("edit", "bye"));
    ASSERT_TRUE(probe.key("edit", "Return"));
    EXPECT_TRUE(status_reads("entered bye")) << probe.last_dump().text;

    // A double click on a row of the tree.
    ASSERT_TRUE(probe.click("tree", {.item = "Servers/beta", .double_click = true}));
    EXPECT_TRUE(status_reads("opened beta")) << probe.last_dump().text;

    // A modal dialog: the click answers while the dialog's loop runs, which serves the next requests.
    ASSERT_TRUE(probe.click("ask"));
    // The dialog opens on its own time after the click is answered, so the test waits until it is
    // modal and holds the button that is clicked next.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* q = t.window("Question");
        return q && q->field("modal") == "1" && q->find("yes");
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.click("Question/yes"));
    EXPECT_TRUE(status_reads("answered yes")) << probe.last_dump().text;
    EXPECT_EQ(probe.dump()->window("Question"), nullptr);

    // Escape to what has the keyboard: the dialog again.
    ASSERT_TRUE(probe.click("ask"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.window("question") != nullptr; }));
    ASSERT_TRUE(probe.key("", "Escape"));
    // Differs from the "answered yes" of the first round, so it can only come from this second
    // dialog.
    EXPECT_TRUE(status_reads("answered no")) << probe.last_dump().text;
}

TEST_F(probe_test, entries_are_chosen_from_the_menu_bar_and_from_a_context_menu) {
    start();
    // The path leaves out the mnemonic marks: "File" finds the entry "&File". The next choice
    // writes "&View" with its mark, and both forms are accepted.
    ASSERT_TRUE(probe.choose("File/Greet", "main"));
    EXPECT_TRUE(status_reads("greeted")) << probe.last_dump().text;
    ASSERT_TRUE(probe.choose("&View/Mode/Compact", "Probe Sample"));
    EXPECT_TRUE(status_reads("compact")) << probe.last_dump().text;
    // The menus closed as the entry was chosen.
    EXPECT_TRUE(probe.wait_for([](const widget_tree& t) {
        for (const widget_node& w : t.windows)
            if (w.class_name == "QMenu")
                return false;
        return true;
    })) << probe.last_dump().text;

    // A right click opens the row's context menu, whose exec() gives the entry back.
    ASSERT_TRUE(probe.click("tree", {.button = mouse_button::right, .item = "Servers/beta"}));
    // The menu has to be up before an entry is chosen, because the choice below names no target
    // and needs an open menu.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* menu = t.window("context");
        return menu && menu->entry("Remove") && menu->entry("&Rename");
    })) << probe.last_dump().text;
    // With no target the entry is looked for in the menu that is open.
    ASSERT_TRUE(probe.choose("Remove"));
    EXPECT_TRUE(status_reads("removed beta")) << probe.last_dump().text;
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
        return first_texts(*t.find("tree")) == std::vector<std::string>{"Servers", "  alpha", "Archive"};
    })) << probe.last_dump().text;
    EXPECT_EQ(probe.dump()->window("context"), nullptr);
}

// The drags build on each other: each expected list includes what the earlier drops added or took
// away.
TEST_F(probe_test, a_dragged_row_lands_where_it_is_dropped) {
    start();
    // Onto a branch of another view: its model takes the row as a child.
    const answer copied = probe.drag("list", "gamma", "tree", {.onto = "Archive"});
    ASSERT_TRUE(copied) << copied.text;
    // The answer names the drop action that was carried out. Without a modifier it is a copy, so
    // the list still has both rows afterwards.
    EXPECT_EQ(copied.text, "copy");
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
        return first_texts(*t.find("tree")) ==
               std::vector<std::string>{"Servers", "  alpha", "  beta", "Archive", "  gamma"};
    })) << probe.last_dump().text;
    EXPECT_EQ(first_texts(*probe.dump()->find("list")), (std::vector<std::string>{"gamma", "delta"}));

    // Onto a widget of its own, as a move (Shift held): the row leaves the list.
    const answer moved = probe.drag("list", "delta", "main/bin", {.modifiers = "shift"});
    ASSERT_TRUE(moved) << moved.text;
    EXPECT_EQ(moved.text, "move");
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
        return t.find("bin")->text() == "dropped delta (move)" &&
               first_texts(*t.find("list")) == std::vector<std::string>{"gamma"};
    })) << probe.last_dump().text;

    // A widget that takes no drops, and a view's row that refuses them.
    const answer refused = probe.drag("list", "gamma", "plain");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.text.find("plain"), std::string::npos) << refused.text;
    EXPECT_FALSE(probe.drag("tree", "Archive", "bin")); // the tree gives no drags
    // Neither refused drag has touched the bin: it still shows the earlier drop.
    EXPECT_EQ(probe.dump()->find("bin")->text(), "dropped delta (move)");

    // Answered before the target is entered: the row lands after the answer.
    const answer later = probe.drag("list", "gamma", "tree", {.onto = "Servers", .later = true});
    ASSERT_TRUE(later) << later.text;
    // The drop has not happened when this answer comes, so it cannot name an action, and the
    // result has to be waited for.
    EXPECT_EQ(later.text, "later");
    EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
        // "gamma" stands here twice, once under Servers from this drag and once under Archive from
        // the first.
        return first_texts(*t.find("tree")) ==
               std::vector<std::string>{"Servers", "  alpha", "  beta", "  gamma", "Archive", "  gamma"};
    })) << probe.last_dump().text;
}

// A header's sections in the dump, in the order they show, hidden ones aside; a section dragged with the
// mouse onto another takes its place, to the left and to the right, and the rows' columns follow.
TEST_F(probe_test, a_dragged_header_section_takes_the_place_it_is_dropped_on) {
    start();
    using texts = std::vector<std::string>;
    const auto tree = probe.dump();
    ASSERT_TRUE(tree);
    const widget_node* table = tree->find("table");
    ASSERT_TRUE(table);
    // Section "2" is hidden, matching the column missing from the table's rows.
    EXPECT_EQ(table->sections(), (texts{"1", "3"}));
    const widget_node* rows = table->header("vertical");
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->rows.size(), 2u);
    EXPECT_EQ(rows->rows[1].texts, texts{"2"});
    EXPECT_GT(rows->rows[1].geometry.y, rows->rows[0].geometry.y);
    EXPECT_EQ(tree->find("tree")->sections(), (texts{"Name", "State"}));

    // The same move is made twice, and the order of the cases matters. From 1, 3 the section "3"
    // goes left and gives 3, 1; then it stands left of "1", goes right and gives 1, 3 again.
    const struct {
        const char* section;
        const char* onto;
        texts shown;
    } moves[] = {{"3", "1", {"3", "1"}}, {"3", "1", {"1", "3"}}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.shown[0]);
        const answer moved = probe.move_section("table", move.section, move.onto);
        ASSERT_TRUE(moved) << moved.text;
        EXPECT_TRUE(probe.wait_for([&](const widget_tree& t) {
            return t.find("table")->sections() == move.shown;
        })) << probe.last_dump().text;
        const widget_node* now = probe.last_dump().find("table");
        // Section labels count from 1 and model columns from 0, so "1" stands over "r0c0" and "3"
        // over "r0c2". For the order 3, 1 the first row must read "r0c2", "r0c0".
        EXPECT_EQ(now->rows[0].texts, (texts{"r0c" + std::string(move.shown[0] == "1" ? "0" : "2"),
                                             "r0c" + std::string(move.shown[1] == "1" ? "0" : "2")}));
        const view_row* left = now->header()->row(move.shown[0]);
        const view_row* right = now->header()->row(move.shown[1]);
        ASSERT_TRUE(left && right);
        // The positions on screen must agree with the order in which the sections are listed.
        EXPECT_LT(left->geometry.x, right->geometry.x);
    }
}

TEST_F(probe_test, a_grab_is_saved_as_a_png_of_the_widgets_size) {
    start();
    const widget_tree tree = *probe.dump();
    for (const char* name : {"main", "main/tree"}) {
        SCOPED_TRACE(name);
        // The target "main/tree" has a slash in it, so it cannot serve as a file name itself.
        const std::string path =
            scratch.path() + "/" + std::string(name == std::string("main") ? "main" : "tree") + ".png";
        const answer saved = probe.grab(name, path);
        ASSERT_TRUE(saved) << saved.text;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together.
        // This check also keeps the reads at offsets 16 and 20 within the data.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // PNG stores numbers with the highest byte first. The bytes are read as unsigned so that
        // values from 128 up do not turn negative: a width of 640 is 0, 0, 2, 128, which gives 2 *
        // 256 + 128.
        auto be32 = [&](std::size_t at) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
        };
        const auto g = tree.find(name)->geometry();
        // The width follows the signature (8), the chunk's length (4) and its type (4), hence
        // offset 16; the height comes 4 bytes later.
        EXPECT_EQ(be32(16), g.width);
        EXPECT_EQ(be32(20), g.height);
        EXPECT_EQ(saved.text, std::to_string(g.width) + "x" + std::to_string(g.height));
        // If the variable names a folder, a copy of each picture goes there, such as
        // "probe-main.png". Unset or empty, nothing is copied; the folder must already exist, as
        // the stream does not create it.
        if (const char* kept = std::getenv("KRX_QT_GRABS"); kept && *kept)
            std::ofstream(std::string(kept) + "/probe-" + (path.substr(path.rfind('/') + 1)),
                          std::ios::binary)
                << bytes;
    }
}

TEST_F(probe_test, bad_requests_are_answered_with_errors) {
    start();
    using args = std::vector<std::pair<std::string, std::string>>;
    // One row per refusal. Only a part of the message is compared, so the rest of its wording may
    // change. All rows run against the same program, so a refused request must not spoil those
    // after it.
    struct bad {
        const char* verb;
        args with;
        const char* says; // a part of the error
    } const cases[] = {
        {"launch", {}, "no request 'launch'"},
        {"dump", {{"colour", "red"}}, "takes no colour="},
        {"click", {}, "needs target="},
        {"click", {{"target", "nowhere"}}, "'nowhere'"},
        {"click", {{"target", "main/nowhere"}}, "'main' holds no widget named 'nowhere'"},
        {"click", {{"target", "main//greet"}}, "empty step"},
        {"click", {{"target", "greet"}, {"button", "fourth"}}, "not a button"},
        {"click", {{"target", "greet"}, {"at", "ten,5"}}, "not a point"},
        {"click", {{"target", "greet"}, {"modifiers", "hyper"}}, "not a modifier"},
        {"click", {{"target", "greet"}, {"item", "alpha"}}, "not an item view"},
        {"click", {{"target", "tree"}, {"item", "Servers/omega"}}, "no item 'Servers/omega'"},
        {"type", {{"target", "edit"}}, "needs text="},
        {"key", {{"target", "edit"}, {"key", "Ctrl+Nothing"}}, "not one key"},
        {"key", {{"target", "edit"}, {"key", "A, B"}}, "not one key"},
        {"menu", {{"entry", "Open"}}, "no menu is open"},
        {"menu", {{"target", "greet"}, {"entry", "Open"}}, "neither a menu"},
        {"menu", {{"target", "main"}, {"entry", "File/Open"}}, "no entry 'Open'"},
        {"menu", {{"target", "main"}, {"entry", "File/Disabled"}}, "disabled"},
        {"menu", {{"target", "main"}, {"entry", "View/Mode"}}, "opens a menu"},
        {"drag", {{"source", "greet"}, {"item", "x"}, {"target", "bin"}}, "not an item view"},
        {"drag", {{"source", "list"}, {"item", "gamma"}}, "needs target="},
        {"move-section", {{"target", "greet"}, {"section", "1"}, {"onto", "3"}}, "'greet' has no header"},
        {"move-section", {{"target", "tree"}, {"section", "State"}, {"onto", "Name"}}, "cannot be moved"},
        {"move-section", {{"target", "table"}, {"section", "2"}, {"onto", "1"}}, "no section '2'"},
        {"move-section", {{"target", "table"}, {"section", "1"}, {"onto", "1"}}, "onto itself"},
        {"move-section", {{"target", "table"}, {"section", "1"}}, "needs onto="},
        {"wheel", {{"target", "strip"}, {"notches", "0"}}, "not a number of notches"},
        {"wheel", {{"target", "strip"}, {"notches", "two"}}, "not a number of notches"},
        {"hover", {{"target", "strip"}, {"item", "three"}}, "not an item view"},
        {"mouse-drag", {{"target", "strip"}}, "needs to="},
        {"mouse-drag", {{"target", "strip"}, {"to", "1"}}, "not a point"},
        {"grab", {{"target", "main"}, {"path", "/nonexistent-folder/x.png"}}, "cannot save"},
        {"close", {{"target", "Nobody's Window"}}, "Nobody's Window"},
    };
    for (const bad& c : cases) {
        const answer a = probe.request(c.verb, c.with);
        EXPECT_FALSE(a) << c.verb;
        EXPECT_NE(a.text.find(c.says), std::string::npos) << c.verb << ": " << a.text;
    }
    // Frames that are no request.
    for (const std::string& payload :
         {std::string(), std::string("click\ntarget"), std::string("\n=x"), std::string("dump\n=1")}) {
        // These payloads are sent as they are, without the formatting that request() does. They
        // are an empty frame, an argument without "=", an empty verb and an empty key, and each
        // must get an answer that explains the form.
        const answer a = probe.send_payload(payload);
        EXPECT_FALSE(a);
        EXPECT_NE(a.text.find("key=value"), std::string::npos) << a.text;
    }
    // The length is given because the payload contains a zero byte, where a string built from the
    // bare literal would end. It has no line break, so it is refused as an unknown verb, like
    // "launch" above.
    const answer binary = probe.send_payload(std::string("\xff\xfe\0\x01", 4));
    EXPECT_FALSE(binary);
    EXPECT_NE(binary.text.find("no request"), std::string::npos) << binary.text;
    // A menu left open by a failed choice still answers, and the program serves on.
    ASSERT_TRUE(probe.request("ping"));
    ASSERT_TRUE(probe.click("greet"));
    // The count is still 1, so none of the refused clicks on this button pressed it.
    EXPECT_TRUE(status_reads("clicked 1")) << probe.last_dump().text;
}

TEST_F(probe_test, a_program_of_the_qt_adapter_loads_the_probe_and_ends_as_its_window_closes) {
    // Runs the sample in its adapter mode; the second start further down passes no arguments and
    // so takes the default one.
    start({"--adapter"});
    EXPECT_EQ(probe.peer_pid(), program->pid());
    ASSERT_TRUE(probe.click("greet"));
    EXPECT_TRUE(status_reads("clicked 1")) << probe.last_dump().text;
    ASSERT_TRUE(probe.choose("File/Greet", "main"));
    EXPECT_TRUE(status_reads("greeted")) << probe.last_dump().text;
    ASSERT_TRUE(probe.close("Probe Sample"));
    EXPECT_TRUE(probe.wait_disconnected());
    // The exit code 0 shows that the program ended by itself in good order once its window was
    // closed.
    EXPECT_EQ(program->finish(), 0);

    // The next program on the same socket, as when a program is started again.
    start();
    // Must be the new process's id: the client has let go of the first connection and accepted
    // another on the same socket.
    EXPECT_EQ(probe.peer_pid(), program->pid());
    // The choice still has to be answered although this entry ends the program.
    ASSERT_TRUE(probe.choose("File/Quit", "main"));
    EXPECT_TRUE(probe.wait_disconnected());
    EXPECT_EQ(program->finish(), 0);
}

} // namespace
