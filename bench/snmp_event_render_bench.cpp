// Speed of the SNMP modem plug-in's event renderers: the parameter-change record of each model's unit with
// every written field changed, as coloured text and as XML, each beside copying the same number of
// characters into the same buffer; and an event view's page of 10,000 mixed records (parameter changes of
// every unit, alarm changes) as coloured text. Figures are renderings per second (items/s).
#include "event_renderers.h"
#include "renderers.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/qx410_fields.h>
#include <mibdevice/qx520l_fields.h>
#include <mibdevice/qx530_fields.h>
#include <mibdevice/rt3180_fields.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr ULONG buffer_size = 16384;

// A unit's record with every written field changed: flag 1, old and new value of the field's width (texts
// of letters, numbers counting up).
template <class Record>
std::vector<BYTE> all_changed(std::uint32_t unit_model) {
    std::vector<BYTE> out = {0, 0, 0, 0, static_cast<BYTE>(unit_model), 0, 0, 0};
    int n = 0;
    for (const mibdevice::field_desc& f : mibdevice::record_traits<Record>::fields) {
        if (!(f.walkers & mibdevice::write_walk))
            continue;
        out.push_back(1);
        for (int side = 0; side < 2; ++side) {
            ++n;
            for (std::size_t i = 0; i < f.width; ++i)
                out.push_back(f.kind == mibdevice::field_kind::text ? static_cast<BYTE>('A' + (n + i) % 26)
                              : i == 0                              ? static_cast<BYTE>(n)
                                                                    : BYTE{0});
        }
    }
    return out;
}

std::vector<BYTE> largest(int model_code) {
    switch (model_code) {
    case 1:
        return all_changed<QX520I_unit_variables>(1);
    case 2:
        return all_changed<QX520L_unit_variables>(2);
    case 3:
        return all_changed<RT3180_unit_variables>(3);
    case 4:
        return all_changed<QX530_unit_variables>(4);
    case 5:
        return all_changed<RT3180A_unit_variables>(5);
    case 6:
        return all_changed<QX410L_unit_variables>(6);
    default:
        return all_changed<QX410I_unit_variables>(7);
    }
}

HRESULT text(const std::vector<BYTE>& payload, WCHAR* out, ULONG size = buffer_size) {
    COLORREF colour = 0;
    return qx520l_ui::render_colored_text<qx520l_ui::render_parameters_text>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out, size, &colour);
}
HRESULT xml(const std::vector<BYTE>& payload, WCHAR* out) {
    return qx520l_ui::render_xml<qx520l_ui::render_parameters_xml>(
        nullptr, static_cast<ULONG>(payload.size()), payload.data(), out, buffer_size);
}

void parameters_text(benchmark::State& state) {
    const std::vector<BYTE> payload = largest(static_cast<int>(state.range(0)));
    static WCHAR out[buffer_size];
    for (auto _ : state) {
        if (FAILED(text(payload, out)))
            state.SkipWithError("rendering failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = static_cast<double>(std::char_traits<WCHAR>::length(out));
}
void parameters_xml(benchmark::State& state) {
    const std::vector<BYTE> payload = largest(static_cast<int>(state.range(0)));
    static WCHAR out[buffer_size];
    for (auto _ : state) {
        if (FAILED(xml(payload, out)))
            state.SkipWithError("rendering failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = static_cast<double>(std::char_traits<WCHAR>::length(out));
}
// The anchor: the rendering's characters copied into the same buffer, terminated.
template <bool Xml>
void copy_anchor(benchmark::State& state) {
    const std::vector<BYTE> payload = largest(static_cast<int>(state.range(0)));
    static WCHAR rendered[buffer_size];
    static WCHAR out[buffer_size];
    if (FAILED(Xml ? xml(payload, rendered) : text(payload, rendered)))
        state.SkipWithError("rendering failed");
    const std::size_t n = std::char_traits<WCHAR>::length(rendered);
    for (auto _ : state) {
        std::memcpy(out, rendered, n * sizeof(WCHAR));
        out[n] = 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = static_cast<double>(n);
}

// An event view page: 10,000 records, parameter changes of the seven units and alarm changes in turn,
// each rendered as coloured text into a line buffer.
void event_view_page(benchmark::State& state) {
    std::vector<std::vector<BYTE>> records;
    const std::vector<BYTE> alarm = {0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1,
                                     0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 10000; ++i)
        records.push_back(i % 8 == 7 ? alarm : largest(1 + i % 8));
    static WCHAR line[buffer_size];
    for (auto _ : state) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            COLORREF colour = 0;
            const HRESULT hr = i % 8 == 7 ? qx520l_ui::render_colored_text<qx520l_ui::render_alarm_text>(
                                                nullptr, static_cast<ULONG>(records[i].size()),
                                                records[i].data(), line, buffer_size, &colour)
                                          : text(records[i], line);
            if (FAILED(hr))
                state.SkipWithError("rendering failed");
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

} // namespace

BENCHMARK(parameters_text)->DenseRange(1, 7);
BENCHMARK(copy_anchor<false>)->DenseRange(1, 7);
BENCHMARK(parameters_xml)->DenseRange(1, 7);
BENCHMARK(copy_anchor<true>)->DenseRange(1, 7);
BENCHMARK(event_view_page)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
