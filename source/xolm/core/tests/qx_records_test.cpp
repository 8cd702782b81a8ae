// The QX parameter sets: every named record written byte for byte against hand-written groups, the rules,
// names and sizes refused, each reply group decoded into the full set with its presence bits, and the
// writes and reads against simulated QX units.
#include <xolm/core/qx_records.h>

#include <xolm/core/qx_codec.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/settings.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace tarnwick::parameters;
using bytes = std::vector<std::uint8_t>;
using place = std::pair<std::size_t, std::uint8_t>;
using xolm_test::message_of;

// Each byte gives two lowercase digits, high half first, so 0x4C becomes "4c". Requests and record
// ranges are compared as these strings, so a mismatch prints both byte sequences in readable form.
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
    // Every position not listed stays zero, so the rows below name just the bytes that matter, and
    // the comparisons also prove that the rest of a group is zero.
    bytes out(size, 0);
    // at() checks the index, so an offset beyond the size throws std::out_of_range instead of
    // writing outside the vector. If a position is listed twice, the later value wins.
    for (const auto& [index, value] : at)
        out.at(index) = value;
    return out;
}

// A command-8 block: address byte, group id, then length bytes of group data.
bytes block(std::uint8_t address, std::uint8_t group, std::size_t length, std::initializer_list<place> at) {
    // The length field is two bytes, high byte first, and counts the address and group bytes along
    // with the data. For 63 data bytes it holds 65, so the block starts 08 00 41 and takes 5 + 63
    // = 68 bytes in all.
    const bytes data = filled(length, at);
    bytes out{8, static_cast<std::uint8_t>((length + 2) >> 8), static_cast<std::uint8_t>(length + 2), address,
              group};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A 'C' datagram of the blocks, in hex.
std::string request(std::initializer_list<bytes> blocks) {
    // The header is three bytes: 00, 'C' (0x43) and the number of blocks, which has one byte to
    // fit in. Without blocks the result is 00 43 00, the same text as empty_request.
    bytes out{0x00, 'C', static_cast<std::uint8_t>(blocks.size())};
    for (const bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return hex(out);
}

using encoder = void (*)(tarnwick::mcm::datagram&, std::u16string_view, std::size_t, std::uint8_t,
                         const void*);

// Datagrams take their buffers from a process-wide pool, so the pool is initialised before the
// first test of a suite and released after the last. qx_unit_queries inherits both functions, so
// its suite gets the same bracket around its own tests.
class qx_writes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    // The request in hex, or the message of the error thrown.
    static std::string encoded(encoder encode, std::u16string_view name, std::size_t size,
                               std::uint8_t address, const bytes& record) {
        // Each call acquires a fresh buffer, so no bytes from an earlier case can show up in this
        // result. The datagram is created outside the try block: a failure to get a buffer is not
        // turned into a message but ends the test.
        tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
        try {
            encode(out, name, size, address, record.data());
        } catch (const error& e) {
            // A refused record yields the message alone, and blocks already placed in the datagram
            // are dropped with it. The "unit with an incomplete store" row relies on this: its
            // interface group is valid, yet the expected text is just the store and load message.
            return message_of(e);
        }
        return hex(out.bytes());
    }
};

// Both presence bits are needed. In the three-byte store and load record, flags 0x01 or 0x02 alone
// give this message, while 0x03 writes the block. With neither bit set, as in the rows for whole
// unit records, the group is left out without an error.
const std::string store_load_message = "The parameters 'Configuration Store Location' & 'Configuration Load "
                                       "Location' must be valid";
// Both action bits must be present: flags 0x04 are refused and 0x0C accepted. Flags 0x03, the
// unread flag and the item, do not bring the rule into play and give an empty request.
const std::string events_message =
    "The parameters 'Clear Events Log' & 'Re-Initialize Unread Pointer' must be valid";
// Three fields go together here, and their presence bits span two flag bytes: 0x02 and 0x80 in the
// first, 0x01 in the second. Flags 80 01 lack the interval and are refused, 83 01 pass. The QX404
// has no such rule and writes the interval alone.
const std::string statistics_message =
    "The parameters 'Clear Statistics Log', 'Re-Initialize Unread Pointer' "
    "& 'Statistics Sample Interval' must be valid";
// The four masks share one group and are written together, so flags 0x0F pass and 0x07 is refused,
// whatever the mask values are.
const std::string modulator_mask_message =
    "The parameters 'Tx FIFO Alarm Mask', 'Tx G.703 Alarm Mask', 'Tx AIS "
    "Alarm Mask' & 'BUC Alarm Mask' must be valid";
// The same rule with six masks: 0x3F passes, 0x1F is refused. It also holds when the masks are
// part of a larger record, as the full set with only bit 0 at offset 273 shows.
const std::string demodulator_mask_message =
    "The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'Rx AIS Alarm Mask', 'Rx Buffer Alarm Mask', "
    "'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' must be valid";
// This demodulator has four masks instead of six, so 0x0F is complete and 0x07 is not. Its text is
// a separate constant because the list of names differs.
const std::string qx404_mask_message = "The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'LNB Alarm "
                                       "Mask' & 'Rx Unlock Alarm Mask' must "
                                       "be valid";
// Given for a known name whose size does not match its record. The text is compared literally, so
// changing the wording in the encoder breaks these rows.
const std::string size_message = "unexpected structure size used... (needs a better description)";
// Given when the name is not one the model writes. Names are matched whole and by case:
// "qx410l::unit", "QX410L::unit::" and the read-only "QX410L::unit::unit_alarms" all end here, as
// does a name that belongs to another model.
const std::string name_message = "invalid data error";
// A header with a block count of zero. An encoder given no writable field that is present returns
// this instead of raising an error.
const std::string empty_request = "004300";

// One encoder call and its outcome. The encoder receives a bare pointer, so size is its only
// knowledge of the record's length, and the rows keep it equal to the length of record, even where
// the size is meant to be refused. expected holds either the request in hex or an error message,
// since encoded() returns both as text.
struct write_case {
    const char* what;
    encoder encode;
    std::u16string_view name;
    std::size_t size;
    std::uint8_t address;
    bytes record;
    std::string expected;
};

// A record section starts with its presence bits, followed by the fields; the group has its own
// flag bits in another order. In "status with the circuit id", flags 0x28 mark two fields, but
// 0x08 has nothing to write. 0x20 turns into group flag 0x04, and the 25 bytes from record offset
// 30 to 54 land at group offsets 6 to 30.
TEST_F(qx_writes, every_named_record_writes_its_groups_byte_for_byte) {
    // Numbers are low byte first in a record and high byte first in a group. In the 48-bit
    // frequency row, record bytes 3 to 10 hold 0x1122334455667788; the group has room for six
    // bytes and gets 33 44 55 66 77 88, without the top two. In the full set of the QX410L the
    // unit, modulator and demodulator records start at 0, 165 and 248, so offset 309 is 248 + 61,
    // the LNB flags.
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
        {"reference", QX410L::encode, u"QX410L::unit::unit_reference", 3, 1,
         filled(3, {{0, 3}, {1, 0x0F}, {2, 1}}), request({block(1, 5, 8, {{0, 0x03}, {2, 0x0F}})})},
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
         filled(20, {{0, 0x02},
                     {3, 0x88},
                     {4, 0x77},
                     {5, 0x66},
                     {6, 0x55},
                     {7, 0x44},
                     {8, 0x33},
                     {9, 0x22},
                     {10, 0x11}}),
         request({block(1, 65, 22,
                        {{0, 0x01}, {6, 0x33}, {7, 0x44}, {8, 0x55}, {9, 0x66}, {10, 0x77}, {11, 0x88}})})},
        {"modulator IF, every field", QX410L::encode, u"QX410L::modulator::radio", 20, 1,
         filled(20, {{0, 0xFF},
                     {1, 0x03},
                     {2, 0x07},
                     {3, 0x01},
                     {11, 1},
                     {12, 0xF6},
                     {13, 0xFF},
                     {14, 1},
                     {15, 1},
                     {16, 1},
                     {17, 0x0C},
                     {18, 0x05},
                     {19, 0x06}}),
         request({block(1, 65, 22,
                        {{0, 0x37},
                         {1, 0x1F},
                         {2, 0xA3},
                         {4, 0xE0},
                         {11, 0x01},
                         {12, 0xFF},
                         {13, 0xF6},
                         {14, 0x0C},
                         {15, 0x05}})})},
        {"modulator data, every field masked", QX410L::encode, u"QX410L::modulator::data", 11, 1,
         filled(11, {{0, 0x7F},
                     {1, 0x80},
                     {2, 0x96},
                     {3, 0x98},
                     {5, 0x0D},
                     {6, 0x0E},
                     {7, 0x17},
                     {8, 0x06},
                     {9, 0x05},
                     {10, 1}}),
         request({block(1, 66, 16,
                        {{0, 0x7F}, {2, 0xC5}, {3, 0x67}, {4, 0x01}, {7, 0x98}, {8, 0x96}, {9, 0x80}})})},
        {"BUC temperature alone", QX410L::encode, u"QX410L::modulator::buc", 27, 1,
         filled(27, {{1, 0x08}, {18, 40}}), empty_request},
        {"BUC, every writable field", QX410L::encode, u"QX410L::modulator::buc", 27, 1,
         filled(27, {{0, 0xFF},
                     {1, 0x7F},
                     {2, 0x34},
                     {3, 0x01},
                     {4, 0x03},
                     {5, 0x02},
                     {6, 0x05},
                     {7, 0x04},
                     {8, 0x07},
                     {9, 0x06},
                     {10, 0x09},
                     {11, 0x08},
                     {12, 1},
                     {13, 1},
                     {14, 1},
                     {15, 1},
                     {16, 3},
                     {17, 9},
                     {18, 9}}),
         request({block(1, 71, 31,
                        {{0, 0xFF},
                         {1, 0x03},
                         {2, 0x1F},
                         {6, 0x34},
                         {7, 0x02},
                         {8, 0x03},
                         {9, 0x04},
                         {10, 0x05},
                         {11, 0x06},
                         {12, 0x07},
                         {13, 0x08},
                         {14, 0x09}})})},
        {"modulator of the data group alone", QX410L::encode, u"QX410L::modulator", 83, 1,
         filled(83, {{44, 0x01}, {45, 0x40}, {46, 0x1F}}),
         request({block(1, 66, 16, {{0, 0x01}, {8, 0x1F}, {9, 0x40}})})},
        // The demodulator of the QX410L.
        {"demodulator masks, all masked", QX410L::encode, u"QX410L::demodulator::alarm", 7, 1,
         filled(7, {{0, 0x3F}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}),
         request({block(1, 128, 21, {{0, 0x02}, {2, 0x7E}})})},
        {"demodulator masks, five present", QX410L::encode, u"QX410L::demodulator::alarm", 7, 1,
         filled(7, {{0, 0x1F}}), demodulator_mask_message},
        {"demodulator IF", QX410L::encode, u"QX410L::demodulator::radio", 15, 1,
         filled(15, {{0, 0x0F},
                     {1, 0x06},
                     {2, 0x05},
                     {3, 0x04},
                     {4, 0x03},
                     {5, 0x02},
                     {6, 0x01},
                     {7, 0xAA},
                     {9, 1},
                     {10, 0x03},
                     {11, 0x02},
                     {12, 0x01},
                     {14, 7}}),
         request({block(1, 129, 23,
                        {{0, 0x17},
                         {2, 0x08},
                         {6, 0x01},
                         {7, 0x02},
                         {8, 0x03},
                         {9, 0x04},
                         {10, 0x05},
                         {11, 0x06},
                         {13, 0x01},
                         {14, 0x02},
                         {15, 0x03},
                         {16, 7}})})},
        {"demodulator data, every field", QX410L::encode, u"QX410L::demodulator::data", 14, 1,
         filled(14, {{0, 0xFF},
                     {1, 0x01},
                     {2, 0x00},
                     {3, 0x04},
                     {6, 2},
                     {7, 3},
                     {8, 4},
                     {9, 1},
                     {10, 3},
                     {11, 0x10},
                     {12, 1},
                     {13, 1}}),
         request({block(1, 130, 17,
                        {{0, 0xFF}, {1, 0x01}, {2, 0x62}, {3, 0xD4}, {4, 0x01}, {8, 0x04}, {10, 0x10}})})},
        {"LNB", QX410L::encode, u"QX410L::demodulator::lnb", 9, 1,
         filled(9, {{0, 0x1F},
                    {1, 0x07},
                    {2, 1},
                    {3, 0x02},
                    {4, 0x01},
                    {5, 0x04},
                    {6, 0x03},
                    {7, 0x06},
                    {8, 0x05}}),
         request({block(
             1, 135, 18,
             {{0, 0x1F}, {2, 0x07}, {6, 0x01}, {7, 0x02}, {8, 0x03}, {9, 0x04}, {10, 0x05}, {11, 0x06}})})},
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
        {"another model's name", QX410L::encode, u"QX404L::unit::ethernet", 17, 1, filled(17, {}),
         name_message},
        {"name of another case", QX410L::encode, u"qx410l::unit", 165, 1, filled(165, {}), name_message},
        {"name with a tail", QX410L::encode, u"QX410L::unit::", 165, 1, filled(165, {}), name_message},
        {"read-only group name", QX410L::encode, u"QX410L::unit::unit_alarms", 12, 1, filled(12, {}),
         name_message},
        // The QX410I.
        {"QX410I has no BUC", QX410I::encode, u"QX410I::modulator::buc", 27, 1, filled(27, {}), name_message},
        {"QX410I has no LNB", QX410I::encode, u"QX410I::demodulator::lnb", 9, 1, filled(9, {}), name_message},
        {"QX410I modulator", QX410I::encode, u"QX410I::modulator", 56, 1, filled(56, {{44, 0x02}, {49, 3}}),
         request({block(1, 66, 16, {{0, 0x02}, {2, 0x03}})})},
        {"QX410I modulator under the QX410L size", QX410I::encode, u"QX410I::modulator", 83, 1,
         filled(83, {}), size_message},
        {"QX410I full set", QX410I::encode, u"QX410I", 284, 1,
         filled(284, {{96 - 1, 0x01}, {96, 2}, {246, 0x3F}}),
         request({block(1, 9, 10, {{0, 0x01}, {2, 0x02}}), block(1, 128, 21, {{0, 0x02}})})},
        {"QX410I demodulator", QX410I::encode, u"QX410I::demodulator", 62, 1,
         filled(62, {{32, 0x08}, {46, 9}}), request({block(1, 129, 23, {{0, 0x04}, {16, 9}})})},
        // The QX404 and QX402.
        {"QX404 status with the circuit id", QX404L::encode, u"QX404L::unit::unit_status", 58, 0,
         filled(58, {{0, 0x08}, {27, 'C'}}), request({block(0, 0, 63, {{0, 0x04}, {6, 'C'}})})},
        {"QX404 statistics unread flag only", QX404L::encode, u"QX404L::unit::unit_statistics_log", 20, 0,
         filled(20, {{0, 0x01}, {1, 1}}), empty_request},
        {"QX404 statistics interval, no rule", QX404L::encode, u"QX404L::unit::unit_statistics_log", 20, 0,
         filled(20, {{0, 0x02}, {2, 15}}), request({block(0, 10, 20, {{2, 15}})})},
        {"QX404 Ethernet", QX404L::encode, u"QX404L::unit::ethernet", 17, 0,
         filled(17, {{0, 0x07},
                     {1, 0x01},
                     {4, 0x0A},
                     {6, 0xFF},
                     {7, 0xFF},
                     {8, 0xFF},
                     {9, 0x55},
                     {10, 0x44},
                     {11, 0x33},
                     {12, 0x22},
                     {13, 0x11},
                     {15, 0x99}}),
         request({block(0, 196, 24,
                        {{0, 0x07},
                         {4, 0x0A},
                         {7, 0x01},
                         {8, 0xFF},
                         {9, 0xFF},
                         {10, 0xFF},
                         {13, 0x11},
                         {14, 0x22},
                         {15, 0x33},
                         {16, 0x44},
                         {17, 0x55}})})},
        {"QX404 store without load", QX404L::encode, u"QX404L::unit::unit_store_load", 3, 0,
         filled(3, {{0, 0x01}}), store_load_message},
        {"QX404 unit", QX404L::encode, u"QX404L::unit", 132, 0,
         filled(132, {{70, 0x03}, {71, 1}, {72, 2}, {114, 0x02}, {119, 0xFF}}),
         request({block(0, 1, 12, {{4, 1}, {5, 2}}), block(0, 196, 24, {{0, 0x02}, {11, 0xFF}})})},
        {"QX404I masks, all masked, slot 3", QX404I::encode, u"QX404I::demodulator::alarm", 5, 3,
         filled(5, {{0, 0x0F}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}),
         request({block(3, 128, 21, {{0, 0x02}, {2, 0x66}})})},
        {"QX404I masks, three present", QX404I::encode, u"QX404I::demodulator::alarm", 5, 3,
         filled(5, {{0, 0x07}}), qx404_mask_message},
        {"QX404 demodulator data", QX404L::encode, u"QX404L::demodulator::data", 10, 2,
         filled(10, {{0, 0x3F}, {1, 0x01}, {5, 0x0F}, {6, 5}, {7, 0x13}, {8, 3}, {9, 1}}),
         request({block(2, 130, 17, {{0, 0x1F}, {1, 0x01}, {2, 0xA7}, {3, 0xB3}, {9, 0x01}})})},
        {"QX404 signal level alone", QX404L::encode, u"QX404L::demodulator::radio", 16, 2,
         filled(16, {{0, 0x10}, {15, 9}}), empty_request},
        {"QX404 full set", QX404L::encode, u"QX404L", 194, 0,
         filled(194, {{111, 0x01}, {112, 4}, {183, 0x10}, {190, 1}}),
         request({block(0, 5, 8, {{0, 0x01}, {2, 0x04}}),
                  block(0, 135, 18, {{0, 0x10}, {10, 0x00}, {11, 0x01}})})},
        {"QX402L unit record", QX404L::encode, u"QX402L::unit", 132, 0, filled(132, {{111, 0x02}, {113, 1}}),
         request({block(0, 5, 8, {{0, 0x02}, {2, 0x08}})})},
        {"QX402I unit record", QX404I::encode, u"QX402I::unit", 132, 0, filled(132, {{111, 0x02}, {113, 1}}),
         request({block(0, 5, 8, {{0, 0x02}, {2, 0x08}})})},
        {"QX402L unit record to the QX404I", QX404I::encode, u"QX402L::unit", 132, 0, filled(132, {}),
         name_message},
        {"QX402 names only the unit record", QX404L::encode, u"QX402L::demodulator", 61, 0, filled(61, {}),
         name_message},
        {"QX404 has no interface", QX404L::encode, u"QX404L::unit::unit_interface", 7, 0, filled(7, {}),
         name_message},
        {"QX404 unit of the wrong size", QX404L::encode, u"QX404L::unit", 131, 0, filled(131, {}),
         size_message},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every failing row, each
    // identified by its what text.
    for (const write_case& c : cases)
        EXPECT_EQ(encoded(c.encode, c.name, c.size, c.address, c.record), c.expected) << c.what;
}

