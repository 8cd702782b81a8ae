// Speed of the event payload reader: values taken off a payload per second, by kind of value.
#include <foundation/io/binary/alarm_change.h>
#include <foundation/io/binary/input.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A multiple of every integer size read below, so the integer loops use up the payload exactly:
// 512 values of eight bytes, 4096 of one.
constexpr std::size_t payload_bytes = 4096;

template <class T>
void read_integers(benchmark::State& state) {
    // Every byte is alike, so each value read is the same whatever the byte order; a 16-bit one is
    // 0x5A5A.
    const std::vector<std::uint8_t> payload(payload_bytes, 0x5A);
    const std::size_t count = payload_bytes / sizeof(T);
    for (auto _ : state) {
        // A reader moves forward through its payload, so each pass needs a new one to start again
        // at the first byte.
        io::binary::input in(payload.data(), payload.size());
        T value;
        for (std::size_t i = 0; i < count; ++i) {
            in >> value;
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(read_integers<std::uint8_t>);
BENCHMARK(read_integers<std::uint16_t>);
BENCHMARK(read_integers<std::uint32_t>);
BENCHMARK(read_integers<std::uint64_t>);

void read_node_identities(benchmark::State& state) {
    // The integer division rounds the size down to whole five-byte identities: 4096 / 5 * 5 is
    // 4095 bytes, or 819 identities.
    const std::vector<std::uint8_t> payload(payload_bytes / 5 * 5, 0x34);
    const std::size_t count = payload.size() / 5;
    for (auto _ : state) {
        io::binary::input in(payload.data(), payload.size());
        data::node_identity node;
        for (std::size_t i = 0; i < count; ++i) {
            in >> node;
            benchmark::DoNotOptimize(node);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(read_node_identities);

// Counted strings of 32 characters, into the fixed 260-character buffer and into a growable string.
std::vector<std::uint8_t> string_payload(std::size_t& count) {
    std::vector<std::uint8_t> payload;
    // The callers pass count uninitialised, so it is set here before the loop adds to it.
    count = 0;
    // A string takes 66 bytes, two for the count and 64 for the characters. 62 of them fit,
    // filling 4092 bytes; a partial string is never added.
    while (payload.size() + 66 <= payload_bytes) {
        // The count goes in low byte first, as do the characters below, whose high byte is zero.
        payload.push_back(32);
        payload.push_back(0);
        for (int i = 0; i < 32; ++i) {
            // The letters run from a to z and start over, so the last six are a to f.
            payload.push_back(static_cast<std::uint8_t>('a' + i % 26));
            payload.push_back(0);
        }
        ++count;
    }
    return payload;
}

void read_fixed_strings(benchmark::State& state) {
    std::size_t count;
    const auto payload = string_payload(count);
    WCHAR buffer[260];
    for (auto _ : state) {
        io::binary::input in(payload.data(), payload.size());
        for (std::size_t i = 0; i < count; ++i) {
            in.read_string(buffer);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(read_fixed_strings);

void read_growable_strings(benchmark::State& state) {
    std::size_t count;
    const auto payload = string_payload(count);
    // The string outlives the passes, so storage it has grown for one read can serve the next.
    std::u16string text;
    for (auto _ : state) {
        io::binary::input in(payload.data(), payload.size());
        for (std::size_t i = 0; i < count; ++i) {
            in >> text;
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(read_growable_strings);

// Alarm change records with 16 flags of each kind, 45 bytes apiece.
void read_alarm_changes(benchmark::State& state) {
    std::vector<std::uint8_t> record = {52, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0};
    // The 13 leading bytes are followed by 32 flag bytes set to 1, 16 for each of the two kinds,
    // which makes the 45. 91 such records fit, 4095 bytes in all.
    record.resize(record.size() + 32, 1);
    std::vector<std::uint8_t> payload;
    std::size_t count = 0;
    while (payload.size() + record.size() <= payload_bytes) {
        payload.insert(payload.end(), record.begin(), record.end());
        ++count;
    }
    // One object takes every record, so its construction is not part of the timing.
    io::binary::alarm_change change;
    for (auto _ : state) {
        io::binary::input in(payload.data(), payload.size());
        for (std::size_t i = 0; i < count; ++i) {
            in >> change;
            benchmark::DoNotOptimize(change);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(read_alarm_changes);

} // namespace

BENCHMARK_MAIN();
