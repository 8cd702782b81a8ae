// The unit lists in the registry and the backup stream: MOKA units as they are, RT3180 units as a stand-in
// that reads and writes its sub-keys; the backup fields against hand-written bytes.
#include "unit_fakes.h"

#include <backup_fields.h>
#include <pel/manager.h>
#include <moka.h>
#include <unit_factory.h>
#include <unit_list_store.h>

#include <xolm/core/dispatcher.h>
#include <xolm/core/event.h>
#include <xolm/core/mac_bindings.h>

#include <foundation/io/errors.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <krx/testing/stub_moniker.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace units_test;
using bytes = std::vector<std::uint8_t>;

// Little-endian fields, as the backup stream holds them.
struct stream_bytes {
    bytes data;
    stream_bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    stream_bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    stream_bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    stream_bytes& text(const std::u16string& t) {
        u16(static_cast<std::uint16_t>(t.size()));
        for (char16_t c : t)
            u16(c);
        return *this;
    }
};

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

// Stands in for an RT3180 unit: "ModEnabled" (REG_DWORD) decides whether "modulator" is read; "demodulator"
// always is. Its backup record is its ModEnabled flag.
class fake_rt3180 : public CComObjectRootGlobalCS,
                    public IUnknown,
                    public pel::declared_unit,
                    public pel::listed_unit {
public:
    BEGIN_COM_MAP(fake_rt3180)
    COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()

    IUnknown* identity() noexcept override { return GetUnknown(); }
    std::uint32_t address() const noexcept override { return m_address; }
    tarnwick::node_key key() const noexcept override { return {pel::rt3180_unit_type, m_address}; }
    IIpNode* ip_node() noexcept override { return nullptr; }
    void receive(tarnwick::datagram_buffer&) override {}
    void withdraw() noexcept override {}

    void load_record(const krx::registry::_key& key) override {
        DWORD enabled = 0;
        key.query_value(u"ModEnabled", enabled);
        mod_enabled = enabled != 0;
        krx::registry::_key device;
        if (mod_enabled)
            device.open(key, u"modulator", KEY_READ);
        device.open(key, u"demodulator", KEY_READ);
    }
    void save_record(krx::registry::_key& key) override {
        key.set_value(u"ModEnabled", DWORD{mod_enabled});
        krx::registry::_key device;
        if (mod_enabled)
            device.create(key, u"modulator");
        device.create(key, u"demodulator");
    }
    void backup_record(com::stream_writer& out) override { pel::write_flag(out, mod_enabled); }
    void restore_record(com::stream_reader& in) override { mod_enabled = pel::read_flag(in); }
    void save() override {}
    void connect_handler() override {}
    void disconnect_handler() override {}
    void stop_unit_timers() noexcept override {}
    void clear_names() noexcept override {}
    bool writes_sub_key(std::u16string_view name) const noexcept override {
        return name == u"demodulator" || (mod_enabled && name == u"modulator");
    }
    bool writes_value(std::u16string_view sub_key, std::u16string_view name) const noexcept override {
        return sub_key.empty() && name == u"ModEnabled";
    }

    std::uint32_t m_address = 0;
    bool mod_enabled = true;
};

class fake_rt3180_kind final : public pel::unit_kind {
public:
    const WCHAR* list_name() const noexcept override { return u"rt3180"; }
    pel::declared_unit* create(std::uint32_t address) override {
        CComObject<fake_rt3180>* made = nullptr;
        if (FAILED(CComObject<fake_rt3180>::CreateInstance(&made)) || !made)
            throw std::bad_alloc();
        made->AddRef();
        made->m_address = address;
        return made;
    }
};

