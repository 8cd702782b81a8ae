// The layout checks of the QX520L and QX520I objects' parameter records (declared in idl/mib_device.idl: the
// console gets them as one block), and the field table of each record: kind, width, offset, identifier
// position and the walks that list the field. Everything here is fixed at compile time.
#pragma once

#include <mibdevice/field_table.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mibdevice {

static_assert(sizeof(QX520L_unit_variables) == 208);
static_assert(offsetof(QX520L_unit_variables, unitSerialNumber) == 14);
static_assert(offsetof(QX520L_unit_variables, softwareRevision) == 23);
static_assert(offsetof(QX520L_unit_variables, deviceTime) == 28);
static_assert(offsetof(QX520L_unit_variables, deviceDate) == 36);
static_assert(offsetof(QX520L_unit_variables, circuitID) == 44);
static_assert(offsetof(QX520L_unit_variables, localRemoteState) == 84);
static_assert(offsetof(QX520L_unit_variables, externalClock) == 92);
static_assert(offsetof(QX520L_unit_variables, modemReferenceClock) == 104);
static_assert(offsetof(QX520L_unit_variables, dropAndInsert) == 108);
static_assert(offsetof(QX520L_unit_variables, zendaFramingMode) == 160);
static_assert(offsetof(QX520L_unit_variables, aupcControlParameters) == 180);
static_assert(offsetof(QX520L_unit_variables, remoteEbno) == 188);
static_assert(offsetof(QX520L_unit_variables, unitFaults) == 200);
static_assert(sizeof(QX520L_modulator_variables) == 76);
static_assert(offsetof(QX520L_modulator_variables, txPowerLevelIncrease) == 72);
static_assert(sizeof(QX520L_demodulator_variables) == 100);
static_assert(offsetof(QX520L_demodulator_variables, rxSignalLevel) == 80);
static_assert(offsetof(QX520L_demodulator_variables, rxFrequencyOffset) == 88);
static_assert(offsetof(QX520L_demodulator_variables, rxBER) == 92);
static_assert(sizeof(QX520L_up_converter_variables) == 76);
static_assert(offsetof(QX520L_up_converter_variables, oduCarrierOutputDelay) == 28);
static_assert(offsetof(QX520L_up_converter_variables, odu_txLO_freq) == 33);
static_assert(offsetof(QX520L_up_converter_variables, oduAddress) == 40);
static_assert(offsetof(QX520L_up_converter_variables, oduTargetPower) == 72);
static_assert(sizeof(QX520L_down_converter_variables) == 20);

static_assert(sizeof(QX520I_unit_variables) == 212);
static_assert(offsetof(QX520I_unit_variables, ifImpedance) == 92);
static_assert(offsetof(QX520I_unit_variables, externalClock) == 96);
static_assert(offsetof(QX520I_unit_variables, modemReferenceClock) == 108);
static_assert(offsetof(QX520I_unit_variables, dropAndInsert) == 112);
static_assert(offsetof(QX520I_unit_variables, zendaFramingMode) == 164);
static_assert(offsetof(QX520I_unit_variables, aupcControlParameters) == 184);
static_assert(offsetof(QX520I_unit_variables, remoteEbno) == 192);
static_assert(offsetof(QX520I_unit_variables, unitFaults) == 204);
static_assert(sizeof(QX520I_modulator_variables) == 76);
static_assert(sizeof(QX520I_demodulator_variables) == 100);
static_assert(offsetof(QX520I_demodulator_variables, rxBER) == 92);

#define KRX_INT_FIELD(R, member, id, walkers)                                                                \
    field_desc {                                                                                             \
        field_kind::integer, 4, offsetof(R, member), id, walkers                                             \
    }
#define KRX_TEXT_FIELD(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, sizeof(R::member), offsetof(R, member), id, walkers                                \
    }

