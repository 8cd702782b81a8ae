// The QX520L unit, modulator and demodulator in the manager of this process against a simulated modem:
// the status and full polls as the agent logs them, the alarm evaluation and traps, writes (changed,
// unchanged, refused), time-outs, the polling switch, the modems' state records and out-of-band faces,
// the registry and backup forms, and a unit's children after its Destroy.
#include "kept_backup.h"
#include "saved_names.h"

#include <driver_hooks.h>
#include <event_records.h>
#include <trap_reception.h>
#include <manager.h>
#include <qx520_unit.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <krx/platform/test_clock.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/mib_device_moniker.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace mibdevice;
using namespace std::chrono_literals;
using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

// The simulated modems: host 2 and on of the test's own loopback block.
std::uint32_t modem_address(int host = 2) {
    // The manager is given this number and the agent the text of modem_text for the same host, so
    // both must follow the same numbering: host 2 is the block's network address plus 2.
    return krx::testing::own_loopback_block().network() + static_cast<unsigned>(host);
}
std::string modem_text(int host = 2) {
    return krx::testing::loopback_address(host);
}
std::u16string widened(const std::string& text) {
    // Copies char by char, which is right for ASCII such as the digits and dots of an address; it
    // converts no encoding.
    return std::u16string(text.begin(), text.end());
}
// The unit's registry key, named after its address.
std::u16string modem_key() {
    // The key lies under the QX520L key that SetUp deletes, so whatever a test finds here was
    // written during that test.
    return u"Software\\Tarnwick\\KRX\\3.0\\QX520L\\Modems\\" + widened(modem_text());
}

using krx::testing::free_udp_port;

std::string oid(const char* arcs) {
    // The result has no leading dot: "21.1.8.7.0" becomes "1.3.6.1.4.1.32473.21.1.8.7.0". The
    // agent's arguments and log use this form, and request() picks out bindings by its first arcs.
    // The snmptrap and snmpd tests put the dot in front themselves.
    return "1.3.6.1.4.1.32473." + std::string(arcs);
}

// Every event of every point it is advised to, as text; a sink told to fail answers E_FAIL.
class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>,
                       public ISnmpUnitEvents,
                       public ISnmpDeviceEvents,
                       public IAlarmStatusEvents,
                       public IKwsModulatorEvents,
                       public IKwsDemodulatorEvents {
public:
    // The five event interfaces each bring an IUnknown of their own, so a sink converts to
    // IUnknown only through one of them. The tests cast to ISnmpUnitEvents whichever point they
    // advise; the map then answers the query for the interface wanted.
    BEGIN_COM_MAP(CRecordingSink)
    COM_INTERFACE_ENTRY(ISnmpUnitEvents)
    COM_INTERFACE_ENTRY(ISnmpDeviceEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()

    HRESULT OnRefreshed(IUnknown*) override { return record("refreshed"); }
    // The number is part of the text, so switching on and off are told apart as "polling 1" and
    // "polling 0".
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return record("polling " + std::to_string(enabled));
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        // An unknown count is recorded with its sign, as "alarms -1".
        return record("alarms " + std::to_string(count));
    }
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        // Validity is written in decimal: with its five low bits set, 1 + 2 + 4 + 8 + 16, the
        // event reads "mod state 31".
        return record("mod state " + std::to_string(state->Validity));
    }
    HRESULT OnKwsModDestroyed() override { return record("mod destroyed"); }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
        return record("demod state " + std::to_string(state->Validity));
    }
    HRESULT OnKwsDemodDestroyed() override { return record("demod destroyed"); }

    // Returns a copy taken under the lock, because events arrive on pool threads while the test
    // looks at the list.
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Compares whole texts, so "alarms 1" is not found in "alarms -1" or "alarms 10". It tells
    // neither how often nor in which order events came; tests that need that go through events().
    bool has(const std::string& event) {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    void clear() {
        // An event still on its way lands in the list after this. A test must first wait for the
        // events it has caused, as the silent modem's test does before it clears.
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    // Set it before causing the event that is to fail. The event is recorded all the same and the
    // answer alone changes, so a test can see that the call arrived before the source reacts to
    // the failure.
    bool fail = false;

private:
    // Every handler ends here, and the lock covers both the list and the answer because several
    // events may be delivered at the same time.
    HRESULT record(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return fail ? E_FAIL : S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A failed advise is reported as a test failure but does not end the test; the cookie is then 0.
// No test here unadvises, so the connections last until their source gives them up.
DWORD advise(IUnknown* source, IUnknown* sink, const IID& iid) {
    DWORD cookie = 0;
    EXPECT_EQ(AtlAdvise(source, sink, iid, &cookie), S_OK);
    return cookie;
}

// SetUp takes the module only through initialize and load, so polls happen when a test calls
// timer() or Refresh. Tests that want the scheduler's own firings or received traps go on with
// bind, connect and run; those that read event records need bind alone.
class qx520l_unit_test : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    void SetUp() override {
        // The factories are process-wide, so the whole range, both ends included, is cleared
        // before the one model under test is registered.
        for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
            register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
        register_model<CQx520LUnit>();
        // Removes the units an earlier test saved, which load() would otherwise bring back. The
        // tests count on a manager whose one unit is the one declared below.
        krx::registry::_key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
        m_port = free_udp_port();
        // No retries and a time-out of 400 ms: a silent modem costs one short wait, and each
        // request gives exactly one line in the agent's log. With retries the lines read by
        // request() would no longer match the polls one to one.
        set_request_tuning({m_port, 0, 400ms});
        start_agent({});
        ASSERT_EQ(initialize(), S_OK);
        ASSERT_EQ(load(), S_OK);
        // The timeline test depends on these values: a status poll every 540 seconds, full polls
        // 15 seconds apart, and 3 of them each time polling is switched on.
        SNMP_MANAGER_DATA data{540, 15, 3, 40, nullptr, nullptr};
        ASSERT_EQ(module->WriteSettings(&data), S_OK);
        com_ptr<ISnmpUnit> declared;
        ASSERT_EQ(module->DeclareModem(unit_qx520l, modem_address(), 0, declared.put()), S_OK);
        ASSERT_EQ(declared->QueryInterface(IID_IQx520LUnit, unit.put_void()), S_OK);
        // The manager's list and the unit's children are internal state, read under the object
        // lock, which is held to the end of SetUp.
        CManager::ObjectLock lock(module.get());
        // The unit just declared is the last in the list. The pointer goes through CUnitBase
        // because the list holds another of the unit's bases. It is not counted: the member unit
        // keeps the object alive, even after a Destroy.
        impl = static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(module->units().back().get()));
        // These pointers hold references of their own, so a test can go on calling the modems
        // after the unit has let go of them.
        modulator = com_ptr<IQx520LModulator>(static_cast<IQx520LModulator*>(impl->m_modulator.get()));
        demodulator =
            com_ptr<IQx520LDemodulator>(static_cast<IQx520LDemodulator*>(impl->m_demodulator.get()));
    }
    // The tuning and the trap port belong to the process, not the module, so they are put back for
    // the tests that follow. Stopping comes first, so that no poll is under way when the tuning
    // changes.
    void TearDown() override {
        stop();
        set_request_tuning({});
        set_trap_port(standard_trap_port);
    }

    // Modems at host 2 of the own block and on.
    void start_agent(const std::vector<std::string>& objects, int modems = 1) {
        // The old process must be gone before the new one starts, since both use the same port.
        // With it go its objects, its faults and any log lines not yet read.
        agent.reset();
        // The two communities are the ones a newly declared unit uses. Tests that write the unit's
        // props and then go on polling pass the same pair, or the agent would no longer match the
        // unit.
        std::vector<std::string> arguments{"--port",
                                           std::to_string(m_port),
                                           "--modems",
                                           modem_text(),
                                           std::to_string(modems),
                                           "--read",
                                           "tundra",
                                           "--write",
                                           "harvest",
                                           "--model",
                                           "qx520l"};
        for (const auto& o : objects) {
            arguments.push_back("--object");
            arguments.push_back(o);
        }
        agent.emplace("modemagent", arguments);
        // Waiting for this line makes sure the agent is listening before the first request, which
        // would be lost without a retry. It also takes the line out of the stream that request()
        // reads from.
        ASSERT_EQ(agent->read_line(), "ready " + std::to_string(m_port) + " " + std::to_string(modems));
    }
    // Applies to the modem at host 2. The "ok" comes in the same stream as the logged requests, so
    // every earlier request must have been read first; an unread one would be taken for the answer
    // and fail here. Tests also use this on purpose, to show that nothing was polled.
    void fault(const std::string& command) {
        agent->write_line("fault " + modem_text() + " " + command);
        ASSERT_EQ(agent->read_line(), "ok");
    }
    // The request line the agent logged next, as "get|set NAME=VALUE ...".
    std::string request() {
        // The first two words of the line are skipped and the third is the command; of the rest,
        // words that begin with "1.3.6." are kept. A SET without bindings therefore comes out as
        // just "set".
        const std::string line = agent->read_line();
        std::istringstream words(line);
        std::string word, command, out;
        words >> word >> word >> command;
        out = command;
        while (words >> word)
            if (word.rfind("1.3.6.", 0) == 0)
                out += " " + word;
        return out;
    }
    std::size_t bindings_of(const std::string& logged) {
        // Each binding in the result of request() carries one equals sign, so a plain "set" gives
        // 0.
        return static_cast<std::size_t>(std::count(logged.begin(), logged.end(), '='));
    }
    LONG count_of(IUnknown* object) {
        com_ptr<IAlarmStatus> status;
        EXPECT_EQ(object->QueryInterface(IID_IAlarmStatus, status.put_void()), S_OK);
        // Neither a real count nor the -1 of an unknown one, so a call that left the value
        // untouched would show in the comparison.
        LONG count = -2;
        EXPECT_EQ(status->GetAlarmCount(&count), S_OK);
        return count;
    }
    std::vector<LONG> counts() {
        // The order is unit, modulator, demodulator. The unit's number includes its modems': with
        // one alarm on each modem and none of its own, the three are 2, 1, 1.
        return {count_of(unit.get()), count_of(modulator.get()), count_of(demodulator.get())};
    }
    // The poll of the entry, to its end.
    void timer(ULONG entry) {
        // Calls the callback the way the scheduler would, without waiting for its time, then
        // drains, so the poll has ended and the cached values may be compared on return. Event
        // sinks may still be waiting for their calls, which is why tests check them with
        // eventually.
        static_cast<IKrxTimerCallback*>(impl)->OnTimer(entry);
        scheduler().drain();
    }

    // Optional because start_agent replaces it, and the snmpd test empties it to free the address
    // and port.
    std::optional<krx::testing::peer_process> agent;
    com_ptr<IQx520LUnit> unit;
    com_ptr<IQx520LModulator> modulator;
    com_ptr<IQx520LDemodulator> demodulator;
    CQx520LUnit* impl = nullptr;
    std::uint16_t m_port = 0;
};

TEST_F(qx520l_unit_test, the_status_poll_reads_17_objects_and_evaluates_the_faults) {
    // The three characters of "0A1" are the states of unit, modulator and demodulator in that
    // order, each a hexadecimal digit: 0, 10 and 1. The last object is longer than the five
    // characters compared below.
    start_agent({oid("21.1.8.7.0") + "=s:0A1", oid("21.1.3.1.0") + "=i:9500000",
                 oid("21.1.3.2.0") + "=i:1024000", oid("21.1.3.3.0") + "=i:1", oid("21.1.3.5.0") + "=i:1",
                 oid("21.1.3.10.0") + "=i:1", oid("21.1.4.1.0") + "=i:12000000",
                 oid("21.1.8.5.0") + "=s:1E-07XYZ"});
    auto sink = make_object<CRecordingSink>();
    // One sink is advised to several points, each call naming the interface wanted, so its list
    // mixes the events of all of them.
    advise(unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_ISnmpUnitEvents);
    advise(unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_IAlarmStatusEvents);
    auto mod_sink = make_object<CRecordingSink>();
    advise(modulator.get(), static_cast<ISnmpUnitEvents*>(mod_sink.get()), IID_IKwsModulatorEvents);
    advise(modulator.get(), static_cast<ISnmpUnitEvents*>(mod_sink.get()), IID_IAlarmStatusEvents);
    advise(modulator.get(), static_cast<ISnmpUnitEvents*>(mod_sink.get()), IID_ISnmpDeviceEvents);

    // Before the first poll nothing is known of the modem, so all three counts are -1 rather than
    // 0.
    EXPECT_EQ(counts(), (std::vector<LONG>{-1, -1, -1}));
    timer(status_poll_entry);
    const std::string logged = request();
    EXPECT_EQ(logged.substr(0, 4), "get ");
    EXPECT_EQ(bindings_of(logged), 17u);
    // unit 0 OK, modulator 10 "BUC temperature", demodulator 1 "Demodulator unlocked".
    EXPECT_EQ(counts(), (std::vector<LONG>{2, 1, 1}));
    QX520L_modulator_variables tx{};
    ASSERT_EQ(modulator->ReadVariables(&tx), S_OK);
    // This is the second digit of the fault text, A, which the poll spreads to the modulator's
    // record.
    EXPECT_EQ(tx.txStatus, 10);
    EXPECT_EQ(tx.txFrequency, 9500000);
    EXPECT_EQ(tx.txSpecInv, 0);
    QX520L_demodulator_variables rx{};
    ASSERT_EQ(demodulator->ReadVariables(&rx), S_OK);
    EXPECT_EQ(rx.rxFrequency, 12000000);
    EXPECT_EQ(std::string(rx.rxBER, 5), "1E-07");
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("alarms 2") && sink->has("refreshed"); }));
    EXPECT_TRUE(krx::testing::eventually([&] {
        return mod_sink->has("alarms 1") && mod_sink->has("mod state 31") && mod_sink->has("refreshed");
    }));

    com_ptr<IKwsModulator> kws;
    ASSERT_EQ(modulator->QueryInterface(IID_IKwsModulator, kws.put_void()), S_OK);
    KWS_MOD_STATE state{};
    ASSERT_EQ(kws->GetKwsModState(&state), S_OK);
    // The object counts steps of 100 Hz and the state counts Hz: 9,500,000 becomes 950,000,000.
    EXPECT_EQ(state.Frequency, 950'000'000);
    // The bandwidth is 14/15 of the bit rate of 1,024,000, that is 955,733.33, cut to a whole
    // number.
    EXPECT_EQ(state.Bandwidth, 955'733);
    EXPECT_EQ(state.Enable, 1);
    KWS_EXTRA extra{};
    INT result = 0;
    ASSERT_EQ(kws->CalcBandwidthFromBitrate(1'024'000, 0, &extra, &result), S_OK);
    EXPECT_EQ(result, 955'733);
    ASSERT_EQ(kws->CalcBitrateFromBandwidth(955'733, 0, &extra, &result), S_OK);
    // The way back does not return the exact bit rate: 955,733 times 15/14 is 1,023,999.64 and is
    // cut again. Code that converts there and back must allow for this loss of one.
    EXPECT_EQ(result, 1'023'999);
    EXPECT_EQ(kws->CalcBandwidthFromBitrate(1'024'000, 0, nullptr, &result), E_POINTER);

    // MaskUnlockAlarm takes the demodulator's alarm away at once, announced.
    QX520L_demodulator_props props{const_cast<LPWSTR>(u"Rx"), 1};
    // No poll runs between this and the next check. The counts are worked out again from the
    // cached faults: the demodulator falls from 1 to 0 and the unit with it from 2 to 1.
    EXPECT_EQ(demodulator->WriteProps(&props), S_OK);
    EXPECT_EQ(counts(), (std::vector<LONG>{1, 1, 0}));
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("alarms 1"); }));
}