class unit_lists : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"PEL");
        // Each test starts without unit keys.
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        module.delete_key(u"moka", false);
        module.delete_key(u"rt3180", false);
    }
    void TearDown() override {
        m_moka.clear();
        m_rt3180.clear();
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
    }

    static void write_moka_key(const WCHAR* name, const WCHAR* unit_name, const WCHAR* mask,
                               const WCHAR* network) {
        krx::registry::_key key;
        krx::registry::open_module_key(key, u"moka\\%s", name);
        key.set_value(u"Name", unit_name);
        if (mask)
            key.set_value(u"SubnetMask", mask);
        if (network)
            key.set_value(u"NetworkId", network);
    }
    static std::vector<std::u16string> sub_keys(const WCHAR* path) {
        krx::registry::_key key;
        krx::registry::open_module_key(key, path);
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[261];
            DWORD size = 261;
            if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return names;
            names.emplace_back(name);
        }
    }
    pel::CMoka& moka(std::size_t index) { return *static_cast<pel::CMoka*>(m_moka.units().at(index)); }
    void add_moka(std::uint32_t address, const std::u16string& name, std::uint32_t mask,
                  std::uint32_t network) {
        pel::CMoka* unit = pel::CMoka::create(address);
        unit->name = name;
        unit->subnet_mask = mask;
        unit->network_id = network;
        m_moka.append(unit);
    }

    pel::unit_list m_moka;
    pel::unit_list m_rt3180;
    pel::unit_list_store m_moka_store{m_moka, pel::make_moka_kind()};
    pel::unit_list_store m_rt3180_store{m_rt3180, std::make_unique<fake_rt3180_kind>()};
};

TEST_F(unit_lists, moka_keys_load_with_their_tolerances) {
    write_moka_key(u"10.0.0.1", u"first", u"255.0.0.0", u"3");
    write_moka_key(u"junk", u"not an address", nullptr, nullptr);
    write_moka_key(u"10.0.0.2", u"second", nullptr, nullptr);
    // Reads as 10.0.0.1, which loaded already: skipped, so Connect never meets two handlers for it.
    write_moka_key(u"10.0.0.1.5", u"twin", nullptr, nullptr);
    write_moka_key(u"10.0.0.256", u"overflow", nullptr, nullptr);
    write_moka_key(u"10.0.0.3.7", u"trailing", nullptr, u"4");

    krx::registry::_key list;
    krx::registry::open_module_key(list, u"moka");
    m_moka_store.load(list);
    ASSERT_EQ(m_moka.size(), 3u);
    EXPECT_EQ(moka(0).ip_address, 0x0A000001u);
    EXPECT_EQ(moka(0).name, u"first");
    EXPECT_EQ(moka(0).subnet_mask, 0xFF000000u);
    EXPECT_EQ(moka(0).network_id, 3u);
    EXPECT_EQ(moka(1).ip_address, 0x0A000002u);
    EXPECT_EQ(moka(1).name, u"second");
    EXPECT_EQ(moka(1).subnet_mask, 0u);
    EXPECT_EQ(moka(1).network_id, 0u);
    EXPECT_EQ(moka(2).ip_address, 0x0A000003u);
    EXPECT_EQ(moka(2).network_id, 4u);
}

TEST_F(unit_lists, rt3180_keys_without_their_device_sub_keys_are_skipped) {
    const struct {
        const WCHAR* name;
        DWORD mod_enabled;
        bool modulator;
        bool demodulator;
        bool loads;
    } rows[] = {
        {u"10.0.1.1", 1, true, true, true},
        {u"10.0.1.2", 0, false, true, true},
        {u"10.0.1.3", 0, false, false, false},
        {u"10.0.1.4", 1, false, true, false},
    };
    for (const auto& r : rows) {
        krx::registry::_key key;
        krx::registry::open_module_key(key, u"rt3180\\%s", r.name);
        key.set_value(u"ModEnabled", r.mod_enabled);
        krx::registry::_key device;
        if (r.modulator)
            device.create(key, u"modulator");
        if (r.demodulator)
            device.create(key, u"demodulator");
    }
    krx::registry::_key list;
    krx::registry::open_module_key(list, u"rt3180");
    m_rt3180_store.load(list);
    std::vector<std::uint32_t> loaded;
    for (pel::declared_unit* unit : m_rt3180.units())
        loaded.push_back(unit->address());
    EXPECT_EQ(loaded, (std::vector<std::uint32_t>{0x0A000101, 0x0A000102}));
}

