// The circuit manager in this process with a stand-in server: the registry and stream forms against
// hand-written texts and bytes, the error texts, the status records, and switches through a stand-in
// out-of-band manager with a pool of limited room (set-up, revert, pre-emption, failures), the redundant
// update and its apply, and Unload while a worker waits.
#include "offchannel_fakes.h"

#include <channel_table.h>
#include <service.h>

#include <krx/testing/field_bytes.h>
#include <krx/testing/eventually.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <subnet/subnet.h>
#include <subnet/testing/subnet_notimpl.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Offchannel/testing/offchannel_notimpl.h>
#include <Offchannel/offchannel.h>
#include <subnet/subnet_naming.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using krx::testing::eventually;
using trunkwise::CTrunkwiseService;
using bytes = std::vector<std::uint8_t>;
using krx::testing::field_bytes;

const CLSID CLSID_SubnetService = CLSID_SubnetManager;
const CLSID CLSID_OffchannelService = CLSID_OffchannelManager;
// Parent of the channel keys under HKEY_LOCAL_MACHINE. The tests add a backslash and the signed
// decimal id, so channel -5 is looked for under ...\Trunkwise\-5.
const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Trunkwise";

constexpr ULONG address(int a, int b, int c, int d) {
    return static_cast<ULONG>(a) << 24 | static_cast<ULONG>(b) << 16 | static_cast<ULONG>(c) << 8 |
           static_cast<ULONG>(d);
}

// Gives a memory stream that holds the bytes and stands at its start. TRUE ties the memory block
// to the stream, so the last release frees both. In a call such as Restore(TRUE,
// stream_of(x).get()) the temporary keeps the stream alive until the whole statement has ended.
com_ptr<IStream> stream_of(const bytes& content) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // data() of an empty vector may be null, so nothing is written for it and the stream keeps its
    // length of zero.
    if (!content.empty())
        stream->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    // Writing left the position at the end; without this seek a reader would find no bytes at all.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Returns the bytes from the start up to the current position, not up to the stream's size. It
// therefore has to be called straight after the writer has finished; on a rewound stream it would
// return nothing.
bytes content_of(IStream* stream) {
    LARGE_INTEGER none{};
    ULARGE_INTEGER end{};
    // A move by zero from the current position changes nothing but reports where the stream
    // stands, which here is the number of bytes written.
    stream->Seek(none, STREAM_SEEK_CUR, &end);
    bytes data(end.QuadPart);
    stream->Seek(none, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!data.empty())
        stream->Read(data.data(), static_cast<ULONG>(data.size()), &read);
    return data;
}

std::u16string text_value(const std::u16string& key, const char16_t* name) {
    krx::registry::_key open;
    open.open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ);
    std::u16string value;
    open.query_value(name, value);
    return value;
}

DWORD dword_value(const std::u16string& key, const char16_t* name) {
    krx::registry::_key open;
    open.open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ);
    DWORD value = 0;
    open.query_value(name, value);
    return value;
}

// Any failure to open counts as absent, not only a missing key. The probe handle is closed again,
// so the check leaves nothing open that could disturb a later deletion of the key.
bool key_exists(const std::u16string& key) {
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return false;
    RegCloseKey(probe);
    return true;
}

// The server's site, safe for the workers' redundant updates.
class locked_site : public fake_site {
public:
    // Copies the bytes during the call, since the buffer belongs to the caller. The workers call
    // this on their own threads while a test reads, hence the lock.
    HRESULT SendRedundantUpdate(ULONG cb, BYTE* pb) override {
        std::lock_guard guard(lock);
        sent.emplace_back(pb, pb + cb);
        return S_OK;
    }
    // Returns a copy made under the lock, so a test can index into it while workers go on adding
    // updates.
    std::vector<bytes> updates_sent() {
        std::lock_guard guard(lock);
        return sent;
    }
    std::mutex lock;
    std::vector<bytes> sent;
};

// The event log: each record's kind, payload, source and whether a SID came.
class locked_log : public CComObjectRootEx<CComMultiThreadModel>, public IEventLog {
public:
    BEGIN_COM_MAP(locked_log)
    COM_INTERFACE_ENTRY(IEventLog)
    END_COM_MAP()

    struct record {
        std::uint32_t code;
        std::u16string text;
        std::u16string source;
    };

    // Takes the payload apart: four bytes of code, low byte first, then the text as 16-bit units,
    // also low byte first, with no length and no terminator. The bytes 05 00 00 00 41 00 give code
    // 5 and the text "A". The expectations report a malformed record but do not stop the call.
    HRESULT LogEvent(REFGUID kind, ULONG size, BYTE* data, LPWSTR source, IMoniker*, SID*) override {
        EXPECT_TRUE(IsEqualGUID(kind, trunkwise::status_event_kind));
        EXPECT_GE(size, 4u);
        EXPECT_EQ(size % 2, 0u);
        record r;
        r.code = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
        // Testing i + 1 keeps the loop from reading past the end if the size is odd; half a unit
        // at the end is dropped.
        for (ULONG i = 4; i + 1 < size; i += 2)
            r.text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
        r.source = source ? source : u"";
        std::lock_guard guard(lock);
        records.push_back(r);
        return S_OK;
    }
    // Hands out the records and leaves the log empty, so has() finds nothing logged before this
    // call. Tests that need both call has() first.
    std::vector<record> taken() {
        std::lock_guard guard(lock);
        return std::exchange(records, {});
    }
    // Looks for a record with exactly this code and text, at any place in the log. A worker may
    // write its record after the channel's status has changed, so tests wrap this in eventually
    // for texts that come from a switch.
    bool has(std::uint32_t code, const std::u16string& text) {
        std::lock_guard guard(lock);
        for (const record& r : records)
            if (r.code == code && r.text == text)
                return true;
        return false;
    }

    std::mutex lock;
    std::vector<record> records;
};

