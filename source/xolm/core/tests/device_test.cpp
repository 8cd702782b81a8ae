#include <xolm/core/device.h>
#include <xolm/core/device_read.h>
#include <xolm/core/device_host.h>
#include <xolm/core/device_list.h>
#include <xolm/core/error.h>

#include <foundation/error.h>
#include <xolm/core/event.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::parameters;
using device::modem::demodulator::object;

namespace {

class fake_node : public node::device_host {
public:
    explicit fake_node(char type) : m_type(type) {}
    ~fake_node() { m_devices.detach_all(); }

    char unit_type() const override { return m_type; }
    std::uint32_t address() const override { return 0x0A000001; }
    bool online() const override { return m_online; }
    node::device_list& devices() override { return m_devices; }
    void device_added(std::uint8_t type, std::uint32_t number) override { added.emplace_back(type, number); }

    template <class T>
    T& device(std::uint32_t number) {
        return dynamic_cast<T&>(*m_devices.find(number));
    }

    std::vector<std::pair<int, std::uint32_t>> added;
    bool m_online = true;

private:
    char m_type;
    node::device_list m_devices;
};

// Records every event of a modulator and a demodulator sink, with its own reference count.
class recording_sink : public device::modem::modulator::event_sink,
                       public device::modem::demodulator::event_sink {
public:
    void add_ref() override { ++references; }
    void release() override { --references; }
    void frequency_changed(std::uint64_t value) override {
        note("frequency", static_cast<std::int64_t>(value));
    }
    void bit_rate_changed(std::uint32_t value) override { note("bit_rate", value); }
    void fec_rate_changed(std::int32_t value) override { note("fec_rate", value); }
    void fec_type_changed(std::int32_t value) override { note("fec_type", value); }
    void modulation_changed(std::int32_t value) override { note("modulation", value); }
    void power_changed(std::int16_t value) override { note("power", value); }
    void enabled_changed(std::uint8_t value) override { note("enabled", value); }
    void ebn0_changed(std::int32_t value) override { note("ebn0", value); }
    void locked_changed(std::int32_t value) override { note("locked", value); }
    void allocation_changed() override { note("allocation", 0); }
    void device_status_changed(const std::uint8_t* record, std::size_t length) override {
        records.emplace_back(record, record + length);
    }

    // The events delivered so far, once the thread pool has run every queued one, sorted: the pool runs them
    // in no fixed order.
    std::vector<std::pair<std::string, std::int64_t>> delivered() {
        EXPECT_TRUE(wait_for_drained(60'000));
        std::lock_guard<std::mutex> hold(m_lock);
        std::sort(m_events.begin(), m_events.end());
        return std::exchange(m_events, {});
    }

    std::atomic<int> references{0};
    std::vector<std::vector<std::uint8_t>> records;

private:
    void note(const char* name, std::int64_t value) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.emplace_back(name, value);
    }
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::int64_t>> m_events;
};

using events = std::vector<std::pair<std::string, std::int64_t>>;

events sorted(events list) {
    std::sort(list.begin(), list.end());
    return list;
}

template <class F>
int error_code(F&& call) {
    try {
        call();
    } catch (const _error& e) {
        return e.code;
    }
    return -1;
}

} // namespace

TEST(node_devices, devices_per_unit_type) {
    const struct {
        char unit_type;
        std::vector<std::pair<int, std::uint32_t>> devices;
    } cases[] = {
        {'4', {{202, 1}, {203, 2}}},
        {'5', {{200, 1}, {201, 2}}},
        {'6', {{205, 1}, {205, 2}, {205, 3}, {205, 4}}},
        {'7', {{207, 1}, {207, 2}, {207, 3}, {207, 4}}},
        {'8', {{207, 1}, {207, 2}}},
        {'9', {{205, 1}, {205, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit_type);
        fake_node node(c.unit_type);
        node::device_list::create_devices(node);
        std::vector<std::pair<int, std::uint32_t>> listed;
        for (device::object* d : node.devices().items()) {
            listed.emplace_back(d->device_type(), d->device_number());
            const std::string name =
                (device::is_modulator_type(d->device_type()) ? "Modulator " : "Demodulator ") +
                std::to_string(d->device_number());
            EXPECT_EQ(d->name(), std::u16string(name.begin(), name.end()));
            const auto& modem = dynamic_cast<device::modem::object&>(*d);
            const bool lband = c.unit_type == '4' || c.unit_type == '7' || c.unit_type == '8';
            EXPECT_EQ(modem.band_frequency, lband ? 1'200'000'000u : 70'000'000u);
            EXPECT_TRUE(modem.Onchannel);
            EXPECT_EQ(modem.Channel, 2u);
        }
        EXPECT_EQ(listed, c.devices);
        EXPECT_EQ(node.added, c.devices);
    }
    for (char type : {'3', ':', static_cast<char>(0x80)}) {
        fake_node other(type);
        EXPECT_EQ(error_code([&] { node::device_list::create_devices(other); }), _error::bad_nk_type);
        EXPECT_TRUE(other.devices().items().empty());
    }
}

TEST(node_devices, ordered_by_number_equal_after_existing) {
    fake_node node('7');
    device::object* first_two = nullptr;
    for (std::uint32_t number : {3u, 1u, 2u, 2u, 0x80000000u}) {
        device::object* added = device::create(207, number, node);
        if (number == 2 && !first_two)
            first_two = added;
    }
    std::vector<std::uint32_t> numbers;
    for (device::object* d : node.devices().items())
        numbers.push_back(d->device_number());
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 2, 3, 0x80000000u}));
    EXPECT_EQ(node.devices().items()[1], first_two);
    EXPECT_EQ(node.devices().find(2), first_two);

    EXPECT_EQ(error_code([&] { device::create(204, 9, node); }), _error::bad_device_type);
    EXPECT_EQ(node.devices().items().size(), 5u);
}

TEST(node_devices, look_ups_by_number) {
    fake_node qx410l('4');
    node::device_list::create_devices(qx410l);
    auto& record = qx410l.devices().device_status_record<QX410L::modulator>(qx410l, 1, '4', '4');
    EXPECT_EQ(&record, std::get_if<QX410L::modulator>(qx410l.devices().find(1)->record()));
    EXPECT_EQ(
        error_code([&] { qx410l.devices().device_status_record<QX410L::modulator>(qx410l, 3, '4', '4'); }),
        _error::device_not_found);
    EXPECT_EQ(
        error_code([&] { qx410l.devices().device_status_record<QX410I::modulator>(qx410l, 1, '5', '5'); }),
        _error::bad_device_type);
    try {
        qx410l.devices().device_mask_hold(1);
        ADD_FAILURE() << "a modulator has no mask hold";
    } catch (const generic_error& e) {
        EXPECT_EQ(std::u16string(e.message), node::unexpected_device_type_text);
    }
    qx410l.device<object>(2).mask_hold = 1;
    EXPECT_EQ(qx410l.devices().device_mask_hold(2), 1);

    fake_node qx404l('7');
    node::device_list::create_devices(qx404l);
    EXPECT_EQ(error_code([&] { qx404l.devices().device_mask_hold(5); }), _error::device_not_found);
}

TEST(modem_setters, store_mark_and_announce_changes) {
    fake_node node('4');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    auto& demodulator = node.device<object>(2);
    recording_sink sink;
    modulator.advise(&sink);
    demodulator.advise(&sink);

    // A value the record lacks is announced even when 0; the same value again is not.
    modulator.set_frequency(0, 0);
    modulator.set_frequency(0, 0);
    modulator.set_frequency(0x59682F00, 0);
    modulator.set_fec_rate(3);
    modulator.set_fec_rate(0x103); // the low byte is stored
    EXPECT_EQ(sink.delivered(), sorted({{"frequency", 0}, {"frequency", 0x59682F00}, {"fec_rate", 3}}));
    const auto& record = std::get<QX410L::modulator>(*modulator.record());
    EXPECT_EQ(record.bytes[51], 3);
    EXPECT_EQ(record.bytes[44] & 0x08, 0x08);
    EXPECT_EQ(modulator.frequency(), 0x59682F00u);

    // The enable value counts by its truth.
    const std::uint8_t two = 2;
    std::memcpy(field_bytes(std::get<QX410L::modulator>(*modulator.record()), modulator_field::enable), &two,
                1);
    set_present(std::get<QX410L::modulator>(*modulator.record()), modulator_field::enable, true);
    modulator.set_enabled(1);
    EXPECT_EQ(modulator.enabled(), 1);
    modulator.set_power(-5);
    modulator.set_power(-5);
    EXPECT_EQ(sink.delivered(), (events{{"power", -5}}));

    demodulator.set_locked(false);
    demodulator.set_ebn0(0x2A);
    demodulator.set_ebn0(0x2A);
    demodulator.set_bit_rate(64000);
    demodulator.set_modulation(2);
    demodulator.set_fec_type(1);
    demodulator.allocation_changed();
    EXPECT_EQ(sink.delivered(), sorted({{"locked", 0},
                                        {"ebn0", 0x2A},
                                        {"bit_rate", 64000},
                                        {"modulation", 2},
                                        {"fec_type", 1},
                                        {"allocation", 0}}));
    EXPECT_TRUE(demodulator.has_locked());
    EXPECT_FALSE(demodulator.locked());

    modulator.unadvise(&sink);
    demodulator.unadvise(&sink);
    EXPECT_EQ(sink.references, 0);
}

TEST(modem_setters, apply_and_apply_carrier_store_and_announce) {
    fake_node node('5');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    auto& demodulator = node.device<object>(2);
    recording_sink sink;
    modulator.advise(&sink);
    demodulator.advise(&sink);

    modulator.apply(1'000'000, 64000, -30, 1);
    EXPECT_EQ(modulator.frequency(), 1'000'000u);
    EXPECT_EQ(modulator.bit_rate(), 64000u);
    EXPECT_EQ(modulator.power(), -30);
    EXPECT_EQ(modulator.enabled(), 1);
    EXPECT_EQ(sink.delivered(),
              sorted({{"frequency", 1'000'000}, {"bit_rate", 64000}, {"power", -30}, {"enabled", 1}}));

    demodulator.apply_carrier(false, 2'000'000, 128000);
    EXPECT_FALSE(demodulator.has_frequency());
    EXPECT_FALSE(demodulator.has_bit_rate());
    demodulator.apply_carrier(true, 2'000'000, 128000);
    EXPECT_EQ(demodulator.frequency(), 2'000'000u);
    EXPECT_EQ(demodulator.bit_rate(), 128000u);
    EXPECT_EQ(sink.delivered(), sorted({{"frequency", 2'000'000}, {"bit_rate", 128000}}));

    fake_node wrong('4');
    device::create(201, 1, wrong); // a QX410I demodulator on a QX410L node
    auto& misplaced = wrong.device<object>(1);
    EXPECT_EQ(error_code([&] { misplaced.apply_carrier(false, 0, 0); }), _error::bad_device_type);
    modulator.unadvise(&sink);
    demodulator.unadvise(&sink);
}

TEST(modem_records, blocks_only_on_their_unit_types) {
    enum block { parameter, qx410l, qx40xi, qx40xl };
    const auto read = [](device::modem::object& modem, block which) -> const void* {
        switch (which) {
        case parameter:
            return &modem.parameter_block();
        case qx410l:
            return &modem.qx410l_block();
        case qx40xi:
            return &modem.qx40xi_block();
        case qx40xl:
            return &modem.qx40xl_block();
        }
        return nullptr;
    };
    const struct {
        char unit_type;
        block fits;
    } cases[] = {{'5', parameter}, {'4', qx410l}, {'6', qx40xi}, {'9', qx40xi}, {'7', qx40xl}, {'8', qx40xl}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit_type);
        fake_node node(c.unit_type);
        node::device_list::create_devices(node);
        auto& modem = node.device<device::modem::object>(1);
        for (block which : {parameter, qx410l, qx40xi, qx40xl}) {
            if (which == c.fits) {
                const void* held =
                    std::visit([](auto& typed) -> const void* { return &typed; }, *modem.record());
                EXPECT_EQ(read(modem, which), held) << which;
            } else {
                EXPECT_EQ(error_code([&] { read(modem, which); }), _error::bad_device_type) << which;
            }
        }
    }
}

