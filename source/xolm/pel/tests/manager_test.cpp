// The manager's service steps, driven through the module as the server drives them. The module keeps its
// own model, so what a step did is read back from outside: the registry store (with krxreg) and the
// backup stream, whose bytes are written here field by field.
#include "backup_bytes.h"
#include "manager.h"

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using pel_test::backup_content;
using pel_test::backup_stream;
using pel_test::bytes;
using pel_test::stream_bytes;

const char* const module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

com_ptr<IStream> stream_of(const bytes& content) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

bytes content_of(IStream* stream) {
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    EXPECT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &end), S_OK);
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
    bytes content(data, data + end.QuadPart);
    GlobalUnlock(block);
    return content;
}

class manager_steps : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        auto registered = krx::testing::run_program("krxregsvr", {"PEL.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        ASSERT_EQ(CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IServiceControl,
                                   m_control.put_void()),
                  S_OK);
        m_database = m_control.as<IServiceDatabase>();
        m_redundancy = m_control.as<IServiceRedundancy>();
    }
    void TearDown() override {
        if (m_initialized) {
            EXPECT_EQ(m_database->Unload(), S_OK);
            EXPECT_EQ(m_control->Terminate(), S_OK);
        }
    }

    void initialize_and_load() {
        ASSERT_EQ(m_control->Initialize(m_site.get()), S_OK);
        m_initialized = true;
        ASSERT_EQ(m_database->Load(), S_OK);
    }

    bytes backup() {
        com_ptr<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        EXPECT_EQ(m_database->Backup(0, stream.get()), S_OK) << krx::platform::to_utf8(error_description());
        return content_of(stream.get());
    }

    static krx::testing::program_result krxreg(const std::vector<std::string>& args) {
        return krx::testing::run_program("krxreg", args);
    }

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<IServiceControl> m_control;
    com_ptr<IServiceDatabase> m_database;
    com_ptr<IServiceRedundancy> m_redundancy;
    bool m_initialized = false;
};

TEST_F(manager_steps, every_step_but_initialize_and_get_site_needs_a_site) {
    com_ptr<IServiceSite> site;
    EXPECT_EQ(m_control->GetSite(site.put()), S_OK);
    EXPECT_FALSE(site);
    EXPECT_EQ(m_control->Connect(), E_UNEXPECTED);
    EXPECT_EQ(m_database->Load(), E_UNEXPECTED);
    EXPECT_EQ(m_redundancy->Activate(SERVICE_DEACTIVATE_SHUTDOWN), E_UNEXPECTED);
    EXPECT_EQ(m_control->Initialize(nullptr), E_POINTER);

    // A second site replaces the first and releases it.
    auto first = make_object<fake_site>();
    ASSERT_EQ(m_control->Initialize(first.get()), S_OK);
    const LONG held = first->references();
    ASSERT_EQ(m_control->Initialize(m_site.get()), S_OK);
    m_initialized = true;
    EXPECT_EQ(first->references(), held - 1);
    EXPECT_EQ(m_control->GetSite(site.put()), S_OK);
    EXPECT_EQ(site.get(), static_cast<IServiceSite*>(m_site.get()));
}

TEST_F(manager_steps, save_from_an_empty_key_writes_the_settings_and_the_heartbeat_values) {
    initialize_and_load();
    ASSERT_EQ(m_database->Save(), S_OK) << krx::platform::to_utf8(error_description());

    struct row {
        const char* name;
        const char* shown; // "TYPE  DATA" as krxreg shows it
    } const rows[] = {
        {"HeartbeatDebounce", "REG_SZ  10"},     {"HeartbeatInterval", "REG_SZ  2500"},
        {"HeartbeatTimeout", "REG_SZ  10250"},   {"BasePort", "REG_DWORD  0x0000c000"},
        {"RetryCount", "REG_DWORD  0x00000003"},
    };
    for (const row& r : rows) {
        auto shown = krxreg({"query", module_key, r.name});
        ASSERT_EQ(shown.exit_code, 0) << r.name << ": " << shown.err;
        EXPECT_NE(shown.out.find(r.shown), std::string::npos) << r.name << ": " << shown.out;
    }
    EXPECT_EQ(krxreg({"query", std::string(module_key) + "\\Nodes"}).exit_code, 0);
    // No unit lists yet: their keys are there, empty.
    EXPECT_EQ(krxreg({"query", std::string(module_key) + "\\moka"}).exit_code, 0);
    EXPECT_EQ(krxreg({"query", std::string(module_key) + "\\rt3180"}).exit_code, 0);
}

TEST_F(manager_steps, load_takes_stored_heartbeat_values_and_defaults_for_missing_ones) {
    ASSERT_EQ(krxreg({"set", module_key, "HeartbeatDebounce", "REG_SZ", "11"}).exit_code, 0);
    ASSERT_EQ(krxreg({"set", module_key, "HeartbeatInterval", "REG_SZ", "2600"}).exit_code, 0);
    initialize_and_load();
    backup_content expected;
    expected.debounce = 11;
    expected.interval = 2600;
    EXPECT_EQ(backup(), backup_stream(expected));
}