// The modems' props give their names (and the demodulator's mask); their info the name, the count, the
// unit's name, the mask, then the fields of the cached record. The unit takes nothing in, a null object
// neither.
TEST_F(qx520l_unit_test, the_modems_props_and_info_and_no_insertion) {
    start_agent(
        {oid("21.1.8.7.0") + "=s:0A1", oid("21.1.3.1.0") + "=i:9500000", oid("21.1.4.1.0") + "=i:12000000"});
    // The infos read below are served from the cached records, so one poll has to fill them first.
    timer(status_poll_entry);
    request();
    EXPECT_EQ(counts(), (std::vector<LONG>{2, 1, 1}));
    // The fields are name, mask, read community, write community and the radio switch. The
    // struct's text pointers are not const, hence the casts of the literals.
    QX520L_unit_props unit_props{const_cast<LPWSTR>(u"Hub"), 0, const_cast<LPWSTR>(u"tundra"),
                                 const_cast<LPWSTR>(u"harvest"), 0};
    ASSERT_EQ(unit->WriteProps(&unit_props), S_OK);
    QX520L_modulator_props mod{const_cast<LPWSTR>(u"Tx one")};
    ASSERT_EQ(modulator->WriteProps(&mod), S_OK);
    QX520L_demodulator_props demod{const_cast<LPWSTR>(u"Rx one"), 0};
    ASSERT_EQ(demodulator->WriteProps(&demod), S_OK);
    EXPECT_EQ(modulator->ReadProps(nullptr), E_POINTER);
    EXPECT_EQ(modulator->ReadInfo(nullptr), E_POINTER);
    EXPECT_EQ(demodulator->WriteProps(nullptr), E_POINTER);
    EXPECT_EQ(demodulator->ReadInfo(nullptr), E_POINTER);

    QX520L_modulator_props mod_back{};
    ASSERT_EQ(modulator->ReadProps(&mod_back), S_OK);
    EXPECT_EQ(std::u16string(mod_back.Name), u"Tx one");
    // The texts in props and infos are allocated for the caller, who frees each one with
    // CoTaskMemFree.
    CoTaskMemFree(mod_back.Name);
    // The 7 is a value the call would not give back, so the 0 expected below proves that the field
    // was written. The info further down is prepared the same way.
    QX520L_demodulator_props demod_back{nullptr, 7};
    ASSERT_EQ(demodulator->ReadProps(&demod_back), S_OK);
    EXPECT_EQ(std::u16string(demod_back.Name), u"Rx one");
    EXPECT_EQ(demod_back.MaskUnlockAlarm, 0);
    CoTaskMemFree(demod_back.Name);

    QX520L_modulator_info tx{};
    ASSERT_EQ(modulator->ReadInfo(&tx), S_OK);
    EXPECT_EQ(std::u16string(tx.Name), u"Tx one");
    EXPECT_EQ(tx.AlarmCount, 1);
    EXPECT_EQ(std::u16string(tx.UnitName), u"Hub");
    EXPECT_EQ(tx.txFrequency, 9500000);
    EXPECT_EQ(tx.txStatus, 10);
    CoTaskMemFree(tx.Name);
    CoTaskMemFree(tx.UnitName);
    QX520L_demodulator_info rx{};
    rx.MaskUnlockAlarm = 7;
    ASSERT_EQ(demodulator->ReadInfo(&rx), S_OK);
    EXPECT_EQ(std::u16string(rx.Name), u"Rx one");
    EXPECT_EQ(rx.AlarmCount, 1);
    EXPECT_EQ(std::u16string(rx.UnitName), u"Hub");
    EXPECT_EQ(rx.MaskUnlockAlarm, 0);
    EXPECT_EQ(rx.rxFrequency, 12000000);
    EXPECT_EQ(rx.rxStatus, 1);
    CoTaskMemFree(rx.Name);
    CoTaskMemFree(rx.UnitName);

    com_ptr<IContainer> container;
    ASSERT_EQ(unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    // Both cases get the same answers: CanInsert says no with S_FALSE, which is a success code,
    // while Insert itself fails.
    for (IUnknown* object : {static_cast<IUnknown*>(modulator.get()), static_cast<IUnknown*>(nullptr)}) {
        EXPECT_EQ(container->CanInsert(object), S_FALSE);
        EXPECT_EQ(container->Insert(object), E_UNEXPECTED);
    }
}

// The cases run in order on one unit and each starts from the five fault characters the one before
// it left, so moving or removing a row changes what later rows expect.
TEST_F(qx520l_unit_test, alarm_evaluation_and_traps) {
    const auto trap_id = loaded_identifiers().qx520_alarm_trap();
    // Builds the binding of the faults object, the same one the status poll reads, so traps and
    // polls feed the same field.
    auto faults = [](const std::string& text) {
        return krx::snmp::binding::octets_value(krx::snmp::parse_oid("1.3.6.1.4.1.32473.21.1.8.7.0"), text);
    };
    struct trap_case {
        const char* what;
        krx::snmp::oid id;
        std::vector<krx::snmp::binding> bindings;
        bool mask_unlock;
        std::vector<LONG> counts;
        std::string status; // unitFaults after the trap
    };
    // A short text overwrites only its own characters: "5" turns "0A1" into "5A1", which makes 3
    // alarms, one each. A long one is cut to five, "100XY", and its tail stays under the later
    // "G". An unknown unit digit makes all three counts -1. Rows that bring no usable fault text
    // leave the characters as they are.
    const std::vector<trap_case> cases{
        {"all clear", trap_id, {faults("000")}, false, {0, 0, 0}, std::string("000\0\0", 5)},
        {"tx and rx", trap_id, {faults("0A1")}, false, {2, 1, 1}, std::string("0A1\0\0", 5)},
        {"unlock masked", trap_id, {faults("0A1")}, true, {1, 1, 0}, std::string("0A1\0\0", 5)},
        {"short trap keeps the rest", trap_id, {faults("5")}, false, {3, 1, 1}, std::string("5A1\0\0", 5)},
        {"long trap cut", trap_id, {faults("100XYZZY")}, false, {1, 0, 0}, "100XY"},
        {"unknown unit", trap_id, {faults("G")}, false, {-1, -1, -1}, std::string("G00XY", 5)},
        {"lower case unknown", trap_id, {faults("g00")}, false, {-1, -1, -1}, std::string("g00XY", 5)},
        {"other syntax still evaluates",
         trap_id,
         {krx::snmp::binding::integer_value({1, 3}, 7)},
         false,
         {-1, -1, -1},
         std::string("g00XY", 5)},
        {"another trap",
         krx::snmp::parse_oid("1.3.6.1.4.1.32473.21.0.3"),
         {faults("000")},
         false,
         {-1, -1, -1},
         std::string("g00XY", 5)},
        {"no binding", trap_id, {}, false, {-1, -1, -1}, std::string("g00XY", 5)},
        {"punctuation", trap_id, {faults("0?0")}, false, {1, 1, 0}, std::string("0?0XY", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CManager::ObjectLock lock(module.get());
            // Set directly rather than through WriteProps, so nothing is worked out again until
            // the trap arrives. The block ends the lock before on_trap is called.
            impl->m_demodulator->m_mask_unlock_alarm = c.mask_unlock;
        }
        impl->on_trap(6, c.id, c.bindings);
        EXPECT_EQ(counts(), c.counts);
        QX520L_unit_variables v{};
        ASSERT_EQ(unit->ReadVariables(&v), S_OK);
        // The field is five characters without a terminator, so it is compared by length. The
        // expected texts give their length too, since a plain literal would end at the first zero.
        EXPECT_EQ(std::string(v.unitFaults, 5), c.status);
    }
}

TEST_F(qx520l_unit_test, writes_send_the_changed_fields_and_a_refused_set_changes_nothing) {
    QX520L_unit_variables v{};
    ASSERT_EQ(unit->ReadVariables(&v), S_OK);
    // The field has 40 bytes and is sent whole: LINK is 4c494e4b, and the other 36 zero bytes are
    // the 72 zeros in the expected request.
    std::memcpy(v.circuitID, "LINK", 4);
    v.deviceTemperature = 33; // read only: never sent
    ASSERT_EQ(unit->WriteVariables(&v), S_OK);
    EXPECT_EQ(request(), "set " + oid("21.1.2.6.0") + "=x:4c494e4b" + std::string(72, '0'));
    QX520L_unit_variables cached{};
    ASSERT_EQ(unit->ReadVariables(&cached), S_OK);
    // Compares the whole record: the read only temperature of 33 was left out of the SET, yet it
    // is in the cache, which takes over the caller's record once the SET has succeeded.
    EXPECT_EQ(std::memcmp(&cached, &v, sizeof v), 0);

    // Unchanged: a SET without bindings.
    ASSERT_EQ(unit->WriteVariables(&v), S_OK);
    EXPECT_EQ(request(), "set");

    // Refused by the agent: an error, the cache as it was.
    fault("set status=5:1");
    // Of these three values the frequency and the power level go out, while the increase does not
    // appear in the request. It still reaches the cache, but only with the write that succeeds.
    QX520L_modulator_variables tx{};
    tx.txFrequency = 9600000;
    tx.txPowerLevel = 50;
    tx.txPowerLevelIncrease = 9;
    EXPECT_EQ(modulator->WriteVariables(&tx), DISP_E_EXCEPTION);
    EXPECT_EQ(request(), "set " + oid("21.1.3.1.0") + "=i:9600000 " + oid("21.1.3.9.0") + "=i:50");
    QX520L_modulator_variables after{};
    ASSERT_EQ(modulator->ReadVariables(&after), S_OK);
    EXPECT_EQ(after.txFrequency, 0);

    fault("set clear");
    // The refused write left the cache alone, so the same record still differs from it and is sent
    // again in full.
    ASSERT_EQ(modulator->WriteVariables(&tx), S_OK);
    request();
    ASSERT_EQ(modulator->ReadVariables(&after), S_OK);
    EXPECT_EQ(after.txFrequency, 9600000);
    EXPECT_EQ(after.txPowerLevelIncrease, 9);
}

TEST_F(qx520l_unit_test, a_silent_modem_makes_every_count_unknown_once) {
    start_agent({oid("21.1.8.7.0") + "=s:000"});
    auto sink = make_object<CRecordingSink>();
    advise(unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_IAlarmStatusEvents);
    auto demod_sink = make_object<CRecordingSink>();
    advise(demodulator.get(), static_cast<ISnmpUnitEvents*>(demod_sink.get()), IID_IAlarmStatusEvents);
    // Brings the counts to a known 0 first, so that the later -1 is a change that has to be
    // announced.
    timer(status_poll_entry);
    request();
    EXPECT_EQ(counts(), (std::vector<LONG>{0, 0, 0}));
    fault("get silent");
    timer(status_poll_entry);
    // The agent logs a request even when told not to answer it, so the line has to be read here as
    // well.
    request();
    EXPECT_EQ(counts(), (std::vector<LONG>{-1, -1, -1}));
    EXPECT_TRUE(
        krx::testing::eventually([&] { return sink->has("alarms -1") && demod_sink->has("alarms -1"); }));
    // Emptied only after the "alarms -1" has arrived. From here on the counts are unknown already,
    // so a further failed poll or refresh must announce nothing.
    sink->clear();
    timer(full_poll_entry);
    request();
    EXPECT_EQ(counts(), (std::vector<LONG>{-1, -1, -1}));
    // The time-out is reported to the client that asked, though the counts stay as they were and
    // no event is due.
    EXPECT_EQ(unit->Refresh(), DISP_E_EXCEPTION);
    request();
    // Every event of the refresh was queued before it returned, as the module's pending work.
    EXPECT_TRUE(krx::pending_work_counter::wait_until_idle(30000));
    EXPECT_TRUE(sink->events().empty());
}

// A poll that waits on a silent modem holds neither its firing's thread nor a lock: the firing returns at
// once, calls go on meanwhile, and Stop ends the poll at once, not after its retries, and without taking the
// modem for lost.
TEST_F(qx520l_unit_test, a_poll_on_a_silent_modem_holds_no_thread_and_stop_ends_it) {
    start_agent({oid("21.1.8.7.0") + "=s:000"});
    ASSERT_EQ(bind(), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(run(), S_OK);
    // Running the module starts a status poll at once. It must have ended before the fault and the
    // new tuning are set, or they would act on that poll instead of the one under test.
    EXPECT_EQ(bindings_of(request()), 17u) << "the start's status poll";
    ASSERT_TRUE(krx::testing::eventually([&] { return scheduler().in_flight() == 0; }));
    EXPECT_EQ(counts(), (std::vector<LONG>{0, 0, 0}));

    fault("get silent");
    // One try and three retries of 60 seconds each would keep a poll waiting for four minutes,
    // long enough to tell an ended poll from one that ran out.
    set_request_tuning({m_port, 3, 60000ms});
    // Not timer() here: it drains the scheduler and would wait for the very poll that has to stay
    // out.
    static_cast<IKrxTimerCallback*>(impl)->OnTimer(status_poll_entry);
    EXPECT_EQ(bindings_of(request()), 17u) << "the poll is out";
    EXPECT_EQ(scheduler().in_flight(), 1u) << "and held until its end";
    // Answered while the poll is still waiting, which shows that the poll holds no lock this call
    // needs. The alarm count is still the 0 of the poll before.
    QX520L_unit_info info{};
    ASSERT_EQ(unit->ReadInfo(&info), S_OK);
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.ReadCommunity);
    CoTaskMemFree(info.WriteCommunity);
    EXPECT_EQ(info.AlarmCount, 0);

    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_EQ(module->Stop(), S_OK);
    // The limit is the length of a single time-out, so the poll cannot have ended by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 60s) << "not after four minutes of retries";
    EXPECT_EQ(scheduler().in_flight(), 0u);
    // A poll ended by Stop counts as no answer at all: the counts keep their 0 and do not fall to
    // -1.
    EXPECT_EQ(counts(), (std::vector<LONG>{0, 0, 0}));
}

TEST_F(qx520l_unit_test, the_polling_switch_counts_full_polls_down) {
    auto sink = make_object<CRecordingSink>();
    advise(unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_ISnmpUnitEvents);
    // Reads the switch the way a client does; the three texts of the info are freed because they
    // belong to the caller.
    auto polling = [&] {
        QX520L_unit_info info{};
        EXPECT_EQ(unit->ReadInfo(&info), S_OK);
        CoTaskMemFree(info.Name);
        CoTaskMemFree(info.ReadCommunity);
        CoTaskMemFree(info.WriteCommunity);
        return info.PollingEnabled;
    };
    EXPECT_EQ(unit->EnablePolling(0), S_OK);
    EXPECT_EQ(polling(), 0);
    EXPECT_EQ(unit->EnablePolling(1), S_OK);
    // Switching on twice does not add up: three full polls later the switch is off, not after six.
    EXPECT_EQ(unit->EnablePolling(1), S_OK);
    EXPECT_EQ(polling(), 1);
    for (int n = 0; n < 3; ++n) {
        // Each full poll takes one from the countdown, which starts at the 3 set in SetUp; the
        // last of them turns the switch off.
        timer(full_poll_entry);
        // One GET per object: unit, modulator, demodulator.
        EXPECT_EQ(bindings_of(request()), 21u);
        EXPECT_EQ(bindings_of(request()), 18u);
        EXPECT_EQ(bindings_of(request()), 22u);
    }
    EXPECT_EQ(polling(), 0);
    // A full poll queued before EnablePolling(0) leaves the countdown at 0.
    EXPECT_EQ(unit->EnablePolling(1), S_OK);
    EXPECT_EQ(unit->EnablePolling(0), S_OK);
    timer(full_poll_entry);
    for (int n = 0; n < 3; ++n)
        request();
    EXPECT_EQ(polling(), 0);
    {
        CManager::ObjectLock lock(module.get());
        // Had the late poll counted down once more, the value would be -1 here. It has to stop at
        // 0 for the next EnablePolling to start from a clean state.
        EXPECT_EQ(impl->m_poll_countdown, 0);
    }
    // EnablePolling(1) was called three times, but one call found the polling already on, so two
    // announcements are expected.
    EXPECT_TRUE(krx::testing::eventually([&] {
        const auto e = sink->events();
        return std::count(e.begin(), e.end(), "polling 1") == 2 &&
               std::count(e.begin(), e.end(), "polling 0") == 1;
    }));
}

TEST_F(qx520l_unit_test, out_of_band_faces_of_the_modems) {
    com_ptr<cppISnmpObModulator> tx;
    ASSERT_EQ(modulator->QueryInterface(IID_cppISnmpObModulator, reinterpret_cast<void**>(tx.put())), S_OK);
    com_ptr<cppISnmpObDemodulator> rx;
    ASSERT_EQ(demodulator->QueryInterface(IID_cppISnmpObDemodulator, reinterpret_cast<void**>(rx.put())),
              S_OK);
    krx::snmp::target to;
    std::vector<krx::snmp::binding> bindings;
    // Disabled: no site needed.
    tx->prepare_set(to, bindings, {false, 1'200'000'000, 64000, -500});
    EXPECT_EQ(to.address, modem_address());
    EXPECT_EQ(to.write_community, "harvest");
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].number, 0);
    // Enabled without a site: bad pointer.
    EXPECT_THROW(rx->prepare_set(to, bindings, {true, 1'200'000'000, 64000, 0}), bad_pointer);
    std::int16_t power = -4500;
    // The power is in hundredths of a dBm: -4500 is raised to the limit of -4000, which is -40
    // dBm.
    tx->clamp_power(power);
    EXPECT_EQ(power, -4000);

    com_ptr<IKwsModem> kws;
    ASSERT_EQ(demodulator->QueryInterface(IID_IKwsModem, kws.put_void()), S_OK);
    com_ptr<IKwsModemSite> site;
    EXPECT_EQ(kws->GetKwsModemSite(site.put()), S_OK);
    // Having no site is not an error: the call succeeds and gives back a null pointer, which
    // callers must check.
    EXPECT_FALSE(site);
    KWS_FREQ_LIMITS limits{};
    ASSERT_EQ(kws->GetKwsFreqLimits(&limits), S_OK);
    EXPECT_EQ(limits.Base, 950'000'000);
    EXPECT_EQ(limits.Top, 1'950'000'000);
    EXPECT_EQ(limits.Ref, 1'200'000'000);

    com_ptr<IPersist> persist;
    ASSERT_EQ(modulator->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID id{};
    // A null pointer gets E_FAIL here, unlike the E_POINTER of the other calls tested.
    EXPECT_EQ(persist->GetClassID(nullptr), E_FAIL);
    ASSERT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_Qx520LModulator);
}

// The identity of an object, for comparing what two interfaces lead to.
IUnknown* identity(IUnknown* object) {
    // COM promises that a query for IUnknown yields the same pointer for one object whichever
    // interface is asked, so two results can be compared directly. The reference is released on
    // return: the pointer is for comparing, and the caller must keep the object alive.
    com_ptr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    return unknown.get();
}

// The identities an enumerator yields.
std::vector<IUnknown*> identities(IEnumUnknown* items) {
    std::vector<IUnknown*> out;
    IUnknown* item = nullptr;
    // Fetches one item at a time until Next answers something other than S_OK. Each item is
    // released after its identity is taken, so the list is good for comparing as long as the
    // objects are held elsewhere.
    while (items->Next(1, &item, nullptr) == S_OK) {
        out.push_back(identity(item));
        item->Release();
    }
    return out;
}

TEST_F(qx520l_unit_test, out_of_band_faces_of_the_unit) {
    com_ptr<IKwsObUnit> ob;
    ASSERT_EQ(unit->QueryInterface(IID_IKwsObUnit, ob.put_void()), S_OK);
    com_ptr<IKwsUnit> kws;
    ASSERT_EQ(unit->QueryInterface(IID_IKwsUnit, kws.put_void()), S_OK);
    com_ptr<IKwsSerialInterface> serial;
    ASSERT_EQ(unit->QueryInterface(IID_IKwsSerialInterface, serial.put_void()), S_OK);
    // The unit is its own out-of-band unit and its own single serial interface, so most of the
    // paths below must lead back to this one identity.
    IUnknown* const self = identity(unit.get());

    com_ptr<IKwsModule> kws_module;
    ASSERT_EQ(ob->GetKwsModule(kws_module.put()), S_OK);
    // The unit leads to the manager itself and not to some helper object, as the equal identities
    // show.
    EXPECT_EQ(identity(kws_module.get()), identity(module->GetUnknown()));

    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(kws->EnumModulators(items.put()), S_OK);
    EXPECT_EQ(identities(items.get()), std::vector<IUnknown*>{identity(modulator.get())});
    ASSERT_EQ(ob->EnumDemodulators(items.put()), S_OK);
    EXPECT_EQ(identities(items.get()), std::vector<IUnknown*>{identity(demodulator.get())});
    ASSERT_EQ(ob->EnumSerialInterfaces(items.put()), S_OK);
    EXPECT_EQ(identities(items.get()), std::vector<IUnknown*>{self});

    com_ptr<IKwsSerialInterface> at;
    ASSERT_EQ(ob->GetSerialInterface(0, at.put()), S_OK);
    EXPECT_EQ(identity(at.get()), self);
    // A unit has exactly one serial interface, so 0 is the one good index. The values just beside
    // it, below and above, fail and leave the pointer empty.
    for (LONG index : {1, -1, 2}) {
        EXPECT_EQ(ob->GetSerialInterface(index, at.put()), E_INVALIDARG) << index;
        EXPECT_FALSE(at);
    }
    EXPECT_EQ(ob->GetSerialInterface(0, nullptr), E_POINTER);
    EXPECT_EQ(ob->EnumSerialInterfaces(nullptr), E_POINTER);

    com_ptr<IKwsObUnit> back;
    ASSERT_EQ(serial->GetKwsObUnit(back.put()), S_OK);
    EXPECT_EQ(identity(back.get()), self);
    com_ptr<IKwsModulator> tx;
    ASSERT_EQ(serial->GetModulator(tx.put()), S_OK);
    EXPECT_EQ(identity(tx.get()), identity(modulator.get()));
    com_ptr<IKwsDemodulator> rx;
    ASSERT_EQ(serial->GetDemodulator(rx.put()), S_OK);
    EXPECT_EQ(identity(rx.get()), identity(demodulator.get()));
    EXPECT_EQ(serial->GetKwsObUnit(nullptr), E_POINTER);
    EXPECT_EQ(serial->GetModulator(nullptr), E_POINTER);
    EXPECT_EQ(serial->GetDemodulator(nullptr), E_POINTER);

    // Each modem's out-of-band face leads to the unit's serial interface.
    for (IUnknown* device :
         {static_cast<IUnknown*>(modulator.get()), static_cast<IUnknown*>(demodulator.get())}) {
        com_ptr<IKwsObModem> ob_modem;
        ASSERT_EQ(device->QueryInterface(IID_IKwsObModem, ob_modem.put_void()), S_OK);
        com_ptr<IKwsSerialInterface> owner;
        ASSERT_EQ(ob_modem->GetSerialInterface(owner.put()), S_OK);
        EXPECT_EQ(identity(owner.get()), self);
    }

    // A modem's unit is the unit's out-of-band face.
    com_ptr<IKwsModem> modem;
    ASSERT_EQ(modulator->QueryInterface(IID_IKwsModem, modem.put_void()), S_OK);
    com_ptr<IKwsUnit> owner;
    ASSERT_EQ(modem->GetKwsUnit(owner.put()), S_OK);
    // The modem is asked for an IKwsUnit and the start was an IQx520LUnit; comparing identities
    // shows that they are faces of one object.
    EXPECT_EQ(identity(owner.get()), self);
}

// Records the manager's IP node events, each with the unit it names.
class CIpNodeSink : public CComObjectRootEx<CComMultiThreadModel>, public IIpHardwareModuleEvents {
public:
    BEGIN_COM_MAP(CIpNodeSink)
    COM_INTERFACE_ENTRY(IIpHardwareModuleEvents)
    END_COM_MAP()

    HRESULT IpNodeCreated(IIpNode* node) override { return record("created", node); }
    HRESULT IpNodeDestroyed(IIpNode* node) override { return record("destroyed", node); }
    // The interface that changed is a face of the unit, as the node is, so after identity() the
    // three kinds of event carry the same pointer.
    HRESULT IpInterfaceChanged(IIpInterface* changed) override { return record("changed", changed); }

    std::vector<std::pair<std::string, IUnknown*>> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    HRESULT record(const char* what, IUnknown* object) {
        // The object is queried before the lock is taken, so no call into it is made while the
        // sink's lock is held.
        IUnknown* const unknown = identity(object);
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(what, unknown);
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::pair<std::string, IUnknown*>> m_events;
};

// The mask decides whether the unit is an IP node: 0 means it is not. Going from 0 to a mask
// creates the node, going back to 0 destroys it, and one mask to another changes it; writing the
// same mask again is silent.
TEST_F(qx520l_unit_test, a_mask_change_fires_the_ip_node_events) {
    auto sink = make_object<CIpNodeSink>();
    advise(module->GetUnknown(), static_cast<IIpHardwareModuleEvents*>(sink.get()),
           IID_IIpHardwareModuleEvents);
    // Each event is recorded with the identity of the object it names, which must be this unit's.
    IUnknown* const self = identity(unit.get());
    struct step {
        DWORD mask;
        const char* event; // null: none
    };
    const step steps[] = {
        {0, nullptr},            // unchanged 0
        {0xFFFFFF00, "created"}, // 0 to a mask
        {0xFFFFFF00, nullptr},   // unchanged
        {0xFFFF0000, "changed"}, // one mask to another
        {0, "destroyed"},        // a mask to 0
        {0xFF000000, "created"},
    };
    std::vector<std::pair<std::string, IUnknown*>> expected;
    for (const step& s : steps) {
        QX520L_unit_props props{const_cast<LPWSTR>(u"Hub"), s.mask, const_cast<LPWSTR>(u"tundra"),
                                const_cast<LPWSTR>(u"harvest"), 0};
        ASSERT_EQ(unit->WriteProps(&props), S_OK);
        // A step without an event adds nothing, and its wait is over at once. An event that should
        // not have come would then upset the comparison of a following step.
        if (s.event)
            expected.emplace_back(s.event, self);
        // Each step's event (or none) is delivered before the next step, so the order is the steps'.
        EXPECT_TRUE(krx::testing::eventually([&] { return sink->events().size() == expected.size(); }))
            << s.mask;
        EXPECT_EQ(sink->events(), expected) << s.mask;
    }
    com_ptr<IIpInterface> face;
    ASSERT_EQ(unit->QueryInterface(IID_IIpInterface, face.put_void()), S_OK);
    FULL_IP_ADDRESS address{};
    ASSERT_EQ(face->GetAddress(&address), S_OK);
    // The address face shows the mask of the last step, so it reads what WriteProps stored.
    EXPECT_EQ(address.Mask, 0xFF000000u);
}

// The display name of an object's moniker, or the failure of GetMoniker.
std::variant<std::u16string, HRESULT> moniker_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    EXPECT_EQ(object->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    // A failure here is a result and not a test error, since a child without its unit has no
    // moniker.
    const HRESULT hr = source->GetMoniker(moniker.put());
    if (FAILED(hr))
        return hr;
    com_ptr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(context.get(), nullptr, &name), S_OK);
    std::u16string text = name ? std::u16string(name) : std::u16string();
    // GetDisplayName allocates the text for the caller; it is copied before it is freed.
    CoTaskMemFree(name);
    return text;
}

TEST_F(qx520l_unit_test, every_object_names_itself_by_kind_and_unit_address) {
    auto factory = make_object<::CMoniker::CFactory>();
    DWORD cookie = 0;
    // Makes the moniker class available inside this process for the calls below. The cookie takes
    // the registration back at the end, so it does not reach into the next test.
    ASSERT_EQ(CoRegisterClassObject(CLSID_MibDeviceMoniker, static_cast<IParseDisplayName*>(factory.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    QX520L_unit_props props{const_cast<LPWSTR>(u"Hub"), 0, const_cast<LPWSTR>(u"tundra"),
                            const_cast<LPWSTR>(u"harvest"), 1};
    // The last field switches the radio on. Without it the unit has no converters, and the two
    // pointers read below would be null.
    ASSERT_EQ(unit->WriteProps(&props), S_OK);
    com_ptr<IUnknown> up, down;
    {
        CManager::ObjectLock lock(module.get());
        // The casts through IPersist pick one of the converter's several IUnknown bases. The
        // com_ptr holds a reference, so both converters can still be asked after the Destroy.
        up = com_ptr<IUnknown>(static_cast<IPersist*>(impl->m_up_converter.get()));
        down = com_ptr<IUnknown>(static_cast<IPersist*>(impl->m_down_converter.get()));
    }
    using name = std::variant<std::u16string, HRESULT>;
    // All five names end in the unit's address, as the children have none of their own; the kind
    // in front is what tells them apart.
    const std::pair<IUnknown*, name> rows[] = {
        {unit.get(), u"snmp_unit:" + widened(modem_text())},
        {modulator.get(), u"snmp_modulator:" + widened(modem_text())},
        {demodulator.get(), u"snmp_demodulator:" + widened(modem_text())},
        {up.get(), u"snmp_up_converter:" + widened(modem_text())},
        {down.get(), u"snmp_down_converter:" + widened(modem_text())},
    };
    for (const auto& [object, expected] : rows)
        EXPECT_EQ(moniker_name(object), expected);
    com_ptr<IMonikerSource> source;
    ASSERT_EQ(unit->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    EXPECT_EQ(source->GetMoniker(nullptr), E_POINTER);

    // Children without their unit name nothing.
    EXPECT_EQ(unit->Destroy(), S_OK);
    // The address came from the unit, so once it is gone each child answers E_UNEXPECTED instead
    // of an old name.
    for (IUnknown* child : {static_cast<IUnknown*>(modulator.get()),
                            static_cast<IUnknown*>(demodulator.get()), up.get(), down.get()})
        EXPECT_EQ(moniker_name(child), name(E_UNEXPECTED));
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(qx520l_unit_test, registry_and_backup_forms_round_trip) {
    QX520L_unit_props props{const_cast<LPWSTR>(u"Hub 1"), 0xFFFFFF00, const_cast<LPWSTR>(u"pub"),
                            const_cast<LPWSTR>(u"priv"), 0};
    // No Save is called before the key is read: writing the props is enough to put them into the
    // registry.
    ASSERT_EQ(unit->WriteProps(&props), S_OK);
    QX520L_demodulator_props rx_props{const_cast<LPWSTR>(u"Rx A"), 1};
    ASSERT_EQ(demodulator->WriteProps(&rx_props), S_OK);

    // The saved key, read back by a unit of its own.
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, modem_key().c_str(), KEY_READ);
    DWORD mask = 0;
    key.query_value(u"Mask", mask);
    EXPECT_EQ(mask, 0xFFFFFF00u);
    // A separate unit with another address, not declared to the manager, reads the key of host 2.
    // What it then holds can only have come from the key.
    auto copy = CQx520LUnit::create(modem_address(3));
    copy->load(key);
    mibdevice::testing::expect_saved_names(key, *copy);
    auto& loaded = *static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(copy.get()));
    EXPECT_EQ(loaded.m_name, u"Hub 1");
    EXPECT_EQ(loaded.m_read_community, "pub");
    EXPECT_EQ(loaded.m_demodulator->m_name, u"Rx A");
    EXPECT_TRUE(loaded.m_demodulator->m_mask_unlock_alarm);

    // The backup stream, byte for byte.
    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    // Takes over the reference that CreateStreamOnHGlobal handed out, without adding another. The
    // TRUE above ties the memory to the stream.
    auto stream = com_ptr<IStream>::attach(raw);
    impl->backup(false, stream.get());
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    // Writing leaves the position at the end, so the stream is set back to its start before each
    // reading; otherwise the read would find nothing.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    // Each text is preceded by a 16-bit count, low byte first, of characters and not bytes: "Hub
    // 1" is 5, 0 and then ten bytes. Communities take one byte a character. A flag byte is 0x00
    // when set and 0xFF when clear. The modulator was not renamed, so its default name appears.
    // Changing any of this breaks the reading of existing backups.
    const std::vector<std::uint8_t> expected{
        5,    0,    'H',  0,    'u',  0,    'b',  0,    ' ', 0,   '1', 0, // Name
        0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,                   // Mask twice
        3,    0,    'p',  'u',  'b',  4,    0,    'p',  'r', 'i', 'v',    // communities
        0xFF,                                                             // EnableRadio clear
        9,    0,    'M',  0,    'o',  0,    'd',  0,    'u', 0,   'l', 0,   'a', 0,   't',
        0,    'o',  0,    'r',  0,    4,    0,    'R',  0,   'x', 0,   ' ', 0,   'A', 0,
        0x00, // MaskUnlockAlarm set
    };
    EXPECT_EQ(bytes, expected);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // The stream holds no address, so the unit must be created with its own before it is restored.
    auto restored = CQx520LUnit::create(modem_address(4));
    restored->restore(false, stream.get());
    auto& back = *static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(restored.get()));
    EXPECT_EQ(back.m_name, u"Hub 1");
    EXPECT_EQ(back.m_mask, 0xFFFFFF00u);
    EXPECT_EQ(back.m_write_community, "priv");
    EXPECT_TRUE(back.m_demodulator->m_mask_unlock_alarm);
}

// The manager keeps its last backup's record and hands it out again while nothing it holds has changed:
// after each kind of change through the objects' own interfaces, two backups in a row both hold what the
// settings and the units write afresh.
TEST_F(qx520l_unit_test, a_kept_backup_follows_every_change_of_what_it_holds) {
    using mibdevice::testing::content_of;
    using mibdevice::testing::new_stream;
    // The reference to compare with: written from the settings and units at this moment, not from
    // the record the manager keeps.
    const auto fresh = [&] { return mibdevice::testing::fresh_backup(*module); };
    const auto backed_up = [&] { return mibdevice::testing::manager_backup(*module); };
    com_ptr<IStream> first = new_stream();
    // Makes the manager keep a record before anything changes. Without it the first change would
    // have nothing outdated to follow.
    ASSERT_EQ(module->Backup(0, first.get()), S_OK);
    const std::vector<std::uint8_t> first_bytes = content_of(first.get());

    QX520L_unit_props props{const_cast<LPWSTR>(u"Hub"), 0xFFFFFF00, const_cast<LPWSTR>(u"pub"),
                            const_cast<LPWSTR>(u"priv"), 0};
    QX520L_modulator_props tx{const_cast<LPWSTR>(u"Tx B")};
    QX520L_demodulator_props rx{const_cast<LPWSTR>(u"Rx B"), 1};
    QX520L_converter_props buc{const_cast<LPWSTR>(u"BUC 2")};
    SNMP_MANAGER_DATA settings{600, 20, 5, 45, nullptr, nullptr};
    com_ptr<ISnmpUnit> second;
    // The order matters: the converter can be renamed only after the radio is on, "destroyed"
    // takes the unit that "declared" made, and "restored" must come last to undo everything.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"unit props", [&] { ASSERT_EQ(unit->WriteProps(&props), S_OK); }},
        {"modulator props", [&] { ASSERT_EQ(modulator->WriteProps(&tx), S_OK); }},
        {"demodulator props", [&] { ASSERT_EQ(demodulator->WriteProps(&rx), S_OK); }},
        {"radio on",
         [&] {
             // Works on the props of the first row, so the radio switch is the one field that
             // differs from what the unit has.
             props.EnableRadio = 1;
             ASSERT_EQ(unit->WriteProps(&props), S_OK);
         }},
        {"converter props",
         [&] {
             com_ptr<IQx520LUpConverter> up;
             {
                 CManager::ObjectLock lock(module.get());
                 up = com_ptr<IQx520LUpConverter>(
                     static_cast<IQx520LUpConverter*>(impl->m_up_converter.get()));
             }
             ASSERT_EQ(up->WriteProps(&buc), S_OK);
         }},
        {"settings", [&] { ASSERT_EQ(module->WriteSettings(&settings), S_OK); }},
        {"declared",
         [&] { ASSERT_EQ(module->DeclareModem(unit_qx520l, modem_address(5), 0, second.put()), S_OK); }},
        {"destroyed", [&] { ASSERT_EQ(second->Destroy(), S_OK); }},
        {"restored",
         [&] {
             com_ptr<IStream> from = new_stream();
             ASSERT_EQ(from->Write(first_bytes.data(), static_cast<ULONG>(first_bytes.size()), nullptr),
                       S_OK);
             LARGE_INTEGER start{};
             from->Seek(start, STREAM_SEEK_SET, nullptr);
             // Puts back the state before the first change, which the comparison after the loop
             // depends on.
             ASSERT_EQ(module->Restore(0, from.get()), S_OK);
         }},
    };
    std::vector<std::uint8_t> before = first_bytes;
    for (const auto& [name, change] : changes) {
        change();
        const std::vector<std::uint8_t> expected = fresh();
        // Makes sure the step really changed what is backed up; otherwise an outdated record would
        // go unnoticed.
        EXPECT_NE(expected, before) << name;
        EXPECT_EQ(backed_up(), expected) << name;
        // The backup before it may have rebuilt the record; this one shows that what was kept is
        // right as well.
        EXPECT_EQ(backed_up(), expected) << name << ", again";
        before = expected;
    }
    // The last step restored the very first backup, so the content must have come back to it byte
    // for byte.
    EXPECT_EQ(before, first_bytes);
}

// A kept record takes each change in its own place among many units: parts that grow and shrink, units
// removed at the front and in the middle, units added at the end, many changes at once, a log of changes
// too long to keep, and the list replaced by a restore.
TEST_F(qx520l_unit_test, a_kept_backup_takes_each_change_in_its_place_among_many_units) {
    using mibdevice::testing::content_of;
    using mibdevice::testing::new_stream;
    // Holds the units in the manager's order, so an index here is a place in the backup. It begins
    // with hosts 2, 5, 6, 7, 8 and 9 at places 0 to 5.
    std::vector<com_ptr<IQx520LUnit>> units{unit};
    for (std::uint32_t host = 5; host < 10; ++host) {
        com_ptr<ISnmpUnit> declared;
        ASSERT_EQ(module->DeclareModem(unit_qx520l, modem_address(host), 0, declared.put()), S_OK);
        units.emplace_back();
        ASSERT_EQ(declared->QueryInterface(IID_IQx520LUnit, units.back().put_void()), S_OK);
    }
    // Mask and communities are the same in every call, so from a unit's second renaming on only
    // the length and text of its name move the parts behind it.
    const auto rename = [&](std::size_t index, const char16_t* name) {
        QX520L_unit_props props{const_cast<LPWSTR>(name), 0xFFFFFF00, const_cast<LPWSTR>(u"pub"),
                                const_cast<LPWSTR>(u"priv"), 0};
        ASSERT_EQ(units[index]->WriteProps(&props), S_OK);
    };
    const auto destroy = [&](std::size_t index) {
        com_ptr<ISnmpUnit> face;
        ASSERT_EQ(units[index]->QueryInterface(IID_ISnmpUnit, face.put_void()), S_OK);
        ASSERT_EQ(face->Destroy(), S_OK);
        // Erased here as well as in the manager, so that later indices still mean the same units.
        // After destroy(2) the list is hosts 2, 5, 7, 8 and 9.
        units.erase(units.begin() + static_cast<std::ptrdiff_t>(index));
    };
    std::vector<std::uint8_t> restorable;
    // Continues after the hosts already declared, so the added units get the new addresses 10 and
    // 11.
    std::uint32_t next_host = 10;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a middle unit's name grows", [&] { rename(3, u"A much longer name than the one before"); }},
        {"and shrinks", [&] { rename(3, u"S"); }},
        {"the first and last change",
         [&] {
             rename(0, u"First");
             rename(units.size() - 1, u"Last of them");
         }},
        {"a middle unit is removed", [&] { destroy(2); }},
        {"the first unit is removed, the next renamed",
         [&] {
             // Host 5 moves to the front and is then renamed, so its part must be replaced at its
             // new place and not at its old one.
             destroy(0);
             rename(0, u"Now first");
         }},
        {"units added, then one of them renamed",
         [&] {
             for (int added = 0; added < 2; ++added) {
                 com_ptr<ISnmpUnit> declared;
                 ASSERT_EQ(module->DeclareModem(unit_qx520l, modem_address(next_host++), 0, declared.put()),
                           S_OK);
                 units.emplace_back();
                 ASSERT_EQ(declared->QueryInterface(IID_IQx520LUnit, units.back().put_void()), S_OK);
             }
             // The list is now 5, 7, 8, 9, 10, 11, so this is host 10: one of the new units, but
             // not the last.
             rename(units.size() - 2, u"Added");
             restorable = mibdevice::testing::fresh_backup(*module);
         }},
        {"settings and a unit",
         [&] {
             SNMP_MANAGER_DATA settings{300, 30, 4, 50, nullptr, nullptr};
             ASSERT_EQ(module->WriteSettings(&settings), S_OK);
             rename(1, u"With the settings");
         }},
        {"more changes than the log keeps",
         [&] {
             // Reports changes to the first unit without making any, just to fill the log. The
             // renaming after it must still show, although the single entries can no longer all be
             // there.
             for (int change = 0; change < 5000; ++change)
                 module->backup_unit_changed(module->units().front().get());
             rename(2, u"After a long log");
         }},
        {"restored, then a unit renamed",
         [&] {
             com_ptr<IStream> from = new_stream();
             ASSERT_EQ(from->Write(restorable.data(), static_cast<ULONG>(restorable.size()), nullptr), S_OK);
             LARGE_INTEGER start{};
             from->Seek(start, STREAM_SEEK_SET, nullptr);
             ASSERT_EQ(module->Restore(0, from.get()), S_OK);
             // Checked before anything else is touched: the record must already follow the
             // replaced list.
             EXPECT_EQ(mibdevice::testing::manager_backup(*module), restorable);
             // The restore put new units into the manager, so the old pointers name units that are
             // no longer in its list. The vector is filled again from the manager before it is
             // used for renaming.
             units.clear();
             com_ptr<IEnumUnknown> listed;
             ASSERT_EQ(module->EnumContained(listed.put()), S_OK);
             for (com_ptr<IUnknown> item; listed->Next(1, item.put(), nullptr) == S_OK;) {
                 units.emplace_back();
                 ASSERT_EQ(item->QueryInterface(IID_IQx520LUnit, units.back().put_void()), S_OK);
             }
             rename(units.size() - 1, u"Renamed after the restore");
         }},
    };
    // The first backup makes the record that all the steps below have to keep up to date.
    ASSERT_EQ(mibdevice::testing::manager_backup(*module), mibdevice::testing::fresh_backup(*module));
    for (const auto& [name, change] : changes) {
        change();
        const std::vector<std::uint8_t> expected = mibdevice::testing::fresh_backup(*module);
        EXPECT_EQ(mibdevice::testing::manager_backup(*module), expected) << name;
        EXPECT_EQ(mibdevice::testing::manager_backup(*module), expected) << name << ", again";
    }
}

TEST_F(qx520l_unit_test, a_modulator_held_after_destroy_answers_unexpected) {
    auto sink = make_object<CRecordingSink>();
    const DWORD cookie =
        advise(modulator.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_ISnmpDeviceEvents);
    // The sink is advised and will now refuse its first event; the source is expected to drop it
    // for that.
    sink->fail = true;
    // Succeeds even though the sink fails: the event is delivered later on the pool, and its
    // answer does not reach the caller.
    EXPECT_EQ(modulator->Refresh(), S_OK);
    request();
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("refreshed"); }));
    // The failing sink is dropped once its first call returned: then the test holds its only reference.
    EXPECT_TRUE(krx::testing::eventually([&] {
        // Release returns the count that is left, so taking and giving back one reference reads
        // it. A result of 1 means that the connection point has let go.
        sink->AddRef();
        return sink->Release() == 1;
    }));
    EXPECT_EQ(modulator->Refresh(), S_OK);
    request();
    // The failing sink was dropped after its first event: the refresh's deliveries, queued before it
    // returned as the module's pending work, have all run and brought it nothing.
    EXPECT_TRUE(krx::pending_work_counter::wait_until_idle(30000));
    EXPECT_EQ(sink->events().size(), 1u);
    (void)cookie;

    EXPECT_EQ(unit->Destroy(), S_OK);
    // A firing queued before the Destroy polls nothing: the agent's next line answers the command.
    timer(status_poll_entry);
    timer(full_poll_entry);
    // No fault was set; the command serves as a probe. Had one of the two timers polled, its
    // request would be the next line and not the "ok" expected here.
    fault("get clear");
    com_ptr<IQx520LUnit> back;
    // The modulator lives on through the test's reference but has lost its unit, so the calls that
    // need one answer E_UNEXPECTED.
    EXPECT_EQ(modulator->GetUnit(back.put()), E_UNEXPECTED);
    EXPECT_EQ(modulator->Refresh(), E_UNEXPECTED);
    QX520L_modulator_variables v{};
    EXPECT_EQ(modulator->WriteVariables(&v), E_UNEXPECTED);
    CManager::ObjectLock lock(module.get());
    EXPECT_TRUE(module->units().empty());
}

// Records the container events of a unit.
class CContainerSink : public CComObjectRootEx<CComMultiThreadModel>, public IContainerEvents {
public:
    BEGIN_COM_MAP(CContainerSink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown*, IUnknown* item) override { return record("inserted", item); }
    HRESULT Removed(IUnknown*, IUnknown* item) override { return record("removed", item); }

    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    // Tells the two converters apart by their class ID. Whatever is not the up converter is
    // recorded as "down", so the sink suits tests where converters alone come and go.
    HRESULT record(const char* what, IUnknown* item) {
        com_ptr<IPersist> persist;
        CLSID id{};
        if (SUCCEEDED(item->QueryInterface(IID_IPersist, persist.put_void())))
            persist->GetClassID(&id);
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(what) + (id == CLSID_Qx520LUpConverter ? " up" : " down"));
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST_F(qx520l_unit_test, enable_radio_makes_the_converters_which_poll_save_and_restore) {
    start_agent({oid("21.1.8.7.0") + "=s:000"});
    auto sink = make_object<CContainerSink>();
    advise(unit.get(), static_cast<IContainerEvents*>(sink.get()), IID_IContainerEvents);
    com_ptr<IContainer> container;
    ASSERT_EQ(unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    LONG children = 0;
    ASSERT_EQ(container->ContainedCount(&children), S_OK);
    // The two children of a unit without a radio are its modulator and its demodulator.
    EXPECT_EQ(children, 2);

    // The switch is given as 7 to show that a value other than 1 also turns the radio on.
    QX520L_unit_props props{const_cast<LPWSTR>(u"Hub"), 0, const_cast<LPWSTR>(u"tundra"),
                            const_cast<LPWSTR>(u"harvest"), 7};
    ASSERT_EQ(unit->WriteProps(&props), S_OK);
    ASSERT_EQ(container->ContainedCount(&children), S_OK);
    EXPECT_EQ(children, 4);
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->events().size() == 2; }));
    // Each event is its own work item on the pool: the two insertions may arrive in either order.
    std::vector<std::string> insertions = sink->events();
    std::sort(insertions.begin(), insertions.end());
    EXPECT_EQ(insertions, (std::vector<std::string>{"inserted down", "inserted up"}));

    // The full poll reads the converters too, each with its own GET; their counts stay unknown.
    timer(full_poll_entry);
    // One GET for each object in a fixed order: unit 21, modulator 18, demodulator 22 as before,
    // and the two converters after them with 18 and 5.
    const std::size_t sizes[] = {21, 18, 22, 18, 5};
    for (std::size_t size : sizes)
        EXPECT_EQ(bindings_of(request()), size);
    // The binder finds the modems, not the converters.
    com_ptr<IUnknown> found;
    EXPECT_TRUE(impl->get_object(kind_modulator, IID_IUnknown, found.put_void()));
    EXPECT_FALSE(impl->get_object(kind_up_converter, IID_IUnknown, found.put_void()));
    com_ptr<IQx520LUpConverter> up;
    {
        CManager::ObjectLock lock(module.get());
        up = com_ptr<IQx520LUpConverter>(static_cast<IQx520LUpConverter*>(impl->m_up_converter.get()));
    }
    // The unit's count is its own with its modems' merged once; the converters' -1 is not merged.
    EXPECT_EQ(count_of(up.get()), -1);
    EXPECT_EQ(count_of(unit.get()), 0);
    com_ptr<IConnectionPointContainer> points;
    // The converters have no events of their own, so there is nothing to advise; the unit's
    // container events report their coming and going.
    EXPECT_EQ(up->QueryInterface(IID_IConnectionPointContainer, points.put_void()), E_NOINTERFACE);
    // Read only: a SET without bindings.
    QX520L_up_converter_variables uv{};
    // Changes a field the modem does not accept. The write still counts as a success and a SET
    // goes out, but it carries nothing.
    uv.oduPower = 1;
    ASSERT_EQ(up->WriteVariables(&uv), S_OK);
    EXPECT_EQ(request(), "set");
    QX520L_converter_props named{const_cast<LPWSTR>(u"BUC")};
    ASSERT_EQ(up->WriteProps(&named), S_OK);

    // Saved and loaded back with the converters' keys; restored from the backup the same.
    ASSERT_EQ(module->Save(), S_OK);
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, modem_key().c_str(), KEY_READ);
    auto copy = CQx520LUnit::create(modem_address(3));
    copy->load(key);
    mibdevice::testing::expect_saved_names(key, *copy);
    auto& loaded = *static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(copy.get()));
    // Checked with ASSERT because the next line reads through the pointer. The key alone must have
    // told the loading unit to make its converters.
    ASSERT_TRUE(loaded.m_up_converter);
    EXPECT_EQ(loaded.m_up_converter->m_name, u"BUC");
    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    auto stream = com_ptr<IStream>::attach(raw);
    impl->backup(false, stream.get());
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    auto restored = CQx520LUnit::create(modem_address(4));
    restored->restore(false, stream.get());
    auto& back = *static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(restored.get()));
    ASSERT_TRUE(back.m_down_converter);
    EXPECT_EQ(back.m_up_converter->m_name, u"BUC");
    EXPECT_TRUE(back.m_enable_radio);

    // The struct still holds the name, mask and communities written before, so the radio is all
    // that changes.
    props.EnableRadio = 0;
    ASSERT_EQ(unit->WriteProps(&props), S_OK);
    ASSERT_EQ(container->ContainedCount(&children), S_OK);
    EXPECT_EQ(children, 2);
    // An ASSERT, since the list is split after its second entry below and must have all four.
    ASSERT_TRUE(krx::testing::eventually([&] { return sink->events().size() == 4; }));
    // Each event is its own work item on the pool: the two removals may arrive in either order.
    const std::vector<std::string> all = sink->events();
    std::vector<std::string> removals(all.begin() + 2, all.end());
    std::sort(removals.begin(), removals.end());
    EXPECT_EQ(removals, (std::vector<std::string>{"removed down", "removed up"}));
    // A converter held after its removal has no unit.
    com_ptr<IQx520LUnit> owner;
    // The com_ptr keeps the converter itself alive, so the call is answered with an error instead
    // of reaching a freed object.
    EXPECT_EQ(up->GetUnit(owner.put()), E_UNEXPECTED);
}

