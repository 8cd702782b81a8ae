// Property bags of satellites, transponders and pools: the IProperties answers and texts, the events up
// the tree, object properties through their life, the registry form and its load's tolerance, the backup
// stream, and an owner whose link does not bind kept in the store.
#include "antenna.h"
#include "inventory_fixture.h"
#include "pool.h"
#include "satellite.h"
#include "test_modems/test_property.h"
#include "transponder.h"
#include "up_converter.h"

#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using bandwidth_test::CLSID_TestProperty;
using bandwidth_test::com_ptr;
using bandwidth_test::test_property;
using bandwidth_test::test_property_log;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;
using bytes = std::vector<std::uint8_t>;
using calls = std::vector<std::string>;

// Ends in a backslash because the objects' key_path() results are appended to it directly. The
// tests use the joined path under HKEY_LOCAL_MACHINE, so the registry is read independently of the
// bag's own methods.
const std::u16string module_path = u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\";

// Identifiers whose memcmp order differs from their text order.
constexpr GUID first_id = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// Despite its name this one comes first in byte order: its first byte in memory is 01, while
// first_id starts with 02. The key order test relies on that.
constexpr GUID second_id = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// The stream test spells this identifier out as bytes: Data1 is little-endian, so 0x0000000F
// appears as 0F 00 00 00.
constexpr GUID object_id = {0x0000000F, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
const std::u16string first_text = u"{00000002-0000-0000-0000-000000000001}";
const std::u16string object_text = u"{0000000F-0000-0000-0000-000000000003}";

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed query
// the caller therefore still gets a pointer back, with the failure recorded.
com_ptr<IProperties> bag_of(IUnknown* object) {
    com_ptr<IProperties> bag;
    EXPECT_EQ(object->QueryInterface(IID_IProperties, bag.put_void()), S_OK);
    return bag;
}

// Builds a stream positioned at its start. Writing leaves the seek pointer behind the content, so
// without the rewind a restore would begin reading at the end. TRUE makes the stream free its
// memory with its last release.
com_ptr<IStream> memory_stream(const bytes& content = {}) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    if (!content.empty())
        raw->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    LARGE_INTEGER start{};
    raw->Seek(start, STREAM_SEEK_SET, nullptr);
    return com_ptr<IStream>::attach(raw);
}

// Keeps "<source identity> <guid>" per PropertyModified.
class properties_sink : public CComObjectRootEx<CComMultiThreadModel>, public IPropertiesEvents {
public:
    BEGIN_COM_MAP(properties_sink)
    COM_INTERFACE_ENTRY(IPropertiesEvents)
    END_COM_MAP()

    HRESULT PropertyAdded(IUnknown*, REFGUID) override { return keep(u"added", nullptr); }
    // Modified events are stored under the identifier's text, added and removed ones under a fixed
    // word. A test that expects nothing but first_text therefore also fails when an event of
    // another sort arrives.
    HRESULT PropertyModified(IUnknown* source, REFGUID guid) override {
        return keep(bandwidth::guid_text(guid), source);
    }
    HRESULT PropertyRemoved(IUnknown*, REFGUID) override { return keep(u"removed", nullptr); }

    // Returns a copy taken under the lock, so a test can walk the list while further events are
    // still being appended.
    std::vector<std::pair<IUnknown*, std::u16string>> received() {
        std::lock_guard lock(m_lock);
        return m_received;
    }

private:
    // Two COM pointers can be compared for identity only as IUnknown, hence the query. It runs
    // before the lock is taken, so no call into the source happens under the lock. The stored
    // pointer owns no reference: compare it, but never call through it.
    HRESULT keep(std::u16string what, IUnknown* source) {
        com_ptr<IUnknown> identity;
        if (source)
            source->QueryInterface(IID_IUnknown, identity.put_void());
        std::lock_guard lock(m_lock);
        m_received.emplace_back(identity.get(), std::move(what));
        return S_OK;
    }
    // Guards m_received, which is written by the event calls and read by the polling test.
    std::mutex m_lock;
    std::vector<std::pair<IUnknown*, std::u16string>> m_received;
};

// Fixture for a small tree of satellite, transponder and pool. Registry helpers look at the stored
// form, refind() picks the objects up again after a load, and the test_property log shows which
// calls the object properties received.
class property_bags : public bandwidth_test::inventory {
protected:
    // Each test starts without stored satellites, with the test class registered and with an empty
    // log. The order counts: the base fixture is set up first and the class must be registered
    // before a bag can create an object of it.
    void SetUp() override {
        inventory::SetUp();
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        // Satellites left in the registry by an earlier test would otherwise be picked up by the
        // next Load.
        module.delete_key(u"Satellites", false);
        m_cookie = bandwidth_test::register_test_property();
        ASSERT_NE(m_cookie, 0u);
        // The log is one shared instance, so both the failing slot and the recorded calls would
        // carry over from the previous test. take() is called here just to empty it.
        test_property_log::instance().failing.clear();
        test_property_log::instance().take();
    }
    // The manager is let go before the class object is revoked, so the class stays registered
    // while the tree is being taken down.
    void TearDown() override {
        inventory::TearDown();
        manager = nullptr;
        CoRevokeClassObject(m_cookie);
        test_property_log::instance().failing.clear();
    }

