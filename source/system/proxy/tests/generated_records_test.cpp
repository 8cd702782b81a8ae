// The generated codecs of the records the event log and the object service carry, written and read back
// in this process: every member arrives (a moniker as a new moniker of its class), and task memory is
// owned.
#include "krx.h"
#include "ryn.h"
#include "service_contract.h"

#include <naming/ryn_moniker.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/message.h>
#include <win/security.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// An object that counts its references.
class counted final : public IUnknown {
public:
    // Refuses all interfaces, IUnknown included, after clearing the out pointer. A counted object
    // can therefore be held and released, but not converted.
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Does not delete at zero: the object lives on the test's stack, and its count must still be
    // readable afterwards.
    ULONG Release() override { return --refs; }
    // Starts at one, the reference of the test that declares the object.
    std::atomic<ULONG> refs{1};
};

// Writes sent to a byte buffer and reads received back from it. A failure of the writer is
// returned at once and leaves received untouched; otherwise the result is the reader's. The tests
// that expect a refusal compare this status directly, whichever side found the error.
template <class Record>
HRESULT round_trip(const Record& sent, Record& received) {
    krx::remoting::writer w;
    krx::remoting::put(w, sent);
    if (FAILED(w.status()))
        return w.status();
    // The reader works on the bytes held by w, so w must stay alive and unchanged until finish has
    // run.
    krx::remoting::reader r(w.bytes().data(), w.bytes().size());
    krx::remoting::get(r, received);
    // finish decides which status counts: the call's status when it succeeds, the reader's own
    // error when it does not.
    return r.finish() ? r.call_status() : r.status();
}

// A server moniker, its class registered in this process so that one can arrive.
krx::com::com_ptr<IMoniker> server_moniker(const char16_t* host) {
    // The initialiser of the static runs once per process, so later calls do not register the
    // class again. The cookie is dropped, and the class object stays registered for the rest of
    // the process.
    static const bool registered = [] {
        krx::com::com_ptr<IUnknown> monikers;
        DWORD cookie = 0;
        return SUCCEEDED(krx::com::class_object_of<CRynMoniker>(IID_IUnknown, monikers.put_void())) &&
               SUCCEEDED(CoRegisterClassObject(CLSID_RynMoniker, monikers.get(), CLSCTX_INPROC_SERVER,
                                               REGCLS_MULTIPLEUSE, &cookie));
    }();
    EXPECT_TRUE(registered);
    krx::com::com_ptr<ICreateRynMoniker> create;
    krx::com::com_ptr<IMoniker> moniker;
    EXPECT_EQ(krx::com::class_object_of<CRynMoniker>(IID_ICreateRynMoniker, create.put_void()), S_OK);
    // A function that returns a value cannot use the ASSERT macros, so a failure is recorded and a
    // null moniker returned. Callers have to check for it before use.
    if (create) {
        EXPECT_EQ(create->CreateMoniker(host, moniker.put()), S_OK);
    }
    return moniker;
}

