// The enumerations, constants and record mapping of an interface file as the code that includes its
// generated declarations sees them.
#include <krxidl_labels/labels.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// Static assertions settle the enumerations' underlying types, the constants' values and the
// record's two names while compiling. The tests then check what needs running: the GUID constant
// against its text, and the label lookup against the label table.
static_assert(std::is_same_v<std::underlying_type_t<LINK_STATE>, LONG>);
static_assert(std::is_same_v<std::underlying_type_t<LINK_MASK>, DWORD>);
static_assert(LINK_FAILED == -2 && LINK_TESTING == 7 && LINK_MASK_ALL == 0xFFFFFFFFu);
static_assert(LINK_FAST == 0x100u && krxidl_compile::far_limit == INT64_MIN);
static_assert(std::is_same_v<LINK_PAIR, krxidl_compile::pair>);
// Compiles only while label_of can be evaluated in a constant expression.
static_assert(label_of(LINK_UP) != nullptr);

// A string built from a null pointer is undefined behaviour, so a missing label becomes a text
// that can be compared and printed.
std::u16string text(const char16_t* s) {
    return s ? s : u"(none)";
}

TEST(krxidl_labels, a_guid_constant_holds_the_id_its_uuid_writes) {
    EXPECT_TRUE(krxidl_compile::link_changed == krx::guid("3A0F5C10-0011-4000-8000-00000000A0C1"));
    EXPECT_EQ(std::u16string(krxidl_compile::link_changed_text), u"{3A0F5C10-0011-4000-8000-00000000A0C1}");
}

TEST(krxidl_labels, label_of_gives_each_value_its_label_and_none_to_the_others) {
    struct row {
        LINK_STATE value;
        std::u16string label;
    };
    // LINK_TESTING is a declared enumerator (7) without a label, so it gets null just like the
    // bare 3.
    const row rows[] = {
        {LINK_DOWN, u"down"},
        {LINK_UP, u"up"},
        {LINK_FAILED, u"failed"},
        {LINK_TESTING, u"(none)"},
        {static_cast<LINK_STATE>(3), u"(none)"},
    };
    for (auto& r : rows)
        EXPECT_EQ(text(label_of(r.value)), r.label) << static_cast<int>(r.value);
}

TEST(krxidl_labels, the_label_table_lists_the_labelled_values_in_the_file_order) {
    // Stops here on a shorter table, before the indexes 0 to 2 read past its end.
    ASSERT_EQ(std::size(LINK_STATE_labels), 3u);
    EXPECT_EQ(LINK_STATE_labels[0].first, LINK_DOWN);
    EXPECT_EQ(LINK_STATE_labels[1].first, LINK_UP);
    EXPECT_EQ(LINK_STATE_labels[2].first, LINK_FAILED);
    EXPECT_EQ(text(LINK_FAST_label), u"fast");
}

} // namespace
