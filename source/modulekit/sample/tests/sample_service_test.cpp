#include "sample_service.h"

#include <modulekit/testing/module_testing.h>

namespace {

using sample_life_cycle = krx::modulekit::testing::module_life_cycle<CSampleService>;

TEST_F(sample_life_cycle, connect_traces_and_the_module_goes_back_down) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Sample service connected\n");
    EXPECT_EQ(stop(), S_OK);
    // Without a site every step is refused.
    EXPECT_EQ(module->Start(), E_UNEXPECTED);
}

} // namespace
