// The manager, networks, groups and sites in process: binding numbers, items, moves, events, registry
// persistence and the backup body.
#include "network_fakes.h"

#include <modulekit/moniker.h>
#include <modulekit/testing/module_testing.h>

#include <algorithm>
#include <thread>

namespace network_test {
namespace {

using krx::modulekit::testing::error_description;

// Reads the binding number of each object through its moniker, in enumeration order, and checks on
// the way that the moniker names the expected kind. The enumerator is used up afterwards, so a
// second pass needs a new one.
std::vector<std::uint32_t> numbers_of(IEnumUnknown* objects, NETWORK_OBJECT_TYPE kind) {
    std::vector<std::uint32_t> numbers;
    IUnknown* object = nullptr;
    while (objects->Next(1, &object, nullptr) == S_OK) {
        // Next hands over a reference; attach takes it without adding another, so it is released
        // at the end of the round.
        com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(object);
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(krx::get_moniker(object, moniker.put()), S_OK);
        com_ptr<INetworkMoniker> data;
        EXPECT_EQ(moniker->QueryInterface(IID_INetworkMoniker, data.put_void()), S_OK);
        NETWORK_OBJECT_TYPE type{};
        ULONG number = 0;
        data->GetBindingData(&type, &number);
        EXPECT_EQ(type, kind);
        numbers.push_back(number);
    }
    return numbers;
}

// Finds out what an object is by asking for ISite, IGroup and INetwork in turn and reads the name
// through the first that answers. An object that answers none of them, or gives no name, shows up
// as "?" and so fails a comparison instead of being dropped.
std::vector<std::u16string> names_of(IEnumUnknown* objects) {
    std::vector<std::u16string> names;
    IUnknown* object = nullptr;
    while (objects->Next(1, &object, nullptr) == S_OK) {
        com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(object);
        LPWSTR name = nullptr;
        com_ptr<ISite> site;
        com_ptr<IGroup> group;
        com_ptr<INetwork> network;
        if (SUCCEEDED(object->QueryInterface(IID_ISite, site.put_void()))) {
            site->GetName(&name);
        } else if (SUCCEEDED(object->QueryInterface(IID_IGroup, group.put_void()))) {
            group->GetName(&name);
        } else if (SUCCEEDED(object->QueryInterface(IID_INetwork, network.put_void()))) {
            network->GetName(&name);
        }
        names.emplace_back(name ? name : u"?");
        // The service allocates the name and the caller frees it, after the copy into the list has
        // been made.
        CoTaskMemFree(name);
    }
    return names;
}

template <class Method, class Object>
std::vector<std::u16string> names(Object* object, Method method) {
    // method is a pointer to an enumerating member, such as &INetwork::EnumSites, so one helper
    // serves networks, groups and the manager. If the call yields no enumerator the result is an
    // empty list and the EXPECT above it reports the failure.
    com_ptr<IEnumUnknown> objects;
    EXPECT_EQ((object->*method)(objects.put()), S_OK);
    return objects ? names_of(objects.get()) : std::vector<std::u16string>{};
}

using network_service = network_fixture;

// Events reach a sink on pool threads, in any order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The generator's state belongs to the thread, and a new thread starts from seed 1, whatever the
// test's own thread has drawn before. The numbers then follow the order of creation: network 41,
// group 18467, site 6334. The join makes the three pointers ready before they are used.
TEST_F(network_service, numbers_are_the_draws_of_a_fresh_thread_and_bind_back_per_kind) {
    com_ptr<INetwork> network;
    com_ptr<IGroup> group;
    com_ptr<ISite> site;
    std::thread([&] {
        network = create_network(u"n");
        group = create_group(network.get(), u"g");
        site = create_site(network.get(), u"s");
    }).join();
    // The C runtime's generator seeded 1: 41, 18467, 6334.
    com_ptr<IEnumUnknown> objects;
    ASSERT_EQ(manager->EnumNetworks(objects.put()), S_OK);
    EXPECT_EQ(numbers_of(objects.get(), NETWORK_OBJECT_TYPE_NETWORK), std::vector<std::uint32_t>{41});
    objects.reset();
    ASSERT_EQ(network->EnumGroups(objects.put()), S_OK);
    EXPECT_EQ(numbers_of(objects.get(), NETWORK_OBJECT_TYPE_GROUP), std::vector<std::uint32_t>{18467});
    objects.reset();
    ASSERT_EQ(network->EnumSites(objects.put()), S_OK);
    EXPECT_EQ(numbers_of(objects.get(), NETWORK_OBJECT_TYPE_SITE), std::vector<std::uint32_t>{6334});

    // Numbers are looked up per kind: 41 is the network's and not a group's, 18467 is the group's
    // and not a site's. Kind 3 is none of the three and is refused as an argument, with no
    // description expected.
    struct bind_case {
        NETWORK_OBJECT_TYPE kind;
        ULONG number;
        IUnknown* expected;
        HRESULT hr;
        std::u16string description;
    } cases[] = {
        {NETWORK_OBJECT_TYPE_NETWORK, 41, identity(network.get()), S_OK, u""},
        {NETWORK_OBJECT_TYPE_GROUP, 18467, identity(group.get()), S_OK, u""},
        {NETWORK_OBJECT_TYPE_SITE, 6334, identity(site.get()), S_OK, u""},
        {NETWORK_OBJECT_TYPE_NETWORK, 7, nullptr, DISP_E_EXCEPTION,
         u"A CNetwork with the binding value of '7' was not found."},
        {NETWORK_OBJECT_TYPE_GROUP, 41, nullptr, DISP_E_EXCEPTION,
         u"A CGroup with the binding value of '41' was not found."},
        {NETWORK_OBJECT_TYPE_SITE, 18467, nullptr, DISP_E_EXCEPTION,
         u"A CSite with the binding value of '18467' was not found."},
        {static_cast<NETWORK_OBJECT_TYPE>(3), 41, nullptr, E_INVALIDARG, u""},
    };
    for (const bind_case& c : cases) {
        com_ptr<IUnknown> found;
        EXPECT_EQ(manager->BindNetworkObject(c.kind, c.number, IID_IUnknown, found.put_void()), c.hr)
            << c.number;
        // After a failure the out pointer must be null, which the cases state with a null
        // expectation.
        EXPECT_EQ(found.get(), c.expected);
        if (c.hr == DISP_E_EXCEPTION) {
            EXPECT_EQ(error_description(), c.description);
        }
    }
}

TEST_F(network_service, binding_errors_name_the_number_and_the_kind) {
    WCHAR text[200];
    network::binding_in_use(network::CSite::class_name, 5).describe(text, 200);
    EXPECT_EQ(std::u16string(text), u"Binding value '5' for a CSite' is already in use.");
    // 4294967295 is the largest 32-bit value; it has to print as an unsigned number and not as -1.
    network::instance_limit_exceeded(network::CGroup::class_name, 4294967295u).describe(text, 200);
    EXPECT_EQ(std::u16string(text), u"Exceeded limit of 4294967295 CGroup instances.");
}

TEST_F(network_service, the_manager_answers_its_interfaces) {
    for (const IID* iid : {&IID_INetworkManager, &IID_INetworkBinder, &IID_IContainer,
                           &IID_IConnectionPointContainer, &IID_IServiceControl, &IID_IMonikerSource}) {
        com_ptr<IUnknown> answered;
        EXPECT_EQ(manager->QueryInterface(*iid, answered.put_void()), S_OK);
    }
}

// A kind of its own, so that filling its registry leaves the service's alone.
struct full_kind {
    static constexpr const char* class_name = "CFull";
    std::uint32_t m_binding = 0;
};

TEST(binding_registry, a_kind_with_every_drawable_number_taken_gives_up_and_numbers_come_free_again) {
    // The registry is one instance per kind, shared by the whole process. That is why this test
    // uses its own kind and has to give back what it binds.
    auto& registry = network::binding_registry<full_kind>::instance();
    // The C runtime draws from 0 to 32767, so 32768 objects take every number a draw can return
    // and draw must give up instead of looking for ever.
    std::vector<full_kind> objects(32768);
    for (std::uint32_t n = 0; n < objects.size(); ++n)
        registry.bind(&objects[n], n);
    WCHAR text[200] = {};
    try {
        registry.draw();
        // Reached just when draw returns; without it a missing exception would show only as an
        // empty text below.
        ADD_FAILURE() << "drew a number";
    } catch (const error& e) {
        e.describe(text, 200);
    }
    EXPECT_EQ(std::u16string(text), u"unable to find a free binding value... please try again");
    full_kind other;
    // Binding to a chosen number is refused while another object has it. Releasing objects[5]
    // frees number 5, a second release of the same object is an error, and after that the other
    // object can take 5.
    EXPECT_THROW(registry.bind(&other, 5), network::binding_in_use);
    registry.release(&objects[5]);
    EXPECT_THROW(registry.release(&objects[5]), com::error);
    EXPECT_NO_THROW(registry.bind(&other, 5));
    // The registry outlives this test while the objects do not, so what is still bound is released
    // here. objects[5] is skipped because it has been released already and would throw.
    registry.release(&other);
    for (std::uint32_t n = 0; n < objects.size(); ++n)
        if (n != 5)
            registry.release(&objects[n]);
}

// The fixture's manager is alive throughout the test, so creating another in the same process must
// fail.
TEST_F(network_service, a_second_manager_is_refused_while_the_first_lives) {
    CComObject<network::CNetworkManager>* second = nullptr;
    EXPECT_EQ(CComObject<network::CNetworkManager>::CreateInstance(&second), E_UNEXPECTED);
}

// The sinks are advised step by step, because an object can be watched only once it exists. names
// is given the number of events expected so far, and it counts from the beginning: the later lists
// repeat the earlier events. Lists of more than one event are sorted before they are compared.
TEST_F(network_service, creation_fires_its_events_in_order_and_saves_at_once) {
    auto sink = network::make_object<event_sink>();
    sink->advise(manager->GetUnknown(), IID_INetworkManagerEvents);
    com_ptr<INetwork> network = create_network(u"north");
    EXPECT_EQ(sink->names(1), std::vector<std::string>{"NetworkCreated"});

    auto network_sink = network::make_object<event_sink>();
    network_sink->advise(network.get(), IID_INetworkEvents);
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    auto group_sink = network::make_object<event_sink>();
    group_sink->advise(group.get(), IID_IGroupEvents);
    com_ptr<ISite> in_group;
    ASSERT_EQ(group->CreateSite(const_cast<WCHAR*>(u"a"), in_group.put()), S_OK);
    com_ptr<ISite> direct = create_site(network.get(), u"b");
    // A site of a group is announced by the group only.
    EXPECT_EQ(sorted(network_sink->names(2)), (std::vector<std::string>{"GroupCreated", "SiteCreated"}));
    // Site "a" is made in the group and "b" in the network, so each sink has exactly one
    // "SiteCreated", and each enumeration lists just its own site.
    EXPECT_EQ(group_sink->names(1), std::vector<std::string>{"SiteCreated"});
    EXPECT_EQ(names(network.get(), &INetwork::EnumSites), std::vector<std::u16string>{u"b"});
    EXPECT_EQ(names(group.get(), &IGroup::EnumSites), std::vector<std::u16string>{u"a"});

    // The site goes before its group. The second Destroy on the group finds it gone from its
    // network and returns E_UNEXPECTED. The network's sink gets "GroupDestroyed" but no
    // "SiteDestroyed", since the site belonged to the group.
    ASSERT_EQ(in_group->Destroy(), S_OK);
    ASSERT_EQ(group->Destroy(), S_OK);
    EXPECT_EQ(group->Destroy(), E_UNEXPECTED);
    EXPECT_EQ(sorted(group_sink->names(2)), (std::vector<std::string>{"SiteCreated", "SiteDestroyed"}));
    EXPECT_EQ(sorted(network_sink->names(3)),
              (std::vector<std::string>{"GroupCreated", "GroupDestroyed", "SiteCreated"}));
}

// The rule spans a whole network: once site "s" holds the modem, neither the network nor its group
// may take it. Networks, sites, null and objects that offer no moniker are refused with the same
// text. A different network is not bound by what this one holds.
TEST_F(network_service, the_insertion_rule_refuses_what_the_network_holds_already) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<INetwork> other = create_network(u"o");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    auto item = fake_item::make(u"modem");
    auto anonymous = network::make_object<event_sink>();

