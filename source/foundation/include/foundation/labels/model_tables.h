// The label tables of the enumerated modem parameters. Each table is defined once here; the traits of the
// models (labels/models.h) point at them, several models sharing a table where their labels agree. Rows
// stay in the order the operator sees in drop-down lists, which is not always value order, and the labels
// are kept as the devices spell them, misspellings included.
#pragma once

#include <foundation/labels/option.h>

namespace labels::tables {

inline constexpr option interface_types[] = {
    KRX_OPTION(0, "EIA422/EIA530 DCE"),   KRX_OPTION(1, "V.35 DCE"),
    KRX_OPTION(2, "EIA-232 (sync)"),      KRX_OPTION(3, "G.703 T1 AMI"),
    KRX_OPTION(4, "G.703 T1 B8ZS"),       KRX_OPTION(5, "G.703 E1 Unbal AMI"),
    KRX_OPTION(6, "G.703 E1 Unbal HDB3"), KRX_OPTION(7, "G.703 E1 Bal AMI"),
    KRX_OPTION(8, "G.703 E1 Bal HDB3"),   KRX_OPTION(9, "IP Interface"),
};

inline constexpr option alarm_mask[] = {KRX_OPTION(0, "Unmasked"), KRX_OPTION(1, "Masked")};
inline constexpr option alarm_status[] = {KRX_OPTION(0, "OK"), KRX_OPTION(1, "Alarmed")};
inline constexpr option aupc_m_pwr_act[] = {KRX_OPTION(0, "Do Nothing"), KRX_OPTION(1, "Tx Alarm")};
inline constexpr option aupc_unlck_act[] = {KRX_OPTION(0, "Nominal Power"), KRX_OPTION(1, "Maximum Power")};

inline constexpr option baudrate[] = {
    KRX_OPTION(0, "2400"),  KRX_OPTION(1, "4800"),  KRX_OPTION(2, "9600"),
    KRX_OPTION(3, "19200"), KRX_OPTION(4, "38400"), KRX_OPTION(5, "57600"),
};

inline constexpr option buffer_size[] = {
    KRX_OPTION(16, "+/- 128 bits"),  KRX_OPTION(17, "+/- 256 bits"),   KRX_OPTION(18, "+/- 512 bits"),
    KRX_OPTION(10, "+/- 1024 bits"), KRX_OPTION(11, "+/- 2048 bits"),  KRX_OPTION(12, "+/- 4096 bits"),
    KRX_OPTION(13, "+/- 8192 bits"), KRX_OPTION(14, "+/- 16384 bits"), KRX_OPTION(15, "+/- 32768 bits"),
};

inline constexpr option carrier_control[] = {KRX_OPTION(0, "Disable"), KRX_OPTION(1, "Enable"),
                                             KRX_OPTION(2, "RTI")};

inline constexpr option carrier_state[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "On"),
    KRX_OPTION(2, "RTS"),
    KRX_OPTION(3, "OFF (h/w commad)"),
};

inline constexpr option clear_log[] = {KRX_OPTION(0, "No Action"), KRX_OPTION(1, "Clear Log")};
inline constexpr option cntr_buf[] = {KRX_OPTION(0, "Normal"), KRX_OPTION(1, "ReCenter")};
inline constexpr option control_mode[] = {KRX_OPTION(0, "Local Mode"), KRX_OPTION(1, "Remote Mode")};
inline constexpr option data_fault[] = {KRX_OPTION(0, "None"), KRX_OPTION(1, "DATA"), KRX_OPTION(2, "AIS")};

inline constexpr option data_interface[] = {
    KRX_OPTION(0, "EIA530"),
    KRX_OPTION(1, "HSSI"),
    KRX_OPTION(2, "G.703 (Unbalanced)"),
    KRX_OPTION(3, "G.703 (Balanced)"),
    KRX_OPTION(4, "Gigabit Ethernet"),
    KRX_OPTION(6, "Network Processor"),
    KRX_OPTION(7, "LVDS"),
};

