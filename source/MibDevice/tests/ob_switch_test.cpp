// The manager's out-of-band switch against simulated modems: one SET per modem in channel order, the results
// per modem, the roll-back of every channel after any failure, the status polls only after success, and
// requests refused before anything is sent.
#include "test_unit.h"

#include <manager.h>
#include <ob_modem.h>

#include <krx/com/ptr.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/testing/module_testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace mibdevice;
using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;
using namespace std::chrono_literals;

using krx::testing::free_udp_port;

// Host n of the test's own loopback block, "127.B.C.n".
std::string at(int n) {
    return krx::testing::loopback_address(n);
}

// The agent is started with these same three objects, each at 0. A modem that set any other object
// would be addressing something the agent was not told of.
const krx::snmp::oid carrier_oid = krx::snmp::parse_oid("1.3.6.1.4.1.99.1.0");
const krx::snmp::oid rate_oid = krx::snmp::parse_oid("1.3.6.1.4.1.99.2.0");
const krx::snmp::oid power_oid = krx::snmp::parse_oid("1.3.6.1.4.1.99.3.0");

// A modem of the tests at host N of the own block on the agent's port: it sets the carrier, the bit rate and
// (modulators) the power, clamps power to -4000 .. 0 and counts what the switch asked of it.
class CTestModem : public CComObjectRootEx<CComMultiThreadModel>,
                   public cppISnmpObModulator,
                   public cppISnmpObDemodulator {
public:
    // Both bases lead to cppISnmpObModem, so the entry names the modulator path to settle which
    // one is meant. The two function entries decide at run time, by the modulator flag, so one
    // class can play either role but never both.
    BEGIN_COM_MAP(CTestModem)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, cppISnmpObModulator)
    COM_INTERFACE_ENTRY_FUNC(IID_cppISnmpObModulator, 0, &CTestModem::as_modulator)
    COM_INTERFACE_ENTRY_FUNC(IID_cppISnmpObDemodulator, 0, &CTestModem::as_demodulator)
    END_COM_MAP()

    static HRESULT as_modulator(void* self, REFIID, void** object, DWORD_PTR) {
        auto* modem = static_cast<CTestModem*>(self);
        if (!modem->modulator)
            return E_NOINTERFACE;
        *object = static_cast<cppISnmpObModulator*>(modem);
        // An entry function hands out the pointer itself, so it must also count the reference that
        // the caller will release.
        modem->AddRef();
        return S_OK;
    }
    static HRESULT as_demodulator(void* self, REFIID, void** object, DWORD_PTR) {
        auto* modem = static_cast<CTestModem*>(self);
        if (modem->modulator)
            return E_NOINTERFACE;
        *object = static_cast<cppISnmpObDemodulator*>(modem);
        modem->AddRef();
        return S_OK;
    }

    void request_poll() override { ++polls; }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override {
        // Counted before the possible throw, so a failed preparation shows in the total too. A
        // total of 0 therefore means that no modem was even asked.
        ++prepared;
        if (fail_prepare)
            throw generic_error(u"no site");
        target.address = address;
        target.port = port;
        target.read_community = "tree";
        target.write_community = "river";
        // Without retries a silent modem gets one request per SET, which keeps the log at one line
        // for each; the short timeout limits the wait for it.
        target.retries = 0;
        target.timeout = 300ms;
        // The order of the bindings is the order in the logged request, so the expected strings
        // further down depend on it.
        bindings.push_back(krx::snmp::binding::integer_value(carrier_oid, settings.enabled ? 1 : 0));
        bindings.push_back(krx::snmp::binding::integer_value(rate_oid, settings.bit_rate));
        if (modulator)
            bindings.push_back(krx::snmp::binding::integer_value(power_oid, settings.power));
    }
    // Works in place on the caller's value: -4500 becomes -4000 and -1000 stays. prepare_set does
    // not clamp, so the -4000 in the expected request shows that the switch called this first.
    void clamp_power(std::int16_t& power) override {
        if (power < -4000)
            power = -4000;
        if (power > 0)
            power = 0;
    }

    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool modulator = true;
    bool fail_prepare = false;
    int prepared = 0;
    int polls = 0;
};

// One channel's records and its results, owned by the test.
struct channel_data {
    com_ptr<CTestModem> modulator;
    std::vector<com_ptr<CTestModem>> demodulators;
    std::vector<IKwsDemodulator*> demodulator_pointers;
    std::vector<HRESULT> demodulator_results;
};