TEST(generated_records, an_event_arrives_whole_with_a_copy_of_its_moniker) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1-2-3-1001", &sid));
    krx::com::com_ptr<IMoniker> moniker = server_moniker(u"modem-host");
    ASSERT_TRUE(moniker);
    counted held;
    BYTE data[] = {1, 2, 3, 4, 5};
    WCHAR source[] = u"modem 7";
    _EVENT sent{};
    sent.Kind = IID_IEventLog;
    // SYSTEMTIME puts the day of the week before the day of the month: 4 is the weekday, 17 the
    // day, and 125 the milliseconds.
    sent.Time = {2026, 12, 4, 17, 10, 45, 30, 125};
    sent.Size = sizeof data;
    sent.Data = data;
    sent.Source = source;
    // The pointers in sent are borrowed from the test's arrays, from moniker and from sid, so sent
    // is not passed to release. Only got, filled by the reader, is.
    sent.Moniker = moniker.get();
    sent.Instance = 42;
    // A SID takes 8 bytes plus 4 for each subauthority. This one has five (21, 1, 2, 3 and 1001),
    // which makes 28 bytes.
    sent.SidSize = GetLengthSid(sid);
    sent.Sid = static_cast<SID*>(sid);

    _EVENT got{};
    ASSERT_EQ(round_trip(sent, got), S_OK);
    EXPECT_TRUE(IsEqualGUID(got.Kind, sent.Kind));
    // SYSTEMTIME is eight WORDs without padding, so comparing the raw bytes compares exactly its
    // members.
    EXPECT_EQ(std::memcmp(&got.Time, &sent.Time, sizeof(SYSTEMTIME)), 0);
    ASSERT_EQ(got.Size, sent.Size);
    EXPECT_EQ(std::memcmp(got.Data, data, sizeof data), 0);
    EXPECT_EQ(std::u16string(got.Source), source);
    ASSERT_NE(got.Moniker, nullptr);
    // A different pointer that compares equal shows that the moniker was rebuilt from the bytes
    // and not passed through as an address.
    EXPECT_NE(got.Moniker, moniker.get());
    EXPECT_EQ(got.Moniker->IsEqual(moniker.get()), S_OK);
    EXPECT_EQ(got.Instance, 42u);
    EXPECT_EQ(got.SidSize, sent.SidSize);
    ASSERT_NE(got.Sid, nullptr);
    EXPECT_TRUE(EqualSid(got.Sid, sid));
    krx::remoting::release(got);
    EXPECT_EQ(got.Data, nullptr);
    EXPECT_EQ(got.Sid, nullptr);
    EXPECT_EQ(got.Moniker, nullptr);

    // The owner of a record lets go of its moniker with the rest of it.
    held.AddRef();
    _EVENT owned{};
    // The cast holds only as long as release calls nothing beyond the IUnknown methods, with which
    // IMoniker's table begins.
    owned.Moniker = reinterpret_cast<IMoniker*>(&held);
    krx::remoting::release(owned);
    // The count went from 1 to 2 with AddRef and must be back at 1: 2 would be a leaked reference,
    // 0 one release too many.
    EXPECT_EQ(held.refs, 1u);
    EXPECT_EQ(owned.Moniker, nullptr);
    // ConvertStringSidToSidW allocates with LocalAlloc, hence LocalFree, and only after the last
    // comparison with sid.
    LocalFree(sid);
}

TEST(generated_records, nested_counted_members_and_enumerations_travel) {
    RYN_SERVER_STATUS peers[] = {RYN_STATUS_ACTIVE, RYN_STATUS_DISCONNECTED};
    WCHAR version[] = u"3.5.0.0";
    // The inner braces fill Redundancy: its mode, its local status, and Peers as a count followed
    // by the items.
    RYN_STATUS sent{version, {RYN_PRIMARY_MODE, RYN_STATUS_STANDBY, {2, peers}}};
    RYN_STATUS got{};
    ASSERT_EQ(round_trip(sent, got), S_OK);
    EXPECT_EQ(std::u16string(got.Version), version);
    EXPECT_EQ(got.Redundancy.Mode, RYN_PRIMARY_MODE);
    EXPECT_EQ(got.Redundancy.Local, RYN_STATUS_STANDBY);
    ASSERT_EQ(got.Redundancy.Peers.Count, 2u);
    EXPECT_EQ(got.Redundancy.Peers.Items[0], RYN_STATUS_ACTIVE);
    EXPECT_EQ(got.Redundancy.Peers.Items[1], RYN_STATUS_DISCONNECTED);
    // got is emptied before the next trip uses the same record again.
    krx::remoting::release(got);

    // A count with no items behind it is refused, not read past.
    RYN_STATUS broken{version, {RYN_PRIMARY_MODE, RYN_STATUS_STANDBY, {2, nullptr}}};
    EXPECT_EQ(round_trip(broken, got), E_POINTER);
}

