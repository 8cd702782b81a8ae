// The object identifiers of the modems' parameters, per model and record, in each record's field order:
// the order of GET requests and of their replies, which fill the fields by position. The texts are fixed
// here relative to the maker's enterprise arc; the identifiers are built from them once, under the
// enterprise number the site sets, and nothing changes them afterwards.
//
//     const auto& ids = mibdevice::loaded_identifiers();
//     for (const auto& name : ids.of(mibdevice::record::qx520l_demodulator))
//         request.push_back(krx::snmp::binding::null_value(name));
//     // reply.bindings[qx520l_demodulator::rxEbno] holds the demodulator's Eb/No
#pragma once

#include <mibdevice/field_table.h>

#include <krx/snmp/binding.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mibdevice {

// One field's identifier after "1.3.6.1.4.1.<enterprise>." and whether SET requests carry it.
struct field_arcs {
    std::string_view arcs;
    bool written = false;
};

// The fields of a record that the modem backs, in record order.
std::span<const field_arcs> record_fields(record which);

// The maker's enterprise number for the modems' identifiers, as every module reads it
// (krx::registry::enterprise_number): EnterpriseNumber of the product key, 32473 when it is not set.
std::uint32_t enterprise_number();

class identifiers {
public:
    explicit identifiers(std::uint32_t enterprise);

    std::uint32_t enterprise() const { return m_enterprise; }
    // A record's identifiers in record order; a field's by its position (the record's field enum).
    const std::vector<krx::snmp::oid>& of(record which) const {
        return m_records[static_cast<std::size_t>(which)];
    }
    const krx::snmp::oid& of(record which, std::size_t field) const { return of(which).at(field); }

    // enterprise.21: the enterprise of the QX520L family's traps.
    const krx::snmp::oid& qx520_trap_enterprise() const { return m_qx520_trap_enterprise; }
    // enterprise.21.0.2: the trap identifier that QX520L and QX520I units take.
    const krx::snmp::oid& qx520_alarm_trap() const { return m_qx520_alarm_trap; }
    // enterprise.32.1.1.7.0: the reboot object of the QX530, QX410L and QX410I.
    const krx::snmp::oid& reboot() const { return m_reboot; }

    // The 17 identifiers of a QX520L or QX520I unit's status poll, in order: the unit's fault summary, the
    // modulator's switching items, the demodulator's. Empty for the other units.
    std::vector<krx::snmp::oid> status_poll(record unit) const;

private:
    std::uint32_t m_enterprise;
    std::array<std::vector<krx::snmp::oid>, static_cast<std::size_t>(record::count)> m_records;
    krx::snmp::oid m_qx520_trap_enterprise;
    krx::snmp::oid m_qx520_alarm_trap;
    krx::snmp::oid m_reboot;
};

// The module's identifiers: built on the first call (the module makes it while it loads) under
// enterprise_number(), then never changed.
const identifiers& loaded_identifiers();

// The field positions of each record, named as the record's fields.

// QX520L unit, 21 identifiers.
namespace qx520l_unit {
enum field : std::size_t {
    equipmentID,
    unitSerialNumber,
    softwareRevision,
    deviceTime,
    deviceDate,
    circuitID,
    localRemoteState,
    deviceTemperature,
    externalClock,
    modemReferenceClock,
    dropAndInsert,
    zendaFramingMode,
    zendaAddress,
    unitTestMode,
    unitAlarmMask,
    aupcEnable,
    aupcControlParameters,
    remoteEbno,
    bufferFillState,
    redundancyState,
    unitFaults,
    count
};
} // namespace qx520l_unit

// QX520L modulator, 18 identifiers.
namespace qx520l_modulator {
enum field : std::size_t {
    txFrequency,
    txDataRate,
    txModType,
    txFECType,
    txFECCodeRate,
    txSpecInv,
    txScrambler,
    txRSEncoding,
    txPowerLevel,
    txCarrierState,
    txDataInv,
    txInterfaceType,
    txFramingMode,
    txClockSource,
    txTernaryCode,
    idrTxESCType,
    txTerrestrialAlarmMask,
    txPowerLevelIncrease,
    count
};
} // namespace qx520l_modulator

// QX520L demodulator, 22 identifiers.
namespace qx520l_demodulator {
enum field : std::size_t {
    rxFrequency,
    rxDataRate,
    rxDemodType,
    rxFECType,
    rxFECCodeRate,
    rxSpecInv,
    rxDescrambler,
    rxRSDecoding,
    rxDataInv,
    rxAcqSweepRange,
    rxEbnoAlarmPoint,
    rxInterfaceType,
    rxFramingMode,
    rxClockSource,
    rxBufferSize,
    rxTernaryCode,
    idrRxESCType,
    rxTerrestrialAlarmEnable,
    rxEbno,
    rxSignalLevel,
    rxFrequencyOffset,
    rxBER,
    count
};
} // namespace qx520l_demodulator

