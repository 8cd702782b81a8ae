// The tree view's rows over fake objects whose instance UI is the object itself: values read per row,
// children loaded in batches on expansion and dropped on collapse, live inserts and removals, status
// images following the status, failures shown once, and the expansion stream over real rows.
#include <krx-ctrls/testing/fake_ui.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx_ctrls::tree_model;
using krx_ctrls::tree_row;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

// Stands in for the view and records what the model tells it. Counts and captions add up over a
// whole test and over every model made in it, so a test that wants only later boxes clears the
// list first. Only the caption of an error is kept, which makes the tests compare which boxes came
// and in what order, not their wording.
struct recording_observer : tree_model::observer {
    void rows_inserted(tree_row*, std::size_t, std::size_t count) override { inserted += count; }
    void rows_removed(tree_row*, std::size_t, std::size_t count) override { removed += count; }
    void row_changed(tree_row*) override { ++changed; }
    void show_error(const std::u16string& caption, const std::u16string&) override {
        errors.push_back(caption);
    }
    std::size_t inserted = 0;
    std::size_t removed = 0;
    int changed = 0;
    std::vector<std::u16string> errors;
};

// Reads the rows the model holds, one level deep and in row order, not the fake nodes' own lists.
// A comparison with it therefore shows what the view would display, even after the fakes have
// changed.
std::vector<std::u16string> texts(const tree_row& row) {
    std::vector<std::u16string> out;
    for (const auto& child : row.children)
        out.push_back(child->text);
    return out;
}

// A root with "child 0" to "child 2" and no model: each test makes its own, once the fakes are as
// it needs them. The models are locals of the test body, so they end before the observer they hold
// by address.
class tree_rows : public ::testing::Test {
protected:
    void SetUp() override {
        root = fake_ui::make(u"root");
        // One character is made from the index, so this naming works for 0 to 9 only.
        for (int i = 0; i < 3; ++i)
            root->children.push_back(fake_ui::make(u"child " + std::u16string(1, char16_t(u'0' + i))));
    }

    com_ptr<fake_ui> root;
    fake_source source;
    recording_observer seen;
};

TEST_F(tree_rows, expanding_loads_the_children_in_batches_and_collapsing_drops_them) {
    // Adds 67 to the fixture's three, for 70 in all. The added ones share one name, and each still
    // has to get its own row.
    for (int i = 3; i < 70; ++i)
        root->children.push_back(fake_ui::make(u"more"));
    tree_model model(root->unknown(), source, &seen);
    tree_row* top = model.top();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text, u"root");
    // The expand button is known before anything is loaded: the row says it has children while its
    // list is still empty.
    EXPECT_TRUE(top->has_children);
    EXPECT_TRUE(top->children.empty());

    model.expand_row(top);
    EXPECT_EQ(top->children.size(), 70u);
    EXPECT_EQ(root->next_calls, 3); // 32, 32, then 6
    // Each row registers three sinks on its object, "node" and "status" among them. The collapse
    // below must take back all of them: 70 rows by 3 is 210, with the root's own not counted
    // because its row stays.
    EXPECT_EQ(root->children[0]->sinks.size(), 3u);

    // The node forgets 69 children before the collapse. The collapse must still unadvise all 70
    // rows it holds, and the next expansion must list the node afresh, which gives one row.
    root->children.erase(root->children.begin() + 1, root->children.end());
    model.collapse_row(top);
    EXPECT_TRUE(top->children.empty());
    EXPECT_TRUE(top->has_children);
    EXPECT_EQ(source.unadvised, 70 * 3);
    model.expand_row(top);
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 0"}));
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(tree_rows, live_inserts_and_removals_follow_the_server_and_a_collapsed_row_only_gets_its_button) {
    tree_model model(root->unknown(), source, &seen);
    tree_row* top = model.top();
    model.expand_row(top);
    // The test plays the server by calling the sink the model registered, so the model has to
    // exist first. Results are checked right after each call, with no message pump between: here
    // an event is handled before it returns.
    auto& top_events = root->sinks.at("node");
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(top_events->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);

    auto added = fake_ui::make(u"added");
    root->children.push_back(added);
    events->Inserted(added->unknown());
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 0", u"child 1", u"child 2", u"added"}));
    // The event again (one that crossed the listing): the row shows once.
    events->Inserted(added->unknown());
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 0", u"child 1", u"child 2", u"added"}));

    // Holds the object after the node's list lets go of it, since it is passed to the event and
    // its sinks are looked at afterwards.
    com_ptr<fake_ui> gone = root->children[1];
    root->children.erase(root->children.begin() + 1);
    events->Removed(gone->unknown());
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 0", u"child 2", u"added"}));
    EXPECT_TRUE(gone->sinks.empty());

    // Below a collapsed row an insertion only turns on its expand button.
    tree_row* first = top->children[0].get();
    EXPECT_FALSE(first->has_children);
    com_ptr<ui::INodeEvents2> first_events;
    // A row listens to its node as soon as it is shown, not only once expanded; otherwise there
    // would be no "node" sink to find here.
    ASSERT_EQ(
        root->children[0]->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, first_events.put_void()),
        S_OK);
    auto grandchild = fake_ui::make(u"grandchild");
    root->children[0]->children.push_back(grandchild);
    first_events->Inserted(grandchild->unknown());
    EXPECT_TRUE(first->has_children);
    EXPECT_TRUE(first->children.empty());
    model.expand_row(first);
    // One row, not two: the earlier event left nothing behind, and the expansion took the
    // grandchild from the node's list.
    EXPECT_EQ(texts(*first), (std::vector<std::u16string>{u"grandchild"}));

    // The last child gone: the button goes too.
    root->children[0]->children.clear();
    first_events->Removed(grandchild->unknown());
    EXPECT_FALSE(first->has_children);
    EXPECT_TRUE(seen.errors.empty());
}

