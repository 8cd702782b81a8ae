// The event log's filtered enumeration through a view over a full store: 256 segment files of 262,144
// bytes (about 900,000 events), one event in 16 of the kind the view asks for. Runs on a scratch KRX_ROOT
// under $TMPDIR (or /tmp), removed at the end. The segments are written from the file format before the
// log opens them; the figures are those of reading mapped memory, so they do not depend on the disk.
#include "segment_writer.h"

#include <event_log_service.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <system/event_log.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/registry.h>

#include "bench_site.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using krx::com::com_ptr;

constexpr GUID kind_wanted = {0x11111111, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kind_other = {0x22222222, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// 30 data bytes make 74-byte records: 3,542 fill a segment, leaving too little room for the log's start
// event, so that opening the 255 newest files and recording that event starts the 256th segment.
constexpr std::size_t records_per_segment = 3542;
constexpr std::size_t segments = 256;

using bench_support::bench_site;

com_ptr<IEventLogService2> the_service;

bool open_full_store(const std::string& root) {
    std::string folder = root + "/data/Tallog";
    std::filesystem::create_directories(folder);
    std::vector<tallog_test::record_spec> records;
    records.reserve(segments * records_per_segment);
    for (std::size_t i = 0; i < segments * records_per_segment; ++i) {
        bool wanted = i % 16 == 0;
        records.push_back({static_cast<ULONG>(i + 1), wanted ? kind_wanted : kind_other,
                           tallog_test::time_of_step(i), std::vector<BYTE>(30, static_cast<BYTE>(i))});
    }
    tallog_test::write_segments(folder, records);

    std::u16string install_path(root.begin(), root.end());
    install_path += u"/";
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
    if (FAILED(the_service.as<IServiceControl>()->Initialize(site)) ||
        FAILED(the_service.as<IServiceDatabase>()->Load()))
        return false;
    auto* object = static_cast<tallog::CEventLogService*>(the_service.get());
    tallog::CEventLogService::ObjectLock lock(object);
    return object->store().segment_count() == segments;
}

com_ptr<IEventLogView> wanted_view() {
    com_ptr<IEventLogView> view;
    the_service->CreateView(view.put());
    GUID kinds[] = {kind_wanted};
    _TYPEFILTER filter{0, {1, kinds}};
    view->SetTypesFilter(&filter);
    return view;
}

// Everything a client does to read the view: EnumEvents, then Next in batches until the end.
void filtered_enumeration(benchmark::State& state) {
    com_ptr<IEventLogView> view = wanted_view();
    const ULONG batch = static_cast<ULONG>(state.range(0));
    std::vector<_EVENT> records(batch);
    std::size_t seen = 0;
    for (auto _ : state) {
        com_ptr<IEnumEvent> enumerator;
        if (FAILED(view->EnumEvents(enumerator.put()))) {
            state.SkipWithError("EnumEvents failed");
            break;
        }
        seen = 0;
        for (;;) {
            ULONG fetched = 0;
            HRESULT hr = enumerator->Next(batch, records.data(), &fetched);
            for (ULONG i = 0; i < fetched; ++i) {
                CoTaskMemFree(records[i].Data);
                CoTaskMemFree(records[i].Source);
                CoTaskMemFree(records[i].Sid);
            }
            seen += fetched;
            if (hr != S_OK)
                break;
        }
    }
    // The oldest file is not opened: the log keeps the 255 newest files and starts the 256th segment itself.
    std::size_t expected = 0;
    for (std::size_t i = records_per_segment; i < segments * records_per_segment; ++i)
        expected += i % 16 == 0;
    if (seen != expected)
        state.SkipWithError("unexpected number of events");
    state.counters["events"] = static_cast<double>(seen);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seen));
}
BENCHMARK(filtered_enumeration)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The count of a view whose filters changed: one walk over every record, building the skip index.
void recount_after_filter_change(benchmark::State& state) {
    com_ptr<IEventLogView> view = wanted_view();
    for (auto _ : state) {
        view->SetDisplay(1); // makes the count stale
        LONG count = 0;
        if (FAILED(view->CountEvents(&count))) {
            state.SkipWithError("CountEvents failed");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segments * records_per_segment));
}
BENCHMARK(recount_after_filter_change)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "event-log-bench",
                                               {[] { return open_full_store(std::getenv("KRX_ROOT")); },
                                                [] {
                                                    if (the_service) {
                                                        the_service.as<IServiceDatabase>()->Unload();
                                                        the_service.as<IServiceControl>()->Terminate();
                                                        the_service.reset();
                                                    }
                                                }});
}
