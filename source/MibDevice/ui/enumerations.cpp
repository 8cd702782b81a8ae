// The option tables of the model enumerations: constant data, no code runs to fill them.
#include "enumerations.h"

namespace qx520l_ui {

namespace {

constexpr labels::option qx_carrier_state_rows[] = {
    KRX_OPTION(0, "Off (User)"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "RTI"),
    KRX_OPTION(3, "Off (External)"),
    KRX_OPTION(4, "Off (BUC Delay)"),
};
constexpr labels::option qx_dni_loop_rows[] = {
    KRX_OPTION(48, "Off"),
    KRX_OPTION(49, "On"),
};
constexpr labels::option qx_dni_time_slot_rows[] = {
    KRX_OPTION(48, "Unused"), KRX_OPTION(49, "1"),  KRX_OPTION(50, "2"),  KRX_OPTION(51, "3"),
    KRX_OPTION(52, "4"),      KRX_OPTION(53, "5"),  KRX_OPTION(54, "6"),  KRX_OPTION(55, "7"),
    KRX_OPTION(56, "8"),      KRX_OPTION(57, "9"),  KRX_OPTION(65, "10"), KRX_OPTION(66, "11"),
    KRX_OPTION(67, "12"),     KRX_OPTION(68, "13"), KRX_OPTION(69, "14"), KRX_OPTION(70, "15"),
    KRX_OPTION(71, "16"),     KRX_OPTION(72, "17"), KRX_OPTION(73, "18"), KRX_OPTION(74, "19"),
    KRX_OPTION(75, "20"),     KRX_OPTION(76, "21"), KRX_OPTION(77, "22"), KRX_OPTION(78, "23"),
    KRX_OPTION(79, "24"),     KRX_OPTION(80, "25"), KRX_OPTION(81, "26"), KRX_OPTION(82, "27"),
    KRX_OPTION(83, "28"),     KRX_OPTION(84, "29"), KRX_OPTION(85, "30"), KRX_OPTION(86, "31"),
};
constexpr labels::option qx_dni_type_rows[] = {
    KRX_OPTION(48, "T1-D4"),
    KRX_OPTION(49, "T1-ESF"),
    KRX_OPTION(50, "E1-CCS"),
    KRX_OPTION(51, "E1-CAS"),
};
constexpr labels::option qx_fec_code_rate_rows[] = {
    KRX_OPTION(0, "1/2 Rate"),  KRX_OPTION(1, "3/4 Rate"), KRX_OPTION(2, "7/8 Rate"),
    KRX_OPTION(3, "2/3 Rate"),  KRX_OPTION(4, "1/1 Rate"), KRX_OPTION(5, "21/44 Rate"),
    KRX_OPTION(6, "5/16 Rate"), KRX_OPTION(7, ".95 Rate"),
};
constexpr labels::option qx_fec_type_rows[] = {
    KRX_OPTION(0, "None (with differential encoder)"),
    KRX_OPTION(1, "Viterbi"),
    KRX_OPTION(2, "Viterbi - Reed Solomon"),
    KRX_OPTION(3, "Sequential"),
    KRX_OPTION(4, "Sequential - Reed Solomon"),
    KRX_OPTION(5, "TCM"),
    KRX_OPTION(6, "TCM - Reed Solomon"),
    KRX_OPTION(7, "Turbo"),
    KRX_OPTION(8, "None (no differential encoder)"),
    KRX_OPTION(9, "LDPC"),
};
constexpr labels::option qx_framing_mode_rows[] = {
    KRX_OPTION(0, "Unframed"),    KRX_OPTION(1, "IBS"),   KRX_OPTION(2, "IDR"),
    KRX_OPTION(3, "Drop/Insert"), KRX_OPTION(4, "ZENDA"), KRX_OPTION(5, "DNI++"),
};
constexpr labels::option qx_idr_esc_type_rows[] = {
    KRX_OPTION(0, "Data"),
    KRX_OPTION(1, "Audio"),
};
constexpr labels::option qx_if_impedance_rows[] = {
    KRX_OPTION(5, "50 Ohm"),
    KRX_OPTION(7, "75 Ohm"),
};
constexpr labels::option qx_interface_type_rows[] = {
    KRX_OPTION(0, "RS422"),
    KRX_OPTION(1, "V.35"),
    KRX_OPTION(2, "RS232"),
    KRX_OPTION(3, "G703 Balanced"),
    KRX_OPTION(4, "G703 Unbalanced"),
    KRX_OPTION(5, "Audio"),
    KRX_OPTION(6, "LVDS"),
};
constexpr labels::option qx_lnb_voltage_rows[] = {
    KRX_OPTION(0, "13V"),
    KRX_OPTION(1, "18V"),
    KRX_OPTION(2, "24V"),
};
constexpr labels::option qx_mod_type_rows[] = {
    KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OQPSK"),
    KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"), KRX_OPTION(5, "8QAM"),
};
constexpr labels::option qx_modem_reference_clock_rows[] = {
    KRX_OPTION(0, "Internal"),        KRX_OPTION(1, "External (1MHz)"),  KRX_OPTION(2, "External (2MHz)"),
    KRX_OPTION(3, "External (5MHz)"), KRX_OPTION(4, "External (10MHz)"), KRX_OPTION(5, "External (20MHz)"),
};
constexpr labels::option qx_odu_pll_rows[] = {
    KRX_OPTION(48, "Locked"),
    KRX_OPTION(49, "Unlocked"),
};
constexpr labels::option qx_rs_encoding_rows[] = {
    KRX_OPTION(0, "Normal"),
    KRX_OPTION(1, "IESS-310"),
    KRX_OPTION(2, "Kelmar"),
    KRX_OPTION(3, "IBS"),
};
constexpr labels::option qx_rx_clock_source_rows[] = {
    KRX_OPTION(0, "Rx Satellite"),
    KRX_OPTION(1, "Tx Terrestrial"),
    KRX_OPTION(2, "External"),
    KRX_OPTION(3, "Insert"),
};
constexpr labels::option qx_rx_status_rows[] = {
    KRX_OPTION(0, "OK"),
    KRX_OPTION(1, "Demodulator unlocked"),
    KRX_OPTION(2, "AGC Alarm - signal out of range"),
    KRX_OPTION(3, "Demux"),
    KRX_OPTION(4, "Spare"),
    KRX_OPTION(5, "Buffer Slip"),
    KRX_OPTION(6, "AIS detected on incoming data"),
    KRX_OPTION(7, "Eb/No alarm"),
    KRX_OPTION(8, "Buffer Clock activity"),
    KRX_OPTION(9, "LNB current"),
    KRX_OPTION(10, "LNB voltage"),
};
constexpr labels::option qx_scrambler_rows[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "IESS 315 (Turbo Mode Only)"),
};
constexpr labels::option qx_ternary_code_rows[] = {
    KRX_OPTION(0, "AMI"),
    KRX_OPTION(1, "B8ZS"),
    KRX_OPTION(2, "B6ZS"),
    KRX_OPTION(3, "HDB3"),
};
constexpr labels::option qx_tx_clock_source_rows[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "Tx Terrestrial"),
    KRX_OPTION(2, "Rx Loop Timed"),
    KRX_OPTION(3, "External"),
};
constexpr labels::option qx_tx_status_rows[] = {
    KRX_OPTION(0, "OK"),
    KRX_OPTION(1, "No clock from terrestrial interface"),
    KRX_OPTION(2, "Tx FIFO slip"),
    KRX_OPTION(3, "AIS detected on incoming data"),
    KRX_OPTION(4, "AUPC upper limit reached"),
    KRX_OPTION(5, "Ref PLL"),
    KRX_OPTION(6, "BUC current"),
    KRX_OPTION(7, "BUC voltage"),
    KRX_OPTION(8, "BUC checksum"),
    KRX_OPTION(9, "BUC PLL"),
    KRX_OPTION(10, "BUC temperature"),
};
constexpr labels::option qx_unit_status_rows[] = {
    KRX_OPTION(0, "OK"),
    KRX_OPTION(1, "Power supply fault, +5 volts"),
    KRX_OPTION(2, "Power supply fault, +12 volts"),
    KRX_OPTION(3, "Power supply fault, -5 volts"),
    KRX_OPTION(4, "Power supply fault, +18 volts"),
    KRX_OPTION(5, "Power supply fault, -12 volts"),
    KRX_OPTION(6, "RAM load fail"),
    KRX_OPTION(7, "Tx synthesizer lock"),
    KRX_OPTION(8, "Rx synthesizer"),
    KRX_OPTION(9, "Power cal Checksum error"),
    KRX_OPTION(10, "FPGA main chain load fail"),
    KRX_OPTION(11, "Turbo FPGA load fail"),
    KRX_OPTION(12, "Modem card FPGA load"),
    KRX_OPTION(13, "MUX FPGA load"),
    KRX_OPTION(14, "Demux FPGA load"),
    KRX_OPTION(15, "Rx synthesizer2"),
    KRX_OPTION(16, "Modem communication fault"),
};
constexpr labels::option qx_unit_test_mode_rows[] = {
    KRX_OPTION(0, "Normal"),     KRX_OPTION(1, "txCW"),       KRX_OPTION(2, "txAlt10Pattern"),
    KRX_OPTION(3, "ifLoopBack"), KRX_OPTION(4, "rfLoopBack"), KRX_OPTION(5, "digitalLoopBack"),
    KRX_OPTION(6, "ioLoopBack"),
};
constexpr labels::option qx_zenda_framing_mode_rows[] = {
    KRX_OPTION(0, "Idle"),
    KRX_OPTION(1, "Master"),
    KRX_OPTION(2, "Slave"),
};
constexpr labels::option qx410L_carrier_state_rows[] = {
    KRX_OPTION(0, "Off (User)"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "RTI"),
    KRX_OPTION(3, "Off (External)"),
    KRX_OPTION(4, "Buc Warm Up Read Only"),
    KRX_OPTION(5, "TIDAL Burst Read Only"),
};
constexpr labels::option qx410L_data_interface_rows[] = {
    KRX_OPTION(0, "EIA422/EIA530 DCE"),   KRX_OPTION(1, "V.35 DCE"),
    KRX_OPTION(2, "EIA-232 (sync)"),      KRX_OPTION(3, "G.703 T1 AMI"),
    KRX_OPTION(4, "G.703 T1 B8ZS"),       KRX_OPTION(5, "G.703 E1 Unbal AMI"),
    KRX_OPTION(6, "G.703 E1 Unbal HDB3"), KRX_OPTION(7, "G.703 E1 Bal AMI"),
    KRX_OPTION(8, "G.703 E1 Bal HDB3"),   KRX_OPTION(9, "IP Interface"),
};
constexpr labels::option qx410L_fec_code_rate_rows[] = {
    KRX_OPTION(0, "5/16 (Turbo Only)"),
    KRX_OPTION(1, "22/44 Turbo Only)"),
    KRX_OPTION(2, "1/2"),
    KRX_OPTION(3, "2/3 (8PSK or 16QAM Only)"),
    KRX_OPTION(4, "3/4"),
    KRX_OPTION(5, "7/8"),
    KRX_OPTION(6, "0.95 Turbo Only"),
    KRX_OPTION(7, "1/1 Uncoded or No FEC"),
};
constexpr labels::option qx410L_fec_type_rows[] = {
    KRX_OPTION(0, "Uncoded"),          KRX_OPTION(1, "Virtebi"), KRX_OPTION(2, "Viterbi + Reed Solomon"),
    KRX_OPTION(5, "TCM Reed Solomon"), KRX_OPTION(6, "Turbo"),   KRX_OPTION(7, "TPC LdPC"),
};
constexpr labels::option qx410L_framing_mode_rows[] = {
    KRX_OPTION(0, "Framing Disabled"),      KRX_OPTION(1, "Framing1 ON, Zenda OFF"),
    KRX_OPTION(2, "Framing1 ON, Zenda ON"), KRX_OPTION(3, "Framing2 ON, Zenda OFF"),
    KRX_OPTION(4, "Framing2 ON, Zenda ON"),
};
constexpr labels::option qx410L_higher_order_modulation_rows[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "8-PSK/8-QAM"),
    KRX_OPTION(2, "16QAM"),
    KRX_OPTION(3, "8-PSK/8-QAM & 16QAM"),
};
constexpr labels::option qx410L_mod_type_rows[] = {
    KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OQPSK"),
    KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"), KRX_OPTION(5, "8QAM"),
};
constexpr labels::option qx410L_modulation_rows[] = {
    KRX_OPTION(0, "QPSK"),
    KRX_OPTION(1, "8PSK"),
    KRX_OPTION(2, "16QAM"),
    KRX_OPTION(4, "64QAM"),
};
constexpr labels::option qx410L_rts_control_rows[] = {
    KRX_OPTION(0, "loopRTSCTSNoAction"),
    KRX_OPTION(1, "loopRtsControlsTX"),
    KRX_OPTION(2, "ignoreRtsAssertCts"),
    KRX_OPTION(3, "ignoreRtsCts"),
};
constexpr labels::option qx410L_rx_alarm_rows[] = {
    KRX_OPTION(0, "Rx Traffic OK"),
    KRX_OPTION(1, "Demodulator unlocked"),
    KRX_OPTION(3, "Eb/No alarm"),
    KRX_OPTION(4, "Rx AIS Slot1 Port1"),
    KRX_OPTION(5, "Rx AIS Slot1 Port2"),
    KRX_OPTION(6, "Rx AIS Slot2 Port1"),
    KRX_OPTION(7, "Rx AIS Slot2 Port2"),
    KRX_OPTION(9, "Buffer underflow"),
    KRX_OPTION(10, "Buffer overflow"),
    KRX_OPTION(12, "Rx Buffer Slot1 Port1"),
    KRX_OPTION(13, "Rx Buffer Slot1 Port2"),
    KRX_OPTION(14, "Rx Buffer Slot2 Port1"),
    KRX_OPTION(15, "Rx Buffer Slot2 Port2"),
    KRX_OPTION(20, "Rx ExtClock Slot1 Port1"),
    KRX_OPTION(21, "Rx ExtClock Slot1 Port2"),
    KRX_OPTION(22, "Rx ExtClock Slot2 Port1"),
    KRX_OPTION(23, "Rx ExtClock Slot2 Port2"),
};
constexpr labels::option qx410L_scrambler_rows[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "On Default"),
    KRX_OPTION(2, "On IESS315"),
};
constexpr labels::option qx410L_snmp_version_rows[] = {
    KRX_OPTION(1, "SNMP V1"),
    KRX_OPTION(2, "SNMP V2"),
};
constexpr labels::option qx410L_t1_line_rows[] = {
    KRX_OPTION(0, "0-133 feet"),   KRX_OPTION(1, "133-266 feet"), KRX_OPTION(2, "266-399 feet"),
    KRX_OPTION(3, "399-533 feet"), KRX_OPTION(4, "533-655 feet"),
};
constexpr labels::option qx410L_test_mode_rows[] = {
    KRX_OPTION(1, "Normal Operation"),       KRX_OPTION(2, "IF Loopback"), KRX_OPTION(3, "Digital Loopback"),
    KRX_OPTION(4, "I/O Loopback"),           KRX_OPTION(5, "RF Loopback"), KRX_OPTION(6, "Transmit CW"),
    KRX_OPTION(7, "Transmit Alternate 1,0"),
};
constexpr labels::option qx410L_transmitter_mode_rows[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "Inhibit Tx on Rx fault"),
    KRX_OPTION(3, "External Control Read Only"),
    KRX_OPTION(4, "Buc Warm Up Dealy Read Only"),
    KRX_OPTION(5, "TIDAL Burst Read Only"),
};
constexpr labels::option qx410L_turbo_option_rows[] = {
    KRX_OPTION(0, "none"),
    KRX_OPTION(1, "turbo"),
    KRX_OPTION(2, "tpcLdpc"),
};
constexpr labels::option qx410L_tx_alarm_rows[] = {
    KRX_OPTION(0, "Tx Traffic OK"),
    KRX_OPTION(1, "No Clock From Terrestrial Interface"),
    KRX_OPTION(3, "Tx FIFO Slip"),
    KRX_OPTION(4, "G703 Loss Of Signal"),
    KRX_OPTION(5, "Lost External Reference"),
    KRX_OPTION(7, "AUPC Upper Limit Reached"),
    KRX_OPTION(9, "Ais Detected On Incoming Data"),
    KRX_OPTION(11, "Bipolar Violation on G703 Interface"),
    KRX_OPTION(15, "Buc Summary Alarm"),
};
constexpr labels::option qx410L_unit_alarm_rows[] = {
    KRX_OPTION(0, "noFaults"),
    KRX_OPTION(1, "Power Supply 5 Volts"),
    KRX_OPTION(2, "Power Supply 12 Volts"),
    KRX_OPTION(3, "Power Supply Neg 5 Volts"),
    KRX_OPTION(4, "Power Supply 23 Volts"),
    KRX_OPTION(5, "Power Supply Neg 12 Volts"),
    KRX_OPTION(6, "Tx Synthesizer Lock"),
    KRX_OPTION(7, "Rx 1st LO Synthesizer Lock"),
    KRX_OPTION(8, "Rx 2nd LO Synthesizer Lock"),
    KRX_OPTION(9, "Ref PLL Lock"),
    KRX_OPTION(14, "Orvane Fault"),
    KRX_OPTION(15, "Checksum Error EEPROM"),
};
constexpr labels::option qx410L_zenda_framing_mode_rows[] = {
    KRX_OPTION(0, "Idle"),
    KRX_OPTION(1, "Master"),
    KRX_OPTION(2, "Slave"),
};
constexpr labels::option qx530_alpha_rolloff_rows[] = {
    KRX_OPTION(25, "25%"),
    KRX_OPTION(35, "35%"),
};
constexpr labels::option qx530_cable_state_rows[] = {
    KRX_OPTION(0, "Cable 1&2 Connected"),
    KRX_OPTION(1, "Cable 1 Disconnected"),
    KRX_OPTION(2, "Cable 2 Disconnected"),
    KRX_OPTION(3, "Cable 1&2 Disconnected"),
};
constexpr labels::option qx530_ebno_mask_rows[] = {
    KRX_OPTION(0, "Mask Alarm"),
    KRX_OPTION(1, "Mask Fault"),
    KRX_OPTION(2, "Mask Mask"),
};
constexpr labels::option qx530_fec_code_rate_rows[] = {
    KRX_OPTION(1, "3/4 Rate"),   KRX_OPTION(2, "7/8 Rate"),  KRX_OPTION(3, "19/20 Rate"),
    KRX_OPTION(4, "1/1 Rate"),   KRX_OPTION(5, "6/7 Rate"),  KRX_OPTION(6, "3/5 Rate"),
    KRX_OPTION(7, "4/5 Rate"),   KRX_OPTION(8, "5/6 Rate"),  KRX_OPTION(9, "8/9 Rate"),
    KRX_OPTION(10, "9/10 Rate"), KRX_OPTION(11, "2/3 Rate"), KRX_OPTION(12, "1/2 Rate"),
};
constexpr labels::option qx530_fec_type_rows[] = {
    KRX_OPTION(1, "Turbo Gen III"),
    KRX_OPTION(2, "LDPC"),
    KRX_OPTION(3, "Viterbi + Reed Solomon"),
    KRX_OPTION(8, "No FEC Detected"),
};
constexpr labels::option qx530_fw_image_rows[] = {
    KRX_OPTION(1, "Image 1"),
    KRX_OPTION(2, "Image 2"),
};
constexpr labels::option qx530_impedence_rows[] = {
    KRX_OPTION(0, "50 Ohms"),
    KRX_OPTION(1, "75 Ohms"),
};
constexpr labels::option qx530_intf_enable_rows[] = {
    KRX_OPTION(1, "false"),
    KRX_OPTION(2, "true"),
};
constexpr labels::option qx530_mod_type_rows[] = {
    KRX_OPTION(1, "70/140MHz Band"),
    KRX_OPTION(2, "L-Band (950-2000MHz)"),
    KRX_OPTION(16, "No Modulator Detected"),
};
constexpr labels::option qx530_modulation_rows[] = {
    KRX_OPTION(0, "QPSK"),
    KRX_OPTION(1, "8PSK"),
    KRX_OPTION(2, "16QAM"),
    KRX_OPTION(4, "64QAM"),
};
constexpr labels::option qx530_redundancy_mode_rows[] = {
    KRX_OPTION(0, "StandAlone"),    KRX_OPTION(1, "1 to 1 OnLine"),  KRX_OPTION(2, "1 to 1 StandBy"),
    KRX_OPTION(3, "1 to N Online"), KRX_OPTION(4, "1 to N StandBy"),
};
constexpr labels::option qx530_reference_clock_rows[] = {
    KRX_OPTION(1, "10MHz Internal"), KRX_OPTION(2, "1MHz External"),  KRX_OPTION(3, "2MHz External"),
    KRX_OPTION(4, "5MHz External"),  KRX_OPTION(5, "10MHz External"), KRX_OPTION(6, "20MHz External"),
};
constexpr labels::option qx530_rx_alarm_rows[] = {
    KRX_OPTION(0, "Rx Traffic OK"),
    KRX_OPTION(1, "Demodulator unlocked"),
    KRX_OPTION(3, "Eb/No alarm"),
    KRX_OPTION(4, "Rx AIS Slot1 Port1"),
    KRX_OPTION(5, "Rx AIS Slot1 Port2"),
    KRX_OPTION(6, "Rx AIS Slot2 Port1"),
    KRX_OPTION(7, "Rx AIS Slot2 Port2"),
    KRX_OPTION(9, "Buffer underflow"),
    KRX_OPTION(10, "Buffer overflow"),
    KRX_OPTION(12, "Rx Buffer Slot1 Port1"),
    KRX_OPTION(13, "Rx Buffer Slot1 Port2"),
    KRX_OPTION(14, "Rx Buffer Slot2 Port1"),
    KRX_OPTION(15, "Rx Buffer Slot2 Port2"),
    KRX_OPTION(20, "Rx ExtClock Slot1 Port1"),
    KRX_OPTION(21, "Rx ExtClock Slot1 Port2"),
    KRX_OPTION(22, "Rx ExtClock Slot2 Port1"),
    KRX_OPTION(23, "Rx ExtClock Slot2 Port2"),
};
constexpr labels::option qx530_snmp_version_rows[] = {
    KRX_OPTION(1, "SNMP V1"),
    KRX_OPTION(2, "SNMP V2"),
};
constexpr labels::option qx530_sys_log_clear_rows[] = {
    KRX_OPTION(1, "Normal Operation"),
    KRX_OPTION(2, "Request to Clear Log"),
};
constexpr labels::option qx530_test_mode_rows[] = {
    KRX_OPTION(1, "Normal Operation"),       KRX_OPTION(2, "IF Loopback"), KRX_OPTION(3, "Digital Loopback"),
    KRX_OPTION(4, "I/O Loopback"),           KRX_OPTION(5, "RF Loopback"), KRX_OPTION(6, "Transmit CW"),
    KRX_OPTION(7, "Transmit Alternate 1,0"),
};
constexpr labels::option qx530_transmitter_mode_rows[] = {
    KRX_OPTION(1, "Off"),
    KRX_OPTION(2, "On"),
    KRX_OPTION(3, "Inhibit Tx on Rx fault"),
};
constexpr labels::option qx530_tx_alarm_rows[] = {
    KRX_OPTION(0, "Tx Traffic OK"),       KRX_OPTION(2, "Tx Data Slot1 Port1"),
    KRX_OPTION(3, "Tx Data Slot1 Port2"), KRX_OPTION(4, "Tx Data Slot2 Port1"),
    KRX_OPTION(5, "Tx Data Slot2 Port2"), KRX_OPTION(6, "Tx AIS Slot1 Port1"),
    KRX_OPTION(7, "Tx AIS Slot1 Port2"),  KRX_OPTION(8, "Tx AIS Slot2 Port1"),
    KRX_OPTION(9, "Tx AIS Slot2 Port2"),
};
constexpr labels::option qx530_unit_alarm_rows[] = {
    KRX_OPTION(0, "UnitOK"),
    KRX_OPTION(1, "Unit Fans"),
    KRX_OPTION(2, "Unit FPGA Temp"),
    KRX_OPTION(3, "Unit Interface Slot 1"),
    KRX_OPTION(4, "Unit Interface Slot 2"),
    KRX_OPTION(5, "Unit Redunddancy Switch 1:1"),
};
constexpr labels::option rt3180_bert_pattern_rows[] = {
    KRX_OPTION(0, "2047"),   KRX_OPTION(1, "Mark"),   KRX_OPTION(2, "Space"),
    KRX_OPTION(3, "1:1"),    KRX_OPTION(4, "1:3"),    KRX_OPTION(5, "2^15-1"),
    KRX_OPTION(6, "2^20-1"), KRX_OPTION(7, "2^23-1"), KRX_OPTION(8, "MIL-188"),
};
constexpr labels::option rt3180_buffer_mode_rows[] = {
    KRX_OPTION(0, "Buffer Size is programmed in Bits"),
    KRX_OPTION(1, "Buffer Size is programmed in milliseconds"),
};
constexpr labels::option rt3180_carrier_state_rows[] = {
    KRX_OPTION(0, "Off (User)"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "RTI"),
    KRX_OPTION(3, "Off (External)"),
};
constexpr labels::option rt3180_data_fault_rows[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "DATA"),
    KRX_OPTION(2, "AIS"),
};
constexpr labels::option rt3180_data_interface_rows[] = {
    KRX_OPTION(0, "EAI-433/EIA-530 DCE"),
    KRX_OPTION(1, "HSSI"),
    KRX_OPTION(2, "G703 Unbalanced"),
    KRX_OPTION(3, "G703 Balanced"),
};
constexpr labels::option rt3180_data_rate_option_rows[] = {
    KRX_OPTION(0, "Base (10Mbps)"), KRX_OPTION(1, "Up to 20Mbps"),  KRX_OPTION(2, "Up to 51.84Mbps"),
    KRX_OPTION(3, "Up to 155Mbps"), KRX_OPTION(4, "Up to 200Mbps"),
};
constexpr labels::option rt3180_external_clk_ref_rows[] = {
    KRX_OPTION(0, "External Clock = Rx Data Rate"),
    KRX_OPTION(1, "5MHz External Clock"),
    KRX_OPTION(2, "10MHz External Clock"),
    KRX_OPTION(3, "20MHz External Clock"),
};
constexpr labels::option rt3180_fec_code_rate_rows[] = {
    KRX_OPTION(0, "1/1 Rate (Uncoded)"), KRX_OPTION(1, "1/2 Rate"),  KRX_OPTION(2, "3/4 Rate"),
    KRX_OPTION(3, "7/8 Rate"),           KRX_OPTION(4, "2/3 Rate"),  KRX_OPTION(5, "5/6 Rate"),
    KRX_OPTION(6, "21/44 Rate"),         KRX_OPTION(7, "5/16 Rate"), KRX_OPTION(8, "17/18 Rate"),
};
constexpr labels::option rt3180_fec_type_rows[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "Viterbi"),
    KRX_OPTION(2, "Turbo"),
};
constexpr labels::option rt3180_fw_image_rows[] = {
    KRX_OPTION(0, "Unknown(0)"),
    KRX_OPTION(1, "Bulk Image 1"),
    KRX_OPTION(2, "Bulk Image 2"),
};
constexpr labels::option rt3180_g703_framing_rows[] = {
    KRX_OPTION(0, "None"),  KRX_OPTION(1, "G.704"), KRX_OPTION(2, "G.742"),
    KRX_OPTION(3, "G.743"), KRX_OPTION(4, "G.745"),
};
constexpr labels::option rt3180_higher_order_modulation_rows[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "8-PSK/8-QAM"),
    KRX_OPTION(2, "16QAM"),
    KRX_OPTION(3, "8-PSK/8-QAM & 16QAM"),
};
constexpr labels::option rt3180_mod_type_rows[] = {
    KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OPSK"),
    KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"),
};
constexpr labels::option rt3180_modem_band_rows[] = {
    KRX_OPTION(0, "70/140MHz Band"),
    KRX_OPTION(1, "L-Band (950-2000MHz)"),
};
constexpr labels::option rt3180_modem_mode_rows[] = {
    KRX_OPTION(0, "OM-73"),    KRX_OPTION(1, "Mil-165A"), KRX_OPTION(2, "IESS-308"),
    KRX_OPTION(3, "IESS-309"), KRX_OPTION(4, "IESS-310"), KRX_OPTION(5, "TURBO"),
    KRX_OPTION(6, "16QAM"),    KRX_OPTION(7, "AUPC"),
};
constexpr labels::option rt3180_modem_reference_clock_rows[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "External (1MHz)"),
    KRX_OPTION(2, "External (5MHz)"),
    KRX_OPTION(3, "External (10MHz)"),
};
constexpr labels::option rt3180_option_card_rows[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "G.703"),
    KRX_OPTION(2, "Gigabit Ethernet"),
};
constexpr labels::option rt3180_overhead_type_rows[] = {
    KRX_OPTION(0, "Unframed"),   KRX_OPTION(1, "IBS"),  KRX_OPTION(2, "IDR"),
    KRX_OPTION(3, "Unknown(3)"), KRX_OPTION(4, "AUPC"),
};
constexpr labels::option rt3180_rs_code_word_rows[] = {
    KRX_OPTION(0, "RS(225,205,10)"), KRX_OPTION(1, "RS(219,201,9)"), KRX_OPTION(2, "RS(208,192,8)"),
    KRX_OPTION(3, "RS(194,178,8)"),  KRX_OPTION(4, "RS(126,112,7)"), KRX_OPTION(5, "RS(220,200,10)"),
};
constexpr labels::option rt3180_rs_interleave_rows[] = {
    KRX_OPTION(0, "Interleaver Depth 4"),
    KRX_OPTION(1, "Interleaver Depth 8"),
    KRX_OPTION(2, "Interleaver Depth 16"),
};
constexpr labels::option rt3180_rx_clock_source_rows[] = {
    KRX_OPTION(0, "Rx Satellite"),
    KRX_OPTION(1, "Tx Terrestrial"),
    KRX_OPTION(2, "External"),
    KRX_OPTION(3, "Insert"),
};
constexpr labels::option rt3180_scrambler_state_rows[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "OM-73 Scrambler"),
    KRX_OPTION(2, "V.35 Scrambler"),
    KRX_OPTION(3, "Modified V.35 (Kelmar Closed Network)"),
    KRX_OPTION(4, "Reed-Solomon Synchronous Scrambler"),
    KRX_OPTION(5, "IBS Overhead Synchronous Scrambler"),
    KRX_OPTION(6, "TURBO Scrambler"),
};
constexpr labels::option rt3180_sct_clock_rows[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "Data Source Synchronized"),
    KRX_OPTION(2, "Rx-Satellite Clock"),
};
constexpr labels::option rt3180_ternary_code_rows[] = {
    KRX_OPTION(0, "AMI"),
    KRX_OPTION(1, "B8ZS"),
    KRX_OPTION(2, "B6ZS"),
    KRX_OPTION(3, "HDB3"),
};
constexpr labels::option rt3180_test_carrier_mode_rows[] = {
    KRX_OPTION(0, "Normal (no test)"),
    KRX_OPTION(1, "Tx CW"),
    KRX_OPTION(2, "Tx Alternating 1-0 Pattern"),
};
constexpr labels::option rt3180_test_loopback_mode_rows[] = {
    KRX_OPTION(0, "Normal Mode (no test)"),
    KRX_OPTION(1, "IF Loopback"),
    KRX_OPTION(2, "I/O Loopback #1"),
    KRX_OPTION(3, "I/O Loopback #2"),
};
constexpr labels::option rt3180_tx_clock_source_rows[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "Tx Terrestrial"),
    KRX_OPTION(2, "Rx Loop Timed"),
    KRX_OPTION(3, "External"),
};
constexpr labels::option rt3180A_baud_rate_rows[] = {
    KRX_OPTION(0, "Baud(110)"),   KRX_OPTION(1, "Baud(150)"),  KRX_OPTION(2, "Baud(300)"),
    KRX_OPTION(3, "Baud(600)"),   KRX_OPTION(4, "Baud(1200)"), KRX_OPTION(5, "Baud(2400)"),
    KRX_OPTION(6, "Baud(4800)"),  KRX_OPTION(7, "Baud(9600)"), KRX_OPTION(8, "Baud(19200)"),
    KRX_OPTION(9, "Baud(38400)"),
};
constexpr labels::option rt3180A_format_rows[] = {
    KRX_OPTION(0, "Format7N1"), KRX_OPTION(1, "Format7E1"),  KRX_OPTION(2, "Format7O1"),
    KRX_OPTION(3, "Format7N2"), KRX_OPTION(4, "Format7E2"),  KRX_OPTION(5, "Format7O2"),
    KRX_OPTION(6, "Format8N1"), KRX_OPTION(7, "Format8E1"),  KRX_OPTION(8, "Format8O1"),
    KRX_OPTION(9, "Format8N2"), KRX_OPTION(10, "Format8E2"), KRX_OPTION(11, "Format8O2"),
};
constexpr labels::option rt3180A_rs_code_range_rows[] = {
    KRX_OPTION(0, "RS(232)"),
    KRX_OPTION(1, "RS(485-2W)"),
    KRX_OPTION(2, "RS(485-4W"),
};

} // namespace

