// The parameter-change lines of the 23 (model, device) pairs: after the header one entry per field the
// driver writes (its write walk in mib_device_fields, in record order): a changed flag and, when it is not
// zero, the old and the new value in the field's width. Each pair's rows name the field's id and value
// type; a compile-time check ties them, field for field, to the driver's table (offset and width).
#include "composite_types.h"
#include "enumerations.h"
#include "event_renderers.h"
#include "number_types.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>
#include <foundation/number.h>
#include <mibdevice/qx410_fields.h>
#include <mibdevice/qx520l_fields.h>
#include <mibdevice/qx530_fields.h>
#include <mibdevice/rt3180_fields.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qx520l_ui {

namespace {

using events_detail::parameter_row;

// Copies the four bytes instead of casting the pointer: the value lies in a byte buffer, which
// promises neither the alignment nor the type of a 32-bit integer. The bytes are taken in the
// machine's own order, lowest first on Windows, so 69 00 00 00 in hex gives 105. It reads four
// bytes whatever the row's width is, so only writers of rows of width 4 may use it.
std::int32_t raw32(const std::uint8_t* value) {
    std::int32_t raw = 0;
    std::memcpy(&raw, value, sizeof raw);
    return raw;
}

// 8-bit tables compare the value's lowest byte, the others the whole value.
template <class Traits>
void write_enumeration(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    using storage = typename enumeration<Traits>::storage_type;
    // The cast to the table's storage type does the narrowing: with 8-bit storage a raw 0x00000102
    // is looked up as 2, with 32-bit storage as 258.
    out << enumeration<Traits>{static_cast<storage>(raw32(value))};
}
// The lowest byte decides.
template <class Traits>
void write_boolean(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    // Byte 0 of the four is the lowest one in Windows byte order, so a raw 256, bytes 00 01 00 00,
    // is passed on as 0 and a raw 257 as 1. The other three bytes are read from the entry but have
    // no effect on the text.
    out << _boolean<Traits>{value[0]};
}
template <class Traits>
void write_number(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    out << number<Traits>{raw32(value)};
}
// For fields shown as a bare number, without scale, unit or words. The value is signed, so a mask
// with its top bit set comes out negative.
void write_integer(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    out << integer<std::int32_t>{raw32(value)};
}
// The cast keeps all 32 bits and only drops the sign: an address with its top bit set is negative
// as raw32 returns it, and raw -1 reaches write_dotted_quad as 4294967295.
void write_address(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    write_dotted_quad(out, static_cast<std::uint32_t>(raw32(value)));
}
// N is the field's width and appears twice in a row, as write_text's argument and in the width
// column. The compile-time check covers only the column; a larger N here would copy bytes from
// behind the row's value, a smaller one would drop its end.
template <std::size_t N>
void write_text(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    fixed_len_string<N> text;
    std::memcpy(text.chars, value, N);
    out << text;
}
void write_drop_insert(io::text::output_stream<WCHAR>& out, const std::uint8_t* value) {
    qx::drop_insert record;
    // The driver's field is 51 bytes, as the rows' width column says and the table check confirms,
    // while the copy below uses sizeof. Were the struct padded to 52, it would read one byte more
    // than the entry holds, so the build stops instead.
    static_assert(sizeof record == 51);
    std::memcpy(&record, value, sizeof record);
    out << record;
}

// A row: the id is the record member's name, and its offset binds the row to the driver's field.
#define KRX_PARAMETER(R, member, writer, width)                                                              \
    parameter_row {                                                                                          \
#member, writer, #writer, width, offsetof(R, member)                                                 \
    }

// The rows are the fields the driver's write walk lists, in its order, of the same widths.
template <class Record>
constexpr bool rows_follow_record(std::span<const parameter_row> rows) {
    // Counts the rows matched so far and so names the row the next written field must equal.
    // Fields outside the write walk do not advance it, which is why a table leaves out such
    // members but may not reorder the others.
    std::size_t i = 0;
    for (const mibdevice::field_desc& f : mibdevice::record_traits<Record>::fields) {
        // walkers is a set of bits; a field outside the write walk has no entry in the event, so a
        // row for it would shift everything read after it.
        if (!(f.walkers & mibdevice::write_walk))
            continue;
        // The size test stands first so that a table that is too short gives false instead of
        // reading rows[i] past its end, which inside a static_assert would not be a constant
        // expression. Offset and width are all that is compared: a row with the right member but
        // another value type passes, so the writer has to be checked by eye.
        if (i == rows.size() || rows[i].offset != f.offset || rows[i].width != f.width)
            return false;
        ++i;
    }
    // Rows left over mean the table names more than the driver writes. With no rows at all the
    // answer is true just when no field has the write walk, which is how the two converter records
    // below are confirmed to need no table.
    return i == rows.size();
}

// Thirteen rows with widths from 4 to 51 bytes. Their order is the order of the bytes in the
// event, not a choice of display, so a row can be moved or added only together with the driver's
// table. With every field changed the entries take 13 flag bytes and twice 151 value bytes, 315 in
// all.
constexpr parameter_row qx520L_unit[] = {
    KRX_PARAMETER(QX520L_unit_variables, deviceTime, write_text<8>, 8),
    KRX_PARAMETER(QX520L_unit_variables, deviceDate, write_text<8>, 8),
    KRX_PARAMETER(QX520L_unit_variables, circuitID, write_text<40>, 40),
    KRX_PARAMETER(QX520L_unit_variables, localRemoteState, write_boolean<qx::local_remote_state_traits>, 4),
    KRX_PARAMETER(QX520L_unit_variables, externalClock, write_text<10>, 10),
    KRX_PARAMETER(QX520L_unit_variables, modemReferenceClock,
                  write_enumeration<qx::modem_reference_clock_traits>, 4),
    KRX_PARAMETER(QX520L_unit_variables, dropAndInsert, write_drop_insert, 51),
    KRX_PARAMETER(QX520L_unit_variables, zendaFramingMode, write_enumeration<qx::zenda_framing_mode_traits>,
                  4),
    KRX_PARAMETER(QX520L_unit_variables, zendaAddress, write_integer, 4),
    KRX_PARAMETER(QX520L_unit_variables, unitTestMode, write_enumeration<qx::unit_test_mode_traits>, 4),
    KRX_PARAMETER(QX520L_unit_variables, unitAlarmMask, write_integer, 4),
    KRX_PARAMETER(QX520L_unit_variables, aupcEnable, write_boolean<qx::enable_flag_traits>, 4),
    KRX_PARAMETER(QX520L_unit_variables, aupcControlParameters, write_text<6>, 6),
};
// The check takes the record type as an argument because the rows carry only offsets. It runs
// while compiling, so a field added to the driver's write walk without a row here stops the build
// instead of garbling events.
static_assert(rows_follow_record<QX520L_unit_variables>(qx520L_unit));

// Seventeen rows of four bytes each. The frequency counts in units of 100 Hz, so raw 700000 shows
// as 70MHz, and the power level has the negative scale, so raw 105 shows as -10.5dBm and a larger
// raw value is less power. Spectrum and data inversion share one pair of words, inversion_traits.
constexpr parameter_row qx520L_modulator[] = {
    KRX_PARAMETER(QX520L_modulator_variables, txFrequency, write_number<qx::frequency_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txDataRate, write_number<qx::data_rate_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txModType, write_enumeration<qx::mod_type_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txFECType, write_enumeration<qx::fec_type_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txFECCodeRate, write_enumeration<qx::fec_code_rate_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txSpecInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txScrambler, write_enumeration<qx::scrambler_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txRSEncoding, write_enumeration<qx::rs_encoding_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txPowerLevel, write_number<qx::tx_power_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txCarrierState, write_enumeration<qx::carrier_state_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txDataInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txInterfaceType, write_enumeration<qx::interface_type_traits>,
                  4),
    KRX_PARAMETER(QX520L_modulator_variables, txFramingMode, write_enumeration<qx::framing_mode_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txClockSource, write_enumeration<qx::tx_clock_source_traits>,
                  4),
    KRX_PARAMETER(QX520L_modulator_variables, txTernaryCode, write_enumeration<qx::ternary_code_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, idrTxESCType, write_enumeration<qx::idr_esc_type_traits>, 4),
    KRX_PARAMETER(QX520L_modulator_variables, txTerrestrialAlarmMask, write_boolean<qx::alarm_mask_traits>,
                  4),
};
// An event in which txPowerLevel alone changed has 17 flag bytes and 8 value bytes: eight zeros, a
// nonzero flag, the old value, the new one, and eight more zeros. A missing row would make the
// walk take flag or value bytes for the wrong field.
static_assert(rows_follow_record<QX520L_modulator_variables>(qx520L_modulator));

// Eighteen rows. The two frequencies differ in scale: raw 700000 in rxFrequency is 70MHz, while
// rxAcqSweepRange counts in KHz, so raw 32 is 32KHz. In rxEbnoAlarmPoint raw 95 is 9.5dB and raw
// 999 is N/A. rxBufferSize is shown in units that grow by 1024, so raw 2048 is 2KB.
constexpr parameter_row qx520L_demodulator[] = {
    KRX_PARAMETER(QX520L_demodulator_variables, rxFrequency, write_number<qx::frequency_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxDataRate, write_number<qx::data_rate_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxDemodType, write_enumeration<qx::mod_type_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxFECType, write_enumeration<qx::fec_type_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxFECCodeRate, write_enumeration<qx::fec_code_rate_traits>,
                  4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxSpecInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxDescrambler, write_enumeration<qx::scrambler_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxRSDecoding, write_enumeration<qx::rs_encoding_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxDataInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxAcqSweepRange, write_number<qx::frequency_khz_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxEbnoAlarmPoint, write_number<qx::ebn0_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxInterfaceType, write_enumeration<qx::interface_type_traits>,
                  4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxFramingMode, write_enumeration<qx::framing_mode_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxClockSource, write_enumeration<qx::rx_clock_source_traits>,
                  4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxBufferSize, write_number<qx::buffer_size_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxTernaryCode, write_enumeration<qx::ternary_code_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, idrRxESCType, write_enumeration<qx::idr_esc_type_traits>, 4),
    KRX_PARAMETER(QX520L_demodulator_variables, rxTerrestrialAlarmEnable,
                  write_boolean<qx::enable_flag_traits>, 4),
};
// Several value types are shared with the modulator, but the clock source has a table of its own,
// rx_clock_source_traits, and the terrestrial alarm field is an enable flag here and a mask there.
// The check does not notice when one is taken for the other.
static_assert(rows_follow_record<QX520L_demodulator_variables>(qx520L_demodulator));

// QX520L_up_converter_variables: no field is written.
static_assert(rows_follow_record<QX520L_up_converter_variables>(std::span<const parameter_row>()));

// QX520L_down_converter_variables: no field is written.
static_assert(rows_follow_record<QX520L_down_converter_variables>(std::span<const parameter_row>()));

// The QX520L unit rows plus ifImpedance between localRemoteState and externalClock, fourteen in
// all. The one extra flag byte moves everything behind it, so an event of one model cannot be read
// with the other's table even when the impedance did not change.
constexpr parameter_row qx520I_unit[] = {
    KRX_PARAMETER(QX520I_unit_variables, deviceTime, write_text<8>, 8),
    KRX_PARAMETER(QX520I_unit_variables, deviceDate, write_text<8>, 8),
    KRX_PARAMETER(QX520I_unit_variables, circuitID, write_text<40>, 40),
    KRX_PARAMETER(QX520I_unit_variables, localRemoteState, write_boolean<qx::local_remote_state_traits>, 4),
    KRX_PARAMETER(QX520I_unit_variables, ifImpedance, write_enumeration<qx::if_impedance_traits>, 4),
    KRX_PARAMETER(QX520I_unit_variables, externalClock, write_text<10>, 10),
    KRX_PARAMETER(QX520I_unit_variables, modemReferenceClock,
                  write_enumeration<qx::modem_reference_clock_traits>, 4),
    KRX_PARAMETER(QX520I_unit_variables, dropAndInsert, write_drop_insert, 51),
    KRX_PARAMETER(QX520I_unit_variables, zendaFramingMode, write_enumeration<qx::zenda_framing_mode_traits>,
                  4),
    KRX_PARAMETER(QX520I_unit_variables, zendaAddress, write_integer, 4),
    KRX_PARAMETER(QX520I_unit_variables, unitTestMode, write_enumeration<qx::unit_test_mode_traits>, 4),
    KRX_PARAMETER(QX520I_unit_variables, unitAlarmMask, write_integer, 4),
    KRX_PARAMETER(QX520I_unit_variables, aupcEnable, write_boolean<qx::enable_flag_traits>, 4),
    KRX_PARAMETER(QX520I_unit_variables, aupcControlParameters, write_text<6>, 6),
};
// Offsets and fields come from QX520I_unit_variables throughout; a row copied from the QX520L
// table has to change its record name as well, since offsetof would otherwise take the position in
// the other record.
static_assert(rows_follow_record<QX520I_unit_variables>(qx520I_unit));

// Field names, value types and order equal those of the QX520L modulator. The table is still
// written out, because each offset is taken from this model's own record and the check runs
// against that record's field list.
constexpr parameter_row qx520I_modulator[] = {
    KRX_PARAMETER(QX520I_modulator_variables, txFrequency, write_number<qx::frequency_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txDataRate, write_number<qx::data_rate_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txModType, write_enumeration<qx::mod_type_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txFECType, write_enumeration<qx::fec_type_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txFECCodeRate, write_enumeration<qx::fec_code_rate_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txSpecInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txScrambler, write_enumeration<qx::scrambler_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txRSEncoding, write_enumeration<qx::rs_encoding_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txPowerLevel, write_number<qx::tx_power_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txCarrierState, write_enumeration<qx::carrier_state_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txDataInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txInterfaceType, write_enumeration<qx::interface_type_traits>,
                  4),
    KRX_PARAMETER(QX520I_modulator_variables, txFramingMode, write_enumeration<qx::framing_mode_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txClockSource, write_enumeration<qx::tx_clock_source_traits>,
                  4),
    KRX_PARAMETER(QX520I_modulator_variables, txTernaryCode, write_enumeration<qx::ternary_code_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, idrTxESCType, write_enumeration<qx::idr_esc_type_traits>, 4),
    KRX_PARAMETER(QX520I_modulator_variables, txTerrestrialAlarmMask, write_boolean<qx::alarm_mask_traits>,
                  4),
};
// A row changed here may belong in the QX520L table too; nothing compares the two tables, each is
// held only to its own record.
static_assert(rows_follow_record<QX520I_modulator_variables>(qx520I_modulator));

// Also the same rows as for the QX520L, eighteen of them. The value types come from namespace qx
// for both, so a change to one of those types, to a scale or a word, alters the event text of both
// models.
constexpr parameter_row qx520I_demodulator[] = {
    KRX_PARAMETER(QX520I_demodulator_variables, rxFrequency, write_number<qx::frequency_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxDataRate, write_number<qx::data_rate_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxDemodType, write_enumeration<qx::mod_type_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxFECType, write_enumeration<qx::fec_type_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxFECCodeRate, write_enumeration<qx::fec_code_rate_traits>,
                  4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxSpecInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxDescrambler, write_enumeration<qx::scrambler_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxRSDecoding, write_enumeration<qx::rs_encoding_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxDataInv, write_boolean<qx::inversion_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxAcqSweepRange, write_number<qx::frequency_khz_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxEbnoAlarmPoint, write_number<qx::ebn0_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxInterfaceType, write_enumeration<qx::interface_type_traits>,
                  4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxFramingMode, write_enumeration<qx::framing_mode_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxClockSource, write_enumeration<qx::rx_clock_source_traits>,
                  4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxBufferSize, write_number<qx::buffer_size_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxTernaryCode, write_enumeration<qx::ternary_code_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, idrRxESCType, write_enumeration<qx::idr_esc_type_traits>, 4),
    KRX_PARAMETER(QX520I_demodulator_variables, rxTerrestrialAlarmEnable,
                  write_boolean<qx::enable_flag_traits>, 4),
};
static_assert(rows_follow_record<QX520I_demodulator_variables>(qx520I_demodulator));

// Thirty-seven rows, with the value types of namespace rt3180. Date comes before time here, the
// reverse of the QX520 units, and both are eight characters wide, so only the offsets tell them
// apart. The three power levels count tenths of a dBm with a positive scale: raw -105 is -10.5dBm,
// where the QX520 family sends 105.
constexpr parameter_row rt3180_unit[] = {
    KRX_PARAMETER(RT3180_unit_variables, firmwareNextReboot, write_enumeration<rt3180::fw_image_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, unitRTCDate, write_text<8>, 8),
    KRX_PARAMETER(RT3180_unit_variables, unitRTCTime, write_text<8>, 8),
    KRX_PARAMETER(RT3180_unit_variables, unitCircuitID, write_text<24>, 24),
    KRX_PARAMETER(RT3180_unit_variables, modemMode, write_enumeration<rt3180::modem_mode_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, modemRFBand, write_enumeration<rt3180::modem_band_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, dataInterface, write_enumeration<rt3180::data_interface_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, referenceClockValue,
                  write_enumeration<rt3180::modem_reference_clock_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, maskEbNoAlarm, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, rxT1Framing, write_enumeration<rt3180::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, rxE1Framing, write_enumeration<rt3180::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, rxT2Framing, write_enumeration<rt3180::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, rxE2Framing, write_enumeration<rt3180::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, extBufClockRef, write_enumeration<rt3180::external_clk_ref_traits>,
                  4),
    KRX_PARAMETER(RT3180_unit_variables, txTernaryCode, write_enumeration<rt3180::ternary_code_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, rxTernaryCode, write_enumeration<rt3180::ternary_code_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcLocalEnable, write_boolean<rt3180::enable_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcNominalPowerLevel, write_number<rt3180::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcMaximumPowerLevel, write_number<rt3180::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcMinimumPowerLevel, write_number<rt3180::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcEbNoTargetSetPoint, write_number<rt3180::ebn0_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcMaxTrackingRate, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcLocalCarrierLossAction, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcRemoteCarrierLossAction, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcRemoteEnable, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcRemoteModemPatternSubst,
                  write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, aupcRemoteModemIOLoopback, write_boolean<rt3180::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180_unit_variables, utilReCenterBuffer, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, testCarrierMode, write_enumeration<rt3180::test_carrier_mode_traits>,
                  4),
    KRX_PARAMETER(RT3180_unit_variables, testLoopbackMode,
                  write_enumeration<rt3180::test_loopback_mode_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, saveConfiguration, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, loadConfiguration, write_integer, 4),
    KRX_PARAMETER(RT3180_unit_variables, bertTxState, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, bertRxState, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, bertReset, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, bertPattern, write_enumeration<rt3180::bert_pattern_traits>, 4),
    KRX_PARAMETER(RT3180_unit_variables, bertInsertTxError, write_boolean<rt3180::on_off_flag_traits>, 4),
};
static_assert(rows_follow_record<RT3180_unit_variables>(rt3180_unit));

// Twenty rows. txRSEncoding is an on/off flag on this model, while the QX520 tables show it from
// an enumeration, and the FEC type precedes the modulation type here. The frequency counts single
// Hz, so 70MHz is raw 70000000, where the QX520 family sends 700000.
constexpr parameter_row rt3180_modulator[] = {
    KRX_PARAMETER(RT3180_modulator_variables, txOverheadType, write_enumeration<rt3180::overhead_type_traits>,
                  4),
    KRX_PARAMETER(RT3180_modulator_variables, txRSEncoding, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txRSCodeWord, write_enumeration<rt3180::rs_code_word_traits>,
                  4),
    KRX_PARAMETER(RT3180_modulator_variables, txRSInterleaverDepth,
                  write_enumeration<rt3180::rs_interleave_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txSpectrumInvert, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txDiffEncoding, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txClockSource,
                  write_enumeration<rt3180::tx_clock_source_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txSCTReference, write_enumeration<rt3180::sct_clock_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txClockInvert, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txDataInvert, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txDataFault, write_enumeration<rt3180::data_fault_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txBPSKDataOrdering, write_boolean<rt3180::inversion_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txFrequency, write_number<rt3180::frequency_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txFECType, write_enumeration<rt3180::fec_type_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txModType, write_enumeration<rt3180::mod_type_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txFECCodeRate, write_enumeration<rt3180::fec_code_rate_traits>,
                  4),
    KRX_PARAMETER(RT3180_modulator_variables, txDataRate, write_number<rt3180::data_rate_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txScrambler, write_enumeration<rt3180::scrambler_state_traits>,
                  4),
    KRX_PARAMETER(RT3180_modulator_variables, txPowerLevel, write_number<rt3180::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180_modulator_variables, txCarrierState, write_enumeration<rt3180::carrier_state_traits>,
                  4),
};
// Two neighbouring flags such as txClockInvert and txDataInvert have the same width and the same
// writer; swapped, each would show its value under the other's id, and only the offset comparison
// refuses that.
static_assert(rows_follow_record<RT3180_modulator_variables>(rt3180_modulator));

// Twenty-two rows. rxModeFraming is shown with the words of overhead_type_traits, the type the
// modulator uses for txOverheadType. rxBufferSize is a bare number here, so raw 2048 shows as 2048
// where the QX520 tables show 2KB; rxDemodAcqSweepWidth and rxReacqTime carry no unit either.
constexpr parameter_row rt3180_demodulator[] = {
    KRX_PARAMETER(RT3180_demodulator_variables, rxModeFraming,
                  write_enumeration<rt3180::overhead_type_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxRSDecoding, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxRSCodeWord, write_enumeration<rt3180::rs_code_word_traits>,
                  4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxRSInterleaverDepth,
                  write_enumeration<rt3180::rs_interleave_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxSpectrumInvert, write_boolean<rt3180::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDiffEncoding, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxClockInvert, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDataInvert, write_boolean<rt3180::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDataFault, write_enumeration<rt3180::data_fault_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxBPSKDataOrdering, write_boolean<rt3180::inversion_traits>,
                  4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDemodAcqSweepWidth, write_integer, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxReacqTime, write_integer, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxClockSource,
                  write_enumeration<rt3180::rx_clock_source_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxBufferProgMode,
                  write_enumeration<rt3180::buffer_mode_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxBufferSize, write_integer, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxEbNoAlarmPoint, write_number<rt3180::ebn0_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxFrequency, write_number<rt3180::frequency_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxFECType, write_enumeration<rt3180::fec_type_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDemodType, write_enumeration<rt3180::mod_type_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxFECCodeRate,
                  write_enumeration<rt3180::fec_code_rate_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDataRate, write_number<rt3180::data_rate_traits>, 4),
    KRX_PARAMETER(RT3180_demodulator_variables, rxDescrambler,
                  write_enumeration<rt3180::scrambler_state_traits>, 4),
};
// The alarm point uses rt3180::ebn0_traits, for which number_types.h declares no special word: raw
// 999 is 99.9dB here, not N/A as in the QX520 tables.
static_assert(rows_follow_record<RT3180_demodulator_variables>(rt3180_demodulator));

// Forty-three rows: the thirty-seven of the RT3180 and six more. Five aupcAsync rows follow
// aupcRemoteModemIOLoopback, and redundancySwitchState stands between loadConfiguration and
// bertTxState. aupcAsyncType takes its words from rs_code_range_traits; the transmit and receive
// baud rates share one table, and so do the two formats.
constexpr parameter_row rt3180A_unit[] = {
    KRX_PARAMETER(RT3180A_unit_variables, firmwareNextReboot, write_enumeration<rt3180A::fw_image_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, unitRTCDate, write_text<8>, 8),
    KRX_PARAMETER(RT3180A_unit_variables, unitRTCTime, write_text<8>, 8),
    KRX_PARAMETER(RT3180A_unit_variables, unitCircuitID, write_text<24>, 24),
    KRX_PARAMETER(RT3180A_unit_variables, modemMode, write_enumeration<rt3180A::modem_mode_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, modemRFBand, write_enumeration<rt3180A::modem_band_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, dataInterface, write_enumeration<rt3180A::data_interface_traits>,
                  4),
    KRX_PARAMETER(RT3180A_unit_variables, referenceClockValue,
                  write_enumeration<rt3180A::modem_reference_clock_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, maskEbNoAlarm, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, rxT1Framing, write_enumeration<rt3180A::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, rxE1Framing, write_enumeration<rt3180A::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, rxT2Framing, write_enumeration<rt3180A::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, rxE2Framing, write_enumeration<rt3180A::g703_framing_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, extBufClockRef, write_enumeration<rt3180A::external_clk_ref_traits>,
                  4),
    KRX_PARAMETER(RT3180A_unit_variables, txTernaryCode, write_enumeration<rt3180A::ternary_code_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, rxTernaryCode, write_enumeration<rt3180A::ternary_code_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcLocalEnable, write_boolean<rt3180A::enable_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcNominalPowerLevel, write_number<rt3180A::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcMaximumPowerLevel, write_number<rt3180A::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcMinimumPowerLevel, write_number<rt3180A::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcEbNoTargetSetPoint, write_number<rt3180A::ebn0_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcMaxTrackingRate, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcLocalCarrierLossAction, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcRemoteCarrierLossAction, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcRemoteEnable, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcRemoteModemPatternSubst,
                  write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcRemoteModemIOLoopback,
                  write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcAsyncType, write_enumeration<rt3180A::rs_code_range_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcAsyncTxBaudRate, write_enumeration<rt3180A::baud_rate_traits>,
                  4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcAsyncTxFormat, write_enumeration<rt3180A::format_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcAsyncRxBaudRate, write_enumeration<rt3180A::baud_rate_traits>,
                  4),
    KRX_PARAMETER(RT3180A_unit_variables, aupcAsyncRxFormat, write_enumeration<rt3180A::format_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, utilReCenterBuffer, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, testCarrierMode,
                  write_enumeration<rt3180A::test_carrier_mode_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, testLoopbackMode,
                  write_enumeration<rt3180A::test_loopback_mode_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, saveConfiguration, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, loadConfiguration, write_integer, 4),
    KRX_PARAMETER(RT3180A_unit_variables, redundancySwitchState,
                  write_boolean<rt3180A::redundancy_switch_state_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, bertTxState, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, bertRxState, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, bertReset, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, bertPattern, write_enumeration<rt3180A::bert_pattern_traits>, 4),
    KRX_PARAMETER(RT3180A_unit_variables, bertInsertTxError, write_boolean<rt3180A::on_off_flag_traits>, 4),
};
// The six extra flags are sent even when their fields did not change, so reading this model's
// event with the RT3180 table would lose step at the twenty-eighth entry, aupcAsyncType, where
// that table has utilReCenterBuffer.
static_assert(rows_follow_record<RT3180A_unit_variables>(rt3180A_unit));

// The RT3180's twenty rows with the types of namespace rt3180A. Those are distinct C++ types, but
// a row left with an rt3180 type still compiles and would show that model's words, so the
// namespace in each row has to match the table's record.
constexpr parameter_row rt3180A_modulator[] = {
    KRX_PARAMETER(RT3180A_modulator_variables, txOverheadType,
                  write_enumeration<rt3180A::overhead_type_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txRSEncoding, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txRSCodeWord, write_enumeration<rt3180A::rs_code_word_traits>,
                  4),
    KRX_PARAMETER(RT3180A_modulator_variables, txRSInterleaverDepth,
                  write_enumeration<rt3180A::rs_interleave_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txSpectrumInvert, write_boolean<rt3180A::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180A_modulator_variables, txDiffEncoding, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txClockSource,
                  write_enumeration<rt3180A::tx_clock_source_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txSCTReference, write_enumeration<rt3180A::sct_clock_traits>,
                  4),
    KRX_PARAMETER(RT3180A_modulator_variables, txClockInvert, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txDataInvert, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txDataFault, write_enumeration<rt3180A::data_fault_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txBPSKDataOrdering, write_boolean<rt3180A::inversion_traits>,
                  4),
    KRX_PARAMETER(RT3180A_modulator_variables, txFrequency, write_number<rt3180A::frequency_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txFECType, write_enumeration<rt3180A::fec_type_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txModType, write_enumeration<rt3180A::mod_type_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txFECCodeRate,
                  write_enumeration<rt3180A::fec_code_rate_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txDataRate, write_number<rt3180A::data_rate_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txScrambler,
                  write_enumeration<rt3180A::scrambler_state_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txPowerLevel, write_number<rt3180A::tx_power_traits>, 4),
    KRX_PARAMETER(RT3180A_modulator_variables, txCarrierState,
                  write_enumeration<rt3180A::carrier_state_traits>, 4),
};
// The unit is chosen for each value apart, so the old and the new value of one change can carry
// different units: a txFrequency going from raw 999000 to raw 1000000 is shown as 999KHz and 1MHz.
static_assert(rows_follow_record<RT3180A_modulator_variables>(rt3180A_modulator));

// The receive side follows the RT3180 row by row, twenty-two entries. rxDataInvert is shown with
// on/off words while rxBPSKDataOrdering uses inversion_traits, although the names suggest the
// opposite; the writer in the row, not the member's name, settles the wording.
constexpr parameter_row rt3180A_demodulator[] = {
    KRX_PARAMETER(RT3180A_demodulator_variables, rxModeFraming,
                  write_enumeration<rt3180A::overhead_type_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxRSDecoding, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxRSCodeWord,
                  write_enumeration<rt3180A::rs_code_word_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxRSInterleaverDepth,
                  write_enumeration<rt3180A::rs_interleave_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxSpectrumInvert, write_boolean<rt3180A::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDiffEncoding, write_boolean<rt3180A::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxClockInvert, write_boolean<rt3180A::on_off_flag_traits>,
                  4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDataInvert, write_boolean<rt3180A::on_off_flag_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDataFault, write_enumeration<rt3180A::data_fault_traits>,
                  4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxBPSKDataOrdering, write_boolean<rt3180A::inversion_traits>,
                  4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDemodAcqSweepWidth, write_integer, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxReacqTime, write_integer, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxClockSource,
                  write_enumeration<rt3180A::rx_clock_source_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxBufferProgMode,
                  write_enumeration<rt3180A::buffer_mode_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxBufferSize, write_integer, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxEbNoAlarmPoint, write_number<rt3180A::ebn0_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxFrequency, write_number<rt3180A::frequency_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxFECType, write_enumeration<rt3180A::fec_type_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDemodType, write_enumeration<rt3180A::mod_type_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxFECCodeRate,
                  write_enumeration<rt3180A::fec_code_rate_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDataRate, write_number<rt3180A::data_rate_traits>, 4),
    KRX_PARAMETER(RT3180A_demodulator_variables, rxDescrambler,
                  write_enumeration<rt3180A::scrambler_state_traits>, 4),
};
static_assert(rows_follow_record<RT3180A_demodulator_variables>(rt3180A_demodulator));

// The unit's write walk starts at its circuit id: the modem's fast code has no field in the record.
constexpr parameter_row qx530_unit[] = {
    KRX_PARAMETER(QX530_unit_variables, circuitId, write_text<24>, 24),
    KRX_PARAMETER(QX530_unit_variables, realTimeClock, write_text<14>, 14),
    KRX_PARAMETER(QX530_unit_variables, referenceClockSrc, write_enumeration<qx530::reference_clock_traits>,
                  4),
    KRX_PARAMETER(QX530_unit_variables, referenceAdjust, write_integer, 4),
    KRX_PARAMETER(QX530_unit_variables, qx530SystemTestMode, write_enumeration<qx530::test_mode_traits>, 4),
    KRX_PARAMETER(QX530_unit_variables, unitIPAddress, write_address, 4),
    KRX_PARAMETER(QX530_unit_variables, unitIPSubnet, write_integer, 4),
    KRX_PARAMETER(QX530_unit_variables, unitIPGateway, write_address, 4),
    KRX_PARAMETER(QX530_unit_variables, trapDestination1, write_address, 4),
    KRX_PARAMETER(QX530_unit_variables, trapDestination2, write_address, 4),
    KRX_PARAMETER(QX530_unit_variables, trapCommunity, write_text<30>, 30),
    KRX_PARAMETER(QX530_unit_variables, trapVersion, write_enumeration<qx530::snmp_version_traits>, 4),
    KRX_PARAMETER(QX530_unit_variables, configurationLoad, write_integer, 4),
    KRX_PARAMETER(QX530_unit_variables, configurationSave, write_integer, 4),
    KRX_PARAMETER(QX530_unit_variables, config1_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config2_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config3_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config4_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config5_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config6_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config7_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config8_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config9_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, config10_Name, write_text<20>, 20),
    KRX_PARAMETER(QX530_unit_variables, nextBootImage, write_enumeration<qx530::fw_image_traits>, 4),
    KRX_PARAMETER(QX530_unit_variables, clearSystemLog, write_enumeration<qx530::sys_log_clear_traits>, 4),
    KRX_PARAMETER(QX530_unit_variables, gigEIpAddress, write_address, 4),
    KRX_PARAMETER(QX530_unit_variables, gigEIpSubnet, write_integer, 4),
};
// Twenty-eight rows. The addresses go through write_address and show as dotted quads, but
// unitIPSubnet and gigEIpSubnet go through write_integer and show as bare numbers. The ten
// configuration names are twenty bytes each, so when all ten change they take 10 flag bytes and
// 400 value bytes.
static_assert(rows_follow_record<QX530_unit_variables>(qx530_unit));

// Ten rows. The scrambler is an enable flag on this model, whereas the QX520, RT3180 and QX410
// tables show it from an enumeration. gigETxEnabled is the other way round: despite its name it is
// looked up in a table, intf_enable_traits. gigETxDataRate is in bits per second, shown in units
// that grow by 1000, so raw 1500000 is 1.5Mbps.
constexpr parameter_row qx530_modulator[] = {
    KRX_PARAMETER(QX530_modulator_variables, txModulation, write_enumeration<qx530::modulation_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txSpectrumInvert, write_boolean<qx530::inversion_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txAlphaRollOff, write_enumeration<qx530::alpha_rolloff_traits>,
                  4),
    KRX_PARAMETER(QX530_modulator_variables, txFrequency, write_number<qx530::frequency_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txScrambler, write_boolean<qx530::enable_flag_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txTransmitterMode,
                  write_enumeration<qx530::transmitter_mode_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txPowerLevel, write_number<qx530::tx_power_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, txImpedence, write_enumeration<qx530::impedence_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, gigETxEnabled, write_enumeration<qx530::intf_enable_traits>, 4),
    KRX_PARAMETER(QX530_modulator_variables, gigETxDataRate, write_number<qx530::data_rate_traits>, 4),
};
static_assert(rows_follow_record<QX530_modulator_variables>(qx530_modulator));

// Eleven rows. rxEbNoMask is an enumeration here and a boolean in the QX410 demodulators, and
// rxAcquisition is a bare number. rxEbNoThreshold counts tenths of a dB: raw 65 is 6.5dB.
constexpr parameter_row qx530_demodulator[] = {
    KRX_PARAMETER(QX530_demodulator_variables, rxModulation, write_enumeration<qx530::modulation_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxSpectrumInvert, write_boolean<qx530::inversion_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxAlphaRollOff, write_enumeration<qx530::alpha_rolloff_traits>,
                  4),
    KRX_PARAMETER(QX530_demodulator_variables, rxFrequency, write_number<qx530::frequency_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxScrambler, write_boolean<qx530::enable_flag_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxAcquisition, write_integer, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxEqualization, write_boolean<qx530::enable_flag_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxEbNoThreshold, write_number<qx530::ebn0_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, rxEbNoMask, write_enumeration<qx530::ebno_mask_traits>, 4),
    KRX_PARAMETER(QX530_demodulator_variables, gigERxEnabled, write_enumeration<qx530::intf_enable_traits>,
                  4),
    KRX_PARAMETER(QX530_demodulator_variables, gigERxDataRate, write_number<qx530::data_rate_traits>, 4),
};
static_assert(rows_follow_record<QX530_demodulator_variables>(qx530_demodulator));

// Seventeen rows, fifteen of them four bytes wide; the circuit id has 24 bytes and the trap
// community 30. As on the QX530, the subnet is a bare number between two dotted quads.
constexpr parameter_row qx410L_unit[] = {
    KRX_PARAMETER(QX410L_unit_variables, circuitId, write_text<24>, 24),
    KRX_PARAMETER(QX410L_unit_variables, extRefAlarmMask, write_boolean<qx410L::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410L_unit_variables, dataInterface, write_enumeration<qx410L::data_interface_traits>, 4),
    KRX_PARAMETER(QX410L_unit_variables, framingMode, write_enumeration<qx410L::framing_mode_traits>, 4),
    KRX_PARAMETER(QX410L_unit_variables, zendaMode, write_enumeration<qx410L::zenda_framing_mode_traits>, 4),
    KRX_PARAMETER(QX410L_unit_variables, zendaAdress, write_integer, 4),
    KRX_PARAMETER(QX410L_unit_variables, T1LineBuildOut, write_enumeration<qx410L::t1_line_traits>, 4),
    KRX_PARAMETER(QX410L_unit_variables, qx410LSystemTestMode, write_enumeration<qx410L::test_mode_traits>,
                  4),
    KRX_PARAMETER(QX410L_unit_variables, configurationLoad, write_integer, 4),
    KRX_PARAMETER(QX410L_unit_variables, configurationSave, write_integer, 4),
    KRX_PARAMETER(QX410L_unit_variables, unitIPAddress, write_address, 4),
    KRX_PARAMETER(QX410L_unit_variables, unitIPSubnet, write_integer, 4),
    KRX_PARAMETER(QX410L_unit_variables, unitIPGateway, write_address, 4),
    KRX_PARAMETER(QX410L_unit_variables, trapDestination1, write_address, 4),
    KRX_PARAMETER(QX410L_unit_variables, trapDestination2, write_address, 4),
    KRX_PARAMETER(QX410L_unit_variables, trapCommunity, write_text<30>, 30),
    KRX_PARAMETER(QX410L_unit_variables, trapVersion, write_enumeration<qx410L::snmp_version_traits>, 4),
};
// The id shown is the member's name letter for letter, so zendaAdress here and zendaAddress in the
// QX520 tables are two different ids to a reader of the XML. Renaming a record member renames the
// id in both renderings.
static_assert(rows_follow_record<QX410L_unit_variables>(qx410L_unit));

// Fifteen rows. txModType and txModulation are separate fields with separate tables,
// mod_type_traits and modulation_traits, so they must not be merged or exchanged. The three alarm
// rows at the end, G703BPV among them, share alarm_mask_traits. txPowerLevel has the positive
// scale: raw -200 is -20dBm.
constexpr parameter_row qx410L_modulator[] = {
    KRX_PARAMETER(QX410L_modulator_variables, txModType, write_enumeration<qx410L::mod_type_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txTransmitterMode,
                  write_enumeration<qx410L::transmitter_mode_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txFrequency, write_number<qx410L::frequency_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txSpectrumInvert, write_boolean<qx410L::inversion_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txPowerLevel, write_number<qx410L::tx_power_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txRts, write_enumeration<qx410L::rts_control_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txDataRate, write_number<qx410L::data_rate_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txModulation, write_enumeration<qx410L::modulation_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txFECType, write_enumeration<qx410L::fec_type_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txFECCodeRate, write_enumeration<qx410L::fec_code_rate_traits>,
                  4),
    KRX_PARAMETER(QX410L_modulator_variables, txScrambler, write_enumeration<qx410L::scrambler_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txCarrierState, write_enumeration<qx410L::carrier_state_traits>,
                  4),
    KRX_PARAMETER(QX410L_modulator_variables, txAisAlarmMask, write_boolean<qx410L::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, txFifoAlarmMask, write_boolean<qx410L::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410L_modulator_variables, G703BPV, write_boolean<qx410L::alarm_mask_traits>, 4),
};
// The frequency counts single Hz in a signed 32-bit integer, so the largest value that can be
// shown is 2147483647, a little over 2.1GHz; the QX520 family's unit of 100 Hz reaches a hundred
// times as far.
static_assert(rows_follow_record<QX410L_modulator_variables>(qx410L_modulator));

// Thirteen rows. The sweep width is the one row that borrows a type from namespace qx: it counts
// in KHz while rxFrequency counts in Hz, so raw 100 is 100KHz in the first and 100Hz in the
// second. With qx410L::frequency_traits there, the width would be shown a thousand times too
// small.
constexpr parameter_row qx410L_demodulator[] = {
    KRX_PARAMETER(QX410L_demodulator_variables, rxAgcAlarmMask, write_boolean<qx410L::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxEbNoMask, write_boolean<qx410L::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxFrequency, write_number<qx410L::frequency_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxSpectrumInvert, write_boolean<qx410L::inversion_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxDemodAcqSweepWidth, write_number<qx::frequency_khz_traits>,
                  4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxEbNoAlarmPoint, write_number<qx410L::ebn0_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxDataRate, write_number<qx410L::data_rate_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxModulation, write_enumeration<qx410L::modulation_traits>,
                  4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxModType, write_enumeration<qx410L::mod_type_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxFECType, write_enumeration<qx410L::fec_type_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxFECCodeRate,
                  write_enumeration<qx410L::fec_code_rate_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxScrambler, write_enumeration<qx410L::scrambler_traits>, 4),
    KRX_PARAMETER(QX410L_demodulator_variables, rxDataInvert, write_boolean<qx410L::inversion_traits>, 4),
};
// rxModulation stands before rxModType, while the modulator has txModType first. The order is the
// driver's, and the check refuses a table rearranged to make both sides alike.
static_assert(rows_follow_record<QX410L_demodulator_variables>(qx410L_demodulator));

// The QX410L's seventeen rows over this model's record. The test mode member carries the model in
// its name, qx410ISystemTestMode, so its id differs between the two models' events although both
// rows stand in eighth place.
constexpr parameter_row qx410I_unit[] = {
    KRX_PARAMETER(QX410I_unit_variables, circuitId, write_text<24>, 24),
    KRX_PARAMETER(QX410I_unit_variables, extRefAlarmMask, write_boolean<qx410I::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410I_unit_variables, dataInterface, write_enumeration<qx410I::data_interface_traits>, 4),
    KRX_PARAMETER(QX410I_unit_variables, framingMode, write_enumeration<qx410I::framing_mode_traits>, 4),
    KRX_PARAMETER(QX410I_unit_variables, zendaMode, write_enumeration<qx410I::zenda_framing_mode_traits>, 4),
    KRX_PARAMETER(QX410I_unit_variables, zendaAdress, write_integer, 4),
    KRX_PARAMETER(QX410I_unit_variables, T1LineBuildOut, write_enumeration<qx410I::t1_line_traits>, 4),
    KRX_PARAMETER(QX410I_unit_variables, qx410ISystemTestMode, write_enumeration<qx410I::test_mode_traits>,
                  4),
    KRX_PARAMETER(QX410I_unit_variables, configurationLoad, write_integer, 4),
    KRX_PARAMETER(QX410I_unit_variables, configurationSave, write_integer, 4),
    KRX_PARAMETER(QX410I_unit_variables, unitIPAddress, write_address, 4),
    KRX_PARAMETER(QX410I_unit_variables, unitIPSubnet, write_integer, 4),
    KRX_PARAMETER(QX410I_unit_variables, unitIPGateway, write_address, 4),
    KRX_PARAMETER(QX410I_unit_variables, trapDestination1, write_address, 4),
    KRX_PARAMETER(QX410I_unit_variables, trapDestination2, write_address, 4),
    KRX_PARAMETER(QX410I_unit_variables, trapCommunity, write_text<30>, 30),
    KRX_PARAMETER(QX410I_unit_variables, trapVersion, write_enumeration<qx410I::snmp_version_traits>, 4),
};
// The circuit id has 24 bytes here where the QX520 units have 40: widths belong to the model's
// record, and a row copied between families fails this check when its width was not adapted.
static_assert(rows_follow_record<QX410I_unit_variables>(qx410I_unit));

// The same fifteen fields in the same order as for the QX410L. With all of them changed the
// entries take 15 flag bytes and 120 value bytes.
constexpr parameter_row qx410I_modulator[] = {
    KRX_PARAMETER(QX410I_modulator_variables, txModType, write_enumeration<qx410I::mod_type_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txTransmitterMode,
                  write_enumeration<qx410I::transmitter_mode_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txFrequency, write_number<qx410I::frequency_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txSpectrumInvert, write_boolean<qx410I::inversion_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txPowerLevel, write_number<qx410I::tx_power_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txRts, write_enumeration<qx410I::rts_control_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txDataRate, write_number<qx410I::data_rate_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txModulation, write_enumeration<qx410I::modulation_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txFECType, write_enumeration<qx410I::fec_type_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txFECCodeRate, write_enumeration<qx410I::fec_code_rate_traits>,
                  4),
    KRX_PARAMETER(QX410I_modulator_variables, txScrambler, write_enumeration<qx410I::scrambler_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txCarrierState, write_enumeration<qx410I::carrier_state_traits>,
                  4),
    KRX_PARAMETER(QX410I_modulator_variables, txAisAlarmMask, write_boolean<qx410I::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, txFifoAlarmMask, write_boolean<qx410I::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410I_modulator_variables, G703BPV, write_boolean<qx410I::alarm_mask_traits>, 4),
};
static_assert(rows_follow_record<QX410I_modulator_variables>(qx410I_modulator));

// Thirteen rows, as for the QX410L; the sweep width again takes its type from namespace qx, so raw
// 2500 is 2.5MHz. rxDataInvert, the last row, has no counterpart in the QX410 modulator tables.
constexpr parameter_row qx410I_demodulator[] = {
    KRX_PARAMETER(QX410I_demodulator_variables, rxAgcAlarmMask, write_boolean<qx410I::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxEbNoMask, write_boolean<qx410I::alarm_mask_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxFrequency, write_number<qx410I::frequency_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxSpectrumInvert, write_boolean<qx410I::inversion_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxDemodAcqSweepWidth, write_number<qx::frequency_khz_traits>,
                  4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxEbNoAlarmPoint, write_number<qx410I::ebn0_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxDataRate, write_number<qx410I::data_rate_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxModulation, write_enumeration<qx410I::modulation_traits>,
                  4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxModType, write_enumeration<qx410I::mod_type_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxFECType, write_enumeration<qx410I::fec_type_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxFECCodeRate,
                  write_enumeration<qx410I::fec_code_rate_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxScrambler, write_enumeration<qx410I::scrambler_traits>, 4),
    KRX_PARAMETER(QX410I_demodulator_variables, rxDataInvert, write_boolean<qx410I::inversion_traits>, 4),
};
// The last of the checks. A new model needs its rows, a check like this one, and its spans in
// pair_rows below at the places pair_index gives; the check does not see whether a table was put
// into the wrong place there.
static_assert(rows_follow_record<QX410I_demodulator_variables>(qx410I_demodulator));

#undef KRX_PARAMETER

// The pairs in the order of events_detail::pair_index.
constexpr std::span<const parameter_row> pair_rows[23] = {
    qx520I_unit,  qx520I_modulator,  qx520I_demodulator,          // QX520I
    qx520L_unit,  qx520L_modulator,  qx520L_demodulator,  {}, {}, // QX520L
    rt3180_unit,  rt3180_modulator,  rt3180_demodulator,          // RT3180
    qx530_unit,   qx530_modulator,   qx530_demodulator,           // QX530
    rt3180A_unit, rt3180A_modulator, rt3180A_demodulator,         // RT3180A
    qx410L_unit,  qx410L_modulator,  qx410L_demodulator,          // QX410L
    qx410I_unit,  qx410I_modulator,  qx410I_demodulator,          // QX410I
};

// The widest value: the drop-and-insert record.
constexpr std::size_t value_max = 51;

// Calls visit(row, old, new) for each changed entry, in the pair's order.
template <class Visit>
void walk_changes(io::binary::input& in, Visit visit) {
    // Reading the key has to come first: it moves the stream to the first entry and decides the
    // table, and entries carry neither id nor width, so without the table they cannot be told
    // apart. A QX520L converter pair gives an empty span, and the loop then reads nothing.
    const std::span<const parameter_row> rows =
        pair_rows[events_detail::pair_index(events_detail::read_device_key(in))];
    // Sized for the widest row and reused for every entry. A row wider than value_max would
    // overrun both buffers, so a wider field has to raise that constant first. Bytes behind the
    // current width are left from earlier entries or were never set, so a writer may read no
    // further than its row's width.
    std::uint8_t old_value[value_max];
    std::uint8_t new_value[value_max];
    for (const parameter_row& row : rows) {
        std::uint8_t changed = 0;
        in >> changed;
        // An unchanged entry is the flag byte alone, with no values behind it; any nonzero flag
        // counts as changed.
        if (!changed)
            continue;
        // The old value comes first. Both are read before the visitor runs, so a visitor that
        // ignores one of them does not put the walk out of step. For txPowerLevel the eight bytes
        // 69 00 00 00 73 00 00 00 in hex are 105 and 115.
        in.read(old_value, row.width);
        in.read(new_value, row.width);
        // The two pointers lead into the local buffers, and the next changed entry overwrites
        // them, so a visitor has to use the values during the call and may not keep the pointers.
        visit(row, old_value, new_value);
    }
}

// A value as XML character data: formatted apart, then written escaped.
void put_xml_value(ui::event::xml_output& out, const parameter_row& row, const std::uint8_t* value) {
    // Room for the text of one value, which can be longer than its raw bytes because units and
    // words are added. A change that lengthens the drop-and-insert text has to be weighed against
    // these 256 characters.
    WCHAR buffer[256];
    io::text::output_stream<WCHAR> text(buffer, std::size(buffer));
    // The writer only knows a plain character stream. Given the XML output directly, its
    // characters would go the way the tags go, and a text field holding an ampersand or a
    // less-than sign would spoil the document.
    row.write(text, value);
    const std::u16string_view written = text.text();
    out.write_text(written.data(), written.size());
}

} // namespace

