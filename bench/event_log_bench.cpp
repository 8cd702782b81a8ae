// The event log's speed: durable LogEvent of 128-byte events by 1, 2, 4 and 8 threads at once beside a
// plain append + fdatasync loop of records of the same size (the disk's own pace, printed as ratios at the
// end) and a plain group commit of records of that size on a bare mapped file by as many threads; durable
// store appends of 16- and 1,024-byte events; and a walk over a full store of 256 segments that picks one
// kind within a time window, as a filtered view does. Runs on a scratch folder under $TMPDIR (or /tmp),
// removed at the end; a memory file system there is refused for the current folder, as its syncs cost
// nothing. The file system used is named in the context lines.
#include <event_log_service.h>

#include <tallog/event_store.h>
#include <tallog/systemtime_order.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <system/event_log.h>
#include <win/atlcom.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/text.h>

#include "bench_site.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

using krx::com::com_ptr;

std::string scratch_root;

// LogEvent's data size, and the size of the record it makes with the source "Bench".
constexpr ULONG log_event_payload = 128;
constexpr std::size_t log_event_record = tallog::log_segment::fixed_record_size + 2 * 5 + log_event_payload;
constexpr GUID kinds_of_log_event = {0xBE0C0010, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x10}};

using bench_support::bench_site;

com_ptr<IEventLogService2> the_service;

// A loaded service on a KRX_ROOT of its own under the scratch folder, where its data folder lies.
bool load_service() {
    std::string root = scratch_root + "/root";
    std::filesystem::create_directories(root);
    ::setenv("KRX_ROOT", root.c_str(), 1);
    krx::platform::close_registry_hives();
    std::u16string install_path = krx::platform::to_utf16(root) + u"/";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_path.c_str()),
                   static_cast<DWORD>(2 * (install_path.size() + 1)));
    RegCloseKey(key);
    if (FAILED(tallog::CEventLogService::CreateInstance(the_service.put())))
        return false;
    CComObject<bench_site>* site = nullptr;
    CComObject<bench_site>::CreateInstance(&site);
    com_ptr<IServiceSite> held(site);
    return SUCCEEDED(the_service.as<IServiceControl>()->Initialize(site)) &&
           SUCCEEDED(the_service.as<IServiceDatabase>()->Load());
}

