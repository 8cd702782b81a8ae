// The packed table under the list pages: a table of 4 slots of 2 bytes, a slot in use when its first
// byte is not 0, written as a text of one character per slot ('.' for a free slot) followed by the
// second bytes, so "ab..|12.." holds a1 and b2 in slots 0 and 1.
#include <tuneboard/ui/list_page.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tuneboard::ui {
namespace {

bool first_byte(std::span<const std::uint8_t> slot) {
    return slot[0] != 0;
}
void zero(std::span<std::uint8_t> slot) {
    std::fill(slot.begin(), slot.end(), 0);
}
// Releasing clears the in-use mark only: the record's other bytes stay.
void mark_only(std::span<std::uint8_t> slot) {
    slot[0] = 0;
}

constexpr std::size_t at = 3;
constexpr table_layout zeroing{at, 2, 4, first_byte, zero};
constexpr table_layout marking{at, 2, 4, first_byte, mark_only};

image from(const std::string& text) {
    image img(at + 8 + 2);
    img.fill(0, img.size(), 0xEE); // the bytes around the table must stay
    for (std::size_t i = 0; i < 4; ++i) {
        img.set_u8(at + 2 * i, text[i] == '.' ? 0 : static_cast<std::uint8_t>(text[i]));
        img.set_u8(at + 2 * i + 1, text[5 + i] == '.' ? 0 : static_cast<std::uint8_t>(text[5 + i]));
    }
    return img;
}

std::string text_of(const image& img) {
    std::string names, seconds;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t n = img.u8(at + 2 * i);
        const std::uint8_t s = img.u8(at + 2 * i + 1);
        names += n ? static_cast<char>(n) : '.';
        seconds += s ? static_cast<char>(s) : '.';
    }
    EXPECT_EQ(img.bytes(0, at)[0], 0xEE);
    EXPECT_EQ(img.u16(at + 8), 0xEEEE);
    return names + "|" + seconds;
}

TEST(TuneboardPackedTable, EditsKeepTheTablePacked) {
    const std::uint8_t x9[] = {'x', '9'};
    struct row {
        const char* name;
        const table_layout* layout;
        std::string before;
        std::function<bool(packed_table&)> edit; // false: the edit refused
        bool done;
        std::string after;
    };
    auto insert = [&](std::size_t slot) { return [&, slot](packed_table& t) { return t.insert(slot, x9); }; };
    auto remove = [](std::size_t slot) {
        return [slot](packed_table& t) {
            t.remove(slot);
            return true;
        };
    };
    auto exchange = [](std::size_t a, std::size_t b) {
        return [a, b](packed_table& t) {
            t.exchange(a, b);
            return true;
        };
    };
    const row rows[] = {
        {"insert into an empty table", &zeroing, "....|....", insert(0), true, "x...|9..."},
        {"insert in front shifts every record down", &zeroing, "abc.|123.", insert(0), true, "xabc|9123"},
        {"insert in the middle", &zeroing, "abc.|123.", insert(1), true, "axbc|1923"},
        {"insert behind the last record appends", &zeroing, "ab..|12..", insert(2), true, "abx.|129."},
        {"a full table refuses", &zeroing, "abcd|1234", insert(1), false, "abcd|1234"},
        {"past the records refuses", &zeroing, "a...|1...", insert(2), false, "a...|1..."},
        {"insert into the last free slot", &zeroing, "abc.|123.", insert(3), true, "abcx|1239"},
        {"remove shifts the later records up", &zeroing, "abc.|123.", remove(0), true, "bc..|23.."},
        {"remove the last of a full table frees it", &zeroing, "abcd|1234", remove(3), true, "abc.|123."},
        {"remove in a full table", &zeroing, "abcd|1234", remove(1), true, "acd.|134."},
        {"a marking release keeps the freed slot's bytes", &marking, "abcd|1234", remove(1), true,
         "acd.|1344"},
        {"exchange swaps whole records", &zeroing, "abc.|123.", exchange(0, 2), true, "cba.|321."},
        {"exchange with a free slot", &zeroing, "ab..|12..", exchange(1, 2), true, "a.b.|1.2."},
        {"clear with zeroing", &zeroing, "abcd|1234",
         [](packed_table& t) {
             t.clear();
             return true;
         },
         true, "....|...."},
        {"clear with marking", &marking, "abcd|1234",
         [](packed_table& t) {
             t.clear();
             return true;
         },
         true, "....|1234"},
    };
    for (const row& r : rows) {
        image img = from(r.before);
        packed_table table(img, *r.layout);
        EXPECT_EQ(r.edit(table), r.done) << r.name;
        EXPECT_EQ(text_of(img), r.after) << r.name;
    }
}

TEST(TuneboardPackedTable, PackClosesGapsInSlotOrder) {
    struct row {
        const char* name;
        const table_layout* layout;
        std::string before;
        bool packed;
        std::string after;
        std::vector<std::size_t> moved;
    };
    constexpr std::size_t none = packed_table::none;
    const row rows[] = {
        {"already packed", &zeroing, "ab..|12..", true, "ab..|12..", {0, 1, none, none}},
        {"empty", &zeroing, "....|....", true, "....|....", {none, none, none, none}},
        {"a gap in front", &zeroing, ".a.b|.1.2", false, "ab..|12..", {none, 0, none, 1}},
        {"the last slot alone", &zeroing, "...d|...4", false, "d...|4...", {none, none, none, 0}},
        {"marking leaves the moved bytes", &marking, "a.c.|1.3.", false, "ac..|133.", {0, none, 1, none}},
    };
    for (const row& r : rows) {
        image img = from(r.before);
        packed_table table(img, *r.layout);
        EXPECT_EQ(table.packed(), r.packed) << r.name;
        EXPECT_EQ(table.pack(), r.moved) << r.name;
        EXPECT_EQ(text_of(img), r.after) << r.name;
        EXPECT_TRUE(table.packed()) << r.name;
    }
}

TEST(TuneboardPackedTable, CountsAndBounds) {
    image img = from("a.c.|1.3.");
    packed_table table(img, zeroing);
    EXPECT_EQ(table.used(), 2u);
    EXPECT_TRUE(table.in_use(2));
    EXPECT_FALSE(table.in_use(3));
    EXPECT_THROW(table.slot(4), std::out_of_range);
    EXPECT_THROW(table.exchange(0, 4), std::out_of_range);
}

} // namespace
} // namespace tuneboard::ui
