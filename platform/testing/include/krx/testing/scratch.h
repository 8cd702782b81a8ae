// Scratch folders and program runs for tests. Every test program's main (krx_testing) points KRX_ROOT at
// a fresh folder of its own and removes it at exit, so no test sees another's store.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace krx::testing {

// A new empty folder under $KRX_TEST_SCRATCH, else $TMPDIR, else /tmp, removed with its contents when the
// object goes. test.sh points KRX_TEST_SCRATCH at a memory file system when it has room, so that the stores
// the tests make, which sync every commit, do not wait on the disk.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& prefix = "krx-test");
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct program_result {
    int exit_code = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program of the build (a name under bin/ of the build tree, or a path) with the given arguments,
// extra environment and standard input; waits for it.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = {}, const std::map<std::string, std::string>& env = {});

// The path of a program of the build tree's bin/ folder.
std::string build_program(const std::string& name);

} // namespace krx::testing
