#include <krx/platform/library.h>
#include <krx/platform/path.h>
#include <win/error.h>
#include <win/library.h>
#include <win/text.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

using namespace krx::platform;

namespace {

thread_local std::u16string load_error;

// Modules handed out, with the uses LoadLibraryW counted. The values are the loader's handles; they are
// never closed, so a module stays valid for the life of the process.
struct module_table {
    std::mutex lock;
    std::unordered_map<void*, long> uses;
    // The handles module_from_address took, by the loader's map of the module: one reference each.
    std::unordered_map<const void*, void*> by_map;
    void* program = nullptr;
};

module_table& modules() {
    static module_table* t = [] {
        auto* table = new module_table; // never destroyed: modules stay loaded until exit
        table->program = ::dlopen(nullptr, RTLD_NOW);
        table->uses.emplace(table->program, 0);
        return table;
    }();
    return *t;
}

HMODULE remember(void* handle, long uses) {
    auto& t = modules();
    std::lock_guard guard(t.lock);
    t.uses[handle] += uses;
    return static_cast<HMODULE>(handle);
}

bool known(HMODULE module) {
    auto& t = modules();
    std::lock_guard guard(t.lock);
    return t.uses.count(module) != 0;
}

void fail_load(DWORD code) {
    const char* text = ::dlerror();
    load_error = to_utf16(text ? text : "");
    SetLastError(code);
}

// The folder of the platform's own libraries (this one among them), with a trailing '/'.
std::string library_folder() {
    static const std::string folder = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&library_folder), &info) == 0 || !info.dli_fname)
            return std::string();
        char* real = ::realpath(info.dli_fname, nullptr); // "bin/../lib/..." as the loader found it
        std::string path = real ? real : info.dli_fname;
        std::free(real);
        auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    return folder;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    char* cwd = ::getcwd(nullptr, 0);
    std::string result = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return result;
}

// dlopen of the shared object a module name stands for, by the rule of krx/platform/library.h.
void* open_module(std::u16string_view name, int flags) {
    std::string object = shared_object_name(name);
    if (object.find('/') != std::string::npos)
        return ::dlopen(absolute(resolve_linux_path(object)).c_str(), flags);
    std::string beside = resolve_linux_path(library_folder() + object);
    struct stat st;
    if (!library_folder().empty() && ::stat(beside.c_str(), &st) == 0)
        return ::dlopen(beside.c_str(), flags);
    return ::dlopen(object.c_str(), flags);
}

std::string program_path() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

} // namespace

namespace krx::platform {

std::string shared_object_name(std::u16string_view module) {
    std::string path = linux_path(module);
    auto slash = path.rfind('/');
    std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < name)
        return path + ".so";
    if (compare_no_case(to_utf16(path.substr(dot)), u".dll") == 0)
        return path.substr(0, dot) + ".so";
    return path;
}

std::u16string last_load_error() {
    return load_error;
}

HMODULE module_from_address(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& t = modules();
    if (!map->l_name || !*map->l_name)
        return static_cast<HMODULE>(t.program);
    {
        // The reference taken below keeps the module, and so its map, for the life of the process.
        std::lock_guard guard(t.lock);
        if (auto it = t.by_map.find(map); it != t.by_map.end())
            return static_cast<HMODULE>(it->second);
    }
    void* handle = ::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        fail_load(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(t.lock);
    auto [it, added] = t.by_map.emplace(map, handle);
    if (!added)
        ::dlclose(handle); // another thread took the module's reference meanwhile
    t.uses.emplace(it->second, 0);
    return static_cast<HMODULE>(it->second);
}

} // namespace krx::platform

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = open_module(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fail_load(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return remember(handle, 1);
}

BOOL FreeLibrary(HMODULE module) {
    auto& t = modules();
    std::lock_guard guard(t.lock);
    auto it = t.uses.find(module);
    if (!module || it == t.uses.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second > 0)
        --it->second;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = module ? static_cast<void*>(module) : modules().program;
    if (!known(static_cast<HMODULE>(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (reinterpret_cast<std::uintptr_t>(procName) <= 0xFFFF) {
        load_error = u"exports have no ordinals";
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, procName);
    if (!symbol) {
        fail_load(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName)
        return static_cast<HMODULE>(modules().program);
    void* handle = open_module(moduleName, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        fail_load(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return remember(handle, 0);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    void* handle = module ? static_cast<void*>(module) : modules().program;
    if (!known(static_cast<HMODULE>(handle))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    link_map* map = nullptr;
    if (handle != modules().program && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
        *map->l_name)
        path = map->l_name;
    else
        path = program_path();
    if (path.empty()) {
        set_last_error_from_errno(errno);
        return 0;
    }
    std::u16string wide = to_utf16(path);
    if (!fileName)
        size = 0;
    if (wide.size() < size) {
        std::char_traits<char16_t>::copy(fileName, wide.c_str(), wide.size() + 1);
        return static_cast<DWORD>(wide.size());
    }
    if (size > 0) {
        std::char_traits<char16_t>::copy(fileName, wide.c_str(), size - 1);
        fileName[size - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
