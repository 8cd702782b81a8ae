#include <xolm/core/switch_payloads.h>

#include "text_case.h"

#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/errors.h>

#include <win/error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;
using bytes = std::vector<std::uint8_t>;

const device_key qx_demod{{'4', 0x0A000001}, 203, 0x0105};
const device_key rt_demod{{':', 0x0A000002}, ':', 7};

// The bytes of the one record written, from its block id on (the record header is checked once).
class switch_payloads_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_pool.create()); }

    bytes datagram_of(const std::function<void(mcm::datagram_writer&)>& write) {
        mcm::datagram d(m_pool.acquire());
        mcm::datagram_writer w(d, mcm::multicast_request);
        write(w);
        w.finish();
        return {d.begin, d.end};
    }
    // The payload of the single block of the single record.
    bytes payload_of(const std::function<void(mcm::datagram_writer&)>& write) {
        const bytes all = datagram_of(write);
        // 00 '@' 01 | 01 address(4) length(2) blocks(1) | id length(2) payload
        constexpr std::size_t payload_at = 3 + 1 + 4 + 2 + 1 + 3;
        if (all.size() < payload_at)
            return {};
        return {all.begin() + payload_at, all.end()};
    }

    mcm::buffer_pool m_pool{10ms};
};

TEST_F(switch_payloads_test, tuning_record_is_addressed_and_framed) {
    switching::carrier_settings settings{.frequency = 0,
                                         .bit_rate = 0x00112233,
                                         .power = 0xFF38,
                                         .device_type = 200,
                                         .fec_rate = 3,
                                         .modulation = 1,
                                         .fec_type = 6};
    const bytes all = datagram_of([&](mcm::datagram_writer& w) {
        mcm::put_tuning_record(w, qx_demod,
                               {.first = 0x0A000009, .if_frequency = 70'000'000, .flag_40 = true}, settings);
    });
    EXPECT_EQ(all, (bytes{0x00, '@',  0x01,                   //
                          0x01, 0x0A, 0x00, 0x00, 0x01,       // one address
                          0x00, 0x18, 0x01,                   // length 24, one block
                          0x17, 0x00, 0x14,                   // command 23, 20 bytes
                          0x0A, 0x00, 0x00, 0x09,             // first value, big-endian
                          0x80, 0x1D, 0x2C, 0x04,             // IF 70 MHz, least significant first
                          0x33, 0x22, 0x11, 0x00, 0x38, 0xFF, // bit rate, power
                          0x05, 0x00, 0x48,                   // key byte, 0, flags 0x08 | 0x40
                          0x03, 0x01, 0x06}));                // rate, modulation, FEC type as they are
}

TEST_F(switch_payloads_test, tuning_codes_follow_the_target_family) {
    const struct {
        const char* what;
        device_key target;
        switching::carrier_settings settings;
        bool flag_40;
        bool flag_10;
        std::string tail; // flags and the three codes, or the error
    } cases[] = {
        {"no settings, RT3180", rt_demod, {}, false, false, "08 01 01 FF"},
        {"no settings, QX4XX", qx_demod, {}, false, false, "08 04 01 06"},
        {"QX4XX to RT3180",
         rt_demod,
         {.device_type = 201, .fec_rate = 0, .modulation = 3, .fec_type = 6},
         true,
         true,
         "58 07 03 02"},
        {"RT3180 to QX4XX",
         qx_demod,
         {.device_type = ':', .fec_rate = 4, .modulation = 2, .fec_type = 2},
         false,
         true,
         "18 03 02 06"},
        {"bad QX4XX rate",
         rt_demod,
         {.device_type = 200, .fec_rate = 9, .modulation = 1, .fec_type = 1},
         false,
         false,
         "invalid QX4XX fec-rate"},
        {"8-QAM",
         rt_demod,
         {.device_type = 200, .fec_rate = 2, .modulation = 5, .fec_type = 1},
         false,
         false,
         "cannot map QX4XX modulation to RT3180A"},
        {"unknown target", {{'4', 1}, 100, 1}, {}, false, false, "unknown device type"},
    };
    for (const auto& c : cases) {
        std::string tail;
        try {
            const bytes payload = payload_of([&](mcm::datagram_writer& w) {
                mcm::put_tuning_record(w, c.target, {.flag_40 = c.flag_40, .flag_10 = c.flag_10}, c.settings);
            });
            ASSERT_EQ(payload.size(), 20u) << c.what;
            char hex[16];
            for (std::size_t i = 16; i < 20; ++i) {
                std::snprintf(hex, sizeof hex, i == 16 ? "%02X" : " %02X", payload[i]);
                tail += hex;
            }
        } catch (const error& e) {
            tail = xolm_test::message_of(e);
        }
        EXPECT_EQ(tail, c.tail) << c.what;
    }
}

