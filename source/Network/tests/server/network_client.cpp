// A client of the running server's network service that loads nothing of its own: every call and event
// passes through the proxy libraries' registrations.
//
//   network_client NAME build       through the server NAME (such as ryn:\\localhost): creates the network
//                                   "west" with the groups "beta" and "alpha", the sites "yankee", "mike",
//                                   "zulu" and "echo" directly in it and "inner" in "alpha"; puts the test
//                                   module's service A on "inner" and B on the network; then, with a sink on
//                                   the network, moves "zulu" into "beta", destroys "echo", takes B off the
//                                   network and puts it on "mike"; prints the names of the events the sink
//                                   heard, sorted, one a line
//   network_client NAME show        prints the tree: "network NAME", then "site NAME ITEMS" for each site
//                                   directly in it and "group NAME ITEMS" followed by "  site NAME ITEMS"
//                                   for each group, in the service's order
//   network_client NAME live        with the stand-in items module's items: the network "live" with the
//                                   group "g" holding the site "s1" (the unit and antenna A) and the sites
//                                   "s2" (antenna B) and "s3" (antenna C); the satellite on the network.
//                                   Prints "alarm SOURCE COUNT" for the alarm events the network heard when
//                                   the unit raised 2 alarms (sorted); "links N" after each step of the
//                                   satellite's links (A-B, then C-B), then after antenna B left "s2"; and
//                                   "position HEX" once a report of the unit reached s1's position value
//                                   through its dynamic position property
//   network_client NAME globe       with the stand-in items module's items: the network "globe" with the
//                                   sites "s1" (the unit and antenna A, at 48.5N 123.25W) and "s2"
//                                   (antenna B, at 10N 20E) linked by the satellite, and the group "g"
//                                   holding the site "s3" (no position); prints "links 1"
//   network_client NAME globe-alarm the unit of "globe" raises 2 alarms; prints "ok"
//   network_client NAME globe-move  moves "s2" of "globe" to 30S 60E; prints "ok"
//   network_client NAME globe-count prints "s1 holds N, s2 holds M", the counts of items in the sites
//   network_client NAME globe-east  creates the empty network "east"; prints "ok"
//   network_client NAME globe-pacific  creates the empty network "Pacific Network"; prints "ok"
//   network_client NAME globe-end   destroys the network "globe"; prints "ok"
//   network_client NAME ring N      with the stand-in items module's ring: the network "ring" of N sites
//                                   (1 to 3,000) in 30 groups, site i ("r<i>", in group "g<i mod 30>")
//                                   holding the ring's end point i at a place of its own, and the ring on
//                                   the network; prints "links L" once its links (each site to the next, the
//                                   last to the first when N is 3,000) are there
//   network_client NAME block       with a sink on the manager whose NetworkCreated never returns (its
//                                   thread waits for ever): prints "advised" once it is connected and
//                                   "blocked" when the first call holds it, and waits until it is killed
//   network_client NAME create N    with a sink on the manager that answers at once: creates the networks
//                                   "e0" to "e<N-1>" and prints "heard N in order" once the sink heard
//                                   NetworkCreated for each of them in that order (a minute at most), else
//                                   "heard K" and the indexes of what it heard in order, "?" for others
//   network_client NAME source      prints "source unit" when s1's dynamic position property holds the
//                                   unit as its GPS source, "source none" when it holds none
//   network_client NAME backup      prints the bytes of BackupService for the network manager in hex
//   network_client NAME restore HEX RestoreService for the network manager from the bytes; prints "ok"
//   network_client NAME backup-all  prints the bytes of BackupServices (every module) in hex
//   network_client NAME restore-all HEX
//                                   RestoreServices from the bytes (the restore that saves); prints "ok"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_shared.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <xolm/xolm_shared.h>
#include <Network/network_naming.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using krx::com::com_ptr;
using krx::testing::check;
using krx::testing::step_failure;

