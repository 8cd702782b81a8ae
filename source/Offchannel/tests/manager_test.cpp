// The out-of-band manager in this process with a stand-in server and the fakes of offchannel_fakes.h: the
// channel store's registry values and backup stream against hand-written texts and bytes, the
// configuration methods, and switches through every phase (slots, power, the driver's lists, events,
// redundant updates, event records), their failures and the reverts the bandwidth manager asks for.
#include "offchannel_fakes.h"

#include <channel_store.h>
#include <manager.h>
#include <pelp_listener.h>
#include <switch.h>

#include <krx/platform/test_clock.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/timer.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <subnet/subnet.h>
#include <subnet/testing/subnet_notimpl.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winsock2.h>
#include <xolm/xolm_shared.h>
#include <subnet/subnet_naming.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace offchannel_test;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_event_log;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using offchannel::COffchannelManager;
using bytes = std::vector<std::uint8_t>;

// Frequencies are counted in hertz in 64 bits, because 14 * GHz is far beyond a 32-bit value. The
// redundant updates therefore carry a frequency as two 32-bit halves, low half first.
constexpr LONGLONG GHz = 1000000000;
constexpr LONGLONG MHz = 1000000;
const CLSID CLSID_SubnetService = CLSID_SubnetManager;
// The records lie directly below this key under HKEY_LOCAL_MACHINE, one subkey each, named by the
// record's index in decimal. The load test writes such subkeys itself, before the manager is
// brought up.
const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Offchannel";

// Builds the expected or hand-written bytes of backup streams, redundant updates and event
// records. The calls chain, so a chain reads in the order of the layout. Numbers go low byte
// first, unlike those of wire, which builds the network datagrams.
struct field_bytes {
    bytes data;
    field_bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 becomes 34 12. u32 is built from two of these, low half first, so
    // 0x00000001 becomes 01 00 00 00.
    field_bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    field_bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A text is its count of UTF-16 units as 16 bits and then the units, without a terminating
    // zero. The empty text is thus just two zero bytes, and "ab" is 02 00 61 00 62 00.
    field_bytes& text(std::u16string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s)
            u16(c);
        return *this;
    }
};

// An empty content gives an empty stream for Backup to write into, any other content one for
// Restore to read. The memory belongs to the stream (TRUE) and goes with its last reference.
com_ptr<IStream> stream_of(const bytes& content) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!content.empty())
        stream->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    // Write leaves the position behind the last byte. Without going back to the start, a Restore
    // from this stream would find nothing to read.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Takes the bytes from the start up to the current position, not up to the stream's size. It
// therefore has to be called straight after the write, while the position still stands at the end
// of what was written.
bytes content_of(IStream* stream) {
    LARGE_INTEGER none{};
    ULARGE_INTEGER end{};
    stream->Seek(none, STREAM_SEEK_CUR, &end);
    bytes data(end.QuadPart);
    stream->Seek(none, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!data.empty())
        stream->Read(data.data(), static_cast<ULONG>(data.size()), &read);
    return data;
}

// Reads through a key handle of its own, so a test compares what was really stored, not what a
// record holds in memory.
std::u16string text_value(const std::u16string& key, const char16_t* name) {
    krx::registry::_key open;
    open.open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ);
    std::u16string value;
    open.query_value(name, value);
    return value;
}

// A failure of any kind to open the key counts as "not there". A successful probe is closed at
// once, so no open handle stands in the way of a later deletion.
bool key_exists(const std::u16string& key) {
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return false;
    RegCloseKey(probe);
    return true;
}

// The subnet service's manager as Bind asks for it.
class stand_in_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                                public krx::testing::notimpl<IPersist> {
public:
    // A query for ISubnetManager is answered with the IPersist pointer. That is enough for the
    // object to be found and held, but no method of ISubnetManager may be called through it. Tests
    // that look up units register stand_in_subnets instead.
    BEGIN_COM_MAP(stand_in_subnet_manager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY_IID(IID_ISubnetManager, IPersist)
    END_COM_MAP()
};

// Collects the Status of each state event in order of arrival. The tests poll seen() while
// deliveries may still be under way on another thread, hence the lock around the vector.
class state_sink : public CComObjectRootEx<CComMultiThreadModel>, public IOffchannelManagerEvents {
public:
    BEGIN_COM_MAP(state_sink)
    COM_INTERFACE_ENTRY(IOffchannelManagerEvents)
    END_COM_MAP()

    HRESULT ChannelStateChanged(OBS_CHANNEL_STATE* state) override {
        std::lock_guard guard(lock);
        statuses.push_back(state->Status);
        return S_OK;
    }
    // Returns a copy made under the lock, so the caller can sort or compare it while further
    // events arrive.
    std::vector<LONG> seen() {
        std::lock_guard guard(lock);
        return statuses;
    }

    std::mutex lock;
    std::vector<LONG> statuses;
};

// Brings up one manager for each test with its site, object service and event log, and gives the
// tests short forms for configuring, switching and looking at records. The registry and the
// channel store outlive a single test, so SetUp deletes the stored key and TearDown empties the
// store.
class manager_test : public ::testing::Test {
protected:
    void SetUp() override {
        krx::registry::_key system;
        // The registry keeps its content from one test to the next. Removing the Offchannel key
        // first keeps Load from picking up records an earlier test has saved.
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.delete_key(u"Offchannel", false);
        m_provider->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(m_log.get()));
        m_provider->add(CLSID_SubnetService, static_cast<IPersist*>(m_subnets.get()));
        m_site->object_service = static_cast<IServiceProvider*>(m_provider.get());
        // The site's answer to the updates meant for the standby. S_OK lets switches go on past
        // the announcement; the failure test sets an error here to stop them at that point.
        m_site->update_answer = S_OK;
        // One manager per process: the last test's may still be held by an event delivery under way.
        ASSERT_TRUE(krx::testing::eventually([] { return COffchannelManager::instance() == nullptr; }));
        m_manager = make_object<COffchannelManager>();
        // One visible range of 10 MHz from 14 GHz up. The expected slot frequencies are derived
        // from its lower edge: a slot 1024000 Hz wide placed lowest has its centre at 14 GHz +
        // 512000.
        world.satellite->visible = {{14 * GHz, 14 * GHz + 10 * MHz}};
    }
    void TearDown() override {
        // The wait in SetUp can fail before the manager is made, and TearDown still runs then, so
        // the pointer may be null. The three calls undo bring_up in reverse order.
        if (m_manager) {
            m_manager->Unload();
            m_manager->Unbind();
            m_manager->Terminate();
        }
        // The store is one instance for the whole process, so records left in it would show up in
        // the next test.
        offchannel::channel_store::instance().clear();
        krx::log::detach();
    }

    // Load comes before Bind because Load produces the records from their stored texts and Bind
    // then turns their names into objects. The assertions leave only this helper when they fail,
    // not the calling test. Start is not called here; the remote-switch fixture does that itself.
    void bring_up() {
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        ASSERT_EQ(m_manager->Load(), S_OK);
        ASSERT_EQ(m_manager->Bind(nullptr), S_OK);
    }

    // Enables the modulator with the given home settings. The bit rate is in bits per second and
    // the power in hundredths of a dBm, so -1050 is -10.5 dBm. extra is taken by value so that its
    // bytes stay valid for the whole call; an empty one is passed as size 0 with a null pointer.
    HRESULT configure(IKwsModulator* modulator, LONG bit_rate, SHORT power, bytes extra = {}) {
        OBS_CHANNEL_CONFIG config{
            1, modulator, bit_rate, power,
            KWS_EXTRA{static_cast<ULONG>(extra.size()), extra.empty() ? nullptr : extra.data()}};
        return m_manager->SetModulatorConfig(&config);
    }

    // Sends a request for a single channel. What the arguments leave out stays zero: no extra, so
    // the channel's own is used, and with frequency 0 the slot is chosen by the bandwidth manager
    // instead of being reserved at a given place. The demodulators are only lent for the call.
    HRESULT switch_one(IKwsModulator* modulator, LONG type, LONG flags, LONGLONG frequency, LONG bit_rate,
                       std::vector<IKwsDemodulator*> demodulators = {}) {
        OBS_CHANNEL channel{};
        channel.Type = type;
        channel.Flags = flags;
        channel.Settings.Frequency = frequency;
        channel.Settings.BitRate = bit_rate;
        channel.Modulator = modulator;
        channel.Demodulators = {static_cast<UINT>(demodulators.size()), demodulators.data()};
        OBS_CHANNEL_ARRAY request{1, &channel};
        return m_manager->ExecuteSwitch(&request);
    }

    // A request with type, flags, frequency and bit rate all 0 takes the channel back home.
    HRESULT revert(IKwsModulator* modulator) { return switch_one(modulator, 0, 0, 0, 0); }

    // Index 1000003, for example, gives the module key followed by \1000003.
    std::u16string record_key(std::uint32_t index) {
        return module_key + u"\\" + krx::platform::to_utf16(std::to_string(index));
    }

    // The lookup holds the store's mutex, the returned pointer does not. Tests read the record's
    // fields after the switch has returned, when nothing else changes them, and keep the pointer
    // across later switches to see those commit into the same record.
    offchannel::channel_ptr record_of(IKwsModulator* modulator) {
        auto& store = offchannel::channel_store::instance();
        std::lock_guard guard(store.mutex());
        return store.find(modulator);
    }

