// The redundancy tree in this process: creation and removal with their events, binding values and their
// texts, outlet settings, the registry form and what loading makes of damaged keys, and the backup stream.
#include "sparehold_testing.h"

#include <community.h>

#include <krx/testing/eventually.h>
#include <modulekit/registry_key.h>
#include <win/registry.h>

namespace sparehold_test {
namespace {

using krx::testing::eventually;

// The helpers below go past the module, straight to its keys in the store, so this must be the
// path the module itself uses.
const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Sparehold";

// Paths are relative to the module key; an empty path reads a value of the module key itself, such
// as Enabled.
std::u16string read_value(const std::u16string& path, const WCHAR* name) {
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, (module_key + u"\\" + path).c_str(), KEY_READ);
    std::u16string text;
    key.query_value(name, text);
    return text;
}

// Uses the plain API because a missing key is an ordinary answer here. Every failure to open
// counts as missing, not just an absent key.
bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (module_key + u"\\" + path).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Creates the missing keys along the path too, so a test can write a deep key without its parents.
// The module does not notice such a write: it has to be stopped before and started after for a
// changed tree to load.
void write_value(const std::u16string& path, const WCHAR* name, const std::u16string& text) {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (module_key + u"\\" + path).c_str());
    key.set_value(name, text.c_str());
}

// A stored outlet as the registry form has it.
void write_outlet(const std::u16string& strip_path, int port, const std::u16string& role,
                  const std::u16string& device, const std::u16string& group) {
    // One digit for the port, so ports 0 to 9 alone: 5 gives "5", but 10 would give ":". The key's
    // name and the Port value must agree.
    std::u16string path = strip_path + u"\\Outlets\\" + std::u16string(1, static_cast<char16_t>(u'0' + port));
    write_value(path, u"Role", role);
    write_value(path, u"Port", std::u16string(1, static_cast<char16_t>(u'0' + port)));
    write_value(path, u"Device", device);
    write_value(path, u"Group", group);
}

// The number the module gave a container or a group, which is also the name of its key. The object
// must be one of these two and of this process, as the casts reach into the module's own classes.
// It still works after Destroy while the caller holds a reference.
ULONG binding_of(IUnknown* object) {
    com_ptr<IRedundancyContainer> container;
    if (SUCCEEDED(object->QueryInterface(IID_IRedundancyContainer, container.put_void())))
        return static_cast<sparehold::CContainer*>(container.get())->m_binding;
    com_ptr<IRedundancyGroup> group;
    object->QueryInterface(IID_IRedundancyGroup, group.put_void());
    return static_cast<sparehold::CGroup*>(group.get())->m_binding;
}

std::u16string number(ULONG value) {
    return sparehold::number_text(value);
}

// A stored tree: container 7 with the Sentry3 strip 10.1.2.3 (ports 0 to 2) and the group 9.
void write_stored_tree() {
    // Enabled must be there: a module key that has content but lacks this value fails the load.
    // The lower-case "sentry3" and the communities in plain text are deliberate too, as loading
    // has to accept both. Group "0" and device "(none)" stand for none.
    write_value(u"", u"Enabled", u"true");
    write_value(u"Containers\\7", u"Name", u"Hub");
    std::u16string strip = u"Containers\\7\\Strips\\10.1.2.3";
    write_value(strip, u"Name", u"rack A");
    write_value(strip, u"Type", u"sentry3");
    write_value(strip, u"ReadCommunity", u"public");
    write_value(strip, u"WriteCommunity", u"private");
    write_outlet(strip, 0, u"Primary", u"unit:a", u"9");
    write_outlet(strip, 1, u"Backup", u"unit:b", u"9");
    write_outlet(strip, 2, u"None", u"(none)", u"0");
    write_value(u"Containers\\7\\Groups\\9", u"Name", u"modems");
}

class tree_test : public sparehold_fixture {};

