// Counting the test's own COM objects, so that each test can check that it leaves none alive.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>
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

using krx::modulekit::testing::make_object;

} // namespace glue_test
