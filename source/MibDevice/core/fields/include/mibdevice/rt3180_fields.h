// The layout checks and field tables of the RT3180 and RT3180A objects' parameter records (declared in
// idl/mib_device.idl). The lists of a record: F the full poll (one GET per object), S the status poll (unit,
// modulator and demodulator in one GET), W the write set and the change payload, A the unit's alarm record.
#pragma once

#include <mibdevice/qx520l_fields.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mibdevice {

static_assert(sizeof(RT3180_unit_variables) == 396);
static_assert(offsetof(RT3180_unit_variables, unitTemperature) == 16);
static_assert(offsetof(RT3180_unit_variables, fecCard1) == 36);
static_assert(offsetof(RT3180_unit_variables, firmwareActiveImage) == 120);
static_assert(offsetof(RT3180_unit_variables, unitRTCTime) == 136);
static_assert(offsetof(RT3180_unit_variables, unitCircuitID) == 144);
static_assert(offsetof(RT3180_unit_variables, modemMode) == 168);
static_assert(offsetof(RT3180_unit_variables, unitAlarmFPGADCMNotLocked) == 392);
static_assert(sizeof(RT3180_modulator_variables) == 116);
static_assert(offsetof(RT3180_modulator_variables, txAlarmIntfNoDataActivity) == 112);
static_assert(sizeof(RT3180_demodulator_variables) == 160);
static_assert(offsetof(RT3180_demodulator_variables, rxEbNo) == 156);
static_assert(sizeof(RT3180A_unit_variables) == 416);
static_assert(offsetof(RT3180A_unit_variables, unitTemperature) == 16);
static_assert(offsetof(RT3180A_unit_variables, advFec) == 36);
static_assert(offsetof(RT3180A_unit_variables, firmwareActiveImage) == 116);
static_assert(offsetof(RT3180A_unit_variables, unitRTCTime) == 132);
static_assert(offsetof(RT3180A_unit_variables, unitCircuitID) == 140);
static_assert(offsetof(RT3180A_unit_variables, modemMode) == 164);
static_assert(offsetof(RT3180A_unit_variables, unitAlarmFPGADCMNotLocked) == 412);
static_assert(sizeof(RT3180A_modulator_variables) == 116);
static_assert(offsetof(RT3180A_modulator_variables, txAlarmIntfNoDataActivity) == 112);
static_assert(sizeof(RT3180A_demodulator_variables) == 168);
static_assert(offsetof(RT3180A_demodulator_variables, rxEbNo) == 164);

#define KRX_INT_FIELD(R, member, id, walkers)                                                                \
    field_desc {                                                                                             \
        field_kind::integer, 4, offsetof(R, member), id, walkers                                             \
    }
#define KRX_TEXT_FIELD(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, sizeof(R::member), offsetof(R, member), id, walkers                                \
    }