// Runs a manager against one agent process that plays six modems, hosts 2 to 7. A test adds
// channels, applies a switch and then reads the agent's log line by line, comparing it with the
// expected order of requests. Results and counters are read from the modems and vectors held here.
class ob_switch : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = free_udp_port();
        m_agent.emplace("modemagent", std::vector<std::string>{"--port", std::to_string(m_port), "--modems",
                                                               at(2), "6", "--read", "tree", "--write",
                                                               "river", "--object", "1.3.6.1.4.1.99.1.0=i:0",
                                                               "--object", "1.3.6.1.4.1.99.2.0=i:0",
                                                               "--object", "1.3.6.1.4.1.99.3.0=i:0"});
        // Reading this line also makes the test wait until the agent has reported itself ready, so
        // no request goes out before that.
        ASSERT_EQ(m_agent->read_line(), "ready " + std::to_string(m_port) + " 6");
    }

    com_ptr<CTestModem> modem(int n, bool modulator) {
        auto made = make_object<CTestModem>();
        // The address is a number here, while at(n) gives text; the same n has to mean the same
        // host in both.
        made->address = krx::testing::own_loopback_block().network() + static_cast<std::uint32_t>(n);
        made->port = m_port;
        made->modulator = modulator;
        return made;
    }

    // Channels of a modulator at host 2 + 2k and a demodulator at the next address each.
    void add_channels(int count) {
        // For two channels this gives hosts 2 and 3, then 4 and 5, so a host number in an expected
        // request identifies channel and role.
        for (int k = 0; k < count; ++k) {
            channel_data channel;
            channel.modulator = modem(2 + 2 * k, true);
            channel.demodulators.push_back(modem(3 + 2 * k, false));
            m_channels.push_back(std::move(channel));
        }
    }

    // The records and results of the channels, every result E_UNEXPECTED.
    void build() {
        // Both arrays are replaced on each call. Pointers to their earlier contents are stale
        // afterwards, and changes made to a record by hand are lost.
        m_records.assign(m_channels.size(), OBS_SWITCH_RECORD{});
        m_results.assign(m_channels.size(), OBS_SWITCH_RESULT{});
        for (std::size_t k = 0; k < m_channels.size(); ++k) {
            channel_data& channel = m_channels[k];
            channel.demodulator_pointers.clear();
            for (auto& demodulator : channel.demodulators)
                channel.demodulator_pointers.push_back(
                    reinterpret_cast<IKwsDemodulator*>(demodulator->GetUnknown()));
            channel.demodulator_results.assign(channel.demodulators.size(), E_UNEXPECTED);
            OBS_SWITCH_RECORD& record = m_records[k];
            // The two states differ in bit rate and power, so a logged request shows whether it
            // belongs to the switch or to the roll-back. The requested power of -4500 lies outside
            // the modem's range on purpose.
            record.Previous = {1, {6000000000LL, 64000, -1000, {}}};
            record.Requested = {1, {6100000000LL, 128000, -4500, {}}};
            record.Modulator = reinterpret_cast<IKwsModulator*>(channel.modulator->GetUnknown());
            record.DemodulatorCount = static_cast<ULONG>(channel.demodulator_pointers.size());
            record.Demodulators = channel.demodulator_pointers.data();
            // An S_OK found here after the call can only have been written by the switch.
            m_results[k].ModulatorResult = E_UNEXPECTED;
            m_results[k].DemodulatorCount = static_cast<ULONG>(channel.demodulator_results.size());
            m_results[k].DemodulatorResults = channel.demodulator_results.data();
        }
    }

    // Rebuilds everything from m_channels first. A test that needs counts that disagree must call
    // build(), alter the arrays and call ApplyChannels itself.
    HRESULT apply() {
        build();
        OBS_SWITCH_RECORD_ARRAY channels{static_cast<ULONG>(m_records.size()), m_records.data()};
        OBS_SWITCH_RESULT_ARRAY results{static_cast<ULONG>(m_results.size()), m_results.data()};
        return m_manager->ApplyChannels(&channels, &results);
    }

    // The agent writes its request log and its answers to the same stream, so request lines ahead
    // of the "ok" are read and dropped. Expected requests must be read with request() before the
    // next command, or they are lost. Any other answer fails the assertion and ends the loop.
    void command(const std::string& line) {
        ASSERT_TRUE(m_agent->write_line(line));
        for (;;) {
            std::string answer = m_agent->read_line();
            if (answer.rfind("request ", 0) == 0)
                continue;
            ASSERT_EQ(answer, "ok") << line;
            return;
        }
    }

    // The next logged request without "request " and its id.
    std::string request() {
        std::string line = m_agent->read_line();
        EXPECT_EQ(line.rfind("request ", 0), 0u) << line;
        const auto id = line.find(" id=");
        if (id == std::string::npos)
            return line;
        // For a line of the form "request H id=7 T" the first part is "H", taken from offset 8,
        // the length of "request ". The rest starts at the blank after the id, giving "H T". The
        // id is cut out so that the expected text need not predict it.
        const auto end = line.find(' ', id + 1);
        return line.substr(8, id - 8) + (end == std::string::npos ? "" : line.substr(end));
    }

    // After the requests of a switch the agent has logged nothing more.
    void expect_no_more_requests() { command("fault " + at(2) + " get clear"); }

    // The counters live in the modems and are not reset by build(), so the sum covers every switch
    // the test has made so far.
    int total_prepared() const {
        int total = 0;
        for (const auto& channel : m_channels) {
            total += channel.modulator->prepared;
            for (const auto& demodulator : channel.demodulators)
                total += demodulator->prepared;
        }
        return total;
    }
    int total_polls() const {
        int total = 0;
        for (const auto& channel : m_channels) {
            total += channel.modulator->polls;
            for (const auto& demodulator : channel.demodulators)
                total += demodulator->polls;
        }
        return total;
    }

    std::uint16_t m_port = 0;
    std::optional<krx::testing::peer_process> m_agent;
    com_ptr<CManager> m_manager = make_object<CManager>();
    std::vector<channel_data> m_channels;
    std::vector<OBS_SWITCH_RECORD> m_records;
    std::vector<OBS_SWITCH_RESULT> m_results;
};