constinit const labels::table qx::carrier_state_traits::options{qx_carrier_state_rows};
constinit const labels::table qx::dni_loop_traits::options{qx_dni_loop_rows};
constinit const labels::table qx::dni_time_slot_traits::options{qx_dni_time_slot_rows};
constinit const labels::table qx::dni_type_traits::options{qx_dni_type_rows};
constinit const labels::table qx::fec_code_rate_traits::options{qx_fec_code_rate_rows};
constinit const labels::table qx::fec_type_traits::options{qx_fec_type_rows};
constinit const labels::table qx::framing_mode_traits::options{qx_framing_mode_rows};
constinit const labels::table qx::idr_esc_type_traits::options{qx_idr_esc_type_rows};
constinit const labels::table qx::if_impedance_traits::options{qx_if_impedance_rows};
constinit const labels::table qx::interface_type_traits::options{qx_interface_type_rows};
constinit const labels::table qx::lnb_voltage_traits::options{qx_lnb_voltage_rows};
constinit const labels::table qx::mod_type_traits::options{qx_mod_type_rows};
constinit const labels::table qx::modem_reference_clock_traits::options{qx_modem_reference_clock_rows};
constinit const labels::table qx::odu_pll_traits::options{qx_odu_pll_rows};
constinit const labels::table qx::rs_encoding_traits::options{qx_rs_encoding_rows};
constinit const labels::table qx::rx_clock_source_traits::options{qx_rx_clock_source_rows};
constinit const labels::table qx::rx_status_traits::options{qx_rx_status_rows};
constinit const labels::table qx::scrambler_traits::options{qx_scrambler_rows};
constinit const labels::table qx::ternary_code_traits::options{qx_ternary_code_rows};
constinit const labels::table qx::tx_clock_source_traits::options{qx_tx_clock_source_rows};
constinit const labels::table qx::tx_status_traits::options{qx_tx_status_rows};
constinit const labels::table qx::unit_status_traits::options{qx_unit_status_rows};
constinit const labels::table qx::unit_test_mode_traits::options{qx_unit_test_mode_rows};
constinit const labels::table qx::zenda_framing_mode_traits::options{qx_zenda_framing_mode_rows};

