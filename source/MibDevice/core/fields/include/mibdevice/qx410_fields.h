// The layout checks and field tables of the QX410L and QX410I records (one layout under two names, declared
// in idl/mib_device.idl). The QX410L's and the QX410I's tables are the same; each refers to its model's own
// identifier list. An address field is a one-member structure holding the unsigned IPv4 value, first dotted
// octet most significant; ipv4_field marks it in the table.
#pragma once

#include <mibdevice/field_table.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mibdevice {

static_assert(sizeof(QX_IPV4_ADDRESS) == 4);
static_assert(sizeof(QX410L_unit_variables) == 216);
static_assert(offsetof(QX410L_unit_variables, serialNumber) == 12);
static_assert(offsetof(QX410L_unit_variables, reedSolomonInstalled) == 24);
static_assert(offsetof(QX410L_unit_variables, circuitId) == 28);
static_assert(offsetof(QX410L_unit_variables, unitTemperature) == 52);
static_assert(offsetof(QX410L_unit_variables, firmwareRevision) == 76);
static_assert(offsetof(QX410L_unit_variables, dataInterface) == 116);
static_assert(offsetof(QX410L_unit_variables, qx410LSystemTestMode) == 136);
static_assert(offsetof(QX410L_unit_variables, unitIPAddress) == 148);
static_assert(offsetof(QX410L_unit_variables, unitIPSubnet) == 152);
static_assert(offsetof(QX410L_unit_variables, unitMACAddress) == 156);
static_assert(offsetof(QX410L_unit_variables, unitIPGateway) == 164);
static_assert(offsetof(QX410L_unit_variables, trapDestination2) == 172);
static_assert(offsetof(QX410L_unit_variables, trapCommunity) == 176);
static_assert(offsetof(QX410L_unit_variables, trapVersion) == 208);
static_assert(offsetof(QX410L_unit_variables, unitAlarm) == 212);
static_assert(sizeof(QX410I_unit_variables) == sizeof(QX410L_unit_variables));
static_assert(offsetof(QX410I_unit_variables, qx410ISystemTestMode) ==
              offsetof(QX410L_unit_variables, qx410LSystemTestMode));
static_assert(offsetof(QX410I_unit_variables, trapCommunity) ==
              offsetof(QX410L_unit_variables, trapCommunity));
static_assert(offsetof(QX410I_unit_variables, unitAlarm) == offsetof(QX410L_unit_variables, unitAlarm));
static_assert(sizeof(QX410L_modulator_variables) == 19 * 4);
static_assert(offsetof(QX410L_modulator_variables, G703BPV) == 18 * 4);
static_assert(sizeof(QX410I_modulator_variables) == 19 * 4);
static_assert(sizeof(QX410L_demodulator_variables) == 18 * 4);
static_assert(offsetof(QX410L_demodulator_variables, rxAlarm) == 17 * 4);
static_assert(sizeof(QX410I_demodulator_variables) == 18 * 4);

// Marks an address field in field_desc::walkers; no walk is named by it.
constexpr std::uint8_t ipv4_field = 0x80;

#define KRX_QX410_INT(R, member, id, walkers)                                                                \
    field_desc {                                                                                             \
        field_kind::integer, 4, offsetof(R, member), id, walkers                                             \
    }
#define KRX_QX410_TEXT(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, sizeof(R::member), offsetof(R, member), id, walkers                                \
    }
#define KRX_QX410_IPV4(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, 4, offsetof(R, member), id, static_cast<std::uint8_t>((walkers) | ipv4_field)      \
    }

