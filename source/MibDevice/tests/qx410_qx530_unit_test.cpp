// The QX410L, QX410I and QX530 units and their modems in this process's manager against simulated modems:
// status and full polls as the modem logs them, Reboot, the alarm roll-up with its status records, writes
// with their change records, the out-of-band switch of a QX530 in an unknown band, the objects' faces,
// removal, and the registry and backup forms.
#include "own_modem.h"
#include "kept_backup.h"
#include "saved_names.h"

#include <driver_hooks.h>
#include <event_records.h>
#include <manager.h>
#include <qx410_qx530_unit.h>

#include <foundation/com/error.h>
#include <krx/com/bstr.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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

using krx::testing::free_udp_port;

std::string o(const std::string& arcs) {
    return "1.3.6.1.4.1.32473." + arcs;
}

std::vector<std::string> all(std::initializer_list<const char*> arcs) {
    std::vector<std::string> names;
    for (const char* a : arcs)
        names.push_back(o(a));
    return names;
}

// The "OID=VALUE" words of a modemagent request line, its command and its community.
struct logged {
    std::string command;
    std::string community;
    std::vector<std::string> words;
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& w : words)
            n.push_back(w.substr(0, w.find('=')));
        return n;
    }
};

logged parse(const std::string& line) {
    logged out;
    std::istringstream words(line);
    std::string word;
    words >> word >> word >> out.command;
    while (words >> word) {
        if (word.rfind("community=", 0) == 0)
            out.community = word.substr(10);
        else if (word.rfind("1.3.6.", 0) == 0)
            out.words.push_back(word);
    }
    return out;
}

