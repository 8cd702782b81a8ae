// Start-up of a loaded hub through the real `ryn` (3,000 equipment-server nodes, 5,000 QX520L modems, see
// hub_store.h, and every service module of the build's list, as run.sh registers them): from starting the
// program to its trace line "Service initialization complete...". Beside it, in the same run, a raw read of
// every key and value of the same store in one SQLite read transaction. The stop of the same server, from
// SIGTERM to its exit after saving its trees, beside a raw rewrite of every row of the store (delete and
// insert again) in one SQLite write transaction on a copy of it. Prints the figures and their ratios at the
// end. With HUB_BENCH_HOLD=FILE, once the store is loaded the program prints its KRX_ROOT and waits while
// FILE exists, so that the server can be profiled on it.
#include "hub_store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

hub_bench::hub* g_hub = nullptr;

struct tally {
    double seconds = 0;
    std::int64_t runs = 0;
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
tally g_start_up;
tally g_raw_read;
tally g_stop;
tally g_raw_rewrite;
std::int64_t g_keys = 0;
std::int64_t g_values = 0;

void BM_server_start_up(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = g_hub->start();
        g_hub->stop();
        if (seconds < 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        state.SetIterationTime(seconds);
        g_start_up.seconds += seconds;
        ++g_start_up.runs;
    }
}

// Every column of every row of both tables, as a load that reads the whole store would touch them.
std::int64_t read_all(sqlite3* db, const char* sql, std::uint64_t& touched) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    std::int64_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            const void* bytes = sqlite3_column_blob(statement, c);
            touched += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, c)) + (bytes ? 1 : 0);
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

void BM_raw_read_of_the_store(benchmark::State& state) {
    std::uint64_t touched = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(g_hub->store_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            state.SkipWithError("no store");
            return;
        }
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        g_keys = read_all(db, "SELECT id, parent, name, folded, class, last_write FROM keys", touched);
        g_values = read_all(db, "SELECT id, key, name, folded, type, data FROM key_values", touched);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (g_keys < 0 || g_values < 0) {
            state.SkipWithError("read failed");
            return;
        }
        state.SetIterationTime(seconds);
        g_raw_read.seconds += seconds;
        ++g_raw_read.runs;
    }
    benchmark::DoNotOptimize(touched);
    state.counters["keys"] = static_cast<double>(g_keys);
    state.counters["values"] = static_cast<double>(g_values);
}

void BM_server_stop(benchmark::State& state) {
    for (auto _ : state) {
        if (g_hub->start() < 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        const auto begun = std::chrono::steady_clock::now();
        g_hub->stop();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        g_stop.seconds += seconds;
        ++g_stop.runs;
    }
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every row of the store deleted and inserted again from memory in one write transaction, in the hive's
// journal mode and synchronous setting, on a copy of the store (the rows are the same each time).
void BM_raw_rewrite_of_the_store(benchmark::State& state) {
    const std::string copy = g_hub->root() + "/rewrite-anchor.db";
    std::remove(copy.c_str());
    sqlite3* db = nullptr;
    const std::string attach = "VACUUM INTO '" + copy + "'";
    bool ready =
        sqlite3_open_v2(g_hub->store_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        exec(db, attach.c_str());
    sqlite3_close(db);
    db = nullptr;
    ready = ready && sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
            exec(db, "CREATE TEMP TABLE k AS SELECT * FROM keys") &&
            exec(db, "CREATE TEMP TABLE v AS SELECT * FROM key_values");
    std::int64_t rows = 0;
    for (auto _ : state) {
        if (!ready)
            break;
        const auto begun = std::chrono::steady_clock::now();
        ready = exec(db, "BEGIN IMMEDIATE") && exec(db, "DELETE FROM key_values") &&
                exec(db, "DELETE FROM keys") && exec(db, "INSERT INTO keys SELECT * FROM temp.k") &&
                exec(db, "INSERT INTO key_values SELECT * FROM temp.v") && exec(db, "COMMIT");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        rows = sqlite3_total_changes64(db);
        state.SetIterationTime(seconds);
        g_raw_rewrite.seconds += seconds;
        ++g_raw_rewrite.runs;
    }
    sqlite3_close(db);
    std::remove(copy.c_str());
    std::remove((copy + "-wal").c_str());
    std::remove((copy + "-shm").c_str());
    if (!ready)
        state.SkipWithError("rewrite failed");
    benchmark::DoNotOptimize(rows);
}

BENCHMARK(BM_server_start_up)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_read_of_the_store)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_server_stop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_rewrite_of_the_store)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        hub_bench::hub hub;
        g_hub = &hub;
        if (!hub.build(true) || hub.start() < 0)
            return 1;
        {
            krx::com::com_ptr<IObjectService> service;
            krx::com::com_ptr<IServiceProvider> services;
            if (!hub_bench::connect(service, services) || !hub.declare_modems(*services))
                return 1;
        }
        hub.stop();
        if (const char* hold = std::getenv("HUB_BENCH_HOLD")) {
            std::fprintf(stderr, "the loaded store's KRX_ROOT: %s; waiting while %s exists\n",
                         hub.root().c_str(), hold);
            while (std::FILE* file = std::fopen(hold, "r")) {
                std::fclose(file);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }

        std::string services;
        for (const std::string& name : hub.services())
            services += (services.empty() ? "" : " ") + name;
        std::printf("modules registered: %s\n", services.c_str());
        benchmark::RunSpecifiedBenchmarks();

        const double ratio = g_raw_read.mean() > 0 ? g_start_up.mean() / g_raw_read.mean() : 0;
        std::printf("start-up of the loaded store: %.3f s; raw read of its %lld keys and %lld values in one "
                    "transaction: %.3f s; ratio %.1f (goal <= 2)\n",
                    g_start_up.mean(), static_cast<long long>(g_keys), static_cast<long long>(g_values),
                    g_raw_read.mean(), ratio);
        if (g_stop.runs && g_raw_rewrite.mean() > 0)
            std::printf(
                "stop of the loaded store: %.3f s; raw rewrite of every row of it in one transaction: "
                "%.3f s; ratio %.1f\n",
                g_stop.mean(), g_raw_rewrite.mean(), g_stop.mean() / g_raw_rewrite.mean());
        g_hub = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
