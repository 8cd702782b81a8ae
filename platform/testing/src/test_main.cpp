// The main of every test program: a scratch KRX_ROOT of its own, removed at exit.
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    krx::testing::scratch_dir root("krx-root");
    ::setenv("KRX_ROOT", root.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    return RUN_ALL_TESTS();
}
