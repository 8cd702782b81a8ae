// The operations over in-process stand-ins of the server's objects: what each collects and in which
// order, the status records' rules, the policy overlay, the switch requests and the string table's
// answers, and the frame's faults.
#include "lom_ws.h"
#include "objects.h"
#include "stand_ins.h"

#include <krx/platform/root.h>

#include <gtest/gtest.h>
#include <Network/network.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace lom_stand_ins;

// The two site properties the tests set: the hub property holds one byte, the position property
// the 12 bytes that position_bytes lays out.
constexpr GUID hub_property = PROPERTY_SiteHub;
constexpr GUID position_property = PROPERTY_SitePosition;

// Latitude goes into bytes 0 to 3 and longitude into bytes 4 to 7, both in the machine's own byte
// order. The vector starts zeroed, so the last four bytes stay 0. The network listing test expects
// both numbers back unchanged from the status record.
std::vector<BYTE> position_bytes(std::int32_t latitude, std::int32_t longitude) {
    std::vector<BYTE> bytes(12);
    std::memcpy(bytes.data(), &latitude, 4);
    std::memcpy(bytes.data() + 4, &longitude, 4);
    return bytes;
}

// Keeps the order and any repeats of the listing, so comparing the result with a literal vector
// checks the order of the walk and the number of times an entity is listed, not just which ones
// are there.
std::vector<std::string> ids(const std::vector<data__named_entity>& entities) {
    std::vector<std::string> out;
    for (const auto& e : entities)
        out.push_back(e.id);
    return out;
}

// Each test builds its own tree of objects in m_objects and calls the service operations directly,
// with no transport between. The operations reach the tree through the pointer given to
// lom::set_server_objects, so a test that installs another access object must put m_objects back.
class lom_operations : public ::testing::Test {
protected:
    void SetUp() override {
        // The path ends in a slash because it is used as a plain prefix: the log test appends
        // "data/Lom/lom-ws-log.txt" straight to lom::install_path().
        const std::string root = std::filesystem::absolute(krx::platform::krx_root()).string() + "/";
        lom::set_install_path(root);
        lom::set_server_objects(&m_objects);
        m_soap = soap_new1(SOAP_C_UTFSTRING);
        m_manager = network_manager::make();
        // The manager is registered under its fixed id, as the operations look it up by that id.
        // The out-of-band manager is left to the tests that need it, since enum-modulators is also
        // tested without it.
        m_objects.add(lom::network_manager_id, m_manager.get());
    }
    void TearDown() override {
        // gSOAP's order of release: first the C++ objects the context owns, then its other data,
        // then the context itself. Records made with soap_new_ functions on m_soap go here, so
        // tests don't delete them.
        soap_destroy(m_soap);
        soap_end(m_soap);
        soap_free(m_soap);
        // m_objects is destroyed with the fixture, so the pointer to it must not outlive the test.
        lom::set_server_objects(nullptr);
    }

    template <class T>
    com_ptr<T> add(const std::string& id, com_ptr<T> object) {
        // The tree holds a reference of its own beside the one returned. Tests that count
        // references rely on this: an object added and kept in a variable stands at 2. The caller
        // may go on changing the object after it is registered, as both pointers lead to the same
        // one.
        m_objects.add(id, object->unknown());
        return object;
    }
    // A site without the hub property and a site whose byte is 0 both count as remotes; the tests
    // use 1 and 2 for hubs. With -1 the property is not set at all, which is a different path from
    // a zero byte.
    com_ptr<site> add_site(const std::string& id, int hub_byte /* -1: no property */) {
        auto s = add(id, site::make());
        if (hub_byte >= 0)
            s->set_value(hub_property, {static_cast<BYTE>(hub_byte)});
        return s;
    }
    // Fills the state from which a remote's status record is made. Status and kind choose the
    // switch_status text, rate becomes bit_rate, and bandwidth and centre give the slot: centre
    // 100 with bandwidth 3 gives 99 to 101.
    com_ptr<onchannel> in_band(LONG status, LONG kind, LONG rate, LONG bandwidth, LONGLONG centre) {
        auto extension = onchannel::make();
        extension->state.Status = status;
        extension->state.Type = kind;
        extension->state.BitRate = rate;
        extension->state.Bandwidth = bandwidth;
        extension->state.Frequency = centre;
        return extension;
    }
    // soap_faultstring gives the address of the context's fault text, so the outer and the inner
    // pointer are both checked, and no text reads as an empty string. The text belongs to the
    // context; the copy returned here outlasts it.
    std::string fault() const {
        const char** text = soap_faultstring(m_soap);
        return text && *text ? *text : "";
    }

    // Declared before m_manager, so it is destroyed after it: members go in reverse order of
    // declaration.
    stand_in_objects m_objects;
    struct soap* m_soap = nullptr;
    com_ptr<network_manager> m_manager;
};

// The managers' fixed ids are written from their class ids: each digit in place, as the display name of a
// class moniker writes it.
TEST(lom_fixed_ids, name_each_manager_by_its_class_id_as_the_server_writes_it) {
    const std::pair<const char*, const GUID*> rows[] = {
        {lom::network_manager_id, &CLSID_NetworkManager},
        {lom::offchannel_manager_id, &CLSID_OffchannelManager},
    };
    for (auto& [id, clsid] : rows) {
        // A GUID in registry form is 38 characters with its braces, and the terminating null makes
        // 39. StringFromGUID2 counts the null in its result, so the comparison below takes text up
        // to text + 38 and leaves it out.
        OLECHAR text[39];
        ASSERT_EQ(StringFromGUID2(*clsid, text, 39), 39);
        EXPECT_EQ(std::string(id), "ryn://," + std::string(text, text + 38));
    }
}