class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>,
                       public ISnmpUnitEvents,
                       public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(CRecordingSink)
    COM_INTERFACE_ENTRY(ISnmpUnitEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT OnRefreshed(IUnknown*) override { return record("refreshed"); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return record("polling " + std::to_string(enabled));
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return record("alarms " + std::to_string(count));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool has(const std::string& event) {
        const auto e = events();
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    HRESULT record(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

template <class M>
constexpr const char* agent_model() {
    if constexpr (M::type == unit_qx530)
        return "qx530";
    else if constexpr (M::type == unit_qx410l)
        return "qx410l";
    else
        return "qx410i";
}

template <class M>
class qx_unit_fixture : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    using unit_type = CQxUnit<M>;
    static constexpr bool qx530 = M::family == qx_family::qx530;

    void SetUp() override {
        for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
            register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
        register_model<CQx530Unit>();
        register_model<CQx410LUnit>();
        register_model<CQx410IUnit>();
        krx::registry::_key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
        log = make_object<krx::modulekit::testing::fake_event_log>();
        auto service = make_object<krx::modulekit::testing::fake_object_service>();
        service->event_log = log->GetUnknown();
        site->object_service = service->GetUnknown();
        start_agent({});
        ASSERT_EQ(initialize(), S_OK);
        ASSERT_EQ(load(), S_OK);
        ASSERT_EQ(bind(), S_OK);
        com_ptr<ISnmpUnit> declared;
        ASSERT_EQ(module->DeclareModem(M::type, modem_address(), 0, declared.put()), S_OK);
        ASSERT_EQ(declared->QueryInterface(krx::com::uuid_of<typename M::unit_interface>(), unit.put_void()),
                  S_OK);
        CManager::ObjectLock lock(module.get());
        impl = static_cast<unit_type*>(static_cast<CUnitBase*>(module->units().back().get()));
    }
    void TearDown() override {
        stop();
        set_request_tuning({});
    }
    // Each agent gets a port of its own: a restarted one never waits for its predecessor's socket to go.
    void start_agent(const std::vector<std::string>& objects) {
        agent.reset();
        m_port = free_udp_port();
        set_request_tuning({m_port, 0, 400ms});
        std::vector<std::string> arguments{"--port", std::to_string(m_port), "--modem", modem_text(),
                                           "--read", "tundra", "--write", "harvest", "--model",
                                           agent_model<M>(),
                                           // The reboot object, which every model has under arc 32.
                                           "--object", o("32.1.1.7.0") + "=i:0"};
        for (const auto& object : objects) {
            arguments.push_back("--object");
            arguments.push_back(object);
        }
        agent.emplace("modemagent", arguments);
        ASSERT_EQ(agent->read_line(), "ready " + std::to_string(m_port) + " 1");
    }
    void fault(const std::string& command) {
        agent->write_line("fault " + modem_text() + " " + command);
        ASSERT_EQ(agent->read_line(), "ok");
    }
    LONG count_of(IUnknown* object) {
        com_ptr<IAlarmStatus> status;
        EXPECT_EQ(object->QueryInterface(IID_IAlarmStatus, status.put_void()), S_OK);
        LONG count = -2;
        EXPECT_EQ(status->GetAlarmCount(&count), S_OK);
        return count;
    }
    std::vector<LONG> counts() {
        return {count_of(unit.get()), count_of(static_cast<IPersist*>(impl->m_modulator.get())),
                count_of(static_cast<IPersist*>(impl->m_demodulator.get()))};
    }
    // The poll of the entry, to its end.
    void timer(ULONG entry) {
        static_cast<IKrxTimerCallback*>(impl)->OnTimer(entry);
        scheduler().drain();
    }
    void status_poll() {
        timer(status_poll_entry);
        agent->read_line();
    }
    // The unit's unitAlarm, the modulator's txAlarm and the demodulator's rxAlarm.
    static std::string unit_alarm() { return o(qx530 ? "32.1.5.4.0" : "24.1.3.1.1.0"); }

    std::optional<krx::testing::peer_process> agent;
    com_ptr<krx::modulekit::testing::fake_event_log> log;
    com_ptr<typename M::unit_interface> unit;
    unit_type* impl = nullptr;
    std::uint16_t m_port = 0;
};

using bytes = std::vector<BYTE>;
void u32(bytes& out, std::uint32_t value) {
    for (int n = 0; n < 4; ++n)
        out.push_back(static_cast<BYTE>(value >> (8 * n)));
}

// The alarm-status record: device 0, the model, the unit's counts, then unitStatus and unitAlarm, each 0 or
// 1 and its new value.
bytes alarm_record(UNIT_TYPE type, std::int32_t old_count, std::int32_t new_count,
                   std::optional<std::int32_t> unit_alarm = {}) {
    bytes out;
    u32(out, 0);
    u32(out, static_cast<std::uint32_t>(type));
    u32(out, static_cast<std::uint32_t>(old_count));
    u32(out, static_cast<std::uint32_t>(new_count));
    out.push_back(0);
    if (unit_alarm) {
        out.push_back(1);
        u32(out, static_cast<std::uint32_t>(*unit_alarm));
    } else {
        out.push_back(0);
    }
    return out;
}

template <class M>
class qx_unit_test : public qx_unit_fixture<M> {};
using models = ::testing::Types<qx530_model, qx410l_model, qx410i_model>;
TYPED_TEST_SUITE(qx_unit_test, models);

// Written from the modems' object lists: the status poll asks the unit's, the modulator's and the
// demodulator's status objects in one GET (the QX410's doubled objects at both positions); the full poll one
// GET per object.
TYPED_TEST(qx_unit_test, status_and_full_polls_in_record_order) {
    const bool qx530 = this->qx530;
    const std::vector<std::string> status =
        qx530 ? all({"32.1.5.4.0",  "32.1.4.5.4.0", "32.1.2.1.0", "32.1.2.2.0",  "32.1.2.3.0",  "32.1.2.6.0",
                     "32.1.2.7.0",  "32.1.2.8.0",   "32.1.2.9.0", "32.1.2.11.0", "32.1.2.12.0", "32.1.5.6.0",
                     "32.1.3.1.0",  "32.1.3.2.0",   "32.1.3.3.0", "32.1.3.6.0",  "32.1.3.7.0",  "32.1.3.8.0",
                     "32.1.3.14.0", "32.1.3.15.0",  "32.1.5.5.0"})
              : all({"24.1.3.1.1.0",  "24.1.2.2.4.0",   "24.1.2.2.11.0", "24.1.2.2.1.0", "24.1.2.2.6.0",
                     "24.1.2.2.10.0", "24.1.2.5.2.1.0", "24.1.2.2.2.0",  "24.1.2.2.4.0", "24.1.2.2.5.0",
                     "24.1.2.2.3.0",  "24.1.2.2.9.0",   "24.1.3.1.2.0",  "24.1.3.2.5.0", "24.1.3.2.3.0",
                     "24.1.2.3.1.0",  "24.1.3.2.4.0",   "24.1.2.3.2.0",  "24.1.2.3.4.0", "24.1.2.3.4.0",
                     "24.1.2.3.5.0",  "24.1.2.3.3.0",   "24.1.3.1.3.0"});
    this->timer(status_poll_entry);
    const logged poll = parse(this->agent->read_line());
    EXPECT_EQ(poll.command, "get");
    EXPECT_EQ(poll.community, "tundra");
    EXPECT_EQ(poll.names(), status);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{0, 0, 0}));

    ASSERT_EQ(this->unit->EnablePolling(1), S_OK);
    this->timer(full_poll_entry);
    const std::size_t sizes[3] = {qx530 ? 37u : 29u, qx530 ? 16u : 18u, qx530 ? 19u : 17u};
    const char* first[3] = {qx530 ? "32.1.1.1.0" : "24.1.1.2.2.0", qx530 ? "32.1.2.1.0" : "24.1.2.2.4.0",
                            qx530 ? "32.1.3.1.0" : "24.1.3.2.5.0"};
    for (int n = 0; n < 3; ++n) {
        const auto names = parse(this->agent->read_line()).names();
        ASSERT_EQ(names.size(), sizes[n]) << n;
        EXPECT_EQ(names.front(), o(first[n])) << n;
    }
}

// One SET of the reboot object under arc 32 for every model, with the write community; the cache, the counts,
// the polling and the event log stay as they were.
TYPED_TEST(qx_unit_test, reboot_sends_one_set_and_changes_nothing) {
    this->start_agent({this->unit_alarm() + "=i:3"});
    this->status_poll();
    typename TypeParam::unit_variables before{};
    ASSERT_EQ(this->unit->ReadVariables(&before), S_OK);
    const auto counts = this->counts();
    const std::size_t records = this->log->events.size();
    ASSERT_EQ(this->unit->Reboot(), S_OK);
    const logged set = parse(this->agent->read_line());
    EXPECT_EQ(set.command, "set");
    EXPECT_EQ(set.community, "harvest");
    EXPECT_EQ(set.words, std::vector<std::string>{o("32.1.1.7.0") + "=i:2"});
    typename TypeParam::unit_variables after{};
    ASSERT_EQ(this->unit->ReadVariables(&after), S_OK);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(this->counts(), counts);
    EXPECT_EQ(this->log->events.size(), records);
    QX_unit_info info{};
    ASSERT_EQ(this->unit->ReadInfo(&info), S_OK);
    EXPECT_EQ(info.PollingEnabled, 0);
    SysFreeString(info.Name);
    SysFreeString(info.ReadCommunity);
    SysFreeString(info.WriteCommunity);
}

// A silent modem: Reboot waits for the answer with no lock held, so that other calls go on meanwhile, and
// fails with the time-out.
TYPED_TEST(qx_unit_test, reboot_of_a_silent_modem_fails_while_other_calls_go_on) {
    set_request_tuning({this->m_port, 0, 5000ms});
    this->fault("set silent");
    std::atomic<bool> done{false};
    HRESULT rebooted = S_OK;
    std::thread reboot([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        rebooted = this->unit->Reboot();
        done = true;
        CoUninitialize();
    });
    EXPECT_EQ(parse(this->agent->read_line()).command, "set");
    typename TypeParam::unit_variables v{};
    EXPECT_EQ(this->unit->ReadVariables(&v), S_OK);
    QX_modulator_props props{};
    EXPECT_EQ(this->impl->m_modulator->ReadProps(&props), S_OK);
    SysFreeString(props.Name);
    EXPECT_FALSE(done.load());
    reboot.join();
    EXPECT_EQ(rebooted, DISP_E_EXCEPTION);
}

// Status polls whose replies the agent alters (bindings counted from 1); the demodulator's mask through
// WriteProps; a time-out after known counts.
TYPED_TEST(qx_unit_test, roll_up_and_status_records) {
    const auto type = TypeParam::type;
    const bool qx530 = this->qx530;
    const std::string rx_alarm = qx530 ? "21" : "23";
    const std::string tx_alarm = qx530 ? "12" : "13";
    auto sink = make_object<CRecordingSink>();
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(this->unit.get(), static_cast<IAlarmStatusEvents*>(sink.get()),
                        IID_IAlarmStatusEvents, &cookie),
              S_OK);
    auto& demodulator = *this->impl->m_demodulator;
    auto mask = [&](LONG on) {
        QX_demodulator_props props{nullptr, on};
        ASSERT_EQ(demodulator.WriteProps(&props), S_OK);
    };
    struct step {
        const char* name;
        std::function<void()> action;
        std::vector<LONG> counts;
        bytes record; // empty: none written
        bool unit_event;
    };
    const auto poll = [this] { this->status_poll(); };
    const auto with = [this, poll](std::vector<std::string> faults) {
        return [this, poll, faults] {
            for (const auto& f : faults)
                this->fault(f);
            poll();
        };
    };
    const std::vector<step> steps{
        {"baseline", poll, {0, 0, 0}, alarm_record(type, -1, 0), true},
        {"unit alarm", with({"get syntax=1:i:1"}), {1, 0, 0}, alarm_record(type, 0, 1, 1), true},
        {"only unitAlarm changes",
         with({"get clear", "get syntax=1:i:2"}),
         {1, 0, 0},
         alarm_record(type, 1, 1, 2),
         false},
        {"unchanged", poll, {1, 0, 0}, {}, false},
        {"demodulator unlocked",
         with({"get syntax=" + rx_alarm + ":i:1"}),
         {2, 0, 1},
         alarm_record(type, 1, 2),
         true},
        {"mask on", [&] { mask(1); }, {1, 0, 0}, alarm_record(type, 2, 1), true},
        {"masked unlock polled", poll, {1, 0, 0}, {}, false},
        {"mask off: the cleared code stays", [&] { mask(0); }, {1, 0, 0}, {}, false},
        {"unlocked again and a modulator code",
         with({"get syntax=" + tx_alarm + ":i:4"}),
         {3, 1, 1},
         alarm_record(type, 1, 3),
         true},
        {"time-out after known counts", with({"get silent"}), {-1, -1, -1}, alarm_record(type, 3, -1), true},
    };
    std::size_t records = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        sink->clear();
        s.action();
        EXPECT_EQ(this->counts(), s.counts);
        if (s.record.empty()) {
            EXPECT_EQ(this->log->events.size(), records);
        } else {
            ASSERT_EQ(this->log->events.size(), ++records);
            EXPECT_EQ(this->log->events.back().kind, alarm_status_changed_event);
            EXPECT_EQ(this->log->events.back().data, s.record);
        }
        const std::string event = "alarms " + std::to_string(s.counts[0]);
        if (s.unit_event) {
            EXPECT_TRUE(krx::testing::eventually([&] { return sink->has(event); }));
        } else {
            Sleep(100);
            EXPECT_TRUE(sink->events().empty());
        }
    }
    QX_demodulator_info info{};
    ASSERT_EQ(demodulator.ReadInfo(&info), S_OK);
    EXPECT_EQ(info.MaskUnlockAlarm, 0);
    EXPECT_EQ(info.AlarmCount, -1);
    SysFreeString(info.Name);
    SysFreeString(info.UnitName);
}

