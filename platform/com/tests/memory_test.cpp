#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(task_memory, alloc_realloc_free) {
    // A size of 0 still gives a block of its own.
    void* a = CoTaskMemAlloc(0);
    void* b = CoTaskMemAlloc(0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    CoTaskMemFree(a);
    CoTaskMemFree(b);

    auto* p = static_cast<char*>(CoTaskMemRealloc(nullptr, 4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    p = static_cast<char*>(CoTaskMemRealloc(p, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
    // Resizing to 0 frees the block (the sanitizer build reports a leak otherwise).
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);

    CoTaskMemFree(nullptr);
}

} // namespace
