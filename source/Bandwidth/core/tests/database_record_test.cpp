// Database event payloads against bytes written out by hand.
#include <bandwidth/database_record.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace bandwidth;
using bytes = std::vector<std::uint8_t>;

// "15 00 00 00 ..." as bytes; "*N" repeats the byte before it N times in all.
bytes hex(const std::string& text) {
    bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '*') {
            std::size_t end = text.find(' ', i);
            // When the repeat count ends the text, end is npos and the length passed to substr is
            // simply larger than what is left, so substr stops at the end of the text.
            std::size_t n = std::stoul(text.substr(i + 1, end - i - 1));
            // The byte itself was already added by the pair before the star, so only n - 1 more
            // follow. A star therefore needs a byte in front of it.
            out.insert(out.end(), n - 1, out.back());
            i = end == std::string::npos ? text.size() : end;
        } else {
            // Takes exactly two hex digits, so each byte in the expected texts must be written
            // with both.
            out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

bytes of(const database_record& r) {
    return {r.payload().begin(), r.payload().end()};
}

// Arrays and not literals, because the data structures take pointers to mutable characters.
WCHAR name_ab[] = u"ab";
WCHAR name_c[] = u"c";
WCHAR empty[] = u"";

// Operator is null and Contact is an empty text on purpose: the expected bytes are the same for
// both, a length of zero.
SATELLITEDATA satellite(WCHAR* name) {
    SATELLITEDATA d{};
    d.Name = name;
    d.Operator = nullptr;
    d.Contact = empty;
    return d;
}

TEST(database_record, payloads_are_written_byte_for_byte) {
    SATELLITEDATA sat = satellite(name_ab);
    SATELLITEDATA renamed = satellite(name_c);
    // A copy that differs only in the fields set below, so the changed record should mention
    // nothing but the centre and the locations.
    SATELLITEDATA moved = sat;
    moved.Location = {{1, 2, 3}, {4, 5, 6}};
    // Each byte differs, so the expected text shows the order in which they are written: lowest
    // byte first.
    moved.TxRfCenter = 0x0102030405060708;
    POOLDATA pool{{1, 2}};
    POOLDATA wider{{-1, 2}};
    RANGE one_range{0x10, 0x20};
    ANTENNADATA antenna{};
    ANTENNADATA seeing = antenna;
    // The list only points at one_range, which has to outlive the building of the records below.
    seeing.Visibility = {1, &one_range};
    // Set on both after the copy was made, so the gain is equal and the changed record lists only
    // the visibility.
    antenna.RxGain = -2;
    seeing.RxGain = -2;
    UPCONVERTERDATA up{name_c, 1, 0x11, 0x22, 0x33, -1};
    UPCONVERTERDATA up_changed{name_ab, 0, 0x11, 0x44, 0x33, 7};
    DOWNCONVERTERDATA down{name_c, -1, 1, 2, 3};
    DOWNCONVERTERDATA down_changed{name_c, -1, 1, 2, 4};
    TRANSPONDERDATA transponder{name_c, {-18000000, 18000000}, 0, 5};
    TRANSPONDERDATA transponder_changed{name_c, {-18000000, 17000000}, 0, -5};

    struct test_case {
        const char* name;
        database_record record;
        const char* want;
    };
    // A created record carries the given number after the operation, and a destroyed one has the
    // same fields without it. A changed record holds, for each field that differs, a field number,
    // the old value and the new value, and then a closing zero byte; the renamed satellite lists
    // "ab" and then "c". With nothing changed only the operation and the closing byte remain.
    const test_case cases[] = {
        {"satellite created: a two-character name, empty texts, zeros", created_record(7, sat),
         "15 00 00 00 07 00 00 00 02 00 61 00 62 00 00 00 00 00 00*32 00*6"},
        {"pool created", created_record(3, pool),
         "02 00 00 00 03 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"},
        {"satellite written unchanged", changed_record(sat, sat), "0F 00 00 00 00"},
        {"satellite renamed", changed_record(sat, renamed),
         "0F 00 00 00 01 02 00 61 00 62 00 01 00 63 00 00"},
        {"satellite moved: the centre and both locations", changed_record(sat, moved),
         "0F 00 00 00 04 00*8 08 07 06 05 04 03 02 01 08 00*6 01 02 03 04 05 06 00"},
        {"antenna sees one range more", changed_record(antenna, seeing),
         "0A 00 00 00 05 00 00 00 00 01 00 00 00 10 00*7 20 00*7 00"},
        {"antenna created", created_record(9, seeing),
         "10 00 00 00 09 00 00 00 00 00 00 00 00 00 FE FF 01 00 00 00 10 00*7 20 00*7 00 00 00 00"},
        {"antenna destroyed", destroyed_record(seeing),
         "11 00 00 00 00 00 00 00 00 00 FE FF 01 00 00 00 10 00*7 20 00*7 00 00 00 00"},
        {"up-converter created", created_record(1, up),
         "0B 00 00 00 01 00 00 00 01 00 63 00 01 00 00 00 11 00*7 22 00*7 33 00*7 FF FF"},
        {"up-converter destroyed", destroyed_record(up),
         "0C 00 00 00 01 00 63 00 01 00 00 00 11 00*7 22 00*7 33 00*7 FF FF"},
        {"up-converter changed", changed_record(up, up_changed),
         "04 00 00 00 01 01 00 63 00 02 00 61 00 62 00 02 01 00 00 00 00 00 00 00 04 22 00*7 44 00*7 06 FF "
         "FF 07 00 "
         "00"},
        {"down-converter created", created_record(2, down),
         "0D 00 00 00 02 00 00 00 01 00 63 00 FF FF FF FF 01 00*7 02 00*7 03 00*7"},
        {"down-converter destroyed", destroyed_record(down),
         "0E 00 00 00 01 00 63 00 FF FF FF FF 01 00*7 02 00*7 03 00*7"},
        {"down-converter changed", changed_record(down, down_changed), "07 00 00 00 05 03 00*7 04 00*7 00"},
        {"transponder created", created_record(4, transponder),
         "12 00 00 00 04 00 00 00 01 00 63 00 80 57 ED FE FF FF FF FF 80 A8 12 01 00 00 00 00 00*8 05 00"},
        {"transponder destroyed", destroyed_record(transponder),
         "13 00 00 00 01 00 63 00 80 57 ED FE FF FF FF FF 80 A8 12 01 00 00 00 00 00*8 05 00"},
        {"transponder changed: range and gain", changed_record(transponder, transponder_changed),
         "01 00 00 00 02 80 57 ED FE FF FF FF FF 80 A8 12 01 00 00 00 00 80 57 ED FE FF FF FF FF 40 66 03 01 "
         "00 00 "
         "00 00 04 05 00 FB FF 00"},
        {"pool changed", changed_record(pool, wider), "00 00 00 00 01 01 00*7 02 00*7 FF*8 02 00*7 00"},
        {"pool destroyed", destroyed_record(pool), "03 00 00 00 01 00*7 02 00*7"},
        {"satellite destroyed", destroyed_record(renamed), "16 00 00 00 01 00 63 00 00 00 00 00 00*32 00*6"},
        {"modulator without a moniker", modem_record(database_operation::modulator_inserted, nullptr),
         "05 00 00 00 00 00"},
        {"demodulator removed", modem_record(database_operation::demodulator_removed, u"bw:x"),
         "09 00 00 00 04 00 62 00 77 00 3A 00 78 00"},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.record), hex(c.want));
        // None of these payloads may be cut, so the bytes compared are the whole record.
        EXPECT_FALSE(c.record.cut());
    }
}

