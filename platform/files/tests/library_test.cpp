#include "files_test_util.h"

#include <krx/platform/library.h>
#include <krx/platform/this_module.h>
#include <win/error.h>
#include <win/library.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using krx::files_test::windows_path;
using krx::files_test::write_file;
using krx::platform::last_load_error;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

using answer_fn = int (*)();
using marker_fn = const void* (*)();
using own_module_fn = HMODULE (*)();

std::u16string module_path(HMODULE module) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::u16string(path, length);
}

TEST(module_rule, names_map_to_shared_objects) {
    struct {
        std::u16string module;
        std::string object;
    } cases[] = {
        {u"Tallog.dll", "Tallog.so"},
        {u"ryn.DLL", "ryn.so"},
        {u"NkCfg-2.04.dll", "NkCfg-2.04.so"},
        {u"C:\\krx\\bin\\Panekit.Dll", "C:/krx/bin/Panekit.so"},
        {u"plain", "plain.so"},
        {u"folder.d\\plain", "folder.d/plain.so"},
        {u"libm.so.6", "libm.so.6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(krx::platform::shared_object_name(c.module), c.object) << to_utf8(c.module);
}

TEST(libraries, load_by_module_name_and_call_an_export) {
    HMODULE probe = LoadLibraryW(u"krxfiles_probe.dll");
    ASSERT_NE(probe, nullptr) << to_utf8(last_load_error());
    auto answer = reinterpret_cast<answer_fn>(GetProcAddress(probe, "krx_probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // The same module by another case of its name and by its full path, spelled with backslashes.
    std::u16string path = module_path(probe);
    ASSERT_GE(path.size(), 18u);
    EXPECT_EQ(path.substr(path.size() - 18), u"/krxfiles_probe.so");
    EXPECT_EQ(LoadLibraryW(u"KRXFILES_PROBE.DLL"), probe);
    std::u16string windows = windows_path(to_utf8(path.substr(0, path.size() - 3))) + u".dll";
    EXPECT_EQ(LoadLibraryW(windows.c_str()), probe);
    EXPECT_EQ(GetModuleHandleW(u"krxfiles_probe.dll"), probe);

    // A module knows itself from an address inside it.
    auto marker = reinterpret_cast<marker_fn>(GetProcAddress(probe, "krx_probe_marker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(krx::platform::module_from_address(marker()), probe);
    auto own_module = reinterpret_cast<own_module_fn>(GetProcAddress(probe, "krx_probe_own_module"));
    ASSERT_NE(own_module, nullptr);
    EXPECT_EQ(own_module(), probe);

    // FreeLibrary only counts: the module stays usable.
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(answer(), 42);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&answer)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(libraries, the_program_is_a_module_too) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    std::u16string path = module_path(nullptr);
    EXPECT_EQ(module_path(program), path);
    ASSERT_GE(path.size(), 14u);
    EXPECT_EQ(path.substr(path.size() - 14), u"/krxfiles_test");
    EXPECT_EQ(krx::platform::module_from_address(reinterpret_cast<const void*>(&module_path)), program);
    EXPECT_EQ(krx::platform::this_module(), program);
}

TEST(libraries, module_file_name_is_cut_to_the_buffer) {
    std::u16string full = module_path(nullptr);
    DWORD n = static_cast<DWORD>(full.size());
    struct {
        DWORD size;
        DWORD result;
        DWORD error; // 0: untouched
        std::u16string text;
    } cases[] = {
        {n + 1, n, 0, full},
        {n, n, ERROR_INSUFFICIENT_BUFFER, full.substr(0, n - 1)},
        {5, 5, ERROR_INSUFFICIENT_BUFFER, full.substr(0, 4)},
        {1, 1, ERROR_INSUFFICIENT_BUFFER, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::u16string buffer(n + 8, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
        EXPECT_EQ(buffer[c.size], u'#') << "nothing written past the buffer";
    }
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&n), nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(libraries, failures_keep_the_loaders_text) {
    krx::testing::scratch_dir dir;
    write_file(dir.path() + "/broken.so", "not a shared object");
    HMODULE probe = LoadLibraryW(u"krxfiles_probe.dll");
    ASSERT_NE(probe, nullptr);

    struct {
        const char* name;
        std::function<bool()> call;
        DWORD error;
        std::u16string text;
    } cases[] = {
        {"missing module", [] { return LoadLibraryW(u"krxfiles_no_such_module.dll") != nullptr; },
         ERROR_MOD_NOT_FOUND, u"krxfiles_no_such_module.so"},
        {"not a shared object",
         [&] { return LoadLibraryW((windows_path(dir.path()) + u"\\Broken.dll").c_str()) != nullptr; },
         ERROR_MOD_NOT_FOUND, u"broken.so"},
        {"missing export", [&] { return GetProcAddress(probe, "krx_probe_missing") != nullptr; },
         ERROR_PROC_NOT_FOUND, u"krx_probe_missing"},
        {"module not loaded", [] { return GetModuleHandleW(u"krxfiles_no_such_module.dll") != nullptr; },
         ERROR_MOD_NOT_FOUND, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(last_load_error().find(c.text), std::u16string::npos) << to_utf8(last_load_error());
    }
    FreeLibrary(probe);
}

// Reached only in the child of the test below.
[[noreturn]] void touch_thread_slot_where_a_page_starts() {
    // Fill the heap's small blocks up to a page boundary so that the loader's next one starts 16 bytes
    // past it: a block there once made the sanitizer build's leak check crash at exit.
    HMODULE probe = LoadLibraryW(u"krxfiles_probe.dll");
    auto slot = reinterpret_cast<void* (*)()>(GetProcAddress(probe, "krx_probe_thread_slot"));
    if (!slot)
        std::_Exit(3);
    static std::vector<void*>& blocks = *new std::vector<void*>; // kept to the end, for the leak check
    blocks.reserve(100000);
    blocks.push_back(std::malloc(16));
    blocks.push_back(std::malloc(16));
    auto next = [] {
        auto last = reinterpret_cast<std::intptr_t>(blocks.back());
        return last + (last - reinterpret_cast<std::intptr_t>(blocks[blocks.size() - 2]));
    };
    while (next() % 4096 != 16 && blocks.size() < blocks.capacity())
        blocks.push_back(std::malloc(16));
    // The tests' own code is not instrumented: whether the sanitizer's heap is there is asked at run time.
    if (dlsym(RTLD_DEFAULT, "__asan_init")) {
        if (reinterpret_cast<std::uintptr_t>(slot()) % 4096 != 16)
            std::_Exit(2); // the heap did not lay out as planned: the test would show nothing
    } else {
        slot();
    }
    std::exit(0);
}

TEST(libraries, a_modules_thread_local_block_on_the_heap_ends_the_process_cleanly) {
    // Without room in static thread-local storage, the loader allocates each module's block on first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=0", 1);
    EXPECT_EXIT(touch_thread_slot_where_a_page_starts(), ::testing::ExitedWithCode(0), "");
    unsetenv("GLIBC_TUNABLES");
}

// Loads the probe by the loader alone, asks its module many times, then gives back the probe's own reference
// and the one the answers took: the module must be gone then. Exits 0 when it is, 1 when it stays.
[[noreturn]] void give_back_the_references_of_the_answers() {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<const void*>(&krx::platform::module_from_address), &self) == 0)
        std::exit(2);
    std::string path = self.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + "krxfiles_probe.so";
    void* own = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!own)
        std::exit(3);
    auto marker = reinterpret_cast<marker_fn>(::dlsym(own, "krx_probe_marker"));
    auto own_module = reinterpret_cast<own_module_fn>(::dlsym(own, "krx_probe_own_module"));
    HMODULE module = krx::platform::module_from_address(marker());
    if (!module)
        std::exit(4);
    for (int i = 0; i < 1000; ++i)
        if (krx::platform::module_from_address(marker()) != module || own_module() != module)
            std::exit(5);
    ::dlclose(own);
    if (void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
        ::dlclose(still); // the answers' reference keeps it
    else
        std::exit(6);
    ::dlclose(module);
    std::exit(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) ? 1 : 0);
}

TEST(libraries, the_module_of_an_address_takes_one_reference_of_the_loader) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(give_back_the_references_of_the_answers(), ::testing::ExitedWithCode(0), "");
}

} // namespace
