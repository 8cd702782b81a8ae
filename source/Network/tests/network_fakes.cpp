/*
 * Gives the network tests named COM objects, an event recorder and a manager run through its life
 * cycle. Fake items and satellites are entered by name in a shared, mutex-guarded map when made
 * and leave it when destroyed; parsing "item:unit" yields a moniker whose bind looks up "unit"
 * there. Items post their events, while satellites call their sinks directly, and a separate sink
 * keeps events in arrival order for a test to collect. The fixture clears stored state and
 * registers the class objects before it starts the manager, and at the end stops the manager
 * before revoking them.
 */
#include "network_fakes.h"

#include <modulekit/testing/module_testing.h>
#include <krx/testing/prog_id.h>
#include <krx/testing/stub_moniker.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <cstring>

namespace network_test {

namespace {

std::mutex live_mutex;
// The pointers are not owned, so being listed keeps nothing alive; each destructor must take its
// entry out, or a later bind would call into a dead object.
std::map<std::u16string, IUnknown*> live_items;

// The stand-in items by name, for the item monikers.
struct item_table {
    static constexpr const char16_t* prefix = u"item:";
    static constexpr CLSID class_id = CLSID_ItemMoniker;
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        // The lock stays held through QueryInterface, so an entry cannot be removed between being
        // found and handing out its reference.
        std::lock_guard lock(live_mutex);
        auto it = live_items.find(name);
        if (it == live_items.end())
            return MK_E_NOOBJECT;
        return it->second->QueryInterface(iid, result);
    }
};
using item_moniker = krx::testing::table_moniker<item_table>;

HRESULT make_item_moniker(const std::u16string& name, IMoniker** result) {
    auto moniker = network::make_object<item_moniker>();
    // Only the name is stored and the map is not consulted, so a moniker can be made for a name
    // that is not live; the lookup waits until bind.
    moniker->m_name = name;
    *result = static_cast<IMoniker*>(moniker.detach());
    return S_OK;
}

// "item:" and the rest of the text.
class item_class_object : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName {
public:
    BEGIN_COM_MAP(item_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        // Relies on the text starting with the five characters "item:". For "item:unit" the name
        // is "unit" and eaten is 5 + 4 = 9, the whole text, so nothing is left for another parser.
        std::u16string name(text + 5);
        *eaten = static_cast<ULONG>(5 + name.size());
        return make_item_moniker(name, result);
    }
};

void register_live(const std::u16string& name, IUnknown* object) {
    std::lock_guard lock(live_mutex);
    // A second object under the same name takes over the entry, and binds reach the newer one from
    // then on.
    live_items[name] = object;
}

void unregister_live(const std::u16string& name, IUnknown* object) {
    std::lock_guard lock(live_mutex);
    auto it = live_items.find(name);
    // The pointer is compared as well as the name: if A and then B were registered as "unit", the
    // end of A finds B here and leaves the entry alone.
    if (it != live_items.end() && it->second == object)
        live_items.erase(it);
}

} // namespace

// ---- fake_item

com_ptr<fake_item> fake_item::make(const std::u16string& name, LONG alarms) {
    com_ptr<fake_item> item = network::make_object<fake_item>();
    item->m_name = name;
    item->m_alarms = alarms;
    // Registered last, so that a bind from another thread cannot find the item before its name and
    // count are set.
    register_live(name, item->GetUnknown());
    return item;
}

fake_item::~fake_item() {
    // The entry is found by m_name, so the name must stay as make set it for as long as the item
    // lives.
    unregister_live(m_name, GetUnknown());
}

HRESULT fake_item::GetMoniker(IMoniker** moniker) {
    return make_item_moniker(m_name, moniker);
}

void fake_item::raise_alarms(LONG count) {
    m_alarms = count;
    network::event_point<fake_item, &IID_IAlarmStatusEvents>::post_event<IAlarmStatusEvents>(
        [source = com_ptr<IUnknown>(GetUnknown()), count](IAlarmStatusEvents* sink) {
            return sink->AlarmCountChanged(source.get(), count);
        });
}

void fake_item::report(const GPS_DATA& data) {
    // From here on GetGpsData answers S_OK with the last report instead of S_FALSE.
    m_has_position = true;
    m_position = data;
    network::event_point<fake_item, &IID_IGpsEvents>::post_event<IGpsEvents>(
        [source = com_ptr<IUnknown>(GetUnknown()), data](IGpsEvents* sink) {
            // The captured data is const inside the closure while the sink takes a plain pointer;
            // a copy per call also keeps one sink's changes from reaching the next.
            GPS_DATA copy = data;
            return sink->OnGpsData(source.get(), &copy);
        });
}