template <>
struct record_traits<RT3180_unit_variables> {
    using R = RT3180_unit_variables;
    static constexpr record which = record::rt3180_unit;
    static constexpr std::uint8_t F = full_walk, S = status_walk, W = write_walk, A = alarm_walk;
    static constexpr std::array<field_desc, 78> fields{{
        KRX_INT_FIELD(R, unitStatus, -1, A),
        KRX_TEXT_FIELD(R, unitSerialNumber, 0, F),
        KRX_INT_FIELD(R, unitTemperature, 1, F | S),
        KRX_TEXT_FIELD(R, modelNumber, 2, F),
        KRX_INT_FIELD(R, fecCard1, 3, F),
        KRX_INT_FIELD(R, fecCard2, 4, F),
        KRX_INT_FIELD(R, optionCard, 5, F),
        KRX_INT_FIELD(R, dataRateOption, 6, F),
        KRX_INT_FIELD(R, higherOrderModulation, 7, F),
        KRX_INT_FIELD(R, reedSolomonCodecOption, 8, F),
        KRX_INT_FIELD(R, asyncLoopTimingOption, 9, F),
        KRX_INT_FIELD(R, aupcOption, 10, F),
        KRX_INT_FIELD(R, ibsOverhead, 11, F),
        KRX_INT_FIELD(R, idrOverhead, 12, F),
        KRX_INT_FIELD(R, demcOption, 13, F),
        KRX_TEXT_FIELD(R, firmwareRevision, 14, F),
        KRX_INT_FIELD(R, firmwareActiveImage, 15, F),
        KRX_INT_FIELD(R, firmwareNextReboot, 16, F | W),
        KRX_TEXT_FIELD(R, unitRTCDate, 17, F | W),
        KRX_TEXT_FIELD(R, unitRTCTime, 18, F | W),
        KRX_TEXT_FIELD(R, unitCircuitID, 19, F | W),
        KRX_INT_FIELD(R, modemMode, 20, F | W),
        KRX_INT_FIELD(R, modemRFBand, 21, F | S | W),
        KRX_INT_FIELD(R, dataInterface, 22, F | W),
        KRX_INT_FIELD(R, referenceClockValue, 23, F | W),
        KRX_INT_FIELD(R, maskEbNoAlarm, 24, F | W),
        KRX_INT_FIELD(R, rxT1Framing, 25, F | W),
        KRX_INT_FIELD(R, rxE1Framing, 26, F | W),
        KRX_INT_FIELD(R, rxT2Framing, 27, F | W),
        KRX_INT_FIELD(R, rxE2Framing, 28, F | W),
        KRX_INT_FIELD(R, extBufClockRef, 29, F | W),
        KRX_INT_FIELD(R, txTernaryCode, 30, F | W),
        KRX_INT_FIELD(R, rxTernaryCode, 31, F | W),
        KRX_INT_FIELD(R, aupcLocalEnable, 32, F | W),
        KRX_INT_FIELD(R, aupcNominalPowerLevel, 33, F | W),
        KRX_INT_FIELD(R, aupcMaximumPowerLevel, 34, F | W),
        KRX_INT_FIELD(R, aupcMinimumPowerLevel, 35, F | W),
        KRX_INT_FIELD(R, aupcEbNoTargetSetPoint, 36, F | W),
        KRX_INT_FIELD(R, aupcMaxTrackingRate, 37, F | W),
        KRX_INT_FIELD(R, aupcLocalCarrierLossAction, 38, F | W),
        KRX_INT_FIELD(R, aupcRemoteCarrierLossAction, 39, F | W),
        KRX_INT_FIELD(R, aupcRemoteEnable, 40, F | W),
        KRX_INT_FIELD(R, aupcRemoteModemPatternSubst, 41, F | W),
        KRX_INT_FIELD(R, aupcRemoteModemIOLoopback, 42, F | W),
        KRX_INT_FIELD(R, utilReCenterBuffer, 43, F | W),
        KRX_INT_FIELD(R, testCarrierMode, 44, F | W),
        KRX_INT_FIELD(R, testLoopbackMode, 45, F | W),
        KRX_INT_FIELD(R, saveConfiguration, 46, F | W),
        KRX_INT_FIELD(R, loadConfiguration, 47, F | W),
        KRX_INT_FIELD(R, bertTxState, 48, F | W),
        KRX_INT_FIELD(R, bertRxState, 49, F | W),
        KRX_INT_FIELD(R, bertReset, 50, F | W),
        KRX_INT_FIELD(R, bertPattern, 51, F | W),
        KRX_INT_FIELD(R, bertInsertTxError, 52, F | W),
        KRX_INT_FIELD(R, bertRxErrors, 53, F),
        KRX_INT_FIELD(R, bertLocalBER, 54, F),
        KRX_INT_FIELD(R, bertRemoteBER, 55, F),
        KRX_INT_FIELD(R, unitAlarmPower5V, 56, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower33V, 57, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower25V, 58, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower15V, 59, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower12V, 60, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPowerMinus12V, 61, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower18V, 62, F | S | A),
        KRX_INT_FIELD(R, unitAlarmCoolingFan, 63, F | S | A),
        KRX_INT_FIELD(R, unitAlarmExtRefActivity, 64, F | S | A),
        KRX_INT_FIELD(R, unitAlarm192MhzClockNotLocked, 65, F | S | A),
        KRX_INT_FIELD(R, unitAlarm10MhzClockNotLocked, 66, F | S | A),
        KRX_INT_FIELD(R, unitAlarmMnCFPGANotLoaded, 67, F | S | A),
        KRX_INT_FIELD(R, unitAlarmModFPGANotLoaded, 68, F | S | A),
        KRX_INT_FIELD(R, unitAlarmDemodFPGANotLoaded, 69, F | S | A),
        KRX_INT_FIELD(R, unitAlarmDecoderFPGANotLoaded, 70, F | S | A),
        KRX_INT_FIELD(R, unitAlarmTxIntfFPGANotLoaded, 71, F | S | A),
        KRX_INT_FIELD(R, unitAlarmRxIntfFPGANotLoaded, 72, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFEC1FPGANotLoaded, 73, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFEC2FPGANotLoaded, 74, F | S | A),
        KRX_INT_FIELD(R, unitAlarmOPCFPGANotLoaded, 75, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFPGADCMNotLocked, 76, F | S | A),
    }};
};

