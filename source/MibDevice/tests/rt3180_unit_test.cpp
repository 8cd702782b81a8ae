// The RT3180 and RT3180A units and their modems in this process's manager against simulated modems: the
// status and full polls with their sizes and first objects, alarm words raising the counts with their
// alarm-status records, a lost modem announced twice then never again, writes with their change records,
// MaskUnlockAlarm, the band limits and out-of-band bindings, and the registry and backup forms; the order in
// which a poll fires its events and the objects' connection points, the modems' own writes and refreshes, and
// switches through modem sites; a late full poll and a removed unit.
#include "own_modem.h"
#include "kept_backup.h"
#include "saved_names.h"

#include <driver_hooks.h>
#include <event_records.h>
#include <manager.h>
#include <rt3180_unit.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <utility>
#include <sstream>
#include <string>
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

std::string oid(const std::string& arcs) {
    return "1.3.6.1.4.1.32473." + arcs;
}

// The names of a modemagent request line, and its command.
std::vector<std::string> logged_names(const std::string& line, std::string* command = nullptr) {
    std::vector<std::string> names;
    std::istringstream words(line);
    std::string word;
    words >> word >> word >> word;
    if (command)
        *command = word;
    while (words >> word)
        if (word.rfind("1.3.6.", 0) == 0)
            names.push_back(word.substr(0, word.find('=')));
    return names;
}

// Every event of every point it is advised to, as text; a sink told to fail answers E_FAIL.
class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>,
                       public ISnmpUnitEvents,
                       public ISnmpDeviceEvents,
                       public IAlarmStatusEvents,
                       public IKwsModulatorEvents,
                       public IKwsDemodulatorEvents {
public:
    BEGIN_COM_MAP(CRecordingSink)
    COM_INTERFACE_ENTRY(ISnmpUnitEvents)
    COM_INTERFACE_ENTRY(ISnmpDeviceEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()

    HRESULT OnRefreshed(IUnknown*) override { return record("refreshed"); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return record("polling " + std::to_string(enabled));
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return record("alarms " + std::to_string(count));
    }
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        return record("mod state " + std::to_string(state->Validity));
    }
    HRESULT OnKwsModDestroyed() override { return record("mod destroyed"); }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
        return record("demod state " + std::to_string(state->Validity));
    }
    HRESULT OnKwsDemodDestroyed() override { return record("demod destroyed"); }

    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool has(const std::string& event) {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    bool fail = false;

private:
    HRESULT record(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return fail ? E_FAIL : S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

DWORD advise(IUnknown* source, IUnknown* sink, const IID& iid) {
    DWORD cookie = 0;
    EXPECT_EQ(AtlAdvise(source, sink, iid, &cookie), S_OK);
    return cookie;
}

// The order in which events are fired, whatever order their deliveries run in: the firing thread asks
// each connected sink for the point's interface as it queues the event, and these sinks note that, in one
// list shared by the sinks of the unit and its modems.
class firing_log {
public:
    void note(std::string event) {
        std::lock_guard lock(m_mutex);
        if (m_on)
            m_events.push_back(tag ? event + tag() : std::move(event));
    }
    // Noting starts after the sinks are advised (Advise asks for the interface too).
    void start() {
        std::lock_guard lock(m_mutex);
        m_on = true;
        m_events.clear();
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }
    // When set, what is noted with each event (called on the firing thread).
    std::function<std::string()> tag;

private:
    std::mutex m_mutex;
    bool m_on = false;
    std::vector<std::string> m_events;
};

class firing_sink final : public ISnmpUnitEvents,
                          public ISnmpDeviceEvents,
                          public IAlarmStatusEvents,
                          public IKwsModulatorEvents,
                          public IKwsDemodulatorEvents {
public:
    firing_sink(std::string name, firing_log& log) : m_name(std::move(name)), m_log(log) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        const char* event = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<ISnmpUnitEvents*>(this);
        } else if (iid == IID_ISnmpUnitEvents) {
            *object = static_cast<ISnmpUnitEvents*>(this);
            event = "refreshed";
        } else if (iid == IID_ISnmpDeviceEvents) {
            *object = static_cast<ISnmpDeviceEvents*>(this);
            event = "refreshed";
        } else if (iid == IID_IAlarmStatusEvents) {
            *object = static_cast<IAlarmStatusEvents*>(this);
            event = "alarms";
        } else if (iid == IID_IKwsModulatorEvents) {
            *object = static_cast<IKwsModulatorEvents*>(this);
            event = "state";
        } else if (iid == IID_IKwsDemodulatorEvents) {
            *object = static_cast<IKwsDemodulatorEvents*>(this);
            event = "state";
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        if (event)
            m_log.note(m_name + " " + event);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT OnRefreshed(IUnknown*) override { return S_OK; }
    HRESULT OnPollingEnabled(IUnknown*, LONG) override { return S_OK; }
    HRESULT AlarmCountChanged(IUnknown*, LONG) override { return S_OK; }
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE*) override { return S_OK; }
    HRESULT OnKwsModDestroyed() override { return S_OK; }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE*) override { return S_OK; }
    HRESULT OnKwsDemodDestroyed() override { return S_OK; }

private:
    ~firing_sink() = default;
    std::atomic<ULONG> m_references{1};
    std::string m_name;
    firing_log& m_log;
};

template <class M>
class rt3180_unit_fixture : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    using unit_type = CRt3180Unit<M>;
    static constexpr const char* arc = M::type == unit_rt3180 ? "28" : "47";
    static std::string o(const std::string& rest) { return oid(std::string(arc) + "." + rest); }

    void SetUp() override {
        for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
            register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
        register_model<CRt3180PlainUnit>();
        register_model<CRt3180AUnit>();
        krx::registry::_key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
        m_port = free_udp_port();
        set_request_tuning(tuning());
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
    // The agent on the unit's port; when another test took that port in the meantime (the agent cannot
    // bind it and ends), on a new one.
    void start_agent(const std::vector<std::string>& objects) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            agent.reset();
            if (attempt > 0) {
                m_port = free_udp_port();
                set_request_tuning(tuning());
            }
            std::vector<std::string> arguments{"--port",  std::to_string(m_port),
                                               "--modem", modem_text(),
                                               "--read",  "tundra",
                                               "--write", "harvest",
                                               "--model", M::type == unit_rt3180 ? "rt3180" : "rt3180a"};
            for (const auto& object : objects) {
                arguments.push_back("--object");
                arguments.push_back(object);
            }
            agent.emplace("modemagent", arguments);
            if (agent->read_line() == "ready " + std::to_string(m_port) + " 1")
                return;
        }
        FAIL() << "modemagent found no free port";
    }
    // One try; long enough that only a silent agent times out, also on a loaded machine.
    request_tuning tuning() const { return {m_port, 0, 3000ms}; }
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
    IUnknown* modulator() { return static_cast<IPersist*>(impl->m_modulator.get()); }
    IUnknown* demodulator() { return static_cast<IPersist*>(impl->m_demodulator.get()); }
    // Sinks "unit", "mod" and "demod" on every point of the unit and its modems, noting into firings.
    void watch_firings() {
        const std::pair<IUnknown*, std::vector<const IID*>> objects[] = {
            {unit.get(), {&IID_ISnmpUnitEvents, &IID_IAlarmStatusEvents}},
            {modulator(), {&IID_ISnmpDeviceEvents, &IID_IAlarmStatusEvents, &IID_IKwsModulatorEvents}},
            {demodulator(), {&IID_ISnmpDeviceEvents, &IID_IAlarmStatusEvents, &IID_IKwsDemodulatorEvents}},
        };
        const char* names[] = {"unit", "mod", "demod"};
        for (int n = 0; n < 3; ++n) {
            auto sink =
                com_ptr<IUnknown>::attach(static_cast<ISnmpUnitEvents*>(new firing_sink(names[n], firings)));
            for (const IID* point : objects[n].second)
                advise(objects[n].first, sink.get(), *point);
        }
        firings.start();
    }
    // The agent's next SET line; a status poll that a switch asked for may come first.
    std::string next_set() {
        for (;;) {
            std::string line = agent->read_line();
            std::string command;
            logged_names(line, &command);
            if (command != "get")
                return line;
        }
    }

    firing_log firings;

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

