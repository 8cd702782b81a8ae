// What a property bag calls on its object properties and when, and the bad input the services refuse
// without changing anything.
#include "network_fakes.h"

#include <modulekit/moniker.h>
#include <modulekit/testing/module_testing.h>

namespace network_test {
namespace {

using krx::modulekit::testing::error_description;

// One identifier serves twice: as the class the bag creates and as the id under which the property
// sits in the bag, so RemoveProperty takes it too.
constexpr CLSID CLSID_RecordingProperty = {
    0x4F2A7C10, 0x3B5E, 0x4D61, {0x8A, 0x92, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51}};

// The bag creates the property itself, so the test holds no pointer to it. The log therefore lives
// outside the object, and it also spans the two objects that exist before and after a restart.
// Clear it before a step whose calls are to be checked alone.
std::vector<std::string> calls;

// An object property that records the slots the bag calls.
class recording_property : public CComObjectRootEx<CComMultiThreadModel>,
                           public CComCoClass<recording_property, &CLSID_RecordingProperty>,
                           public network::properties_object_base {
public:
    DECLARE_NOT_AGGREGATABLE(recording_property)

    BEGIN_COM_MAP(recording_property)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_RecordingProperty;
        return S_OK;
    }
    // A null site is logged under a different text, so an expected plain "Initialize" also proves
    // that the bag passed a site.
    HRESULT Initialize(IPropertiesObjectSite* site) override {
        calls.push_back(site ? "Initialize" : "Initialize(null)");
        return properties_object_base::Initialize(site);
    }
    HRESULT Load(HKEY) override { return record("Load"); }
    HRESULT Bind(IBindCtx*) override { return record("Bind"); }
    HRESULT Connect() override { return record("Connect"); }
    HRESULT Start() override {
        // The base class does its part first. Its result is not passed on: the bag gets the S_OK
        // of record, here and in Stop.
        properties_object_base::Start();
        return record("Start");
    }
    HRESULT Save(HKEY) override { return record("Save"); }
    HRESULT Update() override { return record("Update"); }
    HRESULT Remove() override { return record("Remove"); }
    HRESULT Stop() override {
        properties_object_base::Stop();
        return record("Stop");
    }
    HRESULT Disconnect() override { return record("Disconnect"); }
    HRESULT Unbind() override { return record("Unbind"); }
    HRESULT Unload() override { return record("Unload"); }
    HRESULT Terminate() override { return record("Terminate"); }
    HRESULT Backup(BOOL, IStream*) override { return record("Backup"); }
    HRESULT Restore(BOOL, IStream*) override { return record("Restore"); }

private:
    HRESULT record(const char* slot) {
        calls.emplace_back(slot);
        return S_OK;
    }
};

class contract : public network_fixture {
protected:
    // Registering the class object in this process lets the bag create the class by CLSID with no
    // registry entry for it. REGCLS_MULTIPLEUSE lets the one registration serve repeated
    // creations, which the restart needs because it makes a second object. The log is cleared
    // last, so a test starts with an empty one.
    void SetUp() override {
        network_fixture::SetUp();
        com_ptr<IUnknown> factory;
        ASSERT_EQ(krx::com::class_object_of<recording_property>(IID_IUnknown, factory.put_void()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(CLSID_RecordingProperty, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        m_class_cookies.push_back(cookie);
        calls.clear();
    }
};

TEST_F(contract, the_bag_drives_its_object_properties_through_their_owners_life) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<IProperties> bag;
    network->QueryInterface(IID_IProperties, bag.put_void());
    ASSERT_EQ(bag->CreateObject(CLSID_RecordingProperty, CLSID_RecordingProperty), S_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"Initialize", "Bind", "Connect", "Start", "Save"}));

    calls.clear();
    // The restart builds new objects, as the second "Initialize" in the log shows, so the pointers
    // into the old tree are given up first. The bag is fetched again from the manager afterwards.
    network.reset();
    bag.reset();
    restart();
    // Save, the way down, the way up again: loaded properties are not started.
    EXPECT_EQ(calls, (std::vector<std::string>{"Save", "Disconnect", "Unbind", "Unload", "Terminate",
                                               "Initialize", "Load", "Bind", "Connect"}));

    calls.clear();
    com_ptr<IEnumUnknown> networks;
    manager->EnumNetworks(networks.put());
    IUnknown* object = nullptr;
    ASSERT_EQ(networks->Next(1, &object, nullptr), S_OK);
    object->QueryInterface(IID_IProperties, bag.put_void());
    object->Release();
    ASSERT_EQ(bag->RemoveProperty(CLSID_RecordingProperty), S_OK);
    // Removal runs Remove and Stop before the same way down as a restart. Stop comes even though
    // this object was loaded and so had no Start.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"Remove", "Stop", "Disconnect", "Unbind", "Unload", "Terminate"}));
    EXPECT_EQ(bag->RemoveProperty(CLSID_RecordingProperty), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The specified property does not exist!");
}

TEST_F(contract, bad_input_is_refused_and_changes_nothing) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<INetwork> other = create_network(u"o");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    com_ptr<ISite> foreign = create_site(other.get(), u"f");
    com_ptr<IGroup> group = create_group(network.get(), u"g");
    com_ptr<IContainer> container;
    network->QueryInterface(IID_IContainer, container.put_void());
    auto stranger = fake_item::make(u"stranger");

