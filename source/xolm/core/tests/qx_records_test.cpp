// The QX parameter sets: every named record written byte for byte against hand-written groups, the rules,
// names and sizes refused, each reply group decoded into the full set with its presence bits, and the
// writes and reads against simulated QX units.
#include <xolm/core/qx_records.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/settings.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace tarnwick::parameters;
using bytes = std::vector<std::uint8_t>;
using place = std::pair<std::size_t, std::uint8_t>;
using xolm_test::message_of;

std::string hex(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// size zero bytes, with the given bytes set.
bytes filled(std::size_t size, std::initializer_list<place> at) {
    bytes out(size, 0);
    for (const auto& [index, value] : at)
        out.at(index) = value;
    return out;
}

// A command-8 block: address byte, group id, then length bytes of group data.
bytes block(std::uint8_t address, std::uint8_t group, std::size_t length, std::initializer_list<place> at) {
    const bytes data = filled(length, at);
    bytes out{8, static_cast<std::uint8_t>((length + 2) >> 8), static_cast<std::uint8_t>(length + 2), address,
              group};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A 'C' datagram of the blocks, in hex.
std::string request(std::initializer_list<bytes> blocks) {
    bytes out{0x00, 'C', static_cast<std::uint8_t>(blocks.size())};
    for (const bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return hex(out);
}

using encoder = void (*)(tarnwick::mcm::datagram&, std::u16string_view, std::size_t, std::uint8_t, const void*);

class qx_writes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    // The request in hex, or the message of the error thrown.
    static std::string encoded(encoder encode, std::u16string_view name, std::size_t size, std::uint8_t address,
                               const bytes& record) {
        tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
        try {
            encode(out, name, size, address, record.data());
        } catch (const error& e) {
            return message_of(e);
        }
        return hex(out.bytes());
    }
};

const std::string store_load_message = "The parameters 'Configuration Store Location' & 'Configuration Load "
                                       "Location' must be valid";
const std::string events_message =
    "The parameters 'Clear Events Log' & 'Re-Initialize Unread Pointer' must be valid";
const std::string statistics_message = "The parameters 'Clear Statistics Log', 'Re-Initialize Unread Pointer' "
                                       "& 'Statistics Sample Interval' must be valid";
const std::string modulator_mask_message = "The parameters 'Tx FIFO Alarm Mask', 'Tx G.703 Alarm Mask', 'Tx AIS "
                                           "Alarm Mask' & 'BUC Alarm Mask' must be valid";
const std::string demodulator_mask_message =
    "The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'Rx AIS Alarm Mask', 'Rx Buffer Alarm Mask', "
    "'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' must be valid";
const std::string qx404_mask_message =
    "The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' must "
    "be valid";
const std::string size_message = "unexpected structure size used... (needs a better description)";
const std::string name_message = "invalid data error";
const std::string empty_request = "004300";

struct write_case {
    const char* what;
    encoder encode;
    std::u16string_view name;
    std::size_t size;
    std::uint8_t address;
    bytes record;
    std::string expected;
};

TEST_F(qx_writes, every_named_record_writes_its_groups_byte_for_byte) {
    const write_case cases[] = {
        // The unit groups of the QX410L.
        {"status without the circuit id", QX410L::encode, u"QX410L::unit::unit_status", 68, 1,
         filled(68, {{0, 0x08}, {17, 9}}), empty_request},
        {"status with the circuit id", QX410L::encode, u"QX410L::unit::unit_status", 68, 1,
         filled(68, {{0, 0x28}, {17, 9}, {30, 'A'}, {54, 'Z'}}),
         request({block(1, 0, 63, {{0, 0x04}, {6, 'A'}, {30, 'Z'}})})},
        {"interface, values masked", QX410L::encode, u"QX410L::unit::unit_interface", 7, 1,
         filled(7, {{0, 0x1F}, {1, 0x1A}, {2, 0x0D}, {3, 0x03}, {4, 0x34}, {5, 0x12}, {6, 0x0F}}),
         request({block(1, 193, 14, {{0, 0x1F}, {2, 0x7A}, {3, 0x0D}, {7, 0x12}, {8, 0x34}})})},
        {"interface, the address alone", QX410L::encode, u"QX410L::unit::unit_interface", 7, 1,
         filled(7, {{0, 0x08}, {1, 0x0F}, {4, 0x34}, {5, 0x12}}),
         request({block(1, 193, 14, {{0, 0x10}, {7, 0x12}, {8, 0x34}})})},
        {"remote control", QX410L::encode, u"QX410L::unit::unit_rc_configuration", 8, 1,
         filled(8, {{0, 0x3F}, {1, 1}, {2, 1}, {3, 0x02}, {4, 0x01}, {5, 1}, {6, 0x0D}, {7, 0x07}}),
         request({block(1, 4, 11, {{0, 0x3F}, {2, 0xF7}, {6, 0x01}, {7, 0x02}})})},
        {"remote control, the format alone", QX410L::encode, u"QX410L::unit::unit_rc_configuration", 8, 1,
         filled(8, {{0, 0x20}, {1, 1}, {7, 0x02}}), request({block(1, 4, 11, {{0, 0x10}, {2, 0x40}})})},
        {"test mode", QX410L::encode, u"QX410L::unit::unit_test_mode", 2, 1, filled(2, {{0, 1}, {1, 0x0E}}),
         request({block(1, 9, 10, {{0, 0x01}, {2, 0x06}})})},
        {"test mode absent", QX410L::encode, u"QX410L::unit::unit_test_mode", 2, 1, filled(2, {{1, 3}}),
         empty_request},
        {"store and load", QX410L::encode, u"QX410L::unit::unit_store_load", 3, 1,
         filled(3, {{0, 3}, {1, 4}, {2, 5}}), request({block(1, 1, 12, {{4, 4}, {5, 5}})})},
        {"store without load", QX410L::encode, u"QX410L::unit::unit_store_load", 3, 1,
         filled(3, {{0, 1}, {1, 4}}), store_load_message},
        {"load without store", QX410L::encode, u"QX410L::unit::unit_store_load", 3, 1,
         filled(3, {{0, 2}, {2, 4}}), store_load_message},
        {"events log cleared", QX410L::encode, u"QX410L::unit::unit_events_log", 20, 1,
         filled(20, {{0, 0x0C}, {18, 1}, {19, 1}}), request({block(1, 11, 18, {{1, 0x06}})})},
        {"events log cleared only", QX410L::encode, u"QX410L::unit::unit_events_log", 20, 1,
         filled(20, {{0, 0x04}, {18, 1}}), events_message},
        {"events log unread flag and item only", QX410L::encode, u"QX410L::unit::unit_events_log", 20, 1,
         filled(20, {{0, 0x03}, {1, 1}, {2, 7}}), empty_request},
        {"statistics log", QX410L::encode, u"QX410L::unit::unit_statistics_log", 23, 1,
         filled(23, {{0, 0x83}, {1, 0x01}, {2, 1}, {3, 30}, {21, 1}, {22, 1}}),
         request({block(1, 10, 20, {{1, 0x06}, {2, 30}})})},
        {"statistics log without interval", QX410L::encode, u"QX410L::unit::unit_statistics_log", 23, 1,
         filled(23, {{0, 0x80}, {1, 0x01}, {21, 1}, {22, 1}}), statistics_message},
        {"reference", QX410L::encode, u"QX410L::unit::unit_reference", 3, 1, filled(3, {{0, 3}, {1, 0x0F}, {2, 1}}),
         request({block(1, 5, 8, {{0, 0x03}, {2, 0x0F}})})},
        {"unit of interface and reference", QX410L::encode, u"QX410L::unit", 165, 1,
         filled(165, {{80, 0x01}, {81, 2}, {143, 0x02}, {145, 1}, {146, 0x07}, {147, 10}}),
         request({block(1, 193, 14, {{0, 0x01}, {2, 0x02}}), block(1, 5, 8, {{0, 0x02}, {2, 0x08}})})},
        {"unit with an incomplete store", QX410L::encode, u"QX410L::unit", 165, 1,
         filled(165, {{80, 0x01}, {97, 0x02}}), store_load_message},
        // The modulator of the QX410L.
        {"modulator masks, three present", QX410L::encode, u"QX410L::modulator::alarm", 5, 1,
         filled(5, {{0, 0x07}}), modulator_mask_message},
        {"modulator masks, AIS masked", QX410L::encode, u"QX410L::modulator::alarm", 5, 1,
         filled(5, {{0, 0x0F}, {1, 1}}), request({block(1, 64, 14, {{0, 0x02}, {2, 0x08}})})},
        {"modulator masks, all masked", QX410L::encode, u"QX410L::modulator::alarm", 5, 1,
         filled(5, {{0, 0x0F}, {1, 1}, {2, 1}, {3, 1}, {4, 3}}),
         request({block(1, 64, 14, {{0, 0x02}, {2, 0x1E}})})},
        {"modulator frequency alone, 48 bits", QX410L::encode, u"QX410L::modulator::radio", 20, 1,
         filled(20, {{0, 0x02}, {3, 0x88}, {4, 0x77}, {5, 0x66}, {6, 0x55}, {7, 0x44}, {8, 0x33}, {9, 0x22}, {10, 0x11}}),
         request({block(1, 65, 22, {{0, 0x01}, {6, 0x33}, {7, 0x44}, {8, 0x55}, {9, 0x66}, {10, 0x77}, {11, 0x88}})})},
        {"modulator IF, every field", QX410L::encode, u"QX410L::modulator::radio", 20, 1,
         filled(20, {{0, 0xFF}, {1, 0x03}, {2, 0x07}, {3, 0x01}, {11, 1}, {12, 0xF6}, {13, 0xFF}, {14, 1},
                     {15, 1}, {16, 1}, {17, 0x0C}, {18, 0x05}, {19, 0x06}}),
         request({block(1, 65, 22,
                        {{0, 0x37}, {1, 0x1F}, {2, 0xA3}, {4, 0xE0}, {11, 0x01}, {12, 0xFF}, {13, 0xF6},
                         {14, 0x0C}, {15, 0x05}})})},
        {"modulator data, every field masked", QX410L::encode, u"QX410L::modulator::data", 11, 1,
         filled(11, {{0, 0x7F}, {1, 0x80}, {2, 0x96}, {3, 0x98}, {5, 0x0D}, {6, 0x0E}, {7, 0x17}, {8, 0x06},
                     {9, 0x05}, {10, 1}}),
         request({block(1, 66, 16, {{0, 0x7F}, {2, 0xC5}, {3, 0x67}, {4, 0x01}, {7, 0x98}, {8, 0x96}, {9, 0x80}})})},
        {"BUC temperature alone", QX410L::encode, u"QX410L::modulator::buc", 27, 1,
         filled(27, {{1, 0x08}, {18, 40}}), empty_request},
        {"BUC, every writable field", QX410L::encode, u"QX410L::modulator::buc", 27, 1,
         filled(27, {{0, 0xFF}, {1, 0x7F}, {2, 0x34}, {3, 0x01}, {4, 0x03}, {5, 0x02}, {6, 0x05}, {7, 0x04},
                     {8, 0x07}, {9, 0x06}, {10, 0x09}, {11, 0x08}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 3},
                     {17, 9}, {18, 9}}),
         request({block(1, 71, 31,
                        {{0, 0xFF}, {1, 0x03}, {2, 0x1F}, {6, 0x34}, {7, 0x02}, {8, 0x03}, {9, 0x04}, {10, 0x05},
                         {11, 0x06}, {12, 0x07}, {13, 0x08}, {14, 0x09}})})},
        {"modulator of the data group alone", QX410L::encode, u"QX410L::modulator", 83, 1,
         filled(83, {{44, 0x01}, {45, 0x40}, {46, 0x1F}}), request({block(1, 66, 16, {{0, 0x01}, {8, 0x1F}, {9, 0x40}})})},
        // The demodulator of the QX410L.
        {"demodulator masks, all masked", QX410L::encode, u"QX410L::demodulator::alarm", 7, 1,
         filled(7, {{0, 0x3F}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}),
         request({block(1, 128, 21, {{0, 0x02}, {2, 0x7E}})})},
        {"demodulator masks, five present", QX410L::encode, u"QX410L::demodulator::alarm", 7, 1,
         filled(7, {{0, 0x1F}}), demodulator_mask_message},
        {"demodulator IF", QX410L::encode, u"QX410L::demodulator::radio", 15, 1,
         filled(15, {{0, 0x0F}, {1, 0x06}, {2, 0x05}, {3, 0x04}, {4, 0x03}, {5, 0x02}, {6, 0x01}, {7, 0xAA},
                     {9, 1}, {10, 0x03}, {11, 0x02}, {12, 0x01}, {14, 7}}),
         request({block(1, 129, 23,
                        {{0, 0x17}, {2, 0x08}, {6, 0x01}, {7, 0x02}, {8, 0x03}, {9, 0x04}, {10, 0x05}, {11, 0x06},
                         {13, 0x01}, {14, 0x02}, {15, 0x03}, {16, 7}})})},
        {"demodulator data, every field", QX410L::encode, u"QX410L::demodulator::data", 14, 1,
         filled(14, {{0, 0xFF}, {1, 0x01}, {2, 0x00}, {3, 0x04}, {6, 2}, {7, 3}, {8, 4}, {9, 1}, {10, 3},
                     {11, 0x10}, {12, 1}, {13, 1}}),
         request({block(1, 130, 17, {{0, 0xFF}, {1, 0x01}, {2, 0x62}, {3, 0xD4}, {4, 0x01}, {8, 0x04}, {10, 0x10}})})},
        {"LNB", QX410L::encode, u"QX410L::demodulator::lnb", 9, 1,
         filled(9, {{0, 0x1F}, {1, 0x07}, {2, 1}, {3, 0x02}, {4, 0x01}, {5, 0x04}, {6, 0x03}, {7, 0x06}, {8, 0x05}}),
         request({block(1, 135, 18, {{0, 0x1F}, {2, 0x07}, {6, 0x01}, {7, 0x02}, {8, 0x03}, {9, 0x04}, {10, 0x05},
                                     {11, 0x06}})})},
        {"demodulator of masks and LNB", QX410L::encode, u"QX410L::demodulator", 71, 1,
         filled(71, {{25, 0x3F}, {61, 0x02}, {63, 1}}),
         request({block(1, 128, 21, {{0, 0x02}}), block(1, 135, 18, {{0, 0x02}, {2, 0x04}})})},
        {"full set, one group of each record", QX410L::encode, u"QX410L", 320, 1,
         filled(320, {{143, 0x01}, {144, 2}, {209, 0x08}, {216, 5}, {309, 0x01}, {310, 2}}),
         request({block(1, 5, 8, {{0, 0x01}, {2, 0x02}}), block(1, 66, 16, {{0, 0x08}, {3, 0x05}}),
                  block(1, 135, 18, {{0, 0x01}, {2, 0x02}})})},
        {"full set with an incomplete demodulator mask", QX410L::encode, u"QX410L", 320, 1,
         filled(320, {{143, 0x01}, {273, 0x01}}), demodulator_mask_message},
        // Names and sizes.
        {"wrong size", QX410L::encode, u"QX410L::unit::unit_interface", 8, 1, filled(8, {}), size_message},
        {"another model's name", QX410L::encode, u"QX404L::unit::ethernet", 17, 1, filled(17, {}), name_message},
        {"name of another case", QX410L::encode, u"qx410l::unit", 165, 1, filled(165, {}), name_message},
        {"name with a tail", QX410L::encode, u"QX410L::unit::", 165, 1, filled(165, {}), name_message},
        {"read-only group name", QX410L::encode, u"QX410L::unit::unit_alarms", 12, 1, filled(12, {}), name_message},
        // The QX410I.
        {"QX410I has no BUC", QX410I::encode, u"QX410I::modulator::buc", 27, 1, filled(27, {}), name_message},
        {"QX410I has no LNB", QX410I::encode, u"QX410I::demodulator::lnb", 9, 1, filled(9, {}), name_message},
        {"QX410I modulator", QX410I::encode, u"QX410I::modulator", 56, 1, filled(56, {{44, 0x02}, {49, 3}}),
         request({block(1, 66, 16, {{0, 0x02}, {2, 0x03}})})},
        {"QX410I modulator under the QX410L size", QX410I::encode, u"QX410I::modulator", 83, 1, filled(83, {}),
         size_message},
        {"QX410I full set", QX410I::encode, u"QX410I", 284, 1, filled(284, {{96 - 1, 0x01}, {96, 2}, {246, 0x3F}}),
         request({block(1, 9, 10, {{0, 0x01}, {2, 0x02}}), block(1, 128, 21, {{0, 0x02}})})},
        {"QX410I demodulator", QX410I::encode, u"QX410I::demodulator", 62, 1, filled(62, {{32, 0x08}, {46, 9}}),
         request({block(1, 129, 23, {{0, 0x04}, {16, 9}})})},
        // The QX404 and QX402.
        {"QX404 status with the circuit id", QX404L::encode, u"QX404L::unit::unit_status", 58, 0,
         filled(58, {{0, 0x08}, {27, 'C'}}), request({block(0, 0, 63, {{0, 0x04}, {6, 'C'}})})},
        {"QX404 statistics unread flag only", QX404L::encode, u"QX404L::unit::unit_statistics_log", 20, 0,
         filled(20, {{0, 0x01}, {1, 1}}), empty_request},
        {"QX404 statistics interval, no rule", QX404L::encode, u"QX404L::unit::unit_statistics_log", 20, 0,
         filled(20, {{0, 0x02}, {2, 15}}), request({block(0, 10, 20, {{2, 15}})})},
        {"QX404 Ethernet", QX404L::encode, u"QX404L::unit::ethernet", 17, 0,
         filled(17, {{0, 0x07}, {1, 0x01}, {4, 0x0A}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0x55}, {10, 0x44},
                     {11, 0x33}, {12, 0x22}, {13, 0x11}, {15, 0x99}}),
         request({block(0, 196, 24,
                        {{0, 0x07}, {4, 0x0A}, {7, 0x01}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {13, 0x11}, {14, 0x22},
                         {15, 0x33}, {16, 0x44}, {17, 0x55}})})},
        {"QX404 store without load", QX404L::encode, u"QX404L::unit::unit_store_load", 3, 0,
         filled(3, {{0, 0x01}}), store_load_message},
        {"QX404 unit", QX404L::encode, u"QX404L::unit", 132, 0,
         filled(132, {{70, 0x03}, {71, 1}, {72, 2}, {114, 0x02}, {119, 0xFF}}),
         request({block(0, 1, 12, {{4, 1}, {5, 2}}), block(0, 196, 24, {{0, 0x02}, {11, 0xFF}})})},
        {"QX404I masks, all masked, slot 3", QX404I::encode, u"QX404I::demodulator::alarm", 5, 3,
         filled(5, {{0, 0x0F}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}), request({block(3, 128, 21, {{0, 0x02}, {2, 0x66}})})},
        {"QX404I masks, three present", QX404I::encode, u"QX404I::demodulator::alarm", 5, 3, filled(5, {{0, 0x07}}),
         qx404_mask_message},
        {"QX404 demodulator data", QX404L::encode, u"QX404L::demodulator::data", 10, 2,
         filled(10, {{0, 0x3F}, {1, 0x01}, {5, 0x0F}, {6, 5}, {7, 0x13}, {8, 3}, {9, 1}}),
         request({block(2, 130, 17, {{0, 0x1F}, {1, 0x01}, {2, 0xA7}, {3, 0xB3}, {9, 0x01}})})},
        {"QX404 signal level alone", QX404L::encode, u"QX404L::demodulator::radio", 16, 2,
         filled(16, {{0, 0x10}, {15, 9}}), empty_request},
        {"QX404 full set", QX404L::encode, u"QX404L", 194, 0, filled(194, {{111, 0x01}, {112, 4}, {183, 0x10}, {190, 1}}),
         request({block(0, 5, 8, {{0, 0x01}, {2, 0x04}}), block(0, 135, 18, {{0, 0x10}, {10, 0x00}, {11, 0x01}})})},
        {"QX402L unit record", QX404L::encode, u"QX402L::unit", 132, 0, filled(132, {{111, 0x02}, {113, 1}}),
         request({block(0, 5, 8, {{0, 0x02}, {2, 0x08}})})},
        {"QX402I unit record", QX404I::encode, u"QX402I::unit", 132, 0, filled(132, {{111, 0x02}, {113, 1}}),
         request({block(0, 5, 8, {{0, 0x02}, {2, 0x08}})})},
        {"QX402L unit record to the QX404I", QX404I::encode, u"QX402L::unit", 132, 0, filled(132, {}), name_message},
        {"QX402 names only the unit record", QX404L::encode, u"QX402L::demodulator", 61, 0, filled(61, {}),
         name_message},
        {"QX404 has no interface", QX404L::encode, u"QX404L::unit::unit_interface", 7, 0, filled(7, {}),
         name_message},
        {"QX404 unit of the wrong size", QX404L::encode, u"QX404L::unit", 131, 0, filled(131, {}), size_message},
    };
    for (const write_case& c : cases)
        EXPECT_EQ(encoded(c.encode, c.name, c.size, c.address, c.record), c.expected) << c.what;
}

TEST_F(qx_writes, a_block_that_does_not_fit_overflows) {
    tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
    // One byte short of the test mode block.
    out.limit = out.begin + 3 + 5 + 9;
    const bytes record = filled(2, {{0, 1}, {1, 2}});
    EXPECT_THROW(QX410L::encode(out, u"QX410L::unit::unit_test_mode", 2, 1, record.data()),
                 tarnwick::mcm::buffer_overflow);
}

} // namespace
