/*
 * Checks the text forms of unit types, modes, node keys and network entries in both directions.
 * Readers go through run, which turns a result into the value and the number of characters
 * consumed, or into the error's full message, so one table row can state either outcome. Writers
 * go through written, which also checks that they stay inside the buffer. Labels come first, since
 * keys and entries are built from them.
 */
#include <xolm/core/enumerations.h>
#include <xolm/core/node_key.h>

#include <foundation/error.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The message is read back up to its terminating zero and converted to UTF-8 for comparison with
// the tables.
std::string describe(const error& e) {
    WCHAR buffer[512];
    e.describe(buffer, 512);
    return krx::platform::to_utf8(std::u16string(buffer));
}

// Runs a reader over the text: "value@consumed", or the error's message.
template <class Read>
std::string run(const char16_t* text, Read read) {
    io::text::input in(text);
    try {
        // Read first, so that the position below is the one after the value. The count covers
        // consumed characters, not the length of the text: "qx402l," gives 56@6 with the comma
        // left.
        std::string value = read(in);
        return value + "@" + std::to_string(in.position() - in.begin());
    } catch (const error& e) {
        return describe(e);
    }
}

// What a writer puts into a buffer of size characters.
std::string written(std::size_t size, const std::function<void(io::text::write_range&)>& write) {
    // One character more than the writer is told of. It holds '#', and finding it changed
    // afterwards means a write past the end. The text is then read up to a zero that the writer
    // must have put within size.
    std::vector<WCHAR> buffer(size + 1, u'#');
    io::text::write_range out(buffer.data(), size);
    write(out);
    EXPECT_EQ(buffer[size], u'#');
    return krx::platform::to_utf8(std::u16string(buffer.data()));
}

// Messages are compared whole, type names included, so renaming a traits struct changes what these
// tests expect.
constexpr char unit_type_error[] = "Expected a enumeration<struct unit_type_base_traits>.";
constexpr char mode_error[] = "Expected a enumeration<struct tarnwick::transponder::mode_traits>.";

// Case is ignored and a label may be cut short: "q" matches one character and gives 52, the code
// '4' of qx410l. Reading stops where the label stops matching, so "nonesuch" reads as none with 4
// characters consumed. Text that matches no first character, or is empty, is an error.
TEST(xolm_key_text_test, labels_read_by_longest_match) {
    const struct {
        const char16_t* text;
        std::string result;
    } unit_types[] = {
        {u"qx410l", "52@6"},  {u"QX410I", "53@6"},  {u"qx404", "54@5"}, // the earlier of qx404i and qx404l
        {u"qx402l,", "56@6"}, {u"q", "52@1"},       {u"rt3180-1", "58@6"},   {u"MOKA", "128@4"},
        {u"none", "0@4"},     {u"nonesuch", "0@4"}, {u"x", unit_type_error}, {u"", unit_type_error},
    };
    for (const auto& row : unit_types) {
        EXPECT_EQ(
            run(row.text, [](io::text::input& in) { return std::to_string(tarnwick::read_unit_type(in)); }),
            row.result)
            << krx::platform::to_utf8(row.text);
    }
    const struct {
        const char16_t* text;
        std::string result;
    } modes[] = {
        {u"M", "0@1"}, // a whole label wins over the part of M&C
        {u"m&", "1@2"}, {u"M&C", "1@3"}, {u"m&c,2:M", "1@3"}, {u"&", mode_error}, {u"", mode_error},
    };
    for (const auto& row : modes) {
        EXPECT_EQ(run(row.text, [](io::text::input& in) { return std::to_string(tarnwick::read_mode(in)); }),
                  row.result)
            << krx::platform::to_utf8(row.text);
    }
}

// The first three characters of the text give each row two matching ones. Row 1 is matched in
// part, rows 2 and 3 whole, so row 2 wins: a whole match beats a partial one of equal length, and
// of two whole ones the earlier is taken. The comma is not counted.
TEST(xolm_key_text_test, a_whole_later_label_wins_a_tie_with_a_partial_earlier_one) {
    static constexpr labels::option rows[] = {KRX_OPTION(1, "ab c"), KRX_OPTION(2, "ab"),
                                              KRX_OPTION(3, "ab")};
    io::text::input in(u"ab,");
    std::size_t count = 0;
    const labels::option* row = tarnwick::match_label(in, rows, count);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, 2);
    EXPECT_EQ(count, 2u);
}

// The same code is written through both tables, which shows that they are separate: 1 is M&C as a
// mode and "(invalid)" as a unit type. A code without a label still writes text rather than
// failing.
TEST(xolm_key_text_test, labels_write) {
    using tarnwick::write_label;
    const struct {
        std::uint8_t code;
        const char* unit_type;
        const char* mode;
    } rows[] = {
        {0, "none", "M"},
        {1, "(invalid)", "M&C"},
        {'4', "qx410l", "(invalid)"},
        {'9', "qx402i", "(invalid)"},
        {':', "rt3180", "(invalid)"},
        {0x80, "moka", "(invalid)"},
        {0x81, "(invalid)", "(invalid)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(written(32, [&](auto& out) { write_label<unit_type_base_traits>(out, row.code); }),
                  row.unit_type);
        EXPECT_EQ(
            written(32, [&](auto& out) { write_label<tarnwick::transponder::mode_traits>(out, row.code); }),
            row.mode);
    }
    // The slot is the place in the mode table, and -1 stands for a value that has no row there.
    EXPECT_EQ(tarnwick::transponder::mode_slot(0), 0);
    EXPECT_EQ(tarnwick::transponder::mode_slot(1), 1);
    EXPECT_EQ(tarnwick::transponder::mode_slot(2), -1);
}