    // The calls run while the table is being initialised, from top to bottom, and the loop below
    // merely compares results. A row can therefore rely on the state that the rows above it left.
    struct call {
        const char* what;
        HRESULT got;
        HRESULT expected;
    } calls_made[] = {
        {"CreateNetwork without a name", manager->CreateNetwork(nullptr, nullptr), E_POINTER},
        {"ContainedCount to null", container->ContainedCount(nullptr), E_POINTER},
        {"GetName to null", site->GetName(nullptr), E_POINTER},
        {"SetName of null", site->SetName(nullptr), E_POINTER},
        {"GetParent to null", site->GetParent(nullptr), E_POINTER},
        {"GetNetwork to null", site->GetNetwork(nullptr), E_POINTER},
        {"GetGroup of a site in no group", site->GetGroup(com_ptr<IGroup>().put()), E_FAIL},
        {"RemoveItem of a stranger", site->RemoveItem(stranger->unknown()), DISP_E_EXCEPTION},
        {"Insert of another network's site", container->Insert(foreign.get()), E_UNEXPECTED},
        {"CanInsert of another network's site", container->CanInsert(foreign.get()), S_FALSE},
        {"ResetItems", network->ResetItems(), E_NOTIMPL},
    };
    for (const call& c : calls_made)
        EXPECT_EQ(c.got, c.expected) << c.what;

    // A name the stored forms could not hold is refused before anything is made or renamed.
    std::u16string too_long(260, u'n');
    com_ptr<ISite> refused;
    // 260 characters is one more than the limit of 259 that the message names.
    EXPECT_EQ(network->CreateSite(too_long.data(), refused.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The name is longer than 259 characters.");
    EXPECT_EQ(site->SetName(too_long.data()), DISP_E_EXCEPTION);
    // Neither the refused site, the other network's site nor the stranger may show up in this
    // count.
    LONG count = 0;
    container->ContainedCount(&count);
    EXPECT_EQ(count, 2); // s and g

    com_ptr<IPersist> persist;
    site->QueryInterface(IID_IPersist, persist.put_void());
    // This method answers a null pointer with E_FAIL, unlike the E_POINTER of the calls in the
    // table.
    EXPECT_EQ(persist->GetClassID(nullptr), E_FAIL);
    com_ptr<IUnknown> wrong;
    EXPECT_EQ(site->QueryInterface(network::IID_IGroupInternal, wrong.put_void()), E_NOINTERFACE);
    EXPECT_EQ(group->QueryInterface(network::IID_ISiteInternal, wrong.put_void()), E_NOINTERFACE);
    com_ptr<IConnectionPointContainer> points;
    site->QueryInterface(IID_IConnectionPointContainer, points.put_void());
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(IID_INetworkEvents, point.put()), CONNECT_E_NOCONNECTION);

    // A site whose key was deleted by hand stays when it cannot be destroyed.
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(krx::get_moniker(site.get(), moniker.put()), S_OK);
    com_ptr<IEnumUnknown> before;
    network->EnumSites(before.put());
    std::u16string path = std::u16string(network::module_key_path);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    krx::registry::_key module;
    module.open(key, nullptr, KEY_ALL_ACCESS);
    RegCloseKey(key);
    // The keys vanish behind the running service: the site still lives in memory, but its stored
    // key is gone. Destroy then has to fail as a whole, and GetName succeeding afterwards shows
    // that the site was not half removed.
    module.delete_subkeys();
    EXPECT_EQ(site->Destroy(), DISP_E_EXCEPTION);
    LPWSTR name = nullptr;
    ASSERT_EQ(site->GetName(&name), S_OK) << "still in its network";
    CoTaskMemFree(name);
}

TEST_F(contract, damaged_streams_are_refused) {
    struct stream_case {
        const char* what;
        // The bytes are a 32-bit count, a 32-bit binding number and a 16-bit name length, low byte
        // first. In the third case 4, 1 is 4 + 256 = 260; no characters follow, yet the error is
        // not STG_E_INCOMPLETE, so the length is checked before the characters are read.
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {"a count cut short", {1, 0}, STG_E_INCOMPLETE},
        {"a name cut short", {1, 0, 0, 0, 9, 0, 0, 0, 5}, STG_E_INCOMPLETE},
        {"a name of 260 characters", {1, 0, 0, 0, 9, 0, 0, 0, 4, 1}, DISP_E_EXCEPTION},
    };
    for (const stream_case& c : cases) {
        // Restore expects an unloaded manager, also after the failed restore of the previous case.
        ASSERT_EQ(manager->Unload(), S_OK);
        EXPECT_EQ(manager->Restore(0, stream_of(c.bytes).get()), c.hr) << c.what;
    }
    // The position property refuses a source text of 260 characters and takes 0 as no source.
    auto position = network::make_object<network::CDynamicPositionProperty>();
    // The stream is a lone 16-bit length: 4, 1 is 260 and is refused, 0, 0 is an empty text. After
    // the latter GetGpsSource still succeeds and hands out null.
    EXPECT_TRUE(FAILED(position->Restore(FALSE, stream_of({4, 1}).get())));
    EXPECT_EQ(position->Restore(FALSE, stream_of({0, 0}).get()), S_OK);
    com_ptr<IGpsSource> source;
    EXPECT_EQ(position->GetGpsSource(source.put()), S_OK);
    EXPECT_FALSE(source);
}

} // namespace
} // namespace network_test
