// The layout checks and field tables of the QX530 records (declared in idl/mib_device.idl). The unit's
// addresses are marked as the QX410's (qx410_fields.h). The configuration names and the Gigabit Ethernet
// fields are table cells at fixed rows: their identifiers carry the row, and nothing is added to the tables
// at run time.
#pragma once

#include <mibdevice/qx410_fields.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mibdevice {

static_assert(sizeof(QX530_unit_variables) == 376);
static_assert(offsetof(QX530_unit_variables, circuitId) == 8);
static_assert(offsetof(QX530_unit_variables, realTimeClock) == 32);
static_assert(offsetof(QX530_unit_variables, referenceClockSrc) == 48);
static_assert(offsetof(QX530_unit_variables, unitMACAddress) == 60);
static_assert(offsetof(QX530_unit_variables, unitIPAddress) == 68);
static_assert(offsetof(QX530_unit_variables, trapCommunity) == 88);
static_assert(offsetof(QX530_unit_variables, trapVersion) == 120);
static_assert(offsetof(QX530_unit_variables, config1_Name) == 132);
static_assert(offsetof(QX530_unit_variables, config10_Name) == 312);
static_assert(offsetof(QX530_unit_variables, activeBootImage) == 332);
static_assert(offsetof(QX530_unit_variables, unitAlarm) == 344);
static_assert(offsetof(QX530_unit_variables, gigECableStatus) == 364);
static_assert(offsetof(QX530_unit_variables, gigEIpAddress) == 368);
static_assert(offsetof(QX530_unit_variables, gigEIpSubnet) == 372);
static_assert(sizeof(QX530_modulator_variables) == 17 * 4);
static_assert(offsetof(QX530_modulator_variables, txAlarm) == 16 * 4);
static_assert(sizeof(QX530_demodulator_variables) == 20 * 4);
static_assert(offsetof(QX530_demodulator_variables, rxAlarm) == 19 * 4);

#define KRX_QX530_INT(R, member, id, walkers)                                                                \
    field_desc {                                                                                             \
        field_kind::integer, 4, offsetof(R, member), id, walkers                                             \
    }
#define KRX_QX530_TEXT(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, sizeof(R::member), offsetof(R, member), id, walkers                                \
    }
#define KRX_QX530_IPV4(R, member, id, walkers)                                                               \
    field_desc {                                                                                             \
        field_kind::text, 4, offsetof(R, member), id, static_cast<std::uint8_t>((walkers) | ipv4_field)      \
    }

template <>
struct record_traits<QX530_unit_variables> {
    using R = QX530_unit_variables;
    static constexpr record which = record::qx530_unit;
    static constexpr std::uint8_t F = full_walk, W = full_walk | write_walk;
    static constexpr std::array<field_desc, 38> fields{{
        KRX_QX530_INT(R, unitStatus, -1, alarm_walk),
        KRX_QX530_INT(R, serialNumber, 0, F),
        KRX_QX530_TEXT(R, circuitId, 1, W),
        KRX_QX530_TEXT(R, realTimeClock, 2, W),
        KRX_QX530_INT(R, referenceClockSrc, 3, W),
        KRX_QX530_INT(R, referenceAdjust, 4, W),
        KRX_QX530_INT(R, qx530SystemTestMode, 5, W),
        KRX_QX530_TEXT(R, unitMACAddress, 6, F),
        KRX_QX530_IPV4(R, unitIPAddress, 7, W),
        KRX_QX530_INT(R, unitIPSubnet, 8, W),
        KRX_QX530_IPV4(R, unitIPGateway, 9, W),
        KRX_QX530_IPV4(R, trapDestination1, 10, W),
        KRX_QX530_IPV4(R, trapDestination2, 11, W),
        KRX_QX530_TEXT(R, trapCommunity, 12, W),
        KRX_QX530_INT(R, trapVersion, 13, W),
        KRX_QX530_INT(R, configurationLoad, 14, W),
        KRX_QX530_INT(R, configurationSave, 15, W),
        KRX_QX530_TEXT(R, config1_Name, 16, W),
        KRX_QX530_TEXT(R, config2_Name, 17, W),
        KRX_QX530_TEXT(R, config3_Name, 18, W),
        KRX_QX530_TEXT(R, config4_Name, 19, W),
        KRX_QX530_TEXT(R, config5_Name, 20, W),
        KRX_QX530_TEXT(R, config6_Name, 21, W),
        KRX_QX530_TEXT(R, config7_Name, 22, W),
        KRX_QX530_TEXT(R, config8_Name, 23, W),
        KRX_QX530_TEXT(R, config9_Name, 24, W),
        KRX_QX530_TEXT(R, config10_Name, 25, W),
        KRX_QX530_INT(R, activeBootImage, 26, F),
        KRX_QX530_INT(R, nextBootImage, 27, W),
        KRX_QX530_INT(R, clearSystemLog, 28, W),
        KRX_QX530_INT(R, unitAlarm, 29, full_walk | status_walk | alarm_walk),
        KRX_QX530_INT(R, fplForceOffline, 30, F),
        KRX_QX530_INT(R, redundancyMode, 31, F),
        KRX_QX530_INT(R, redundancyStatus, 32, F),
        KRX_QX530_INT(R, switchoverType, 33, F),
        KRX_QX530_INT(R, gigECableStatus, 34, full_walk | status_walk),
        KRX_QX530_IPV4(R, gigEIpAddress, 35, W),
        KRX_QX530_INT(R, gigEIpSubnet, 36, W),
    }};
};

