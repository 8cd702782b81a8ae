// The reference tables of the parameter-change walks (the record formats as the console reads them)
// against what the plug-in renders and the driver's field tables: per (model, device) pair, the number of
// walk positions and each rendered row's position, id, value writer and width. The differences found are
// listed one by one below; a row that changes on either side, or a new difference, fails the case.
#include "event_renderers.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/qx410_fields.h>
#include <mibdevice/qx520l_fields.h>
#include <mibdevice/qx530_fields.h>
#include <mibdevice/rt3180_fields.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parameter_tables_test {
namespace {

using mibdevice::field_desc;
using mibdevice::record_traits;

// One row the walk is expected to render, written by hand so that it depends on neither side it
// checks. The position and width are held against the driver's field table, and the id, writer and
// width against the plug-in's rendered rows. The two comparisons are separate, so one row can
// produce a message from each.
struct reference_row {
    // Position n is compared with element n - 1 of the driver's field table. The numbers may skip,
    // and a skipped one says that the driver must not write that field: the QX520I unit goes from
    // localRemoteState at 8 to ifImpedance at 10, so its ninth field has to be one without the
    // write walk. The plug-in's rows are matched by id and order instead, so a wrong position
    // shows up only against the driver.
    int position; // 1-based, among all of the walk's positions
    // Compared character by character with the plug-in's id, so spellings such as "zendaAdress"
    // and "txImpedence" have to stay exactly as they are. Changing one would report the row as not
    // rendered, and the plug-in's row as missing from the reference.
    const char* id;
    // The whole text is compared, namespace and template argument included. The QX410L and QX410I
    // rows for rxDemodAcqSweepWidth name qx::frequency_khz_traits while their neighbours use
    // qx410L:: or qx410I::, and making them uniform would create a difference.
    const char* writer; // the value type, named as the plug-in's writer of it
    // In bytes. For the text writers it equals the template argument, as in write_text<40> with
    // 40; write_drop_insert takes 51, and the numbers, enumerations, booleans, integers and
    // addresses take 4. It is checked against the rendered row and, when the position counts
    // agree, against the driver's field as well.
    int width;
};
// All that is expected of one (model, device) pair. The pair is turned into an index by
// pair_index, and that one index selects both the plug-in's rows and the driver's fields, so the
// two numbers here decide what the rows are compared with.
struct reference_pair {
    // The model runs from 1 to 7 and the device from 0 to 4, where 0 is the unit, 1 the modulator
    // and 2 the demodulator. Devices 3 and 4, the two converters, appear in this table only for
    // model 2.
    std::uint32_t model, device;
    // Counts every position of the walk, including those without a row, so it is usually larger
    // than rows.size(). The QX520I modulator has 19 positions and 17 rows: positions 1 and 19 are
    // not rendered. It must equal the driver's field count before single positions can be
    // compared.
    std::size_t positions;
    // Kept in rising position order, because the comparison with the plug-in goes through both
    // lists once, side by side. An empty list is a real expectation and not a gap: it says that
    // nothing of the pair is rendered and that the driver writes none of its fields.
    std::vector<reference_row> rows; // the rendered rows only
};

// clang-format off
// The QX520L's and the QX520I's modulators and demodulators are alike.
const std::vector<reference_row> qx520_modulator = {
    {2, "txFrequency", "write_number<qx::frequency_traits>", 4},
    {3, "txDataRate", "write_number<qx::data_rate_traits>", 4},
    {4, "txModType", "write_enumeration<qx::mod_type_traits>", 4},
    {5, "txFECType", "write_enumeration<qx::fec_type_traits>", 4},
    {6, "txFECCodeRate", "write_enumeration<qx::fec_code_rate_traits>", 4},
    {7, "txSpecInv", "write_boolean<qx::inversion_traits>", 4},
    {8, "txScrambler", "write_enumeration<qx::scrambler_traits>", 4},
    {9, "txRSEncoding", "write_enumeration<qx::rs_encoding_traits>", 4},
    {10, "txPowerLevel", "write_number<qx::tx_power_traits>", 4},
    {11, "txCarrierState", "write_enumeration<qx::carrier_state_traits>", 4},
    {12, "txDataInv", "write_boolean<qx::inversion_traits>", 4},
    {13, "txInterfaceType", "write_enumeration<qx::interface_type_traits>", 4},
    {14, "txFramingMode", "write_enumeration<qx::framing_mode_traits>", 4},
    {15, "txClockSource", "write_enumeration<qx::tx_clock_source_traits>", 4},
    {16, "txTernaryCode", "write_enumeration<qx::ternary_code_traits>", 4},
    {17, "idrTxESCType", "write_enumeration<qx::idr_esc_type_traits>", 4},
    {18, "txTerrestrialAlarmMask", "write_boolean<qx::alarm_mask_traits>", 4},
};
// Shared by models 1 and 2, so an edit here changes what is expected of both. Its 18 rows cover
// positions 2 to 19 of a walk of 23, which leaves position 1 and positions 20 to 23 as fields the
// driver must not write. The list has to be defined above the reference table: objects of one
// source file are initialized in the order they are defined, and the table copies this vector
// while it is being built.
const std::vector<reference_row> qx520_demodulator = {
    {2, "rxFrequency", "write_number<qx::frequency_traits>", 4},
    {3, "rxDataRate", "write_number<qx::data_rate_traits>", 4},
    {4, "rxDemodType", "write_enumeration<qx::mod_type_traits>", 4},
    {5, "rxFECType", "write_enumeration<qx::fec_type_traits>", 4},
    {6, "rxFECCodeRate", "write_enumeration<qx::fec_code_rate_traits>", 4},
    {7, "rxSpecInv", "write_boolean<qx::inversion_traits>", 4},
    {8, "rxDescrambler", "write_enumeration<qx::scrambler_traits>", 4},
    {9, "rxRSDecoding", "write_enumeration<qx::rs_encoding_traits>", 4},
    {10, "rxDataInv", "write_boolean<qx::inversion_traits>", 4},
    {11, "rxAcqSweepRange", "write_number<qx::frequency_khz_traits>", 4},
    {12, "rxEbnoAlarmPoint", "write_number<qx::ebn0_traits>", 4},
    {13, "rxInterfaceType", "write_enumeration<qx::interface_type_traits>", 4},
    {14, "rxFramingMode", "write_enumeration<qx::framing_mode_traits>", 4},
    {15, "rxClockSource", "write_enumeration<qx::rx_clock_source_traits>", 4},
    {16, "rxBufferSize", "write_number<qx::buffer_size_traits>", 4},
    {17, "rxTernaryCode", "write_enumeration<qx::ternary_code_traits>", 4},
    {18, "idrRxESCType", "write_enumeration<qx::idr_esc_type_traits>", 4},
    {19, "rxTerrestrialAlarmEnable", "write_boolean<qx::enable_flag_traits>", 4},
};

// One entry per pair, ordered by model and then device, which is also the order of pair_index and
// of the driver's tables; the second test checks this, and the accepted list of the first depends
// on it. Similar models still need their own rows, since one extra field moves all that follow.
// The QX520I unit has ifImpedance at 10 and so externalClock at 11, while the QX520L unit has no
// such row, puts externalClock at 10 and counts 22 positions instead of 23.
const reference_pair reference[] = {
    {1, 0, 23, {
        {5, "deviceTime", "write_text<8>", 8},
        {6, "deviceDate", "write_text<8>", 8},
        {7, "circuitID", "write_text<40>", 40},
        {8, "localRemoteState", "write_boolean<qx::local_remote_state_traits>", 4},
        {10, "ifImpedance", "write_enumeration<qx::if_impedance_traits>", 4},
        {11, "externalClock", "write_text<10>", 10},
        {12, "modemReferenceClock", "write_enumeration<qx::modem_reference_clock_traits>", 4},
        {13, "dropAndInsert", "write_drop_insert", 51},
        {14, "zendaFramingMode", "write_enumeration<qx::zenda_framing_mode_traits>", 4},
        {15, "zendaAddress", "write_integer", 4},
        {16, "unitTestMode", "write_enumeration<qx::unit_test_mode_traits>", 4},
        {17, "unitAlarmMask", "write_integer", 4},
        {18, "aupcEnable", "write_boolean<qx::enable_flag_traits>", 4},
        {19, "aupcControlParameters", "write_text<6>", 6},
    }},
    {1, 1, 19, qx520_modulator},
    {1, 2, 23, qx520_demodulator},
    {2, 0, 22, {
        {5, "deviceTime", "write_text<8>", 8},
        {6, "deviceDate", "write_text<8>", 8},
        {7, "circuitID", "write_text<40>", 40},
        {8, "localRemoteState", "write_boolean<qx::local_remote_state_traits>", 4},
        {10, "externalClock", "write_text<10>", 10},
        {11, "modemReferenceClock", "write_enumeration<qx::modem_reference_clock_traits>", 4},
        {12, "dropAndInsert", "write_drop_insert", 51},
        {13, "zendaFramingMode", "write_enumeration<qx::zenda_framing_mode_traits>", 4},
        {14, "zendaAddress", "write_integer", 4},
        {15, "unitTestMode", "write_enumeration<qx::unit_test_mode_traits>", 4},
        {16, "unitAlarmMask", "write_integer", 4},
        {17, "aupcEnable", "write_boolean<qx::enable_flag_traits>", 4},
        {18, "aupcControlParameters", "write_text<6>", 6},
    }},
    {2, 1, 19, qx520_modulator},
    {2, 2, 23, qx520_demodulator},
    {2, 3, 18, {
    }},
    {2, 4, 5, {
    }},
    {3, 0, 78, {
        {18, "firmwareNextReboot", "write_enumeration<rt3180::fw_image_traits>", 4},
        {19, "unitRTCDate", "write_text<8>", 8},
        {20, "unitRTCTime", "write_text<8>", 8},
        {21, "unitCircuitID", "write_text<24>", 24},
        {22, "modemMode", "write_enumeration<rt3180::modem_mode_traits>", 4},
        {23, "modemRFBand", "write_enumeration<rt3180::modem_band_traits>", 4},
        {24, "dataInterface", "write_enumeration<rt3180::data_interface_traits>", 4},
        {25, "referenceClockValue", "write_enumeration<rt3180::modem_reference_clock_traits>", 4},
        {26, "maskEbNoAlarm", "write_integer", 4},
        {27, "rxT1Framing", "write_enumeration<rt3180::g703_framing_traits>", 4},
        {28, "rxE1Framing", "write_enumeration<rt3180::g703_framing_traits>", 4},
        {29, "rxT2Framing", "write_enumeration<rt3180::g703_framing_traits>", 4},
        {30, "rxE2Framing", "write_enumeration<rt3180::g703_framing_traits>", 4},
        {31, "extBufClockRef", "write_enumeration<rt3180::external_clk_ref_traits>", 4},
        {32, "txTernaryCode", "write_enumeration<rt3180::ternary_code_traits>", 4},
        {33, "rxTernaryCode", "write_enumeration<rt3180::ternary_code_traits>", 4},
        {34, "aupcLocalEnable", "write_boolean<rt3180::enable_flag_traits>", 4},
        {35, "aupcNominalPowerLevel", "write_number<rt3180::tx_power_traits>", 4},
        {36, "aupcMaximumPowerLevel", "write_number<rt3180::tx_power_traits>", 4},
        {37, "aupcMinimumPowerLevel", "write_number<rt3180::tx_power_traits>", 4},
        {38, "aupcEbNoTargetSetPoint", "write_number<rt3180::ebn0_traits>", 4},
        {39, "aupcMaxTrackingRate", "write_integer", 4},
        {40, "aupcLocalCarrierLossAction", "write_integer", 4},
        {41, "aupcRemoteCarrierLossAction", "write_integer", 4},
        {42, "aupcRemoteEnable", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {43, "aupcRemoteModemPatternSubst", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {44, "aupcRemoteModemIOLoopback", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {45, "utilReCenterBuffer", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {46, "testCarrierMode", "write_enumeration<rt3180::test_carrier_mode_traits>", 4},
        {47, "testLoopbackMode", "write_enumeration<rt3180::test_loopback_mode_traits>", 4},
        {48, "saveConfiguration", "write_integer", 4},
        {49, "loadConfiguration", "write_integer", 4},
        {50, "bertTxState", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {51, "bertRxState", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {52, "bertReset", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {53, "bertPattern", "write_enumeration<rt3180::bert_pattern_traits>", 4},
        {54, "bertInsertTxError", "write_boolean<rt3180::on_off_flag_traits>", 4},
    }},
    {3, 1, 29, {
        {2, "txOverheadType", "write_enumeration<rt3180::overhead_type_traits>", 4},
        {3, "txRSEncoding", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {4, "txRSCodeWord", "write_enumeration<rt3180::rs_code_word_traits>", 4},
        {5, "txRSInterleaverDepth", "write_enumeration<rt3180::rs_interleave_traits>", 4},
        {6, "txSpectrumInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {7, "txDiffEncoding", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {8, "txClockSource", "write_enumeration<rt3180::tx_clock_source_traits>", 4},
        {9, "txSCTReference", "write_enumeration<rt3180::sct_clock_traits>", 4},
        {10, "txClockInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {11, "txDataInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {12, "txDataFault", "write_enumeration<rt3180::data_fault_traits>", 4},
        {13, "txBPSKDataOrdering", "write_boolean<rt3180::inversion_traits>", 4},
        {14, "txFrequency", "write_number<rt3180::frequency_traits>", 4},
        {15, "txFECType", "write_enumeration<rt3180::fec_type_traits>", 4},
        {16, "txModType", "write_enumeration<rt3180::mod_type_traits>", 4},
        {17, "txFECCodeRate", "write_enumeration<rt3180::fec_code_rate_traits>", 4},
        {18, "txDataRate", "write_number<rt3180::data_rate_traits>", 4},
        {19, "txScrambler", "write_enumeration<rt3180::scrambler_state_traits>", 4},
        {20, "txPowerLevel", "write_number<rt3180::tx_power_traits>", 4},
        {21, "txCarrierState", "write_enumeration<rt3180::carrier_state_traits>", 4},
    }},
    {3, 2, 40, {
        {1, "rxModeFraming", "write_enumeration<rt3180::overhead_type_traits>", 4},
        {2, "rxRSDecoding", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {3, "rxRSCodeWord", "write_enumeration<rt3180::rs_code_word_traits>", 4},
        {4, "rxRSInterleaverDepth", "write_enumeration<rt3180::rs_interleave_traits>", 4},
        {5, "rxSpectrumInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {6, "rxDiffEncoding", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {7, "rxClockInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {8, "rxDataInvert", "write_boolean<rt3180::on_off_flag_traits>", 4},
        {9, "rxDataFault", "write_enumeration<rt3180::data_fault_traits>", 4},
        {10, "rxBPSKDataOrdering", "write_boolean<rt3180::inversion_traits>", 4},
        {11, "rxDemodAcqSweepWidth", "write_integer", 4},
        {12, "rxReacqTime", "write_integer", 4},
        {13, "rxClockSource", "write_enumeration<rt3180::rx_clock_source_traits>", 4},
        {14, "rxBufferProgMode", "write_enumeration<rt3180::buffer_mode_traits>", 4},
        {15, "rxBufferSize", "write_integer", 4},
        {16, "rxEbNoAlarmPoint", "write_number<rt3180::ebn0_traits>", 4},
        {17, "rxFrequency", "write_number<rt3180::frequency_traits>", 4},
        {18, "rxFECType", "write_enumeration<rt3180::fec_type_traits>", 4},
        {19, "rxDemodType", "write_enumeration<rt3180::mod_type_traits>", 4},
        {20, "rxFECCodeRate", "write_enumeration<rt3180::fec_code_rate_traits>", 4},
        {21, "rxDataRate", "write_number<rt3180::data_rate_traits>", 4},
        {22, "rxDescrambler", "write_enumeration<rt3180::scrambler_state_traits>", 4},
    }},
    {4, 0, 59, {
        {3, "fastCode", "write_text<20>", 20},
        {4, "circuitId", "write_text<24>", 24},
        {5, "realTimeClock", "write_text<14>", 14},
        {6, "referenceClockSrc", "write_enumeration<qx530::reference_clock_traits>", 4},
        {7, "referenceAdjust", "write_integer", 4},
        {8, "qx530SystemTestMode", "write_enumeration<qx530::test_mode_traits>", 4},
        {10, "unitIPAddress", "write_address", 4},
        {11, "unitIPSubnet", "write_integer", 4},
        {12, "unitIPGateway", "write_address", 4},
        {13, "trapDestination1", "write_address", 4},
        {14, "trapDestination2", "write_address", 4},
        {15, "trapCommunity", "write_text<30>", 30},
        {16, "trapVersion", "write_enumeration<qx530::snmp_version_traits>", 4},
        {17, "configurationLoad", "write_integer", 4},
        {18, "configurationSave", "write_integer", 4},
        {19, "config1_Name", "write_text<20>", 20},
        {20, "config2_Name", "write_text<20>", 20},
        {21, "config3_Name", "write_text<20>", 20},
        {22, "config4_Name", "write_text<20>", 20},
        {23, "config5_Name", "write_text<20>", 20},
        {24, "config6_Name", "write_text<20>", 20},
        {25, "config7_Name", "write_text<20>", 20},
        {26, "config8_Name", "write_text<20>", 20},
        {27, "config9_Name", "write_text<20>", 20},
        {28, "config10_Name", "write_text<20>", 20},
        {30, "nextBootImage", "write_enumeration<qx530::fw_image_traits>", 4},
        {31, "clearSystemLog", "write_enumeration<qx530::sys_log_clear_traits>", 4},
        {38, "gigEIpAddress", "write_address", 4},
        {39, "gigEIpSubnet", "write_integer", 4},
    }},
    {4, 1, 17, {
        {4, "txModulation", "write_enumeration<qx530::modulation_traits>", 4},
        {5, "txSpectrumInvert", "write_boolean<qx530::inversion_traits>", 4},
        {6, "txAlphaRollOff", "write_enumeration<qx530::alpha_rolloff_traits>", 4},
        {8, "txFrequency", "write_number<qx530::frequency_traits>", 4},
        {11, "txScrambler", "write_boolean<qx530::enable_flag_traits>", 4},
        {12, "txTransmitterMode", "write_enumeration<qx530::transmitter_mode_traits>", 4},
        {13, "txPowerLevel", "write_number<qx530::tx_power_traits>", 4},
        {14, "txImpedence", "write_enumeration<qx530::impedence_traits>", 4},
        {15, "gigETxEnabled", "write_enumeration<qx530::intf_enable_traits>", 4},
        {16, "gigETxDataRate", "write_number<qx530::data_rate_traits>", 4},
    }},
    {4, 2, 20, {
        {4, "rxModulation", "write_enumeration<qx530::modulation_traits>", 4},
        {5, "rxSpectrumInvert", "write_boolean<qx530::inversion_traits>", 4},
        {6, "rxAlphaRollOff", "write_enumeration<qx530::alpha_rolloff_traits>", 4},
        {8, "rxFrequency", "write_number<qx530::frequency_traits>", 4},
        {11, "rxScrambler", "write_boolean<qx530::enable_flag_traits>", 4},
        {12, "rxAcquisition", "write_integer", 4},
        {13, "rxEqualization", "write_boolean<qx530::enable_flag_traits>", 4},
        {14, "rxEbNoThreshold", "write_number<qx530::ebn0_traits>", 4},
        {17, "rxEbNoMask", "write_enumeration<qx530::ebno_mask_traits>", 4},
        {18, "gigERxEnabled", "write_enumeration<qx530::intf_enable_traits>", 4},
        {19, "gigERxDataRate", "write_number<qx530::data_rate_traits>", 4},
    }},
    {5, 0, 83, {
        {17, "firmwareNextReboot", "write_enumeration<rt3180A::fw_image_traits>", 4},
        {18, "unitRTCDate", "write_text<8>", 8},
        {19, "unitRTCTime", "write_text<8>", 8},
        {20, "unitCircuitID", "write_text<24>", 24},
        {21, "modemMode", "write_enumeration<rt3180A::modem_mode_traits>", 4},
        {22, "modemRFBand", "write_enumeration<rt3180A::modem_band_traits>", 4},
        {23, "dataInterface", "write_enumeration<rt3180A::data_interface_traits>", 4},
        {24, "referenceClockValue", "write_enumeration<rt3180A::modem_reference_clock_traits>", 4},
        {25, "maskEbNoAlarm", "write_integer", 4},
        {26, "rxT1Framing", "write_enumeration<rt3180A::g703_framing_traits>", 4},
        {27, "rxE1Framing", "write_enumeration<rt3180A::g703_framing_traits>", 4},
        {28, "rxT2Framing", "write_enumeration<rt3180A::g703_framing_traits>", 4},
        {29, "rxE2Framing", "write_enumeration<rt3180A::g703_framing_traits>", 4},
        {30, "extBufClockRef", "write_enumeration<rt3180A::external_clk_ref_traits>", 4},
        {31, "txTernaryCode", "write_enumeration<rt3180A::ternary_code_traits>", 4},
        {32, "rxTernaryCode", "write_enumeration<rt3180A::ternary_code_traits>", 4},
        {33, "aupcLocalEnable", "write_boolean<rt3180A::enable_flag_traits>", 4},
        {34, "aupcNominalPowerLevel", "write_number<rt3180A::tx_power_traits>", 4},
        {35, "aupcMaximumPowerLevel", "write_number<rt3180A::tx_power_traits>", 4},
        {36, "aupcMinimumPowerLevel", "write_number<rt3180A::tx_power_traits>", 4},
        {37, "aupcEbNoTargetSetPoint", "write_number<rt3180A::ebn0_traits>", 4},
        {38, "aupcMaxTrackingRate", "write_integer", 4},
        {39, "aupcLocalCarrierLossAction", "write_integer", 4},
        {40, "aupcRemoteCarrierLossAction", "write_integer", 4},
        {41, "aupcRemoteEnable", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {42, "aupcRemoteModemPatternSubst", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {43, "aupcRemoteModemIOLoopback", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {44, "aupcAsyncType", "write_enumeration<rt3180A::rs_code_range_traits>", 4},
        {45, "aupcAsyncTxBaudRate", "write_enumeration<rt3180A::baud_rate_traits>", 4},
        {46, "aupcAsyncTxFormat", "write_enumeration<rt3180A::format_traits>", 4},
        {47, "aupcAsyncRxBaudRate", "write_enumeration<rt3180A::baud_rate_traits>", 4},
        {48, "aupcAsyncRxFormat", "write_enumeration<rt3180A::format_traits>", 4},
        {49, "utilReCenterBuffer", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {50, "testCarrierMode", "write_enumeration<rt3180A::test_carrier_mode_traits>", 4},
        {51, "testLoopbackMode", "write_enumeration<rt3180A::test_loopback_mode_traits>", 4},
        {52, "saveConfiguration", "write_integer", 4},
        {53, "loadConfiguration", "write_integer", 4},
        {54, "redundancySwitchState", "write_boolean<rt3180A::online_flag_traits>", 4},
        {55, "bertTxState", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {56, "bertRxState", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {57, "bertReset", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {58, "bertPattern", "write_enumeration<rt3180A::bert_pattern_traits>", 4},
        {59, "bertInsertTxError", "write_boolean<rt3180A::on_off_flag_traits>", 4},
    }},
    {5, 1, 29, {
        {2, "txOverheadType", "write_enumeration<rt3180A::overhead_type_traits>", 4},
        {3, "txRSEncoding", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {4, "txRSCodeWord", "write_enumeration<rt3180A::rs_code_word_traits>", 4},
        {5, "txRSInterleaverDepth", "write_enumeration<rt3180A::rs_interleave_traits>", 4},
        {6, "txSpectrumInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {7, "txDiffEncoding", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {8, "txClockSource", "write_enumeration<rt3180A::tx_clock_source_traits>", 4},
        {9, "txSCTReference", "write_enumeration<rt3180A::sct_clock_traits>", 4},
        {10, "txClockInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {11, "txDataInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {12, "txDataFault", "write_enumeration<rt3180A::data_fault_traits>", 4},
        {13, "txBPSKDataOrdering", "write_boolean<rt3180A::inversion_traits>", 4},
        {14, "txFrequency", "write_number<rt3180A::frequency_traits>", 4},
        {15, "txFECType", "write_enumeration<rt3180A::fec_type_traits>", 4},
        {16, "txModType", "write_enumeration<rt3180A::mod_type_traits>", 4},
        {17, "txFECCodeRate", "write_enumeration<rt3180A::fec_code_rate_traits>", 4},
        {18, "txDataRate", "write_number<rt3180A::data_rate_traits>", 4},
        {19, "txScrambler", "write_enumeration<rt3180A::scrambler_state_traits>", 4},
        {20, "txPowerLevel", "write_number<rt3180A::tx_power_traits>", 4},
        {21, "txCarrierState", "write_enumeration<rt3180A::carrier_state_traits>", 4},
    }},
    {5, 2, 42, {
        {1, "rxModeFraming", "write_enumeration<rt3180A::overhead_type_traits>", 4},
        {2, "rxRSDecoding", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {3, "rxRSCodeWord", "write_enumeration<rt3180A::rs_code_word_traits>", 4},
        {4, "rxRSInterleaverDepth", "write_enumeration<rt3180A::rs_interleave_traits>", 4},
        {5, "rxSpectrumInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {6, "rxDiffEncoding", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {7, "rxClockInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {8, "rxDataInvert", "write_boolean<rt3180A::on_off_flag_traits>", 4},
        {9, "rxDataFault", "write_enumeration<rt3180A::data_fault_traits>", 4},
        {10, "rxBPSKDataOrdering", "write_boolean<rt3180A::inversion_traits>", 4},
        {11, "rxDemodAcqSweepWidth", "write_integer", 4},
        {12, "rxReacqTime", "write_integer", 4},
        {13, "rxClockSource", "write_enumeration<rt3180A::rx_clock_source_traits>", 4},
        {14, "rxBufferProgMode", "write_enumeration<rt3180A::buffer_mode_traits>", 4},
        {15, "rxBufferSize", "write_integer", 4},
        {16, "rxEbNoAlarmPoint", "write_number<rt3180A::ebn0_traits>", 4},
        {17, "rxFrequency", "write_number<rt3180A::frequency_traits>", 4},
        {18, "rxFECType", "write_enumeration<rt3180A::fec_type_traits>", 4},
        {19, "rxDemodType", "write_enumeration<rt3180A::mod_type_traits>", 4},
        {20, "rxFECCodeRate", "write_enumeration<rt3180A::fec_code_rate_traits>", 4},
        {21, "rxDataRate", "write_number<rt3180A::data_rate_traits>", 4},
        {22, "rxDescrambler", "write_enumeration<rt3180A::scrambler_state_traits>", 4},
    }},
    {6, 0, 30, {
        {6, "circuitId", "write_text<24>", 24},
        {9, "extRefAlarmMask", "write_boolean<qx410L::alarm_mask_traits>", 4},
        {14, "dataInterface", "write_enumeration<qx410L::data_interface_traits>", 4},
        {15, "framingMode", "write_enumeration<qx410L::framing_mode_traits>", 4},
        {16, "zendaMode", "write_enumeration<qx410L::zenda_framing_mode_traits>", 4},
        {17, "zendaAdress", "write_integer", 4},
        {18, "T1LineBuildOut", "write_enumeration<qx410L::t1_line_traits>", 4},
        {19, "qx410LSystemTestMode", "write_enumeration<qx410L::test_mode_traits>", 4},
        {20, "configurationLoad", "write_integer", 4},
        {21, "configurationSave", "write_integer", 4},
        {22, "unitIPAddress", "write_address", 4},
        {23, "unitIPSubnet", "write_integer", 4},
        {25, "unitIPGateway", "write_address", 4},
        {26, "trapDestination1", "write_address", 4},
        {27, "trapDestination2", "write_address", 4},
        {28, "trapCommunity", "write_text<30>", 30},
        {29, "trapVersion", "write_enumeration<qx410L::snmp_version_traits>", 4},
    }},
    {6, 1, 19, {
        {2, "txModType", "write_enumeration<qx410L::mod_type_traits>", 4},
        {3, "txTransmitterMode", "write_enumeration<qx410L::transmitter_mode_traits>", 4},
        {4, "txFrequency", "write_number<qx410L::frequency_traits>", 4},
        {5, "txSpectrumInvert", "write_boolean<qx410L::inversion_traits>", 4},
        {6, "txPowerLevel", "write_number<qx410L::tx_power_traits>", 4},
        {7, "txRts", "write_enumeration<qx410L::tx_rts_traits>", 4},
        {8, "txDataRate", "write_number<qx410L::data_rate_traits>", 4},
        {9, "txModulation", "write_enumeration<qx410L::modulation_traits>", 4},
        {10, "txFECType", "write_enumeration<qx410L::fec_type_traits>", 4},
        {11, "txFECCodeRate", "write_enumeration<qx410L::fec_code_rate_traits>", 4},
        {12, "txScrambler", "write_enumeration<qx410L::scrambler_traits>", 4},
        {13, "txCarrierState", "write_enumeration<qx410L::carrier_state_traits>", 4},
        {17, "txAisAlarmMask", "write_boolean<qx410L::alarm_mask_traits>", 4},
        {18, "txFifoAlarmMask", "write_boolean<qx410L::alarm_mask_traits>", 4},
        {19, "G703BPV", "write_boolean<qx410L::alarm_mask_traits>", 4},
    }},
    {6, 2, 18, {
        {4, "rxAgcAlarmMask", "write_boolean<qx410L::alarm_mask_traits>", 4},
        {5, "rxEbNoMask", "write_boolean<qx410L::alarm_mask_traits>", 4},
        {6, "rxFrequency", "write_number<qx410L::frequency_traits>", 4},
        {7, "rxSpectrumInvert", "write_boolean<qx410L::inversion_traits>", 4},
        {8, "rxDemodAcqSweepWidth", "write_number<qx::frequency_khz_traits>", 4},
        {9, "rxEbNoAlarmPoint", "write_number<qx410L::ebn0_traits>", 4},
        {11, "rxDataRate", "write_number<qx410L::data_rate_traits>", 4},
        {12, "rxModulation", "write_enumeration<qx410L::modulation_traits>", 4},
        {13, "rxModType", "write_enumeration<qx410L::mod_type_traits>", 4},
        {14, "rxFECType", "write_enumeration<qx410L::fec_type_traits>", 4},
        {15, "rxFECCodeRate", "write_enumeration<qx410L::fec_code_rate_traits>", 4},
        {16, "rxScrambler", "write_enumeration<qx410L::scrambler_traits>", 4},
        {17, "rxDataInvert", "write_boolean<qx410L::inversion_traits>", 4},
    }},
    {7, 0, 30, {
        {6, "circuitId", "write_text<24>", 24},
        {9, "extRefAlarmMask", "write_boolean<qx410I::alarm_mask_traits>", 4},
        {14, "dataInterface", "write_enumeration<qx410I::data_interface_traits>", 4},
        {15, "framingMode", "write_enumeration<qx410I::framing_mode_traits>", 4},
        {16, "zendaMode", "write_enumeration<qx410I::zenda_framing_mode_traits>", 4},
        {17, "zendaAdress", "write_integer", 4},
        {18, "T1LineBuildOut", "write_enumeration<qx410I::t1_line_traits>", 4},
        {19, "qx410ISystemTestMode", "write_enumeration<qx410I::test_mode_traits>", 4},
        {20, "configurationLoad", "write_integer", 4},
        {21, "configurationSave", "write_integer", 4},
        {22, "unitIPAddress", "write_address", 4},
        {23, "unitIPSubnet", "write_integer", 4},
        {25, "unitIPGateway", "write_address", 4},
        {26, "trapDestination1", "write_address", 4},
        {27, "trapDestination2", "write_address", 4},
        {28, "trapCommunity", "write_text<30>", 30},
        {29, "trapVersion", "write_enumeration<qx410I::snmp_version_traits>", 4},
    }},
    {7, 1, 19, {
        {2, "txModType", "write_enumeration<qx410I::mod_type_traits>", 4},
        {3, "txTransmitterMode", "write_enumeration<qx410I::transmitter_mode_traits>", 4},
        {4, "txFrequency", "write_number<qx410I::frequency_traits>", 4},
        {5, "txSpectrumInvert", "write_boolean<qx410I::inversion_traits>", 4},
        {6, "txPowerLevel", "write_number<qx410I::tx_power_traits>", 4},
        {7, "txRts", "write_enumeration<qx410I::tx_rts_traits>", 4},
        {8, "txDataRate", "write_number<qx410I::data_rate_traits>", 4},
        {9, "txModulation", "write_enumeration<qx410I::modulation_traits>", 4},
        {10, "txFECType", "write_enumeration<qx410I::fec_type_traits>", 4},
        {11, "txFECCodeRate", "write_enumeration<qx410I::fec_code_rate_traits>", 4},
        {12, "txScrambler", "write_enumeration<qx410I::scrambler_traits>", 4},
        {13, "txCarrierState", "write_enumeration<qx410I::carrier_state_traits>", 4},
        {17, "txAisAlarmMask", "write_boolean<qx410I::alarm_mask_traits>", 4},
        {18, "txFifoAlarmMask", "write_boolean<qx410I::alarm_mask_traits>", 4},
        {19, "G703BPV", "write_boolean<qx410I::alarm_mask_traits>", 4},
    }},
    {7, 2, 18, {
        {4, "rxAgcAlarmMask", "write_boolean<qx410I::alarm_mask_traits>", 4},
        {5, "rxEbNoMask", "write_boolean<qx410I::alarm_mask_traits>", 4},
        {6, "rxFrequency", "write_number<qx410I::frequency_traits>", 4},
        {7, "rxSpectrumInvert", "write_boolean<qx410I::inversion_traits>", 4},
        {8, "rxDemodAcqSweepWidth", "write_number<qx::frequency_khz_traits>", 4},
        {9, "rxEbNoAlarmPoint", "write_number<qx410I::ebn0_traits>", 4},
        {11, "rxDataRate", "write_number<qx410I::data_rate_traits>", 4},
        {12, "rxModulation", "write_enumeration<qx410I::modulation_traits>", 4},
        {13, "rxModType", "write_enumeration<qx410I::mod_type_traits>", 4},
        {14, "rxFECType", "write_enumeration<qx410I::fec_type_traits>", 4},
        {15, "rxFECCodeRate", "write_enumeration<qx410I::fec_code_rate_traits>", 4},
        {16, "rxScrambler", "write_enumeration<qx410I::scrambler_traits>", 4},
        {17, "rxDataInvert", "write_boolean<qx410I::inversion_traits>", 4},
    }},
};
// clang-format on

template <class Record>
std::span<const field_desc> fields_of() {
    // Returns a view of the table held by the record's traits, without copying it. Wrapping it in
    // a function gives each record type the same signature, so that tables of different lengths
    // can stand in one array of function pointers.
    return record_traits<Record>::fields;
}

// The driver's field table of each pair, in events_detail::pair_index's order.
std::span<const field_desc> driver_fields(unsigned pair) {
    using getter = std::span<const field_desc> (*)();
    // The order is the contract here, as nothing in an entry says which pair it belongs to. Model
    // 1 takes indices 0 to 2, model 2 takes 3 to 7 because of its two converters, and models 3 to
    // 7 take three each, up to 22. Swapping two entries would compare a pair with another record's
    // fields. A new record needs its entry at the index pair_index gives it, a larger array size,
    // and the same new count in the coverage test.
    static const getter tables[23] = {
        fields_of<QX520I_unit_variables>,         fields_of<QX520I_modulator_variables>,
        fields_of<QX520I_demodulator_variables>,  fields_of<QX520L_unit_variables>,
        fields_of<QX520L_modulator_variables>,    fields_of<QX520L_demodulator_variables>,
        fields_of<QX520L_up_converter_variables>, fields_of<QX520L_down_converter_variables>,
        fields_of<RT3180_unit_variables>,         fields_of<RT3180_modulator_variables>,
        fields_of<RT3180_demodulator_variables>,  fields_of<QX530_unit_variables>,
        fields_of<QX530_modulator_variables>,     fields_of<QX530_demodulator_variables>,
        fields_of<RT3180A_unit_variables>,        fields_of<RT3180A_modulator_variables>,
        fields_of<RT3180A_demodulator_variables>, fields_of<QX410L_unit_variables>,
        fields_of<QX410L_modulator_variables>,    fields_of<QX410L_demodulator_variables>,
        fields_of<QX410I_unit_variables>,         fields_of<QX410I_modulator_variables>,
        fields_of<QX410I_demodulator_variables>,
    };
    // The index is used without a bounds check, so pair must be below 23. For the QX530 unit, {4,
    // 0}, the coverage test expects index 11, which is the twelfth entry, QX530_unit_variables.
    return tables[pair]();
}

// Builds the prefix of each message, for example "QX530 unit" for {4, 0} or "QX520L up converter"
// for {2, 3}. The accepted differences are compared as whole strings, so rewording a name here
// means rewording them too.
std::string pair_name(std::uint32_t model, std::uint32_t device) {
    // Indexed by model - 1, since models count from 1. Model 0 or a model above 7 would read
    // outside the array, so a new model needs its name here before it gets a reference entry.
    static const char* const models[] = {"QX520I",  "QX520L", "RT3180", "QX530",
                                         "RT3180A", "QX410L", "QX410I"};
    // Indexed by the device number itself, which starts at 0 for the unit, unlike the model.
    static const char* const devices[] = {"unit", "modulator", "demodulator", "up converter",
                                          "down converter"};
    // The first operand is made a std::string because two C string pointers cannot be added; from
    // there on, + appends text.
    return std::string(models[model - 1]) + " " + devices[device];
}

// Every difference between a reference pair and what the plug-in renders and the driver writes.
std::vector<std::string> differences(const reference_pair& d) {
    // Stays empty when all three sides agree. Messages are added in a fixed order: the position
    // count or the single positions first, then the reference rows by id, then the rendered rows
    // left over. The accepted list in the test follows that order.
    std::vector<std::string> out;
    // Computed once, as each message of this pair starts with it.
    const std::string name = pair_name(d.model, d.device);
    // The same index goes to parameter_rows and driver_fields, which is why both must number the
    // pairs alike. If they did not, the plug-in's rows of one device would be judged together with
    // the driver's fields of another.
    const unsigned pair = qx520l_ui::events_detail::pair_index({d.model, d.device});
    // The rows as the plug-in holds them for this pair, in its own order. Only their id, writer
    // and width are read below. They are seen through a span, so this function neither copies nor
    // owns them.
    const std::span<const qx520l_ui::events_detail::parameter_row> rendered =
        qx520l_ui::events_detail::parameter_rows(pair);
    // The driver's side of the comparison. It includes the fields that are not written, which is
    // what allows an index into it to be set against a walk position.
    const std::span<const field_desc> fields = driver_fields(pair);
    // A position can stand for a field index only when both lists have the same length. With one
    // field more or less, the fields after it would be shifted and nearly each of them reported,
    // which would hide the one real difference.
    const bool same_positions = fields.size() == d.positions;
    // Unequal counts give a single message and skip the checks by position, while the comparison
    // by id further down still runs. The QX530 unit takes this branch with 59 positions against 38
    // fields, so its widths are checked against the rendered rows only.
    if (!same_positions)
        out.push_back(name + ": " + std::to_string(d.positions) + " positions, the driver's record " +
                      std::to_string(fields.size()) + " fields");
    else
        // Each reference position is a written field of its width, and each written field is in the
        // reference.
        for (std::size_t p = 0; p < fields.size(); ++p) {
            // Null means that the reference has no row at this position, which is an ordinary
            // outcome and not an error: it is then expected that the driver does not write the
            // field. Otherwise it points into d.rows, which is not changed while the pointer is in
            // use.
            const reference_row* row = nullptr;
            // Looks for the row of position p + 1, because fields count from 0 and positions from
            // 1. A search is needed since rows has gaps and cannot be indexed by position. In the
            // QX520I modulator, p = 0 finds nothing, and p = 1 finds txFrequency at position 2.
            // The loop does not stop at a match, so positions are expected to be unique within a
            // pair.
            for (const reference_row& r : d.rows)
                if (r.position == static_cast<int>(p + 1))
                    row = &r;
            // walkers is tested as a set of bits, and only the write_walk bit matters here;
            // whatever other bits a field carries do not affect the result. The field and the
            // reference agree when this is true and a row was found, or when it is false and none
            // was. Widths are compared only in the first of these cases, as without a row there is
            // nothing to compare with.
            const bool written = fields[p].walkers & mibdevice::write_walk;
            if (written != (row != nullptr))
                out.push_back(
                    name + ": position " + std::to_string(p + 1) +
                    (written ? " written, not in the reference" : " in the reference, not written"));
            else if (row && row->width != fields[p].width)
                out.push_back(name + ": '" + row->id + "' of " + std::to_string(row->width) +
                              " bytes, the driver's field " + std::to_string(fields[p].width));
        }
    // The rows by id, in order: a reference row the plug-in lacks, or one it renders beyond the table.
    std::size_t r = 0;
    // Walks the reference while r marks the next rendered row not yet matched. With a reference of
    // a, b, c and rendered rows a, c, the first match moves r to 1, b is reported as not rendered
    // with r still at 1, and c then matches. One missing row therefore costs one message and the
    // rows after it stay aligned.
    for (const reference_row& row : d.rows) {
        // The bound is tested first, as r may already be past the last rendered row; the remaining
        // reference rows then fall through to the other branch. Making a std::string of the id
        // compares the characters, where comparing two const char pointers would compare
        // addresses.
        if (r < rendered.size() && std::string(rendered[r].id) == row.id) {
            // A different writer does not break the match, since the id has already settled that
            // both rows mean the same parameter. The message carries both names, and this is how
            // the accepted txRts differences arise: the reference has tx_rts_traits and the
            // plug-in renders with rts_control_traits.
            if (std::string(rendered[r].writer) != row.writer)
                out.push_back(name + ": '" + row.id + "' " + row.writer + ", rendered " + rendered[r].writer);
            // Separate from the writer check and not an alternative to it, so a row that differs
            // in both gives two messages, the writer's first.
            if (rendered[r].width != row.width)
                out.push_back(name + ": '" + row.id + "' of " + std::to_string(row.width) +
                              " bytes, rendered " + std::to_string(rendered[r].width));
            // Moves on only after an id match, whether or not the writer and width agreed. Without
            // this step the next reference row would be compared with the rendered row that has
            // just been used.
            ++r;
        } else {
            // r is left alone here, so the same rendered row is offered to the next reference row.
            // The QX530 unit depends on this: fastCode is its first reference row and has no
            // rendered counterpart, and the rows after it still match one by one. A rendered row
            // that stands before its turn is not skipped either, so from there on the reference
            // rows are reported until one equals it.
            out.push_back(name + ": '" + row.id + "' not rendered");
        }
    }
    // Goes on from where the matching stopped, so what is left are rendered rows that no reference
    // row claimed. For a pair without reference rows, such as the QX520L up converter, r is still
    // 0 and each row the plug-in renders for it would be reported.
    for (; r < rendered.size(); ++r)
        out.push_back(name + ": '" + rendered[r].id + "' rendered, not in the reference");
    // The caller joins the results of all pairs into one list, which works without further sorting
    // because the order within a pair is fixed above.
    return out;
}

// Compares the full list of differences with a list of known ones, rather than asking for none. It
// fails in both directions: when a new difference appears, and when a listed one goes away, so
// that the list cannot fall out of date. When a change on either side is intended, the reference
// row or the accepted text has to be changed with it.
TEST(parameter_tables, differ_from_the_renderers_and_the_driver_only_where_listed) {
    // The QX530 unit walks the driver's record, which has no "fastCode" field and 38 fields in all; the
    // three traits named apart are existing ones with the same labels.
    const std::vector<std::string> accepted = {
        "QX530 unit: 59 positions, the driver's record 38 fields",
        "QX530 unit: 'fastCode' not rendered",
        "RT3180A unit: 'redundancySwitchState' write_boolean<rt3180A::online_flag_traits>, rendered "
        "write_boolean<rt3180A::redundancy_switch_state_traits>",
        "QX410L modulator: 'txRts' write_enumeration<qx410L::tx_rts_traits>, rendered "
        "write_enumeration<qx410L::rts_control_traits>",
        "QX410I modulator: 'txRts' write_enumeration<qx410I::tx_rts_traits>, rendered "
        "write_enumeration<qx410I::rts_control_traits>",
    };
    // Gathered over all pairs before anything is checked, so a failure shows the complete list at
    // once and not just the first pair that differs.
    std::vector<std::string> found;
    // Follows the order of the reference table, which puts the QX530 messages before those of the
    // RT3180A, the QX410L and the QX410I, as in the accepted list. The inner loop takes its
    // strings by non-const reference from the temporary vector, which lives until that loop ends,
    // so they can be moved out instead of copied.
    for (const reference_pair& d : reference)
        for (std::string& difference : differences(d))
            found.push_back(std::move(difference));
    // Comparing two vectors checks their length, their order and each string exactly. A new
    // accepted entry therefore belongs at the place where its pair and its row come up, and not
    // simply at the end.
    EXPECT_EQ(found, accepted);
}

// Every pair is in the reference once, in pair order.
TEST(parameter_tables, cover_the_23_pairs) {
    // Guards what the first test takes for granted. That test looks only at pairs present in the
    // reference, so a pair left out of the table would go unnoticed there.
    std::vector<unsigned> pairs;
    // Converts each entry with the same function that differences uses, so this checks the very
    // indices by which the rendered rows and the driver's tables are looked up.
    for (const reference_pair& d : reference)
        pairs.push_back(qx520l_ui::events_detail::pair_index({d.model, d.device}));
    // The expected sequence is 0, 1, 2 and so on up to 22, with no gap or repeat.
    std::vector<unsigned> all;
    // The count is that of the driver's table array: three devices for each of seven models, plus
    // the two converters of the QX520L. Adding a pair changes the number in both places.
    for (unsigned i = 0; i < 23; ++i)
        all.push_back(i);
    // One comparison covers several mistakes: a missing or repeated pair changes the length or
    // shifts the values, and two entries in the wrong order leave the values out of sequence. For
    // instance, the QX530 unit has to be the twelfth entry of the reference, since its index is
    // expected to be 11.
    EXPECT_EQ(pairs, all);
}

} // namespace
} // namespace parameter_tables_test