TEST_F(unit_lists, save_rewrites_the_whole_list) {
    write_moka_key(u"10.9.9.9", u"stale", nullptr, nullptr);
    add_moka(0x0A000002, u"b", 0xFFFFFF00, 2);
    add_moka(0x0A000001, u"a", 0, 1);
    {
        krx::registry::_key list;
        krx::registry::open_module_key(list, u"moka");
        m_moka_store.save(list);
    }
    EXPECT_EQ(sub_keys(u"moka"), (std::vector<std::u16string>{u"10.0.0.1", u"10.0.0.2"}));
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"moka\\10.0.0.2");
    std::u16string text;
    key.query_value(u"Name", text);
    EXPECT_EQ(text, u"b");
    key.query_value(u"SubnetMask", text);
    EXPECT_EQ(text, u"255.255.255.0");
    key.query_value(u"NetworkId", text);
    EXPECT_EQ(text, u"2");

    // The RT3180 records with their sub-keys: the modulator's only while ModEnabled.
    pel::declared_unit* with = fake_rt3180_kind().create(0x0A000101);
    pel::declared_unit* without = fake_rt3180_kind().create(0x0A000102);
    static_cast<fake_rt3180*>(without)->mod_enabled = false;
    m_rt3180.append(with);
    m_rt3180.append(without);
    {
        krx::registry::_key list;
        krx::registry::open_module_key(list, u"rt3180");
        m_rt3180_store.save(list);
    }
    EXPECT_EQ(sub_keys(u"rt3180\\10.0.1.1"), (std::vector<std::u16string>{u"demodulator", u"modulator"}));
    EXPECT_EQ(sub_keys(u"rt3180\\10.0.1.2"), std::vector<std::u16string>{u"demodulator"});
}

TEST_F(unit_lists, a_unit_is_found_by_the_mac_bound_to_its_node) {
    pel::declared_unit* first = fake_rt3180_kind().create(0x0A000101);
    pel::declared_unit* second = fake_rt3180_kind().create(0x0A000102);
    m_rt3180.append(first);
    m_rt3180.append(second);
    const tarnwick::mac_address bound{0, 0x11, 0x22, 0x33, 0x44, 0x02};
    const tarnwick::mac_address elsewhere{0, 0x11, 0x22, 0x33, 0x44, 0x03};
    const tarnwick::mac_address unbound{0, 0x11, 0x22, 0x33, 0x44, 0x04};
    tarnwick::mac_bindings::restore(bound, second->key());
    tarnwick::mac_bindings::restore(elsewhere, {pel::rt3180_unit_type, 0x0A000199});
    krx::com::com_ptr<IUnknown> found;
    EXPECT_EQ(m_rt3180_store.query_unit_by_mac(bound.data(), IID_IUnknown, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), second->identity());
    for (const auto& mac : {elsewhere, unbound}) {
        IUnknown* none = nullptr;
        EXPECT_EQ(m_rt3180_store.query_unit_by_mac(mac.data(), IID_IUnknown, reinterpret_cast<void**>(&none)),
                  E_FAIL);
        EXPECT_EQ(none, nullptr);
    }
    tarnwick::mac_bindings::clear();
}

