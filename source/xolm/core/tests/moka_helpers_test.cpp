#include <xolm/core/moka_helpers.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

class recording_sink final : public tarnwick::moka_sink {
public:
    void gps_data(const GPS_DATA& p) override {
        calls.push_back("gps " + std::to_string(p.Latitude) + " " + std::to_string(p.Longitude) + " " +
                        std::to_string(p.Heading) + " " + std::to_string(p.Speed));
    }
    void status_changed(const MOKA_STATUS& s) override {
        calls.push_back("status " + std::to_string(s.Alarms));
    }
    void data_changed(const MOKA_DATA& d) override { calls.push_back("data " + std::to_string(d.NetworkId)); }
    void save() override { calls.push_back("save"); }

    std::vector<std::string> calls;
};

bytes report(std::initializer_list<bytes> items) {
    bytes out{0x00, 'I', 0x00, 0x80, 0x00, static_cast<std::uint8_t>(items.size())};
    for (const bytes& item : items)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

// Longitude 1, latitude 2, heading 3, speed -1.
const bytes position{66, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF};

TEST(moka_helpers_test, report_items_set_the_network_and_raise_a_changed_position_once) {
    tarnwick::moka_fields unit;
    unit.contact = true;
    unit.alarm_count = 2;
    recording_sink sink;
    EXPECT_TRUE(tarnwick::moka_report_items(unit, report({{0, 0}, {3, 2, 0x00, 0x07}, position}), sink));
    EXPECT_EQ(unit.network_id, 7u);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"gps 2 1 3 -1", "status 2"}));

    sink.calls.clear();
    EXPECT_FALSE(tarnwick::moka_report_items(unit, report({position, {9, 1, 0}}), sink));
    EXPECT_EQ(sink.calls, std::vector<std::string>{}) << "the same position again";
}

TEST(moka_helpers_test, cut_items_stop_the_walk) {
    const bytes short_network = report({{3, 1, 0x07}});
    const bytes short_position = report({{66, 12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}});
    bytes cut_item = report({{0, 0}, position});
    cut_item.pop_back();
    for (const bytes& datagram : {short_network, short_position, cut_item, bytes{0x00, 'I', 0x00}}) {
        tarnwick::moka_fields unit;
        recording_sink sink;
        EXPECT_THROW(tarnwick::moka_report_items(unit, datagram, sink), io::underflow);
        EXPECT_EQ(sink.calls, std::vector<std::string>{});
        EXPECT_EQ(unit.longitude, 0);
    }
}

TEST(moka_helpers_test, status_shows_minus_one_without_contact_or_for_a_negative_count) {
    const struct {
        bool contact;
        std::int32_t count;
        LONG alarms;
    } rows[] = {{true, 3, 3}, {true, 0, 0}, {false, 3, -1}, {true, -5, -1}};
    for (const auto& r : rows) {
        tarnwick::moka_fields unit;
        unit.contact = r.contact;
        unit.alarm_count = r.count;
        unit.latitude = 10;
        unit.speed = 4;
        const MOKA_STATUS status = tarnwick::moka_status(unit);
        EXPECT_EQ(status.Alarms, r.alarms);
        EXPECT_EQ(status.Latitude, 10);
        EXPECT_EQ(status.Speed, 4);
    }
}

TEST(moka_helpers_test, data_writes_keep_the_address) {
    tarnwick::moka_fields unit;
    unit.address = 0x0A010203;
    unit.name = u"old";
    recording_sink sink;
    char16_t name[] = u"north";
    EXPECT_THROW(tarnwick::moka_write_data({name, 5, 0x0A010204, 0xFFFFFF00}, unit, sink), generic_error);
    EXPECT_EQ(unit.name, u"old");
    EXPECT_EQ(sink.calls, std::vector<std::string>{});

    tarnwick::moka_write_data({name, 5, 0x0A010203, 0xFFFFFF00}, unit, sink);
    EXPECT_EQ(unit.name, u"north");
    EXPECT_EQ(unit.network_id, 5u);
    EXPECT_EQ(unit.subnet_mask, 0xFFFFFF00u);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"data 5", "save"}));
}

} // namespace