// The alarm-status record: device 0, the model, the counts, then per member of the alarm list 0 or 1 and
// the new value.
bytes alarm_record(UNIT_TYPE type, std::int32_t old_count, std::int32_t new_count,
                   const std::vector<std::pair<std::size_t, std::int32_t>>& changed) {
    bytes out;
    u32(out, 0);
    u32(out, static_cast<std::uint32_t>(type));
    u32(out, static_cast<std::uint32_t>(old_count));
    u32(out, static_cast<std::uint32_t>(new_count));
    for (std::size_t member = 0; member < 22; ++member) {
        auto found =
            std::find_if(changed.begin(), changed.end(), [&](const auto& c) { return c.first == member; });
        if (found == changed.end()) {
            out.push_back(0);
        } else {
            out.push_back(1);
            u32(out, static_cast<std::uint32_t>(found->second));
        }
    }
    return out;
}

// The parameters-changed record: the device and the model, then per member of the write set 0, or 1 with
// the old and the new bytes of the members given by their place in the write set.
bytes parameters_record(std::uint32_t device, UNIT_TYPE type, std::size_t members,
                        const std::vector<std::pair<std::size_t, std::pair<bytes, bytes>>>& changed) {
    bytes out;
    u32(out, device);
    u32(out, static_cast<std::uint32_t>(type));
    for (std::size_t member = 0; member < members; ++member) {
        auto found =
            std::find_if(changed.begin(), changed.end(), [&](const auto& c) { return c.first == member; });
        if (found == changed.end()) {
            out.push_back(0);
        } else {
            out.push_back(1);
            out.insert(out.end(), found->second.first.begin(), found->second.first.end());
            out.insert(out.end(), found->second.second.begin(), found->second.second.end());
        }
    }
    return out;
}

bytes int_bytes(std::int32_t value) {
    bytes out;
    u32(out, static_cast<std::uint32_t>(value));
    return out;
}

template <class M>
class rt3180_unit_test : public rt3180_unit_fixture<M> {};
using models = ::testing::Types<rt3180_model, rt3180a_model>;
TYPED_TEST_SUITE(rt3180_unit_test, models);

TYPED_TEST(rt3180_unit_test, status_and_full_polls_ask_the_three_lists) {
    const bool a = TypeParam::type == unit_rt3180a;
    this->timer(status_poll_entry);
    const auto status = logged_names(this->agent->read_line());
    ASSERT_EQ(status.size(), a ? 63u : 61u);
    EXPECT_EQ(status[0], this->o("1.1.1.2.0"));  // unitTemperature
    EXPECT_EQ(status[23], this->o("1.2.3.1.0")); // the modulator's part: txFrequency
    EXPECT_EQ(status[38], this->o("1.2.4.1.0")); // the demodulator's part: rxFrequency
    EXPECT_EQ(status.back(), this->o("1.3.3.5.0"));
    EXPECT_EQ(this->counts(), (std::vector<LONG>{0, 0, 0}));

    ASSERT_EQ(this->unit->EnablePolling(1), S_OK);
    this->timer(full_poll_entry);
    const std::size_t sizes[3] = {a ? 82u : 77u, 28u, a ? 42u : 40u};
    const char* first[3] = {"1.1.1.1.0", "1.2.3.2.0", "1.2.4.2.0"};
    for (int n = 0; n < 3; ++n) {
        const auto names = logged_names(this->agent->read_line());
        ASSERT_EQ(names.size(), sizes[n]) << n;
        EXPECT_EQ(names.front(), this->o(first[n])) << n;
    }
}

TYPED_TEST(rt3180_unit_test, alarm_words_raise_counts_and_a_lost_modem_is_announced_twice_then_never) {
    const auto type = TypeParam::type;
    // One unit word and one modulator word.
    this->start_agent({this->o("1.3.2.1.2.0") + "=i:4", this->o("1.3.2.2.2.0") + "=i:1"});
    auto sink = make_object<CRecordingSink>();
    advise(this->unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_IAlarmStatusEvents);
    auto mod_sink = make_object<CRecordingSink>();
    advise(static_cast<IPersist*>(this->impl->m_modulator.get()),
           static_cast<ISnmpUnitEvents*>(mod_sink.get()), IID_IAlarmStatusEvents);
    this->timer(status_poll_entry);
    this->agent->read_line();
    EXPECT_EQ(this->counts(), (std::vector<LONG>{2, 1, 0}));
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("alarms 2") && mod_sink->has("alarms 1"); }));
    ASSERT_EQ(this->log->events.size(), 1u);
    EXPECT_EQ(this->log->events[0].kind, alarm_status_changed_event);
    EXPECT_EQ(this->log->events[0].data, alarm_record(type, -1, 2, {{1, 4}}));

    // The same values again: nothing.
    sink->clear();
    this->timer(status_poll_entry);
    this->agent->read_line();
    EXPECT_EQ(this->log->events.size(), 1u);

    // A time-out: every count unknown, each announced twice, and a record without members.
    this->fault("get silent");
    this->timer(status_poll_entry);
    this->agent->read_line();
    EXPECT_EQ(this->counts(), (std::vector<LONG>{-1, -1, -1}));
    EXPECT_TRUE(krx::testing::eventually([&] {
        const auto e = sink->events();
        return std::count(e.begin(), e.end(), "alarms -1") == 2;
    }));
    ASSERT_EQ(this->log->events.size(), 2u);
    EXPECT_EQ(this->log->events[1].data, alarm_record(type, 2, -1, {}));

    // A second time-out: nothing.
    sink->clear();
    this->timer(status_poll_entry);
    this->agent->read_line();
    Sleep(200);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(this->log->events.size(), 2u);
}