TEST(database_record, a_payload_that_does_not_fit_is_cut_before_the_write_that_did_not_fit) {
    // A 600-character name: its count fits, its 1200 bytes do not.
    std::u16string long_name(600, u'x');
    SATELLITEDATA sat = satellite(long_name.data());
    database_record created = created_record(21, sat);
    EXPECT_TRUE(created.cut());
    // The count 600 is 0x258 and appears as 58 02. The characters are left out as a whole, not
    // filled up to the space left, and nothing is written after them.
    EXPECT_EQ(of(created), hex("15 00 00 00 15 00 00 00 58 02"));

    // 20 bytes before the visibility's items, 16 per range: after 62 ranges the 63rd's Base fits, its Top
    // does not.
    std::vector<RANGE> ranges(70, RANGE{1, 2});
    ANTENNADATA antenna{};
    antenna.Visibility = {static_cast<UINT>(ranges.size()), ranges.data()};
    database_record cut = created_record(1, antenna);
    EXPECT_TRUE(cut.cut());
    // 20 + 62 * 16 + 8 is 1020 bytes. The next eight would end at 1028, which no longer fits, so
    // the cut falls in the middle of a range.
    ASSERT_EQ(cut.payload().size(), 20u + 62 * 16 + 8);
    // 0x46 is 70: the count is that of the full list, written before its items. In a cut record it
    // doesn't tell how many ranges are present.
    EXPECT_EQ(bytes(cut.payload().begin() + 16, cut.payload().begin() + 20), hex("46 00 00 00"));

    // A text longer than 65535 code units keeps its length's low 16 bits.
    std::u16string huge(70000, u'y');
    database_record record = modem_record(database_operation::modulator_removed, huge.c_str());
    EXPECT_TRUE(record.cut());
    // 70000 - 65536 is 4464, or 0x1170, which is written as 70 11. The characters themselves don't
    // fit, so the payload ends after the length.
    EXPECT_EQ(of(record), hex("06 00 00 00 70 11"));
}

} // namespace