// A client's Refresh of the unit is announced and recorded like a poll.
TYPED_TEST(qx_unit_test, a_refresh_by_a_client_is_announced_and_recorded) {
    this->start_agent({this->unit_alarm() + "=i:7"});
    auto sink = make_object<CRecordingSink>();
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(this->unit.get(), static_cast<IAlarmStatusEvents*>(sink.get()),
                        IID_IAlarmStatusEvents, &cookie),
              S_OK);
    ASSERT_EQ(this->unit->Refresh(), S_OK);
    EXPECT_EQ(parse(this->agent->read_line()).names().size(), this->qx530 ? 37u : 29u);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 0, 0}));
    ASSERT_EQ(this->log->events.size(), 1u);
    EXPECT_EQ(this->log->events[0].data, alarm_record(TypeParam::type, -1, 1, 7));
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("alarms 1"); }));
}

// A poll still out while a client's Refresh runs: the change is recorded once, by the Refresh, and the unit
// is no longer being polled once both ended.
TYPED_TEST(qx_unit_test, a_refresh_inside_a_poll_records_the_change_once) {
    this->start_agent({this->unit_alarm() + "=i:7"});
    {
        typename TestFixture::unit_type::alarm_snapshot poll(*this->impl);
        ASSERT_EQ(this->unit->Refresh(), S_OK);
        this->agent->read_line();
        EXPECT_TRUE(this->impl->is_polling());
    }
    EXPECT_FALSE(this->impl->is_polling());
    ASSERT_EQ(this->log->events.size(), 1u);
    EXPECT_EQ(this->log->events[0].data, alarm_record(TypeParam::type, -1, 1, 7));
}