// Status polls whose replies the agent alters: binding 3 is the unit's first alarm word, 4 its second,
// 31 the modulator's first.
TYPED_TEST(rt3180_unit_test, status_records_carry_the_counts_and_the_changed_alarm_members) {
    const auto type = TypeParam::type;
    struct step {
        const char* name;
        std::vector<std::string> faults;
        std::vector<LONG> counts;
        bytes record;
    };
    const std::vector<step> steps{
        {"baseline", {}, {0, 0, 0}, alarm_record(type, -1, 0, {})},
        {"one unit word", {"get syntax=3:i:5"}, {1, 0, 0}, alarm_record(type, 0, 1, {{1, 5}})},
        {"two words swap",
         {"get clear", "get syntax=4:i:7"},
         {1, 0, 0},
         alarm_record(type, 1, 1, {{1, 0}, {2, 7}})},
        {"only a modulator word", {"get syntax=31:i:1"}, {2, 1, 0}, alarm_record(type, 1, 2, {})},
        {"unchanged", {}, {2, 1, 0}, {}},
    };
    std::size_t records = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        for (const auto& f : s.faults)
            this->fault(f);
        this->timer(status_poll_entry);
        this->agent->read_line();
        EXPECT_EQ(this->counts(), s.counts);
        if (s.record.empty()) {
            EXPECT_EQ(this->log->events.size(), records);
            continue;
        }
        ASSERT_EQ(this->log->events.size(), ++records);
        EXPECT_EQ(this->log->events.back().kind, alarm_status_changed_event);
        EXPECT_EQ(this->log->events.back().data, s.record);
    }
}

TYPED_TEST(rt3180_unit_test, mask_unlock_alarm_leaves_out_the_two_unlock_words) {
    this->start_agent(
        {this->o("1.3.2.3.2.0") + "=i:1", this->o("1.3.2.3.3.0") + "=i:1", this->o("1.3.2.3.4.0") + "=i:1"});
    this->timer(status_poll_entry);
    this->agent->read_line();
    EXPECT_EQ(this->counts(), (std::vector<LONG>{3, 0, 3}));
    auto sink = make_object<CRecordingSink>();
    advise(this->unit.get(), static_cast<ISnmpUnitEvents*>(sink.get()), IID_IAlarmStatusEvents);
    auto& demodulator = *this->impl->m_demodulator;
    RT3180_demodulator_props props{const_cast<LPWSTR>(u"Rx"), 1};
    ASSERT_EQ(demodulator.WriteProps(&props), S_OK);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 0, 1}));
    EXPECT_TRUE(krx::testing::eventually([&] { return sink->has("alarms 1"); }));
    ASSERT_EQ(this->log->events.size(), 2u);
    EXPECT_EQ(this->log->events[1].data, alarm_record(TypeParam::type, 3, 1, {}));
    // The mask as it was (a new name only): no recount, no record.
    RT3180_demodulator_props renamed{const_cast<LPWSTR>(u"Rx two"), 1};
    ASSERT_EQ(demodulator.WriteProps(&renamed), S_OK);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 0, 1}));
    EXPECT_EQ(this->log->events.size(), 2u);
}

TYPED_TEST(rt3180_unit_test, writes_send_the_changed_members_and_record_them) {
    this->timer(status_poll_entry);
    this->agent->read_line();
    typename TypeParam::unit_variables v{};
    ASSERT_EQ(this->unit->ReadVariables(&v), S_OK);
    // Unchanged: an empty SET, and a record without changes.
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    std::string command;
    EXPECT_TRUE(logged_names(this->agent->read_line(), &command).empty());
    EXPECT_EQ(command, "set");
    std::memcpy(v.unitCircuitID, "LINK", 4);
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    EXPECT_EQ(logged_names(this->agent->read_line(), &command),
              std::vector<std::string>{this->o("1.6.4.1.0")});
    EXPECT_EQ(command, "set");
    // The first poll's alarm record, then the two writes'.
    ASSERT_EQ(this->log->events.size(), 3u);
    EXPECT_EQ(this->log->events[1].kind, parameters_changed_event);
    EXPECT_EQ(this->log->events[2].kind, parameters_changed_event);
    // The unchanged record: the header and one zero flag per member of the write set (45 or 51 bytes).
    const std::size_t members = TypeParam::type == unit_rt3180a ? 43 : 37;
    EXPECT_EQ(this->log->events[1].data, parameters_record(0, TypeParam::type, members, {}));
    typename TypeParam::unit_variables after{};
    ASSERT_EQ(this->unit->ReadVariables(&after), S_OK);
    EXPECT_EQ(std::string(after.unitCircuitID, 4), "LINK");

    // Two circuit ids that differ only after the terminating zero: both whole arrays go out and into the
    // record (the fourth member of the write set).
    const auto circuit = [](const char* text, std::size_t length) {
        bytes out(text, text + length);
        out.resize(24, 0);
        return out;
    };
    const bytes before = circuit("AB\0X", 4), changed = circuit("AB\0Y", 4);
    std::memcpy(v.unitCircuitID, before.data(), 24);
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    this->agent->read_line();
    std::memcpy(v.unitCircuitID, changed.data(), 24);
    ASSERT_EQ(this->unit->WriteVariables(&v), S_OK);
    const std::string line = this->agent->read_line();
    EXPECT_NE(line.find(this->o("1.6.4.1.0") + "=x:41420059" + std::string(40, '0')), std::string::npos)
        << line;
    EXPECT_EQ(this->log->events.back().data,
              parameters_record(0, TypeParam::type, members, {{3, {before, changed}}}));

    // A SET that fails: an error, no record, the record as it was.
    const std::size_t records = this->log->events.size();
    this->fault("set silent");
    v.unitCircuitID[0] = 'Z';
    EXPECT_EQ(this->unit->WriteVariables(&v), DISP_E_EXCEPTION);
    this->agent->read_line();
    EXPECT_EQ(this->log->events.size(), records);
    ASSERT_EQ(this->unit->ReadVariables(&after), S_OK);
    EXPECT_EQ(after.unitCircuitID[0], 'A');
}

