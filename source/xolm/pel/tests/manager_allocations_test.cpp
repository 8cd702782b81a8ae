// The demodulator allocation store through the manager's steps, in process: Load reads the stored
// allocations (reservations as committed, a value that does not parse skipped), Save writes them back,
// Unload empties the store, and the backup stream carries them through a restore into the emptied module.
#include "manager.h"

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>
#include <win/text.h>
#include <xolm/core/demodulator_store.h>
#include <xolm/core/model_access.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

namespace store = tarnwick::demodulator_allocations;
using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using entries = std::map<std::string, std::string>;

// The trailing backslash matters: callers append the state's name directly, so u"Reserved" gives
// ...\Demodulators\Reserved. The helpers and the module must agree on this path and on the
// spelling "Commited", or the test would look at a key the module does not touch.
const std::u16string demodulators = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Allocations\\Demodulators\\";
const tarnwick::device_key demodulator{{'4', 0x0A000001}, 203, 2};

// Reads one state's key into a map. A key that cannot be opened gives an empty map, so comparing
// with entries{} accepts both a missing key and one without values.
entries values(const WCHAR* state) {
    entries out;
    krx::registry::_key key;
    try {
        key.open(HKEY_LOCAL_MACHINE, (demodulators + state).c_str(), KEY_READ);
    } catch (const error&) {
        return out;
    }
    WCHAR name[260];
    // The index runs until the enumeration reports no further value, so nothing may add or delete
    // values under the key meanwhile.
    for (DWORD i = 0; key.enum_value_name(i, name, 260); ++i) {
        std::u16string data;
        key.query_value(name, data);
        out[krx::platform::to_utf8(name)] = krx::platform::to_utf8(data);
    }
    return out;
}

void set_values(const WCHAR* state, const entries& stored) {
    // The key is deleted first so that values of an earlier step cannot survive. The result is
    // ignored because the key may not exist yet, and an empty map leaves an existing key without
    // values.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (demodulators + state).c_str());
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (demodulators + state).c_str());
    // The map iterates in name order, so a name that is the beginning of another one is written
    // before it.
    for (const auto& [name, data] : stored)
        key.set_value(krx::platform::to_utf16(name).c_str(), krx::platform::to_utf16(data).c_str());
}

class manager_allocations : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but TearDown still runs, possibly with no manager
    // made.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"PEL");

        krx::registry::_key key;
        krx::registry::open_module_key(key);
        key.set_value(u"NetworkConfigs", u"2:M&C");
        key.set_value(u"BasePort", DWORD{0});
        krx::registry::_key node;
        krx::registry::open_module_key(node, u"Nodes\\%s", u"qx410l-10.0.0.1");
        node.set_value(u"Transponder", DWORD{2});
        node.set_value(u"Name", u"hub");
        const BYTE version[24] = {};
        ASSERT_EQ(RegSetValueExW(node, u"Version", 0, REG_BINARY, version, sizeof version), ERROR_SUCCESS);

        // A reservation, and a value before it that does not parse.
        set_values(u"Reserved", {{"qx410l-10.0.0.1", "(none)"}, {"qx410l-10.0.0.1, 2, 203", "(none)"}});
        // Starts the committed state empty, so whatever is found there later was written by Save.
        set_values(u"Commited", {});

        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    }
    void TearDown() override {
        if (m_manager) {
            m_manager->Unload();
            m_manager->Terminate();
        }
    }

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<pel::CManager> m_manager;
};

TEST_F(manager_allocations, load_save_unload_and_restore_carry_the_allocations) {
    ASSERT_EQ(m_manager->Load(), S_OK);
    // Two values were stored and one counts: the name without the two numbers was skipped and did
    // not make Load fail.
    EXPECT_EQ(store::size(), 1u);
    EXPECT_TRUE(store::is_committed(demodulator)) << "a reservation comes back committed";

    ASSERT_EQ(m_manager->Save(), S_OK);
    // Saving moves the entry from one key to the other, since Load had already turned the
    // reservation into a committed allocation.
    EXPECT_EQ(values(u"Reserved"), entries{});
    EXPECT_EQ(values(u"Commited"), (entries{{"qx410l-10.0.0.1, 2, 203", "(none)"}}));

    com_ptr<IStream> backup;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, backup.put()), S_OK);
    ASSERT_EQ(m_manager->Backup(FALSE, backup.get()), S_OK);

    ASSERT_EQ(m_manager->Unload(), S_OK);
    EXPECT_EQ(store::size(), 0u);

    // The restore of the backup into the emptied module, the stored allocations gone meanwhile.
    set_values(u"Commited", {});
    const LARGE_INTEGER start{};
    // Backup leaves the position behind what it wrote, and Restore reads from the current
    // position, so the stream is rewound first.
    ASSERT_EQ(backup->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(m_manager->Restore(FALSE, backup.get()), S_OK);
    // The store was empty and the committed key was cleared, so this one entry can only have come
    // from the stream.
    EXPECT_EQ(store::size(), 1u);
    EXPECT_TRUE(store::is_committed(demodulator));
    ASSERT_EQ(m_manager->Save(), S_OK);
    EXPECT_EQ(values(u"Commited"), (entries{{"qx410l-10.0.0.1, 2, 203", "(none)"}}));
}

} // namespace