constinit const labels::table qx410L::carrier_state_traits::options{qx410L_carrier_state_rows};
constinit const labels::table qx410L::data_interface_traits::options{qx410L_data_interface_rows};
constinit const labels::table qx410L::fec_code_rate_traits::options{qx410L_fec_code_rate_rows};
constinit const labels::table qx410L::fec_type_traits::options{qx410L_fec_type_rows};
constinit const labels::table qx410L::framing_mode_traits::options{qx410L_framing_mode_rows};
constinit const labels::table qx410L::higher_order_modulation_traits::options{
    qx410L_higher_order_modulation_rows};
constinit const labels::table qx410L::mod_type_traits::options{qx410L_mod_type_rows};
constinit const labels::table qx410L::modulation_traits::options{qx410L_modulation_rows};
constinit const labels::table qx410L::rts_control_traits::options{qx410L_rts_control_rows};
constinit const labels::table qx410L::rx_alarm_traits::options{qx410L_rx_alarm_rows};
constinit const labels::table qx410L::scrambler_traits::options{qx410L_scrambler_rows};
constinit const labels::table qx410L::snmp_version_traits::options{qx410L_snmp_version_rows};
constinit const labels::table qx410L::t1_line_traits::options{qx410L_t1_line_rows};
constinit const labels::table qx410L::test_mode_traits::options{qx410L_test_mode_rows};
constinit const labels::table qx410L::transmitter_mode_traits::options{qx410L_transmitter_mode_rows};
constinit const labels::table qx410L::turbo_option_traits::options{qx410L_turbo_option_rows};
constinit const labels::table qx410L::tx_alarm_traits::options{qx410L_tx_alarm_rows};
constinit const labels::table qx410L::unit_alarm_traits::options{qx410L_unit_alarm_rows};
constinit const labels::table qx410L::zenda_framing_mode_traits::options{qx410L_zenda_framing_mode_rows};