// An enumerator over at most one object, which is all a fake unit has to offer for each direction.
class single_enum : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IEnumUnknown> {
public:
    BEGIN_COM_MAP(single_enum)
    COM_INTERFACE_ENTRY(IEnumUnknown)
    END_COM_MAP()
    HRESULT Next(ULONG celt, IUnknown** items, ULONG* fetched) override {
        // Follows the COM rule that S_OK means the full number was delivered. Asked for one item,
        // it answers S_OK the first time and S_FALSE with a count of zero the second time; asked
        // for two, it delivers one and answers S_FALSE. A null item behaves like an empty list.
        ULONG n = 0;
        if (celt > 0 && item && !done) {
            items[0] = item.get();
            // The caller owns the reference it receives; the enumerator keeps its own in item.
            item->AddRef();
            n = 1;
            done = true;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        done = false;
        return S_OK;
    }
    com_ptr<IUnknown> item;
    bool done = false;
};

// A modem unit with one modulator and one demodulator.
class fake_unit : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IKwsUnit> {
public:
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY(IKwsUnit)
    END_COM_MAP()
    HRESULT EnumModulators(IEnumUnknown** items) override { return make(modulator, items); }
    HRESULT EnumDemodulators(IEnumUnknown** items) override { return make(demodulator, items); }

    com_ptr<IUnknown> modulator;
    com_ptr<IUnknown> demodulator;

private:
    // Builds a new enumerator for every call, so the done flag of one caller cannot hide the item
    // from the next.
    static HRESULT make(const com_ptr<IUnknown>& item, IEnumUnknown** items) {
        auto e = make_object<single_enum>();
        e->item = item;
        *items = e.get();
        // The local pointer gives up its reference on return; this second one belongs to the
        // caller and keeps the enumerator alive.
        e->AddRef();
        return S_OK;
    }
};

class fake_subnets : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<ISubnetManager> {
public:
    BEGIN_COM_MAP(fake_subnets)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT ReadData(MANAGERDATA*) override { return S_OK; }
    HRESULT WriteData(MANAGERDATA*) override { return S_OK; }
    HRESULT FindNode(ULONG node, REFIID iid, void** object) override {
        *object = nullptr;
        auto at = units.find(node);
        if (at == units.end())
            return S_OK; // a node without a unit: nothing comes back
        return at->second->QueryInterface(iid, object);
    }
    HRESULT Populate() override { return S_OK; }

    // Keyed by the packed form that address() makes. The fixture's add_unit fills it before the
    // service exists.
    std::map<ULONG, com_ptr<fake_unit>> units;
};

// One switch request as the manager got it.
struct seen_request {
    // The count as sent, even if it is above two; the arrays below keep just the first two items.
    ULONG count = 0;
    LONG type[2]{};
    LONG flags[2]{};
    INT bit_rate[2]{};
    // Plain pointers used for identity checks, with no reference held. The fixture's maps keep the
    // modulators and demodulators alive, so the addresses stay comparable after the switch.
    IKwsModulator* modulator[2]{};
    UINT demodulators[2]{};
    IKwsDemodulator* demodulator[2]{};
};

// The out-of-band manager over a pool of room circuits: a set-up beyond it answers 0x80041001.
class fake_offchannel : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IOffchannelManager> {
public:
    BEGIN_COM_MAP(fake_offchannel)
    COM_INTERFACE_ENTRY(IOffchannelManager)
    END_COM_MAP()
    HRESULT IsManaged(IKwsModulator*) override { return S_OK; }
    // Plays one switch in a fixed order: record it, hold it if asked, fail it if asked, and only
    // then change the pool. Held, failed and refused requests thus all show up in seen(). Bit 0 of
    // the first item's flags tells the direction: 7 is a set-up, 6 a revert.
    HRESULT ExecuteSwitch(OBS_CHANNEL_ARRAY* request) override {
        seen_request seen;
        seen.count = request->Count;
        // The bound of two matches the arrays in seen_request; a longer request is cut here and
        // can be noticed by its count.
        for (ULONG i = 0; i < request->Count && i < 2; ++i) {
            const OBS_CHANNEL& item = request->Items[i];
            seen.type[i] = item.Type;
            seen.flags[i] = item.Flags;
            seen.bit_rate[i] = item.Settings.BitRate;
            seen.modulator[i] = item.Modulator;
            seen.demodulators[i] = item.Demodulators.Count;
            seen.demodulator[i] = item.Demodulators.Count ? item.Demodulators.Items[0] : nullptr;
        }
        std::unique_lock guard(lock);
        requests.push_back(seen);
        const bool setup = (seen.flags[0] & 1) != 0;
        // Waiting gives the lock back, so the test can read held and seen() and other requests can
        // pass while this worker is stopped. The predicate makes a stray wake-up go back to
        // waiting.
        if (setup && hold_setups) {
            ++held;
            changed.notify_all();
            changed.wait(guard, [&] { return !hold_setups; });
        }
        if (!setup && hold_reverts) {
            ++held;
            changed.notify_all();
            changed.wait(guard, [&] { return !hold_reverts; });
        }
        // A failure returns before the pool is touched: a circuit whose revert failed stays on air
        // and keeps using its room.
        if (!setup && fail_reverts)
            return E_FAIL;
        if (setup && fail_with)
            return fail_with;
        // Room is counted in circuits, each known by its first modulator. With room at 1 and
        // circuit 1 on air, a set-up of circuit 2 finds 1 >= 1 and is refused; once circuit 1 is
        // reverted the size is 0 and the same set-up fits.
        if (setup) {
            if (on_air.size() >= room)
                return static_cast<HRESULT>(0x80041001);
            on_air.insert(seen.modulator[0]);
        } else {
            // Erasing a modulator that is not in the set does nothing, so a revert also succeeds
            // for a circuit that became active through a peer's update and never passed through
            // this pool.
            on_air.erase(seen.modulator[0]);
        }
        return S_OK;
    }

    std::vector<seen_request> seen() {
        std::lock_guard guard(lock);
        return requests;
    }
    // Ends both kinds of hold, whatever the name says, and wakes every waiting worker. Calling it
    // with nothing held is harmless, which lets TearDown call it every time.
    void release_reverts() {
        std::lock_guard guard(lock);
        hold_reverts = false;
        hold_setups = false;
        changed.notify_all();
    }

