#include <xolm/core/error.h>

#include <win/message.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr HRESULT code(std::uint32_t value) {
    return static_cast<HRESULT>(value);
}

// The rows of the codes' list.
struct table_row {
    HRESULT value;
    const char* text;
};
constexpr table_row table_rows[] = {
#define KRX_HR(name, value, text) {name, text},
#include <xolm/core/error_codes.inc>
#undef KRX_HR
};
// The same rows as the module gives them to the message table (krx/platform/error_texts.h).
constexpr krx::platform::message_entry message_rows[] = {
#define KRX_HR(name, value, text) {static_cast<DWORD>(value##u), u"" text},
#include <xolm/core/error_codes.inc>
#undef KRX_HR
};

// FormatMessageW's text of a code, as UTF-8.
std::string system_text(DWORD value) {
    WCHAR buffer[256];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, value,
                                   0, buffer, 256, nullptr);
    return n ? krx::platform::to_utf8(std::u16string_view(buffer, n))
             : "failed " + std::to_string(GetLastError());
}

// What describe writes into a buffer of size characters, as UTF-8; fails when it writes past the buffer.
std::string describe(const error& e, std::size_t size = 512) {
    std::vector<WCHAR> buffer(size + 1, u'#');
    e.describe(buffer.data(), size);
    EXPECT_EQ(buffer[size], u'#') << "describe wrote past its buffer";
    return krx::platform::to_utf8(std::u16string(buffer.data()));
}

TEST(xolm_error_test, each_code_describes_its_own_text) {
    struct row {
        std::int32_t code;
        const char* text;
    };
    const row rows[] = {
        {tarnwick::_error::ip_init_failed, "Failed to initilize the IP module."},
        {code(0x80042004), "Feature Not Implemented"},
        {code(0x80042005), "unknown tarnwick::error::code"},
        {tarnwick::_error::bad_nk_type, "Bad NK type."},
        {code(0x80042009), "Unable to find a path betweend the two devices."},
        {code(0x8004200F), "The specified xolm does not exist in the database."},
        {code(0x8004201B), "The specified demodulator has not been commited."},
        {code(0x80042022), "Insufficient buffer space."},
        {tarnwick::_error::bad_transponder_binding, "BadTransponderBindingString"},
        {code(0x8004202B), "unknown tarnwick::error::code"},
        {-1, "unknown tarnwick::error::code"},
        // The numbers of the codes' table are no codes of their own: 0 and 6 are Win32 codes.
        {0, "unknown tarnwick::error::code"},
        {6, "unknown tarnwick::error::code"},
    };
    for (const row& r : rows)
        EXPECT_EQ(describe(tarnwick::_error(r.code)), r.text) << "code " << std::hex << r.code;
}

// The codes are failures of FACILITY_ITF in a range of their own, numbered from 0 in the table's order.
TEST(xolm_error_test, codes_are_failures_of_their_own_range) {
    static_assert(XOLM_E_IP_INIT_FAILED == code(0x80042000));
    static_assert(XOLM_E_BAD_NK_TYPE == code(0x80042006));
    static_assert(XOLM_E_BAD_TRANSPONDER_BINDING == code(0x8004202A));
    for (const auto& [value, text] : table_rows) {
        EXPECT_TRUE(FAILED(value)) << std::hex << value;
        EXPECT_EQ(HRESULT_FACILITY(value), FACILITY_ITF) << std::hex << value;
        EXPECT_EQ(static_cast<std::uint32_t>(value) & 0xFFFFFF00u, 0x80042000u) << std::hex << value;
    }
}

// Registered as the module registers them, the texts join the message table beside the system's codes,
// which keep theirs.
TEST(xolm_error_test, the_message_table_takes_the_codes_and_their_texts) {
    for (const auto& [value, text] : table_rows)
        EXPECT_EQ(krx::platform::message_text(static_cast<DWORD>(value)), nullptr) << std::hex << value;
    ASSERT_TRUE(krx::platform::add_messages(message_rows, std::size(message_rows)));
    for (const auto& [value, text] : table_rows)
        EXPECT_EQ(system_text(static_cast<DWORD>(value)), std::string(text) + "\r\n") << std::hex << value;
    EXPECT_EQ(system_text(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
    EXPECT_EQ(system_text(ERROR_SUCCESS), "The operation completed successfully.\r\n");
    krx::platform::remove_messages(message_rows);
}

TEST(xolm_error_test, describe_cuts_to_the_buffer_and_terminates) {
    const tarnwick::_error e(tarnwick::_error::no_path);
    EXPECT_EQ(describe(e, 10), "Unable to");
    EXPECT_EQ(describe(e, 1), "");
    std::vector<WCHAR> none(1, u'#');
    e.describe(none.data(), 0);
    EXPECT_EQ(none[0], u'#');
}

TEST(xolm_error_test, clone_keeps_the_code_and_the_inner_error) {
    const tarnwick::_error e(std::make_unique<tarnwick::_error>(tarnwick::_error::bad_device_type),
                             tarnwick::_error::bad_nk_type);
    std::unique_ptr<error> copy = e.clone();
    ASSERT_NE(copy, nullptr);
    auto* same = dynamic_cast<tarnwick::_error*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->code, tarnwick::_error::bad_nk_type);
    ASSERT_NE(same->inner, nullptr);
    EXPECT_EQ(describe(*same->inner), "Bad device type.");
}

} // namespace