TEST_F(qx520l_unit_test, a_trap_from_snmptrap_reaches_its_unit_in_a_running_manager) {
    if (::access("/usr/bin/snmptrap", X_OK) != 0)
        GTEST_SKIP() << "snmptrap is not installed";
    start_agent({oid("21.1.8.7.0") + "=s:000"});
    // Port 0 lets the system choose a free port, as the standard one usually needs special rights.
    // It must be set before the module runs; trap_port_in_use then gives the number chosen.
    set_trap_port(0);
    ASSERT_EQ(bind(), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(run(), S_OK);
    // The start's status poll.
    EXPECT_TRUE(krx::testing::eventually([&] { return counts() == std::vector<LONG>{0, 0, 0}; }));
    // The client address makes the trap come from the modem's address, by which the manager finds
    // the unit. The text "1A" covers two characters and the polled 0 stays as the third: "1A0" is
    // one alarm on the unit and one on the modulator, none on the demodulator.
    const std::string trap = "MIBS= /usr/bin/snmptrap --clientaddr=" + modem_text() + " -v2c -c any " +
                             krx::testing::loopback_address(1) + ":" + std::to_string(trap_port_in_use()) +
                             " '' ." + oid("21.0.2") + " ." + oid("21.1.8.7.0") + " s 1A";
    ASSERT_EQ(std::system(trap.c_str()), 0) << trap;
    EXPECT_TRUE(krx::testing::eventually([&] { return counts() == std::vector<LONG>{2, 1, 0}; }));
    QX520L_unit_variables v{};
    ASSERT_EQ(unit->ReadVariables(&v), S_OK);
    EXPECT_EQ(std::string(v.unitFaults, 5), std::string("1A0\0\0", 5));
}

// A poll still out while a client's Refresh runs: the change is recorded once, by the Refresh, and the unit
// is no longer being polled once both ended.
TEST_F(qx520l_unit_test, a_refresh_inside_a_poll_records_the_change_once) {
    auto log = make_object<krx::modulekit::testing::fake_event_log>();
    auto service = make_object<krx::modulekit::testing::fake_object_service>();
    // The log is in place on the site before bind(), so the module finds it when it binds.
    service->event_log = log->GetUnknown();
    site->object_service = service->GetUnknown();
    ASSERT_EQ(bind(), S_OK);
    start_agent({oid("21.1.8.7.0") + "=s:100"});
    {
        // Stands in for a poll under way: the unit counts as polled as long as this object lives.
        // The Refresh takes place inside it, and the end of the Refresh must not end the outer
        // poll, which the check of is_polling shows.
        CQx520LUnit::alarm_snapshot poll(*impl);
        ASSERT_EQ(unit->Refresh(), S_OK);
        request();
        EXPECT_TRUE(impl->is_polling());
    }
    EXPECT_FALSE(impl->is_polling());
    // The count went from -1 to 1 once. The outer snapshot began at -1 as well but must not report
    // the same change again when it ends.
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].kind, alarm_status_changed_event);
}