// Covers the bounds check of the writer: a block has to fit below the datagram's limit as a whole,
// and the failure is a buffer_overflow rather than a shortened request.
TEST_F(qx_writes, a_block_that_does_not_fit_overflows) {
    tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
    // One byte short of the test mode block.
    out.limit = out.begin + 3 + 5 + 9;
    const bytes record = filled(2, {{0, 1}, {1, 2}});
    EXPECT_THROW(QX410L::encode(out, u"QX410L::unit::unit_test_mode", 2, 1, record.data()),
                 tarnwick::mcm::buffer_overflow);
}

// A reply element: address byte, group id, 00, then the group data.
bytes element(std::uint8_t group, std::size_t length, std::initializer_list<place> at) {
    // The data starts at index 3, so offset n of a group is byte n + 3 of the element. The address
    // byte is 1 here even for elements given to the QX404 decoders.
    const bytes data = filled(length, at);
    bytes out{1, group, 0};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Decodes elements into a zeroed set of type S; the set's bytes, or the message of the error thrown.
template <class S>
std::pair<bytes, std::string> decoded(void (*decode)(S&, const std::uint8_t*, std::size_t),
                                      std::initializer_list<bytes> elements) {
    // There are no braces here, so the set is zeroed by its own type's initialisation. The
    // expected ranges depend on that, above all the rows for ignored groups, which compare the
    // entire set with zeros.
    S set;
    std::string outcome = "ok";
    try {
        for (const bytes& e : elements)
            decode(set, e.data(), e.size());
    } catch (const error& e) {
        // The first error ends the loop. Groups decoded before it remain in the set, and the
        // caller gets them together with the message.
        outcome = message_of(e);
    }
    // The set is copied out as raw bytes over its full sizeof, so tests can address any field by
    // its offset from the start of the set.
    const auto* start = reinterpret_cast<const std::uint8_t*>(&set);
    return {bytes(start, start + sizeof set), outcome};
}

// decode is a std::function because the parameter set type and the decoder differ from row to row,
// while the resulting bytes and outcome have one common type. Each expected pair is a separate
// range, and bytes outside the ranges are not compared.
struct read_case {
    const char* what;
    std::function<std::pair<bytes, std::string>()> decode;
    // Set offset and the bytes expected there.
    std::vector<std::pair<std::size_t, bytes>> expected;
};

TEST(qx_reads, each_group_stores_its_fields_and_presence_bits_into_the_set) {
    // A full group 0, shared by the rows for three models. Bytes 43 to 46 hold 01 02 03 04 and are
    // expected reversed, as 04 03 02 01, at offset 17 of the QX410L set and offset 14 of the QX404
    // set. Byte 56 is 41 and shows up at offsets 57 and 53.
    const bytes group_0 = [] {
        bytes d = filled(63, {{0, 0xFF},
                              {2, 0x81},
                              {3, 0x3F},
                              {4, 0x30},
                              {5, 0x04},
                              {43, 1},
                              {44, 2},
                              {45, 3},
                              {46, 4},
                              {56, 41}});
        // Nine characters are copied without a terminator. Byte 15 is still zero from filled(),
        // which is where the 0 after '7' in the expected range comes from.
        std::memcpy(d.data() + 6, "circuit-7", 9);
        // The name is padded with spaces to exactly 12 characters and fills bytes 31 to 42, right
        // up to the number that starts at 43.
        std::memcpy(d.data() + 31, "QX410L      ", 12);
        return d;
    }();
    // Builds the same frame as element(), but takes a finished data vector instead of a list of
    // positions.
    const auto with_data = [](std::uint8_t group, const bytes& data) {
        bytes out{1, group, 0};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    // Presence bits come from the group having arrived and not from its own flag byte: group 4 has
    // 0x00 in byte 0 and still gives presence 0x3F. Offsets are written as the start of a record
    // plus the offset of a section, so 165 + 44 is the data section of the QX410L modulator. The
    // lambdas that capture by reference use group_0 and with_data, which live until the loop below
    // is done.
    const read_case cases[] = {
        {"QX410L group 0: all 19 status fields, whatever byte 0",
         [&] { return decoded(QX410L::decode, {with_data(0, group_0)}); },
         {{0, {0xFF, 0xFF, 0x07}},
          {3, {'Q', 'X', '4', '1', '0', 'L', ' ', ' ', ' ', ' ', ' ', ' '}},
          {15, {1, 1, 4, 3, 2, 1}},
          {30, {'c', 'i', 'r', 'c', 'u', 'i', 't', '-', '7', 0}},
          {55, {0, 1, 41, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
          {87, {0x02, 0, 1}},
          {100, {0x01, 1}},
          {120, {0x01, 0x00, 1}},
          {165, {0x13, 0, 1, 0, 0, 0}},
          {248, {0x83, 0, 0, 0}},
          {248 + 11, {0, 1}}}},
        {"QX410I group 0: the LNB alarm bit at offset 11",
         [&] { return decoded(QX410I::decode, {with_data(0, group_0)}); },
         {{221, {0x43, 0, 0}}, {221 + 11, {1, 0}}}},
        {"QX410L group 3: the summary with 48-bit frequencies",
         [] {
             // One group feeds all three records. Bytes 6 to 11, 01 to 06, are a 48-bit number
             // that is widened to eight bytes and stored as 06 05 04 03 02 01 00 00 from 165 + 27.
             // Presence 0x0B there marks fields 0, 1 and 3; field 2 at 165 + 35 is not part of
             // this group, so its bit stays clear.
             return decoded(QX410L::decode,
                            {element(3, 30, {{2, 0xB7}, {3, 0xA5}, {4, 0x52}, {5, 0x07}, {6, 0x01}, {7, 0x02},
                                             {8, 0x03}, {9, 0x04}, {10, 0x05}, {11, 0x06}, {12, 0xFF}, {13, 0xF6},
                                             {17, 0x40}, {23, 0x09}, {27, 0x20}, {28, 0xF1}, {29, 0x33}})});
         },
         {{0, {0x40, 0x00, 0x00}},
          {55, {1}},
          {165, {0x01, 1}},
          {165 + 24, {0x0B, 0x00, 1, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0xF6, 0xFF}},
          {165 + 44, {0x0F, 0x40, 0, 0, 0, 3, 2, 7}},
          {248, {0x47, 1, 1, 0x33}},
          {248 + 11, {0xF1, 0}},
          {248 + 32, {0x01, 0x09, 0, 0, 0, 0, 0, 0, 0}},
          {248 + 47, {0x0F, 0x00, 0x20, 0, 0, 0, 2, 5, 5}}}},
        {"QX410L group 4",
         [] { return decoded(QX410L::decode, {element(4, 11, {{0, 0x00}, {2, 0xF7}, {6, 0x01}, {7, 0x02}})}); },
         {{87, {0x3F, 1, 1, 0x02, 0x01, 1, 5, 3}}}},
        {"QX410L group 1, no flag byte",
         [] { return decoded(QX410L::decode, {element(1, 12, {{4, 6}, {5, 7}})}); },
         {{97, {0x03, 6, 7}}}},
        {"QX410L group 5", [] { return decoded(QX410L::decode, {element(5, 8, {{2, 0x0D}})}); },
         {{143, {0x03, 5, 1}}}},
        {"QX410L group 8, ten alarms",
         [] { return decoded(QX410L::decode, {element(8, 8, {{2, 0x81}, {3, 0x02}})}); },
         {{68, {0xFF, 0x03, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1}}}},
        {"QX410L group 9", [] { return decoded(QX410L::decode, {element(9, 10, {{2, 0x0D}})}); },
         {{95, {0x01, 5}}}},
        {"QX410L group 10, not the clear and re-initialise fields",
         [] {
             // Byte 1 is 0x07, but only its lowest bit is stored, as the 1 at offset 122. Bits
             // 0x06 are the ones a write sets for the clear and re-initialise actions; offsets 141
             // and 142 and their presence bits stay zero, so a record that was read does not carry
             // those actions into a later write.
             return decoded(QX410L::decode,
                            {element(10, 20, {{1, 0x07}, {2, 60}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 0xAB}, {19, 0xCD}})});
         },
         {{120, {0x7F, 0x00, 1, 60, 1, 2, 3, 4, 0xAB}}, {140, {0xCD, 0, 0}}}},
        {"QX410L group 11, the unread flag and the item",
         [] { return decoded(QX410L::decode, {element(11, 18, {{1, 0x07}, {2, 0xE1}, {17, 0xE2}})}); },
         {{100, {0x03, 1, 0xE1}}, {117, {0xE2, 0, 0}}}},
        {"QX410L group 193",
         [] { return decoded(QX410L::decode, {element(193, 14, {{2, 0x7A}, {3, 0x0D}, {7, 0x12}, {8, 0x34}})}); },
         {{80, {0x1F, 0x0A, 5, 1, 0x34, 0x12, 7}}}},
        {"QX410L group 196: the MAC address in 64 bits",
         [] {
             // The number in bytes 12 to 17 is 00 11 22 33 44 55. It is stored low byte first in
             // eight bytes from offset 155, giving 55 44 33 22 11 00 00 00. The two four-byte
             // values before it are reversed in the same way, so 0A 00 00 01 becomes 01 00 00 0A
             // at 147.
             return decoded(QX410L::decode,
                            {element(196, 24, {{4, 10}, {7, 1}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {13, 0x11},
                                               {14, 0x22}, {15, 0x33}, {16, 0x44}, {17, 0x55}})});
         },
         {{146, {0x07, 1, 0, 0, 10, 0, 0xFF, 0xFF, 0xFF, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0}}}},
        {"QX410L group 2", [] { return decoded(QX410L::decode, {element(2, 2, {{1, 0x03}})}); },
         {{165 + 24, {0x01, 0x00, 1}}}},
        {"QX410L group 6 after group 65: the 32-bit frequency replaces the 48-bit one",
         [] {
             // Group 65 first puts 0x7F into the sixth byte of the stored frequency. Group 6 then
             // brings 3B 9A CA 00, which is 1,000,000,000, and the result has to be 00 CA 9A 3B
             // followed by four zeros. If the decoder wrote just four bytes, the old 0x7F would
             // survive and the frequency would be far too large.
             return decoded(QX410L::decode,
                            {element(65, 22, {{6, 0x7F}, {11, 0x01}}),
                             element(6, 13, {{1, 0x35}, {2, 0x06}, {3, 0x3B}, {4, 0x9A}, {5, 0xCA}, {8, 0x0A}, {12, 0x40}})});
         },
         {{165 + 27, {0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0}},
          {165 + 36, {0x0A, 0x00}},
          {165 + 44, {0x0F, 0x40, 0, 0, 0, 3, 6, 5}}}},
        {"QX410L group 7",
         [] { return decoded(QX410L::decode, {element(7, 11, {{1, 0x12}, {2, 0x01}, {6, 0x10}, {10, 0x08}})}); },
         {{248 + 32, {0x01, 0x10, 0, 0, 0, 0, 0, 0, 0}}, {248 + 47, {0x0F, 0x00, 0x08, 0, 0, 0, 1, 1, 2}}}},
        {"QX410L group 64: carrier, masks and the two status values",
         [] { return decoded(QX410L::decode, {element(64, 14, {{0, 0}, {2, 0x09}, {6, 0x21}, {7, 0x22}})}); },
         {{165, {0x0E, 0, 1, 0x21, 0x22}}, {165 + 19, {0x0F, 1, 0, 0, 0}}}},
        {"QX410L group 65",
         [] {
             // The ten fields of the IF section get presence FF 03. The group also carries one
             // value of the data section, so bit 0x02 is set at 165 + 44 and the value 4 is stored
             // at 165 + 49, with the other bits of that section untouched. Bytes 12 and 13, FF F6,
             // become F6 FF.
             return decoded(QX410L::decode,
                            {element(65, 22, {{2, 0xB3}, {4, 0xE0}, {6, 0x01}, {11, 0x06}, {12, 0xFF}, {13, 0xF6},
                                              {14, 0x0C}, {15, 5}})});
         },
         {{165 + 24, {0xFF, 0x03, 3, 0x06, 0, 0, 0, 0, 0x01, 0, 0, 1, 0xF6, 0xFF, 1, 1, 1, 0x0C, 5, 2}},
          {165 + 44, {0x02, 0, 0, 0, 0, 4}}}},
        {"QX410L group 66: also the unit's Reed-Solomon and Turbo",
         [] { return decoded(QX410L::decode, {element(66, 16, {{2, 0xDD}, {3, 0xE7}, {4, 0x01}, {9, 0x80}})}); },
         {{0, {0x06, 0, 0}}, {15, {1, 1}}, {165 + 44, {0x7F, 0x80, 0, 0, 0, 5, 6, 7, 2, 3, 1}}}},
        {"QX410L group 67: the G.703 violation from byte 3 bit 2",
         [] { return decoded(QX410L::decode, {element(67, 6, {{3, 0x04}})}); },
         {{165 + 6, {0xFF, 0x07, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}}}},
        {"QX410L group 71: the address zero-extended, the read-only values",
         [] {
             // The address is one byte in the group and two in the record, so 0xAB is stored as AB
             // 00; the write of 0x0134 in the BUC row sends just 0x34. Reading marks 15 fields
             // with FF 7F, whereas a write flags at most ten, FF 03, since the remaining fields
             // are read-only.
             return decoded(QX410L::decode,
                            {element(71, 31, {{2, 0x15}, {6, 0xAB}, {7, 0x01}, {8, 0x02}, {13, 0xFF}, {14, 0xFE},
                                              {15, 30}, {16, 0xF0}, {18, 0x64}, {20, 0x18}, {21, '1'}, {24, '4'}})});
         },
         {{165 + 55,
           {0xFF, 0x7F, 0xAB, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0xFE, 0xFF, 1, 0, 1, 0, 1, 30, 0xF0, 0x64, 0, 0x18, 0,
            '1', 0, 0, '4'}}}},
        {"QX410L group 128: lock, masks and status",
         [] {
             // Byte 2 is 0x43, bits 0, 1 and 6. Bits 1 to 6 are the masks, as in the write that
             // masks all six with 0x7E, and the two set here fill the first and last mask. Bit 0
             // gives the 1 at 248 + 2. Presence is 0x7E because the field of bit 0 comes with
             // group 3 and not with this one.
             return decoded(QX410L::decode,
                            {element(128, 21, {{2, 0x43}, {6, 0xF1}, {7, 0x20}, {8, 0x01}, {9, 0x02}, {13, 0x05},
                                               {14, 0x07}})});
         },
         {{248, {0x7E, 0, 1, 0x20, 0x02, 0x01, 0x05, 0, 0, 0, 0x07, 0xF1, 0}}, {248 + 25, {0x3F, 1, 0, 0, 0, 0, 1}}}},
        {"QX410I group 128: the signal level at offset 12",
         [] { return decoded(QX410I::decode, {element(128, 21, {{6, 0xF1}})}); },
         {{221, {0xBE}}, {221 + 11, {0, 0xF1}}}},
        {"QX410L group 129",
         [] {
             // Like group 65 on the modulator side, this group also reports one field of the data
             // section, so presence bit 0x02 at 248 + 47 accompanies the four IF fields marked by
             // 0x0F.
             return decoded(QX410L::decode, {element(129, 23, {{2, 0x0B}, {6, 0x01}, {11, 0x06}, {15, 0x03}, {16, 7}})});
         },
         {{248 + 32, {0x0F, 0x06, 0, 0, 0, 0, 0x01, 0, 0, 1, 0x03, 0, 0, 0, 7}}, {248 + 47, {0x02, 0x00}}}},
        {"QX410L group 130",
         [] { return decoded(QX410L::decode, {element(130, 17, {{2, 0x62}, {3, 0xD4}, {4, 0x01}, {8, 0x04}, {10, 0x10}})}); },
         {{248 + 47, {0xFF, 0x01, 0, 0x04, 0, 0, 2, 3, 4, 1, 1, 0x10, 1, 1}}}},
        {"QX410L group 131",
         [] { return decoded(QX410L::decode, {element(131, 6, {{2, 0x81}, {3, 0x02}})}); },
         {{248 + 13, {0xFF, 0x03, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}}}},
        {"QX410L group 135",
         [] { return decoded(QX410L::decode, {element(135, 18, {{2, 0x07}, {7, 0x02}, {9, 0x04}, {11, 0x06}})}); },
         {{248 + 61, {0x1F, 3, 1, 0x02, 0, 0x04, 0, 0x06, 0}}}},
        {"QX404 group 0",
         [&] { return decoded(QX404L::decode, {with_data(0, group_0)}); },
         {{0, {0xFF, 0x01}}, {14, {4, 3, 2, 1}}, {52, {0, 41, 0, 0, 0, 0}}, {73, {0x01, 1}}, {91, {0x01, 1}},
          {132, {0x43, 0, 0}}, {132 + 11, {1}}}},
        {"QX404 group 3: unit type and a 32-bit frequency",
         [] {
             // The QX404 form of group 3 has 16 data bytes instead of 30 and no modulator part.
             // Its frequency has four bytes: 3B 00 00 01 is stored as 01 00 00 3B from 132 + 26.
             // Presence 0x11 marks the frequency and the signal level, which this model keeps in
             // the IF section.
             return decoded(QX404I::decode,
                            {element(3, 16, {{2, 0xD3}, {3, 0xA5}, {6, 0x3B}, {9, 0x01}, {13, 0x40}, {14, 0xF1}, {15, 0x20}})});
         },
         {{0, {0x10, 0x02}}, {52, {1}}, {57, {3}},
          {132, {0x06, 0, 1, 0x20}},
          {132 + 25, {0x11, 0x01, 0, 0, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF1}},
          {132 + 41, {0x0F, 0x40, 0, 0, 0, 2, 5, 5}}}},
        {"QX404 group 12", [] { return decoded(QX404L::decode, {element(12, 10, {{2, 0x0B}})}); },
         {{0, {0x00, 0x02}}, {57, {0x0B}}}},
        {"QX404 group 10", [] { return decoded(QX404L::decode, {element(10, 20, {{1, 0x07}, {2, 9}, {19, 0xEE}})}); },
         {{91, {0x7F, 1, 9}}, {110, {0xEE}}}},
        {"QX404 group 128: the signal level in the IF group",
         [] { return decoded(QX404L::decode, {element(128, 21, {{2, 0x67}, {6, 0xF1}, {7, 0x30}})}); },
         {{132, {0x3E, 0, 1, 0x30}}, {132 + 20, {0x0F, 1, 1, 1, 1}}, {132 + 25, {0x10}}, {132 + 40, {0xF1}}}},
        {"QX404 group 130",
         [] { return decoded(QX404L::decode, {element(130, 17, {{2, 0xBF}, {3, 0xB3}, {9, 0x01}})}); },
         {{132 + 41, {0x3F, 0x01, 0, 0, 0, 7, 5, 3, 3, 1}}}},
        {"QX404 group 131",
         [] { return decoded(QX404L::decode, {element(131, 6, {{2, 0x51}, {3, 0x02}})}); },
         {{132 + 12, {0x7F, 0, 1, 0, 1, 1, 0, 1}}}},
        {"QX404 group 196",
         [] { return decoded(QX404L::decode, {element(196, 24, {{4, 10}, {17, 0x55}})}); },
         {{114, {0x07, 0, 0, 0, 10}}, {123, {0x55, 0}}}},
        // Lengths and unknown groups.
        {"QX410I group 71 ignored", [] { return decoded(QX410I::decode, {element(71, 31, {{2, 0x1F}})}); },
         {{0, bytes(284, 0)}}},
        {"QX404 groups 4 and 193 ignored",
         [] { return decoded(QX404L::decode, {element(4, 11, {{2, 0xFF}}), element(193, 14, {{2, 0xFF}})}); },
         {{0, bytes(194, 0)}}},
    };
    for (const read_case& c : cases) {
        // Each decode starts from a new set, so rows do not depend on their order.
        const auto [set, outcome] = c.decode();
        // A decoding error leaves the ranges without meaning, so the test stops here instead of
        // reporting a mismatch for each of them.
        ASSERT_EQ(outcome, "ok") << c.what;
        // The ranges of a row are checked one by one, and the message adds the offset, which tells
        // the failing field in a row with several ranges.
        for (const auto& [at, wanted] : c.expected)
            EXPECT_EQ(hex(std::span(set).subspan(at, wanted.size())), hex(wanted)) << c.what << " at " << at;
    }
}

// The length of a group is checked before its fields or presence bits are stored, so a bad reply
// leaves no half-filled section behind. What earlier groups stored is kept, and later groups are
// not looked at.
TEST(qx_reads, a_group_of_the_wrong_length_stops_the_decoding_before_it_is_stored) {
    // Group 4 with 10 bytes of data: group 5 before it stays stored.
    const auto [set, outcome] = decoded(
        QX410L::decode, {element(5, 8, {{2, 1}}), element(4, 10, {{2, 0xFF}}), element(9, 10, {{2, 1}})});
    EXPECT_EQ(outcome, "bad response length");
    // Group 5 was complete: presence 03, then the value 1.
    EXPECT_EQ(hex(std::span(set).subspan(143, 2)), "0301");
    // Even the presence bits of group 4 are still zero, although its data held 0xFF at an offset
    // that exists in both lengths.
    EXPECT_EQ(hex(std::span(set).subspan(87, 3)), "000000");
    // Group 9 was well formed but came after the error, so its presence byte is untouched.
    EXPECT_EQ(set[95], 0);
    // Two bytes are less than the three-byte head of an element, so the group id alone is not
    // enough to reach the decoder's fields.
    EXPECT_EQ(decoded(QX410L::decode, {bytes{1, 5}}).second, "bad response length");
    // One byte too many is refused just like one too few: group 128 has 21 data bytes, and 22
    // arrive here.
    EXPECT_EQ(decoded(QX404L::decode, {element(128, 22, {})}).second, "bad response length");
}

// The poller picks a codec by the unit type character and hands it plain byte spans, so record
// sizes are checked at run time. The test uses the write fixture because the last part encodes
// requests and needs the buffer pool.
TEST_F(qx_writes, the_pollers_codecs_decode_into_status_records_and_write_unit_records) {
    // '3' and ':' are the characters just before '4' and just after '9', so both ends of the
    // accepted range are probed. A type outside it gives a null pointer, not an exception.
    for (const char type : {'0', '3', ':'})
        EXPECT_EQ(qx_codec(type), nullptr) << type;
    tarnwick::poller::unit_codec& qx410l = *qx_codec('4');
    // These sizes equal the ones the encoders accept for the same records: 165 for the unit, 83
    // for the QX410L modulator, 71 for its demodulator, 56 for the QX410I modulator, 61 and 132
    // for the QX404 family.
    EXPECT_EQ(qx410l.unit_record_size(), 165u);
    EXPECT_EQ(qx410l.device_record_size(202), 83u);
    EXPECT_EQ(qx410l.device_record_size(203), 71u);
    EXPECT_EQ(qx_codec('5')->device_record_size(200), 56u);
    EXPECT_EQ(qx_codec('9')->device_record_size(205), 61u);
    EXPECT_EQ(qx_codec('8')->unit_record_size(), 132u);

    // Items in reply order, each merged into the record: group 5, then group 9.
    bytes unit(165, 0);
    // The second item must not clear the record first. After both calls the reference fields of
    // group 5 are still at 143, next to the test mode fields of group 9 at 95.
    qx410l.decode_unit(element(5, 8, {{2, 0x0D}}), unit);
    qx410l.decode_unit(element(9, 10, {{2, 0x02}}), unit);
    EXPECT_EQ(hex(std::span(unit).subspan(143, 3)), "030501");
    EXPECT_EQ(hex(std::span(unit).subspan(95, 2)), "0102");
    // The modulator's item also brings unit fields, which stay out of the device record.
    bytes modulator(83, 0);
    // 0x1D is 5 in the low three bits plus bits 3 and 4. The 5 is stored at offset 49. The two
    // other bits belong to the Reed-Solomon and Turbo fields of the unit record, which the set
    // decoder fills but which have no place in these 83 bytes.
    qx410l.decode_device(202, element(66, 16, {{2, 0x1D}}), modulator);
    EXPECT_EQ(hex(std::span(modulator).subspan(44, 7)), "7f0000000005"
                                                        "00");
    bytes demodulator(61, 0);
    qx_codec('7')->decode_device(207, element(128, 21, {{6, 0xF1}}), demodulator);
    // Offset 40 is 25 + 15: the signal level is the last byte of the 16-byte IF section that
    // starts at 25.
    EXPECT_EQ(demodulator[40], 0xF1);
    // 60 bytes is one less than the demodulator record needs. The codec has to refuse the span,
    // because the offsets it stores to are fixed.
    bytes short_record(60, 0);
    EXPECT_THROW(qx_codec('7')->decode_device(207, element(128, 21, {}), short_record), error);

    // The flag is the address byte; a QX402 unit writes under its own name.
    const bytes reference = filled(165, {{143, 0x01}, {144, 3}});
    // A lambda without captures converts to the encoder function pointer, so encoded() can run the
    // codec and catch its errors. The codec chooses the record name itself, which is why the name
    // is empty and the size unused; any address other than zero becomes true and comes out as
    // address byte 1.
    EXPECT_EQ(encoded(
                  [](auto& out, auto, auto, auto address, const void* record) {
                      qx_codec('4')->write_parameters(
                          out, std::span(static_cast<const std::uint8_t*>(record), 165), address != 0);
                  },
                  u"", 165, 1, reference),
              request({block(1, 5, 8, {{0, 0x01}, {2, 0x03}})}));
    // Type '8' accepts the 132-byte record and writes group 5 at address byte 0. Offset 111 is
    // where the reference section starts in this layout, against 143 in the QX410L record.
    const bytes qx402 = filled(132, {{111, 0x01}, {112, 3}});
    EXPECT_EQ(encoded(
                  [](auto& out, auto, auto, auto address, const void* record) {
                      qx_codec('8')->write_parameters(
                          out, std::span(static_cast<const std::uint8_t*>(record), 132), address != 0);
                  },
                  u"", 132, 0, qx402),
              request({block(0, 5, 8, {{0, 0x01}, {2, 0x03}})}));
    // The vector still has 132 bytes, and only the span is one shorter, so the size is what gets
    // refused and the read stays within the vector.
    EXPECT_EQ(encoded(
                  [](auto& out, auto, auto, auto, const void* record) {
                      qx_codec('9')->write_parameters(
                          out, std::span(static_cast<const std::uint8_t*>(record), 131), false);
                  },
                  u"", 131, 0, qx402),
              size_message);
}

TEST(qx_address_byte, one_on_qx410_units_the_slot_on_qx404_and_qx402_units) {
    // Types '4' and '5' ignore the device address and give 1. For the others the low byte of the
    // address is the slot, so 0x0102 gives 2.
    const struct {
        char unit_type;
        std::uint32_t device_address;
        std::uint8_t expected;
    } cases[] = {{'4', 0, 1}, {'4', 2, 1},      {'5', 0, 1}, {'6', 0, 0},
                 {'7', 3, 3}, {'8', 0x0102, 2}, {'9', 4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(qx_address_byte(c.unit_type, c.device_address), c.expected)
            << c.unit_type << c.device_address;
}

// Reads the program's lines until this one; false at the end of its output.
bool line_came(krx::testing::peer_process& p, const std::string& wanted) {
    // Lines that do not match are consumed, so a later call cannot find them again, and calls have
    // to follow the order in which the program prints. An empty string is taken as the end of
    // output.
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line())
        if (line == wanted)
            return true;
    return false;
}

// Every byte of the record patterned, every section's flag bytes set, but those of the sections named
// (whose fields are actions or not read back) cleared.
void fill_present(std::uint8_t* record, const record_layout& layout,
                  std::initializer_list<std::u16string_view> not_written = {}) {
    // The factor 37 is odd, so the pattern repeats only after 256 bytes: 0x0B, 0x30, 0x55 and so
    // on. Neighbouring bytes differ, which makes swapped or shifted fields visible.
    for (std::size_t i = 0; i < layout.size; ++i)
        record[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // This has to come after the pattern, which also covers the flag bytes. Setting every bit
    // satisfies the rules that want several fields present together; a skipped section keeps its
    // patterned fields, but with flags of zero none of them counts as present.
    for (const section_layout& section : layout.sections) {
        // Paths are compared whole, in the form the layout uses, such as "::unit_events_log"
        // without a model name. A path that matches no section skips nothing.
        const bool skipped =
            std::find(not_written.begin(), not_written.end(), section.path) != not_written.end();
        std::memset(record + section.offset, skipped ? 0x00 : 0xFF, section.flag_bytes);
    }
}

// Runs real requests against a simulator process that stands for one QX410L and one QX404L. A new
// process is started for each test, so values written by one test are not there in the next.
class qx_unit_queries : public qx_writes {
protected:
    void SetUp() override {
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(1000);
        std::uint16_t command_port = 0;
        {
            // The probe exists only to learn a port number. The inner scope ends its life before
            // the simulator starts, so the two do not hold the port at the same time.
            xolm_test::fake_unit probe(121);
            command_port = probe.port();
        }
        // The simulator is given a base port three below the probed one. The two units are named
        // by the host numbers 121 and 122.
        m_sim.emplace("unitsim", std::vector<std::string>{"--base-port", std::to_string(command_port - 3),
                                                          "--qx410l", xolm_test::own_text(121), "--qx404l",
                                                          xolm_test::own_text(122)});
        // Waiting for this line keeps the first request from being sent before the simulator is
        // able to answer; if the process ends early, the test stops here.
        ASSERT_TRUE(line_came(*m_sim, "ready"));
    }

    // Sends the request and waits for the unit's reply; "ok" or the error's message.
    static std::string send(std::uint32_t unit, tarnwick::mcm::datagram& out) {
        // With std::launch::async the exchange runs on a thread of its own, and get() waits for it
        // before returning, so the references captured by the lambda stay valid. An exception
        // other than error is passed on by get() and fails the test.
        return std::async(std::launch::async,
                          [&] {
                              try {
                                  tarnwick::mcm::transact(unit, out);
                                  return std::string("ok");
                              } catch (const error& e) {
                                  return message_of(e);
                              }
                          })
            .get();
    }

    template <class S>
    static std::string query(std::uint32_t unit, std::uint8_t address, std::span<const std::uint8_t> ids,
                             S& set) {
        // The same pattern as send(). The set is filled from the other thread, but get() has
        // completed before the caller looks at it.
        return std::async(std::launch::async,
                          [&] {
                              try {
                                  // The overload of make_group_decoder_of is chosen by the type of
                                  // the set, so a query cannot be paired with the decoder of the
                                  // other model.
                                  tarnwick::query_parameter_groups(unit, address, ids,
                                                                   make_group_decoder_of(set));
                                  return std::string("ok");
                              } catch (const error& e) {
                                  return message_of(e);
                              }
                          })
            .get();
    }

    // Two overloads rather than a template, because each model has its own make_group_decoder for
    // its own set type. Another model needs a further overload before query() compiles for it.
    static tarnwick::group_decoder make_group_decoder_of(QX410L::parameter_set& set) {
        return QX410L::make_group_decoder(set);
    }
    static tarnwick::group_decoder make_group_decoder_of(QX404L::parameter_set& set) {
        return QX404L::make_group_decoder(set);
    }

    // Encodes without sending, to turn a set into comparable text. Errors are not caught here, so
    // a record that cannot be encoded ends the test with an exception.
    static std::string request_of(encoder encode, std::u16string_view name, std::uint8_t address,
                                  const void* record, std::size_t size) {
        tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
        encode(out, name, size, address, record);
        return hex(out.bytes());
    }

    // 0x79 and 0x7A are 121 and 122, the host numbers given to the simulator in SetUp. The values
    // must be changed together.
    static inline const std::uint32_t qx410l_unit = xolm_test::own_host(0x79);
    static inline const std::uint32_t qx404l_unit = xolm_test::own_host(0x7A);
    // As a member, this is constructed before SetUp changes the retry settings. It is declared
    // ahead of m_sim and therefore destroyed after it.
    xolm_test::saved_settings m_saved;
    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(qx_unit_queries, a_written_qx410l_set_reads_back_into_the_same_record) {
    QX410L::parameter_set written;
    // The log sections are left absent: their clear and re-initialise fields are actions that do
    // not come back in a read, so the final comparison could not match.
    fill_present(written.unit.bytes, unit_layout::qx410, {u"::unit_events_log", u"::unit_statistics_log"});
    fill_present(written.modulator.bytes, device_layout::qx410l_modulator);
    fill_present(written.demodulator.bytes, device_layout::qx410l_demodulator);
    const std::string request = request_of(QX410L::encode, u"QX410L", 1, &written, sizeof written);
    tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
    // Encodes the same record again into the datagram to be sent, while request keeps its text for
    // the comparisons below.
    QX410L::encode(out, u"QX410L", sizeof written, 1, &written);
    ASSERT_EQ(send(qx410l_unit, out), "ok");
    // The offset 16 skips 6 digits of header and 10 digits of block prefix, and 126 digits are the
    // 63 data bytes of group 0. This works because the unit status is the first block of the
    // request. "1:0" is the address byte and the group.
    ASSERT_TRUE(
        line_came(*m_sim, "model " + xolm_test::own_text(121) + " write 1:0 " + request.substr(16, 126)));

    QX410L::parameter_set read;
    // The list leaves out 10 and 11, the groups of the two log sections that were not written.
    static constexpr std::uint8_t ids[] = {0, 193, 4, 9, 1, 5, 64, 65, 66, 71, 128, 129, 130, 135};
    ASSERT_EQ(query(qx410l_unit, 1, ids, read), "ok");
    // Requests are compared instead of raw records. The pattern puts bits into the record that the
    // encoder masks off, and it marks read-only fields as present, so the records differ while
    // their writable content is the same.
    EXPECT_EQ(request_of(QX410L::encode, u"QX410L", 1, &read, sizeof read), request);

    // The unit's own query lists read every group the unit keeps.
    QX410L::parameter_set polled;
    // All three queries decode into the same set, each adding its groups to what is already there.
    ASSERT_EQ(query(qx410l_unit, 1, QX410L::unit_groups, polled), "ok");
    ASSERT_EQ(query(qx410l_unit, 1, QX410L::modulator_groups, polled), "ok");
    ASSERT_EQ(query(qx410l_unit, 1, QX410L::demodulator_groups, polled), "ok");
    // Only the modulator record is encoded, which narrows this check to what the query lists
    // brought in for that part.
    EXPECT_EQ(
        request_of(QX410L::encode, u"QX410L::modulator", 1, &polled.modulator, sizeof polled.modulator),
        request_of(QX410L::encode, u"QX410L::modulator", 1, &written.modulator, sizeof written.modulator));
}

TEST_F(qx_unit_queries, qx404_groups_are_written_and_read_by_address_byte) {
    QX404L::parameter_set written;
    // Nothing is skipped here: on this model the statistics section writes just its interval, and
    // group 10 brings that back in a read.
    fill_present(written.unit.bytes, unit_layout::qx40x);
    fill_present(written.demodulator.bytes, device_layout::qx40x_demodulator);
    tarnwick::mcm::datagram unit_request(tarnwick::mcm::buffer_pool::process().acquire());
    // The unit record goes out under the QX402L name with address byte 0. The demodulator below
    // uses address byte 2, its slot.
    QX404L::encode(unit_request, u"QX402L::unit", sizeof written.unit, 0, &written.unit);
    ASSERT_EQ(send(qx404l_unit, unit_request), "ok");
    tarnwick::mcm::datagram slot_request(tarnwick::mcm::buffer_pool::process().acquire());
    QX404L::encode(slot_request, u"QX404L::demodulator", sizeof written.demodulator, 2, &written.demodulator);
    ASSERT_EQ(send(qx404l_unit, slot_request), "ok");

    QX404L::parameter_set read;
    static constexpr std::uint8_t unit_ids[] = {0, 1, 10, 5, 196};
    // The two reads use the address bytes of the two writes and fill different records of one set.
    ASSERT_EQ(query(qx404l_unit, 0, unit_ids, read), "ok");
    ASSERT_EQ(query(qx404l_unit, 2, QX404L::demodulator_groups, read), "ok");
    // Both sets are encoded with address byte 0. It is the same on both sides and so has no
    // influence on the comparison, even though the demodulator was sent to slot 2.
    EXPECT_EQ(request_of(QX404L::encode, u"QX404L", 0, &read, sizeof read),
              request_of(QX404L::encode, u"QX404L", 0, &written, sizeof written));

    // Slot 3 was never written: its demodulator reads as zero.
    QX404L::parameter_set other;
    // Shows that the write to slot 2 did not spill over into another slot.
    ASSERT_EQ(query(qx404l_unit, 3, QX404L::demodulator_groups, other), "ok");
    // The IF section starts at 25 with its flag byte, so these are the first eight bytes of its
    // fields.
    EXPECT_EQ(hex(std::span(other.demodulator.bytes + 26, 8)), "0000000000000000");
    // All five presence bits are set although the values are zero: presence records that the
    // groups were received, not that their values are other than zero.
    EXPECT_EQ(other.demodulator.bytes[25], 0x1F);
}

} // namespace
