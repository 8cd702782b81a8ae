// The subnet tree in the registry and in the backup stream: layouts byte for byte, bad input kept at
// load, damaged streams refused with nothing changed, saves that lose nothing.
#include "address_registry.h"
#include "subnet_fakes.h"

#include <algorithm>

namespace subnet_test {
namespace {

// Root of the stored tree. A subnet is a key named address:mask with a Name value and, where it
// has any, the keys External, Nodes, Extensions and Subnets; children repeat the same layout below
// Subnets.
const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Subnet";

// Creates missing keys along the path, so a test can seed a deep key directly. A failed ASSERT_EQ
// leaves this helper but not the calling test.
void write_value(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: "ten" takes (3 + 1) * 2 = 8.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(handle);
}

// 10.1.0.0/16 "A" with the route 10.9.0.0/16 and the child 10.1.2.0/24.
const std::vector<BYTE> small_tree = {
    0x01, 0x00, 0x00, 0x00,                                                 // one subnet
    0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0xFF, 0xFF,                         // 10.1.0.0 255.255.0.0
    0x01, 0x00, 0x41, 0x00,                                                 // "A"
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x0A, 0x00, 0x00, 0xFF, 0xFF, // the route
    0x00, 0x00, 0x00, 0x00,                                                 // no nodes
    0x00, 0x00, 0x00, 0x00,                                                 // no extensions
    0x01, 0x00, 0x00, 0x00,                                                 // one child
    0x00, 0x02, 0x01, 0x0A, 0x00, 0xFF, 0xFF, 0xFF,                         // 10.1.2.0 255.255.255.0
    0x00, 0x00,                                                             // no name
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Does not load the manager. Each test calls Load itself, which lets it seed the registry first or
// check the steps without a site.
class subnet_store : public manager_fixture {
protected:
    // Returns the complete stream, written to a new memory stream on each call, so results can be
    // compared byte for byte.
    std::vector<BYTE> backup(LONG system = 0) {
        auto stream = memory_stream();
        EXPECT_EQ(manager->Backup(system, stream.get()), S_OK);
        return stream_bytes(stream.get());
    }

    void make_small_tree() {
        auto top = create(ip(10, 1, 0, 0), ip(255, 255, 0, 0));
        create(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
        ROUTE route{ip(10, 9, 0, 0), ip(255, 255, 0, 0)};
        WCHAR name[] = u"A";
        SUBNETDATA data{name, 1, &route};
        ASSERT_EQ(top->WriteData(&data), S_OK);
    }
};

TEST_F(subnet_store, backup_bytes_and_their_restore) {
    ASSERT_EQ(manager->Load(), S_OK);
    // An empty tree is a count of zero in four bytes.
    EXPECT_EQ(backup(), (std::vector<BYTE>{0, 0, 0, 0}));
    make_small_tree();
    EXPECT_EQ(backup(), small_tree);

    // Empties the tree in memory, so that what is compared afterwards comes from the stream.
    ASSERT_EQ(manager->Unload(), S_OK);
    EXPECT_TRUE(top_level().empty());
    auto stream = memory_stream(small_tree);
    ASSERT_EQ(manager->Restore(0, stream.get()), S_OK);
    // The child does not appear at the top level; that it came back below its parent is shown by
    // the equal bytes.
    EXPECT_EQ(top_level(), (std::vector<std::string>{"10.1.0.0:255.255.0.0"}));
    EXPECT_EQ(backup(), small_tree);
}

TEST_F(subnet_store, damaged_streams_change_nothing) {
    ASSERT_EQ(manager->Load(), S_OK);
    std::vector<std::vector<BYTE>> damaged;
    // The cuts fall inside the subnet count (2), inside the first mask (10), inside the node count
    // (30) and one byte before the end, where the parent has already been read in full.
    for (std::size_t cut : {std::size_t{2}, std::size_t{10}, std::size_t{30}, small_tree.size() - 1})
        damaged.emplace_back(small_tree.begin(), small_tree.begin() + static_cast<std::ptrdiff_t>(cut));
    // An extension whose class cannot be created: its data cannot be skipped.
    std::vector<BYTE> missing(small_tree.begin(), small_tree.begin() + 32);
    missing.insert(missing.end(), {0x01, 0x00, 0x00, 0x00});
    const auto* clsid = reinterpret_cast<const BYTE*>(&CLSID_MissingExtension);
    missing.insert(missing.end(), clsid, clsid + 16);
    missing.insert(missing.end(), {'E', 'X', 'T', '1'});
    missing.insert(missing.end(), small_tree.begin() + 36, small_tree.end());
    damaged.push_back(missing);
    for (const auto& bytes : damaged) {
        // The five streams differ in length, so the size names the failing case.
        SCOPED_TRACE(bytes.size());
        auto stream = memory_stream(bytes);
        EXPECT_NE(manager->Restore(0, stream.get()), S_OK);
        EXPECT_TRUE(top_level().empty());
        // Subnets built before the damage was met must give up their registered addresses as well,
        // or a later restore would collide with them.
        EXPECT_EQ(subnet::registered_addresses(), 0u);
    }
}

TEST_F(subnet_store, extensions_travel_in_the_stream) {
    ASSERT_EQ(manager->Load(), S_OK);
    make_small_tree();
    com_ptr<IManagedSubnet> top;
    ASSERT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 0, 0), top.put()), S_OK);
    com_ptr<IUnknown> extension;
    ASSERT_EQ(top->CreateExtension(CLSID_RecordingExtension, IID_IUnknown, extension.put_void()), S_OK);
    // Drops the test's own reference, leaving the extension to the tree.
    extension.reset();
    clear_extension_calls();
    // The extension records 1 although 7 is passed here, and Restore with 0 below records 0. The
    // number does not enter the stream: the backup with 0 further down yields the same bytes.
    const std::vector<BYTE> bytes = backup(7);
    EXPECT_EQ(extension_calls(), (std::vector<std::string>{"BackupExtension 1"}));
    std::vector<BYTE> expected(small_tree.begin(), small_tree.begin() + 32);
    expected.insert(expected.end(), {0x01, 0x00, 0x00, 0x00});
    const auto* clsid = reinterpret_cast<const BYTE*>(&CLSID_RecordingExtension);
    expected.insert(expected.end(), clsid, clsid + 16);
    expected.insert(expected.end(), {'E', 'X', 'T', '1'});
    expected.insert(expected.end(), small_tree.begin() + 36, small_tree.end());
    EXPECT_EQ(bytes, expected);

