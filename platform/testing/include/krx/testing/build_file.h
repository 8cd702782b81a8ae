// Files of the build tree, found at run time: a test's code then names them alike in every build tree, so
// the compiler cache compiles it once for all trees (krx_test_build_paths in cmake/krx.cmake).
#pragma once

namespace krx::testing {

// The absolute path of RELATIVE (a path below the top of the build tree, "." for the top itself). The top is
// the folder above the test programs' folder: KRX_TEST_BIN when set, else the running program's folder.
// The text lives as long as the process.
const char* build_file(const char* relative);

} // namespace krx::testing