TYPED_TEST(rt3180_unit_test, band_limits_and_out_of_band_bindings) {
    auto& modulator = *this->impl->m_modulator;
    auto& demodulator = *this->impl->m_demodulator;
    for (LONG band : {0, 1, 2}) {
        {
            CManager::ObjectLock lock(this->module.get());
            this->impl->m_variables.modemRFBand = band;
        }
        KWS_FREQ_LIMITS limits{};
        const HRESULT hr = modulator.GetKwsFreqLimits(&limits);
        if (band == 2) {
            EXPECT_EQ(hr, E_UNEXPECTED);
        } else {
            EXPECT_EQ(hr, S_OK);
            KWS_FREQ_LIMITS expected = rt3180_frequency_limits(band);
            EXPECT_EQ(limits.Base, expected.Base);
            EXPECT_EQ(limits.Top, expected.Top);
        }
    }
    krx::snmp::target to;
    std::vector<krx::snmp::binding> bindings;
    demodulator.prepare_set(to, bindings, {false, 0, 0, 0});
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(krx::snmp::to_string(bindings[0].name), this->o("1.2.4.6.0")); // rxDataRate
    EXPECT_EQ(bindings[0].number, rt3180_parking_data_rate);
    for (const auto& [in, out] :
         std::vector<std::pair<std::int16_t, std::int16_t>>{{-5000, -4000}, {2000, 1000}, {-1500, -1500}}) {
        std::int16_t power = in;
        modulator.clamp_power(power);
        EXPECT_EQ(power, out);
    }
    CLSID id{};
    ASSERT_EQ(modulator.GetClassID(&id), S_OK);
    EXPECT_EQ(id, *TypeParam::modulator_class);
}

// The out-of-band switch to a disabled channel: the carrier off, the demodulator parked.
TYPED_TEST(rt3180_unit_test, apply_channels_switches_the_units_modems_off) {
    IKwsDemodulator* demodulators[] = {static_cast<IKwsDemodulator*>(this->impl->m_demodulator.get())};
    OBS_SWITCH_RECORD record{};
    record.Previous = {1, {6000000000LL, 64000, -1000, {}}};
    record.Requested = {0, {6100000000LL, 128000, -4500, {}}};
    record.Modulator = static_cast<IKwsModulator*>(this->impl->m_modulator.get());
    record.DemodulatorCount = 1;
    record.Demodulators = demodulators;
    HRESULT demodulator_result = E_UNEXPECTED;
    OBS_SWITCH_RESULT result{E_UNEXPECTED, 1, &demodulator_result};
    OBS_SWITCH_RECORD_ARRAY channels{1, &record};
    OBS_SWITCH_RESULT_ARRAY results{1, &result};
    ASSERT_EQ(this->module->ApplyChannels(&channels, &results), S_OK);
    EXPECT_EQ(result.ModulatorResult, S_OK);
    EXPECT_EQ(demodulator_result, S_OK);
    const std::string set_mod = this->agent->read_line();
    EXPECT_NE(set_mod.find(" set "), std::string::npos);
    EXPECT_NE(set_mod.find(this->o("1.2.3.20.0") + "=i:0"), std::string::npos) << set_mod;
    EXPECT_EQ(logged_names(set_mod).size(), 1u);
    const std::string set_demod = this->agent->read_line();
    EXPECT_NE(set_demod.find(this->o("1.2.4.6.0") + "=i:279620"), std::string::npos) << set_demod;
    EXPECT_EQ(logged_names(set_demod).size(), 1u);
}

// Kinds 0 to 2 are the unit and its modems; there are no converters, and traps change nothing.
TYPED_TEST(rt3180_unit_test, objects_by_kind_and_traps_ignored) {
    for (LONG kind : {kind_unit, kind_modulator, kind_demodulator, kind_up_converter, kind_down_converter}) {
        com_ptr<IUnknown> object;
        EXPECT_EQ(this->impl->get_object(kind, IID_IUnknown, object.put_void()), kind <= kind_demodulator)
            << kind;
        EXPECT_EQ(object != nullptr, kind <= kind_demodulator) << kind;
    }
    this->timer(status_poll_entry);
    this->agent->read_line();
    const auto before = this->counts();
    const std::size_t records = this->log->events.size();
    this->impl->on_trap(6, krx::snmp::oid{1, 3, 6, 1, 4, 1, 32473, 28, 0, 1},
                        {krx::snmp::binding::integer_value(
                            krx::snmp::oid{1, 3, 6, 1, 4, 1, 32473, 28, 1, 3, 2, 1, 2, 0}, 1)});
    EXPECT_EQ(this->counts(), before);
    EXPECT_EQ(this->log->events.size(), records);
}

// The unit is its own single serial interface; each modem's out-of-band face leads back to it.
TYPED_TEST(rt3180_unit_test, the_unit_is_its_own_serial_interface) {
    const auto identity_of = [](IUnknown* object) {
        com_ptr<IUnknown> known;
        object->QueryInterface(IID_IUnknown, known.put_void());
        return known.get();
    };
    com_ptr<IUnknown> self, tx, rx;
    ASSERT_TRUE(this->impl->get_object(kind_unit, IID_IUnknown, self.put_void()));
    ASSERT_TRUE(this->impl->get_object(kind_modulator, IID_IUnknown, tx.put_void()));
    ASSERT_TRUE(this->impl->get_object(kind_demodulator, IID_IUnknown, rx.put_void()));

    com_ptr<IKwsObUnit> ob;
    ASSERT_EQ(self->QueryInterface(IID_IKwsObUnit, ob.put_void()), S_OK);
    com_ptr<IKwsUnit> kws;
    ASSERT_EQ(self->QueryInterface(IID_IKwsUnit, kws.put_void()), S_OK);
    EXPECT_EQ(identity_of(kws.get()), self.get());
    com_ptr<IKwsSerialInterface> serial;
    ASSERT_EQ(ob->GetSerialInterface(0, serial.put()), S_OK);
    EXPECT_EQ(identity_of(serial.get()), self.get());
    EXPECT_EQ(ob->GetSerialInterface(1, serial.put()), E_INVALIDARG);
    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(ob->EnumSerialInterfaces(items.put()), S_OK);
    IUnknown* item = nullptr;
    ASSERT_EQ(items->Next(1, &item, nullptr), S_OK);
    EXPECT_EQ(identity_of(item), self.get());
    item->Release();
    EXPECT_EQ(items->Next(1, &item, nullptr), S_FALSE);

    ASSERT_EQ(self->QueryInterface(IID_IKwsSerialInterface, serial.put_void()), S_OK);
    com_ptr<IKwsObUnit> back;
    ASSERT_EQ(serial->GetKwsObUnit(back.put()), S_OK);
    EXPECT_EQ(identity_of(back.get()), self.get());
    com_ptr<IKwsModulator> modulator;
    ASSERT_EQ(serial->GetModulator(modulator.put()), S_OK);
    EXPECT_EQ(identity_of(modulator.get()), tx.get());
    com_ptr<IKwsDemodulator> demodulator;
    ASSERT_EQ(serial->GetDemodulator(demodulator.put()), S_OK);
    EXPECT_EQ(identity_of(demodulator.get()), rx.get());

    for (IUnknown* modem : {tx.get(), rx.get()}) {
        com_ptr<IKwsObModem> ob_modem;
        ASSERT_EQ(modem->QueryInterface(IID_IKwsObModem, ob_modem.put_void()), S_OK);
        com_ptr<IKwsSerialInterface> owner;
        ASSERT_EQ(ob_modem->GetSerialInterface(owner.put()), S_OK);
        EXPECT_EQ(identity_of(owner.get()), self.get());
        EXPECT_EQ(ob_modem->GetSerialInterface(nullptr), E_POINTER);
    }
}