// Each text begins with a blank because it is appended to a host from at(n). The modulator's power
// is the clamped value; a demodulator's request has no power binding at all.
const std::string requested_mod =
    " set v2c community=river 1.3.6.1.4.1.99.1.0=i:1 1.3.6.1.4.1.99.2.0=i:128000 1.3.6.1.4.1.99.3.0=i:-4000";
const std::string requested_demod =
    " set v2c community=river 1.3.6.1.4.1.99.1.0=i:1 1.3.6.1.4.1.99.2.0=i:128000";
// What a roll-back sends: the Previous half of the record, whose power of -1000 is within range
// and passes unchanged.
const std::string previous_mod =
    " set v2c community=river 1.3.6.1.4.1.99.1.0=i:1 1.3.6.1.4.1.99.2.0=i:64000 1.3.6.1.4.1.99.3.0=i:-1000";
const std::string previous_demod =
    " set v2c community=river 1.3.6.1.4.1.99.1.0=i:1 1.3.6.1.4.1.99.2.0=i:64000";

// Four requests are expected, modulator before demodulator and the first channel before the
// second. Each modem must then have been polled exactly once.
TEST_F(ob_switch, sets_every_modem_in_channel_order_and_polls_them_after_success) {
    add_channels(2);
    ASSERT_EQ(apply(), S_OK);
    EXPECT_EQ(request(), at(2) + requested_mod);
    EXPECT_EQ(request(), at(3) + requested_demod);
    EXPECT_EQ(request(), at(4) + requested_mod);
    EXPECT_EQ(request(), at(5) + requested_demod);
    expect_no_more_requests();
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(m_results[k].ModulatorResult, S_OK);
        EXPECT_EQ(m_channels[k].demodulator_results[0], S_OK);
        EXPECT_EQ(m_channels[k].modulator->polls, 1);
        EXPECT_EQ(m_channels[k].demodulators[0]->polls, 1);
    }
}

