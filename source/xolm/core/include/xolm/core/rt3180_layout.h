// The parameter records of the RT3180 units described once as record layouts: the 180-byte unit, 42-byte
// modulator and 61-byte demodulator records and the unit's 284-byte parameter cache. No wire forms here: the
// console's rows and the model's merge, change records and transfers read the same tables.
#pragma once

#include <xolm/core/record_layout.h>

#include <cstdint>

namespace tarnwick::parameters {

namespace rt3180_layout {

inline constexpr field_layout unit_status[] = {
    {0, 1, 1, "UnitStatus"},
    {1, 2, 1, "Temperature"},
    {2, 3, 4, "SerialNumber"},
    {3, 7, 12, "ModelNumber", field_kind::text},
    {4, 19, 9, "Version", field_kind::text},
};
inline constexpr field_layout unit_options[] = {
    {0, 2, 1, "AdvFEC"},
    {1, 3, 1, "AdvFECDR"},
    {2, 4, 1, "OptionCard"},
    {3, 5, 1, "DataRateOption"},
    {4, 6, 1, "HighOrderModulation"},
    {5, 7, 1, "RSInst"},
    {6, 8, 1, "Transec"},
    {7, 9, 1, "AUPCInstalled"},
    {8, 10, 1, "async"},
    {9, 11, 1, "Duo"},
    {10, 12, 1, "SeqEncodeDecode"},
    {11, 13, 1, "qos"},
    {12, 14, 1, "hdrcompress"},
    {13, 15, 1, "payloadcompress"},
    {14, 16, 1, "mgmtsec"},
    {15, 17, 1, "TWcomp"},
};
inline constexpr field_layout unit_configuration[] = {
    {0, 1, 1, "ModemMode"},           {1, 2, 1, "ModemRFBand"},   {2, 3, 1, "ModemDataInterface"},
    {3, 4, 1, "ModemReferenceClock"}, {4, 5, 1, "MaskEbNoAlarm"}, {5, 6, 1, "MaskUnlockAlarm"},
};
inline constexpr field_layout unit_ethernet[] = {
    {0, 1, 4, "RcIpAddress"},
    {1, 5, 4, "RcSubnetMask"},
    {2, 9, 4, "UnitGateway"},
    {3, 13, 8, "UnitMacAddress"},
    {4, 21, 4, "SnmpTrapDest1"},
    {5, 25, 4, "SnmpTrapDest2"},
    {6, 29, 20, "SnmpTrapCommunity", field_kind::text},
    {7, 49, 1, "SnmpTrapVersion"},
};
inline constexpr field_layout unit_alarms[] = {
    {0, 3, 1, "Power5V"},
    {1, 4, 1, "Power33V"},
    {2, 5, 1, "Power25V"},
    {3, 6, 1, "Power15V"},
    {4, 7, 1, "Power12V"},
    {5, 8, 1, "PowerMinus12V"},
    {6, 9, 1, "Power18V"},
    {7, 10, 1, "CoolingFan"},
    {8, 11, 1, "ExtRefActivity"},
    {9, 12, 1, "ClockNotLocked192Mhz"},
    {10, 13, 1, "ClockNotLocked10MHz"},
    {11, 14, 1, "MnCFPGANotLoaded"},
    {12, 15, 1, "ModFPGANotLoaded"},
    {13, 16, 1, "DemodFPGANotLoaded"},
    {14, 17, 1, "DecoderFPGANotLoaded"},
    {15, 18, 1, "TxIntfFPGANotLoaded"},
    {16, 19, 1, "RxIntfFPGANotLoaded"},
    {17, 20, 1, "FEC1FPGANotLoaded"},
    {18, 21, 1, "FEC2FPGANotLoaded"},
    {19, 22, 1, "OPCFPGANotLoaded"},
    {20, 23, 1, "FPGADCMNotLocked"},
};
inline constexpr field_layout unit_events[] = {
    {0, 1, 1, "UnreadEvent"},
    {1, 2, 22, "EventLogItem"},
    {2, 24, 1, "ClrEventLog"},
    {3, 25, 1, "ReInitEvent"},
};
inline constexpr field_layout unit_statistics[] = {
    {0, 1, 1, "UnreadStat"},   {1, 2, 1, "SampleInterval"}, {2, 3, 1, "LogMinEbNo"},  {3, 4, 1, "LogAveEbNo"},
    {4, 5, 13, "LogDateTime"}, {5, 18, 1, "ReInitStat"},    {6, 19, 1, "ClrStatLog"},
};
inline constexpr field_layout unit_utilities[] = {
    {0, 1, 1, "TestCarrierMode"},
    {1, 2, 1, "TestLoopbackMode"},
};

inline constexpr field_layout modulator_status[] = {
    {0, 1, 1, "TxAlarmStatus"},
    {1, 2, 1, "TxDataFault"},
};
inline constexpr field_layout modulator_alarms[] = {
    {0, 1, 1, "SymbolClockNotLocked"},  {1, 2, 1, "RFSynNotLocked"},
    {2, 3, 1, "NoIQActivity"},          {3, 4, 1, "NyquistFilterClipping"},
    {4, 5, 1, "IntfClockPLLNotLocked"}, {5, 6, 1, "IntfTeresClockNoActivity"},
    {6, 7, 1, "IntfSCTPLLNotLocked"},   {7, 8, 1, "IntfNoDataActivity"},
};
inline constexpr field_layout modulator_if[] = {
    {0, 1, 1, "TxCarrierState"},
    {1, 2, 4, "TxFrequency", field_kind::signed_integer},
    {2, 6, 2, "TxPowerLevel", field_kind::signed_integer},
    {3, 8, 1, "TxSpcInv"},
};
inline constexpr field_layout modulator_data[] = {
    {0, 2, 4, "TxDatarate"},      {1, 6, 1, "TxModulation"},      {2, 7, 1, "TxFecType"},
    {3, 8, 1, "TxFecRate"},       {4, 9, 1, "TxScrambler"},       {5, 10, 1, "TxClkSrc"},
    {6, 11, 1, "TxDataInvert"},   {7, 12, 1, "TxClockInvert"},    {8, 13, 1, "TxDiffEnc"},
    {9, 14, 1, "TxSCTReference"}, {10, 15, 1, "TxBPSKDataOrder"}, {11, 16, 1, "TxOverheadType"},
    {12, 17, 1, "TxRSEncoding"},  {13, 18, 1, "TxRSCodeWord"},    {14, 19, 1, "TxRSInterleaverDepth"},
};

inline constexpr field_layout demodulator_status[] = {
    {0, 1, 1, "RxAlarmStatus"},  {1, 2, 2, "RxEstBER"},
    {2, 4, 1, "RxBufFillState"}, {3, 5, 4, "RxFreqOffset", field_kind::signed_integer},
    {4, 9, 1, "RxSignalLevel"},  {5, 10, 1, "RxEbNo"},
    {6, 11, 1, "RxDataFault"},
};
inline constexpr field_layout demodulator_alarms[] = {
    {0, 2, 1, "IFUnlock"},
    {1, 3, 1, "DataDecoderUnlock"},
    {2, 4, 1, "RFSynthUnlock"},
    {3, 5, 1, "IQNoActivity"},
    {4, 6, 1, "IntfDemuxUnlock"},
    {5, 7, 1, "IntfBufferFault"},
    {6, 8, 1, "IntfBufferPreSlip"},
    {7, 9, 1, "IntfBuffOverFlow"},
    {8, 10, 1, "IntfBufferUnderflow"},
    {9, 11, 1, "IntfBufferClkPLLUnlock"},
    {10, 12, 1, "IntfBufferClkRefNoAct"},
    {11, 13, 1, "IntfDataAIS"},
    {12, 14, 1, "IntfEbNoAlm"},
    {13, 15, 1, "PowerGT40dBc"},
    {14, 16, 1, "PowerGT20dBm"},
};
inline constexpr field_layout demodulator_if[] = {
    {0, 1, 4, "RxFrequency", field_kind::signed_integer},
    {1, 5, 1, "RxSpcInv"},
    {2, 6, 4, "RxSweepRange"},
    {3, 10, 1, "RxEbNoAlarm"},
    {4, 11, 2, "RxReAcqTime"},
};
inline constexpr field_layout demodulator_data[] = {
    {0, 2, 1, "RxModeFraming"},     {1, 3, 4, "RxDatarate"},
    {2, 7, 1, "RxModulation"},      {3, 8, 1, "RxFecType"},
    {4, 9, 1, "RxFecRate"},         {5, 10, 1, "RxRSDecoding"},
    {6, 11, 1, "RxRSCodeWord"},     {7, 12, 1, "RxRSInterleaverDepth"},
    {8, 13, 1, "RxDescrambler"},    {9, 14, 1, "RxDiffEnc"},
    {10, 15, 1, "RxClockInvert"},   {11, 16, 1, "RxDataInvert"},
    {12, 17, 1, "RxBPSKDataOrder"},
};

inline constexpr section_layout unit_sections[] = {
    {u"::status", 0, 28, 1, unit_status},
    {u"::options", 28, 18, 2, unit_options},
    {u"::configuration", 46, 7, 1, unit_configuration},
    {u"::ethernet", 53, 50, 1, unit_ethernet},
    {u"::alarms", 103, 24, 3, unit_alarms},
    {u"::events", 127, 26, 1, unit_events},
    {u"::statistics", 153, 20, 1, unit_statistics},
    {u"::utilities", 173, 3, 1, unit_utilities},
};
inline constexpr section_layout modulator_sections[] = {
    {u"::status", 0, 3, 1, modulator_status},
    {u"::alarms", 3, 9, 1, modulator_alarms},
    {u"::if", 12, 9, 1, modulator_if},
    {u"::data", 21, 20, 2, modulator_data},
};
inline constexpr section_layout demodulator_sections[] = {
    {u"::status", 0, 12, 1, demodulator_status},
    {u"::alarms", 12, 17, 2, demodulator_alarms},
    {u"::if", 29, 13, 1, demodulator_if},
    {u"::data", 42, 18, 2, demodulator_data},
};

inline constexpr record_layout unit{180, unit_sections};
inline constexpr record_layout modulator{42, modulator_sections};
inline constexpr record_layout demodulator{61, demodulator_sections};
static_assert(layout_is_sound(unit, 4) && layout_is_sound(modulator, 1) && layout_is_sound(demodulator, 1));

} // namespace rt3180_layout

// Section indexes of the RT3180 layouts, for field_id.
namespace rt3180_section {
enum : std::uint8_t { status, options, configuration, ethernet, alarms, events, statistics, utilities };
enum : std::uint8_t { device_status = 0, device_alarms, device_if, device_data };
} // namespace rt3180_section

namespace RT3180 {

struct unit {
    static constexpr const record_layout& layout = rt3180_layout::unit;
    std::uint8_t bytes[180] = {};
};
struct modulator {
    static constexpr const record_layout& layout = rt3180_layout::modulator;
    std::uint8_t bytes[42] = {};
};
struct demodulator {
    static constexpr const record_layout& layout = rt3180_layout::demodulator;
    std::uint8_t bytes[61] = {};
};

// A unit's parameter cache: the three records back to back and one spare byte, 284 bytes.
struct parameter_cache {
    struct unit unit;
    struct modulator modulator;
    struct demodulator demodulator;
    std::uint8_t spare = 0;
};
static_assert(sizeof(parameter_cache) == 284);

} // namespace RT3180

} // namespace tarnwick::parameters
