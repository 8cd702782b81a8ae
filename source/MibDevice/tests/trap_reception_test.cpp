/*
 * Sends real SNMP traps with the snmptrap program over loopback to an open reception and looks at
 * which unit was handed them. The sender's address picks the unit, so each test sends from an
 * address that belongs to one of two recording units or to neither. Because UDP gives no answer, a
 * test that expects nothing to arrive sends one more trap that must arrive, and checks after that.
 * Trace messages are read by pointing standard error at a file for a while.
 */
#include <driver_hooks.h>
#include <trap_reception.h>

#include <gtest/gtest.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <mibdevice/identifiers.h>
#include <modulekit/pending_work.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

namespace mibdevice {
namespace {

// The OID strings below spell this number out, so they have to change with it.
constexpr std::uint32_t enterprise = 4242;

// Host n of the test's own loopback block, "127.B.C.n".
std::string at(int n) {
    return krx::testing::loopback_address(n);
}

// A unit at an address that records the traps it is handed.
class recording_unit final : public CUnitBase {
public:
    explicit recording_unit(const std::string& dotted) : CUnitBase(ntohl(inet_addr(dotted.c_str()))) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    // Only counts and deletes nothing, since the units are members of the fixture.
    ULONG Release() override { return --m_references; }
    UNIT_TYPE unit_type() override { return unit_qx520l; }
    void on_trap(LONG generic, const krx::snmp::oid& trap,
                 const std::vector<krx::snmp::binding>& bindings) override {
        // The test thread polls traps() while traps may still be coming in, so both sides take the
        // lock.
        std::lock_guard lock(m_mutex);
        m_traps.push_back(krx::snmp::to_string(trap) + " generic " + std::to_string(generic) + " bindings " +
                          std::to_string(bindings.size()));
    }
    std::vector<std::string> traps() {
        std::lock_guard lock(m_mutex);
        return m_traps;
    }

    // Starts at 1 for the fixture's own hold, so a value of 1 after a trap shows that each
    // reference taken was given back.
    std::atomic<ULONG> m_references{1};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_traps;
};

// Standard error into a file while it lives, to read what was traced.
class captured_stderr {
public:
    captured_stderr() : m_path(std::string(std::getenv("KRX_ROOT")) + "/stderr.txt") {
        // Flushed before the switch, so that text written earlier does not land in the file.
        std::fflush(stderr);
        // Working on descriptor 2 also catches output that does not go through stdio. The
        // duplicate keeps the real standard error for the destructor.
        m_saved = ::dup(2);
        int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~captured_stderr() {
        // Flushed while descriptor 2 is still the file, so the last captured text stays in it.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    std::string text() const {
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string m_path;
    int m_saved = -1;
};

const std::string qx520 = ".1.3.6.1.4.1.4242.21";
// A v1 trap of enterprise E with generic 6 and specific 2 has the v2c name E.0.2, so both versions
// record this same text.
const std::string alarm_trap = "1.3.6.1.4.1.4242.21.0.2 generic 6 bindings 1";

class TrapReception : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/snmptrap", X_OK) != 0)
            GTEST_SKIP() << "snmptrap is not installed";
        // Port 0 lets the system choose a free port, which snmptrap() reads back through port().
        m_reception.open(0, m_community);
        ASSERT_NE(m_reception.port(), 0);
    }
    void TearDown() override {
        // Closing comes first so that no new trap is taken in; the wait then lets work under way
        // finish before the units it uses are destroyed.
        m_reception.close();
        krx::pending_work_counter::wait_until_idle();
    }

