// pelc's costs beside their raw anchors in the same program run:
//  - the 26 event renderers (coloured text, and XML where a kind has it) over a payload of each kind,
//    beside a plain copy of the same payloads into the output buffer;
//  - the names and four columns of 10,000 MOKA unit UIs made by the plug-in's creator and read from their
//    caches (the clock held, so no UI reads its unit again), beside reading the same fields from a plain
//    array of the records.
#include "bench_support.h"

#include <renderers.h>

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <krx/com/ptr.h>
#include <krx/platform/test_clock.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/text.h>
#include <xolm/class_ids.h>
#include <xolm/xolm.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// Byte builder for one event payload. Each method appends at the end and returns the same object
// by reference, so calls chain in wire order and the order of the calls is the layout of the
// bytes.
struct payload {
    std::vector<BYTE> bytes;
    payload& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // The low byte goes first whatever the host's byte order: 0x0102 is stored as 02 01. u32
    // builds on this by putting the low half first, so 0x0A030201 becomes 01 02 03 0A.
    payload& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    payload& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A 16-bit count of characters comes first, then each character as two bytes, with no
    // terminator: u"ab" gives 02 00 61 00 62 00. An empty string still adds the two count bytes.
    // The count is cut to 16 bits, so a text must stay below 65536 characters.
    payload& text(std::u16string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s)
            u16(c);
        return *this;
    }
    // Appends five bytes, 34 01 02 03 0A: the character '4' and then the 32-bit number, low byte
    // first.
    payload& node() { return u8('4').u32(0x0A030201); }
};

// One payload for each entry of pelc::events, matched by position alone. Adding, removing or
// moving an event means the same change here, since both benchmarks index this table without a
// bounds check.
const std::vector<payload>& samples() {
    // Built on the first call and then shared by both benchmarks. The last entry holds no bytes,
    // so its renderer gets size 0 and a data pointer that may be null.
    static const std::vector<payload> all = {
        payload{}.node().text(u"unit busy"),
        payload{}.node(),
        payload{}.node(),
        payload{}.u32(1).u32(0).u32(1).u32(0).text(u""),
        payload{}.u8(':').u32(0).u32(3).u32(12).u32(0).u32(0).u32(0).u32(0x01020304).u32(0x00010000).u32(0),
        payload{}.u8(0),
        payload{}.u8(12),
        payload{}.u8(0),
        payload{}.u32(0).u32(3),
        payload{}.text(u"port 7 of the hub"),
        payload{}.u32(1).u32(1).u32(static_cast<std::uint32_t>(-5)).text(u"no answer"),
        payload{}.u8(0).u32(0x0A000000).u32(0xFFFF0000).u32(0),
        payload{}.u32(0).text(u""),
        payload{}.text(u"timeout"),
        payload{}.u8(3).node(),
        payload{}.node().text(u"Ip Address already in use!"),
        payload{}.u8(2).node(),
        payload{}.u8(4).text(u""),
        payload{}.u8(4).text(u""),
        payload{}.text(u""),
        payload{}.text(u""),
        payload{}.u32(1).text(u""),
        payload{}.u32(0x0A000001).u32(1).u32(0).text(u""),
        payload{}.text(u"Demodulator 2").u32(0x15).text(u""),
        payload{}.u32(4).u32(1).text(u""),
        payload{},
    };
    return all;
}

void BM_RenderAllKinds(benchmark::State& state) {
    WCHAR text[1024];
    WCHAR xml[1024];
    COLORREF colour = 0;
    // Holds the latest unexpected failure until the loop is over, so that errors are reported once
    // and not from inside the timed work.
    HRESULT failed = S_OK;
    for (auto _ : state) {
        for (std::size_t i = 0; i < pelc::event_count; ++i) {
            const auto& row = pelc::events[i];
            const auto& p = samples()[i].bytes;
            HRESULT hr =
                row.colored_text(row.kind, static_cast<ULONG>(p.size()), p.data(), text, 1024, &colour);
            // The kind at index 5, whose sample is a single zero byte, may fail without spoiling
            // the run. The number is a position in the table, so it has to follow that entry if
            // the order changes.
            if (FAILED(hr) && i != 5)
                failed = hr;
            // The xml pointer is null for a kind without an XML form, so it is tested before the
            // call. The copy benchmark makes the same test, which keeps the number of outputs
            // equal on both sides.
            if (row.xml)
                benchmark::DoNotOptimize(
                    row.xml(row.kind, static_cast<ULONG>(p.size()), p.data(), xml, 1024));
            benchmark::DoNotOptimize(text[0]);
        }
    }
    if (FAILED(failed))
        state.SkipWithError("a renderer failed");
    // An item is one event kind, not one call: a kind with XML still counts once. With 26 kinds,
    // 1000 iterations report 26,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pelc::event_count));
}
BENCHMARK(BM_RenderAllKinds);