constinit const labels::table qx410I::carrier_state_traits::options{qx410L_carrier_state_rows};
constinit const labels::table qx410I::data_interface_traits::options{qx410L_data_interface_rows};
constinit const labels::table qx410I::fec_code_rate_traits::options{qx410L_fec_code_rate_rows};
constinit const labels::table qx410I::fec_type_traits::options{qx410L_fec_type_rows};
constinit const labels::table qx410I::framing_mode_traits::options{qx410L_framing_mode_rows};
constinit const labels::table qx410I::higher_order_modulation_traits::options{
    qx410L_higher_order_modulation_rows};
constinit const labels::table qx410I::mod_type_traits::options{qx410L_mod_type_rows};
constinit const labels::table qx410I::modulation_traits::options{qx410L_modulation_rows};
constinit const labels::table qx410I::rts_control_traits::options{qx410L_rts_control_rows};
constinit const labels::table qx410I::rx_alarm_traits::options{qx410L_rx_alarm_rows};
constinit const labels::table qx410I::scrambler_traits::options{qx410L_scrambler_rows};
constinit const labels::table qx410I::snmp_version_traits::options{qx410L_snmp_version_rows};
constinit const labels::table qx410I::t1_line_traits::options{qx410L_t1_line_rows};
constinit const labels::table qx410I::test_mode_traits::options{qx410L_test_mode_rows};
constinit const labels::table qx410I::transmitter_mode_traits::options{qx410L_transmitter_mode_rows};
constinit const labels::table qx410I::turbo_option_traits::options{qx410L_turbo_option_rows};
constinit const labels::table qx410I::tx_alarm_traits::options{qx410L_tx_alarm_rows};
constinit const labels::table qx410I::unit_alarm_traits::options{qx410L_unit_alarm_rows};
constinit const labels::table qx410I::zenda_framing_mode_traits::options{qx410L_zenda_framing_mode_rows};