    // Declared first and therefore destroyed last, so the manager, site and log are released while
    // the modems, driver and satellite still exist.
    fakes world;
    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<fake_object_service> m_provider = make_object<fake_object_service>();
    com_ptr<fake_event_log> m_log = make_object<fake_event_log>();
    com_ptr<stand_in_subnet_manager> m_subnets = make_object<stand_in_subnet_manager>();
    com_ptr<COffchannelManager> m_manager;
};

TEST_F(manager_test, a_configured_modulator_is_written_in_the_registry_forms) {
    bring_up();
    const auto mod = world.modulator(1);
    // Read before configuring, because the new record takes this index and its registry key is
    // named by it.
    const std::uint32_t index = offchannel::channel_store::instance().next_index();
    ASSERT_EQ(configure(mod.get(), 512000, -1050, {0x01, 0x02}), S_OK);
    const std::u16string key = record_key(index);
    EXPECT_EQ(text_value(key, u"Modulator"), u"obtest:mod,1");
    EXPECT_EQ(text_value(key, u"Home-BitRate"), u"512Kbps");
    EXPECT_EQ(text_value(key, u"Home-Power"), u"-10.5dBm");
    EXPECT_EQ(text_value(key, u"State-Type"), u"None");
    EXPECT_EQ(text_value(key, u"State-Slot"), u"(none)");
    EXPECT_EQ(text_value(key, u"State-Enabled"), u"false");
    EXPECT_EQ(text_value(key, u"State-Frequency"), u"0Hz");
    // The subkey for demodulators exists only when there are some to store. A record that has just
    // been configured has none.
    EXPECT_FALSE(key_exists(key + u"\\Demodulators"));
    EXPECT_EQ(m_manager->IsManaged(mod.get()), S_OK);
    // Identity decides, not the pointer given.
    com_ptr<IKwsModem> other;
    mod->QueryInterface(IID_IKwsModem, other.put_void());
    // The modem pointer is passed unconverted on purpose. Comparing addresses would miss the
    // record; asking the object for its identity finds it, since the first methods of COM
    // interfaces are those of IUnknown.
    EXPECT_EQ(m_manager->IsManaged(reinterpret_cast<IKwsModulator*>(other.get())), S_OK);
    // S_FALSE is a success code, so "not managed" has to be told apart by comparing the value;
    // SUCCEEDED would accept both answers.
    EXPECT_EQ(m_manager->IsManaged(world.modulator(2).get()), S_FALSE);
    EXPECT_EQ(m_manager->IsManaged(nullptr), E_POINTER);
    // An unconfigured modulator has no slot to give.
    com_ptr<IKwsSlot> slot;
    EXPECT_EQ(m_manager->GetChannelSlot(world.modulator(3).get(), slot.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"modulator not configured for out of band switching");
}

TEST_F(manager_test, configuration_methods_apply_in_order_and_give_one_item_per_modulator) {
    bring_up();
    const auto a = world.modulator(1);
    const auto b = world.modulator(2);
    // The item in the middle has no modulator. The list is worked through in order and ends there
    // with E_POINTER: a before it is configured and stays so, b after it is never reached.
    OBS_CHANNEL_CONFIG items[] = {
        {1, a.get(), 64000, -500, {}}, {1, nullptr, 1, 1, {}}, {1, b.get(), 1, 1, {}}};
    OBS_CHANNEL_CONFIG_ARRAY list{3, items};
    EXPECT_EQ(m_manager->SetModulatorConfigs(&list), E_POINTER);
    EXPECT_EQ(m_manager->IsManaged(a.get()), S_OK);
    EXPECT_EQ(m_manager->IsManaged(b.get()), S_FALSE);

    // Asked in the other order than configured, and with one modulator that has no record, to show
    // that the answers follow the request and not the store.
    IKwsModulator* asked[] = {b.get(), a.get()};
    KWS_MODULATOR_ARRAY modulators{2, asked};
    OBS_CHANNEL_CONFIG_ARRAY configs{};
    ASSERT_EQ(m_manager->GetModulatorConfigs(&modulators, &configs), S_OK);
    ASSERT_EQ(configs.Count, 2u);
    // A modulator without a record does not make the call fail; it gets an item with Enabled 0, so
    // Items[i] stays the answer to asked[i].
    EXPECT_EQ(configs.Items[0].Enabled, 0);
    EXPECT_EQ(configs.Items[0].Modulator, b.get());
    EXPECT_EQ(configs.Items[1].Enabled, 1);
    EXPECT_EQ(configs.Items[1].BitRate, 64000);
    EXPECT_EQ(configs.Items[1].Power, -500);
    // The caller owns the result: one reference on each item's modulator and the array itself,
    // which comes from the COM task allocator.
    for (ULONG i = 0; i < configs.Count; ++i)
        configs.Items[i].Modulator->Release();
    CoTaskMemFree(configs.Items);

    // Disabling a modulator without a record changes nothing; disabling a configured one removes its key.
    OBS_CHANNEL_CONFIG off{0, b.get(), 0, 0, {}};
    EXPECT_EQ(m_manager->SetModulatorConfig(&off), S_OK);
    // Has to be read while the record exists; after the disabling call the lookup would no longer
    // find it.
    const std::uint32_t index = record_of(a.get())->index;
    off.Modulator = a.get();
    EXPECT_EQ(m_manager->SetModulatorConfig(&off), S_OK);
    EXPECT_EQ(m_manager->IsManaged(a.get()), S_FALSE);
    EXPECT_FALSE(key_exists(record_key(index)));
}

TEST_F(manager_test, load_reads_the_stored_texts_drops_damaged_records_and_save_keeps_their_keys) {
    const auto mod = world.modulator(1);
    krx::registry::_key module;
    module.create(HKEY_LOCAL_MACHINE, module_key.c_str());
    // Writes one complete record in which only the key name, the type and the enabled text vary,
    // so whether a record loads depends on these alone. All of them name the same modulator, which
    // does not keep two of them from being loaded.
    const auto write = [&](const char16_t* name, const char16_t* type, const char16_t* enabled) {
        krx::registry::_key key;
        key.create(module.get(), name);
        key.set_string(u"Modulator", u"obtest:mod,1");
        key.set_string(u"State-Type", type);
        key.set_string(u"State-Slot", u"(none)");
        key.set_string(u"State-Enabled", enabled);
        key.set_string(u"State-Frequency", u"70MHz");
        key.set_string(u"State-BitRate", u"64Kbps");
        key.set_string(u"State-Power", u"-3dBm");
        // A binary value of length 0: the value is present and the extra it describes is empty.
        RegSetValueExW(key.get(), u"State-Extra", 0, REG_BINARY, nullptr, 0);
        key.set_string(u"Home-BitRate", u"1.5Mbps");
        key.set_string(u"Home-Power", u"-10.5dBm");
        RegSetValueExW(key.get(), u"Home-Extra", 0, REG_BINARY, nullptr, 0);
    };
    // Of these four, the first and last load. The type is accepted as "auto" and in capitals,
    // while "xyz" is no type. The enabled text is taken strictly: "True" with a capital drops its
    // record although the type beside it is a known one.
    write(u"1000003", u"auto", u"true");
    write(u"1000005", u"xyz", u"true");
    write(u"1000006", u"Manual", u"True");
    write(u"1000007", u"SCHEDULED", u"false");
    // A subkey whose name is no number and so cannot be a record's index. Load has to pass over it
    // and Save has to leave it alone.
    module.create(HKEY_LOCAL_MACHINE, (module_key + u"\\abc").c_str());
    module.create(HKEY_LOCAL_MACHINE, module_key.c_str());

    bring_up();
    auto& store = offchannel::channel_store::instance();
    const auto records = store.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->index, 1000003u);
    EXPECT_EQ(records[0]->type, offchannel::OBS_TYPE_AUTOMATIC);
    EXPECT_TRUE(records[0]->switched);
    // The texts come back as plain numbers: "70MHz" is 70000000, "64Kbps" is 64000, "-3dBm" is
    // -300 in hundredths, and "1.5Mbps" is 1500000.
    EXPECT_EQ(records[0]->frequency, 70 * MHz);
    EXPECT_EQ(records[0]->bit_rate, 64000);
    EXPECT_EQ(records[0]->power, -300);
    EXPECT_EQ(records[0]->home_bit_rate, 1500000);
    EXPECT_EQ(records[0]->home_power, -1050);
    EXPECT_EQ(records[1]->type, offchannel::OBS_TYPE_SCHEDULED);
    // One above the highest index loaded, 1000007, so a newly configured modulator cannot take
    // over the key of a stored record.
    EXPECT_EQ(store.next_index(), 1000008u);

    // Save rewrites the records and leaves the ones that did not load, and a key that names none, as
    // they are.
    ASSERT_EQ(m_manager->Save(), S_OK);
    EXPECT_TRUE(key_exists(record_key(1000003)));
    EXPECT_TRUE(key_exists(record_key(1000007)));
    EXPECT_EQ(text_value(record_key(1000005), u"State-Type"), u"xyz");
    EXPECT_EQ(text_value(record_key(1000006), u"State-Enabled"), u"True");
    // Save writes the full form of the type, so the "auto" that was read comes back as
    // "Automatic".
    EXPECT_EQ(text_value(record_key(1000003), u"State-Type"), u"Automatic");
    EXPECT_TRUE(key_exists(module_key + u"\\abc"));
}

