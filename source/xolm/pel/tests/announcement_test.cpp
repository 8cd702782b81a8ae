// The manager's announcement through the module: after Activate, unitsim units in a network namespace of
// the test's own receive one announcement per KrxAnnouncementPeriod; after Deactivate none. Skipped where
// no namespace can be made.
#include "manager.h"
#include "own_network.h"

#include <krx/com/ptr.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <krx/timer.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

const char* const module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
// Written to the registry as the announcement period, and also the unit for the waits and
// tolerances below.
constexpr int period_ms = 400;

// Milliseconds since midnight UTC, as unitsim prints its times ("HH:MM:SS.mmm").
long now_of_day() {
    // The remainder by 86400000, the milliseconds in a day, drops the date, so the result compares
    // directly with time_of_day.
    const auto now = std::chrono::system_clock::now();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return static_cast<long>(ms % 86400000);
}
// Text without all four numbers gives -1, which no real time can equal. "01:02:03.004" gives ((1 *
// 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
long time_of_day(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

void set_value(const char* name, const char* type, const std::string& data) {
    auto result = krx::testing::run_program("krxreg", {"set", module_key, name, type, data});
    ASSERT_EQ(result.exit_code, 0) << name << ": " << result.err;
}

TEST(pel_announcement, one_per_period_while_active_and_none_after_deactivate) {
    // Before any thread of the test starts, so that the module's threads work in the namespace too.
    if (!xolm_test::in_own_network(xolm_test::with_multicast_route))
        GTEST_SKIP() << xolm_test::no_own_network;
    const char* root = std::getenv("KRX_ROOT");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(krx::testing::run_program("krxreg", {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path",
                                                   "REG_SZ", std::string(root) + "/"})
                  .exit_code,
              0);
    // The settings are in the registry before the manager is created and loaded. The port must
    // match the --base-port given to unitsim below.
    set_value("BasePort", "REG_DWORD", "49152");
    set_value("TxMulticastAddress", "REG_SZ", "239.4.5.6");
    set_value("LocalAddress", "REG_SZ", "127.0.0.1");
    set_value("KrxAnnouncementPeriod", "REG_DWORD", std::to_string(period_ms));
    set_value("LegacyBroadcastMulticommandMode", "REG_DWORD", "1");
    ASSERT_EQ(krx::testing::run_program("krxregsvr", {"PEL.dll"}).exit_code, 0);

    krx::testing::peer_process sim("unitsim", {"--unit", "127.0.0.2", "--base-port", "49152"});
    auto next_line = [&](const std::string& prefix) {
        for (;;) {
            const std::string line = sim.read_line();
            // An empty line also ends the search, so a simulator that stops early fails the check
            // on the result and does not keep the loop running.
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    };
    // Waiting for the join and for "ready" puts the unit on the multicast group before the manager
    // can send, so the first announcement is not missed.
    ASSERT_NE(next_line("unit ").find(" joined"), std::string::npos);
    ASSERT_EQ(next_line("ready"), "ready");

    com_ptr<IServiceControl> control;
    ASSERT_EQ(CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IServiceControl,
                               control.put_void()),
              S_OK);
    auto site = make_object<fake_site>();
    // Initialize and Load come before Activate; the end of the test undoes them in reverse, with
    // Unload and then Terminate.
    ASSERT_EQ(control->Initialize(site.get()), S_OK);
    ASSERT_EQ(control.as<IServiceDatabase>()->Load(), S_OK);
    auto redundancy = control.as<IServiceRedundancy>();
    // The server switches the timer library on before it activates its modules.
    ASSERT_EQ(krx::timer::start(), S_OK);

    // Deactivated within the first 10 ms: nothing is sent.
    const long quiet_from = now_of_day();
    ASSERT_EQ(redundancy->Activate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
    ASSERT_EQ(redundancy->Deactivate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
    // Leaves time for a stray announcement to arrive. It would carry a time before active_from and
    // fail the lower bound below.
    std::this_thread::sleep_for(200ms);

    // Two clocks are read: the time of day compares with the times unitsim prints, while the
    // steady clock measures how long the manager was active.
    const long active_from = now_of_day();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(redundancy->Activate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
    // 5 * 400 + 200 = 2200 ms. The extra half period puts Deactivate about midway between two
    // announcements, away from the moment one is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * period_ms + period_ms / 2));
    ASSERT_EQ(redundancy->Deactivate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
    const auto active_for = std::chrono::steady_clock::now() - started;
    const long deactivated = now_of_day();
    // Listens for three more periods, 1200 ms, in which a timer still running would show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * period_ms));

    // The simulator is told to quit before its output is read, so the loop below comes to an end
    // at the empty line.
    sim.write_line("quit");
    std::vector<long> times;
    std::vector<std::string> datagrams;
    for (std::string line; !(line = sim.read_line()).empty();) {
        // Keeps only what this unit received by multicast; other output lines are passed over.
        if (line.rfind("recv ", 0) != 0 || line.find(" 127.0.0.2 multicast ") == std::string::npos)
            continue;
        // "recv " is 5 characters long and the time after it 12, as in "HH:MM:SS.mmm".
        times.push_back(time_of_day(line.substr(5, 12)));
        // The datagram is the last field, so everything after the final space is taken.
        datagrams.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(control.as<IServiceDatabase>()->Unload(), S_OK);
    EXPECT_EQ(control->Terminate(), S_OK);

    // The first at once, then one each period; the last may be in flight when Deactivate comes.
    const long periods = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(active_for).count() / period_ms);
    ASSERT_FALSE(times.empty());
    // With about 2200 ms active, 2200 / 400 gives 5 whole periods, so 5 to 7 announcements pass.
    // The lower bound catches lost ones, the upper bound a timer that runs too fast.
    EXPECT_GE(static_cast<long>(times.size()), periods);
    EXPECT_LE(static_cast<long>(times.size()), periods + 2);
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(times[i], active_from) << "sent after the quick Deactivate, at " << quiet_from;
        // The 50 ms allow for an announcement already on its way when Deactivate returned.
        EXPECT_LE(times[i], deactivated + 50);
        // An '@' announcement to every unit: command 35 and LocalAddress 127.0.0.1.
        EXPECT_EQ(datagrams[i], "0040010"
                                "1ffffffff000f0223000403060700130004"
                                "7f000001");
    }
    // Starts at the second announcement, since each is compared with the one before. A gap may
    // fall 50 ms short of the period, so 350 ms is the least accepted.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], period_ms - 50) << i;
}

} // namespace