// Durable LogEvent calls, from as many threads as the run has.
void log_event(benchmark::State& state) {
    if (!the_service) {
        state.SkipWithError("no service");
        return;
    }
    std::vector<BYTE> data(log_event_payload, static_cast<BYTE>(state.thread_index()));
    WCHAR source[] = u"Bench";
    for (auto _ : state) {
        if (the_service->LogEvent(kinds_of_log_event, log_event_payload, data.data(), source, nullptr,
                                  nullptr) != S_OK) {
            state.SkipWithError("LogEvent failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The disk's own pace: records of LogEvent's size appended to a plain file, each followed by fdatasync.
void append_fdatasync(benchmark::State& state) {
    const std::string path = scratch_root + "/raw-append";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    std::vector<char> record(log_event_record, 0x5A);
    for (auto _ : state) {
        if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) ||
            ::fdatasync(fd) != 0) {
            state.SkipWithError("append failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

// A plain group commit on a bare mapped file: each thread copies a record of LogEvent's size behind the
// others under a mutex and, when no flush is under way, makes every record copied so far durable with one
// msync while the others wait for it. With one thread it is one
// msync per record.
struct raw_group_log {
    std::mutex mutex;
    std::condition_variable flushed;
    char* view = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t flushed_at = 0;
    std::uint64_t copied = 0;
    std::uint64_t durable = 0;
    bool flushing = false;
};
raw_group_log raw_log;

void mapped_group_commit(benchmark::State& state) {
    raw_group_log& log = raw_log;
    if (state.thread_index() == 0) {
        if (!log.view) {
            constexpr std::size_t size = std::size_t(1) << 30; // sparse; no run comes near its end
            const std::string path = scratch_root + "/raw-group";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            void* mapped = MAP_FAILED;
            if (fd >= 0 && ::ftruncate(fd, size) == 0)
                mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (fd >= 0)
                ::close(fd);
            if (mapped != MAP_FAILED) {
                log.view = static_cast<char*>(mapped);
                log.size = size;
            }
        }
        log.at = log.flushed_at = 0;
        log.copied = log.durable = 0;
    }
    if (!log.view) {
        state.SkipWithError("cannot map the file");
        return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<char> record(log_event_record, 0x5A);
    for (auto _ : state) {
        std::unique_lock lock(log.mutex);
        if (log.at + record.size() > log.size) {
            state.SkipWithError("the file is full");
            break;
        }
        std::memcpy(log.view + log.at, record.data(), record.size());
        log.at += record.size();
        const std::uint64_t mine = ++log.copied;
        while (log.durable < mine) {
            if (log.flushing) {
                log.flushed.wait(lock);
                continue;
            }
            log.flushing = true;
            const std::size_t from = log.flushed_at;
            const std::size_t to = log.at;
            const std::uint64_t upto = log.copied;
            lock.unlock();
            const auto start = reinterpret_cast<std::uintptr_t>(log.view + from) & ~(page - 1);
            const bool synced =
                ::msync(reinterpret_cast<void*>(start),
                        reinterpret_cast<std::uintptr_t>(log.view + to) - start, MS_SYNC) == 0;
            lock.lock();
            log.flushing = false;
            log.durable = upto;
            log.flushed_at = to;
            log.flushed.notify_all();
            if (!synced) {
                state.SkipWithError("msync failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// 1, 2, 4 and 8 writers at once, in real time.
void writer_counts(benchmark::internal::Benchmark* benchmark) {
    benchmark->Threads(1)->Threads(2)->Threads(4)->Threads(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
BENCHMARK(mapped_group_commit)->Apply(writer_counts);

constexpr GUID kinds[4] = {
    {0xBE0C0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
    {0xBE0C0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}},
    {0xBE0C0003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}},
    {0xBE0C0004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}},
};

// A new folder under parent; empty when it cannot be made.
std::string make_temp(const std::string& parent) {
    std::string pattern = parent + "/krx-event-log-bench-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::u16string new_folder(const std::string& name) {
    const std::string path = scratch_root + "/" + name;
    std::filesystem::create_directories(path);
    return krx::platform::to_utf16(path);
}

// Event number i happens i seconds after 2026-01-01 00:00:00 (days of 24 hours, months of 28 days).
SYSTEMTIME time_of(unsigned long i) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = static_cast<WORD>(1 + i / (28 * 86400));
    t.wDay = static_cast<WORD>(1 + i / 86400 % 28);
    t.wHour = static_cast<WORD>(i / 3600 % 24);
    t.wMinute = static_cast<WORD>(i / 60 % 60);
    t.wSecond = static_cast<WORD>(i % 60);
    return t;
}

void append_events(benchmark::State& state) {
    const auto payload = static_cast<ULONG>(state.range(0));
    tallog::event_store store;
    store.open_store(new_folder("append-" + std::to_string(payload)));
    std::vector<BYTE> data(payload, 0x5A);
    for (auto _ : state) {
        try {
            store.append_event(kinds[0], payload, data.data(), u"Bench", nullptr, nullptr);
        } catch (const error&) {
            state.SkipWithError("append failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * payload);
}
BENCHMARK(append_events)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK(append_fdatasync)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(log_event)->Apply(writer_counts);

// A store of 256 segments, all full but the newest, built once: events of 16 to 1,023 bytes from four
// kinds in turn, one second apart.
class full_store : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        if (s_store)
            return;
        // Building takes some 115,000 durable appends: on a disk that syncs slowly that is many minutes,
        // so the segments are written in memory (/dev/shm) when it is there and then copied beside the
        // other scratch folders, where the walk reads them.
        const std::string staging = std::filesystem::is_directory("/dev/shm") ? make_temp("/dev/shm") : "";
        const std::u16string build_folder =
            staging.empty() ? new_folder("full") : krx::platform::to_utf16(staging);
        {
            unsigned long next = 0;
            tallog::event_store builder([&next](SYSTEMTIME& t) { t = time_of(next); });
            builder.open_store(build_folder);
            std::vector<BYTE> data(1024, 0xA5);
            // Until a new segment pushes out the oldest: 255 full segments and a new one.
            for (bool full = false; !full; ++next) {
                const std::size_t before = builder.segment_count();
                const auto result = builder.append_event(kinds[next % 4], ULONG(16 + next * 37 % 1008),
                                                         data.data(), u"Bench", nullptr, nullptr);
                full = result.new_segment && before == tallog::event_store::working_set_limit;
            }
        }
        std::u16string folder = build_folder;
        if (!staging.empty()) {
            folder = new_folder("full");
            std::filesystem::copy(staging, krx::platform::to_utf8(folder),
                                  std::filesystem::copy_options::recursive);
            std::error_code ec;
            std::filesystem::remove_all(staging, ec);
        }
        // Opening takes the 255 highest segments; the events up to the next new segment make 256 again.
        s_store = std::make_unique<tallog::event_store>();
        s_store->open_store(folder);
        const std::vector<BYTE> data(1000, 0x3C);
        for (ULONG i = 0;; ++i) {
            if (s_store->append_event(kinds[i % 4], 1000, data.data(), u"Bench", nullptr, nullptr)
                    .new_segment)
                break;
        }
    }

protected:
    static inline std::unique_ptr<tallog::event_store> s_store;
};

BENCHMARK_DEFINE_F(full_store, filtered_walk)(benchmark::State& state) {
    // One kind in the middle half of the stored time span.
    const unsigned long first = s_store->segment(0).lowest_instance();
    const unsigned long span = s_store->instance_counter() - first;
    const SYSTEMTIME start = time_of(first + span / 4);
    const SYSTEMTIME end = time_of(first + 3 * span / 4);
    unsigned long matched = 0;
    for (auto _ : state) {
        matched = 0;
        tallog::stored_event event;
        for (auto p = s_store->start_position(start); p != s_store->end(); p = s_store->next(p)) {
            const tallog::log_segment& segment = s_store->segment(p.segment);
            const tallog::record_header header = segment.read_header(p.offset);
            if (tallog::systemtime_greater(header.time, end))
                break;
            if (header.kind == kinds[1]) {
                segment.read_record(p.offset, event);
                ++matched;
            }
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["records"] = static_cast<double>(s_store->instance_counter() - first + 1);
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK_REGISTER_F(full_store, filtered_walk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping the events per second of each run (the median when there are
// repetitions) to print LogEvent's against the plain append's at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            const bool threaded = run.run_name.function_name == "log_event" ||
                                  run.run_name.function_name == "mapped_group_commit";
            m_rates[run.run_name.function_name +
                    (threaded ? "/threads:" + std::to_string(run.threads) : "")] = rate->second.value;
        }
    }

    void print_ratios() const {
        const auto raw = m_rates.find("append_fdatasync");
        const auto one = m_rates.find("log_event/threads:1");
        if (raw == m_rates.end() || one == m_rates.end())
            return;
        std::printf("\nappend + fdatasync of %zu-byte records: %.0f/s\n", log_event_record, raw->second);
        for (int threads : {1, 2, 4, 8}) {
            const std::string suffix = "/threads:" + std::to_string(threads);
            const auto found = m_rates.find("log_event" + suffix);
            if (found == m_rates.end())
                continue;
            std::printf("LogEvent, %d writer%s: %.0f/s, %.2fx append + fdatasync, %.2fx one writer", threads,
                        threads == 1 ? "" : "s", found->second, found->second / raw->second,
                        found->second / one->second);
            if (const auto group = m_rates.find("mapped_group_commit" + suffix); group != m_rates.end())
                std::printf(", %.2fx a plain group commit on a mapped file (%.0f/s)",
                            found->second / group->second, group->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> m_rates;
};

// The file system holding path, by name.
std::string file_system_of(const std::string& path, bool& in_memory) {
    struct statfs info {};
    in_memory = false;
    if (::statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext2/ext3/ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794C7630:
        return "overlayfs";
    case 0x01021994:
        in_memory = true;
        return "tmpfs";
    case 0x858458F6:
        in_memory = true;
        return "ramfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = tmp && *tmp ? tmp : "/tmp";
    bool in_memory = false;
    std::string file_system = file_system_of(parent, in_memory);
    if (in_memory) {
        // Syncs on a memory file system cost nothing: the durable figures would mean nothing.
        parent = std::filesystem::current_path().string();
        file_system = file_system_of(parent, in_memory);
    }
    scratch_root = make_temp(parent);
    if (scratch_root.empty())
        return 1;
    benchmark::AddCustomContext("scratch folder", scratch_root);
    benchmark::AddCustomContext("scratch file system", file_system + (in_memory ? " (in memory)" : ""));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!load_service())
        std::fprintf(stderr, "the event log service did not load; LogEvent is not measured\n");
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    if (the_service) {
        the_service.as<IServiceDatabase>()->Unload();
        the_service.as<IServiceControl>()->Terminate();
        the_service.reset();
    }
    krx::platform::close_registry_hives();
    benchmark::Shutdown();

    std::error_code ec;
    std::filesystem::remove_all(scratch_root, ec);
    return 0;
}
