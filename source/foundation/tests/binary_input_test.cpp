/*
 * Checks how binary input takes values off the front of a byte block: scalars, flags, node
 * identities, counted strings and a whole alarm change record. Each test wraps its bytes in a
 * payload, reads through an input over them, then compares the values, the cursor or the
 * exception. Running out of bytes gives io::underflow, while a count too large for its destination
 * gives io::overflow; both carry the requested and available numbers. Several destinations are
 * filled with marker values first, so that a partial write before a failure would show.
 */
#include <foundation/io/binary/alarm_change.h>
#include <foundation/io/binary/input.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using io::binary::input;

// A payload in a heap block of exactly its size, so a read past its end is caught by the sanitizer.
struct payload {
    // An empty content still allocates a block of length zero, which gives a valid pointer that
    // may not be read. The empty cases below therefore test the bounds check and not a null block.
    explicit payload(const bytes& content) : size(content.size()), data(new std::uint8_t[content.size()]) {
        std::copy(content.begin(), content.end(), data.get());
    }
    // The input reads straight from this block, so the payload must outlive it. The tests keep
    // both as locals and declare the payload first.
    input in() const { return input(data.get(), size); }

    std::size_t size;
    std::unique_ptr<std::uint8_t[]> data;
};

template <class T>
T read_one(input& in) {
    T value{};
    in >> value;
    return value;
}

// One row of the table of successful reads. Results of all types are widened to 64 bits so that
// they fit one column. Signed values go through std::int64_t first and keep their sign: the byte
// 0xFE becomes -2 and is compared as 0xFFFFFFFFFFFFFFFE.
struct value_case {
    const char* what;
    bytes content;
    std::function<std::uint64_t(input&)> read;
    std::uint64_t expected;
    std::size_t consumed;
};

