// The device status records of the modulators and demodulators of the QX410 and QX40X units: six record
// types over three layouts and their L-band additions (the BUC of the QX410L modulator, the LNB of the
// L-band and QX40X demodulators). Each record is one byte longer than its sections. Every field carries its
// name, kind and code meanings; the QX410L demodulator names status bits 6 and 7 the other way round from the
// QX410I one, so a reader takes the layout from the device address alone.
#pragma once

#include <xolm/core/record_layout.h>

#include <cstdint>

namespace tarnwick::parameters {

namespace device_layout {

// Code meanings.
inline constexpr code_meaning ok_alarmed_codes[] = {{0, "OK"}, {1, "alarmed"}};
inline constexpr code_meaning disabled_enabled_codes[] = {{0, "disabled"}, {1, "enabled"}};
inline constexpr code_meaning unmasked_masked_codes[] = {{0, "unmasked"}, {1, "masked"}};
inline constexpr code_meaning normal_inverted_codes[] = {{0, "normal"}, {1, "inverted"}};
inline constexpr code_meaning tx_enable_codes[] = {{0, "disabled"}, {1, "enabled"}, {2, "RTI"}};
inline constexpr code_meaning max_power_action_codes[] = {{0, "none"}, {1, "transmit alarm"}};
inline constexpr code_meaning unlock_action_codes[] = {{0, "nominal power"}, {1, "maximum power"}};
inline constexpr code_meaning rts_mode_codes[] = {{0, "RTS/CTS loop with no action"},
                                                  {1, "RTS/CTS loop with RTS switching the transmitter"},
                                                  {2, "RTS ignored and CTS asserted"}};
inline constexpr code_meaning modulation_codes[] = {{0, "BPSK"}, {1, "QPSK"},   {2, "OQPSK"},
                                                    {3, "8PSK"}, {4, "16-QAM"}, {5, "8-QAM"}};
inline constexpr code_meaning fec_type_codes[] = {{0, "none"},
                                                  {1, "Viterbi"},
                                                  {2, "Viterbi and Reed-Solomon"},
                                                  {3, "sequential"},
                                                  {4, "sequential and Reed-Solomon"},
                                                  {5, "TCM and Reed-Solomon"},
                                                  {6, "Turbo"}};
inline constexpr code_meaning fec_rate_codes[] = {{0, "5/16"}, {1, "21/44"}, {2, "1/2"},  {3, "2/3"},
                                                  {4, "3/4"},  {5, "7/8"},   {6, "0.95"}, {7, "1/1"}};
inline constexpr code_meaning scrambler_codes[] = {
    {0, "off"}, {1, "on with the default type"}, {2, "on with the IESS-315 type (Turbo only)"}};
inline constexpr code_meaning tx_clock_source_codes[] = {
    {0, "internal"}, {1, "transmit terrestrial"}, {2, "loop timed"}};
inline constexpr code_meaning lock_state_codes[] = {{0, "unlocked"}, {1, "locked"}};
inline constexpr code_meaning rx_clock_source_codes[] = {{0, "off (receive satellite clocking)"}, {1, "on"}};
inline constexpr code_meaning buffer_size_codes[] = {
    {16, "128 bits"},  {17, "256 bits"},  {18, "512 bits"},   {10, "1024 bits"}, {11, "2048 bits"},
    {12, "4096 bits"}, {13, "8192 bits"}, {14, "16384 bits"}, {15, "32768 bits"}};
inline constexpr code_meaning buffer_centring_codes[] = {{0, "normal"}, {1, "re-centre"}};
inline constexpr code_meaning lnb_supply_codes[] = {
    {0, "off"}, {1, "13 V DC"}, {2, "18 V DC"}, {3, "23 V DC"}};

inline constexpr field_layout modulator_status[] = {
    {0, 1, 1, "TxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "CarrState", field_kind::code, disabled_enabled_codes},
    {2, 3, 1, "RemoteEbNo", field_kind::unsigned_integer},
    {3, 4, 1, "TxPwrLvlInc", field_kind::unsigned_integer},
    {4, 5, 1, "BucStatus", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout modulator_alarms[] = {
    {0, 2, 1, "TxNoClk", field_kind::code, ok_alarmed_codes},
    {1, 3, 1, "TxFIFO", field_kind::code, ok_alarmed_codes},
    {2, 4, 1, "TxAIS", field_kind::code, ok_alarmed_codes},
    {3, 5, 1, "TxAUPCul", field_kind::code, ok_alarmed_codes},
    {4, 6, 1, "XRefLoss", field_kind::code, ok_alarmed_codes},
    {5, 7, 1, "G703voil", field_kind::code, ok_alarmed_codes},
    {6, 8, 1, "BucCurr", field_kind::code, ok_alarmed_codes},
    {7, 9, 1, "BucVoltageAlarm", field_kind::code, ok_alarmed_codes},
    {8, 10, 1, "BucCksum", field_kind::code, ok_alarmed_codes},
    {9, 11, 1, "BucPLL", field_kind::code, ok_alarmed_codes},
    {10, 12, 1, "BucTempAlm", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout modulator_alarm[] = {
    {0, 1, 1, "TxAISmsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "TxFIFOmsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "TxG703msk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "BUCmsk", field_kind::code, unmasked_masked_codes},
};
inline constexpr field_layout modulator_radio[] = {
    {0, 2, 1, "TxEnable", field_kind::code, tx_enable_codes},
    {1, 3, 8, "TxFrequency", field_kind::unsigned_integer},
    {2, 11, 1, "TxSpcInv", field_kind::code, normal_inverted_codes},
    {3, 12, 2, "TxPowerLevel", field_kind::signed_integer},
    {4, 14, 1, "AUPCEn", field_kind::code, disabled_enabled_codes},
    {5, 15, 1, "MaxPwrAct", field_kind::code, max_power_action_codes},
    {6, 16, 1, "UnlckAct", field_kind::code, unlock_action_codes},
    {7, 17, 1, "AupcTargetEbNo", field_kind::signed_integer},
    {8, 18, 1, "AupcMaxPLI", field_kind::unsigned_integer},
    {9, 19, 1, "TxRTSmode", field_kind::code, rts_mode_codes},
};
inline constexpr field_layout modulator_data[] = {
    {0, 1, 4, "TxDatarate", field_kind::unsigned_integer},
    {1, 5, 1, "TxModulation", field_kind::code, modulation_codes},
    {2, 6, 1, "TxFecType", field_kind::code, fec_type_codes},
    {3, 7, 1, "TxFecRate", field_kind::code, fec_rate_codes},
    {4, 8, 1, "TxScram", field_kind::code, scrambler_codes},
    {5, 9, 1, "TxClkSrc", field_kind::code, tx_clock_source_codes},
    {6, 10, 1, "TxDataInvert", field_kind::code, normal_inverted_codes},
};
inline constexpr field_layout buc[] = {
    {0, 2, 2, "BucAddress", field_kind::unsigned_integer},
    {1, 4, 2, "BucCarrierDelay", field_kind::unsigned_integer},
    {2, 6, 2, "BucCurrentLimitHigh", field_kind::unsigned_integer},
    {3, 8, 2, "BucCurrentLimitLow", field_kind::unsigned_integer},
    {4, 10, 2, "BucLOFrequency", field_kind::signed_integer},
    {5, 12, 1, "BucDCpower", field_kind::code, disabled_enabled_codes},
    {6, 13, 1, "BucOutputEnable", field_kind::code, disabled_enabled_codes},
    {7, 14, 1, "BucRefEnable", field_kind::code, disabled_enabled_codes},
    {8, 15, 1, "BucFSK", field_kind::code, disabled_enabled_codes},
    {9, 16, 1, "BucPwrLeveling", field_kind::code, disabled_enabled_codes},
    {10, 17, 1, "BucOutputPower", field_kind::unsigned_integer},
    {11, 18, 1, "BucTemp", field_kind::signed_integer},
    {12, 19, 2, "BucCurrent", field_kind::unsigned_integer},
    {13, 21, 2, "BucVoltage", field_kind::unsigned_integer},
    {14, 23, 4, "BucSoftwareVersion", field_kind::text},
};
inline constexpr field_layout qx410i_demodulator_status[] = {
    {0, 1, 1, "RxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "DemLck", field_kind::code, lock_state_codes},
    {2, 3, 1, "RxEbNo", field_kind::unsigned_integer},
    {3, 4, 2, "EstBER", field_kind::unsigned_integer},
    {4, 6, 4, "RxFreqOffset", field_kind::signed_integer},
    {5, 10, 1, "BufFillState", field_kind::unsigned_integer},
    {6, 11, 1, "LnbStatus", field_kind::code, ok_alarmed_codes},
    {7, 12, 1, "RxSignalLevel", field_kind::signed_integer},
};
inline constexpr field_layout qx410l_demodulator_status[] = {
    {0, 1, 1, "RxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "DemLck", field_kind::code, lock_state_codes},
    {2, 3, 1, "RxEbNo", field_kind::unsigned_integer},
    {3, 4, 2, "EstBER", field_kind::unsigned_integer},
    {4, 6, 4, "RxFreqOffset", field_kind::signed_integer},
    {5, 10, 1, "BufFillState", field_kind::unsigned_integer},
    {6, 11, 1, "RxSignalLevel", field_kind::signed_integer},
    {7, 12, 1, "LnbStatus", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout qx410_demodulator_alarms[] = {
    {0, 2, 1, "AGC", field_kind::code, ok_alarmed_codes},
    {1, 3, 1, "RSFrmSync", field_kind::code, ok_alarmed_codes},
    {2, 4, 1, "BufUnder", field_kind::code, ok_alarmed_codes},
    {3, 5, 1, "BufOver", field_kind::code, ok_alarmed_codes},
    {4, 6, 1, "RxAIS", field_kind::code, ok_alarmed_codes},
    {5, 7, 1, "EbNoAlm", field_kind::code, ok_alarmed_codes},
    {6, 8, 1, "ZendaFrmSync", field_kind::code, ok_alarmed_codes},
    {7, 9, 1, "DemodLock", field_kind::code, ok_alarmed_codes},
    {8, 10, 1, "LnbCurrent", field_kind::code, ok_alarmed_codes},
    {9, 11, 1, "LnbVoltage", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout qx410_demodulator_alarm[] = {
    {0, 1, 1, "AgcMsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "EbMsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "RxAISMsk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "BufMsk", field_kind::code, unmasked_masked_codes},
    {4, 5, 1, "LnbMsk", field_kind::code, unmasked_masked_codes},
    {5, 6, 1, "DmdMsk", field_kind::code, unmasked_masked_codes},
};
inline constexpr field_layout qx410_demodulator_radio[] = {
    {0, 1, 8, "RxFrequency", field_kind::unsigned_integer},
    {1, 9, 1, "RxSpcInv", field_kind::code, normal_inverted_codes},
    {2, 10, 4, "RxSweepRange", field_kind::unsigned_integer},
    {3, 14, 1, "RxEbNoAlarm", field_kind::unsigned_integer},
};
inline constexpr field_layout qx410_demodulator_data[] = {
    {0, 2, 4, "RxDatarate", field_kind::unsigned_integer},
    {1, 6, 1, "RxModulation", field_kind::code, modulation_codes},
    {2, 7, 1, "RxFecType", field_kind::code, fec_type_codes},
    {3, 8, 1, "RxFecRate", field_kind::code, fec_rate_codes},
    {4, 9, 1, "RxScram", field_kind::code, scrambler_codes},
    {5, 10, 1, "RxClkSrc", field_kind::code, rx_clock_source_codes},
    {6, 11, 1, "RxBufferSize", field_kind::code, buffer_size_codes},
    {7, 12, 1, "RxCenterBuf", field_kind::code, buffer_centring_codes},
    {8, 13, 1, "RxDataInvert", field_kind::code, normal_inverted_codes},
};
inline constexpr field_layout lnb[] = {
    {0, 1, 1, "LnbPowerControl", field_kind::code, lnb_supply_codes},
    {1, 2, 1, "LnbRefEnable", field_kind::code, disabled_enabled_codes},
    {2, 3, 2, "LnbCurrentLimitHigh", field_kind::unsigned_integer},
    {3, 5, 2, "LnbCurrentLimitLow", field_kind::unsigned_integer},
    {4, 7, 2, "LnbFreqLO", field_kind::signed_integer},
};
inline constexpr field_layout qx40x_demodulator_status[] = {
    {0, 1, 1, "RxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "DemLck", field_kind::code, lock_state_codes},
    {2, 3, 1, "RxEbNo", field_kind::unsigned_integer},
    {3, 4, 2, "EstBER", field_kind::unsigned_integer},
    {4, 6, 4, "RxFreqOffset", field_kind::signed_integer},
    {5, 10, 1, "BufFillState", field_kind::unsigned_integer},
    {6, 11, 1, "LnbStatus", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout qx40x_demodulator_alarms[] = {
    {0, 1, 1, "AGC", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "BufUnder", field_kind::code, ok_alarmed_codes},
    {2, 3, 1, "BufOver", field_kind::code, ok_alarmed_codes},
    {3, 4, 1, "EbNoAlm", field_kind::code, ok_alarmed_codes},
    {4, 5, 1, "DemodLock", field_kind::code, ok_alarmed_codes},
    {5, 6, 1, "LnbCurrent", field_kind::code, ok_alarmed_codes},
    {6, 7, 1, "LnbVoltage", field_kind::code, ok_alarmed_codes},
};
inline constexpr field_layout qx40x_demodulator_alarm[] = {
    {0, 1, 1, "AgcMsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "EbMsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "LnbMsk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "DmdMsk", field_kind::code, unmasked_masked_codes},
};
inline constexpr field_layout qx40x_demodulator_radio[] = {
    {0, 1, 8, "RxFrequency", field_kind::unsigned_integer},
    {1, 9, 1, "RxSpcInv", field_kind::code, normal_inverted_codes},
    {2, 10, 4, "RxSweepRange", field_kind::unsigned_integer},
    {3, 14, 1, "RxEbNoAlarm", field_kind::unsigned_integer},
    {4, 15, 1, "RxSignalLevel", field_kind::signed_integer},
};
inline constexpr field_layout qx40x_demodulator_data[] = {
    {0, 1, 4, "RxDatarate", field_kind::unsigned_integer},
    {1, 5, 1, "RxModulation", field_kind::code, modulation_codes},
    {2, 6, 1, "RxFecType", field_kind::code, fec_type_codes},
    {3, 7, 1, "RxFecRate", field_kind::code, fec_rate_codes},
    {4, 8, 1, "RxScram", field_kind::code, scrambler_codes},
    {5, 9, 1, "RxDataInvert", field_kind::code, normal_inverted_codes},
};

inline constexpr section_layout qx410_modulator_sections[] = {
    {u"::status", 0, 6, 1, modulator_status}, {u"::alarms", 6, 13, 2, modulator_alarms},
    {u"::alarm", 19, 5, 1, modulator_alarm},  {u"::radio", 24, 20, 2, modulator_radio},
    {u"::data", 44, 11, 1, modulator_data},   {u"::buc", 55, 27, 2, buc},
};
inline constexpr section_layout qx410i_demodulator_sections[] = {
    {u"::status", 0, 13, 1, qx410i_demodulator_status}, {u"::alarms", 13, 12, 2, qx410_demodulator_alarms},
    {u"::alarm", 25, 7, 1, qx410_demodulator_alarm},    {u"::radio", 32, 15, 1, qx410_demodulator_radio},
    {u"::data", 47, 14, 2, qx410_demodulator_data},
};
// The same bytes; only the names of status bits 6 and 7 are swapped.
inline constexpr section_layout qx410l_demodulator_sections[] = {
    {u"::status", 0, 13, 1, qx410l_demodulator_status}, {u"::alarms", 13, 12, 2, qx410_demodulator_alarms},
    {u"::alarm", 25, 7, 1, qx410_demodulator_alarm},    {u"::radio", 32, 15, 1, qx410_demodulator_radio},
    {u"::data", 47, 14, 2, qx410_demodulator_data},     {u"::lnb", 61, 9, 1, lnb},
};
inline constexpr section_layout qx40x_demodulator_sections[] = {
    {u"::status", 0, 12, 1, qx40x_demodulator_status}, {u"::alarms", 12, 8, 1, qx40x_demodulator_alarms},
    {u"::alarm", 20, 5, 1, qx40x_demodulator_alarm},   {u"::radio", 25, 16, 1, qx40x_demodulator_radio},
    {u"::data", 41, 10, 1, qx40x_demodulator_data},    {u"::lnb", 51, 9, 1, lnb},
};

// The 70 MHz QX410 devices have the first five sections only.
inline constexpr record_layout qx410i_modulator{56, std::span(qx410_modulator_sections).first(5)};
inline constexpr record_layout qx410l_modulator{83, qx410_modulator_sections};
inline constexpr record_layout qx410i_demodulator{62, qx410i_demodulator_sections};
inline constexpr record_layout qx410l_demodulator{71, qx410l_demodulator_sections};
inline constexpr record_layout qx40x_demodulator{61, qx40x_demodulator_sections};
static_assert(layout_is_sound(qx410i_modulator, 1) && layout_is_sound(qx410l_modulator, 1));
static_assert(layout_is_sound(qx410i_demodulator, 1) && layout_is_sound(qx410l_demodulator, 1));
static_assert(layout_is_sound(qx40x_demodulator, 1));

} // namespace device_layout

// Section indexes of the device layouts, for field_id.
namespace device_section {
enum : std::uint8_t { status, alarms, alarm, radio, data, buc, lnb = buc };
}

// The fields the rest of the server uses by meaning.
namespace modulator_field {
inline constexpr field_id enable{device_section::radio, 0};
inline constexpr field_id frequency{device_section::radio, 1};
inline constexpr field_id power{device_section::radio, 3};
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace modulator_field

namespace demodulator_field {
inline constexpr field_id locked{device_section::status, 1};
inline constexpr field_id ebn0{device_section::status, 2};
inline constexpr field_id frequency{device_section::radio, 0};
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace demodulator_field

namespace QX410I {
struct modulator {
    static constexpr const record_layout& layout = device_layout::qx410i_modulator;
    std::uint8_t bytes[56] = {};
};
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx410i_demodulator;
    std::uint8_t bytes[62] = {};
};
} // namespace QX410I

namespace QX410L {
struct modulator {
    static constexpr const record_layout& layout = device_layout::qx410l_modulator;
    std::uint8_t bytes[83] = {};
};
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx410l_demodulator;
    std::uint8_t bytes[71] = {};
};
} // namespace QX410L

namespace QX404I {
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx40x_demodulator;
    std::uint8_t bytes[61] = {};
};
} // namespace QX404I

namespace QX404L {
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx40x_demodulator;
    std::uint8_t bytes[61] = {};
};
} // namespace QX404L

static_assert(sizeof(QX410I::modulator) == 56 && sizeof(QX410L::modulator) == 83 &&
              sizeof(QX410I::demodulator) == 62 && sizeof(QX410L::demodulator) == 71 &&
              sizeof(QX404I::demodulator) == 61 && sizeof(QX404L::demodulator) == 61);

// The record layout of a device type (200-203, 205, 207), or null for any other code.
const record_layout* device_record_layout(std::uint8_t device_type);

template <class R>
void merge_device_record(R& destination, const R& source) {
    merge_record(R::layout, destination.bytes, source.bytes);
}

} // namespace tarnwick::parameters

namespace tarnwick::device {

template <class R>
void transfer_by_path(std::u16string_view path, R& record, void* buffer, std::size_t size, int to_buffer) {
    parameters::transfer_by_path(R::layout, path, record.bytes, buffer, size, to_buffer != 0);
}

} // namespace tarnwick::device