    ASSERT_EQ(manager->Unload(), S_OK);
    // Cleared after Unload, so that the list holds just the calls of the restore: first the
    // extension is initialised, then it is given its data.
    clear_extension_calls();
    auto stream = memory_stream(bytes);
    ASSERT_EQ(manager->Restore(0, stream.get()), S_OK);
    EXPECT_EQ(extension_calls(), (std::vector<std::string>{"InitExtension", "RestoreExtension 0"}));
    EXPECT_EQ(backup(), bytes);

    // An extension that refuses its data fails the restore whole.
    ASSERT_EQ(manager->Unload(), S_OK);
    failing() = {"RestoreExtension"};
    // A new stream is needed, as the first restore has read the other one to its end.
    stream = memory_stream(bytes);
    EXPECT_EQ(manager->Restore(0, stream.get()), E_FAIL);
    EXPECT_TRUE(top_level().empty());
}

// Seeds good and bad items side by side. Load must succeed, take what it can read and remember the
// rest, and Save must write both back.
TEST_F(subnet_store, load_keeps_bad_items_and_sorts) {
    write_value(module_key + u"\\10.0.0.0:255.0.0.0", u"Name", u"ten");
    write_value(module_key + u"\\10.0.0.0:255.255.0.0", u"Name", u"");
    // A dash stands where the colon belongs, so this route does not load; the next one does.
    write_value(module_key + u"\\10.0.0.0:255.255.0.0\\External", u"Route 1", u"10.0.0.0-255.0.0.0");
    write_value(module_key + u"\\10.0.0.0:255.255.0.0\\External", u"Route 2", u"172.16.0.0:255.240.0.0");
    // Of these three, the first loads as an entry without a moniker, the second does not load, and
    // the third loads with its moniker.
    write_value(module_key + u"\\10.0.0.0:255.255.0.0\\Nodes", u"Node 1", u"(none)");
    write_value(module_key + u"\\10.0.0.0:255.255.0.0\\Nodes", u"Node 2", u"no moniker here");
    write_value(module_key + u"\\10.0.0.0:255.255.0.0\\Nodes", u"Node 3", u"ipif:77");
    write_value(module_key + u"\\9.0.0.0:255.0.0.0", u"Name", u"nine");
    write_value(module_key + u"\\not a subnet", u"Name", u"x");
    // 300 does not fit into one part of an address, so this child is not read although its parent
    // is.
    write_value(module_key + u"\\9.0.0.0:255.0.0.0\\Subnets\\9.1.300.0:255.255.255.0", u"Name", u"x");
    ASSERT_EQ(manager->Load(), S_OK);
    EXPECT_EQ(top_level(),
              (std::vector<std::string>{"9.0.0.0:255.0.0.0", "10.0.0.0:255.255.0.0", "10.0.0.0:255.0.0.0"}));

    ASSERT_EQ(manager->Save(), S_OK);
    // The keys that did not load are written back as they were.
    EXPECT_EQ(registry_sub_keys(module_key),
              (std::vector<std::u16string>{u"10.0.0.0:255.0.0.0", u"10.0.0.0:255.255.0.0",
                                           u"9.0.0.0:255.0.0.0", u"not a subnet"}));
    EXPECT_EQ(registry_text(module_key + u"\\not a subnet", u"Name"), u"x");
    EXPECT_EQ(registry_sub_keys(module_key + u"\\9.0.0.0:255.0.0.0\\Subnets"),
              std::vector<std::u16string>{u"9.1.300.0:255.255.255.0"});
    EXPECT_EQ(registry_text(module_key + u"\\9.0.0.0:255.0.0.0\\Subnets\\9.1.300.0:255.255.255.0", u"Name"),
              u"x");
    const std::u16string second = module_key + u"\\10.0.0.0:255.255.0.0";
    // A route and a node value that did not load keep their names; those that loaded are numbered around
    // them.
    EXPECT_EQ(registry_text(second + u"\\External", u"Route 1"), u"10.0.0.0-255.0.0.0");
    // Route 1 is taken by the text that did not load, so the good route gets the next free number,
    // 2. The missing Route 3 shows that it was not written twice.
    EXPECT_EQ(registry_text(second + u"\\External", u"Route 2"), u"172.16.0.0:255.240.0.0");
    EXPECT_EQ(registry_text(second + u"\\External", u"Route 3"), u"(missing)");
    EXPECT_EQ(registry_text(second + u"\\Nodes", u"Node 1"), u"(none)");
    EXPECT_EQ(registry_text(second + u"\\Nodes", u"Node 2"), u"no moniker here");
    EXPECT_EQ(registry_text(second + u"\\Nodes", u"Node 3"), u"ipif:77");
    EXPECT_EQ(registry_text(second + u"\\Nodes", u"Node 4"), u"(missing)");
    // A subnet with nothing but its name (and its child key that did not load).
    EXPECT_EQ(registry_sub_keys(module_key + u"\\10.0.0.0:255.0.0.0"), std::vector<std::u16string>{});
    EXPECT_EQ(registry_sub_keys(module_key + u"\\9.0.0.0:255.0.0.0"),
              std::vector<std::u16string>{u"Subnets"});
    EXPECT_EQ(registry_text(module_key + u"\\9.0.0.0:255.0.0.0", u"Name"), u"nine");

    // The stream writes the entry without moniker as an empty text.
    const std::vector<BYTE> bytes = [&] {
        auto stream = memory_stream();
        EXPECT_EQ(manager->Backup(0, stream.get()), S_OK);
        return stream_bytes(stream.get());
    }();
    // Two entries: a text of length 0, then one of length 7 with two bytes per character, ipif:77.
    // The value that did not load is not part of the stream.
    const std::vector<BYTE> node_part = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 'i', 0,   'p',
                                         0,    'i',  0,    'f',  0,    ':',  0,    '7',  0,   '7', 0};
    // Searches for the node part alone, so the rest of the stream is not pinned down here.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), node_part.begin(), node_part.end()), bytes.end());
}

