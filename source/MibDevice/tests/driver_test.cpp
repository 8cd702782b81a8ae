// The module's scheduler and trap reception behind the running manager: a declared unit's status poll
// fires, its traps reach it, and Stop closes reception.
#include <driver_hooks.h>
#include <manager.h>
#include <snmp_unit.h>
#include <trap_reception.h>

#include <krx/com/ptr.h>
#include <krx/platform/test_clock.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <mibdevice/identifiers.h>
#include <modulekit/module_path.h>
#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace mibdevice;
using krx::com::com_ptr;

// A unit that records its timer firings and its traps.
class CRecordingUnit : public CComObjectRootGlobalCS,
                       public CUnitBase,
                       public ISnmpUnit,
                       public IKrxTimerCallback {
public:
    CRecordingUnit() : CUnitBase(0) {}

    BEGIN_COM_MAP(CRecordingUnit)
    COM_INTERFACE_ENTRY(cppISnmpUnit)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    COM_INTERFACE_ENTRY_IID(IID_IKrxTimerCallback, IKrxTimerCallback)
    END_COM_MAP()

    UNIT_TYPE unit_type() override { return unit_qx520l; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT Destroy() override { return S_OK; }
    HRESULT EnablePolling(LONG) override { return S_OK; }

    HRESULT OnTimer(ULONG id) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("timer " + std::to_string(id));
        return S_OK;
    }
    void on_trap(LONG, const krx::snmp::oid& trap, const std::vector<krx::snmp::binding>&) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("trap " + krx::snmp::to_string(trap));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

CRecordingUnit& recording(cppISnmpUnit* unit) {
    return *static_cast<CRecordingUnit*>(static_cast<CUnitBase*>(unit));
}

bool udp_port_free(std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return bound;
}

class driver_test : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    void SetUp() override {
        for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
            register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
        register_unit_factory(unit_qx520l, [](std::uint32_t address) {
            CComObject<CRecordingUnit>* unit = nullptr;
            com::check(CComObject<CRecordingUnit>::CreateInstance(&unit));
            com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
            unit->m_address = address;
            return held;
        });
        set_trap_port(0);
    }
    void TearDown() override { set_trap_port(standard_trap_port); }

    CRecordingUnit& declare(const std::string& dotted) {
        com_ptr<ISnmpUnit> unit;
        EXPECT_EQ(module->DeclareModem(unit_qx520l, ntohl(inet_addr(dotted.c_str())), 0, unit.put()), S_OK);
        CManager::ObjectLock lock(module.get());
        return recording(module->units().back().get());
    }

    // Declares a unit at the address and runs the manager, `before_bind` run ahead of the bind; skips when
    // snmptrap is missing.
    void run_with_unit(const std::string& dotted, CRecordingUnit*& unit,
                       const std::function<void()>& before_bind = {}) {
        if (::access("/usr/bin/snmptrap", X_OK) != 0)
            GTEST_SKIP() << "snmptrap is not installed";
        ASSERT_EQ(initialize(), S_OK);
        ASSERT_EQ(load(), S_OK);
        unit = &declare(dotted);
        if (before_bind)
            before_bind();
        ASSERT_EQ(bind(), S_OK);
        ASSERT_EQ(connect(), S_OK);
        ASSERT_EQ(run(), S_OK);
    }

    // The enterprise trap 0.2 of the QX520 family, as snmptrap names it, and as the unit records it.
    static std::string family_trap() {
        return ".1.3.6.1.4.1." + std::to_string(loaded_identifiers().enterprise()) + ".21.0.2";
    }
    static std::string recorded(const std::string& trap) { return "trap " + trap.substr(1); }

    void snmptrap(const std::string& from, const std::string& arguments) {
        std::string command = "MIBS= /usr/bin/snmptrap --clientaddr=" + from + " " + arguments;
        command.replace(command.find("DEST"), 4,
                        krx::testing::loopback_address(1) + ":" + std::to_string(trap_port_in_use()));
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_F(driver_test, a_running_manager_fires_status_polls_and_hands_traps_to_their_unit) {
    CRecordingUnit* running = nullptr;
    ASSERT_NO_FATAL_FAILURE(run_with_unit(krx::testing::loopback_address(21), running));
    if (IsSkipped())
        return;
    CRecordingUnit& unit = *running;
    // The unit's start armed its status poll at once.
    ASSERT_TRUE(krx::testing::eventually([&] { return !unit.events().empty(); }));
    EXPECT_EQ(unit.events().front(), "timer 1");

    const std::uint16_t port = trap_port_in_use();
    ASSERT_NE(port, 0);
    snmptrap(krx::testing::loopback_address(21), "-v2c -c any DEST '' " + family_trap());
    ASSERT_TRUE(krx::testing::eventually([&] { return unit.events().size() == 2; }));
    EXPECT_EQ(unit.events().back(), recorded(family_trap()));

    // Stop closes reception before it returns: the port is free again.
    ASSERT_EQ(stop(), S_OK);
    EXPECT_EQ(trap_port_in_use(), 0);
    EXPECT_TRUE(udp_port_free(port));
}

// A Start leaves a status poll armed before its Stop where it was: were each Start to spread the polls
// anew, a driver stopped and started more often than the interval would never poll its last units.
TEST_F(driver_test, a_start_keeps_the_status_polls_armed_before_the_stop) {
    krx::platform::test_clock clock;
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    // The default interval, 540 s, spread over two units: the first polled at once, the second at 270 s.
    CRecordingUnit& first = declare(krx::testing::loopback_address(23));
    CRecordingUnit& second = declare(krx::testing::loopback_address(24));
    ASSERT_EQ(bind(), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(run(), S_OK);
    ASSERT_TRUE(krx::testing::eventually([&] { return first.events().size() == 1; }));
    clock.advance(200s);
    ASSERT_EQ(module->Stop(), S_OK);
    ASSERT_EQ(run(), S_OK);
    // The first unit's poll had gone: it is armed again, at once.
    ASSERT_TRUE(krx::testing::eventually([&] { return first.events().size() == 2; }));
    EXPECT_TRUE(second.events().empty());
    clock.advance(70s);
    scheduler().wake();
    EXPECT_TRUE(krx::testing::eventually([&] { return second.events().size() == 1; }))
        << "the second unit's poll stays at 270 s from the first Start";
    ASSERT_EQ(stop(), S_OK);
}

TEST_F(driver_test, after_stops_and_starts_in_a_row_traps_on_the_same_port_reach_their_unit) {
    CRecordingUnit* running = nullptr;
    ASSERT_NO_FATAL_FAILURE(run_with_unit(krx::testing::loopback_address(22), running));
    if (IsSkipped())
        return;
    CRecordingUnit& unit = *running;
    const std::uint16_t port = trap_port_in_use();
    ASSERT_NE(port, 0);
    // Each Start binds the port the Stop before gave up.
    set_trap_port(port);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(module->Stop(), S_OK);
        EXPECT_TRUE(udp_port_free(port)) << round;
        ASSERT_EQ(run(), S_OK);
        ASSERT_EQ(trap_port_in_use(), port) << round;
    }
    snmptrap(krx::testing::loopback_address(22), "-v2c -c any DEST '' " + family_trap());
    ASSERT_TRUE(krx::testing::eventually([&] {
        const auto events = unit.events();
        return std::count(events.begin(), events.end(), recorded(family_trap())) == 1;
    }));
    ASSERT_EQ(stop(), S_OK);
    EXPECT_TRUE(udp_port_free(port));
}

TEST_F(driver_test, the_trap_community_set_before_a_start_is_the_one_traps_must_carry) {
    CRecordingUnit* running = nullptr;
    ASSERT_NO_FATAL_FAILURE(run_with_unit(krx::testing::loopback_address(23), running, [] {
        krx::registry::_key module_key;
        krx::registry::open_module_key(module_key);
        module_key.set_string(u"TrapCommunity", u"northern");
    }));
    if (IsSkipped())
        return;
    CRecordingUnit& unit = *running;
    const std::string trap = recorded(family_trap());
    // One thread takes the traps in their order: once the second has reached the unit, the first was
    // dropped or queued, and the drain ends what was queued.
    snmptrap(krx::testing::loopback_address(23), "-v2c -c southern DEST '' " + family_trap());
    snmptrap(krx::testing::loopback_address(23), "-v2c -c northern DEST '' " + family_trap());
    auto traps = [&] {
        const auto events = unit.events();
        return std::count(events.begin(), events.end(), trap);
    };
    ASSERT_TRUE(krx::testing::eventually([&] { return traps() >= 1; }));
    krx::pending_work_counter::wait_until_idle();
    EXPECT_EQ(traps(), 1);
    {
        krx::registry::_key module_key;
        krx::registry::open_module_key(module_key);
        RegDeleteValueW(module_key, u"TrapCommunity");
    }
    ASSERT_EQ(stop(), S_OK);
}

} // namespace