inline constexpr option data_invert[] = {KRX_OPTION(0, "Normal"), KRX_OPTION(1, "Inverted")};

inline constexpr option data_rate_option[] = {
    KRX_OPTION(0, "base 5000kbps"),   KRX_OPTION(1, "Up to 10000kbps"),  KRX_OPTION(2, "Up to 20000kbps"),
    KRX_OPTION(3, "Up to 51840kbps"), KRX_OPTION(4, "Up to 155520kbps"),
};

inline constexpr option enable_flag[] = {KRX_OPTION(0, "Disable"), KRX_OPTION(1, "Enable")};
inline constexpr option fec_card[] = {KRX_OPTION(0, "None"), KRX_OPTION(1, "TPC"),
                                      KRX_OPTION(2, "TPC + DVB-S2")};

inline constexpr option qx_fec_rate[] = {
    KRX_OPTION(0, "5/16 Rate"), KRX_OPTION(1, "21/44 Rate"), KRX_OPTION(2, "1/2 Rate"),
    KRX_OPTION(3, "2/3 Rate"),  KRX_OPTION(4, "3/4 Rate"),   KRX_OPTION(5, "7/8 Rate"),
    KRX_OPTION(6, "0.95 Rate"), KRX_OPTION(7, "1/1 Rate"),
};

inline constexpr option rt_fec_rate[] = {
    KRX_OPTION(0, "1/1 Rate"),   KRX_OPTION(1, "1/2 Rate"),  KRX_OPTION(2, "3/4 Rate"),
    KRX_OPTION(3, "7/8 Rate"),   KRX_OPTION(4, "2/3 Rate"),  KRX_OPTION(5, "5/6 Rate"),
    KRX_OPTION(6, "21/44 Rate"), KRX_OPTION(7, "5/16 Rate"), KRX_OPTION(8, "17/18 Rate"),
};

inline constexpr option qx_fec_type[] = {
    KRX_OPTION(0, "None"),       KRX_OPTION(1, "Viterbi"),       KRX_OPTION(2, "Viterbi+RS"),
    KRX_OPTION(3, "Sequential"), KRX_OPTION(4, "Sequential+RS"), KRX_OPTION(5, "TCM+RS"),
    KRX_OPTION(6, "Turbo"),
};

inline constexpr option rt_fec_type[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "Viterbi"),
    KRX_OPTION(2, "Turbo"),
    KRX_OPTION(3, "Sequential"),
};

inline constexpr option format[] = {KRX_OPTION(0, "N-8-1"), KRX_OPTION(1, "7-E-2"), KRX_OPTION(2, "7-O-2")};

inline constexpr option framing[] = {
    KRX_OPTION(0, "Framing Disabled"),      KRX_OPTION(1, "Framing1 ON, Zenda OFF"),
    KRX_OPTION(2, "Framing1 ON, Zenda ON"), KRX_OPTION(3, "Framing2 ON, Zenda OFF"),
    KRX_OPTION(4, "Framing2 ON, Zenda ON"),
};

inline constexpr option freq_ref[] = {
    KRX_OPTION(0, "Internal"), KRX_OPTION(1, "1.0MHz"),  KRX_OPTION(2, "2.0MHz"),
    KRX_OPTION(3, "5.0MHz"),   KRX_OPTION(4, "10.0MHz"), KRX_OPTION(5, "20.0MHz"),
};

inline constexpr option installed_flag[] = {KRX_OPTION(0, "Not Installed"), KRX_OPTION(1, "Installed")};

inline constexpr option lnb_power[] = {
    KRX_OPTION(0, "Disabled"),
    KRX_OPTION(1, "13Vdc"),
    KRX_OPTION(2, "18Vdc"),
    KRX_OPTION(3, "23Vdc"),
};

inline constexpr option lock_status[] = {KRX_OPTION(0, "Unlocked"), KRX_OPTION(1, "Locked")};

