/*
 * Checks the helpers that need no scene: the 12-byte position value in both directions, made-up
 * positions, alarm colours, the hover text and the comma-separated server list. The tests are
 * largely tables in which a row is one case, with its input streamed into the failure message.
 * Server lists go from stored text through parse and choose back to stored text, so reading and
 * writing are tested against each other.
 */
#include "tarnglobe/network_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tarnglobe::server_list;

constexpr float pi = 3.14159265f;
float deg(float d) {
    return d * pi / 180.0f;
}

TEST(SitePosition, DecodesMicroDegreesInOrder) {
    struct row {
        std::int32_t lat, lon, heading;
        float want_lat, want_lon, want_heading; // degrees
    };
    // One micro-degree is about 1.7e-8 radians, far below the tolerance of 1e-6, so 359'999'999
    // may be compared with 360 degrees. That row also shows that such a heading is not folded back
    // to zero.
    const row rows[] = {
        {10'000'000, -20'000'000, 0, 10, -20, 0},
        {45'000'000, -90'000'000, 180'000'000, 45, -90, 180},
        {-90'000'000, 180'000'000, 359'999'999, -90, 180, 360},
        {0, 0, 0, 0, 0, 0},
        {1, -1, 0, 1e-6f, -1e-6f, 0},
    };
    for (const auto& r : rows) {
        const auto bytes = tarnglobe::encode_position(r.lat, r.lon, r.heading);
        const auto p = tarnglobe::decode_position(bytes.data(), bytes.size());
        ASSERT_TRUE(p) << r.lat;
        EXPECT_NEAR(p->latitude, deg(r.want_lat), 1e-6) << r.lat;
        EXPECT_NEAR(p->longitude, deg(r.want_lon), 1e-6) << r.lon;
        EXPECT_NEAR(p->heading, deg(r.want_heading), 1e-6) << r.heading;
    }
}

TEST(SitePosition, LittleEndianOnTheWire) {
    const auto bytes = tarnglobe::encode_position(0x01020304, -1, 0);
    // Latitude, longitude and heading take four bytes each, lowest byte first: 0x01020304 becomes
    // 4, 3, 2, 1, and -1 becomes four 0xFF bytes in two's complement.
    const std::vector<std::uint8_t> want{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);
}

TEST(SitePosition, OtherSizesAreNoPosition) {
    // As long as the largest size tried, so no call below claims more bytes than there are.
    const std::uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (std::size_t size : {0u, 4u, 8u, 11u, 13u, 16u})
        EXPECT_FALSE(tarnglobe::decode_position(buffer, size)) << size;
    // A null pointer is refused even with the right size.
    EXPECT_FALSE(tarnglobe::decode_position(nullptr, 12));
    EXPECT_TRUE(tarnglobe::decode_position(buffer, 12));
}

TEST(SitePosition, MadeUpPlaceStaysOnTheGlobe) {
    // The extremes of the 15-bit generator and a few between, drawn as latitude, longitude, heading.
    struct row {
        int lat, lon, heading;
    };
    const row rows[] = {
        {0, 0, 0}, {32767, 32767, 32767}, {16384, 8192, 100}, {32767, 0, 1}, {12345, 23456, 30000}};
    for (const auto& r : rows) {
        // Replays the row as the number source. A fourth draw would read past the array, and next
        // confirms that exactly three were taken.
        const int draws[] = {r.lat, r.lon, r.heading};
        int next = 0;
        const auto p = tarnglobe::random_position([&] { return draws[next++]; });
        EXPECT_EQ(next, 3);
        EXPECT_GE(p.latitude, -pi / 2 - 1e-6f) << r.lat;
        EXPECT_LE(p.latitude, pi / 2 + 1e-6f) << r.lat;
        EXPECT_GE(p.longitude, -pi - 1e-6f) << r.lon;
        EXPECT_LE(p.longitude, pi + 1e-6f) << r.lon;
        EXPECT_GE(p.heading, 0.0f);
        EXPECT_LT(p.heading, 2 * pi);
        // The first draw is the latitude: (v x 10986) mod 180,000,000 - 90,000,000 micro-degrees.
        const float want_lat =
            tarnglobe::micro_degrees_to_radians((r.lat * 10986) % 180'000'000 - 90'000'000);
        // For 32767 the product is 359,978,262, which still fits 32 bits; the remainder is
        // 179,978,262, and less 90,000,000 that leaves 89,978,262, just short of the north pole.
        EXPECT_FLOAT_EQ(p.latitude, want_lat);
    }
}

