// The RT3180A records: a full poll's three replies (82, 28 and 42 bindings) decoded into the unit,
// modulator and demodulator records, and parameter-change payloads of the three objects built per second,
// beside the anchor of the same records copied whole. Prints the rates and ratios at the end.
#include <event_records.h>

#include <mibdevice/rt3180_records.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace mibdevice;
using clock_type = std::chrono::steady_clock;

// A running total over every call of one benchmark function. The library may call the same
// function several times with growing iteration counts, so the sums give total work over total
// time: 10 iterations in 0.5 s and then 90 in 1.5 s make 100 / 2.0 = 50 per second.
struct tally {
    std::int64_t count = 0;
    double seconds = 0;
    // A benchmark that a filter left out has no time, and its rate is 0 instead of a division by
    // zero; main relies on that.
    double rate() const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
};
tally g_decode;
tally g_payload;
tally g_copy;

// Builds a made-up reply by letting append_requests lay out the bindings and then filling in types
// and values. This relies on one binding for each field walked by full_walk, in the order of the
// fields table, since reply[n++] has no bounds check.
template <class Record>
std::vector<krx::snmp::binding> reply_of(const identifiers& ids) {
    std::vector<krx::snmp::binding> reply;
    append_requests<Record>(full_walk, reply, ids);
    std::size_t n = 0;
    for (const field_desc& f : record_traits<Record>::fields) {
        // Fields outside the full walk must not advance n, or later values would land in the wrong
        // bindings.
        if (!(f.walkers & full_walk))
            continue;
        auto& b = reply[n++];
        if (f.kind == field_kind::text) {
            b.type = krx::snmp::syntax::octet_string;
            b.octets = "RT3180A-0123456789";
        } else {
            b.type = krx::snmp::syntax::integer;
            // n has already moved on, so the first binding would hold 1000 and the third 3000;
            // text bindings count too.
            b.number = static_cast<std::int64_t>(n) * 1000;
        }
    }
    return reply;
}

// Reads the clock itself, so it has to be called straight after the timed loop.
void add(tally& t, clock_type::time_point start, std::int64_t iterations) {
    t.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    t.count += iterations;
}

void BM_rt3180_full_poll_decode(benchmark::State& state) {
    const identifiers ids(32473);
    const auto unit_reply = reply_of<RT3180A_unit_variables>(ids);
    const auto tx_reply = reply_of<RT3180A_modulator_variables>(ids);
    const auto rx_reply = reply_of<RT3180A_demodulator_variables>(ids);
    RT3180A_unit_variables unit{};
    RT3180A_modulator_variables tx{};
    RT3180A_demodulator_variables rx{};
    // The replies are built before the clock starts, which leaves only the decoding in the tally.
    const auto start = clock_type::now();
    for (auto _ : state) {
        // Each reply is a separate vector, so the position goes back to 0 before each record.
        std::size_t index = 0;
        decode(full_walk, unit, unit_reply, index);
        index = 0;
        decode(full_walk, tx, tx_reply, index);
        index = 0;
        decode(full_walk, rx, rx_reply, index);
        benchmark::DoNotOptimize(unit);
        benchmark::DoNotOptimize(tx);
        benchmark::DoNotOptimize(rx);
    }
    add(g_decode, start, state.iterations());
    // The library divides this counter by the run's CPU time by default, while the tally uses
    // elapsed time, so the two rates can differ.
    state.counters["polls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The measured time covers comparing the records and collecting the old and new values as well as
// writing the payload.
template <class Record>
std::size_t payload_of(std::uint8_t (&buffer)[parameters_payload_max], std::uint32_t device, const Record& a,
                       const Record& b) {
    std::vector<change_entry> entries;
    for (const auto& s : change_entries(a, b))
        entries.push_back({s.old_value, s.new_value});
    return build_parameters_payload(buffer, device, unit_rt3180a, entries);
}

// One parameter-change payload of each object, every written member changed in the unit's.
void BM_rt3180_change_payloads(benchmark::State& state) {
    RT3180A_unit_variables unit_old{}, unit_new;
    // Every byte becomes 1, so a 32-bit member reads 0x01010101, or 16,843,009, against 0 in
    // unit_old.
    std::memset(&unit_new, 1, sizeof unit_new);
    RT3180A_modulator_variables tx_old{}, tx_new{};
    // The rest of tx_new stays equal to tx_old, so only this member differs, 0 against 1,000,500;
    // rx below does the same.
    tx_new.txFrequency = 1'000'500;
    RT3180A_demodulator_variables rx_old{}, rx_new{};
    rx_new.rxDataRate = 279'620;
    std::uint8_t buffer[parameters_payload_max];
    const auto start = clock_type::now();
    for (auto _ : state) {
        // All three payloads reuse one buffer, and one iteration counts as one set of three.
        benchmark::DoNotOptimize(payload_of(buffer, 0, unit_old, unit_new));
        benchmark::DoNotOptimize(payload_of(buffer, 1, tx_old, tx_new));
        benchmark::DoNotOptimize(payload_of(buffer, 2, rx_old, rx_new));
    }
    add(g_payload, start, state.iterations());
    state.counters["payload_sets_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The anchor: the three records copied whole.
void BM_rt3180_record_copy_anchor(benchmark::State& state) {
    RT3180A_unit_variables unit{}, unit_copy{};
    RT3180A_modulator_variables tx{}, tx_copy{};
    RT3180A_demodulator_variables rx{}, rx_copy{};
    const auto start = clock_type::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(unit);
        std::memcpy(&unit_copy, &unit, sizeof unit);
        std::memcpy(&tx_copy, &tx, sizeof tx);
        std::memcpy(&rx_copy, &rx, sizeof rx);
        benchmark::DoNotOptimize(unit_copy);
        benchmark::DoNotOptimize(tx_copy);
        benchmark::DoNotOptimize(rx_copy);
    }
    add(g_copy, start, state.iterations());
}

BENCHMARK(BM_rt3180_full_poll_decode);
BENCHMARK(BM_rt3180_change_payloads);
BENCHMARK(BM_rt3180_record_copy_anchor);

} // namespace

int main(int argc, char** argv) {
    // Looked for before Initialize, which answers --help with its own options and ends the
    // program, so this usage text has to come first.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: rt3180_records_bench [benchmark options]\n"
                        "RT3180A full-poll decodes and parameter-change payloads per second beside record "
                        "copies.\n");
            benchmark::Initialize(&argc, argv);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever is left is a mistake and stops the
    // run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Without the copy benchmark there is nothing to divide by, and the summary is left out. With
    // 50,000 polls and 10,000,000 copies per second, decode/copy prints 0.0050.
    if (g_copy.rate() > 0)
        std::printf(
            "full polls decoded per second %.0f, payload sets per second %.0f, record copies per second "
            "%.0f (decode/copy %.4f, payloads/copy %.4f)\n",
            g_decode.rate(), g_payload.rate(), g_copy.rate(), g_decode.rate() / g_copy.rate(),
            g_payload.rate() / g_copy.rate());
    return 0;
}