// A node event without a child and the view's refresh: the row read again, its children following what
// the node lists now (new ones appended, gone ones dropped), deep for the refresh; failed insertions in one
// box.
TEST_F(tree_rows, refreshes_follow_what_the_nodes_list_now) {
    tree_model model(root->unknown(), source, &seen);
    tree_row* top = model.top();
    model.expand_row(top);
    model.expand_row(top->children[0].get());
    EXPECT_TRUE(top->children[0]->children.empty());
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(root->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);

    auto late = fake_ui::make(u"late");
    // The list on the right is built before the old one is replaced, so taking child 2 from it is
    // fine. Child 0 and child 1 go, child 2 stays and "late" is new.
    root->children = {root->children[2], late};
    root->name = u"renamed root";
    events->Inserted(nullptr);
    EXPECT_EQ(top->text, u"renamed root");
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 2", u"late"}));
    // Two rows went, with three sinks each. Child 2 kept its row and its sinks; dropping all the
    // rows and loading them again would have counted 9.
    EXPECT_EQ(source.unadvised, 2 * 3);

    // Not deep: an expanded child is left as it is until the view refreshes.
    root->children[0]->children.push_back(fake_ui::make(u"grandchild"));
    model.expand_row(top->children[0].get());
    // No event tells of this one, so only listing child 2 again can find it.
    root->children[0]->children.push_back(fake_ui::make(u"another"));
    events->Removed(nullptr);
    EXPECT_EQ(texts(*top->children[0]), (std::vector<std::u16string>{u"grandchild"}));
    auto broken = fake_ui::make(u"broken");
    broken->fail_name = true;
    root->children.push_back(broken);
    model.refresh_top();
    EXPECT_EQ(texts(*top->children[0]), (std::vector<std::u16string>{u"grandchild", u"another"}));
    EXPECT_EQ(texts(*top), (std::vector<std::u16string>{u"child 2", u"late"}));
    EXPECT_EQ(seen.errors, (std::vector<std::u16string>{u"error occured"}));
}