    // Guards the fields below while workers run. Tests take it to change a hold or failure flag
    // between switches; room is set without it because that happens before any switch is
    // requested.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<seen_request> requests;
    // The circuits on air, each entered under the modulator of its request's first item.
    std::set<IKwsModulator*> on_air;
    // Far more than the four circuits the fixture has units for, so the pool is never full unless
    // a test lowers this.
    std::size_t room = 100;
    bool hold_reverts = false;
    bool hold_setups = false;
    // Counts the requests that were ever held and is not lowered on release. Tests wait for 1 to
    // know that a worker has arrived inside ExecuteSwitch.
    int held = 0;
    bool fail_reverts = false;
    HRESULT fail_with = S_OK;
};

struct sink_event {
    // Tells the events apart: 3 for created, 4 for updated, 5 for deleted.
    int slot;
    LONG id;
    LONG status;
    std::u16string name;
};

class channel_sink : public CComObjectRootEx<CComMultiThreadModel>, public ITrunkwiseServiceEvents {
public:
    BEGIN_COM_MAP(channel_sink)
    COM_INTERFACE_ENTRY(ITrunkwiseServiceEvents)
    END_COM_MAP()
    HRESULT ChannelCreated(TRUNKWISE_CHANNEL* c) override { return note(3, c->Id, c->Status, c->Name); }
    HRESULT ChannelUpdated(TRUNKWISE_CHANNEL* c) override { return note(4, c->Id, c->Status, c->Name); }
    // A deletion brings just the id, so status is stored as 0 and the name as empty.
    HRESULT ChannelDeleted(LONG id) override { return note(5, id, 0, nullptr); }

    // Copies the name while the call lasts, because the event's record belongs to the caller. A
    // null name is kept as an empty text.
    HRESULT note(int slot, LONG id, LONG status, const WCHAR* name) {
        std::lock_guard guard(lock);
        events.push_back({slot, id, status, name ? name : u""});
        return answer;
    }
    std::vector<sink_event> seen() {
        std::lock_guard guard(lock);
        return events;
    }
    // Ignores the status for slot 5, since a deletion carries none. It works on the copy from
    // seen() and takes no lock itself: the mutex is not recursive, and locking it here as well
    // would hang.
    bool saw(int slot, LONG id, LONG status) {
        for (const sink_event& e : seen())
            if (e.slot == slot && e.id == id && (slot == 5 || e.status == status))
                return true;
        return false;
    }

    std::mutex lock;
    std::vector<sink_event> events;
    HRESULT answer = S_OK;
};

// Builds the input for the service. Name merely borrows the caller's literal, so these records
// must not go through CoTaskMemFree, unlike the ones the service returns. Status stays zero from
// the initialisation.
TRUNKWISE_CHANNEL record(LONG id, const WCHAR* name, ULONG hub, ULONG remote, LONG bit_rate, LONG priority,
                         LONG group) {
    TRUNKWISE_CHANNEL r{};
    r.Id = id;
    r.Name = const_cast<WCHAR*>(name);
    r.HubModem = static_cast<LONG>(hub);
    r.RemoteModem = static_cast<LONG>(remote);
    r.BitRate = bit_rate;
    r.Priority = priority;
    r.Group = group;
    return r;
}

class service_test : public ::testing::Test {
protected:
    // Gives each test an empty channel table and a new service that has not been initialised yet.
    // The services are registered with the provider, and the provider with the site, before
    // bring_up hands the site to the service. It can run more than once in a test, provided
    // TearDown came before it.
    void SetUp() override {
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // Removes the channel keys of an earlier test; otherwise Load would bring those channels
        // back.
        system.delete_key(u"Trunkwise", false);
        m_provider->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(m_log.get()));
        m_provider->add(CLSID_SubnetService, static_cast<ISubnetManager*>(m_subnets.get()));
        m_provider->add(CLSID_OffchannelService, static_cast<IOffchannelManager*>(m_offchannel.get()));
        m_site->object_service = static_cast<IServiceProvider*>(m_provider.get());
        m_service = make_object<CTrunkwiseService>();
        // Units at the hub (10.0.0.1..4) and the remotes (10.1.0.1..4).
        for (unsigned n = 1; n <= 4; ++n) {
            // Hub unit n gets the even number 2n and remote unit n the odd number 2n + 1. Circuit
            // 1 thus uses 2 and 3, and circuit 4 uses 8 and 9; the tests look up modulators and
            // demodulators by these numbers.
            add_unit(address(10, 0, 0, static_cast<int>(n)), 2 * n);
            add_unit(address(10, 1, 0, static_cast<int>(n)), 2 * n + 1);
        }
    }
    void TearDown() override {
        // Has to come first: a worker still held inside the fake manager would never end, and
        // Unload would be refused for as long as it was polled.
        m_offchannel->release_reverts();
        if (m_service) {
            // Without a site Unload is refused at once; else it waits for the workers to end.
            eventually([&] {
                const HRESULT hr = m_service->Unload();
                return hr == S_OK || hr == E_UNEXPECTED;
            });
            m_service->Unbind();
            m_service->Terminate();
        }
        krx::log::detach();
    }

    // Puts the same objects into the unit and into the fixture's maps, so a test can compare the
    // pointers in a recorded request with the ones it expects. A second call for the same number
    // or address replaces the earlier entry.
    void add_unit(ULONG at, unsigned number) {
        auto unit = make_object<fake_unit>();
        modulators[number] = world.modulator(number);
        demodulators[number] = world.demodulator(number);
        unit->modulator = com_ptr<IUnknown>(static_cast<IKwsModulator*>(modulators[number].get()));
        unit->demodulator = com_ptr<IUnknown>(static_cast<IKwsDemodulator*>(demodulators[number].get()));
        m_subnets->units[at] = unit;
    }