// QX410: the worked example's payload written by hand, both fields of a doubled object sent twice in field
// order, and an unchanged record still sent as an empty SET and recorded without changes.
template <class M>
class qx410_unit_test : public qx_unit_fixture<M> {};
using qx410_models = ::testing::Types<qx410l_model, qx410i_model>;
TYPED_TEST_SUITE(qx410_unit_test, qx410_models);

TYPED_TEST(qx410_unit_test, modulator_writes_and_their_change_records) {
    {
        auto& modulator = *this->impl->m_modulator;
        typename TypeParam::modulator_variables v{};
        {
            CManager::ObjectLock lock(this->module.get());
            modulator.m_variables.txFrequency = 950000000;
            v = modulator.m_variables;
        }
        v.txFrequency = 1200000000;
        ASSERT_EQ(modulator.WriteVariables(&v), S_OK);
        logged set = parse(this->agent->read_line());
        EXPECT_EQ(set.command, "set");
        EXPECT_EQ(set.words, std::vector<std::string>{o("24.1.2.2.1.0") + "=i:1200000000"});
        bytes expected{0x01, 0,    0,    0,    static_cast<BYTE>(TypeParam::type),
                       0,    0,    0,    0,    0,
                       0x01, 0x80, 0xd9, 0x9f, 0x38,
                       0x00, 0x8c, 0x86, 0x47};
        expected.resize(31, 0);
        ASSERT_EQ(this->log->events.size(), 1u);
        EXPECT_EQ(this->log->events[0].kind, parameters_changed_event);
        EXPECT_EQ(this->log->events[0].data, expected);

        v.txModType = 3;
        v.txModulation = 4;
        ASSERT_EQ(modulator.WriteVariables(&v), S_OK);
        set = parse(this->agent->read_line());
        EXPECT_EQ(set.words,
                  (std::vector<std::string>{o("24.1.2.2.4.0") + "=i:3", o("24.1.2.2.4.0") + "=i:4"}));
        v.txModulation = 5;
        ASSERT_EQ(modulator.WriteVariables(&v), S_OK);
        EXPECT_EQ(parse(this->agent->read_line()).words,
                  std::vector<std::string>{o("24.1.2.2.4.0") + "=i:5"});

        ASSERT_EQ(modulator.WriteVariables(&v), S_OK);
        set = parse(this->agent->read_line());
        EXPECT_EQ(set.command, "set");
        EXPECT_TRUE(set.words.empty());
        ASSERT_EQ(this->log->events.size(), 4u);
        const auto& unchanged = this->log->events[3].data;
        EXPECT_EQ(unchanged.size(), 8u + 15u);
        EXPECT_TRUE(std::all_of(unchanged.begin() + 8, unchanged.end(), [](BYTE b) { return b == 0; }));
        typename TypeParam::modulator_variables after{};
        ASSERT_EQ(modulator.ReadVariables(&after), S_OK);
        EXPECT_EQ(std::memcmp(&after, &v, sizeof v), 0);
    }
}