TEST(binary_input, typed_reads_take_little_endian_values_off_the_front) {
    // Several rows end with an extra 0x99 that the read must leave alone. For u16 the bytes 34 12
    // 99 give 0x1234 with 2 consumed; a read that took too much would show in the cursor, one in
    // the wrong byte order in the value.
    const value_case cases[] = {
        {"u8", {0xFE, 0x99}, [](input& in) { return read_one<std::uint8_t>(in); }, 0xFE, 1},
        {"i8",
         {0xFE},
         [](input& in) { return std::uint64_t(std::int64_t{read_one<std::int8_t>(in)}); },
         std::uint64_t(-2),
         1},
        {"u16", {0x34, 0x12, 0x99}, [](input& in) { return read_one<std::uint16_t>(in); }, 0x1234, 2},
        {"i16",
         {0xFF, 0xFF},
         [](input& in) { return std::uint64_t(std::int64_t{read_one<std::int16_t>(in)}); },
         std::uint64_t(-1),
         2},
        {"u32", {1, 2, 3, 4, 0x99}, [](input& in) { return read_one<std::uint32_t>(in); }, 0x04030201, 4},
        {"i32 minimum",
         {0, 0, 0, 0x80},
         [](input& in) { return std::uint64_t(std::int64_t{read_one<std::int32_t>(in)}); },
         std::uint64_t(std::int64_t{INT32_MIN}),
         4},
        {"u64, low word first",
         {1, 2, 3, 4, 5, 6, 7, 8, 0x99},
         [](input& in) { return read_one<std::uint64_t>(in); },
         0x0807060504030201,
         8},
        {"inverted flag 0",
         {0},
         [](input& in) { return std::uint64_t{read_one<io::binary::inverted_flag>(in).value}; },
         1,
         1},
        {"inverted flag 1",
         {1},
         [](input& in) { return std::uint64_t{read_one<io::binary::inverted_flag>(in).value}; },
         0,
         1},
        {"inverted flag 0xFF",
         {0xFF},
         [](input& in) { return std::uint64_t{read_one<io::binary::inverted_flag>(in).value}; },
         0,
         1},
        {"node identity type",
         {52, 1, 2, 3, 10},
         [](input& in) { return std::uint64_t{read_one<data::node_identity>(in).type.value}; },
         52,
         5},
        {"node identity address",
         {52, 1, 2, 3, 10},
         [](input& in) { return std::uint64_t{read_one<data::node_identity>(in).address.value}; },
         0x0A030201,
         5},
        {"bytes",
         {7, 8, 9},
         [](input& in) {
             std::uint8_t out[3];
             in.read(out, 3);
             // Packs the three bytes first to last from the top down, so 7, 8, 9 gives 0x070809
             // and a swapped pair would change the number.
             return std::uint64_t(out[0] << 16 | out[1] << 8 | out[2]);
         },
         0x070809,
         3},
        {"zero bytes from nothing",
         {},
         [](input& in) {
             // A length of zero must be accepted even with a null destination and no data, and
             // must not move the cursor.
             in.read(nullptr, 0);
             return std::uint64_t{0};
         },
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p(c.content);
        input in = p.in();
        EXPECT_EQ(c.read(in), c.expected);
        EXPECT_EQ(in.cursor() - in.begin(), static_cast<std::ptrdiff_t>(c.consumed));
    }
}

// requested is the size of the whole value, not of the part that is lacking. A node identity over
// four bytes reports 5 and 4: its size is checked once, before its type byte is taken. Checking
// field by field would report 4 and 3 and leave the cursor at 1.
struct short_case {
    const char* what;
    bytes content;
    std::function<void(input&)> read;
    std::uint32_t requested;
    std::uint32_t available;
};

// A read that does not fit throws io::underflow and leaves the cursor where it was.
TEST(binary_input, a_short_read_raises_underflow_and_consumes_nothing) {
    const short_case cases[] = {
        {"empty payload", {}, [](input& in) { read_one<std::uint8_t>(in); }, 1, 0},
        {"three bytes for 32 bits", {1, 2, 3}, [](input& in) { read_one<std::uint32_t>(in); }, 4, 3},
        {"one byte for 16 bits", {1}, [](input& in) { read_one<std::int16_t>(in); }, 2, 1},
        {"seven bytes for 64 bits",
         {1, 2, 3, 4, 5, 6, 7},
         [](input& in) { read_one<std::uint64_t>(in); },
         8,
         7},
        {"node identity of four bytes",
         {52, 1, 2, 3},
         [](input& in) { read_one<data::node_identity>(in); },
         5,
         4},
        {"inverted flag", {}, [](input& in) { read_one<io::binary::inverted_flag>(in); }, 1, 0},
        {"block",
         {1, 2, 3, 4},
         [](input& in) {
             std::uint8_t out[5];
             in.read(out, 5);
         },
         5,
         4},
        {"require", {1, 2}, [](input& in) { in.require(3); }, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p(c.content);
        input in = p.in();
        try {
            c.read(in);
            // This failure does not end the test, so the cursor check below and the remaining
            // cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const io::underflow& e) {
            EXPECT_EQ(e.requested, c.requested);
            EXPECT_EQ(e.available, c.available);
        }
        EXPECT_EQ(in.cursor(), in.begin());
    }
}

TEST(binary_input, values_read_before_a_short_one_keep_their_values) {
    payload p({0x2A, 1, 2});
    input in = p.in();
    std::uint8_t first = 0;
    std::uint32_t second = 77;
    // The chain works from left to right. first takes 0x2A, then second needs 4 bytes and finds 2,
    // so it must keep its 77 and those 2 bytes must stay unread.
    EXPECT_THROW(in >> first >> second, io::underflow);
    EXPECT_EQ(first, 0x2A);
    EXPECT_EQ(second, 77u);
    EXPECT_EQ(in.remaining(), 2u);
}

TEST(binary_input, the_underflow_message_names_both_counts) {
    payload p({1, 2, 3});
    input in = p.in();
    try {
        read_one<std::uint32_t>(in);
        FAIL();
    } catch (const error& e) {
        WCHAR text[128];
        // The error is caught through its root class, so describe has to dispatch to the underflow
        // message. The whole text is compared, wording and spelling included.
        e.describe(text, 128);
        EXPECT_EQ(std::u16string(text), u"An underflow occured, 4 was requested when only 3 was available.");
    }
}

// A counted string of count code units, each 0x2600 + its position, so a byte-order mix-up shows.
bytes counted(std::uint16_t count, std::size_t units_present) {
    bytes b{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (std::size_t i = 0; i < units_present; ++i) {
        b.push_back(static_cast<std::uint8_t>(i));
        b.push_back(0x26);
    }
    return b;
}

// Builds the text that counted encodes. The mask repeats its wrap: unit 256 is 0x2600 again, not
// 0x2700.
std::u16string expected_units(std::size_t count) {
    std::u16string s;
    for (std::size_t i = 0; i < count; ++i)
        s.push_back(static_cast<char16_t>(0x2600 + (i & 0xFF)));
    return s;
}

TEST(binary_input, read_string_takes_at_most_259_characters_and_terminates_them) {
    // 259 is the largest count that fits, since the terminator takes the last of the 260 places.
    for (std::uint16_t count : {0, 1, 259}) {
        SCOPED_TRACE(count);
        bytes content = counted(count, count);
        // This byte follows the string. Reading it back at the end proves that exactly 2 + 2 *
        // count bytes were taken.
        content.push_back(0x5A);
        payload p(content);
        input in = p.in();
        WCHAR buffer[260];
        // Without the fill, a missing terminator might go unnoticed because the memory happened to
        // hold a zero. With it, stray # characters would follow the text.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        in.read_string(buffer);
        EXPECT_EQ(std::u16string(buffer), expected_units(count));
        EXPECT_EQ(read_one<std::uint8_t>(in), 0x5A);
    }
}

TEST(binary_input, read_string_refuses_long_counts_and_short_payloads) {
    struct refused {
        bytes content;
        bool overflow;
        std::uint32_t requested;
        std::uint32_t available;
    };
    // Counts are widened as signed 16-bit numbers before they are reported: 0xFFFF is -1 and shows
    // as 4294967295, and 0x8000 is -32768 and shows as 4294934528. Such counts must be refused as
    // too large, not taken as small negative ones. Underflow counts bytes instead of characters: 3
    // characters need 6 bytes and 4 are there. In the last row even the count is cut short, 2
    // bytes needed and 1 present.
    const refused cases[] = {
        {counted(260, 260), true, 260, 261},
        {counted(0x8000, 0), true, 4294934528u, 261},
        {counted(0xFFFF, 0), true, 4294967295u, 261},
        {counted(3, 2), false, 6, 4},
        {{0x03}, false, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        payload p(c.content);
        input in = p.in();
        // Holds the one-character text "#", so any write at the front of the buffer shows in the
        // comparison after the failure.
        WCHAR buffer[260] = {u'#', 0};
        try {
            in.read_string(buffer);
            ADD_FAILURE() << "no exception";
        } catch (const io::overflow& e) {
            EXPECT_TRUE(c.overflow);
            EXPECT_EQ(e.requested, c.requested);
            EXPECT_EQ(e.available, c.available);
        } catch (const io::underflow& e) {
            EXPECT_FALSE(c.overflow);
            EXPECT_EQ(e.requested, c.requested);
            EXPECT_EQ(e.available, c.available);
        }
        EXPECT_EQ(std::u16string(buffer), u"#") << "buffer touched";
        // The count itself is consumed once it was there, the characters never.
        EXPECT_EQ(in.cursor() - in.begin(), c.content.size() >= 2 ? 2 : 0);
    }
}

TEST(binary_input, the_overflow_message_shows_the_widened_count) {
    payload p(counted(0xFFFF, 0));
    input in = p.in();
    WCHAR buffer[260];
    try {
        in.read_string(buffer);
        FAIL();
    } catch (const error& e) {
        WCHAR text[128];
        e.describe(text, 128);
        EXPECT_EQ(std::u16string(text),
                  u"An overflow occured, 4294967295 was requested when only 261 was available.");
    }
}

TEST(binary_input, a_growable_string_takes_exactly_the_counted_characters) {
    // 300 is beyond what read_string accepts, so that limit must not apply to a growable string.
    // Counts 0 and 3 are shorter than the previous text, whose tail must not survive.
    for (std::uint16_t count : {0, 3, 300}) {
        SCOPED_TRACE(count);
        payload p(counted(count, count));
        input in = p.in();
        std::u16string text = u"previous text, longer than three";
        in >> text;
        EXPECT_EQ(text, expected_units(count));
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(binary_input, a_short_growable_string_is_refused_and_left_as_it_was) {
    // Two characters are announced, which is 4 bytes, but only one is present. The size has to be
    // checked before the old text is replaced, or "kept" would be lost.
    payload p(counted(2, 1));
    input in = p.in();
    std::u16string text = u"kept";
    try {
        in >> text;
        FAIL();
    } catch (const io::underflow& e) {
        EXPECT_EQ(e.requested, 4u);
        EXPECT_EQ(e.available, 2u);
    }
    EXPECT_EQ(text, u"kept");
}

// Lays out a record: a type byte, two 32-bit states and the 32-bit flag count, low byte first,
// which makes 13 bytes, then the old and the new flags. The count is independent of the flags
// present, so a test can make it lie. With up to 64 flags the old ones run from 0x10 to 0x4F and
// the new ones from 0x80 to 0xBF, so the two blocks cannot be mistaken for each other.
bytes alarm_payload(std::uint32_t flag_count, std::size_t old_present, std::size_t new_present) {
    bytes b{55, 1, 0, 0, 0, 3, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8)
        b.push_back(static_cast<std::uint8_t>(flag_count >> shift));
    for (std::size_t i = 0; i < old_present; ++i)
        b.push_back(static_cast<std::uint8_t>(0x10 + i));
    for (std::size_t i = 0; i < new_present; ++i)
        b.push_back(static_cast<std::uint8_t>(0x80 + i));
    return b;
}

// The marker 0xEE lies outside both ranges of valid test flags, so a place that still holds it was
// not written.
io::binary::alarm_change blank_record() {
    io::binary::alarm_change record{};
    std::fill(std::begin(record.old_flags), std::end(record.old_flags), 0xEE);
    std::fill(std::begin(record.new_flags), std::end(record.new_flags), 0xEE);
    return record;
}

TEST(binary_input, an_alarm_change_record_reads_its_fields_in_payload_order) {
    // Covers no flags, a partly filled record and a full one. Places from n upward must keep the
    // marker, which shows that reading does not clear the unused rest.
    for (std::uint32_t n : {0u, 2u, 64u}) {
        SCOPED_TRACE(n);
        payload p(alarm_payload(n, n, n));
        input in = p.in();
        auto record = blank_record();
        in >> record;
        EXPECT_EQ(record.unit_type.value, 55);
        EXPECT_EQ(record.old_state, 1);
        EXPECT_EQ(record.new_state, 3);
        EXPECT_EQ(record.flag_count, n);
        for (std::size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(record.old_flags[i], i < n ? 0x10 + i : 0xEE) << i;
            EXPECT_EQ(record.new_flags[i], i < n ? 0x80 + i : 0xEE) << i;
        }
        EXPECT_EQ(in.remaining(), 0u);
    }
}

// The record has room for 64 flags of each kind: a larger count from the payload is refused before any
// flag is copied, however many bytes follow it.
TEST(binary_input, an_alarm_flag_count_above_64_raises_overflow_before_copying) {
    for (std::uint32_t n : {65u, 200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        payload p(alarm_payload(n, 200, 200));
        input in = p.in();
        auto record = blank_record();
        try {
            in >> record;
            ADD_FAILURE() << "no exception";
        } catch (const io::overflow& e) {
            EXPECT_EQ(e.requested, n);
            EXPECT_EQ(e.available, 64u);
        }
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(record.old_flags[i], 0xEE);
            ASSERT_EQ(record.new_flags[i], 0xEE);
        }
        // The type byte, both states and the count are consumed by then: 1 + 4 + 4 + 4 = 13. The
        // cursor is not put back to the start of the record.
        EXPECT_EQ(in.cursor() - in.begin(), 13);
    }
}

TEST(binary_input, a_truncated_alarm_change_record_raises_underflow_at_the_short_field) {
    struct truncated {
        const char* what;
        std::size_t length; // of alarm_payload(4, 4, 4), 21 bytes in full
        std::uint32_t requested;
        std::uint32_t available;
        bool old_flags_read;
    };
    // Each length ends inside a chosen field. At 12 bytes, 9 are used by the type and the states,
    // so 3 remain for a 4-byte count. At 16 bytes, 13 are header and 3 old flags remain of 4; the
    // first old flag must still be untouched, so flags are copied as a block or not at all. At 20
    // bytes the old flags are complete and only the new ones fall short.
    const truncated cases[] = {
        {"no type byte", 0, 1, 0, false},      {"short old state", 3, 4, 2, false},
        {"short flag count", 12, 4, 3, false}, {"short old flags", 16, 4, 3, false},
        {"short new flags", 20, 4, 3, true},
    };
    const bytes full = alarm_payload(4, 4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p(bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length)));
        input in = p.in();
        auto record = blank_record();
        try {
            in >> record;
            ADD_FAILURE() << "no exception";
        } catch (const io::underflow& e) {
            EXPECT_EQ(e.requested, c.requested);
            EXPECT_EQ(e.available, c.available);
        }
        EXPECT_EQ(record.old_flags[0], c.old_flags_read ? 0x10 : 0xEE);
        EXPECT_EQ(record.new_flags[0], 0xEE);
    }
}

// Every prefix of a payload of mixed fields either reads in full or stops with io::underflow; nothing is
// ever read beyond the prefix (the sanitizer build would catch it).
TEST(binary_input, no_prefix_of_a_payload_reads_past_its_end) {
    bytes full = alarm_payload(3, 3, 3);
    const bytes tail = counted(5, 5);
    full.insert(full.end(), tail.begin(), tail.end());
    const bytes more = {52, 1, 2, 3, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    full.insert(full.end(), more.begin(), more.end());
    // The loop includes the full length of 44 bytes: 19 for the record, 12 for the string, 5 for
    // the node and 8 for the number. Only that length may read to the end. The counts are small
    // and valid, so an exception other than io::underflow is not expected and would fail the test.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        payload p(bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        input in = p.in();
        auto record = blank_record();
        WCHAR name[260];
        data::node_identity node{};
        std::uint64_t big = 0;
        try {
            in >> record;
            in.read_string(name);
            in >> node >> big;
            EXPECT_EQ(length, full.size());
        } catch (const io::underflow&) {
            EXPECT_LT(length, full.size());
        }
        EXPECT_LE(in.cursor(), in.end());
    }
}

} // namespace
