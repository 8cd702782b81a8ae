// Speed of the QX530's device UIs: the unit's, modulator's and demodulator's parameter-view configurations
// built over their records, and every row's text formatted through the view's interfaces, beside the
// demodulator's 18 values written by the value types alone. Figures are per configuration. Part of
// device_ui_bench.
#include "device_ui_bench.h"
#include "enumerations.h"
#include "number_types.h"
#include "qx530/qx530_ui.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx-ctrls/configuration.h>

#include <foundation/boolean.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/number.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qx520l_ui;
using krx::com::com_ptr;

// The modulator has an info type of its own, while the demodulator uses the general
// QX_demodulator_info. Both name IQx530Unit as their unit's interface.
KRX_BENCH_DEVICE(qx530_modulator, IQx530Modulator, IQx530Unit, QX530_modulator_variables,
                 QX530_modulator_info, QX_modulator_props)
KRX_BENCH_DEVICE(qx530_demodulator, IQx530Demodulator, IQx530Unit, QX530_demodulator_variables,
                 QX_demodulator_info, QX_demodulator_props)

KRX_BENCH_UNIT(qx530_unit, IQx530Unit, QX530_unit_variables)

constexpr auto create = [](auto* object, ui::config::IConfiguration** result) {
    // The configurations come from namespace qx530_ui, whereas the traits used by the anchor below
    // are in qx530. The object's static type selects the matching create_configuration at compile
    // time.
    return qx530_ui::create_configuration(object, result);
};

template <class T>
void configuration_built(benchmark::State& state) {
    // Only T and create vary here; the measuring itself is left to the kit's template, which the
    // qualification tells apart from this one.
    device_ui_bench_kit::configuration_built<T>(state, create);
}
// A kind that is not registered here is not measured, so a new one needs a line here and another
// under rows_formatted.
BENCHMARK_TEMPLATE(configuration_built, qx530_unit);
BENCHMARK_TEMPLATE(configuration_built, qx530_modulator);
BENCHMARK_TEMPLATE(configuration_built, qx530_demodulator);

// Every row of a built configuration formatted, as the view reads them.
template <class T>
void rows_formatted(benchmark::State& state) {
    device_ui_bench_kit::rows_formatted<T>(state, create);
}
BENCHMARK_TEMPLATE(rows_formatted, qx530_unit);
BENCHMARK_TEMPLATE(rows_formatted, qx530_modulator);
BENCHMARK_TEMPLATE(rows_formatted, qx530_demodulator);

// The anchor: the demodulator's 18 values written by the value types alone, straight from the record.
void qx530_demodulator_values_written_anchor(benchmark::State& state) {
    // Zeroed first, then nine of the 18 written fields get a value. The other nine, such as
    // rxAlarm and rxModulation, are formatted as zero.
    QX530_demodulator_variables r{};
    r.rxFrequency = 70000000;
    r.rxDataRate = 2048000;
    r.rxEbNo = 85;
    // A negative value makes the number formatting handle a sign as well as digits.
    r.rxSignalLevel = -453;
    r.rxAlphaRollOff = 25;
    r.gigERxEnabled = 1;
    r.rxFECCodeRate = 1;
    r.rxFECType = 1;
    r.rxModType = 1;
    WCHAR text[260];
    for (auto _ : state) {
        // The stream is rebuilt for every value, so its construction is part of the measured cost,
        // and each text starts again at the front of the shared buffer.
        const auto write = [&](const auto& value) {
            io::text::output_stream<WCHAR> out(text);
            out << value;
            benchmark::DoNotOptimize(text);
        };
        write(_boolean<qx530::inversion_traits>{static_cast<unsigned char>(r.rxSpectrumInvert)});
        write(enumeration<qx530::alpha_rolloff_traits>{r.rxAlphaRollOff});
        write(_boolean<qx530::enable_flag_traits>{static_cast<unsigned char>(r.rxScrambler)});
        // Written as a plain int, with no traits class to give it a format or named values.
        write(integer<int>{r.rxAcquisition});
        write(_boolean<qx530::enable_flag_traits>{static_cast<unsigned char>(r.rxEqualization)});
        write(number<qx530::ebn0_traits>{r.rxEbNoThreshold});
        // The mask goes through an enumeration here, not through _boolean as the flags around it
        // do.
        write(enumeration<qx530::ebno_mask_traits>{r.rxEbNoMask});
        write(number<qx530::frequency_traits>{r.rxFrequency});
        write(number<qx530::data_rate_traits>{r.rxDataRate});
        write(enumeration<qx530::fec_type_traits>{r.rxFECType});
        write(enumeration<qx530::fec_code_rate_traits>{r.rxFECCodeRate});
        write(enumeration<qx530::mod_type_traits>{r.rxModType});
        write(enumeration<qx530::modulation_traits>{r.rxModulation});
        write(enumeration<qx530::intf_enable_traits>{r.gigERxEnabled});
        // Uses the same traits as rxDataRate, but on a field left at zero, so one pass formats
        // both 2048000 and 0 as data rates.
        write(number<qx530::data_rate_traits>{r.gigERxDataRate});
        write(enumeration<qx530::rx_alarm_traits>{r.rxAlarm});
        write(number<qx530::ebn0_traits>{r.rxEbNo});
        write(number<qx530::rx_power_traits>{r.rxSignalLevel});
    }
    // An item is one pass over all 18 values. The anchor for the other devices writes 14, so
    // compare the two per value and not per item.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(qx530_demodulator_values_written_anchor);

} // namespace