// QX520L up converter, 18 identifiers.
namespace qx520l_up_converter {
enum field : std::size_t {
    oduCommEnable,
    oduPower,
    oduRefEnable,
    oduThresholdLow,
    oduThresholdHigh,
    oduOutputPower,
    oduPowerLeveling,
    oduCarrierOutputDelay,
    odu_txLO_freq,
    oduAddress,
    oduCurrent,
    oduVoltage,
    oduPhaseLockLoop,
    oduOutputPowerLevel,
    oduTempurature,
    oduSoftwareVersion,
    oduPowerClass,
    oduTargetPower,
    count
};
} // namespace qx520l_up_converter

// QX520L down converter, 5 identifiers.
namespace qx520l_down_converter {
enum field : std::size_t { lnbPower, lnbVoltage, lnbRefEnable, lnbThresholdLow, lnbThresholdHigh, count };
} // namespace qx520l_down_converter

// QX520I unit, 22 identifiers.
namespace qx520i_unit {
enum field : std::size_t {
    equipmentID,
    unitSerialNumber,
    softwareRevision,
    deviceTime,
    deviceDate,
    circuitID,
    localRemoteState,
    deviceTemperature,
    ifImpedance,
    externalClock,
    modemReferenceClock,
    dropAndInsert,
    zendaFramingMode,
    zendaAddress,
    unitTestMode,
    unitAlarmMask,
    aupcEnable,
    aupcControlParameters,
    remoteEbno,
    bufferFillState,
    redundancyState,
    unitFaults,
    count
};
} // namespace qx520i_unit

// QX520I modulator, 18 identifiers.
namespace qx520i_modulator {
enum field : std::size_t {
    txFrequency,
    txDataRate,
    txModType,
    txFECType,
    txFECCodeRate,
    txSpecInv,
    txScrambler,
    txRSEncoding,
    txPowerLevel,
    txCarrierState,
    txDataInv,
    txInterfaceType,
    txFramingMode,
    txClockSource,
    txTernaryCode,
    idrTxESCType,
    txTerrestrialAlarmMask,
    txPowerLevelIncrease,
    count
};
} // namespace qx520i_modulator

// QX520I demodulator, 22 identifiers.
namespace qx520i_demodulator {
enum field : std::size_t {
    rxFrequency,
    rxDataRate,
    rxDemodType,
    rxFECType,
    rxFECCodeRate,
    rxSpecInv,
    rxDescrambler,
    rxRSDecoding,
    rxDataInv,
    rxAcqSweepRange,
    rxEbnoAlarmPoint,
    rxInterfaceType,
    rxFramingMode,
    rxClockSource,
    rxBufferSize,
    rxTernaryCode,
    idrRxESCType,
    rxTerrestrialAlarmEnable,
    rxEbno,
    rxSignalLevel,
    rxFrequencyOffset,
    rxBER,
    count
};
} // namespace qx520i_demodulator

// QX410L and QX410I unit, 29 identifiers.
namespace qx410_unit {
enum field : std::size_t {
    unitModelNumber,
    turboOption,
    serialNumber,
    reedSolomonInstalled,
    circuitId,
    unitTemperature,
    unitRedundancyMode,
    extRefAlarmMask,
    higherOrderModulation,
    ipOption,
    clockExtendOption,
    firmwareRevision,
    dataInterface,
    framingMode,
    zendaMode,
    zendaAdress,
    T1LineBuildOut,
    qx410LSystemTestMode,
    configurationLoad,
    configurationSave,
    unitIPAddress,
    unitIPSubnet,
    unitMACAddress,
    unitIPGateway,
    trapDestination1,
    trapDestination2,
    trapCommunity,
    trapVersion,
    unitAlarm,
    count
};
} // namespace qx410_unit

// QX410L and QX410I modulator, 18 identifiers.
namespace qx410_modulator {
enum field : std::size_t {
    txModType,
    txTransmitterMode,
    txFrequency,
    txSpectrumInvert,
    txPowerLevel,
    txRts,
    txDataRate,
    txModulation,
    txFECType,
    txFECCodeRate,
    txScrambler,
    txCarrierState,
    aupcRemoteDemodEbno,
    aupcTxPowerIncrease,
    txAlarm,
    txAisAlarmMask,
    txFifoAlarmMask,
    G703BPV,
    count
};
} // namespace qx410_modulator