namespace {

constexpr CLSID manager_class = CLSID_NetworkManager;
// The test module's classes A and B, services of the server.
constexpr CLSID service_a = {0x7E5C0A01, 0x5D1B, 0x4C35, {0x9F, 0x2A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x01}};
constexpr CLSID service_b = {0x7E5C0A01, 0x5D1B, 0x4C35, {0x9F, 0x2A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x02}};
// The stand-in items module.
constexpr CLSID test_items = {0x5B0E3A72, 0x8C19, 0x4D2F, {0xA6, 0xB3, 0x9E, 0x7D, 0x1C, 0x4F, 0x2A, 0x81}};
constexpr const CLSID& position_class = CLSID_DynamicPositionProperty;
constexpr GUID position_value = PROPERTY_SitePosition;

// Hears the network's own and container events; lives as long as the process.
class sink final : public INetworkEvents, public IContainerEvents, public IAlarmStatusEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkEvents))
            *object = static_cast<INetworkEvents*>(this);
        else if (IsEqualIID(iid, IID_IContainerEvents))
            *object = static_cast<IContainerEvents*>(this);
        else if (IsEqualIID(iid, IID_IAlarmStatusEvents))
            *object = static_cast<IAlarmStatusEvents*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT NameChanged(IUnknown*) override { return heard("NameChanged"); }
    HRESULT ItemAdded(IUnknown*, IUnknown*) override { return heard("ItemAdded"); }
    HRESULT ItemRemoved(IUnknown*, IUnknown*) override { return heard("ItemRemoved"); }
    HRESULT SiteCreated(IUnknown*, ISite*) override { return heard("SiteCreated"); }
    HRESULT SiteDestroyed(IUnknown*, ISite*) override { return heard("SiteDestroyed"); }
    HRESULT SiteMoved(IUnknown*, ISite*) override { return heard("SiteMoved"); }
    HRESULT GroupCreated(IUnknown*, IGroup*) override { return heard("GroupCreated"); }
    HRESULT GroupDestroyed(IUnknown*, IGroup*) override { return heard("GroupDestroyed"); }
    HRESULT SiteLinkCreated(IUnknown*, ISiteLink*) override { return heard("SiteLinkCreated"); }
    HRESULT SiteLinkDestroyed(IUnknown*, ISiteLink*) override { return heard("SiteLinkDestroyed"); }
    HRESULT Inserted(IUnknown*, IUnknown*) override { return heard("Inserted"); }
    HRESULT Removed(IUnknown*, IUnknown*) override { return heard("Removed"); }
    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        std::lock_guard lock(m_mutex);
        com_ptr<IUnknown> identity;
        source->QueryInterface(IID_IUnknown, identity.put_void());
        m_alarms.emplace_back(identity, count);
        return S_OK;
    }
    std::vector<std::pair<com_ptr<IUnknown>, LONG>> alarms(std::size_t count) {
        krx::testing::eventually([&] {
            std::lock_guard lock(m_mutex);
            return m_alarms.size() >= count;
        });
        // A short grace for any extra change.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(m_mutex);
        return m_alarms;
    }
    std::size_t count_of(const char* name) {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), name));
    }

    // The events once count came (a minute at most), sorted: each reaches the sink on a thread of its own.
    std::vector<std::string> wait_for(std::size_t count) {
        krx::testing::eventually([&] {
            std::lock_guard lock(m_mutex);
            return m_events.size() >= count;
        });
        // A short grace for any extra event.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(m_mutex);
        std::vector<std::string> events = m_events;
        std::sort(events.begin(), events.end());
        return events;
    }

private:
    HRESULT heard(const char* name) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(name);
        return S_OK;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::pair<com_ptr<IUnknown>, LONG>> m_alarms;
};

