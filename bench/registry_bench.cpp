// The registry store's speed: durable single-value writes, point reads, the enumeration of a key with
// 10,000 sub-keys and a read-only walk of a whole tree, each beside raw SQLite doing the same reads on the
// same file in the same run. Runs on a scratch KRX_ROOT under $TMPDIR (or /tmp), removed at the end; the
// write figures depend on how fast that file system syncs.
#include <krx/platform/registry_store.h>
#include <win/error.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int enumerated_keys = 10000;

// The walked tree: 20 x 15 x 10 keys below its top, each with the values of a typical node.
constexpr int tree_fanout[] = {20, 15, 10};
constexpr int tree_values = 4;

std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

HKEY open_key(const char16_t* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create the benchmark key");
    return key;
}

DWORD sub_key_count(HKEY key) {
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    return count;
}

// The anchor: a connection of its own to the machine hive's file, with the statements prepared once, as
// a program that used SQLite directly would keep them.
class raw_hive {
public:
    raw_hive() {
        if (sqlite3_open_v2(krx::platform::machine_hive_path().c_str(), &m_db, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the hive file");
        sqlite3_busy_timeout(m_db, 30000);
    }
    ~raw_hive() {
        for (sqlite3_stmt* s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close_v2(m_db);
    }
    raw_hive(const raw_hive&) = delete;
    raw_hive& operator=(const raw_hive&) = delete;

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        m_statements.push_back(stmt);
        return stmt;
    }
    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    // The id of a key by its path of folded (here: plain ASCII upper-case) names below HKLM.
    std::int64_t key_id(const std::vector<std::string>& path) {
        sqlite3_stmt* s = prepare("SELECT id FROM keys WHERE parent = ? AND folded = ?");
        std::int64_t id = 1;
        for (const std::string& part : path) {
            std::string folded;
            for (char c : part) {
                folded += '\0';
                folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_blob(s, 2, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
            id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
            sqlite3_reset(s);
        }
        return id;
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

// Copies a stored UTF-16LE name into a caller's buffer, as RegEnumKeyExW hands it over.
DWORD copy_name(sqlite3_stmt* s, int column, WCHAR* out) {
    int bytes = sqlite3_column_bytes(s, column);
    std::memcpy(out, sqlite3_column_blob(s, column), static_cast<size_t>(bytes));
    out[bytes / 2] = u'\0';
    return static_cast<DWORD>(bytes / 2);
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

HKEY prepare_read_key() {
    HKEY key = open_key(u"Software\\Bench\\Read");
    const char16_t text[] = u"C:\\Program Files\\KRX\\";
    RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    return key;
}

void read_value(benchmark::State& state) {
    HKEY key = prepare_read_key();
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

// The anchor of read_value: one prepared point SELECT per read, each its own implicit transaction.
void raw_sqlite_point_read(benchmark::State& state) {
    RegCloseKey(prepare_read_key());
    raw_hive raw;
    std::int64_t key = raw.key_id({"Software", "Bench", "Read"});
    sqlite3_stmt* s = raw.prepare("SELECT type, data FROM key_values WHERE key = ? AND folded = ?");
    const char folded[] = {0, 'P', 0, 'A', 0, 'T', 0, 'H'};
    for (auto _ : state) {
        WCHAR buffer[260];
        sqlite3_bind_int64(s, 1, key);
        sqlite3_bind_blob(s, 2, folded, sizeof folded, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_ROW) {
            state.SkipWithError("no row");
            break;
        }
        DWORD type = static_cast<DWORD>(sqlite3_column_int64(s, 0));
        int size = sqlite3_column_bytes(s, 1);
        std::memcpy(buffer, sqlite3_column_blob(s, 1), static_cast<size_t>(size));
        sqlite3_reset(s);
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(raw_sqlite_point_read)->Unit(benchmark::kMicrosecond)->UseRealTime();

HKEY prepare_enumerated_key() {
    HKEY parent = open_key(u"Software\\Bench\\Enumerate");
    if (sub_key_count(parent) < static_cast<DWORD>(enumerated_keys)) {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        transaction.begin();
        for (int i = 0; i < enumerated_keys; ++i) {
            HKEY child = nullptr;
            RegCreateKeyExW(parent, wide("Unit" + std::to_string(i)).c_str(), 0, nullptr, 0, KEY_READ,
                            nullptr, &child, nullptr);
            RegCloseKey(child);
        }
        transaction.commit();
    }
    return parent;
}

// One iteration enumerates every sub-key by index, as callers do, on a handle opened for it.
void enumerate_10000_sub_keys(benchmark::State& state) {
    HKEY parent = prepare_enumerated_key();
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyExW(parent, nullptr, 0, KEY_READ, &key);
        DWORD count = 0;
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD chars = 256;
            if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            benchmark::DoNotOptimize(name);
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

// The anchor of the enumeration: one ordered SELECT of the sub-keys, each name copied out.
void raw_sqlite_ordered_select(benchmark::State& state) {
    RegCloseKey(prepare_enumerated_key());
    raw_hive raw;
    std::int64_t parent = raw.key_id({"Software", "Bench", "Enumerate"});
    sqlite3_stmt* s =
        raw.prepare("SELECT name, class, last_write FROM keys WHERE parent = ? ORDER BY folded");
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, parent);
        DWORD count = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            WCHAR name[256];
            copy_name(s, 0, name);
            benchmark::DoNotOptimize(name);
            ++count;
        }
        sqlite3_reset(s);
        if (count != static_cast<DWORD>(enumerated_keys))
            state.SkipWithError("select incomplete");
    }
    state.SetItemsProcessed(state.iterations() * enumerated_keys);
}
BENCHMARK(raw_sqlite_ordered_select)->Unit(benchmark::kMillisecond)->UseRealTime();

struct walk_count {
    std::int64_t keys = 0;
    std::int64_t values = 0;
};

// The tree a module's start-up reads: nested keys, each holding a few values of a node.
void prepare_tree() {
    HKEY top = open_key(u"Software\\Bench\\Tree");
    bool present = sub_key_count(top) == static_cast<DWORD>(tree_fanout[0]);
    if (!present) {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        transaction.begin();
        auto fill = [&](auto& self, HKEY key, int depth) -> void {
            for (int v = 0; v < tree_values; ++v) {
                DWORD data = static_cast<DWORD>(v * 7 + depth);
                RegSetValueExW(key, wide("Value" + std::to_string(v)).c_str(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&data), 4);
            }
            if (depth == static_cast<int>(std::size(tree_fanout)))
                return;
            for (int i = 0; i < tree_fanout[depth]; ++i) {
                HKEY child = nullptr;
                RegCreateKeyExW(key, wide("Node" + std::to_string(i)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &child, nullptr);
                self(self, child, depth + 1);
                RegCloseKey(child);
            }
        };
        fill(fill, top, 0);
        transaction.commit();
    }
    RegCloseKey(top);
}

// Reads every key of the tree as a module's load does: its values by index with their data, then each
// sub-key by index, opened and read in turn.
void walk_key(HKEY key, walk_count& count) {
    ++count.keys;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256, type = 0;
        BYTE data[64];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        benchmark::DoNotOptimize(data);
        ++count.values;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS)
            break;
        walk_key(child, count);
        RegCloseKey(child);
    }
}

// Reads every key of the tree as a node's load does: each of its values asked for by name (a text's size
// first, then its data), then each sub-key by index, opened and read in turn.
void walk_key_by_name(HKEY key, walk_count& count) {
    ++count.keys;
    for (int v = 0; v < tree_values; ++v) {
        const std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'0' + v));
        DWORD type = 0, size = 0;
        BYTE data[64];
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS)
            return;
        benchmark::DoNotOptimize(data);
        ++count.values;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS)
            break;
        walk_key_by_name(child, count);
        RegCloseKey(child);
    }
}

constexpr std::int64_t tree_keys() {
    std::int64_t keys = 1, level = 1;
    for (int fanout : tree_fanout)
        keys += (level *= fanout);
    return keys;
}

void check_walk(benchmark::State& state, const walk_count& count) {
    if (count.keys != tree_keys() || count.values != tree_keys() * tree_values)
        state.SkipWithError("walk incomplete");
}

template <bool InScope>
void walk_tree(benchmark::State& state) {
    prepare_tree();
    walk_count count;
    for (auto _ : state) {
        count = {};
        std::optional<krx::platform::registry_read_scope> scope;
        if (InScope)
            scope.emplace(HKEY_LOCAL_MACHINE);
        HKEY top = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Bench\\Tree", 0, KEY_READ, &top);
        walk_key(top, count);
        RegCloseKey(top);
    }
    check_walk(state, count);
    state.SetItemsProcessed(state.iterations() * count.keys);
}
// Every call its own read.
BENCHMARK(walk_tree<false>)->Name("walk_tree_call_by_call")->Unit(benchmark::kMillisecond)->UseRealTime();
// The walk inside one registry_read_scope, as a module's load runs it.
BENCHMARK(walk_tree<true>)->Name("walk_tree_in_read_scope")->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk of a node's load inside one registry_read_scope: values by name rather than by index.
void walk_tree_by_name_in_read_scope(benchmark::State& state) {
    prepare_tree();
    walk_count count;
    for (auto _ : state) {
        count = {};
        krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
        HKEY top = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Bench\\Tree", 0, KEY_READ, &top);
        walk_key_by_name(top, count);
        RegCloseKey(top);
    }
    check_walk(state, count);
    state.SetItemsProcessed(state.iterations() * count.keys);
}
BENCHMARK(walk_tree_by_name_in_read_scope)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor of the walks: the same keys and values read raw, all in one read transaction.
void raw_sqlite_tree_walk(benchmark::State& state) {
    prepare_tree();
    raw_hive raw;
    std::int64_t top = raw.key_id({"Software", "Bench", "Tree"});
    sqlite3_stmt* values = raw.prepare("SELECT name, type, data FROM key_values WHERE key = ? ORDER BY id");
    sqlite3_stmt* children = raw.prepare("SELECT id, name FROM keys WHERE parent = ? ORDER BY folded");
    walk_count count;
    auto walk = [&](auto& self, std::int64_t id) -> void {
        ++count.keys;
        sqlite3_bind_int64(values, 1, id);
        while (sqlite3_step(values) == SQLITE_ROW) {
            WCHAR name[256];
            BYTE data[64];
            copy_name(values, 0, name);
            benchmark::DoNotOptimize(sqlite3_column_int64(values, 1));
            std::memcpy(data, sqlite3_column_blob(values, 2),
                        static_cast<size_t>(sqlite3_column_bytes(values, 2)));
            benchmark::DoNotOptimize(data);
            ++count.values;
        }
        sqlite3_reset(values);
        std::vector<std::int64_t> ids;
        sqlite3_bind_int64(children, 1, id);
        while (sqlite3_step(children) == SQLITE_ROW) {
            WCHAR name[256];
            copy_name(children, 1, name);
            benchmark::DoNotOptimize(name);
            ids.push_back(sqlite3_column_int64(children, 0));
        }
        sqlite3_reset(children);
        for (std::int64_t child : ids)
            self(self, child);
    };
    for (auto _ : state) {
        count = {};
        raw.exec("BEGIN");
        walk(walk, top);
        raw.exec("COMMIT");
    }
    check_walk(state, count);
    state.SetItemsProcessed(state.iterations() * count.keys);
}
BENCHMARK(raw_sqlite_tree_walk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "registry-bench");
}