// The unit contains its modulator and its demodulator, in that order, and takes nothing in, a null object
// neither.
TYPED_TEST(rt3180_unit_test, the_unit_contains_its_two_modems) {
    const auto identity_of = [](IUnknown* object) {
        com_ptr<IUnknown> known;
        object->QueryInterface(IID_IUnknown, known.put_void());
        return known.get();
    };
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
    EXPECT_EQ(identity_of(items[0]), identity_of(this->modulator()));
    EXPECT_EQ(identity_of(items[1]), identity_of(this->demodulator()));
    items[0]->Release();
    items[1]->Release();
    for (IUnknown* object : {this->modulator(), static_cast<IUnknown*>(nullptr)}) {
        EXPECT_EQ(container->CanInsert(object), S_FALSE);
        EXPECT_EQ(container->Insert(object), E_UNEXPECTED);
    }
}

// The modems' props give their names (and the demodulator's mask); their info the name, the count, the
// unit's name, the mask, then the fields of the cached record.
TYPED_TEST(rt3180_unit_test, the_modems_props_and_info) {
    this->start_agent({this->o("1.3.2.3.2.0") + "=i:1", this->o("1.2.3.1.0") + "=i:70000000",
                       this->o("1.2.4.1.0") + "=i:71000000"});
    this->timer(status_poll_entry);
    this->agent->read_line();
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 0, 1}));
    RT3180_unit_props unit_props{const_cast<LPWSTR>(u"Ku 9"), 0, const_cast<LPWSTR>(u"rd"),
                                 const_cast<LPWSTR>(u"wr")};
    ASSERT_EQ(this->unit->WriteProps(&unit_props), S_OK);
    auto& modulator = *this->impl->m_modulator;
    auto& demodulator = *this->impl->m_demodulator;
    RT3180_modulator_props mod{const_cast<LPWSTR>(u"Tx one")};
    ASSERT_EQ(modulator.WriteProps(&mod), S_OK);
    RT3180_demodulator_props demod{const_cast<LPWSTR>(u"Rx one"), 0};
    ASSERT_EQ(demodulator.WriteProps(&demod), S_OK);
    RT3180_modulator_props no_name{nullptr};
    EXPECT_EQ(modulator.WriteProps(nullptr), E_POINTER);
    EXPECT_EQ(modulator.ReadProps(nullptr), E_POINTER);
    EXPECT_EQ(modulator.ReadInfo(nullptr), E_POINTER);
    EXPECT_EQ(demodulator.WriteProps(nullptr), E_POINTER);
    EXPECT_EQ(demodulator.ReadProps(nullptr), E_POINTER);
    EXPECT_EQ(demodulator.ReadInfo(nullptr), E_POINTER);

    RT3180_modulator_props mod_back{};
    ASSERT_EQ(modulator.ReadProps(&mod_back), S_OK);
    EXPECT_EQ(std::u16string(mod_back.Name), u"Tx one");
    CoTaskMemFree(mod_back.Name);
    RT3180_demodulator_props demod_back{nullptr, 7};
    ASSERT_EQ(demodulator.ReadProps(&demod_back), S_OK);
    EXPECT_EQ(std::u16string(demod_back.Name), u"Rx one");
    EXPECT_EQ(demod_back.MaskUnlockAlarm, 0);
    CoTaskMemFree(demod_back.Name);

    typename TypeParam::modulator_info tx{};
    ASSERT_EQ(modulator.ReadInfo(&tx), S_OK);
    EXPECT_EQ(std::u16string(tx.Name), u"Tx one");
    EXPECT_EQ(tx.AlarmCount, 0);
    EXPECT_EQ(std::u16string(tx.UnitName), u"Ku 9");
    EXPECT_EQ(tx.txFrequency, 70000000);
    CoTaskMemFree(tx.Name);
    CoTaskMemFree(tx.UnitName);
    typename TypeParam::demodulator_info rx{};
    rx.MaskUnlockAlarm = 7;
    ASSERT_EQ(demodulator.ReadInfo(&rx), S_OK);
    EXPECT_EQ(std::u16string(rx.Name), u"Rx one");
    EXPECT_EQ(rx.AlarmCount, 1);
    EXPECT_EQ(std::u16string(rx.UnitName), u"Ku 9");
    EXPECT_EQ(rx.MaskUnlockAlarm, 0);
    EXPECT_EQ(rx.rxFrequency, 71000000);
    typename TypeParam::demodulator_variables cached{};
    ASSERT_EQ(demodulator.ReadVariables(&cached), S_OK);
    EXPECT_EQ(rx.rxAlarmIfNotlocked, cached.rxAlarmIfNotlocked);
    EXPECT_EQ(rx.rxAlarmDataDecodeNotLocked, cached.rxAlarmDataDecodeNotLocked);
    EXPECT_EQ(rx.rxAlarmRFSynNotLocked, cached.rxAlarmRFSynNotLocked);
    EXPECT_EQ(rx.rxAlarmIfNotlocked + rx.rxAlarmDataDecodeNotLocked + rx.rxAlarmRFSynNotLocked, 1);
    EXPECT_EQ(rx.rxAlarmIntfEbNoThreshold, cached.rxAlarmIntfEbNoThreshold);
    CoTaskMemFree(rx.Name);
    CoTaskMemFree(rx.UnitName);

    // A null name is empty.
    ASSERT_EQ(modulator.WriteProps(&no_name), S_OK);
    ASSERT_EQ(modulator.ReadProps(&mod_back), S_OK);
    EXPECT_EQ(std::u16string(mod_back.Name), u"");
    CoTaskMemFree(mod_back.Name);
}

