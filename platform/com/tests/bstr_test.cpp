#include <krx/com/bstr.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using krx::com::bstr;

// The byte count stored before the text, as another process or a debugger would read it.
std::uint32_t stored_byte_count(BSTR text) {
    std::uint32_t count;
    std::memcpy(&count, reinterpret_cast<const BYTE*>(text) - 4, sizeof count);
    return count;
}

TEST(bstr_calls, layout_and_lengths) {
    const char16_t embedded[] = u"a\0b";
    // A text of its own: the compiler may place an empty literal at an odd address inside another one.
    const char16_t empty[] = u"";
    struct row {
        const char* name;
        BSTR text;
        std::u16string expected;
        UINT bytes;
    } rows[] = {
        {"terminated text", SysAllocString(u"abc"), u"abc", 6},
        {"empty text", SysAllocString(empty), u"", 0},
        {"counted text with a zero inside", SysAllocStringLen(embedded, 3), std::u16string(embedded, 3), 6},
        {"counted prefix of a longer text", SysAllocStringLen(u"abcdef", 2), u"ab", 4},
        {"counted, no text", SysAllocStringLen(nullptr, 3), std::u16string(3, u'\0'), 6},
        {"odd byte count", SysAllocStringByteLen("xyz", 3), std::u16string(1, char16_t('x' | ('y' << 8))), 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.text, nullptr);
        EXPECT_EQ(stored_byte_count(r.text), r.bytes);
        EXPECT_EQ(SysStringByteLen(r.text), r.bytes);
        EXPECT_EQ(SysStringLen(r.text), r.bytes / 2);
        EXPECT_EQ(std::u16string(r.text, SysStringLen(r.text)), r.expected);
        // Terminated after the last byte, whatever the count.
        const auto* bytes = reinterpret_cast<const BYTE*>(r.text);
        EXPECT_EQ(bytes[r.bytes], 0);
        EXPECT_EQ(bytes[r.bytes + 1], 0);
        SysFreeString(r.text);
    }
}

TEST(bstr_calls, null_and_limits) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    // A length whose byte count does not fit is refused before anything is allocated.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(bstr_holder, owns_copies_and_hands_over) {
    bstr empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.view().empty());
    EXPECT_FALSE(bstr(static_cast<LPCOLESTR>(nullptr)));
    EXPECT_EQ(empty.copy(), nullptr);

    bstr a(u"satellite");
    EXPECT_EQ(a.length(), 9u);
    bstr b = a;
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(b.view(), a.view());

    const char16_t raw[] = u"x\0y";
    bstr counted(std::u16string_view(raw, 3));
    bstr counted_copy;
    counted_copy = counted;
    EXPECT_EQ(counted_copy.view(), std::u16string_view(raw, 3));

    BSTR before = a.get();
    bstr moved = std::move(a);
    EXPECT_EQ(moved.get(), before);
    EXPECT_FALSE(a); // NOLINT(bugprone-use-after-move): a moved-from holder is empty

    // An out-parameter: the old text is freed, the new one is owned.
    BSTR* slot = moved.put();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"filled");
    EXPECT_EQ(moved.view(), u"filled");

    BSTR out = moved.copy();
    EXPECT_NE(out, moved.get());
    bstr taken = bstr::attach(out);
    EXPECT_EQ(taken.view(), u"filled");
    BSTR released = taken.detach();
    EXPECT_FALSE(taken);
    SysFreeString(released);
}

} // namespace