TEST(modem_setters, wrong_unit_type_stores_nothing) {
    fake_node node('4');
    device::create(200, 1, node); // a QX410I modulator on a QX410L node
    auto& modulator = node.device<device::modem::modulator::object>(1);
    EXPECT_EQ(error_code([&] { modulator.set_power(-5); }), _error::bad_device_type);
    EXPECT_EQ(error_code([&] { modulator.set_frequency(1, 0); }), _error::bad_device_type);
    const auto& record = std::get<QX410I::modulator>(*modulator.record());
    EXPECT_EQ(std::memcmp(record.bytes, QX410I::modulator{}.bytes, sizeof record.bytes), 0);
}

TEST(modem_setters, sinks_listed_once_and_held_by_queued_events) {
    fake_node node('5');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    recording_sink sink;
    modulator.advise(&sink);
    modulator.advise(&sink);
    EXPECT_EQ(sink.references, 3); // modulator, modem and device lists
    EXPECT_EQ(modulator.modem_sinks().sinks().size(), 1u);
    modulator.set_bit_rate(9600);
    modulator.unadvise(&sink);
    EXPECT_EQ(sink.delivered(), (events{{"bit_rate", 9600}}));
    EXPECT_EQ(sink.references, 0);
}

TEST(device_status, apply_delivers_change_record_to_modem_sinks) {
    fake_node node('4');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    recording_sink sink;
    modulator.advise_modem(static_cast<device::modem::modulator::event_sink*>(&sink));

    QX410L::modulator received;
    set_present(received, modulator_field::power, true);
    received.bytes[24 + 12] = 0x34;
    received.bytes[24 + 13] = 0x12;
    modulator.apply_status(received.bytes, sizeof received.bytes);
    modulator.apply_status(received.bytes, sizeof received.bytes);
    ASSERT_EQ(sink.records.size(), 1u);
    const std::vector<std::uint8_t>& record = sink.records[0];
    ASSERT_EQ(record.size(), 3u + 9 + 9 + 2);
    EXPECT_EQ((std::vector<std::uint8_t>(record.begin(), record.begin() + 3)),
              (std::vector<std::uint8_t>{1, '4', 202}));
    EXPECT_EQ(modulator.power(), 0x1234);

    // All bits clear: nothing; a short record: the size error before anything changes.
    modulator.apply_status(QX410L::modulator{}.bytes, 83);
    EXPECT_THROW(modulator.apply_status(received.bytes, 82), generic_error);
    EXPECT_EQ(sink.records.size(), 1u);

    QX410L::modulator read;
    modulator.read_status(read.bytes, sizeof read.bytes);
    EXPECT_EQ(std::memcmp(read.bytes, received.bytes, sizeof read.bytes), 0);
    EXPECT_THROW(modulator.read_status(read.bytes, 56), generic_error);
    modulator.unadvise_modem(static_cast<device::modem::modulator::event_sink*>(&sink));
    sink.delivered();
}