TEST_F(manager_test, backup_and_restore_follow_the_stream_layout) {
    bring_up();
    const auto mod = world.modulator(1);
    ASSERT_EQ(configure(mod.get(), 512000, -1050, {0xAB}), S_OK);
    const std::uint32_t index = record_of(mod.get())->index;
    // The layout without state: the count of records, then for each its modulator's name, index,
    // home bit rate, home power as 16 bits, and the extra as its size and bytes. The power -1050
    // is stored as 0xFBE6, that is the bytes E6 FB.
    field_bytes plain;
    plain.u32(1)
        .text(u"obtest:mod,1")
        .u32(index)
        .u32(512000)
        .u16(static_cast<std::uint16_t>(-1050))
        .u32(1)
        .u8(0xAB);
    com_ptr<IStream> stream = stream_of({});
    ASSERT_EQ(m_manager->Backup(0, stream.get()), S_OK);
    EXPECT_EQ(content_of(stream.get()), plain.data);

    field_bytes system = plain;
    // With 1 as first argument each record is followed by its state: the type, the slot's name
    // (empty when there is none), the switched byte, where 0xFF means not switched, and the count
    // of demodulators.
    system.u32(0).text(u"").u8(0xFF).u32(0);
    stream = stream_of({});
    ASSERT_EQ(m_manager->Backup(1, stream.get()), S_OK);
    EXPECT_EQ(content_of(stream.get()), system.data);

    // A system restore of a switched record: state type, slot name, the bool byte 0x00 true, demodulators;
    // any other byte reads as false and is written back as 0xFF.
    const auto restore_bytes = [](std::uint8_t second_switched) {
        field_bytes s;
        s.u32(2).text(u"obtest:mod,1").u32(2000004).u32(64000).u16(100).u32(0);
        s.u32(2).text(u"obtest:slot,9").u8(0x00).u32(1).text(u"obtest:demod,4");
        s.text(u"obtest:mod,2").u32(2000009).u32(1).u16(2).u32(0);
        s.u32(1).text(u"").u8(second_switched).u32(0);
        return s.data;
    };
    ASSERT_EQ(m_manager->Restore(1, stream_of(restore_bytes(0x01)).get()), S_OK);
    const auto records = offchannel::channel_store::instance().records();
    // Restore replaces the table: the record configured at the start of the test is gone, and only
    // the two from the stream are left.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0]->switched);
    EXPECT_FALSE(records[1]->switched);
    EXPECT_EQ(records[0]->type, offchannel::OBS_TYPE_AUTOMATIC);
    EXPECT_EQ(offchannel::channel_store::instance().next_index(), 2000010u);
    // Differs from the restored stream in a single byte, 0xFF where 0x01 was read. The rest must
    // come back exactly, the names and indexes included.
    const bytes written = restore_bytes(0xFF);
    stream = stream_of({});
    ASSERT_EQ(m_manager->Backup(1, stream.get()), S_OK);
    EXPECT_EQ(content_of(stream.get()), written);

    // Damaged streams change nothing: cut short, an extra above 256 bytes, a name of 260 characters.
    field_bytes big_extra;
    big_extra.u32(1).text(u"obtest:mod,1").u32(5).u32(1).u16(1).u32(257);
    // Appends the 257 bytes that the size field announces, so the extra is one byte over the limit
    // but not itself cut short.
    big_extra.data.resize(big_extra.data.size() + 257);
    field_bytes long_name;
    long_name.u32(1).text(std::u16string(260, u'a'));
    // Three bytes less leave one byte of the last number, the second record's count of
    // demodulators. The first record has been read completely by then, so an unchanged backup
    // shows that Restore takes over nothing until the whole stream has been read.
    const bytes cut(written.begin(), written.end() - 3);
    for (const bytes& damaged : {cut, big_extra.data, long_name.data}) {
        EXPECT_NE(m_manager->Restore(1, stream_of(damaged).get()), S_OK);
        // After each refused stream a fresh backup is compared with the last good state, so a
        // partial change would be caught at the stream that caused it.
        stream = stream_of({});
        ASSERT_EQ(m_manager->Backup(1, stream.get()), S_OK);
        EXPECT_EQ(content_of(stream.get()), written);
    }
}

TEST_F(manager_test, a_switch_takes_a_slot_computes_power_tells_the_driver_standby_sinks_and_log) {
    bring_up();
    const auto mod = world.modulator(1);
    const auto demod = world.demodulator(4);
    ASSERT_EQ(configure(mod.get(), 64000, -1000, {0x07}), S_OK);
    // The sink is attached through the connection point before the switch, so that it also gets
    // the busy event sent at its beginning. The cookie is kept to detach it at the end.
    const auto sink = make_object<state_sink>();
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(m_manager->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOffchannelManagerEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOffchannelManagerEvents*>(sink.get()), &cookie), S_OK);

    ASSERT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_AUTOMATIC, 7, 0, 512000, {demod.get()}), S_OK)
        << krx::platform::to_utf8(error_description());
    // One entry for each call of the driver, holding the channels of that call; calls[0][0] is the
    // first channel of the first switch.
    const auto calls = world.driver->calls();
    ASSERT_EQ(calls.size(), 1u);
    const applied_channel& applied = calls[0][0];
    EXPECT_EQ(applied.preset, E_UNEXPECTED);
    EXPECT_EQ(applied.previous_switched, 0);
    EXPECT_EQ(applied.requested_switched, 1);
    EXPECT_EQ(applied.requested.BitRate, 512000);
    EXPECT_EQ(applied.requested.Frequency, 14 * GHz + 512000); // the lowest fit of twice the bit rate
    // The power is not simply the home power: 448 matches the rise of the rate in thousands, 512 -
    // 64. The remote test, which asks for 256000 from the same home rate, expects 256 - 64 = 192
    // in the same way.
    EXPECT_EQ(applied.requested.Power, -1000 + 448);           // the home power, adjusted by the site
    EXPECT_EQ(applied.requested_extra, bytes{0x07});           // the home extra when none is given
    ASSERT_EQ(applied.demodulators.size(), 1u);

    const auto record = record_of(mod.get());
    ASSERT_TRUE(record->slot.object());
    EXPECT_EQ(world.satellite->slots(), 1u);
    EXPECT_EQ(text_value(record_key(record->index), u"State-Type"), u"Automatic");
    EXPECT_EQ(text_value(record_key(record->index), u"State-Enabled"), u"true");
    EXPECT_EQ(text_value(record_key(record->index), u"State-Slot"), u"obtest:slot,1");
    // The demodulators are stored in a subkey of the record, as values named by their position
    // from "0".
    EXPECT_EQ(text_value(record_key(record->index) + u"\\Demodulators", u"0"), u"obtest:demod,4");
    // The events are delivered apart from the call, so ExecuteSwitch may return before the sink
    // has seen them.
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->seen().size() == 2; }));
    auto seen = sink->seen();
    // The order of arrival is not part of what is tested, so both lists are compared sorted.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<LONG>{offchannel::OBS_STATUS_BUSY, offchannel::OBS_STATUS_SWITCHED}));

    // Kind 0 names the modulator; kind 1 adds the state block.
    ASSERT_EQ(m_site->updates.size(), 2u);
    field_bytes announce;
    announce.u8(0).u32(1).text(u"obtest:mod,1");
    EXPECT_EQ(m_site->updates[0], announce.data);
    field_bytes report;
    // After the name comes the state: the type 2, a byte, the bandwidth 1024000 (twice the bit
    // rate) and then the frequency. 14000512000 is split into the low half 1115610112 and the high
    // half 3.
    report.u8(1).u32(1).text(u"obtest:mod,1").u32(2).u8(0x00).u32(1024000);
    report.u32(static_cast<std::uint32_t>((14 * GHz + 512000) & 0xFFFFFFFF))
        .u32(static_cast<std::uint32_t>((14 * GHz + 512000) >> 32));
    // The rest of the state: bit rate, power (-1000 + 448 = -552, as 16 bits), the extra with its
    // size, the switched byte, where 0x00 means switched, and the demodulators by name.
    report.u32(512000)
        .u16(static_cast<std::uint16_t>(-552))
        .u32(1)
        .u8(0x07)
        .u8(0x00)
        .u32(1)
        .text(u"obtest:demod,4");
    EXPECT_EQ(m_site->updates[1], report.data);

    ASSERT_EQ(m_log->events.size(), 1u);
    EXPECT_EQ(m_log->events[0].kind, offchannel::switch_event_kind);
    field_bytes head;
    // Only the beginning of the record is compared, up to the length of head: the result code 0,
    // then the channel with its names. The event's data has to be at least that long, since this
    // form of std::equal does not check the second range's end.
    head.u32(0).u8(1).text(u"obtest:mod,1").u16(1).text(u"obtest:demod,4").u32(1);
    EXPECT_TRUE(std::equal(head.data.begin(), head.data.end(), m_log->events[0].data.begin()));

    // The revert frees the slot, tells the driver the demodulators used until now, and clears the state.
    ASSERT_EQ(revert(mod.get()), S_OK);
    EXPECT_EQ(world.satellite->slots(), 0u);
    EXPECT_FALSE(record->slot.object());
    // record is the pointer taken before the revert. The commit changes the record in place, so
    // the cleared state shows through it.
    EXPECT_FALSE(record->switched);
    EXPECT_EQ(record->type, offchannel::OBS_TYPE_NONE);
    EXPECT_EQ(record->frequency, 0);
    const auto back = world.driver->calls()[1][0];
    EXPECT_EQ(back.requested_switched, 0);
    // The revert's request named no demodulators; the one the driver is given comes from the
    // channel's stored state. It has to be passed on before the commit clears that list.
    EXPECT_EQ(back.demodulators.size(), 1u);
    EXPECT_EQ(back.previous_switched, 1);
    point->Unadvise(cookie);
}