// QX410L and QX410I demodulator, 17 identifiers.
namespace qx410_demodulator {
enum field : std::size_t {
    rxEbNo,
    rxFrequencyOffset,
    rxAgcAlarmMask,
    rxEbNoMask,
    rxFrequency,
    rxSpectrumInvert,
    rxDemodAcqSweepWidth,
    rxEbNoAlarmPoint,
    rxSignalLevel,
    rxDataRate,
    rxModulation,
    rxModType,
    rxFECType,
    rxFECCodeRate,
    rxScrambler,
    rxDataInvert,
    rxAlarm,
    count
};
} // namespace qx410_demodulator

// RT3180 unit, 77 identifiers.
namespace rt3180_unit {
enum field : std::size_t {
    unitSerialNumber,
    unitTemperature,
    modelNumber,
    fecCard1,
    fecCard2,
    optionCard,
    dataRateOption,
    higherOrderModulation,
    reedSolomonCodecOption,
    asyncLoopTimingOption,
    aupcOption,
    ibsOverhead,
    idrOverhead,
    demcOption,
    firmwareRevision,
    firmwareActiveImage,
    firmwareNextReboot,
    unitRTCDate,
    unitRTCTime,
    unitCircuitID,
    modemMode,
    modemRFBand,
    dataInterface,
    referenceClockValue,
    maskEbNoAlarm,
    rxT1Framing,
    rxE1Framing,
    rxT2Framing,
    rxE2Framing,
    extBufClockRef,
    txTernaryCode,
    rxTernaryCode,
    aupcLocalEnable,
    aupcNominalPowerLevel,
    aupcMaximumPowerLevel,
    aupcMinimumPowerLevel,
    aupcEbNoTargetSetPoint,
    aupcMaxTrackingRate,
    aupcLocalCarrierLossAction,
    aupcRemoteCarrierLossAction,
    aupcRemoteEnable,
    aupcRemoteModemPatternSubst,
    aupcRemoteModemIOLoopback,
    utilReCenterBuffer,
    testCarrierMode,
    testLoopbackMode,
    saveConfiguration,
    loadConfiguration,
    bertTxState,
    bertRxState,
    bertReset,
    bertPattern,
    bertInsertTxError,
    bertRxErrors,
    bertLocalBER,
    bertRemoteBER,
    unitAlarmPower5V,
    unitAlarmPower33V,
    unitAlarmPower25V,
    unitAlarmPower15V,
    unitAlarmPower12V,
    unitAlarmPowerMinus12V,
    unitAlarmPower18V,
    unitAlarmCoolingFan,
    unitAlarmExtRefActivity,
    unitAlarm192MhzClockNotLocked,
    unitAlarm10MhzClockNotLocked,
    unitAlarmMnCFPGANotLoaded,
    unitAlarmModFPGANotLoaded,
    unitAlarmDemodFPGANotLoaded,
    unitAlarmDecoderFPGANotLoaded,
    unitAlarmTxIntfFPGANotLoaded,
    unitAlarmRxIntfFPGANotLoaded,
    unitAlarmFEC1FPGANotLoaded,
    unitAlarmFEC2FPGANotLoaded,
    unitAlarmOPCFPGANotLoaded,
    unitAlarmFPGADCMNotLocked,
    count
};
} // namespace rt3180_unit

// RT3180 modulator, 28 identifiers.
namespace rt3180_modulator {
enum field : std::size_t {
    txOverheadType,
    txRSEncoding,
    txRSCodeWord,
    txRSInterleaverDepth,
    txSpectrumInvert,
    txDiffEncoding,
    txClockSource,
    txSCTReference,
    txClockInvert,
    txDataInvert,
    txDataFault,
    txBPSKDataOrdering,
    txFrequency,
    txFECType,
    txModType,
    txFECCodeRate,
    txDataRate,
    txScrambler,
    txPowerLevel,
    txCarrierState,
    txAlarmSymbolClockNotLocked,
    txAlarmRFSynNotLocked,
    txAlarmNoIQActivity,
    txAlarmNyquistFilterClipping,
    txAlarmIntfClockPLLNotLocked,
    txAlarmIntfTeresClockNoActivity,
    txAlarmIntfSCTPLLNotLocked,
    txAlarmIntfNoDataActivity,
    count
};
} // namespace rt3180_modulator

