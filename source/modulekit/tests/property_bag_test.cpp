// The module kit's property bag alone: how its walks treat the object properties' results under each
// policy, the registry record of values and links, and the sites, which name the property's key and let
// the owner go with the bag.
#include <modulekit/property_bag.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <win/atlcom.h>
#include <win/guid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::object_results;
using krx::property;
using krx::property_bag;
using krx::registry::_key;
using calls = std::vector<std::string>;

constexpr const WCHAR* module_key = u"Software\\Tarnwick\\KRX\\BagTest";
constexpr GUID first_id = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID second_id = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID link_id = krx::guid("00000003-0000-0000-0000-000000000003");

// An object property that records its walk calls in a shared list and fails the one it is told to.
class walked_property : public CComObjectRootEx<CComMultiThreadModel>, public IPropertiesObject {
public:
    BEGIN_COM_MAP(walked_property)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    END_COM_MAP()

    HRESULT Initialize(IPropertiesObjectSite*) override { return S_OK; }
    HRESULT Load(HKEY) override { return S_OK; }
    HRESULT Bind(IBindCtx*) override { return record("Bind"); }
    HRESULT Connect() override { return record("Connect"); }
    HRESULT Start() override { return S_OK; }
    HRESULT Save(HKEY) override { return S_OK; }
    HRESULT Update() override { return record("Update"); }
    HRESULT Remove() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Disconnect() override { return record("Disconnect"); }
    HRESULT Unbind() override { return record("Unbind"); }
    HRESULT Unload() override { return S_OK; }
    HRESULT Terminate() override { return S_OK; }
    HRESULT Backup(BOOL, IStream*) override { return S_OK; }
    HRESULT Restore(BOOL, IStream*) override { return S_OK; }

    std::string name;
    std::string failing;
    calls* log = nullptr;

private:
    HRESULT record(const char* slot) {
        log->push_back(name + " " + slot);
        return failing == slot ? E_FAIL : S_OK;
    }
};

class owner_object : public CComObjectRootEx<CComMultiThreadModel>,
                     public IPersist,
                     public krx::property_owner {
public:
    BEGIN_COM_MAP(owner_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID{};
        return S_OK;
    }
    IUnknown* owner_identity() override { return GetUnknown(); }
    std::u16string owner_module_key() override { return module_key; }
    std::u16string owner_key_path() override { return u"Owners\\7"; }
};

class property_bag_test : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<owner_object>* owner = nullptr;
        ASSERT_EQ(CComObject<owner_object>::CreateInstance(&owner), S_OK);
        m_owner = krx::com::com_ptr<owner_object>(owner);
    }
    void TearDown() override {
        _key parent;
        parent.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX");
        parent.delete_key(u"BagTest", false);
    }

    // An object entry named name that fails the slot failing.
    property object_entry(const std::string& name, const std::string& failing) {
        CComObject<walked_property>* object = nullptr;
        EXPECT_EQ(CComObject<walked_property>::CreateInstance(&object), S_OK);
        object->name = name;
        object->failing = failing;
        object->log = &m_calls;
        property entry;
        entry.kind = krx::object_property;
        entry.object = krx::com::com_ptr<IPropertiesObject>(static_cast<IPropertiesObject*>(object));
        return entry;
    }

    krx::com::com_ptr<owner_object> m_owner;
    calls m_calls;
};

TEST_F(property_bag_test, walks_count_the_objects_results_as_the_policy_says) {
    // Key order puts second_id ("b") before first_id ("a"): memcmp order, not text order.
    const struct {
        object_results results;
        const char* failing;
        bool missing_object;
        bool throws;
        calls seen;
    } cases[] = {
        {object_results::ignored, "Connect", false, false, {"b Connect", "a Connect"}},
        {object_results::raised, "Connect", false, true, {"b Connect"}},
        {object_results::raised, "", false, false, {"b Connect", "a Connect"}},
        {object_results::ignored, "", true, false, {"a Connect"}},
        {object_results::raised, "", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "results " << static_cast<int>(c.results) << ", failing '"
                                        << c.failing << "', missing " << c.missing_object);
        m_calls.clear();
        property_bag bag(*m_owner, c.results);
        bag.put(first_id, object_entry("a", ""));
        property second = object_entry("b", c.failing);
        if (c.missing_object)
            second.object.reset();
        bag.put(second_id, std::move(second));
        if (c.throws)
            EXPECT_THROW(bag.connect(), error);
        else
            EXPECT_NO_THROW(bag.connect());
        EXPECT_EQ(m_calls, c.seen);
        bag.drop_entries();
    }
}

TEST_F(property_bag_test, each_walk_reaches_its_slot_and_a_link_without_moniker_fails_bind) {
    property_bag bag(*m_owner, object_results::raised);
    bag.put(first_id, object_entry("a", ""));
    bag.bind(nullptr);
    bag.update();
    bag.disconnect();
    bag.unbind();
    EXPECT_EQ(m_calls, (calls{"a Bind", "a Update", "a Disconnect", "a Unbind"}));

    property link;
    link.kind = krx::link_property;
    bag.put(second_id, std::move(link));
    m_calls.clear();
    try {
        bag.bind(nullptr);
        ADD_FAILURE() << "a link without moniker bound";
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_UNEXPECTED);
    }
    // The link comes first in key order and ends the walk.
    EXPECT_TRUE(m_calls.empty());
    bag.unload();
    EXPECT_TRUE(bag.empty());
}

