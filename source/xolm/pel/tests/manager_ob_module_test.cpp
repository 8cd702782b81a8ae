// IKwsObModule on the manager: the out-of-band service's channel records run as one switch against simulated
// units in a network namespace of the test's own. The records' two states reach the units in the right
// rounds, each result lands in its own slot, and bad requests are refused before anything is sent.
#include "manager.h"

#include "fake_switch_modem.h"
#include "own_network.h"

#include <krx/com/ptr.h>
#include <krx/testing/peer_process.h>
#include <modulekit/testing/module_testing.h>
#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/switch_operation.h>
#include <xolm/core/transponder.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using xolm_test::fake_modem;
namespace settings = tarnwick::settings;

constexpr HRESULT preset = E_UNEXPECTED; // what the out-of-band service puts in every result
constexpr HRESULT unit_failed = static_cast<HRESULT>(0x80041002);

constexpr std::uint32_t unit(std::uint8_t last) {
    return 0x7F000000u | last;
}

class network_environment : public ::testing::Environment {
public:
    void SetUp() override { xolm_test::in_own_network(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new network_environment);

// The modem face of the switched modems and its site: IF = RF / 1000.
class site_modem final : public krx::testing::notimpl<IKwsModem>,
                         public krx::testing::notimpl<IKwsModemSite> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IKwsModem)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IKwsModem*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = this;
        return S_OK;
    }
    HRESULT TxRfToIf(LONGLONG rf, LONGLONG* if_frequency) override {
        *if_frequency = rf / 1000;
        return S_OK;
    }
};

KWS_SETTINGS settings_of(LONGLONG frequency, INT bit_rate, SHORT power, ULONG extra_size = 0,
                         BYTE* extra = nullptr) {
    return {frequency, bit_rate, power, {extra_size, extra}};
}

// One channel record and its result slots, as the out-of-band service fills them.
struct channel {
    channel(fake_modem& modulator, std::vector<fake_modem*> demodulators, LONG previous_switched,
            KWS_SETTINGS previous, LONG switched, KWS_SETTINGS next)
        : results(demodulators.size(), preset) {
        for (fake_modem* d : demodulators)
            objects.push_back(
                reinterpret_cast<IKwsDemodulator*>(static_cast<xolm_test::ISwitchableDemod*>(d)));
        record.Previous = {previous_switched, previous};
        record.Requested = {switched, next};
        record.Modulator =
            reinterpret_cast<IKwsModulator*>(static_cast<xolm_test::ISwitchableMod*>(&modulator));
        record.DemodulatorCount = static_cast<ULONG>(objects.size());
        record.Demodulators = objects.empty() ? nullptr : objects.data();
        result = {preset, static_cast<ULONG>(results.size()), results.empty() ? nullptr : results.data()};
    }
    std::vector<IKwsDemodulator*> objects;
    std::vector<HRESULT> results;
    OBS_SWITCH_RECORD record{};
    OBS_SWITCH_RESULT result{};
};

struct lists {
    explicit lists(std::vector<channel*> channels) {
        for (channel* c : channels) {
            records.push_back(c->record);
            results.push_back(c->result);
        }
        in = {static_cast<ULONG>(records.size()), records.data()};
        out = {static_cast<ULONG>(results.size()), results.data()};
    }
    std::vector<OBS_SWITCH_RECORD> records;
    std::vector<OBS_SWITCH_RESULT> results;
    OBS_SWITCH_RECORD_ARRAY in{};
    OBS_SWITCH_RESULT_ARRAY out{};
};