    // A satellite with one transponder and one pool.
    void build() {
        // The ranges nest: the pool's 0 to 100 lies inside the transponder's 0 to 1000. That
        // leaves room beside the transponder, and one test adds a second at 2000 to 3000.
        satellite = make_satellite(u"S");
        transponder = make_transponder(satellite.get(), RANGE{0, 1000});
        pool = make_pool(transponder.get(), RANGE{0, 100});
    }
    // Asks the live pool for its key, so pool must not be null. Tests that need the path after an
    // Unload take it beforehand and keep the string.
    std::u16string pool_path() {
        return module_path + static_cast<bandwidth::CPool*>(pool.get())->key_path() + u"\\Properties";
    }
    // Open reports failure by throwing. Any such error counts as absent here, not just a missing
    // key.
    static bool key_exists(const std::u16string& path) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE, path.c_str(), GENERIC_READ);
            return true;
        } catch (const error&) {
            return false;
        }
    }
    // Unlike key_exists this lets the exception out: a missing key ends the test as a failure
    // instead of returning an empty text that could be mistaken for a stored one.
    static std::u16string text_of(const std::u16string& path, const std::u16string& name) {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, path.c_str(), GENERIC_READ);
        std::u16string value;
        key.query_value(name.c_str(), value);
        return value;
    }
    static bool value_exists(const std::u16string& path, const std::u16string& name) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE, path.c_str(), GENERIC_READ);
        } catch (const error&) {
            return false;
        }
        // With null type, data and size pointers the query asks only whether the value is there,
        // whatever its type or length.
        return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    // Writes past the bag, straight into its stored form, for entries the interface would refuse
    // to make. It creates the key rather than opening it, because an owner without properties has
    // none yet.
    static void put_text(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, path.c_str());
        key.set_string(name.c_str(), text);
    }
    // The ASSERT leaves this helper only. The calling test runs on, although it is already marked
    // as failed.
    static void put_binary(const std::u16string& path, const std::u16string& name, const bytes& data) {
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, path.c_str());
        ASSERT_EQ(
            RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }

    // Takes the tree through the registry and back: save, unload, load, then look the objects up
    // again. Pointers from before are replaced, and a failed step returns before refind(), leaving
    // all three null, which is why the caller checks pool afterwards.
    void restart() {
        satellite = nullptr;
        transponder = nullptr;
        pool = nullptr;
        ASSERT_EQ(manager->Save(), S_OK) << krx::platform::to_utf8(error_description());
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Load(), S_OK);
        refind();
    }
    // Follows the first entry at each level. Where a level is empty, the pointers from there down
    // stay null, so a test should check the one it needs before using it.
    void refind() {
        satellite = nullptr;
        transponder = nullptr;
        pool = nullptr;
        if (manager->satellites().empty())
            return;
        satellite = static_cast<ISatellite*>(manager->satellites()[0]);
        if (manager->satellites()[0]->transponders().empty())
            return;
        transponder = static_cast<ITransponder*>(manager->satellites()[0]->transponders()[0]);
        if (manager->satellites()[0]->transponders()[0]->pools().empty())
            return;
        pool = static_cast<IPool*>(manager->satellites()[0]->transponders()[0]->pools()[0]);
    }
    // Returns exactly the bytes the manager wrote. The size comes from Stat, and STATFLAG_NONAME
    // spares a name string that would have to be freed.
    bytes backup() {
        auto stream = memory_stream();
        EXPECT_EQ(manager->Backup(0, stream.get()), S_OK) << krx::platform::to_utf8(error_description());
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        LARGE_INTEGER start{};
        // The backup leaves the position behind its last byte, so reading without this seek would
        // yield nothing.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        bytes content(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        if (!content.empty())
            stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
        // Cuts the buffer to what was really read, so a short read shows up as a length difference
        // and not as trailing zeros.
        content.resize(read);
        return content;
    }
    HRESULT restore(const bytes& content) {
        auto stream = memory_stream(content);
        return manager->Restore(0, stream.get());
    }
    // The result is a borrowed pointer: the local reference ends on return and the bag's own keeps
    // the object alive. Do not use it after the property is removed or the tree unloaded. The cast
    // holds because these tests create no other object class.
    test_property* object_on(IUnknown* owner, const GUID& id) {
        com_ptr<IPropertiesObject> object;
        if (bag_of(owner)->GetObject(id, IID_IPropertiesObject, object.put_void()) != S_OK)
            return nullptr;
        return static_cast<test_property*>(object.get());
    }

    com_ptr<ISatellite> satellite;
    com_ptr<ITransponder> transponder;
    com_ptr<IPool> pool;
    // Registration token from SetUp, needed by TearDown to revoke the class object.
    DWORD m_cookie = 0;
};

