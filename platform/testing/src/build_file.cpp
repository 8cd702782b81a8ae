/*
 * Works out a path on the first call for its text and keeps it in a map shared by all threads
 * under one lock.
 */
#include <krx/testing/build_file.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace krx::testing {

const char* build_file(const char* relative) {
    // Never destroyed: a static object's destructor could run before a late reader's last use.
    static auto* paths = new std::map<std::string, std::string>;
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    auto [at, added] = paths->try_emplace(relative);
    if (added) {
        const char* bin = std::getenv("KRX_TEST_BIN");
        const std::filesystem::path programs =
            bin && *bin ? std::filesystem::path(bin)
                        : std::filesystem::read_symlink("/proc/self/exe").parent_path();
        // With programs /b/bin, top is /b and "data/x" gives /b/data/x.
        const std::filesystem::path top = programs.parent_path();
        at->second = std::string(relative) == "." ? top.string() : (top / relative).string();
    }
    // Map nodes never move, so this pointer stays valid while later calls add entries.
    return at->second.c_str();
}

} // namespace krx::testing