// QX530: an address field of the unit goes out as an IpAddress; a failed write changes nothing.
TYPED_TEST(qx_unit_test, unit_writes_send_addresses_and_a_failed_write_keeps_the_cache) {
    typename TypeParam::unit_variables v{};
    ASSERT_EQ(this->unit->ReadVariables(&v), S_OK);
    v.unitIPGateway.Address = 0x0A010203;
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    const logged set = parse(this->agent->read_line());
    ASSERT_EQ(set.words.size(), 1u);
    EXPECT_EQ(set.words[0].substr(set.words[0].find('=')), "=a:10.1.2.3") << set.words[0];
    this->fault("set silent");
    typename TypeParam::unit_variables changed = v;
    changed.unitIPGateway.Address = 0x0A010204;
    EXPECT_EQ(this->unit->WriteVariables(&changed), DISP_E_EXCEPTION);
    this->agent->read_line();
    typename TypeParam::unit_variables after{};
    ASSERT_EQ(this->unit->ReadVariables(&after), S_OK);
    EXPECT_EQ(after.unitIPGateway.Address, 0x0A010203u);
    EXPECT_EQ(this->log->events.size(), 1u);
}

// The unit's own GET takes an address field from the modem's IpAddress, as its write sends it.
TYPED_TEST(qx_unit_test, a_refresh_takes_an_address_field_from_an_ip_address) {
    typename TypeParam::unit_variables v{};
    ASSERT_EQ(this->unit->ReadVariables(&v), S_OK);
    v.unitIPGateway.Address = 0x0A010203;
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    const logged set = parse(this->agent->read_line());
    ASSERT_EQ(set.words.size(), 1u);
    const std::string gateway = set.words[0].substr(0, set.words[0].find('='));
    this->start_agent({gateway + "=a:10.9.8.7"});
    ASSERT_EQ(this->unit->Refresh(), S_OK);
    this->agent->read_line();
    typename TypeParam::unit_variables after{};
    ASSERT_EQ(this->unit->ReadVariables(&after), S_OK);
    EXPECT_EQ(after.unitIPGateway.Address, 0x0A090807u);
}

