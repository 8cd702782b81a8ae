// The main of every test program: a scratch KRX_ROOT of its own, removed at exit.
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A death test's child started afresh (the threadsafe style) ends by exiting, never back here: it keeps
    // the folder of the test that started it, which that test's process removes.
    std::unique_ptr<krx::testing::scratch_dir> root;
    if (GTEST_FLAG_GET(internal_run_death_test).empty() || !std::getenv("KRX_ROOT")) {
        root = std::make_unique<krx::testing::scratch_dir>("krx-root");
        ::setenv("KRX_ROOT", root->path().c_str(), 1);
    }
    ::unsetenv("XDG_CONFIG_HOME");
    return RUN_ALL_TESTS();
}