// Runs a table of refused calls against a bag holding a three-byte value under first_id and an
// object under object_id. second_id stands for the absent property throughout.
TEST_F(property_bags, each_method_answers_with_the_bags_texts) {
    build();
    auto bag = bag_of(pool.get());
    BYTE three[3] = {1, 2, 3};
    ASSERT_EQ(bag->SetValue(first_id, 3, three), S_OK);
    ASSERT_EQ(bag->CreateObject(object_id, CLSID_TestProperty), S_OK);
    BYTE buffer[4] = {};
    ULONG size = 0;
    BLOB blob{};
    com_ptr<IUnknown> unknown;
    // One row of the table: the call, its expected result and the expected error text. A null
    // text, as in the S_FALSE and E_NOTIMPL rows, means the text is not compared.
    struct answer {
        const char* call;
        // Kept as a callable so that the call runs inside the loop, directly before its error text
        // is read. Run earlier, its text could be replaced by that of a later call.
        std::function<HRESULT()> make;
        HRESULT hr;
        const char16_t* text;
    };
    // The rows share one bag, so a refused call must not change it for the next. GetValue wants
    // the exact size: for the three stored bytes both 2 and 4 are refused, so a larger buffer is
    // no help.
    const std::vector<answer> answers = {
        {"IsValueProperty absent", [&] { return bag->IsValueProperty(second_id); }, S_FALSE, nullptr},
        {"IsValueProperty object", [&] { return bag->IsValueProperty(object_id); }, S_FALSE, nullptr},
        {"IsObjectProperty value", [&] { return bag->IsObjectProperty(first_id); }, S_FALSE, nullptr},
        {"IsLinkProperty value", [&] { return bag->IsLinkProperty(first_id); }, S_FALSE, nullptr},
        {"GetValueSize absent", [&] { return bag->GetValueSize(second_id, &size); }, DISP_E_EXCEPTION,
         u"Property doesn't exist!"},
        {"GetValueSize object", [&] { return bag->GetValueSize(object_id, &size); }, DISP_E_EXCEPTION,
         u"The specified property is not a value property!"},
        {"GetValue absent", [&] { return bag->GetValue(second_id, 3, buffer); }, DISP_E_EXCEPTION,
         u"Property doesn't exist!"},
        {"GetValue object", [&] { return bag->GetValue(object_id, 3, buffer); }, DISP_E_EXCEPTION,
         u"Invalid property type!"},
        {"GetValue 2 bytes", [&] { return bag->GetValue(first_id, 2, buffer); }, DISP_E_EXCEPTION,
         u"Wrong property size specified!"},
        {"GetValue 4 bytes", [&] { return bag->GetValue(first_id, 4, buffer); }, DISP_E_EXCEPTION,
         u"Wrong property size specified!"},
        {"GetValueBlob absent", [&] { return bag->GetValueBlob(second_id, &blob); }, DISP_E_EXCEPTION,
         u"Property doesn't exist!"},
        {"GetValueBlob object", [&] { return bag->GetValueBlob(object_id, &blob); }, DISP_E_EXCEPTION,
         u"Invalid property type!"},
        {"SetValue object", [&] { return bag->SetValue(object_id, 3, three); }, DISP_E_EXCEPTION,
         u"Invalid property type!"},
        {"RemoveValue", [&] { return bag->RemoveValue(first_id); }, E_NOTIMPL, nullptr},
        {"GetLink", [&] { return bag->GetLink(first_id, IID_IUnknown, unknown.put_void()); }, E_NOTIMPL,
         nullptr},
        {"SetLink", [&] { return bag->SetLink(first_id, nullptr); }, E_NOTIMPL, nullptr},
        {"RemoveLink", [&] { return bag->RemoveLink(first_id); }, E_NOTIMPL, nullptr},
        {"GetObject absent", [&] { return bag->GetObject(second_id, IID_IUnknown, unknown.put_void()); },
         DISP_E_EXCEPTION, u"The specified property doesn't exist!"},
        {"GetObject value", [&] { return bag->GetObject(first_id, IID_IUnknown, unknown.put_void()); },
         DISP_E_EXCEPTION, u"The specified property is not an object!"},
        {"CreateObject existing", [&] { return bag->CreateObject(first_id, CLSID_TestProperty); },
         DISP_E_EXCEPTION, u"The specified property already exists!"},
        {"RemoveProperty absent", [&] { return bag->RemoveProperty(second_id); }, DISP_E_EXCEPTION,
         u"The specified property does not exist!"},
        {"RemoveProperty value", [&] { return bag->RemoveProperty(first_id); }, DISP_E_EXCEPTION,
         u"The specified property is not an object!"},
    };
    for (const answer& a : answers) {
        SCOPED_TRACE(a.call);
        EXPECT_EQ(a.make(), a.hr);
        if (a.text) {
            EXPECT_EQ(error_description(), a.text);
        }
    }

    // After all the refusals both properties are still there with their kinds, and the value still
    // has its three bytes.
    EXPECT_EQ(bag->IsValueProperty(first_id), S_OK);
    EXPECT_EQ(bag->IsObjectProperty(object_id), S_OK);
    ASSERT_EQ(bag->GetValueSize(first_id, &size), S_OK);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(bag->GetValue(first_id, 3, buffer), S_OK);
    EXPECT_EQ(bytes(buffer, buffer + 3), bytes({1, 2, 3}));
    ASSERT_EQ(bag->GetValueBlob(first_id, &blob), S_OK);
    EXPECT_EQ(bytes(blob.pBlobData, blob.pBlobData + blob.cbSize), bytes({1, 2, 3}));
    // GetValueBlob hands over memory that the caller has to free.
    CoTaskMemFree(blob.pBlobData);
    // Out of the tree, every method refuses.
    ASSERT_EQ(pool->Destroy(), S_OK);
    // The test's reference keeps the bag callable after its pool is destroyed, so the calls answer
    // with an error. Even the plain question IsValueProperty no longer says S_OK or S_FALSE.
    EXPECT_EQ(bag->IsValueProperty(first_id), DISP_E_EXCEPTION);
    EXPECT_EQ(bag->SetValue(first_id, 3, three), DISP_E_EXCEPTION);
}