// The unit's faces: kinds 0 to 2, one serial and one IP interface (itself), limits, traps ignored; Destroy
// cancels the polls and detaches the modems.
TYPED_TEST(qx_unit_test, faces_limits_and_removal) {
    for (LONG kind : {kind_unit, kind_modulator, kind_demodulator, kind_up_converter, kind_down_converter}) {
        com_ptr<IUnknown> object;
        EXPECT_EQ(this->impl->get_object(kind, IID_IUnknown, object.put_void()), kind <= kind_demodulator)
            << kind;
    }
    com_ptr<ISnmpDevice> device;
    ASSERT_EQ(this->unit->QueryInterface(IID_ISnmpDevice, device.put_void()), S_OK);
    EXPECT_EQ(static_cast<void*>(device.get()), static_cast<void*>(this->unit.get()));
    com_ptr<IKwsObUnit> ob;
    ASSERT_EQ(this->unit->QueryInterface(IID_IKwsObUnit, ob.put_void()), S_OK);
    com_ptr<IKwsSerialInterface> serial;
    ASSERT_EQ(ob->GetSerialInterface(0, serial.put()), S_OK);
    EXPECT_EQ(ob->GetSerialInterface(1, serial.put()), E_INVALIDARG);
    ASSERT_EQ(ob->GetSerialInterface(0, serial.put()), S_OK);
    com_ptr<IKwsModulator> modulator;
    ASSERT_EQ(serial->GetModulator(modulator.put()), S_OK);
    EXPECT_EQ(modulator.get(), static_cast<IKwsModulator*>(this->impl->m_modulator.get()));
    com_ptr<IKwsObModem> ob_modem;
    ASSERT_EQ(modulator->QueryInterface(IID_IKwsObModem, ob_modem.put_void()), S_OK);
    com_ptr<IKwsSerialInterface> modem_serial;
    ASSERT_EQ(ob_modem->GetSerialInterface(modem_serial.put()), S_OK);
    EXPECT_EQ(modem_serial.get(), serial.get());
    CLSID id{};
    ASSERT_EQ(static_cast<IPersist*>(this->impl)->GetClassID(&id), S_OK);
    EXPECT_EQ(id, *TypeParam::unit_class);
    EXPECT_EQ(static_cast<IPersist*>(this->impl)->GetClassID(nullptr), E_FAIL);

    // The QX530's limits follow each modem's band field; the QX410's are the model's.
    for (LONG band : {0, 1, 2}) {
        {
            CManager::ObjectLock lock(this->module.get());
            this->impl->m_modulator->m_variables.txModType = band;
        }
        KWS_FREQ_LIMITS limits{};
        const HRESULT hr = this->impl->m_modulator->GetKwsFreqLimits(&limits);
        if (!this->qx530 || band != 0) {
            const qx_limits& expected = this->qx530 ? qx530_limits(band) : *TypeParam::limits;
            ASSERT_EQ(hr, S_OK) << band;
            EXPECT_EQ(limits.Base, expected.base);
            EXPECT_EQ(limits.Top, expected.top);
            EXPECT_EQ(limits.Ref, expected.ref);
        } else {
            EXPECT_EQ(hr, E_UNEXPECTED);
        }
    }

    this->status_poll();
    const auto counts = this->counts();
    this->impl->on_trap(6, krx::snmp::oid{1, 3, 6, 1, 4, 1, 32473, 24, 0, 1}, {});
    EXPECT_EQ(this->counts(), counts);

    com_ptr<typename TypeParam::modulator_interface> held;
    ASSERT_EQ(
        static_cast<IPersist*>(this->impl->m_modulator.get())
            ->QueryInterface(krx::com::uuid_of<typename TypeParam::modulator_interface>(), held.put_void()),
        S_OK);
    ASSERT_EQ(this->unit->Destroy(), S_OK);
    com_ptr<typename TypeParam::unit_interface> owner;
    EXPECT_EQ(held->GetUnit(owner.put()), E_UNEXPECTED);
    EXPECT_EQ(held->Refresh(), E_UNEXPECTED);
    // A firing queued before the removal neither polls nor arms again: the agent sees nothing until the
    // reboot below, which needs no poll.
    this->timer(status_poll_entry);
    ASSERT_EQ(this->unit->Reboot(), S_OK);
    EXPECT_EQ(parse(this->agent->read_line()).command, "set");
}