TEST_F(qx520l_unit_test, the_event_records_of_a_write_and_of_a_poll_that_lost_the_modem) {
    auto log = make_object<krx::modulekit::testing::fake_event_log>();
    auto service = make_object<krx::modulekit::testing::fake_object_service>();
    service->event_log = log->GetUnknown();
    site->object_service = service->GetUnknown();
    ASSERT_EQ(bind(), S_OK);
    start_agent({oid("21.1.8.7.0") + "=s:100"});
    timer(status_poll_entry);
    request();
    QX520L_unit_variables v{};
    ASSERT_EQ(unit->ReadVariables(&v), S_OK);
    // One field of the record changes, so the event data below holds one pair of old and new
    // values.
    std::memcpy(v.circuitID, "LINK", 4);
    ASSERT_EQ(unit->WriteVariables(&v), S_OK);
    request();
    fault("get silent");
    timer(status_poll_entry);
    request();

    using bytes = std::vector<BYTE>;
    // Appends the value low byte first, byte by byte, so the expected data does not depend on the
    // machine's own byte order.
    auto u32 = [](bytes& out, std::uint32_t value) {
        for (int n = 0; n < 4; ++n)
            out.push_back(static_cast<BYTE>(value >> (8 * n)));
    };
    // The first poll: count -1 to 1, status 0 to 1.
    bytes first;
    u32(first, 0);
    u32(first, 2);
    // The old count of -1 is stored as an unsigned 32-bit value, followed by the new one.
    u32(first, 0xFFFFFFFF);
    u32(first, 1);
    // A 1 says that the status changed and is followed by the new status. The lost modem's record
    // has a 0 here and ends with it.
    first.push_back(1);
    u32(first, 1);
    // The write: circuitID from 40 zero bytes to LINK.
    bytes written;
    u32(written, 0);
    u32(written, 2);
    // The 1 stands directly before the changed field, whose old 40 bytes come first and then the
    // new 40, LINK and 36 zeros. The fields around it take one zero byte each and no values.
    written.insert(written.end(), {0, 0, 1});
    written.insert(written.end(), 40, 0);
    written.insert(written.end(), {'L', 'I', 'N', 'K'});
    written.insert(written.end(), 36, 0);
    written.insert(written.end(), 10, 0);
    // The lost modem: count 1 to -1, status unchanged.
    bytes lost;
    u32(lost, 0);
    u32(lost, 2);
    u32(lost, 1);
    u32(lost, 0xFFFFFFFF);
    lost.push_back(0);
    // Must hold before the entries are indexed. Three is exact: the write and the two polls each
    // leave one record.
    ASSERT_EQ(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].kind, alarm_status_changed_event);
    EXPECT_EQ(log->events[0].data, first);
    EXPECT_EQ(log->events[1].kind, parameters_changed_event);
    EXPECT_EQ(log->events[1].data, written);
    EXPECT_EQ(log->events[2].kind, alarm_status_changed_event);
    EXPECT_EQ(log->events[2].data, lost);
}