// The network holds zero, hub and bare, then the group g with grouped and zero. The walk takes the
// network's own sites before those of its groups, and the hub byte splits them: hub and grouped on
// one side; zero, bare and zero on the other.
TEST_F(lom_operations, network_listings_take_sites_then_groups_and_tell_hubs_by_their_byte) {
    auto net = add("net", network::make());
    m_manager->networks = {com_ptr<IUnknown>(net->unknown())};
    auto hub = add_site("hub", 1);
    // Only this hub gets a position, so the status listing shows both cases: a filled position for
    // hub and a null pointer for grouped.
    hub->set_value(position_property, position_bytes(-5000000, 7000000));
    hub->alarms = 3;
    auto zero = add_site("zero", 0);
    auto bare = add_site("bare", -1);
    auto grouped = add_site("grouped", 2);
    auto g = add("g", group::make());
    // zero is also put into the network's own sites below, which gives the repeated entry in the
    // list of remotes.
    g->sites = {com_ptr<IUnknown>(grouped->unknown()), com_ptr<IUnknown>(zero->unknown())};
    net->sites = {com_ptr<IUnknown>(zero->unknown()), com_ptr<IUnknown>(hub->unknown()),
                  com_ptr<IUnknown>(bare->unknown())};
    net->groups = {com_ptr<IUnknown>(g->unknown())};
    auto sat = add("sat", satellite::make());
    // The items hold a site beside the satellite. The satellite listing passes over the site, and
    // the site listings do not read items: bare appears once among the remotes, from sites.
    net->items = {com_ptr<IUnknown>(bare->unknown()), com_ptr<IUnknown>(sat->unknown())};

    data__named_entities networks;
    ASSERT_EQ(__code__enum_networks(m_soap, nullptr, networks), SOAP_OK) << fault();
    ASSERT_EQ(networks.named_entity.size(), 1u);
    EXPECT_EQ(networks.named_entity[0].id, "net");
    EXPECT_EQ(networks.named_entity[0].name, "name of net");

    data__named_entities hubs, remotes, satellites;
    ASSERT_EQ(__code__enum_hubs(m_soap, "net", hubs), SOAP_OK) << fault();
    EXPECT_EQ(ids(hubs.named_entity), (std::vector<std::string>{"hub", "grouped"}));
    ASSERT_EQ(__code__enum_remotes(m_soap, "net", remotes), SOAP_OK) << fault();
    // A site in the network and in a group is listed once per place.
    EXPECT_EQ(ids(remotes.named_entity), (std::vector<std::string>{"zero", "bare", "zero"}));
    ASSERT_EQ(__code__enum_satellites(m_soap, "net", satellites), SOAP_OK) << fault();
    EXPECT_EQ(ids(satellites.named_entity), (std::vector<std::string>{"sat"}));

    data__sites_status statuses;
    // Taken just before the call, so the check below measures what this one listing adds, whatever
    // the listings above have counted. Two hubs and one more batch means the names are not asked
    // one by one.
    const int batches = m_objects.name_batches;
    ASSERT_EQ(__code__enum_hubs_status(m_soap, "net", statuses), SOAP_OK) << fault();
    // The answer's names were asked at once.
    EXPECT_EQ(m_objects.name_batches, batches + 1);
    EXPECT_EQ(statuses.sites[1].name, "name of grouped");
    ASSERT_EQ(statuses.sites.size(), 2u);
    EXPECT_EQ(statuses.sites[0].alarms, 3);
    ASSERT_NE(statuses.sites[0].position, nullptr);
    EXPECT_EQ(statuses.sites[0].position->latitude, -5000000);
    EXPECT_EQ(statuses.sites[0].position->longitude, 7000000);
    EXPECT_EQ(statuses.sites[1].position, nullptr);
    EXPECT_EQ(statuses.sites[1].ip_subnet, nullptr);

    // query-hub-status of a remote: the empty record; query-remote-status of a hub: its record.
    data__site_status empty;
    // Sets the members to their defaults before the call. The operation answers SOAP_OK for a
    // remote without filling the record, so the empty id and name seen below are these defaults or
    // the operation's own.
    empty.soap_default(m_soap);
    ASSERT_EQ(__code__query_hub_status(m_soap, "zero", empty), SOAP_OK) << fault();
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.name, "");
    data__remote_status of_hub;
    of_hub.soap_default(m_soap);
    ASSERT_EQ(__code__query_remote_status(m_soap, "hub", of_hub), SOAP_OK) << fault();
    EXPECT_EQ(of_hub.id, "hub");
    EXPECT_EQ(of_hub.alarms, 3);

    // A site that does not answer IProperties fails the whole list.
    auto stranger = add("stranger", group::make());
    // The group is walked after the network's sites and the stranger is its last member, so hub
    // and grouped come before it in the walk. The call still ends in a fault, not in a shorter
    // list.
    g->sites.push_back(com_ptr<IUnknown>(stranger->unknown()));
    data__named_entities failed;
    EXPECT_EQ(__code__enum_hubs(m_soap, "net", failed), SOAP_FAULT);
    EXPECT_FALSE(fault().empty());
}

