// Counting the test's own COM objects, so that each test can check that it leaves none alive.
#pragma once

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <atomic>

namespace glue_test {

inline std::atomic<int> live_objects{0};

class counted {
public:
    counted() { ++live_objects; }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() { --live_objects; }
};

template <class T> krx::com::com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&raw), S_OK);
    return krx::com::com_ptr<T>(raw);
}

} // namespace glue_test