// Sets the same property three times and checks both results: the events seen at several levels,
// and the entry left in the registry by the last call.
TEST_F(property_bags, set_value_stores_the_entry_and_every_call_fires_up_the_tree) {
    build();
    auto pool_sink = make_object<properties_sink>();
    auto satellite_sink = make_object<properties_sink>();
    auto manager_sink = make_object<properties_sink>();
    // The sinks sit on the pool itself, on the satellite two levels up and on the manager at the
    // top, so a break anywhere along the way up shows.
    bandwidth_test::connect(pool.get(), pool_sink->GetUnknown(), IID_IPropertiesEvents);
    bandwidth_test::connect(satellite.get(), satellite_sink->GetUnknown(), IID_IPropertiesEvents);
    bandwidth_test::connect(manager->GetUnknown(), manager_sink->GetUnknown(), IID_IPropertiesEvents);
    auto bag = bag_of(pool.get());
    BYTE three[3] = {1, 2, 3};
    ASSERT_EQ(bag->SetValue(first_id, 3, three), S_OK);
    ASSERT_EQ(bag->SetValue(first_id, 3, three), S_OK); // unchanged bytes fire too
    // Size zero with a null pointer is a valid value of no bytes. It does not remove the property.
    ASSERT_EQ(bag->SetValue(first_id, 0, nullptr), S_OK);

    const auto source = bandwidth_test::identity(bag.get());
    for (auto* sink : {pool_sink.get(), satellite_sink.get(), manager_sink.get()}) {
        // Delivery is polled for, not assumed to be complete when SetValue returns. The test waits
        // until each sink holds at least three events.
        ASSERT_TRUE(krx::testing::eventually([&] { return sink->received().size() >= 3; }));
        for (const auto& [from, what] : sink->received()) {
            // The source stays the pool's bag at all levels; a satellite or manager passing the
            // event on does not put itself in its place.
            EXPECT_EQ(from, source.get());
            EXPECT_EQ(what, first_text);
        }
    }
    // The stored form is split: the Properties key holds the kind as text, and its Data subkey
    // holds the payload under the same name. No manager Save was called, so SetValue itself writes
    // both.
    EXPECT_EQ(text_of(pool_path(), first_text), u"value");
    // Starts at 99 so that the zero checked below must come from the query.
    DWORD type = 0, size = 99;
    krx::registry::_key data;
    data.open(HKEY_LOCAL_MACHINE, (pool_path() + u"\\Data").c_str(), GENERIC_READ);
    ASSERT_EQ(RegQueryValueExW(data, first_text.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 0u);
    // A newly created owner has no stored bag.
    EXPECT_FALSE(key_exists(module_path +
                            static_cast<bandwidth::CTransponder*>(transponder.get())->key_path() +
                            u"\\Properties"));
}

// Follows one object from creation to removal, comparing the calls it receives with the registry
// keys it owns and with the answers of its site.
TEST_F(property_bags, an_object_property_is_driven_through_its_life_and_keeps_its_own_key) {
    build();
    auto bag = bag_of(satellite.get());
    ASSERT_EQ(bag->CreateObject(object_id, CLSID_TestProperty), S_OK);
    // Creation finishes with Save, which is why the object's own key can be read just below
    // without saving the manager.
    EXPECT_EQ(test_property_log::instance().take(), (calls{"SetSite", "Bind", "Connect", "Start", "Save"}));
    const std::u16string bag_path =
        module_path + static_cast<bandwidth::CSatellite*>(satellite.get())->key_path() + u"\\Properties";
    // For an object the kind text also carries the class identifier, which the load needs to
    // create it again.
    EXPECT_EQ(text_of(bag_path, object_text), u"object:{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}");
    EXPECT_EQ(text_of(bag_path + u"\\" + object_text, u"Text"), u"initial");

    test_property* object = object_on(satellite.get(), object_id);
    ASSERT_NE(object, nullptr);
    WCHAR path[300];
    ASSERT_EQ(object->site()->GetKeyPath(path, 300), S_OK);
    EXPECT_EQ(std::u16string(path), bag_path + u"\\" + object_text);
    // Room for the two parts, the backslash between them and the terminating zero, hence plus 2.
    // The identifier's text has 38 characters, so the buffer must hold the bag path's length plus
    // 40.
    const int exact = static_cast<int>(bag_path.size() + object_text.size() + 2);
    EXPECT_EQ(object->site()->GetKeyPath(path, exact), S_OK);
    // One character short is refused outright.
    EXPECT_EQ(object->site()->GetKeyPath(path, exact - 1), DISP_E_EXCEPTION);
    com_ptr<ISatellite> owner;
    ASSERT_EQ(object->site()->GetOwner(IID_ISatellite, owner.put_void()), S_OK);
    EXPECT_EQ(owner.get(), satellite.get());
    // Drops the reference so the pointer is empty when it is used again after the removal.
    owner = nullptr;

    // Removal: Clear first; the own key and the kind value go, the payload area stays.
    com_ptr<IPropertiesObjectSite> site(object->site());
    // From here on the raw object pointer must not be used, since the bag lets the object go. The
    // separate site reference stays valid and shows below that a site without its property answers
    // E_UNEXPECTED.
    ASSERT_EQ(bag->RemoveProperty(object_id), S_OK);
    EXPECT_EQ(test_property_log::instance().take(),
              (calls{"Clear", "Stop", "Disconnect", "Unbind", "Unload", "Terminate"}));
    EXPECT_FALSE(key_exists(bag_path + u"\\" + object_text));
    EXPECT_FALSE(value_exists(bag_path, object_text));
    EXPECT_EQ(site->GetOwner(IID_ISatellite, owner.put_void()), E_UNEXPECTED);
    EXPECT_EQ(bag->IsObjectProperty(object_id), S_FALSE);
}

// Failure on both ends of an object's life. A creation that fails leaves no entry, while a removal
// that fails halfway drops the entry and leaves its registry form behind.
TEST_F(property_bags, a_failing_object_enters_nothing_and_a_failing_removal_leaves_the_store) {
    build();
    auto bag = bag_of(transponder.get());
    // All four rounds use the same identifier. That works because the failed creation before left
    // nothing behind; otherwise the next would answer that the property already exists and not
    // E_FAIL.
    for (const char* slot : {"SetSite", "Bind", "Connect", "Start"}) {
        SCOPED_TRACE(slot);
        test_property_log::instance().failing = slot;
        EXPECT_EQ(bag->CreateObject(object_id, CLSID_TestProperty), E_FAIL);
        EXPECT_EQ(bag->IsObjectProperty(object_id), S_FALSE);
    }
    constexpr CLSID unregistered = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    test_property_log::instance().failing.clear();
    // Here the creation fails before there is an object at all, so the failure comes from the
    // class lookup and not from a slot.
    EXPECT_TRUE(FAILED(bag->CreateObject(object_id, unregistered)));
    EXPECT_EQ(bag->IsObjectProperty(object_id), S_FALSE);

    ASSERT_EQ(bag->CreateObject(object_id, CLSID_TestProperty), S_OK);
    test_property_log::instance().take();
    test_property_log::instance().failing = "Disconnect";
    EXPECT_EQ(bag->RemoveProperty(object_id), E_FAIL);
    // The removal stops at the failing step, so Unbind, Unload and Terminate are not reached.
    EXPECT_EQ(test_property_log::instance().take(), (calls{"Clear", "Stop", "Disconnect"}));
    // Memory and store now differ: the bag no longer knows the property, but its key and kind
    // value remain.
    EXPECT_EQ(bag->IsObjectProperty(object_id), S_FALSE);
    const std::u16string bag_path =
        module_path + static_cast<bandwidth::CTransponder*>(transponder.get())->key_path() + u"\\Properties";
    EXPECT_TRUE(key_exists(bag_path + u"\\" + object_text));
    EXPECT_TRUE(value_exists(bag_path, object_text));
}

// Gives three owners the same three properties, takes them through the registry and compares. The
// pool's bag gets a link written by hand as well.
TEST_F(property_bags, bags_come_back_after_a_save_and_load_in_key_order) {
    build();
    BYTE three[3] = {7, 8, 9};
    for (IUnknown* owner : {static_cast<IUnknown*>(satellite.get()),
                            static_cast<IUnknown*>(transponder.get()), static_cast<IUnknown*>(pool.get())}) {
        auto bag = bag_of(owner);
        // The identifiers are the same for all owners, which shows that bags do not share entries.
        // second_id is set before first_id; the order read back later comes from the keys.
        ASSERT_EQ(bag->SetValue(second_id, 3, three), S_OK);
        ASSERT_EQ(bag->SetValue(first_id, 0, nullptr), S_OK);
        ASSERT_EQ(bag->CreateObject(object_id, CLSID_TestProperty), S_OK);
    }
    // Changes the object in memory only. The text can survive the restart just because saving the
    // manager also saves the object.
    object_on(pool.get(), object_id)->text = u"changed";
    restart();
    ASSERT_TRUE(pool);
    // Empties the log of the calls made by creation and restart, so that the next comparison
    // covers one Unload and one Load.
    test_property_log::instance().take();
    // Written by hand because SetLink answers E_NOTIMPL, so no link can be made through the
    // interface.
    put_text(pool_path(), u"{00000003-0000-0000-0000-000000000000}", u"link");
    put_text(pool_path() + u"\\Data", u"{00000003-0000-0000-0000-000000000000}", u"(none)");
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Load(), S_OK);
    refind();
    // Loading calls SetSite and Load only.
    EXPECT_EQ(test_property_log::instance().take(),
              (calls{"Unload", "Terminate", "Unload", "Terminate", "Unload", "Terminate", "SetSite", "Load",
                     "SetSite", "Load", "SetSite", "Load"}));
    for (IUnknown* owner : {static_cast<IUnknown*>(satellite.get()),
                            static_cast<IUnknown*>(transponder.get()), static_cast<IUnknown*>(pool.get())}) {
        auto bag = bag_of(owner);
        BYTE buffer[3] = {};
        ASSERT_EQ(bag->GetValue(second_id, 3, buffer), S_OK);
        EXPECT_EQ(bytes(buffer, buffer + 3), bytes({7, 8, 9}));
        // Preset to 9 so that reading zero proves the size was written.
        ULONG size = 9;
        ASSERT_EQ(bag->GetValueSize(first_id, &size), S_OK);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(bag->IsObjectProperty(object_id), S_OK);
    }
    EXPECT_EQ(object_on(pool.get(), object_id)->text, u"changed");
    EXPECT_EQ(bag_of(pool.get())->IsLinkProperty({0x3, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}), S_OK);
    // Key order is the bytes' order.
    const auto& entries = static_cast<bandwidth::CPool*>(pool.get())->bag().entries();
    std::vector<GUID> order;
    for (const auto& [guid, entry] : entries)
        order.push_back(guid);
    // The pool holds second_id, first_id, the link and the object. Their first bytes are 01, 02,
    // 03 and 0F, which is also the expected order.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_TRUE(IsEqualGUID(order[0], second_id));
    EXPECT_TRUE(IsEqualGUID(order[1], first_id));
}

