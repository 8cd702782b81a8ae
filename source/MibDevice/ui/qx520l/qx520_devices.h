// The QX520 family's modulator and demodulator, for the QX520L's and the QX520I's UIs: their rows (the
// records of the two models have one layout) and their columns. Included by the models' sources only.
#pragma once

#include "devices/device_instance_ui.h"
#include "devices/record_rows.h"
#include "number_types.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/park_rule.h>

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The device's five characters of a bit error rate or signal level, shown in its words; read-only (a
// parse stores nothing).
namespace ui::config {
// Supplies what the QX520 family's device UIs have in common: text forms for special field types,
// compile-time row tables, column texts and the release of info strings. The row builders turn
// record fields into offsets and formatters, and the value forms here serve the rows whose values
// are kept as five characters or as a frequency offset. The column functions work on the shorter
// info records instead and write straight to a stream. What differs between models comes in as
// arguments: the bit error rate's label, the lowest power and the parking rule.
template <class V>
requires std::is_same_v<V, qx520l_ui::qx::ber> || std::is_same_v<V, qx520l_ui::qx::rx_signal_level>
struct value_form<V, char[5]> {
    // The array parameter has no name because nothing is written to it. The text still passes
    // through V's own parser, so the stream advances as it would for an editable value.
    static void read(io::text::input& in, char (&)[5]) {
        V ignored{};
        in >> ignored;
    }
    static void write(io::text::output_stream<WCHAR>& out, const char (&field)[5]) {
        V value{};
        // A fixed number of bytes is copied and no terminator is looked for, so a field that fills
        // all five characters needs none.
        std::memcpy(value.chars, field, sizeof value.chars);
        out << value;
    }
};
// The measured frequency offset in 100 Hz, 99999 "N/A".
template <>
struct value_form<qx520l_ui::qx::frequency_offset, std::int32_t> {
    static void read(io::text::input& in, std::int32_t& field) {
        // The value starts as the current field, so if the parser leaves it untouched the line
        // after the parse stores the old number again, for example 99999 over 99999.
        qx520l_ui::qx::frequency_offset value{field};
        in >> value;
        field = value.value;
    }
    static void write(io::text::output_stream<WCHAR>& out, const std::int32_t& field) {
        // The raw number is wrapped only for output; turning 99999 into "N/A" is left to
        // frequency_offset's own operator.
        out << qx520l_ui::qx::frequency_offset{field};
    }
};
} // namespace ui::config