namespace qx410_detail {

using U = QX410L_unit_variables;
constexpr std::uint8_t F = full_walk, W = full_walk | write_walk, S = full_walk | status_walk | write_walk;

constexpr std::array<field_desc, 30> unit_fields{{
    KRX_QX410_INT(U, unitStatus, -1, alarm_walk),
    KRX_QX410_INT(U, unitModelNumber, 0, F),
    KRX_QX410_INT(U, turboOption, 1, F),
    KRX_QX410_TEXT(U, serialNumber, 2, F),
    KRX_QX410_INT(U, reedSolomonInstalled, 3, F),
    KRX_QX410_TEXT(U, circuitId, 4, W),
    KRX_QX410_INT(U, unitTemperature, 5, F),
    KRX_QX410_INT(U, unitRedundancyMode, 6, F),
    KRX_QX410_INT(U, extRefAlarmMask, 7, W),
    KRX_QX410_INT(U, higherOrderModulation, 8, F),
    KRX_QX410_INT(U, ipOption, 9, F),
    KRX_QX410_INT(U, clockExtendOption, 10, F),
    KRX_QX410_TEXT(U, firmwareRevision, 11, F),
    KRX_QX410_INT(U, dataInterface, 12, W),
    KRX_QX410_INT(U, framingMode, 13, W),
    KRX_QX410_INT(U, zendaMode, 14, W),
    KRX_QX410_INT(U, zendaAdress, 15, W),
    KRX_QX410_INT(U, T1LineBuildOut, 16, W),
    KRX_QX410_INT(U, qx410LSystemTestMode, 17, W),
    KRX_QX410_INT(U, configurationLoad, 18, W),
    KRX_QX410_INT(U, configurationSave, 19, W),
    KRX_QX410_IPV4(U, unitIPAddress, 20, W),
    KRX_QX410_INT(U, unitIPSubnet, 21, W),
    KRX_QX410_TEXT(U, unitMACAddress, 22, F),
    KRX_QX410_IPV4(U, unitIPGateway, 23, W),
    KRX_QX410_IPV4(U, trapDestination1, 24, W),
    KRX_QX410_IPV4(U, trapDestination2, 25, W),
    KRX_QX410_TEXT(U, trapCommunity, 26, W),
    KRX_QX410_INT(U, trapVersion, 27, W),
    KRX_QX410_INT(U, unitAlarm, 28, full_walk | status_walk | alarm_walk),
}};

// txModType and txModulation, txTransmitterMode and txCarrierState are one object each: both fields are
// requested, each at its own position.
using M = QX410L_modulator_variables;
constexpr std::array<field_desc, 19> modulator_fields{{
    KRX_QX410_INT(M, txStatus, -1, 0),
    KRX_QX410_INT(M, txModType, 0, S),
    KRX_QX410_INT(M, txTransmitterMode, 1, S),
    KRX_QX410_INT(M, txFrequency, 2, S),
    KRX_QX410_INT(M, txSpectrumInvert, 3, S),
    KRX_QX410_INT(M, txPowerLevel, 4, S),
    KRX_QX410_INT(M, txRts, 5, S),
    KRX_QX410_INT(M, txDataRate, 6, S),
    KRX_QX410_INT(M, txModulation, 7, S),
    KRX_QX410_INT(M, txFECType, 8, S),
    KRX_QX410_INT(M, txFECCodeRate, 9, S),
    KRX_QX410_INT(M, txScrambler, 10, S),
    KRX_QX410_INT(M, txCarrierState, 11, W),
    KRX_QX410_INT(M, aupcRemoteDemodEbno, 12, F),
    KRX_QX410_INT(M, aupcTxPowerIncrease, 13, F),
    KRX_QX410_INT(M, txAlarm, 14, full_walk | status_walk),
    KRX_QX410_INT(M, txAisAlarmMask, 15, W),
    KRX_QX410_INT(M, txFifoAlarmMask, 16, W),
    KRX_QX410_INT(M, G703BPV, 17, W),
}};

// rxModulation and rxModType are one object.
using D = QX410L_demodulator_variables;
constexpr std::uint8_t FS = full_walk | status_walk;
constexpr std::array<field_desc, 18> demodulator_fields{{
    KRX_QX410_INT(D, rxStatus, -1, 0),
    KRX_QX410_INT(D, rxEbNo, 0, FS),
    KRX_QX410_INT(D, rxFrequencyOffset, 1, FS),
    KRX_QX410_INT(D, rxAgcAlarmMask, 2, W),
    KRX_QX410_INT(D, rxEbNoMask, 3, W),
    KRX_QX410_INT(D, rxFrequency, 4, S),
    KRX_QX410_INT(D, rxSpectrumInvert, 5, W),
    KRX_QX410_INT(D, rxDemodAcqSweepWidth, 6, W),
    KRX_QX410_INT(D, rxEbNoAlarmPoint, 7, W),
    KRX_QX410_INT(D, rxSignalLevel, 8, FS),
    KRX_QX410_INT(D, rxDataRate, 9, S),
    KRX_QX410_INT(D, rxModulation, 10, S),
    KRX_QX410_INT(D, rxModType, 11, S),
    KRX_QX410_INT(D, rxFECType, 12, S),
    KRX_QX410_INT(D, rxFECCodeRate, 13, S),
    KRX_QX410_INT(D, rxScrambler, 14, W),
    KRX_QX410_INT(D, rxDataInvert, 15, W),
    KRX_QX410_INT(D, rxAlarm, 16, FS),
}};

} // namespace qx410_detail

#undef KRX_QX410_INT
#undef KRX_QX410_TEXT
#undef KRX_QX410_IPV4

template <>
struct record_traits<QX410L_unit_variables> {
    static constexpr record which = record::qx410l_unit;
    static constexpr const auto& fields = qx410_detail::unit_fields;
};
template <>
struct record_traits<QX410I_unit_variables> {
    static constexpr record which = record::qx410i_unit;
    static constexpr const auto& fields = qx410_detail::unit_fields;
};
template <>
struct record_traits<QX410L_modulator_variables> {
    static constexpr record which = record::qx410l_modulator;
    static constexpr const auto& fields = qx410_detail::modulator_fields;
};
template <>
struct record_traits<QX410I_modulator_variables> {
    static constexpr record which = record::qx410i_modulator;
    static constexpr const auto& fields = qx410_detail::modulator_fields;
};
template <>
struct record_traits<QX410L_demodulator_variables> {
    static constexpr record which = record::qx410l_demodulator;
    static constexpr const auto& fields = qx410_detail::demodulator_fields;
};
template <>
struct record_traits<QX410I_demodulator_variables> {
    static constexpr record which = record::qx410i_demodulator;
    static constexpr const auto& fields = qx410_detail::demodulator_fields;
};

// Records whose field table has an address field.
template <class Record>
constexpr bool has_address_fields() {
    for (const field_desc& f : record_traits<Record>::fields)
        if (f.walkers & ipv4_field)
            return true;
    return false;
}
template <class Record>
concept address_record = has_address_fields<Record>();

} // namespace mibdevice