TEST(device_status, summary_entry_and_activity) {
    fake_node node('4');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    auto& demodulator = node.device<object>(2);
    EXPECT_FALSE(modulator.is_active());

    // kind, value, index, length, rate 24-bit, enable, frequency 32-bit, power, modulation, FEC rate, -, FEC
    // type
    const std::uint8_t entry[] = {0x01, 0x00, 0x01, 0x12, 0x00, 0xFA, 0x00, 0x01, 0x47,
                                  0x86, 0x8C, 0x00, 0xFF, 0xF6, 0x02, 0x05, 0x00, 0x03};
    modulator.apply_summary(entry, sizeof entry - 1); // short: ignored
    EXPECT_FALSE(modulator.has_frequency());
    modulator.apply_summary(entry, sizeof entry);
    EXPECT_EQ(modulator.frequency(), 1'200'000'000u);
    EXPECT_EQ(modulator.bit_rate(), 64'000u);
    EXPECT_EQ(modulator.power(), -10);
    EXPECT_EQ(modulator.enabled(), 1);
    const auto& record = std::get<QX410L::modulator>(*modulator.record());
    EXPECT_EQ(record.bytes[49], 2); // modulation
    EXPECT_EQ(record.bytes[50], 3); // FEC type
    EXPECT_EQ(record.bytes[51], 5); // FEC rate
    EXPECT_TRUE(modulator.is_active());
    node.m_online = false;
    EXPECT_FALSE(modulator.is_active());
    node.m_online = true;

    const struct {
        std::uint32_t low;
        bool active;
    } tunings[] = {{0, false}, {950'000'000, false}, {950'000'001, true}};
    EXPECT_FALSE(demodulator.is_active());
    for (const auto& t : tunings) {
        demodulator.set_frequency(t.low, 0);
        EXPECT_EQ(demodulator.is_active(), t.active) << t.low;
    }
    wait_for_drained(60'000);
}

// A COM object bound to a device, counting its references.
struct bound_object final : device::binding {
    void add_ref() override { ++refs; }
    void release() override { --refs; }
    int refs = 0;
};

TEST(node_devices, binding_holds_one_reference_until_the_node_lets_go) {
    fake_node node('9');
    node::device_list::create_devices(node);
    device::object* bound = node.devices().find(2);
    bound_object com_object;
    bound->set_binding(&com_object);
    bound->set_binding(&com_object);
    EXPECT_EQ(com_object.refs, 1);
    EXPECT_EQ(bound->add_ref(), 3u); // the node's, the binding's and this one
    node.devices().detach_all();
    EXPECT_EQ(bound->binding(), nullptr);
    EXPECT_EQ(com_object.refs, 0);
    bound->release(); // the last reference
}

TEST(modem_setters, event_without_sinks_counts_while_alive) {
    fake_node node('6');
    node::device_list::create_devices(node);
    node.device<object>(3).set_ebn0(7);
    EXPECT_TRUE(wait_for_drained(60'000));
    EXPECT_EQ(outstanding_events(), 0);
}

namespace {

template <class R, class T>
void put_value(R& record, field_id field, T value) {
    std::memcpy(field_bytes(record, field), &value, sizeof value);
}

} // namespace

TEST(read_records, values_go_through_the_setters_then_the_record_is_merged) {
    fake_node node('4');
    node::device_list::create_devices(node);
    auto& modulator = node.device<device::modem::modulator::object>(1);
    auto& demodulator = node.device<object>(2);
    recording_sink sink;
    modulator.advise(&sink);
    demodulator.advise(&sink);

    // Values count whatever their presence bits; the scrambler is present and merged.
    QX410L::modulator read;
    put_value(read, modulator_field::frequency, std::uint64_t{0x1'4000'0000});
    put_value(read, modulator_field::power, std::int16_t{-25});
    put_value(read, modulator_field::enable, std::uint8_t{2});
    put_value(read, modulator_field::bit_rate, std::uint32_t{512000});
    put_value(read, modulator_field::modulation, std::uint8_t{1});
    put_value(read, modulator_field::fec_rate, std::uint8_t{4});
    put_value(read, modulator_field::fec_type, std::uint8_t{6});
    const field_id scrambler{device_section::data, 4};
    put_value(read, scrambler, std::uint8_t{2});
    set_present(read, scrambler, true);
    device::modem::apply_read(read, modulator);
    EXPECT_EQ(sink.delivered(), sorted({{"frequency", 0x1'4000'0000},
                                        {"power", -25},
                                        {"enabled", 1},
                                        {"bit_rate", 512000},
                                        {"modulation", 1},
                                        {"fec_rate", 4},
                                        {"fec_type", 6}}));
    const auto& stored = std::get<QX410L::modulator>(*modulator.record());
    EXPECT_TRUE(is_present(stored, scrambler));
    EXPECT_EQ(*field_bytes(stored, scrambler), 2);
    EXPECT_EQ(stored.bytes[51], 4);
    device::modem::apply_read(read, modulator);
    EXPECT_EQ(sink.delivered(), events{});

    // A first lock state of 0 is announced.
    QX410L::demodulator heard;
    put_value(heard, demodulator_field::ebn0, std::uint8_t{12});
    device::modem::apply_read(heard, demodulator);
    EXPECT_EQ(sink.delivered(), sorted({{"frequency", 0},
                                        {"bit_rate", 0},
                                        {"modulation", 0},
                                        {"fec_rate", 0},
                                        {"fec_type", 0},
                                        {"ebn0", 12},
                                        {"locked", 0}}));
    EXPECT_TRUE(demodulator.has_locked());
    modulator.unadvise(&sink);
    demodulator.unadvise(&sink);
}

TEST(read_records, a_record_of_another_unit_type_is_refused_unmerged) {
    fake_node node('5');
    node::device_list::create_devices(node);
    auto& demodulator = node.device<object>(2);
    QX410L::demodulator read;
    const field_id scrambler{device_section::data, 4};
    set_present(read, scrambler, true);
    EXPECT_EQ(error_code([&] { device::modem::apply_read(read, demodulator); }), _error::bad_device_type);
    EXPECT_FALSE(is_present(std::get<QX410I::demodulator>(*demodulator.record()), scrambler));

    fake_node qx402('8');
    node::device_list::create_devices(qx402);
    QX404I::demodulator other;
    EXPECT_EQ(error_code([&] { device::modem::apply_read(other, qx402.device<object>(1)); }),
              _error::bad_device_type);
    QX404L::demodulator own;
    set_present(own, scrambler, true);
    device::modem::apply_read(own, qx402.device<object>(1));
    EXPECT_TRUE(is_present(std::get<QX404L::demodulator>(*qx402.device<object>(1).record()), scrambler));
    EXPECT_TRUE(wait_for_drained(60'000));
}
