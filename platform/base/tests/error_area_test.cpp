// An area's own list of error codes: its constants, and its texts in the message table.
#define KRX_ERROR_LIST <sample_area_codes.inc>
#include <krx/platform/error_constants.h>
// The texts header reads its list through this macro too, so it is set before that include as
// well; repeating an identical definition is legal.
#define KRX_ERROR_LIST <sample_area_codes.inc>
#include <krx/platform/error_texts.h>

#include <win/text.h>

#include <gtest/gtest.h>

namespace {

// Gives the text as UTF-8, or "failed" and the last error, so one comparison covers both outcomes.
// Ignoring inserts lets texts that contain %1 through without arguments.
std::string system_text(DWORD code) {
    WCHAR buffer[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, 256, nullptr);
    return n ? krx::platform::to_utf8(std::u16string_view(buffer, n))
             : "failed " + std::to_string(GetLastError());
}

TEST(error_area, constants_and_texts_of_a_registered_list) {
    static_assert(E_SAMPLE_AREA_BUSY == static_cast<HRESULT>(0x80040A01u));
    static_assert(ERROR_SAMPLE_AREA_GONE == 0x20000A03u);
    EXPECT_EQ(system_text(static_cast<DWORD>(E_SAMPLE_AREA_BUSY)), "The sample area is busy.\r\n");
    EXPECT_EQ(system_text(ERROR_SAMPLE_AREA_GONE), "The sample area is gone.\r\n");
    // This code has a constant but no text, so the lookup must fail.
    EXPECT_EQ(system_text(static_cast<DWORD>(E_SAMPLE_AREA_SILENT)),
              "failed " + std::to_string(ERROR_MR_MID_NOT_FOUND));
    // The system's own codes keep their texts.
    EXPECT_EQ(system_text(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
}

// The second row of each list clashes with a system code, with a code of the area's list, or with
// its own first row. The first row is new in all three, so finding no text for it shows that
// nothing of the list was kept.
TEST(error_area, a_list_that_repeats_a_code_is_refused_whole) {
    static const krx::platform::message_entry system_code[] = {{0x20000B01, u"first"},
                                                               {ERROR_ACCESS_DENIED, u"x"}};
    static const krx::platform::message_entry area_code[] = {
        {0x20000B01, u"first"}, {static_cast<DWORD>(E_SAMPLE_AREA_SILENT), u"x"}};
    static const krx::platform::message_entry twice[] = {{0x20000B01, u"first"}, {0x20000B01, u"again"}};
    for (const auto* list : {system_code, area_code, twice}) {
        EXPECT_FALSE(krx::platform::add_messages(list, 2));
        EXPECT_EQ(krx::platform::message_text(0x20000B01), nullptr);
    }
    EXPECT_EQ(system_text(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
}

TEST(error_area, a_removed_list_leaves_the_table) {
    static const krx::platform::message_entry rows[] = {{0x20000C01, u"Loaded for now."}};
    ASSERT_TRUE(krx::platform::add_messages(rows, 1));
    EXPECT_EQ(system_text(0x20000C01), "Loaded for now.\r\n");
    // The list is withdrawn by the pointer it was added with.
    krx::platform::remove_messages(rows);
    EXPECT_EQ(krx::platform::message_text(0x20000C01), nullptr);
    // Its codes are free again.
    ASSERT_TRUE(krx::platform::add_messages(rows, 1));
    // Leaves the table as it was found, since it outlives this test.
    krx::platform::remove_messages(rows);
}

} // namespace
