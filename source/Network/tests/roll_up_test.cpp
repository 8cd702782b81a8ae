// Alarm counts rolled up through sites, groups and networks, and the property events passed up with them.
#include "network_fakes.h"

#include <algorithm>

namespace network_test {
namespace {

using alarms = network_fixture;

// Puts the pointers in address order, so two lists compare equal whatever order they were filled
// in. Duplicates stay, so a container heard twice still makes a comparison fail.
std::vector<IUnknown*> sorted(std::vector<IUnknown*> objects) {
    std::sort(objects.begin(), objects.end());
    return objects;
}

std::vector<IUnknown*> sources(const std::vector<event_record>& events) {
    std::vector<IUnknown*> objects;
    for (const event_record& r : events)
        objects.push_back(r.source);
    return sorted(objects);
}

// The total must not depend on the order of the counts: 3 and -7 give 3 either way round. Unknown
// totals don't add up either, as -3 and -4 give -1, not -7.
TEST(alarm_counts, combine_as_positive_sum_else_unknown_else_zero) {
    struct row {
        std::vector<LONG> counts;
        LONG total;
    } rows[] = {
        {{}, 0},      {{0, -1, 0}, -1}, {{0, -1, 0, 2}, 2}, {{3, -7}, 3},
        {{-7, 3}, 3}, {{-3, -4}, -1},   {{1, 2, 0}, 3},
    };
    for (const row& r : rows) {
        // Starting at 0 gives the empty row its total. The running total is fed back in, so an
        // unknown one must still yield to a later positive count: 0, -1, 0 ends at -1, and a
        // further 2 makes it 2.
        LONG total = 0;
        for (LONG count : r.counts)
            total = network::combine_alarms(total, count);
        EXPECT_EQ(total, r.total);
    }
}

TEST_F(alarms, one_alarm_on_a_site_in_a_group_reaches_site_group_and_network_in_that_order) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<ISite> site;
    ASSERT_EQ(group->CreateSite(const_cast<WCHAR*>(u"s"), site.put()), S_OK);
    auto modem = fake_item::make(u"modem");
    ASSERT_EQ(site->AddItem(modem->unknown()), S_OK);

    // The sinks are connected only after the tree is built and the modem added, so the counts
    // below cover just the events of raise_alarms.
    auto network_sink = network::make_object<event_sink>();
    auto group_sink = network::make_object<event_sink>();
    auto site_sink = network::make_object<event_sink>();
    network_sink->advise(network.get(), IID_IAlarmStatusEvents);
    group_sink->advise(group.get(), IID_IAlarmStatusEvents);
    site_sink->advise(site.get(), IID_IAlarmStatusEvents);