    // Takes the service through Initialize, Load and Bind in that order and then connects the
    // sink. With bind set to false the Bind step is left out, for the test of a service that was
    // never bound. The sink comes last, so it sees what happens after loading.
    void bring_up(bool bind = true) {
        ASSERT_EQ(m_service->Initialize(m_site.get()), S_OK);
        ASSERT_EQ(m_service->Load(), S_OK);
        if (bind) {
            ASSERT_EQ(m_service->Bind(nullptr), S_OK);
        }
        com_ptr<IConnectionPointContainer> container;
        ASSERT_EQ(m_service->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(IID_ITrunkwiseServiceEvents, m_point.put()), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<ITrunkwiseServiceEvents*>(m_sink.get()), &m_cookie), S_OK);
    }

    // Passes a record that lives only for this call and returns the result unchecked, so the same
    // helper serves the tests that expect a refusal.
    HRESULT create(LONG id, ULONG hub, ULONG remote, LONG bit_rate, LONG priority, LONG group,
                   const WCHAR* name = u"circuit") {
        TRUNKWISE_CHANNEL r = record(id, name, hub, remote, bit_rate, priority, group);
        return m_service->CreateChannel(&r);
    }
    // Circuit n between hub unit n and remote unit n.
    HRESULT create_circuit(LONG id, int n, LONG bit_rate, LONG priority, LONG group) {
        return create(id, address(10, 0, 0, n), address(10, 1, 0, n), bit_rate, priority, group);
    }

    // Answers -1 when the channel cannot be read, so waiting for a status does not end on a
    // missing channel. GetChannel allocates the name for its caller; it is freed here because
    // settles calls this again and again.
    LONG status(LONG id) {
        TRUNKWISE_CHANNEL r{};
        if (FAILED(m_service->GetChannel(id, &r)))
            return -1;
        CoTaskMemFree(r.Name);
        return r.Status;
    }
    // Polls the present status, so a state that lasts only a moment can slip between two looks.
    // Tests that care about passing states such as busy ask the sink or hold the switch.
    bool settles(LONG id, LONG wanted) {
        return eventually([&] { return status(id) == wanted; });
    }

    // The failing call is written as the argument, so nothing else runs between it and the reading
    // of its error text.
    std::u16string failure_of(HRESULT hr) {
        EXPECT_TRUE(FAILED(hr));
        return error_description();
    }

    offchannel_test::fakes world;
    std::map<unsigned, com_ptr<offchannel_test::fake_modulator>> modulators;
    std::map<unsigned, com_ptr<offchannel_test::fake_demodulator>> demodulators;
    com_ptr<locked_site> m_site = make_object<locked_site>();
    com_ptr<fake_object_service> m_provider = make_object<fake_object_service>();
    com_ptr<locked_log> m_log = make_object<locked_log>();
    com_ptr<fake_subnets> m_subnets = make_object<fake_subnets>();
    com_ptr<fake_offchannel> m_offchannel = make_object<fake_offchannel>();
    com_ptr<channel_sink> m_sink = make_object<channel_sink>();
    com_ptr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    // Declared last and so destroyed first, while the fakes it was given still exist.
    com_ptr<CTrunkwiseService> m_service;
};

// Checks the stored form value by value, then loads it with a second instance. Negative and zero
// ids and a null name are the edge cases here.
TEST_F(service_test, a_channel_is_kept_under_its_signed_decimal_id_and_loads_back_idle) {
    bring_up();
    ASSERT_EQ(create(-5, address(10, 0, 0, 1), address(192, 168, 2, 30), 64000, 3, 1, u"north"), S_OK);
    ASSERT_EQ(create(0, address(10, 0, 0, 2), address(10, 1, 0, 2), 128000, 4, 2, nullptr), S_OK);
    const std::u16string key = module_key + u"\\-5";
    // The id is stored as a DWORD, so -5 reads back as 0xFFFFFFFB, while the key's name keeps the
    // sign.
    EXPECT_EQ(dword_value(key, u"Id"), 0xFFFFFFFBu);
    EXPECT_EQ(text_value(key, u"Name"), u"north");
    EXPECT_EQ(dword_value(key, u"BitRate"), 64000u);
    EXPECT_EQ(dword_value(key, u"Priority"), 3u);
    EXPECT_EQ(dword_value(key, u"Group"), 1u);
    EXPECT_EQ(text_value(key, u"HubModem"), u"10.0.0.1");
    EXPECT_EQ(text_value(key, u"RemoteModem"), u"192.168.2.30");
    EXPECT_EQ(text_value(module_key + u"\\0", u"Name"), u"");
    // The event may arrive after CreateChannel has returned, so a first look that finds nothing is
    // followed by polling.
    EXPECT_TRUE(m_sink->saw(3, -5, TRUNKWISE_STATUS_IDLE) ||
                eventually([&] { return m_sink->saw(3, -5, 1); }));

    // A set-up, then a new instance over the same registry: every channel idle, in key order.
    ASSERT_EQ(m_service->SetupChannel(0), S_OK);
    ASSERT_TRUE(settles(0, TRUNKWISE_STATUS_ACTIVE));
    auto second = make_object<CTrunkwiseService>();
    ASSERT_EQ(second->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(second->Load(), S_OK);
    TRUNKWISE_CHANNEL_ARRAY all{};
    ASSERT_EQ(second->GetChannels(&all), S_OK);
    ASSERT_EQ(all.Count, 2u);
    // Collected in a set, so the check holds whatever order the array has.
    std::set<LONG> ids;
    for (UINT i = 0; i < all.Count; ++i) {
        ids.insert(all.Items[i].Id);
        EXPECT_EQ(all.Items[i].Status, TRUNKWISE_STATUS_IDLE);
        // The names and the array are separate allocations that belong to the caller. The names go
        // first, since the array holds the pointers to them.
        CoTaskMemFree(all.Items[i].Name);
    }
    CoTaskMemFree(all.Items);
    EXPECT_EQ(ids, (std::set<LONG>{-5, 0}));
    EXPECT_EQ(second->Unload(), S_OK);
    second->Terminate();
}

// Writes a good key, damages one value and expects Load to fail with the exact text. A row with a
// null text deletes the value instead of overwriting it. The address "10.0.0" ends after its third
// number, where the parser still wants a dot.
TEST_F(service_test, a_damaged_key_fails_the_load_with_the_parse_and_registry_texts) {
    struct row {
        const char16_t* value;
        const char16_t* text;
        std::u16string expected;
    } rows[] = {
        {u"HubModem", u"10.0.0", u"Expected a char with a value of '.'."},
        {u"Name", nullptr, u"Could not query value 'Name', because it was not found."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.value, r.value + std::char_traits<char16_t>::length(r.value)));
        // Each row starts without keys, so the damage done by the row before cannot be the cause
        // of this failure.
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.delete_key(u"Trunkwise", false);
        auto service = make_object<CTrunkwiseService>();
        ASSERT_EQ(service->Initialize(m_site.get()), S_OK);
        // Written through the table's own writer, so the key is complete and the value changed
        // below is its only defect.
        trunkwise::channel_entry entry;
        entry.id = 4;
        entry.name = u"x";
        trunkwise::channel_table::write_key(entry);
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, (module_key + u"\\4").c_str(), KEY_ALL_ACCESS);
        if (r.text)
            key.set_string(r.value, r.text);
        else
            key.delete_value(r.value, true);
        EXPECT_EQ(failure_of(service->Load()), r.expected);
        service->Terminate();
    }
}