// A request that leaves the bandwidth to the modulator: it is computed with the extra the modulator is
// then given (the request's, else the channel's current one, else the home one), never with an empty one,
// which this modulator refuses. The cases run in order on one channel.
TEST_F(manager_test, a_bandwidth_left_to_the_modulator_is_computed_with_the_extra_the_switch_uses) {
    bring_up();
    const auto mod = world.modulator(1);
    // Makes the modulator refuse a bandwidth calculation with an empty extra, so a switch that
    // forgot to fill the extra in would fail and not just compute something else.
    mod->refuses_empty_extra = true;
    ASSERT_EQ(configure(mod.get(), 64000, -1000, {0x07}), S_OK);
    // Each row depends on those before it: the second leaves 0x09 as the channel's current extra,
    // which the third then expects to be used in place of the home extra 0x07.
    struct extra_case {
        const char* what;
        bytes requested;
        std::vector<bytes> computed_with; // the extras the modulator is asked with, in order
        bytes applied;
    } const cases[] = {
        {"none given, none current: the home extra", {}, {{0x07}}, {0x07}},
        {"one given", {0x09}, {{0x09}}, {0x09}},
        // Build has only the home extra; prepare takes the current one and computes again.
        {"none given: the current extra", {}, {{0x07}, {0x09}}, {0x09}},
    };
    for (const extra_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The modulator's list grows over the whole test. The count taken here marks where this
        // row's calculations begin.
        const std::size_t before = mod->bandwidth_extras().size();
        // A copy that can be written to, because Extra takes a non-const pointer and the rows are
        // const. It has to live until ExecuteSwitch has returned.
        bytes requested = c.requested;
        OBS_CHANNEL channel{};
        channel.Type = offchannel::OBS_TYPE_AUTOMATIC;
        channel.Flags = 3;
        channel.Settings.BitRate = 256000;
        channel.Settings.Extra = {static_cast<ULONG>(requested.size()),
                                  requested.empty() ? nullptr : requested.data()};
        channel.Modulator = mod.get();
        OBS_CHANNEL_ARRAY request{1, &channel};
        ASSERT_EQ(m_manager->ExecuteSwitch(&request), S_OK) << krx::platform::to_utf8(error_description());
        const auto extras = mod->bandwidth_extras();
        EXPECT_EQ(std::vector<bytes>(extras.begin() + static_cast<std::ptrdiff_t>(before), extras.end()),
                  c.computed_with);
        EXPECT_EQ(world.driver->calls().back()[0].requested_extra, c.applied);
        // The result is the same for each extra, twice the bit rate of 256000. What the rows tell
        // apart is the extra used, not the width.
        EXPECT_EQ(record_of(mod.get())->bandwidth, 512000);
    }
}

TEST_F(manager_test, failures_leave_channels_and_slots_as_they_were) {
    bring_up();
    const auto mod = world.modulator(1);
    const auto demod = world.demodulator(4);
    ASSERT_EQ(configure(mod.get(), 64000, -1000), S_OK);
    // The state that the following failures must leave alone: a manual switch at 100000 with one
    // slot. The driver has been called once by now, which is the count the refused switches are
    // held against.
    ASSERT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_MANUAL, 3, 0, 100000), S_OK);
    const auto record = record_of(mod.get());
    // Kept only to compare addresses: the same pointer later means that the channel still has its
    // first slot and not an equal new one. The record holds the reference.
    IKwsSlot* held = record->slot.object();

    // The type rule: a manual switch is not replaced by an automatic one; nothing reaches the driver.
    EXPECT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_AUTOMATIC, 3, 0, 100000), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"cannot perform switch (modulator is currently in manual switch)");
    EXPECT_EQ(world.driver->calls().size(), 1u);
    // With a frequency given the reservation made before the lock goes back.
    EXPECT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_AUTOMATIC, 3, 14 * GHz + 5 * MHz, 100000),
              DISP_E_EXCEPTION);
    // Still one slot, the manual switch's own. The one reserved at 14 GHz + 5 MHz was taken before
    // the type rule could refuse, and was given back on the way out.
    EXPECT_EQ(world.satellite->slots(), 1u);

    // No slot: 0x80041001 with the provider's error.
    world.satellite->refusal = E_OUTOFMEMORY;
    EXPECT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_MANUAL, 3, 0, 200000), offchannel::E_OBS_NO_SLOT);
    world.satellite->refusal = S_OK;
    EXPECT_EQ(record->slot.object(), held);
    EXPECT_EQ(record->bit_rate, 100000);

    // A failed demodulator fails the whole switch and frees the new slot.
    world.driver->answers[static_cast<IKwsDemodulator*>(demod.get())] = E_FAIL;
    EXPECT_EQ(switch_one(mod.get(), offchannel::OBS_TYPE_MANUAL, 3, 0, 200000, {demod.get()}),
              offchannel::E_OBS_DRIVER_FAILED);
    EXPECT_EQ(world.satellite->slots(), 1u);
    EXPECT_EQ(record->slot.object(), held);
    // The busy mark is cleared on the failure path too; left set, it would make the channel look
    // as if a switch were still running.
    EXPECT_FALSE(record->busy);

    // The same modulator twice: the wait for all locks refuses it.
    OBS_CHANNEL twice[2] = {};
    // Both entries are valid taken alone, so the refusal can only come from the same channel being
    // asked for twice in one request.
    for (OBS_CHANNEL& each : twice) {
        each.Flags = 3;
        each.Type = offchannel::OBS_TYPE_MANUAL;
        each.Settings.BitRate = 1000;
        each.Modulator = mod.get();
    }
    OBS_CHANNEL_ARRAY request{2, twice};
    EXPECT_TRUE(FAILED(m_manager->ExecuteSwitch(&request)));
    // An unconfigured modulator fails before anything is locked.
    EXPECT_EQ(switch_one(world.modulator(2).get(), 1, 3, 0, 1000), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"modulator not configured for out of band switching");
    // Every failure was logged with its code.
    ASSERT_GE(m_log->events.size(), 6u);
    const auto& last = m_log->events.back().data;
    // The record begins with the code, low byte first. It is E_FAIL here, although the caller got
    // DISP_E_EXCEPTION for the same failure. The cast keeps the shift of the top byte, 0x80, out
    // of the sign bit of an int.
    EXPECT_EQ(last[0] | last[1] << 8 | last[2] << 16 | std::uint32_t(last[3]) << 24, 0x80004005u);

    // A server that is not active refuses the announcement: no slot, no modem.
    m_site->update_answer = E_UNEXPECTED;
    const std::size_t before = world.driver->calls().size();
    // The announcement to the standby comes before slots and driver, so a refusal there ends the
    // revert with the server's own code, and the channel stays switched with its slot.
    EXPECT_EQ(revert(mod.get()), E_UNEXPECTED);
    EXPECT_EQ(world.driver->calls().size(), before);
    EXPECT_EQ(record->slot.object(), held);
}