// Items are read in order and later ones overwrite what earlier ones gave, but field by field: a
// subnet sets ip_subnet, its in-band extension sets the state, the slot and the demodulator, and
// an antenna sets the satellite. A record can therefore mix values of several items.
TEST_F(lom_operations, remote_status_takes_the_last_subnet_and_antenna) {
    auto remote = add_site("remote", 0);
    auto sat = add("sat", satellite::make());
    auto dish = add("dish", antenna::make());
    // The satellite in the record comes from the antenna's parent; the satellite is not among the
    // site's own items.
    dish->parent = com_ptr<ISatellite>(sat.get());
    auto first = add("first", subnet::make(0x0A010200u, 0xFFFFFF00u, in_band(2, 0, 64000, 3, 100)));
    auto plain = add("plain", subnet::make(0xC0A80000u, 0xFFFF0000u, com_ptr<onchannel>()));
    auto demod = add("d1", demodulator::make());
    // Values chosen for the edges: state 4 with kind 6 has no text, and a negative bandwidth turns
    // the slot round. Half of -5 is -2, so the base is 1000 + 2 = 1002 and the top 1000 - 2 = 998.
    auto last_extension = in_band(4, 6, 128000, -5, 1000);
    last_extension->state_demodulator = com_ptr<IKwsDemodulator>(demod.get());
    auto last = add("last", subnet::make(0xAC100000u, 0u, last_extension));
    // The order is what is tested. plain comes after first, so it sets the ip-subnet; it has no
    // extension, so the switch status, bit rate and slot still come from first.
    remote->items = {com_ptr<IUnknown>(first->unknown()), com_ptr<IUnknown>(dish->unknown()),
                     com_ptr<IUnknown>(plain->unknown())};

    data__remote_status record;
    record.soap_default(m_soap);
    ASSERT_EQ(__code__query_remote_status(m_soap, "remote", record), SOAP_OK) << fault();
    ASSERT_NE(record.ip_subnet, nullptr);
    // The subnet without the in-band extension still gives the ip-subnet; the first one's state stays.
    EXPECT_EQ(*record.ip_subnet, "192.168.0.0/16");
    EXPECT_EQ(record.switch_status, "home");
    EXPECT_EQ(record.bit_rate, 64000u);
    ASSERT_NE(record.slot, nullptr);
    EXPECT_EQ(record.slot->base, 99u); // half of 3 is 1
    EXPECT_EQ(record.slot->top, 101u);
    ASSERT_NE(record.satellite, nullptr);
    EXPECT_EQ(record.satellite->id, "sat");
    // The extension of first names no demodulator, so the pointer stays null until last, whose
    // extension names d1, joins the items.
    EXPECT_EQ(record.allocated_demod, nullptr);

    // Now the last subnet does have an extension, so both the ip-subnet and the in-band state come
    // from it. Its mask of 0 is written as /0. The satellite stays, as no antenna follows dish.
    remote->items.push_back(com_ptr<IUnknown>(last->unknown()));
    data__remote_status later;
    later.soap_default(m_soap);
    ASSERT_EQ(__code__query_remote_status(m_soap, "remote", later), SOAP_OK) << fault();
    EXPECT_EQ(*later.ip_subnet, "172.16.0.0/0");
    EXPECT_EQ(later.switch_status, "");
    EXPECT_EQ(later.bit_rate, 128000u);
    EXPECT_EQ(later.slot->base, 1002u); // -5 / 2 rounds toward zero: -2
    EXPECT_EQ(later.slot->top, 998u);
    ASSERT_NE(later.allocated_demod, nullptr);
    EXPECT_EQ(later.allocated_demod->id, "d1");
    EXPECT_EQ(later.allocated_demod->name, "name of d1");
    EXPECT_EQ(later.satellite->name, "name of sat");
    EXPECT_EQ(later.name, "name of remote");
}

// States 0 to 3 are tried with one kind each and give a fixed text. In state 4 the kind from 0 to
// 5 chooses the text. A kind outside that range, or a state outside 0 to 4, gives an empty text
// and not a fault.
TEST_F(lom_operations, switch_status_texts_by_state_and_kind) {
    auto remote = add_site("remote", 0);
    auto extension = in_band(0, 0, 0, 0, 0);
    auto item = add("subnet", subnet::make(0x0A000000u, 0xFF000000u, extension));
    remote->items = {com_ptr<IUnknown>(item->unknown())};
    const struct {
        LONG status, kind;
        const char* text;
    } cases[] = {{0, 3, "unknown"},   {1, 0, "failed"},    {2, 5, "home"},   {3, 1, "busy"},
                 {4, 0, "unknown"},   {4, 1, "none"},      {4, 2, "manual"}, {4, 3, "automatic"},
                 {4, 4, "scheduled"}, {4, 5, "satellite"}, {4, 6, ""},       {4, -1, ""},
                 {5, 1, ""},          {-1, 2, ""}};
    for (const auto& c : cases) {
        // The subnet was made with this same extension, so changing its state here changes what
        // the next query reads. One site serves all the rows.
        extension->state.Status = c.status;
        extension->state.Type = c.kind;
        data__remote_status record;
        record.soap_default(m_soap);
        ASSERT_EQ(__code__query_remote_status(m_soap, "remote", record), SOAP_OK) << fault();
        EXPECT_EQ(record.switch_status, c.text) << c.status << " " << c.kind;
        EXPECT_EQ(*record.ip_subnet, "10.0.0.0/8");
    }
}

// Checks the shared walk, lom::for_each_in, by itself. A visitor that returns true stops it, and
// the walk returns true when it was stopped and false when it came to the end.
TEST_F(lom_operations, enumerators_are_read_32_items_a_time_and_a_visitor_may_stop_inside_a_batch) {
    std::vector<com_ptr<IUnknown>> items;
    for (int i = 0; i < 70; ++i)
        items.push_back(com_ptr<IUnknown>(add_site("s" + std::to_string(i), 0)->unknown()));
    auto* all = new enumerator(items);
    int seen = 0;
    // The comma expression counts the item and then returns false, so the walk goes on to the end.
    // 70 items come as 32, 32 and 6; the short third batch ends the walk, with no fourth request.
    EXPECT_FALSE(lom::for_each_in(all, [&](IUnknown*) { return ++seen, false; }));
    EXPECT_EQ(seen, 70);
    EXPECT_EQ(all->asked, (std::vector<ULONG>{32, 32, 32}));
    all->Release();

    auto* stopped = new enumerator(items);
    seen = 0;
    // The 40th item is the 8th of the second batch, as 32 + 8 = 40. The walk makes two calls, and
    // the 24 items fetched but not visited must still be released, which the loop below checks.
    EXPECT_TRUE(lom::for_each_in(stopped, [&](IUnknown*) { return ++seen == 40; }));
    EXPECT_EQ(seen, 40);
    EXPECT_EQ(stopped->calls, 2);
    stopped->Release();
    // Every reference of the batch was given back.
    for (const auto& item : items) {
        // COM has no call that reads a reference count, so one reference is added and the result
        // of giving it back is taken. The 2 that remain are the items vector's and the tree's; a
        // reference kept by a walk would make it 3.
        item->AddRef();
        EXPECT_EQ(item->Release(), 2u);
    }
}

