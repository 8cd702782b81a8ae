/*
 * Checks the text helpers of the COM test client: hex to bytes and back, a stream filled from hex,
 * dotted addresses as numbers, and the runner of checked steps. In the tables std::nullopt marks a
 * text that must be refused, which keeps it apart from a valid empty result.
 */
#include <krx/testing/com_client.h>

#include <gtest/gtest.h>

namespace {

using krx::com::com_ptr;
using krx::testing::from_hex;
using krx::testing::to_hex;

TEST(ComClientKit, HexTextsAndTheirBytes) {
    struct row {
        const char* text;
        std::optional<std::vector<unsigned char>> bytes;
    };
    const row rows[] = {
        {"", std::vector<unsigned char>{}},
        {"00ff7a", std::vector<unsigned char>{0x00, 0xFF, 0x7A}},
        {"0A0b", std::vector<unsigned char>{0x0A, 0x0B}},
        {"abc", std::nullopt},  // odd length
        {"0g", std::nullopt},   // not a digit
        {"1 2 ", std::nullopt}, // blanks
        {"-1", std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(from_hex(r.text), r.bytes) << r.text;
    // Values with a leading zero digit and with the top bit set, where a lost digit or a sign
    // extension would show.
    const std::vector<unsigned char> all = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF};
    EXPECT_EQ(to_hex(all), "00017f80abff");
    EXPECT_EQ(from_hex(to_hex(all)), all);
}

TEST(ComClientKit, AStreamOfHexHoldsItsBytesFromTheStart) {
    com_ptr<IStream> stream;
    ASSERT_TRUE(krx::testing::stream_of_hex("0102fe", stream));
    // One byte more than the stream holds, so a count of 3 shows that it ends there.
    unsigned char read[4] = {};
    ULONG count = 0;
    ASSERT_EQ(stream->Read(read, sizeof read, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(to_hex(read, count), "0102fe");
    // What was read back is what a backup would have written: up to the position.
    std::vector<unsigned char> written;
    ASSERT_EQ(krx::testing::bytes_written(stream.get(), written), S_OK);
    EXPECT_EQ(to_hex(written), "0102fe");

    com_ptr<IStream> refused;
    EXPECT_FALSE(krx::testing::stream_of_hex("010", refused));
}

TEST(ComClientKit, DottedAddressesAndBack) {
    struct row {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const row rows[] = {
        {"0.0.0.0", 0u},
        {"127.0.0.2", 0x7F000002u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.231.0.1", 0x0AE70001u},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"0001.2.3.4", std::nullopt},
        {"", std::nullopt},
    };
    for (const row& r : rows) {
        EXPECT_EQ(krx::testing::address_of(r.text), r.address) << r.text;
        if (r.address) {
            EXPECT_EQ(krx::testing::dotted(*r.address), r.text);
        }
    }
}

// A failed check must leave the steps at once: the second increment is not reached, and the result
// is 1 instead of 0.
TEST(ComClientKit, RunStepsReportsTheFailedStep) {
    EXPECT_EQ(krx::testing::run_steps([] { krx::testing::check("first", S_OK); }), 0);
    int reached = 0;
    EXPECT_EQ(krx::testing::run_steps([&] {
                  krx::testing::check("first", S_OK);
                  ++reached;
                  krx::testing::check("second", E_FAIL);
                  ++reached;
              }),
              1);
    EXPECT_EQ(reached, 1);
}

} // namespace
