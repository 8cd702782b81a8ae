// Extensions hosted by a subnet: the calls made on them in their orders, undo paths included, their keys
// and events.
#include "subnet_fakes.h"

#include <win/guid.h>

namespace subnet_test {
namespace {

const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Subnet";
// The key of the subnet that the fixture creates; a subnet's key is named "address:mask".
const std::u16string subnet_key = module_key + u"\\10.1.0.0:255.255.0.0";
// The same place as subnet_key and its Extensions key, in narrow text, because the recorded calls
// are narrow strings. It ends in the ProgID of the recording class, whereas the second class is
// stored under its class id.
const std::string extension_path = "Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.0.0:255.255.0.0\\Extensions\\"
                                   "Tarnwick.Test.RecordingExtension.1";

std::u16string clsid_text(const CLSID& clsid) {
    // A class id in braces takes 38 characters and a terminator, so 40 is enough.
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// Cuts each UTF-16 unit down to one char, which is right only for ASCII, as the key names and
// class ids here are.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The 16 bytes of the class id as they lie in memory, the form the extension events carry as their
// data.
std::vector<BYTE> clsid_bytes(const CLSID& clsid) {
    const auto* p = reinterpret_cast<const BYTE*>(&clsid);
    return {p, p + sizeof clsid};
}

class subnet_extensions : public manager_fixture {
protected:
    // Brings the manager up to the connected state in the order load, bind, connect, then creates
    // the subnet. EXPECT is used because ASSERT returns from the function, which a constructor
    // does not allow. The events and calls so far are cleared, so each test sees only its own.
    subnet_extensions() {
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
        subnet = create(ip(10, 1, 0, 0), ip(255, 255, 0, 0));
        log->events.clear();
        clear_extension_calls();
    }

    // Returns only the result code. The interface pointer is released on return, and the extension
    // lives on because the subnet hosts it.
    HRESULT create_extension(const CLSID& clsid, REFIID iid = IID_ISubnetExtension) {
        com_ptr<IUnknown> extension;
        return subnet->CreateExtension(clsid, iid, extension.put_void());
    }

    com_ptr<IManagedSubnet> subnet;
};

// Undoing runs backwards from the step that failed. A failed InitExtension is followed by nothing,
// a failed UpdateExtension by unload and term, and each later step up to StartExtension adds one
// more call in front. A failed SetRegistryPath is different: only TermExtension follows it.
TEST_F(subnet_extensions, creation_runs_its_steps_and_undoes_a_failed_one) {
    const std::string path = "SetRegistryPath " + extension_path;
    struct row {
        const char* fails;
        std::vector<std::string> calls;
    };
    const row rows[] = {
        {"", {"InitExtension", "UpdateExtension", "ConnectExtension", "StartExtension", path}},
        {"InitExtension", {"InitExtension"}},
        {"UpdateExtension", {"InitExtension", "UpdateExtension", "UnloadExtension", "TermExtension"}},
        {"ConnectExtension",
         {"InitExtension", "UpdateExtension", "ConnectExtension", "UnbindExtension", "UnloadExtension",
          "TermExtension"}},
        {"StartExtension",
         {"InitExtension", "UpdateExtension", "ConnectExtension", "StartExtension", "DisconnectExtension",
          "UnbindExtension", "UnloadExtension", "TermExtension"}},
        {"SetRegistryPath",
         {"InitExtension", "UpdateExtension", "ConnectExtension", "StartExtension", path, "TermExtension"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.fails);
        clear_extension_calls();
        log->events.clear();
        failing() = {r.fails};
        const bool succeeds = *r.fails == 0;
        EXPECT_EQ(create_extension(CLSID_RecordingExtension), succeeds ? S_OK : E_FAIL);
        EXPECT_EQ(extension_calls(), r.calls);
        com_ptr<IUnknown> found;
        // After a failed creation the subnet must not know the class any more, whichever step
        // failed.
        EXPECT_EQ(subnet->FindExtension(CLSID_RecordingExtension, IID_IUnknown, found.put_void()),
                  succeeds ? S_OK : E_FAIL);
        // A failed creation raises no event. ASSERT guards the indexing of the first event below.
        ASSERT_EQ(log->events.size(), succeeds ? 1u : 0u);
        if (succeeds) {
            EXPECT_EQ(log->events[0].kind, subnet::EVENT_ExtensionCreated);
            EXPECT_EQ(log->events[0].data, clsid_bytes(CLSID_RecordingExtension));
            // The extension's data is in the store right after creation, with no Save of the
            // manager in between.
            EXPECT_EQ(
                registry_text(subnet_key + u"\\Extensions\\Tarnwick.Test.RecordingExtension.1", u"State"),
                u"kept");
            // Later rows create the same class again, and a class still hosted would be refused,
            // so this one is destroyed first.
            failing().clear();
            ASSERT_EQ(subnet->DestroyExtension(CLSID_RecordingExtension), S_OK);
        }
    }
}

TEST_F(subnet_extensions, a_second_of_one_class_is_refused_and_a_missing_interface_keeps_it_hosted) {
    ASSERT_EQ(create_extension(CLSID_RecordingExtension), S_OK);
    clear_extension_calls();
    // The duplicate is refused before any method of a new extension is called, as the empty call
    // list below shows.
    EXPECT_EQ(create_extension(CLSID_RecordingExtension), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"extension already exists");
    EXPECT_TRUE(extension_calls().empty());

    log->events.clear();
    // The code reports only that the requested interface is missing: the extension has been
    // created, can be found and has raised its event. A caller must not take E_NOINTERFACE to mean
    // that nothing was made.
    EXPECT_EQ(create_extension(CLSID_SecondExtension, IID_IIpNode), E_NOINTERFACE);
    com_ptr<IUnknown> found;
    EXPECT_EQ(subnet->FindExtension(CLSID_SecondExtension, IID_IUnknown, found.put_void()), S_OK);
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_EQ(create_extension(CLSID_MissingExtension), REGDB_E_CLASSNOTREG);
    // This class is already hosted, yet the answer is E_POINTER and not the refusal of a
    // duplicate, so the null pointer is checked first.
    EXPECT_EQ(subnet->CreateExtension(CLSID_RecordingExtension, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(subnet->FindExtension(CLSID_RecordingExtension, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(subnet_extensions, destruction_deletes_its_key_or_the_whole_extensions_key) {
    ASSERT_EQ(create_extension(CLSID_RecordingExtension), S_OK);
    ASSERT_EQ(create_extension(CLSID_SecondExtension), S_OK);
    clear_extension_calls();
    log->events.clear();

    // An extension can veto its own removal from PreDestroy. Nothing else is called then, and it
    // stays hosted, so the second attempt below succeeds.
    failing() = {"PreDestroy"};
    EXPECT_EQ(subnet->DestroyExtension(CLSID_RecordingExtension), E_FAIL);
    EXPECT_EQ(extension_calls(), (std::vector<std::string>{"PreDestroy"}));
    failing().clear();
    clear_extension_calls();

    ASSERT_EQ(subnet->DestroyExtension(CLSID_RecordingExtension), S_OK);
    // After PreDestroy agrees, the teardown takes the steps of creation in reverse, from stop to
    // term.
    EXPECT_EQ(extension_calls(),
              (std::vector<std::string>{"PreDestroy", "StopExtension", "DisconnectExtension",
                                        "UnbindExtension", "UnloadExtension", "TermExtension"}));
    // Only the key of the destroyed class is gone; the other extension's key stays.
    EXPECT_EQ(registry_sub_keys(subnet_key + u"\\Extensions"),
              (std::vector<std::u16string>{clsid_text(CLSID_SecondExtension)}));
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].kind, subnet::EVENT_ExtensionDestroyed);
    EXPECT_EQ(log->events[0].data, clsid_bytes(CLSID_RecordingExtension));

    ASSERT_EQ(subnet->DestroyExtension(CLSID_SecondExtension), S_OK);
    // With the last extension the Extensions key itself is deleted, not left empty.
    EXPECT_FALSE(registry_key_exists(subnet_key + u"\\Extensions"));
    EXPECT_EQ(subnet->DestroyExtension(CLSID_SecondExtension), E_FAIL);
}

// Calls of the second class are recorded with the prefix "2:". It is created first here, so the
// recorded order shows that extensions are called by class id and not by creation.
TEST_F(subnet_extensions, the_life_cycle_reaches_the_extensions) {
    ASSERT_EQ(create_extension(CLSID_SecondExtension), S_OK);
    ASSERT_EQ(create_extension(CLSID_RecordingExtension), S_OK);
    clear_extension_calls();
    ASSERT_EQ(manager->Save(), S_OK);
    // The class id order: ...1101 before ...1102.
    EXPECT_EQ(
        extension_calls(),
        (std::vector<std::string>{"SetRegistryPath " + extension_path,
                                  "2:SetRegistryPath Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.0.0:255.255."
                                  "0.0\\Extensions\\" +
                                      narrow(clsid_text(CLSID_SecondExtension))}));
    clear_extension_calls();
    // Only the second class fails to bind, which shows that one extension's failure does not stop
    // the others.
    failing() = {"2:BindExtension"};
    ASSERT_EQ(manager->Disconnect(), S_OK);
    ASSERT_EQ(manager->Unbind(), S_OK);
    // Bind still returns S_OK although an extension refused.
    ASSERT_EQ(manager->Bind(nullptr), S_OK);
    EXPECT_EQ(extension_calls(),
              (std::vector<std::string>{"DisconnectExtension", "2:DisconnectExtension", "UnbindExtension",
                                        "2:UnbindExtension", "BindExtension", "2:BindExtension"}));
    com_ptr<IUnknown> found;
    // The extension that failed to bind is dropped from the subnet.
    EXPECT_EQ(subnet->FindExtension(CLSID_SecondExtension, IID_IUnknown, found.put_void()), E_FAIL);
    clear_extension_calls();
    // Only the extension that is left gets calls from Unload.
    ASSERT_EQ(manager->Unload(), S_OK);
    EXPECT_EQ(extension_calls(), (std::vector<std::string>{"UnloadExtension", "TermExtension"}));
}

TEST_F(subnet_extensions, a_destroyed_subnet_tells_its_extensions) {
    ASSERT_EQ(create_extension(CLSID_RecordingExtension), S_OK);
    clear_extension_calls();
    // The veto of one extension makes the whole Destroy fail, and the subnet stays in the tree.
    failing() = {"PreDestroy"};
    EXPECT_EQ(subnet->Destroy(), E_FAIL);
    EXPECT_EQ(top_level().size(), 1u);
    failing().clear();
    clear_extension_calls();
    ASSERT_EQ(subnet->Destroy(), S_OK);
    // Here no StopExtension is recorded, unlike when DestroyExtension removes a single extension.
    EXPECT_EQ(extension_calls(),
              (std::vector<std::string>{"PreDestroy", "DisconnectExtension", "UnbindExtension",
                                        "UnloadExtension", "TermExtension"}));
    EXPECT_FALSE(registry_key_exists(subnet_key));
}

TEST_F(subnet_extensions, load_finds_classes_by_progid_or_class_id_and_keeps_keys_it_cannot_host) {
    // The fixture has already loaded the manager. It is unloaded so that the Load below reads the
    // keys written here.
    ASSERT_EQ(manager->Unload(), S_OK);
    auto write = [](const std::u16string& key) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS);
        // The size passed with it counts the terminator, as REG_SZ data should: seven characters
        // of two bytes, 14 in all.
        const char16_t value[] = u"stored";
        RegSetValueExW(handle, u"Data", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
        RegCloseKey(handle);
    };
    write(subnet_key + u"\\Extensions\\Tarnwick.Test.RecordingExtension.1");
    write(subnet_key + u"\\Extensions\\" + clsid_text(CLSID_SecondExtension));
    // RegCreateKeyExW makes the missing parents too, so the class id key comes into being without
    // a value of its own and only Deeper holds Data.
    write(subnet_key + u"\\Extensions\\" + clsid_text(CLSID_MissingExtension) + u"\\Deeper");
    write(subnet_key + u"\\Extensions\\Not.A.Class");
    clear_extension_calls();
    ASSERT_EQ(manager->Load(), S_OK);
    // Each extension is initialised and then loaded before the next one begins. The two keys that
    // cannot be hosted lead to no calls, and Load still succeeds.
    EXPECT_EQ(extension_calls(),
              (std::vector<std::string>{"InitExtension", "LoadExtension " + extension_path, "2:InitExtension",
                                        "2:LoadExtension Software\\Tarnwick\\KRX\\3.0\\Subnet\\10."
                                        "1.0.0:255.255.0.0\\Extensions\\" +
                                            narrow(clsid_text(CLSID_SecondExtension))}));
    // Save keeps the keys of the classes that could not be hosted, with what is below them.
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(registry_text(subnet_key + u"\\Extensions\\" + clsid_text(CLSID_MissingExtension) + u"\\Deeper",
                            u"Data"),
              u"stored");
    EXPECT_EQ(registry_text(subnet_key + u"\\Extensions\\Not.A.Class", u"Data"), u"stored");
    // For a hosted class Save has the extension write its own state.
    EXPECT_EQ(registry_text(subnet_key + u"\\Extensions\\Tarnwick.Test.RecordingExtension.1", u"State"),
              u"kept");
}

// A key below HKLM with the value Data = "stored".
void write_stored(const std::u16string& key) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    const char16_t value[] = u"stored";
    RegSetValueExW(handle, u"Data", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(handle);
}

// The object service's restore: unload, restore, then a save; a failed restore is followed by an unload
// and the restore of its safety copy, and a save that ran may be followed by that too.
TEST_F(subnet_extensions, keys_it_cannot_host_stay_in_the_store_across_a_restore_and_its_save) {
    create(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    // Saved and then unloaded, so that the keys of both subnets exist and the extra ones are added
    // while nothing is loaded.
    ASSERT_EQ(manager->Save(), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    const std::u16string child_key = subnet_key + u"\\Subnets\\10.1.2.0:255.255.255.0";
    // The three places cover a value below an unregistered class id, a name that is no class, and
    // the same under the child subnet.
    const std::vector<std::u16string> kept = {
        subnet_key + u"\\Extensions\\" + clsid_text(CLSID_MissingExtension) + u"\\Deeper",
        subnet_key + u"\\Extensions\\Not.A.Class",
        child_key + u"\\Extensions\\Not.A.Class",
    };
    for (const auto& key : kept)
        write_stored(key);
    // This load is where the manager meets the keys it cannot host; the restores below must not
    // lose them.
    ASSERT_EQ(manager->Load(), S_OK);
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(manager->Backup(1, stream.get()), S_OK);
    const std::vector<BYTE> backup = stream_bytes(stream.get());
    // One byte short, so that a restore of it fails.
    const std::vector<BYTE> damaged(backup.begin(), backup.end() - 1);
    const std::vector<BYTE> empty_tree = {0, 0, 0, 0};

    struct step {
        const std::vector<BYTE>* stream;
        bool saved;
    };
    // The cases run one after another on the same manager and store, so each starts from what the
    // one before left.
    struct {
        const char* name;
        std::vector<step> before;
    } cases[] = {
        {"a restore", {}},
        {"a failed restore first", {{&damaged, false}}},
        {"a saved restore of a tree without the subnets first", {{&empty_tree, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const step& before : c.before) {
            // Each restore, whether it is to fail or succeed, begins from an unloaded manager.
            ASSERT_EQ(manager->Unload(), S_OK);
            HRESULT hr = manager->Restore(1, memory_stream(*before.stream).get());
            if (before.saved) {
                ASSERT_EQ(hr, S_OK);
                // This save writes a tree that lacks the subnets the kept keys belong to, and the
                // keys still have to be there after the next restore and save.
                ASSERT_EQ(manager->Save(), S_OK);
            } else {
                EXPECT_NE(hr, S_OK);
            }
        }
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Restore(1, memory_stream(backup).get()), S_OK);
        ASSERT_EQ(manager->Save(), S_OK);
        for (const auto& key : kept)
            EXPECT_EQ(registry_text(key, u"Data"), u"stored") << narrow(key);
        // A load finds them again and the save after it keeps them.
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Load(), S_OK);
        ASSERT_EQ(manager->Save(), S_OK);
        for (const auto& key : kept)
            EXPECT_EQ(registry_text(key, u"Data"), u"stored") << narrow(key);
    }
}

TEST_F(subnet_extensions, a_restored_extension_replaces_the_kept_key_of_its_class) {
    // The extension is hosted when the backup is taken, so the backup carries it.
    ASSERT_EQ(create_extension(CLSID_RecordingExtension), S_OK);
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(manager->Backup(1, stream.get()), S_OK);
    const std::vector<BYTE> backup = stream_bytes(stream.get());
    ASSERT_EQ(manager->Unload(), S_OK);
    const std::u16string key = subnet_key + u"\\Extensions\\Tarnwick.Test.RecordingExtension.1";
    write_stored(key);
    // The class refuses its stored data at this load: its key is kept.
    failing() = {"LoadExtension"};
    // Load succeeds although the extension refuses its data.
    ASSERT_EQ(manager->Load(), S_OK);
    // Cleared so that the class accepts its data when the backup is restored.
    failing().clear();
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(manager->Restore(1, memory_stream(backup).get()), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    // The key now holds what the restored extension wrote. The old Data value is gone, so the kept
    // key was replaced and not merged.
    EXPECT_EQ(registry_text(key, u"State"), u"kept");
    EXPECT_EQ(registry_text(key, u"Data"), u"(missing)");
}

} // namespace
} // namespace subnet_test