// Devices are found through the site's antennas. Whether one is out of band is decided differently
// by kind: a modulator is looked up with the out-of-band manager, while a demodulator is told by
// the sort of device it is.
TEST_F(lom_operations, devices_of_a_site_antenna_by_antenna) {
    auto remote = add_site("remote", 0);
    auto dish = add("dish", antenna::make());
    auto m1 = add("m1", modulator::make());
    auto m2 = add("m2", modulator::make());
    auto d1 = add("d1", demodulator::make());
    auto d2 = add("d2", snmp_demodulator::make());
    dish->modulators = {com_ptr<IKwsModulator>(m1.get()), com_ptr<IKwsModulator>(m2.get())};
    dish->demodulators = {com_ptr<IKwsDemodulator>(d1.get()), com_ptr<IKwsDemodulator>(d2.get())};
    auto plain = add("plain", subnet::make(0x0A000000u, 0xFF000000u, com_ptr<onchannel>()));
    // plain is neither an antenna nor a device, and the listings pass over it on the way to dish.
    remote->items = {com_ptr<IUnknown>(plain->unknown()), com_ptr<IUnknown>(dish->unknown())};
    // Registered for m2 alone; the status listing reads it back as that device's alarms.
    m_objects.device_alarms["m2"] = 4;

    // Without the out-of-band manager enum-modulators fails for a site with an antenna.
    data__devices_id refused;
    EXPECT_EQ(__code__enum_modulators(m_soap, "remote", refused), SOAP_FAULT);
    EXPECT_TRUE(refused.devices.empty());

    auto manager = add(lom::offchannel_manager_id, offchannel_manager::make());
    // Only m2 is managed, so m2 is reported as out of band and m1 is not. d2 is not in this list
    // and is still reported as out of band below.
    manager->managed = {m2.get()};
    data__devices_id modulators, demodulators;
    ASSERT_EQ(__code__enum_modulators(m_soap, "remote", modulators), SOAP_OK) << fault();
    ASSERT_EQ(modulators.devices.size(), 2u);
    EXPECT_EQ(modulators.devices[0].id, "m1");
    EXPECT_FALSE(modulators.devices[0].out_of_band);
    EXPECT_TRUE(modulators.devices[1].out_of_band);
    ASSERT_EQ(__code__enum_demodulators(m_soap, "remote", demodulators), SOAP_OK) << fault();
    ASSERT_EQ(demodulators.devices.size(), 2u);
    EXPECT_FALSE(demodulators.devices[0].out_of_band);
    EXPECT_TRUE(demodulators.devices[1].out_of_band); // an SNMP-driven device

    data__devices_status statuses;
    ASSERT_EQ(__code__enum_modulators_status(m_soap, "remote", statuses), SOAP_OK) << fault();
    ASSERT_EQ(statuses.status_list.size(), 2u);
    EXPECT_EQ(statuses.status_list[1].name, "name of m2");
    EXPECT_EQ(statuses.status_list[1].alarms, 4);
    ASSERT_EQ(statuses.status_list[1].status_items.size(), 1u);
    EXPECT_EQ(statuses.status_list[1].status_items[0].name, "State");
    EXPECT_EQ(statuses.status_list[1].status_items[0].value, "ok m2");
    data__device_status one;
    one.soap_default(m_soap);
    ASSERT_EQ(__code__query_demodulator_status(m_soap, "d2", one), SOAP_OK) << fault();
    EXPECT_EQ(one.id, "d2");
    EXPECT_TRUE(one.out_of_band);
    // One ReadState per antenna and operation (the refused one failed before reading).
    EXPECT_EQ(dish->reads, 3);

    // A site whose modem is not bound yet gives a null item: left out of every listing.
    dish->modulators.emplace_back();
    dish->demodulators.emplace_back();
    data__devices_id unbound_modulators, unbound_demodulators;
    ASSERT_EQ(__code__enum_modulators(m_soap, "remote", unbound_modulators), SOAP_OK) << fault();
    EXPECT_EQ(unbound_modulators.devices.size(), 2u);
    ASSERT_EQ(__code__enum_demodulators(m_soap, "remote", unbound_demodulators), SOAP_OK) << fault();
    EXPECT_EQ(unbound_demodulators.devices.size(), 2u);
    data__devices_status unbound_statuses;
    ASSERT_EQ(__code__enum_modulators_status(m_soap, "remote", unbound_statuses), SOAP_OK) << fault();
    EXPECT_EQ(unbound_statuses.status_list.size(), 2u);

    // Pools of a satellite's transponders.
    auto sat = add("sat", satellite::make());
    auto ku = add("ku", transponder::make());
    // The pools are reached through the satellite's transponders and are listed in the order they
    // stand here, each with its two limits as base and top.
    ku->pools = {add("p1", pool::make(14000, 14020)), add("p2", pool::make(14030, 14040))};
    sat->transponders = {com_ptr<IUnknown>(ku->unknown())};
    data__bandwidth_pools pools;
    ASSERT_EQ(__code__enum_pools(m_soap, "sat", pools), SOAP_OK) << fault();
    ASSERT_EQ(pools.pools.size(), 2u);
    EXPECT_EQ(pools.pools[1].id, "p2");
    EXPECT_EQ(pools.pools[1].range->base, 14030u);
    EXPECT_EQ(pools.pools[1].range->top, 14040u);
}