template <>
struct record_traits<RT3180_modulator_variables> {
    using R = RT3180_modulator_variables;
    static constexpr record which = record::rt3180_modulator;
    static constexpr std::uint8_t F = full_walk, S = status_walk, W = write_walk, A = alarm_walk;
    static constexpr std::array<field_desc, 29> fields{{
        KRX_INT_FIELD(R, txStatus, -1, 0),
        KRX_INT_FIELD(R, txOverheadType, 0, F | W),
        KRX_INT_FIELD(R, txRSEncoding, 1, F | W),
        KRX_INT_FIELD(R, txRSCodeWord, 2, F | W),
        KRX_INT_FIELD(R, txRSInterleaverDepth, 3, F | W),
        KRX_INT_FIELD(R, txSpectrumInvert, 4, F | W),
        KRX_INT_FIELD(R, txDiffEncoding, 5, F | W),
        KRX_INT_FIELD(R, txClockSource, 6, F | W),
        KRX_INT_FIELD(R, txSCTReference, 7, F | W),
        KRX_INT_FIELD(R, txClockInvert, 8, F | W),
        KRX_INT_FIELD(R, txDataInvert, 9, F | W),
        KRX_INT_FIELD(R, txDataFault, 10, F | W),
        KRX_INT_FIELD(R, txBPSKDataOrdering, 11, F | W),
        KRX_INT_FIELD(R, txFrequency, 12, F | S | W),
        KRX_INT_FIELD(R, txFECType, 13, F | S | W),
        KRX_INT_FIELD(R, txModType, 14, F | S | W),
        KRX_INT_FIELD(R, txFECCodeRate, 15, F | S | W),
        KRX_INT_FIELD(R, txDataRate, 16, F | S | W),
        KRX_INT_FIELD(R, txScrambler, 17, F | W),
        KRX_INT_FIELD(R, txPowerLevel, 18, F | S | W),
        KRX_INT_FIELD(R, txCarrierState, 19, F | S | W),
        KRX_INT_FIELD(R, txAlarmSymbolClockNotLocked, 20, F | S),
        KRX_INT_FIELD(R, txAlarmRFSynNotLocked, 21, F | S),
        KRX_INT_FIELD(R, txAlarmNoIQActivity, 22, F | S),
        KRX_INT_FIELD(R, txAlarmNyquistFilterClipping, 23, F | S),
        KRX_INT_FIELD(R, txAlarmIntfClockPLLNotLocked, 24, F | S),
        KRX_INT_FIELD(R, txAlarmIntfTeresClockNoActivity, 25, F | S),
        KRX_INT_FIELD(R, txAlarmIntfSCTPLLNotLocked, 26, F | S),
        KRX_INT_FIELD(R, txAlarmIntfNoDataActivity, 27, F | S),
    }};
};