// Stores good and bad entries side by side and checks that each bad one is left out without
// costing the others or the pool itself.
TEST_F(property_bags, the_load_skips_what_it_cannot_read_and_keeps_the_rest) {
    build();
    // Taken while the pool is alive; the plain string is used across the unloads below.
    const std::u16string bag = pool_path();
    ASSERT_EQ(manager->Save(), S_OK);
    // Makes an identifier from a single digit, so n must stay within 0 to 9: id(3) gives
    // {00000003-0000-0000-0000-000000000000}.
    auto id = [](int n) {
        return u"{0000000" + std::u16string(1, static_cast<char16_t>(u'0' + n)) +
               u"-0000-0000-0000-000000000000}";
    };
    // What is written, and what should become of it. The last field, the expected kind, counts
    // only when the entry loads.
    struct stored {
        std::u16string name;
        std::u16string kind;
        bool loads;
        std::uint8_t as;
    };
    const std::u16string clsid = u"{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}";
    // Kind words must match in case and names need their braces. A class identifier after value is
    // tolerated if it can be parsed, and an object needs both a class and its own key. A good
    // entry comes last, after the bad ones.
    const std::vector<stored> cases = {
        {id(1), u"Value", false, 0},
        {u"00000002-0000-0000-0000-000000000000", u"value", false, 0},
        {id(3), u"value:" + clsid, true, bandwidth::value_property},
        {id(4), u"value:nonsense", false, 0},
        {id(5), u"object", false, 0},
        {id(6), u"object:{00000001-0002-0003-0405-060708090A0B}", false, 0},
        {id(7), u"object:" + clsid, false, 0}, // its own key is missing
        {id(8), u"link", true, bandwidth::link_property},
        {id(9), u"link", true, bandwidth::link_property},
        {id(2), u"value", true, bandwidth::value_property},
    };
    for (const auto& c : cases)
        put_text(bag, c.name, c.kind);
    // Entries 1 and 4 get payload bytes too, so they can only be left out because of their kind
    // text. Link 8 gets no payload and still loads.
    for (int n : {1, 3, 4, 2})
        put_binary(bag + u"\\Data", id(n), {1, 2});
    // Read at its stored size: longer than any fixed buffer.
    put_text(bag + u"\\Data", id(9), u"(none)" + std::u16string(300, u'x'));
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Load(), S_OK);
    refind();
    ASSERT_TRUE(pool);
    const auto& entries = static_cast<bandwidth::CPool*>(pool.get())->bag().entries();
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.name + u" " + c.kind));
        GUID guid{};
        // The name without braces does not parse, so it is looked up as absent; no entry could
        // carry it.
        const bool is_guid = SUCCEEDED(CLSIDFromString(c.name.c_str(), &guid));
        const auto it = is_guid ? entries.find(guid) : entries.end();
        EXPECT_EQ(it != entries.end(), c.loads);
        if (c.loads) {
            ++expected;
            EXPECT_EQ(it->second.kind, c.as);
            // Loading makes no moniker yet, not even for link 9, which has a stored text.
            EXPECT_FALSE(it->second.link_moniker);
        }
    }
    // Four entries are expected: 3, 8, 9 and 2. The total also catches anything the bag holds
    // beyond the cases listed.
    EXPECT_EQ(entries.size(), expected);

    // Properties without Data: an empty bag.
    ASSERT_EQ(manager->Unload(), S_OK);
    krx::registry::_key properties;
    properties.open(HKEY_LOCAL_MACHINE, bag.c_str(), KEY_ALL_ACCESS);
    // The kind texts are still in place, but without the Data subkey none of them is loaded, not
    // even link 8, which had no payload before either.
    properties.delete_key(u"Data", false);
    ASSERT_EQ(manager->Load(), S_OK);
    refind();
    EXPECT_TRUE(static_cast<bandwidth::CPool*>(pool.get())->bag().empty());
}

