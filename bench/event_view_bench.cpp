// The event log view's reading over a log of 100,000 events in the real `ryn`, reached through the Unix
// socket as the console reaches it: a view opened at the log's end (its last block of rows), paging through
// the last 1,000 rows as the list does (blocks of 32 through the view's cache, rows rendered and
// formatted) and the export of the whole view to a file. Beside each, in the same run and over the same
// connection, the bare calls that read the same rows: EnumEvents, Skip and Next, the records freed. The
// store is written from the file format before the server starts. Prints the figures and their ratios.
#include "event_cache.h"
#include "event_export.h"
#include "segment_writer.h"
#include "bench_server.h"

#include <panekit/panekit.h>

#include <krx/com/ptr.h>
#include <win/text.h>
#include <krx/testing/com_client.h>
#include <modulekit/service_contract.h>
#include <system/krx.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/guid.h>
#include <win/registry.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr ULONG event_count = 100000;
constexpr int paged_rows = 1000;
constexpr GUID KIND_ServerActivated = krx::guid("6ED234C3-3718-4ACE-876B-09F6E8AC8625");
constexpr GUID KIND_ServerDeactivated = krx::guid("22B6B5F9-5424-4A14-8C22-DD50518CDC6A");

com_ptr<IEventLogService2> g_log;
std::string g_export_path;
// The events the whole view holds: the ones written and those the server logged as it started.
ULONG g_total = 0;

struct tally {
    double seconds = 0;
    std::int64_t runs = 0;
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
tally g_open, g_open_bare, g_page, g_page_bare, g_export, g_export_bare;

void free_records(std::vector<_EVENT>& records, ULONG fetched) {
    for (ULONG i = 0; i < fetched; ++i) {
        CoTaskMemFree(records[i].Data);
        CoTaskMemFree(records[i].Source);
        CoTaskMemFree(records[i].Sid);
        if (records[i].Moniker)
            records[i].Moniker->Release();
    }
}

// A view of the whole log, as the view's time filter stands after the operator opened its window.
com_ptr<IEventLogView> whole_view() {
    com_ptr<IEventLogView> view;
    if (FAILED(g_log->CreateView(view.put())))
        return {};
    SYSTEMTIME start{}, end;
    std::memset(&end, 0xFF, sizeof end);
    if (FAILED(view->SetTimeFilter(&start, &end)))
        return {};
    return view;
}

// Reads count records from index from through one enumerator in Next calls of batch; the records read.
ULONG bare_read(IEventLogView* view, ULONG from, ULONG count, ULONG batch) {
    com_ptr<IEnumEvent> events;
    if (FAILED(view->EnumEvents(events.put())))
        return 0;
    if (from && FAILED(events->Skip(from)))
        return 0;
    std::vector<_EVENT> records(batch);
    ULONG read = 0;
    while (read < count) {
        ULONG fetched = 0;
        const ULONG asked = std::min(batch, count - read);
        HRESULT hr = events->Next(asked, records.data(), &fetched);
        free_records(records, fetched);
        read += fetched;
        if (FAILED(hr) || hr == S_FALSE)
            break;
    }
    return read;
}

template <class Step>
void timed(benchmark::State& state, tally& into, Step&& step) {
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        if (!step()) {
            state.SkipWithError("a call failed");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        into.seconds += seconds;
        ++into.runs;
    }
}

// A new view at the log's end: made, its window set, counted, and its last row read with its block.
void BM_view_opened_at_its_end(benchmark::State& state) {
    timed(state, g_open, [] {
        com_ptr<IEventLogView> view = whole_view();
        if (!view)
            return false;
        ryn_ui::event_cache cache(view.get());
        LONG count = 0;
        if (FAILED(view->CountEvents(&count)) || count != static_cast<LONG>(g_total))
            return false;
        cache.count = count;
        return cache.row(count - 1) != nullptr;
    });
}
// The same: a view, its count, and the last block's 32 records.
void BM_bare_open_at_the_end(benchmark::State& state) {
    timed(state, g_open_bare, [] {
        com_ptr<IEventLogView> view = whole_view();
        LONG count = 0;
        if (!view || FAILED(view->CountEvents(&count)) || count != static_cast<LONG>(g_total))
            return false;
        const ULONG from = static_cast<ULONG>(count) / 32 * 32;
        return bare_read(view.get(), from, static_cast<ULONG>(count) - from, 32) ==
               static_cast<ULONG>(count) - from;
    });
}

// The last 1,000 rows, each asked of the cache as the list paints it, from a cache just reset.
void BM_view_pages_through_1000_rows(benchmark::State& state) {
    com_ptr<IEventLogView> view = whole_view();
    ryn_ui::event_cache cache(view.get());
    cache.count = static_cast<int>(g_total);
    timed(state, g_page, [&] {
        cache.reset();
        for (int i = cache.count - paged_rows; i < cache.count; ++i)
            if (!cache.row(i))
                return false;
        return true;
    });
}
// The same rows by the same blocks: an enumerator, a Skip and one Next of 32 for each block.
void BM_bare_pages_through_1000_rows(benchmark::State& state) {
    com_ptr<IEventLogView> view = whole_view();
    timed(state, g_page_bare, [&] {
        const ULONG first = g_total - paged_rows;
        ULONG read = 0;
        for (ULONG block = first / 32 * 32; block < g_total; block += 32)
            read += bare_read(view.get(), block, 32, 32);
        return read >= static_cast<ULONG>(paged_rows);
    });
}

// The export of the whole view to a file, 256 records a Next.
void BM_view_exports_all_events(benchmark::State& state) {
    com_ptr<IEventLogView> view = whole_view();
    timed(state, g_export, [&] {
        return ryn_ui::write_event_export(view.get(), krx::platform::to_utf16(g_export_path)) == g_total;
    });
    std::error_code ec;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(g_export_path, ec));
}
// The same records read through one enumerator, 256 a Next.
void BM_bare_reads_all_events(benchmark::State& state) {
    com_ptr<IEventLogView> view = whole_view();
    timed(state, g_export_bare, [&] { return bare_read(view.get(), 0, g_total, 256) == g_total; });
}

