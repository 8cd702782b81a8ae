// The list view's rows: filling a list of 10,000 children in process (every child's name, icon and its
// status column read, two sinks advised, the columns laid out), beside its anchor, the same enumeration
// one child a call with each child's name and column read and nothing kept.
#include <krx-ctrls/list_model.h>
#include <krx-ctrls/testing/fake_ui.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using krx::com::com_ptr;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

constexpr int child_count = 10'000;

com_ptr<fake_ui> make_container() {
    auto container = fake_ui::make(u"container");
    for (int i = 0; i < child_count; ++i) {
        auto child = fake_ui::make(u"child " + std::u16string(1, char16_t(u'a' + i % 26)));
        child->columns = {{u"Status", i % 7 ? u"OK" : u"3 Alarms", i % 7 ? 0 : 3}};
        container->children.push_back(child);
    }
    return container;
}

int extent(std::u16string_view text) {
    return 6 * static_cast<int>(text.size());
}

void BM_fill_10000_rows(benchmark::State& state) {
    auto container = make_container();
    fake_source source;
    for (auto _ : state) {
        krx_ctrls::list_model model(container->unknown(), source, nullptr, extent, 400);
        if (model.fill() != S_OK || model.rows().size() != child_count)
            state.SkipWithError("not every child shown");
        benchmark::DoNotOptimize(model.rows().data());
    }
}
BENCHMARK(BM_fill_10000_rows)->Unit(benchmark::kMillisecond);

// The anchor: the same enumeration, each child's name and status column read.
void BM_anchor_enumerate_and_read_columns(benchmark::State& state) {
    auto container = make_container();
    for (auto _ : state) {
        com_ptr<IEnumUnknown> children;
        container->EnumChildren(3, children.put());
        std::size_t seen = 0;
        for (;;) {
            IUnknown* child = nullptr;
            ULONG fetched = 0;
            if (children->Next(1, &child, &fetched) != S_OK || !child)
                break;
            com_ptr<ui::IInformation> information;
            child->QueryInterface(ui::IID_IInformation, information.put_void());
            com_ptr<ui::IItemStatus> status;
            child->QueryInterface(ui::IID_IItemStatus, status.put_void());
            WCHAR name[260];
            WCHAR text[260];
            LONG value = 0;
            information->QueryName(0, name, 260);
            status->GetColumnText(0, text, 260);
            status->GetColumnValue(0, &value);
            benchmark::DoNotOptimize(name[0] + text[0] + value);
            child->Release();
            ++seen;
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_anchor_enumerate_and_read_columns)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