// The manager's backup, which keeps the records of its last one, follows each write.
TYPED_TEST(rt3180_unit_test, registry_and_backup_keep_the_unit_and_its_children) {
    CManager& manager = *this->module;
    const auto follows = [&] {
        EXPECT_EQ(mibdevice::testing::manager_backup(manager), mibdevice::testing::fresh_backup(manager));
    };
    follows();
    RT3180_unit_props props{const_cast<LPWSTR>(u"Ku 9"), 0xFFFFFF00, const_cast<LPWSTR>(u"rd"),
                            const_cast<LPWSTR>(u"wr")};
    ASSERT_EQ(this->unit->WriteProps(&props), S_OK);
    follows();
    RT3180_demodulator_props demod{const_cast<LPWSTR>(u"Rx one"), 1};
    ASSERT_EQ(this->impl->m_demodulator->WriteProps(&demod), S_OK);
    follows();
    RT3180_modulator_props mod{const_cast<LPWSTR>(u"Tx one")};
    ASSERT_EQ(this->impl->m_modulator->WriteProps(&mod), S_OK);
    follows();

    auto check = [](cppISnmpUnit* made) {
        auto* u = static_cast<CRt3180Unit<TypeParam>*>(static_cast<CUnitBase*>(made));
        EXPECT_EQ(u->m_name, u"Ku 9");
        EXPECT_EQ(u->m_mask, 0xFFFFFF00u);
        EXPECT_EQ(u->m_read_community, "rd");
        EXPECT_EQ(u->m_write_community, "wr");
        EXPECT_EQ(u->m_modulator->m_name, u"Tx one");
        EXPECT_EQ(u->m_demodulator->m_name, u"Rx one");
        EXPECT_TRUE(u->m_demodulator->m_mask_unlock_alarm);
    };
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, modem_key().c_str(), KEY_READ);
    auto copy = CRt3180Unit<TypeParam>::create(0x7f000003);
    copy->load(key);
    mibdevice::testing::expect_saved_names(key, *copy);
    check(copy.get());

    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    auto stream = com_ptr<IStream>::attach(raw);
    this->impl->backup(false, stream.get());
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    auto restored = CRt3180Unit<TypeParam>::create(0x7f000004);
    restored->restore(false, stream.get());
    check(restored.get());
}

// Within a poll: the unit's OnRefreshed, each modem's OnRefreshed and state event, then the changed counts,
// modulator, demodulator, unit. A failed poll: every count -1 at once and again as the poll's scope closes.
TYPED_TEST(rt3180_unit_test, events_fire_in_the_order_of_the_poll) {
    // A unit word, a modulator word, and modems on a frequency, so that their states change.
    this->start_agent({this->o("1.3.2.1.2.0") + "=i:1", this->o("1.3.2.2.2.0") + "=i:1",
                       this->o("1.2.3.1.0") + "=i:70000000", this->o("1.2.4.1.0") + "=i:70000000"});
    this->watch_firings();
    using events = std::vector<std::string>;
    const events polled{"unit refreshed", "mod refreshed", "mod state",    "demod refreshed",
                        "demod state",    "mod alarms",    "demod alarms", "unit alarms"};
    const events lost{"mod alarms", "demod alarms", "unit alarms",
                      "mod alarms", "demod alarms", "unit alarms"};
    struct step {
        const char* what;
        const char* fault; // none when null
        ULONG entry;
        events fired;
    };
    const std::vector<step> steps{
        {"first status poll", nullptr, status_poll_entry, polled},
        {"the same values",
         nullptr,
         status_poll_entry,
         {"unit refreshed", "mod refreshed", "demod refreshed"}},
        {"a time-out", "get silent", status_poll_entry, lost},
        {"a second time-out", nullptr, full_poll_entry, {}},
        {"a full poll after the time-outs",
         "get clear",
         full_poll_entry,
         {"unit refreshed", "mod refreshed", "demod refreshed", "mod alarms", "demod alarms", "unit alarms"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.fault)
            this->fault(s.fault);
        this->timer(s.entry);
        this->agent->read_line();
        EXPECT_EQ(this->firings.take(), s.fired);
        if (s.entry == full_poll_entry && !s.fired.empty()) {
            this->agent->read_line();
            this->agent->read_line();
        }
    }
    EXPECT_EQ(this->counts(), (std::vector<LONG>{2, 1, 0}));
}

// The modems' own WriteVariables and Refresh: the SET of the changed members, the parameters-changed
// records of the worked writes byte for byte, the whole record kept, and a change of alarm words that a
// Refresh sees announced and recorded.
TYPED_TEST(rt3180_unit_test, modems_write_and_refresh_their_own_records) {
    const auto type = TypeParam::type;
    this->timer(status_poll_entry);
    this->agent->read_line();
    const std::size_t polled = this->log->events.size();
    this->watch_firings();
    auto& modulator = *this->impl->m_modulator;
    auto& demodulator = *this->impl->m_demodulator;
    std::string command;

    typename TypeParam::modulator_variables m{};
    ASSERT_EQ(modulator.ReadVariables(&m), S_OK);
    m.txFrequency = 1000000;
    ASSERT_EQ(modulator.WriteVariables(&m), S_OK);
    EXPECT_EQ(logged_names(this->agent->read_line(), &command),
              std::vector<std::string>{this->o("1.2.3.1.0")});
    this->firings.take();
    // txFrequency 1000000 to 1000500: 36 bytes, the model in the fifth; the events follow the record.
    m.txFrequency = 1000500;
    this->firings.tag = [this] { return " after " + std::to_string(this->log->events.size()); };
    ASSERT_EQ(modulator.WriteVariables(&m), S_OK);
    this->firings.tag = nullptr;
    const std::string set = this->agent->read_line();
    EXPECT_NE(set.find(" set "), std::string::npos) << set;
    EXPECT_EQ(logged_names(set), std::vector<std::string>{this->o("1.2.3.1.0")});
    EXPECT_NE(set.find(this->o("1.2.3.1.0") + "=i:1000500"), std::string::npos) << set;
    bytes expected{1, 0, 0, 0, static_cast<BYTE>(type), 0, 0, 0};
    expected.resize(20, 0);
    expected.insert(expected.end(), {0x01, 0x40, 0x42, 0x0F, 0x00, 0x34, 0x44, 0x0F, 0x00});
    expected.resize(36, 0);
    ASSERT_EQ(this->log->events.size(), polled + 2);
    EXPECT_EQ(this->log->events.back().kind, parameters_changed_event);
    EXPECT_EQ(this->log->events.back().data, expected);
    const std::string logged = " after " + std::to_string(polled + 2);
    EXPECT_EQ(this->firings.take(),
              (std::vector<std::string>{"mod refreshed" + logged, "mod state" + logged}));

    // Only members outside the write set: an empty SET, a record of zero flags, the whole record kept, no
    // state event and no count.
    m.txAlarmNoIQActivity = 1;
    m.txStatus = 6;
    ASSERT_EQ(modulator.WriteVariables(&m), S_OK);
    EXPECT_TRUE(logged_names(this->agent->read_line(), &command).empty());
    EXPECT_EQ(command, "set");
    EXPECT_EQ(this->log->events.back().data, parameters_record(1, type, 20, {}));
    typename TypeParam::modulator_variables read{};
    ASSERT_EQ(modulator.ReadVariables(&read), S_OK);
    EXPECT_EQ(std::memcmp(&read, &m, sizeof m), 0);
    EXPECT_EQ(this->firings.take(), std::vector<std::string>{"mod refreshed"});
    EXPECT_EQ(this->counts(), (std::vector<LONG>{0, 0, 0}));

    // The demodulator's rxFrequency, the 17th member of its write set.
    typename TypeParam::demodulator_variables d{};
    ASSERT_EQ(demodulator.ReadVariables(&d), S_OK);
    d.rxFrequency = -52000000;
    ASSERT_EQ(demodulator.WriteVariables(&d), S_OK);
    EXPECT_NE(this->agent->read_line().find(this->o("1.2.4.1.0") + "=i:-52000000"), std::string::npos);
    EXPECT_EQ(this->log->events.back().data,
              parameters_record(2, type, 22, {{16, {int_bytes(0), int_bytes(-52000000)}}}));
    EXPECT_EQ(this->firings.take(), (std::vector<std::string>{"demod refreshed", "demod state"}));

    // A Refresh of the modulator that sees an alarm word (the 21st binding of its GET): its count and the
    // unit's announced, and the unit's record written with the new count and no member.
    this->fault("get syntax=21:i:1");
    ASSERT_EQ(modulator.Refresh(), S_OK);
    const auto names = logged_names(this->agent->read_line(), &command);
    EXPECT_EQ(command, "get");
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(names.front(), this->o("1.2.3.2.0"));
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 1, 0}));
    EXPECT_EQ(this->firings.take(), (std::vector<std::string>{"mod refreshed", "mod alarms", "unit alarms"}));
    EXPECT_EQ(this->log->events.back().kind, alarm_status_changed_event);
    EXPECT_EQ(this->log->events.back().data, alarm_record(type, 0, 1, {}));
    // The modulator's Refresh kept what the agent holds: the frequency written before.
    ASSERT_EQ(modulator.ReadVariables(&read), S_OK);
    EXPECT_EQ(read.txFrequency, 1000500);
    EXPECT_EQ(read.txAlarmSymbolClockNotLocked, 1);

    // A Refresh that times out: an error, nothing fired or recorded, the record as it was.
    const std::size_t records = this->log->events.size();
    this->fault("get silent");
    EXPECT_EQ(demodulator.Refresh(), DISP_E_EXCEPTION);
    this->agent->read_line();
    typename TypeParam::demodulator_variables after{};
    ASSERT_EQ(demodulator.ReadVariables(&after), S_OK);
    EXPECT_EQ(after.rxFrequency, -52000000);
    EXPECT_TRUE(this->firings.take().empty());
    EXPECT_EQ(this->log->events.size(), records);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 1, 0}));
}