// A write puts the request's fields over the policy the subnet already has. Fields for which the
// request has no place must come through unchanged, and a write that is refused must leave the
// stored policy as it was.
TEST_F(lom_operations, the_policy_overlay_keeps_the_other_fields_and_the_in_band_texts_are_faults) {
    auto remote = add_site("remote", 0);
    auto bare = add_site("bare", 0);
    auto extension = in_band(2, 0, 0, 0, 0);
    auto item = add("subnet", subnet::make(0x0A000000u, 0xFF000000u, extension));
    remote->items = {com_ptr<IUnknown>(item->unknown())};

    // bare has no subnet at all, and reading its policy succeeds with zeros. This is a different
    // case from a first subnet without the extension, which is a fault at the end of this test.
    data__onchannel_policy zeros;
    zeros.soap_default(m_soap);
    ASSERT_EQ(__code__read_onchannel_policy(m_soap, "bare", zeros), SOAP_OK) << fault();
    EXPECT_EQ(zeros.maximum, 0u);
    EXPECT_TRUE(zeros.appplication_policies.empty());

    data__onchannel_policy policy;
    policy.soap_default(m_soap);
    policy.excess = 1000;
    policy.minimum = 2000;
    policy.maximum = 3000;
    policy.enable_load = 1;
    policy.enable_scheduled = 0;
    policy.enable_application = 1;
    data__application_policy app;
    app.type = 0x105; // only the low 8 bits reach the record
    app.enable = 1;
    app.minimum = 10;
    app.maximum = 20;
    policy.appplication_policies = {app};
    _data__write_onchannel_policy_request request;
    request.soap_default(m_soap);
    request.site_id = "remote";
    // The request holds a pointer to the local policy, not a copy. The later change of the
    // application type reaches the next write without setting the request again, and policy must
    // live as long as request is used.
    request.policy = &policy;
    ASSERT_EQ(__code__write_onchannel_policy(m_soap, &request, nullptr), SOAP_OK) << fault();
    // The request sets none of EnableManual, Extra and Home. Finding their values still there
    // shows that the stored policy was read first and changed in place, instead of being built
    // afresh from the request.
    EXPECT_EQ(extension->policy.Policy.EnableManual, 1);
    ASSERT_EQ(extension->policy.Policy.Extra.Size, 2u);
    EXPECT_EQ(extension->policy.Policy.Extra.Data[1], 0xCD);
    EXPECT_EQ(extension->policy.Home.BitRate, 64000);
    EXPECT_EQ(extension->policy.Policy.EnablePelp, 1);

    data__onchannel_policy read;
    read.soap_default(m_soap);
    ASSERT_EQ(__code__read_onchannel_policy(m_soap, "remote", read), SOAP_OK) << fault();
    EXPECT_EQ(read.excess, 1000u);
    EXPECT_EQ(read.maximum, 3000u);
    EXPECT_EQ(read.enable_application, 1u);
    ASSERT_EQ(read.appplication_policies.size(), 1u);
    // 0x105 was written and its low 8 bits are 5.
    EXPECT_EQ(read.appplication_policies[0].type, 5u);
    EXPECT_EQ(read.appplication_policies[0].maximum, 20u);

    // A type of 256 is stored as 0, which the in-band service refuses with its text; nothing is stored.
    policy.appplication_policies[0].type = 256;
    EXPECT_EQ(__code__write_onchannel_policy(m_soap, &request, nullptr), SOAP_FAULT);
    EXPECT_EQ(fault(), "The application type must not be 0.");
    // Still the type from the first write: the refused one changed nothing.
    EXPECT_EQ(extension->policy.Policy.Applications[0].Type, 5);

    request.policy = nullptr;
    EXPECT_EQ(__code__write_onchannel_policy(m_soap, &request, nullptr), SOAP_FAULT);
    EXPECT_EQ(fault(), "The request holds no policy");

    // The first managed subnet decides: without the extension both policy operations fail.
    auto plain = add("plain", subnet::make(0x0B000000u, 0xFF000000u, com_ptr<onchannel>()));
    // The plain subnet goes in front and the one with the extension stays behind it as the second
    // item. The read still fails, so the policy operations do not look further for a subnet that
    // has the extension.
    remote->items.insert(remote->items.begin(), com_ptr<IUnknown>(plain->unknown()));
    data__onchannel_policy failed;
    failed.soap_default(m_soap);
    EXPECT_EQ(__code__read_onchannel_policy(m_soap, "remote", failed), SOAP_FAULT);
}