constinit const labels::table qx530::alpha_rolloff_traits::options{qx530_alpha_rolloff_rows};
constinit const labels::table qx530::cable_state_traits::options{qx530_cable_state_rows};
constinit const labels::table qx530::ebno_mask_traits::options{qx530_ebno_mask_rows};
constinit const labels::table qx530::fec_code_rate_traits::options{qx530_fec_code_rate_rows};
constinit const labels::table qx530::fec_type_traits::options{qx530_fec_type_rows};
constinit const labels::table qx530::fw_image_traits::options{qx530_fw_image_rows};
constinit const labels::table qx530::impedence_traits::options{qx530_impedence_rows};
constinit const labels::table qx530::intf_enable_traits::options{qx530_intf_enable_rows};
constinit const labels::table qx530::mod_type_traits::options{qx530_mod_type_rows};
constinit const labels::table qx530::modulation_traits::options{qx530_modulation_rows};
constinit const labels::table qx530::redundancy_mode_traits::options{qx530_redundancy_mode_rows};
constinit const labels::table qx530::reference_clock_traits::options{qx530_reference_clock_rows};
constinit const labels::table qx530::rx_alarm_traits::options{qx530_rx_alarm_rows};
constinit const labels::table qx530::snmp_version_traits::options{qx530_snmp_version_rows};
constinit const labels::table qx530::sys_log_clear_traits::options{qx530_sys_log_clear_rows};
constinit const labels::table qx530::test_mode_traits::options{qx530_test_mode_rows};
constinit const labels::table qx530::transmitter_mode_traits::options{qx530_transmitter_mode_rows};
constinit const labels::table qx530::tx_alarm_traits::options{qx530_tx_alarm_rows};
constinit const labels::table qx530::unit_alarm_traits::options{qx530_unit_alarm_rows};