// Runs the refusals against a table of two idle channels, then checks the table, the registry and
// the log. The texts are compared letter for letter, including their uneven wording.
TEST_F(service_test, table_operations_refuse_bad_input_with_their_texts_and_change_nothing) {
    bring_up();
    ASSERT_EQ(create_circuit(7, 1, 64000, 5, 1), S_OK);
    ASSERT_EQ(create_circuit(8, 2, 64000, 5, 1), S_OK);
    // Carries id 8 on purpose. Sent to channel 7 it is an attempt to change the id; sent to 99 it
    // is wrong in both ways, and the expected text shows that the missing channel is reported
    // first.
    TRUNKWISE_CHANNEL other = record(8, u"renamed", 1, 2, 1, 1, 1);
    TRUNKWISE_CHANNEL got{};
    struct row {
        const char* what;
        std::function<HRESULT()> call;
        std::u16string text;
    } rows[] = {
        {"duplicate", [&] { return create_circuit(7, 3, 1, 1, 1); },
         u"A channel with this id already exists!"},
        {"delete unknown", [&] { return m_service->DeleteChannel(99); },
         u"A channel with the this id does not exist!"},
        {"get unknown", [&] { return m_service->GetChannel(99, &got); },
         u"A channel with the this id does not exist!"},
        {"modify unknown", [&] { return m_service->ModifyChannel(99, &other); },
         u"A channel with this id does not exist!"},
        {"id change", [&] { return m_service->ModifyChannel(7, &other); }, u"Cannot change channel id!"},
        {"setup unknown", [&] { return m_service->SetupChannel(99); },
         u"A channel with this id does not exist!"},
        {"revert unknown", [&] { return m_service->RevertChannel(99); },
         u"A channel with this id does not exist!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(failure_of(r.call()), r.text);
    }
    // Both channels are still there in the order of their creation, and channel 8 has not become
    // "renamed".
    TRUNKWISE_CHANNEL_ARRAY all{};
    ASSERT_EQ(m_service->GetChannels(&all), S_OK);
    ASSERT_EQ(all.Count, 2u);
    EXPECT_EQ(all.Items[0].Id, 7);
    EXPECT_EQ(std::u16string(all.Items[1].Name), u"circuit");
    for (UINT i = 0; i < all.Count; ++i)
        CoTaskMemFree(all.Items[i].Name);
    CoTaskMemFree(all.Items);

    // Active channels are neither changed nor deleted.
    ASSERT_EQ(m_service->SetupChannel(7), S_OK);
    ASSERT_TRUE(settles(7, TRUNKWISE_STATUS_ACTIVE));
    // The id matches this time, so the channel being active is the only reason left to refuse.
    TRUNKWISE_CHANNEL same = record(7, u"x", 1, 2, 1, 1, 1);
    EXPECT_EQ(failure_of(m_service->ModifyChannel(7, &same)), u"Cannot modify a channel that not idle");
    EXPECT_EQ(failure_of(m_service->DeleteChannel(7)), u"Cannot delete an entry that is not idle!");
    EXPECT_EQ(text_value(module_key + u"\\7", u"Name"), u"circuit");

    // Status records: code 5 for table changes and their failures, 6 for requests, source Trunkwise.
    EXPECT_TRUE(m_log->has(5, u"Created entry with the id of '7'"));
    EXPECT_TRUE(
        m_log->has(5, u"Creation of entry with the id of '7' failed with 'A channel with this id already "
                      u"exists!'"));
    EXPECT_TRUE(
        m_log->has(5, u"Deletion of entry with the id of '99' failed with 'A channel with the this id does "
                      u"not exist!'"));
    EXPECT_TRUE(m_log->has(6, u"Requested a setup on entry with the id of '7'"));
    EXPECT_TRUE(
        m_log->has(6, u"A revert requested for the entry with the id of '99' failed with 'A channel with "
                      u"this id does not exist!'"));
    // Comes after the has() checks because taken() empties the log.
    for (const auto& r : m_log->taken())
        EXPECT_EQ(r.source, u"Trunkwise");
}

TEST_F(service_test, modify_and_delete_fire_their_events_and_keep_table_and_registry_agreeing) {
    bring_up();
    ASSERT_EQ(create_circuit(3, 1, 64000, 5, 1), S_OK);
    // Changes every field but the id. The null name must replace "circuit" with an empty text
    // rather than leave the old one standing.
    TRUNKWISE_CHANNEL changed = record(3, nullptr, address(10, 0, 0, 2), address(10, 1, 0, 2), 32000, 6, 2);
    ASSERT_EQ(m_service->ModifyChannel(3, &changed), S_OK);
    EXPECT_EQ(text_value(module_key + u"\\3", u"HubModem"), u"10.0.0.2");
    EXPECT_EQ(text_value(module_key + u"\\3", u"Name"), u"");
    EXPECT_EQ(dword_value(module_key + u"\\3", u"Group"), 2u);
    ASSERT_EQ(m_service->DeleteChannel(3), S_OK);
    EXPECT_FALSE(key_exists(module_key + u"\\3"));
    // Events may arrive after the calls have returned, so both are polled for together. The update
    // reports idle, as a modification does not start a switch.
    ASSERT_TRUE(eventually([&] { return m_sink->saw(4, 3, TRUNKWISE_STATUS_IDLE) && m_sink->saw(5, 3, 0); }));
    EXPECT_TRUE(m_log->has(5, u"Modified entry with the id of '3'"));
    EXPECT_TRUE(m_log->has(5, u"Deleted entry with the id of '3'"));
}

// Compares both backup forms with bytes written by hand, then restores each form after an unload
// and checks the states that come back.
TEST_F(service_test, the_backup_stream_has_the_hand_written_layout_and_restores_the_states) {
    bring_up();
    ASSERT_EQ(create(-2, address(10, 0, 0, 1), address(10, 1, 0, 1), 64000, 9, 1, u"ab"), S_OK);
    ASSERT_EQ(create(6, address(10, 0, 0, 2), address(10, 1, 0, 2), 128000, 5, 1, u""), S_OK);
    ASSERT_EQ(m_service->SetupChannel(6), S_OK);
    ASSERT_TRUE(settles(6, TRUNKWISE_STATUS_ACTIVE));
    // The layout is a count, then for each channel the id, the name with a 16-bit length before
    // it, hub, remote, bit rate, priority and group. The id -2 appears as 0xFFFFFFFE. Channel 6 is
    // active at this point, and the plain form says nothing about it.
    const bytes plain = field_bytes{}
                            .u32(2)
                            .u32(0xFFFFFFFE)
                            .text(u"ab")
                            .u32(address(10, 0, 0, 1))
                            .u32(address(10, 1, 0, 1))
                            .u32(64000)
                            .u32(9)
                            .u32(1)
                            .u32(6)
                            .text(u"")
                            .u32(address(10, 0, 0, 2))
                            .u32(address(10, 1, 0, 2))
                            .u32(128000)
                            .u32(5)
                            .u32(1)
                            .data;
    com_ptr<IStream> stream = stream_of({});
    ASSERT_EQ(m_service->Backup(FALSE, stream.get()), S_OK);
    EXPECT_EQ(content_of(stream.get()), plain);

    bytes with_state = plain;
    // The state byte follows each entry. For the first it lands at offset 34: count 4, id 4, name
    // length 2, "ab" 4 and five numbers of 4 bytes each. 0xFF is idle; the 0x00 appended for
    // channel 6 is active.
    with_state.insert(with_state.begin() + 4 + 4 + 2 + 4 + 20, 0xFF);
    with_state.push_back(0x00);
    stream = stream_of({});
    ASSERT_EQ(m_service->Backup(TRUE, stream.get()), S_OK);
    EXPECT_EQ(content_of(stream.get()), with_state);

    // Into an unloaded module: the system form keeps the active one (any byte but 0x00 is idle).
    ASSERT_EQ(m_service->RevertChannel(6), S_OK);
    ASSERT_TRUE(settles(6, TRUNKWISE_STATUS_IDLE));
    // Polled because the worker may still be finishing when the status already reads idle, and
    // Unload is refused until it has ended.
    ASSERT_TRUE(eventually([&] { return m_service->Unload() == S_OK; }));
    // Replaces the 0xFF written above at the same offset, to check that idle does not depend on
    // that one value.
    with_state[4 + 4 + 2 + 4 + 20] = 0x7F;
    ASSERT_EQ(m_service->Restore(TRUE, stream_of(with_state).get()), S_OK);
    EXPECT_EQ(status(-2), TRUNKWISE_STATUS_IDLE);
    EXPECT_EQ(status(6), TRUNKWISE_STATUS_ACTIVE);
    ASSERT_EQ(m_service->Unload(), S_OK);
    ASSERT_EQ(m_service->Restore(FALSE, stream_of(plain).get()), S_OK);
    EXPECT_EQ(status(6), TRUNKWISE_STATUS_IDLE);
}

// Each stream ends too early at a different place, and every time the table must stay empty. That
// also keeps the rows independent of each other.
TEST_F(service_test, a_damaged_stream_fails_the_restore_and_adds_nothing) {
    bring_up();
    // A complete entry in the plain form. Read with states it lacks its last byte, so the same
    // bytes fail in the loop and succeed after it.
    const bytes one = field_bytes{}.u32(1).u32(4).text(u"n").u32(1).u32(2).u32(3).u32(4).u32(5).data;
    struct row {
        const char* what;
        // The first row promises 4294967295 entries and holds part of one, so the end of the data
        // has to stop the reader, not the count. The second announces a name of 200 units and
        // supplies one.
        bytes data;
    } rows[] = {
        {"count larger than the entries", field_bytes{}.u32(0xFFFFFFFF).u32(4).text(u"n").u32(1).data},
        {"cut in the name", field_bytes{}.u32(1).u32(4).u16(200).u16('a').data},
        {"state byte missing", one},
        {"empty", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(m_service->Restore(TRUE, stream_of(r.data).get()), STG_E_INCOMPLETE);
        TRUNKWISE_CHANNEL_ARRAY all{};
        ASSERT_EQ(m_service->GetChannels(&all), S_OK);
        EXPECT_EQ(all.Count, 0u);
    }
    ASSERT_EQ(m_service->Restore(FALSE, stream_of(one).get()), S_OK);
    EXPECT_EQ(status(4), TRUNKWISE_STATUS_IDLE);
}

// Follows one circuit through a set-up and a revert and checks what reached the manager, the peer
// and the sink. The repeated calls succeed without a new request, which the count of two confirms.
TEST_F(service_test, a_set_up_sends_two_crossed_carriers_and_a_revert_brings_them_home) {
    bring_up();
    ASSERT_EQ(create_circuit(12, 1, 64000, 5, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(12), S_OK);
    ASSERT_TRUE(settles(12, TRUNKWISE_STATUS_ACTIVE));
    ASSERT_EQ(m_service->SetupChannel(12), S_OK); // already active: nothing queued
    ASSERT_EQ(m_service->RevertChannel(12), S_OK);
    ASSERT_TRUE(settles(12, TRUNKWISE_STATUS_IDLE));
    ASSERT_EQ(m_service->RevertChannel(12), S_OK);

    const auto requests = m_offchannel->seen();
    ASSERT_EQ(requests.size(), 2u);
    const auto& hub = modulators[2];
    const auto& remote = modulators[3];
    // Request 0 is the set-up and request 1 the revert. They differ only in bit 0 of the flags, 7
    // against 6; carriers, bit rate and pairing are the same.
    for (std::size_t i = 0; i < 2; ++i) {
        const seen_request& r = requests[i];
        EXPECT_EQ(r.count, 2u);
        for (int item = 0; item < 2; ++item) {
            EXPECT_EQ(r.type[item], 2);
            EXPECT_EQ(r.flags[item], i == 0 ? 7 : 6);
            EXPECT_EQ(r.bit_rate[item], 64000);
            EXPECT_EQ(r.demodulators[item], 1u);
        }
        // The carriers cross: the hub's modulator 2 is received by the remote's demodulator 3, and
        // the remote's modulator 3 by the hub's demodulator 2.
        EXPECT_EQ(r.modulator[0], static_cast<IKwsModulator*>(hub.get()));
        EXPECT_EQ(r.demodulator[0], static_cast<IKwsDemodulator*>(demodulators[3].get()));
        EXPECT_EQ(r.modulator[1], static_cast<IKwsModulator*>(remote.get()));
        EXPECT_EQ(r.demodulator[1], static_cast<IKwsDemodulator*>(demodulators[2].get()));
    }
    ASSERT_TRUE(eventually([&] { return m_site->updates_sent().size() == 2; }));
    // An update is the id in four bytes, low byte first, and one state byte as in the backup
    // stream: 0x00 for active, 0xFF for idle. Channel 12 thus sends 0C 00 00 00 00 after its
    // set-up.
    EXPECT_EQ(m_site->updates_sent()[0], (bytes{12, 0, 0, 0, 0x00}));
    EXPECT_EQ(m_site->updates_sent()[1], (bytes{12, 0, 0, 0, 0xFF}));
    // Creation is reported under slot 3, so an idle event under slot 4 can only come from the
    // revert. Once it is in, the busy and active events before it are expected without polling.
    ASSERT_TRUE(eventually([&] { return m_sink->saw(4, 12, TRUNKWISE_STATUS_IDLE); }));
    EXPECT_TRUE(m_sink->saw(4, 12, TRUNKWISE_STATUS_BUSY));
    EXPECT_TRUE(m_sink->saw(4, 12, TRUNKWISE_STATUS_ACTIVE));
}

TEST_F(service_test, during_a_set_up_a_revert_is_queued_behind_it_and_a_second_set_up_ignored) {
    bring_up();
    ASSERT_EQ(create_circuit(4, 1, 64000, 5, 1), S_OK);
    {
        // Set before the set-up is requested, so the worker cannot get past the manager before the
        // test looks.
        std::lock_guard guard(m_offchannel->lock);
        m_offchannel->hold_setups = true;
    }
    ASSERT_EQ(m_service->SetupChannel(4), S_OK);
    // Once held is 1 the worker is inside ExecuteSwitch and stays there, so the busy status below
    // is certain and not a matter of timing.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(m_offchannel->lock);
        return m_offchannel->held == 1;
    }));
    EXPECT_EQ(status(4), TRUNKWISE_STATUS_BUSY);
    ASSERT_EQ(m_service->RevertChannel(4), S_OK);
    // Accepted but without effect. Were it queued behind the revert, a third request would follow
    // and the channel would end active instead of idle.
    ASSERT_EQ(m_service->SetupChannel(4), S_OK);
    m_offchannel->release_reverts();
    ASSERT_TRUE(eventually([&] { return m_offchannel->seen().size() == 2; }));
    ASSERT_TRUE(settles(4, TRUNKWISE_STATUS_IDLE));
    const auto requests = m_offchannel->seen();
    EXPECT_EQ(requests[0].flags[0], 7);
    EXPECT_EQ(requests[1].flags[0], 6);
}