template <>
struct record_traits<QX520L_unit_variables> {
    using R = QX520L_unit_variables;
    static constexpr record which = record::qx520l_unit;
    static constexpr std::uint8_t F = full_walk, W = full_walk | write_walk;
    static constexpr std::array<field_desc, 22> fields{{
        KRX_INT_FIELD(R, unitStatus, -1, alarm_walk),
        KRX_TEXT_FIELD(R, equipmentID, 0, F),
        KRX_TEXT_FIELD(R, unitSerialNumber, 1, F),
        KRX_TEXT_FIELD(R, softwareRevision, 2, F),
        KRX_TEXT_FIELD(R, deviceTime, 3, W),
        KRX_TEXT_FIELD(R, deviceDate, 4, W),
        KRX_TEXT_FIELD(R, circuitID, 5, W),
        KRX_INT_FIELD(R, localRemoteState, 6, W),
        KRX_INT_FIELD(R, deviceTemperature, 7, F),
        KRX_TEXT_FIELD(R, externalClock, 8, W),
        KRX_INT_FIELD(R, modemReferenceClock, 9, W),
        KRX_TEXT_FIELD(R, dropAndInsert, 10, W),
        KRX_INT_FIELD(R, zendaFramingMode, 11, W),
        KRX_INT_FIELD(R, zendaAddress, 12, W),
        KRX_INT_FIELD(R, unitTestMode, 13, W),
        KRX_INT_FIELD(R, unitAlarmMask, 14, W),
        KRX_INT_FIELD(R, aupcEnable, 15, W),
        KRX_TEXT_FIELD(R, aupcControlParameters, 16, W),
        KRX_INT_FIELD(R, remoteEbno, 17, F),
        KRX_INT_FIELD(R, bufferFillState, 18, F),
        KRX_INT_FIELD(R, redundancyState, 19, F),
        KRX_TEXT_FIELD(R, unitFaults, 20, full_walk | status_walk),
    }};
};

template <>
struct record_traits<QX520L_modulator_variables> {
    using R = QX520L_modulator_variables;
    static constexpr record which = record::qx520l_modulator;
    static constexpr std::uint8_t W = full_walk | write_walk, S = full_walk | status_walk | write_walk;
    static constexpr std::array<field_desc, 19> fields{{
        KRX_INT_FIELD(R, txStatus, -1, 0),
        KRX_INT_FIELD(R, txFrequency, 0, S),
        KRX_INT_FIELD(R, txDataRate, 1, S),
        KRX_INT_FIELD(R, txModType, 2, S),
        KRX_INT_FIELD(R, txFECType, 3, S),
        KRX_INT_FIELD(R, txFECCodeRate, 4, S),
        KRX_INT_FIELD(R, txSpecInv, 5, W),
        KRX_INT_FIELD(R, txScrambler, 6, W),
        KRX_INT_FIELD(R, txRSEncoding, 7, W),
        KRX_INT_FIELD(R, txPowerLevel, 8, S),
        KRX_INT_FIELD(R, txCarrierState, 9, S),
        KRX_INT_FIELD(R, txDataInv, 10, W),
        KRX_INT_FIELD(R, txInterfaceType, 11, W),
        KRX_INT_FIELD(R, txFramingMode, 12, W),
        KRX_INT_FIELD(R, txClockSource, 13, W),
        KRX_INT_FIELD(R, txTernaryCode, 14, W),
        KRX_INT_FIELD(R, idrTxESCType, 15, W),
        KRX_INT_FIELD(R, txTerrestrialAlarmMask, 16, W),
        KRX_INT_FIELD(R, txPowerLevelIncrease, 17, full_walk),
    }};
};

template <>
struct record_traits<QX520L_demodulator_variables> {
    using R = QX520L_demodulator_variables;
    static constexpr record which = record::qx520l_demodulator;
    static constexpr std::uint8_t W = full_walk | write_walk, S = full_walk | status_walk | write_walk,
                                  FS = full_walk | status_walk;
    static constexpr std::array<field_desc, 23> fields{{
        KRX_INT_FIELD(R, rxStatus, -1, 0),
        KRX_INT_FIELD(R, rxFrequency, 0, S),
        KRX_INT_FIELD(R, rxDataRate, 1, S),
        KRX_INT_FIELD(R, rxDemodType, 2, S),
        KRX_INT_FIELD(R, rxFECType, 3, S),
        KRX_INT_FIELD(R, rxFECCodeRate, 4, S),
        KRX_INT_FIELD(R, rxSpecInv, 5, W),
        KRX_INT_FIELD(R, rxDescrambler, 6, W),
        KRX_INT_FIELD(R, rxRSDecoding, 7, W),
        KRX_INT_FIELD(R, rxDataInv, 8, W),
        KRX_INT_FIELD(R, rxAcqSweepRange, 9, W),
        KRX_INT_FIELD(R, rxEbnoAlarmPoint, 10, W),
        KRX_INT_FIELD(R, rxInterfaceType, 11, W),
        KRX_INT_FIELD(R, rxFramingMode, 12, W),
        KRX_INT_FIELD(R, rxClockSource, 13, W),
        KRX_INT_FIELD(R, rxBufferSize, 14, W),
        KRX_INT_FIELD(R, rxTernaryCode, 15, W),
        KRX_INT_FIELD(R, idrRxESCType, 16, W),
        KRX_INT_FIELD(R, rxTerrestrialAlarmEnable, 17, W),
        KRX_INT_FIELD(R, rxEbno, 18, FS),
        KRX_TEXT_FIELD(R, rxSignalLevel, 19, FS),
        KRX_INT_FIELD(R, rxFrequencyOffset, 20, FS),
        KRX_TEXT_FIELD(R, rxBER, 21, FS),
    }};
};

