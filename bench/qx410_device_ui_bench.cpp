// Speed of the QX410L's and QX410I's device UIs: each of the six kinds' parameter-view configurations built
// over its record, and every row's text formatted through the view's interfaces, beside a demodulator's
// 14 values written by the value types alone. Figures are per configuration. Part of device_ui_bench.
#include "device_ui_bench.h"
#include "enumerations.h"
#include "number_types.h"
#include "qx410/qx410_ui.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx-ctrls/configuration.h>

#include <foundation/boolean.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/number.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qx520l_ui;
using krx::com::com_ptr;

KRX_BENCH_DEVICE(qx410l_modulator, IQx410LModulator, IQx410LUnit, QX410L_modulator_variables,
                 QX410_modulator_info, QX_modulator_props)
KRX_BENCH_DEVICE(qx410i_modulator, IQx410IModulator, IQx410IUnit, QX410I_modulator_variables,
                 QX410_modulator_info, QX_modulator_props)
KRX_BENCH_DEVICE(qx410l_demodulator, IQx410LDemodulator, IQx410LUnit, QX410L_demodulator_variables,
                 QX_demodulator_info, QX_demodulator_props)
KRX_BENCH_DEVICE(qx410i_demodulator, IQx410IDemodulator, IQx410IUnit, QX410I_demodulator_variables,
                 QX_demodulator_info, QX_demodulator_props)

KRX_BENCH_UNIT(qx410l_unit, IQx410LUnit, QX410L_unit_variables)
KRX_BENCH_UNIT(qx410i_unit, IQx410IUnit, QX410I_unit_variables)

constexpr auto create = [](auto* object, ui::config::IConfiguration** result) {
    // The generic parameter keeps the object's static type, so create_configuration is resolved at
    // compile time for each kind and one callable serves all six.
    return qx410::create_configuration(object, result);
};

template <class T>
void configuration_built(benchmark::State& state) {
    // The qualified name reaches the kit's template of the same name. This wrapper adds only
    // create, which ties the shared measurement to the qx410 configurations.
    device_ui_bench_kit::configuration_built<T>(state, create);
}
// Each registration instantiates the template for one kind, so every kind gets a figure of its
// own.
BENCHMARK_TEMPLATE(configuration_built, qx410l_unit);
BENCHMARK_TEMPLATE(configuration_built, qx410i_unit);
BENCHMARK_TEMPLATE(configuration_built, qx410l_modulator);
BENCHMARK_TEMPLATE(configuration_built, qx410i_modulator);
BENCHMARK_TEMPLATE(configuration_built, qx410l_demodulator);
BENCHMARK_TEMPLATE(configuration_built, qx410i_demodulator);

// Every row of a built configuration formatted, as the view reads them.
template <class T>
void rows_formatted(benchmark::State& state) {
    // Takes the same create as configuration_built, so both benchmarks work on configurations made
    // in the same way.
    device_ui_bench_kit::rows_formatted<T>(state, create);
}
BENCHMARK_TEMPLATE(rows_formatted, qx410l_unit);
BENCHMARK_TEMPLATE(rows_formatted, qx410i_unit);
BENCHMARK_TEMPLATE(rows_formatted, qx410l_modulator);
BENCHMARK_TEMPLATE(rows_formatted, qx410i_modulator);
BENCHMARK_TEMPLATE(rows_formatted, qx410l_demodulator);
BENCHMARK_TEMPLATE(rows_formatted, qx410i_demodulator);

// The anchor: a QX410L demodulator's 14 values written by the value types alone, straight from the record.
void qx410l_demodulator_values_written_anchor(benchmark::State& state) {
    // The braces zero the whole record, so the ten written fields that get no value below are
    // still defined and format as zero.
    QX410L_demodulator_variables r{};
    r.rxFrequency = 70000000;
    r.rxDataRate = 2048000;
    r.rxEbNo = 85;
    r.rxSignalLevel = -45;
    WCHAR text[260];
    for (auto _ : state) {
        // Each call sets a new stream over the same buffer, so every text overwrites the one
        // before. DoNotOptimize then makes the buffer count as used, without which the formatting
        // could be dropped as dead work.
        const auto write = [&](const auto& value) {
            io::text::output_stream<WCHAR> out(text);
            out << value;
            benchmark::DoNotOptimize(text);
        };
        // The cast is explicit because brace initialisation rejects a narrowing conversion from a
        // wider integer.
        write(_boolean<qx410L::inversion_traits>{static_cast<unsigned char>(r.rxSpectrumInvert)});
        write(enumeration<qx410L::scrambler_traits>{r.rxScrambler});
        write(_boolean<qx410L::alarm_mask_traits>{static_cast<unsigned char>(r.rxEbNoMask)});
        write(_boolean<qx410L::alarm_mask_traits>{static_cast<unsigned char>(r.rxAgcAlarmMask)});
        write(number<qx410L::frequency_traits>{r.rxFrequency});
        write(number<qx410L::data_rate_traits>{r.rxDataRate});
        // Shares ebn0_traits with rxEbNo further down: this field is still zero and the other is
        // 85, so the same formatting runs on a zero and on a non-zero value.
        write(number<qx410L::ebn0_traits>{r.rxEbNoAlarmPoint});
        write(enumeration<qx410L::mod_type_traits>{r.rxModType});
        write(enumeration<qx410L::fec_type_traits>{r.rxFECType});
        write(enumeration<qx410L::fec_code_rate_traits>{r.rxFECCodeRate});
        write(_boolean<qx410L::inversion_traits>{static_cast<unsigned char>(r.rxDataInvert)});
        write(enumeration<qx410L::rx_alarm_traits>{r.rxAlarm});
        write(number<qx410L::ebn0_traits>{r.rxEbNo});
        write(number<qx410L::rx_power_traits>{r.rxSignalLevel});
    }
    // One item is a whole pass of 14 writes, not one value, so the rate compares with
    // configurations per second. Divide the time per item by 14 for the average cost of a value.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(qx410l_demodulator_values_written_anchor);

} // namespace