TEST_F(service_test, failed_switches_keep_the_old_state_with_the_failure_status_and_log_code_1) {
    bring_up();
    ASSERT_EQ(create(1, address(10, 9, 9, 9), address(10, 1, 0, 1), 64000, 5, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(1), S_OK);
    ASSERT_TRUE(settles(1, TRUNKWISE_STATUS_SETUP_FAILED));
    EXPECT_TRUE(m_offchannel->seen().empty());
    ASSERT_TRUE(eventually(
        [&] { return m_log->has(1, u"Failed to switch the channel with the id of '1' - Bad pointer"); }));

    ASSERT_EQ(create_circuit(2, 2, 64000, 5, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(2), S_OK);
    ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_ACTIVE));
    {
        // The fake reads this flag on a worker's thread under the same lock.
        std::lock_guard guard(m_offchannel->lock);
        m_offchannel->fail_reverts = true;
    }
    ASSERT_EQ(m_service->RevertChannel(2), S_OK);
    ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_TAKEDOWN_FAILED));
    // Still active: a revert is taken again, and its success clears the failure.
    {
        std::lock_guard guard(m_offchannel->lock);
        m_offchannel->fail_reverts = false;
    }
    ASSERT_EQ(m_service->RevertChannel(2), S_OK);
    ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_IDLE));
    // No update for failed switches: one for the set-up, one for the last revert.
    ASSERT_TRUE(eventually([&] { return m_site->updates_sent().size() == 2; }));
    // The first update came from channel 2's set-up, so index 1 is the revert that succeeded.
    // Neither channel 1's failed set-up nor the failed revert added one.
    EXPECT_EQ(m_site->updates_sent()[1], (bytes{2, 0, 0, 0, 0xFF}));
}