namespace qx520l_ui::qx520 {

using namespace devices;

using demodulator_record = QX520L_demodulator_variables;
using modulator_record = QX520L_modulator_variables;
// The rows take their offsets from the QX520L's record and are used over the QX520I's too, so a
// shifted field would make a row show or edit the wrong bytes. The asserts compare the total size
// and two fields' offsets; keep the remaining fields in step when changing either record.
static_assert(sizeof(QX520I_demodulator_variables) == sizeof(demodulator_record) &&
              offsetof(QX520I_demodulator_variables, rxBER) == offsetof(demodulator_record, rxBER) &&
              offsetof(QX520I_demodulator_variables, rxFrequencyOffset) ==
                  offsetof(demodulator_record, rxFrequencyOffset));
// The same condition for the modulator, whose checked field is the one behind the last row of its
// table.
static_assert(sizeof(QX520I_modulator_variables) == sizeof(modulator_record) &&
              offsetof(QX520I_modulator_variables, txPowerLevelIncrease) ==
                  offsetof(modulator_record, txPowerLevelIncrease));

template <class T>
using simple = ui::config::simple_status<T>;

// The demodulator's 23 rows in three groups; the last of "Basic Parameters" is ber_label. Acquisition
// Sweep Range takes 1 kHz to 32 kHz.
constexpr std::array<record_row, 23> demodulator_rows(const WCHAR* ber_label) {
    using R = demodulator_record;
    using inversion = _boolean<qx::inversion_traits>;
    // The outer braces are std::array's and the inner ones its element list. The count of 23 has
    // to follow the rows: one row too many does not compile, but one too few leaves an empty row
    // with null texts at the end. The rows with char[5] name the storage type so that the
    // five-character value form is chosen, and their size of 5 matches it. ber_label is stored as
    // a pointer, so it must outlive the table, as a string literal does.
    return {{
        {u"Basic Parameters", u"Status", offsetof(R, rxStatus), 4, false,
         option_field<enumeration<qx::rx_status_traits>, ui::config::simple_status>},
        {nullptr, u"Frequency", offsetof(R, rxFrequency), 4, true, text_field<number<qx::frequency_traits>>},
        {nullptr, u"Data Rate", offsetof(R, rxDataRate), 4, true, text_field<number<qx::data_rate_traits>>},
        {nullptr, u"Modulation", offsetof(R, rxDemodType), 4, true,
         option_field<enumeration<qx::mod_type_traits>>},
        {nullptr, u"FEC Code Rate", offsetof(R, rxFECCodeRate), 4, true,
         option_field<enumeration<qx::fec_code_rate_traits>>},
        {nullptr, u"Rx Eb/No", offsetof(R, rxEbno), 4, false, text_field<number<qx::ebn0_traits>>},
        {nullptr, u"Receive Signal Level", offsetof(R, rxSignalLevel), 5, false,
         text_field<qx::rx_signal_level, char[5]>},
        {nullptr, u"Frequency Offset", offsetof(R, rxFrequencyOffset), 4, false,
         text_field<qx::frequency_offset>},
        {nullptr, ber_label, offsetof(R, rxBER), 5, false, text_field<qx::ber, char[5]>},
        {u"Advanced Parameters", u"FEC Type", offsetof(R, rxFECType), 4, true,
         option_field<enumeration<qx::fec_type_traits>>},
        {nullptr, u"Spectral Inversion", offsetof(R, rxSpecInv), 4, true, boolean_field<inversion>},
        {nullptr, u"Descrambler", offsetof(R, rxDescrambler), 4, true,
         option_field<enumeration<qx::scrambler_traits>>},
        {nullptr, u"Reed Solomon Decoding", offsetof(R, rxRSDecoding), 4, true,
         option_field<enumeration<qx::rs_encoding_traits>>},
        {nullptr, u"Data Inversion", offsetof(R, rxDataInv), 4, true, boolean_field<inversion>},
        {nullptr, u"Acquisition Sweep Range", offsetof(R, rxAcqSweepRange), 4, true,
         range_field<qx::frequency_khz_traits, 1, 32>},
        {nullptr, u"Eb/No AlarmPoint", offsetof(R, rxEbnoAlarmPoint), 4, true,
         text_field<number<qx::ebn0_traits>>},
        {u"Interface Parameters", u"Interface Type", offsetof(R, rxInterfaceType), 4, true,
         option_field<enumeration<qx::interface_type_traits>>},
        {nullptr, u"Framing Mode", offsetof(R, rxFramingMode), 4, true,
         option_field<enumeration<qx::framing_mode_traits>>},
        {nullptr, u"Clock Source", offsetof(R, rxClockSource), 4, true,
         option_field<enumeration<qx::rx_clock_source_traits>>},
        {nullptr, u"Buffer Size", offsetof(R, rxBufferSize), 4, true,
         text_field<number<qx::buffer_size_traits>>},
        {nullptr, u"Ternary Code", offsetof(R, rxTernaryCode), 4, true,
         option_field<enumeration<qx::ternary_code_traits>>},
        {nullptr, u"Rx ESC Type", offsetof(R, idrRxESCType), 4, true,
         option_field<enumeration<qx::idr_esc_type_traits>>},
        {nullptr, u"Terrestrial Alarm Enable", offsetof(R, rxTerrestrialAlarmEnable), 4, true,
         boolean_field<_boolean<qx::enable_flag_traits>>},
    }};
}

// The modulator's 19 rows in four groups; "Power Level" takes LowestPower (raw tenths below 0 dBm, the
// larger raw value) to 0 dBm.
template <std::int32_t LowestPower>
constexpr std::array<record_row, 19> modulator_rows() {
    using R = modulator_record;
    using inversion = _boolean<qx::inversion_traits>;
    // As in the demodulator's table, 19 must equal the number of rows, or the array ends in empty
    // ones. "Power Level" gives its range with the larger raw number first, because raw values
    // count downwards from 0 dBm: with LowestPower 400, raw 400 is -40 dBm, raw 255 is -25.5 dBm
    // and raw 0 is 0 dBm. Swapping the two bounds would reverse the range.
    return {{
        {u"Basic Parameters", u"Status", offsetof(R, txStatus), 4, false,
         option_field<enumeration<qx::tx_status_traits>, ui::config::simple_status>},
        {nullptr, u"Frequency", offsetof(R, txFrequency), 4, true, text_field<number<qx::frequency_traits>>},
        {nullptr, u"Data Rate", offsetof(R, txDataRate), 4, true, text_field<number<qx::data_rate_traits>>},
        {nullptr, u"Modulation", offsetof(R, txModType), 4, true,
         option_field<enumeration<qx::mod_type_traits>>},
        {nullptr, u"FEC Code Rate", offsetof(R, txFECCodeRate), 4, true,
         option_field<enumeration<qx::fec_code_rate_traits>>},
        {nullptr, u"Power Level", offsetof(R, txPowerLevel), 4, true,
         range_field<qx::tx_power_traits, LowestPower, 0>},
        {nullptr, u"Carrier State", offsetof(R, txCarrierState), 4, true,
         option_field<enumeration<qx::carrier_state_traits>>},
        {u"Advanced Parameters", u"FEC Type", offsetof(R, txFECType), 4, true,
         option_field<enumeration<qx::fec_type_traits>>},
        {nullptr, u"Spectral Inversion", offsetof(R, txSpecInv), 4, true, boolean_field<inversion>},
        {nullptr, u"Scrambler", offsetof(R, txScrambler), 4, true,
         option_field<enumeration<qx::scrambler_traits>>},
        {nullptr, u"Reed-Solomon Encoding", offsetof(R, txRSEncoding), 4, true,
         option_field<enumeration<qx::rs_encoding_traits>>},
        {nullptr, u"Data Inversion", offsetof(R, txDataInv), 4, true, boolean_field<inversion>},
        {u"Interface Parameters", u"Interface Type", offsetof(R, txInterfaceType), 4, true,
         option_field<enumeration<qx::interface_type_traits>>},
        {nullptr, u"Framing Mode", offsetof(R, txFramingMode), 4, true,
         option_field<enumeration<qx::framing_mode_traits>>},
        {nullptr, u"Clock Source", offsetof(R, txClockSource), 4, true,
         option_field<enumeration<qx::tx_clock_source_traits>>},
        {nullptr, u"Ternary Code", offsetof(R, txTernaryCode), 4, true,
         option_field<enumeration<qx::ternary_code_traits>>},
        {nullptr, u"IDR Tx ESC Type", offsetof(R, idrTxESCType), 4, true,
         option_field<enumeration<qx::idr_esc_type_traits>>},
        {nullptr, u"Terrestrial Alarm Mask", offsetof(R, txTerrestrialAlarmMask), 4, true,
         boolean_field<_boolean<qx::alarm_mask_traits>>},
        {u"AUPC Settings", u"Tx Power Level Increase", offsetof(R, txPowerLevelIncrease), 4, false,
         text_field<integer<int>>},
    }};
}

// A heading's position is the column number that demodulator_column switches on, so headings and
// cases have to be reordered together.
inline constexpr const WCHAR* demodulator_columns[] = {u"Frequency", u"Data Rate", u"Lock Status",
                                                       u"Alarm State"};
// Paired by position with the cases of modulator_column; "Alarm State", at index 3, is served by
// the default case there.
inline constexpr const WCHAR* modulator_columns[] = {u"Frequency", u"Data Rate", u"Transmit Status",
                                                     u"Alarm State"};

// "Lock Status": "Parked" by the model's rule, "Unlocked" for the not-locked code 9999, else the Eb/No
// (999, the device's no reading, is "N/A").
template <class Info, bool (*Parked)(std::int32_t)>
void demodulator_column(const Info& info, ULONG column, io::text::output_stream<WCHAR>& out) {
    // Cases 0 to 2 match the first three headings. Column 3 falls to the default, as would a
    // larger number, so a new column needs its own case before it shows anything but the status.
    switch (column) {
    case 0:
        out << number<qx::frequency_traits>{info.rxFrequency};
        return;
    case 1:
        out << number<qx::data_rate_traits>{info.rxDataRate};
        return;
    case 2:
        // The order of these tests decides the text. A parked demodulator reads "Parked" even when
        // its rxEbno is 9999, since being unlocked is no news there. The 9999 test has to come
        // before the number is written, or the code would appear as a reading. A value of 999
        // passes both tests and reaches the number's own output, which shows it as "N/A".
        if (Parked(info.rxFrequency))
            out << u"Parked";
        else if (info.rxEbno == 9999)
            out << u"Unlocked";
        else
            out << number<qx::ebn0_traits>{info.rxEbno};
        return;
    default:
        // write_label takes the raw status and the traits that hold its labels, the same traits as
        // the "Status" row of the table.
        write_label<qx::rx_status_traits>(out, info.rxStatus);
        return;
    }
}

// "Transmit Status": the power while the carrier is on (1) or in RTI (2), else the carrier's label.
template <class Info>
void modulator_column(const Info& info, ULONG column, io::text::output_stream<WCHAR>& out) {
    // Works like the demodulator's switch, with the alarm state again in the default case, but
    // needs no parking rule and so takes no function argument.
    switch (column) {
    case 0:
        out << number<qx::frequency_traits>{info.txFrequency};
        return;
    case 1:
        out << number<qx::data_rate_traits>{info.txDataRate};
        return;
    case 2:
        // The power is worth showing only in these two states. With txCarrierState 1 and
        // txPowerLevel 255 the column gives the power, 25.5 dB below 0 dBm; with a state of 0 the
        // power is ignored and the label of state 0 is written.
        if (info.txCarrierState == 1 || info.txCarrierState == 2)
            out << number<qx::tx_power_traits>{info.txPowerLevel};
        else
            write_label<qx::carrier_state_traits>(out, info.txCarrierState);
        return;
    default:
        write_label<qx::tx_status_traits>(out, info.txStatus);
        return;
    }
}

// mib_device.idl: task memory.
template <class Info>
void free_device_info(Info& record) noexcept {
    // Null strings are accepted by CoTaskMemFree, so a record with either one absent can be
    // passed. The pointers keep their old values, so the record must be refilled or dropped before
    // another call.
    CoTaskMemFree(record.Name);
    CoTaskMemFree(record.UnitName);
}

} // namespace qx520l_ui::qx520