// Restores a stream written out by hand and backs it up again. Equal bytes show that reading and
// writing agree on the layout.
TEST_F(property_bags, the_stream_holds_each_kind_byte_for_byte_and_restores_to_the_same_bytes) {
    satellite = make_satellite(u"S");
    ASSERT_EQ(manager->Unload(), S_OK);
    // One satellite, a value property of two bytes and an object property.
    bytes stream = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 'S', 0, 0, 0, 0, 0};
    stream.insert(stream.end(), 32 + 6 + 8, 0); // frequencies, location, no antennas, no transponders
    // A four-byte count, then per property 16 identifier bytes, one kind byte and the payload. A
    // value has a four-byte size and its bytes; an object has its class and its own data. The
    // first three fields of an identifier are little-endian, so 6C1E2A90 appears as 90 2A 1E 6C.
    const bytes properties =
        {
            2,    0,    0,    0, // two properties
            2,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    1,    1,    2,    0,    0,    0,    0xAB, 0xCD, // first_id, value, 2 bytes
            0x0F, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    3,    3, // object_id, object
            0x90, 0x2A, 0x1E, 0x6C, 0x7D, 0x4B, 0x35, 0x4F, 0x9A, 0x2E, 0x8D, 0x0C,
            0x3B, 0x5F, 0x7E, 0x14, 2,    0,    0,    0,    'o',  0,    'k',  0, // the object's own data
        };
    stream.insert(stream.end(), properties.begin(), properties.end());
    ASSERT_EQ(restore(stream), S_OK) << krx::platform::to_utf8(error_description());
    // A restored object gets Restore in place of Load, again after SetSite.
    EXPECT_EQ(test_property_log::instance().take(), (calls{"SetSite", "Restore"}));
    refind();
    ASSERT_TRUE(satellite);
    EXPECT_EQ(object_on(satellite.get(), object_id)->text, u"ok");
    // The backup writes entries in key order, so the stream above must list first_id, starting
    // with 02, before object_id, starting with 0F, for the comparison to hold.
    EXPECT_EQ(backup(), stream);

    auto system_stream = memory_stream();
    // A nonzero first argument reaches the object properties as well, which log the call as a
    // system backup.
    ASSERT_EQ(manager->Backup(1, system_stream.get()), S_OK);
    EXPECT_EQ(test_property_log::instance().take().back(), "Backup(system)");
}