template <>
struct record_traits<RT3180_demodulator_variables> {
    using R = RT3180_demodulator_variables;
    static constexpr record which = record::rt3180_demodulator;
    static constexpr std::uint8_t F = full_walk, S = status_walk, W = write_walk, A = alarm_walk;
    static constexpr std::array<field_desc, 40> fields{{
        KRX_INT_FIELD(R, rxModeFraming, 0, F | W),
        KRX_INT_FIELD(R, rxRSDecoding, 1, F | W),
        KRX_INT_FIELD(R, rxRSCodeWord, 2, F | W),
        KRX_INT_FIELD(R, rxRSInterleaverDepth, 3, F | W),
        KRX_INT_FIELD(R, rxSpectrumInvert, 4, F | W),
        KRX_INT_FIELD(R, rxDiffEncoding, 5, F | W),
        KRX_INT_FIELD(R, rxClockInvert, 6, F | W),
        KRX_INT_FIELD(R, rxDataInvert, 7, F | W),
        KRX_INT_FIELD(R, rxDataFault, 8, F | W),
        KRX_INT_FIELD(R, rxBPSKDataOrdering, 9, F | W),
        KRX_INT_FIELD(R, rxDemodAcqSweepWidth, 10, F | W),
        KRX_INT_FIELD(R, rxReacqTime, 11, F | W),
        KRX_INT_FIELD(R, rxClockSource, 12, F | W),
        KRX_INT_FIELD(R, rxBufferProgMode, 13, F | W),
        KRX_INT_FIELD(R, rxBufferSize, 14, F | W),
        KRX_INT_FIELD(R, rxEbNoAlarmPoint, 15, F | W),
        KRX_INT_FIELD(R, rxFrequency, 16, F | S | W),
        KRX_INT_FIELD(R, rxFECType, 17, F | S | W),
        KRX_INT_FIELD(R, rxDemodType, 18, F | S | W),
        KRX_INT_FIELD(R, rxFECCodeRate, 19, F | S | W),
        KRX_INT_FIELD(R, rxDataRate, 20, F | S | W),
        KRX_INT_FIELD(R, rxDescrambler, 21, F | W),
        KRX_INT_FIELD(R, rxAlarmIfNotlocked, 22, F | S),
        KRX_INT_FIELD(R, rxAlarmDataDecodeNotLocked, 23, F | S),
        KRX_INT_FIELD(R, rxAlarmRFSynNotLocked, 24, F | S),
        KRX_INT_FIELD(R, rxAlarmNoIQActivity, 25, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfDemuxNotLocked, 26, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferFault, 27, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferAboutToSlip, 28, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferOverflow, 29, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferUnderflow, 30, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferClockPLLNotLocked, 31, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferClkRefNoActivity, 32, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfDataAIS, 33, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfEbNoThreshold, 34, F | S),
        KRX_INT_FIELD(R, rxBER, 35, F | S),
        KRX_INT_FIELD(R, rxBufferFillState, 36, F | S),
        KRX_INT_FIELD(R, rxFrequencyOffset, 37, F | S),
        KRX_INT_FIELD(R, rxSignalLevel, 38, F | S),
        KRX_INT_FIELD(R, rxEbNo, 39, F | S),
    }};
};