TEST_F(unit_lists, backup_section_matches_its_bytes_and_restores) {
    add_moka(0x0A000001, u"ab", 0xFFFFFF00, 7);
    add_moka(0x0A000002, u"", 0, 0);
    const bytes expected = stream_bytes{}
                               .u32(0x0A000001)
                               .text(u"ab")
                               .u32(0xFFFFFF00)
                               .u32(7)
                               .u32(0x0A000002)
                               .text(u"")
                               .u32(0)
                               .u32(0)
                               .data;
    com_ptr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
    m_moka_store.backup(out.get(), false);
    EXPECT_EQ(content_of(out.get()), expected);

    pel::unit_list restored;
    pel::unit_list_store store(restored, pel::make_moka_kind());
    // A third record of an address already restored is skipped.
    bytes input = expected;
    const bytes twin = stream_bytes{}.u32(0x0A000001).text(u"twin").u32(0).u32(0).data;
    input.insert(input.end(), twin.begin(), twin.end());
    store.restore(stream_of(input).get(), false, 3);
    ASSERT_EQ(restored.size(), 2u);
    auto& first = *static_cast<pel::CMoka*>(restored.units()[0]);
    EXPECT_EQ(first.ip_address, 0x0A000001u);
    EXPECT_EQ(first.name, u"ab");
    EXPECT_EQ(first.subnet_mask, 0xFFFFFF00u);
    EXPECT_EQ(first.network_id, 7u);
    restored.clear();

    // RT3180 flags: 0x00 set, 0xFF clear, and on reading anything but 0x00 clear.
    pel::declared_unit* with = fake_rt3180_kind().create(0x0A000101);
    pel::declared_unit* without = fake_rt3180_kind().create(0x0A000102);
    static_cast<fake_rt3180*>(without)->mod_enabled = false;
    m_rt3180.append(with);
    m_rt3180.append(without);
    com_ptr<IStream> rt3180_out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, rt3180_out.put()), S_OK);
    m_rt3180_store.backup(rt3180_out.get(), false);
    EXPECT_EQ(content_of(rt3180_out.get()),
              stream_bytes{}.u32(0x0A000101).u8(0x00).u32(0x0A000102).u8(0xFF).data);
    pel::unit_list flags;
    pel::unit_list_store flag_store(flags, std::make_unique<fake_rt3180_kind>());
    flag_store.restore(stream_of(stream_bytes{}.u32(1).u8(0x01).u32(2).u8(0x00).data).get(), false, 2);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_FALSE(static_cast<fake_rt3180*>(flags.units()[0])->mod_enabled);
    EXPECT_TRUE(static_cast<fake_rt3180*>(flags.units()[1])->mod_enabled);
    flags.clear();
}

// A moniker that only names itself.
class named_moniker : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(named_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *name);
        return S_OK;
    }
    HRESULT IsDirty() override { return E_NOTIMPL; }
    HRESULT IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

    std::u16string text;
};

TEST_F(unit_lists, links_are_written_as_display_names_and_read_back_as_monikers) {
    com_ptr<named_moniker> moniker = make_object<named_moniker>();
    moniker->text = u"PEL:rt3180-10.0.1.1";
    pel::allocation_link stored;
    stored.moniker = moniker.get();
    com_ptr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
    com::stream_writer writer(out.get());
    pel::write_link(writer, stored);
    pel::write_link(writer, pel::allocation_link{});
    EXPECT_EQ(content_of(out.get()), stream_bytes{}.text(u"PEL:rt3180-10.0.1.1").text(u"").data);

    // Texts that give no moniker, and one that no class parses.
    const bytes empty_and_none = stream_bytes{}.text(u"").text(u"(none) left").text(u"Nowhere:at all").data;
    com_ptr<IStream> in_stream = stream_of(empty_and_none);
    com::stream_reader reader(in_stream.get());
    EXPECT_FALSE(pel::read_link(reader).moniker);
    EXPECT_FALSE(pel::read_link(reader).moniker);
    EXPECT_THROW(pel::read_link(reader), error);

    // 260 characters are refused.
    com_ptr<IStream> long_stream = stream_of(stream_bytes{}.text(std::u16string(260, u'x')).data);
    com::stream_reader long_reader(long_stream.get());
    EXPECT_THROW(pel::read_link(long_reader), io::overflow);
}

TEST_F(unit_lists, connect_and_disconnect_walk_the_handlers) {
    add_moka(0x7F00000B, u"a", 0, 1);
    add_moka(0x7F00000C, u"b", 0, 1);
    m_moka_store.connect();
    EXPECT_THROW(m_moka_store.connect(), error); // "handler already exists!"
    m_moka_store.disconnect();
    EXPECT_THROW(m_moka_store.disconnect(), error); // "handler does not exist!"
    m_moka_store.clear();
    EXPECT_EQ(m_moka.size(), 0u);
}