inline constexpr option modem_mode[] = {
    KRX_OPTION(0, "OM-73"),    KRX_OPTION(1, "Mil-165A"), KRX_OPTION(2, "IESS-308"),
    KRX_OPTION(3, "IESS-309"), KRX_OPTION(4, "IESS-310"), KRX_OPTION(5, "TURBO"),
    KRX_OPTION(6, "16QAM"),    KRX_OPTION(7, "AUPC"),
};

inline constexpr option modem_ref_clock[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "External 1MHz"),
    KRX_OPTION(2, "External 5 MHz"),
    KRX_OPTION(3, "External 10 MHz"),
};

inline constexpr option modem_rf_band[] = {
    KRX_OPTION(0, "70/140 MHz"),
    KRX_OPTION(1, "L-Band (950MHz - 2000MHz)"),
};

inline constexpr option modulation_option[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "8PSK"),
    KRX_OPTION(2, "8PSK/16QAM"),
    KRX_OPTION(3, "8PSK/16QAM and 16APSK/32APSK"),
};

inline constexpr option qx_modulation_type[] = {
    KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),   KRX_OPTION(2, "OQPSK"),
    KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16-QAM"), KRX_OPTION(5, "8-QAM"),
};

inline constexpr option rt_modulation_type[] = {
    KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OQPSK"),
    KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"),
};

inline constexpr option on_off_flag[] = {KRX_OPTION(0, "Off"), KRX_OPTION(1, "On")};
inline constexpr option online_flag[] = {KRX_OPTION(0, "Offline"), KRX_OPTION(1, "Online")};

inline constexpr option option_card_type[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "G.703"),
    KRX_OPTION(2, "Gigabit Ethernet"),
    KRX_OPTION(4, "Network Processor"),
    KRX_OPTION(5, "LVDS"),
};

inline constexpr option overhead_type[] = {
    KRX_OPTION(0, "None"),
    KRX_OPTION(1, "IBS"),
    KRX_OPTION(2, "IDR"),
    KRX_OPTION(4, "AUPC"),
};

inline constexpr option rc_interface_type[] = {KRX_OPTION(0, "RS-232"), KRX_OPTION(1, "RS-485")};

inline constexpr option redundancy_flag[] = {
    KRX_OPTION(0, "Not in Redundant Configuration"),
    KRX_OPTION(1, "In Redundant Configuration"),
};

inline constexpr option reinit_ptr[] = {KRX_OPTION(0, "No Action"),
                                        KRX_OPTION(1, "Re-Initialize Unread Pointer")};

inline constexpr option rs_codeword[] = {
    KRX_OPTION(0, "RS(225,205,10)"), KRX_OPTION(1, "RS(219,201,9)"), KRX_OPTION(2, "RS(208,192,8)"),
    KRX_OPTION(3, "RS(194,178,8)"),  KRX_OPTION(4, "RS(126,112,7)"), KRX_OPTION(5, "RS(220,200,10)"),
};

inline constexpr option rs_intl_depth[] = {KRX_OPTION(0, "4"), KRX_OPTION(1, "8"), KRX_OPTION(2, "16")};

inline constexpr option rx_clk_src[] = {KRX_OPTION(0, "Disable (Rx Sat Clocking)"), KRX_OPTION(1, "Enable")};

inline constexpr option sample_interval[] = {
    KRX_OPTION(0, "Off"),        KRX_OPTION(1, "10 minutes"), KRX_OPTION(2, "20 minutes"),
    KRX_OPTION(3, "30 minutes"), KRX_OPTION(4, "40 minutes"), KRX_OPTION(5, "50 minutes"),
    KRX_OPTION(6, "60 minutes"), KRX_OPTION(7, "70 minutes"), KRX_OPTION(8, "80 minutes"),
    KRX_OPTION(9, "90 minutes"),
};