// The newcomer is circuit 2 with priority 5, group 1 and 64000. A larger number means less
// important, so an active circuit with 9 gives way while 3 and 5 do not. An equal bit rate is
// enough: 64000 and 128000 yield, 32000 does not.
TEST_F(service_test, a_full_pool_pre_empts_only_a_less_important_wider_circuit_of_the_same_group) {
    struct row {
        const char* what;
        LONG active_priority;
        LONG active_group;
        LONG active_rate;
        bool reverted;
    } rows[] = {
        {"less important", 9, 1, 64000, true},  {"wider", 9, 1, 128000, true},
        {"more important", 3, 1, 64000, false}, {"same priority", 5, 1, 64000, false},
        {"other group", 9, 2, 64000, false},    {"narrower", 9, 1, 32000, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The framework has already run SetUp, so the running service is ended first. Its fakes
        // are replaced after that, as they still hold circuits, records and events of the previous
        // row. SetUp then wires the new ones to a new service, and the framework's own TearDown
        // ends the last row's.
        TearDown();
        m_offchannel = make_object<fake_offchannel>();
        m_log = make_object<locked_log>();
        m_sink = make_object<channel_sink>();
        m_provider = make_object<fake_object_service>();
        SetUp();
        // Room for one circuit: circuit 1 fills the pool, so the first attempt for circuit 2 is
        // refused.
        m_offchannel->room = 1;
        bring_up();
        ASSERT_EQ(create_circuit(1, 1, r.active_rate, r.active_priority, r.active_group), S_OK);
        ASSERT_EQ(create_circuit(2, 2, 64000, 5, 1), S_OK);
        ASSERT_EQ(m_service->SetupChannel(1), S_OK);
        ASSERT_TRUE(settles(1, TRUNKWISE_STATUS_ACTIVE));
        ASSERT_EQ(m_service->SetupChannel(2), S_OK);
        if (r.reverted) {
            ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_ACTIVE));
            // Needs no polling: circuit 2 could only become active after the revert of circuit 1
            // had freed the room.
            EXPECT_EQ(status(1), TRUNKWISE_STATUS_IDLE);
        } else {
            ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_SETUP_FAILED));
            EXPECT_EQ(status(1), TRUNKWISE_STATUS_ACTIVE);
            ASSERT_TRUE(eventually([&] {
                return m_log->has(1,
                                  u"Failed to switch the channel with the id of '2' - Insufficient bandwidth "
                                  u"available.");
            }));
        }
    }
}

