// Speed of the equipment model as a whole at 3,000 nodes: status datagrams through the dispatcher, the
// module save in one registry transaction beside raw SQLite inserts of as many rows in one transaction,
// and the backup and restore of the model. Sizes are reported as counters.
#include "xolm_bench_model.h"

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/dispatcher.h>
#include <xolm/core/model_backup.h>

#include <win/objidl.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<xolm_bench::model> the_model;

void build_model(const benchmark::State&) {
    the_model = std::make_unique<xolm_bench::model>();
}
void drop_model(const benchmark::State&) {
    the_model.reset();
}

// A datagram that outlives every event that holds it.
class fixed_datagram final : public tarnwick::datagram_buffer {
public:
    explicit fixed_datagram(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void add_ref() noexcept override { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept override { m_references.fetch_sub(1, std::memory_order_acq_rel); }
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::atomic<int> m_references{0};
};

// A '?' datagram of a QX410L unit on network 1: the unit item with its alarm words (set or clear) and an
// item for each of its two devices.
std::vector<std::uint8_t> status_datagram(std::uint32_t address, bool alarms) {
    std::vector<std::uint8_t> datagram = {0x00,
                                          '?',
                                          static_cast<std::uint8_t>(address >> 24),
                                          static_cast<std::uint8_t>(address >> 16),
                                          static_cast<std::uint8_t>(address >> 8),
                                          static_cast<std::uint8_t>(address),
                                          1,
                                          0,
                                          0,
                                          '4',
                                          3};
    const std::uint8_t word = alarms ? 0x03 : 0x00;
    datagram.insert(datagram.end(), {1, 0, 0, 12, 0, 0, word, 0x00, word, 0x00, word, 0x00});
    std::vector<std::uint8_t> modulator(18, 0);
    modulator[0] = 2;
    modulator[2] = 1;
    modulator[3] = 18;
    std::vector<std::uint8_t> demodulator(17, 0);
    demodulator[0] = 3;
    demodulator[2] = 2;
    demodulator[3] = 17;
    datagram.insert(datagram.end(), modulator.begin(), modulator.end());
    datagram.insert(datagram.end(), demodulator.begin(), demodulator.end());
    return datagram;
}

void dispatch(fixed_datagram& datagram, std::uint32_t address) {
    datagram.add_ref(); // the dispatcher's
    tarnwick::dispatch_unsolicited(address, 49152, datagram);
}

// Each node's unit in turn, its alarms flipping on every pass, so each datagram queues status events.
// The first datagram of each node (online, flow id, its save) and the drain are not timed.
void dispatched_reports_over_3000_nodes(benchmark::State& state) {
    std::vector<std::unique_ptr<fixed_datagram>> datagrams[2];
    for (std::uint32_t i = 0; i < xolm_bench::node_count; ++i) {
        for (int alarms = 0; alarms < 2; ++alarms)
            datagrams[alarms].push_back(std::make_unique<fixed_datagram>(
                status_datagram(xolm_bench::first_address + i, alarms == 1)));
    }
    for (std::uint32_t i = 0; i < xolm_bench::node_count; ++i)
        dispatch(*datagrams[0][i], xolm_bench::first_address + i);
    {
        tarnwick::model_guard lock;
        for (tarnwick::node::object* node : the_model->nodes())
            tarnwick::timer::stop(tarnwick::node::timer_id::save, node);
    }
    tarnwick::wait_for_drained(INFINITE);
    std::uint32_t next = 0;
    std::size_t pass = 1;
    for (auto _ : state) {
        dispatch(*datagrams[pass & 1][next], xolm_bench::first_address + next);
        if (++next == xolm_bench::node_count) {
            next = 0;
            ++pass;
        }
    }
    state.SetItemsProcessed(state.iterations());
    tarnwick::wait_for_drained(INFINITE);
}
BENCHMARK(dispatched_reports_over_3000_nodes)->Setup(build_model)->Teardown(drop_model)->UseRealTime();

std::string store_path() {
    return std::string(std::getenv("KRX_ROOT")) + "/registry.db";
}

std::uintmax_t file_size(const std::string& path) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

// Rows of the store and the bytes of their names and data, read straight from its file.
struct store_rows {
    std::int64_t rows = 0;
    std::int64_t bytes = 0;
};

store_rows count_rows() {
    store_rows counted;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const char* sql = "SELECT (SELECT count(*) FROM keys) + (SELECT count(*) FROM key_values),"
                          " (SELECT coalesce(sum(length(name)), 0) FROM keys) +"
                          " (SELECT coalesce(sum(length(name) + length(data)), 0) FROM key_values)";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            counted.rows = sqlite3_column_int64(statement, 0);
            counted.bytes = sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return counted;
}

store_rows saved_rows;

// The module save of the 3,000 nodes: every node key written anew in one registry transaction.
void module_save(benchmark::State& state) {
    for (auto _ : state)
        tarnwick::model_backup::save_all();
    saved_rows = count_rows();
    state.counters["rows"] = static_cast<double>(saved_rows.rows);
    state.counters["row_bytes"] = static_cast<double>(saved_rows.bytes);
    state.counters["store_bytes"] = static_cast<double>(file_size(store_path()));
}
BENCHMARK(module_save)
    ->Setup(build_model)
    ->Teardown(drop_model)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The anchor of the module save: as many rows of the same total size, deleted and inserted again in one
// transaction of a SQLite file with the store's journal and sync settings.
void raw_sqlite_rows_in_one_transaction(benchmark::State& state) {
    const std::int64_t rows = saved_rows.rows > 0 ? saved_rows.rows : 30000;
    const std::size_t row_size =
        saved_rows.rows > 0 ? static_cast<std::size_t>(saved_rows.bytes / saved_rows.rows) : 32;
    const std::string path = std::string(std::getenv("KRX_ROOT")) + "/anchor.db";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 " CREATE TABLE IF NOT EXISTS rows(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
                 " data BLOB NOT NULL, UNIQUE(parent, data));",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows(parent, data) VALUES(?, ?)", -1, &insert, nullptr);
    std::vector<std::uint8_t> data(row_size, 0x41);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN; DELETE FROM rows;", nullptr, nullptr, nullptr);
        for (std::int64_t i = 0; i < rows; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["row_bytes"] = static_cast<double>(rows) * static_cast<double>(row_size);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(raw_sqlite_rows_in_one_transaction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class memory_stream {
public:
    memory_stream() { CreateStreamOnHGlobal(nullptr, TRUE, &m_stream); }
    ~memory_stream() { m_stream->Release(); }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;
    IStream* get() const noexcept { return m_stream; }
    void rewind() {
        LARGE_INTEGER zero{};
        m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    std::uint64_t size() {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        m_stream->Seek(zero, STREAM_SEEK_END, &end);
        return end.QuadPart;
    }

private:
    IStream* m_stream = nullptr;
};

void backup(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        memory_stream stream;
        tarnwick::model_backup::backup(stream.get());
        bytes = stream.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(backup)->Setup(build_model)->Teardown(drop_model)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each restore reads the backup into an emptied model; the emptying is not timed.
void restore(benchmark::State& state) {
    memory_stream stream;
    tarnwick::model_backup::backup(stream.get());
    const std::uint64_t bytes = stream.size();
    for (auto _ : state) {
        state.PauseTiming();
        {
            tarnwick::model_guard lock;
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            transaction.begin();
            tarnwick::transponder::object::apply_networks({});
            transaction.commit();
        }
        tarnwick::wait_for_drained(INFINITE);
        stream.rewind();
        state.ResumeTiming();
        tarnwick::model_backup::restore(stream.get());
    }
    {
        tarnwick::model_guard lock;
        if (tarnwick::node::object::count() != xolm_bench::node_count)
            state.SkipWithError("the restored model lacks nodes");
        tarnwick::node::object::for_each([](tarnwick::node::object* node) {
            tarnwick::timer::stop(tarnwick::node::timer_id::save, node);
        });
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(restore)
    ->Setup(build_model)
    ->Teardown(drop_model)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return xolm_bench::run(argc, argv);
}
