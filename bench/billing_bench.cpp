// The billing engine over the real event log: 100,000 in-band switch records over 1,000 subnets, written
// from the file format into segments before the log opens them, read through EnumerateEvents and turned
// into billing lines in a file. Beside it the bare enumeration of the same records (Next in batches of
// 256, the records freed), the floor the engine stands on. The subnets are unmanaged ("Unknown" and the
// subnet text), so the figures are the engine's own work. Runs on a scratch KRX_ROOT, removed at the end.
#include "segment_writer.h"

#include <event_log_service.h>

#include <zeph/engine.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <system/event_log.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/registry.h>
#include <win/text.h>

#include "bench_site.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using krx::com::com_ptr;

constexpr std::size_t records = 100000;
constexpr std::uint32_t subnets = 1000;

// Global because the benchmark functions receive nothing but their State: open_store fills it
// before the first run and the tear-down step empties it.
com_ptr<IEventLogService2> the_service;
std::string the_root;

// Builds the body of record i. put appends the low size bytes of v, lowest byte first, so
// put(0x0A000000, 4) appends 00 00 00 0A.
std::vector<BYTE> payload(std::size_t i) {
    std::vector<BYTE> out;
    auto put = [&](std::uint64_t v, int size) {
        for (int b = 0; b < size; ++b)
            out.push_back(static_cast<BYTE>(v >> (8 * b)));
    };
    put(3, 4);
    put(1, 4);
    put(0x0A000000u + static_cast<std::uint32_t>(i % subnets) * 0x100, 4);
    put(0xFFFFFF00u, 4);
    put(1, 4), put(1000000, 4), put(70000000, 8), put(256000, 4), put(0, 2);
    put(1 + i % 3, 4), put(2000000, 4), put(71000000, 8), put(512000, 4), put(0, 2);
    put(0, 4);
    return out;
}

bool open_store(const std::string& root) {
    const std::string folder = root + "/data/Tallog";
    std::filesystem::create_directories(folder);
    std::vector<tallog_test::record_spec> specs;
    specs.reserve(records);
    // Record ids start at 1, so index 0 becomes id 1 and the last record has id 100000.
    for (std::size_t i = 0; i < records; ++i)
        specs.push_back(
            {static_cast<ULONG>(i + 1), zeph::switch_event_kind, tallog_test::time_of_step(i), payload(i)});
    tallog_test::write_segments(folder, specs);

    std::u16string install_path(root.begin(), root.end());
    install_path += u"/";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value is given in bytes and includes the terminator: a path of 7
    // characters is stored as 2 * (7 + 1) = 16 bytes.
    RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_path.c_str()),
                   static_cast<DWORD>(2 * (install_path.size() + 1)));
    RegCloseKey(key);

    if (FAILED(tallog::CEventLogService::CreateInstance(the_service.put())))
        return false;
    // CreateInstance returns the object with a reference count of zero. held takes the first
    // reference before Initialize sees the site, so a passing AddRef and Release inside the
    // service can't destroy it.
    CComObject<bench_support::bench_site>* site = nullptr;
    CComObject<bench_support::bench_site>::CreateInstance(&site);
    com_ptr<IServiceSite> held(site);
    return SUCCEEDED(the_service.as<IServiceControl>()->Initialize(site)) &&
           SUCCEEDED(the_service.as<IServiceDatabase>()->Load());
}

// Returns a new enumerator over the switch records, so each benchmark iteration reads the log from
// its beginning. The selection names a single kind and ends on 1 January 30000, late enough to
// leave the end open.
com_ptr<IEnumEvent> switch_events() {
    GUID kind = zeph::switch_event_kind;
    _ENUMEVENT selection{};
    selection.nGuids = 1;
    selection.pGuids = &kind;
    selection.End = {30000, 1, 0, 1, 0, 0, 0, 0};
    com_ptr<IEnumEvent> enumerator;
    the_service->EnumerateEvents(&selection, enumerator.put());
    return enumerator;
}