// Subnet keys the load could not read are the store's: the save after a restore writes them back, also
// after a failed restore and after a saved restore of a tree without their parent; a destroyed parent hands
// its child keys to its own parent.
TEST_F(subnet_store, keys_that_did_not_load_stay_across_a_restore_and_its_save) {
    const std::u16string ten = module_key + u"\\10.0.0.0:255.0.0.0";
    write_value(ten, u"Name", u"ten");
    write_value(ten + u"\\Subnets\\10.1.0.0:255.255.0.0", u"Name", u"loads");
    const std::u16string child = u"10.300.0.0:255.255.0.0";
    // Each unreadable key is listed with a key below it, since the whole branch must survive and
    // not just its top.
    const std::vector<std::u16string> kept = {
        module_key + u"\\not a subnet", module_key + u"\\not a subnet\\Nodes", ten + u"\\Subnets\\" + child,
        ten + u"\\Subnets\\" + child + u"\\Deeper"};
    for (const auto& key : kept)
        write_value(key, u"Data", u"stored");
    ASSERT_EQ(manager->Load(), S_OK);
    EXPECT_EQ(top_level(), (std::vector<std::string>{"10.0.0.0:255.0.0.0"}));
    const std::vector<BYTE> saved = backup(1);
    // One byte short, so the restore fails at the very end of reading.
    const std::vector<BYTE> damaged(saved.begin(), saved.end() - 1);
    const std::vector<BYTE> empty_tree = {0, 0, 0, 0};

    // Points at one of the streams above and says whether its restore is expected to succeed and
    // be saved.
    struct step {
        const std::vector<BYTE>* stream;
        bool saves;
    };
    struct {
        const char* name;
        std::vector<step> before;
    } cases[] = {
        {"a save", {}},
        {"a restore", {{&saved, true}}},
        {"a failed restore first", {{&damaged, false}, {&saved, true}}},
        {"a saved restore of a tree without the parent first", {{&empty_tree, true}, {&saved, true}}},
    };
    // The cases share one manager and one registry. Each ends with Unload and Load, so the next
    // one starts from what was stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const step& before : c.before) {
            // Unload drops the tree but must not drop the knowledge of the unreadable keys,
            // because the restore that follows does not load the registry.
            ASSERT_EQ(manager->Unload(), S_OK);
            // The temporary stream lives until the end of this statement, which covers the whole
            // call.
            HRESULT hr = manager->Restore(1, memory_stream(*before.stream).get());
            if (before.saves) {
                ASSERT_EQ(hr, S_OK);
                ASSERT_EQ(manager->Save(), S_OK);
            } else {
                EXPECT_NE(hr, S_OK);
            }
        }
        // For the first case this is the one save; after a restore that was already saved it is
        // the second, which must not lose the keys either.
        ASSERT_EQ(manager->Save(), S_OK);
        for (const auto& key : kept)
            EXPECT_EQ(registry_text(key, u"Data"), u"stored") << std::string(key.begin(), key.end());
        EXPECT_EQ(registry_text(ten + u"\\Subnets\\10.1.0.0:255.255.0.0", u"Name"), u"loads");
        // A load finds them again.
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Load(), S_OK);
    }

    com_ptr<IManagedSubnet> parent;
    ASSERT_EQ(subnets->FindSubnet(ip(10, 0, 0, 0), ip(255, 0, 0, 0), parent.put()), S_OK);
    ASSERT_EQ(parent->Destroy(), S_OK);
    // The first round checks the registry as Destroy left it, before any save; the second checks
    // that Save keeps it so. Both children of the destroyed subnet, the loaded and the unreadable
    // one, now sit at the top level.
    for (int saved_again = 0; saved_again < 2; ++saved_again) {
        EXPECT_EQ(registry_text(module_key + u"\\" + child, u"Data"), u"stored");
        EXPECT_EQ(registry_text(module_key + u"\\" + child + u"\\Deeper", u"Data"), u"stored");
        EXPECT_EQ(registry_text(module_key + u"\\10.1.0.0:255.255.0.0", u"Name"), u"loads");
        EXPECT_EQ(registry_sub_keys(ten), std::vector<std::u16string>{});
        ASSERT_EQ(manager->Save(), S_OK);
    }
}