std::string narrow(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

template <class I>
std::string name_of(I* object) {
    LPWSTR name = nullptr;
    check("GetName", object->GetName(&name));
    std::string out = narrow(name);
    CoTaskMemFree(name);
    return out;
}

template <class I>
std::vector<com_ptr<I>> all_of(IEnumUnknown* objects, const IID& iid) {
    std::vector<com_ptr<I>> out;
    IUnknown* object = nullptr;
    while (objects->Next(1, &object, nullptr) == S_OK) {
        if (!object)
            throw step_failure{"Next: a null object", E_POINTER};
        com_ptr<I> typed;
        HRESULT hr = object->QueryInterface(iid, typed.put_void());
        object->Release();
        check("QueryInterface", hr);
        out.push_back(typed);
    }
    return out;
}

template <class I>
std::size_t item_count(I* container) {
    com_ptr<IEnumUnknown> items;
    check("EnumItems", container->EnumItems(items.put()));
    std::size_t count = 0;
    IUnknown* item = nullptr;
    // An item of a service that has loaded but not yet bound its items comes as null.
    while (items->Next(1, &item, nullptr) == S_OK) {
        if (!item)
            throw step_failure{"EnumItems: an item not bound", E_POINTER};
        item->Release();
        ++count;
    }
    return count;
}

com_ptr<ISite> site_named(INetwork* network, const char* name) {
    com_ptr<IEnumUnknown> sites;
    check("EnumSites", network->EnumSites(sites.put()));
    for (auto& site : all_of<ISite>(sites.get(), IID_ISite))
        if (name_of(site.get()) == name)
            return site;
    throw step_failure{std::string("site ") + name, E_FAIL};
}

void build(IServiceProvider* services, INetworkManager* manager) {
    com_ptr<IUnknown> a, b;
    check("QueryService A", services->QueryService(service_a, IID_IUnknown, a.put_void()));
    check("QueryService B", services->QueryService(service_b, IID_IUnknown, b.put_void()));
    com_ptr<INetwork> network;
    check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"west"), network.put()));
    com_ptr<IGroup> beta, alpha;
    check("CreateGroup", network->CreateGroup(const_cast<WCHAR*>(u"beta"), beta.put()));
    check("CreateGroup", network->CreateGroup(const_cast<WCHAR*>(u"alpha"), alpha.put()));
    for (const char16_t* name : {u"yankee", u"mike", u"zulu", u"echo"}) {
        com_ptr<ISite> site;
        check("CreateSite", network->CreateSite(const_cast<WCHAR*>(name), site.put()));
    }
    com_ptr<ISite> inner;
    check("CreateSite", alpha->CreateSite(const_cast<WCHAR*>(u"inner"), inner.put()));
    check("AddItem A", inner->AddItem(a.get()));
    check("AddItem B", network->AddItem(b.get()));

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& heard = *new sink;
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface", network->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    for (const IID* iid : {&IID_INetworkEvents, &IID_IContainerEvents}) {
        com_ptr<IConnectionPoint> point;
        check("FindConnectionPoint", points->FindConnectionPoint(*iid, point.put()));
        DWORD cookie = 0;
        check("Advise", point->Advise(static_cast<INetworkEvents*>(&heard), &cookie));
    }
    com_ptr<IContainer> beta_container;
    check("QueryInterface", beta->QueryInterface(IID_IContainer, beta_container.put_void()));
    check("Insert", beta_container->Insert(site_named(network.get(), "zulu").get()));
    check("Destroy", site_named(network.get(), "echo")->Destroy());
    check("RemoveItem B", network->RemoveItem(b.get()));
    check("AddItem B", site_named(network.get(), "mike")->AddItem(b.get()));
    // Removed (zulu), SiteDestroyed and Removed (echo), Removed (B).
    for (const std::string& name : heard.wait_for(4))
        std::printf("%s\n", name.c_str());
}

IUnknown* identity_of(IUnknown* object) {
    com_ptr<IUnknown> identity;
    check("QueryInterface IUnknown", object->QueryInterface(IID_IUnknown, identity.put_void()));
    return identity.get();
}

// The stand-in module's items: unit, antenna-a, antenna-b, antenna-c, satellite (and the ring after them).
std::vector<com_ptr<IUnknown>> test_items_of(IServiceProvider* services) {
    com_ptr<IContainer> module;
    check("QueryService items", services->QueryService(test_items, IID_IContainer, module.put_void()));
    com_ptr<IEnumUnknown> all;
    check("EnumContained", module->EnumContained(all.put()));
    std::vector<com_ptr<IUnknown>> items;
    IUnknown* item = nullptr;
    while (all->Next(1, &item, nullptr) == S_OK)
        items.push_back(com_ptr<IUnknown>::attach(item));
    if (items.size() < 5)
        throw step_failure{"items", E_FAIL};
    return items;
}