TEST(xolm_key_text_test, node_keys_read) {
    auto read = [](io::text::input& in) {
        tarnwick::node_key key = tarnwick::read_node_key(in);
        return std::to_string(key.type) + "/" + std::to_string(key.address);
    };
    const struct {
        const char16_t* text;
        std::string result;
    } rows[] = {
        {u"QX410L-10.0.0.1", "52/167772161@15"},
        {u"qx410l-10.1.2.3, rt3180-1.2.3.4", "52/167838211@15"},
        {u"moka-255.255.255.255", "128/4294967295@20"},
        {u"qx410l10.0.0.1", "Expected a char with a value of '-'."},
        {u"qx410l-1.2.3", "Expected a char with a value of '.'."},
        {u"qx410l-1.2.3.256", "integer overflow"},
        {u"qx410l-1.-2.3.4", "Encountered a char with an enexpected value of '-'."},
        {u"qx410l-", "Expected a integer<unsigned char,10,0,struct default_tag>."},
        {u"z-1.2.3.4", unit_type_error},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.text, read), row.result) << krx::platform::to_utf8(row.text);
}

TEST(xolm_key_text_test, node_keys_write_and_cut_at_the_buffer) {
    const tarnwick::node_key key{'4', 0x0A010203};
    EXPECT_EQ(written(64, [&](auto& out) { tarnwick::write_node_key(out, key); }), "qx410l-10.1.2.3");
    // The size includes the terminating zero: of the 15 characters of the key, 9 fit into 10.
    EXPECT_EQ(written(10, [&](auto& out) { tarnwick::write_node_key(out, key); }), "qx410l-10");
    EXPECT_EQ(written(64, [&](auto& out) { tarnwick::write_node_key(out, {0x81, 0}); }), "(invalid)-0.0.0.0");
}

// An id is read like an address part, so it runs up to 255, takes a plus sign and refuses a minus.
// "+7:m" consumes 4 characters, the m standing for the whole label M.
TEST(xolm_key_text_test, network_entries) {
    auto read = [](io::text::input& in) {
        tarnwick::network_entry entry = tarnwick::read_network_entry(in);
        return std::to_string(entry.id) + ":" + std::to_string(entry.mode);
    };
    const struct {
        const char16_t* text;
        std::string result;
    } rows[] = {
        {u"1:M&C,2:M", "1:1@5"},
        {u"+7:m", "7:0@4"},
        {u"255:M", "255:0@5"},
        {u"3M", "Expected a char with a value of ':'."},
        {u"256:M", "integer overflow"},
        {u"-1:M", "Encountered a char with an enexpected value of '-'."},
        {u":M", "Expected a integer<unsigned char,10,0,struct default_tag>."},
        {u"1:", mode_error},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.text, read), row.result) << krx::platform::to_utf8(row.text);

    EXPECT_EQ(written(32, [](auto& out) { tarnwick::write_network_entry(out, {1, 1}); }), "1:M&C");
    EXPECT_EQ(written(32, [](auto& out) { tarnwick::write_network_entry(out, {0, 0}); }), "0:M");
    // An unknown mode does not stop the write; the id and the colon still come out.
    EXPECT_EQ(written(32, [](auto& out) { tarnwick::write_network_entry(out, {9, 7}); }), "9:(invalid)");
}

// The i and l forms are not in the same order in the two families: '6' is qx404i and '7' is
// qx404l, but '8' is qx402l and '9' is qx402i. The codes '4' and '5' belong to the wider family
// alone.
TEST(xolm_key_text_test, unit_type_predicates) {
    const struct {
        std::uint8_t type;
        bool qx, qx404, qx402;
    } rows[] = {
        {'3', false, false, false}, {'4', true, false, false},  {'5', true, false, false},
        {'6', true, true, false},   {'7', true, true, false},   {'8', true, false, true},
        {'9', true, false, true},   {':', false, false, false}, {0x80, false, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(tarnwick::is_qx_family(row.type), row.qx) << row.type;
        EXPECT_EQ(tarnwick::is_qx404(row.type), row.qx404) << row.type;
        EXPECT_EQ(tarnwick::is_qx402(row.type), row.qx402) << row.type;
    }
    EXPECT_TRUE(tarnwick::is_qx404i('6') && tarnwick::is_qx404l('7'));
    EXPECT_TRUE(tarnwick::is_qx402i('9') && tarnwick::is_qx402l('8'));
    EXPECT_FALSE(tarnwick::is_qx402i('8') || tarnwick::is_qx404i('7'));
}

} // namespace