TEST_F(manager_test, the_bandwidth_manager_reverts_through_free_and_a_purge_never_waits_for_a_busy_channel) {
    bring_up();
    const auto a = world.modulator(1);
    const auto b = world.modulator(2);
    ASSERT_EQ(configure(a.get(), 64000, 0), S_OK);
    ASSERT_EQ(configure(b.get(), 64000, 0), S_OK);
    ASSERT_EQ(switch_one(a.get(), offchannel::OBS_TYPE_MANUAL, 3, 14 * GHz + MHz, 100000), S_OK);
    const auto record = record_of(a.get());
    com_ptr<IKrxAllocated> slot;
    ASSERT_EQ(record->slot.object()->QueryInterface(IID_IKrxAllocated, slot.put_void()), S_OK);

    // b's specific slot overlaps a's: the purge reverts a through Free.
    ASSERT_EQ(switch_one(b.get(), offchannel::OBS_TYPE_MANUAL, 3, 14 * GHz + MHz, 100000), S_OK);
    EXPECT_FALSE(record->switched);
    EXPECT_FALSE(record->slot.object());
    EXPECT_EQ(world.satellite->slots(), 1u);

    // While a switch of b runs in the driver, a purge of b's slot returns at once and leaves the slot.
    const auto b_record = record_of(b.get());
    com_ptr<IKrxAllocated> b_slot;
    ASSERT_EQ(b_record->slot.object()->QueryInterface(IID_IKrxAllocated, b_slot.put_void()), S_OK);
    // The purge comes from another thread, as the bandwidth manager's would: it must not wait for b.
    std::atomic<HRESULT> freed{E_PENDING};
    // Runs inside the driver's call, when the switch already holds b's lock. This is the moment at
    // which a waiting purge would block the switch it is waiting for.
    world.driver->during = [&] {
        world.driver->during = nullptr;
        auto purge = std::async(std::launch::async, [&] { return m_manager->Free(b_slot.get()); });
        // The 60 seconds are only an upper bound for a slow machine; a purge that does not wait is
        // done at once.
        if (purge.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            freed = purge.get();
    };
    ASSERT_EQ(switch_one(b.get(), offchannel::OBS_TYPE_MANUAL, 3, 0, 120000), S_OK);
    // Free answers S_OK although it freed nothing. Whether the slot was given up shows only in the
    // record, which is still switched.
    EXPECT_EQ(freed.load(), S_OK);
    EXPECT_TRUE(b_record->switched);
}

TEST_F(manager_test, the_standby_applies_a_reported_state_and_takes_the_same_slot) {
    bring_up();
    const auto mod = world.modulator(1);
    const auto demod = world.demodulator(4);
    ASSERT_EQ(configure(mod.get(), 64000, 0), S_OK);
    // An update with two channels, written as the active server would report it. The first is a
    // scheduled switch, type 3, with bandwidth 200000, bit rate 100000, power 5, no extra and one
    // demodulator.
    field_bytes update;
    const LONGLONG frequency = 14 * GHz + 2 * MHz;
    update.u8(1).u32(2).text(u"obtest:mod,1").u32(3).u8(0x00).u32(200000);
    update.u32(static_cast<std::uint32_t>(frequency & 0xFFFFFFFF))
        .u32(static_cast<std::uint32_t>(frequency >> 32));
    update.u32(100000).u16(5).u32(0).u8(0x00).u32(1).text(u"obtest:demod,4");
    // A modulator without a channel here is skipped.
    update.text(u"obtest:mod,9");
    // Creates the modulator so that its name can be bound; it has no channel in the store. That is
    // the case to be skipped, unlike the unbindable name further down, which makes the update
    // fail.
    world.modulator(9);
    // The skipped channel still has its complete state block in the stream, as the layout has no
    // way to leave it out.
    update.u32(1).u8(0x00).u32(0).u32(0).u32(0).u32(0).u16(0).u32(0).u8(0xFF).u32(0);
    ASSERT_EQ(m_manager->ApplyRedundantUpdate(static_cast<ULONG>(update.data.size()), update.data.data()),
              S_OK)
        << krx::platform::to_utf8(error_description());
    const auto record = record_of(mod.get());
    EXPECT_EQ(record->type, offchannel::OBS_TYPE_SCHEDULED);
    EXPECT_TRUE(record->switched);
    ASSERT_TRUE(record->slot.object());
    // The slot lies exactly at the reported frequency and width. The standby takes what it is told
    // and does not let the bandwidth manager choose, so both servers hold the same slot.
    const auto slots = world.satellite->live();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0]->frequency, frequency);
    EXPECT_EQ(slots[0]->bandwidth, 200000);
    EXPECT_EQ(text_value(record_key(record->index), u"State-Type"), u"Scheduled");

    // A slot the standby cannot take leaves the record, its slot and its stored state as they were.
    IKwsSlot* const held = record->slot.object();
    world.satellite->refusal = E_OUTOFMEMORY;
    field_bytes moved;
    const LONGLONG elsewhere = 14 * GHz + 9 * MHz;
    // The type, frequency, bandwidth, bit rate, power and demodulators all differ from the state
    // already applied, so an update taken over only in part would show in one of the checks below.
    moved.u8(1).u32(1).text(u"obtest:mod,1").u32(1).u8(0x00).u32(300000);
    moved.u32(static_cast<std::uint32_t>(elsewhere & 0xFFFFFFFF))
        .u32(static_cast<std::uint32_t>(elsewhere >> 32));
    moved.u32(150000).u16(7).u32(0).u8(0x00).u32(0);
    // The provider's own error comes back here, where a switch would have turned it into
    // E_OBS_NO_SLOT.
    EXPECT_EQ(m_manager->ApplyRedundantUpdate(static_cast<ULONG>(moved.data.size()), moved.data.data()),
              E_OUTOFMEMORY);
    world.satellite->refusal = S_OK;
    EXPECT_EQ(record->type, offchannel::OBS_TYPE_SCHEDULED);
    EXPECT_EQ(record->frequency, frequency);
    EXPECT_EQ(record->bit_rate, 100000);
    EXPECT_EQ(record->demodulators.size(), 1u);
    EXPECT_EQ(record->slot.object(), held);
    ASSERT_EQ(world.satellite->live().size(), 1u);
    EXPECT_EQ(world.satellite->live()[0]->frequency, frequency);
    EXPECT_EQ(text_value(record_key(record->index), u"State-Type"), u"Scheduled");

    // Kind 7 is ignored; kind 0 only binds; an empty update fails.
    BYTE seven[] = {7};
    EXPECT_EQ(m_manager->ApplyRedundantUpdate(1, seven), S_OK);
    field_bytes unknown;
    // No modulator 77 has been created, so the name cannot be bound. Even kind 0, which changes no
    // record, reports that as a failure.
    unknown.u8(0).u32(1).text(u"obtest:mod,77");
    EXPECT_TRUE(FAILED(
        m_manager->ApplyRedundantUpdate(static_cast<ULONG>(unknown.data.size()), unknown.data.data())));
    EXPECT_TRUE(FAILED(m_manager->ApplyRedundantUpdate(0, nullptr)));
}

TEST_F(manager_test, the_enumerator_walks_the_live_table_and_unbind_leaves_monikers_only) {
    bring_up();
    const auto a = world.modulator(1);
    const auto b = world.modulator(2);
    ASSERT_EQ(configure(a.get(), 64000, 0), S_OK);
    ASSERT_EQ(configure(b.get(), 64000, 0), S_OK);
    com_ptr<IEnumObsChannelState> active;
    // The argument 1 limits the enumerator to switched channels; with 0, further down, it lists
    // them all. Nothing is switched yet, so the first Next finds none.
    ASSERT_EQ(m_manager->EnumChannelState(1, active.put()), S_OK);
    OBS_CHANNEL_STATE states[2] = {};
    // Set to a value that cannot be right, so the 0 expected after Next must have been written by
    // it.
    ULONG fetched = 7;
    EXPECT_EQ(active->Next(1, states, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The count is required even when a single item is asked for.
    EXPECT_EQ(active->Next(1, states, nullptr), E_POINTER);

    ASSERT_EQ(switch_one(b.get(), offchannel::OBS_TYPE_SCHEDULED, 3, 0, 100000), S_OK);
    // The enumerator was made before this switch and finds the channel after a Reset: it reads the
    // store as it is now and not a list copied when it was created.
    ASSERT_EQ(active->Reset(), S_OK);
    // Two asked for and one there: the one is delivered and counted, and S_FALSE reports that the
    // request was not filled. The caller releases the modulator of each state it received.
    ASSERT_EQ(active->Next(2, states, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(states[0].Status, offchannel::OBS_STATUS_SWITCHED);
    EXPECT_EQ(states[0].Type, offchannel::OBS_TYPE_SCHEDULED);
    EXPECT_EQ(states[0].BitRate, 100000);
    EXPECT_EQ(states[0].Modulator, static_cast<IKwsModulator*>(b.get()));
    states[0].Modulator->Release();

    com_ptr<IEnumObsChannelState> all;
    ASSERT_EQ(m_manager->EnumChannelState(0, all.put()), S_OK);
    // There are two records. The first Skip leaves one ahead; the second arrives at the end of the
    // table and is answered with S_FALSE.
    EXPECT_EQ(all->Skip(1), S_OK);
    EXPECT_EQ(all->Skip(1), S_FALSE);
    com_ptr<IEnumObsChannelState> clone;
    // The clone starts at the first record and not where the original stands: all has been skipped
    // to its end, yet the clone's Next delivers both.
    ASSERT_EQ(all->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Next(2, states, &fetched), S_OK);
    EXPECT_EQ(states[0].Status, offchannel::OBS_STATUS_IDLE);
    EXPECT_EQ(states[0].Modulator, static_cast<IKwsModulator*>(a.get()));
    for (OBS_CHANNEL_STATE& each : states)
        each.Modulator->Release();

    // Unbound, the records hold monikers only: lookups fail until the next bind.
    ASSERT_EQ(m_manager->Unbind(), S_OK);
    // An unbound manager answers with an error and not with S_FALSE, so "cannot tell" is not
    // mistaken for "not managed".
    EXPECT_EQ(m_manager->IsManaged(a.get()), E_POINTER);
    ASSERT_EQ(m_manager->Bind(nullptr), S_OK);
    EXPECT_EQ(m_manager->IsManaged(a.get()), S_OK);
}

TEST_F(manager_test, class_information_answers_that_no_type_library_is_registered) {
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(m_manager->QueryInterface(IID_IProvideClassInfo, info.put_void()), S_OK);
    // Any non-null address will do. It is never used as an interface; it only shows that
    // GetClassInfo sets the output to null when it fails.
    int other = 0;
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&other);
    EXPECT_EQ(info->GetClassInfo(&type_info), static_cast<HRESULT>(0x8002801D));
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
}

TEST_F(manager_test, unload_waits_until_no_switch_runs) {
    bring_up();
    const auto mod = world.modulator(1);
    ASSERT_EQ(configure(mod.get(), 64000, 0), S_OK);
    // The two promises fix the order: entered reports that the switch has reached the driver, and
    // release keeps it there until the test lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    world.driver->during = [&] {
        world.driver->during = nullptr;
        entered.set_value();
        release.get_future().wait();
    };
    auto running = std::async(
        std::launch::async, [&] { return switch_one(mod.get(), offchannel::OBS_TYPE_MANUAL, 3, 0, 100000); });
    // Without this wait Unload could run before the switch has begun and would then rightly return
    // at once.
    entered.get_future().wait();
    std::atomic<bool> unloaded{false};
    auto unloading = std::async(std::launch::async, [&] {
        const HRESULT hr = m_manager->Unload();
        unloaded = true;
        return hr;
    });
    // The switch is held in the driver: Unload has not returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(unloaded.load());
    // Has to come before the two get() calls: the switch waits for it, and Unload waits for the
    // switch.
    release.set_value();
    EXPECT_EQ(running.get(), S_OK);
    EXPECT_EQ(unloading.get(), S_OK);
    EXPECT_TRUE(offchannel::channel_store::instance().records().empty());
}

TEST(restrict_map, clips_to_the_restriction_and_cuts_its_gaps) {
    // The restriction spans 50 to 550, so {0, 100} becomes {50, 100} and {500, 600} becomes {500,
    // 550}. Its gap from 200 to 300 cuts {150, 400} into {150, 200} and {300, 400}.
    const std::vector<KWS_FREQ_RANGE> map = {{0, 100}, {150, 400}, {500, 600}};
    const std::vector<KWS_FREQ_RANGE> restriction = {{50, 200}, {300, 550}};
    const auto cut = offchannel::restrict_map(map, restriction);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0].Base, 50);
    EXPECT_EQ(cut[0].Top, 100);
    EXPECT_EQ(cut[1].Base, 150);
    EXPECT_EQ(cut[1].Top, 200);
    EXPECT_EQ(cut[2].Base, 300);
    EXPECT_EQ(cut[2].Top, 400);
    EXPECT_EQ(cut[3].Base, 500);
    EXPECT_EQ(cut[3].Top, 550);
    // A range lying wholly inside the gap disappears, and no empty range is left in its place.
    EXPECT_TRUE(offchannel::restrict_map({{210, 290}}, restriction).empty());
}