std::size_t link_count(INetwork* network) {
    com_ptr<IEnumUnknown> links;
    check("EnumLinks", network->EnumLinks(links.put()));
    std::size_t count = 0;
    IUnknown* link = nullptr;
    while (links->Next(1, &link, nullptr) == S_OK) {
        link->Release();
        ++count;
    }
    return count;
}

// Waits (a minute at most) until done() holds.
template <class Done>
void wait_for(Done&& done) {
    krx::testing::eventually(done);
}

void live(IServiceProvider* services, INetworkManager* manager) {
    auto items = test_items_of(services);
    IUnknown* unit = items[0].get();
    com_ptr<INetwork> network;
    check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"live"), network.put()));
    com_ptr<IGroup> group;
    check("CreateGroup", network->CreateGroup(const_cast<WCHAR*>(u"g"), group.put()));
    com_ptr<ISite> s1, s2, s3;
    check("CreateSite", group->CreateSite(const_cast<WCHAR*>(u"s1"), s1.put()));
    check("CreateSite", network->CreateSite(const_cast<WCHAR*>(u"s2"), s2.put()));
    check("CreateSite", network->CreateSite(const_cast<WCHAR*>(u"s3"), s3.put()));
    check("AddItem unit", s1->AddItem(unit));
    check("AddItem A", s1->AddItem(items[1].get()));
    check("AddItem B", s2->AddItem(items[2].get()));
    check("AddItem C", s3->AddItem(items[3].get()));
    check("AddItem satellite", network->AddItem(items[4].get()));

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& heard = *new sink;
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface", network->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    for (const IID* iid : {&IID_INetworkEvents, &IID_IAlarmStatusEvents}) {
        com_ptr<IConnectionPoint> point;
        check("FindConnectionPoint", points->FindConnectionPoint(*iid, point.put()));
        DWORD cookie = 0;
        check("Advise", point->Advise(static_cast<INetworkEvents*>(&heard), &cookie));
    }

    com_ptr<IAlarmStatusEvents> steer_alarms;
    check("QueryInterface", unit->QueryInterface(IID_IAlarmStatusEvents, steer_alarms.put_void()));
    check("AlarmCountChanged", steer_alarms->AlarmCountChanged(nullptr, 2));
    std::vector<std::string> alarms;
    for (const auto& [source, count] : heard.alarms(3)) {
        std::string which = source.get() == identity_of(s1.get())        ? "s1"
                            : source.get() == identity_of(group.get())   ? "g"
                            : source.get() == identity_of(network.get()) ? "live"
                                                                         : "?";
        alarms.push_back("alarm " + which + " " + std::to_string(count));
    }
    std::sort(alarms.begin(), alarms.end());
    for (const std::string& line : alarms)
        std::printf("%s\n", line.c_str());

    com_ptr<IContainer> satellite;
    check("QueryInterface", items[4]->QueryInterface(IID_IContainer, satellite.put_void()));
    check("Insert A", satellite->Insert(items[1].get()));
    check("Insert B", satellite->Insert(items[2].get()));
    wait_for([&] { return heard.count_of("SiteLinkCreated") == 1; });
    std::printf("links %zu\n", link_count(network.get()));
    check("Insert C", satellite->Insert(items[3].get()));
    check("Insert B", satellite->Insert(items[2].get()));
    wait_for([&] { return heard.count_of("SiteLinkCreated") == 2; });
    std::printf("links %zu\n", link_count(network.get()));
    check("RemoveItem B", s2->RemoveItem(items[2].get()));
    wait_for([&] { return heard.count_of("SiteLinkDestroyed") == 2; });
    std::printf("links %zu\n", link_count(network.get()));

    com_ptr<IProperties> bag;
    check("QueryInterface", s1->QueryInterface(IID_IProperties, bag.put_void()));
    check("CreateObject", bag->CreateObject(position_class, position_class));
    com_ptr<IDynamicPositionProperty> position;
    check("GetObject", bag->GetObject(position_class, IID_IDynamicPositionProperty, position.put_void()));
    com_ptr<IGpsSource> source;
    check("QueryInterface", unit->QueryInterface(IID_IGpsSource, source.put_void()));
    check("SetGpsSource", position->SetGpsSource(source.get()));
    com_ptr<IGpsEvents> steer_position;
    check("QueryInterface", unit->QueryInterface(IID_IGpsEvents, steer_position.put_void()));
    GPS_DATA report{48500000, -123250000, 90000000, 5};
    check("OnGpsData", steer_position->OnGpsData(nullptr, &report));
    wait_for([&] { return bag->IsValueProperty(position_value) == S_OK; });
    BYTE value[12] = {};
    check("GetValue", bag->GetValue(position_value, 12, value));
    std::printf("position ");
    for (BYTE b : value)
        std::printf("%02x", b);
    std::printf("\n");
}

