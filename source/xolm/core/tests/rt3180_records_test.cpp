// The RT3180 parameter records: each group decoded from hand-written bytes, the write requests byte for byte
// with their rules, the merge, the report elements, and the refresh query against a simulated unit.
#include <xolm/core/rt3180_records.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/change_record.h>
#include <xolm/core/parameter_records.h>
#include <xolm/core/settings.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace tarnwick::parameters;
using bytes = std::vector<std::uint8_t>;
using xolm_test::message_of;

// Turns a call into a string, so that success and each failure can be compared with one EXPECT_EQ.
// Only the type error is caught; any other exception leaves the function and fails the test by
// itself.
template <class F>
std::string outcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const error& e) {
        return message_of(e);
    }
}

// The record of the cache by its letter: u unit, m modulator, d demodulator.
std::uint8_t* record_of(RT3180::parameter_cache& cache, char which) {
    // Every letter other than u and m gives the demodulator, so a mistyped letter is not noticed
    // here.
    return which == 'u' ? cache.unit.bytes : which == 'm' ? cache.modulator.bytes : cache.demodulator.bytes;
}

// Must map the letters as record_of does: field() applies offsets from this layout to the bytes
// from that function, and a mismatch would read the wrong record.
const record_layout& layout_of(char which) {
    return which == 'u'   ? rt3180_layout::unit
           : which == 'm' ? rt3180_layout::modulator
                          : rt3180_layout::demodulator;
}

// A named field's bytes, or empty when it is absent.
bytes field(RT3180::parameter_cache& cache, char which, std::string_view name) {
    // The search ends at the first section that knows the name, whether or not the field is
    // present there.
    for (const section_layout& section : layout_of(which).sections) {
        const field_layout* f = find_field(section, name);
        if (!f)
            continue;
        // Presence bits and field offsets both count from the start of the section, not of the
        // record.
        const std::uint8_t* start = record_of(cache, which) + section.offset;
        // Absence has to stay distinct from zero: a missing one-byte field gives an empty vector,
        // a present zero gives one byte of 0.
        if (!is_present(start, f->bit))
            return {};
        return bytes(start + f->offset, start + f->offset + f->width);
    }
    // Without this failure a misspelt name would look like an absent field and satisfy the checks
    // that expect bytes{}.
    ADD_FAILURE() << "no field " << name;
    return {};
}

// Sets a named field present with the given little-endian bytes.
template <class R>
void put(R& record, std::string_view name, bytes value) {
    for (const section_layout& section : R::layout.sections) {
        if (const field_layout* f = find_field(section, name)) {
            // A fatal assertion leaves only this function. The record is then unchanged and the
            // calling test goes on, already marked as failed.
            ASSERT_EQ(value.size(), f->width) << name;
            // The bytes are copied as they stand, so the caller has to give the low byte first:
            // {0x40, 0xE2, 0x01, 0x00} is 0x0001E240, or 123456.
            std::memcpy(record.bytes + section.offset + f->offset, value.data(), value.size());
            // The value alone is not enough: without its presence bit the field counts as absent,
            // and neither a request nor a merge would carry it.
            set_present(record.bytes + section.offset, f->bit, true);
            return;
        }
    }
    FAIL() << "no field " << name;
}

// Gives a zeroed buffer with single bytes set by index. The index is not checked, so each one must
// be below length.
bytes data_with(std::size_t length, std::initializer_list<std::pair<std::size_t, std::uint8_t>> at) {
    bytes data(length, 0);
    for (const auto& [index, value] : at)
        data[index] = value;
    return data;
}

TEST(rt3180_records, layouts_fit_their_records_and_the_cache) {
    for (const record_layout* layout :
         {&rt3180_layout::unit, &rt3180_layout::modulator, &rt3180_layout::demodulator}) {
        // Running end of the sections seen so far. Each section must start exactly there, which
        // rules out both gaps and overlaps.
        std::size_t end = 0;
        for (const section_layout& section : layout->sections) {
            EXPECT_EQ(section.offset, end);
            for (const field_layout& f : section.fields)
                EXPECT_LE(f.offset + f.width, section.size) << f.name;
            end = section.offset + section.size;
        }
        // Strictly less: at least one byte of the record has to remain behind its last section.
        EXPECT_LT(end, layout->size);
        EXPECT_LE(layout->size, max_record_size);
    }
    RT3180::parameter_cache cache;
    // Pins the place of the records in the cache. The modulator starts at 180 and the demodulator
    // at 222, which leaves 42 bytes for the modulator; a change of size in an earlier record moves
    // the later ones and fails here.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&cache.modulator) - reinterpret_cast<std::uint8_t*>(&cache),
              180);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&cache.demodulator) - reinterpret_cast<std::uint8_t*>(&cache),
              222);
}