TEST_F(property_bag_test, values_and_links_come_back_from_the_registry_record) {
    _key owner;
    owner.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Owners\\7").c_str());
    {
        property_bag bag(*m_owner);
        const BYTE bytes[] = {1, 2, 3};
        bag.set_value(first_id, sizeof bytes, bytes);
        bag.set_value(second_id, 0, nullptr);
        property link;
        link.kind = krx::link_property;
        bag.put(link_id, std::move(link));
        bag.save(owner);
    }
    _key kinds;
    kinds.open(owner, u"Properties", KEY_READ);
    std::u16string word;
    kinds.query_value(u"{00000002-0000-0000-0000-000000000001}", word);
    EXPECT_EQ(word, u"value");
    _key data;
    data.open(kinds, u"Data", KEY_READ);
    std::u16string text;
    data.query_value(u"{00000003-0000-0000-0000-000000000003}", text);
    EXPECT_EQ(text, u"(none)");

    property_bag loaded(*m_owner);
    loaded.load(owner);
    ASSERT_EQ(loaded.entries().size(), 3u);
    EXPECT_EQ(loaded.value_of(first_id), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(loaded.value_size(second_id), 0u);
    EXPECT_TRUE(loaded.has(link_id, krx::link_property));
    EXPECT_FALSE(loaded.entries().at(link_id).link_moniker);
}

// The load names what it skipped: a kind it does not know, a class that cannot be created, a value without
// its data; without "Data" it loads nothing and names every property.
TEST_F(property_bag_test, the_load_names_the_properties_it_skipped) {
    _key owner;
    owner.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Owners\\7").c_str());
    _key kinds;
    kinds.create(owner, u"Properties");
    const BYTE bytes[] = {1};
    kinds.set_string(u"{00000002-0000-0000-0000-000000000001}", u"value");
    kinds.set_string(u"{00000002-0000-0000-0000-000000000002}", u"colour");
    kinds.set_string(u"{00000002-0000-0000-0000-000000000003}",
                     u"object:{0000000F-0000-0000-0000-00000000000F}");
    kinds.set_string(u"{00000002-0000-0000-0000-000000000004}", u"value");
    std::vector<std::u16string> skipped;
    {
        property_bag bag(*m_owner);
        bag.load(owner, &skipped);
        EXPECT_TRUE(bag.entries().empty());
    }
    const std::vector<std::u16string> all = {
        u"{00000002-0000-0000-0000-000000000001}", u"{00000002-0000-0000-0000-000000000002}",
        u"{00000002-0000-0000-0000-000000000003}", u"{00000002-0000-0000-0000-000000000004}"};
    EXPECT_EQ(skipped, all);

    _key data;
    data.create(kinds, u"Data");
    ASSERT_EQ(RegSetValueExW(data, u"{00000002-0000-0000-0000-000000000001}", 0, REG_BINARY, bytes, 1),
              ERROR_SUCCESS);
    skipped.clear();
    property_bag bag(*m_owner);
    bag.load(owner, &skipped);
    EXPECT_EQ(bag.entries().size(), 1u);
    EXPECT_EQ(skipped, (std::vector<std::u16string>(all.begin() + 1, all.end())));
}

TEST_F(property_bag_test, a_site_names_its_key_and_lets_the_owner_go_with_the_bag) {
    krx::com::com_ptr<IPropertiesObjectSite> site;
    {
        property_bag bag(*m_owner);
        site = bag.make_site(first_id);
        const std::u16string expected =
            std::u16string(module_key) + u"\\Owners\\7\\Properties\\{00000002-0000-0000-0000-000000000001}";
        std::vector<WCHAR> buffer(expected.size() + 1);
        ASSERT_EQ(site->GetKeyPath(buffer.data(), static_cast<int>(buffer.size())), S_OK);
        EXPECT_EQ(std::u16string(buffer.data()), expected);
        EXPECT_TRUE(FAILED(site->GetKeyPath(buffer.data(), static_cast<int>(expected.size()))));
        krx::com::com_ptr<IUnknown> owner;
        ASSERT_EQ(site->GetOwner(IID_IUnknown, owner.put_void()), S_OK);
        EXPECT_EQ(owner.get(), m_owner->GetUnknown());
        property entry;
        entry.kind = krx::value_property;
        entry.site = site;
        bag.put(first_id, std::move(entry));
    }
    krx::com::com_ptr<IUnknown> owner;
    EXPECT_EQ(site->GetOwner(IID_IUnknown, owner.put_void()), E_UNEXPECTED);
    WCHAR buffer[260];
    EXPECT_TRUE(FAILED(site->GetKeyPath(buffer, 260)));
}

} // namespace