void source(IServiceProvider* services, INetworkManager* manager) {
    auto items = test_items_of(services);
    com_ptr<IEnumUnknown> networks;
    check("EnumNetworks", manager->EnumNetworks(networks.put()));
    for (auto& network : all_of<INetwork>(networks.get(), IID_INetwork)) {
        if (name_of(network.get()) != "live")
            continue;
        com_ptr<IEnumUnknown> groups;
        check("EnumGroups", network->EnumGroups(groups.put()));
        auto all = all_of<IGroup>(groups.get(), IID_IGroup);
        if (all.empty())
            throw step_failure{"group", E_FAIL};
        com_ptr<IEnumUnknown> sites;
        check("EnumSites", all[0]->EnumSites(sites.put()));
        auto members = all_of<ISite>(sites.get(), IID_ISite);
        if (members.empty())
            throw step_failure{"site", E_FAIL};
        com_ptr<IProperties> bag;
        check("QueryInterface", members[0]->QueryInterface(IID_IProperties, bag.put_void()));
        com_ptr<IDynamicPositionProperty> position;
        check("GetObject", bag->GetObject(position_class, IID_IDynamicPositionProperty, position.put_void()));
        com_ptr<IGpsSource> held;
        check("GetGpsSource", position->GetGpsSource(held.put()));
        std::printf("source %s\n", !held                                       ? "none"
                                   : identity_of(held.get()) == items[0].get() ? "unit"
                                                                               : "other");
        return;
    }
    throw step_failure{"network live", E_FAIL};
}

void show(INetworkManager* manager) {
    com_ptr<IEnumUnknown> networks;
    check("EnumNetworks", manager->EnumNetworks(networks.put()));
    for (auto& network : all_of<INetwork>(networks.get(), IID_INetwork)) {
        std::printf("network %s %zu\n", name_of(network.get()).c_str(), item_count(network.get()));
        com_ptr<IEnumUnknown> sites;
        check("EnumSites", network->EnumSites(sites.put()));
        for (auto& site : all_of<ISite>(sites.get(), IID_ISite))
            std::printf("site %s %zu\n", name_of(site.get()).c_str(), item_count(site.get()));
        com_ptr<IEnumUnknown> groups;
        check("EnumGroups", network->EnumGroups(groups.put()));
        for (auto& group : all_of<IGroup>(groups.get(), IID_IGroup)) {
            std::printf("group %s %zu\n", name_of(group.get()).c_str(), item_count(group.get()));
            com_ptr<IEnumUnknown> members;
            check("EnumSites", group->EnumSites(members.put()));
            for (auto& site : all_of<ISite>(members.get(), IID_ISite))
                std::printf("  site %s %zu\n", name_of(site.get()).c_str(), item_count(site.get()));
        }
    }
}

void print_stream(IStream* stream) {
    std::printf("%s\n", krx::testing::to_hex(krx::testing::stream_bytes(stream)).c_str());
}

