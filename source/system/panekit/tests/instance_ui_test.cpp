// The built-in parts in an instance UI that the lookup builds: an object with an alarm count and children
// gets the status column, the children and their events through QueryInstanceUI and AdviseUI, and its
// cache goes with its last client although its parts have connection points.
#include "part_fakes.h"

#include <panekit/panekit.h>

#include <krx/ui/testing/pump.h>

#include <gtest/gtest.h>

namespace {

using namespace part_fakes;

TEST(builtin_parts_in_the_instance_ui, show_the_objects_status_and_children_and_follow_them_while_advised) {
    ASSERT_EQ(InitPanekit(), S_OK);
    auto server = server_object::make(true, true);
    server->alarm_count = 2;
    int asked = 0;
    server->children.push_back(child_object::make(true, &asked));
    IUnknown* object = server->identity();

    com_ptr<ui::IItemStatus> status;
    ASSERT_EQ(QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()), S_OK);
    EXPECT_EQ(server->count_reads, 1);
    WCHAR text[32];
    ASSERT_EQ(status->GetColumnName(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"Status");
    ASSERT_EQ(status->GetColumnText(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"2 Alarms");

    com_ptr<ui::INode2> node;
    ASSERT_EQ(QueryInstanceUI(object, ui::IID_INode2, node.put_void()), S_OK);
    com_ptr<IEnumUnknown> children;
    ASSERT_EQ(node->EnumChildren(2, children.put()), S_OK);
    com_ptr<IUnknown> child;
    EXPECT_EQ(children->Next(1, child.put(), nullptr), S_OK);
    com_ptr<ui::IContextInfo> context;
    EXPECT_EQ(QueryInstanceUI(object, ui::IID_IContextInfo, context.put_void()), S_OK);

    auto client = event_client::make();
    DWORD cookie = 0;
    ASSERT_EQ(AdviseUI(object, client->GetUnknown(), ui::IID_IItemStatusEvents, &cookie), S_OK);
    EXPECT_EQ(server->alarm_sinks(), 1u);
    server->fire_count(object, 3);
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return client->log.size() >= 2; }));
    EXPECT_EQ(client->log, (journal{"ColumnChanged(0)", "StatusChanged(3)"}));
    ASSERT_EQ(UnadviseUI(object, ui::IID_IItemStatusEvents, cookie), S_OK);
    EXPECT_EQ(server->alarm_sinks(), 0u);

    // With its last client the cache goes; the next lookup builds it again, reading the count anew.
    status.reset();
    node.reset();
    context.reset();
    children.reset();
    child.reset();
    const int reads = server->count_reads;
    ASSERT_EQ(QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()), S_OK);
    EXPECT_EQ(server->count_reads, reads + 1);
}

} // namespace