constinit const labels::table rt3180::bert_pattern_traits::options{rt3180_bert_pattern_rows};
constinit const labels::table rt3180::buffer_mode_traits::options{rt3180_buffer_mode_rows};
constinit const labels::table rt3180::carrier_state_traits::options{rt3180_carrier_state_rows};
constinit const labels::table rt3180::data_fault_traits::options{rt3180_data_fault_rows};
constinit const labels::table rt3180::data_interface_traits::options{rt3180_data_interface_rows};
constinit const labels::table rt3180::data_rate_option_traits::options{rt3180_data_rate_option_rows};
constinit const labels::table rt3180::external_clk_ref_traits::options{rt3180_external_clk_ref_rows};
constinit const labels::table rt3180::fec_code_rate_traits::options{rt3180_fec_code_rate_rows};
constinit const labels::table rt3180::fec_type_traits::options{rt3180_fec_type_rows};
constinit const labels::table rt3180::fw_image_traits::options{rt3180_fw_image_rows};
constinit const labels::table rt3180::g703_framing_traits::options{rt3180_g703_framing_rows};
constinit const labels::table rt3180::higher_order_modulation_traits::options{
    rt3180_higher_order_modulation_rows};
constinit const labels::table rt3180::mod_type_traits::options{rt3180_mod_type_rows};
constinit const labels::table rt3180::modem_band_traits::options{rt3180_modem_band_rows};
constinit const labels::table rt3180::modem_mode_traits::options{rt3180_modem_mode_rows};
constinit const labels::table rt3180::modem_reference_clock_traits::options{
    rt3180_modem_reference_clock_rows};