TEST_F(manager_steps, a_restored_stream_is_backed_up_again_byte_for_byte) {
    initialize_and_load();
    ASSERT_EQ(m_database->Unload(), S_OK);
    backup_content restored;
    restored.networks = {{1, 2}};
    restored.transponders = {2};
    restored.mac_bindings = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x0A000001}};
    restored.debounce = 12;
    restored.interval = 2700;
    restored.timeout = 10400;
    com_ptr<IStream> stream = stream_of(backup_stream(restored));
    ASSERT_EQ(m_database->Restore(0, stream.get()), S_OK) << krx::platform::to_utf8(error_description());
    EXPECT_EQ(backup(), backup_stream(restored));
}

TEST_F(manager_steps, a_stream_of_another_version_is_refused_and_changes_nothing) {
    initialize_and_load();
    const bytes before = backup();
    backup_content other;
    other.version = 0x00010001;
    other.debounce = 12;
    com_ptr<IStream> stream = stream_of(backup_stream(other));
    EXPECT_TRUE(FAILED(m_database->Restore(0, stream.get())));
    EXPECT_EQ(error_description(), u"Unrecognized backup verion.");
    EXPECT_EQ(backup(), before);
}

TEST_F(manager_steps, a_redundant_update_binds_only_with_sixteen_bytes_of_type_101) {
    initialize_and_load();
    const bytes mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    auto update = [&](std::uint8_t node_type, std::size_t size) {
        stream_bytes s;
        s.u32(101).u8(node_type).u32(0x0A000001);
        for (std::uint8_t b : mac)
            s.u8(b);
        s.u8(0xEE);
        s.data.resize(size, 0xEE);
        return s.data;
    };
    backup_content unbound;
    backup_content bound;
    bound.mac_bindings = {{mac, 0x0A000001}};
    struct step {
        const char* what;
        bytes record;
        const backup_content& after;
    } const steps[] = {
        {"15 bytes", update('4', 15), unbound},
        {"17 bytes", update('4', 17), unbound},
        {"16 bytes of another type",
         [&] {
             bytes b = update('4', 16);
             b[0] = 102;
             return b;
         }(),
         unbound},
        {"16 bytes", update('4', 16), bound},
        {"16 bytes without a node type", update(0, 16), unbound},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        bytes record = s.record;
        EXPECT_EQ(m_redundancy->ApplyRedundantUpdate(static_cast<ULONG>(record.size()), record.data()), S_OK);
        EXPECT_EQ(backup(), backup_stream(s.after));
    }
}

} // namespace

namespace {

// The backup of the content with the MOKA section in place of an empty one.
bytes with_moka_section(const backup_content& content, const bytes& section) {
    bytes stream = backup_stream(content);
    // The two empty unit sections end the stream; the MOKA one comes first.
    stream.resize(stream.size() - 8);
    stream.insert(stream.end(), section.begin(), section.end());
    stream_bytes rt3180;
    rt3180.u32(0);
    stream.insert(stream.end(), rt3180.data.begin(), rt3180.data.end());
    return stream;
}

// A MOKA record: address, name (counted UTF-16), mask, network id.
void moka_record(stream_bytes& s, std::uint32_t address, const std::u16string& name, std::uint32_t mask,
                 std::uint32_t network) {
    s.u32(address).u16(static_cast<std::uint16_t>(name.size()));
    for (char16_t c : name)
        s.u16(c);
    s.u32(mask).u32(network);
}

} // namespace

TEST_F(manager_steps, moka_units_load_from_their_keys_and_pass_through_backup_and_restore) {
    const std::string key = std::string(module_key) + "\\moka\\10.0.0.7";
    ASSERT_EQ(krxreg({"set", key, "Name", "REG_SZ", "rover"}).exit_code, 0);
    ASSERT_EQ(krxreg({"set", key, "SubnetMask", "REG_SZ", "255.255.255.0"}).exit_code, 0);
    ASSERT_EQ(krxreg({"set", key, "NetworkId", "REG_SZ", "5"}).exit_code, 0);
    initialize_and_load();
    stream_bytes loaded;
    loaded.u32(1);
    moka_record(loaded, 0x0A000007, u"rover", 0xFFFFFF00, 5);
    EXPECT_EQ(backup(), with_moka_section(backup_content{}, loaded.data));

    // Restore appends to the list; a record of an address already listed is skipped.
    stream_bytes restored;
    restored.u32(2);
    moka_record(restored, 0x0A000008, u"scout", 0, 6);
    moka_record(restored, 0x0A000007, u"twin", 0, 0);
    com_ptr<IStream> stream = stream_of(with_moka_section(backup_content{}, restored.data));
    ASSERT_EQ(m_database->Restore(0, stream.get()), S_OK) << krx::platform::to_utf8(error_description());
    stream_bytes both;
    both.u32(2);
    moka_record(both, 0x0A000007, u"rover", 0xFFFFFF00, 5);
    moka_record(both, 0x0A000008, u"scout", 0, 6);
    EXPECT_EQ(backup(), with_moka_section(backup_content{}, both.data));

    ASSERT_EQ(m_database->Save(), S_OK) << krx::platform::to_utf8(error_description());
    const auto saved = krxreg({"query", std::string(module_key) + "\\moka\\10.0.0.8", "NetworkId"});
    EXPECT_NE(saved.out.find("REG_SZ  6"), std::string::npos) << saved.out << saved.err;
}
