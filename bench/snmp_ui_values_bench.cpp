// Speed of the SNMP modem plug-in's value types: the option texts and lookups of its enumeration tables,
// the texts and reads of its numbers, and the binary read of a unit's fields, each beside the
// foundation's writers alone or a plain loop over the same data. Figures are values per second (items/s).
#include "composite_types.h"
#include "enumerations.h"
#include "number_types.h"
#include "value_types.h"

#include <foundation/decimal.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui;

// --- option tables: every row's text, and the row of every code -------------------------------------------

template <class T>
void option_text(benchmark::State& state) {
    const labels::table rows = T::options;
    WCHAR buffer[128];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        out << enumeration<T>{
            static_cast<typename enumeration<T>::storage_type>(rows[i++ % rows.size()].value)};
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
// The anchor: the same labels written by the foundation's writer alone, the row already known.
template <class T>
void option_text_anchor(benchmark::State& state) {
    const labels::table rows = T::options;
    WCHAR buffer[128];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        const labels::option& row = rows[i++ % rows.size()];
        out.write(row.wide_label, static_cast<std::size_t>(row.length - 1));
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
template <class T>
void option_index(benchmark::State& state) {
    const labels::table rows = T::options;
    std::size_t i = 0;
    for (auto _ : state) {
        enumeration<T> value{
            static_cast<typename enumeration<T>::storage_type>(rows[i++ % rows.size()].value)};
        benchmark::DoNotOptimize(qx520l_ui::option_index(value));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(option_text, qx::dni_time_slot_traits);
BENCHMARK_TEMPLATE(option_text_anchor, qx::dni_time_slot_traits);
BENCHMARK_TEMPLATE(option_index, qx::dni_time_slot_traits);
BENCHMARK_TEMPLATE(option_text, qx410L::rx_alarm_traits);
BENCHMARK_TEMPLATE(option_text_anchor, qx410L::rx_alarm_traits);
BENCHMARK_TEMPLATE(option_index, qx410L::rx_alarm_traits);
BENCHMARK_TEMPLATE(option_text, rt3180A::format_traits);
BENCHMARK_TEMPLATE(option_index, rt3180A::format_traits);
BENCHMARK_TEMPLATE(option_text, qx530::fec_code_rate_traits);
BENCHMARK_TEMPLATE(option_index, qx530::fec_code_rate_traits);

// --- numbers: the text of raw values and the read of their texts ----------------------------------------

const std::vector<std::int32_t>& raws() {
    static const std::vector<std::int32_t> values = {0,      85,      -105,     999,   1536,
                                                     700000, 2048000, 11400000, -2500, 32};
    return values;
}

template <class T>
void number_text(benchmark::State& state) {
    WCHAR buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        using io::text::operator<<;
        out << number<T>{raws()[i++ % raws().size()]};
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
// The anchor: the foundation's decimal text alone, no scale and no unit.
void number_text_anchor(benchmark::State& state) {
    WCHAR buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        out << decimal(raws()[i++ % raws().size()]);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
template <class T>
void number_read(benchmark::State& state) {
    std::vector<std::u16string> texts;
    for (std::int32_t raw : raws()) {
        WCHAR buffer[64];
        io::text::output_stream<WCHAR> out(buffer);
        using io::text::operator<<;
        out << number<T>{raw};
        texts.emplace_back(out.text());
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[i++ % texts.size()];
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<number<T>>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
// The anchor: the foundation's decimal reader alone over the plain numbers.
void number_read_anchor(benchmark::State& state) {
    std::vector<std::u16string> texts;
    for (std::int32_t raw : raws()) {
        WCHAR buffer[64];
        io::text::output_stream<WCHAR> out(buffer);
        out << decimal(raw);
        texts.emplace_back(out.text());
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[i++ % texts.size()];
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<decimal>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(number_text_anchor);
BENCHMARK_TEMPLATE(number_text, qx::frequency_traits);
BENCHMARK_TEMPLATE(number_text, qx::frequency_khz_traits);
BENCHMARK_TEMPLATE(number_text, qx::data_rate_traits);
BENCHMARK_TEMPLATE(number_text, qx::buffer_size_traits);
BENCHMARK_TEMPLATE(number_text, qx::tx_power_traits);
BENCHMARK_TEMPLATE(number_text, qx410L::ebn0_traits);
BENCHMARK_TEMPLATE(number_text, rt3180::temperature_traits);
BENCHMARK(number_read_anchor);
BENCHMARK_TEMPLATE(number_read, qx::frequency_traits);
BENCHMARK_TEMPLATE(number_read, qx::data_rate_traits);
BENCHMARK_TEMPLATE(number_read, qx::buffer_size_traits);
BENCHMARK_TEMPLATE(number_read, qx::tx_power_traits);
BENCHMARK_TEMPLATE(number_read, qx410L::ebn0_traits);

// --- binary: the fields of a QX520 unit's record, read one by one ---------------------------------------

struct unit_fields {
    enumeration<qx::carrier_state_traits> carrier;
    enumeration<qx::rx_status_traits> rx_status;
    _boolean<qx::alarm_mask_traits> mask;
    number<qx::frequency_traits> frequency;
    number<qx::tx_power_traits> power;
    fixed_len_string<24> name;
    ip_address address;
    qx::drop_insert dni;
};
constexpr std::size_t unit_bytes = 4 + 1 + 1 + 4 + 4 + 24 + 4 + 51;

void record_read(benchmark::State& state) {
    std::vector<unsigned char> payload(unit_bytes, '0');
    unit_fields fields{};
    for (auto _ : state) {
        io::binary::input in(payload.data(), payload.size());
        in >> fields.carrier >> fields.rx_status >> fields.mask >> fields.frequency.value >>
            fields.power.value >> fields.name >> fields.address >> fields.dni;
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations());
}
// The anchor: the same bytes copied as one block.
void record_read_anchor(benchmark::State& state) {
    std::vector<unsigned char> payload(unit_bytes, '0');
    unsigned char copy[unit_bytes];
    for (auto _ : state) {
        std::memcpy(copy, payload.data(), unit_bytes);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(record_read);
BENCHMARK(record_read_anchor);

} // namespace

BENCHMARK_MAIN();