BENCHMARK(BM_view_opened_at_its_end)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_bare_open_at_the_end)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_view_pages_through_1000_rows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_bare_pages_through_1000_rows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_view_exports_all_events)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_bare_reads_all_events)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The scratch store with the server registered, the event log module as a service, and the log's 100,000
// events written as segment files (server events with a 4-byte reason, one a second from 2026-01-01).
class store : public bench_support::server {
public:
    store() : bench_support::server("event_view_bench") {}

    bool build() {
        if (!register_server({"KRX.ps.so", "RYN.ps.so"}))
            return false;
        register_libraries({"Tallog.so"});
        set_service(u"Tallog", CLSID_EventLogService_text);
        if (::testing::Test::HasFailure())
            return failed("registration");
        const std::string folder = root() + "/data/Tallog";
        std::filesystem::create_directories(folder);
        std::vector<tallog_test::record_spec> records;
        records.reserve(event_count);
        const BYTE reason[4] = {4, 0, 0, 0};
        for (ULONG i = 0; i < event_count; ++i) {
            SYSTEMTIME t = tallog_test::time_of_step(static_cast<unsigned long long>(i) * 1000);
            t.wYear = 2026;
            records.push_back({i + 1, i % 2 ? KIND_ServerActivated : KIND_ServerDeactivated, t,
                               std::vector<BYTE>(reason, reason + 4)});
        }
        tallog_test::write_segments(folder, records);
        return true;
    }
};

// COM for the process, the event log of the server's object service, and panekit with RYN.ui, whose
// renderers the rows and the export use.
bool connect() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string plugin = krx::platform::to_utf16(KRX_RYN_UI);
    RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(plugin.c_str()),
                   static_cast<DWORD>((plugin.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    if (FAILED(InitPanekit()))
        return false;
    com_ptr<IServiceProvider> services;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 600 && FAILED(hr); ++attempt) {
        services.reset();
        hr = krx::testing::bind_name(u"ryn:\\\\localhost", services);
        if (FAILED(hr))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (FAILED(hr))
        return false;
    if (FAILED(services->QueryService(CLSID_EventLogService, IID_IEventLogService2, g_log.put_void())))
        return false;
    com_ptr<IEventLogView> view = whole_view();
    LONG count = 0;
    if (!view || FAILED(view->CountEvents(&count)) || count < static_cast<LONG>(event_count))
        return false;
    g_total = static_cast<ULONG>(count);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        store log;
        if (!log.build() || !log.start_server())
            return 1;
        if (!connect()) {
            std::fprintf(stderr, "event_view_bench: the event log could not be reached\n");
            return 1;
        }
        g_export_path = log.root() + "/export.xml";

        benchmark::RunSpecifiedBenchmarks();

        const auto line = [](const char* what, const tally& view, const tally& bare) {
            std::printf("%s: view %.3f ms, bare EnumEvents/Skip/Next %.3f ms, ratio %.1f\n", what,
                        view.mean() * 1e3, bare.mean() * 1e3,
                        bare.mean() > 0 ? view.mean() / bare.mean() : 0);
        };
        std::printf("%lu events in the view\n", static_cast<unsigned long>(g_total));
        line("open at the end", g_open, g_open_bare);
        line("paging through the last 1,000 rows", g_page, g_page_bare);
        line("export of every event", g_export, g_export_bare);

        g_log.reset();
        TermPanekit();
        log.stop();
    }
    benchmark::Shutdown();
    return 0;
}