TEST_F(tree_rows, status_images_follow_the_status) {
    // The flag wins over the number: the first and third cases both carry 0 but give images 0 and
    // 1. Below zero gives 3, and above zero gives 2 whatever the count, as 5 and 1 show.
    const struct {
        bool has_status;
        LONG status;
        int image;
    } cases[] = {{false, 0, 0}, {true, -1, 3}, {true, 0, 1}, {true, 5, 2}, {true, 1, 2}};
    tree_model model(root->unknown(), source, &seen);
    com_ptr<ui::IItemStatusEvents> events;
    ASSERT_EQ(root->sinks.at("status")->QueryInterface(ui::IID_IItemStatusEvents, events.put_void()), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The object is changed before the event, and the event carries the same status, so both
        // agree when the row is updated.
        root->has_status = c.has_status;
        root->status = c.status;
        events->StatusChanged(root->unknown(), c.status);
        EXPECT_EQ(model.top()->status_image, c.image);
    }
}

TEST_F(tree_rows, failures_are_shown_once_and_the_row_is_expanded_all_the_same) {
    root->children[1]->fail_name = true;
    root->children[2]->fail_name = true;
    tree_model model(root->unknown(), source, &seen);
    model.expand_row(model.top());
    EXPECT_EQ(texts(*model.top()), (std::vector<std::u16string>{u"child 0"}));
    // Two children failed, yet there is one box: failures are gathered over the whole expansion.
    EXPECT_EQ(seen.errors, (std::vector<std::u16string>{u"error occured"}));

    // No node below the object: the enumeration fails before any insertion.
    seen.errors.clear();
    root->children[0]->is_node = false;
    tree_model leafless(root->children[0]->unknown(), source, &seen);
    leafless.expand_row(leafless.top());
    EXPECT_TRUE(leafless.top()->expanded);
    EXPECT_TRUE(leafless.top()->children.empty());
    // The caption differs from the one for failed insertions, which tells a listing that never
    // began from children that could not be added.
    EXPECT_EQ(seen.errors, (std::vector<std::u16string>{u"Expand Node Failed"}));
}

