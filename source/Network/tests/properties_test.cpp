// Property bags with their value properties, the dynamic position property and the string table, through
// registry and backup.
#include "network_fakes.h"

#include <modulekit/testing/module_testing.h>

namespace network_test {
namespace {

using krx::modulekit::testing::error_description;
using properties = network_fixture;

// The web service's string table property.
constexpr GUID table_id = PROPERTY_StringTable;

// The bag is an interface of the network or site itself, so holding it keeps that object alive;
// tests release it before a restart.
com_ptr<IProperties> bag_of(IUnknown* object) {
    com_ptr<IProperties> bag;
    EXPECT_EQ(object->QueryInterface(IID_IProperties, bag.put_void()), S_OK);
    return bag;
}

// The first network's first site.
com_ptr<ISite> first_site(network::CNetworkManager* manager) {
    // Gives null when there is no network or no site. After a restart this is how a test gets hold
    // of the reloaded site, so tests that use it create just one of each.
    com_ptr<IEnumUnknown> networks;
    manager->EnumNetworks(networks.put());
    IUnknown* object = nullptr;
    if (networks->Next(1, &object, nullptr) != S_OK)
        return nullptr;
    com_ptr<INetwork> network;
    object->QueryInterface(IID_INetwork, network.put_void());
    // Next handed out a reference of its own; it is released once the typed pointer holds another,
    // and object is then free for the second enumeration.
    object->Release();
    com_ptr<IEnumUnknown> sites;
    network->EnumSites(sites.put());
    if (sites->Next(1, &object, nullptr) != S_OK)
        return nullptr;
    com_ptr<ISite> site;
    object->QueryInterface(IID_ISite, site.put_void());
    object->Release();
    return site;
}

TEST_F(properties, value_properties_answer_with_the_bags_texts) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<IProperties> bag = bag_of(network.get());
    BYTE bytes[3] = {1, 2, 3};
    BYTE buffer[4] = {};
    // Starts at a value other than the expected 3, so the check below proves that GetValueSize
    // wrote it.
    ULONG size = 9;
    // A missing property is a plain S_FALSE to the question, but an exception with a description
    // when its value is read.
    EXPECT_EQ(bag->IsValueProperty(network::position_property_id), S_FALSE);
    EXPECT_EQ(bag->GetValue(network::position_property_id, 3, buffer), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Property doesn't exist!");
    ASSERT_EQ(bag->SetValue(network::position_property_id, 3, bytes), S_OK);
    EXPECT_EQ(bag->IsValueProperty(network::position_property_id), S_OK);
    EXPECT_EQ(bag->GetValueSize(network::position_property_id, &size), S_OK);
    EXPECT_EQ(size, 3u);
    // The size must match the stored 3 bytes exactly: 2 is refused and so is 4, although the
    // buffer has room for 4.
    for (ULONG wrong : {2u, 4u}) {
        EXPECT_EQ(bag->GetValue(network::position_property_id, wrong, buffer), DISP_E_EXCEPTION);
        EXPECT_EQ(error_description(), u"Wrong property size specified!");
    }
    EXPECT_EQ(bag->RemoveValue(network::position_property_id), E_NOTIMPL);
    // RemoveProperty takes object properties only, so a value, once set, stays in the bag through
    // both removal calls.
    EXPECT_EQ(bag->RemoveProperty(network::position_property_id), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The specified property is not an object!");
    ASSERT_EQ(bag->CreateObject(table_id, network::CLSID_StringTableProperty), S_OK);
    // A second object under the same id is refused rather than replacing the first.
    EXPECT_EQ(bag->CreateObject(table_id, network::CLSID_StringTableProperty), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The specified property already exists!");
    // The kind of a property is fixed while it exists: a value cannot be written over an object.
    EXPECT_EQ(bag->SetValue(table_id, 3, bytes), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Invalid property type!");
    EXPECT_EQ(bag->IsObjectProperty(table_id), S_OK);
    EXPECT_EQ(bag->RemoveProperty(table_id), S_OK);
    EXPECT_EQ(bag->IsObjectProperty(table_id), S_FALSE);
}

TEST_F(properties, a_gps_report_writes_the_exact_twelve_bytes_and_the_source_persists) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> site = create_site(network.get(), u"mobile");
    com_ptr<IProperties> bag = bag_of(site.get());
    // The class id serves twice here, as the id of the property in the bag and as the class to
    // create.
    ASSERT_EQ(
        bag->CreateObject(network::CLSID_DynamicPositionProperty, network::CLSID_DynamicPositionProperty),
        S_OK);
    com_ptr<IDynamicPositionProperty> position;
    ASSERT_EQ(bag->GetObject(network::CLSID_DynamicPositionProperty, IID_IDynamicPositionProperty,
                             position.put_void()),
              S_OK);
    auto unit = fake_item::make(u"unit");
    com_ptr<IGpsSource> source;
    unit->QueryInterface(IID_IGpsSource, source.put_void());
    ASSERT_EQ(position->SetGpsSource(source.get()), S_OK);
    EXPECT_EQ(bag->IsValueProperty(network::position_property_id), S_FALSE) << "no position yet";

    // Advised after the source is set, so that only the report can account for the recorded event.
    auto sink = network::make_object<event_sink>();
    sink->advise(site.get(), IID_IPropertiesEvents);
    // The first three numbers become the value as 32-bit little-endian integers: 48500000 is
    // 0x02E40D20, stored as 20 0D E4 02, and -123250000 is 0xF8A75AB0, stored as B0 5A A7 F8. The
    // fourth, 5, does not appear in the twelve bytes.
    unit->report({48500000, -123250000, 90000000, 5});
    // The report reaches the bag on another thread, so the value may be read only after the event.
    // The exact size also shows that one report gives one modification.
    ASSERT_EQ(sink->wait_for(1).size(), 1u);
    BYTE value[12] = {};
    ASSERT_EQ(bag->GetValue(network::position_property_id, 12, value), S_OK);
    const BYTE expected[12] = {0x20, 0x0D, 0xE4, 0x02, 0xB0, 0x5A, 0xA7, 0xF8, 0x80, 0x4A, 0x5D, 0x05};
    EXPECT_EQ(std::vector<BYTE>(value, value + 12), std::vector<BYTE>(expected, expected + 12));

    // The source is stored at once, comes back with the site, and reports again after the restart.
    network.reset();
    // Every pointer into the old network goes before the restart, so that what is read afterwards
    // comes from the stored state.
    bag.reset();
    position.reset();
    site.reset();
    restart();
    site = first_site(manager.get());
    ASSERT_TRUE(site);
    bag = bag_of(site.get());
    ASSERT_EQ(bag->GetObject(network::CLSID_DynamicPositionProperty, IID_IDynamicPositionProperty,
                             position.put_void()),
              S_OK);
    com_ptr<IGpsSource> again;
    ASSERT_EQ(position->GetGpsSource(again.put()), S_OK);
    // The unit itself outlives the restart and stays in the live map, so its name binds back to
    // the very same object.
    EXPECT_EQ(identity(again.get()), unit->unknown());
    // The first sink was advised on the site from before the restart; the reloaded site needs its
    // own.
    auto later = network::make_object<event_sink>();
    later->advise(site.get(), IID_IPropertiesEvents);
    unit->report({1, 2, 3, 4});
    ASSERT_EQ(later->wait_for(1).size(), 1u);
    ASSERT_EQ(bag->GetValue(network::position_property_id, 12, value), S_OK);
    // Small numbers put their whole value in the lowest byte, so bytes 0, 4 and 8 hold 1, 2 and 3.
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(value[4], 2);
    EXPECT_EQ(value[8], 3);

    // Without a source the value goes from the key.
    ASSERT_EQ(position->SetGpsSource(nullptr), S_OK);
    position.reset();
    bag.reset();
    site.reset();
    restart();
    site = first_site(manager.get());
    bag = bag_of(site.get());
    bag->GetObject(network::CLSID_DynamicPositionProperty, IID_IDynamicPositionProperty, position.put_void());
    // Emptied because it still holds the unit from the earlier check. A property with no source
    // answers S_OK with a null pointer, not an error.
    again.reset();
    ASSERT_EQ(position->GetGpsSource(again.put()), S_OK);
    EXPECT_FALSE(again);
}

TEST_F(properties, the_string_table_keeps_one_entry_per_name_whatever_its_case_through_every_form) {
    com_ptr<INetwork> network = create_network(u"n");
    com_ptr<ISite> site = create_site(network.get(), u"s");
    com_ptr<IProperties> bag = bag_of(site.get());
    ASSERT_EQ(bag->CreateObject(table_id, network::CLSID_StringTableProperty), S_OK);
    com_ptr<IStringTableProperty> table;
    ASSERT_EQ(bag->GetObject(table_id, IID_IStringTableProperty, table.put_void()), S_OK);

    auto text = [](const char16_t* t) { return const_cast<WCHAR*>(t); };
    EXPECT_EQ(table->HasString(text(u"Owner")), S_FALSE);
    ASSERT_EQ(table->SetString(text(u"Owner"), text(u"ops")), S_OK);
    // Differs from "Owner" only in case, so it overwrites "ops"; the check below reads "noc" under
    // a third spelling.
    ASSERT_EQ(table->SetString(text(u"OWNER"), text(u"noc")), S_OK);
    ASSERT_EQ(table->SetString(text(u"b"), text(u"2")), S_OK);
    // 259 characters is the longest text accepted, 260 with its terminator; one more is refused.
    std::u16string longest(259, u'x');
    ASSERT_EQ(table->SetString(text(u"long"), longest.data()), S_OK);
    std::u16string too_long(260, u'y');
    EXPECT_EQ(table->SetString(text(u"refused"), too_long.data()), DISP_E_EXCEPTION);
    // A refused text must not leave its name behind as an empty entry.
    EXPECT_EQ(table->HasString(text(u"refused")), S_FALSE);
    // The null result pointer is reported ahead of the missing name, which would otherwise give
    // DISP_E_EXCEPTION as in the next call.
    EXPECT_EQ(table->GetString(text(u"none"), nullptr), E_POINTER);
    LPWSTR value = nullptr;
    EXPECT_EQ(table->GetString(text(u"none"), &value), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"named value doesn't exist");
    EXPECT_EQ(table->RemoveString(text(u"none")), DISP_E_EXCEPTION);

    // Works on the table variable by reference, so after each reload it reads the newly fetched
    // table. The texts it gets belong to the caller and are freed with CoTaskMemFree.
    auto check = [&](const char* when) {
        ASSERT_TRUE(table) << when;
        LPWSTR got = nullptr;
        ASSERT_EQ(table->GetString(text(u"owner"), &got), S_OK) << when;
        EXPECT_EQ(std::u16string(got), u"noc") << when;
        CoTaskMemFree(got);
        ASSERT_EQ(table->GetString(text(u"long"), &got), S_OK) << when;
        EXPECT_EQ(std::u16string(got), longest) << when;
        CoTaskMemFree(got);
        EXPECT_EQ(table->HasString(text(u"B")), S_OK) << when;
    };
    check("set");

    // Drops the old objects, restarts and fetches site, bag and table anew, so the next check sees
    // only what was persisted.
    auto reopen = [&] {
        network.reset();
        bag.reset();
        table.reset();
        site.reset();
        restart();
        site = first_site(manager.get());
        ASSERT_TRUE(site);
        bag = bag_of(site.get());
        bag->GetObject(table_id, IID_IStringTableProperty, table.put_void());
    };
    reopen();
    check("after a restart");

    com_ptr<IStream> stream = new_stream();
    ASSERT_EQ(manager->Backup(0, stream.get()), S_OK);
    std::vector<BYTE> backup = stream_bytes(stream.get());
    table.reset();
    bag.reset();
    site.reset();
    // Restore takes the place of Load on a manager that has been unloaded but not terminated.
    // Disconnect and Unbind come later, with stop.
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Restore(0, stream_of(backup).get()), S_OK);
    // Stores the restored state, which the start below then loads; the last check thus covers both
    // the backup format and the saved form.
    ASSERT_EQ(manager->Save(), S_OK);
    stop();
    start();
    site = first_site(manager.get());
    ASSERT_TRUE(site);
    bag = bag_of(site.get());
    bag->GetObject(table_id, IID_IStringTableProperty, table.put_void());
    check("after backup, restore and a restart");
    // Removal ignores case as well: the entry first set as "Owner" goes under "OWNER".
    ASSERT_EQ(table->RemoveString(text(u"OWNER")), S_OK);
    EXPECT_EQ(table->HasString(text(u"Owner")), S_FALSE);
}

TEST(string_table_stream, a_backup_holds_its_entries_in_name_order) {
    // The table stands alone here, without a bag, manager or fixture, so the test sees just its
    // stream form.
    auto table = network::make_object<network::CStringTableProperty>();
    com_ptr<IStream> stream = new_stream();
    // Entries come from a restore (no key is written), then go out again.
    std::vector<BYTE> in = {2, 0, 0, 0, 1, 0, 'b', 0, 1, 0, '2', 0, 1, 0, 'a', 0, 1, 0, '1', 0};
    // The stream is a 32-bit entry count, then for each entry a name and a text, each a 16-bit
    // character count followed by its characters. Here 2 entries come in as b, a and go out as a,
    // b, in the same 20 bytes.
    ASSERT_EQ(table->Restore(FALSE, stream_of(in).get()), S_OK);
    ASSERT_EQ(table->Backup(FALSE, stream.get()), S_OK);
    std::vector<BYTE> out = {2, 0, 0, 0, 1, 0, 'a', 0, 1, 0, '1', 0, 1, 0, 'b', 0, 1, 0, '2', 0};
    EXPECT_EQ(stream_bytes(stream.get()), out);
    // A text count of 260 is refused.
    std::vector<BYTE> bad = {1, 0, 0, 0, 4, 1};
    // After an entry count of 1, the bytes 4, 1 read as 4 + 1 * 256 = 260, one above the longest
    // text SetString takes.
    EXPECT_TRUE(FAILED(table->Restore(FALSE, stream_of(bad).get())));
}

} // namespace
} // namespace network_test