// ---- fake_satellite

com_ptr<fake_satellite> fake_satellite::make(const std::u16string& name) {
    com_ptr<fake_satellite> satellite = network::make_object<fake_satellite>();
    satellite->m_name = name;
    register_live(name, satellite->GetUnknown());
    return satellite;
}

fake_satellite::~fake_satellite() {
    unregister_live(m_name, GetUnknown());
}

HRESULT fake_satellite::GetMoniker(IMoniker** moniker) {
    return make_item_moniker(m_name, moniker);
}

HRESULT fake_satellite::EnumComLinks(IEnumUnknown** result) {
    std::vector<IUnknown*> links;
    for (const auto& link : m_links)
        links.push_back(static_cast<IComLink*>(link.get()));
    return krx::com::create_enumerator(links, result);
}

com_ptr<fake_link> fake_satellite::create_link(IUnknown* end1, IUnknown* end2) {
    com_ptr<fake_link> link = network::make_object<fake_link>();
    link->m_end1 = end1;
    link->m_end2 = end2;
    // Stored before the sinks are called, so a sink that enumerates the links from its callback
    // already finds the new one.
    m_links.push_back(link);
    com_ptr<IUnknown> self(GetUnknown());
    for (const auto& connection : connections()) {
        com_ptr<IComLinkContainerEvents> sink;
        // A connection whose sink does not offer the link events is passed over.
        if (SUCCEEDED(connection.sink->QueryInterface(IID_IComLinkContainerEvents, sink.put_void())))
            sink->OnComLinkCreated(self.get(), link.get());
    }
    return link;
}

void fake_satellite::destroy_link(fake_link* link) {
    // The erase below may drop the last reference to the link, which the sinks are still to be
    // given; held keeps it alive until they have been called.
    com_ptr<fake_link> held(link);
    std::erase(m_links, held);
    com_ptr<IUnknown> self(GetUnknown());
    for (const auto& connection : connections()) {
        com_ptr<IComLinkContainerEvents> sink;
        if (SUCCEEDED(connection.sink->QueryInterface(IID_IComLinkContainerEvents, sink.put_void())))
            sink->OnComLinkDestroyed(self.get(), link);
    }
}

std::size_t fake_satellite::sinks() {
    return connections().size();
}

// ---- event_sink

HRESULT event_sink::AlarmCountChanged(IUnknown* source, LONG count) {
    std::lock_guard lock(m_mutex);
    event_record record;
    record.name = "AlarmCountChanged";
    // Stored without a reference, so it serves for comparing identities; call through it only
    // while the test keeps the source alive.
    record.source = source;
    record.count = count;
    m_events.push_back(record);
    return S_OK;
}

HRESULT event_sink::PropertyModified(IUnknown* source, REFGUID guid) {
    std::lock_guard lock(m_mutex);
    event_record record;
    record.name = "PropertyModified";
    record.source = source;
    record.guid = guid;
    m_events.push_back(record);
    return S_OK;
}

HRESULT event_sink::record(const char* name, IUnknown* source, IUnknown* object) {
    std::lock_guard lock(m_mutex);
    event_record record;
    record.name = name;
    record.source = source;
    // Reduced to the object's IUnknown, so that an ISite pointer and an INetwork or other
    // interface pointer compare by object and not by interface. Events without an object, such as
    // NameChanged, store null.
    record.object = object ? identity(object) : nullptr;
    m_events.push_back(record);
    return S_OK;
}

std::vector<event_record> event_sink::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // The count covers everything since the sink was made, as nothing clears the list. The
            // lock is released before each sleep, or the pool threads could not record.
            if (m_events.size() >= count || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The extra 50 ms let surplus events show up, so a test that expects exactly one can notice a
    // second. After a timeout the list may be shorter than count, so callers check its size.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> event_sink::names(std::size_t count) {
    std::vector<std::string> names;
    for (const event_record& record : wait_for(count))
        names.push_back(record.name);
    return names;
}

DWORD event_sink::advise(IUnknown* object, const IID& iid) {
    DWORD cookie = 0;
    EXPECT_EQ(AtlAdvise(object, GetUnknown(), iid, &cookie), S_OK);
    return cookie;
}

// ---- helpers

IUnknown* identity(IUnknown* object) {
    // COM gives the same IUnknown pointer for every interface of one object, which makes the
    // result comparable. The reference is dropped on return, so the pointer is good only while the
    // caller holds the object, which must not be null.
    com_ptr<IUnknown> unknown;
    object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown.get();
}