template <>
struct record_traits<QX520L_up_converter_variables> {
    using R = QX520L_up_converter_variables;
    static constexpr record which = record::qx520l_up_converter;
    static constexpr std::uint8_t F = full_walk;
    static constexpr std::array<field_desc, 18> fields{{
        KRX_INT_FIELD(R, oduCommEnable, 0, F),
        KRX_INT_FIELD(R, oduPower, 1, F),
        KRX_INT_FIELD(R, oduRefEnable, 2, F),
        KRX_INT_FIELD(R, oduThresholdLow, 3, F),
        KRX_INT_FIELD(R, oduThresholdHigh, 4, F),
        KRX_INT_FIELD(R, oduOutputPower, 5, F),
        KRX_INT_FIELD(R, oduPowerLeveling, 6, F),
        KRX_TEXT_FIELD(R, oduCarrierOutputDelay, 7, F),
        KRX_TEXT_FIELD(R, odu_txLO_freq, 8, F),
        KRX_INT_FIELD(R, oduAddress, 9, F),
        KRX_INT_FIELD(R, oduCurrent, 10, F),
        KRX_INT_FIELD(R, oduVoltage, 11, F),
        KRX_INT_FIELD(R, oduPhaseLockLoop, 12, F),
        KRX_INT_FIELD(R, oduOutputPowerLevel, 13, F),
        KRX_INT_FIELD(R, oduTempurature, 14, F),
        KRX_INT_FIELD(R, oduSoftwareVersion, 15, F),
        KRX_INT_FIELD(R, oduPowerClass, 16, F),
        KRX_INT_FIELD(R, oduTargetPower, 17, F),
    }};
};

template <>
struct record_traits<QX520L_down_converter_variables> {
    using R = QX520L_down_converter_variables;
    static constexpr record which = record::qx520l_down_converter;
    static constexpr std::uint8_t F = full_walk;
    static constexpr std::array<field_desc, 5> fields{{
        KRX_INT_FIELD(R, lnbPower, 0, F),
        KRX_INT_FIELD(R, lnbVoltage, 1, F),
        KRX_INT_FIELD(R, lnbRefEnable, 2, F),
        KRX_INT_FIELD(R, lnbThresholdLow, 3, F),
        KRX_INT_FIELD(R, lnbThresholdHigh, 4, F),
    }};
};

template <>
struct record_traits<QX520I_unit_variables> {
    using R = QX520I_unit_variables;
    static constexpr record which = record::qx520i_unit;
    static constexpr std::uint8_t F = full_walk, W = full_walk | write_walk;
    static constexpr std::array<field_desc, 23> fields{{
        KRX_INT_FIELD(R, unitStatus, -1, alarm_walk),
        KRX_TEXT_FIELD(R, equipmentID, 0, F),
        KRX_TEXT_FIELD(R, unitSerialNumber, 1, F),
        KRX_TEXT_FIELD(R, softwareRevision, 2, F),
        KRX_TEXT_FIELD(R, deviceTime, 3, W),
        KRX_TEXT_FIELD(R, deviceDate, 4, W),
        KRX_TEXT_FIELD(R, circuitID, 5, W),
        KRX_INT_FIELD(R, localRemoteState, 6, W),
        KRX_INT_FIELD(R, deviceTemperature, 7, F),
        KRX_INT_FIELD(R, ifImpedance, 8, W),
        KRX_TEXT_FIELD(R, externalClock, 9, W),
        KRX_INT_FIELD(R, modemReferenceClock, 10, W),
        KRX_TEXT_FIELD(R, dropAndInsert, 11, W),
        KRX_INT_FIELD(R, zendaFramingMode, 12, W),
        KRX_INT_FIELD(R, zendaAddress, 13, W),
        KRX_INT_FIELD(R, unitTestMode, 14, W),
        KRX_INT_FIELD(R, unitAlarmMask, 15, W),
        KRX_INT_FIELD(R, aupcEnable, 16, W),
        KRX_TEXT_FIELD(R, aupcControlParameters, 17, W),
        KRX_INT_FIELD(R, remoteEbno, 18, F),
        KRX_INT_FIELD(R, bufferFillState, 19, F),
        KRX_INT_FIELD(R, redundancyState, 20, F),
        KRX_TEXT_FIELD(R, unitFaults, 21, full_walk | status_walk),
    }};
};