TEST_F(unit_lists, a_destroyed_moka_unit_leaves_the_manager_with_its_key_and_handler) {
    CComObjectCached<pel::CManager>* made = nullptr;
    ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
    com_ptr<pel::CManager> manager(made);
    std::u16string name = u"roamer";
    MOKA_DATA data{name.data(), 3, 0x7F00000D, 0};
    com_ptr<IMoka> moka;
    ASSERT_EQ(manager->CreateMoka(&data, moka.put()), S_OK);
    EXPECT_EQ(sub_keys(u"moka"), std::vector<std::u16string>{u"127.0.0.13"});
    com_ptr<IMoka> twin;
    EXPECT_TRUE(FAILED(manager->CreateMoka(&data, twin.put())));

    ASSERT_EQ(moka->Destroy(), S_OK);
    com_ptr<IMoka> found;
    EXPECT_EQ(manager->find_moka_unit(true, 0x7F00000D, IID_IMoka, found.put_void()), E_FAIL);
    EXPECT_TRUE(sub_keys(u"moka").empty());
    MOKA_DATA read{};
    ASSERT_EQ(moka->ReadData(&read), S_OK);
    EXPECT_EQ(std::u16string(read.Name), u"");
    CoTaskMemFree(read.Name);
    // Its handler went with it: the address takes a new unit.
    com_ptr<IMoka> again;
    ASSERT_EQ(manager->CreateMoka(&data, again.put()), S_OK);
    EXPECT_EQ(again->Destroy(), S_OK);
    moka = nullptr;
    again = nullptr;
    manager->Terminate();
}