class manager_ob_module : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::in_own_network())
            GTEST_SKIP() << xolm_test::no_own_network;
        settings::set_base_port(49152);
        settings::set_tx_multicast_address(0xEF040506);
        settings::set_local_address(0x7F000001);
        settings::set_retry_count(2);
        settings::set_retry_timeout(300);
        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        ASSERT_EQ(m_manager->GetUnknown()->QueryInterface(IID_IKwsObModule, m_module.put_void()), S_OK);
        for (fake_modem* m : {&m2, &d3, &d4, &m5})
            m->modem = static_cast<IKwsModem*>(&m_site_modem);
    }
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
        m_module = nullptr;
        if (m_manager)
            m_manager->Terminate();
        settings::set_local_address(0);
    }

    void start(std::uint8_t last, const std::vector<std::string>& script) {
        std::vector<std::string> args;
        for (std::uint8_t n = 2; n <= last; ++n)
            args.insert(args.end(), {"--unit", "127.0.0." + std::to_string(n)});
        m_sim.emplace("unitsim", args);
        ASSERT_TRUE(line_came("ready"));
        for (const std::string& line : script) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_TRUE(line_came("ok ")) << line;
        }
    }
    bool line_came(const std::string& wanted, std::vector<std::string>* lines = nullptr) {
        for (;;) {
            const std::string line = m_sim->read_line();
            if (line.empty())
                return false;
            if (lines)
                lines->push_back(line);
            if (line.rfind(wanted, 0) == 0)
                return true;
        }
    }
    static std::uint32_t unit_of(const std::string& line) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(line.c_str(), "switch %u.%u.%u.%u", &a, &b, &c, &d);
        return a << 24 | b << 16 | c << 8 | d;
    }
    // The switch commands the units decoded, each unit's in its order, units by address, a resend once.
    std::vector<std::string> decoded() {
        m_sim->write_line("quit");
        std::vector<std::string> lines;
        line_came("never", &lines);
        m_sim.reset();
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind("switch ", 0) == 0 && std::find(out.begin(), out.end(), line) == out.end())
                out.push_back(line);
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return unit_of(a) < unit_of(b); });
        return out;
    }

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<pel::CManager> m_manager;
    com_ptr<IKwsObModule> m_module;
    std::optional<krx::testing::peer_process> m_sim;
    site_modem m_site_modem;
    fake_modem m2{unit(2), 202, 1, 0};
    fake_modem d3{unit(3), 203, 2, 2};
    fake_modem d4{unit(4), 203, 4, 2};
    fake_modem m5{unit(5), 200, 1, 0};
};

TEST_F(manager_ob_module, the_manager_is_a_module_without_a_unit_list) {
    com_ptr<IKwsModule> module;
    ASSERT_EQ(m_manager->GetUnknown()->QueryInterface(IID_IKwsModule, module.put_void()), S_OK);
    IEnumUnknown* units = reinterpret_cast<IEnumUnknown*>(this);
    EXPECT_EQ(module->EnumKwsUnits(&units), E_NOTIMPL);
    EXPECT_EQ(units, nullptr);
    EXPECT_EQ(m_module->EnumKwsUnits(nullptr), E_NOTIMPL);
}

TEST_F(manager_ob_module, channels_switch_in_one_round_with_each_result_in_its_slot) {
    start(5, {});
    BYTE rt3180_codes[4] = {0x3A, 2, 1, 2}; // the QX4XX family's 2/2/6
    channel on(m2, {&d3, &d4}, 0, settings_of(0, 0, 0), 1,
               settings_of(1'234'567'899, 64000, -5000, 4, rt3180_codes));
    channel home(m5, {}, 1, settings_of(2'000'000, 512, -100), 0, settings_of(0, 0, 0));
    lists request({&on, &home});

    ASSERT_EQ(m_module->ApplyChannels(&request.in, &request.out), S_OK);

    EXPECT_EQ(request.results[0].ModulatorResult, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{S_OK, S_OK}));
    EXPECT_EQ(request.results[1].ModulatorResult, S_OK);
    EXPECT_EQ(decoded(),
              (std::vector<std::string>{
                  "switch 127.0.0.2 23 tune first=0.0.0.0 if=1234567 rate=64000 power=65136 key=1 flags=08 "
                  "codes=2/2/6",
                  "switch 127.0.0.3 23 tune first=127.0.0.2 if=1234567 rate=64000 power=65136 key=2 flags=08 "
                  "codes=2/2/6",
                  "switch 127.0.0.4 23 tune first=127.0.0.2 if=1234567 rate=64000 power=65136 key=4 flags=08 "
                  "codes=2/2/6",
                  "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
              }))
        << "the new state of each record, the power held to -40.0 dB, no second round";
}

TEST_F(manager_ob_module, a_failure_answer_is_reported_in_its_slot_and_the_previous_states_go_back) {
    start(5, {"item 127.0.0.4 23 01"});
    channel on(m2, {&d3, &d4}, 1, settings_of(2'000'000, 512, -200), 1, settings_of(1'000'000, 256, -100));
    channel home(m5, {}, 1, settings_of(3'000'000, 128, -100), 0, settings_of(0, 0, 0));
    lists request({&on, &home});

    ASSERT_EQ(m_module->ApplyChannels(&request.in, &request.out), S_OK)
        << "the outcome is in the results, for the service to judge";

    EXPECT_EQ(request.results[0].ModulatorResult, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{S_OK, unit_failed}));
    EXPECT_EQ(request.results[1].ModulatorResult, S_OK);
    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=1000 rate=256 power=65526 key=1 flags=08 codes=4/1/6",
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=2000 rate=512 power=65516 key=1 flags=08 codes=4/1/6",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=65526 key=2 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=2000 rate=512 power=65516 key=2 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.4 23 tune first=127.0.0.2 if=1000 rate=256 power=65526 key=4 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.4 23 tune first=127.0.0.2 if=2000 rate=512 power=65516 key=4 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
        }))
        << "the switched-on channel goes back to its previous state; the one sent home is not sent again";
}

