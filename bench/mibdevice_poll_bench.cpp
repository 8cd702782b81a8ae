// One round of status polls of 1,000 QX520L units (the driver's unit objects in this process's manager,
// answered by modemagent), fired as the scheduler fires them with 32 requests in flight on 2 cores, beside
// net-snmp's own asynchronous GET of the same 17 objects per modem in the same run; then full-record decodes
// and change records built per second beside a plain copy of the same records. Prints the rates and ratios at
// the end.
#include <event_records.h>
#include <qx520_unit.h>

#include <krx/snmp.h>
#include <mibdevice/identifiers.h>
#include <mibdevice/record_walkers.h>

#include "unit_poll_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace bench_support;

using namespace mibdevice;

std::uint16_t g_port = 0;
std::vector<krx::snmp::oid> g_names; // the 17 identifiers of a status poll

tally g_units_tally;
tally g_netsnmp_tally;
tally g_decode_tally;
tally g_change_tally;
tally g_copy_tally;

// The units' status polls: every unit's firing at once, the session's window 32 requests wide.
void BM_unit_status_round(benchmark::State& state) {
    unit_status_rounds<CQx520LUnit>(state, g_port, g_units_tally, {outstanding, false});
}

// The anchor: net-snmp's asynchronous API getting the same identifiers.
void BM_netsnmp_async_round(benchmark::State& state) {
    netsnmp_async_rounds(state, g_port, g_names, g_netsnmp_tally);
}

// The 61 bindings of a full poll of unit, modulator and demodulator decoded into their records.
void BM_full_decode(benchmark::State& state) {
    const identifiers ids(32473);
    std::vector<krx::snmp::binding> unit_reply, tx_reply, rx_reply;
    append_requests<QX520L_unit_variables>(full_walk, unit_reply, ids);
    append_requests<QX520L_modulator_variables>(full_walk, tx_reply, ids);
    append_requests<QX520L_demodulator_variables>(full_walk, rx_reply, ids);
    for (auto* reply : {&unit_reply, &tx_reply, &rx_reply})
        for (auto& b : *reply) {
            b.type = krx::snmp::syntax::integer;
            b.number = 7;
        }
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 8, 10, 16, 20}) {
        unit_reply[n].type = krx::snmp::syntax::octet_string;
        unit_reply[n].octets = "0123456789";
    }
    QX520L_unit_variables unit{};
    QX520L_modulator_variables tx{};
    QX520L_demodulator_variables rx{};
    const auto start = clock_type::now();
    for (auto _ : state) {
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
    g_decode_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    g_decode_tally.count += state.iterations();
    state.counters["decodes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A unit write's SET bindings and "parameters changed" payload from two records that differ in three fields.
void BM_change_record(benchmark::State& state) {
    const identifiers ids(32473);
    QX520L_unit_variables old_record{}, new_record{};
    std::memcpy(new_record.circuitID, "LINK2", 5);
    new_record.localRemoteState = 1;
    new_record.aupcEnable = 1;
    std::uint8_t payload[parameters_payload_max];
    const auto start = clock_type::now();
    for (auto _ : state) {
        std::vector<krx::snmp::binding> set;
        compare_and_set(old_record, new_record, set, ids);
        std::vector<change_entry> entries;
        for (const auto& s : change_entries(old_record, new_record))
            entries.push_back({s.old_value, s.new_value});
        benchmark::DoNotOptimize(build_parameters_payload(payload, 0, unit_qx520l, entries));
        benchmark::DoNotOptimize(set);
    }
    g_change_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    g_change_tally.count += state.iterations();
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The anchor: the three records copied whole, as a decode of fixed values at best could.
void BM_record_copy_anchor(benchmark::State& state) {
    QX520L_unit_variables unit{}, unit_copy{};
    QX520L_modulator_variables tx{}, tx_copy{};
    QX520L_demodulator_variables rx{}, rx_copy{};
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
    g_copy_tally.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    g_copy_tally.count += state.iterations();
}

BENCHMARK(BM_unit_status_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_netsnmp_async_round)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_full_decode);
BENCHMARK(BM_change_record);
BENCHMARK(BM_record_copy_anchor);

} // namespace

int main(int argc, char** argv) {
    set_up_poll_process();
    g_names = loaded_identifiers().status_poll(record::qx520l_unit);

    g_port = free_udp_port();
    const auto agent =
        start_modemagent("mibdevice_poll_bench", g_port, "qx520l",
                         {"--object", "1.3.6.1.4.1." + std::to_string(loaded_identifiers().enterprise()) +
                                          ".21.1.8.7.0=s:000"});
    if (!agent || run_benchmarks(argc, argv) != 0)
        return 1;

    if (g_units_tally.rate() > 0 && g_netsnmp_tally.rate() > 0)
        std::printf("status polls per second: units %.0f, net-snmp asynchronous GET %.0f, ratio %.2f\n",
                    g_units_tally.rate(), g_netsnmp_tally.rate(),
                    g_units_tally.rate() / g_netsnmp_tally.rate());
    if (g_decode_tally.rate() > 0 && g_copy_tally.rate() > 0)
        std::printf("full-record decodes per second %.0f, change records per second %.0f, record copies per "
                    "second %.0f (decode/copy %.3f)\n",
                    g_decode_tally.rate(), g_change_tally.rate(), g_copy_tally.rate(),
                    g_decode_tally.rate() / g_copy_tally.rate());
    return 0;
}