    void snmptrap(const std::string& from, const std::string& arguments) {
        // The empty MIBS keeps snmptrap from loading MIB files, and clientaddr sets the source
        // address by which the unit is found.
        std::string command = "MIBS= /usr/bin/snmptrap --clientaddr=" + from + " " + arguments;
        // The arguments must contain DEST, as replace throws when find has no match.
        command.replace(command.find("DEST"), 4, at(1) + ":" + std::to_string(m_reception.port()));
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A trap that reaches the first unit; once it has, every trap sent before it has been handled.
    void sentinel(std::size_t count) {
        // The count is the total the first unit should have by then, not the number added. The
        // community is "public" so that the trap also passes in the fixture that demands it.
        snmptrap(at(21), "-v1 -c public DEST " + qx520 + " " + at(21) + " 6 2 '' " + qx520 + ".1.8.7.0 s x");
        ASSERT_TRUE(krx::testing::eventually([&] { return m_first.traps().size() >= count; }));
        krx::pending_work_counter::wait_until_idle();
    }

    recording_unit m_first{at(21)};
    recording_unit m_second{at(22)};
    std::optional<std::string> m_community;
    // Declared after the units and the community, so it is destroyed before them.
    trap_reception m_reception{identifiers(enterprise).qx520_trap_enterprise(),
                               [this](std::uint32_t sender) -> krx::com::com_ptr<cppISnmpUnit> {
                                   for (recording_unit* unit : {&m_first, &m_second})
                                       if (unit->is_address(sender))
                                           return krx::com::com_ptr<cppISnmpUnit>(unit);
                                   // A sender that is neither unit gets an empty pointer.
                                   return {};
                               }};
};

TEST_F(TrapReception, v1_and_v2c_traps_of_the_family_reach_the_unit_that_sent_them) {
    // No community is set in this fixture, so "any" and "other" are both accepted.
    snmptrap(at(22), "-v1 -c any DEST " + qx520 + " 0.0.0.0 6 2 '' " + qx520 + ".1.8.7.0 s x");
    snmptrap(at(22), "-v2c -c other DEST '' " + qx520 + ".0.2 " + qx520 + ".1.8.7.0 s x");
    ASSERT_TRUE(krx::testing::eventually([&] { return m_second.traps().size() == 2; }));
    EXPECT_EQ(m_second.traps(), (std::vector<std::string>{alarm_trap, alarm_trap}));
    sentinel(1);
    // Checked again after the sentinel, which shows that no third trap was on its way.
    EXPECT_EQ(m_second.traps().size(), 2u);
    EXPECT_EQ(m_first.m_references, 1u) << "the unit is released after its trap";
}

TEST_F(TrapReception, other_enterprises_and_senders_change_nothing) {
    // Each row misses in one way: another product number, a longer enterprise, a v2c name whose
    // enterprise is 21.1 because the number before the last is not 0, another company number, a
    // shorter enterprise, and a sender that is no unit.
    const std::vector<std::pair<std::string, std::string>> ignored{
        {at(22), "-v1 -c public DEST .1.3.6.1.4.1.4242.18 0.0.0.0 6 2 ''"},
        {at(22), "-v1 -c public DEST " + qx520 + ".1 0.0.0.0 6 2 ''"},
        {at(22), "-v2c -c public DEST '' " + qx520 + ".1.2"},
        {at(22), "-v1 -c public DEST .1.3.6.1.4.1.4243.21 0.0.0.0 6 2 ''"},
        {at(22), "-v1 -c public DEST .1.3.6.1.4.1.4242 0.0.0.0 6 2 ''"},
        {at(23), "-v1 -c public DEST " + qx520 + " 0.0.0.0 6 2 ''"},
    };
    for (const auto& [from, arguments] : ignored)
        snmptrap(from, arguments);
    sentinel(1);
    EXPECT_EQ(m_first.traps(), std::vector<std::string>{alarm_trap});
    EXPECT_TRUE(m_second.traps().empty());
}

class TrapReceptionWithCommunity : public TrapReception {
protected:
    void SetUp() override {
        // Must be set before the base opens the reception, because open is given the community
        // there.
        m_community = "public";
        TrapReception::SetUp();
    }
};

TEST_F(TrapReceptionWithCommunity, traps_of_another_community_are_dropped_with_a_trace) {
    std::string traced;
    {
        // The inner block ends the capture before the checks, so their messages reach the real
        // standard error.
        captured_stderr capture;
        snmptrap(at(22), "-v1 -c private DEST " + qx520 + " 0.0.0.0 6 2 ''");
        // "publi" is a prefix of "public", so a comparison of the first characters alone would let
        // it through.
        snmptrap(at(22), "-v2c -c publi DEST '' " + qx520 + ".0.2");
        sentinel(1);
        traced = capture.text();
    }
    EXPECT_TRUE(m_second.traps().empty());
    EXPECT_NE(traced.find("a trap from " + at(22) + " of another community dropped"), std::string::npos)
        << traced;
}

TEST(TrapReceptionPort, an_unbindable_port_is_traced_and_leaves_reception_closed) {
    trap_reception first(identifiers(enterprise).qx520_trap_enterprise(),
                         [](std::uint32_t) { return nullptr; });
    first.open(0, std::nullopt);
    ASSERT_NE(first.port(), 0);
    trap_reception second(identifiers(enterprise).qx520_trap_enterprise(),
                          [](std::uint32_t) { return nullptr; });
    std::string traced;
    {
        captured_stderr capture;
        // The first reception still holds this port, so the bind fails; open does not throw, and
        // port() stays 0.
        second.open(first.port(), std::nullopt);
        traced = capture.text();
    }
    EXPECT_EQ(second.port(), 0);
    EXPECT_NE(traced.find("no trap reception: UDP port " + std::to_string(first.port())), std::string::npos)
        << traced;
}

} // namespace
} // namespace mibdevice