// Lets other code see a pair's rows without an event to read. Pair 8, for example, is the RT3180
// unit; pairs 6 and 7, the QX520L converters, give an empty span although they are valid.
std::span<const events_detail::parameter_row> events_detail::parameter_rows(unsigned pair) {
    // An index of 23 or more also gives an empty span, so a caller that loops over the rows needs
    // no check of its own, but cannot tell an unknown pair from one without fields.
    return pair < std::size(pair_rows) ? pair_rows[pair] : std::span<const parameter_row>();
}

// Puts the changes into one sentence. With txPowerLevel going from raw 105 to raw 115 on a QX520L
// it writes: Changed 'txPowerLevel' from -10.5dBm to -11.5dBm. Each change is written as soon as
// it is read and nothing is collected, so the order in the sentence is the order of the rows.
COLORREF render_parameters_text(io::binary::input& in, ui::event::text_output& out) {
    // Captured by reference and cleared only inside the visitor, so it speaks of the first changed
    // entry, not of the first row.
    bool first = true;
    walk_changes(in,
                 [&](const parameter_row& row, const std::uint8_t* old_value, const std::uint8_t* new_value) {
                     // The separator goes before an entry because the visitor cannot know whether
                     // another change follows: three changes give two separators.
                     if (!first)
                         out << ", ";
                     out << "Changed '" << row.id << "' from ";
                     // The value goes straight to the text output, without the side buffer the XML
                     // needs, since nothing is escaped here.
                     row.write(out, old_value);
                     out << " to ";
                     row.write(out, new_value);
                     first = false;
                 });
    // Written even when no flag was set, so an event without changes, which is the case for a
    // converter pair, gets a lone full stop.
    out << ".";
    return parameters_colour;
}

// The same walk as the text rendering, with one parameter element for each change and the old and
// the new value as its children. Elements stand one after another and need no separator, so there
// is no first-entry flag; without a change nothing is written.
void render_parameters_xml(io::binary::input& in, ui::event::xml_output& out) {
    walk_changes(in,
                 [&](const parameter_row& row, const std::uint8_t* old_value, const std::uint8_t* new_value) {
                     // The id goes in unescaped: it is a member name turned into a string by
                     // KRX_PARAMETER, and such an identifier holds no quote, ampersand or angle
                     // bracket.
                     out << "<parameter id=\"" << row.id << "\">\n\t<old>";
                     put_xml_value(out, row, old_value);
                     out << "</old>\n\t<new>";
                     put_xml_value(out, row, new_value);
                     out << "</new>\n</parameter>\n";
                 });
}

} // namespace qx520l_ui