template <>
struct record_traits<QX530_modulator_variables> {
    using R = QX530_modulator_variables;
    static constexpr record which = record::qx530_modulator;
    static constexpr std::uint8_t W = full_walk | write_walk, FS = full_walk | status_walk,
                                  S = full_walk | status_walk | write_walk;
    static constexpr std::array<field_desc, 17> fields{{
        KRX_QX530_INT(R, txStatus, -1, 0),
        KRX_QX530_INT(R, txModType, 0, FS),
        KRX_QX530_INT(R, txFECType, 1, FS),
        KRX_QX530_INT(R, txModulation, 2, S),
        KRX_QX530_INT(R, txSpectrumInvert, 3, W),
        KRX_QX530_INT(R, txAlphaRollOff, 4, W),
        KRX_QX530_INT(R, txFECCodeRate, 5, FS),
        KRX_QX530_INT(R, txFrequency, 6, S),
        KRX_QX530_INT(R, txDataRate, 7, FS),
        KRX_QX530_INT(R, txSymbolRate, 8, FS),
        KRX_QX530_INT(R, txScrambler, 9, W),
        KRX_QX530_INT(R, txTransmitterMode, 10, S),
        KRX_QX530_INT(R, txPowerLevel, 11, S),
        KRX_QX530_INT(R, txImpedence, 12, W),
        KRX_QX530_INT(R, gigETxEnabled, 13, W),
        KRX_QX530_INT(R, gigETxDataRate, 14, W),
        KRX_QX530_INT(R, txAlarm, 15, FS),
    }};
};

template <>
struct record_traits<QX530_demodulator_variables> {
    using R = QX530_demodulator_variables;
    static constexpr record which = record::qx530_demodulator;
    static constexpr std::uint8_t F = full_walk, W = full_walk | write_walk, FS = full_walk | status_walk,
                                  S = full_walk | status_walk | write_walk;
    static constexpr std::array<field_desc, 20> fields{{
        KRX_QX530_INT(R, rxStatus, -1, 0),        KRX_QX530_INT(R, rxModType, 0, FS),
        KRX_QX530_INT(R, rxFECType, 1, FS),       KRX_QX530_INT(R, rxModulation, 2, S),
        KRX_QX530_INT(R, rxSpectrumInvert, 3, W), KRX_QX530_INT(R, rxAlphaRollOff, 4, W),
        KRX_QX530_INT(R, rxFECCodeRate, 5, FS),   KRX_QX530_INT(R, rxFrequency, 6, S),
        KRX_QX530_INT(R, rxDataRate, 7, FS),      KRX_QX530_INT(R, rxSymbolRate, 8, F),
        KRX_QX530_INT(R, rxScrambler, 9, W),      KRX_QX530_INT(R, rxAcquisition, 10, W),
        KRX_QX530_INT(R, rxEqualization, 11, W),  KRX_QX530_INT(R, rxEbNoThreshold, 12, W),
        KRX_QX530_INT(R, rxEbNo, 13, FS),         KRX_QX530_INT(R, rxSignalLevel, 14, FS),
        KRX_QX530_INT(R, rxEbNoMask, 15, W),      KRX_QX530_INT(R, gigERxEnabled, 16, W),
        KRX_QX530_INT(R, gigERxDataRate, 17, W),  KRX_QX530_INT(R, rxAlarm, 18, FS),
    }};
};

#undef KRX_QX530_INT
#undef KRX_QX530_TEXT
#undef KRX_QX530_IPV4

static_assert(address_record<QX530_unit_variables> && !address_record<QX530_modulator_variables>);

} // namespace mibdevice