constinit const labels::table rt3180::option_card_traits::options{rt3180_option_card_rows};
constinit const labels::table rt3180::overhead_type_traits::options{rt3180_overhead_type_rows};
constinit const labels::table rt3180::rs_code_word_traits::options{rt3180_rs_code_word_rows};
constinit const labels::table rt3180::rs_interleave_traits::options{rt3180_rs_interleave_rows};
constinit const labels::table rt3180::rx_clock_source_traits::options{rt3180_rx_clock_source_rows};
constinit const labels::table rt3180::scrambler_state_traits::options{rt3180_scrambler_state_rows};
constinit const labels::table rt3180::sct_clock_traits::options{rt3180_sct_clock_rows};
constinit const labels::table rt3180::ternary_code_traits::options{rt3180_ternary_code_rows};
constinit const labels::table rt3180::test_carrier_mode_traits::options{rt3180_test_carrier_mode_rows};
constinit const labels::table rt3180::test_loopback_mode_traits::options{rt3180_test_loopback_mode_rows};
constinit const labels::table rt3180::tx_clock_source_traits::options{rt3180_tx_clock_source_rows};

constinit const labels::table rt3180A::bert_pattern_traits::options{rt3180_bert_pattern_rows};
constinit const labels::table rt3180A::buffer_mode_traits::options{rt3180_buffer_mode_rows};
constinit const labels::table rt3180A::carrier_state_traits::options{rt3180_carrier_state_rows};
constinit const labels::table rt3180A::data_fault_traits::options{rt3180_data_fault_rows};
constinit const labels::table rt3180A::data_interface_traits::options{rt3180_data_interface_rows};
constinit const labels::table rt3180A::data_rate_option_traits::options{rt3180_data_rate_option_rows};
constinit const labels::table rt3180A::external_clk_ref_traits::options{rt3180_external_clk_ref_rows};
constinit const labels::table rt3180A::fec_code_rate_traits::options{rt3180_fec_code_rate_rows};
constinit const labels::table rt3180A::fec_type_traits::options{rt3180_fec_type_rows};
constinit const labels::table rt3180A::fw_image_traits::options{rt3180_fw_image_rows};
constinit const labels::table rt3180A::g703_framing_traits::options{rt3180_g703_framing_rows};
constinit const labels::table rt3180A::higher_order_modulation_traits::options{
    rt3180_higher_order_modulation_rows};