// No Save has succeeded before the failing one, so the values found afterwards were stored by the
// create, WriteData and CreateExtension calls themselves. The failing Save must not have removed
// or half replaced them.
TEST_F(subnet_store, a_failed_save_leaves_the_stored_tree) {
    ASSERT_EQ(manager->Load(), S_OK);
    make_small_tree();
    com_ptr<IManagedSubnet> top;
    ASSERT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 0, 0), top.put()), S_OK);
    com_ptr<IUnknown> extension;
    ASSERT_EQ(top->CreateExtension(CLSID_RecordingExtension, IID_IUnknown, extension.put_void()), S_OK);
    failing() = {"SetRegistryPath"};
    EXPECT_EQ(manager->Save(), E_FAIL);
    EXPECT_EQ(registry_text(module_key + u"\\10.1.0.0:255.255.0.0", u"Name"), u"A");
    EXPECT_EQ(registry_text(module_key + u"\\10.1.0.0:255.255.0.0\\External", u"Route 1"),
              u"10.9.0.0:255.255.0.0");
    EXPECT_EQ(
        registry_text(module_key + u"\\10.1.0.0:255.255.0.0\\Extensions\\Tarnwick.Test.RecordingExtension.1",
                      u"State"),
        u"kept");
    // With the cause gone the same manager saves again; the failure leaves no lasting state
    // behind.
    failing().clear();
    EXPECT_EQ(manager->Save(), S_OK);
}