TEST(AlarmColour, ByCount) {
    using tarnglobe::colour;
    // The size of the count makes no difference: 1 and 1000000 are the same red, -1 and -50 the
    // same grey.
    const struct {
        long count;
        colour want;
    } rows[] = {
        {2, {1, 0, 0, 0}}, {1, {1, 0, 0, 0}},           {1000000, {1, 0, 0, 0}},
        {0, {0, 1, 0, 0}}, {-1, {0.5f, 0.5f, 0.5f, 0}}, {-50, {0.5f, 0.5f, 0.5f, 0}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tarnglobe::alarm_colour(r.count), r.want) << r.count;
}

TEST(HoverText, Coordinates) {
    // The bytes C2 B0 are the degree sign in UTF-8. The literals are split after them because a
    // hex escape takes in every hex digit that follows, and the minutes start with digits. Zero
    // counts as north and east, and a miss gives N/A whatever the angles.
    const struct {
        bool hit;
        float lat, lon; // degrees
        const char* want;
    } rows[] = {
        {true, 45, 0,
         "N45\xC2\xB0"
         "00'00\", E0\xC2\xB0"
         "00'00\""},
        {true, -33.5f, 151.25f,
         "S33\xC2\xB0"
         "30'00\", E151\xC2\xB0"
         "15'00\""},
        {true, 10, -20,
         "N10\xC2\xB0"
         "00'00\", W20\xC2\xB0"
         "00'00\""},
        {true, 0, -180,
         "N0\xC2\xB0"
         "00'00\", W180\xC2\xB0"
         "00'00\""},
        {false, 45, 0, "N/A"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tarnglobe::hover_coordinates(r.hit, deg(r.lat), deg(r.lon)), r.want)
            << r.lat << "," << r.lon;
}

TEST(HoverText, SecondsAreTruncated) {
    // Just below half a degree south: 0 degrees 29 minutes 59 seconds, never rounded up to 30'00.
    const std::string text = tarnglobe::hover_coordinates(true, deg(-0.4999f), 0);
    // 0.4999 degrees is 29.994 minutes, and 0.994 minutes is 59.64 seconds, cut to 59.
    EXPECT_EQ(text.substr(0, text.find(',')), "S0\xC2\xB0"
                                              "29'59\"");
}

TEST(ServerList, ReadsStoredValues) {
    // Empty entries vanish wherever the commas stand, so no stored value yields an empty name.
    const struct {
        const char* stored;
        std::vector<std::string> want;
    } rows[] = {
        {"", {}},
        {"alpha", {"alpha"}},
        {"alpha,beta,gamma", {"alpha", "beta", "gamma"}},
        {",,alpha,,beta,", {"alpha", "beta"}},
        {",", {}},
        {"a b, c", {"a b", " c"}}, // nothing trimmed
    };
    for (const auto& r : rows)
        EXPECT_EQ(server_list::parse(r.stored).names(), r.want) << r.stored;
}

TEST(ServerList, ReadIsBoundedByTheStoredLength) {
    // A value filling the whole buffer without a terminator: the read stops at its length.
    std::string stored(server_list::max_stored - 1, 'a');
    // The comma lands on the last character within max_stored, so reading any further would show
    // up as a second name.
    stored += ",tail-past-the-buffer";
    const auto list = server_list::parse(stored);
    ASSERT_EQ(list.names().size(), 1u);
    EXPECT_EQ(list.names()[0].size(), server_list::max_stored - 1);
}

TEST(ServerList, ChoicesMoveToTheFront) {
    const struct {
        const char* stored;
        const char* chosen;
        const char* want;
    } rows[] = {
        {"", "alpha", "alpha"},
        {"alpha,beta,gamma", "GAMMA", "GAMMA,alpha,beta"},
        {"alpha,beta,gamma", "alpha", "alpha,beta,gamma"},
        {"alpha,beta", "delta", "delta,alpha,beta"},
        {",,alpha,,beta,", "alpha", "alpha,beta"},
        {"alpha,Alpha", "ALPHA", "ALPHA,Alpha"}, // only the first equal entry goes
    };
    for (const auto& r : rows) {
        auto list = server_list::parse(r.stored);
        // The match ignores case and the new spelling replaces the old one: choosing GAMMA removes
        // gamma and puts GAMMA in front.
        list.choose(r.chosen);
        EXPECT_EQ(list.stored(), r.want) << r.stored << " <- " << r.chosen;
        EXPECT_EQ(list.first(), r.chosen);
        // What is stored reads back the same.
        EXPECT_EQ(server_list::parse(list.stored()).names(), list.names());
    }
}

TEST(ServerList, OverlongListDropsItsOldestNames) {
    server_list list;
    std::vector<std::string> chosen;
    // A name has 98 or 99 characters, so all 40 with their commas come to 3989. The test needs
    // max_stored to be smaller than that.
    for (int i = 0; i < 40; ++i) {
        chosen.push_back("server-" + std::to_string(i) + std::string(90, 'x'));
        list.choose(chosen.back());
    }
    const std::string stored = list.stored();
    EXPECT_LE(stored.size(), server_list::max_stored);
    const auto back = server_list::parse(stored).names();
    ASSERT_FALSE(back.empty());
    ASSERT_LT(back.size(), chosen.size());
    // The newest ones survive, in order, most recent first.
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], chosen[chosen.size() - 1 - i]);
}

TEST(ServerList, NamesTheDialogAccepts) {
    // The limit is 253 characters and an empty name passes. A comma is refused, as it would split
    // the name in two when the list is read back.
    const struct {
        std::string name;
        bool ok;
    } rows[] = {
        {"", true},
        {"hub", true},
        {std::string(253, 'h'), true},
        {std::string(254, 'h'), false},
        {std::string(4000, 'h'), false},
        {"a,b", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(server_list::acceptable(r.name), r.ok) << r.name.size();
}

} // namespace