template <>
struct record_traits<RT3180A_unit_variables> {
    using R = RT3180A_unit_variables;
    static constexpr record which = record::rt3180a_unit;
    static constexpr std::uint8_t F = full_walk, S = status_walk, W = write_walk, A = alarm_walk;
    static constexpr std::array<field_desc, 83> fields{{
        KRX_INT_FIELD(R, unitStatus, -1, A),
        KRX_TEXT_FIELD(R, unitSerialNumber, 0, F),
        KRX_INT_FIELD(R, unitTemperature, 1, F | S),
        KRX_TEXT_FIELD(R, modelNumber, 2, F),
        KRX_INT_FIELD(R, advFec, 3, F),
        KRX_INT_FIELD(R, advFecDataRate, 4, F),
        KRX_INT_FIELD(R, optionCard, 5, F),
        KRX_INT_FIELD(R, dataRateOption, 6, F),
        KRX_INT_FIELD(R, higherOrderModulation, 7, F),
        KRX_INT_FIELD(R, reedSolomonCodecOption, 8, F),
        KRX_INT_FIELD(R, aupcOption, 9, F),
        KRX_INT_FIELD(R, asyncOption, 10, F),
        KRX_INT_FIELD(R, sequential, 11, F),
        KRX_INT_FIELD(R, duoDataRate, 12, F),
        KRX_TEXT_FIELD(R, firmwareRevision, 13, F),
        KRX_INT_FIELD(R, firmwareActiveImage, 14, F),
        KRX_INT_FIELD(R, firmwareNextReboot, 15, F | W),
        KRX_TEXT_FIELD(R, unitRTCDate, 16, F | W),
        KRX_TEXT_FIELD(R, unitRTCTime, 17, F | W),
        KRX_TEXT_FIELD(R, unitCircuitID, 18, F | W),
        KRX_INT_FIELD(R, modemMode, 19, F | W),
        KRX_INT_FIELD(R, modemRFBand, 20, F | S | W),
        KRX_INT_FIELD(R, dataInterface, 21, F | W),
        KRX_INT_FIELD(R, referenceClockValue, 22, F | W),
        KRX_INT_FIELD(R, maskEbNoAlarm, 23, F | W),
        KRX_INT_FIELD(R, rxT1Framing, 24, F | W),
        KRX_INT_FIELD(R, rxE1Framing, 25, F | W),
        KRX_INT_FIELD(R, rxT2Framing, 26, F | W),
        KRX_INT_FIELD(R, rxE2Framing, 27, F | W),
        KRX_INT_FIELD(R, extBufClockRef, 28, F | W),
        KRX_INT_FIELD(R, txTernaryCode, 29, F | W),
        KRX_INT_FIELD(R, rxTernaryCode, 30, F | W),
        KRX_INT_FIELD(R, aupcLocalEnable, 31, F | W),
        KRX_INT_FIELD(R, aupcNominalPowerLevel, 32, F | W),
        KRX_INT_FIELD(R, aupcMaximumPowerLevel, 33, F | W),
        KRX_INT_FIELD(R, aupcMinimumPowerLevel, 34, F | W),
        KRX_INT_FIELD(R, aupcEbNoTargetSetPoint, 35, F | W),
        KRX_INT_FIELD(R, aupcMaxTrackingRate, 36, F | W),
        KRX_INT_FIELD(R, aupcLocalCarrierLossAction, 37, F | W),
        KRX_INT_FIELD(R, aupcRemoteCarrierLossAction, 38, F | W),
        KRX_INT_FIELD(R, aupcRemoteEnable, 39, F | W),
        KRX_INT_FIELD(R, aupcRemoteModemPatternSubst, 40, F | W),
        KRX_INT_FIELD(R, aupcRemoteModemIOLoopback, 41, F | W),
        KRX_INT_FIELD(R, aupcAsyncType, 42, F | W),
        KRX_INT_FIELD(R, aupcAsyncTxBaudRate, 43, F | W),
        KRX_INT_FIELD(R, aupcAsyncTxFormat, 44, F | W),
        KRX_INT_FIELD(R, aupcAsyncRxBaudRate, 45, F | W),
        KRX_INT_FIELD(R, aupcAsyncRxFormat, 46, F | W),
        KRX_INT_FIELD(R, utilReCenterBuffer, 47, F | W),
        KRX_INT_FIELD(R, testCarrierMode, 48, F | W),
        KRX_INT_FIELD(R, testLoopbackMode, 49, F | W),
        KRX_INT_FIELD(R, saveConfiguration, 50, F | W),
        KRX_INT_FIELD(R, loadConfiguration, 51, F | W),
        KRX_INT_FIELD(R, redundancySwitchState, 52, F | W),
        KRX_INT_FIELD(R, bertTxState, 53, F | W),
        KRX_INT_FIELD(R, bertRxState, 54, F | W),
        KRX_INT_FIELD(R, bertReset, 55, F | W),
        KRX_INT_FIELD(R, bertPattern, 56, F | W),
        KRX_INT_FIELD(R, bertInsertTxError, 57, F | W),
        KRX_INT_FIELD(R, bertRxErrors, 58, F),
        KRX_INT_FIELD(R, bertLocalBER, 59, F),
        KRX_INT_FIELD(R, bertRemoteBER, 60, F),
        KRX_INT_FIELD(R, unitAlarmPower5V, 61, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower33V, 62, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower25V, 63, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower15V, 64, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower12V, 65, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPowerMinus12V, 66, F | S | A),
        KRX_INT_FIELD(R, unitAlarmPower18V, 67, F | S | A),
        KRX_INT_FIELD(R, unitAlarmCoolingFan, 68, F | S | A),
        KRX_INT_FIELD(R, unitAlarmExtRefActivity, 69, F | S | A),
        KRX_INT_FIELD(R, unitAlarm192MhzClockNotLocked, 70, F | S | A),
        KRX_INT_FIELD(R, unitAlarm10MhzClockNotLocked, 71, F | S | A),
        KRX_INT_FIELD(R, unitAlarmMnCFPGANotLoaded, 72, F | S | A),
        KRX_INT_FIELD(R, unitAlarmModFPGANotLoaded, 73, F | S | A),
        KRX_INT_FIELD(R, unitAlarmDemodFPGANotLoaded, 74, F | S | A),
        KRX_INT_FIELD(R, unitAlarmDecoderFPGANotLoaded, 75, F | S | A),
        KRX_INT_FIELD(R, unitAlarmTxIntfFPGANotLoaded, 76, F | S | A),
        KRX_INT_FIELD(R, unitAlarmRxIntfFPGANotLoaded, 77, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFEC1FPGANotLoaded, 78, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFEC2FPGANotLoaded, 79, F | S | A),
        KRX_INT_FIELD(R, unitAlarmOPCFPGANotLoaded, 80, F | S | A),
        KRX_INT_FIELD(R, unitAlarmFPGADCMNotLocked, 81, F | S | A),
    }};
};