com_ptr<IStream> stream_of_hex(const std::string& hex) {
    com_ptr<IStream> stream;
    check("stream", krx::testing::stream_of_hex(hex, stream) ? S_OK : E_INVALIDARG);
    return stream;
}

} // namespace

com_ptr<INetwork> network_named(INetworkManager* manager, const char* name) {
    com_ptr<IEnumUnknown> networks;
    check("EnumNetworks", manager->EnumNetworks(networks.put()));
    for (auto& network : all_of<INetwork>(networks.get(), IID_INetwork))
        if (name_of(network.get()) == name)
            return network;
    throw step_failure{std::string("network ") + name, E_FAIL};
}

void set_position(ISite* site, std::int32_t latitude, std::int32_t longitude) {
    com_ptr<IProperties> bag;
    check("QueryInterface", site->QueryInterface(IID_IProperties, bag.put_void()));
    BYTE value[12] = {};
    for (int i = 0; i < 4; ++i) {
        value[i] = static_cast<BYTE>(static_cast<std::uint32_t>(latitude) >> (8 * i));
        value[4 + i] = static_cast<BYTE>(static_cast<std::uint32_t>(longitude) >> (8 * i));
    }
    check("SetValue", bag->SetValue(position_value, 12, value));
}

void globe(IServiceProvider* services, INetworkManager* manager, const std::string& step) {
    auto items = test_items_of(services);
    if (step == "globe-alarm") {
        com_ptr<IAlarmStatusEvents> steer_alarms;
        check("QueryInterface", items[0]->QueryInterface(IID_IAlarmStatusEvents, steer_alarms.put_void()));
        check("AlarmCountChanged", steer_alarms->AlarmCountChanged(nullptr, 2));
        std::printf("ok\n");
        return;
    }
    if (step == "globe-east") {
        com_ptr<INetwork> east;
        check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"east"), east.put()));
        std::printf("ok\n");
        return;
    }
    if (step == "globe-pacific") {
        com_ptr<INetwork> pacific;
        check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"Pacific Network"), pacific.put()));
        std::printf("ok\n");
        return;
    }
    if (step == "globe-end") {
        check("Destroy", network_named(manager, "globe")->Destroy());
        std::printf("ok\n");
        return;
    }
    if (step == "globe-count") {
        const auto network = network_named(manager, "globe");
        auto count = [&](const char* name) {
            LONG n = 0;
            com_ptr<IContainer> site;
            check("QueryInterface IContainer",
                  site_named(network.get(), name)->QueryInterface(IID_IContainer, site.put_void()));
            check("ContainedCount", site->ContainedCount(&n));
            return long(n);
        };
        std::printf("s1 holds %ld, s2 holds %ld\n", count("s1"), count("s2"));
        return;
    }
    if (step == "globe-move") {
        set_position(site_named(network_named(manager, "globe").get(), "s2").get(), -30000000, 60000000);
        std::printf("ok\n");
        return;
    }
    com_ptr<INetwork> network;
    check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"globe"), network.put()));
    com_ptr<IGroup> group;
    check("CreateGroup", network->CreateGroup(const_cast<WCHAR*>(u"g"), group.put()));
    com_ptr<ISite> s1, s2, s3;
    check("CreateSite", network->CreateSite(const_cast<WCHAR*>(u"s1"), s1.put()));
    check("CreateSite", network->CreateSite(const_cast<WCHAR*>(u"s2"), s2.put()));
    check("CreateSite", group->CreateSite(const_cast<WCHAR*>(u"s3"), s3.put()));
    set_position(s1.get(), 48500000, -123250000);
    set_position(s2.get(), 10000000, 20000000);
    check("AddItem unit", s1->AddItem(items[0].get()));
    check("AddItem A", s1->AddItem(items[1].get()));
    check("AddItem B", s2->AddItem(items[2].get()));
    check("AddItem satellite", network->AddItem(items[4].get()));
    com_ptr<IContainer> satellite;
    check("QueryInterface", items[4]->QueryInterface(IID_IContainer, satellite.put_void()));
    check("Insert A", satellite->Insert(items[1].get()));
    check("Insert B", satellite->Insert(items[2].get()));
    wait_for([&] { return link_count(network.get()) == 1; });
    std::printf("links %zu\n", link_count(network.get()));
}