// The real snmpd with a pass_persist script that answers a few of the unit's and modems' objects: the rest
// are missing (noSuchObject), one comes as a Gauge32 for a text field.
TEST_F(qx520l_unit_test, a_status_poll_against_snmpd_with_a_pass_persist_script) {
    if (::access("/usr/sbin/snmpd", X_OK) != 0)
        GTEST_SKIP() << "snmpd is not installed";
    // Process ID and port together keep the folder apart from those of other test processes
    // running at the same time.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("qx520l-snmpd-" + std::to_string(::getpid()) + "-" + std::to_string(m_port));
    std::filesystem::create_directories(folder);
    const auto script = folder / "qx520l.sh";
    // snmpd keeps the script running and speaks to it line by line, hence the loop and the PONG
    // for its PING. A get is answered with three lines, name, type and value, or with NONE for a
    // missing object. The names arrive with a leading dot, so the patterns have one too. The
    // stream is a temporary, so the file is complete at the end of the statement.
    std::ofstream(script) << "#!/bin/sh\n"
                             "while read command; do\n"
                             "  case \"$command\" in\n"
                             "  PING) echo PONG ;;\n"
                             "  get) read name\n"
                             "    case \"$name\" in\n"
                             "    ."
                          << oid("21.1.8.7.0")
                          << ") printf '%s\\nstring\\n0A1\\n' \"$name\" ;;\n"
                             "    ."
                          << oid("21.1.3.1.0")
                          << ") printf '%s\\ninteger\\n9500000\\n' \"$name\" ;;\n"
                             "    ."
                          << oid("21.1.3.10.0")
                          << ") printf '%s\\ninteger\\n1\\n' \"$name\" ;;\n"
                             "    ."
                          << oid("21.1.8.1.0")
                          << ") printf '%s\\ninteger\\n85\\n' \"$name\" ;;\n"
                             "    ."
                          << oid("21.1.8.2.0")
                          << ") printf '%s\\ngauge\\n12\\n' \"$name\" ;;\n"
                             "    *) echo NONE ;;\n"
                             "    esac ;;\n"
                             "  getnext) read name; echo NONE ;;\n"
                             "  set) read name; read value; echo not-writable ;;\n"
                             "  *) echo NONE ;;\n"
                             "  esac\n"
                             "done\n";
    // snmpd starts the script as a program, so it has to be executable.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto config = folder / "snmpd.conf";
    // The manager's requests come from 127.0.0.1, the source the kernel picks for any loopback address.
    std::ofstream(config) << "rocommunity tundra 127.0.0.1\n"
                          << "rwcommunity harvest 127.0.0.1\n"
                          << "pass_persist ." << oid("21") << " " << script.string() << "\n";
    // Frees the address and port for snmpd, which takes the agent's place for the same unit.
    agent.reset();
    // It stays in the foreground, so that killing the process really ends it, and reads no
    // configuration but the one given. Its persistent files go into the test's folder and are
    // removed with it.
    krx::testing::peer_process snmpd("/usr/sbin/snmpd",
                                     {"-f", "-Lo", "-C", "-c", config.string(), "-I", "-smux", "-M",
                                      folder.string(), "--persistentDir=" + folder.string(),
                                      "udp:" + modem_text() + ":" + std::to_string(m_port)});
    {
        CManager::ObjectLock lock(module.get());
        impl->m_address = modem_address();
    }
    // snmpd answers once it has read its configuration.
    ASSERT_TRUE(krx::testing::eventually([&] { return unit->Refresh() == S_OK; }));
    timer(status_poll_entry);
    EXPECT_EQ(counts(), (std::vector<LONG>{2, 1, 1}));
    QX520L_modulator_variables tx{};
    ASSERT_EQ(modulator->ReadVariables(&tx), S_OK);
    EXPECT_EQ(tx.txFrequency, 9500000);
    EXPECT_EQ(tx.txCarrierState, 1);
    QX520L_demodulator_variables rx{};
    ASSERT_EQ(demodulator->ReadVariables(&rx), S_OK);
    EXPECT_EQ(rx.rxEbno, 85);
    // The modem answered with a Gauge32 where the field takes text, so the value is ignored and
    // the field keeps its zeros. The missing objects do not spoil the poll either.
    EXPECT_EQ(std::string(rx.rxSignalLevel, 5), std::string(5, '\0'));
    // Ended before its folder is removed, so that it cannot write into it again.
    snmpd.kill();
    std::filesystem::remove_all(folder);
}

