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

    // A record of the wrong size never reaches the unit.
    m_manager.written.clear();
    EXPECT_EQ(failure([&] {
                  tarnwick::device::write_device_record(key(203, 2), std::span(record, sizeof record - 1));
              }),
              "unexpected structure size used... (needs a better description)");
    EXPECT_EQ(m_manager.written, "");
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

// A COM object or a site that counts its references.
class counted {
public:
    void add_ref() { ++refs; }
    void release() { --refs; }
    int refs = 0;
};

class counted_binding final : public tarnwick::device::binding {
public:
    void add_ref() override { m_count.add_ref(); }
    void release() override { m_count.release(); }
    int refs() const { return m_count.refs; }

private:
    counted m_count;
};

// A modulator site that writes the events it gets into a log.
class modulator_site final : public tarnwick::device::modem::modulator::event_sink {
public:
    explicit modulator_site(xolm_test::event_log& log) : m_log(log) {}
    void add_ref() override { m_count.add_ref(); }
    void release() override { m_count.release(); }
    int refs() const { return m_count.refs; }
    void frequency_changed(std::uint64_t hz) override { m_log.record("frequency " + std::to_string(hz)); }
    void bit_rate_changed(std::uint32_t rate) override { m_log.record("bit_rate " + std::to_string(rate)); }
    void power_changed(std::int16_t power) override { m_log.record("power " + std::to_string(power)); }
    void enabled_changed(std::uint8_t on) override { m_log.record("enabled " + std::to_string(on)); }

private:
    xolm_test::event_log& m_log;
    counted m_count;
};

class demodulator_site final : public tarnwick::device::modem::demodulator::event_sink {
public:
    void add_ref() override { m_count.add_ref(); }
    void release() override { m_count.release(); }
    int refs() const { return m_count.refs; }

private:
    counted m_count;
};

// The references held on a referenced object, read by taking and dropping one.
std::uint32_t references(tarnwick::device::object& d) {
    const std::uint32_t held = d.add_ref() - 1;
    d.release();
    return held;
}

TEST_F(model_access_test, binding_holds_a_reference_on_the_com_object_and_one_on_the_device) {
    const device_key modulator = key(202, 1);
    tarnwick::device::object* d = nullptr;
    {
        tarnwick::model_guard lock;
        d = &tarnwick::device::find(modulator);
    }
    const std::uint32_t unbound = references(*d);
    counted_binding first;
    counted_binding second;
    EXPECT_FALSE(tarnwick::device::is_bound(modulator));
    EXPECT_EQ(tarnwick::device::get_binding(modulator), nullptr);

    tarnwick::device::set_binding(modulator, &first);
    EXPECT_TRUE(tarnwick::device::is_bound(modulator));
    EXPECT_EQ(first.refs(), 1);
    EXPECT_EQ(references(*d), unbound + 1);
    EXPECT_EQ(tarnwick::device::get_binding(key(0, 1)), &first); // with the caller's reference
    EXPECT_EQ(first.refs(), 2);
    first.release();

    // Binding again, or another object, keeps the device's one reference on itself.
    tarnwick::device::set_binding(modulator, &first);
    tarnwick::device::set_binding(modulator, &second);
    EXPECT_EQ(first.refs(), 0);
    EXPECT_EQ(second.refs(), 1);
    EXPECT_EQ(references(*d), unbound + 1);

    tarnwick::device::set_binding(modulator, nullptr);
    EXPECT_EQ(second.refs(), 0);
    EXPECT_EQ(references(*d), unbound);
    EXPECT_FALSE(tarnwick::device::is_bound(modulator));

    EXPECT_FALSE(tarnwick::device::is_bound(key(202, 3)));
    EXPECT_EQ(failure([] { tarnwick::device::get_binding(key(202, 3)); }),
              "The specified device does not exist in the database.");
    EXPECT_EQ(failure([&] { tarnwick::device::set_binding(key(202, 3), &first); }),
              "The specified device does not exist in the database.");
    EXPECT_EQ(first.refs(), 0);
}

TEST_F(model_access_test, removing_the_node_releases_a_bound_com_object) {
    constexpr std::uint32_t address = node_address + 7;
    {
        tarnwick::model_guard lock;
        tarnwick::node::object::create({'4', address}, 1);
    }
    counted_binding bound;
    tarnwick::device::set_binding(key(203, 2, address), &bound);
    EXPECT_EQ(bound.refs(), 1);
    {
        tarnwick::model_guard lock;
        tarnwick::node::object::get({'4', address})->remove();
    }
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_EQ(bound.refs(), 0);
}

