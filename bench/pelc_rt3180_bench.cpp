// Cost of pelc's RT3180 pieces: binding the unit's configuration with its catalogue (69 rows in ten
// groups) and Format of all its rows, beside the foundation's writers formatting the same 69 fields of the
// block alone by their kinds; and the names with " on " and four columns of 1,000 demodulator UIs made by
// the plug-in's creator over in-process demodulators, read from their caches (the clock held), beside the
// same texts written from a plain array.
#include "bench_support.h"
#include "rt3180_blocks.h"

#include <panekit/config/configuration.h>
#include <panekit/config/text_values.h>
#include <panekit/rows.h>
#include <panekit/testing/fake_device_parameters.h>
#include <panekit/ui.h>

#include <xolm/core/rt3180_layout.h>

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/models.h>
#include <foundation/quantities.h>

#include <Bandwidth/bandwidth_shared.h>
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
namespace records = tarnwick::parameters;
namespace layouts = records::rt3180_layout;

// The unit's block with every field present: codes 0, counts and addresses, texts of letters.
std::vector<std::uint8_t> full_unit_block() {
    // The zero fill matters beyond the codes: it leaves the last byte of each text field as its
    // terminator, and clears the presence bits that the loop then sets one at a time.
    std::vector<std::uint8_t> block(layouts::unit.size, 0);
    for (const auto& section : layouts::unit.sections)
        for (const auto& field : section.fields) {
            // The presence bits sit at the start of their section. A field with bit 10 goes to
            // byte 10 / 8 = 1 with the mask 1 << 2 = 4. The OR keeps the bits already set by other
            // fields that share the byte.
            block[section.offset + field.bit / 8] |= static_cast<std::uint8_t>(1u << (field.bit % 8));
            std::uint8_t* at = block.data() + section.offset + field.offset;
            if (field.kind == records::field_kind::text) {
                // Fills one byte less than the width, so the zero from the initial fill still ends
                // the text.
                std::memset(at, 'A', field.width - 1);
            } else if (field.width == 4) {
                // Copied with memcpy because the block is raw bytes and a field's offset need not
                // be aligned for a 32-bit store. BM_UnitFieldsByWriters reads it back in the same
                // way, so the byte order agrees.
                const std::uint32_t address = 0xC0A8010A;
                std::memcpy(at, &address, 4);
            } else if (field.width == 8) {
                // The value has six significant bytes and the field has eight, so the top two
                // bytes are zero.
                const std::uint64_t mac = 0x001A2B3C4D5E;
                std::memcpy(at, &mac, 8);
            }
        }
    return block;
}

// Walks the catalogue, groups first and then the rows of each, and returns one entry per row. The
// size of the result is therefore the row count that the benchmarks report.
std::vector<com_ptr<ui::config::IStringFormat>> formats_of(ui::config::IConfiguration* configuration) {
    std::vector<com_ptr<ui::config::IStringFormat>> out;
    com_ptr<ui::config::IEnumGroup> groups;
    configuration->EnumGroups(groups.put());
    ui::config::IGroup* group = nullptr;
    ULONG fetched = 0;
    // Next returns S_OK only when it delivered the one element asked for, so any other result, the
    // end of the list included, stops the walk.
    while (groups->Next(1, &group, &fetched) == S_OK) {
        com_ptr<ui::config::IEnumParameter> parameters;
        group->EnumParameters(parameters.put());
        ui::config::IParameter* row = nullptr;
        while (parameters->Next(1, &row, &fetched) == S_OK) {
            com_ptr<ui::config::IStringFormat> format;
            // The temporary com_ptr holds a reference of its own during the query. The reference
            // handed out by Next is separate, and the Release below gives it back; without that
            // call each row would leak.
            com_ptr<ui::config::IParameter>(row).query(format);
            out.push_back(format);
            row->Release();
        }
        group->Release();
    }
    return out;
}

// The device and its block are made before the loop, so the timing covers binding the
// configuration, walking its rows and releasing both again.
void BM_UnitBindAndCatalogue(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(full_unit_block());
    std::size_t rows = 0;
    for (auto _ : state) {
        // Made anew in each iteration and destroyed at the end of the loop body, so its release is
        // part of the measured cost.
        const auto configuration =
            pelc::rt3180::make_configuration(pelc::rt3180::block_kind::unit, device.get());
        rows = formats_of(configuration.get()).size();
        benchmark::DoNotOptimize(rows);
    }
    // The rate is per row, not per binding: 10 iterations over 69 rows count as 690 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetLabel(std::to_string(rows) + " rows");
}
BENCHMARK(BM_UnitBindAndCatalogue);