TEST_F(tree_test, creators_fire_inserted_and_a_container_enumerates_strips_groups_then_containers) {
    auto sink = make_object<event_sink>();
    // The manager has several interfaces, so the cast says through which of them it becomes an
    // IUnknown.
    sink->advise(static_cast<IRedundancyManager*>(manager.get()), IID_IContainerEvents);
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    ASSERT_TRUE(sink->wait_for("inserted"));
    sink->advise(top.get(), IID_IContainerEvents);
    // Drops the line for the top container, so the count of six below holds the children alone.
    // The sink now listens to the manager and to the container.
    sink->clear();
    std::vector<com_ptr<IUnknown>> expected;
    for (std::uint32_t i = 1; i <= 2; ++i)
        expected.push_back(
            com_ptr<IUnknown>(create_strip(top.get(), 0x0A000000 + i, POWER_STRIP_TYPE_UNKNOWN).get()));
    com_ptr<IRedundancyGroup> group = create_group(top.get(), u"modems");
    expected.push_back(com_ptr<IUnknown>(group.get()));
    for (int i = 0; i < 3; ++i)
        expected.push_back(com_ptr<IUnknown>(create_container(top.get(), u"room").get()));
    // Events may arrive after the creating call has returned, so the test waits for all 2 + 1 + 3
    // of them.
    ASSERT_TRUE(eventually([&] { return sink->lines().size() == 6; }));

    com_ptr<IContainer> contained;
    ASSERT_EQ(top->QueryInterface(IID_IContainer, contained.put_void()), S_OK);
    LONG count = 0;
    EXPECT_EQ(contained->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 6);
    com_ptr<IEnumUnknown> each;
    ASSERT_EQ(contained->EnumContained(each.put()), S_OK);
    for (const auto& want : expected) {
        com_ptr<IUnknown> got;
        ULONG fetched = 0;
        ASSERT_EQ(each->Next(1, got.put(), &fetched), S_OK);
        // Compares COM identity, as pointers to different interfaces of one object need not be
        // equal.
        EXPECT_TRUE(want.is_same_object(got.get()));
    }
    REDUNDANCY_CONTAINER_INFO info{};
    ASSERT_EQ(top->GetInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.Name), u"Hub");
    EXPECT_EQ(info.StripCount, 2u);
    EXPECT_EQ(info.GroupCount, 1u);
    EXPECT_EQ(info.ContainerCount, 3u);
    // The name in the info was allocated for the caller, who frees it.
    CoTaskMemFree(info.Name);

    // A group enumerates nothing; a container accepts nothing through IContainer.
    com_ptr<IContainer> group_contained;
    ASSERT_EQ(group->QueryInterface(IID_IContainer, group_contained.put_void()), S_OK);
    EXPECT_EQ(group_contained->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    // Children come from the Create methods of their container, not from IContainer.
    EXPECT_EQ(contained->Insert(group.get()), E_UNEXPECTED);
    EXPECT_EQ(contained->CanInsert(group.get()), S_FALSE);
    EXPECT_EQ(group_contained->CanInsert(group.get()), S_FALSE);

    // A new strip's alarm count is unknown.
    com_ptr<IAlarmStatus> alarms;
    // The first entry of expected is a strip; no poll has given it a count yet.
    ASSERT_EQ(expected[0]->QueryInterface(IID_IAlarmStatus, alarms.put_void()), S_OK);
    EXPECT_EQ(alarms->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, -1);
}