TEST_F(model_access_test, sites_join_their_lists_once_and_leave_all_of_them) {
    modulator_site tx(m_log);
    demodulator_site rx;
    // Own list, modem list and device sinks: one reference each, however often added.
    tarnwick::device::add_modulator_site(key(202, 1), &tx);
    tarnwick::device::add_modulator_site(key(202, 1), &tx);
    EXPECT_EQ(tx.refs(), 3);
    tarnwick::device::add_demodulator_site(key(203, 2), &rx);
    tarnwick::device::add_demodulator_site(key(203, 2), &rx);
    EXPECT_EQ(rx.refs(), 3);
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(tarnwick::device::find_modem(key(202, 1)).modem_sinks().sinks().size(), 1u);
    }
    tarnwick::device::remove_modulator_sink(key(202, 1), &tx);
    tarnwick::device::remove_demodulator_sink(key(203, 2), &rx);
    EXPECT_EQ(tx.refs(), 0);
    EXPECT_EQ(rx.refs(), 0);

    tarnwick::device::add_modem_site(key(203, 2), &rx);
    EXPECT_EQ(rx.refs(), 2);
    tarnwick::device::remove_modem_sink(key(203, 2), &rx);
    EXPECT_EQ(rx.refs(), 0);

    // The wrong kind of device adds nothing.
    EXPECT_EQ(failure([&] { tarnwick::device::add_modulator_site(key(203, 2), &tx); }),
              "The specified device is not a modulator.");
    EXPECT_EQ(failure([&] { tarnwick::device::add_demodulator_site(key(202, 1), &rx); }),
              "The specified device is not a demodulator.");
    EXPECT_EQ(failure([&] { tarnwick::device::remove_modulator_sink(key(203, 2), &tx); }),
              "The specified device is not a modulator.");
    EXPECT_EQ(tx.refs() + rx.refs(), 0);
}

TEST_F(model_access_test, tuning_a_modulator_reaches_its_sites_once_per_change) {
    modulator_site tx(m_log);
    tarnwick::device::add_modulator_site(key(202, 1), &tx);
    tarnwick::device::tune_modulator(key(202, 1), 1'100'000'000, 64'000, -30, true);
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    std::vector<std::string> events = m_log.take();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events,
              (std::vector<std::string>{"bit_rate 64000", "enabled 1", "frequency 1100000000", "power -30"}));
    tarnwick::device::tune_modulator(key(202, 1), 1'100'000'000, 64'000, -30, true);
    tarnwick::device::tune_modem(key(202, 1), false, 1'200'000'000, 1);
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_TRUE(m_log.take().empty());
    EXPECT_EQ(tarnwick::device::current_frequency(key(202, 1)), 1'100'000'000);

    tarnwick::device::tune_modem(key(202, 1), true, 1'200'000'000, 64'000);
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"frequency 1200000000"}));
    tarnwick::device::remove_modulator_sink(key(202, 1), &tx);
    EXPECT_EQ(failure([] { tarnwick::device::tune_modulator(key(203, 2), 1, 1, 1, true); }),
              "The specified device is not a modulator.");
}