// RT3180 demodulator, 40 identifiers.
namespace rt3180_demodulator {
enum field : std::size_t {
    rxModeFraming,
    rxRSDecoding,
    rxRSCodeWord,
    rxRSInterleaverDepth,
    rxSpectrumInvert,
    rxDiffEncoding,
    rxClockInvert,
    rxDataInvert,
    rxDataFault,
    rxBPSKDataOrdering,
    rxDemodAcqSweepWidth,
    rxReacqTime,
    rxClockSource,
    rxBufferProgMode,
    rxBufferSize,
    rxEbNoAlarmPoint,
    rxFrequency,
    rxFECType,
    rxDemodType,
    rxFECCodeRate,
    rxDataRate,
    rxDescrambler,
    rxAlarmIfNotlocked,
    rxAlarmDataDecodeNotLocked,
    rxAlarmRFSynNotLocked,
    rxAlarmNoIQActivity,
    rxAlarmIntfDemuxNotLocked,
    rxAlarmIntfBufferFault,
    rxAlarmIntfBufferAboutToSlip,
    rxAlarmIntfBufferOverflow,
    rxAlarmIntfBufferUnderflow,
    rxAlarmIntfBufferClockPLLNotLocked,
    rxAlarmIntfBufferClkRefNoActivity,
    rxAlarmIntfDataAIS,
    rxAlarmIntfEbNoThreshold,
    rxBER,
    rxBufferFillState,
    rxFrequencyOffset,
    rxSignalLevel,
    rxEbNo,
    count
};
} // namespace rt3180_demodulator

// RT3180A unit, 82 identifiers.
namespace rt3180a_unit {
enum field : std::size_t {
    unitSerialNumber,
    unitTemperature,
    modelNumber,
    advFec,
    advFecDataRate,
    optionCard,
    dataRateOption,
    higherOrderModulation,
    reedSolomonCodecOption,
    aupcOption,
    asyncOption,
    sequential,
    duoDataRate,
    firmwareRevision,
    firmwareActiveImage,
    firmwareNextReboot,
    unitRTCDate,
    unitRTCTime,
    unitCircuitID,
    modemMode,
    modemRFBand,
    dataInterface,
    referenceClockValue,
    maskEbNoAlarm,
    rxT1Framing,
    rxE1Framing,
    rxT2Framing,
    rxE2Framing,
    extBufClockRef,
    txTernaryCode,
    rxTernaryCode,
    aupcLocalEnable,
    aupcNominalPowerLevel,
    aupcMaximumPowerLevel,
    aupcMinimumPowerLevel,
    aupcEbNoTargetSetPoint,
    aupcMaxTrackingRate,
    aupcLocalCarrierLossAction,
    aupcRemoteCarrierLossAction,
    aupcRemoteEnable,
    aupcRemoteModemPatternSubst,
    aupcRemoteModemIOLoopback,
    aupcAsyncType,
    aupcAsyncTxBaudRate,
    aupcAsyncTxFormat,
    aupcAsyncRxBaudRate,
    aupcAsyncRxFormat,
    utilReCenterBuffer,
    testCarrierMode,
    testLoopbackMode,
    saveConfiguration,
    loadConfiguration,
    redundancySwitchState,
    bertTxState,
    bertRxState,
    bertReset,
    bertPattern,
    bertInsertTxError,
    bertRxErrors,
    bertLocalBER,
    bertRemoteBER,
    unitAlarmPower5V,
    unitAlarmPower33V,
    unitAlarmPower25V,
    unitAlarmPower15V,
    unitAlarmPower12V,
    unitAlarmPowerMinus12V,
    unitAlarmPower18V,
    unitAlarmCoolingFan,
    unitAlarmExtRefActivity,
    unitAlarm192MhzClockNotLocked,
    unitAlarm10MhzClockNotLocked,
    unitAlarmMnCFPGANotLoaded,
    unitAlarmModFPGANotLoaded,
    unitAlarmDemodFPGANotLoaded,
    unitAlarmDecoderFPGANotLoaded,
    unitAlarmTxIntfFPGANotLoaded,
    unitAlarmRxIntfFPGANotLoaded,
    unitAlarmFEC1FPGANotLoaded,
    unitAlarmFEC2FPGANotLoaded,
    unitAlarmOPCFPGANotLoaded,
    unitAlarmFPGADCMNotLocked,
    count
};
} // namespace rt3180a_unit

