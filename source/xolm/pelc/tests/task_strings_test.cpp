/*
 * Checks the helpers that allocate, resize and replace strings in COM task memory, and the one
 * that calls a getter and turns its failing result into a com::error.
 */
#include "task_strings.h"

#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <string>

TEST(task_strings, allocated_reallocated_assigned) {
    WCHAR* none = pelc::alloc_task_string(0, true);
    EXPECT_NE(none, nullptr);
    CoTaskMemFree(none);
    WCHAR* zeros = pelc::alloc_task_string(8, true);
    EXPECT_EQ(std::u16string(zeros, 8), std::u16string(8, u'\0'));
    zeros = pelc::realloc_task_string(zeros, 16);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(std::u16string(zeros, 8), std::u16string(8, u'\0')) << "the old characters stay";
    // A resize to 0 gives null back and the test frees nothing afterwards, unlike none and member.
    EXPECT_EQ(pelc::realloc_task_string(zeros, 0), nullptr);

    LPWSTR member = nullptr;
    // An empty text still gives an allocated string holding its terminator, not null.
    pelc::assign_task_string(member, u"");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member[0], 0);
    pelc::assign_task_string(member, u"Demodulator 1");
    EXPECT_EQ(std::u16string(member), u"Demodulator 1");
    pelc::assign_task_string(member, u"D");
    EXPECT_EQ(std::u16string(member), u"D");
    CoTaskMemFree(member);
}

namespace {

struct getter_of {
    HRESULT answer;
    // Writes before it answers, so the result alone decides whether get_or_raise raises.
    HRESULT Get(LONG* value) {
        *value = 42;
        return answer;
    }
};

} // namespace

TEST(task_strings, a_failing_getter_is_raised_with_its_result) {
    getter_of good{S_OK};
    EXPECT_EQ(pelc::get_or_raise(&good, &getter_of::Get), 42);
    getter_of bad{E_ACCESSDENIED};
    try {
        pelc::get_or_raise(&bad, &getter_of::Get);
        ADD_FAILURE() << "not raised";
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_ACCESSDENIED);
    }
}