// Here the binding and the walk happen once, before the loop, and Format alone is timed. The
// device is declared first, so it is destroyed after the configuration and the formats that were
// made from it.
void BM_UnitFormatRows(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(full_unit_block());
    const auto configuration = pelc::rt3180::make_configuration(pelc::rt3180::block_kind::unit, device.get());
    const auto formats = formats_of(configuration.get());
    WCHAR text[260];
    for (auto _ : state)
        for (const auto& format : formats) {
            format->Format(text, 260);
            // Makes the written buffer count as used, so the formatting cannot be dropped as dead
            // work.
            benchmark::DoNotOptimize(text[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formats.size()));
    state.SetLabel(std::to_string(formats.size()) + " rows");
}
BENCHMARK(BM_UnitFormatRows);

// The anchor: the unit's 69 fields written straight from the block by the foundation's writers, by their
// widths: one-byte codes as labels, four bytes as addresses, eight as MAC addresses, texts as texts.
void BM_UnitFieldsByWriters(benchmark::State& state) {
    namespace m = tarnwick::datatypes::RT3180;
    const std::vector<std::uint8_t> block = full_unit_block();
    WCHAR text[260];
    std::size_t fields = 0;
    for (auto _ : state) {
        // Reset at the start of each pass, so after the loop it holds the fields of one pass and
        // not a running total. The item count and the label both rely on that.
        fields = 0;
        for (const auto& section : layouts::unit.sections)
            for (const auto& field : section.fields) {
                const std::uint8_t* at = block.data() + section.offset + field.offset;
                // A new stream for each field starts again at the beginning of the shared buffer,
                // so the texts overwrite one another and do not pile up.
                io::text::output_stream<WCHAR> out(260, text);
                if (field.kind == records::field_kind::text) {
                    // The field's width goes along with the pointer, since the text lives in a
                    // fixed-size slot of the block.
                    ui::config::write_fixed_text(out, reinterpret_cast<const char*>(at), field.width);
                } else if (field.width == 4) {
                    std::uint32_t value;
                    std::memcpy(&value, at, 4);
                    out << ui::config::ip_address{value};
                } else if (field.width == 8) {
                    std::uint64_t value;
                    std::memcpy(&value, at, 8);
                    out << ui::config::mac_address{value};
                } else {
                    // A field that is neither text nor four or eight bytes wide lands here, and
                    // its first byte is read as the code. All such fields use the same traits,
                    // whatever their own labels are; full_unit_block leaves them 0, so each looks
                    // up the label of 0.
                    out << enumeration<m::installed_flag_traits>{*at};
                }
                benchmark::DoNotOptimize(text[0]);
                ++fields;
            }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields));
    state.SetLabel(std::to_string(fields) + " fields");
}
BENCHMARK(BM_UnitFieldsByWriters);

constexpr int demodulator_count = 1000;

// One row of test data, shared by both demodulator benchmarks, so that the UIs and the plain array
// produce texts from equal values.
struct demodulator_record {
    std::u16string name;
    std::u16string unit;
    LONGLONG frequency;
    INT bit_rate;
    SHORT ebn0; // hundredths of a dB
};

// The values differ from row to row, so no two demodulators share a text source. The last row, i =
// 999, has the frequency 950000000 + 124875000 = 1074875000, the bit rate 1063000 and the Eb/N0
// 1869, which still fits a SHORT.
std::vector<demodulator_record> demodulators() {
    std::vector<demodulator_record> all;
    for (int i = 0; i < demodulator_count; ++i)
        all.push_back({u"Demod " + krx::platform::to_utf16(std::to_string(i)),
                       u"RT " + krx::platform::to_utf16(std::to_string(i)), 950000000LL + 125000LL * i,
                       64000 + 1000 * i, static_cast<SHORT>(870 + i)});
    return all;
}