std::u16string numbered(const char16_t* prefix, std::size_t number) {
    const std::string digits = std::to_string(number);
    std::u16string text = prefix;
    text.append(digits.begin(), digits.end());
    return text;
}

// Connects sink to the manager's INetworkManagerEvents.
void advise_manager(INetworkManager* manager, INetworkManagerEvents* sink) {
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface", manager->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint", points->FindConnectionPoint(IID_INetworkManagerEvents, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(sink, &cookie));
}

// A manager sink that lives as long as the process; what it does with NetworkCreated is heard().
class manager_sink : public INetworkManagerEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_INetworkManagerEvents))
            return E_NOINTERFACE;
        *object = static_cast<INetworkManagerEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT NetworkCreated(IUnknown*, INetwork* network) override { return heard(network); }
    HRESULT NetworkDestroyed(IUnknown*, INetwork*) override { return S_OK; }

protected:
    virtual HRESULT heard(INetwork* network) = 0;
};

// Waits on a condition that never comes: the thread is held until the process is killed.
[[noreturn]] void hold_thread() {
    static std::mutex lock;
    static std::condition_variable never;
    std::unique_lock hold(lock);
    for (;;)
        never.wait(hold);
}

void block(INetworkManager* manager) {
    class blocking_sink final : public manager_sink {
        HRESULT heard(INetwork*) override {
            std::printf("blocked\n");
            std::fflush(stdout);
            hold_thread();
        }
    };
    static blocking_sink& sink = *new blocking_sink;
    advise_manager(manager, &sink);
    std::printf("advised\n");
    std::fflush(stdout);
    hold_thread();
}

void create(INetworkManager* manager, const std::string& count_text) {
    class recording_sink final : public manager_sink {
    public:
        std::vector<com_ptr<IUnknown>> networks() {
            std::lock_guard hold(m_lock);
            return m_networks;
        }

    private:
        HRESULT heard(INetwork* network) override {
            com_ptr<IUnknown> identity;
            if (HRESULT hr = network->QueryInterface(IID_IUnknown, identity.put_void()); FAILED(hr))
                return hr;
            std::lock_guard hold(m_lock);
            m_networks.push_back(identity);
            return S_OK;
        }
        std::mutex m_lock;
        std::vector<com_ptr<IUnknown>> m_networks;
    };
    const std::size_t count = std::stoul(count_text);
    // Never destroyed: the server's last release of the sink may arrive after main returns.
    static recording_sink& sink = *new recording_sink;
    advise_manager(manager, &sink);
    std::vector<com_ptr<IUnknown>> created;
    for (std::size_t i = 0; i < count; ++i) {
        com_ptr<INetwork> network;
        check("CreateNetwork", manager->CreateNetwork(numbered(u"e", i).data(), network.put()));
        com_ptr<IUnknown> identity;
        check("QueryInterface", network->QueryInterface(IID_IUnknown, identity.put_void()));
        created.push_back(identity);
    }
    wait_for([&] { return sink.networks().size() >= count; });
    const std::vector<com_ptr<IUnknown>> heard = sink.networks();
    if (heard == created) {
        std::printf("heard %zu in order\n", count);
        return;
    }
    std::printf("heard %zu:", heard.size());
    for (const com_ptr<IUnknown>& network : heard) {
        auto at = std::find(created.begin(), created.end(), network);
        if (at == created.end())
            std::printf(" ?");
        else
            std::printf(" %zu", static_cast<std::size_t>(at - created.begin()));
    }
    std::printf("\n");
}