    modem->raise_alarms(1);
    // Each event reaches each sink on a pool thread of its own, so the sinks see them in any order.
    auto heard = network_sink->wait_for(3);
    // COM objects are compared by their IUnknown pointer, so the expected list holds identities,
    // not the ISite, IGroup or INetwork pointers.
    IUnknown* expected[] = {identity(site.get()), identity(group.get()), identity(network.get())};
    EXPECT_EQ(sources(heard), sorted({expected[0], expected[1], expected[2]}));
    for (const event_record& r : heard)
        EXPECT_EQ(r.count, 1);
    // A sink hears its own container and those below it: the group's hears site and group, the
    // site's only the site.
    EXPECT_EQ(group_sink->wait_for(2).size(), 2u);
    EXPECT_EQ(site_sink->wait_for(1).size(), 1u);
    for (IUnknown* container : expected) {
        com_ptr<IAlarmStatus> status;
        container->QueryInterface(IID_IAlarmStatus, status.put_void());
        LONG count = 0;
        EXPECT_EQ(status->GetAlarmCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(status->GetAlarmCount(nullptr), E_POINTER);
        EXPECT_EQ(status->GetAlarm(0, IID_IUnknown, nullptr), E_NOTIMPL);
    }

    // An event from a stranger, or one that changes no total, fires nothing.
    auto stranger = fake_item::make(u"stranger");
    // The site is itself a sink for its items' alarm events, so the test can call it directly in
    // an item's name.
    com_ptr<IAlarmStatusEvents> sink;
    site->QueryInterface(IID_IAlarmStatusEvents, sink.put_void());
    EXPECT_EQ(sink->AlarmCountChanged(stranger->unknown(), 9), S_OK);
    EXPECT_EQ(sink->AlarmCountChanged(modem->unknown(), 1), S_OK);
    // Asks for one event more than the three already heard, so the wait runs its full 300 ms and a
    // surplus event would show up as a fourth.
    EXPECT_EQ(network_sink->wait_for(4, std::chrono::milliseconds(300)).size(), 3u);
}

TEST_F(alarms, a_network_of_more_than_512_containers_fires_the_changed_ones) {
    com_ptr<INetwork> network = create_network(u"big");
    // 1 network, 20 groups, 600 sites: 621 containers. The alarm lies on the last site of the last group.
    std::vector<com_ptr<IGroup>> groups;
    for (int g = 0; g < 20; ++g)
        groups.push_back(create_group(network.get(), u"g"));
    com_ptr<ISite> last;
    for (int s = 0; s < 600; ++s) {
        last.reset();
        // Deals the sites out evenly, 30 to a group: sites 0, 20, 40 and so on go to group 0.
        ASSERT_EQ(groups[s % 20]->CreateSite(const_cast<WCHAR*>(u"s"), last.put()), S_OK);
    }
    com_ptr<ISite> target;
    ASSERT_EQ(groups[19]->CreateSite(const_cast<WCHAR*>(u"t"), target.put()), S_OK);
    auto modem = fake_item::make(u"far");
    ASSERT_EQ(target->AddItem(modem->unknown()), S_OK);
    auto sink = network::make_object<event_sink>();
    sink->advise(network.get(), IID_IAlarmStatusEvents);

    modem->raise_alarms(4);
    // Just the chain from target through groups[19] to the network may report; the other groups
    // and sites keep their totals and stay silent.
    auto heard = sink->wait_for(3);
    EXPECT_EQ(sources(heard),
              sorted({identity(target.get()), identity(groups[19].get()), identity(network.get())}));
    for (const event_record& r : heard)
        EXPECT_EQ(r.count, 4);
}

TEST_F(alarms, adding_and_removing_items_change_the_totals) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    // The second argument is the item's starting alarm count. With 0 and -1 the site stands at -1
    // until c brings it to 2.
    auto a = fake_item::make(u"a", 0);
    auto b = fake_item::make(u"b", -1);
    auto c = fake_item::make(u"c", 2);
    ASSERT_EQ(site->AddItem(a->unknown()), S_OK);
    ASSERT_EQ(site->AddItem(b->unknown()), S_OK);
    com_ptr<IAlarmStatus> status;
    site->QueryInterface(IID_IAlarmStatus, status.put_void());
    LONG count = 0;
    status->GetAlarmCount(&count);
    EXPECT_EQ(count, -1);
    auto sink = network::make_object<event_sink>();
    sink->advise(network.get(), IID_IAlarmStatusEvents);
    ASSERT_EQ(site->AddItem(c->unknown()), S_OK);
    status->GetAlarmCount(&count);
    EXPECT_EQ(count, 2);
    // Removal must bring back -1, not 2 - 2 = 0, so the total has to be worked out from the items
    // that remain.
    ASSERT_EQ(site->RemoveItem(c->unknown()), S_OK);
    // Site and network at 2 after the add, both back at -1 after the removal.
    auto heard = sink->wait_for(4);
    std::vector<LONG> counts;
    for (const event_record& r : heard)
        counts.push_back(r.count);
    // Arrival order isn't fixed, so only the set of counts is compared.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<LONG>{-1, -1, 2, 2}));
}

TEST_F(alarms, property_changes_of_a_site_reach_its_group_and_network_with_the_site_as_source) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<ISite> site;
    ASSERT_EQ(group->CreateSite(const_cast<WCHAR*>(u"s"), site.put()), S_OK);
    auto network_sink = network::make_object<event_sink>();
    auto group_sink = network::make_object<event_sink>();
    // No sink sits on the site itself: whatever is heard has been passed up.
    network_sink->advise(network.get(), IID_IPropertiesEvents);
    group_sink->advise(group.get(), IID_IPropertiesEvents);
    com_ptr<IProperties> properties;
    site->QueryInterface(IID_IProperties, properties.put_void());
    BYTE hub = 1;
    ASSERT_EQ(properties->SetValue(network::position_property_id, 1, &hub), S_OK);
    auto heard = network_sink->wait_for(1);
    // Ends the test if the wait ran out with nothing heard, before heard[0] is read.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, "PropertyModified");
    EXPECT_EQ(heard[0].source, identity(site.get()));
    EXPECT_TRUE(IsEqualGUID(heard[0].guid, network::position_property_id));
    EXPECT_EQ(group_sink->wait_for(1).size(), 1u);
}

} // namespace
} // namespace network_test