// What did not load stays as stored: a key that is no address, a twin of a loaded address, a unit whose
// NetworkId does not parse, the sub-keys of loaded units that they do not write, and the values they do not
// write in their keys and in the sub-keys they write. Every save writes them back, never over a value the
// unit writes; the kept sections carry them to a store without them; a unit at a kept key's address takes
// it.
TEST_F(unit_lists, keys_that_do_not_load_stay_through_saves_and_the_kept_section) {
    write_moka_key(u"10.0.0.1", u"first", nullptr, u"3");
    write_moka_key(u"10.0.0.1\\Notes", u"rack seven", nullptr, nullptr);
    {
        krx::registry::_key key;
        krx::registry::open_module_key(key, u"moka\\10.0.0.1");
        key.set_value(u"Rack", u"seven");
    }
    write_moka_key(u"junk", u"not an address", nullptr, nullptr);
    write_moka_key(u"10.0.0.1.5", u"twin", nullptr, nullptr);
    write_moka_key(u"10.0.0.4", u"bad network", nullptr, u"x");
    {
        krx::registry::_key key;
        krx::registry::open_module_key(key, u"rt3180\\10.0.1.1");
        key.set_value(u"ModEnabled", DWORD{0});
        key.set_value(u"Site", DWORD{9});
        for (const WCHAR* sub : {u"demodulator", u"modulator", u"Extra"}) {
            krx::registry::_key device;
            device.create(key, sub);
            device.set_value(u"Kept", DWORD{7});
        }
    }
    auto load = [&] {
        for (auto [store, name] :
             {std::pair{&m_moka_store, u"moka"}, std::pair{&m_rt3180_store, u"rt3180"}}) {
            krx::registry::_key list;
            krx::registry::open_module_key(list, name);
            store->load(list);
        }
    };
    auto save = [&] {
        for (auto [store, name] :
             {std::pair{&m_moka_store, u"moka"}, std::pair{&m_rt3180_store, u"rt3180"}}) {
            krx::registry::_key list;
            krx::registry::open_module_key(list, name);
            store->save(list);
        }
    };
    auto text = [](const WCHAR* path, const WCHAR* name) {
        krx::registry::_key key;
        krx::registry::open_module_key(key, path);
        std::u16string value;
        key.query_value(name, value);
        return value;
    };
    auto as_stored = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(sub_keys(u"moka"),
                  (std::vector<std::u16string>{u"10.0.0.1", u"10.0.0.1.5", u"10.0.0.4", u"junk"}));
        EXPECT_EQ(text(u"moka\\10.0.0.1\\Notes", u"Name"), u"rack seven");
        EXPECT_EQ(text(u"moka\\10.0.0.1", u"Rack"), u"seven");
        EXPECT_EQ(text(u"moka\\10.0.0.1", u"Name"), u"renamed");
        EXPECT_EQ(text(u"moka\\10.0.0.1.5", u"Name"), u"twin");
        EXPECT_EQ(text(u"moka\\10.0.0.4", u"NetworkId"), u"x");
        EXPECT_EQ(text(u"moka\\junk", u"Name"), u"not an address");
        // The modulator key of a unit without a modulator is no part of its record: it stays as stored.
        EXPECT_EQ(sub_keys(u"rt3180\\10.0.1.1"),
                  (std::vector<std::u16string>{u"demodulator", u"Extra", u"modulator"}));
        for (auto [path, name, expected] : {std::tuple{u"rt3180\\10.0.1.1\\Extra", u"Kept", 7u},
                                            std::tuple{u"rt3180\\10.0.1.1\\modulator", u"Kept", 7u},
                                            std::tuple{u"rt3180\\10.0.1.1\\demodulator", u"Kept", 7u},
                                            std::tuple{u"rt3180\\10.0.1.1", u"Site", 9u},
                                            std::tuple{u"rt3180\\10.0.1.1", u"ModEnabled", 0u}}) {
            SCOPED_TRACE(krx::platform::to_utf8(std::u16string(path) + u" " + name));
            krx::registry::_key key;
            krx::registry::open_module_key(key, path);
            DWORD kept = 0;
            key.query_value(name, kept);
            EXPECT_EQ(kept, expected);
        }
    };
    load();
    ASSERT_EQ(m_moka.size(), 1u);
    ASSERT_EQ(m_rt3180.size(), 1u);
    EXPECT_TRUE(m_moka_store.keeps());
    EXPECT_TRUE(m_moka_store.keeps_values());
    moka(0).name = u"renamed";
    save();
    as_stored("after a save");

    // The units' and the kept sections, read into lists of a store without them.
    com_ptr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
    m_moka_store.backup(out.get(), false);
    m_rt3180_store.backup(out.get(), false);
    m_moka_store.backup_kept(out.get());
    m_rt3180_store.backup_kept(out.get());
    std::vector<std::uint8_t> values;
    m_moka_store.backup_values(values);
    m_rt3180_store.backup_values(values);
    ASSERT_EQ(out->Write(values.data(), static_cast<ULONG>(values.size()), nullptr), S_OK);
    const bytes sections = content_of(out.get());
    m_moka.clear();
    m_rt3180.clear();
    {
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        module.delete_key(u"moka", false);
        module.delete_key(u"rt3180", false);
    }
    pel::unit_list moka_list;
    pel::unit_list rt3180_list;
    pel::unit_list_store moka_store(moka_list, pel::make_moka_kind());
    pel::unit_list_store rt3180_store(rt3180_list, std::make_unique<fake_rt3180_kind>());
    com_ptr<IStream> in = stream_of(sections);
    moka_store.restore(in.get(), false, 1);
    rt3180_store.restore(in.get(), false, 1);
    moka_store.restore_kept(in.get());
    rt3180_store.restore_kept(in.get());
    moka_store.restore_values(in.get());
    rt3180_store.restore_values(in.get());
    for (auto [store, name] : {std::pair{&moka_store, u"moka"}, std::pair{&rt3180_store, u"rt3180"}}) {
        krx::registry::_key list;
        krx::registry::open_module_key(list, name);
        store->save(list);
    }
    as_stored("after a restore onto an empty store");

    // A unit at the address of a kept key takes its name.
    pel::CMoka* unit = pel::CMoka::create(0x0A000004);
    unit->network_id = 9;
    moka_list.append(unit);
    krx::registry::_key list;
    krx::registry::open_module_key(list, u"moka");
    moka_store.save(list);
    EXPECT_EQ(text(u"moka\\10.0.0.4", u"NetworkId"), u"9");
    moka_list.clear();
    rt3180_list.clear();
}

} // namespace