    ASSERT_EQ(site->AddItem(item->unknown()), S_OK);
    struct refusal {
        const char* what;
        IUnknown* object;
    } refusals[] = {
        {"null", nullptr},      {"the same item again", item->unknown()},       {"a network", network.get()},
        {"a site", site.get()}, {"no moniker source", anonymous->GetUnknown()},
    };
    for (const refusal& r : refusals) {
        EXPECT_EQ(network->AddItem(r.object), DISP_E_EXCEPTION) << r.what;
        EXPECT_EQ(error_description(), u"This item cannot be inserted") << r.what;
        EXPECT_EQ(group->AddItem(r.object), DISP_E_EXCEPTION) << r.what;
    }
    // Another network may hold it too.
    EXPECT_EQ(other->AddItem(item->unknown()), S_OK);
    // A sibling's item is not this container's.
    EXPECT_EQ(group->RemoveItem(item->unknown()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Item not found!");
    EXPECT_EQ(site->ResetItems(), E_NOTIMPL);

    LONG count = 0;
    com_ptr<IContainer> container;
    ASSERT_EQ(network->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    // The count covers direct children: the hub, site "s" and group "g". The modem sits inside the
    // site and does not count.
    ASSERT_EQ(network->AddItem(fake_item::make(u"hub")->unknown()), S_OK);
    ASSERT_EQ(container->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 3); // an item, a site, a group
}

TEST_F(network_service, an_item_whose_stored_form_would_not_fit_is_refused_before_anything_changes) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    auto fits = fake_item::make(std::u16string(254, u'a')); // "item:" and 254: 259 characters
    // "item:" and 255 characters make 260, one more than fits.
    auto too_long = fake_item::make(std::u16string(255, u'b'));
    EXPECT_EQ(site->AddItem(fits->unknown()), S_OK);
    EXPECT_EQ(site->AddItem(too_long->unknown()), DISP_E_EXCEPTION);
    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(site->EnumItems(items.put()), S_OK);
    // Asks for three, so that a wrongly kept second item would appear in fetched. Next hands out
    // references, which the loop below releases.
    IUnknown* got[3] = {};
    ULONG fetched = 0;
    items->Next(3, got, &fetched);
    EXPECT_EQ(fetched, 1u);
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
    // A refused item left behind in the tree would have to be written here, so a successful save
    // confirms that it is gone.
    EXPECT_EQ(manager->Save(), S_OK);
}

// Insert on a container moves a site: no removal from the old place is needed, and the site is in
// one place at a time. CanInsert answers S_FALSE for the container that holds the site already.
// Moves stay inside one network, so the group of network "o" refuses with E_UNEXPECTED.
TEST_F(network_service, sites_move_between_groups_and_the_network) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<INetwork> other = create_network(u"o");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<IGroup> foreign = create_group(other.get(), u"f");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    com_ptr<IContainer> network_container, group_container, foreign_container;
    network->QueryInterface(IID_IContainer, network_container.put_void());
    group->QueryInterface(IID_IContainer, group_container.put_void());
    foreign->QueryInterface(IID_IContainer, foreign_container.put_void());

    EXPECT_EQ(network_container->CanInsert(site.get()), S_FALSE);
    EXPECT_EQ(group_container->CanInsert(site.get()), S_OK);
    EXPECT_EQ(foreign_container->Insert(site.get()), E_UNEXPECTED);
    ASSERT_EQ(group_container->Insert(site.get()), S_OK);
    EXPECT_EQ(network_container->CanInsert(site.get()), S_OK);
    com_ptr<IGroup> now;
    ASSERT_EQ(site->GetGroup(now.put()), S_OK);
    EXPECT_EQ(identity(now.get()), identity(group.get()));
    EXPECT_EQ(names(network.get(), &INetwork::EnumSites), std::vector<std::u16string>{});
    ASSERT_EQ(network_container->Insert(site.get()), S_OK);
    // Emptied before put is used again. GetGroup then fails with E_FAIL because the site is
    // directly in the network.
    now.reset();
    EXPECT_EQ(site->GetGroup(now.put()), E_FAIL);
    EXPECT_EQ(names(network.get(), &INetwork::EnumSites), std::vector<std::u16string>{u"s"});
}

// Names are created against their alphabetical order, beta before alpha and zulu before echo, so
// that the order after the restart must come from sorting and not from creation.
TEST_F(network_service, the_tree_comes_back_after_a_restart_sorted_by_name_with_items_and_numbers) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<IGroup> beta = create_group(network.get(), u"beta");
    com_ptr<IGroup> alpha = create_group(network.get(), u"alpha");
    com_ptr<ISite> zulu = create_site(network.get(), u"zulu");
    com_ptr<ISite> echo = create_site(network.get(), u"echo");
    com_ptr<ISite> member;
    ASSERT_EQ(alpha->CreateSite(const_cast<WCHAR*>(u"m"), member.put()), S_OK);
    auto modem = fake_item::make(u"modem");
    auto hub = fake_item::make(u"hub");
    ASSERT_EQ(member->AddItem(modem->unknown()), S_OK);
    ASSERT_EQ(network->AddItem(hub->unknown()), S_OK);
    com_ptr<IMoniker> member_moniker;
    // The moniker is taken before the restart and used after it. It carries the kind and the
    // number, not a pointer to the old site, so it can find the site that was loaded in its place.
    ASSERT_EQ(krx::get_moniker(member.get(), member_moniker.put()), S_OK);
    // References into the old tree are dropped before the restart replaces it. modem and hub stay,
    // because the loaded tree has to find those same item objects again.
    network.reset();
    beta.reset();
    alpha.reset();
    zulu.reset();
    echo.reset();
    member.reset();

