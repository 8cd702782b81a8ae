// Speed of the decimal text conversions: reading and writing plain decimals, and numbers with units
// (frequencies and console power levels) both ways. Figures are values per second (items/s).
#include <foundation/decimal.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A mix of short and long values, whole and fractional, positive and negative.
const std::vector<std::u16string>& decimal_texts() {
    // The strings are built on the first call and live until the program ends, so the references
    // and the pointers taken from them in the benchmarks stay valid.
    static const std::vector<std::u16string> texts = {
        u"0",
        u"70",
        u"-10.5",
        u"2.048",
        u"1544000",
        u"0.001",
        u"123456.78901",
        u"-0.000000125",
        u"99999999999999999",
        u"3.14159265358979",
    };
    return texts;
}

const std::vector<std::u16string>& frequency_texts() {
    static const std::vector<std::u16string> texts = {
        u"70MHz", u"1.5GHz", u"999Hz", u"12.345678KHz", u"4.2GHz", u"0.000001MHz", u"950MHz", u"1Hz",
    };
    return texts;
}

void read_decimal(benchmark::State& state) {
    // Fetching the list before the loop keeps the building of the strings out of the timing.
    const auto& texts = decimal_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps round, so after the tenth text comes the first again and the figure is
        // an average over the whole mix.
        const std::u16string& text = texts[i++ % texts.size()];
        // The input is a pair of pointers, begin and one past the end, into the string, with no
        // copy made, so the string must outlive it.
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<decimal>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(read_decimal);

void write_decimal(benchmark::State& state) {
    std::vector<decimal> values;
    // The values are parsed before the loop, so only the writing is timed.
    for (const auto& text : decimal_texts()) {
        io::text::input in(text.data(), text.data() + text.size());
        values.push_back(io::text::read<decimal>(in));
    }
    WCHAR buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // A new stream for each value makes it start at the front of the buffer rather than behind
        // the last text.
        io::text::output_stream<WCHAR> out(buffer);
        out << values[i++ % values.size()];
        // This makes the compiler treat the buffer as read, so the writing cannot be dropped.
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_decimal);

void read_frequency(benchmark::State& state) {
    const auto& texts = frequency_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[i++ % texts.size()];
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<number<console::frequency_traits>>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(read_frequency);

void write_frequency(benchmark::State& state) {
    // The elements are 64-bit because 4200000000 is beyond a signed 32-bit integer. Zero is in the
    // list as an edge case.
    const std::int64_t values[] = {70000000, 1500000000, 999, 12345678, 4200000000, 1, 950000000, 0};
    WCHAR buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        out << number<console::frequency_traits>{values[i++ % std::size(values)]};
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_frequency);

void read_power(benchmark::State& state) {
    // Two texts carry the unit and two leave it out, so both forms are read in equal shares.
    const std::u16string texts[] = {u"-10.5dBm", u"-3", u"12.3dBm", u"-25.55"};
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[i++ % std::size(texts)];
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<number<console::power_traits>>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(read_power);

void write_power(benchmark::State& state) {
    // The mix covers positive, negative and zero values; five entries, so the sixth iteration
    // starts over.
    const std::int16_t values[] = {105, 30, -123, 0, 255};
    WCHAR buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(buffer);
        out << number<console::power_traits>{values[i++ % std::size(values)]};
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_power);

} // namespace

// Nothing here needs a registry store or COM, so the library's stock main is enough.
BENCHMARK_MAIN();
