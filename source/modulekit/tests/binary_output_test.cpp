#include <modulekit/binary_output.h>

#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

namespace {

constexpr unsigned char unwritten = 0xEE;

TEST(binary_output, writes_fit_exactly_or_throw_without_writing) {
    struct write_case {
        const char* what;
        std::size_t room;
        std::function<void(io::binary::output&)> write;
        bytes written;               // when it fits
        std::uint32_t requested = 0; // when it does not
    };
    const write_case cases[] = {
        {"4 bytes into 4", 4, [](auto& out) { out.write("\1\2\3\4", 4); }, {1, 2, 3, 4}},
        {"5 bytes into 4", 4, [](auto& out) { out.write("\1\2\3\4\5", 5); }, {}, 5},
        {"nothing into 0", 0, [](auto& out) { out.write(nullptr, 0); }, {}},
        {"u8", 1, [](auto& out) { out << std::uint8_t{0x81}; }, {0x81}},
        {"i16", 2, [](auto& out) { out << std::int16_t{-2}; }, {0xFE, 0xFF}},
        {"u32", 4, [](auto& out) { out << std::uint32_t{0xA1B2C3D4}; }, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"u64", 8, [](auto& out) { out << std::uint64_t{0x0102030405060708}; }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"u32 into 3", 3, [](auto& out) { out << std::uint32_t{1}; }, {}, 4},
        {"string of 5",
         12,
         [](auto& out) { io::binary::write_string(out, u"Hello"); },
         {5, 0, 'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0}},
        {"null string", 2, [](auto& out) { io::binary::write_string(out, nullptr); }, {0, 0}},
        {"empty string", 2, [](auto& out) { io::binary::write_string(out, u""); }, {0, 0}},
        {"string count into 1", 1, [](auto& out) { io::binary::write_string(out, u"a"); }, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes buffer(c.room + 2, unwritten);
        io::binary::output out(buffer.data(), c.room);
        if (c.requested == 0) {
            c.write(out);
            EXPECT_EQ(bytes(buffer.begin(), buffer.begin() + c.written.size()), c.written);
            EXPECT_EQ(out.cursor() - out.begin(), static_cast<std::ptrdiff_t>(c.written.size()));
        } else {
            try {
                c.write(out);
                ADD_FAILURE() << "no overflow";
            } catch (const io::overflow& e) {
                EXPECT_EQ(e.requested, c.requested);
                EXPECT_EQ(e.available, c.room);
            }
            EXPECT_EQ(out.cursor(), out.begin());
            EXPECT_EQ(buffer, bytes(c.room + 2, unwritten));
        }
        EXPECT_EQ(buffer[c.room], unwritten);
        EXPECT_EQ(buffer[c.room + 1], unwritten);
    }
}

TEST(binary_output, string_characters_that_do_not_fit_leave_the_count_written) {
    bytes buffer(8, unwritten);
    io::binary::output out(buffer.data(), 6);
    try {
        io::binary::write_string(out, u"abc");
        ADD_FAILURE() << "no overflow";
    } catch (const io::overflow& e) {
        EXPECT_EQ(e.requested, 6u);
        EXPECT_EQ(e.available, 4u);
    }
    EXPECT_EQ(out.remaining(), 4u);
    EXPECT_EQ(bytes(buffer.begin(), buffer.begin() + 3), (bytes{3, 0, unwritten}));
}

TEST(binary_output, strings_too_long_for_their_count_are_refused_before_writing) {
    std::vector<unsigned char> buffer(2 + 2 * 65536, unwritten);
    io::binary::output out(buffer.data(), buffer.size());
    std::u16string too_long(65536, u'a');
    try {
        io::binary::write_string(out, too_long.c_str());
        ADD_FAILURE() << "a cut count was written";
    } catch (const io::overflow& e) {
        EXPECT_EQ(e.requested, 65536u);
        EXPECT_EQ(e.available, 65535u);
    }
    EXPECT_EQ(out.cursor(), out.begin());
    EXPECT_EQ(buffer[0], unwritten);

    too_long.pop_back();
    io::binary::write_string(out, too_long.c_str());
    EXPECT_EQ(out.remaining(), 2u);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
}

TEST(binary_output, what_the_output_writes_the_input_reads) {
    unsigned char buffer[600];
    io::binary::output out(buffer, sizeof buffer);
    const std::u16string longest(259, u'\u00e9');
    out << std::uint8_t{7} << std::int32_t{-123456} << std::uint64_t{0xFEDCBA9876543210};
    io::binary::write_string(out, longest.c_str());
    io::binary::write_string(out, u"\u4e2d\u6587 text");
    out << std::uint16_t{0xBEEF};

    io::binary::input in(buffer, static_cast<std::size_t>(out.cursor() - out.begin()));
    std::uint8_t u8;
    std::int32_t i32;
    std::uint64_t u64;
    std::uint16_t u16;
    WCHAR text[260];
    std::u16string any;
    in >> u8 >> i32 >> u64;
    in.read_string(text);
    in >> any >> u16;
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u64, 0xFEDCBA9876543210u);
    EXPECT_EQ(std::u16string(text), longest);
    EXPECT_EQ(any, u"\u4e2d\u6587 text");
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(in.remaining(), 0u);
}

} // namespace