// Returns a fresh copy with its terminator, in COM task memory: "Demod 0" has 7 characters and
// takes 8 * 2 = 16 bytes. By COM's rule for out parameters the caller owns the copy and frees it
// with CoTaskMemFree, so a string held by the record itself must not be handed out.
WCHAR* task_text(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// An RT3180 demodulator of the server that answers its records.
class bench_demodulator : public CComObjectRootEx<CComMultiThreadModel>,
                          public IRT3180Demodulator,
                          public IKwsDemodulator {
public:
    BEGIN_COM_MAP(bench_demodulator)
    COM_INTERFACE_ENTRY(IRT3180Demodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    END_COM_MAP()

    demodulator_record record;

    // Allocates a new name on each call, since the caller takes ownership of the one it gets.
    HRESULT ReadData(RT3180_DEMOD_DATA* out) override {
        *out = RT3180_DEMOD_DATA{task_text(record.name), 1, 0, 0};
        return S_OK;
    }
    HRESULT WriteData(RT3180_DEMOD_DATA*) override { return E_NOTIMPL; }
    HRESULT ReadStatus(RT3180_DEMOD_STATUS* out) override {
        *out = RT3180_DEMOD_STATUS{0, 1, nullptr, task_text(record.unit)};
        return S_OK;
    }
    // Both parts come from the single reads above, so the combined answer cannot differ from them.
    // ReadData has no failing path here, which is why the result of ReadStatus stands for both.
    HRESULT ReadDataAndStatus(RT3180_DEMOD_DATA* data, RT3180_DEMOD_STATUS* status) override {
        ReadData(data);
        return ReadStatus(status);
    }
    HRESULT MakeAvailable() override { return E_NOTIMPL; }
    HRESULT SetAllocatable(LONG) override { return E_NOTIMPL; }
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    // Supplies the numbers of the record: frequency, bit rate and Eb/N0. The name and the unit
    // text come from ReadData and ReadStatus.
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* out) override {
        *out = KWS_DEMOD_STATE{0x65, record.frequency, 0, record.bit_rate, record.ebn0, 0, 0, {}};
        return S_OK;
    }
};

// The host's object that aggregates one part.
class outer_object final : public IUnknown {
public:
    // Under COM aggregation the outer object is the identity: it answers IUnknown itself and
    // passes other interfaces on to the part. Before inner is set, those requests fail with
    // E_NOINTERFACE and a null result.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // The counts are fixed because a unique_ptr owns this object. References taken and released by
    // the part change nothing and can never destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // A plain pointer that owns nothing. Whoever holds the part must clear it before letting the
    // part go.
    IUnknown* inner = nullptr;
};

// The lookup runs once, on the first call, and its result is kept, a null from a failure included.
// The module stays loaded, because the returned function lives in it.
UI_INSTANCE_CREATOR demodulator_creator() {
    static const UI_INSTANCE_CREATOR creator = []() -> UI_INSTANCE_CREATOR {
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_PELC).c_str());
        if (!module)
            return nullptr;
        auto enumerate =
            reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
        com_ptr<IEnumCLASSUI> rows;
        // The export is checked first, so a module without it is not called through a null
        // pointer.
        if (!enumerate || FAILED(enumerate(rows.put())))
            return nullptr;
        CLASSUI row{};
        // COM lets the fetched count be null when one element is asked for. The search ends at the
        // first row whose class matches.
        while (rows->Next(1, &row, nullptr) == S_OK)
            if (IsEqualGUID(row.clsid, xolm::CLSID_RT3180_Demod))
                return row.instance_ui;
        return nullptr;
    }();
    return creator;
}