template <>
struct record_traits<QX520I_modulator_variables> {
    using R = QX520I_modulator_variables;
    static constexpr record which = record::qx520i_modulator;
    static constexpr std::uint8_t W = full_walk | write_walk, S = full_walk | status_walk | write_walk;
    static constexpr std::array<field_desc, 19> fields{{
        KRX_INT_FIELD(R, txStatus, -1, 0),
        KRX_INT_FIELD(R, txFrequency, 0, S),
        KRX_INT_FIELD(R, txDataRate, 1, S),
        KRX_INT_FIELD(R, txModType, 2, S),
        KRX_INT_FIELD(R, txFECType, 3, S),
        KRX_INT_FIELD(R, txFECCodeRate, 4, S),
        KRX_INT_FIELD(R, txSpecInv, 5, W),
        KRX_INT_FIELD(R, txScrambler, 6, W),
        KRX_INT_FIELD(R, txRSEncoding, 7, W),
        KRX_INT_FIELD(R, txPowerLevel, 8, S),
        KRX_INT_FIELD(R, txCarrierState, 9, S),
        KRX_INT_FIELD(R, txDataInv, 10, W),
        KRX_INT_FIELD(R, txInterfaceType, 11, W),
        KRX_INT_FIELD(R, txFramingMode, 12, W),
        KRX_INT_FIELD(R, txClockSource, 13, W),
        KRX_INT_FIELD(R, txTernaryCode, 14, W),
        KRX_INT_FIELD(R, idrTxESCType, 15, W),
        KRX_INT_FIELD(R, txTerrestrialAlarmMask, 16, W),
        KRX_INT_FIELD(R, txPowerLevelIncrease, 17, full_walk),
    }};
};

template <>
struct record_traits<QX520I_demodulator_variables> {
    using R = QX520I_demodulator_variables;
    static constexpr record which = record::qx520i_demodulator;
    static constexpr std::uint8_t W = full_walk | write_walk, S = full_walk | status_walk | write_walk,
                                  FS = full_walk | status_walk;
    static constexpr std::array<field_desc, 23> fields{{
        KRX_INT_FIELD(R, rxStatus, -1, 0),
        KRX_INT_FIELD(R, rxFrequency, 0, S),
        KRX_INT_FIELD(R, rxDataRate, 1, S),
        KRX_INT_FIELD(R, rxDemodType, 2, S),
        KRX_INT_FIELD(R, rxFECType, 3, S),
        KRX_INT_FIELD(R, rxFECCodeRate, 4, S),
        KRX_INT_FIELD(R, rxSpecInv, 5, W),
        KRX_INT_FIELD(R, rxDescrambler, 6, W),
        KRX_INT_FIELD(R, rxRSDecoding, 7, W),
        KRX_INT_FIELD(R, rxDataInv, 8, W),
        KRX_INT_FIELD(R, rxAcqSweepRange, 9, W),
        KRX_INT_FIELD(R, rxEbnoAlarmPoint, 10, W),
        KRX_INT_FIELD(R, rxInterfaceType, 11, W),
        KRX_INT_FIELD(R, rxFramingMode, 12, W),
        KRX_INT_FIELD(R, rxClockSource, 13, W),
        KRX_INT_FIELD(R, rxBufferSize, 14, W),
        KRX_INT_FIELD(R, rxTernaryCode, 15, W),
        KRX_INT_FIELD(R, idrRxESCType, 16, W),
        KRX_INT_FIELD(R, rxTerrestrialAlarmEnable, 17, W),
        KRX_INT_FIELD(R, rxEbno, 18, FS),
        KRX_TEXT_FIELD(R, rxSignalLevel, 19, FS),
        KRX_INT_FIELD(R, rxFrequencyOffset, 20, FS),
        KRX_TEXT_FIELD(R, rxBER, 21, FS),
    }};
};

#undef KRX_INT_FIELD
#undef KRX_TEXT_FIELD

} // namespace mibdevice