com_ptr<IStream> new_stream() {
    com_ptr<IStream> stream;
    // With no memory handle given and TRUE for the second argument, the stream allocates its
    // memory and frees it on its last release.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream = new_stream();
    ULONG written = 0;
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // Writing leaves the position at the end; without the seek a reader would get no bytes.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// ---- network_fixture

void network_fixture::SetUpTestSuite() {
    // Parsing "item:unit" takes the part before the colon as a ProgID, so this entry leads the
    // parser to the class object registered in SetUp.
    ASSERT_TRUE(krx::testing::register_prog_id(u"item", CLSID_ItemMoniker));
}

void network_fixture::SetUp() {
    // Wipes what an earlier test saved, or the manager would load its networks. If the key cannot
    // be opened, the wipe is skipped.
    HKEY module = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, network::module_key_path, 0, KEY_ALL_ACCESS, &module) ==
        ERROR_SUCCESS) {
        krx::registry::_key key;
        key.open(module, nullptr, KEY_ALL_ACCESS);
        RegCloseKey(module);
        key.delete_subkeys();
    }
    auto register_class = [&](const CLSID& clsid, IUnknown* object) {
        // COM keeps its own reference to the object until the cookie is revoked, so callers may
        // let go of theirs at once.
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        m_class_cookies.push_back(cookie);
    };
    auto parser = network::make_object<item_class_object>();
    register_class(CLSID_ItemMoniker, static_cast<IParseDisplayName*>(parser.get()));
    com_ptr<IUnknown> factory;
    ASSERT_EQ(krx::com::class_object_of<CNetworkMoniker>(IID_IUnknown, factory.put_void()), S_OK);
    register_class(CLSID_NetworkMoniker, factory.get());
    factory.reset();
    ASSERT_EQ(krx::com::class_object_of<network::CStringTableProperty>(IID_IUnknown, factory.put_void()),
              S_OK);
    register_class(network::CLSID_StringTableProperty, factory.get());
    factory.reset();
    ASSERT_EQ(krx::com::class_object_of<network::CDynamicPositionProperty>(IID_IUnknown, factory.put_void()),
              S_OK);
    register_class(network::CLSID_DynamicPositionProperty, factory.get());
    // Comes last, so that the class objects are in place when the manager loads and binds.
    start();
}

void network_fixture::TearDown() {
    // The manager is still null when SetUp gave up before start.
    if (manager)
        stop();
    manager.reset();
    for (DWORD cookie : m_class_cookies)
        CoRevokeClassObject(cookie);
    m_class_cookies.clear();
}

void network_fixture::start() {
    // After stop the same manager object is used again, so a restart tests what was saved and
    // loaded, not a fresh instance.
    if (!manager)
        manager = network::make_object<network::CNetworkManager>();
    auto site = network::make_object<krx::modulekit::testing::fake_site>();
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
    ASSERT_EQ(manager->Load(), S_OK);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ASSERT_EQ(manager->Bind(context.get()), S_OK);
    ASSERT_EQ(manager->Connect(), S_OK);
}

void network_fixture::stop() {
    // EXPECT rather than ASSERT, so a failing step does not keep the later ones from running. The
    // order mirrors start.
    EXPECT_EQ(manager->Disconnect(), S_OK);
    EXPECT_EQ(manager->Unbind(), S_OK);
    EXPECT_EQ(manager->Unload(), S_OK);
    EXPECT_EQ(manager->Terminate(), S_OK);
}

void network_fixture::restart() {
    // Must come before stop, as the following start loads what was stored. Tests drop their
    // pointers to the old objects before calling this.
    ASSERT_EQ(manager->Save(), S_OK);
    stop();
    start();
}

com_ptr<INetwork> network_fixture::create_network(const WCHAR* name) {
    com_ptr<INetwork> network;
    EXPECT_EQ(manager->CreateNetwork(const_cast<WCHAR*>(name), network.put()), S_OK);
    return network;
}

com_ptr<ISite> network_fixture::create_site(INetwork* network, const WCHAR* name) {
    com_ptr<ISite> site;
    EXPECT_EQ(network->CreateSite(const_cast<WCHAR*>(name), site.put()), S_OK);
    return site;
}

com_ptr<IGroup> network_fixture::create_group(INetwork* network, const WCHAR* name) {
    com_ptr<IGroup> group;
    EXPECT_EQ(network->CreateGroup(const_cast<WCHAR*>(name), group.put()), S_OK);
    return group;
}

} // namespace network_test