TEST_F(manager_ob_module, a_silent_unit_leaves_its_slot_preset_and_brings_the_revert) {
    start(3, {"mode 127.0.0.3 silent"});
    channel on(m2, {&d3}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100));
    lists request({&on});

    ASSERT_EQ(m_module->ApplyChannels(&request.in, &request.out), S_OK);

    EXPECT_EQ(request.results[0].ModulatorResult, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{preset}));
    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=1000 rate=256 power=65526 key=1 flags=08 codes=4/1/6",
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=65526 key=2 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
        }));
}

TEST_F(manager_ob_module, bad_requests_are_refused_before_anything_is_sent) {
    start(4, {});
    BYTE three[3] = {};
    channel good(m2, {&d3}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100));
    channel bad_extra(m2, {&d3}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100, 3, three));
    struct not_a_modem final : IUnknown {
        HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } plain;
    channel bad_device(m2, {&d3}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100));
    bad_device.objects[0] = reinterpret_cast<IKwsDemodulator*>(&plain);
    bad_device.record.Demodulators = bad_device.objects.data();

    lists one({&good});
    OBS_SWITCH_RESULT_ARRAY none{0, nullptr};
    OBS_SWITCH_RESULT short_result = good.result;
    short_result.DemodulatorCount = 0;
    OBS_SWITCH_RESULT_ARRAY short_results{1, &short_result};
    OBS_SWITCH_RECORD no_list = good.record;
    no_list.Demodulators = nullptr;
    OBS_SWITCH_RECORD_ARRAY no_list_in{1, &no_list};
    lists extra({&bad_extra});
    lists device({&bad_device});
    // Units .2 and .3 on transponder 3, .4 on transponder 4.
    std::vector<tarnwick::node::object*> nodes;
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{3, 0}, {4, 0}});
        for (std::uint8_t last : {2, 3, 4})
            nodes.push_back(tarnwick::node::object::create({'4', unit(last)}, last == 4 ? 4 : 3));
    }
    channel across(m2, {&d4}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100));
    fake_modem m4{unit(4), 200, 1, 0};
    channel elsewhere(m4, {}, 0, settings_of(0, 0, 0), 1, settings_of(1'000'000, 256, -100));
    lists channel_across({&across});
    lists switch_across({&good, &elsewhere});
    const struct {
        const char* why;
        OBS_SWITCH_RECORD_ARRAY* in;
        OBS_SWITCH_RESULT_ARRAY* out;
        HRESULT expected;
    } rows[] = {
        {"no records", nullptr, &one.out, E_POINTER},
        {"no results", &one.in, nullptr, E_POINTER},
        {"fewer results than records", &one.in, &none, E_INVALIDARG},
        {"fewer demodulator results than demodulators", &one.in, &short_results, E_INVALIDARG},
        {"a demodulator count without a list", &no_list_in, &one.out, E_POINTER},
        {"an Extra of 3 bytes", &extra.in, &extra.out, DISP_E_EXCEPTION},
        {"a demodulator without a switch face", &device.in, &device.out, E_POINTER},
        {"a demodulator on another transponder", &channel_across.in, &channel_across.out, DISP_E_EXCEPTION},
        {"a channel on another transponder", &switch_across.in, &switch_across.out, DISP_E_EXCEPTION},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m_module->ApplyChannels(row.in, row.out), row.expected) << row.why;
    OBS_SWITCH_RECORD_ARRAY no_records{0, nullptr};
    EXPECT_EQ(m_module->ApplyChannels(&no_records, &none), S_OK) << "nothing to change";
    {
        tarnwick::model_guard lock;
        for (tarnwick::node::object* node : nodes)
            node->remove();
        tarnwick::transponder::object::apply_networks({});
    }
    EXPECT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(one.results[0].ModulatorResult, preset);
    EXPECT_EQ(good.results, (std::vector<HRESULT>{preset}));
    EXPECT_EQ(switch_across.results[0].ModulatorResult, preset);
    EXPECT_TRUE(decoded().empty()) << "nothing was sent";
}

} // namespace