// The unit's own Refresh that sees a unit alarm word: announced and recorded with the member.
TYPED_TEST(rt3180_unit_test, a_units_refresh_records_a_changed_alarm_member) {
    const bool a = TypeParam::type == unit_rt3180a;
    this->timer(status_poll_entry);
    this->agent->read_line();
    this->watch_firings();
    // unitAlarmPower5V, 20 bindings before the last of the unit's GET.
    this->fault(a ? "get syntax=62:i:3" : "get syntax=57:i:3");
    ASSERT_EQ(this->unit->Refresh(), S_OK);
    EXPECT_EQ(logged_names(this->agent->read_line()).size(), a ? 82u : 77u);
    EXPECT_EQ(this->counts(), (std::vector<LONG>{1, 0, 0}));
    EXPECT_EQ(this->firings.take(), (std::vector<std::string>{"unit refreshed", "unit alarms"}));
    ASSERT_EQ(this->log->events.size(), 2u);
    EXPECT_EQ(this->log->events[1].data, alarm_record(TypeParam::type, 0, 1, {{1, 3}}));
}

// Scopes that overlap (a poll still out while a Refresh or another poll runs): the first change is
// recorded once, by whichever scope closes first, and the unit is no longer being polled once all closed,
// in whatever order they close.
TYPED_TEST(rt3180_unit_test, overlapping_scopes_record_a_change_once) {
    using snapshot = typename TestFixture::unit_type::alarm_snapshot;
    this->start_agent({this->o("1.3.2.1.2.0") + "=i:4"});
    {
        // The declaration's first poll, opened before the Refresh and closed after it.
        snapshot poll(*this->impl);
        ASSERT_EQ(this->unit->Refresh(), S_OK);
        this->agent->read_line();
        EXPECT_TRUE(this->impl->is_polling());
    }
    EXPECT_FALSE(this->impl->is_polling());
    ASSERT_EQ(this->log->events.size(), 1u);
    EXPECT_EQ(this->log->events[0].data, alarm_record(TypeParam::type, -1, 1, {{1, 4}}));

    // Two scopes that close in the order they opened; a change between them is recorded by the first.
    auto first = std::make_unique<snapshot>(*this->impl);
    auto second = std::make_unique<snapshot>(*this->impl);
    {
        CManager::ObjectLock lock(this->module.get());
        this->impl->m_variables = {};
        this->impl->evaluate_alarms();
    }
    first.reset();
    EXPECT_TRUE(this->impl->is_polling());
    second.reset();
    EXPECT_FALSE(this->impl->is_polling());
    ASSERT_EQ(this->log->events.size(), 2u);
    EXPECT_EQ(this->log->events[1].data, alarm_record(TypeParam::type, 1, 0, {{1, 0}}));
}

// A site that tunes IF = RF - 14 GHz, for either direction.
class CTestSite : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IKwsModulatorSite>,
                  public krx::testing::notimpl<IKwsDemodulatorSite> {
public:
    BEGIN_COM_MAP(CTestSite)
    COM_INTERFACE_ENTRY(IKwsModulatorSite)
    COM_INTERFACE_ENTRY(IKwsDemodulatorSite)
    COM_INTERFACE_ENTRY2(IKwsModemSite, IKwsModulatorSite)
    END_COM_MAP()

    HRESULT TxRfToIf(LONGLONG rf, LONGLONG* intermediate) override {
        *intermediate = rf - 14'000'000'000LL;
        return S_OK;
    }
};

