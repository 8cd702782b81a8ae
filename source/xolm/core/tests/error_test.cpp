#include <xolm/core/error.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        {0, "Failed to initilize the IP module."},
        {4, "Feature Not Implemented"},
        {5, "unknown tarnwick::error::code"},
        {6, "Bad NK type."},
        {9, "Unable to find a path betweend the two devices."},
        {15, "The specified xolm does not exist in the database."},
        {27, "The specified demodulator has not been commited."},
        {34, "Insufficient buffer space."},
        {42, "BadTransponderBindingString"},
        {43, "unknown tarnwick::error::code"},
        {-1, "unknown tarnwick::error::code"},
    };
    for (const row& r : rows)
        EXPECT_EQ(describe(tarnwick::_error(r.code)), r.text) << "code " << r.code;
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