void ring(IServiceProvider* services, INetworkManager* manager, const std::string& count_text) {
    constexpr std::size_t ring_size = 3000, group_count = 30;
    const std::size_t count = std::strtoul(count_text.c_str(), nullptr, 10);
    if (count < 1 || count > ring_size)
        throw step_failure{"site count", E_INVALIDARG};
    auto items = test_items_of(services);
    if (items.size() < 6)
        throw step_failure{"ring", E_FAIL};
    const com_ptr<IUnknown>& the_ring = items[5];
    com_ptr<IContainer> ring_container;
    check("QueryInterface", the_ring->QueryInterface(IID_IContainer, ring_container.put_void()));
    com_ptr<IEnumUnknown> all;
    check("EnumContained", ring_container->EnumContained(all.put()));
    std::vector<com_ptr<IUnknown>> ends;
    for (IUnknown* end = nullptr; ends.size() < count && all->Next(1, &end, nullptr) == S_OK;)
        ends.push_back(com_ptr<IUnknown>::attach(end));
    com_ptr<INetwork> network;
    check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"ring"), network.put()));
    std::vector<com_ptr<IGroup>> groups(group_count);
    for (std::size_t g = 0; g < group_count; ++g)
        check("CreateGroup", network->CreateGroup(numbered(u"g", g).data(), groups[g].put()));
    for (std::size_t i = 0; i < count; ++i) {
        com_ptr<ISite> site;
        check("CreateSite", groups[i % group_count]->CreateSite(numbered(u"r", i).data(), site.put()));
        // A grid over ±60° latitude and ±177° longitude, in micro-degrees.
        set_position(site.get(), (static_cast<std::int32_t>(i / 60) - 25) * 2'400'000,
                     (static_cast<std::int32_t>(i % 60) - 30) * 5'900'000);
        check("AddItem", site->AddItem(ends[i].get()));
    }
    check("AddItem ring", network->AddItem(the_ring.get()));
    const std::size_t links = count == ring_size ? ring_size : count - 1;
    wait_for([&] { return link_count(network.get()) == links; });
    std::printf("links %zu\n", link_count(network.get()));
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: network_client NAME build|show|backup|restore HEX|backup-all|restore-all HEX\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::string command = argv[2];
        std::u16string name = krx::platform::to_utf16(argv[1]);
        com_ptr<IObjectService> service;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
            throw step_failure{step, hr};
        com_ptr<IServiceProvider> services;
        check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
        com_ptr<IUnknown> module;
        check("QueryService", services->QueryService(manager_class, IID_IUnknown, module.put_void()));
        com_ptr<INetworkManager> manager;
        check("QueryInterface INetworkManager",
              module->QueryInterface(IID_INetworkManager, manager.put_void()));
        if (command == "build") {
            build(services.get(), manager.get());
        } else if (command == "live") {
            live(services.get(), manager.get());
        } else if (command.rfind("globe", 0) == 0) {
            globe(services.get(), manager.get(), command);
        } else if (command == "ring" && argc > 3) {
            ring(services.get(), manager.get(), argv[3]);
        } else if (command == "block") {
            block(manager.get());
        } else if (command == "create" && argc > 3) {
            create(manager.get(), argv[3]);
        } else if (command == "source") {
            source(services.get(), manager.get());
        } else if (command == "show") {
            show(manager.get());
        } else if (command == "backup") {
            com_ptr<IStream> stream;
            check("CreateStreamOnHGlobal", CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
            check("BackupService", service->BackupService(manager.get(), stream.get()));
            print_stream(stream.get());
        } else if (command == "restore" && argc > 3) {
            check("RestoreService", service->RestoreService(manager.get(), stream_of_hex(argv[3]).get()));
            std::printf("ok\n");
        } else if (command == "backup-all") {
            com_ptr<IStream> stream;
            check("CreateStreamOnHGlobal", CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
            check("BackupServices", service->BackupServices(stream.get()));
            print_stream(stream.get());
        } else if (command == "restore-all" && argc > 3) {
            check("RestoreServices", service->RestoreServices(stream_of_hex(argv[3]).get()));
            std::printf("ok\n");
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    } catch (const step_failure& f) {
        return krx::testing::fail(f.step, f.hr);
    }
    std::fflush(stdout);
    return 0;
}