// An enabled channel on the unit's modems through their sites: the IF cut toward zero to 100 Hz, the
// power clamped and cut to tenths, the carrier on; a demodulator without a site fails the switch, and
// both modems go back to the previous, disabled, channel.
TYPED_TEST(rt3180_unit_test, apply_channels_tunes_the_units_modems_through_their_sites) {
    auto site = make_object<CTestSite>();
    com_ptr<IKwsModulator> tx(static_cast<IKwsModulator*>(this->impl->m_modulator.get()));
    com_ptr<IKwsDemodulator> rx(static_cast<IKwsDemodulator*>(this->impl->m_demodulator.get()));
    ASSERT_EQ(tx->SetKwsModemSite(static_cast<IKwsModulatorSite*>(site.get())), S_OK);
    ASSERT_EQ(rx->SetKwsModemSite(static_cast<IKwsModulatorSite*>(site.get())), S_OK);
    const auto f = [this](const char* arcs, long long value) {
        return this->o(arcs) + "=i:" + std::to_string(value);
    };
    struct switch_case {
        const char* what;
        LONGLONG rf;
        SHORT power;
        std::int64_t intermediate;
        int tenths;
    };
    const std::vector<switch_case> cases{
        {"worked", 14'070'026'950LL, -1237, 70'026'900, -123},
        {"below the IF zero, power over the top", 13'929'973'050LL, 1500, -70'026'900, 100},
        {"power under the floor", 14'052'000'000LL, -4500, 52'000'000, -400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IKwsDemodulator* demodulators[] = {rx.get()};
        HRESULT demodulator_result = E_UNEXPECTED;
        OBS_SWITCH_RECORD record{};
        record.Previous = {0, {14'000'000'000LL, 64000, -1000, {}}};
        record.Requested = {1, {c.rf, 512000, c.power, {}}};
        record.Modulator = tx.get();
        record.DemodulatorCount = 1;
        record.Demodulators = demodulators;
        OBS_SWITCH_RESULT result{E_UNEXPECTED, 1, &demodulator_result};
        OBS_SWITCH_RECORD_ARRAY channels{1, &record};
        OBS_SWITCH_RESULT_ARRAY results{1, &result};
        ASSERT_EQ(this->module->ApplyChannels(&channels, &results), S_OK);
        EXPECT_EQ(result.ModulatorResult, S_OK);
        EXPECT_EQ(demodulator_result, S_OK);
        const std::string set_mod = this->next_set();
        EXPECT_EQ(logged_names(set_mod).size(), 4u) << set_mod;
        const std::string bindings_mod = f("1.2.3.1.0", c.intermediate) + " " + f("1.2.3.6.0", 512000) + " " +
                                         f("1.2.3.13.0", c.tenths) + " " + f("1.2.3.20.0", 1);
        EXPECT_NE(set_mod.find(bindings_mod), std::string::npos) << set_mod;
        const std::string set_demod = this->next_set();
        EXPECT_EQ(logged_names(set_demod).size(), 2u) << set_demod;
        EXPECT_NE(set_demod.find(f("1.2.4.1.0", c.intermediate) + " " + f("1.2.4.6.0", 512000)),
                  std::string::npos)
            << set_demod;
    }

    ASSERT_EQ(rx->SetKwsModemSite(nullptr), S_OK);
    IKwsDemodulator* demodulators[] = {rx.get()};
    HRESULT demodulator_result = E_UNEXPECTED;
    OBS_SWITCH_RECORD record{};
    record.Previous = {0, {14'000'000'000LL, 64000, -1000, {}}};
    record.Requested = {1, {14'070'026'950LL, 512000, -1237, {}}};
    record.Modulator = tx.get();
    record.DemodulatorCount = 1;
    record.Demodulators = demodulators;
    OBS_SWITCH_RESULT result{E_UNEXPECTED, 1, &demodulator_result};
    OBS_SWITCH_RECORD_ARRAY channels{1, &record};
    OBS_SWITCH_RESULT_ARRAY results{1, &result};
    ASSERT_EQ(this->module->ApplyChannels(&channels, &results), S_OK);
    EXPECT_EQ(result.ModulatorResult, S_OK);
    EXPECT_EQ(demodulator_result, E_POINTER);
    // The requested channel to the modulator (the demodulator sent nothing), then the previous one to both.
    EXPECT_NE(this->next_set().find(f("1.2.3.20.0", 1)), std::string::npos);
    const std::string back_mod = this->next_set();
    EXPECT_EQ(logged_names(back_mod), std::vector<std::string>{this->o("1.2.3.20.0")}) << back_mod;
    EXPECT_NE(back_mod.find(f("1.2.3.20.0", 0)), std::string::npos) << back_mod;
    const std::string back_demod = this->next_set();
    EXPECT_EQ(logged_names(back_demod), std::vector<std::string>{this->o("1.2.4.6.0")}) << back_demod;
    EXPECT_NE(back_demod.find(f("1.2.4.6.0", rt3180_parking_data_rate)), std::string::npos) << back_demod;
}

// The points of each object in map order; a unit has none for device or container events.
TYPED_TEST(rt3180_unit_test, connection_points_in_map_order) {
    const std::pair<IUnknown*, std::vector<IID>> objects[] = {
        {this->unit.get(), {IID_ISnmpUnitEvents, IID_IAlarmStatusEvents}},
        {this->modulator(), {IID_ISnmpDeviceEvents, IID_IAlarmStatusEvents, IID_IKwsModulatorEvents}},
        {this->demodulator(), {IID_ISnmpDeviceEvents, IID_IAlarmStatusEvents, IID_IKwsDemodulatorEvents}},
    };
    for (const auto& [object, expected] : objects) {
        com_ptr<IConnectionPointContainer> container;
        ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        com_ptr<IEnumConnectionPoints> points;
        ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
        std::vector<IID> listed;
        IConnectionPoint* point = nullptr;
        while (points->Next(1, &point, nullptr) == S_OK) {
            IID iid{};
            EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
            listed.push_back(iid);
            point->Release();
        }
        EXPECT_EQ(listed, expected);
    }
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(this->unit->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    for (const IID* absent : {&IID_ISnmpDeviceEvents, &IID_IContainerEvents}) {
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(*absent, point.put()), CONNECT_E_NOCONNECTION);
        EXPECT_FALSE(point);
    }
}

// A full poll that fires after polling was switched off leaves the countdown at 0 and arms no more full
// polls; a removed unit cancels its polls, and its modems, detached, answer E_UNEXPECTED.
TYPED_TEST(rt3180_unit_test, a_late_full_poll_and_a_removed_unit) {
    ASSERT_EQ(this->unit->EnablePolling(1), S_OK);
    ASSERT_EQ(this->unit->EnablePolling(0), S_OK);
    this->timer(full_poll_entry);
    for (int n = 0; n < 3; ++n)
        this->agent->read_line();
    {
        CManager::ObjectLock lock(this->module.get());
        EXPECT_EQ(this->impl->m_poll_countdown, 0);
    }
    typename TypeParam::unit_info info{};
    ASSERT_EQ(this->unit->ReadInfo(&info), S_OK);
    EXPECT_EQ(info.PollingEnabled, 0);
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.ReadCommunity);
    CoTaskMemFree(info.WriteCommunity);

    com_ptr<typename TypeParam::modulator_interface> modulator(this->impl->m_modulator.get());
    com_ptr<typename TypeParam::demodulator_interface> demodulator(this->impl->m_demodulator.get());
    ASSERT_EQ(this->unit->Destroy(), S_OK);
    com_ptr<typename TypeParam::unit_interface> owner;
    EXPECT_EQ(modulator->GetUnit(owner.put()), E_UNEXPECTED);
    EXPECT_EQ(demodulator->GetUnit(owner.put()), E_UNEXPECTED);
    EXPECT_EQ(modulator->Refresh(), E_UNEXPECTED);
    typename TypeParam::demodulator_variables d{};
    EXPECT_EQ(demodulator->WriteVariables(&d), E_UNEXPECTED);
    // A poll already queued when the unit went sends nothing: the agent's next line answers the command.
    this->timer(status_poll_entry);
    this->timer(full_poll_entry);
    this->fault("get clear");
}

} // namespace
