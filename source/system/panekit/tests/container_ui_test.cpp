// The container part (children as tree nodes, their view, insertions and removals as node events) and the
// context-information part.
#include "../src/container_ui.h"
#include "part_fakes.h"

#include <panekit/panekit.h>

#include <krx/ui/testing/pump.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

namespace {

using namespace part_fakes;

// Builds the part over a server object and keeps the creation's answer in hr, so a test can check
// failure as well as success. After a failure, inner, node and viewable stay null, so a test
// asserts hr before it uses them.
struct container_part {
    explicit container_part(com_ptr<server_object> server_object) : server(std::move(server_object)) {
        hr = panekit::create_container_part(server->identity(), &outer, inner.put());
        if (SUCCEEDED(hr)) {
            inner->QueryInterface(ui::IID_INode2, node.put_void());
            inner->QueryInterface(ui::IID_IViewable, viewable.put_void());
        }
    }
    // The test's counted interfaces go first, since each holds a reference on outer. The other
    // members then go in reverse order of declaration: inner before server, and outer last.
    ~container_part() {
        node.reset();
        viewable.reset();
    }

    outer_object outer;
    com_ptr<server_object> server;
    com_ptr<IUnknown> inner;
    com_ptr<ui::INode2> node;
    com_ptr<ui::IViewable> viewable;
    HRESULT hr = E_FAIL;
};

// Counts from the enumerator's present position and leaves it at the end. Any answer but S_OK
// stops the loop, so a failure counts like the end.
std::size_t count_of(IEnumUnknown* children) {
    std::size_t n = 0;
    for (;;) {
        com_ptr<IUnknown> child;
        if (children->Next(1, child.put(), nullptr) != S_OK)
            return n;
        ++n;
    }
}

TEST(container_part, lists_the_children_that_the_flags_take) {
    auto server = server_object::make(false, true);
    // Each child gets the address of its own counter, so the test can tell which children were
    // asked.
    int asked[5] = {};
    const bool has_view[5] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        server->children.push_back(child_object::make(has_view[i], &asked[i]));
    container_part part(server);
    ASSERT_EQ(part.hr, S_OK);

    struct flags_case {
        DWORD flags;
        std::size_t listed;
        bool asks_the_children;
    };
    // Children 0 and 2 have a view. Flag 2 therefore lists 2, flag 1 lists the 3 without one, and
    // 3 takes both sorts, so no child needs asking. With 0 nothing is listed, yet the children are
    // still asked.
    const flags_case cases[] = {{3, 5, false}, {2, 2, true}, {1, 3, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Without this reset, counts left by an earlier case would satisfy a later case that
        // expects questions.
        for (int& a : asked)
            a = 0;
        com_ptr<IEnumUnknown> children;
        ASSERT_EQ(part.node->EnumChildren(c.flags, children.put()), S_OK);
        EXPECT_EQ(count_of(children.get()), c.listed);
        // Checked after the enumerator is read to its end, so questions put off until Next count
        // too, and before GetChildCount, whose own questions must not.
        for (int a : asked)
            EXPECT_EQ(a > 0, c.asks_the_children);
        LONG count = 0;
        EXPECT_EQ(part.node->GetChildCount(c.flags, &count), S_OK);
        EXPECT_EQ(count, 5); // always all children
    }
}

TEST(container_part, its_children_enumerator_is_a_snapshot_whose_clones_start_at_the_first_child) {
    auto server = server_object::make(false, true);
    int asked = 0;
    for (int i = 0; i < 3; ++i)
        server->children.push_back(child_object::make(false, &asked));
    container_part part(server);
    ASSERT_EQ(part.hr, S_OK);
    com_ptr<IEnumUnknown> children;
    ASSERT_EQ(part.node->EnumChildren(3, children.put()), S_OK);
    server->children.clear(); // later changes leave the snapshot as it was

    // Next hands out raw pointers, each with a reference for the caller to release. Two are asked
    // for, so the third slot stays null and the loop passes over it.
    IUnknown* got[3] = {};
    ASSERT_EQ(children->Next(2, got, nullptr), S_OK); // the count to fill is optional
    for (IUnknown*& p : got)
        if (p)
            std::exchange(p, nullptr)->Release();
    com_ptr<IEnumUnknown> clone;
    ASSERT_EQ(children->Clone(clone.put()), S_OK);
    // The clone is taken at position 2 but counts all 3 children, while the original has 1 left.
    // Reading the clone first shows that it does not move the original.
    EXPECT_EQ(count_of(clone.get()), 3u);
    EXPECT_EQ(count_of(children.get()), 1u);
    EXPECT_EQ(children->Next(1, nullptr, nullptr), E_POINTER);
}

TEST(container_part, answers_its_view_and_container_questions) {
    auto parent = server_object::make(false, true);
    auto contained = server_object::make(false, true, true);
    contained->parent = parent->identity();
    container_part part(contained);
    container_part alone(server_object::make(false, true, false));
    ASSERT_EQ(part.hr, S_OK);
    ASSERT_EQ(alone.hr, S_OK);

    com_ptr<IUnknown> container;
    EXPECT_EQ(part.node->GetContainer(container.put()), S_OK);
    EXPECT_EQ(container.get(), parent->identity());
    EXPECT_EQ(alone.node->GetContainer(container.put()), E_UNEXPECTED);

    ULONG views = 0;
    void* view = nullptr;
    CLSID clsid{};
    // The failure code is taken from the lookup itself, not written down here, so the last case
    // below compares with whatever this system answers. The check that follows makes sure it is a
    // failure.
    const HRESULT lookup = CLSIDFromProgID(u"Tarnwick.List.View.1", &clsid);
    EXPECT_TRUE(FAILED(lookup));
    struct view_case {
        const char* what;
        HRESULT hr;
        HRESULT expected;
    };
    // The calls run while this table is built, in the order written; the loop merely compares
    // answers. So views is already filled when it is checked afterwards, and where both the
    // pointer and the index are wrong, E_POINTER must win.
    const view_case cases[] = {
        {"one view", part.viewable->GetViewCount(&views), S_OK},
        {"a null count", part.viewable->GetViewCount(nullptr), E_POINTER},
        {"view 1", part.viewable->CreateView(1, ui::IID_IView, &view), E_INVALIDARG},
        {"a null view before the index", part.viewable->CreateView(1, ui::IID_IView, nullptr), E_POINTER},
        {"view information", part.viewable->GetViewInfo(0, 0, &view), E_NOINTERFACE},
        {"information of view 1", part.viewable->GetViewInfo(1, 0, &view), E_INVALIDARG},
        // No list view class is registered: its lookup's failure comes back unchanged.
        {"the list view", part.viewable->CreateView(0, ui::IID_IView, &view), lookup},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hr, c.expected) << c.what;
    EXPECT_EQ(views, 1u);
}

// The two flags are the reverse of those the other tests here use, so creation must fail and leave
// the out pointer null.
TEST(container_part, is_not_made_for_an_object_that_holds_no_others) {
    container_part part(server_object::make(true, false));
    EXPECT_EQ(part.hr, E_NOINTERFACE);
    EXPECT_FALSE(part.inner);
}

TEST(container_part, relays_the_containers_events_while_a_client_listens) {
    ASSERT_EQ(InitPanekit(), S_OK);
    auto server = server_object::make(false, true);
    container_part part(server);
    ASSERT_EQ(part.hr, S_OK);
    // The baseline for the check after AtlUnadvise: any reference that the subscription kept would
    // show as a higher count.
    const ULONG held = part.outer.refs; // the node and view interfaces the test holds
    EXPECT_EQ(held, 3u);
    int asked = 0;
    auto child = child_object::make(false, &asked);
    auto client = event_client::make();
    // Set before the client is advised, so it is in place when the first event arrives.
    client->expected_child = child.get();

    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(part.inner.get(), client->GetUnknown(), ui::IID_INodeEvents2, &cookie), S_OK);
    EXPECT_EQ(server->container_sinks(), 1u);

    // The pointer to this interface need not equal the one identity() returns, although both
    // belong to one object. The relay therefore has to compare COM identities, not raw pointers,
    // or the insertion below would be dropped.
    com_ptr<IContainer> same_object_other_face;
    server->QueryInterface(IID_IContainer, same_object_other_face.put_void());
    auto stranger = server_object::make(false, true);
    server->fire_inserted(stranger->identity(), child.get()); // another container: dropped
    server->fire_inserted(same_object_other_face.get(), child.get());
    server->fire_removed(server->identity(), child.get());
    // Relayed events may arrive only while messages are pumped, hence the wait. The stranger's
    // event was fired first, so if it were let through it would spoil the exact log compared next.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return client->log.size() >= 2; }));
    EXPECT_EQ(client->log, (journal{"Inserted", "Removed"}));

    // Ending the last subscription must disconnect the sink from the container, leave no message
    // waiting and bring the outer count back to its baseline.
    ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_INodeEvents2, cookie), S_OK);
    EXPECT_EQ(server->container_sinks(), 0u);
    EXPECT_EQ(krx::ui::testing::pump(), 0u);
    EXPECT_EQ(part.outer.refs, held); // the subscription held the cached UI object only while it stood

    // A new first client connects a new sink.
    ASSERT_EQ(AtlAdvise(part.inner.get(), client->GetUnknown(), ui::IID_INodeEvents2, &cookie), S_OK);
    EXPECT_EQ(server->container_sinks(), 1u);
    ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_INodeEvents2, cookie), S_OK);
}

TEST(context_info_part, names_other_objects_as_the_exports_do) {
    outer_object outer;
    auto object = server_object::make(false, false);
    com_ptr<IUnknown> inner;
    ASSERT_EQ(panekit::create_context_part(object->identity(), &outer, inner.put()), S_OK);
    ui::IContextInfo* info = nullptr;
    ASSERT_EQ(inner->QueryInterface(ui::IID_IContextInfo, reinterpret_cast<void**>(&info)), S_OK);
    // The reference is given back at once; inner keeps the object alive for the calls below.
    info->Release();
    auto unnamed = server_object::make(false, false);
    WCHAR a[32], b[32];
    // The part and the exported function must give the same HRESULT for the same object and buffer
    // size, whatever that answer is.
    EXPECT_EQ(info->QueryName(unnamed->identity(), a, 32), QueryName(unnamed->identity(), FALSE, b, 32));
    HICON icon = nullptr, other = nullptr;
    EXPECT_EQ(info->QueryIcon(unnamed->identity(), 16, &icon), QueryIcon(unnamed->identity(), 16, &other));
}

} // namespace