// A full poll that comes after EnablePolling(0) leaves the countdown at 0.
TYPED_TEST(qx_unit_test, a_late_full_poll_leaves_the_countdown_at_zero) {
    ASSERT_EQ(this->unit->EnablePolling(1), S_OK);
    ASSERT_EQ(this->unit->EnablePolling(0), S_OK);
    this->timer(full_poll_entry);
    for (int n = 0; n < 3; ++n)
        this->agent->read_line();
    CManager::ObjectLock lock(this->module.get());
    EXPECT_EQ(this->impl->m_poll_countdown, 0);
}

// The unit contains its modulator and its demodulator, in that order, and takes nothing in; a null object
// is E_POINTER.
TYPED_TEST(qx_unit_test, the_unit_contains_its_two_modems) {
    const auto identity_of = [](IUnknown* object) {
        com_ptr<IUnknown> known;
        object->QueryInterface(IID_IUnknown, known.put_void());
        return known.get();
    };
    IUnknown* modulator = static_cast<IPersist*>(this->impl->m_modulator.get());
    IUnknown* demodulator = static_cast<IPersist*>(this->impl->m_demodulator.get());
    com_ptr<IContainer> container;
    ASSERT_EQ(this->unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    LONG count = 0;
    ASSERT_EQ(container->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(container->ContainedCount(nullptr), E_POINTER);
    EXPECT_EQ(container->EnumContained(nullptr), E_POINTER);
    com_ptr<IEnumUnknown> children;
    ASSERT_EQ(container->EnumContained(children.put()), S_OK);
    IUnknown* items[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(children->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(identity_of(items[0]), identity_of(modulator));
    EXPECT_EQ(identity_of(items[1]), identity_of(demodulator));
    items[0]->Release();
    items[1]->Release();
    EXPECT_EQ(container->CanInsert(modulator), S_FALSE);
    EXPECT_EQ(container->Insert(modulator), E_UNEXPECTED);
    EXPECT_EQ(container->CanInsert(nullptr), E_POINTER);
    EXPECT_EQ(container->Insert(nullptr), E_POINTER);
}

// The manager's backup, which keeps the records of its last one, follows each write.
TYPED_TEST(qx_unit_test, registry_and_backup_keep_the_unit_and_its_children) {
    CManager& manager = *this->module;
    const auto follows = [&] {
        EXPECT_EQ(mibdevice::testing::manager_backup(manager), mibdevice::testing::fresh_backup(manager));
    };
    follows();
    krx::com::bstr name(u"Hub 1"), read(u"rd"), write(u"wr");
    QX_unit_props props{name.get(), 0xFFFFFF00, read.get(), write.get()};
    ASSERT_EQ(this->unit->WriteProps(&props), S_OK);
    follows();
    krx::com::bstr rx(u"Rx one"), tx(u"Tx one");
    QX_demodulator_props demod{rx.get(), 5};
    ASSERT_EQ(this->impl->m_demodulator->WriteProps(&demod), S_OK);
    follows();
    QX_modulator_props mod{tx.get()};
    ASSERT_EQ(this->impl->m_modulator->WriteProps(&mod), S_OK);
    follows();

    QX_unit_props back{};
    ASSERT_EQ(this->unit->ReadProps(&back), S_OK);
    EXPECT_EQ(krx::com::bstr::attach(back.Name).view(), u"Hub 1");
    EXPECT_EQ(krx::com::bstr::attach(back.ReadCommunity).view(), u"rd");
    EXPECT_EQ(krx::com::bstr::attach(back.WriteCommunity).view(), u"wr");
    QX_demodulator_props demod_back{};
    ASSERT_EQ(this->impl->m_demodulator->ReadProps(&demod_back), S_OK);
    EXPECT_EQ(krx::com::bstr::attach(demod_back.Name).view(), u"Rx one");
    EXPECT_EQ(demod_back.MaskUnlockAlarm, 1);

    auto check = [](cppISnmpUnit* made) {
        auto* u = static_cast<CQxUnit<TypeParam>*>(static_cast<CUnitBase*>(made));
        EXPECT_EQ(u->m_name, u"Hub 1");
        EXPECT_EQ(u->m_mask, 0xFFFFFF00u);
        EXPECT_EQ(u->m_read_community, "rd");
        EXPECT_EQ(u->m_write_community, "wr");
        EXPECT_EQ(u->m_modulator->m_name, u"Tx one");
        EXPECT_EQ(u->m_demodulator->m_name, u"Rx one");
        EXPECT_TRUE(u->m_demodulator->m_mask_unlock_alarm);
    };
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, modem_key().c_str(), KEY_READ);
    auto copy = CQxUnit<TypeParam>::create(0x7f000003);
    copy->load(key);
    mibdevice::testing::expect_saved_names(key, *copy);
    check(copy.get());

    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    auto stream = com_ptr<IStream>::attach(raw);
    this->impl->backup(false, stream.get());
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    auto restored = CQxUnit<TypeParam>::create(0x7f000004);
    restored->restore(false, stream.get());
    check(restored.get());
}

// The out-of-band switch of a QX530 whose cached band is unknown fails before anything is sent; once the
// band is known, turning the channel off sends the transmitter mode and parks the demodulator.
using qx530_unit_test = qx_unit_fixture<qx530_model>;
TEST_F(qx530_unit_test, apply_channels_in_an_unknown_band_fails_before_anything_is_sent) {
    IKwsDemodulator* demodulators[] = {static_cast<IKwsDemodulator*>(impl->m_demodulator.get())};
    OBS_SWITCH_RECORD record{};
    record.Previous = {1, {6000000000LL, 64000, -1000, {}}};
    record.Requested = {0, {6100000000LL, 128000, -4500, {}}};
    record.Modulator = static_cast<IKwsModulator*>(impl->m_modulator.get());
    record.DemodulatorCount = 1;
    record.Demodulators = demodulators;
    const HRESULT untouched = static_cast<HRESULT>(0x12345678);
    HRESULT demodulator_result = untouched;
    OBS_SWITCH_RESULT result{untouched, 1, &demodulator_result};
    OBS_SWITCH_RECORD_ARRAY channels{1, &record};
    OBS_SWITCH_RESULT_ARRAY results{1, &result};
    EXPECT_EQ(module->ApplyChannels(&channels, &results), E_UNEXPECTED);
    EXPECT_EQ(result.ModulatorResult, untouched);
    EXPECT_EQ(demodulator_result, untouched);
    // The next request the modem sees is the poll's.
    timer(status_poll_entry);
    EXPECT_EQ(parse(agent->read_line()).command, "get");

    {
        CManager::ObjectLock lock(module.get());
        impl->m_modulator->m_variables.txModType = 2;
    }
    ASSERT_EQ(module->ApplyChannels(&channels, &results), S_OK);
    EXPECT_EQ(result.ModulatorResult, S_OK);
    EXPECT_EQ(demodulator_result, S_OK);
    EXPECT_EQ(parse(agent->read_line()).words, std::vector<std::string>{o("32.1.2.11.0") + "=i:1"});
    EXPECT_EQ(parse(agent->read_line()).words, std::vector<std::string>{o("32.1.3.7.0") + "=i:950000000"});
}

} // namespace