void BM_DemodulatorNamesAndColumnsFromCaches(benchmark::State& state) {
    // Declared before the UIs, so the clock stays held until they are gone.
    krx::platform::test_clock clock;
    const UI_INSTANCE_CREATOR creator = demodulator_creator();
    if (!creator) {
        state.SkipWithError("pelc could not be loaded");
        return;
    }
    // The order of these vectors matters on an early return: they are destroyed in reverse, so
    // interfaces and parts go before the outer objects they call into, and the demodulators go
    // last.
    std::vector<com_ptr<bench_demodulator>> objects;
    std::vector<std::unique_ptr<outer_object>> outers;
    std::vector<com_ptr<IUnknown>> parts;
    std::vector<com_ptr<ui::IInformation>> infos;
    std::vector<com_ptr<ui::IItemStatus>> columns;
    WCHAR text[64];
    for (const demodulator_record& r : demodulators()) {
        CComObject<bench_demodulator>* object = nullptr;
        CComObject<bench_demodulator>::CreateInstance(&object);
        // CreateInstance returns an object with a reference count of zero; this com_ptr takes the
        // first reference and keeps the object alive.
        objects.emplace_back(object);
        object->record = r;
        outers.push_back(std::make_unique<outer_object>());
        com_ptr<IUnknown> inner;
        // The object inherits IUnknown through two interfaces, so the cast is needed to choose one
        // of them.
        if (FAILED(creator(static_cast<IRT3180Demodulator*>(object), outers.back().get(), inner.put()))) {
            state.SkipWithError("a UI could not be made");
            return;
        }
        // Possible only after the creator has returned the part. From here on, queries to the
        // outer object reach the part's interfaces.
        outers.back()->inner = inner.get();
        com_ptr<ui::IInformation> info;
        com_ptr<ui::IItemStatus> status;
        inner->QueryInterface(ui::IID_IInformation, info.put_void());
        inner->QueryInterface(ui::IID_IItemStatus, status.put_void());
        info->QueryName(0, text, 64); // the first read fills the cache
        parts.push_back(inner);
        infos.push_back(info);
        columns.push_back(status);
    }
    for (auto _ : state) {
        for (int i = 0; i < demodulator_count; ++i) {
            infos[static_cast<std::size_t>(i)]->QueryName(0x80000000u, text, 64);
            // With the name above this makes five texts per demodulator, so one iteration is 5,000
            // calls. The items count demodulators, which keeps the rate comparable with the
            // plain-array benchmark.
            for (ULONG c = 0; c < 4; ++c)
                columns[static_cast<std::size_t>(i)]->GetColumnText(c, text, 64);
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * demodulator_count);
    // The links are cut first, so that a query made during the teardown cannot reach a part that
    // is going away.
    for (auto& o : outers)
        o->inner = nullptr;
    // The interfaces go before the parts. An aggregated part's interfaces pass their reference
    // counting to the outer object, whose counts are fixed, so the entries in parts are what keeps
    // these pointers valid.
    infos.clear();
    columns.clear();
    parts.clear();
}
BENCHMARK(BM_DemodulatorNamesAndColumnsFromCaches)->Unit(benchmark::kMicrosecond);

// Eb/N0 in hundredths of a dB, as the demodulator UI writes it.
struct ebn0_traits {
    using value_type = std::int16_t;
    // One unit is 1 * 10^-2, so a stored 870 stands for 8.70 dB.
    static constexpr decimal factor = decimal(1, -2);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dB";
    static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
};

// The anchor: the same five texts from a plain array, by the foundation's writers.
void BM_DemodulatorTextsFromPlainArray(benchmark::State& state) {
    // Built before the loop, so making the strings is not timed.
    const std::vector<demodulator_record> all = demodulators();
    WCHAR text[64];
    for (auto _ : state) {
        for (const demodulator_record& r : all) {
            {
                // The braces end each stream before its text is used and the buffer goes to the
                // next one. For i = 5 this text is "Demod 5 on RT 5".
                io::text::output_stream<WCHAR> out(64, text);
                out << r.name.c_str() << u" on " << r.unit.c_str();
            }
            benchmark::DoNotOptimize(text[0]);
            {
                io::text::output_stream<WCHAR> out(64, text);
                out << number<service::frequency_traits>{r.frequency};
            }
            benchmark::DoNotOptimize(text[0]);
            {
                io::text::output_stream<WCHAR> out(64, text);
                out << number<service::bitrate_traits>{r.bit_rate};
            }
            benchmark::DoNotOptimize(text[0]);
            {
                io::text::output_stream<WCHAR> out(64, text);
                out << number<ebn0_traits>{r.ebn0};
            }
            benchmark::DoNotOptimize(text[0]);
            // The fifth text is a constant, so it is copied with its terminator: 10 characters, 20
            // bytes.
            std::memcpy(text, u"Available", sizeof u"Available");
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * demodulator_count);
}
BENCHMARK(BM_DemodulatorTextsFromPlainArray)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "pelc-rt3180");
}