// The in-band switch walks the site's subnets in order and calls each one's extension. The
// out-of-band switch first binds every device that the request names and then makes a single call
// to the manager, so a bad id leaves nothing half done there.
TEST_F(lom_operations, switches_reach_every_in_band_subnet_and_the_out_of_band_manager) {
    auto remote = add_site("remote", 0);
    auto a = in_band(2, 0, 0, 0, 0);
    auto b = in_band(2, 0, 0, 0, 0);
    // The first subnet has no in-band extension and is passed over, unlike in the policy
    // operations, where it would be a fault. The switch reaches both a and b behind it.
    remote->items = {com_ptr<IUnknown>(add("plain", subnet::make(1, 0, com_ptr<onchannel>()))->unknown()),
                     com_ptr<IUnknown>(add("a", subnet::make(2, 0, a))->unknown()),
                     com_ptr<IUnknown>(add("b", subnet::make(3, 0, b))->unknown())};
    ASSERT_EQ(__code__execute_onchannel_switch(m_soap, "remote", 256000, nullptr), SOAP_OK) << fault();
    // A rate of 0 is a request like any other and reaches both subnets as 0.
    ASSERT_EQ(__code__execute_onchannel_switch(m_soap, "remote", 0, nullptr), SOAP_OK) << fault();
    EXPECT_EQ(a->switches, (std::vector<LONG>{256000, 0}));
    EXPECT_EQ(b->switches, (std::vector<LONG>{256000, 0}));
    EXPECT_EQ(a->extras, (std::vector<ULONG>{0}));
    // A failing subnet ends the walk; the ones before it stay switched.
    a->failing = true;
    EXPECT_EQ(__code__execute_onchannel_switch(m_soap, "remote", 128000, nullptr), SOAP_FAULT);
    EXPECT_EQ(fault(), "The uplink cannot switch.");
    EXPECT_EQ(b->switches.size(), 2u);

    auto manager = add(lom::offchannel_manager_id, offchannel_manager::make());
    auto m1 = add("m1", modulator::make());
    auto d1 = add("d1", demodulator::make());
    auto d2 = add("d2", demodulator::make());
    _data__execute_offchannel_switch_request request;
    request.soap_default(m_soap);
    data__offchannel_channel to_rate;
    to_rate.soap_default(m_soap);
    to_rate.bitrate = 64000;
    to_rate.modulator_id = "m1";
    // Allocated in the soap context, which releases it in TearDown. home gets no such list, and
    // its absent list must read as no demodulators rather than fail.
    to_rate.demodulators_id = soap_new_data__string_array(m_soap);
    // Named in the reverse of the order in which they were added, so the check on the sent list
    // shows that the request's order is kept.
    to_rate.demodulators_id->items = {"d2", "d1"};
    data__offchannel_channel home;
    home.soap_default(m_soap);
    home.modulator_id = "m1";
    request.channels = {to_rate, home};
    ASSERT_EQ(__code__execute_offchannel_switch(m_soap, &request, nullptr), SOAP_OK) << fault();
    // A request without channels is not an error and is not dropped: the manager gets a second
    // switch with an empty list.
    request.channels.clear();
    ASSERT_EQ(__code__execute_offchannel_switch(m_soap, &request, nullptr), SOAP_OK) << fault();
    ASSERT_EQ(manager->switches.size(), 2u);
    // A reference into the manager's vector. Use it only until the next switch is recorded, as
    // growing the vector may move its elements.
    const auto& sent = manager->switches[0];
    ASSERT_EQ(sent.size(), 2u);
    // The channel with a bit rate and demodulators goes out as type 2 with flags 7, the one that
    // names just its modulator as type 0 with flags 0.
    EXPECT_EQ(sent[0].type, 2);
    EXPECT_EQ(sent[0].flags, 7);
    EXPECT_EQ(sent[0].bit_rate, 64000);
    // The cast gives the pointer of the same interface the manager was handed. One object can have
    // a different address for each of its interfaces, so unlike pointers would not compare equal.
    EXPECT_EQ(sent[0].modulator, static_cast<IKwsModulator*>(m1.get()));
    EXPECT_EQ(sent[0].demodulators,
              (std::vector<IKwsDemodulator*>{static_cast<IKwsDemodulator*>(d2.get()), d1.get()}));
    EXPECT_EQ(sent[1].type, 0);
    EXPECT_EQ(sent[1].flags, 0);
    EXPECT_TRUE(sent[1].demodulators.empty());
    EXPECT_TRUE(manager->switches[1].empty());

    // A demodulator that does not bind fails the request before the manager is called.
    to_rate.demodulators_id->items = {"d1", "nowhere"};
    request.channels = {to_rate};
    EXPECT_EQ(__code__execute_offchannel_switch(m_soap, &request, nullptr), SOAP_FAULT);
    EXPECT_EQ(manager->switches.size(), 2u);
    // Every reference the requests took was given back: the test's and the access's remain.
    m1->AddRef();
    EXPECT_EQ(m1->Release(), 2u);
}

// The answers are of two sorts: the HTTP codes 404 for a name or table that is not there and 403
// for a write that is not allowed, and SOAP_FAULT for a call that fails. Clients see the
// difference, so a change must keep each case in its group.
TEST_F(lom_operations, entity_properties_under_the_string_table_rules) {
    auto remote = add_site("remote", 0);
    auto other = add_site("other", 0);
    std::string value;
    // No string table: read 404; a write that would create one needs bit 128, which nobody has here.
    EXPECT_EQ(__code__read_entity_property(m_soap, "remote", "colour", value), 404);
    EXPECT_EQ(__code__write_entity_property(m_soap, "remote", "colour", "red", nullptr), 403);
    // The refused write must not leave an empty table behind; otherwise the next write would find
    // one and pass.
    EXPECT_FALSE(remote->table);
    // Deleting on an entity without a table is a fault, not 404.
    EXPECT_EQ(__code__delete_entity_property(m_soap, "remote", "colour", nullptr), SOAP_FAULT);

    // With a table in place the write that was refused above is accepted, so the 403 depended on
    // having to create the table.
    remote->table = string_table::make();
    ASSERT_EQ(__code__write_entity_property(m_soap, "remote", "colour", "red", nullptr), SOAP_OK) << fault();
    // Writes the same name again: the later value replaces the first one. Its non-ASCII letter
    // also has to survive the way into the table and back.
    ASSERT_EQ(__code__write_entity_property(m_soap, "remote", "colour", "grün", nullptr), SOAP_OK) << fault();
    ASSERT_EQ(__code__write_entity_property(m_soap, "remote", "size", "9", nullptr), SOAP_OK) << fault();
    ASSERT_EQ(__code__read_entity_property(m_soap, "remote", "colour", value), SOAP_OK) << fault();
    EXPECT_EQ(value, "grün");
    ASSERT_EQ(__code__read_entity_property(m_soap, "remote", "size", value), SOAP_OK) << fault();
    EXPECT_EQ(value, "9");
    // The table exists now but has no such name, and the read gives the same 404 as when there was
    // no table. Deleting differs: 404 here, a fault without a table.
    EXPECT_EQ(__code__read_entity_property(m_soap, "remote", "weight", value), 404);
    EXPECT_EQ(__code__delete_entity_property(m_soap, "remote", "weight", nullptr), 404);
    ASSERT_EQ(__code__delete_entity_property(m_soap, "remote", "size", nullptr), SOAP_OK) << fault();
    EXPECT_EQ(__code__read_entity_property(m_soap, "remote", "size", value), 404);
    // An entity without IProperties: the fault of the query.
    auto g = add("g", group::make());
    EXPECT_EQ(__code__read_entity_property(m_soap, "g", "colour", value), SOAP_FAULT);
    // 260 characters is one more than the longest id allowed, so this is the nearest length that
    // is refused. The check gives a text of its own instead of the result of a failed binding.
    EXPECT_EQ(__code__read_entity_property(m_soap, std::string(260, 'x'), "colour", value), SOAP_FAULT);
    EXPECT_EQ(fault(), "The entity id is too long (at most 259 characters)");
    EXPECT_EQ(__code__write_entity_property(m_soap, "remote", "colour", std::string(300, 'v'), nullptr),
              SOAP_FAULT);
    // No write named this site, so it must still have no table.
    EXPECT_FALSE(other->table);
}

