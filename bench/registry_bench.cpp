// The registry store's speed: durable single-value writes, reads, and the enumeration of a key with
// 10,000 sub-keys. Runs on a scratch KRX_ROOT under $TMPDIR (or /tmp), removed at the end; the write
// figures depend on how fast that file system syncs.
#include <krx/platform/registry_store.h>
#include <win/error.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int enumerated_keys = 10000;

HKEY open_key(const char16_t* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create the benchmark key");
    return key;
}

void durable_write(benchmark::State& state) {
    HKEY key = open_key(u"Software\\Bench\\Write");
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        if (RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegSetValueExW failed");
    }
    state.SetItemsProcessed(state.iterations());
    RegCloseKey(key);
}
BENCHMARK(durable_write)->Unit(benchmark::kMicrosecond)->UseRealTime();

void read_value(benchmark::State& state) {
    HKEY key = open_key(u"Software\\Bench\\Read");
    const char16_t text[] = u"C:\\Program Files\\KRX\\";
    RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    for (auto _ : state) {
        WCHAR buffer[260];
        DWORD type = 0, size = sizeof buffer;
        if (RegQueryValueExW(key, u"path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegQueryValueExW failed");
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
    RegCloseKey(key);
}
BENCHMARK(read_value)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One iteration enumerates every sub-key by index, as callers do, on a handle opened for it.
void enumerate_10000_sub_keys(benchmark::State& state) {
    HKEY parent = open_key(u"Software\\Bench\\Enumerate");
    DWORD existing = 0;
    RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &existing, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    if (existing < static_cast<DWORD>(enumerated_keys)) {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        transaction.begin();
        for (int i = 0; i < enumerated_keys; ++i) {
            std::string digits = "Unit" + std::to_string(i);
            std::u16string name(digits.begin(), digits.end());
            HKEY child = nullptr;
            RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr);
            RegCloseKey(child);
        }
        transaction.commit();
    }
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyExW(parent, nullptr, 0, KEY_READ, &key);
        DWORD count = 0;
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD chars = 256;
            if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            ++count;
        }
        RegCloseKey(key);
        if (count != static_cast<DWORD>(enumerated_keys))
            state.SkipWithError("enumeration incomplete");
    }
    state.SetItemsProcessed(state.iterations() * enumerated_keys);
    RegCloseKey(parent);
}
BENCHMARK(enumerate_10000_sub_keys)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "registry-bench");
}