// Shows that a failed modem does not stop the pass. With host 4 failing, host 5 still gets its new
// settings, and only then are hosts 2 to 5 set back, again in channel order and with the failed
// one included.
TEST_F(ob_switch, a_failure_rolls_every_channel_back_and_polls_nothing) {
    const struct {
        const char* fault; // of the second modulator, host 4
        HRESULT result;
    } cases[] = {
        {"silent", ob_timeout_result},
        {"status=5:1", E_UNEXPECTED},
    };
    add_channels(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Removes the fault of the case before, so that the two never act together.
        command("fault " + at(4) + " set clear");
        command("fault " + at(4) + " set " + c.fault);
        // The call itself succeeds although a modem failed; the failure is reported only in that
        // modem's result.
        ASSERT_EQ(apply(), S_OK);
        EXPECT_EQ(m_results[0].ModulatorResult, S_OK);
        EXPECT_EQ(m_channels[0].demodulator_results[0], S_OK);
        EXPECT_EQ(m_results[1].ModulatorResult, c.result);
        EXPECT_EQ(m_channels[1].demodulator_results[0], S_OK);
        EXPECT_EQ(request(), at(2) + requested_mod);
        EXPECT_EQ(request(), at(3) + requested_demod);
        EXPECT_EQ(request(), at(4) + requested_mod);
        EXPECT_EQ(request(), at(5) + requested_demod);
        EXPECT_EQ(request(), at(2) + previous_mod);
        EXPECT_EQ(request(), at(3) + previous_demod);
        EXPECT_EQ(request(), at(4) + previous_mod);
        EXPECT_EQ(request(), at(5) + previous_demod);
        expect_no_more_requests();
        EXPECT_EQ(total_polls(), 0);
    }
    // A modem whose bindings cannot be built fails with its error and is rolled back as well.
    command("fault " + at(4) + " set clear");
    m_channels[0].demodulators[0]->fail_prepare = true;
    // Host 3 throws before it has a request to send, so it is missing from both passes and six
    // requests are expected instead of eight.
    ASSERT_EQ(apply(), S_OK);
    EXPECT_EQ(m_channels[0].demodulator_results[0], DISP_E_EXCEPTION);
    EXPECT_EQ(m_results[1].ModulatorResult, S_OK);
    EXPECT_EQ(request(), at(2) + requested_mod);
    EXPECT_EQ(request(), at(4) + requested_mod);
    EXPECT_EQ(request(), at(5) + requested_demod);
    EXPECT_EQ(request(), at(2) + previous_mod);
    EXPECT_EQ(request(), at(4) + previous_mod);
    EXPECT_EQ(request(), at(5) + previous_demod);
    expect_no_more_requests();
    EXPECT_EQ(total_polls(), 0);
}

TEST_F(ob_switch, mismatched_counts_or_foreign_devices_send_nothing) {
    add_channels(2);
    // One result short.
    m_records.assign(2, OBS_SWITCH_RECORD{});
    OBS_SWITCH_RESULT one{};
    OBS_SWITCH_RECORD_ARRAY channels{2, m_records.data()};
    OBS_SWITCH_RESULT_ARRAY results{1, &one};
    EXPECT_EQ(m_manager->ApplyChannels(&channels, &results), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"channel count doesn't equal channel result count");

    // The second channel's demodulator results are one short: not even the first channel is sent.
    m_channels[1].demodulators.push_back(modem(7, false));
    build();
    m_results[1].DemodulatorCount = 1;
    // build() has replaced both arrays, so the pointers taken before it must be renewed.
    channels = {2, m_records.data()};
    results = {2, m_results.data()};
    EXPECT_EQ(m_manager->ApplyChannels(&channels, &results), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"demodulator count doesn't match demodulator result count");
    m_channels[1].demodulators.pop_back();

    // A demodulator given as the second channel's modulator is no modulator of the driver.
    std::swap(m_channels[1].modulator, m_channels[1].demodulators[0]);
    EXPECT_EQ(apply(), E_NOINTERFACE);
    std::swap(m_channels[1].modulator, m_channels[1].demodulators[0]);

    // The first channel was valid in the last two attempts, so a total of 0 shows that all
    // channels are checked before any modem is prepared.
    EXPECT_EQ(total_prepared(), 0);
    EXPECT_EQ(total_polls(), 0);
    expect_no_more_requests();

    // No channels is a valid request that does nothing, even with null arrays inside; a null
    // pointer in place of the channel list itself is refused.
    OBS_SWITCH_RECORD_ARRAY none{0, nullptr};
    OBS_SWITCH_RESULT_ARRAY no_results{0, nullptr};
    EXPECT_EQ(m_manager->ApplyChannels(&none, &no_results), S_OK);
    EXPECT_EQ(m_manager->ApplyChannels(nullptr, &no_results), E_POINTER);
}

} // namespace
