#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/device_records.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_access.h>
#include <xolm/core/settings.h>

#include <algorithm>
#include <functional>

namespace {

using tarnwick::device_key;
using tarnwick::ratio;

constexpr std::uint32_t node_address = 0x0A000001;

std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
    return "";
}

class guardband_test : public ::testing::Test {
protected:
    void SetUp() override { m_saved = tarnwick::settings::guardband(); }
    void TearDown() override { tarnwick::settings::set_guardband(m_saved); }
    double m_saved = 0;
};

TEST_F(guardband_test, conversions_truncate_exact_results_toward_zero) {
    struct conversion_case {
        std::uint32_t guardband;
        std::uint32_t bandwidth;
        ratio modulation;
        ratio code_rate;
        std::int64_t bit_rate;       // of the bandwidth
        std::int64_t back_bandwidth; // of that bit rate
    };
    const conversion_case cases[] = {
        {35, 1'000'000, {1, 2}, {3, 4}, 1'111'111, 999'999},
        // Exact both ways; 1.35 in binary floating point puts the bit rate one below.
        {35, 1'350'000, {1, 1}, {1, 1}, 1'000'000, 1'350'000},
        {35, 2'700'000, {1, 2}, {1, 2}, 2'000'000, 2'700'000},
        {0, 4'294'967'295, {1, 4}, {19, 20}, 16'320'875'721, 4'294'967'295},
        {25, 1'000'000, {1, 3}, {21, 44}, 1'145'454, 999'999},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.bandwidth);
        tarnwick::settings::set_guardband(c.guardband);
        EXPECT_EQ(tarnwick::bandwidth_to_bit_rate(c.bandwidth, c.modulation, c.code_rate), c.bit_rate);
        EXPECT_EQ(tarnwick::bit_rate_to_bandwidth(static_cast<std::uint64_t>(c.bit_rate), c.modulation,
                                                  c.code_rate),
                  c.back_bandwidth);
    }
}

TEST(model_access_ratios, codes_and_device_types) {
    struct ratio_case {
        std::uint8_t device_type;
        std::uint32_t code;
        std::string modulation; // "bits" or the message
        std::string code_rate;  // "k/n" or the message
    };
    const auto as_text = [](const std::function<ratio()>& call, bool fraction) {
        try {
            const ratio r = call();
            return fraction ? std::to_string(r.numerator) + "/" + std::to_string(r.denominator)
                            : std::to_string(r.denominator);
        } catch (const error& e) {
            return xolm_test::message_of(e);
        }
    };
    const ratio_case cases[] = {
        {203, 0, "1", "5/16"},
        {200, 1, "2", "21/44"},
        {201, 2, "2", "1/2"},
        {202, 3, "3", "2/3"},
        {205, 4, "4", "3/4"},
        {207, 5, "3", "7/8"},
        {203, 6, "Unexpected Modulation", "19/20"},
        {203, 7, "Unexpected Modulation", "1/1"},
        {203, 8, "Unexpected Modulation", "Unexpected Code Rate"},
        {204, 0, "Bad device type.", "Bad device type."},
        {206, 0, "Bad device type.", "Bad device type."},
    };
    for (const ratio_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device_type) + " " + std::to_string(c.code));
        EXPECT_EQ(as_text([&] { return tarnwick::modulation_ratio(c.device_type, c.code); }, false),
                  c.modulation);
        EXPECT_EQ(as_text([&] { return tarnwick::code_rate_ratio(c.device_type, c.code); }, true),
                  c.code_rate);
    }
}

// The allocation store of the manager: (node address, device number, requester).
class allocating_manager final : public tarnwick::manager {
public:
    struct reservation {
        std::uint32_t address;
        std::uint32_t number;
        std::u16string requester;
    };
    bool reserved_for(tarnwick::node_key node, std::uint8_t, std::uint32_t number,
                      std::u16string_view requester) const override {
        return std::any_of(reservations.begin(), reservations.end(), [&](const reservation& r) {
            return r.address == node.address && r.number == number && r.requester == requester;
        });
    }
    bool reserved(tarnwick::node_key node, std::uint8_t, std::uint32_t number) const override {
        return std::any_of(reservations.begin(), reservations.end(), [&](const reservation& r) {
            return r.address == node.address && r.number == number;
        });
    }
    void reserve(tarnwick::node_key node, std::uint8_t, std::uint32_t number,
                 std::u16string_view requester) override {
        reservations.push_back({node.address, number, std::u16string(requester)});
    }
    void poll(tarnwick::node_key) override { ++polls; }
    void write_device_record(tarnwick::node_key, std::string_view path,
                             std::span<const std::uint8_t> record) override {
        written = std::string(path) + " " + std::to_string(record.size());
    }
    std::vector<reservation> reservations;
    int polls = 0;
    std::string written;
};

class model_access_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        m_threshold = tarnwick::settings::modem_failure_threshold();
        tarnwick::settings::set_modem_failure_threshold(3);
        m_node = create('4', node_address, 1); // modulator (202, 1), demodulator (203, 2)
        tarnwick::model_guard lock;
        tarnwick::set_manager(&m_manager);
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            tarnwick::set_manager(nullptr);
        }
        tarnwick::settings::set_modem_failure_threshold(m_threshold);
        node_test::TearDown();
    }

    static device_key key(std::uint8_t type, std::uint32_t number, std::uint32_t address = node_address) {
        return {{'4', address}, type, number};
    }
    // Brings the node online with a status report without items.
    void bring_online(tarnwick::node::object* node) {
        const std::uint32_t a = node->key().address;
        const std::uint8_t report[] = {std::uint8_t(a >> 24),
                                       std::uint8_t(a >> 16),
                                       std::uint8_t(a >> 8),
                                       std::uint8_t(a),
                                       1,
                                       0,
                                       0,
                                       '4',
                                       0};
        node->apply_report(report);
    }

    allocating_manager m_manager;
    tarnwick::node::object* m_node = nullptr;
    std::uint32_t m_threshold = 0;
};