// The RT3180A modulator has the RT3180's layout: one field table, and so one decode and one change walk,
// serve both; only the identifiers differ.
template <>
struct record_traits<RT3180A_modulator_variables> {
    static constexpr record which = record::rt3180a_modulator;
    static constexpr auto fields = record_traits<RT3180_modulator_variables>::fields;
};

template <>
struct record_traits<RT3180A_demodulator_variables> {
    using R = RT3180A_demodulator_variables;
    static constexpr record which = record::rt3180a_demodulator;
    static constexpr std::uint8_t F = full_walk, S = status_walk, W = write_walk, A = alarm_walk;
    static constexpr std::array<field_desc, 42> fields{{
        KRX_INT_FIELD(R, rxModeFraming, 0, F | W),
        KRX_INT_FIELD(R, rxRSDecoding, 1, F | W),
        KRX_INT_FIELD(R, rxRSCodeWord, 2, F | W),
        KRX_INT_FIELD(R, rxRSInterleaverDepth, 3, F | W),
        KRX_INT_FIELD(R, rxSpectrumInvert, 4, F | W),
        KRX_INT_FIELD(R, rxDiffEncoding, 5, F | W),
        KRX_INT_FIELD(R, rxClockInvert, 6, F | W),
        KRX_INT_FIELD(R, rxDataInvert, 7, F | W),
        KRX_INT_FIELD(R, rxDataFault, 8, F | W),
        KRX_INT_FIELD(R, rxBPSKDataOrdering, 9, F | W),
        KRX_INT_FIELD(R, rxDemodAcqSweepWidth, 10, F | W),
        KRX_INT_FIELD(R, rxReacqTime, 11, F | W),
        KRX_INT_FIELD(R, rxClockSource, 12, F | W),
        KRX_INT_FIELD(R, rxBufferProgMode, 13, F | W),
        KRX_INT_FIELD(R, rxBufferSize, 14, F | W),
        KRX_INT_FIELD(R, rxEbNoAlarmPoint, 15, F | W),
        KRX_INT_FIELD(R, rxFrequency, 16, F | S | W),
        KRX_INT_FIELD(R, rxFECType, 17, F | S | W),
        KRX_INT_FIELD(R, rxDemodType, 18, F | S | W),
        KRX_INT_FIELD(R, rxFECCodeRate, 19, F | S | W),
        KRX_INT_FIELD(R, rxDataRate, 20, F | S | W),
        KRX_INT_FIELD(R, rxDescrambler, 21, F | W),
        KRX_INT_FIELD(R, rxAlarmIfNotlocked, 22, F | S),
        KRX_INT_FIELD(R, rxAlarmDataDecodeNotLocked, 23, F | S),
        KRX_INT_FIELD(R, rxAlarmRFSynNotLocked, 24, F | S),
        KRX_INT_FIELD(R, rxAlarmNoIQActivity, 25, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfDemuxNotLocked, 26, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferFault, 27, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferAboutToSlip, 28, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferOverflow, 29, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferUnderflow, 30, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferClockPLLNotLocked, 31, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfBufferClkRefNoActivity, 32, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfDataAIS, 33, F | S),
        KRX_INT_FIELD(R, rxAlarmIntfEbNoThreshold, 34, F | S),
        KRX_INT_FIELD(R, rxAlarmCompositePwrExceeds40dBc, 35, F | S),
        KRX_INT_FIELD(R, rxAlarmCompositePwrExceeds20dBc, 36, F | S),
        KRX_INT_FIELD(R, rxBER, 37, F | S),
        KRX_INT_FIELD(R, rxBufferFillState, 38, F | S),
        KRX_INT_FIELD(R, rxFrequencyOffset, 39, F | S),
        KRX_INT_FIELD(R, rxSignalLevel, 40, F | S),
        KRX_INT_FIELD(R, rxEbNo, 41, F | S),
    }};
};

#undef KRX_INT_FIELD
#undef KRX_TEXT_FIELD

} // namespace mibdevice