    restart();

    com_ptr<IEnumUnknown> networks;
    ASSERT_EQ(manager->EnumNetworks(networks.put()), S_OK);
    IUnknown* first = nullptr;
    ASSERT_EQ(networks->Next(1, &first, nullptr), S_OK);
    com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(first);
    ASSERT_EQ(first->QueryInterface(IID_INetwork, network.put_void()), S_OK);
    // Site "m" is missing from this list because it belongs to group alpha.
    EXPECT_EQ(names(network.get(), &INetwork::EnumSites), (std::vector<std::u16string>{u"echo", u"zulu"}));
    EXPECT_EQ(names(network.get(), &INetwork::EnumGroups), (std::vector<std::u16string>{u"alpha", u"beta"}));
    // The site binds by its old moniker and holds its item, bound again.
    com_ptr<IBindCtx> context;
    CreateBindCtx(0, context.put());
    com_ptr<IUnknown> bound;
    // The lambda runs at once and reads the site's number out of the old moniker. The binding
    // succeeds only if the stored tree came back with the same numbers.
    ASSERT_EQ(manager->BindNetworkObject(
                  NETWORK_OBJECT_TYPE_SITE,
                  [&] {
                      com_ptr<INetworkMoniker> data;
                      member_moniker->QueryInterface(IID_INetworkMoniker, data.put_void());
                      NETWORK_OBJECT_TYPE type{};
                      ULONG number = 0;
                      data->GetBindingData(&type, &number);
                      return number;
                  }(),
                  IID_ISite, bound.put_void()),
              S_OK);
    com_ptr<ISite> site;
    bound->QueryInterface(IID_ISite, site.put_void());
    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(site->EnumItems(items.put()), S_OK);
    IUnknown* item = nullptr;
    ASSERT_EQ(items->Next(1, &item, nullptr), S_OK);
    // Equal pointers show that the item's stored moniker was bound back to the living object and
    // not to a new one.
    EXPECT_EQ(item, modem->unknown());
    item->Release();
}

// Loading skips what it cannot read without failing the start, and saving does not clean such keys
// away. Both halves matter: the enumeration lists "good" alone, and the two keys can still be
// opened after the save.
TEST_F(network_service, a_damaged_key_is_skipped_and_stays_in_the_store_after_the_next_save) {
    com_ptr<INetwork> network = create_network(u"good");
    network.reset();
    ASSERT_EQ(manager->Save(), S_OK);
    // A network key without "Name" and one whose name is no number.
    HKEY key = nullptr;
    std::u16string base = std::u16string(network::module_key_path) + u"\\";
    // "12" is a valid number but lacks its "Name"; "abc" cannot be a binding number at all. These
    // are two separate reasons to skip a key.
    for (const char16_t* name : {u"12", u"abc"}) {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    stop();
    start();
    EXPECT_EQ(names(manager.get(), &network::CNetworkManager::EnumNetworks),
              std::vector<std::u16string>{u"good"});
    ASSERT_EQ(manager->Save(), S_OK);
    for (const char16_t* name : {u"12", u"abc"}) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
            << "key kept";
        RegCloseKey(key);
    }
}

// Little-endian fields of a backup body.
struct body {
    // Builds the expected bytes by hand, independent of the service's own writer. The methods
    // return the object, so that a body reads as a chain in stream order.
    std::vector<BYTE> bytes;
    body& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first, and u32 builds on this: u32(41) gives 29 00 00 00 in hexadecimal.
    body& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    body& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A 16-bit count of UTF-16 units and then the units, without a terminator: "N" becomes 01 00
    // 4E 00.
    body& text(const std::u16string& t) {
        u16(static_cast<std::uint16_t>(t.size()));
        for (char16_t c : t)
            u16(c);
        return *this;
    }
};

TEST_F(network_service, backup_bodies_are_byte_for_byte_and_come_back_the_same) {
    com_ptr<IStream> stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    // An empty tree is just its network count of zero, four bytes.
    EXPECT_EQ(stream_bytes(stream.get()), body().u32(0).bytes);

    // A fresh thread makes the first draw 41, which the expected body contains. The returned
    // pointer is dropped at once; the manager keeps the network.
    std::thread([&] { create_network(u"N"); }).join();
    stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    // One network, number 41: its name and four empty counts.
    EXPECT_EQ(stream_bytes(stream.get()), body().u32(1).u32(41).text(u"N").u32(0).u32(0).u32(0).u32(0).bytes);

    com_ptr<INetwork> network;
    com_ptr<IEnumUnknown> networks;
    manager->EnumNetworks(networks.put());
    IUnknown* first = nullptr;
    networks->Next(1, &first, nullptr);
    first->QueryInterface(IID_INetwork, network.put_void());
    first->Release();
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<ISite> site;
    group->CreateSite(const_cast<WCHAR*>(u"s"), site.put());
    create_site(network.get(), u"t");
    auto item = fake_item::make(u"x");
    site->AddItem(item->unknown());
    com_ptr<IProperties> properties;
    site->QueryInterface(IID_IProperties, properties.put_void());
    BYTE value[2] = {1, 2};
    // The tree gets one property of raw bytes and one object property, so the round trip below
    // covers both forms.
    ASSERT_EQ(properties->SetValue(network::position_property_id, 2, value), S_OK);
    ASSERT_EQ(
        properties->CreateObject(network::CLSID_StringTableProperty, network::CLSID_StringTableProperty),
        S_OK);
    stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    std::vector<BYTE> first_backup = stream_bytes(stream.get());

    stop();
    start();
    // The start has loaded the tree from the registry. Unloading empties the manager first, so
    // what the second backup writes has come out of the stream.
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Restore(0, stream_of(first_backup).get()), S_OK);
    stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    // Comparing two backups byte for byte covers numbers, names, order, items and properties at
    // once.
    EXPECT_EQ(stream_bytes(stream.get()), first_backup);