constinit const labels::table rt3180A::mod_type_traits::options{rt3180_mod_type_rows};
constinit const labels::table rt3180A::modem_band_traits::options{rt3180_modem_band_rows};
constinit const labels::table rt3180A::modem_mode_traits::options{rt3180_modem_mode_rows};
constinit const labels::table rt3180A::modem_reference_clock_traits::options{
    rt3180_modem_reference_clock_rows};
constinit const labels::table rt3180A::option_card_traits::options{rt3180_option_card_rows};
constinit const labels::table rt3180A::overhead_type_traits::options{rt3180_overhead_type_rows};
constinit const labels::table rt3180A::rs_code_word_traits::options{rt3180_rs_code_word_rows};
constinit const labels::table rt3180A::rs_interleave_traits::options{rt3180_rs_interleave_rows};
constinit const labels::table rt3180A::rx_clock_source_traits::options{rt3180_rx_clock_source_rows};
constinit const labels::table rt3180A::scrambler_state_traits::options{rt3180_scrambler_state_rows};
constinit const labels::table rt3180A::sct_clock_traits::options{rt3180_sct_clock_rows};
constinit const labels::table rt3180A::ternary_code_traits::options{rt3180_ternary_code_rows};
constinit const labels::table rt3180A::test_carrier_mode_traits::options{rt3180_test_carrier_mode_rows};
constinit const labels::table rt3180A::test_loopback_mode_traits::options{rt3180_test_loopback_mode_rows};
constinit const labels::table rt3180A::tx_clock_source_traits::options{rt3180_tx_clock_source_rows};
constinit const labels::table rt3180A::baud_rate_traits::options{rt3180A_baud_rate_rows};
constinit const labels::table rt3180A::format_traits::options{rt3180A_format_rows};
constinit const labels::table rt3180A::rs_code_range_traits::options{rt3180A_rs_code_range_rows};

namespace {
constexpr labels::option unit_type_rows[] = {
    KRX_OPTION(1, "QX520"),   KRX_OPTION(2, "QX520L"), KRX_OPTION(3, "RT3180"), KRX_OPTION(4, "QX530"),
    KRX_OPTION(5, "RT3180A"), KRX_OPTION(6, "QX410L"), KRX_OPTION(7, "QX410I"),
};
} // namespace

constinit const labels::table unit_type_traits::options{unit_type_rows};

} // namespace qx520l_ui