TEST(generated_records, a_binding_carries_the_arm_its_type_names) {
    ULONG arcs[] = {1, 3, 6, 1, 4, 1};
    BYTE octets[] = {'a', 'b', 'c'};
    struct row {
        ULONG type;
        SNMP_VALUE value;
    };
    row rows[5] = {{SNMP_TYPE_NONE, {}},
                   {SNMP_TYPE_OID, {}},
                   {SNMP_TYPE_INTEGER, {}},
                   {SNMP_TYPE_COUNTER64, {}},
                   {SNMP_TYPE_OCTETS, {}}};
    rows[1].value.Oid = {6, arcs};
    rows[2].value.Integer = -5;
    // All eight bytes differ, so a lost half or a swapped byte order would show in the comparison.
    rows[3].value.Counter64 = 0x1122334455667788ull;
    rows[4].value.Octets = {3, octets};
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        // The name takes the first two of the six arcs, 1 and 3, which is why Arcs[1] must arrive
        // as 3.
        SNMP_BINDING sent{{2, arcs}, r.type, 0, r.value};
        SNMP_BINDING got{};
        ASSERT_EQ(round_trip(sent, got), S_OK);
        EXPECT_EQ(got.Type, r.type);
        ASSERT_EQ(got.Name.Count, 2u);
        EXPECT_EQ(got.Name.Arcs[1], 3u);
        switch (r.type) {
        case SNMP_TYPE_OID:
            ASSERT_EQ(got.Value.Oid.Count, 6u);
            EXPECT_TRUE(std::equal(arcs, arcs + 6, got.Value.Oid.Arcs));
            break;
        case SNMP_TYPE_INTEGER:
            EXPECT_EQ(got.Value.Integer, -5);
            break;
        case SNMP_TYPE_COUNTER64:
            EXPECT_EQ(got.Value.Counter64, r.value.Counter64);
            break;
        case SNMP_TYPE_OCTETS:
            ASSERT_EQ(got.Value.Octets.Length, 3u);
            EXPECT_EQ(std::memcmp(got.Value.Octets.Bytes, octets, 3), 0);
            break;
        // SNMP_TYPE_NONE lands in this case. got started zeroed, so a zero Counter64 shows that no
        // value was put into it.
        default:
            EXPECT_EQ(got.Value.Counter64, 0u);
            break;
        }
        krx::remoting::release(got);
    }
    // A type the codec does not know must fail, and not travel without a value as SNMP_TYPE_NONE
    // does.
    SNMP_BINDING unknown{{2, arcs}, 99, 0, {}};
    SNMP_BINDING got{};
    EXPECT_EQ(round_trip(unknown, got), E_INVALIDARG);
}

TEST(generated_records, the_libraries_tables_carry_the_generated_counts) {
    struct row {
        const char16_t* name;
        IID iid;
        // Counts the whole method table, the three IUnknown methods included: IObjectServiceEvents
        // has four methods of its own and is listed with 7.
        ULONG methods;
    };
    // The counts of the libraries' tables, and the event log's from its interfaces' definitions.
    const row want[] = {
        {u"IObjectService", IID_IObjectService, 17},
        {u"IObjectServiceEvents", IID_IObjectServiceEvents, 7},
        {u"ICreateRynMoniker", IID_ICreateRynMoniker, 5},
        {u"IRynMoniker", IID_IRynMoniker, 4},
        {u"IServiceControl", IID_IServiceControl, 13},
        {u"IServiceDatabase", IID_IServiceDatabase, 8},
        {u"IServiceRedundancy", IID_IServiceRedundancy, 6},
        {u"IServiceSite", IID_IServiceSite, 6},
        {u"IMonikerSource", IID_IMonikerSource, 4},
        {u"IContainer", IID_IContainer, 7},
        {u"IRemoteCreateInstance", IID_IRemoteCreateInstance, 5},
        {u"IEventLog", IID_IEventLog, 4},
        {u"ISecureObject2", IID_ISecureObject2, 6},
        {u"IEventLogService", IID_IEventLogService, 10},
        {u"IEventLogService2", IID_IEventLogService2, 12},
        {u"IEventLogView", IID_IEventLogView, 21},
        {u"IEnumEvent", IID_IEnumEvent, 7},
        {u"IEventLogViewEvents", IID_IEventLogViewEvents, 4},
        {u"ISnmpTrapService", IID_ISnmpTrapService, 4},
    };
    std::vector<krx::com::proxy_interface> rows;
    for (krx::com::proxy_table table :
         {ryn_ps_proxy_table(), krx_ps_proxy_table(), service_contract_proxy_table()})
        rows.insert(rows.end(), table.begin(), table.end());
    // Equal sizes, together with finding each distinct id below, leave no room for an extra row.
    // An interface added to one of the three tables needs a row in want as well.
    ASSERT_EQ(rows.size(), std::size(want));
    for (const row& w : want) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return IsEqualIID(r.iid, w.iid); });
        // Has to stop the test when the row is absent, because the next lines dereference it.
        ASSERT_NE(it, rows.end()) << krx::platform::to_utf8(w.name);
        EXPECT_EQ(std::u16string(it->name), w.name);
        EXPECT_EQ(it->method_count, w.methods) << krx::platform::to_utf8(w.name);
    }
}

} // namespace
