// The QX parameter records: the pair encoding of a change and the merge, per record type, on records whose
// every field is present and differs.
#include <xolm/core/parameter_records.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tarnwick::parameters;

// Every field present, its bytes seeded from seed.
template <class R>
R full_record(std::uint8_t seed) {
    R record;
    for (const section_layout& section : R::layout.sections) {
        // Field offsets count from the start of their section, so this pointer serves both the
        // presence bit and the value bytes.
        std::uint8_t* bytes = record.bytes + section.offset;
        for (const field_layout& field : section.fields) {
            set_present(bytes, field.bit, true);
            // Each byte is seed plus field bit plus its index, cut to eight bits. A two-byte field
            // with bit 3 becomes 4, 5 for seed 1 and 5, 6 for seed 2, so records of neighbouring
            // seeds differ in every value byte, even where the sum wraps past 255.
            for (unsigned i = 0; i < field.width; ++i)
                bytes[field.offset + i] = static_cast<std::uint8_t>(seed + field.bit + i);
        }
    }
    return record;
}

template <class R>
void encode_changes_bench(benchmark::State& state) {
    // Both records stay constant, so every pass has the same full set of differences to encode.
    const R current = full_record<R>(1);
    const R incoming = full_record<R>(2);
    std::uint8_t buffer[tarnwick::change_record::buffer_size];
    for (auto _ : state) {
        // A new io::buffer over the same array lets each pass write from the front.
        io::buffer out(buffer, buffer + sizeof buffer);
        benchmark::DoNotOptimize(encode_changes(out, incoming, current));
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class R>
void merge_bench(benchmark::State& state) {
    R target = full_record<R>(1);
    const R source = full_record<R>(2);
    for (auto _ : state) {
        merge(target, source);
        // The target lives outside the loop; showing its bytes to the optimiser keeps repeated
        // merges of one source from being dropped.
        benchmark::DoNotOptimize(target.bytes);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(encode_changes_bench, QX410I::modulator);
BENCHMARK_TEMPLATE(encode_changes_bench, QX410L::modulator);
BENCHMARK_TEMPLATE(encode_changes_bench, QX410I::demodulator);
BENCHMARK_TEMPLATE(encode_changes_bench, QX410L::demodulator);
BENCHMARK_TEMPLATE(encode_changes_bench, QX404I::demodulator);
BENCHMARK_TEMPLATE(encode_changes_bench, QX404L::demodulator);
BENCHMARK_TEMPLATE(merge_bench, QX410I::modulator);
BENCHMARK_TEMPLATE(merge_bench, QX410L::modulator);
BENCHMARK_TEMPLATE(merge_bench, QX410I::demodulator);
BENCHMARK_TEMPLATE(merge_bench, QX410L::demodulator);
BENCHMARK_TEMPLATE(merge_bench, QX404I::demodulator);
BENCHMARK_TEMPLATE(merge_bench, QX404L::demodulator);

} // namespace

BENCHMARK_MAIN();
