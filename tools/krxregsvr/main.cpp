// krxregsvr: registers in-process servers by running their DllRegisterServer, or unregisters them by
// running DllUnregisterServer.
#include <krx/platform/library.h>
#include <win/error.h>
#include <win/library.h>
#include <win/message.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

const char help[] =
    R"(Usage: krxregsvr [-u] LIBRARY...

Registers each in-process server LIBRARY by running its DllRegisterServer, which writes the
library's classes into the registry store under $KRX_ROOT (default ./var). With -u, runs
DllUnregisterServer instead, which removes them.

LIBRARY is a path or a module name, as LoadLibraryW takes it: a name ending in .dll stands for the
shared object ending in .so, and a bare name is looked for beside the platform's libraries first.

Options:
  -u          unregister
  -h, --help  show this text

Every library is tried in turn. Exit status: 0 when all succeeded, 1 when a library could not be
loaded, lacks the entry point or reports a failure (the message says which), 2 for wrong usage.
)";

// The message table's text of a code, without its line break; empty when it has none.
std::string hresult_text(HRESULT hr) {
    char16_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(hr), 0, buffer, 512, nullptr);
    std::u16string text(buffer, length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    return to_utf8(text);
}

// Runs the entry point of one library; false (with a message on standard error) when anything fails.
bool run(const std::string& library, const char* entry_point) {
    HMODULE module = LoadLibraryW(to_utf16(library).c_str());
    if (!module) {
        std::fprintf(stderr, "krxregsvr: cannot load %s: %s\n", library.c_str(),
                     to_utf8(krx::platform::last_load_error()).c_str());
        return false;
    }
    using entry_function = HRESULT (*)();
    auto entry = reinterpret_cast<entry_function>(GetProcAddress(module, entry_point));
    if (!entry) {
        std::fprintf(stderr, "krxregsvr: %s does not export %s: %s\n", library.c_str(), entry_point,
                     to_utf8(krx::platform::last_load_error()).c_str());
        return false;
    }
    HRESULT hr;
    try {
        hr = entry();
    } catch (...) {
        // An entry point must not throw; report it rather than end without a word.
        std::fprintf(stderr, "krxregsvr: %s of %s threw an exception\n", entry_point, library.c_str());
        return false;
    }
    if (FAILED(hr)) {
        std::string text = hresult_text(hr);
        std::fprintf(stderr, "krxregsvr: %s of %s failed: 0x%08X%s%s\n", entry_point, library.c_str(),
                     static_cast<unsigned>(hr), text.empty() ? "" : " ", text.c_str());
        return false;
    }
    std::printf("%s of %s succeeded.\n", entry_point, library.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool options_done = false;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_done && (arg == "-h" || arg == "--help")) {
            std::fputs(help, stdout);
            return 0;
        }
        if (!options_done && arg == "-u") {
            unregister = true;
        } else if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "krxregsvr: unknown option %s\nUsage: krxregsvr [-u] LIBRARY...\n",
                         arg.c_str());
            return exit_usage;
        } else {
            libraries.push_back(arg);
        }
    }
    if (libraries.empty()) {
        std::fputs("krxregsvr: no library given\nUsage: krxregsvr [-u] LIBRARY...\n", stderr);
        return exit_usage;
    }
    const char* entry_point = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    bool all_done = true;
    for (const std::string& library : libraries)
        all_done = run(library, entry_point) && all_done;
    return all_done ? 0 : exit_failed;
}