    // A stream that ends inside a binding number.
    ASSERT_EQ(manager->Unload(), S_OK);
    // The count promises one network, but just two of the four bytes of its number follow.
    EXPECT_EQ(manager->Restore(0, stream_of(body().u32(1).u16(0).bytes).get()), STG_E_INCOMPLETE);
}

// A stored network key that does not load: one without "Name" (with a sub-key of its own) and one whose
// name is no number.
struct damaged_keys {
    std::u16string base = std::u16string(network::module_key_path) + u"\\";

    // Creating "12\Junk" also creates "12" on the way, which therefore has no "Name". The sub-key
    // is there to show whether the content of a damaged key is kept, not merely the key itself.
    void write() {
        for (const char16_t* path : {u"12\\Junk", u"abc"}) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + path).c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    // True if the key can be opened; the handle is closed again, so the check does not disturb a
    // later deletion.
    bool exists(const char16_t* path) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(network_service, keys_that_did_not_load_stay_in_the_store_across_a_restore_and_its_save) {
    com_ptr<INetwork> network = create_network(u"good");
    network.reset();
    ASSERT_EQ(manager->Save(), S_OK);
    damaged_keys damaged;
    damaged.write();
    stop();
    start();
    com_ptr<IStream> stream = new_stream();
    // The damaged keys are not part of the tree, so this backup contains network "good" alone. A
    // restore from it can therefore not bring the keys back; they have to survive in the store.
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    const std::vector<BYTE> backup = stream_bytes(stream.get());

    // The restore of the object service: unload, restore, save; after a failed restore (here one that
    // ended inside a network of the damaged key's number) it unloads again and restores its safety copy.
    struct {
        const char* name;
        // Streams whose restore must fail before the good backup is restored. The one used here
        // announces network 12 with the name "half" and ends before its group count.
        std::vector<std::vector<BYTE>> failing_first;
    } cases[] = {
        {"a restore", {}},
        {"a rollback", {body().u32(1).u32(12).text(u"half").bytes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order is Disconnect, Unbind, Unload, Restore, Save, Bind, Connect. The manager is
        // taken down step by step, filled while unloaded, saved, and then brought up again, so
        // that the next case starts from the same state.
        ASSERT_EQ(manager->Disconnect(), S_OK);
        ASSERT_EQ(manager->Unbind(), S_OK);
        for (const auto& failing : c.failing_first) {
            // Each restore, failed or not, has an Unload before it, which drops what a failed one
            // may have left.
            ASSERT_EQ(manager->Unload(), S_OK);
            EXPECT_NE(manager->Restore(1, stream_of(failing).get()), S_OK);
        }
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Restore(1, stream_of(backup).get()), S_OK);
        ASSERT_EQ(manager->Save(), S_OK);
        com_ptr<IBindCtx> context;
        CreateBindCtx(0, context.put());
        ASSERT_EQ(manager->Bind(context.get()), S_OK);
        ASSERT_EQ(manager->Connect(), S_OK);
        // In the rollback case the failing stream has briefly named network 12. As that network
        // never became part of the saved tree, it must not have claimed the damaged key.
        EXPECT_TRUE(damaged.exists(u"12\\Junk"));
        EXPECT_TRUE(damaged.exists(u"abc"));
        // The next start skips them again and the save after it keeps them.
        restart();
        EXPECT_EQ(names(manager.get(), &network::CNetworkManager::EnumNetworks),
                  std::vector<std::u16string>{u"good"});
        ASSERT_EQ(manager->Save(), S_OK);
        EXPECT_TRUE(damaged.exists(u"12\\Junk"));
        EXPECT_TRUE(damaged.exists(u"abc"));
    }
}

// The counterpart of the rollback above: here network 12 is restored completely and saved, so it
// takes over the key of its number. The old sub-key goes, while "abc", whose place nobody took,
// stays. After the next start the network loads under its new name.
TEST_F(network_service, a_restored_network_replaces_the_key_of_its_number_that_did_not_load) {
    damaged_keys damaged;
    damaged.write();
    stop();
    start();
    ASSERT_EQ(manager->Disconnect(), S_OK);
    ASSERT_EQ(manager->Unbind(), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(
        manager->Restore(
            1, stream_of(body().u32(1).u32(12).text(u"twelve").u32(0).u32(0).u32(0).u32(0).bytes).get()),
        S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_FALSE(damaged.exists(u"12\\Junk")) << "the damaged key's content went";
    EXPECT_TRUE(damaged.exists(u"abc"));
    stop();
    start();
    EXPECT_EQ(names(manager.get(), &network::CNetworkManager::EnumNetworks),
              std::vector<std::u16string>{u"twelve"});
}

// Registry writes and reads below the module key, for the store a test lays out by hand.
struct stored {
    std::u16string base = std::u16string(network::module_key_path) + u"\\";

    // Creates the key with any missing parents, so a test can write a deep path without preparing
    // the levels above. The path is relative to the module key.
    void value(const std::u16string& path, const std::u16string& name, DWORD type, const void* data,
               DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    void text(const std::u16string& path, const std::u16string& name, const std::u16string& data) {
        // A REG_SZ value is stored with its terminator: "east" takes (4 + 1) * 2 = 10 bytes.
        value(path, name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
    }
    // The REG_SZ text, or "(missing)".
    std::u16string text_of(const std::u16string& path, const std::u16string& name) const {
        WCHAR data[MAX_PATH] = {};
        // One character less than the buffer, which is zero-filled, so the text ends properly even
        // if the stored value has no terminator.
        DWORD size = sizeof data - sizeof(WCHAR);
        DWORD type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return u"(missing)";
        const LSTATUS status =
            RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        // A missing key, a missing value, a value of another type and one too long for the buffer
        // give the same answer. A test can thus compare the result directly, without a separate
        // check for existence.
        return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(data) : u"(missing)";
    }
};

// Inside network 12, which loads: a site key and a group key without "Name", a site key of a group without
// "Name", and on the network and on one of its sites an object property of a class this run cannot create
// and a link whose text is no moniker. Every save writes them back as stored: after a restart, a restore, a
// rollback and a saved restore of a tree without the network; a site that moves takes its own along; a
// restored site of a kept key's number and a restored property of a kept one's GUID write their own.
TEST_F(network_service, keys_and_properties_inside_a_network_that_did_not_load_stay_through_its_saves) {
    // The store is laid out while the service is down, so that the start below loads it and no
    // running tree saves over it.
    stop();
    stored store;
    // Three GUIDs for three forms of property: an object whose class cannot be created, a link
    // whose text does not parse, and a plain value, which does load and must stay as well.
    const std::u16string object = u"{A1B2C3D4-0000-4000-8000-000000000001}";
    const std::u16string link = u"{A1B2C3D4-0000-4000-8000-000000000004}";
    const std::u16string value = u"{A1B2C3D4-0000-4000-8000-000000000002}";
    const BYTE bytes[] = {7, 8};
    store.text(u"12", u"Name", u"east");
    store.text(u"12\\Sites\\35", u"Name", u"alive");
    store.text(u"12\\Groups\\56", u"Name", u"team");
    for (const std::u16string owner : {u"12", u"12\\Sites\\35"}) {
        // The value under "Properties" names the form of the property. An object's own state lies
        // in a sub-key named by the GUID; for links and plain values the content lies under
        // "Data".
        store.text(owner + u"\\Properties", object, u"object:{A1B2C3D4-0000-4000-8000-0000000000FF}");
        store.text(owner + u"\\Properties\\" + object, u"State", u"kept");
        store.text(owner + u"\\Properties", link, u"link");
        store.text(owner + u"\\Properties\\Data", link, u"no moniker at all");
        store.text(owner + u"\\Properties", value, u"value");
        store.value(owner + u"\\Properties\\Data", value, REG_BINARY, bytes, sizeof bytes);
    }
    // One key for each place where a child can fail to load: a site of the network, a group, and a
    // site inside a group that itself loads. "Note" and "Deeper" stand for content the service
    // does not know.
    const std::u16string unloaded[] = {u"12\\Sites\\34", u"12\\Groups\\57", u"12\\Groups\\56\\Sites\\78"};
    for (const std::u16string& key : unloaded) {
        store.text(key, u"Note", u"kept");
        store.text(key + u"\\Deeper", u"Note", u"kept");
    }
    start();
    // all_kept captures this by reference, so changing it after the move makes the same checks
    // look in the site's new place.
    std::u16string site_key = u"12\\Sites\\35";
    // Checks the whole store layout by hand after each step: the three keys with their sub-keys,
    // the properties of both owners, and the names of the objects that did load.
    auto all_kept = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const std::u16string& key : unloaded) {
            EXPECT_EQ(store.text_of(key, u"Note"), u"kept");
            EXPECT_EQ(store.text_of(key + u"\\Deeper", u"Note"), u"kept");
        }
        for (const std::u16string& owner : {std::u16string(u"12"), site_key}) {
            EXPECT_EQ(store.text_of(owner + u"\\Properties", object),
                      u"object:{A1B2C3D4-0000-4000-8000-0000000000FF}");
            EXPECT_EQ(store.text_of(owner + u"\\Properties\\" + object, u"State"), u"kept");
            EXPECT_EQ(store.text_of(owner + u"\\Properties", link), u"link");
            EXPECT_EQ(store.text_of(owner + u"\\Properties\\Data", link), u"no moniker at all");
            EXPECT_EQ(store.text_of(owner + u"\\Properties", value), u"value");
        }
        EXPECT_EQ(store.text_of(u"12", u"Name"), u"east");
        EXPECT_EQ(store.text_of(site_key, u"Name"), u"alive");
        EXPECT_EQ(store.text_of(u"12\\Groups\\56", u"Name"), u"team");
    };
    restart();
    all_kept("a restart");
    com_ptr<IStream> stream = new_stream();
    ASSERT_EQ(manager->Backup(1, stream.get()), S_OK);
    const std::vector<BYTE> backup = stream_bytes(stream.get());
    // One byte short, so the restore fails at the very end, when nearly the whole tree has been
    // read.
    const std::vector<BYTE> damaged(backup.begin(), backup.end() - 1);
    const std::vector<BYTE> empty_tree = body().u32(0).bytes;

    // A stream restored before the real backup, and whether that restore is meant to succeed and
    // be saved. A step that does not save must fail.
    struct step {
        const std::vector<BYTE>* stream;
        bool saves;
    };
    struct {
        const char* name;
        std::vector<step> before;
    } cases[] = {
        {"a restore", {}},
        {"a rollback", {{&damaged, false}}},
        {"a saved restore without the network first", {{&empty_tree, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(manager->Disconnect(), S_OK);
        ASSERT_EQ(manager->Unbind(), S_OK);
        for (const step& before : c.before) {
            ASSERT_EQ(manager->Unload(), S_OK);
            const HRESULT hr = manager->Restore(1, stream_of(*before.stream).get());
            if (before.saves) {
                ASSERT_EQ(hr, S_OK);
                ASSERT_EQ(manager->Save(), S_OK);
            } else {
                EXPECT_NE(hr, S_OK);
            }
        }
        // Same sequence in all cases: unload whatever the steps before left, restore the full
        // backup and save it.
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Restore(1, stream_of(backup).get()), S_OK);
        ASSERT_EQ(manager->Save(), S_OK);
        // Checked twice: directly after the save, and again after a restart, which loads the
        // result and saves it on its way down.
        all_kept("the save after the restore");
        com_ptr<IBindCtx> context;
        CreateBindCtx(0, context.put());
        ASSERT_EQ(manager->Bind(context.get()), S_OK);
        ASSERT_EQ(manager->Connect(), S_OK);
        restart();
        all_kept("the next start's save");
    }

    com_ptr<IUnknown> site;
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_SITE, 35, IID_IUnknown, site.put_void()), S_OK);
    com_ptr<IContainer> group;
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_GROUP, 56, IID_IContainer, group.put_void()),
              S_OK);
    // The move is checked without a call to Save in between, so Insert has to bring the store up
    // to date itself. The site's properties that did not load travel with it, and nothing with its
    // name remains at the old path.
    ASSERT_EQ(group->Insert(site.get()), S_OK);
    site_key = u"12\\Groups\\56\\Sites\\35";
    all_kept("a move");
    EXPECT_EQ(store.text_of(u"12\\Sites\\35", u"Name"), u"(missing)");
    site.reset();
    group.reset();
    restart();
    all_kept("a move and a restart");

    // Network 12 restored with a site 34 and a value of the object property's GUID: theirs are written.
    ASSERT_EQ(manager->Disconnect(), S_OK);
    ASSERT_EQ(manager->Unbind(), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    // The body in stream order: one network, 12 "east", no groups, one site 34 "new", then the
    // network's own property. That property has the GUID A1B2C3D4-0000-4000-8000-000000000001,
    // written field by field with the last eight bytes in order, then 1 for a plain value, a
    // length of 1 and the byte 9.
    const std::vector<BYTE> replacing = body()
                                            .u32(1)
                                            .u32(12)
                                            .text(u"east")
                                            .u32(0)
                                            .u32(1)
                                            .u32(34)
                                            .text(u"new")
                                            .u32(0)
                                            .u32(0) // site 34: no items, no properties
                                            .u32(0)
                                            .u32(1) // the network: no items, one property
                                            .u32(0xA1B2C3D4)
                                            .u16(0)
                                            .u16(0x4000)
                                            .u8(0x80)
                                            .u8(0)
                                            .u8(0)
                                            .u8(0)
                                            .u8(0)
                                            .u8(0)
                                            .u8(0)
                                            .u8(1)
                                            .u8(1)
                                            .u32(1)
                                            .u8(9)
                                            .bytes;
    ASSERT_EQ(manager->Restore(1, stream_of(replacing).get()), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    // Replacement is exact. Site 34 and the object property lose their kept content because
    // something new has their place. The link's GUID and group 57 are not in the stream, so their
    // kept content is written back.
    EXPECT_EQ(store.text_of(u"12\\Sites\\34", u"Name"), u"new");
    EXPECT_EQ(store.text_of(u"12\\Sites\\34", u"Note"), u"(missing)");
    EXPECT_EQ(store.text_of(u"12\\Properties", object), u"value");
    EXPECT_EQ(store.text_of(u"12\\Properties\\" + object, u"State"), u"(missing)");
    EXPECT_EQ(store.text_of(u"12\\Properties", link), u"link");
    EXPECT_EQ(store.text_of(u"12\\Groups\\57", u"Note"), u"kept");
    // Brings the manager back up, undoing the Disconnect and Unbind above, so the test ends in the
    // state it found after the start.
    com_ptr<IBindCtx> context;
    CreateBindCtx(0, context.put());
    ASSERT_EQ(manager->Bind(context.get()), S_OK);
    ASSERT_EQ(manager->Connect(), S_OK);
}

// An object of the tree that takes a kept key's or property's place owns it from then on: once it has gone
// again, a save does not bring the kept one back.
TEST_F(network_service, what_takes_a_kept_place_owns_it_from_then_on) {
    stop();
    stored store;
    const std::u16string object = u"{A1B2C3D4-0000-4000-8000-000000000001}";
    // The same GUID as the text above, needed in binary form for the property calls.
    constexpr GUID object_id = {0xA1B2C3D4, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
    const BYTE bytes[] = {7};
    store.text(u"12", u"Name", u"east");
    store.text(u"12\\Properties", object, u"object:{A1B2C3D4-0000-4000-8000-0000000000FF}");
    store.text(u"12\\Properties\\" + object, u"State", u"kept");
    store.value(u"12\\Properties\\Data", u"unused", REG_BINARY, bytes, sizeof bytes);
    store.text(u"12\\Sites\\34", u"Note", u"kept");
    start();

    // A property made and removed again in the kept one's place.
    com_ptr<IProperties> properties;
    ASSERT_EQ(
        manager->BindNetworkObject(NETWORK_OBJECT_TYPE_NETWORK, 12, IID_IProperties, properties.put_void()),
        S_OK);
    // The new property takes the kept one's GUID, which ends the claim of the kept content.
    // Removing it again must leave the place empty, so both the entry and its "State" sub-key are
    // missing after the save.
    ASSERT_EQ(properties->CreateObject(object_id, network::CLSID_StringTableProperty), S_OK);
    ASSERT_EQ(properties->RemoveProperty(object_id), S_OK);
    properties.reset();
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(store.text_of(u"12\\Properties", object), u"(missing)");
    EXPECT_EQ(store.text_of(u"12\\Properties\\" + object, u"State"), u"(missing)");

    // Site 34 restored into a group, moved into the network where its number's key was kept, and back.
    ASSERT_EQ(manager->Disconnect(), S_OK);
    ASSERT_EQ(manager->Unbind(), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    // Site 34 comes back inside group 56, so its key is "12\Groups\56\Sites\34". The kept key of
    // the same number at "12\Sites\34" is a different place.
    const std::vector<BYTE> tree = body()
                                       .u32(1)
                                       .u32(12)
                                       .text(u"east")
                                       .u32(1) // one group
                                       .u32(56)
                                       .text(u"team")
                                       .u32(0)
                                       .u32(0)
                                       .u32(1) // with site 34
                                       .u32(34)
                                       .text(u"moving")
                                       .u32(0)
                                       .u32(0)
                                       .u32(0) // no sites of its own, no items, no properties
                                       .u32(0)
                                       .u32(0)
                                       .bytes;
    ASSERT_EQ(manager->Restore(1, stream_of(tree).get()), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    // Sharing a number is not enough to replace a kept key: the restored site is stored below the
    // group, so the network's kept key is still there.
    EXPECT_EQ(store.text_of(u"12\\Sites\\34", u"Note"), u"kept");
    com_ptr<IUnknown> site;
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_SITE, 34, IID_IUnknown, site.put_void()), S_OK);
    com_ptr<IContainer> network, group;
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_NETWORK, 12, IID_IContainer, network.put_void()),
              S_OK);
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_GROUP, 56, IID_IContainer, group.put_void()),
              S_OK);
    // Moving the site into the network puts it on the kept key's path for a moment. Moving it back
    // empties the path again, and the kept content must not return there, neither its "Note" nor a
    // leftover "Name".
    ASSERT_EQ(network->Insert(site.get()), S_OK);
    ASSERT_EQ(group->Insert(site.get()), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(store.text_of(u"12\\Sites\\34", u"Note"), u"(missing)");
    EXPECT_EQ(store.text_of(u"12\\Sites\\34", u"Name"), u"(missing)");
    EXPECT_EQ(store.text_of(u"12\\Groups\\56\\Sites\\34", u"Name"), u"moving");
    com_ptr<IBindCtx> context;
    CreateBindCtx(0, context.put());
    ASSERT_EQ(manager->Bind(context.get()), S_OK);
    ASSERT_EQ(manager->Connect(), S_OK);
}

// The process's draws start with 41: a new network, group or site does not take the number of a stored key
// of its kind that did not load, whose place its own key would take.
TEST_F(network_service, new_objects_do_not_draw_the_numbers_of_keys_that_did_not_load) {
    stop();
    stored store;
    store.text(u"12", u"Name", u"east");
    // Number 41, the first draw from seed 1, is occupied once per kind by a key without a "Name".
    // Network 12 loads and gives the new group and site a parent.
    const std::u16string unloaded[] = {u"41", u"12\\Groups\\41", u"12\\Sites\\41"};
    for (const std::u16string& key : unloaded)
        store.text(key, u"Note", u"kept");
    start();
    com_ptr<INetwork> east;
    ASSERT_EQ(manager->BindNetworkObject(NETWORK_OBJECT_TYPE_NETWORK, 12, IID_INetwork, east.put_void()),
              S_OK);
    // Returns the moniker's display name, which holds both kind and number, such as
    // "network:site,18467". An object without a moniker gives a text that no expectation matches.
    auto number_of = [](IUnknown* object) {
        com_ptr<IMonikerSource> source;
        object->QueryInterface(IID_IMonikerSource, source.put_void());
        com_ptr<IMoniker> moniker;
        if (!source || FAILED(source->GetMoniker(moniker.put())) || !moniker)
            return std::u16string(u"(no moniker)");
        com_ptr<IBindCtx> context;
        CreateBindCtx(0, context.put());
        LPOLESTR name = nullptr;
        moniker->GetDisplayName(context.get(), nullptr, &name);
        std::u16string text = name ? name : u"";
        CoTaskMemFree(name);
        return text;
    };
    std::vector<std::u16string> made;
    // Seeding before each creation makes every one of them start at 41. That number is passed over
    // for the stored key, and the next draw, 18467, is taken. All three can have 18467 because the
    // kinds do not share their numbers.
    krx::seed_binding_numbers(1);
    made.push_back(number_of(create_network(u"new").get()));
    krx::seed_binding_numbers(1);
    made.push_back(number_of(create_group(east.get(), u"new").get()));
    krx::seed_binding_numbers(1);
    made.push_back(number_of(create_site(east.get(), u"new").get()));
    // Puts the generator back to its starting point, so later draws on this thread do not depend
    // on how many this test made.
    krx::seed_binding_numbers(1);
    EXPECT_EQ(made, (std::vector<std::u16string>{u"network:network,18467", u"network:group,18467",
                                                 u"network:site,18467"}));
    // Had a new object taken 41, this save would have written its key over the kept one and the
    // "Note" would be lost.
    ASSERT_EQ(manager->Save(), S_OK);
    for (const std::u16string& key : unloaded)
        EXPECT_EQ(store.text_of(key, u"Note"), u"kept") << std::string(key.begin(), key.end());
}

// Pins down both stored forms of the same small tree. A change to either makes this test fail even
// if the service can still read back what it wrote.
TEST_F(network_service, a_small_tree_has_its_exact_backup_body_and_registry_layout) {
    auto item = fake_item::make(u"x");
    constexpr GUID hub = PROPERTY_SiteHub;
    std::thread([&] {
        com_ptr<INetwork> network = create_network(u"N");       // 41
        com_ptr<ISite> site = create_site(network.get(), u"S"); // 18467
        EXPECT_EQ(site->AddItem(item->unknown()), S_OK);
        com_ptr<IProperties> bag;
        site->QueryInterface(IID_IProperties, bag.put_void());
        // A value of no bytes still gets a valid pointer; the size of 0 is what makes it empty.
        BYTE none = 0;
        EXPECT_EQ(bag->SetValue(hub, 0, &none), S_OK);
    }).join();
    com_ptr<IStream> stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    body expected;
    // One network, 41 "N", with no groups and one site; the site is 18467 "S" with one item,
    // stored as its moniker's text, and one property.
    expected.u32(1).u32(41).text(u"N").u32(0).u32(1).u32(18467).text(u"S").u32(1).text(u"item:x").u32(1);
    const auto* guid_bytes = reinterpret_cast<const BYTE*>(&hub);
    // The GUID is appended as it lies in memory, 16 bytes with its first three fields low byte
    // first, which is how the stream holds it.
    expected.bytes.insert(expected.bytes.end(), guid_bytes, guid_bytes + 16);
    // The 1 marks a plain value and the first zero is its length. The last two zeros belong to the
    // network, which has no items and no properties of its own; they follow the sites because the
    // children are written first.
    expected.u8(1).u32(0).u32(0).u32(0);
    EXPECT_EQ(stream_bytes(stream.get()), expected.bytes);

    ASSERT_EQ(manager->Save(), S_OK);
    // One row per stored value. Keys are nested by number, items are named by their index, and a
    // property has two entries: its form under "Properties" and its bytes under "Data".
    struct value_row {
        const char16_t* key;
        const char16_t* name;
        DWORD type;
        std::u16string text;
    } rows[] = {
        {u"41", u"Name", REG_SZ, u"N"},
        {u"41\\Sites\\18467", u"Name", REG_SZ, u"S"},
        {u"41\\Sites\\18467\\Items", u"0", REG_SZ, u"item:x"},
        {u"41\\Sites\\18467\\Properties", PROPERTY_SiteHub_text, REG_SZ, u"value"},
        {u"41\\Sites\\18467\\Properties\\Data", PROPERTY_SiteHub_text, REG_BINARY, u""},
    };
    for (const value_row& r : rows) {
        std::u16string path = std::u16string(network::module_key_path) + u"\\" + r.key;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
            << std::string(path.begin(), path.end());
        // Zero-filled, so a short text read into it is terminated.
        WCHAR data[64] = {};
        DWORD type = 0;
        DWORD size = sizeof data;
        EXPECT_EQ(RegQueryValueExW(key, r.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(type, r.type);
        if (type == REG_SZ) {
            EXPECT_EQ(std::u16string(data), r.text);
        } else {
            // The empty property is stored as a binary value of size 0, not left out, which is how
            // it can be told from a missing one.
            EXPECT_EQ(size, 0u);
        }
    }
}

} // namespace
} // namespace network_test