TEST(rt3180_records, each_group_decodes_its_fields_from_the_wire) {
    struct expected {
        char record;
        std::string_view name;
        // The bytes as the record stores them, low byte first for numbers. An empty list means
        // that the group must leave the field absent.
        bytes value;
    };
    const struct {
        std::uint8_t group;
        // The group's data without the group id. Numbers arrive high byte first here and are
        // expected reversed in the record.
        bytes data;
        std::vector<expected> fields;
    } cases[] = {
        {0,
         [] {
             // Bytes 2 and 3 each pack several fields. Read from the low bits up, 1011'0110 splits
             // into 10, 1, 0, 1, 1, 10, the values 2, 1, 0, 1, 1, 2 of the first six expectations;
             // 1010'1110 splits into 10, 011, 101, which are 2, 3 and 5. Bytes 42 to 45 form the
             // serial number 0x01020304.
             bytes d = data_with(55, {{2, 0b1011'0110},
                                      {3, 0b1010'1110},
                                      {4, 41},
                                      {42, 0x01},
                                      {43, 0x02},
                                      {44, 0x03},
                                      {45, 0x04}});
             // Twelve characters fill bytes 30 to 41, up to the serial number. The trailing spaces
             // belong to the expected value, so the decoder must not trim them.
             std::memcpy(d.data() + 30, "RT3180A-70  ", 12);
             // Nine characters from byte 46 end the group at byte 54, the last of its 55.
             std::memcpy(d.data() + 46, "2.1.7    ", 9);
             return d;
         }(),
         {{'m', "TxCarrierState", {2}},
          {'u', "UnitStatus", {1}},
          {'m', "TxAlarmStatus", {0}},
          {'d', "RxAlarmStatus", {1}},
          {'u', "ModemRFBand", {1}},
          {'u', "TestCarrierMode", {2}},
          {'u', "TestLoopbackMode", {2}},
          {'u', "ModemDataInterface", {3}},
          {'u', "ModemMode", {5}},
          {'u', "Temperature", {41}},
          {'u', "SerialNumber", {0x04, 0x03, 0x02, 0x01}},
          {'u', "ModelNumber", bytes{'R', 'T', '3', '1', '8', '0', 'A', '-', '7', '0', ' ', ' '}},
          {'u', "Version", bytes{'2', '.', '1', '.', '7', ' ', ' ', ' ', ' '}}}},
        {1,
         {0, 0, 0b0110'1110, 0b1010'0110, 0b0100'1101},
         {{'u', "AdvFEC", {2}},
          {'u', "AdvFECDR", {3}},
          {'u', "DataRateOption", {3}},
          {'u', "HighOrderModulation", {2}},
          {'u', "RSInst", {1}},
          {'u', "Transec", {0}},
          {'u', "AUPCInstalled", {0}},
          {'u', "async", {1}},
          {'u', "Duo", {0}},
          {'u', "SeqEncodeDecode", {1}},
          {'u', "OptionCard", {5}},
          {'u', "qos", {1}},
          {'u', "hdrcompress", {0}},
          {'u', "payloadcompress", {0}},
          {'u', "mgmtsec", {1}},
          {'u', "TWcomp", {0}}}},
        {2,
         {0x00, 0x93, 0b0001'0101},
         {{'u', "ModemMode", {3}},
          {'u', "ModemDataInterface", {9}},
          {'u', "ModemRFBand", {1}},
          {'u', "ModemReferenceClock", {2}},
          {'u', "MaskEbNoAlarm", {0}},
          {'u', "MaskUnlockAlarm", {1}}}},
        {3,
         [] {
             bytes d(48, 0);
             // These 27 bytes run up to the community text. The address 10, 1, 2, 3 must come out
             // as {3, 2, 1, 10}, and the six bytes of the MAC address are reversed into a field of
             // eight whose top two bytes stay zero.
             const bytes head{0x00, 10,   1,    2,    3,    255, 255, 255, 0, 10,  1,   2, 1, 0x00,
                              0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 0,   9, 192, 168, 0, 10};
             std::copy(head.begin(), head.end(), d.begin());
             // Only 6 of the 20 bytes of text are set; the expected value keeps the 14 zero bytes
             // behind them.
             std::memcpy(d.data() + 27, "public", 6);
             d[47] = 2;
             return d;
         }(),
         {{'u', "RcIpAddress", {3, 2, 1, 10}},
          {'u', "RcSubnetMask", {0, 255, 255, 255}},
          {'u', "UnitGateway", {1, 2, 1, 10}},
          {'u', "UnitMacAddress", {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00}},
          {'u', "SnmpTrapDest1", {9, 0, 168, 192}},
          {'u', "SnmpTrapDest2", {10, 0, 168, 192}},
          {'u', "SnmpTrapCommunity",
           bytes{'p', 'u', 'b', 'l', 'i', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
          {'u', "SnmpTrapVersion", {2}}}},
        {4,
         {0, 0b0000'0001, 0b1000'0000, 0b0001'0000},
         {{'u', "Power5V", {1}},
          {'u', "Power33V", {0}},
          {'u', "ClockNotLocked10MHz", {0}},
          {'u', "RxIntfFPGANotLoaded", {0}},
          {'u', "MnCFPGANotLoaded", {0}},
          {'u', "TxIntfFPGANotLoaded", {1}},
          {'u', "FPGADCMNotLocked", {1}}}},
        {5,
         [] {
             // One filler value for the whole item: the 22 bytes after the first two must arrive
             // complete in EventLogItem.
             bytes d(24, 0x5A);
             d[0] = 0x00;
             // Three bits are set, yet ClrEventLog and ReInitEvent are expected absent: for this
             // group only UnreadEvent and the item are taken from an answer.
             d[1] = 0b0000'0111;
             return d;
         }(),
         {{'u', "UnreadEvent", {1}},
          {'u', "EventLogItem", bytes(22, 0x5A)},
          {'u', "ClrEventLog", {}},
          {'u', "ReInitEvent", {}}}},
        {6,
         [] {
             // Four leading bytes and 13 bytes of time stamp make up the 17.
             bytes d(17, 0x33);
             d[0] = 0x00;
             // Read from the low bits up this is 1, 0, 1 and 01010: the three flags, then a sample
             // interval of 10. Unlike the event group, this one does expect its clear and
             // reinitialise flags to be decoded.
             d[1] = 0b0101'0101;
             d[2] = 7;
             d[3] = 9;
             return d;
         }(),
         {{'u', "UnreadStat", {1}},
          {'u', "ClrStatLog", {0}},
          {'u', "ReInitStat", {1}},
          {'u', "SampleInterval", {10}},
          {'u', "LogMinEbNo", {7}},
          {'u', "LogAveEbNo", {9}},
          {'u', "LogDateTime", bytes(13, 0x33)}}},
        {7, {0x00, 0b0000'1110}, {{'u', "TestCarrierMode", {2}}, {'u', "TestLoopbackMode", {3}}}},
        {32, {0x00, 0b0000'0111}, {{'m', "TxCarrierState", {3}}, {'m', "TxDataFault", {1}}}},
        {33,
         {0xFF, 0b1000'0010},
         {{'m', "SymbolClockNotLocked", {0}},
          {'m', "RFSynNotLocked", {1}},
          {'m', "IntfNoDataActivity", {1}}}},
        {34,
         {0x00, 0b0010'1101, 0xFF, 0xFF, 0xFF, 0xF6, 0x01, 0x02},
         {{'m', "TxCarrierState", {1}},
          {'m', "TxModulation", {3}},
          {'m', "TxSpcInv", {1}},
          {'m', "TxFrequency", {0xF6, 0xFF, 0xFF, 0xFF}},
          {'m', "TxPowerLevel", {0x02, 0x01}}}},
        {35,
         {0x00, 0x00, 0b0110'1110, 0b0010'1101, 0b1011'0011, 0b0000'1110, 0x00, 0x01, 0xE2, 0x40},
         {{'m', "TxFecType", {2}},
          {'m', "TxFecRate", {11}},
          {'m', "TxClkSrc", {1}},
          {'m', "TxScrambler", {5}},
          {'m', "TxDataInvert", {1}},
          {'m', "TxClockInvert", {0}},
          {'m', "TxDiffEnc", {1}},
          {'m', "TxBPSKDataOrder", {1}},
          {'m', "TxOverheadType", {1}},
          {'m', "TxRSEncoding", {1}},
          {'m', "TxRSCodeWord", {5}},
          {'m', "TxSCTReference", {2}},
          {'m', "TxRSInterleaverDepth", {3}},
          {'m', "TxDatarate", {0x40, 0xE2, 0x01, 0x00}},
          {'m', "TxModulation", {}}}},
        {36, {0x00, 0x02}, {{'m', "TxCarrierState", {2}}}},
        {48,
         {0x00, 0x03, 0x50, 0x64, 0x12, 0x34, 0xFF, 0xFF, 0xFE, 0x0C, 0x07},
         {{'d', "RxDataFault", {3}},
          {'d', "RxSignalLevel", {0x50}},
          {'d', "RxEbNo", {0x64}},
          {'d', "RxEstBER", {0x34, 0x12}},
          {'d', "RxFreqOffset", {0x0C, 0xFE, 0xFF, 0xFF}},
          {'d', "RxBufFillState", {7}},
          {'d', "RxAlarmStatus", {}}}},
        {49,
         {0xFF, 0xFF, 0b0000'0001, 0b0100'0000},
         {{'d', "IFUnlock", {1}},
          {'d', "DataDecoderUnlock", {0}},
          {'d', "PowerGT20dBm", {1}},
          {'d', "PowerGT40dBc", {0}}}},
        {50,
         {0x00, 0b0000'1101, 0x3B, 0x9A, 0xCA, 0x00, 0x00, 0x01, 0x86, 0xA0, 0x01, 0x2C, 0x28},
         {{'d', "RxModulation", {5}},
          {'d', "RxSpcInv", {1}},
          {'d', "RxFrequency", {0x00, 0xCA, 0x9A, 0x3B}},
          {'d', "RxSweepRange", {0xA0, 0x86, 0x01, 0x00}},
          {'d', "RxReAcqTime", {0x2C, 0x01}},
          {'d', "RxEbNoAlarm", {0x28}}}},
        {51,
         {0x00, 0x00, 0b0100'1110, 0b1011'0101, 0b0010'1110, 0x00, 0x00, 0x25, 0x80},
         {{'d', "RxFecType", {2}},
          {'d', "RxFecRate", {3}},
          {'d', "RxRSDecoding", {1}},
          {'d', "RxModeFraming", {5}},
          {'d', "RxRSInterleaverDepth", {2}},
          {'d', "RxRSCodeWord", {5}},
          {'d', "RxDescrambler", {2}},
          {'d', "RxDiffEnc", {1}},
          {'d', "RxClockInvert", {1}},
          {'d', "RxDataInvert", {0}},
          {'d', "RxBPSKDataOrder", {1}},
          {'d', "RxDatarate", {0x80, 0x25, 0x00, 0x00}}}},
        {96,
         {0x00, 0x00, 0x35, 0x42, 0x21, 0b0001'1101, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xFE, 0x00,
          0x00, 0x00, 0x20, 0x00, 0x00, 0x00,        0x30, 0x00, 0x00, 0x00, 0x40, 0x51, 0x62},
         {{'m', "TxFecRate", {5}},
          {'m', "TxModulation", {3}},
          {'d', "RxFecRate", {2}},
          {'d', "RxModulation", {4}},
          {'m', "TxFecType", {1}},
          {'d', "RxFecType", {2}},
          {'m', "TxCarrierState", {1}},
          {'u', "UnitStatus", {1}},
          {'m', "TxAlarmStatus", {1}},
          {'d', "RxAlarmStatus", {1}},
          {'m', "TxFrequency", {0x10, 0, 0, 0}},
          {'m', "TxPowerLevel", {0xFE, 0xFF}},
          {'m', "TxDatarate", {0x20, 0, 0, 0}},
          {'d', "RxFrequency", {0x30, 0, 0, 0}},
          {'d', "RxDatarate", {0x40, 0, 0, 0}},
          {'d', "RxSignalLevel", {0x51}},
          {'d', "RxEbNo", {0x62}}}},
        {97,
         {0x00, 0x27, 0b0010'0011, 0x00, 0x00, 0x00, 0x11, 0x00, 0x05, 0x00, 0x00, 0x00, 0x22},
         {{'m', "TxFecRate", {7}},
          {'m', "TxModulation", {2}},
          {'m', "TxFecType", {3}},
          {'m', "TxCarrierState", {2}},
          {'m', "TxFrequency", {0x11, 0, 0, 0}},
          {'m', "TxPowerLevel", {0x05, 0x00}},
          {'m', "TxDatarate", {0x22, 0, 0, 0}}}},
        {98,
         {0x00, 0x16, 0x0F, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x44},
         {{'d', "RxFecRate", {6}},
          {'d', "RxModulation", {1}},
          {'d', "RxFecType", {15}},
          {'d', "RxFrequency", {0x33, 0, 0, 0}},
          {'d', "RxDatarate", {0x44, 0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        // A new cache for each group, so that a field left present by an earlier case cannot stand
        // in for one this group failed to set.
        RT3180::parameter_cache cache;
        // The cast to int makes a failure print the group as a number; a std::uint8_t would be
        // printed as a character.
        ASSERT_EQ(outcome([&] { RT3180::decode(cache, c.group, c.data); }), "ok") << int(c.group);
        for (const expected& e : c.fields)
            EXPECT_EQ(field(cache, e.record, e.name), e.value) << "group " << int(c.group) << " " << e.name;

        // The length has to match exactly. One byte more and one byte less are both tried on the
        // same cache, which must come out of both refusals unchanged.
        RT3180::parameter_cache refused;
        bytes longer = c.data;
        longer.push_back(0);
        EXPECT_EQ(outcome([&] { RT3180::decode(refused, c.group, longer); }), "bad response length");
        EXPECT_EQ(
            outcome([&] { RT3180::decode(refused, c.group, std::span(c.data).first(c.data.size() - 1)); }),
            "bad response length");
        // Comparing all bytes with an untouched cache also covers the presence bits, so a decoder
        // that stored anything before it checked the length would fail.
        const RT3180::parameter_cache empty;
        EXPECT_EQ(std::memcmp(&refused, &empty, sizeof refused), 0) << int(c.group);
    }
}

TEST(rt3180_records, reply_records_carry_the_group_id_in_their_second_byte) {
    RT3180::parameter_cache cache;
    // The decoder writes into the cache it was made with, so the cache has to outlive it.
    const auto decode = RT3180::make_group_decoder(cache);
    // Group 36 takes exactly two bytes of data, so the first three of these five are header: 00 24
    // 00, then the data 00 01, which gives the carrier state 1.
    decode(bytes{0x00, 36, 0x00, 0x00, 0x01});
    EXPECT_EQ(field(cache, 'm', "TxCarrierState"), bytes{1});
    // An unknown group is passed over; a record without room for its header is refused.
    EXPECT_EQ(outcome([&] { decode(bytes{0x00, 99, 0x00, 0x01}); }), "ok");
    // Two bytes hold the group id but not the whole header of three.
    EXPECT_EQ(outcome([&] { decode(bytes{0x00, 36}); }), "bad response length");
    // Behind the header four bytes remain, while group 2 takes three. The check below confirms
    // that the refused record left no field behind.
    EXPECT_EQ(outcome([&] { decode(bytes{0x00, 2, 0x00, 0x00, 0x01, 0x02, 0x03}); }), "bad response length");
    EXPECT_EQ(field(cache, 'u', "ModemMode"), bytes{});
}

TEST(rt3180_records, report_alarm_elements_are_decoded_behind_their_flag_bytes) {
    RT3180::parameter_cache cache;
    // Elements 66, 67 and 68 hold the alarm bytes of groups 4, 33 and 49 without the flag bytes
    // that lead those groups. 01 00 10 here reads like 00 01 00 10 in group 4.
    RT3180::decode_report_element(cache, 66, bytes{0x01, 0x00, 0x10});
    RT3180::decode_report_element(cache, 67, bytes{0x80});
    RT3180::decode_report_element(cache, 68, bytes{0x02, 0x40});
    // Element ids are not group numbers. Group 4 would refuse a single byte, whereas element 4
    // must be passed over without an error.
    RT3180::decode_report_element(cache, 4, bytes{0x01});
    EXPECT_EQ(field(cache, 'u', "Power5V"), bytes{1});
    EXPECT_EQ(field(cache, 'u', "FPGADCMNotLocked"), bytes{1});
    EXPECT_EQ(field(cache, 'm', "IntfNoDataActivity"), bytes{1});
    EXPECT_EQ(field(cache, 'd', "DataDecoderUnlock"), bytes{1});
    EXPECT_EQ(field(cache, 'd', "PowerGT20dBm"), bytes{1});
    // Byte 02 sets DataDecoderUnlock and leaves the bit of IFUnlock clear: the alarm is decoded as
    // present with the value 0, not left absent.
    EXPECT_EQ(field(cache, 'd', "IFUnlock"), bytes{0});
    // Element 68 needs two bytes; elements of a known kind are held to their length just as groups
    // are.
    EXPECT_EQ(outcome([&] { RT3180::decode_report_element(cache, 68, bytes{0x02}); }), "bad response length");
}

class rt3180_writes : public ::testing::Test {
protected:
    // The datagrams of these tests take their buffers from the process-wide pool, which therefore
    // has to exist before the first test and last until the final one. Fixtures derived from this
    // one inherit both calls.
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    // The request the record encodes to, or the message of the rule it breaks.
    template <class R>
    std::string encoded(const R& record) {
        // Each call takes its own buffer, so nothing of an earlier request can show up in the hex.
        tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
        try {
            RT3180::encode(request, record, 0);
        } catch (const error& e) {
            // Returning the message through the same string lets one table hold both valid
            // requests and broken rules.
            return message_of(e);
        }
        std::string hex;
        // Two lower-case digits for each byte, high half first and without separators: byte 0x0a
        // becomes 0a.
        for (const std::uint8_t b : request.bytes()) {
            static constexpr char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return hex;
    }
};

TEST_F(rt3180_writes, unit_records_keep_the_address_trap_and_statistics_rules) {
    const bytes ip{3, 2, 1, 10}, mask{0, 255, 255, 255}, gateway{1, 2, 1, 10};
    bytes community(20, 0);
    std::memcpy(community.data(), "private", 7);
    const struct {
        const char* name;
        std::vector<std::pair<std::string_view, bytes>> fields;
        // The request in hex, or the message of the broken rule. After 0043 comes the number of
        // groups, then for each group 08, a two-byte length, a two-byte group id and the data. The
        // length covers id and data: 0032 is 50, that is 2 + 48. The data starts with flags naming
        // the fields meant; the places of absent fields are filled with zeros.
        std::string request;
    } cases[] = {
        {"nothing present", {}, "004300"},
        {"address alone",
         {{"RcIpAddress", ip}},
         "The parameters 'Unit IP Address', 'Unit Subnet Mask' & 'Unit "
         "Default Gateway' must be valid"},
        {"mask and gateway",
         {{"RcSubnetMask", mask}, {"UnitGateway", gateway}},
         "The parameters 'Unit IP Address', 'Unit Subnet Mask' & 'Unit Default Gateway' must be valid"},
        {"address triple",
         {{"RcIpAddress", ip}, {"RcSubnetMask", mask}, {"UnitGateway", gateway}},
         "004301"
         "080032"
         "0003"
         "01"
         "0a010203"
         "ffffff00"
         "0a010201" +
             std::string(70, '0')},
        {"community alone",
         {{"SnmpTrapCommunity", community}},
         "The parameters 'Snmp Trap Community' & 'Snmp Trap Version' must be valid"},
        {"mac address",
         {{"UnitMacAddress", {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00}}},
         "004301"
         "080032"
         "0003"
         "02" +
             std::string(24, '0') + "001122334455" + std::string(58, '0')},
        {"trap pair",
         {{"SnmpTrapCommunity", community}, {"SnmpTrapVersion", {2}}},
         "004301"
         "080032"
         "0003"
         "10" +
             std::string(52, '0') + "70726976617465" + std::string(26, '0') + "02"},
        {"statistics without the date",
         {{"UnreadStat", {1}}, {"LogMinEbNo", {1}}, {"LogAveEbNo", {2}}},
         "The parameters 'Unread Statistics Flag', 'Log Item, Minimum EbNo', 'Log Item, Average EbNo' & 'Log "
         "Item, Date/Time Stamp' must be valid"},
        {"clear statistics alone",
         {{"ClrStatLog", {1}}},
         "004301"
         "080013"
         "0006"
         "01"
         "02" +
             std::string(30, '0')},
        {"configuration, events and utilities",
         {{"ModemMode", {3}}, {"MaskUnlockAlarm", {1}}, {"ClrEventLog", {1}}, {"TestLoopbackMode", {2}}},
         "004303"
         "080005"
         "0002"
         "21"
         "03"
         "10"
         "08001a"
         "0005"
         "02"
         "02" +
             std::string(44, '0') +
             "080004"
             "0007"
             "02"
             "08"},
    };
    // The last case shows one record spread over groups 2, 5 and 7, in that order. ModemMode 3 and
    // MaskUnlockAlarm 1 share group 2 as flags 21 and data 03 10; loopback mode 2 sits two bits up
    // in its byte and becomes 08.
    for (const auto& c : cases) {
        // A new record for each case, since presence bits left over from the case before would add
        // groups or satisfy a rule.
        RT3180::unit record;
        for (const auto& [name, value] : c.fields)
            put(record, name, value);
        EXPECT_EQ(encoded(record), c.request) << c.name;
    }
}

TEST_F(rt3180_writes, modem_records_write_the_groups_of_their_present_fields) {
    // A single field still writes its whole group. Flag 02 marks the modulation, 4 shifted up by
    // two bits gives 10, and the zeros behind it fill the unflagged frequency and power level.
    RT3180::modulator modulation_only;
    put(modulation_only, "TxModulation", {4});
    EXPECT_EQ(encoded(modulation_only), "004301"
                                        "08000a"
                                        "0022"
                                        "02"
                                        "10"
                                        "00000000"
                                        "0000");

    RT3180::modulator fault_and_rate;
    put(fault_and_rate, "TxDataFault", {1});
    // This status field goes into no group: the request below counts three, for the data fault,
    // the carrier state and the rate with its interleaver depth.
    put(fault_and_rate, "TxAlarmStatus", {1});
    // Groups 32, 34 and 36 all report the carrier state, but it is written through group 34 (0022)
    // alone; group 32 goes out with only the flag of the data fault.
    put(fault_and_rate, "TxCarrierState", {1});
    put(fault_and_rate, "TxDatarate", {0x40, 0xE2, 0x01, 0x00});
    // Depth 3 starts at bit 2 of its byte, hence 0c. Group 35 has two flag bytes, and 0120 marks
    // this field together with the data rate.
    put(fault_and_rate, "TxRSInterleaverDepth", {3});
    EXPECT_EQ(encoded(fault_and_rate), "004303"
                                       "080004"
                                       "0020"
                                       "02"
                                       "04"
                                       "08000a"
                                       "0022"
                                       "01"
                                       "01"
                                       "00000000"
                                       "0000"
                                       "08000c"
                                       "0023"
                                       "0120"
                                       "0000000c"
                                       "0001e240");

    // A record whose only present field cannot be written gives a request with zero groups, not an
    // error.
    RT3180::demodulator alarm_status_only;
    put(alarm_status_only, "RxAlarmStatus", {1});
    EXPECT_EQ(encoded(alarm_status_only), "004300");

    // One field from each of groups 48, 50 and 51, set in that order and written in ascending
    // group order. The flags 04, 10 and 0008 show that a field's bit has to be looked up for its
    // own group.
    RT3180::demodulator demodulator;
    put(demodulator, "RxEbNo", {0x40});
    put(demodulator, "RxModulation", {2});
    put(demodulator, "RxBPSKDataOrder", {1});
    EXPECT_EQ(encoded(demodulator), "004303"
                                    "08000d"
                                    "0030"
                                    "04"
                                    "000040" +
                                        std::string(14, '0') +
                                        "08000f"
                                        "0032"
                                        "10"
                                        "02" +
                                        std::string(22, '0') +
                                        "08000b"
                                        "0033"
                                        "0008"
                                        "000020"
                                        "00000000");
}

// A record sent and read back holds what it held: the write and read forms of a group agree.
TEST_F(rt3180_writes, written_groups_read_back_into_the_same_fields) {
    RT3180::parameter_cache source;
    // Counts on across both records, so neighbouring wide fields get different values and a mix-up
    // between them shows.
    std::uint8_t value = 1;
    for (const char which : {'m', 'd'})
        for (const section_layout& section : layout_of(which).sections) {
            // Skipped sections stay empty in the source and so add nothing to the requests.
            if (section.path == u"::alarms" || (which == 'd' && section.path == u"::status"))
                continue;
            for (const field_layout& f : section.fields) {
                std::uint8_t* start = record_of(source, which) + section.offset;
                // Only the low byte is set. One-byte fields are cut to 0 or 1, because several of
                // them share a byte in the request and a larger value might not fit the bits they
                // have there; wider fields keep the full count.
                start[f.offset] = value++ & (f.width > 1 ? 0xFF : 0x01);
                set_present(start, f.bit, true);
            }
        }
    RT3180::parameter_cache read;
    for (const char which : {'m', 'd'}) {
        tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
        if (which == 'm')
            RT3180::encode(request, source.modulator, 0);
        else
            RT3180::encode(request, source.demodulator, 0);
        // Steps over 00 43 and the group count to the first group.
        std::span<const std::uint8_t> rest = request.bytes().subspan(3);
        while (!rest.empty()) {
            // For 08 00 04 00 20 02 04 the length is 4, the group 0x20 and the data 02 04. Two is
            // taken off the length because it includes the id, and the next group starts 3 + 4 = 7
            // bytes on.
            const std::size_t length = tarnwick::mcm::load_u16(rest.data() + 1);
            RT3180::decode(read, rest[4], rest.subspan(5, length - 2));
            rest = rest.subspan(3 + length);
        }
    }
    // The offset 12 and the 30 bytes together reach the end of the modulator's 42. The bytes
    // before each offset are not compared.
    EXPECT_EQ(std::memcmp(read.modulator.bytes + 12, source.modulator.bytes + 12, 30), 0);
    EXPECT_EQ(std::memcmp(read.demodulator.bytes + 29, source.demodulator.bytes + 29, 32), 0);
}

TEST(rt3180_records, merge_copies_present_fields_only) {
    RT3180::parameter_cache cache;
    // Gives the cache FEC rate 6, modulation 1 and frequency 0x33, which the merges below must
    // replace or keep.
    RT3180::decode(cache, 98, bytes{0x00, 0x16, 0x0F, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x44});
    const RT3180::demodulator before = cache.demodulator;

    // An empty change must alter no byte, neither a value nor a presence bit.
    merge(cache.demodulator, RT3180::demodulator{});
    EXPECT_EQ(std::memcmp(cache.demodulator.bytes, before.bytes, sizeof before.bytes), 0);

    RT3180::demodulator change;
    put(change, "RxFecRate", {2});
    put(change, "RxEbNo", {0x30});
    merge(cache.demodulator, change);
    const RT3180::demodulator once = cache.demodulator;
    // Merging the same change again must have no further effect, so a change that arrives twice
    // does no harm.
    merge(cache.demodulator, change);
    EXPECT_EQ(std::memcmp(cache.demodulator.bytes, once.bytes, sizeof once.bytes), 0);
    // The rate goes from 6 to 2, the Eb/No value is added, and the frequency, absent from the
    // change, keeps its value.
    EXPECT_EQ(field(cache, 'd', "RxFecRate"), bytes{2});
    EXPECT_EQ(field(cache, 'd', "RxEbNo"), bytes{0x30});
    EXPECT_EQ(field(cache, 'd', "RxFrequency"), (bytes{0x33, 0, 0, 0}));
}

TEST(rt3180_records, change_records_of_the_unit_record_hold_the_changed_fields) {
    // The temperature is present on both sides with different values; the trap version exists only
    // in the incoming record.
    RT3180::unit stored, incoming;
    put(stored, "Temperature", {40});
    put(incoming, "Temperature", {41});
    put(incoming, "SnmpTrapVersion", {2});
    std::uint8_t buffer[tarnwick::change_record::buffer_size];
    const std::uint8_t header[] = {tarnwick::change_record::unit_record_kind,
                                   tarnwick::change_record::rt3180_unit_type};
    const std::size_t length =
        tarnwick::change_record::build(header, RT3180::unit::layout, stored.bytes, incoming.bytes,
                                       sizeof incoming.bytes, structure_size_text, buffer);
    // Header, then per side every section's 11 flag bytes and its present fields: 1 byte old, 2 new.
    EXPECT_EQ(length, 2u + 11 + 1 + 11 + 1 + 1);
    // Building the record also brings stored up to date, so the old values can afterwards be read
    // only from the change record.
    EXPECT_EQ(std::memcmp(stored.bytes, incoming.bytes, sizeof stored.bytes), 0);

    const decoded_change read = read_change_record(buffer, length);
    EXPECT_EQ(read.layout, &RT3180::unit::layout);
    RT3180::unit old_side, new_side;
    // The reader hands back each side at the full size of a record, with the packed fields in
    // their usual places again.
    std::memcpy(old_side.bytes, read.old_side, sizeof old_side.bytes);
    std::memcpy(new_side.bytes, read.new_side, sizeof new_side.bytes);
    // Serves only as a wrapper, because field() takes a whole cache; the two sides are put into it
    // one after the other.
    RT3180::parameter_cache sides;
    sides.unit = old_side;
    EXPECT_EQ(field(sides, 'u', "Temperature"), bytes{40});
    // The old side must show the field as absent and not as 0, or a first value could not be told
    // from a changed one.
    EXPECT_EQ(field(sides, 'u', "SnmpTrapVersion"), bytes{});
    sides.unit = new_side;
    EXPECT_EQ(field(sides, 'u', "Temperature"), bytes{41});
    EXPECT_EQ(field(sides, 'u', "SnmpTrapVersion"), bytes{2});
}

TEST(rt3180_records, device_change_records_are_read_by_device_address) {
    RT3180::demodulator stored, incoming;
    put(incoming, "RxEbNo", {0x30});
    std::uint8_t buffer[tarnwick::change_record::buffer_size];
    // A device record has a third header byte, the address. It selects the layout: 2 gives the
    // demodulator, and 1, further down, the modulator.
    const std::uint8_t header[] = {tarnwick::change_record::device_record_kind,
                                   tarnwick::change_record::rt3180_unit_type, 2};
    const std::size_t length =
        tarnwick::change_record::build(header, RT3180::demodulator::layout, stored.bytes, incoming.bytes,
                                       sizeof incoming.bytes, structure_size_text, buffer);
    // Stops here if nothing was built, since the reader would otherwise be given an empty record.
    ASSERT_GT(length, 0u);
    const decoded_change read = read_change_record(buffer, length);
    EXPECT_EQ(read.layout, &RT3180::demodulator::layout);
    EXPECT_EQ(read.device_type, 2);
    // A modulator record with both sides empty: five flag bytes each.
    bytes modulator{0x01, ':', 1};
    // With all flag bytes zero no field bytes follow, so 13 bytes are a complete record.
    modulator.resize(3 + 5 + 5, 0x00);
    EXPECT_EQ(read_change_record(modulator.data(), modulator.size()).layout, &RT3180::modulator::layout);
}

// Reads the program's lines until this one; false at the end of its output.
bool line_came(krx::testing::peer_process& p, const std::string& wanted) {
    // Lines read on the way are dropped, so a test has to wait for lines in the order the program
    // prints them. An empty line counts as the end of output.
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line())
        if (line == wanted)
            return true;
    return false;
}

// Runs the refresh and a write against the unitsim program, started anew for each test and steered
// through its input lines.
class rt3180_unit_queries : public rt3180_writes {
protected:
    void SetUp() override {
        // Keeps the number and length of the waits small, as one test lets the unit stay silent
        // until the query gives up.
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(1000);
        std::uint16_t command_port = 0;
        {
            // Used only to find a port. The inner block ends its life before the simulator starts,
            // so the two do not compete for it.
            xolm_test::fake_unit probe(118);
            command_port = probe.port();
        }
        // The simulator is told its base port, which lies three below the command port: for a
        // command port of 5003 it gets 5000.
        m_sim.emplace("unitsim", std::vector<std::string>{"--base-port", std::to_string(command_port - 3),
                                                          "--rt3180", xolm_test::own_text(118)});
        // Nothing may be sent before this line arrives. If it does not, the fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(line_came(*m_sim, "ready"));
    }

    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        // The reply repeats the first word, so "group * 4 00010010" waits for "ok group". Without
        // the wait a query could overtake the change it is meant to see.
        ASSERT_TRUE(line_came(*m_sim, "ok " + line.substr(0, line.find(' '))));
    }

    // The refresh's three queries into m_cache (the modulator's only with one); "ok" or the error's message.
    std::string refresh(bool modulator = true) {
        // The queries run on a thread of their own while get() waits, so the cache is never used
        // by two threads at once. Errors become text inside that thread.
        return std::async(std::launch::async,
                          [this, modulator] {
                              return outcome([&] {
                                  const auto decode = RT3180::make_group_decoder(m_cache);
                                  // The first failing query ends the refresh. The cache is not
                                  // cleared beforehand, so fields from earlier groups or refreshes
                                  // stay in it.
                                  tarnwick::query_parameter_groups(address, 0, tarnwick::unit_groups, decode);
                                  if (modulator)
                                      tarnwick::query_parameter_groups(address, 0, tarnwick::modulator_groups,
                                                                       decode);
                                  tarnwick::query_parameter_groups(address, 0, tarnwick::demodulator_groups,
                                                                   decode);
                              });
                          })
            .get();
    }

    // 0x76 is 118, the number under which the simulator is started.
    static inline const std::uint32_t address = xolm_test::own_host(0x76);
    xolm_test::saved_settings m_saved;
    std::optional<krx::testing::peer_process> m_sim;
    RT3180::parameter_cache m_cache;
};

TEST_F(rt3180_unit_queries, a_refresh_reads_the_simulated_units_groups_and_a_write_changes_them) {
    // Replaces the whole answer of the group, flag bytes included: 00 01 00 10 sets Power5V and
    // FPGADCMNotLocked.
    command("group * 4 00010010");
    // Behind the flag byte, 2d gives modulation 3, 3b9aca00 is the frequency 1000000000 and fff6
    // the power level -10 in two's complement.
    command("group * 34 002d3b9aca00fff6");
    command("group * 50 00033b9aca0100000000012c28");
    ASSERT_EQ(refresh(), "ok");
    EXPECT_EQ(field(m_cache, 'u', "ModelNumber"),
              bytes({'R', 'T', '3', '1', '8', '0', ' ', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(field(m_cache, 'u', "Power5V"), bytes{1});
    EXPECT_EQ(field(m_cache, 'u', "FPGADCMNotLocked"), bytes{1});
    EXPECT_EQ(field(m_cache, 'm', "TxFrequency"), (bytes{0x00, 0xCA, 0x9A, 0x3B}));
    EXPECT_EQ(field(m_cache, 'm', "TxPowerLevel"), (bytes{0xF6, 0xFF}));
    EXPECT_EQ(field(m_cache, 'm', "TxModulation"), bytes{3});
    EXPECT_EQ(field(m_cache, 'd', "RxReAcqTime"), (bytes{0x2C, 0x01}));
    // The refresh reads neither the Ethernet nor the logs.
    EXPECT_EQ(field(m_cache, 'u', "RcIpAddress"), bytes{});

    RT3180::modulator change;
    // 0x000F4240 is 1000000; no other field is set, so the write should touch the frequency alone.
    put(change, "TxFrequency", {0x40, 0x42, 0x0F, 0x00});
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    RT3180::encode(request, change, 0);
    ASSERT_EQ(std::async(std::launch::async,
                         [&] { return outcome([&] { tarnwick::mcm::transact(address, request); }); })
                  .get(),
              "ok");
    // Flag 08 marks the frequency, and the zeros around 000f4240 are the places of the unflagged
    // fields.
    ASSERT_TRUE(line_came(*m_sim, "model " + xolm_test::own_text(118) + " write 34 0800000f42400000"));
    // The write does not touch the cache, so only another refresh can show the new value.
    ASSERT_EQ(refresh(), "ok");
    EXPECT_EQ(field(m_cache, 'm', "TxFrequency"), (bytes{0x40, 0x42, 0x0F, 0x00}));
    // The request carried zeros in the power level's place; that the level is still -10 shows that
    // unflagged places are ignored.
    EXPECT_EQ(field(m_cache, 'm', "TxPowerLevel"), (bytes{0xF6, 0xFF}));
}

TEST_F(rt3180_unit_queries, wrong_and_missing_answers_fail_the_refresh) {
    // Group 2 answered one byte short: the groups before it stay decoded.
    command("group * 2 0001");
    command("group * 1 0000ff0000");
    // The unit's own groups come first and already fail, so the demodulator is not queried.
    EXPECT_EQ(refresh(false), "bad response length");
    // A failed refresh is not rolled back: group 1 came before the bad answer and its low bits 11
    // remain as 3, while group 2 left nothing.
    EXPECT_EQ(field(m_cache, 'u', "AdvFEC"), bytes{3});
    EXPECT_EQ(field(m_cache, 'u', "ModemReferenceClock"), bytes{});

    // Gives group 2 its right length again, so that silence is the only reason left for the next
    // failure.
    command("group * 2 000000");
    command("mode * silent");
    RT3180::parameter_cache before = m_cache;
    EXPECT_EQ(refresh(), "timeout error");
    // With no answer at all, nothing may be decoded: the cache must equal the copy byte for byte,
    // including what the first refresh left in it.
    EXPECT_EQ(std::memcmp(&before, &m_cache, sizeof before), 0);
}

} // namespace
