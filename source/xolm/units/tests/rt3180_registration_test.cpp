// The registration exchange's request byte for byte and its reply read from hand-written blocks: the MAC
// binding only for a 6-byte block, the name cut of its blanks and NULs, the malformed replies.
#include <xolm/units/rt3180_registration.h>

#include <xolm/unit/errors.h>

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pel::rt3180;
using bytes = std::vector<std::uint8_t>;

class registration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }
};

bytes request_of(const registration_settings& settings) {
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    write_registration_request(request, settings);
    return bytes(request.begin, request.end);
}

TEST_F(registration, the_request_carries_its_blocks_in_order_and_block_16_only_when_acknowledging) {
    registration_settings settings;
    settings.heartbeat_interval_ms = 2999;
    settings.auto_home_timeout_ms = 60999;
    settings.unlock_alarm_mask = true;
    const bytes tail{0x1C, 0x00, 0x00,                         // 28 MAC
                     0x1B, 0x00, 0x01, 0x0B,                   // 27 heartbeat, 250 ms units
                     0x1F, 0x00, 0x04, 0x00, 0x00, 0x00, 0x3C, // 31 auto-home seconds
                     0x14, 0x00, 0x02, 0x00, 0x0F,             // 20 unlock alarm masked
                     0x0B, 0x00, 0x00};                        // 11 identity
    bytes expected{0x00, 'C', 0x05};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(request_of(settings), expected);

    settings.acknowledge = true;
    expected = {0x00, 'C', 0x06, 0x10, 0x00, 0x00};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(request_of(settings), expected);

    settings = {};
    EXPECT_EQ(request_of(settings),
              (bytes{0x00, 'C', 0x05, 0x1C, 0x00, 0x00, 0x1B, 0x00, 0x01, 0x0A, 0x1F, 0x00, 0x04,
                     0,    0,   0,    0,    0x14, 0x00, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x00}));
}

// Records what the reply hands on.
struct recorder : registration_reply_handler {
    void mac_address(std::span<const std::uint8_t, 6> mac) override {
        this->mac = bytes(mac.begin(), mac.end());
    }
    void heartbeat_set() override { heartbeat = true; }
    std::optional<bytes> mac;
    bool heartbeat = false;
};

bytes block(bytes payload) {
    bytes out{static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bytes name_block(std::string name, std::size_t size = 28) {
    bytes payload(size, 0);
    std::copy(name.begin(), name.end(), payload.begin());
    if (size >= 28)
        payload[24] = 0x3A;
    return payload;
}

bytes reply(std::uint8_t count, std::vector<bytes> blocks, std::uint8_t reserved = 0x00,
            std::uint8_t letter = 'D') {
    bytes out{reserved, letter, count};
    for (const bytes& b : blocks) {
        const bytes framed = block(b);
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

std::string message_of(const error& e) {
    WCHAR text[256] = {};
    e.describe(text, 256);
    const std::u16string wide(text);
    return std::string(wide.begin(), wide.end());
}

TEST_F(registration, the_reply_binds_the_mac_and_names_the_unit_or_fails_where_it_breaks) {
    const bytes mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const struct {
        const char* name;
        bool acknowledge;
        bytes reply;
        std::optional<bytes> mac;
        bool heartbeat;
        std::string outcome;
    } cases[] = {
        {"plain", false, reply(5, {mac, {}, {}, {}, name_block("west gate   ")}), mac, true, "west gate"},
        {"acknowledged", true, reply(6, {{}, mac, {}, {}, {}, name_block("ABC")}), mac, true, "ABC"},
        {"MAC of 5 bytes", false, reply(5, {{1, 2, 3, 4, 5}, {}, {}, {}, name_block("x")}), std::nullopt,
         true, "x"},
        {"name block of 27 bytes", false, reply(5, {mac, {}, {}, {}, name_block("x", 27)}), mac, true,
         "buffer overflow"},
        {"count used up", false, reply(4, {mac, {}, {}, {}, name_block("x")}), mac, true,
         "unexpected response count processing registration"},
        {"block past the end", false, bytes{0x00, 'D', 0x05, 0x00, 0x07, 1, 2, 3}, std::nullopt, false,
         "buffer overflow"},
        {"reserved byte", false, reply(5, {mac}, 0x01), std::nullopt, false, "unexpected reserved data"},
        {"letter", false, reply(5, {mac}, 0x00, 'A'), std::nullopt, false, "unexpected response type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder handler;
        std::string outcome;
        try {
            const std::u16string name = read_registration_reply(c.reply, c.acknowledge, handler);
            outcome = std::string(name.begin(), name.end());
        } catch (const error& e) {
            outcome = message_of(e);
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(handler.mac, c.mac);
        EXPECT_EQ(handler.heartbeat, c.heartbeat);
    }
}

TEST(reported_name, trailing_blanks_and_nuls_are_cut) {
    const struct {
        std::string bytes;
        std::u16string name;
    } cases[] = {
        {std::string(24, ' '), u""},
        {std::string("ABC") + std::string(21, '\0'), u"ABC"},
        {std::string("A B \0 \0", 7) + std::string(17, ' '), u"A B"},
        {std::string("Z\xC3\xBCrich") + std::string(17, '\0'), u"Z\u00FCrich"},
        {std::string(24, 'n'), std::u16string(24, u'n')},
    };
    for (const auto& c : cases) {
        std::uint8_t raw[24];
        std::copy(c.bytes.begin(), c.bytes.end(), raw);
        EXPECT_EQ(reported_name(std::span<const std::uint8_t, 24>(raw)), c.name) << c.bytes;
    }
}

} // namespace
