// The QX410L parameter set: encode of the full set with every field present, decode of every reply group
// of the unit's queries into a full set, and the two together beside a plain copy of the same bytes.
#include <xolm/core/qx_records.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tarnwick::parameters;

// Every field of every section present, the bytes patterned.
QX410L::parameter_set full_set() {
    QX410L::parameter_set set;
    auto fill = [](std::uint8_t* record, const record_layout& layout) {
        for (std::size_t i = 0; i < layout.size; ++i)
            record[i] = static_cast<std::uint8_t>(i * 37 + 11);
        for (const section_layout& section : layout.sections)
            for (std::size_t i = 0; i < section.flag_bytes; ++i)
                record[section.offset + i] = 0xFF;
    };
    fill(set.unit.bytes, unit_layout::qx410);
    fill(set.modulator.bytes, device_layout::qx410l_modulator);
    fill(set.demodulator.bytes, device_layout::qx410l_demodulator);
    return set;
}

// The reply elements of the unit's three queries, with patterned group data.
std::vector<std::vector<std::uint8_t>> reply_elements() {
    static constexpr struct {
        std::uint8_t id;
        std::uint8_t length;
    } groups[] = {{0, 63},   {4, 11},   {1, 12},   {8, 8},    {9, 10},  {5, 8},
                  {193, 14}, {196, 24}, {64, 14},  {65, 22},  {66, 16}, {67, 6},
                  {71, 31},  {128, 21}, {129, 23}, {130, 17}, {131, 6}, {135, 18}};
    std::vector<std::vector<std::uint8_t>> elements;
    for (const auto& g : groups) {
        std::vector<std::uint8_t> e{1, g.id, 0};
        for (std::size_t i = 0; i < g.length; ++i)
            e.push_back(static_cast<std::uint8_t>(i * 13 + g.id));
        elements.push_back(std::move(e));
    }
    return elements;
}

class pool {
public:
    pool() { tarnwick::mcm::buffer_pool::initialise(); }
    ~pool() { tarnwick::mcm::buffer_pool::uninitialise(); }
};

void encode_full_set(benchmark::State& state) {
    const pool buffers;
    const QX410L::parameter_set set = full_set();
    tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
    for (auto _ : state) {
        QX410L::encode(out, u"QX410L", sizeof set, 1, &set);
        benchmark::DoNotOptimize(out.end);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.bytes().size()));
}
BENCHMARK(encode_full_set);

void decode_full_set(benchmark::State& state) {
    const auto elements = reply_elements();
    QX410L::parameter_set set;
    for (auto _ : state) {
        for (const auto& e : elements)
            QX410L::decode(set, e.data(), e.size());
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decode_full_set);

void encode_and_decode_full_set(benchmark::State& state) {
    const pool buffers;
    const QX410L::parameter_set source = full_set();
    const auto elements = reply_elements();
    tarnwick::mcm::datagram out(tarnwick::mcm::buffer_pool::process().acquire());
    QX410L::parameter_set set;
    for (auto _ : state) {
        QX410L::encode(out, u"QX410L", sizeof source, 1, &source);
        for (const auto& e : elements)
            QX410L::decode(set, e.data(), e.size());
        benchmark::DoNotOptimize(out.end);
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(encode_and_decode_full_set);

// The raw anchor of the pair above: the same bytes copied, the whole set out and every reply element in.
void copy_full_set_anchor(benchmark::State& state) {
    const QX410L::parameter_set source = full_set();
    const auto elements = reply_elements();
    std::vector<std::uint8_t> out(sizeof source);
    std::vector<std::uint8_t> in(sizeof source);
    for (auto _ : state) {
        std::memcpy(out.data(), &source, sizeof source);
        std::size_t at = 0;
        for (const auto& e : elements) {
            const std::size_t n = std::min(e.size(), in.size() - at);
            std::memcpy(in.data() + at, e.data(), n);
            at = (at + n) % in.size();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(in.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(copy_full_set_anchor);

} // namespace

BENCHMARK_MAIN();