// The anchor: the same payloads copied into the same buffers, widened byte by byte.
void BM_CopyAllPayloads(benchmark::State& state) {
    WCHAR text[1024];
    WCHAR xml[1024];
    for (auto _ : state) {
        for (std::size_t i = 0; i < pelc::event_count; ++i) {
            const auto& p = samples()[i].bytes;
            for (std::size_t b = 0; b < p.size(); ++b)
                text[b] = p[b];
            // Needs one place beyond the payload. The longest sample is the "already in use" text
            // with 5 + 2 + 52 = 59 bytes, so 60 of the 1024 places are used; an empty payload
            // writes just this terminator.
            text[p.size()] = 0;
            // Stands for the second rendering. The + 1 carries the terminator along.
            if (pelc::events[i].xml)
                std::memcpy(xml, text, (p.size() + 1) * sizeof(WCHAR));
            benchmark::DoNotOptimize(text[0]);
            benchmark::DoNotOptimize(xml[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pelc::event_count));
}
BENCHMARK(BM_CopyAllPayloads);

// A MOKA unit that answers its records.
class bench_moka : public CComObjectRootEx<CComMultiThreadModel>, public IMoka {
public:
    // Only IMoka is listed, so a query for another interface on the unit fails, apart from
    // IUnknown, which ATL answers itself.
    BEGIN_COM_MAP(bench_moka)
    COM_INTERFACE_ENTRY(IMoka)
    END_COM_MAP()
    MOKA_DATA data{};
    MOKA_STATUS status{};
    // Kept apart from data, whose own Name pointer stays null; ReadData makes a fresh copy of this
    // string for each caller.
    std::u16string name;
    HRESULT ReadData(MOKA_DATA* out) override {
        *out = data;
        // The name is put in after the whole structure was copied, because that copy would
        // overwrite the pointer. The memory comes from the COM task allocator, so the caller owns
        // it and frees it with CoTaskMemFree.
        out->Name = static_cast<WCHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
        std::memcpy(out->Name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    HRESULT WriteData(MOKA_DATA*) override { return E_NOTIMPL; }
    HRESULT ReadStatus(MOKA_STATUS* out) override {
        *out = status;
        return S_OK;
    }
    HRESULT ReadDataAndStatus(MOKA_DATA* d, MOKA_STATUS* s) override {
        // The result can be dropped because ReadData has no path that returns anything but S_OK.
        ReadData(d);
        return ReadStatus(s);
    }
    HRESULT Destroy() override { return S_OK; }
};

// The host's object that aggregates one part.
class outer_object final : public IUnknown {
public:
    // Answers IUnknown with itself, which gives the aggregate one identity, and passes other
    // requests to the part. While the creator is still running inner is null, so such a request
    // gets E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // The counts are constants because a unique_ptr owns the object. Release never deletes it, so
    // whoever holds the unique_ptr must keep it until the part's interfaces are gone.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // A plain pointer without a reference of its own; the parts list in the benchmark keeps the
    // object alive.
    IUnknown* inner = nullptr;
};

struct moka_record {
    std::u16string name;
    LONG latitude;
    LONG longitude;
    ULONG address;
};

constexpr int unit_count = 10000;

std::vector<moka_record> records() {
    std::vector<moka_record> all;
    // Each record differs from the others. Record 3 is "Truck 3", 51507628, -122258503,
    // 0x0A000003, and the last address is 0x0A00270F.
    for (int i = 0; i < unit_count; ++i)
        all.push_back({u"Truck " + krx::platform::to_utf16(std::to_string(i)), 51507625 + i, -122258500 - i,
                       0x0A000000u + static_cast<ULONG>(i)});
    return all;
}

// Finds the creator once and remembers the answer, a null one included, so a failed load is not
// tried again in the same run.
UI_INSTANCE_CREATOR moka_creator() {
    static const UI_INSTANCE_CREATOR creator = []() -> UI_INSTANCE_CREATOR {
        // The module is not freed on any path, since the returned function pointer leads into its
        // code and must stay valid for the rest of the run.
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_PELC).c_str());
        if (!module)
            return nullptr;
        auto enumerate =
            reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
        com_ptr<IEnumCLASSUI> rows;
        if (!enumerate || FAILED(enumerate(rows.put())))
            return nullptr;
        CLASSUI row{};
        // Next gives S_OK only when it delivered the one row asked for, so the end of the list and
        // an error both stop the search.
        while (rows->Next(1, &row, nullptr) == S_OK)
            if (IsEqualGUID(row.clsid, xolm::CLSID_Moka))
                return row.instance_ui;
        return nullptr;
    }();
    return creator;
}

void BM_MokaNamesAndColumnsFromCaches(benchmark::State& state) {
    // Declared before the UIs and so destroyed after them.
    krx::platform::test_clock clock;
    const UI_INSTANCE_CREATOR creator = moka_creator();
    if (!creator) {
        state.SkipWithError("pelc could not be loaded");
        return;
    }
    const std::vector<moka_record> all = records();
    std::vector<com_ptr<bench_moka>> units;
    // Declared before the lists of interfaces so that it is destroyed after them, also on the
    // early return: under COM aggregation those interfaces pass their AddRef and Release to the
    // outer object.
    std::vector<std::unique_ptr<outer_object>> outers;
    std::vector<com_ptr<IUnknown>> parts;
    std::vector<com_ptr<ui::IInformation>> infos;
    std::vector<com_ptr<ui::IItemStatus>> columns;
    for (const moka_record& r : all) {
        CComObject<bench_moka>* unit = nullptr;
        CComObject<bench_moka>::CreateInstance(&unit);
        // CreateInstance hands back an object with a reference count of zero; the com_ptr stored
        // here takes the first reference.
        units.emplace_back(unit);
        unit->name = r.name;
        unit->data = {nullptr, 1, r.address, 0xFFFFFF00};
        unit->status = {0, r.latitude, r.longitude, 0, 0};
        outers.push_back(std::make_unique<outer_object>());
        com_ptr<IUnknown> inner;
        if (FAILED(creator(static_cast<IMoka*>(unit), outers.back().get(), inner.put()))) {
            state.SkipWithError("a UI could not be made");
            return;
        }
        // Set only now because the creator has just produced the part; from here the outer object
        // can forward queries to it.
        outers.back()->inner = inner.get();
        com_ptr<ui::IInformation> info;
        com_ptr<ui::IItemStatus> status;
        inner->QueryInterface(ui::IID_IInformation, info.put_void());
        inner->QueryInterface(ui::IID_IItemStatus, status.put_void());
        com_ptr<ui::IUIObject> object;
        inner->QueryInterface(ui::IID_IUIObject, object.put_void());
        // Called during setup, so its cost stays out of the timed loop.
        object->Refresh();
        parts.push_back(inner);
        infos.push_back(info);
        columns.push_back(status);
    }
    WCHAR text[64];
    for (auto _ : state) {
        for (int i = 0; i < unit_count; ++i) {
            // Five calls per unit, 50,000 per iteration, all writing over the same buffer. The
            // item count below is per unit, so it grows by 10,000 per iteration.
            infos[static_cast<std::size_t>(i)]->QueryName(0, text, 64);
            for (ULONG c = 0; c < 4; ++c)
                columns[static_cast<std::size_t>(i)]->GetColumnText(c, text, 64);
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
    // Teardown order matters: first the outer objects lose their plain pointers, then the
    // interfaces that lead into the parts are released, and the references that keep the parts
    // alive go last.
    for (auto& o : outers)
        o->inner = nullptr;
    infos.clear();
    columns.clear();
    parts.clear();
}
BENCHMARK(BM_MokaNamesAndColumnsFromCaches)->Unit(benchmark::kMillisecond);

// The anchor: the same five fields read from a plain array and copied into the same buffer.
void BM_MokaFieldsFromPlainArray(benchmark::State& state) {
    const std::vector<moka_record> all = records();
    WCHAR text[64];
    for (auto _ : state) {
        for (const moka_record& r : all) {
            // Copies the terminator too. The longest name, "Truck 9999", takes 11 of the 64
            // places. The three numbers are only read, not turned into text, so this is a lower
            // bound and not an equal amount of work.
            std::memcpy(text, r.name.c_str(), (r.name.size() + 1) * sizeof(WCHAR));
            benchmark::DoNotOptimize(text[0]);
            benchmark::DoNotOptimize(r.latitude);
            benchmark::DoNotOptimize(r.longitude);
            benchmark::DoNotOptimize(r.address);
        }
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(BM_MokaFieldsFromPlainArray)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "pelc");
}