TEST_F(switch_payloads_test, short_tuning_and_command22) {
    EXPECT_EQ(payload_of([](mcm::datagram_writer& w) { mcm::put_tuning_clear_record(w, qx_demod, true); }),
              (bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0x40, 0, 0, 0}));
    EXPECT_EQ(payload_of([](mcm::datagram_writer& w) { mcm::put_tuning_clear_record(w, qx_demod, false); }),
              (bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0}));
    EXPECT_EQ(
        payload_of([](mcm::datagram_writer& w) { mcm::put_command22_record(w, qx_demod, 0x0A000009, 1); }),
        (bytes{0x05, 0x01, 0x0A, 0x00, 0x00, 0x09, 0x01, 0x01}));
    EXPECT_EQ(
        datagram_of([](mcm::datagram_writer& w) { mcm::put_byte_record(w, 0xC0A80001, 0x7E); }),
        (bytes{0x00, '@', 0x01, 0x01, 0xC0, 0xA8, 0x00, 0x01, 0x00, 0x05, 0x01, 0x09, 0x00, 0x01, 0x7E}));
}

TEST_F(switch_payloads_test, command21_entries) {
    const bytes payload = payload_of([](mcm::datagram_writer& w) {
        mcm::record_writer r(w, 0x0A000001);
        mcm::block_writer b(r, mcm::pair_command);
        std::uint8_t* count = b.reserve(1);
        *count = 0;
        mcm::write_pair_entry(b, 1, 0x05, 0x01020304, 0x0A0B0C0D);
        ++*count;
        mcm::write_rule_entry(b, 0x05, 0x11223344, 0x55667788);
        ++*count;
    });
    const bytes expected{0x02,                                                       //
                         0x01, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, // pair entry
                         0x02, 0x05, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                         0,    0,    0,    0,    0,    0,    0,    0x03, 0,    0x11, 0x22, 0x33, 0x44,
                         0,    0,    0,    0,    0x55, 0x66, 0x77, 0x88, 0,    0,    0,    0}; // rule entry
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(payload.size(), 1u + 10u + 38u);
}

TEST_F(switch_payloads_test, command19_and_dotted_addresses) {
    EXPECT_EQ(datagram_of([](mcm::datagram_writer& w) {
                  mcm::block_writer b(w, 19);
                  mcm::write_u32_payload(b, 0x01020304);
              }),
              (bytes{0x00, '@', 0x01, 0x13, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}));
    WCHAR text[32];
    std::fill(std::begin(text), std::end(text), u'#');
    format_address(text, 0x0A010203);
    EXPECT_EQ(std::u16string(text), u"10.1.2.3");
    format_address(text, 0xFFFFFFFF);
    EXPECT_EQ(std::u16string(text), u"255.255.255.255");
}

TEST(switch_status_test, statuses_convert_to_hresults) {
    const struct {
        std::uint32_t status;
        HRESULT hr;
    } cases[] = {
        {0, static_cast<HRESULT>(0x80041000)},
        {1, static_cast<HRESULT>(0x80041001)},
        {2, S_OK},
        {3, static_cast<HRESULT>(0x80041002)},
        {4, static_cast<HRESULT>(0x80041003)},
        {5, E_UNEXPECTED},
        {0xFFFFFFFF, E_UNEXPECTED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(switching::status_to_hresult(c.status), c.hr) << c.status;
}

TEST_F(switch_payloads_test, a_block_past_the_room_is_refused) {
    mcm::buffer_pool small(10ms);
    ASSERT_TRUE(small.create(8 + 3 + 8 + 3 + 19, 1)); // one byte short of a tuning record
    mcm::datagram d(small.acquire());
    mcm::datagram_writer w(d, mcm::multicast_request);
    EXPECT_THROW(mcm::put_tuning_clear_record(w, qx_demod, false), mcm::buffer_overflow);
}

} // namespace
