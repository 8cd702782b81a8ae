// The device status records of the modulators and demodulators of the QX410 and QX40X units: six record
// types over three layouts and their L-band additions (the BUC of the QX410L modulator, the LNB of the
// L-band and QX40X demodulators). Each record is one byte longer than its sections. Every field carries its
// name, kind and code meanings; the QX410L demodulator names status bits 6 and 7 the other way round from the
// QX410I one, so a reader takes the layout from the device address alone.
#pragma once

#include <xolm/core/record_layout.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::parameters {

namespace device_layout {

// Code meanings.
inline constexpr code_meaning ok_alarmed_codes[] = {{0, "OK"}, {1, "alarmed"}};
inline constexpr code_meaning disabled_enabled_codes[] = {{0, "disabled"}, {1, "enabled"}};
inline constexpr code_meaning unmasked_masked_codes[] = {{0, "unmasked"}, {1, "masked"}};
inline constexpr code_meaning normal_inverted_codes[] = {{0, "normal"}, {1, "inverted"}};
// There are three codes, so the transmit enable is not a flag: a test for non-zero takes RTI (2)
// together with enabled (1). set_enabled and modulator_state::enable carry it as a byte, which
// keeps the two apart; a bool would lose the difference.
inline constexpr code_meaning tx_enable_codes[] = {{0, "disabled"}, {1, "enabled"}, {2, "RTI"}};
inline constexpr code_meaning max_power_action_codes[] = {{0, "none"}, {1, "transmit alarm"}};
inline constexpr code_meaning unlock_action_codes[] = {{0, "nominal power"}, {1, "maximum power"}};
inline constexpr code_meaning rts_mode_codes[] = {{0, "RTS/CTS loop with no action"},
                                                  {1, "RTS/CTS loop with RTS switching the transmitter"},
                                                  {2, "RTS ignored and CTS asserted"}};
// The codes do not rise with the bits per symbol: 4 is 16-QAM with four bits and 5 is 8-QAM with
// three, while 1 and 2 (QPSK and OQPSK) both carry two. Any calculation on the modulation has to
// look the code up, not compare or scale it.
inline constexpr code_meaning modulation_codes[] = {{0, "BPSK"}, {1, "QPSK"},   {2, "OQPSK"},
                                                    {3, "8PSK"}, {4, "16-QAM"}, {5, "8-QAM"}};
// Reed-Solomon has no bit of its own in the code. It is part of 2, 4 and 5, and Turbo (6) shares
// bits with each of 2 and 4, so a test for it must name the three codes.
inline constexpr code_meaning fec_type_codes[] = {{0, "none"},
                                                  {1, "Viterbi"},
                                                  {2, "Viterbi and Reed-Solomon"},
                                                  {3, "sequential"},
                                                  {4, "sequential and Reed-Solomon"},
                                                  {5, "TCM and Reed-Solomon"},
                                                  {6, "Turbo"}};
// These codes do rise with the rate, from 5/16 (0.3125) and 21/44 (about 0.477) up to 1/1. Code 0
// is a real rate, so a zero byte does not mean unknown; the presence bit of the field tells
// whether there is a value.
inline constexpr code_meaning fec_rate_codes[] = {{0, "5/16"}, {1, "21/44"}, {2, "1/2"},  {3, "2/3"},
                                                  {4, "3/4"},  {5, "7/8"},   {6, "0.95"}, {7, "1/1"}};
// Code 2 is tied to another field: it goes with the Turbo FEC type, code 6 of fec_type_codes. The
// table only names the codes and does not enforce that.
inline constexpr code_meaning scrambler_codes[] = {
    {0, "off"}, {1, "on with the default type"}, {2, "on with the IESS-315 type (Turbo only)"}};
inline constexpr code_meaning tx_clock_source_codes[] = {
    {0, "internal"}, {1, "transmit terrestrial"}, {2, "loop timed"}};
inline constexpr code_meaning lock_state_codes[] = {{0, "unlocked"}, {1, "locked"}};
inline constexpr code_meaning rx_clock_source_codes[] = {{0, "off (receive satellite clocking)"}, {1, "on"}};
// The table is in order of buffer size, but the codes are not: 18 means 512 bits and 10 means 1024
// bits. A larger code is therefore not a larger buffer, and the codes from 10 to 18 have to be
// looked up by value, not used as an index.
inline constexpr code_meaning buffer_size_codes[] = {
    {16, "128 bits"},  {17, "256 bits"},  {18, "512 bits"},   {10, "1024 bits"}, {11, "2048 bits"},
    {12, "4096 bits"}, {13, "8192 bits"}, {14, "16384 bits"}, {15, "32768 bits"}};
inline constexpr code_meaning buffer_centring_codes[] = {{0, "normal"}, {1, "re-centre"}};
inline constexpr code_meaning lnb_supply_codes[] = {
    {0, "off"}, {1, "13 V DC"}, {2, "18 V DC"}, {3, "23 V DC"}};

// Each row gives the field's bit number, its offset from the start of its section, its width in
// bytes, its name, its kind and, for a code, the meanings. Offset 0 belongs to no field, because
// the section begins with its presence bits; five fields fit in one such byte, so the values start
// at 1.
inline constexpr field_layout modulator_status[] = {
    {0, 1, 1, "TxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "CarrState", field_kind::code, disabled_enabled_codes},
    {2, 3, 1, "RemoteEbNo", field_kind::unsigned_integer},
    {3, 4, 1, "TxPwrLvlInc", field_kind::unsigned_integer},
    {4, 5, 1, "BucStatus", field_kind::code, ok_alarmed_codes},
};
// Eleven fields need two bytes of presence bits, so the values start at offset 2 instead of 1.
// Bits 6 to 10 concern the BUC, yet they are in this section for both modulator models, so the
// QX410I record has room for them too.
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
// The names differ by one letter from the table above, but the content is another:
// modulator_alarms holds the alarm conditions, this one the masks for them. The masks are fewer
// than the alarms, and their bit numbers do not correspond: TxFIFO is bit 1 in both, but TxAIS is
// alarm bit 2 and mask bit 0.
inline constexpr field_layout modulator_alarm[] = {
    {0, 1, 1, "TxAISmsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "TxFIFOmsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "TxG703msk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "BUCmsk", field_kind::code, unmasked_masked_codes},
};
// Ten fields, hence two presence bytes. The section starts at byte 24 of the record, so the 8-byte
// frequency lies at 24 + 3 = 27 and the 2-byte power at 24 + 12 = 36. The frequency is not aligned
// for its width and has to be copied out as bytes, not read through a typed pointer.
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
// The first four fields have the same bit numbers in the data sections of the demodulators, which
// lets modulator_field and demodulator_field use equal ids for them. Moving one here breaks that
// match and the links of the console rows.
inline constexpr field_layout modulator_data[] = {
    {0, 1, 4, "TxDatarate", field_kind::unsigned_integer},
    {1, 5, 1, "TxModulation", field_kind::code, modulation_codes},
    {2, 6, 1, "TxFecType", field_kind::code, fec_type_codes},
    {3, 7, 1, "TxFecRate", field_kind::code, fec_rate_codes},
    {4, 8, 1, "TxScram", field_kind::code, scrambler_codes},
    {5, 9, 1, "TxClkSrc", field_kind::code, tx_clock_source_codes},
    {6, 10, 1, "TxDataInvert", field_kind::code, normal_inverted_codes},
};
// Fifteen fields take two presence bytes and the last value ends at 23 + 4 = 27, the section size.
// BucLOFrequency and BucTemp are signed, unlike their neighbours, so they need sign extension when
// widened. BucSoftwareVersion is four bytes of text with no room for a terminator beyond them.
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
// Eight fields fill the single presence byte exactly. A ninth would need a second byte, which
// would move every offset in this section and the start of each section after it.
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
// Offsets 11 and 12 have the opposite meaning to the QX410I table, and the kinds change with the
// names: offset 11 is a signed level here and an alarm code there. Reading a record with the wrong
// one of the two layouts raises no size error within this section, it just gives a level for an
// alarm state.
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
// Ten fields take two presence bytes. Bits 8 and 9 concern the LNB and are part of the QX410I
// record as well, although that record has no LNB section.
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
// The masks cover groups of alarms, not single ones: there is one BufMsk for the two alarms
// BufUnder and BufOver, and one LnbMsk for LnbCurrent and LnbVoltage. Mask bits can therefore not
// be paired with alarm bits by number.
inline constexpr field_layout qx410_demodulator_alarm[] = {
    {0, 1, 1, "AgcMsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "EbMsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "RxAISMsk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "BufMsk", field_kind::code, unmasked_masked_codes},
    {4, 5, 1, "LnbMsk", field_kind::code, unmasked_masked_codes},
    {5, 6, 1, "DmdMsk", field_kind::code, unmasked_masked_codes},
};
// There is no enable field in front as on the modulators, so the frequency is bit 0 here and bit 1
// there. Code shared by both kinds of modem has to choose the id by device type, as
// modem::object::frequency_field does.
inline constexpr field_layout qx410_demodulator_radio[] = {
    {0, 1, 8, "RxFrequency", field_kind::unsigned_integer},
    {1, 9, 1, "RxSpcInv", field_kind::code, normal_inverted_codes},
    {2, 10, 4, "RxSweepRange", field_kind::unsigned_integer},
    {3, 14, 1, "RxEbNoAlarm", field_kind::unsigned_integer},
};
// Nine fields need two presence bytes, so the data rate starts at offset 2, while on the
// modulators and the QX40X demodulators it starts at 1. The bit numbers of the first four fields
// are the same all the same, which is why access goes by bit through the layout and not by a fixed
// offset.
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
// The L-band QX410 demodulator and the QX40X ones share this table; it starts at byte 61 in the
// first and at byte 51 in the second. Its offsets are relative to the section, so one table serves
// both.
inline constexpr field_layout lnb[] = {
    {0, 1, 1, "LnbPowerControl", field_kind::code, lnb_supply_codes},
    {1, 2, 1, "LnbRefEnable", field_kind::code, disabled_enabled_codes},
    {2, 3, 2, "LnbCurrentLimitHigh", field_kind::unsigned_integer},
    {3, 5, 2, "LnbCurrentLimitLow", field_kind::unsigned_integer},
    {4, 7, 2, "LnbFreqLO", field_kind::signed_integer},
};
// One field fewer than the QX410 status sections: the receive signal level is not here but at the
// end of the radio section. LnbStatus keeps bit 6 and offset 11, as in the QX410I layout and
// unlike the QX410L one.
inline constexpr field_layout qx40x_demodulator_status[] = {
    {0, 1, 1, "RxStatus", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "DemLck", field_kind::code, lock_state_codes},
    {2, 3, 1, "RxEbNo", field_kind::unsigned_integer},
    {3, 4, 2, "EstBER", field_kind::unsigned_integer},
    {4, 6, 4, "RxFreqOffset", field_kind::signed_integer},
    {5, 10, 1, "BufFillState", field_kind::unsigned_integer},
    {6, 11, 1, "LnbStatus", field_kind::code, ok_alarmed_codes},
};
// The frame sync and AIS alarms of the QX410 demodulators are absent, so the later bits move down:
// EbNoAlm is bit 3 here and bit 5 there, DemodLock 4 instead of 7. Seven fields fit one presence
// byte, so the values start at offset 1.
inline constexpr field_layout qx40x_demodulator_alarms[] = {
    {0, 1, 1, "AGC", field_kind::code, ok_alarmed_codes},
    {1, 2, 1, "BufUnder", field_kind::code, ok_alarmed_codes},
    {2, 3, 1, "BufOver", field_kind::code, ok_alarmed_codes},
    {3, 4, 1, "EbNoAlm", field_kind::code, ok_alarmed_codes},
    {4, 5, 1, "DemodLock", field_kind::code, ok_alarmed_codes},
    {5, 6, 1, "LnbCurrent", field_kind::code, ok_alarmed_codes},
    {6, 7, 1, "LnbVoltage", field_kind::code, ok_alarmed_codes},
};
// With no AIS and buffer masks, LnbMsk is bit 2 and DmdMsk bit 3, against 4 and 5 on the QX410
// demodulators. A mask field id of one family names a different mask, or none, in the other.
inline constexpr field_layout qx40x_demodulator_alarm[] = {
    {0, 1, 1, "AgcMsk", field_kind::code, unmasked_masked_codes},
    {1, 2, 1, "EbMsk", field_kind::code, unmasked_masked_codes},
    {2, 3, 1, "LnbMsk", field_kind::code, unmasked_masked_codes},
    {3, 4, 1, "DmdMsk", field_kind::code, unmasked_masked_codes},
};
// The first four fields match the QX410 radio section in bit, offset and width. RxSignalLevel is
// added as bit 4, a measured value among settings, which is why its console row is the one in this
// section that is neither writable nor sent.
inline constexpr field_layout qx40x_demodulator_radio[] = {
    {0, 1, 8, "RxFrequency", field_kind::unsigned_integer},
    {1, 9, 1, "RxSpcInv", field_kind::code, normal_inverted_codes},
    {2, 10, 4, "RxSweepRange", field_kind::unsigned_integer},
    {3, 14, 1, "RxEbNoAlarm", field_kind::unsigned_integer},
    {4, 15, 1, "RxSignalLevel", field_kind::signed_integer},
};
// There are no clock source and buffer fields, so RxDataInvert is bit 5 here and bit 8 on the
// QX410 demodulators. Bits 0 to 4 have the same meaning in both families.
inline constexpr field_layout qx40x_demodulator_data[] = {
    {0, 1, 4, "RxDatarate", field_kind::unsigned_integer},
    {1, 5, 1, "RxModulation", field_kind::code, modulation_codes},
    {2, 6, 1, "RxFecType", field_kind::code, fec_type_codes},
    {3, 7, 1, "RxFecRate", field_kind::code, fec_rate_codes},
    {4, 8, 1, "RxScram", field_kind::code, scrambler_codes},
    {5, 9, 1, "RxDataInvert", field_kind::code, normal_inverted_codes},
};

// Each entry gives the section name, its start in the record, its size, the number of presence
// bytes and the field table. A section starts where the one before it ends: 0 + 6 = 6, 6 + 13 =
// 19, 19 + 5 = 24, 24 + 20 = 44, 44 + 11 = 55, 55 + 27 = 82. Resizing one means moving the start
// of each later one and changing the record sizes.
inline constexpr section_layout qx410_modulator_sections[] = {
    {u"::status", 0, 6, 1, modulator_status}, {u"::alarms", 6, 13, 2, modulator_alarms},
    {u"::alarm", 19, 5, 1, modulator_alarm},  {u"::radio", 24, 20, 2, modulator_radio},
    {u"::data", 44, 11, 1, modulator_data},   {u"::buc", 55, 27, 2, buc},
};
// The sections end at 47 + 14 = 61. The QX410L table below keeps the same five starts and sizes
// and adds the LNB section at 61, so the two records agree in position up to there and differ
// after it.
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
// The starts differ from the QX410 demodulators from the second section on (12 instead of 13, then
// 20 instead of 25), so an absolute byte position taken from one family is wrong in the other. The
// last section ends at 51 + 9 = 60.
inline constexpr section_layout qx40x_demodulator_sections[] = {
    {u"::status", 0, 12, 1, qx40x_demodulator_status}, {u"::alarms", 12, 8, 1, qx40x_demodulator_alarms},
    {u"::alarm", 20, 5, 1, qx40x_demodulator_alarm},   {u"::radio", 25, 16, 1, qx40x_demodulator_radio},
    {u"::data", 41, 10, 1, qx40x_demodulator_data},    {u"::lnb", 51, 9, 1, lnb},
};

// The 70 MHz QX410 devices have the first five sections only.
inline constexpr record_layout qx410i_modulator{56, std::span(qx410_modulator_sections).first(5)};
// The full section table is used here, while the QX410I record takes a view of its first five
// entries. A change to one of those five reaches both modulator records.
inline constexpr record_layout qx410l_modulator{83, qx410_modulator_sections};
inline constexpr record_layout qx410i_demodulator{62, qx410i_demodulator_sections};
inline constexpr record_layout qx410l_demodulator{71, qx410l_demodulator_sections};
// One layout for the QX404I and the QX404L demodulators. A reader that needs to tell them apart
// has to go by the device type or the record type, because the bytes do not differ in form.
inline constexpr record_layout qx40x_demodulator{61, qx40x_demodulator_sections};
// The last section ends one byte before the record size in each layout: 55 of 56, 82 of 83, 61 of
// 62, 70 of 71 and 60 of 61. The checks run at compile time, so an unsound table edit stops the
// build instead of misreading a record.
static_assert(layout_is_sound(qx410i_modulator, 1) && layout_is_sound(qx410l_modulator, 1));
static_assert(layout_is_sound(qx410i_demodulator, 1) && layout_is_sound(qx410l_demodulator, 1));
static_assert(layout_is_sound(qx40x_demodulator, 1));

} // namespace device_layout

// Section indexes of the device layouts, for field_id.
namespace device_section {
// The values are positions in the section tables above, so the order here must follow them. Both
// buc and lnb are 5: a modulator record has the BUC in sixth place, a demodulator record the LNB.
// For the same reason the number alone does not say which of the two is meant; the layout does.
enum : std::uint8_t { status, alarms, alarm, radio, data, buc, lnb = buc };
}

// The fields the rest of the server uses by meaning.
namespace modulator_field {
// Holds the codes of tx_enable_codes, so a present value may be 0, 1 or 2.
inline constexpr field_id enable{device_section::radio, 0};
// Not interchangeable with demodulator_field::frequency: on a demodulator {radio, 1} is the
// one-byte RxSpcInv, so using this id there would reach the wrong field with the wrong width.
inline constexpr field_id frequency{device_section::radio, 1};
// The field is two bytes and signed, which matches the std::int16_t of set_power.
// modulator_state::power is wider, so the value has to be sign-extended on the way there.
inline constexpr field_id power{device_section::radio, 3};
// This id and the three after it equal those of demodulator_field, so the bit rate, modulation,
// FEC type and FEC rate can be handled in the common modem object without asking which kind of
// device it is.
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace modulator_field

namespace demodulator_field {
// Bits 1 and 2 of the status section are the same in the three demodulator layouts, so these two
// ids hold for each demodulator type.
inline constexpr field_id locked{device_section::status, 1};
// One byte, in which 255 stands for an unknown value; demodulator::object::read_state turns that
// into -1. Code that reads the field directly has to make that distinction itself.
inline constexpr field_id ebn0{device_section::status, 2};
// Bit 0 of the radio section on each demodulator layout; the same id on a modulator is TxEnable.
inline constexpr field_id frequency{device_section::radio, 0};
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace demodulator_field

// What the console shows of each field of the device layouts, and whether a change of it is sent: one row
// per field, in layout order; a field without a label has no row. The mode rows and the data rate name the
// fields their checks read (links: modulation, FEC type, FEC rate, leaving out the row's own).
namespace device_rows {

// The value a row shows; the console picks the model's type of that name and its check.
enum class value : std::uint8_t {
    // For fields the console does not label. rows_cover_layout accepts it only together with an
    // empty label, and the other way round.
    none,
    text,
    alarm_status, // an alarm: the row reports a status
    enable_flag,
    alarm_mask,
    carrier_control,
    spec_inv,
    aupc_m_pwr_act,
    aupc_unlck_act,
    tx_rts,
    modulation,
    fec_type,
    fec_rate,
    scrambler,
    tx_clk_src,
    rx_clk_src,
    data_invert,
    lock_status,
    buffer_size,
    cntr_buf,
    lnb_power,
    abs_frequency,
    abs_datarate,
    sweep_range,
    freq_offset,
    // Because the width varies, width_of gives 0 for it and the width check is skipped. It serves
    // TxPowerLevel (2 bytes) and also RxSignalLevel of the QX40X demodulators (1 byte).
    tx_pwr_level, // 2 bytes on the QX410 models, 1 on the QX404 ones
    target_ebno,
    ebno_alarm_pt,
    rx_rsl,
    rx_ebno,
    est_ber,
    max_pli,
    percentage,
    address,
    temperature,
    carrier_delay,
    current_limit,
    lo_frequency,
    buc_power,
    voltage,
};

// How a changed value goes out. In the tables below never goes with status, alarm and measured
// fields, alone with the settings, and set_a with the alarm masks, hidden masks included; the
// messages about masks that must be set belong to that last group.
enum class apply : std::uint8_t { never, alone, set_a };

// An aggregate: the macros below fill it by position, so the member order is part of their
// contract. The two link members come last and have defaults, which lets the rows without links
// leave them out.
struct field_row {
    // Section and bit, not an offset. rows_cover_layout compares both with the layout, so a row
    // cannot silently describe a neighbouring field.
    field_id field;
    std::u16string_view label;
    // An index into modulator_groups or demodulator_groups, depending on the table the row is in;
    // 0xFF in hidden rows, which have no group. Check for a hidden row before using it as an
    // index.
    std::uint8_t group;
    value type;
    bool writable;
    // Independent of writable: a hidden row is never writable but may still be sendable, as the
    // AUPC fields of the QX410L modulator are.
    apply sendable;
    // The first link_count entries are valid. The rest are value-initialised, and a default
    // field_id can look like a real field, so a loop over links has to stop at link_count and not
    // at the array's size.
    std::array<field_id, 3> links = {};
    std::uint8_t link_count = 0;
};

// The byte width a value takes; 0 for those whose width is the model's or the field's.
constexpr std::size_t width_of(value type) {
    // Zero means no fixed width, and rows_cover_layout then accepts the field's width as it is.
    // For the other values the result has to equal the width in the layout.
    switch (type) {
    case value::none:
    case value::text:
    case value::tx_pwr_level:
        return 0;
    case value::abs_frequency:
        return 8;
    case value::abs_datarate:
    case value::sweep_range:
    case value::freq_offset:
        return 4;
    case value::est_ber:
    case value::address:
    case value::carrier_delay:
    case value::current_limit:
    case value::lo_frequency:
    case value::voltage:
        return 2;
    // A new enumerator lands here and counts as one byte until it gets a case. If its field is
    // wider, the static_asserts on the tables fail, so the omission shows at compile time.
    default:
        return 1;
    }
}

// Whether the rows name every field of the layout once, in layout order, each with a value of its width,
// only labelled rows writable, and every link a field of the layout.
template <std::size_t N>
constexpr bool rows_cover_layout(const field_row (&rows)[N], const record_layout& layout) {
    // Runs through the rows while the loops run through the sections and fields, so the two
    // sequences are compared in step. For the QX410I modulator that is 5 + 11 + 4 + 10 + 7 = 37
    // rows.
    std::size_t next = 0;
    for (std::size_t s = 0; s < layout.sections.size(); ++s)
        for (const field_layout& field : layout.sections[s].fields) {
            // Too few rows. The test has to come before rows[next++], which would otherwise read
            // past the array.
            if (next == N)
                return false;
            const field_row& row = rows[next++];
            // Compares identity as well as order: a row that is missing, doubled or swapped makes
            // this or a later step fail, since each row must match the field at the same place.
            if (row.field.section != s || row.field.bit != field.bit)
                return false;
            // A label and a value type go together: both are there or neither is. The second half
            // keeps a hidden row from being writable, since nothing on the console would show what
            // is being changed.
            if (row.label.empty() != (row.type == value::none) || (row.label.empty() && row.writable))
                return false;
            // Catches a value type that does not fit the field, for example abs_frequency (8
            // bytes) on the 4-byte data rate. Types of width 0 pass unchecked, so for text and
            // tx_pwr_level the choice is up to the author of the row.
            if (width_of(row.type) != 0 && width_of(row.type) != field.width)
                return false;
            // A link is checked against the number of fields in its section, which works because
            // the bits in each field table count up from 0 without gaps. The check proves that the
            // linked field exists, not that it is the intended one.
            for (std::size_t l = 0; l < row.link_count; ++l)
                if (row.links[l].section >= layout.sections.size() ||
                    row.links[l].bit >= layout.sections[row.links[l].section].fields.size())
                    return false;
        }
    // Too many rows: the layout is used up and rows are left over.
    return next == N;
}

namespace modulator_group {
// The values equal the section indexes in device_section, with alarm_mask standing for the section
// named alarm. They also index modulator_groups, so the two lists have to be changed together.
enum : std::uint8_t { status, alarms, alarm_mask, radio, data, buc };
}
// In the order of modulator_group: group 3, radio, is shown as 'Mod IF Parameters'. The
// static_asserts do not cover the group of a row, so a wrong order here would compile.
inline constexpr std::u16string_view modulator_groups[] = {
    u"Mod Status", u"Mod Alarms", u"Mod Alarm Mask", u"Mod IF Parameters", u"Mod Data Parameters", u"Mod BUC",
};
namespace demodulator_group {
// Same numbering as modulator_group up to data; 5 is the LNB here and the BUC there, just as in
// device_section.
enum : std::uint8_t { status, alarms, alarm_mask, radio, data, lnb };
}
inline constexpr std::u16string_view demodulator_groups[] = {
    u"Demod Status",        u"Demod Alarms",          u"Demod Alarm Mask",
    u"Demod IF Parameters", u"Demod Data Parameters", u"Demod LNB",
};

// One text for both modulator models, naming the four masks of the alarm section.
inline constexpr std::u16string_view modulator_masks_message =
    u"The paremeters 'Tx AIS Alarm Mask', 'Tx FIFO Alarm Mask', 'Tx G.703 Alarm Mask' & 'BUC Alarm Mask' "
    u"must be "
    u"set.";
// Names the six masks of the QX410 alarm section. The QX40X demodulators have four of them and
// therefore a text of their own.
inline constexpr std::u16string_view qx410_demodulator_masks_message =
    u"The paremeters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'Rx AIS Alarm Mask', 'Rx Buffer Alarm Mask', "
    u"'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' must be set.";
inline constexpr std::u16string_view qx40x_demodulator_masks_message =
    u"The paremeters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' "
    u"must "
    u"be set.";

// The arguments are bare names and the macro adds the scope: status becomes
// device_section::status, alarm_mask becomes value::alarm_mask and alone becomes apply::alone. The
// group is the exception and must be passed qualified, since it comes from either the modulator or
// the demodulator list. The row has no links.
#define KRX_ROW(section, bit, label, group, type, writable, sendable)                                        \
    field_row {                                                                                              \
        {device_section::section, bit}, label, group, value::type, writable, apply::sendable                 \
    }
// A field that the record has but the console does not label. The row must still be there, since
// rows_cover_layout wants one for each field of the layout, and it keeps whether the field is
// sendable, which can be something other than never.
#define KRX_HIDDEN(section, bit, sendable)                                                                   \
    field_row {                                                                                              \
        {device_section::section, bit}, {}, 0xFF, value::none, false, apply::sendable                        \
    }
// The mode fields of the data section: bit 1 modulation, 2 FEC type, 3 FEC rate.
#define KRX_LINKED(bit, label, group, type, first, second)                                                   \
    field_row {                                                                                              \
        {device_section::data, bit}, label, group, value::type, true, apply::alone,                          \
            {field_id{device_section::data, first}, field_id{device_section::data, second}}, 2               \
    }
// The data rate is linked to all three mode fields, because none of them is the row's own. With
// bit 0 as its field, it fits each of the data sections.
#define KRX_RATE(label, group)                                                                               \
    field_row {                                                                                              \
        {device_section::data, 0}, label, group, value::abs_datarate, true, apply::alone,                    \
            {field_id{device_section::data, 1}, field_id{device_section::data, 2},                           \
             field_id{device_section::data, 3}},                                                             \
            3                                                                                                \
    }

// The data section is the same in both modulator records, so its seven rows are written once.
// There is no comma at the end; the table that uses the macro adds it.
#define KRX_MODULATOR_DATA                                                                                   \
    KRX_RATE(u"Tx Data Rate", modulator_group::data),                                                        \
        KRX_LINKED(1, u"Tx Modulation", modulator_group::data, modulation, 2, 3),                            \
        KRX_LINKED(2, u"Tx FEC Type", modulator_group::data, fec_type, 1, 3),                                \
        KRX_LINKED(3, u"Tx FEC Rate", modulator_group::data, fec_rate, 1, 2),                                \
        KRX_ROW(data, 4, u"Tx Scrambler", modulator_group::data, scrambler, true, alone),                    \
        KRX_ROW(data, 5, u"Tx Clock Source", modulator_group::data, tx_clk_src, true, alone),                \
        KRX_ROW(data, 6, u"Tx Data Invert", modulator_group::data, data_invert, true, alone)

// This record has the BUC status, alarm and mask fields of the shared sections but no BUC section,
// so those fields get hidden rows. The hidden mask (alarm, 3) is still set_a like the three
// visible ones, so it belongs to the set although the user cannot edit it.
inline constexpr field_row qx410i_modulator[] = {
    KRX_ROW(status, 0, u"Tx Alarm Status", modulator_group::status, alarm_status, false, never),
    KRX_ROW(status, 1, u"Tx Carrier Status", modulator_group::status, enable_flag, false, never),
    KRX_HIDDEN(status, 2, never),
    KRX_HIDDEN(status, 3, never),
    KRX_HIDDEN(status, 4, never),
    KRX_ROW(alarms, 0, u"Tx Clock Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 1, u"Tx FIFO Slip Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 2, u"Tx AIS Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 3, u"AUPC Upper Limit Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 4, u"Ext Reference Lost", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 5, u"G.703 Biploar Violation", modulator_group::alarms, alarm_status, false, never),
    KRX_HIDDEN(alarms, 6, never),
    KRX_HIDDEN(alarms, 7, never),
    KRX_HIDDEN(alarms, 8, never),
    KRX_HIDDEN(alarms, 9, never),
    KRX_HIDDEN(alarms, 10, never),
    KRX_ROW(alarm, 0, u"Tx AIS Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 1, u"Tx FIFO Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 2, u"Tx G.703 Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_HIDDEN(alarm, 3, set_a),
    KRX_ROW(radio, 0, u"Tx IF Enable", modulator_group::radio, carrier_control, true, alone),
    KRX_ROW(radio, 1, u"Tx Frequency", modulator_group::radio, abs_frequency, true, alone),
    KRX_ROW(radio, 2, u"Tx Spectral inversion", modulator_group::radio, spec_inv, true, alone),
    KRX_ROW(radio, 3, u"Tx Power Level", modulator_group::radio, tx_pwr_level, true, alone),
    KRX_ROW(radio, 4, u"AUPC Enable", modulator_group::radio, enable_flag, true, alone),
    KRX_ROW(radio, 5, u"AUPC Action on Max Power", modulator_group::radio, aupc_m_pwr_act, true, alone),
    KRX_ROW(radio, 6, u"AUPC Action on Rem Demod Unlock", modulator_group::radio, aupc_unlck_act, true,
            alone),
    KRX_ROW(radio, 7, u"AUPC Target EbNo", modulator_group::radio, target_ebno, true, alone),
    KRX_ROW(radio, 8, u"AUPC Max Pwr Level Increase", modulator_group::radio, max_pli, true, alone),
    KRX_ROW(radio, 9, u"Tx RTS Mode", modulator_group::radio, tx_rts, true, alone),
    KRX_MODULATOR_DATA,
};

// The BUC fields are visible here, and the AUPC settings, radio bits 4 to 8, are hidden instead,
// while remaining sendable. Of the fifteen BUC rows the first ten are settings; the last five are
// readings or the version and are neither writable nor sent. Together that makes 37 + 15 = 52
// rows.
inline constexpr field_row qx410l_modulator[] = {
    KRX_ROW(status, 0, u"Tx Alarm Status", modulator_group::status, alarm_status, false, never),
    KRX_ROW(status, 1, u"Tx Carrier Status", modulator_group::status, enable_flag, false, never),
    KRX_HIDDEN(status, 2, never),
    KRX_HIDDEN(status, 3, never),
    KRX_ROW(status, 4, u"BUC Alarm Status", modulator_group::status, alarm_status, false, never),
    KRX_ROW(alarms, 0, u"Tx Clock Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 1, u"Tx FIFO Slip Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 2, u"Tx AIS Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 3, u"AUPC Upper Limit Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 4, u"Ext Reference Lost", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 5, u"G.703 Bipolar Violation", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 6, u"BUC Current Window Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 7, u"BUC Voltage Threshold Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 8, u"BUC Checksum Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 9, u"BUC PLL lock Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 10, u"BUC Temperature Alarm", modulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarm, 0, u"Tx AIS Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 1, u"Tx FIFO Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 2, u"Tx G.703 Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 3, u"BUC Alarm Mask", modulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(radio, 0, u"Tx IF Enable", modulator_group::radio, carrier_control, true, alone),
    KRX_ROW(radio, 1, u"Tx Frequency", modulator_group::radio, abs_frequency, true, alone),
    KRX_ROW(radio, 2, u"Tx Spectral inversion", modulator_group::radio, spec_inv, true, alone),
    KRX_ROW(radio, 3, u"Tx Power Level", modulator_group::radio, tx_pwr_level, true, alone),
    KRX_HIDDEN(radio, 4, alone),
    KRX_HIDDEN(radio, 5, alone),
    KRX_HIDDEN(radio, 6, alone),
    KRX_HIDDEN(radio, 7, alone),
    KRX_HIDDEN(radio, 8, alone),
    KRX_ROW(radio, 9, u"Tx RTS Mode", modulator_group::radio, tx_rts, true, alone),
    KRX_MODULATOR_DATA,
    KRX_ROW(buc, 0, u"BUC Address", modulator_group::buc, address, true, alone),
    KRX_ROW(buc, 1, u"BUC Carrier Output Delay", modulator_group::buc, carrier_delay, true, alone),
    KRX_ROW(buc, 2, u"BUC High Current Limit", modulator_group::buc, current_limit, true, alone),
    KRX_ROW(buc, 3, u"BUC Low Current Limit", modulator_group::buc, current_limit, true, alone),
    KRX_ROW(buc, 4, u"BUC LO Frequency", modulator_group::buc, lo_frequency, true, alone),
    KRX_ROW(buc, 5, u"BUC DC Power Control", modulator_group::buc, enable_flag, true, alone),
    KRX_ROW(buc, 6, u"BUC Output Enable", modulator_group::buc, enable_flag, true, alone),
    KRX_ROW(buc, 7, u"BUC 10MHz Reference Enable", modulator_group::buc, enable_flag, true, alone),
    KRX_ROW(buc, 8, u"BUC FSK Communication Enable", modulator_group::buc, enable_flag, true, alone),
    KRX_ROW(buc, 9, u"BUC Power Leveling Enable", modulator_group::buc, enable_flag, true, alone),
    KRX_ROW(buc, 10, u"BUC Output Power Level", modulator_group::buc, buc_power, false, never),
    KRX_ROW(buc, 11, u"BUC Temperature", modulator_group::buc, temperature, false, never),
    KRX_ROW(buc, 12, u"BUC Current", modulator_group::buc, current_limit, false, never),
    KRX_ROW(buc, 13, u"BUC Voltage", modulator_group::buc, voltage, false, never),
    KRX_ROW(buc, 14, u"BUC Software Version", modulator_group::buc, text, false, never),
};

// Status bits 0 to 4, which have the same meaning in the three demodulator layouts. From bit 5 on
// they differ, so each table writes those rows itself.
#define KRX_DEMODULATOR_HEAD                                                                                 \
    KRX_ROW(status, 0, u"Rx Alarm Status", demodulator_group::status, alarm_status, false, never),           \
        KRX_ROW(status, 1, u"Demodulator Lock State", demodulator_group::status, lock_status, false, never), \
        KRX_ROW(status, 2, u"Rx EbNo", demodulator_group::status, rx_ebno, false, never),                    \
        KRX_ROW(status, 3, u"Rx Estimated Bit-Error-Rate", demodulator_group::status, est_ber, false,        \
                never),                                                                                      \
        KRX_ROW(status, 4, u"Rx Frequency Offset", demodulator_group::status, freq_offset, false, never)
// The eight alarms shown on both QX410 demodulators. The two LNB alarms, bits 8 and 9, are left to
// the tables, because the QX410I hides them and the QX410L shows them.
#define KRX_QX410_DEMODULATOR_TAIL                                                                           \
    KRX_ROW(alarms, 0, u"Rx AGC Alarm", demodulator_group::alarms, alarm_status, false, never),              \
        KRX_ROW(alarms, 1, u"Rx RS Frame Sync Alarm", demodulator_group::alarms, alarm_status, false,        \
                never),                                                                                      \
        KRX_ROW(alarms, 2, u"Rx Buffer Underflow Alarm", demodulator_group::alarms, alarm_status, false,     \
                never),                                                                                      \
        KRX_ROW(alarms, 3, u"Rx Buffer Overflow Alarm", demodulator_group::alarms, alarm_status, false,      \
                never),                                                                                      \
        KRX_ROW(alarms, 4, u"Rx AIS Alarm", demodulator_group::alarms, alarm_status, false, never),          \
        KRX_ROW(alarms, 5, u"Rx EbNo Alarm", demodulator_group::alarms, alarm_status, false, never),         \
        KRX_ROW(alarms, 6, u"Rx Zenda Frame Sync larm", demodulator_group::alarms, alarm_status, false,      \
                never),                                                                                      \
        KRX_ROW(alarms, 7, u"Rx Demod Lock Alarm", demodulator_group::alarms, alarm_status, false, never)
// Four radio and nine data rows, for the QX410 demodulators alone: the QX40X radio section has one
// more field and its data section three fewer, so the rows would not match that layout.
#define KRX_QX410_DEMODULATOR_RADIO_DATA                                                                     \
    KRX_ROW(radio, 0, u"Rx Frequency", demodulator_group::radio, abs_frequency, true, alone),                \
        KRX_ROW(radio, 1, u"Rx Spectral Inversion", demodulator_group::radio, spec_inv, true, alone),        \
        KRX_ROW(radio, 2, u"Rx Sweep Range", demodulator_group::radio, sweep_range, true, alone),            \
        KRX_ROW(radio, 3, u"Rx EbNo Alarm Point", demodulator_group::radio, ebno_alarm_pt, true, alone),     \
        KRX_RATE(u"Rx Data Rate", demodulator_group::data),                                                  \
        KRX_LINKED(1, u"Rx Modulation", demodulator_group::data, modulation, 2, 3),                          \
        KRX_LINKED(2, u"Rx FEC Type", demodulator_group::data, fec_type, 1, 3),                              \
        KRX_LINKED(3, u"Rx FEC Rate", demodulator_group::data, fec_rate, 1, 2),                              \
        KRX_ROW(data, 4, u"Rx Scrambler", demodulator_group::data, scrambler, true, alone),                  \
        KRX_ROW(data, 5, u"Rx Clock Source", demodulator_group::data, rx_clk_src, true, alone),              \
        KRX_ROW(data, 6, u"Rx Buffer Size", demodulator_group::data, buffer_size, true, alone),              \
        KRX_ROW(data, 7, u"Rx Center Buffer", demodulator_group::data, cntr_buf, true, alone),               \
        KRX_ROW(data, 8, u"Rx Data Invert", demodulator_group::data, data_invert, true, alone)
// For the two L-band-capable demodulator layouts that have an LNB section, where it must be the
// last macro in the table because the LNB is the last section.
#define KRX_LNB                                                                                              \
    KRX_ROW(lnb, 0, u"LNB Power Control", demodulator_group::lnb, lnb_power, true, alone),                   \
        KRX_ROW(lnb, 1, u"LNB Reference Enable", demodulator_group::lnb, enable_flag, true, alone),          \
        KRX_ROW(lnb, 2, u"LNB High Current Limit", demodulator_group::lnb, current_limit, true, alone),      \
        KRX_ROW(lnb, 3, u"LNB Low Current Limit", demodulator_group::lnb, current_limit, true, alone),       \
        KRX_ROW(lnb, 4, u"LNB LO Frequency", demodulator_group::lnb, lo_frequency, true, alone)

// Status bit 6 is the LNB status on this model and is hidden; bit 7 is the signal level. The
// QX410L table has these the other way round, so the rows must not be copied from one to the
// other. The LNB mask is hidden too but stays set_a with the visible masks.
inline constexpr field_row qx410i_demodulator[] = {
    KRX_DEMODULATOR_HEAD,
    KRX_ROW(status, 5, u"Buffer Fill State", demodulator_group::status, percentage, false, never),
    KRX_HIDDEN(status, 6, never),
    KRX_ROW(status, 7, u"RX Signal Level", demodulator_group::status, rx_rsl, false, never),
    KRX_QX410_DEMODULATOR_TAIL,
    KRX_HIDDEN(alarms, 8, never),
    KRX_HIDDEN(alarms, 9, never),
    KRX_ROW(alarm, 0, u"Rx AGC Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 1, u"Rx EbNo Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 2, u"Rx AIS Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 3, u"Rx Buffer Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_HIDDEN(alarm, 4, set_a),
    KRX_ROW(alarm, 5, u"Rx Unlock Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_QX410_DEMODULATOR_RADIO_DATA,
};

// Follows the QX410L order, signal level at status bit 6 and LNB alarm at bit 7. Both types are
// one byte wide, so the width check would not notice a swap of the two; their order has to be kept
// by hand.
inline constexpr field_row qx410l_demodulator[] = {
    KRX_DEMODULATOR_HEAD,
    KRX_ROW(status, 5, u"Buffer Fill State", demodulator_group::status, percentage, false, never),
    KRX_ROW(status, 6, u"RX Signal Level", demodulator_group::status, rx_rsl, false, never),
    KRX_ROW(status, 7, u"LNB Alarm Status", demodulator_group::status, alarm_status, false, never),
    KRX_QX410_DEMODULATOR_TAIL,
    KRX_ROW(alarms, 8, u"LNB Current Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 9, u"LNB Voltage Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarm, 0, u"Rx AGC Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 1, u"Rx EbNo Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 2, u"Rx AIS Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 3, u"Rx Buffer Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 4, u"LNB Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 5, u"Rx Unlock Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_QX410_DEMODULATOR_RADIO_DATA,
    KRX_LNB,
};

// The alarm, mask, radio and data rows are written out because their bit numbers differ from the
// QX410 ones. The signal level uses tx_pwr_level, whose width depends on the model, and not rx_rsl
// as on the QX410 demodulators. There are 7 + 7 + 4 + 5 + 6 + 5 = 34 rows.
inline constexpr field_row qx40x_demodulator[] = {
    KRX_DEMODULATOR_HEAD,
    KRX_HIDDEN(status, 5, never),
    KRX_ROW(status, 6, u"LNB Alarm Status", demodulator_group::status, alarm_status, false, never),
    KRX_ROW(alarms, 0, u"Rx AGC Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 1, u"Rx Buffer Underflow Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 2, u"Rx Buffer Overflow Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 3, u"Rx EbNo Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 4, u"Rx Demod Lock Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 5, u"LNB Current Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarms, 6, u"LNB Voltage Alarm", demodulator_group::alarms, alarm_status, false, never),
    KRX_ROW(alarm, 0, u"Rx AGC Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 1, u"Rx EbNo Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 2, u"LNB Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(alarm, 3, u"Rx Unlock Alarm Mask", demodulator_group::alarm_mask, alarm_mask, true, set_a),
    KRX_ROW(radio, 0, u"Rx Frequency", demodulator_group::radio, abs_frequency, true, alone),
    KRX_ROW(radio, 1, u"Rx Spectral Inversion", demodulator_group::radio, spec_inv, true, alone),
    KRX_ROW(radio, 2, u"Rx Sweep Range", demodulator_group::radio, sweep_range, true, alone),
    KRX_ROW(radio, 3, u"Rx EbNo Alarm Point", demodulator_group::radio, ebno_alarm_pt, true, alone),
    KRX_ROW(radio, 4, u"Rx Signal Level", demodulator_group::radio, tx_pwr_level, false, never),
    KRX_RATE(u"Rx Data Rate", demodulator_group::data),
    KRX_LINKED(1, u"Rx Modulation", demodulator_group::data, modulation, 2, 3),
    KRX_LINKED(2, u"Rx FEC Type", demodulator_group::data, fec_type, 1, 3),
    KRX_LINKED(3, u"Rx FEC Rate", demodulator_group::data, fec_rate, 1, 2),
    KRX_ROW(data, 4, u"Rx Scrambler", demodulator_group::data, scrambler, true, alone),
    KRX_ROW(data, 5, u"Rx Data Invert", demodulator_group::data, data_invert, true, alone),
    KRX_LNB,
};

#undef KRX_LNB
#undef KRX_QX410_DEMODULATOR_RADIO_DATA
#undef KRX_QX410_DEMODULATOR_TAIL
#undef KRX_DEMODULATOR_HEAD
#undef KRX_MODULATOR_DATA
#undef KRX_RATE
#undef KRX_LINKED
#undef KRX_HIDDEN
#undef KRX_ROW

// The tables have the same names as the layouts, so the layouts need their namespace here. A field
// added to a layout stops the build until its row is added at the matching place.
static_assert(rows_cover_layout(qx410i_modulator, device_layout::qx410i_modulator) &&
              rows_cover_layout(qx410l_modulator, device_layout::qx410l_modulator));
static_assert(rows_cover_layout(qx410i_demodulator, device_layout::qx410i_demodulator) &&
              rows_cover_layout(qx410l_demodulator, device_layout::qx410l_demodulator) &&
              rows_cover_layout(qx40x_demodulator, device_layout::qx40x_demodulator));

} // namespace device_rows

namespace QX410I {
// A record is its raw bytes and nothing else; the layout is a static reference and takes no space
// in the object. The bytes start as zero, so a new record has no presence bit set and its values
// count as absent. The array size has to equal the size given in the layout.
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
// Its first 55 bytes are arranged as in the QX410I modulator. After that the two differ: the BUC
// section starts here at 55, where the other record has its one extra byte.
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
// Identical in form to the QX404L demodulator but a type of its own. That allows status_record to
// hold both as separate alternatives, and the overloads of apply_read and std::get_if to tell the
// unit types apart.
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

// Guards against another data member or padding in the records, whose size must be exactly that of
// the received block. The numbers repeat the array sizes and the layout sizes, so a change of a
// record has to be made in all three places.
static_assert(sizeof(QX410I::modulator) == 56 && sizeof(QX410L::modulator) == 83 &&
              sizeof(QX410I::demodulator) == 62 && sizeof(QX410L::demodulator) == 71 &&
              sizeof(QX404I::demodulator) == 61 && sizeof(QX404L::demodulator) == 61);

// The record layout of a device type (200-203, 205, 207), or null for any other code.
const record_layout* device_record_layout(std::uint8_t device_type);

// Both arguments must be of the same record type, which fixes one layout for the two byte arrays.
// A QX404I record therefore cannot be merged into a QX404L one, even though their layouts are the
// same. The destination is changed in place, the source is not.
template <class R>
void merge_device_record(R& destination, const R& source) {
    merge_record(R::layout, destination.bytes, source.bytes);
}

} // namespace tarnwick::parameters

namespace tarnwick::device {

// Supplies the layout of the record type and turns the int direction into a bool: any non-zero
// value copies from the record to the buffer, zero from the buffer to the record. The record is
// taken by non-const reference because of that second direction. The call is qualified to reach
// the function in parameters that works on plain bytes, not this template.
template <class R>
void transfer_by_path(std::u16string_view path, R& record, void* buffer, std::size_t size, int to_buffer) {
    parameters::transfer_by_path(R::layout, path, record.bytes, buffer, size, to_buffer != 0);
}

} // namespace tarnwick::device