// RT3180A modulator, 28 identifiers.
namespace rt3180a_modulator {
enum field : std::size_t {
    txOverheadType,
    txRSEncoding,
    txRSCodeWord,
    txRSInterleaverDepth,
    txSpectrumInvert,
    txDiffEncoding,
    txClockSource,
    txSCTReference,
    txClockInvert,
    txDataInvert,
    txDataFault,
    txBPSKDataOrdering,
    txFrequency,
    txFECType,
    txModType,
    txFECCodeRate,
    txDataRate,
    txScrambler,
    txPowerLevel,
    txCarrierState,
    txAlarmSymbolClockNotLocked,
    txAlarmRFSynNotLocked,
    txAlarmNoIQActivity,
    txAlarmNyquistFilterClipping,
    txAlarmIntfClockPLLNotLocked,
    txAlarmIntfTeresClockNoActivity,
    txAlarmIntfSCTPLLNotLocked,
    txAlarmIntfNoDataActivity,
    count
};
} // namespace rt3180a_modulator

// RT3180A demodulator, 42 identifiers.
namespace rt3180a_demodulator {
enum field : std::size_t {
    rxModeFraming,
    rxRSDecoding,
    rxRSCodeWord,
    rxRSInterleaverDepth,
    rxSpectrumInvert,
    rxDiffEncoding,
    rxClockInvert,
    rxDataInvert,
    rxDataFault,
    rxBPSKDataOrdering,
    rxDemodAcqSweepWidth,
    rxReacqTime,
    rxClockSource,
    rxBufferProgMode,
    rxBufferSize,
    rxEbNoAlarmPoint,
    rxFrequency,
    rxFECType,
    rxDemodType,
    rxFECCodeRate,
    rxDataRate,
    rxDescrambler,
    rxAlarmIfNotlocked,
    rxAlarmDataDecodeNotLocked,
    rxAlarmRFSynNotLocked,
    rxAlarmNoIQActivity,
    rxAlarmIntfDemuxNotLocked,
    rxAlarmIntfBufferFault,
    rxAlarmIntfBufferAboutToSlip,
    rxAlarmIntfBufferOverflow,
    rxAlarmIntfBufferUnderflow,
    rxAlarmIntfBufferClockPLLNotLocked,
    rxAlarmIntfBufferClkRefNoActivity,
    rxAlarmIntfDataAIS,
    rxAlarmIntfEbNoThreshold,
    rxAlarmCompositePwrExceeds40dBc,
    rxAlarmCompositePwrExceeds20dBc,
    rxBER,
    rxBufferFillState,
    rxFrequencyOffset,
    rxSignalLevel,
    rxEbNo,
    count
};
} // namespace rt3180a_demodulator

// QX530 unit, 37 identifiers.
namespace qx530_unit {
enum field : std::size_t {
    serialNumber,
    circuitId,
    realTimeClock,
    referenceClockSrc,
    referenceAdjust,
    qx530SystemTestMode,
    unitMACAddress,
    unitIPAddress,
    unitIPSubnet,
    unitIPGateway,
    trapDestination1,
    trapDestination2,
    trapCommunity,
    trapVersion,
    configurationLoad,
    configurationSave,
    config1_Name,
    config2_Name,
    config3_Name,
    config4_Name,
    config5_Name,
    config6_Name,
    config7_Name,
    config8_Name,
    config9_Name,
    config10_Name,
    activeBootImage,
    nextBootImage,
    clearSystemLog,
    unitAlarm,
    fplForceOffline,
    redundancyMode,
    redundancyStatus,
    switchoverType,
    gigECableStatus,
    gigEIpAddress,
    gigEIpSubnet,
    count
};
} // namespace qx530_unit

// QX530 modulator, 16 identifiers.
namespace qx530_modulator {
enum field : std::size_t {
    txModType,
    txFECType,
    txModulation,
    txSpectrumInvert,
    txAlphaRollOff,
    txFECCodeRate,
    txFrequency,
    txDataRate,
    txSymbolRate,
    txScrambler,
    txTransmitterMode,
    txPowerLevel,
    txImpedence,
    gigETxEnabled,
    gigETxDataRate,
    txAlarm,
    count
};
} // namespace qx530_modulator

// QX530 demodulator, 19 identifiers.
namespace qx530_demodulator {
enum field : std::size_t {
    rxModType,
    rxFECType,
    rxModulation,
    rxSpectrumInvert,
    rxAlphaRollOff,
    rxFECCodeRate,
    rxFrequency,
    rxDataRate,
    rxSymbolRate,
    rxScrambler,
    rxAcquisition,
    rxEqualization,
    rxEbNoThreshold,
    rxEbNo,
    rxSignalLevel,
    rxEbNoMask,
    gigERxEnabled,
    gigERxDataRate,
    rxAlarm,
    count
};
} // namespace qx530_demodulator

} // namespace mibdevice