// A site that tunes IF = RF - 12.9 GHz, for either direction.
class CTestSite : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IKwsModulatorSite>,
                  public krx::testing::notimpl<IKwsDemodulatorSite> {
public:
    // Both sites derive from IKwsModemSite, so a query for it would be ambiguous; the map settles
    // on the way through the modulator's site.
    BEGIN_COM_MAP(CTestSite)
    COM_INTERFACE_ENTRY(IKwsModulatorSite)
    COM_INTERFACE_ENTRY(IKwsDemodulatorSite)
    COM_INTERFACE_ENTRY2(IKwsModemSite, IKwsModulatorSite)
    END_COM_MAP()

    HRESULT TxRfToIf(LONGLONG rf, LONGLONG* intermediate) override {
        *intermediate = rf - 12'900'000'000LL;
        return S_OK;
    }
};

TEST_F(qx520l_unit_test, apply_channels_on_qx520l_modems_with_a_silent_demodulator_rolls_back) {
    start_agent({}, 2);
    com_ptr<ISnmpUnit> second;
    // The modulator and the demodulator of the channel are to sit on two modems, so that one can
    // answer while the other is silent.
    ASSERT_EQ(module->DeclareModem(unit_qx520l, modem_address(3), 0, second.put()), S_OK);
    CQx520LUnit* other = nullptr;
    {
        CManager::ObjectLock lock(module.get());
        other = static_cast<CQx520LUnit*>(static_cast<CUnitBase*>(module->units().back().get()));
    }
    auto site = make_object<CTestSite>();
    com_ptr<IKwsModulator> tx(static_cast<IKwsModulator*>(impl->m_modulator.get()));
    com_ptr<IKwsDemodulator> rx(static_cast<IKwsDemodulator*>(other->m_demodulator.get()));
    // Needed before the channels are applied, since an enabled setting cannot be prepared without
    // a site to turn the radio frequency into the modem's own.
    ASSERT_EQ(tx->SetKwsModemSite(static_cast<IKwsModulatorSite*>(site.get())), S_OK);
    ASSERT_EQ(rx->SetKwsModemSite(static_cast<IKwsModulatorSite*>(site.get())), S_OK);

    fault("set clear");
    // Written out because fault() always addresses host 2, and this one is for host 3.
    agent->write_line("fault " + modem_text(3) + " set silent");
    ASSERT_EQ(agent->read_line(), "ok");
    IKwsDemodulator* demodulators[] = {rx.get()};
    // Filled with an error that is not expected, so a result left unwritten would be noticed.
    HRESULT demodulator_results[] = {E_UNEXPECTED};
    OBS_SWITCH_RECORD record{};
    // The site turns 14.0 GHz into 1.1 GHz, which is 11,000,000 in steps of 100 Hz. The power of
    // -1000 goes out as 100: tenths of a dBm, without the sign.
    record.Previous = {1, {14'000'000'000LL, 64000, -1000, {}}};
    // Here 14.1 GHz becomes 1.2 GHz or 12,000,000, and the power of -4500 is first clamped to
    // -4000 and then sent as 400.
    record.Requested = {1, {14'100'000'000LL, 128000, -4500, {}}};
    record.Modulator = tx.get();
    record.DemodulatorCount = 1;
    record.Demodulators = demodulators;
    OBS_SWITCH_RESULT result{E_UNEXPECTED, 1, demodulator_results};
    OBS_SWITCH_RECORD_ARRAY channels{1, &record};
    OBS_SWITCH_RESULT_ARRAY results{1, &result};
    module->ApplyChannels(&channels, &results);
    // The modulator did accept the requested setting, so its result is a success even though the
    // silent demodulator makes the whole channel go back.
    EXPECT_EQ(result.ModulatorResult, S_OK);
    EXPECT_EQ(demodulator_results[0], ob_timeout_result);
    // The requested setting (power clamped to -40 dBm), then the previous one to both modems again.
    EXPECT_EQ(request(), "set " + oid("21.1.3.1.0") + "=i:12000000 " + oid("21.1.3.2.0") + "=i:128000 " +
                             oid("21.1.3.9.0") + "=i:400 " + oid("21.1.3.10.0") + "=i:1");
    EXPECT_EQ(request(), "set " + oid("21.1.4.1.0") + "=i:12000000 " + oid("21.1.4.2.0") + "=i:128000");
    // The previous setting goes to both modems, also to the one that never confirmed the new one,
    // because a missing answer does not tell whether the setting was taken.
    EXPECT_EQ(request(), "set " + oid("21.1.3.1.0") + "=i:11000000 " + oid("21.1.3.2.0") + "=i:64000 " +
                             oid("21.1.3.9.0") + "=i:100 " + oid("21.1.3.10.0") + "=i:1");
    EXPECT_EQ(request(), "set " + oid("21.1.4.1.0") + "=i:11000000 " + oid("21.1.4.2.0") + "=i:64000");
}

// The real scheduler on the test clock: the status poll every StatusPollInterval, and EnablePolling's full
// polls, the first at once and the others FullPollInterval apart, then status polls again.
TEST_F(qx520l_unit_test, the_polling_timeline_on_the_test_clock) {
    // Created before the module runs, so that every delay is counted on it from the start. Time
    // then passes only when the test moves it.
    krx::platform::test_clock clock;
    start_agent({oid("21.1.8.7.0") + "=s:000"});
    ASSERT_EQ(bind(), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(run(), S_OK);
    IKrxTimerCallback* const polled = static_cast<IKrxTimerCallback*>(impl);
    // A poll arms the unit's next one once it has ended, counting the delay from the clock's time then: the
    // clock moves once the poll that was logged has armed the entry that is to fire next.
    const auto advance = [&](LONG next, std::chrono::seconds by) {
        EXPECT_TRUE(krx::testing::eventually([&] { return scheduler().armed(next, polled); }))
            << "entry " << next << " was not armed";
        clock.advance(by);
        scheduler().wake();
    };
    // The entry did not fire on the moved clock: a pass that began after the move has ended (the pass after
    // it has begun) and left the entry armed; and the agent's next line answers a command.
    const auto quiet = [&](LONG next) {
        // One pass may already have been running when the clock moved and may have seen the old
        // time, so two more passes are waited for. The second can only end after one that began on
        // the new time.
        const std::uint64_t before = scheduler().passes();
        for (std::uint64_t pass = before + 1; pass <= before + 2; ++pass) {
            scheduler().wake();
            EXPECT_TRUE(krx::testing::eventually([&] { return scheduler().passes() >= pass; }));
        }
        EXPECT_TRUE(scheduler().armed(next, polled)) << "entry " << next << " fired";
        fault("get clear");
    };
    // The start's status poll at once, the next one a StatusPollInterval later.
    EXPECT_EQ(bindings_of(request()), 17u);
    // One second short of the 540 set in SetUp, to show that the poll does not come early; the
    // single second after it completes the interval.
    advance(status_poll_entry, 539s);
    quiet(status_poll_entry);
    advance(status_poll_entry, 1s);
    EXPECT_EQ(bindings_of(request()), 17u);

    // The polls are switched on once the status poll has armed its next one.
    EXPECT_TRUE(krx::testing::eventually([&] { return scheduler().armed(status_poll_entry, polled); }));
    ASSERT_EQ(unit->EnablePolling(1), S_OK);
    // The first full poll follows the switch at once. The second and third each need 15 seconds,
    // moved as 14 and then 1 to catch an early firing.
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            advance(full_poll_entry, 14s);
            quiet(full_poll_entry);
            advance(full_poll_entry, 1s);
        }
        EXPECT_EQ(bindings_of(request()), 21u);
        EXPECT_EQ(bindings_of(request()), 18u);
        EXPECT_EQ(bindings_of(request()), 22u);
    }
    // The switch goes off as part of the last poll's end, which may come a little after its third
    // request was logged, hence the wait.
    EXPECT_TRUE(krx::testing::eventually([&] {
        QX520L_unit_info info{};
        unit->ReadInfo(&info);
        CoTaskMemFree(info.Name);
        CoTaskMemFree(info.ReadCommunity);
        CoTaskMemFree(info.WriteCommunity);
        return info.PollingEnabled == 0;
    }));
    // By now a further full poll would be due; that none comes shows the unit is back to status
    // polls. The 15 and 525 seconds together make up the 540 of one status interval.
    advance(status_poll_entry, 15s);
    quiet(status_poll_entry);
    advance(status_poll_entry, 525s);
    const std::string last = request();
    EXPECT_EQ(bindings_of(last), 17u) << last;
}

} // namespace
