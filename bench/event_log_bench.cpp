// The event store's speed: durable appends of 16- and 1,024-byte events, and a walk over a full store of
// 256 segments that picks one kind within a time window, as a filtered view does. Runs on a scratch folder
// under $TMPDIR (or /tmp), removed at the end; the append figures depend on how fast that file system
// syncs (each append flushes twice).
#include <tallog/event_store.h>
#include <tallog/systemtime_order.h>

#include <foundation/com/error.h>
#include <win/file.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string scratch_root;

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
        const std::u16string build_folder = staging.empty() ? new_folder("full") : krx::platform::to_utf16(staging);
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
            if (s_store->append_event(kinds[i % 4], 1000, data.data(), u"Bench", nullptr, nullptr).new_segment)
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

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    scratch_root = make_temp(tmp && *tmp ? tmp : "/tmp");
    if (scratch_root.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ec;
    std::filesystem::remove_all(scratch_root, ec);
    return 0;
}