// A kept manager whose calls fail as hr says.
class failing_manager final : public object<failing_manager, stub_INetworkManager> {
public:
    // Returns hr without writing an enumerator. Set hr to a failure before the manager is used:
    // with the default S_OK the caller would be told of an enumerator it did not get.
    HRESULT EnumNetworks(IEnumUnknown**) override { return hr; }
    HRESULT hr = S_OK;
};

// The stand-ins' objects with a kept network manager that fails until it is let go.
class kept_manager_objects final : public lom::server_objects {
public:
    // Only a reference to the tree is kept, so the tree must outlive this object. Apart from the
    // fixed ids, each call goes on to it unchanged.
    explicit kept_manager_objects(lom::server_objects& tree) : m_tree(tree) {}
    com_ptr<IUnknown> bind(const std::string& id, REFIID iid) override { return m_tree.bind(id, iid); }
    std::string id_of(IUnknown* object) override { return m_tree.id_of(object); }
    std::string name_of(IUnknown* object) override { return m_tree.name_of(object); }
    void fill_columns(IUnknown* device, data__device_status& record) override {
        m_tree.fill_columns(device, record);
    }
    // Hands out the failing manager while it is kept. Once forget_fixed has let it go, the same id
    // is bound in the tree, where the fixture's working manager stands. Every call is counted,
    // which shows whether the operation asked a second time.
    com_ptr<IUnknown> fixed(const std::string& id, REFIID iid) override {
        ++fixed_count;
        if (id == lom::network_manager_id && kept) {
            com_ptr<IUnknown> typed;
            // Asks for the interface the caller wants, as a fresh binding would, so the caller can
            // treat the kept object and a newly bound one alike.
            com::check(kept->unknown()->QueryInterface(iid, typed.put_void()));
            return typed;
        }
        return m_tree.bind(id, iid);
    }
    // Letting go drops the kept pointer only for the network manager, but the call is counted for
    // any id, so an unexpected one would show in the test.
    void forget_fixed(const std::string& id, IUnknown*) override {
        if (id == lom::network_manager_id)
            kept.reset();
        ++forgotten;
    }
    com_ptr<failing_manager> kept = failing_manager::make();
    int fixed_count = 0;
    int forgotten = 0;

private:
    lom::server_objects& m_tree;
};

// A failure code says whether the server can have received the call. Where it surely did not, the
// manager is let go, bound anew and called again within the same request. Where it may have, the
// request fails, but the manager is let go for the next one.
TEST_F(lom_operations, a_kept_manager_found_gone_is_let_go_and_asked_anew_when_the_call_was_not_made) {
    auto net = add("net", network::make());
    m_manager->networks = {com_ptr<IUnknown>(net->unknown())};
    struct gone_case {
        HRESULT hr;
        bool answered; // the call made again on the object bound anew
        int forgotten;
    };
    const gone_case cases[] = {
        {RPC_E_DISCONNECTED, true, 1},
        {CO_E_OBJNOTCONNECTED, true, 1},
        {RPC_E_SERVER_DIED_DNE, true, 1},
        // The call may have been carried out: not made again, but the object is let go.
        {RPC_E_SERVER_DIED, false, 1},
        {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), false, 1},
        // The object's own failure: kept.
        {E_FAIL, false, 0},
    };
    for (const gone_case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.hr));
        // A new object for each row, so the manager is kept again and both counters start at 0.
        kept_manager_objects access(m_objects);
        access.kept->hr = c.hr;
        lom::set_server_objects(&access);
        data__named_entities first;
        EXPECT_EQ(__code__enum_networks(m_soap, nullptr, first), c.answered ? SOAP_OK : SOAP_FAULT);
        if (c.hr == E_FAIL) {
            // The system's text as the fault and the log line, without the CR LF it ends in.
            EXPECT_EQ(fault(), "Unspecified error");
            // The whole log is read, so the search for a CR covers every line in it, while the
            // text is looked for as the end of a line: a tab before it and the line feed after it.
            std::ifstream in(lom::install_path() + "data/Lom/lom-ws-log.txt");
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(log.rfind("\tUnspecified error\n"), std::string::npos) << log;
            EXPECT_EQ(log.find('\r'), std::string::npos) << log;
        }
        EXPECT_EQ(access.forgotten, c.forgotten);
        // Two requests for the manager mean the kept one and then the one bound anew; a single one
        // means the call was not repeated.
        EXPECT_EQ(access.fixed_count, c.answered ? 2 : 1);
        if (c.answered) {
            EXPECT_EQ(ids(first.named_entity), std::vector<std::string>{"net"});
        } else if (c.forgotten > 0) {
            // The next request binds it anew.
            data__named_entities next;
            EXPECT_EQ(__code__enum_networks(m_soap, nullptr, next), SOAP_OK) << fault();
            EXPECT_EQ(ids(next.named_entity), std::vector<std::string>{"net"});
        }
        // access ends with this turn of the loop, so the service must be given the fixture's
        // objects again first. The checks above are EXPECT and not ASSERT, as an ASSERT that
        // failed would return before this line.
        lom::set_server_objects(&m_objects);
    }
}