inline constexpr option qx_scrambler_type[] = {
    KRX_OPTION(0, "Disabled"),
    KRX_OPTION(1, "On (default type)"),
    KRX_OPTION(2, "On, IESS-315 (Turbo Only)"),
};

inline constexpr option rt_scrambler_type[] = {
    KRX_OPTION(0, "Off"),
    KRX_OPTION(1, "OM-73"),
    KRX_OPTION(2, "V.35"),
    KRX_OPTION(3, "Modified V.35"),
    KRX_OPTION(4, "Reed Solomon Synchronous"),
    KRX_OPTION(5, "IBS Overhead Synchronous"),
    KRX_OPTION(6, "Turbo"),
};

inline constexpr option sct_clock_ref[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "Data Source Synchronized"),
    KRX_OPTION(2, "Rx-Satellite Clock"),
};

inline constexpr option snmp_version[] = {KRX_OPTION(1, "SNMP V1"), KRX_OPTION(2, "SNMP V2")};
inline constexpr option spec_inv[] = {KRX_OPTION(0, "Normal"), KRX_OPTION(1, "Inverted")};

inline constexpr option store_load_location[] = {
    KRX_OPTION(0, "Config 0"), KRX_OPTION(1, "Config 1"), KRX_OPTION(2, "Config 2"),
    KRX_OPTION(3, "Config 3"), KRX_OPTION(4, "Config 4"), KRX_OPTION(5, "Config 5"),
    KRX_OPTION(6, "Config 6"), KRX_OPTION(7, "Config 7"), KRX_OPTION(8, "Config 8"),
    KRX_OPTION(9, "Config 9"),
};

inline constexpr option t1_line[] = {
    KRX_OPTION(0, "0-133 feet"),   KRX_OPTION(1, "133-266 feet"), KRX_OPTION(2, "266-399 feet"),
    KRX_OPTION(3, "399-533 feet"), KRX_OPTION(4, "533-655 feet"),
};

inline constexpr option test_flag[] = {KRX_OPTION(0, "Normal"), KRX_OPTION(1, "Test Active")};

inline constexpr option test_mode_carrier[] = {
    KRX_OPTION(0, "Normal (no test)"),
    KRX_OPTION(1, "Tx CW"),
    KRX_OPTION(2, "Tx Alternating 1,0 Pattern"),
};

inline constexpr option test_mode_loopback[] = {
    KRX_OPTION(0, "Normal"),
    KRX_OPTION(1, "IF Loopback"),
    KRX_OPTION(2, "I/O Loopback #1"),
    KRX_OPTION(3, "I/O Loopback #2"),
};

inline constexpr option test_mode[] = {
    KRX_OPTION(0, "Normal"),       KRX_OPTION(1, "Tx CW mode"),  KRX_OPTION(2, "Tx Alt 1,0"),
    KRX_OPTION(3, "IF Loopback"),  KRX_OPTION(4, "RF Loopback"), KRX_OPTION(5, "Digital Loopback"),
    KRX_OPTION(6, "I/O Loopback"),
};

inline constexpr option qx_tx_clk_src[] = {
    KRX_OPTION(0, "Internal"),
    KRX_OPTION(1, "Tx Terrestrial"),
    KRX_OPTION(2, "Loop Timed"),
};

inline constexpr option rt_tx_clk_src[] = {KRX_OPTION(0, "SCT"), KRX_OPTION(1, "Tx Terrestrial")};

inline constexpr option tx_rts[] = {
    KRX_OPTION(0, "RTS/CTS Loop, No Action"),
    KRX_OPTION(1, "RTS/CTS Loop, RTS controls Tx"),
    KRX_OPTION(2, "Ingnore RTS, Assert CTS"),
};

inline constexpr option unread[] = {KRX_OPTION(0, "None"), KRX_OPTION(1, "Unread Items Exist")};
inline constexpr option zenda_type[] = {KRX_OPTION(0, "Master Mode"), KRX_OPTION(1, "Slave Mode")};

} // namespace labels::tables
