// The out-of-band switch: settings decoding and the checks made before anything is sent, then switches
// against simulated units in a network namespace of the test's own: the exact records, the results per
// device, and the revert datagram after a failure answer or a silent unit.
#include <xolm/core/switch_operation.h>

#include "fake_switch_modem.h"
#include "own_network.h"
#include "text_case.h"

#include <xolm/core/settings.h>

#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::switching;
using xolm_test::fake_modem;

constexpr std::uint32_t unit(std::uint8_t last) {
    return 0x7F000000u | last;
}

std::uint32_t if_by_thousand(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

// Units 127.0.0.2 to .5 on transponder 3, the others on 4.
std::uint8_t by_address(const node_key& key) {
    return (key.address & 0xFF) <= 5 ? 3 : 4;
}

constexpr HRESULT untouched = static_cast<HRESULT>(0x8000000A); // E_PENDING, set by the caller

class network_environment : public ::testing::Environment {
public:
    void SetUp() override {
        xolm_test::in_own_network();
        mcm::buffer_pool::initialise();
    }
    void TearDown() override { mcm::buffer_pool::uninitialise(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new network_environment);

// The message of the error that f throws, or "" when it throws none.
template <class F>
std::string text_of(F f) {
    try {
        f();
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
    return {};
}

KWS_SETTINGS settings(std::int64_t frequency, INT bit_rate, SHORT power, ULONG extra_size = 0,
                      BYTE* extra = nullptr) {
    return {frequency, bit_rate, power, {extra_size, extra}};
}

TEST(switch_settings, are_decoded_with_frequency_rounded_down_power_divided_and_the_extra_codes) {
    BYTE codes[4] = {0x3A, 2, 1, 3};
    const struct {
        KWS_SETTINGS in;
        std::int64_t frequency;
        std::uint16_t power;
        std::uint8_t type, modulation, fec_rate, fec_type;
    } rows[] = {
        {settings(1'234'567'899, 64000, -3005), 1'234'567'800, static_cast<std::uint16_t>(-300), 0, 0, 0, 0},
        {settings(1'234'567'800, 64000, 19), 1'234'567'800, 1, 0, 0, 0, 0},
        {settings(1'250'999'896'599, 1, 0, 4, codes), 1'250'999'896'500, 0, 0x3A, 2, 1, 3},
    };
    for (const auto& row : rows) {
        const carrier_settings out = decode_switch_settings(row.in);
        EXPECT_EQ(out.frequency, row.frequency);
        EXPECT_EQ(out.bit_rate, static_cast<std::uint32_t>(row.in.BitRate));
        EXPECT_EQ(out.power, row.power);
        EXPECT_EQ(out.device_type, row.type);
        EXPECT_EQ(out.modulation, row.modulation);
        EXPECT_EQ(out.fec_rate, row.fec_rate);
        EXPECT_EQ(out.fec_type, row.fec_type);
    }
    for (ULONG size : {1u, 3u, 5u}) {
        BYTE extra[5] = {};
        EXPECT_EQ(text_of([&] { decode_switch_settings(settings(1, 1, 1, size, extra)); }),
                  "invalid extra settings specfied")
            << size;
    }
}

// One request item and its results, on the test's stack.
struct item {
    item(fake_modem& modulator, std::vector<fake_modem*> demodulators, bool active, KWS_SETTINGS next,
         bool previous_active = true, KWS_SETTINGS previous = settings(2'000'000, 512, -100))
        : objects(), results(demodulators.size(), untouched) {
        for (fake_modem* d : demodulators)
            objects.push_back(static_cast<ISwitchableDemod*>(d));
        request = {previous_active ? 1u : 0u,
                   previous,
                   active ? 1u : 0u,
                   next,
                   static_cast<ISwitchableMod*>(&modulator),
                   static_cast<ULONG>(objects.size()),
                   objects.empty() ? nullptr : objects.data()};
        result = {untouched, static_cast<ULONG>(results.size()), results.empty() ? nullptr : results.data()};
    }
    std::vector<IUnknown*> objects;
    std::vector<HRESULT> results;
    switch_request_item request{};
    switch_result_item result{};
};

struct request {
    explicit request(std::vector<item*> items) {
        for (item* i : items) {
            requests.push_back(i->request);
            results.push_back(i->result);
        }
    }
    std::vector<switch_request_item> requests;
    std::vector<switch_result_item> results;
};

TEST(switch_operation_checks, refuse_mixed_transponders_bad_devices_and_extras_before_anything_is_sent) {
    fake_modem m2{unit(2), 200, 1, 0}, d3{unit(3), 203, 2, 2}, m6{unit(6), 200, 1, 0}, d7{unit(7), 203, 2, 2};
    BYTE three[3] = {};
    item same(m2, {&d3}, true, settings(1'000'000, 256, -100));
    item channel_across(m2, {&d7}, true, settings(1'000'000, 256, -100));
    item other(m6, {&d7}, true, settings(1'000'000, 256, -100));
    item bad_extra(m2, {&d3}, true, settings(1'000'000, 256, -100, 3, three));
    struct plain_object : IUnknown {
        HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } not_a_modem;
    item bad_device(m2, {&d3}, true, settings(1'000'000, 256, -100));
    bad_device.objects[0] = &not_a_modem;
    bad_device.request.demodulators = bad_device.objects.data();

    const struct {
        const char* why;
        std::vector<item*> items;
        const char* text;
    } rows[] = {
        {"a channel across transponders",
         {&channel_across},
         "All devices in a channel must be part of the same transponder."},
        {"two entries on two transponders",
         {&same, &other},
         "All devices in a switch must be part of the same transponder"},
        {"an Extra of 3 bytes", {&bad_extra}, "invalid extra settings specfied"},
        {"a device without a switch face", {&bad_device}, "Bad pointer"},
    };
    for (const auto& row : rows) {
        request r(row.items);
        EXPECT_EQ(
            text_of([&] { switch_operation operation(r.requests, r.results, by_address, if_by_thousand); }),
            row.text)
            << row.why;
    }
}

TEST(switch_operation_checks, the_new_power_is_held_to_the_modulator_type_range) {
    const struct {
        std::uint8_t type;
        SHORT asked;
        std::int16_t sent;
    } rows[] = {{202, -5000, -400}, {202, -3990, -399}, {200, -3000, -250}, {200, 50, 0},
                {':', -3000, -300}, {0, -3000, -300},   {203, 70, 7}};
    for (const auto& row : rows) {
        fake_modem m{unit(2), row.type, 1, 0};
        item i(m, {}, true, settings(1'000'000, 256, row.asked), true, settings(1'000'000, 256, -5000));
        request r({&i});
        switch_operation operation(r.requests, r.results, by_address, if_by_thousand);
        EXPECT_EQ(static_cast<std::int16_t>(operation.entries()[0].settings.power), row.sent)
            << int(row.type);
        EXPECT_EQ(static_cast<std::int16_t>(operation.entries()[0].previous_settings.power), -500)
            << "the previous state is sent as it was";
    }
}

class switch_operation_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::in_own_network())
            GTEST_SKIP() << xolm_test::no_own_network;
        settings::set_base_port(49152);
        settings::set_tx_multicast_address(0xEF040506);
        settings::set_local_address(0x7F000001);
        settings::set_retry_count(2);
        settings::set_retry_timeout(300);
    }
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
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

    // The switching commands the units decoded, in each unit's order, units by address; a unit's repeated
    // line (a resend to a silent unit) once.
    std::vector<std::string> decoded() {
        m_sim->write_line("quit");
        std::vector<std::string> lines;
        line_came("never", &lines);
        m_sim.reset();
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind("switch ", 0) == 0 && std::find(out.begin(), out.end(), line) == out.end())
                out.push_back(line);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return unit_of(a) < unit_of(b); });
        return out;
    }

    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(switch_operation_test, all_units_succeed_with_exact_records_and_no_second_datagram) {
    start(5, {});
    fake_modem m2{unit(2), 202, 1, 0};
    fake_modem d3{unit(3), 203, 2, 2};
    fake_modem d4{unit(4), 203, 4, 2};
    fake_modem m5{unit(5), 200, 1, 0};
    BYTE rt3180_codes[4] = {0x3A, 2, 1, 2}; // converted to the QX4XX family: 2/2/6
    item on(m2, {&d3, &d4}, true, settings(1'234'567'899, 64000, -5000, 4, rt3180_codes));
    item off(m5, {}, false, settings(0, 0, 0));
    request r({&on, &off});

    switch_operation operation(r.requests, r.results, by_address, if_by_thousand);
    EXPECT_TRUE(operation.execute());

    EXPECT_EQ(r.results[0].modulator, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{S_OK, S_OK}));
    EXPECT_EQ(r.results[1].modulator, S_OK);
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
        << "one datagram: each unit decoded its records once";
}

TEST_F(switch_operation_test, a_failure_answer_sets_its_result_and_brings_the_revert_datagram) {
    start(5, {"item 127.0.0.4 23 01"});
    fake_modem m2{unit(2), 200, 1, 0};
    fake_modem d3{unit(3), 203, 2, 2};
    fake_modem d4{unit(4), 203, 4, 2};
    fake_modem m5{unit(5), 200, 1, 0};
    item on(m2, {&d3, &d4}, true, settings(1'000'000, 256, -100), true, settings(2'000'000, 512, -200));
    item off(m5, {}, false, settings(0, 0, 0));
    request r({&on, &off});

    switch_operation operation(r.requests, r.results, by_address, if_by_thousand);
    EXPECT_FALSE(operation.execute());

    EXPECT_EQ(r.results[0].modulator, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{S_OK, switch_failed}));
    EXPECT_EQ(r.results[1].modulator, S_OK);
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
        << "the carrier that is on goes back to its previous state; the one that is off is not sent again";
}

TEST_F(switch_operation_test, a_silent_unit_keeps_its_result_and_brings_the_revert_datagram) {
    start(3, {"mode 127.0.0.3 silent"});
    fake_modem m2{unit(2), 200, 1, 0};
    fake_modem d3{unit(3), 203, 2, 2};
    item on(m2, {&d3}, true, settings(1'000'000, 256, -100), false);
    request r({&on});

    switch_operation operation(r.requests, r.results, by_address, if_by_thousand);
    EXPECT_FALSE(operation.execute());

    EXPECT_EQ(r.results[0].modulator, S_OK);
    EXPECT_EQ(on.results, (std::vector<HRESULT>{untouched})) << "the caller's result stays";
    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=1000 rate=256 power=65526 key=1 flags=08 codes=4/1/6",
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=65526 key=2 flags=08 "
            "codes=4/1/6",
            "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
        }))
        << "the carrier was off before: the revert turns it off";
}

} // namespace