// Unlike the registry load, a restore does not skip bad entries: one unreadable property refuses
// the whole stream and no satellite may remain.
TEST_F(property_bags, a_bad_property_in_the_stream_fails_the_whole_restore) {
    // One satellite with the number 7, looked up again below, and empty texts. The zeros added
    // next complete it, so the bytes of each case begin exactly at the property count.
    bytes head = {1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    head.insert(head.end(), 32 + 6 + 8, 0);
    auto with = [&head](bytes tail) {
        bytes b = head;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Serves as the property's identifier and, in one case, as a class that is not registered.
    const bytes guid(16, 0x11);
    // Puts the identifier in front; the first byte of rest is the kind.
    auto property = [&guid](bytes rest) {
        bytes b = guid;
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    auto join = [](std::initializer_list<bytes> parts) {
        bytes b;
        for (const auto& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    struct refusal {
        const char* what;
        bytes stream;
    };
    // Each stream has a single flaw. The first count, read little-endian, is 0x0FFFFFFF with
    // nothing after it. Kinds 0 and 4 lie just outside the valid 1 to 3. The last case announces
    // nine characters of object data and carries one.
    const std::vector<refusal> cases = {
        {"count beyond the bytes", with({0xFF, 0xFF, 0xFF, 0x0F})},
        {"kind 0", with(join({{1, 0, 0, 0}, property({0, 0, 0, 0, 0})}))},
        {"kind 4", with(join({{1, 0, 0, 0}, property({4, 0, 0, 0, 0})}))},
        {"value size beyond the bytes", with(join({{1, 0, 0, 0}, property({1, 0xFF, 0xFF, 0xFF, 0xFF, 0})}))},
        {"link cut short", with(join({{1, 0, 0, 0}, property({2, 5, 0, 'a', 0})}))},
        {"unregistered class", with(join({{1, 0, 0, 0}, property({3}), guid, {0, 0, 0, 0}}))},
        {"object data cut short", with(join({{1, 0, 0, 0},
                                             property({3}),
                                             {0x90, 0x2A, 0x1E, 0x6C, 0x7D, 0x4B, 0x35, 0x4F, 0x9A, 0x2E,
                                              0x8D, 0x0C, 0x3B, 0x5F, 0x7E, 0x14},
                                             {9, 0, 0, 0, 'x', 0}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(FAILED(restore(c.stream)));
        EXPECT_TRUE(manager->satellites().empty());
        com_ptr<ISatellite> found;
        // An empty list is not enough: the half-read satellite must not be found by its number
        // either.
        EXPECT_NE(manager->BindToSatellite(7, IID_ISatellite, found.put_void()), S_OK);
        // Starts the next case from an unloaded manager.
        ASSERT_EQ(manager->Unload(), S_OK);
    }
}

// A link that cannot be resolved takes its whole transponder out of the running tree when binding,
// but the stored key survives a Save and the owner returns with the next Load.
TEST_F(property_bags, an_owner_whose_link_does_not_bind_is_taken_out_and_its_key_kept) {
    build();
    // Has nothing wrong with it and must stay. Its base of 2000 tells it apart from the first
    // transponder, which starts at 0.
    auto other = make_transponder(satellite.get(), RANGE{2000, 3000});
    const std::u16string path =
        module_path + static_cast<bandwidth::CTransponder*>(transponder.get())->key_path();
    ASSERT_EQ(manager->Save(), S_OK);
    // A link to a pool that does not exist.
    put_text(path + u"\\Properties", first_text, u"link");
    put_text(path + u"\\Properties\\Data", first_text, u"bw:pool,40000");
    other = nullptr;
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Load(), S_OK);
    refind();
    // Loading does not resolve links, so both transponders are present until Bind.
    ASSERT_EQ(manager->satellites()[0]->transponders().size(), 2u);

    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    // Bind as a whole succeeds although one owner drops out.
    ASSERT_EQ(manager->Bind(context.get()), S_OK);
    ASSERT_EQ(manager->satellites()[0]->transponders().size(), 1u);
    EXPECT_EQ(manager->satellites()[0]->transponders()[0]->data().range.Base, 2000);
    // Saving must not treat the dropped transponder as deleted. The link's payload and the Pools
    // key below it are checked afterwards.
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(text_of(path + u"\\Properties\\Data", first_text), u"bw:pool,40000");
    EXPECT_TRUE(key_exists(path + u"\\Pools"));
    EXPECT_EQ(manager->Unbind(), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Load(), S_OK);
    // Nothing was repaired in between: the kept key is simply read again, link included.
    EXPECT_EQ(manager->satellites()[0]->transponders().size(), 2u);
}

// Two checks on a deeper branch: events from a converter pass through the antenna to the
// satellite, and moving the antenna takes its own bag and the converter's along.
TEST_F(property_bags, converter_properties_reach_the_antenna_and_a_move_carries_the_bags) {
    auto from = make_satellite(u"A");
    auto to = make_satellite(u"B");
    ANTENNADATA antenna_data{const_cast<LPWSTR>(u"dish"),
                             const_cast<LPWSTR>(u"op"),
                             const_cast<LPWSTR>(u"c"),
                             0,
                             {0, nullptr},
                             {0, nullptr}};
    com_ptr<IAntenna> antenna;
    ASSERT_EQ(from->CreateAntenna(&antenna_data, antenna.put()), S_OK);
    UPCONVERTERDATA up_data{const_cast<LPWSTR>(u"up"), 0, 1200000000, 14250000000, 500000000, 0};
    com_ptr<IUpConverter> up;
    ASSERT_EQ(antenna->CreateUpConverter(&up_data, up.put()), S_OK);
    auto antenna_sink = make_object<properties_sink>();
    auto satellite_sink = make_object<properties_sink>();
    bandwidth_test::connect(antenna.get(), antenna_sink->GetUnknown(), IID_IPropertiesEvents);
    bandwidth_test::connect(from.get(), satellite_sink->GetUnknown(), IID_IPropertiesEvents);
    BYTE one[1] = {5};
    ASSERT_EQ(bag_of(up.get())->SetValue(first_id, 1, one), S_OK);
    ASSERT_EQ(bag_of(antenna.get())->CreateObject(object_id, CLSID_TestProperty), S_OK);
    const auto up_source = bandwidth_test::identity(bag_of(up.get()).get());
    for (auto* sink : {antenna_sink.get(), satellite_sink.get()}) {
        ASSERT_TRUE(krx::testing::eventually([&] { return !sink->received().empty(); }));
        // Looks at the first event only, because the object created on the antenna can add others.
        // SetValue on the converter came before it, so its event must be the first.
        EXPECT_EQ(sink->received()[0].first, up_source.get());
    }

    // Must be read before the move, since key_path() gives the current place. The same expression
    // after the move yields new_path.
    const std::u16string old_path =
        module_path + static_cast<bandwidth::CAntenna*>(antenna.get())->key_path();
    ASSERT_EQ(antenna->TransitionSatellite(from.get(), to.get()), S_OK);
    const std::u16string new_path =
        module_path + static_cast<bandwidth::CAntenna*>(antenna.get())->key_path();
    EXPECT_FALSE(key_exists(old_path));
    EXPECT_EQ(text_of(new_path + u"\\Properties", object_text),
              u"object:{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}");
    // The object's own key moves along with its content, not just the kind value.
    EXPECT_EQ(text_of(new_path + u"\\Properties\\" + object_text, u"Text"), u"initial");
    const std::u16string up_bag =
        module_path + static_cast<bandwidth::CUpConverter*>(up.get())->key_path() + u"\\Properties";
    // The converter was not moved by name; its key lies below the antenna's and so follows it.
    EXPECT_TRUE(up_bag.starts_with(new_path));
    EXPECT_EQ(text_of(up_bag, first_text), u"value");
    // The object's site follows its owner.
    WCHAR path[300];
    // A path remembered by the site at creation would still name the old satellite here.
    ASSERT_EQ(object_on(antenna.get(), object_id)->site()->GetKeyPath(path, 300), S_OK);
    EXPECT_EQ(std::u16string(path), new_path + u"\\Properties\\" + object_text);
}

// Puts one object at the top and one at the bottom of the tree and reads the walking order from
// the log. The transponder between them has no property, so the walk must also pass through an
// empty bag.
TEST_F(property_bags, the_walks_reach_children_first_on_the_way_up_and_own_first_on_the_way_down) {
    build();
    ASSERT_EQ(bag_of(satellite.get())->CreateObject(object_id, CLSID_TestProperty), S_OK);
    ASSERT_EQ(bag_of(pool.get())->CreateObject(object_id, CLSID_TestProperty), S_OK);
    // The tag is appended to the logged call, as in "Start pool". Without it the two objects could
    // not be told apart.
    object_on(satellite.get(), object_id)->tag = "satellite";
    object_on(pool.get(), object_id)->tag = "pool";
    test_property_log::instance().take();
    com_ptr<IServiceControl> control;
    ASSERT_EQ(manager->QueryInterface(IID_IServiceControl, control.put_void()), S_OK);
    ASSERT_EQ(control->Start(), S_OK);
    // Starting goes from the bottom up: the pool's object runs before the satellite's.
    EXPECT_EQ(test_property_log::instance().take(), (calls{"Start pool", "Start satellite"}));
    ASSERT_EQ(control->Stop(), S_OK);
    // Stopping is the mirror image, from the top down.
    EXPECT_EQ(test_property_log::instance().take(), (calls{"Stop satellite", "Stop pool"}));
    satellite = nullptr;
    transponder = nullptr;
    pool = nullptr;
    ASSERT_EQ(manager->Unload(), S_OK);
    // Unloading goes from the top down too, and finishes one object with Terminate before it turns
    // to the next.
    EXPECT_EQ(test_property_log::instance().take(),
              (calls{"Unload satellite", "Terminate satellite", "Unload pool", "Terminate pool"}));
}

} // namespace