TEST_F(tree_test, a_taken_address_gives_the_binding_text_and_a_removed_strip_frees_it) {
    com_ptr<IRedundancyContainer> one = create_container(nullptr, u"one");
    com_ptr<IRedundancyContainer> two = create_container(nullptr, u"two");
    com_ptr<IRedundancyStrip> strip = create_strip(one.get(), 0x0A010203, POWER_STRIP_TYPE_UNKNOWN);
    REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_UNKNOWN, const_cast<LPWSTR>(u"x"), nullptr, nullptr,
                               0x0A010203};
    com_ptr<IRedundancyStrip> second;
    // The address is taken in the other container, so binding values of strips are unique across
    // the module and not just among siblings.
    EXPECT_EQ(two->CreateStrip(&data, second.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "Binding value '10.1.2.3' for a CStrip' is already in use.");
    EXPECT_FALSE(second);
    REDUNDANCY_CONTAINER_INFO info{};
    // The refused creation must not leave a half-made strip in its container.
    ASSERT_EQ(two->GetInfo(&info), S_OK);
    EXPECT_EQ(info.StripCount, 0u);
    CoTaskMemFree(info.Name);

    // The reference held here keeps the object alive after it has left the tree, so the second
    // call reaches it and fails because its container no longer has it.
    EXPECT_EQ(strip->Destroy(), S_OK);
    EXPECT_EQ(strip->Destroy(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "CStrip was not found found inside CContainer\n");
    // The same data that was refused above is accepted now, so Destroy gave the address back. The
    // null communities are no obstacle.
    EXPECT_EQ(two->CreateStrip(&data, second.put()), S_OK);
}

TEST_F(tree_test, texts_of_the_binding_errors) {
    struct {
        std::unique_ptr<error> e;
        std::string text;
    } cases[] = {
        {std::make_unique<sparehold::binding_not_found>("CGroup", sparehold::number_text(17)),
         "A CGroup with the binding value of '17' was not found."},
        {std::make_unique<sparehold::binding_not_found>("COutlet",
                                                        sparehold::outlet_binding_text(0x0A010203, 4)),
         "A COutlet with the binding value of '10.1.2.3#4' was not found."},
        {std::make_unique<sparehold::instance_limit_exceeded>("CGroup", 0xFFFFFFFFu),
         "Exceeded limit of 4294967295 CGroup instances."},
    };
    for (const auto& c : cases) {
        WCHAR text[260];
        c.e->describe(text, 260);
        EXPECT_EQ(std::string(text, text + std::char_traits<char16_t>::length(text)), c.text);
    }
}

TEST_F(tree_test, a_stored_tree_loads_links_groups_and_devices_and_outlets_keep_their_ports) {
    // The tree is read from the store at load, so the running module is stopped first and started
    // on the new content.
    stop();
    write_stored_tree();
    // An outlet naming a group that is gone leaves it and stays on its port.
    write_outlet(u"Containers\\7\\Strips\\10.1.2.3", 3, u"Backup", u"(none)", u"17");
    start();
    com_ptr<IEnumUnknown> each;
    // Container 7 is the single top container. Its children come as strip, then group, the order
    // the first test checks.
    ASSERT_EQ(manager->EnumContained(each.put()), S_OK);
    com_ptr<IUnknown> top;
    ULONG fetched = 0;
    ASSERT_EQ(each->Next(1, top.put(), &fetched), S_OK);
    com_ptr<IContainer> contained = top.as<IContainer>();
    com_ptr<IEnumUnknown> children;
    ASSERT_EQ(contained->EnumContained(children.put()), S_OK);
    com_ptr<IUnknown> strip;
    com_ptr<IUnknown> group;
    ASSERT_EQ(children->Next(1, strip.put(), &fetched), S_OK);
    ASSERT_EQ(children->Next(1, group.put(), &fetched), S_OK);

    auto outlets = outlets_of(strip.get());
    ASSERT_EQ(outlets.size(), 4u);
    for (LONG port = 0; port < 4; ++port) {
        REDUNDANCY_OUTLET_INFO info{};
        ASSERT_EQ(outlets[static_cast<std::size_t>(port)]->GetInfo(&info), S_OK);
        EXPECT_EQ(info.Port, port);
        // Ports 0 and 1 are in group 9. Port 2 was stored with none, and port 3 named group 17,
        // which has no key.
        EXPECT_EQ(info.Settings.Group != nullptr, port < 2) << port;
        // GetInfo hands out references in Group and Device; the caller releases them.
        if (info.Settings.Group)
            info.Settings.Group->Release();
        if (info.Settings.Device)
            info.Settings.Device->Release();
    }
    // Loading also corrects the store: the "17" written above has become "0" without a Save from
    // this test.
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\3", u"Group"), u"0");
    EXPECT_EQ(outlets_of(group.get()).size(), 2u);
    REDUNDANCY_STRIP_SETTINGS settings{};
    ASSERT_EQ(strip.as<IRedundancyStrip>()->GetSettings(&settings), S_OK);
    // Stored as "sentry3", so the type's text is read without regard to case.
    EXPECT_EQ(settings.Type, POWER_STRIP_TYPE_SENTRY3);
    EXPECT_EQ(std::u16string(settings.ReadCommunity), u"public");
    CoTaskMemFree(settings.Name);
    CoTaskMemFree(settings.ReadCommunity);
    CoTaskMemFree(settings.WriteCommunity);

    // The device table: a status report for unit:a reaches outlet 0.
    auto sink = make_object<event_sink>();
    sink->advise(strip.get(), IID_IRedundancyOutletEvents);
    com_ptr<IMoniker> a;
    make_unit_moniker(u"a", a.put());
    // Plays the equipment server's report by calling the manager directly. The moniker is a new
    // object, so the outlet must be found by what the moniker names and not by its pointer.
    EXPECT_EQ(manager->OnDeviceStatusChanged(static_cast<IPersist*>(equipment.get()), a.get()), S_OK);
    EXPECT_TRUE(sink->wait_for("status 0 unit:a"));
}

TEST_F(tree_test, damaged_keys_are_left_out_but_stay_in_the_store_through_a_save) {
    stop();
    write_stored_tree();
    // Four kinds of damage: a container number below zero, a strip name that is no address, an
    // address part above 255, and a role that does not exist. The last one replaces the valid role
    // of outlet 1.
    write_value(u"Containers\\-4", u"Name", u"negative");
    write_value(u"Containers\\7\\Strips\\not.an.address", u"Name", u"bad");
    write_value(u"Containers\\7\\Strips\\10.1.2.300", u"Name", u"bad");
    write_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\1", u"Role", u"Spare");
    start();
    LONG count = 0;
    EXPECT_EQ(manager->ContainedCount(&count), S_OK);
    // Container 7 alone has loaded; the negative one is left out without failing the load.
    EXPECT_EQ(count, 1);
    // Save writes out the tree in memory, which lacks the damaged objects. It must not take their
    // keys for leftovers and delete them, or one bad value would cost the user the rest of the
    // entry.
    ASSERT_EQ(manager->Save(), S_OK) << error_text();
    EXPECT_TRUE(key_exists(u"Containers\\-4"));
    EXPECT_TRUE(key_exists(u"Containers\\7\\Strips\\not.an.address"));
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\1", u"Role"), u"Spare");
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\2", u"Role"), u"None");
    // Outlet 1 did not load, yet outlet 2 is still port 2.
    restart();
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\2", u"Port"), u"2");
}

TEST_F(tree_test, a_module_key_without_enabled_fails_the_load) {
    stop();
    // The container makes the difference to an empty module key, which loads with the default. The
    // fixture's first load has stored Enabled, so it is deleted here.
    write_value(u"Containers\\7", u"Name", u"Hub");
    krx::registry::_key module;
    module.open(HKEY_LOCAL_MACHINE, module_key.c_str(), KEY_ALL_ACCESS);
    module.delete_value(u"Enabled", true);
    // Driven by hand, because here the load is meant to fail.
    manager = make_object<sparehold::CManager>();
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
    EXPECT_EQ(manager->Load(), DISP_E_EXCEPTION);
    EXPECT_NE(error_text().find("Enabled"), std::string::npos) << error_text();
    // Load failed after Initialize had succeeded, so Terminate ends what Initialize began. The
    // pointer is cleared so that the fixture keeps no finished manager.
    manager->Terminate();
    manager = nullptr;
}

// The fixture's first load ran on a store without the module key; what it left must load again, and so
// must the empty key an earlier first load left behind.
TEST_F(tree_test, a_fresh_or_empty_module_key_loads_disabled_and_keeps_the_default) {
    EXPECT_EQ(read_value(u"", u"Enabled"), u"false");
    stop();
    start();
    // Starts as TRUE, so a call that leaves it untouched fails the check.
    BOOL enabled = TRUE;
    EXPECT_EQ(manager->GetEnabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    stop();
    krx::registry::_key module;
    module.open(HKEY_LOCAL_MACHINE, module_key.c_str(), KEY_ALL_ACCESS);
    // Leaves the module key without values or containers, the empty key the second half is about.
    // The load must write the default again.
    module.delete_value(u"Enabled", true);
    start();
    EXPECT_EQ(read_value(u"", u"Enabled"), u"false");
}

TEST_F(tree_test, a_full_save_writes_the_registry_layout_and_communities_sealed) {
    ASSERT_EQ(manager->SetEnabled(TRUE), S_OK);
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    com_ptr<IRedundancyContainer> empty = create_container(top.get(), u"empty");
    com_ptr<IRedundancyStrip> strip = create_strip(top.get(), 0x0A010203, POWER_STRIP_TYPE_APC, u"rack");
    com_ptr<IRedundancyGroup> group = create_group(top.get(), u"modems");
    ASSERT_EQ(manager->Save(), S_OK) << error_text();
    // The module chooses the numbers of containers and groups, so the paths are built from the
    // objects.
    std::u16string c = u"Containers\\" + number(binding_of(top.get()));
    EXPECT_EQ(read_value(u"", u"Enabled"), u"true");
    EXPECT_EQ(read_value(c, u"Name"), u"Hub");
    EXPECT_EQ(read_value(c + u"\\Strips\\10.1.2.3", u"Type"), u"APC");
    EXPECT_EQ(read_value(c + u"\\Groups\\" + number(binding_of(group.get())), u"Name"), u"modems");
    std::u16string e = c + u"\\Containers\\" + number(binding_of(empty.get()));
    EXPECT_EQ(read_value(e, u"Name"), u"empty");
    // A list without members gets no key: the empty container has no Strips, and the strip no
    // Outlets.
    EXPECT_FALSE(key_exists(e + u"\\Strips"));
    EXPECT_FALSE(key_exists(c + u"\\Strips\\10.1.2.3\\Outlets"));

    // The communities are not in the store as text; plain text written earlier still reads.
    krx::registry::_key key;
    // Write access is needed for the plain ReadCommunity set further down.
    key.open(HKEY_LOCAL_MACHINE, (module_key + u"\\" + c + u"\\Strips\\10.1.2.3").c_str(),
             KEY_READ | KEY_WRITE);
    DWORD type = 0;
    DWORD size = 0;
    // The first query gets type and size with no buffer, the second fills a buffer of that size.
    ASSERT_EQ(RegQueryValueExW(key.get(), u"WriteCommunity", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Binary marks a sealed community. A plain one is a string value, which read_community still
    // takes, as the "legacy" line shows.
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    std::vector<BYTE> raw(size);
    RegQueryValueExW(key.get(), u"WriteCommunity", nullptr, &type, raw.data(), &size);
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("private"), std::string::npos);
    EXPECT_EQ(sparehold::read_community(key, u"WriteCommunity"), "private");
    key.set_value(u"ReadCommunity", u"legacy");
    EXPECT_EQ(sparehold::read_community(key, u"ReadCommunity"), "legacy");
    struct stat info {};
    ASSERT_EQ(::stat(data_path("community.key").c_str(), &info), 0);
    // The key that seals the communities may be read and written by its owner alone. The mask
    // drops the file type bits from the mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Removing objects removes their keys.
    EXPECT_EQ(group->Destroy(), S_OK);
    EXPECT_FALSE(key_exists(c + u"\\Groups\\" + number(binding_of(group.get()))));
    // The strip and the inner container are still inside; their keys go with the parent's.
    EXPECT_EQ(top->Destroy(), S_OK);
    EXPECT_FALSE(key_exists(c));
    // Reuses size, which still holds the length of the sealed value, so a count that is never
    // written would not pass for 0.
    EXPECT_EQ(manager->ContainedCount(reinterpret_cast<LONG*>(&size)), S_OK);
    EXPECT_EQ(size, 0u);
}

TEST_F(tree_test, outlet_settings_events_and_group_membership) {
    stop();
    write_stored_tree();
    // Ports 3 and 4 have no keys, yet six outlets are expected below: loading fills the gap, so
    // that an outlet's index in the list is its port.
    write_outlet(u"Containers\\7\\Strips\\10.1.2.3", 5, u"Backup", u"(none)", u"0");
    start();
    com_ptr<IEnumUnknown> each;
    manager->EnumContained(each.put());
    com_ptr<IUnknown> top;
    ULONG fetched = 0;
    each->Next(1, top.put(), &fetched);
    com_ptr<IRedundancyContainer> container = top.as<IRedundancyContainer>();
    com_ptr<IEnumUnknown> children;
    top.as<IContainer>()->EnumContained(children.put());
    com_ptr<IUnknown> strip;
    com_ptr<IUnknown> first_group;
    children->Next(1, strip.put(), &fetched);
    children->Next(1, first_group.put(), &fetched);
    auto outlets = outlets_of(strip.get());
    ASSERT_EQ(outlets.size(), 6u);
    com_ptr<IRedundancyGroup> second = create_group(container.get(), u"second");

    // Three separate sinks, so that each wait shows which object fired: the outlet, the group that
    // loses a member or the group that gains one.
    auto outlet_sink = make_object<event_sink>();
    outlet_sink->advise(outlets[5].get(), IID_IRedundancyOutletEvents);
    auto old_group = make_object<event_sink>();
    old_group->advise(first_group.get(), IID_IContainerEvents);
    auto new_group = make_object<event_sink>();
    new_group->advise(second.get(), IID_IContainerEvents);

    // The current role: nothing written, nothing fired.
    write_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\5", u"Role", u"marker");
    EXPECT_EQ(outlets[5]->SetRole(REDUNDANCY_OUTLET_ROLE_BACKUP), S_OK);
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\5", u"Role"), u"marker");
    // A number outside the roles is taken as it is; the event carries it, and the store gets a
    // text that stands for no role.
    EXPECT_EQ(outlets[5]->SetRole(static_cast<REDUNDANCY_OUTLET_ROLE>(9)), S_OK);
    EXPECT_TRUE(outlet_sink->wait_for("role 5 9"));
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\5", u"Role"), u"(invalid)");

    // Moving outlet 0 from its group to the second; ports stay sorted.
    EXPECT_EQ(outlets[0]->SetGroup(nullptr), E_POINTER);
    // Inserted in the order 5, 2, 0, through both InsertOutlet and SetGroup, and expected back as
    // 0, 2, 5. Outlet 0 comes from group 9, which is why the old group fires "removed".
    EXPECT_EQ(second->InsertOutlet(outlets[5].get()), S_OK);
    EXPECT_EQ(outlets[2]->SetGroup(second.get()), S_OK);
    EXPECT_EQ(second->InsertOutlet(outlets[0].get()), S_OK);
    EXPECT_TRUE(old_group->wait_for("removed"));
    EXPECT_TRUE(eventually([&] { return new_group->lines().size() == 3; }));
    auto members = outlets_of(second.get());
    ASSERT_EQ(members.size(), 3u);
    EXPECT_TRUE(members[0].is_same_object(outlets[0].get()));
    EXPECT_TRUE(members[1].is_same_object(outlets[2].get()));
    EXPECT_TRUE(members[2].is_same_object(outlets[5].get()));
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\0", u"Group"),
              number(binding_of(second.get())));
    // RemoveOutlet on any group takes the outlet out of the one that holds it.
    com_ptr<IRedundancyGroup> first = first_group.as<IRedundancyGroup>();
    // Called on group 9, although outlet 2 is in the second group.
    EXPECT_EQ(first->RemoveOutlet(outlets[2].get()), S_OK);
    EXPECT_EQ(outlets_of(second.get()).size(), 2u);
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\2", u"Group"), u"0");
    // A foreign object is refused.
    EXPECT_EQ(second->InsertOutlet(static_cast<IPersist*>(equipment.get())), E_NOINTERFACE);

    // Destroying a group makes its members leave it.
    EXPECT_EQ(second->Destroy(), S_OK);
    // The members' stored group goes back to "0" as well, so the next load finds no outlet naming
    // a group that is gone.
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\0", u"Group"), u"0");
    REDUNDANCY_OUTLET_SETTINGS settings{};
    ASSERT_EQ(outlets[0]->GetSettings(&settings), S_OK);
    EXPECT_EQ(settings.Group, nullptr);
    if (settings.Device)
        settings.Device->Release();

    // A device moves: the outlet that had it loses it first.
    auto unit = fake_unit::make(u"a");
    auto strip_sink = make_object<event_sink>();
    strip_sink->advise(strip.get(), IID_IRedundancyOutletEvents);
    EXPECT_EQ(outlets[5]->SetDevice(unit.get()), S_OK);
    EXPECT_TRUE(strip_sink->wait_for("device 0 none"));
    EXPECT_TRUE(strip_sink->wait_for("device 5 unit:a"));
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\0", u"Device"), u"(none)");
    EXPECT_EQ(read_value(u"Containers\\7\\Strips\\10.1.2.3\\Outlets\\5", u"Device"), u"unit:a");
    strip_sink->clear();
    // Outlet 2 had no device, but the event still comes: unlike SetRole, ClearDevice does not keep
    // quiet when nothing changes.
    EXPECT_EQ(outlets[2]->ClearDevice(), S_OK);
    EXPECT_TRUE(strip_sink->wait_for("device 2 none"));

    // Switching without a driver: the activity runs and ends, the text says why.
    EXPECT_EQ(outlets[4]->SetPower(TRUE), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "invalid port number");
    EXPECT_EQ(outlets[4]->Reserved(nullptr), E_NOTIMPL);
    // Outlet 4 is one of the filled gaps and has no device whose configuration could be taken.
    EXPECT_EQ(outlets[4]->BackupConfiguration(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "No device associated with outlet!");
}

TEST_F(tree_test, a_failing_sink_is_unadvised_and_the_others_still_get_events) {
    com_ptr<IRedundancyContainer> top = create_container(nullptr, u"Hub");
    auto failing = make_object<event_sink>();
    // The sink records the line before it answers with the failure, so the wait for "inserted"
    // works for it too.
    failing->answer = E_FAIL;
    auto healthy = make_object<event_sink>();
    failing->advise(top.get(), IID_IContainerEvents);
    healthy->advise(top.get(), IID_IContainerEvents);
    create_group(top.get(), u"one");
    ASSERT_TRUE(failing->wait_for("inserted"));
    ASSERT_TRUE(healthy->wait_for("inserted"));
    // The failing sink is dropped some time after its answer, so the connections are counted until
    // one is left. Next hands out a reference with each entry, which must be released on every
    // round.
    ASSERT_TRUE(eventually([&] {
        com_ptr<IConnectionPoint> point;
        top.as<IConnectionPointContainer>()->FindConnectionPoint(IID_IContainerEvents, point.put());
        com_ptr<IEnumConnections> connections;
        point->EnumConnections(connections.put());
        CONNECTDATA data[4];
        ULONG fetched = 0;
        connections->Next(4, data, &fetched);
        for (ULONG i = 0; i < fetched; ++i)
            data[i].pUnk->Release();
        return fetched == 1;
    }));
    create_group(top.get(), u"two");
    // Waiting for the healthy sink's second line comes first: once that has arrived, the single
    // line of the failing sink shows that it was passed over and not just late.
    ASSERT_TRUE(eventually([&] { return healthy->lines().size() == 2; }));
    EXPECT_EQ(failing->lines().size(), 1u);
}

// ---- the backup stream

std::vector<BYTE> backup(sparehold::CManager* manager, LONG system) {
    // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function that
    // has a result.
    com_ptr<IStream> stream = new_stream();
    EXPECT_EQ(manager->Backup(system, stream.get()), S_OK) << error_text();
    return stream_bytes(stream.get());
}

TEST_F(tree_test, the_backup_stream_byte_for_byte) {
    // The first byte is 0xFF for disabled and 0x00 for enabled; the other four are the number of
    // containers.
    EXPECT_EQ(backup(manager.get(), 0), (std::vector<BYTE>{0xFF, 0, 0, 0, 0}));
    ASSERT_EQ(manager->SetEnabled(TRUE), S_OK);
    EXPECT_EQ(backup(manager.get(), 0), (std::vector<BYTE>{0x00, 0, 0, 0, 0}));

    stop();
    write_value(u"", u"Enabled", u"false");
    write_value(u"Containers\\5", u"Name", u"C");
    std::u16string strip = u"Containers\\5\\Strips\\10.1.2.3";
    write_value(strip, u"Name", u"S");
    write_value(strip, u"Type", u"Sentry3");
    write_value(strip, u"ReadCommunity", u"r");
    write_value(strip, u"WriteCommunity", u"w");
    write_outlet(strip, 0, u"Primary", u"(none)", u"0");
    start();
    std::vector<BYTE> expected = {
        0xFF, 1, 0, 0,  0,                          // disabled, one container
        5,    0, 0, 0,  1, 0, 'C', 0,               // container 5 "C"
        1,    0, 0, 0,                              // one strip
        3,    2, 1, 10, 1, 0, 'S', 0,               // 10.1.2.3 "S"
        1,    0, 0, 0,  1, 0, 'r', 1, 0, 'w',       // Sentry3, "r", "w"
        1,    0, 0, 0,                              // one outlet
        0,    0, 0, 0,  1, 0, 0,   0, 0, 0,   0, 0, // port 0, Primary, port 0
        0,    0, 0, 0,  0, 0,                       // no device, no group
        0,    0, 0, 0,  0, 0, 0,   0,               // no groups, no containers
    };
    EXPECT_EQ(backup(manager.get(), 0), expected);

    // With configurations: a 4-byte 0 without a file, the bytes with one.
    std::vector<BYTE> with_none = expected;
    // The configuration follows the outlet's first port number: header 5, container 8, strip count
    // 4, address and name 8, type and communities 10, outlet count 4 and port 4 make 43.
    with_none.insert(with_none.begin() + 43, {0, 0, 0, 0});
    EXPECT_EQ(backup(manager.get(), 1), with_none);
    // An outlet's configuration file is named by its binding text, address and port.
    write_data("10.1.2.3#0", "cfg");
    std::vector<BYTE> with_file = expected;
    with_file.insert(with_file.begin() + 43, {3, 0, 0, 0, 'c', 'f', 'g'});
    EXPECT_EQ(backup(manager.get(), 1), with_file);

    // Restored into an empty module, the same stream comes back; the configuration is written.
    write_data("10.1.2.3#0", "old");
    // Restore builds the tree from the stream, so the old one with the same address has to go
    // first.
    ASSERT_EQ(manager->Unload(), S_OK);
    com_ptr<IStream> stream = new_stream(with_file);
    ASSERT_EQ(manager->Restore(1, stream.get()), S_OK) << error_text();
    EXPECT_EQ(read_data("10.1.2.3#0"), "cfg");
    EXPECT_EQ(backup(manager.get(), 0), expected);
}

TEST_F(tree_test, configurations_at_the_limit_and_damaged_streams) {
    stop();
    write_value(u"", u"Enabled", u"true");
    write_value(u"Containers\\5", u"Name", u"C");
    std::u16string strip = u"Containers\\5\\Strips\\10.1.2.3";
    write_value(strip, u"Name", u"S");
    write_value(strip, u"Type", u"Unknown");
    write_value(strip, u"ReadCommunity", u"");
    write_value(strip, u"WriteCommunity", u"");
    write_outlet(strip, 0, u"Primary", u"unit:a", u"0");
    start();
    // 262143 bytes still pass, and 262144 (0x40000) are refused below.
    write_data("10.1.2.3#0", std::string(262143, 'x'));
    std::vector<BYTE> whole = backup(manager.get(), 1);
    // Header, container, strip, outlet with its configuration and device name, the two empty lists.
    EXPECT_EQ(whole.size(), 5u + 8 + 4 + 16 + 4 + (4 + 4 + 262143 + 4 + 4 + 14 + 4) + 8);
    write_data("10.1.2.3#0", std::string(262144, 'x'));
    com_ptr<IStream> out = new_stream();
    EXPECT_EQ(manager->Backup(1, out.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "configuration size exceeded 1MB");

    // Damaged streams fail the restore: short, a count beyond the bytes left, a configuration too big.
    std::vector<BYTE> too_many = {0, 0xFF, 0xFF, 0xFF, 0x7F};
    std::vector<BYTE> big = whole;
    // The count starts at 41: 37 bytes up to the outlet, then 4 for its port. Bytes 41 to 44
    // become 00 00 04 00, which is 262144, one more than the limit.
    big[42] = 0x00; // the count 262143 (FF FF 03 00) becomes 0x00040000 after the next byte
    big[41] = 0x00;
    big[43] = 0x04;
    ASSERT_EQ(manager->Unload(), S_OK);
    // The first stream ends within the container count, after two of its four bytes.
    for (const auto& bytes : {std::vector<BYTE>{0x00, 1, 0}, too_many, big}) {
        com_ptr<IStream> stream = new_stream(bytes);
        EXPECT_NE(manager->Restore(1, stream.get()), S_OK);
        // A restore that fails midway may have made objects already; unloading gives the next
        // stream an empty module.
        manager->Unload();
    }
    // Configurations of a restore without them stay as they are.
    write_data("10.1.2.3#0", "kept");
    com_ptr<IStream> stream = new_stream(backup(manager.get(), 0));
    EXPECT_EQ(manager->Restore(0, stream.get()), S_OK);
    EXPECT_EQ(read_data("10.1.2.3#0"), "kept");
}

TEST_F(tree_test, service_steps_without_a_site) {
    // This manager never got Initialize, so it has no site and every step, Terminate included,
    // must refuse. GetSite still succeeds and gives null.
    auto detached = make_object<sparehold::CManager>();
    EXPECT_EQ(detached->Bind(nullptr), E_UNEXPECTED);
    EXPECT_EQ(detached->Start(), E_UNEXPECTED);
    EXPECT_EQ(detached->Load(), E_UNEXPECTED);
    EXPECT_EQ(detached->Save(), E_UNEXPECTED);
    EXPECT_EQ(detached->Terminate(), E_UNEXPECTED);
    com_ptr<IServiceSite> none;
    EXPECT_EQ(detached->GetSite(none.put()), S_OK);
    EXPECT_FALSE(none);
    // Connect advised the manager on the equipment server.
    EXPECT_EQ(equipment->sinks(), 1u);
}

} // namespace
} // namespace sparehold_test
