// The tree view's rows: expanding a container of 10,000 children in process (every child's name, icon,
// status and child count read, three sinks advised), beside its anchor, the same enumeration in batches of
// 32 with each child's name read and nothing kept.
#include <krx-ctrls/tree_model.h>

#include <win/atlcom.h>
#include <win/objidl.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr int child_count = 10'000;

// An object that is its own instance UI: a name, no status, and for the container its children.
class bench_object : public CComObjectRootEx<CComSingleThreadModel>,
                     public ui::IInformation,
                     public ui::INode2,
                     public IEnumUnknown {
public:
    BEGIN_COM_MAP(bench_object)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::INode2)
    END_COM_MAP()

    static com_ptr<bench_object> make(std::u16string name) {
        CComObject<bench_object>* made = nullptr;
        CComObject<bench_object>::CreateInstance(&made);
        made->name = std::move(name);
        return com_ptr<bench_object>(made);
    }

    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
        std::copy_n(name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    HRESULT QueryIcon(DWORD, int, int, HICON* icon) override {
        *icon = nullptr;
        return S_FALSE;
    }
    HRESULT GetContainer(IUnknown** container) override {
        *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        *count = static_cast<LONG>(children.size());
        return S_OK;
    }
    HRESULT EnumChildren(DWORD, IEnumUnknown** result) override {
        at = 0;
        *result = static_cast<IEnumUnknown*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && at < children.size()) {
            objects[given] = static_cast<ui::IInformation*>(children[at++].get());
            objects[given++]->AddRef();
        }
        *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumUnknown**) override { return E_NOTIMPL; }

    std::u16string name;
    std::vector<com_ptr<bench_object>> children;
    std::size_t at = 0;
};

class bench_source : public krx_ctrls::instance_ui_source {
public:
    HRESULT query(IUnknown* object, REFIID iid, void** result) override {
        return object->QueryInterface(iid, result);
    }
    HRESULT advise(IUnknown*, IUnknown*, REFIID, DWORD* cookie) override {
        *cookie = 1;
        return S_OK;
    }
    HRESULT unadvise(IUnknown*, REFIID, DWORD) override { return S_OK; }
};

com_ptr<bench_object> make_container() {
    auto container = bench_object::make(u"container");
    for (int i = 0; i < child_count; ++i)
        container->children.push_back(
            bench_object::make(u"child " + std::u16string(1, char16_t(u'a' + i % 26))));
    return container;
}

void BM_expand_10000_children(benchmark::State& state) {
    auto container = make_container();
    bench_source source;
    for (auto _ : state) {
        krx_ctrls::tree_model model(static_cast<ui::IInformation*>(container.get()), source);
        model.expand_row(model.top());
        if (model.top()->children.size() != child_count)
            state.SkipWithError("not every child shown");
        benchmark::DoNotOptimize(model.top());
    }
}
BENCHMARK(BM_expand_10000_children)->Unit(benchmark::kMillisecond);

// The anchor: the same enumeration, each child's name read.
void BM_anchor_enumerate_and_read_names(benchmark::State& state) {
    auto container = make_container();
    for (auto _ : state) {
        com_ptr<IEnumUnknown> children;
        container->EnumChildren(2, children.put());
        std::size_t seen = 0;
        for (;;) {
            IUnknown* batch[32] = {};
            ULONG fetched = 0;
            children->Next(32, batch, &fetched);
            for (ULONG i = 0; i < fetched; ++i) {
                com_ptr<ui::IInformation> information;
                batch[i]->QueryInterface(ui::IID_IInformation, information.put_void());
                WCHAR name[260];
                information->QueryName(0, name, 260);
                benchmark::DoNotOptimize(name[0]);
                batch[i]->Release();
                ++seen;
            }
            if (fetched < 32)
                break;
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_anchor_enumerate_and_read_names)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