TEST_F(tree_rows, a_drop_carrying_only_a_moniker_name_binds_over_the_root_and_inserts) {
    tree_model model(root->unknown(), source, &seen);
    tree_row* top = model.top();
    model.expand_row(top);
    auto stranger = fake_ui::make(u"from elsewhere");
    // The name travels as UTF-16, low byte first and with no closing zero: 'u' becomes 0x75 0x00,
    // and the 15 characters make 30 bytes.
    std::vector<std::uint8_t> name;
    for (char16_t c : std::u16string(u"uitest:stranger"))
        name.insert(name.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    const krx_ctrls::drag_formats formats{{krx_ctrls::drag_moniker_type, name}};
    IUnknown* bound_over = nullptr;
    // Notes the object it was asked to bind over. What it hands out carries a reference of its
    // own, by the COM rule for out parameters, and the receiver has to release it.
    const krx_ctrls::name_binder binder = [&](IUnknown* over, const std::u16string& text, IUnknown** object) {
        bound_over = over;
        if (text != u"uitest:stranger")
            return E_FAIL;
        *object = stranger->unknown();
        (*object)->AddRef();
        return S_OK;
    };

    // With false the drop only answers which effect it would have, and the three rows stay; with
    // true it also inserts.
    EXPECT_EQ(model.drop(top, formats, false, binder), krx_ctrls::drop_effect_link);
    EXPECT_EQ(top->children.size(), 3u);
    EXPECT_EQ(model.drop(top, formats, true, binder), krx_ctrls::drop_effect_link);
    EXPECT_EQ(bound_over, root->unknown());
    EXPECT_EQ(texts(*top),
              (std::vector<std::u16string>{u"child 0", u"child 1", u"child 2", u"from elsewhere"}));

    // A row whose container refuses, and data with nothing the views know.
    root->children[0]->is_node = false;
    EXPECT_EQ(model.drop(top->children[0].get(), formats, true, binder), krx_ctrls::drop_effect_none);
    EXPECT_EQ(model.drop(top, {{"text/plain", {'x'}}}, true, binder), krx_ctrls::drop_effect_none);
    EXPECT_EQ(top->children.size(), 4u);
}

TEST_F(tree_rows, while_navigating_an_expansion_loads_nothing) {
    tree_model model(root->unknown(), source, &seen);
    model.set_navigating(true);
    model.expand_row(model.top());
    EXPECT_TRUE(model.top()->children.empty());
    // Not even one batch was asked for, so the guard stops the expansion before it reaches the
    // node.
    EXPECT_EQ(root->next_calls, 0);
}

// A new selection becomes the current row and asks the host to navigate, with the guard set: a selection
// the host makes meanwhile asks nothing. A current row that goes clears the selection (a navigation to
// nothing); one that a collapse drops is simply none.
TEST_F(tree_rows, a_selection_navigates_under_the_guard_and_a_current_row_that_goes_is_none) {
    tree_model model(root->unknown(), source, &seen);
    tree_row* top = model.top();
    model.expand_row(top);
    std::vector<IUnknown*> navigated;
    // Selects another row from inside the navigation. Without the guard this nested call would add
    // the root's object to the list; with it the list keeps one entry, while the nested selection
    // still stands as the current row.
    model.on_navigate = [&](IUnknown* object) {
        navigated.push_back(object);
        model.select_row(top);
    };
    // Borrowed from the parent's list of rows: the pointer must not be followed once the removal
    // below has dropped the row.
    tree_row* second = top->children[1].get();
    model.select_row(second);
    EXPECT_EQ(navigated, (std::vector<IUnknown*>{root->children[1]->unknown()}));
    EXPECT_EQ(model.current(), top);

    // This handler leaves the selection alone, so that the second row stays current until it is
    // removed.
    model.on_navigate = [&](IUnknown* object) { navigated.push_back(object); };
    model.select_row(second);
    ASSERT_EQ(model.current(), second);
    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(root->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);
    com_ptr<fake_ui> gone = root->children[1];
    root->children.erase(root->children.begin() + 1);
    events->Removed(gone->unknown());
    EXPECT_EQ(model.current(), nullptr);
    // Two selections of the second row, then the navigation to nothing that its removal caused.
    ASSERT_EQ(navigated.size(), 3u);
    EXPECT_EQ(navigated[2], nullptr);

    model.select_row(top->children[0].get());
    ASSERT_EQ(navigated.size(), 4u);
    model.collapse_row(top);
    EXPECT_EQ(model.current(), nullptr);
    EXPECT_EQ(navigated.size(), 4u);
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(tree_rows, the_expansion_stream_round_trips_over_rows_byte_for_byte) {
    root->children[1]->children.push_back(fake_ui::make(u"below"));
    std::vector<std::uint8_t> saved;
    {
        tree_model model(root->unknown(), source, &seen);
        model.expand_row(model.top());
        model.expand_row(model.top()->children[1].get());
        model.expand_row(model.top()->children[2].get()); // expanded without children
        model.set_scroll_position(true, 12);
        saved = krx_ctrls::save_expansion(model);
        // The bytes are written out because a round trip alone would still pass if saving and
        // loading changed in the same way, while streams stored earlier would no longer load.
        EXPECT_EQ(saved,
                  (std::vector<std::uint8_t>{1, 3, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}));
    }
    tree_model again(root->unknown(), source, &seen);
    std::size_t at = 0;
    ASSERT_EQ(krx_ctrls::load_expansion(again,
                                        [&](void* buffer, std::size_t size) {
                                            // Gives at most what is left, and 0 at the end, so the
                                            // offset never passes the size and the subtraction
                                            // cannot wrap. With 20 bytes, a request for 4 at
                                            // offset 18 would get 2.
                                            const std::size_t n = std::min(size, saved.size() - at);
                                            std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(at), n,
                                                        static_cast<std::uint8_t*>(buffer));
                                            at += n;
                                            return n;
                                        }),
              krx_ctrls::load_result::loaded);
    // Nothing was expanded by hand in this model: the load itself opened the rows and fetched
    // their children.
    EXPECT_EQ(texts(*again.top()->children[1]), (std::vector<std::u16string>{u"below"}));
    EXPECT_EQ(krx_ctrls::save_expansion(again), saved);
}

} // namespace