using ob_unit_layout = IKwsObUnit;
using serial_layout = IKwsSerialInterface;

// A one-element enumerator.
class single_enum : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IEnumUnknown> {
public:
    BEGIN_COM_MAP(single_enum)
    COM_INTERFACE_ENTRY(IEnumUnknown)
    END_COM_MAP()
    HRESULT Next(ULONG celt, IUnknown** items, ULONG* fetched) override {
        // Delivers the item once; after that, or without an item, nothing. Asked for two, it gives
        // one and S_FALSE. Asked for none, it answers S_OK and keeps the item for the next call.
        ULONG got = 0;
        if (celt > 0 && !m_done && item) {
            items[0] = item.get();
            // The reference belongs to the caller, who has to release it.
            items[0]->AddRef();
            got = 1;
            m_done = true;
        }
        if (fetched)
            *fetched = got;
        return got == celt ? S_OK : S_FALSE;
    }
    com_ptr<IUnknown> item;

private:
    bool m_done = false;
};

// A unit that is also its own only serial interface. A lookup goes from the unit through
// EnumSerialInterfaces back to this same object and there to GetModulator or GetDemodulator.
class fake_unit : public CComObjectRootEx<CComMultiThreadModel>, public ob_unit_layout, public serial_layout {
public:
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY_IID(IID_IKwsObUnit, ob_unit_layout)
    COM_INTERFACE_ENTRY_IID(IID_IKwsSerialInterface, serial_layout)
    END_COM_MAP()

    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT EnumModulators(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumDemodulators(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT GetSerialInterface(LONG, IKwsSerialInterface**) override { return E_NOTIMPL; }
    HRESULT EnumSerialInterfaces(IEnumUnknown** items) override {
        auto made = make_object<single_enum>();
        // Both base interfaces bring their own IUnknown, so the conversion has to name one of
        // them. Holding the object here adds a reference that lasts as long as the enumerator.
        made->item = com_ptr<IUnknown>(static_cast<serial_layout*>(this));
        *items = made.detach();
        return S_OK;
    }
    HRESULT GetKwsObUnit(IKwsObUnit**) override { return E_NOTIMPL; }
    // A unit without a modulator answers S_OK with null, so the caller has to look at the pointer
    // too. The remote tests' second unit, which only demodulates, is such a case.
    HRESULT GetModulator(IKwsModulator** result) override {
        *result = modulator.get();
        if (*result)
            (*result)->AddRef();
        return S_OK;
    }
    HRESULT GetDemodulator(IKwsDemodulator** result) override {
        *result = demodulator.get();
        if (*result)
            (*result)->AddRef();
        return S_OK;
    }

    com_ptr<IKwsModulator> modulator;
    com_ptr<IKwsDemodulator> demodulator;
};

// The subnet manager for the remote switches: it finds a unit by the address carried in the
// request. A missing unit is the failure that the tests expect to see answered with result 16.
class stand_in_subnets : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<ISubnetManager> {
public:
    BEGIN_COM_MAP(stand_in_subnets)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT FindNode(ULONG address, REFIID iid, void** object) override {
        *object = nullptr;
        const auto found = units.find(address);
        if (found == units.end())
            return DISP_E_EXCEPTION;
        // The cast picks one of the unit's two interface bases, as QueryInterface would be
        // ambiguous without it. Either one leads to the same COM map.
        return static_cast<ob_unit_layout*>(found->second.get())->QueryInterface(iid, object);
    }

    std::map<ULONG, com_ptr<fake_unit>> units;
};

// A peer on 127.0.0.1 (or the address given) that sends hand-written requests and reads what comes back.
class udp_peer {
public:
    // The local port stays 0, so the system picks a free one and several peers can exist at once.
    // The address matters where senders are counted: two peers on different loopback addresses are
    // two senders. WSAStartup is counted, and each peer balances its own in the destructor.
    explicit udp_peer(std::uint32_t address = INADDR_LOOPBACK) {
        WSADATA data{};
        WSAStartup(0x0202, &data);
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~udp_peer() {
        closesocket(m_socket);
        WSACleanup();
    }
    void send(const bytes& datagram, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram within the time, and where it came from; empty when none came.
    bytes receive(DWORD milliseconds, sockaddr_in* from = nullptr) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        // select takes seconds and microseconds: 600 ms become 0 s and 600000 us. Its first
        // argument has no meaning on Windows.
        timeval wait{static_cast<long>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000)};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            return {};
        // Room for the largest answer expected here; the vector is then cut to the size received.
        // A failed recvfrom returns empty, just as a timeout does.
        bytes data(2048);
        sockaddr_in sender{};
        int size = sizeof sender;
        const int got =
            recvfrom(m_socket, reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()), 0,
                     reinterpret_cast<sockaddr*>(&sender), &size);
        if (got < 0)
            return {};
        data.resize(static_cast<std::size_t>(got));
        if (from)
            *from = sender;
        return data;
    }
    // Acknowledges a final answer. It has to go to the address that answer came from, as given by
    // receive. The content does not count, which is why it is deliberately no valid message.
    void answer(const sockaddr_in& to) {
        const char any[] = {1, 2, 3};
        sendto(m_socket, any, sizeof any, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// Big-endian pieces of the datagrams.
struct wire {
    bytes data;
    wire& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // High byte first, the order of the network: 0x1234 becomes 12 34, where field_bytes would
    // write 34 12.
    wire& u16(std::uint16_t v) {
        return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v));
    }
    wire& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
};

// Takes the head by value and extends that copy, so the caller can pass a temporary or keep its
// original.
bytes joined(bytes head, const bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

constexpr std::uint32_t remote_a = 0x0A000101; // 10.0.1.1
constexpr std::uint32_t remote_b = 0x0A000202; // 10.0.2.2, the demodulating unit
// No unit is ever registered at this address, so each lookup of it fails.
constexpr std::uint32_t no_unit = 0x0A000909;

// Adds to the manager a running request listener, a configured modulator at remote_a and a
// demodulator at remote_b. The tests speak to the listener through a real UDP socket and compare
// whole datagrams.
class pelp_test : public manager_test {
protected:
    void SetUp() override {
        manager_test::SetUp();
        // Registered under the same class id and before bring_up, because Bind is where the
        // manager asks for the subnet service. The object of the base fixture could not answer
        // FindNode.
        m_provider->add(CLSID_SubnetService, static_cast<ISubnetManager*>(m_units.get()));
        offchannel::pelp::options settings;
        // With port 0 the system picks a free one, so tests do not collide with each other or with
        // a running server. The real number is asked for after Start. The options have to be set
        // before that, as Start opens the socket.
        settings.port = 0;
        COffchannelManager::set_listener_options(settings);
        // The answers' waits run on the timer library, which the server starts.
        krx::timer::start();
        mod = world.modulator(1);
        demod = world.demodulator(2);
        auto a = make_object<fake_unit>();
        a->modulator = com_ptr<IKwsModulator>(mod.get());
        auto b = make_object<fake_unit>();
        b->demodulator = com_ptr<IKwsDemodulator>(demod.get());
        m_units->units[remote_a] = a;
        m_units->units[remote_b] = b;
        bring_up();
        ASSERT_EQ(configure(mod.get(), 64000, -1000), S_OK);
        ASSERT_EQ(m_manager->Start(), S_OK);
        port = m_manager->requests()->bound_port();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        // The listener is stopped before the base class unloads the manager, so no new request
        // arrives while the records are being removed.
        m_manager->Stop();
        manager_test::TearDown();
    }

    // The header is seven bytes: 00 80, the version 2, the identifier and the count of records.
    // Request 7 without records is 00 80 00 02 00 07 00. The count is derived from the vector;
    // tests that need a damaged datagram change the finished bytes.
    static bytes request(std::uint16_t id, std::vector<bytes> records) {
        wire w;
        w.u8(0x00).u8(0x80).u16(2).u16(id).u8(static_cast<std::uint8_t>(records.size()));
        for (const bytes& r : records)
            w.data.insert(w.data.end(), r.begin(), r.end());
        return w.data;
    }
    // The flags are 0x01 for a switch and 0x00 for a revert in these tests. remote is the address
    // of the modulating unit; addresses are the units whose demodulators take part.
    static bytes record(std::uint8_t flags, std::uint32_t remote, std::uint32_t session,
                        std::uint32_t bit_rate, std::vector<std::uint32_t> addresses) {
        wire w;
        w.u8(flags).u8(3).u32(0).u32(bit_rate).u32(remote).u32(session).u8(
            static_cast<std::uint8_t>(addresses.size()));
        for (std::uint32_t a : addresses)
            w.u32(a);
        return w.data;
    }
    // An answered item: the result, 0 for success and 16 for failure here, the bit rate granted,
    // then address, session and list repeated from the request, so the caller can match it to its
    // own item.
    static bytes reply_record(std::uint16_t result, std::uint32_t value, std::uint32_t remote,
                              std::uint32_t session, std::vector<std::uint32_t> addresses) {
        wire w;
        w.u16(result).u32(value).u32(remote).u32(session).u8(static_cast<std::uint8_t>(addresses.size()));
        for (std::uint32_t a : addresses)
            w.u32(a);
        return w.data;
    }
    // Like a request but with 81 as second byte and a status before the count. Status 0 is the
    // interim answer without records, 1 the final one, and 4 the answer to a request that failed.
    static bytes reply(std::uint16_t id, std::uint8_t status, std::vector<bytes> records) {
        wire w;
        w.u8(0x00).u8(0x81).u16(2).u16(id).u8(status).u8(static_cast<std::uint8_t>(records.size()));
        for (const bytes& r : records)
            w.data.insert(w.data.end(), r.begin(), r.end());
        return w.data;
    }

    com_ptr<stand_in_subnets> m_units = make_object<stand_in_subnets>();
    com_ptr<fake_modulator> mod;
    com_ptr<fake_demodulator> demod;
    std::uint16_t port = 0;
    udp_peer peer;
};

TEST_F(pelp_test, a_remote_switch_answers_interim_then_final_until_any_datagram_comes_back) {
    // The driver holds the switch until the test has the interim answers: one when the switch gets under
    // way, one for the repeat of the request.
    std::promise<void> interims;
    world.driver->during = [&] {
        world.driver->during = nullptr;
        // Repeats the request with the same identifier while its switch is held. It must bring
        // another interim answer and not a second switch, which the single driver call checked
        // below confirms.
        peer.send(request(7, {record(0x01, remote_a, 0x1234, 256000, {remote_b})}), port);
        interims.get_future().wait_for(std::chrono::seconds(60));
    };
    peer.send(request(7, {record(0x01, remote_a, 0x1234, 256000, {remote_b})}), port);
    EXPECT_EQ(peer.receive(60000), reply(7, 0, {}));
    EXPECT_EQ(peer.receive(60000), reply(7, 0, {}));
    interims.set_value();
    // The sender of the final answer is remembered, as the acknowledgement has to go back there.
    sockaddr_in from{};
    const bytes final_answer = peer.receive(60000, &from);
    EXPECT_EQ(final_answer, reply(7, 1, {reply_record(0, 256000, remote_a, 0x1234, {remote_b})}));
    peer.answer(from);

    // The switch: automatic, power computed, the demodulator of the unit at the item's address.
    const auto calls = world.driver->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0].requested.BitRate, 256000);
    // The home power -1000 raised by 192, which matches 256 - 64, the rise of the rate in
    // thousands.
    EXPECT_EQ(calls[0][0].requested.Power, -1000 + 192);
    ASSERT_EQ(calls[0][0].demodulators.size(), 1u);
    EXPECT_EQ(record_of(mod.get())->type, offchannel::OBS_TYPE_AUTOMATIC);
    // The remote record kind, without the caller's identifier.
    EXPECT_TRUE(krx::testing::eventually([&] { return !m_log->events.empty(); }));
    EXPECT_EQ(m_log->events.back().kind, offchannel::remote_switch_event_kind);
    // Answered: sent once; nothing more comes.
    EXPECT_TRUE(peer.receive(600).empty());
    EXPECT_EQ(m_manager->requests()->final_sends(), 1u);

    // An answer nobody acknowledges is sent three times, each send followed by 5 s on the test clock; a
    // revert of the channel.
    krx::platform::test_clock clock;
    const auto listener = m_manager->requests();
    // The first part of the test may already have counted waits, so the loop counts from this
    // value and not from zero.
    const std::uint64_t waits = listener->answer_waits();
    peer.send(request(8, {record(0x00, remote_a, 0x1234, 0, {})}), port);
    EXPECT_EQ(peer.receive(60000), reply(8, 0, {}));
    const bytes expected = reply(8, 1, {reply_record(0, 0, remote_a, 0x1234, {})});
    for (std::uint64_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(peer.receive(60000), expected) << i;
        // The clock may move only once the listener has begun its wait. An advance made earlier
        // would not count towards that wait, and the next answer would never be sent.
        ASSERT_TRUE(krx::testing::eventually([&] { return listener->answer_waits() == waits + i; })) << i;
        // One millisecond short of the five seconds nothing may arrive; the last one then
        // completes 5000 and brings the next answer, or after the third send the end.
        clock.advance(std::chrono::milliseconds(4999));
        EXPECT_TRUE(peer.receive(300).empty()) << i;
        clock.advance(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(peer.receive(600).empty());
    EXPECT_EQ(listener->answer_waits(), waits + 3);
    EXPECT_FALSE(record_of(mod.get())->switched);
}

TEST_F(pelp_test, the_answer_waits_run_on_the_timer_clock_not_the_wall_clock) {
    // An hour between sends: only the test clock can bring the second and third.
    offchannel::pelp::options settings;
    settings.port = 0;
    settings.answer_wait_ms = 3600 * 1000;
    // A listener of its own with a handler that settles the items at once, so no switch runs and
    // no interim answer comes. What remains is the sending of the final answer and the waits
    // between.
    offchannel::pelp::listener hourly(
        [](const offchannel::pelp::requestor_ptr& requestor) {
            requestor->settle([](const offchannel::pelp::request_item&) { return true; });
        },
        settings);
    ASSERT_TRUE(hourly.start());
    krx::platform::test_clock clock;
    peer.send(request(21, {record(0x01, remote_a, 1, 1000, {})}), hourly.bound_port());
    const bytes expected = reply(21, 1, {reply_record(0, 0, remote_a, 1, {})});
    for (std::uint64_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(peer.receive(60000), expected) << i;
        ASSERT_TRUE(krx::testing::eventually([&] { return hourly.answer_waits() == i; })) << i;
        // Moves a whole wait forward in one step. If the waits followed real time, the second
        // answer would not come within the receive's limit of a minute.
        clock.advance(std::chrono::hours(1));
    }
    EXPECT_TRUE(peer.receive(600).empty());
    EXPECT_EQ(hourly.final_sends(), 3u);
    hourly.stop();
}

TEST_F(pelp_test, failed_lookups_are_answered_once_and_bad_datagrams_are_dropped) {
    // No unit at the address: every item failed, status 4, sent once without waiting.
    peer.send(request(9, {record(0x01, no_unit, 5, 128000, {})}), port);
    EXPECT_EQ(peer.receive(60000), reply(9, 4, {reply_record(16, 0, no_unit, 5, {})}));
    const bytes more = peer.receive(600);
    EXPECT_TRUE(more.empty()) << more.size();
    // A lookup that fails fails the whole request, the items that would have worked too.
    peer.send(request(10, {record(0x01, remote_a, 1, 128000, {}), record(0x21, no_unit, 2, 1000, {})}), port);
    EXPECT_EQ(peer.receive(60000),
              reply(10, 4, {reply_record(16, 0, remote_a, 1, {}), reply_record(16, 0, no_unit, 2, {})}));
    // No records: status 1, no records.
    peer.send(request(11, {}), port);
    sockaddr_in from{};
    EXPECT_EQ(peer.receive(60000, &from), reply(11, 1, {}));
    peer.answer(from);

    // Five bytes, another header, records past the end: nothing comes back.
    const std::uint64_t before = m_manager->requests()->dropped();
    bytes truncated = request(12, {record(0x01, remote_a, 1, 1000, {remote_b})});
    // Half of the last address is missing while the record's count still announces it, so reading
    // it would run past the end of the datagram.
    truncated.resize(truncated.size() - 2);
    bytes other_kind = request(13, {});
    // Turns the request into the kind used for answers. The line after next changes the low byte
    // of the version from 2 to 3 in the same way.
    other_kind[1] = 0x81;
    bytes other_version = request(14, {});
    other_version[3] = 3;
    for (const bytes& bad : {bytes{0x00, 0x80, 0x00, 0x02, 0x00}, truncated, other_kind, other_version})
        peer.send(bad, port);
    EXPECT_TRUE(krx::testing::eventually([&] { return m_manager->requests()->dropped() == before + 4; }));
    EXPECT_TRUE(peer.receive(600).empty());
}

TEST(pelp_record_budget, failed_requests_are_logged_within_each_senders_bound_and_the_bound_in_all) {
    offchannel::pelp::options settings;
    settings.records_per_sender = 2;
    settings.records_in_all = 3;
    // Ten minutes, so that no new window can begin while the rows run.
    settings.record_window_ms = 600000;
    offchannel::pelp::record_budget budget(settings);
    const std::uint32_t a = 0x0A000001;
    const std::uint32_t b = 0x0A000002;
    const std::uint32_t c = 0x0A000003;
    // The first sender uses up its two and is refused the third time. b gets the last of the three
    // in all; after that c is refused although it is new, and b although it has one left of its
    // own.
    const struct {
        std::uint32_t sender;
        bool admitted;
    } rows[] = {{a, true}, {a, true}, {a, false}, {b, true}, {a, false}, {c, false}, {b, false}};
    std::uint64_t suppressed = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(budget.admit(row.sender), row.admitted)
            << std::hex << row.sender << " after " << suppressed;
        suppressed += row.admitted ? 0 : 1;
    }
    EXPECT_EQ(budget.suppressed(), suppressed);

    // A new window admits again.
    settings.record_window_ms = 3000;
    offchannel::pelp::record_budget short_windows(settings);
    EXPECT_TRUE(short_windows.admit(a));
    EXPECT_TRUE(short_windows.admit(a));
    EXPECT_FALSE(short_windows.admit(a));
    // Keeps asking until it is admitted. The refused calls in between must not lengthen the
    // window, or this would never succeed.
    EXPECT_TRUE(krx::testing::eventually([&] { return short_windows.admit(a); }));
}

TEST(pelp_listener, new_requests_beyond_the_bounds_in_flight_are_refused_at_once) {
    offchannel::pelp::options settings;
    settings.port = 0;
    settings.most_in_flight_per_sender = 2;
    settings.most_in_flight = 3;
    // The switches never end while the test holds their requestors.
    std::mutex lock;
    std::vector<offchannel::pelp::requestor_ptr> held;
    offchannel::pelp::listener requests(
        [&](const offchannel::pelp::requestor_ptr& taken) {
            std::lock_guard guard(lock);
            held.push_back(taken);
        },
        settings);
    ASSERT_TRUE(requests.start());
    const auto held_count = [&] {
        std::lock_guard guard(lock);
        return held.size();
    };
    // The bound is per address and not per port, so the two senders need two loopback addresses.
    // They come from a block of this process's own.
    const std::uint32_t block = krx::testing::own_loopback_block().network();
    udp_peer first(block + 1);
    udp_peer second(block + 2);
    const bytes item = wire().u8(0x01).u8(3).u32(0).u32(64000).u32(0x0A000101).u32(7).u8(0).data;
    const auto request = [&](std::uint16_t id) {
        return joined(wire().u8(0x00).u8(0x80).u16(2).u16(id).u8(1).data, item);
    };
    // The refused item repeats address and session of the request with result 16 and bit rate 0,
    // inside an answer of status 4.
    const bytes refused_item = wire().u16(16).u32(0).u32(0x0A000101).u32(7).u8(0).data;
    const auto refusal = [&](std::uint16_t id) {
        return joined(wire().u8(0x00).u8(0x81).u16(2).u16(id).u8(4).u8(1).data, refused_item);
    };
    // With two per sender and three in all: the first sender's third is one too many for it, the
    // second sender's first fills the total, and its second is refused although it is within its
    // own bound.
    const struct {
        const char* what;
        udp_peer& from;
        std::uint16_t id;
        bool taken;
    } rows[] = {
        {"first of the first sender", first, 1, true},      {"second of the first sender", first, 2, true},
        {"over the first sender's bound", first, 3, false}, {"first of the second sender", second, 1, true},
        {"over the bound in all", second, 2, false},
    };
    std::size_t taken = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.from.send(request(row.id), requests.bound_port());
        if (row.taken) {
            ++taken;
            // Waits until the request has reached the handler before the next row is sent, so the
            // count in flight is certain when the bound is tested.
            EXPECT_TRUE(krx::testing::eventually([&] { return held_count() == taken; }));
        } else {
            EXPECT_EQ(row.from.receive(60000), refusal(row.id));
        }
    }
    EXPECT_EQ(requests.refused(), 2u);
    // Let go, the requests leave room: a repeat of a refused one is taken up.
    {
        std::lock_guard guard(lock);
        held.clear();
    }
    // Dropping the last references ends the requests, and the listener notices that in its own
    // time. Sending before it has would risk another refusal.
    EXPECT_TRUE(krx::testing::eventually([&] { return requests.requestors() == 0; }));
    // The same identifier that was refused above. It is now treated as new, so a refusal is not
    // remembered against a later try.
    first.send(request(3), requests.bound_port());
    EXPECT_TRUE(krx::testing::eventually([&] { return held_count() == 1; }));
    EXPECT_EQ(requests.refused(), 2u);
    // Stopped before the lock is taken, as the handler needs that lock too. The requestors are
    // then released while the listener still exists; left to the end of the function, they would
    // outlive it.
    requests.stop();
    std::lock_guard guard(lock);
    held.clear();
}

TEST(pelp_listener, stop_closes_the_socket_and_a_taken_port_is_traced) {
    offchannel::pelp::options settings;
    settings.port = 0;
    offchannel::pelp::listener first([](const offchannel::pelp::requestor_ptr&) {}, settings);
    ASSERT_TRUE(first.start());
    // The second listener is given the port that the first holds, so its start has to fail and
    // report false without throwing.
    settings.port = first.bound_port();
    offchannel::pelp::listener second([](const offchannel::pelp::requestor_ptr&) {}, settings);
    EXPECT_FALSE(second.start());
    first.stop();
    EXPECT_EQ(first.bound_port(), 0);
    // The port is free again.
    EXPECT_TRUE(second.start());
    second.stop();
}

TEST_F(manager_test, the_standby_changes_a_record_only_under_the_store_lock) {
    bring_up();
    const auto mod = world.modulator(1);
    ASSERT_EQ(configure(mod.get(), 64000, 0), S_OK);
    const auto record = record_of(mod.get());
    field_bytes update;
    const LONGLONG frequency = 14 * GHz + 3 * MHz;
    update.u8(1).u32(1).text(u"obtest:mod,1").u32(3).u8(0x00).u32(200000);
    update.u32(static_cast<std::uint32_t>(frequency & 0xFFFFFFFF))
        .u32(static_cast<std::uint32_t>(frequency >> 32));
    update.u32(100000).u16(5).u32(0).u8(0x00).u32(0);

    // The update has found its record and asks for its slot; then the store lock is taken here.
    std::atomic<bool> asking{false};
    std::atomic<bool> store_held{false};
    // Called from within the satellite when the update asks for its slot. Holding it there places
    // the test between finding the record and changing it. The store must not be locked by the
    // update at this point, or the test could not take the lock below.
    world.satellite->on_specific = [&] {
        asking = true;
        EXPECT_TRUE(krx::testing::eventually([&] { return store_held.load(); }));
    };
    std::atomic<bool> applied{false};
    // A plain variable suffices: it is written on the other thread and read only after the join.
    HRESULT result = E_FAIL;
    std::thread standby([&] {
        result = m_manager->ApplyRedundantUpdate(static_cast<ULONG>(update.data.size()), update.data.data());
        applied = true;
    });
    ASSERT_TRUE(krx::testing::eventually([&] { return asking.load(); }));
    {
        std::unique_lock held(offchannel::channel_store::instance().mutex());
        // Set only once the lock is really held, so the update goes on into a store that is
        // already locked.
        store_held = true;
        // Time enough for an update that ignored the lock to change the record. The checks that
        // follow run while the lock is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(applied.load()) << "the record changed while the store was locked";
        EXPECT_EQ(record->type, offchannel::OBS_TYPE_NONE);
        EXPECT_FALSE(record->switched);
    }
    standby.join();
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    world.satellite->on_specific = nullptr;
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(record->type, offchannel::OBS_TYPE_SCHEDULED);
    EXPECT_EQ(record->frequency, frequency);
    EXPECT_EQ(text_value(record_key(record->index), u"State-Type"), u"Scheduled");
}

} // namespace