TEST_F(model_access_test, modulator_state_has_the_fields_present_and_the_bandwidth_of_known_codes) {
    const double guardband = tarnwick::settings::guardband();
    tarnwick::settings::set_guardband(35);
    namespace validity = tarnwick::device::modem::validity;
    const device_key modulator = key(202, 1);
    tarnwick::device::modem::modulator_state state;
    tarnwick::device::read_modulator_state(modulator, state);
    EXPECT_EQ(state.validity, 0u);

    tarnwick::device::tune_modulator(modulator, 1'100'000'000, 1'111'111, -30, true);
    {
        tarnwick::model_guard lock;
        auto& m = tarnwick::device::find_modulator(modulator);
        m.set_modulation(1); // QPSK
        m.set_fec_rate(4);   // 3/4
        m.set_fec_type(2);
    }
    tarnwick::device::read_modulator_state(modulator, state);
    EXPECT_EQ(state.validity, 0x3003Fu);
    EXPECT_EQ(state.frequency, 1'100'000'000u);
    EXPECT_EQ(state.bandwidth, 999'999u);
    EXPECT_EQ(state.bit_rate, 1'111'111u);
    EXPECT_EQ(state.fec_rate, 4u);
    EXPECT_EQ(state.fec_type, 2u);
    EXPECT_EQ(state.modulation, 1u);
    EXPECT_EQ(state.enable, 1);
    EXPECT_EQ(state.power, -30);

    tarnwick::device::modem::state plain;
    tarnwick::device::read_modem_state(modulator, plain);
    EXPECT_EQ(plain.validity, 0x3Fu);

    // A modulation code without a ratio, as a unit may report: no bandwidth, no failure.
    {
        tarnwick::model_guard lock;
        tarnwick::device::find_modulator(modulator).set_modulation(7);
    }
    tarnwick::device::read_modem_state(modulator, plain);
    EXPECT_EQ(plain.validity, 0x3Fu & ~validity::bandwidth);
    EXPECT_EQ(plain.modulation, 7u);

    // A failing read leaves the caller's record as it was.
    state.validity = 0xDEAD;
    EXPECT_EQ(failure([&] { tarnwick::device::read_modulator_state(key(203, 2), state); }),
              "The specified device is not a modulator.");
    EXPECT_EQ(state.validity, 0xDEADu);
    tarnwick::settings::set_guardband(guardband);
}

TEST_F(model_access_test, demodulator_state_tells_parked_and_a_locked_ebn0) {
    namespace validity = tarnwick::device::modem::validity;
    const device_key demodulator = key(203, 2);
    EXPECT_EQ(tarnwick::device::frequency_floor(demodulator), 950'000'000u);
    EXPECT_EQ(tarnwick::device::frequency_floor(key(202, 1)), 950'000'000u);

    struct state_case {
        std::uint64_t frequency;
        bool locked;
        std::uint8_t ebn0;
        std::uint8_t parked;
        std::int16_t read_ebn0;
    };
    const state_case cases[] = {
        {950'000'000, true, 87, 1, 87},
        {950'000'001, true, 87, 0, 87},
        {1'000'000'000, true, 255, 0, -1},
        {1'000'000'000, false, 87, 0, -1},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.frequency);
        tarnwick::device::tune_modem(demodulator, true, c.frequency, 64'000);
        {
            tarnwick::model_guard lock;
            auto& d = tarnwick::device::find_demodulator(demodulator);
            d.set_locked(c.locked);
            d.set_ebn0(c.ebn0);
        }
        tarnwick::device::modem::demodulator_state state;
        tarnwick::device::read_demodulator_state(demodulator, state);
        EXPECT_EQ(state.validity, validity::frequency | validity::bit_rate | validity::enable_or_parked |
                                      validity::power_or_ebn0);
        EXPECT_EQ(state.parked, c.parked);
        EXPECT_EQ(state.ebn0, c.read_ebn0);
    }
}

TEST_F(model_access_test, reservation_takes_fewer_failures_then_lower_number_then_lower_address) {
    tarnwick::node::object* second = create('4', node_address + 1, 1);
    {
        tarnwick::model_guard lock;
        bring_online(m_node);
        bring_online(second);
    }
    const device_key low = key(203, 2);
    const device_key high = key(203, 2, node_address + 1);
    tarnwick::device::set_allocatable(low, true);
    tarnwick::device::set_allocatable(high, true);
    EXPECT_EQ(tarnwick::demodulator_allocations::reserve_free({high, low}, u"a"), low);
    m_manager.reservations.clear();
    tarnwick::device::count_failure(low);
    EXPECT_EQ(tarnwick::demodulator_allocations::reserve_free({low, high}, u"a"), high);
}

} // namespace

namespace {

TEST_F(model_access_test, transferred_routes_move_with_their_flags) {
    using tarnwick::node::route;
    tarnwick::node::object* target = create('4', node_address + 1, 1);
    const tarnwick::node_key old_key = m_node->key();
    {
        tarnwick::model_guard lock;
        m_node->set_routes({route{true, 0x0A010000, 0xFFFF0000, 7, 2, true, false, true},
                            route{true, 0x0A020000, 0xFFFF0000, 7, 2, false, true, false},
                            route{true, 0x0A030000, 0xFFFF0000, 7, 2, true, true, true}});
        target->set_routes({route{false, 0x0A020000, 0xFFFF0000, 9, 3, false, false, false}});
    }
    const tarnwick::route_network networks[] = {{0x0A010000, 0xFFFF0000}, {0x0A020000, 0xFFFF0000}};
    tarnwick::transfer_routes(&old_key, target->key(), networks, false);

    tarnwick::model_guard lock;
    // The old node keeps the routes, disabled but for the one not listed.
    EXPECT_EQ(m_node->routes(), (std::vector<route>{{false, 0x0A010000, 0xFFFF0000, 7, 2, true, false, true},
                                                    {false, 0x0A020000, 0xFFFF0000, 7, 2, false, true, false},
                                                    {true, 0x0A030000, 0xFFFF0000, 7, 2, true, true, true}}));
    // A stored route is re-enabled as it was; a new one comes with the old node's flags.
    EXPECT_EQ(target->routes(),
              (std::vector<route>{{true, 0x0A020000, 0xFFFF0000, 9, 3, false, false, false},
                                  {true, 0x0A010000, 0xFFFF0000, 0, 1, true, false, true}}));
    EXPECT_EQ(failure([&] {
                  const tarnwick::node_key missing{'4', 0x0B000001};
                  tarnwick::transfer_routes(&missing, target->key(), networks, false);
              }).empty(),
              false);
}

} // namespace