TEST_F(subnet_store, the_manager_steps_need_a_site) {
    com_ptr<IServiceSite> none;
    // Terminate takes away the site that the fixture had set. GetSite then still succeeds but
    // yields null, while Start, Activate and Load refuse until Initialize supplies a site again.
    ASSERT_EQ(manager->Terminate(), S_OK);
    EXPECT_EQ(manager->GetSite(none.put()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(manager->Start(), E_UNEXPECTED);
    EXPECT_EQ(manager->Activate(SERVICE_DEACTIVATE_REASON{}), E_UNEXPECTED);
    EXPECT_EQ(manager->Load(), E_UNEXPECTED);
    EXPECT_EQ(manager->Initialize(site.get()), S_OK);
    // The 7 is there to be found unchanged: ReadData succeeds without touching the field.
    MANAGERDATA data{7};
    EXPECT_EQ(subnets->ReadData(&data), S_OK);
    EXPECT_EQ(data.Reserved, 7u);
    // Starts at 5 so that the 0 must have been written by the call.
    LONG count = 5;
    EXPECT_EQ(manager->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(manager->GetAlarmCount(nullptr), E_POINTER);
    EXPECT_EQ(manager->GetAlarm(0, IID_IUnknown, nullptr), E_NOTIMPL);
}

} // namespace
} // namespace subnet_test