// The stand-ins' networks kept as the program keeps them: a kept network whose name fails with hr (every
// name when every is set) until the kept ones are let go, then the tree's.
class kept_networks_objects final : public lom::server_objects {
public:
    // Keeps a reference to the stale network but only a C++ reference to the tree, which must
    // outlive this object.
    kept_networks_objects(lom::server_objects& tree, IUnknown* stale) : m_tree(tree), m_stale(stale) {}
    com_ptr<IUnknown> bind(const std::string& id, REFIID iid) override { return m_tree.bind(id, iid); }
    std::string id_of(IUnknown* object) override { return m_tree.id_of(object); }
    std::string name_of(IUnknown* object) override { return m_tree.name_of(object); }
    // The names are asked as one batch, so a single stale object fails all of them. The check runs
    // before the tree is asked; hr has to be a failure code by then.
    std::vector<std::string> names_of(const std::vector<IUnknown*>& objects) override {
        for (IUnknown* object : objects)
            if (every || object == m_stale.get())
                com::raise(hr, nullptr);
        return m_tree.names_of(objects);
    }
    void fill_columns(IUnknown* device, data__device_status& record) override {
        m_tree.fill_columns(device, record);
    }
    // While kept, the answer is the stale network alone, under a name that must not come out in
    // the operation's answer. After forget_networks the tree's own networks are given. Each call
    // is counted.
    std::vector<lom::network_entry> networks() override {
        ++asked;
        if (kept)
            return {{m_stale, "old"}};
        return m_tree.networks();
    }
    void forget_networks() override {
        kept = false;
        ++forgotten;
    }
    HRESULT hr = S_OK;
    // When set, the names fail even for the networks asked anew, which shows that the operation
    // does not go on trying.
    bool every = false;
    bool kept = true;
    int asked = 0;
    int forgotten = 0;

private:
    lom::server_objects& m_tree;
    com_ptr<IUnknown> m_stale;
};

// Reading the names changes nothing on the server, so here RPC_E_SERVER_DIED also leads to a
// second try, unlike for the kept manager. The list is started afresh for that try: the answer
// holds net alone.
TEST_F(lom_operations, a_kept_network_found_gone_lets_the_networks_go_and_asks_them_once_more) {
    auto net = add("net", network::make());
    m_manager->networks = {com_ptr<IUnknown>(net->unknown())};
    // Made without add, so the tree does not know it. It can reach the operation only through the
    // kept entry.
    auto stale = network::make();
    const struct {
        HRESULT hr;
        bool every; // the networks asked again fail as well
        bool answered;
        int forgotten;
    } cases[] = {
        {RPC_E_DISCONNECTED, false, true, 1},
        {CO_E_OBJNOTCONNECTED, false, true, 1},
        {RPC_E_SERVER_DIED, false, true, 1},
        // The object's own failure: a fault, the networks kept.
        {E_FAIL, false, false, 0},
        // Asked once more only.
        {RPC_E_DISCONNECTED, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.hr));
        kept_networks_objects access(m_objects, stale->unknown());
        access.hr = c.hr;
        access.every = c.every;
        lom::set_server_objects(&access);
        data__named_entities answer;
        EXPECT_EQ(__code__enum_networks(m_soap, nullptr, answer), c.answered ? SOAP_OK : SOAP_FAULT);
        EXPECT_EQ(access.forgotten, c.forgotten);
        // Asked once at the start and once more after letting go: 2 when the networks were
        // forgotten, 1 when they were kept. In the row where every name fails it is also 2, so
        // there is no third try.
        EXPECT_EQ(access.asked, c.forgotten + 1);
        if (c.answered) {
            EXPECT_EQ(ids(answer.named_entity), std::vector<std::string>{"net"});
            EXPECT_EQ(answer.named_entity[0].name, "name of net");
        } else {
            EXPECT_TRUE(answer.named_entity.empty()) << "nothing collected is answered";
        }
        // As in the kept manager's test, access must not stay installed after it is destroyed.
        lom::set_server_objects(&m_objects);
    }
}

// The checks common to the operations: no active server comes before the look-up of the id, an id
// that does not bind is a fault with a text, and a fault leaves the caller's record empty.
TEST_F(lom_operations, frame_faults_without_a_server_for_bad_ids_and_long_texts) {
    data__named_entities list;
    data__remote_status record;
    record.soap_default(m_soap);
    const struct {
        const char* id;
        bool active;
        const char* fault;
    } cases[] = {
        {"net", false, lom::no_active_server},
        {"(none)", true, nullptr},
        {"no such id", true, nullptr},
    };
    for (const auto& c : cases) {
        m_objects.active = c.active;
        // This test has added no entity called net, yet with the server inactive the fault is the
        // one about the server and not about the id.
        EXPECT_EQ(__code__query_remote_status(m_soap, c.id, record), SOAP_FAULT) << c.id;
        if (c.fault)
            EXPECT_EQ(fault(), c.fault);
        else
            EXPECT_FALSE(fault().empty());
        EXPECT_EQ(record.id, "") << "nothing collected is answered";
    }
    m_objects.active = false;
    EXPECT_EQ(__code__enum_networks(m_soap, nullptr, list), SOAP_FAULT);
    EXPECT_EQ(fault(), lom::no_active_server);
    // Switched on again, as the rest of the test needs the server to answer.
    m_objects.active = true;

    // A description of 300 characters is cut to 255.
    auto remote = add_site("remote", 0);
    auto extension = in_band(2, 0, 0, 0, 0);
    remote->items = {
        com_ptr<IUnknown>(static_cast<IManagedSubnet*>(add("subnet", subnet::make(1, 0, extension)).get()))};
    extension->failing = true;
    // Each of these characters takes two bytes in UTF-8, 600 in all. The limit of 255 bytes would
    // fall inside the 128th character, so the cut goes back to 127 * 2 = 254 and the fault text
    // stays valid UTF-8.
    extension->refusal = std::u16string(300, u'é');
    EXPECT_EQ(__code__execute_onchannel_switch(m_soap, "remote", 1000, nullptr), SOAP_FAULT);
    // 127 two-byte characters: the cut falls on a character's start.
    EXPECT_EQ(fault().size(), 254u);
}

} // namespace