// The anchor: the records enumerated and freed.
void bare_enumeration(benchmark::State& state) {
    std::vector<_EVENT> batch(256);
    std::size_t seen = 0;
    for (auto _ : state) {
        com_ptr<IEnumEvent> enumerator = switch_events();
        // Reset on each pass, so the check after the loop compares the count of the last pass
        // alone, not a sum over the iterations.
        seen = 0;
        for (;;) {
            ULONG fetched = 0;
            // The last batch is a short one that still carries records: 100,000 is 390 batches of
            // 256 and one of 160. The result is therefore tested only after the fetched records
            // were counted and freed.
            const HRESULT hr = enumerator->Next(256, batch.data(), &fetched);
            for (ULONG i = 0; i < fetched; ++i) {
                if (batch[i].Kind == zeph::switch_event_kind)
                    ++seen;
                // The three buffers of a fetched record belong to the caller and are freed
                // whatever the record's kind. CoTaskMemFree accepts null, so an absent one needs
                // no test.
                CoTaskMemFree(batch[i].Data);
                CoTaskMemFree(batch[i].Source);
                CoTaskMemFree(batch[i].Sid);
            }
            if (hr != S_OK)
                break;
        }
    }
    if (seen != records)
        state.SkipWithError("unexpected number of events");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(bare_enumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

// Swallows what the engine writes to its output and error writers; the billing lines are collected
// through the sink instead.
struct discard : zeph::text_writer {
    void write(std::u16string_view) override {}
};

// The lines into a file, UTF-8 with CR LF, as the console tool writes them.
struct file_sink : zeph::output_sink {
    explicit file_sink(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}
    ~file_sink() { std::fclose(file); }
    file_sink& write(std::u16string_view text) override {
        std::u16string lines;
        // Puts a CR before each LF, so "a\nb\n" is written as "a\r\nb\r\n". The file is open in
        // binary mode, which leaves the bytes as they are built here.
        for (char16_t c : text) {
            if (c == u'\n')
                lines += u'\r';
            lines += c;
        }
        const std::string bytes = krx::platform::to_utf8(lines);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Counts calls, not line ends: the check in billing_lines relies on one write for each
        // record.
        ++written;
        return *this;
    }
    std::FILE* file;
    std::size_t written = 0;
};

// The engine with the names of unmanaged subnets: its lookups fail as the subnet service's would.
class unmanaged_engine : public zeph::billing_engine {
public:
    using billing_engine::billing_engine;

protected:
    HRESULT resolve_antenna_name(zeph::subnet_group&) override { return E_FAIL; }
};

void billing_lines(benchmark::State& state) {
    discard out;
    discard err;
    std::size_t written = 0;
    for (auto _ : state) {
        // Opening with "wb" empties the file, so each iteration writes the same amount. The sink
        // is declared before the engine that points to it and so outlives it; closing the file is
        // part of the measured time.
        file_sink sink(the_root + "/bill.log");
        unmanaged_engine engine(out, err);
        engine.settings.localize = false;
        engine.sink = &sink;
        engine.use_enumerator(switch_events().get());
        engine.run();
        engine.release();
        written = sink.written;
    }
    if (written != records)
        state.SkipWithError("unexpected number of lines");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(billing_lines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "billing-bench",
                                               {[] {
                                                    // run_on_scratch_store has set KRX_ROOT to the new
                                                    // folder by the time it calls this step.
                                                    the_root = std::getenv("KRX_ROOT");
                                                    return open_store(the_root);
                                                },
                                                [] {
                                                    // This step also runs when open_store failed,
                                                    // possibly before a service existed. Unload and
                                                    // Terminate undo Load and Initialize in reverse
                                                    // order, and the reset releases the service while
                                                    // the scratch folder still exists rather than at
                                                    // static destruction.
                                                    if (the_service) {
                                                        the_service.as<IServiceDatabase>()->Unload();
                                                        the_service.as<IServiceControl>()->Terminate();
                                                        the_service.reset();
                                                    }
                                                }});
}
