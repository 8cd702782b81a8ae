// The QX410 and QX530 records' walkers: decodes of full QX410L polls (unit, modulator and demodulator
// replies, addresses among them) and writes of a whole QX530 unit record (the SET bindings and the change
// payload of every writable field, the driver's largest payload), each beside a plain copy of the same bytes
// in the same run.
#include <event_records.h>

#include <mibdevice/qx530_records.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mibdevice;
using krx::snmp::binding;
using krx::snmp::syntax;

const identifiers ids(32473);

// One full poll's replies as the modem answers them: integers, texts of the fields' widths, addresses.
struct full_poll {
    std::vector<binding> unit, modulator, demodulator;
};

template <class Record>
std::vector<binding> reply_of(walker walk) {
    std::vector<binding> reply;
    append_requests<Record>(walk, reply, ids);
    std::size_t i = 0;
    for (const field_desc& f : record_traits<Record>::fields) {
        if (!(f.walkers & walk))
            continue;
        binding& b = reply[i++];
        if (f.walkers & ipv4_field) {
            b.type = syntax::ip_address;
            b.octets = std::string("\x0a\x01\x02\x03", 4);
        } else if (f.kind == field_kind::integer) {
            b.type = syntax::integer;
            b.number = 1000 + static_cast<std::int64_t>(i);
        } else {
            b.type = syntax::octet_string;
            b.octets = std::string(f.width, 'v');
        }
    }
    return reply;
}

void BM_Qx410lFullPollDecode(benchmark::State& state) {
    const full_poll poll{reply_of<QX410L_unit_variables>(full_walk),
                         reply_of<QX410L_modulator_variables>(full_walk),
                         reply_of<QX410L_demodulator_variables>(full_walk)};
    QX410L_unit_variables unit{};
    QX410L_modulator_variables modulator{};
    QX410L_demodulator_variables demodulator{};
    for (auto _ : state) {
        std::size_t index = 0;
        decode(full_walk, unit, poll.unit, index);
        index = 0;
        decode(full_walk, modulator, poll.modulator, index);
        index = 0;
        decode(full_walk, demodulator, poll.demodulator, index);
        benchmark::DoNotOptimize(unit);
        benchmark::DoNotOptimize(modulator);
        benchmark::DoNotOptimize(demodulator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Qx410lFullPollDecode);

// Anchor: copying the three records' bytes.
void BM_Qx410lRecordsCopy(benchmark::State& state) {
    QX410L_unit_variables unit{}, unit_source{};
    QX410L_modulator_variables modulator{}, modulator_source{};
    QX410L_demodulator_variables demodulator{}, demodulator_source{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(unit_source);
        std::memcpy(&unit, &unit_source, sizeof unit);
        std::memcpy(&modulator, &modulator_source, sizeof modulator);
        std::memcpy(&demodulator, &demodulator_source, sizeof demodulator);
        benchmark::DoNotOptimize(unit);
        benchmark::DoNotOptimize(modulator);
        benchmark::DoNotOptimize(demodulator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Qx410lRecordsCopy);

void BM_Qx530UnitWrite(benchmark::State& state) {
    QX530_unit_variables old_record{}, new_record{};
    std::memset(&new_record, 0x31, sizeof new_record);
    std::uint8_t buffer[parameters_payload_max];
    std::vector<binding> set;
    std::vector<change_entry> entries;
    for (auto _ : state) {
        set.clear();
        compare_and_set(old_record, new_record, set, ids);
        entries.clear();
        for (const auto& s : change_entries(old_record, new_record))
            entries.push_back({s.old_value, s.new_value});
        benchmark::DoNotOptimize(build_parameters_payload(buffer, 0, unit_qx530, entries));
        benchmark::DoNotOptimize(set.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Qx530UnitWrite);

// Anchor: copying the 692 bytes the payload holds.
void BM_Qx530PayloadCopy(benchmark::State& state) {
    std::uint8_t source[692] = {}, target[692];
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        std::memcpy(target, source, sizeof target);
        benchmark::DoNotOptimize(target);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Qx530PayloadCopy);

} // namespace

BENCHMARK_MAIN();