// Counts how often the service retries. The new circuit is refused, circuit 4 is reverted, then 3,
// then 2, with a refusal after each; the fourth refusal ends the set-up, although circuit 1 could
// still have given way.
TEST_F(service_test, the_least_important_goes_first_and_a_fourth_full_answer_fails_the_set_up) {
    m_offchannel->room = 0; // never any room: every set-up answers 0x80041001
    bring_up();
    // Four active circuits through updates from the peer, then a set-up that never fits.
    for (LONG id = 1; id <= 4; ++id) {
        // Ids 1 to 4 get priorities 7 to 10, all less important than the newcomer's 1, with the
        // same group and bit rate, so each of them may be pre-empted.
        ASSERT_EQ(create_circuit(id, static_cast<int>(id), 64000, 6 + static_cast<LONG>(id), 1), S_OK);
        // A set-up could not make these active with no room in the pool. The peer's update, with
        // 0x00 as its state, does so without asking the manager.
        BYTE update[5] = {static_cast<BYTE>(id), 0, 0, 0, 0x00};
        ASSERT_EQ(m_service->ApplyRedundantUpdate(5, update), S_OK);
    }
    ASSERT_EQ(create(9, address(10, 0, 0, 1), address(10, 1, 0, 2), 64000, 1, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(9), S_OK);
    ASSERT_TRUE(settles(9, TRUNKWISE_STATUS_SETUP_FAILED));
    // Priorities 10, 9 and 8 gave way, largest first; 7 stays.
    EXPECT_EQ(status(4), TRUNKWISE_STATUS_IDLE);
    EXPECT_EQ(status(3), TRUNKWISE_STATUS_IDLE);
    EXPECT_EQ(status(2), TRUNKWISE_STATUS_IDLE);
    EXPECT_EQ(status(1), TRUNKWISE_STATUS_ACTIVE);
    std::vector<IKwsModulator*> reverted;
    // Flags of 6 mark the reverts. Circuit n has hub modulator 2n, so circuit 4 shows up as
    // modulator 8 and circuit 2 as modulator 4.
    for (const seen_request& r : m_offchannel->seen())
        if (r.flags[0] == 6)
            reverted.push_back(r.modulator[0]);
    ASSERT_EQ(reverted.size(), 3u);
    EXPECT_EQ(reverted[0], static_cast<IKwsModulator*>(modulators[8].get()));
    EXPECT_EQ(reverted[2], static_cast<IKwsModulator*>(modulators[4].get()));
    EXPECT_TRUE(eventually([&] {
        return m_log->has(
            1, u"Failed to switch the channel with the id of '9' - Insufficient bandwidth available.");
    }));
}

TEST_F(service_test, unload_is_refused_while_a_worker_waits_for_a_pre_emption) {
    m_offchannel->room = 1;
    bring_up();
    ASSERT_EQ(create_circuit(1, 1, 64000, 9, 1), S_OK);
    ASSERT_EQ(create_circuit(2, 2, 64000, 5, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(1), S_OK);
    ASSERT_TRUE(settles(1, TRUNKWISE_STATUS_ACTIVE));
    {
        std::lock_guard guard(m_offchannel->lock);
        // Holds reverts alone. The set-up of circuit 2 is refused by the full pool, the service
        // starts reverting circuit 1, and its worker is stopped there with circuit 2 still busy.
        m_offchannel->hold_reverts = true;
    }
    ASSERT_EQ(m_service->SetupChannel(2), S_OK);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(m_offchannel->lock);
        return m_offchannel->held == 1;
    }));
    EXPECT_EQ(failure_of(m_service->Unload()), u"Cannot unload service while switching is active!");
    EXPECT_EQ(status(2), TRUNKWISE_STATUS_BUSY);
    m_offchannel->release_reverts();
    ASSERT_TRUE(settles(2, TRUNKWISE_STATUS_ACTIVE));
    // Polled, because the worker may need a moment to end after the channel has become active.
    EXPECT_TRUE(eventually([&] { return m_service->Unload() == S_OK; }));
}

// Plays the standby that receives its peer's updates: the state changes at once, without a switch
// and without telling the sink.
TEST_F(service_test, the_standbys_update_sets_the_state_without_an_event) {
    bring_up();
    ASSERT_EQ(create_circuit(5, 1, 64000, 5, 1), S_OK);
    BYTE active[5] = {5, 0, 0, 0, 0x00};
    ASSERT_EQ(m_service->ApplyRedundantUpdate(5, active), S_OK);
    EXPECT_EQ(status(5), TRUNKWISE_STATUS_ACTIVE);
    BYTE unknown[5] = {6, 0, 0, 0, 0x00};
    EXPECT_EQ(failure_of(m_service->ApplyRedundantUpdate(5, unknown)),
              u"A channel with this id does not exist!");
    // With four bytes the id can be read in full and nothing is left for the state byte, hence 1
    // requested and 0 available.
    EXPECT_EQ(failure_of(m_service->ApplyRedundantUpdate(4, active)),
              u"An underflow occured, 1 was requested when only 0 was available.");
    BYTE idle[5] = {5, 0, 0, 0, 0xFF};
    ASSERT_EQ(m_service->ApplyRedundantUpdate(5, idle), S_OK);
    EXPECT_EQ(status(5), TRUNKWISE_STATUS_IDLE);
    // Only the creation reached the sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const sink_event& e : m_sink->seen())
        EXPECT_EQ(e.slot, 3);
}

TEST_F(service_test, class_information_answers_that_no_type_library_is_registered) {
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(m_service->QueryInterface(IID_IProvideClassInfo, info.put_void()), S_OK);
    int other = 0;
    // Starts as a non-null pointer that is never followed, so the null check below proves that the
    // call cleared it.
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&other);
    EXPECT_EQ(info->GetClassInfo(&type_info), static_cast<HRESULT>(0x8002801D));
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
}

// Creating the channel and asking for the set-up both succeed without Bind; the failure appears
// only when the worker tries the switch. The empty log covers the creation and the request as well
// as the failed switch.
TEST_F(service_test, without_bind_switches_fail_with_bad_pointer_and_nothing_is_logged) {
    bring_up(false);
    ASSERT_EQ(create_circuit(1, 1, 64000, 5, 1), S_OK);
    ASSERT_EQ(m_service->SetupChannel(1), S_OK);
    ASSERT_TRUE(settles(1, TRUNKWISE_STATUS_SETUP_FAILED));
    EXPECT_TRUE(m_log->taken().empty());
}

} // namespace