TEST_F(model_access_test, lookup_by_number_ignores_the_key_device_type) {
    tarnwick::model_guard lock;
    EXPECT_EQ(tarnwick::device::find(key(0, 2)).device_type(), 203);
    EXPECT_EQ(&tarnwick::device::find_demodulator(key(202, 2)), tarnwick::device::lookup(key(99, 2)));
    EXPECT_EQ(tarnwick::device::lookup(key(203, 3)), nullptr);
    EXPECT_EQ(tarnwick::device::lookup(key(203, 2, node_address + 1)), nullptr);
    EXPECT_EQ(failure([] { tarnwick::device::find(key(203, 3)); }),
              "The specified device does not exist in the database.");
    EXPECT_EQ(failure([] { tarnwick::device::find_demodulator(key(203, 1)); }),
              "The specified device is not a demodulator.");
    EXPECT_EQ(tarnwick::device::find_modulator(key(0, 1)).device_type(), 202);
    EXPECT_EQ(failure([] { tarnwick::device::find_modulator(key(202, 2)); }),
              "The specified device is not a modulator.");
    EXPECT_EQ(failure([] { tarnwick::device::find(key(203, 1, node_address + 1)); }),
              "The tarnwick::node::object 'qx410l-10.0.0.2' was not found.");
}

TEST_F(model_access_test, allocatable_change_clears_failures_only_when_it_changes) {
    const device_key demodulator = key(203, 2);
    tarnwick::device::count_failure(demodulator);
    tarnwick::device::set_allocatable(demodulator, false); // its current value
    EXPECT_EQ(tarnwick::device::failure_count(demodulator), 1);
    tarnwick::device::set_allocatable(demodulator, true);
    EXPECT_EQ(tarnwick::device::failure_count(demodulator), 0);
    EXPECT_TRUE(tarnwick::device::set_name(demodulator, u"rx"));
    EXPECT_FALSE(tarnwick::device::set_name(demodulator, u"rx"));
    {
        tarnwick::model_guard lock;
        m_node->set_name(u"hub");
    }
    EXPECT_EQ(tarnwick::device::full_name(demodulator), u"rx on hub");
    EXPECT_EQ(tarnwick::device::alarm_count(demodulator), -1);
    EXPECT_EQ(tarnwick::device::frequency_limits(demodulator).low, 950'000'000u);
    EXPECT_EQ(tarnwick::device::current_frequency(demodulator), -1);
}

TEST_F(model_access_test, device_records_go_through_the_manager) {
    std::uint8_t record[sizeof(tarnwick::parameters::QX410L::demodulator)] = {};
    tarnwick::device::read_device_record(key(203, 2), record, sizeof record, true);
    EXPECT_EQ(m_manager.polls, 1);
    tarnwick::device::write_device_record(key(203, 2), record);
    EXPECT_EQ(m_manager.written, "QX410L::demodulator " + std::to_string(sizeof record));
    EXPECT_EQ(failure([] { tarnwick::device::record_path(204); }), "Bad device type.");
}

TEST_F(model_access_test, reservation_skips_a_modem_at_the_failure_threshold) {
    tarnwick::node::object* second = create('4', node_address + 1, 1);
    {
        tarnwick::model_guard lock;
        bring_online(m_node);
        bring_online(second);
    }
    const device_key first_demodulator = key(203, 2);
    const device_key second_demodulator = key(203, 2, node_address + 1);
    tarnwick::device::set_allocatable(first_demodulator, true);
    tarnwick::device::set_allocatable(second_demodulator, true);
    for (int i = 0; i < 3; ++i)
        tarnwick::device::count_failure(first_demodulator);
    EXPECT_FALSE(tarnwick::device::below_failure_threshold(first_demodulator));
    EXPECT_EQ(tarnwick::device::failure_count(first_demodulator), 3);
    EXPECT_EQ(tarnwick::settings::modem_failure_threshold(), 3u);

    const std::vector<device_key> candidates{first_demodulator, second_demodulator};
    EXPECT_EQ(tarnwick::demodulator_allocations::reserve_free(candidates, u"a"), second_demodulator);
    // Reserved for "a" already: the same again; for "b" nothing is left.
    EXPECT_EQ(tarnwick::demodulator_allocations::reserve_free(candidates, u"a"), second_demodulator);
    EXPECT_EQ(failure([&] { tarnwick::demodulator_allocations::reserve_free(candidates, u"b"); }),
              "No free demodulators.");
    tarnwick::device::clear_failures(first_demodulator);
    EXPECT_EQ(tarnwick::demodulator_allocations::reserve_free(candidates, u"b"), first_demodulator);
    EXPECT_EQ(failure([&] { tarnwick::demodulator_allocations::reserve_free({key(202, 1)}, u"c"); }),
              "The specified device is not a demodulator.");
}

} // namespace
