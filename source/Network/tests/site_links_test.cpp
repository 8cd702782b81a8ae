// Site links derived from a satellite's communication links as antennas and sites come and go.
#include "network_fakes.h"

#include <algorithm>

namespace network_test {
namespace {

using site_links = network_fixture;

// Drains the enumerator one object at a time until Next stops returning S_OK, so a network without
// links gives an empty vector. Next hands over a reference with each object: QueryInterface takes
// a second one for the com_ptr, and the first must be released here or the link would leak.
std::vector<com_ptr<ISiteLink>> links_of(INetwork* network) {
    std::vector<com_ptr<ISiteLink>> links;
    com_ptr<IEnumUnknown> all;
    EXPECT_EQ(network->EnumLinks(all.put()), S_OK);
    IUnknown* object = nullptr;
    while (all->Next(1, &object, nullptr) == S_OK) {
        com_ptr<ISiteLink> link;
        object->QueryInterface(IID_ISiteLink, link.put_void());
        object->Release();
        links.push_back(link);
    }
    return links;
}

// Counts with a single Next call, so the result tops out at 8. Next reports S_FALSE when it
// delivers fewer than asked for, which is the usual case here, so the count comes from fetched and
// not from the return value.
std::size_t com_links_of(ISiteLink* link) {
    com_ptr<IEnumUnknown> all;
    EXPECT_EQ(link->EnumComLinks(all.put()), S_OK);
    IUnknown* got[8] = {};
    ULONG fetched = 0;
    all->Next(8, got, &fetched);
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
    return fetched;
}

// Works on its own copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(site_links, follow_links_antennas_and_sites) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> hub = create_site(network.get(), u"hub");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<ISite> remote;
    ASSERT_EQ(group->CreateSite(const_cast<WCHAR*>(u"remote"), remote.put()), S_OK);
    auto hub_antenna = fake_item::make(u"hub-antenna");
    auto remote_antenna = fake_item::make(u"remote-antenna");
    // Only the hub's antenna gets a site here; the remote one waits, so that the early link starts
    // with one end outside every site.
    ASSERT_EQ(hub->AddItem(hub_antenna->unknown()), S_OK);
    auto satellite = fake_satellite::make(u"bird");
    // A link that exists before the satellite joins the network, to an antenna in no site yet.
    com_ptr<fake_link> early = satellite->create_link(hub_antenna->unknown(), remote_antenna->unknown());
    auto sink = network::make_object<event_sink>();
    // Advised before the satellite joins, so that the first site link's creation is already heard.
    sink->advise(network.get(), IID_INetworkEvents);

    ASSERT_EQ(network->AddItem(static_cast<IMonikerSource*>(satellite.get())), S_OK);
    EXPECT_EQ(satellite->sinks(), 1u);
    EXPECT_TRUE(links_of(network.get()).empty()) << "one end lies in no site";
    // The second end now has a site, one that lies in a group and not directly in the network, and
    // the early link yields a site link.
    ASSERT_EQ(remote->AddItem(remote_antenna->unknown()), S_OK);
    auto links = links_of(network.get());
    ASSERT_EQ(links.size(), 1u);
    com_ptr<ISite> first, second;
    ASSERT_EQ(links[0]->GetEndPoints(first.put(), second.put()), S_OK);
    // Compared by identity, since pointers to different interfaces of one COM object may differ.
    // The order follows the early link, which was created from the hub's antenna to the remote
    // one.
    EXPECT_EQ(identity(first.get()), identity(hub.get()));
    EXPECT_EQ(identity(second.get()), identity(remote.get()));

    // A second link between the same sites joins the same site link; one inside a site joins none.
    com_ptr<fake_link> second_link =
        satellite->create_link(remote_antenna->unknown(), hub_antenna->unknown());
    com_ptr<fake_link> inside = satellite->create_link(hub_antenna->unknown(), hub_antenna->unknown());
    links = links_of(network.get());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(com_links_of(links[0].get()), 2u);
    // The site link outlives the loss of one of its two communication links: second_link still
    // joins the sites, so the count goes from 2 to 1.
    satellite->destroy_link(early.get());
    EXPECT_EQ(com_links_of(links[0].get()), 1u);

    // The antenna leaves its site: the link goes, and comes back with it.
    ASSERT_EQ(remote->RemoveItem(remote_antenna->unknown()), S_OK);
    EXPECT_TRUE(links_of(network.get()).empty());
    // The satellite still has second_link, so placing the antenna again is enough to bring the
    // site link back.
    ASSERT_EQ(remote->AddItem(remote_antenna->unknown()), S_OK);
    EXPECT_EQ(links_of(network.get()).size(), 1u);

    // Destroying a site destroys its links.
    ASSERT_EQ(remote->Destroy(), S_OK);
    EXPECT_TRUE(links_of(network.get()).empty());
    // Two creations come from the two times the remote antenna was added, two destructions from
    // its removal and from the site's end. The second communication link and the one inside the
    // hub add no event. Sorting leaves the order of arrival out of the comparison.
    EXPECT_EQ(sorted(sink->names(4)), (std::vector<std::string>{"SiteLinkCreated", "SiteLinkCreated",
                                                                "SiteLinkDestroyed", "SiteLinkDestroyed"}));

    // The satellite leaves the network: its events stop.
    ASSERT_EQ(network->RemoveItem(static_cast<IMonikerSource*>(satellite.get())), S_OK);
    EXPECT_EQ(satellite->sinks(), 0u);
}

TEST_F(site_links, are_rebuilt_when_the_module_connects_again) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> a = create_site(network.get(), u"a");
    com_ptr<ISite> b = create_site(network.get(), u"b");
    auto one = fake_item::make(u"one");
    auto two = fake_item::make(u"two");
    auto satellite = fake_satellite::make(u"bird");
    ASSERT_EQ(a->AddItem(one->unknown()), S_OK);
    ASSERT_EQ(b->AddItem(two->unknown()), S_OK);
    ASSERT_EQ(network->AddItem(static_cast<IMonikerSource*>(satellite.get())), S_OK);
    satellite->create_link(one->unknown(), two->unknown());
    // The test drops its references to the old network and sites before the restart and looks the
    // network up afresh afterwards. The items and the satellite live on, and with them the
    // communication link.
    network.reset();
    a.reset();
    b.reset();
    restart();
    com_ptr<IEnumUnknown> networks;
    manager->EnumNetworks(networks.put());
    IUnknown* object = nullptr;
    ASSERT_EQ(networks->Next(1, &object, nullptr), S_OK);
    object->QueryInterface(IID_INetwork, network.put_void());
    object->Release();
    // No link was created after the restart, so this site link stems from the communication link
    // made before it.
    EXPECT_EQ(links_of(network.get()).size(), 1u);
    // One sink, not two: the connection from before the restart is gone and a single new one has
    // taken its place.
    EXPECT_EQ(satellite->sinks(), 1u);
}

} // namespace
} // namespace network_test
