// The enumerated and two-valued parameters of the SNMP modem models, one namespace per model family: qx
// (QX520L and QX520I), qx410L, qx410I, qx530, rt3180 and rt3180A. A traits type of one name in two
// namespaces is a type of its own; qx410I's derive from qx410L's and rt3180A's from rt3180's (it has three
// enumerations and one boolean more), so a derived family repeats no table of its base. Families that
// spell an option alike still keep tables of their own.
//
// An enumeration's traits carry its storage type and its option table (rows in the order the operator sees
// them, labels as the devices spell them; constant data, no code runs to fill them); a boolean's carry its
// two labels.
//
//     out << enumeration<qx520l_ui::qx::fec_type_traits>{7};     // "Turbo"
//     out << _boolean<qx520l_ui::qx::alarm_mask_traits>{2};      // "Masked"
#pragma once

#include <foundation/labels/option.h>

#include <win/types.h>

#include <cstdint>

namespace qx520l_ui {

// What every enumeration traits type has besides its table: its storage, and the event writers.
template <class Storage>
struct option_traits {
    using storage_type = Storage;
    // Inherited by the enumeration traits through option_traits, together with storage_type. The
    // boolean traits further down do not derive from option_traits, so they have neither member,
    // and generic code that asks a traits type for written or storage_type can only be given an
    // enumeration.
    static constexpr bool written = true;
};

namespace qx {

// Codes 0 to 3 mean the same here as in qx410L and rt3180, but 4 does not carry over: here it is
// an off state during a BUC delay, qx410L labels it as a read-only warm-up state, and rt3180 has
// no row for it. A raw value therefore has to be read through the traits of its own family.
struct carrier_state_traits : option_traits<std::int32_t> {
    // Each row pairs the code with its label, so a row's position is free to follow display order
    // and need not equal the code. Moving a row changes only what the operator sees, while
    // changing its number changes which device value the label stands for.
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off (User)"),
        KRX_OPTION(1, "On"),
        KRX_OPTION(2, "RTI"),
        KRX_OPTION(3, "Off (External)"),
        KRX_OPTION(4, "Off (BUC Delay)"),
    };
    // It must stay below rows, because the initializer of a static member can only name members
    // already declared. Both are static constexpr, which makes them implicitly inline, so this
    // header can be included by many source files without duplicate definitions.
    static constexpr labels::table options{rows};
};
// The codes are 48 and 49, the character codes of the digits 0 and 1, held in one byte. A plain
// numeric 0 or 1 matches no row, so a value must not be converted to a number before it is looked
// up here.
struct dni_loop_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(48, "Off"),
        KRX_OPTION(49, "On"),
    };
    static constexpr labels::table options{rows};
};
// The code is a single character counting past nine with letters. Slots 1 to 9 are 48 plus the
// slot, and slots 10 to 31 are 55 plus the slot: slot 7 is 55, the digit 7, and slot 12 is 67, the
// letter C. Codes 58 to 64 lie between the two runs and have no row, so adding one to the code of
// slot 9 does not give slot 10. Code 48, the digit 0, means the position is unused.
struct dni_time_slot_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(48, "Unused"), KRX_OPTION(49, "1"),  KRX_OPTION(50, "2"),  KRX_OPTION(51, "3"),
        KRX_OPTION(52, "4"),      KRX_OPTION(53, "5"),  KRX_OPTION(54, "6"),  KRX_OPTION(55, "7"),
        KRX_OPTION(56, "8"),      KRX_OPTION(57, "9"),  KRX_OPTION(65, "10"), KRX_OPTION(66, "11"),
        KRX_OPTION(67, "12"),     KRX_OPTION(68, "13"), KRX_OPTION(69, "14"), KRX_OPTION(70, "15"),
        KRX_OPTION(71, "16"),     KRX_OPTION(72, "17"), KRX_OPTION(73, "18"), KRX_OPTION(74, "19"),
        KRX_OPTION(75, "20"),     KRX_OPTION(76, "21"), KRX_OPTION(77, "22"), KRX_OPTION(78, "23"),
        KRX_OPTION(79, "24"),     KRX_OPTION(80, "25"), KRX_OPTION(81, "26"), KRX_OPTION(82, "27"),
        KRX_OPTION(83, "28"),     KRX_OPTION(84, "29"), KRX_OPTION(85, "30"), KRX_OPTION(86, "31"),
    };
    static constexpr labels::table options{rows};
};
// Character codes again, 48 to 51 for the digits 0 to 3. The first two rows are T1 framings and
// the last two are E1 signalling kinds, so the choice also implies which of the two line types is
// in use.
struct dni_type_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(48, "T1-D4"),
        KRX_OPTION(49, "T1-ESF"),
        KRX_OPTION(50, "E1-CCS"),
        KRX_OPTION(51, "E1-CAS"),
    };
    static constexpr labels::table options{rows};
};
// The numbering follows neither the size of the rate nor the other families. Code 1 is 3/4 here
// and in qx530, but 1/2 in rt3180, and in qx410L the rate 3/4 is code 4. Comparing codes to find
// the stronger or weaker rate gives nonsense, and so does copying a code from one family to
// another.
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "1/2 Rate"),  KRX_OPTION(1, "3/4 Rate"), KRX_OPTION(2, "7/8 Rate"),
        KRX_OPTION(3, "2/3 Rate"),  KRX_OPTION(4, "1/1 Rate"), KRX_OPTION(5, "21/44 Rate"),
        KRX_OPTION(6, "5/16 Rate"), KRX_OPTION(7, ".95 Rate"),
    };
    static constexpr labels::table options{rows};
};
// Two rows stand for no coding, 0 with the differential encoder and 8 without it, so a test for
// uncoded operation has to accept both. The Reed Solomon variants directly follow their inner
// code: 1 and 2, 3 and 4, 5 and 6.
struct fec_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
// Stored in four bytes here, while the qx410L type of this name uses one byte and a different set
// of rows. Code 3 is Drop/Insert here but a Framing2 setting there.
struct framing_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Unframed"),    KRX_OPTION(1, "IBS"),   KRX_OPTION(2, "IDR"),
        KRX_OPTION(3, "Drop/Insert"), KRX_OPTION(4, "ZENDA"), KRX_OPTION(5, "DNI++"),
    };
    static constexpr labels::table options{rows};
};
struct idr_esc_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Data"),
        KRX_OPTION(1, "Audio"),
    };
    static constexpr labels::table options{rows};
};
// The codes are 5 and 7, neither zero-based nor adjacent, so they cannot serve as an index or a
// flag. The corresponding qx530 type numbers the same two impedances 0 and 1.
struct if_impedance_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(5, "50 Ohm"),
        KRX_OPTION(7, "75 Ohm"),
    };
    static constexpr labels::table options{rows};
};
// Only the electrical interface is chosen here, and the line code of a G703 link is a separate
// parameter in ternary_code_traits. The qx410L family folds both into the one code of its
// data_interface_traits.
struct interface_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "RS422"),
        KRX_OPTION(1, "V.35"),
        KRX_OPTION(2, "RS232"),
        KRX_OPTION(3, "G703 Balanced"),
        KRX_OPTION(4, "G703 Unbalanced"),
        KRX_OPTION(5, "Audio"),
        KRX_OPTION(6, "LVDS"),
    };
    static constexpr labels::table options{rows};
};
struct lnb_voltage_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "13V"),
        KRX_OPTION(1, "18V"),
        KRX_OPTION(2, "24V"),
    };
    static constexpr labels::table options{rows};
};
// QPSK is 1 in this table, while the modulation_traits of qx410L and qx530 give QPSK the code 0.
// The two numberings overlap without agreeing: code 2 is OQPSK here and 16QAM there.
struct mod_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OQPSK"),
        KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"), KRX_OPTION(5, "8QAM"),
    };
    static constexpr labels::table options{rows};
};
// Zero-based and including a 2MHz input, so external 10MHz is code 4. The same reference is code 5
// in qx530, which starts at 1, and code 3 in rt3180, which has no 2MHz row.
struct modem_reference_clock_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Internal"),         KRX_OPTION(1, "External (1MHz)"),
        KRX_OPTION(2, "External (2MHz)"),  KRX_OPTION(3, "External (5MHz)"),
        KRX_OPTION(4, "External (10MHz)"), KRX_OPTION(5, "External (20MHz)"),
    };
    static constexpr labels::table options{rows};
};
// Another one-byte character code, 48 for the digit 0 and 49 for the digit 1. The lower code is
// the good state: 48 is locked and 49 is unlocked, so a nonzero test on the raw byte is true for
// both.
struct odu_pll_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(48, "Locked"),
        KRX_OPTION(49, "Unlocked"),
    };
    static constexpr labels::table options{rows};
};
struct rs_encoding_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Normal"),
        KRX_OPTION(1, "IESS-310"),
        KRX_OPTION(2, "Kelmar"),
        KRX_OPTION(3, "IBS"),
    };
    static constexpr labels::table options{rows};
};
// Not interchangeable with the transmit list below. External is code 2 here but 3 in
// tx_clock_source_traits, and only code 1, Tx Terrestrial, has the same meaning in both.
struct rx_clock_source_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Rx Satellite"),
        KRX_OPTION(1, "Tx Terrestrial"),
        KRX_OPTION(2, "External"),
        KRX_OPTION(3, "Insert"),
    };
    static constexpr labels::table options{rows};
};
// Storage is a signed byte, which holds codes up to 127, so the rows here fit easily. One value
// names one condition, with 0 for no fault; the codes run on from 1 to 10 and are not bits to be
// combined. The numbering is also separate from the rx_alarm_traits of the other families: the
// Eb/No alarm is 7 here and 3 there.
struct rx_status_traits : option_traits<std::int8_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
// Code 2 applies to Turbo operation only, as its label says, and this table does not enforce that.
// A caller that offers the whole list has to check the choice against the FEC type itself.
struct scrambler_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off"),
        KRX_OPTION(1, "On"),
        KRX_OPTION(2, "IESS 315 (Turbo Mode Only)"),
    };
    static constexpr labels::table options{rows};
};
struct ternary_code_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "AMI"),
        KRX_OPTION(1, "B8ZS"),
        KRX_OPTION(2, "B6ZS"),
        KRX_OPTION(3, "HDB3"),
    };
    static constexpr labels::table options{rows};
};
struct tx_clock_source_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Internal"),
        KRX_OPTION(1, "Tx Terrestrial"),
        KRX_OPTION(2, "Rx Loop Timed"),
        KRX_OPTION(3, "External"),
    };
    static constexpr labels::table options{rows};
};
// Shares its storage and zero-for-OK rule with rx_status_traits, but nothing else: AIS on incoming
// data is 3 here and 6 there. The traits type has to match the direction the value was read from,
// because every code from 0 to 10 has a label in both tables and a mix-up would show a plausible
// wrong text.
struct tx_status_traits : option_traits<std::int8_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
// The supply faults are not ordered by voltage: 1 is +5, 2 is +12, 3 is -5, 4 is +18 and 5 is -12
// volts. The qx410L unit_alarm_traits has a similar start but drifts apart at 4, and its code 6 is
// the Tx synthesizer, which is 7 here.
struct unit_status_traits : option_traits<std::int8_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
// Normal operation is 0 here, while the test_mode_traits of qx410L and qx530 start at 1. Code 1 is
// therefore an active carrier test in this family and normal operation in those, so a constant for
// leaving test mode cannot be shared.
struct unit_test_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Normal"),     KRX_OPTION(1, "txCW"),       KRX_OPTION(2, "txAlt10Pattern"),
        KRX_OPTION(3, "ifLoopBack"), KRX_OPTION(4, "rfLoopBack"), KRX_OPTION(5, "digitalLoopBack"),
        KRX_OPTION(6, "ioLoopBack"),
    };
    static constexpr labels::table options{rows};
};
struct zenda_framing_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Idle"),
        KRX_OPTION(1, "Master"),
        KRX_OPTION(2, "Slave"),
    };
    static constexpr labels::table options{rows};
};
// A two-valued parameter has labels but no codes, so the position in the array is all that tells
// the states apart. Swapping the two strings would compile and reverse the meaning of the
// displayed state.
struct alarm_mask_traits {
    // The u prefix makes these char16_t strings, so WCHAR has to be a char16_t type for this to
    // compile; a wchar_t one would not convert. The bound of 2 rejects a third label, but leaving
    // one out would compile and put a null pointer in its place.
    static constexpr const WCHAR* labels[2] = {u"Active", u"Masked"};
};
struct enable_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Disabled", u"Enabled"};
};
struct inversion_traits {
    static constexpr const WCHAR* labels[2] = {u"Normal", u"Inverted"};
};
struct local_remote_state_traits {
    static constexpr const WCHAR* labels[2] = {u"Local", u"Remote"};
};
struct on_off_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Off", u"On"};
};
// Offline comes first, as in the redundancy_status_traits of qx410L and qx530. The spelling of the
// type name differs from theirs, so generic code that finds traits by name has to allow for both.
struct redundance_state_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};

} // namespace qx

namespace qx410L {

// Codes 4 and 5 are labelled read only: they are states the device reports, not values to choose.
// The table keeps them because a value read back still needs its label, and it carries no mark
// beyond the text, so anything that offers these rows for setting has to leave the two out itself.
struct carrier_state_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off (User)"),
        KRX_OPTION(1, "On"),
        KRX_OPTION(2, "RTI"),
        KRX_OPTION(3, "Off (External)"),
        KRX_OPTION(4, "Buc Warm Up Read Only"),
        KRX_OPTION(5, "TIDAL Burst Read Only"),
    };
    static constexpr labels::table options{rows};
};
// One byte, unlike the four-byte rt3180 type of this name. Codes 3 to 8 each fix line rate,
// balance and line code together: 8 is E1, balanced, HDB3. The qx and rt3180 families spread such
// a choice over an interface type and ternary_code_traits, so moving a setting between families
// means splitting or joining codes, not copying one.
struct data_interface_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "EIA422/EIA530 DCE"),   KRX_OPTION(1, "V.35 DCE"),
        KRX_OPTION(2, "EIA-232 (sync)"),      KRX_OPTION(3, "G.703 T1 AMI"),
        KRX_OPTION(4, "G.703 T1 B8ZS"),       KRX_OPTION(5, "G.703 E1 Unbal AMI"),
        KRX_OPTION(6, "G.703 E1 Unbal HDB3"), KRX_OPTION(7, "G.703 E1 Bal AMI"),
        KRX_OPTION(8, "G.703 E1 Bal HDB3"),   KRX_OPTION(9, "IP Interface"),
    };
    static constexpr labels::table options{rows};
};
// Uncoded is the highest code here, 7, while rt3180 puts it at 0 and qx and qx530 at 4. Several
// labels limit a rate to certain modulations or to Turbo; these limits are text only, and the
// table accepts the code whatever the other parameters are.
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "5/16 (Turbo Only)"),
        KRX_OPTION(1, "22/44 Turbo Only)"),
        KRX_OPTION(2, "1/2"),
        KRX_OPTION(3, "2/3 (8PSK or 16QAM Only)"),
        KRX_OPTION(4, "3/4"),
        KRX_OPTION(5, "7/8"),
        KRX_OPTION(6, "0.95 Turbo Only"),
        KRX_OPTION(7, "1/1 Uncoded or No FEC"),
    };
    static constexpr labels::table options{rows};
};
// Codes 3 and 4 have no row, so the position in the array and the code part ways: Turbo is code 6
// but the fifth row, index 4. Always go by the code in the row. Code 7 is another trap, being TPC
// LdPC here and plain Turbo in the qx table.
struct fec_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Uncoded"),          KRX_OPTION(1, "Virtebi"), KRX_OPTION(2, "Viterbi + Reed Solomon"),
        KRX_OPTION(5, "TCM Reed Solomon"), KRX_OPTION(6, "Turbo"),   KRX_OPTION(7, "TPC LdPC"),
    };
    static constexpr labels::table options{rows};
};
// One value combines two settings. Code 0 is framing off; after that the odd codes have Zenda off
// and the even ones Zenda on, for Framing1 at 1 and 2 and for Framing2 at 3 and 4. Code 4, for
// example, is Framing2 with Zenda.
struct framing_mode_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Framing Disabled"),      KRX_OPTION(1, "Framing1 ON, Zenda OFF"),
        KRX_OPTION(2, "Framing1 ON, Zenda ON"), KRX_OPTION(3, "Framing2 ON, Zenda OFF"),
        KRX_OPTION(4, "Framing2 ON, Zenda ON"),
    };
    static constexpr labels::table options{rows};
};
// The codes add up like two flags: 1 is 8-PSK/8-QAM, 2 is 16QAM, and 3, which is 1 plus 2, is
// both. A test for 16QAM support must accept 2 and 3, not just 2.
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),
        KRX_OPTION(1, "8-PSK/8-QAM"),
        KRX_OPTION(2, "16QAM"),
        KRX_OPTION(3, "8-PSK/8-QAM & 16QAM"),
    };
    static constexpr labels::table options{rows};
};
struct mod_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OQPSK"),
        KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"), KRX_OPTION(5, "8QAM"),
    };
    static constexpr labels::table options{rows};
};
// Code 3 has no row: the list goes from 16QAM at 2 to 64QAM at 4. This is a different numbering
// from mod_type_traits above, where 8PSK is 3 and 4 is 16QAM, so a value read for one must not be
// shown with the other.
struct modulation_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "QPSK"),
        KRX_OPTION(1, "8PSK"),
        KRX_OPTION(2, "16QAM"),
        KRX_OPTION(4, "64QAM"),
    };
    static constexpr labels::table options{rows};
};
struct rts_control_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "loopRTSCTSNoAction"),
        KRX_OPTION(1, "loopRtsControlsTX"),
        KRX_OPTION(2, "ignoreRtsAssertCts"),
        KRX_OPTION(3, "ignoreRtsCts"),
    };
    static constexpr labels::table options{rows};
};
// The codes are sparse: 2, 8, 11 and 16 to 19 have no row, and the last one is 23 although there
// are far fewer rows. The slot and port groups count port first, so with the AIS group starting at
// 4, slot 2 port 1 is 4 + 2 = 6. Neither the row count nor the row position can stand in for the
// code.
struct rx_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
struct scrambler_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off"),
        KRX_OPTION(1, "On Default"),
        KRX_OPTION(2, "On IESS315"),
    };
    static constexpr labels::table options{rows};
};
// Starts at 1, matching the version in the label, so 0 has no row. A zero-initialized value is not
// SNMP V1 and has to be set before it is shown.
struct snmp_version_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "SNMP V1"),
        KRX_OPTION(2, "SNMP V2"),
    };
    static constexpr labels::table options{rows};
};
// Each code is a range of line length in feet, rising with the code, and neighbouring ranges share
// their end point: 133 feet appears in both 0 and 1. The byte holds the range number, never the
// length itself.
struct t1_line_traits : option_traits<std::uint8_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "0-133 feet"),   KRX_OPTION(1, "133-266 feet"), KRX_OPTION(2, "266-399 feet"),
        KRX_OPTION(3, "399-533 feet"), KRX_OPTION(4, "533-655 feet"),
    };
    static constexpr labels::table options{rows};
};
// Starts at 1 for normal operation, so a zeroed value matches no row rather than meaning that no
// test is running. The numbering agrees with the qx530 type of this name and differs from
// unit_test_mode_traits in qx, where IF loopback is 3 instead of 2.
struct test_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Normal Operation"),
        KRX_OPTION(2, "IF Loopback"),
        KRX_OPTION(3, "Digital Loopback"),
        KRX_OPTION(4, "I/O Loopback"),
        KRX_OPTION(5, "RF Loopback"),
        KRX_OPTION(6, "Transmit CW"),
        KRX_OPTION(7, "Transmit Alternate 1,0"),
    };
    static constexpr labels::table options{rows};
};
// Codes 0 to 2 are the settings and 3 to 5 carry a read-only label, so they are for showing a
// reported state. The qx530 table numbers the same three settings from 1: code 1 is On here and
// Off there, which makes passing a raw value between the families switch the transmitter the wrong
// way.
struct transmitter_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off"),
        KRX_OPTION(1, "On"),
        KRX_OPTION(2, "Inhibit Tx on Rx fault"),
        KRX_OPTION(3, "External Control Read Only"),
        KRX_OPTION(4, "Buc Warm Up Dealy Read Only"),
        KRX_OPTION(5, "TIDAL Burst Read Only"),
    };
    static constexpr labels::table options{rows};
};
struct turbo_option_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "none"),
        KRX_OPTION(1, "turbo"),
        KRX_OPTION(2, "tpcLdpc"),
    };
    static constexpr labels::table options{rows};
};
// Sparse like the receive list but with other gaps: 2, 6, 8, 10 and 12 to 14 have no row. Code 3
// is a FIFO slip here, while the qx530 table of this name uses 3 for data on slot 1 port 2.
struct tx_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
// Codes 10 to 13 have no row, so the last two faults are 14 and 15 while their indexes are 10 and
// 11. The three synthesizer locks at 6 to 8 and the reference PLL at 9 are separate faults, one
// code each.
struct unit_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
struct zenda_framing_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Idle"),
        KRX_OPTION(1, "Master"),
        KRX_OPTION(2, "Slave"),
    };
    static constexpr labels::table options{rows};
};
struct alarm_mask_traits {
    static constexpr const WCHAR* labels[2] = {u"Active", u"Masked"};
};
struct installed_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"None", u"Installed"};
};
struct inversion_traits {
    static constexpr const WCHAR* labels[2] = {u"Normal", u"Inverted"};
};
struct redundancy_status_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};

} // namespace qx410L

namespace qx410I {

// Deriving without a body makes a distinct type that shares the base's table, storage type and
// writers flag. An edit to the qx410L rows therefore changes this family too. If the two devices
// ever differ, the type here needs rows and options of its own: redeclaring rows alone would leave
// the inherited options built from the base's rows.
struct carrier_state_traits : qx410L::carrier_state_traits {};
struct data_interface_traits : qx410L::data_interface_traits {};
struct fec_code_rate_traits : qx410L::fec_code_rate_traits {};
struct fec_type_traits : qx410L::fec_type_traits {};
struct framing_mode_traits : qx410L::framing_mode_traits {};
struct higher_order_modulation_traits : qx410L::higher_order_modulation_traits {};
struct mod_type_traits : qx410L::mod_type_traits {};
struct modulation_traits : qx410L::modulation_traits {};
struct rts_control_traits : qx410L::rts_control_traits {};
struct rx_alarm_traits : qx410L::rx_alarm_traits {};
struct scrambler_traits : qx410L::scrambler_traits {};
struct snmp_version_traits : qx410L::snmp_version_traits {};
struct t1_line_traits : qx410L::t1_line_traits {};
struct test_mode_traits : qx410L::test_mode_traits {};
struct transmitter_mode_traits : qx410L::transmitter_mode_traits {};
struct turbo_option_traits : qx410L::turbo_option_traits {};
struct tx_alarm_traits : qx410L::tx_alarm_traits {};
struct unit_alarm_traits : qx410L::unit_alarm_traits {};
struct zenda_framing_mode_traits : qx410L::zenda_framing_mode_traits {};
// The boolean traits are inherited the same way, with the labels array coming from the base. A
// template specialization written for the qx410L type does not match this one, since the two are
// different types despite the shared content.
struct alarm_mask_traits : qx410L::alarm_mask_traits {};
struct installed_flag_traits : qx410L::installed_flag_traits {};
struct inversion_traits : qx410L::inversion_traits {};
struct redundancy_status_traits : qx410L::redundancy_status_traits {};

} // namespace qx410I

namespace qx530 {

// The code is the percentage itself, 25 or 35, not a position in the list. A zero or any other
// percentage has no row.
struct alpha_rolloff_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(25, "25%"),
        KRX_OPTION(35, "35%"),
    };
    static constexpr labels::table options{rows};
};
// The codes work as two flags for what is disconnected: 1 for cable 1, 2 for cable 2, and 3 = 1 +
// 2 for both. Zero is the good state with both cables in place.
struct cable_state_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Cable 1&2 Connected"),
        KRX_OPTION(1, "Cable 1 Disconnected"),
        KRX_OPTION(2, "Cable 2 Disconnected"),
        KRX_OPTION(3, "Cable 1&2 Disconnected"),
    };
    static constexpr labels::table options{rows};
};
struct ebno_mask_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Mask Alarm"),
        KRX_OPTION(1, "Mask Fault"),
        KRX_OPTION(2, "Mask Mask"),
    };
    static constexpr labels::table options{rows};
};
// Numbered from 1 in no order of size: 19/20 is 3, 3/5 is 6 and 1/2 comes last at 12. There is no
// row for 0, which in qx is the rate 1/2, so a default of zero that works there shows no rate
// here.
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "3/4 Rate"),   KRX_OPTION(2, "7/8 Rate"),  KRX_OPTION(3, "19/20 Rate"),
        KRX_OPTION(4, "1/1 Rate"),   KRX_OPTION(5, "6/7 Rate"),  KRX_OPTION(6, "3/5 Rate"),
        KRX_OPTION(7, "4/5 Rate"),   KRX_OPTION(8, "5/6 Rate"),  KRX_OPTION(9, "8/9 Rate"),
        KRX_OPTION(10, "9/10 Rate"), KRX_OPTION(11, "2/3 Rate"), KRX_OPTION(12, "1/2 Rate"),
    };
    static constexpr labels::table options{rows};
};
// Codes 4 to 7 have no row, and the list ends with 8, which reports that no FEC was detected. That
// last row describes the hardware found and is not a coding to select.
struct fec_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Turbo Gen III"),
        KRX_OPTION(2, "LDPC"),
        KRX_OPTION(3, "Viterbi + Reed Solomon"),
        KRX_OPTION(8, "No FEC Detected"),
    };
    static constexpr labels::table options{rows};
};
struct fw_image_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Image 1"),
        KRX_OPTION(2, "Image 2"),
    };
    static constexpr labels::table options{rows};
};
struct impedence_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "50 Ohms"),
        KRX_OPTION(1, "75 Ohms"),
    };
    static constexpr labels::table options{rows};
};
// An enumeration although it has two states, because the codes are 1 for false and 2 for true.
// Both are nonzero, so converting the raw value to bool would give true in either case; compare
// with 2 instead.
struct intf_enable_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "false"),
        KRX_OPTION(2, "true"),
    };
    static constexpr labels::table options{rows};
};
// Despite the name it shares with the qx and rt3180 types, this one holds the frequency band of
// the modulator fitted, not the modulation, which is in modulation_traits below. Code 16 reports
// that none was detected. The rt3180 counterpart is modem_band_traits, numbered from 0, so code 1
// is the 70/140MHz band here and L-Band there.
struct mod_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "70/140MHz Band"),
        KRX_OPTION(2, "L-Band (950-2000MHz)"),
        KRX_OPTION(16, "No Modulator Detected"),
    };
    static constexpr labels::table options{rows};
};
struct modulation_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "QPSK"),
        KRX_OPTION(1, "8PSK"),
        KRX_OPTION(2, "16QAM"),
        KRX_OPTION(4, "64QAM"),
    };
    static constexpr labels::table options{rows};
};
// Beyond standalone at 0, each value joins the scheme and the unit's present role: 1 and 2 are
// online and standby in a one-to-one pair, 3 and 4 the same in a one-to-N group. A check for an
// online unit in a group has to accept both 1 and 3.
struct redundancy_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "StandAlone"),    KRX_OPTION(1, "1 to 1 OnLine"),  KRX_OPTION(2, "1 to 1 StandBy"),
        KRX_OPTION(3, "1 to N Online"), KRX_OPTION(4, "1 to N StandBy"),
    };
    static constexpr labels::table options{rows};
};
// The internal source is 1, not 0, and the external inputs follow from 2 in rising frequency.
// Adding one to a modem_reference_clock_traits code from qx gives the matching code here, external
// 5MHz going from 3 to 4.
struct reference_clock_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "10MHz Internal"), KRX_OPTION(2, "1MHz External"),  KRX_OPTION(3, "2MHz External"),
        KRX_OPTION(4, "5MHz External"),  KRX_OPTION(5, "10MHz External"), KRX_OPTION(6, "20MHz External"),
    };
    static constexpr labels::table options{rows};
};
// The rows equal those of the qx410L type, but the table is a separate copy, so a corrected or
// added alarm in one does not reach the other. The gaps at 2, 8, 11 and 16 to 19 are the same as
// well.
struct rx_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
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
    static constexpr labels::table options{rows};
};
struct snmp_version_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "SNMP V1"),
        KRX_OPTION(2, "SNMP V2"),
    };
    static constexpr labels::table options{rows};
};
// Clearing the log is modelled as a value: 2 asks for it and 1 is the resting state. Zero has no
// row, so it is neither of the two.
struct sys_log_clear_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Normal Operation"),
        KRX_OPTION(2, "Request to Clear Log"),
    };
    static constexpr labels::table options{rows};
};
struct test_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Normal Operation"),
        KRX_OPTION(2, "IF Loopback"),
        KRX_OPTION(3, "Digital Loopback"),
        KRX_OPTION(4, "I/O Loopback"),
        KRX_OPTION(5, "RF Loopback"),
        KRX_OPTION(6, "Transmit CW"),
        KRX_OPTION(7, "Transmit Alternate 1,0"),
    };
    static constexpr labels::table options{rows};
};
// Numbered from 1, so Off is 1 and not 0. Sending a 0 to mean off, which is right for qx410L,
// matches no row here.
struct transmitter_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "Off"),
        KRX_OPTION(2, "On"),
        KRX_OPTION(3, "Inhibit Tx on Rx fault"),
    };
    static constexpr labels::table options{rows};
};
// Code 1 has no row: after OK at 0 the data alarms start at 2 and the AIS alarms at 6. Within a
// group the code is the start plus two per slot after the first plus one for port 2, so AIS on
// slot 2 port 1 is 6 + 2 = 8.
struct tx_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Tx Traffic OK"),       KRX_OPTION(2, "Tx Data Slot1 Port1"),
        KRX_OPTION(3, "Tx Data Slot1 Port2"), KRX_OPTION(4, "Tx Data Slot2 Port1"),
        KRX_OPTION(5, "Tx Data Slot2 Port2"), KRX_OPTION(6, "Tx AIS Slot1 Port1"),
        KRX_OPTION(7, "Tx AIS Slot1 Port2"),  KRX_OPTION(8, "Tx AIS Slot2 Port1"),
        KRX_OPTION(9, "Tx AIS Slot2 Port2"),
    };
    static constexpr labels::table options{rows};
};
struct unit_alarm_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "UnitOK"),
        KRX_OPTION(1, "Unit Fans"),
        KRX_OPTION(2, "Unit FPGA Temp"),
        KRX_OPTION(3, "Unit Interface Slot 1"),
        KRX_OPTION(4, "Unit Interface Slot 2"),
        KRX_OPTION(5, "Unit Redunddancy Switch 1:1"),
    };
    static constexpr labels::table options{rows};
};
struct enable_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Disabled", u"Enabled"};
};
struct inversion_traits {
    static constexpr const WCHAR* labels[2] = {u"Normal", u"Inverted"};
};
struct on_off_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Off", u"On"};
};
struct redundancy_status_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};
// Both labels are directions of a change, not states, so this must not be used to show whether a
// unit is online now; redundancy_status_traits does that.
struct switchover_type_traits {
    static constexpr const WCHAR* labels[2] = {u"Online To Offline", u"Offline To Online"};
};

} // namespace qx530

namespace rt3180 {

// The labels mix fixed patterns with pseudo-random sequence lengths. 2047 is itself such a length,
// 2^11-1, written out, while the longer ones are given as powers: 2^15-1 is 32767 bits.
struct bert_pattern_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "2047"),   KRX_OPTION(1, "Mark"),   KRX_OPTION(2, "Space"),
        KRX_OPTION(3, "1:1"),    KRX_OPTION(4, "1:3"),    KRX_OPTION(5, "2^15-1"),
        KRX_OPTION(6, "2^20-1"), KRX_OPTION(7, "2^23-1"), KRX_OPTION(8, "MIL-188"),
    };
    static constexpr labels::table options{rows};
};
// Tells in which unit the buffer size is expressed. The same size number means bits under code 0
// and milliseconds under code 1, so a size should be read or written together with this mode.
struct buffer_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Buffer Size is programmed in Bits"),
        KRX_OPTION(1, "Buffer Size is programmed in milliseconds"),
    };
    static constexpr labels::table options{rows};
};
struct carrier_state_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off (User)"),
        KRX_OPTION(1, "On"),
        KRX_OPTION(2, "RTI"),
        KRX_OPTION(3, "Off (External)"),
    };
    static constexpr labels::table options{rows};
};
struct data_fault_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),
        KRX_OPTION(1, "DATA"),
        KRX_OPTION(2, "AIS"),
    };
    static constexpr labels::table options{rows};
};
struct data_interface_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "EAI-433/EIA-530 DCE"),
        KRX_OPTION(1, "HSSI"),
        KRX_OPTION(2, "G703 Unbalanced"),
        KRX_OPTION(3, "G703 Balanced"),
    };
    static constexpr labels::table options{rows};
};
// Each code is an upper limit on the data rate, not a rate, and the limits rise with the code. A
// check of whether 30 Mbps is allowed is thus a test for code 2 or above.
struct data_rate_option_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Base (10Mbps)"), KRX_OPTION(1, "Up to 20Mbps"),  KRX_OPTION(2, "Up to 51.84Mbps"),
        KRX_OPTION(3, "Up to 155Mbps"), KRX_OPTION(4, "Up to 200Mbps"),
    };
    static constexpr labels::table options{rows};
};
struct external_clk_ref_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "External Clock = Rx Data Rate"),
        KRX_OPTION(1, "5MHz External Clock"),
        KRX_OPTION(2, "10MHz External Clock"),
        KRX_OPTION(3, "20MHz External Clock"),
    };
    static constexpr labels::table options{rows};
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "1/1 Rate (Uncoded)"), KRX_OPTION(1, "1/2 Rate"),  KRX_OPTION(2, "3/4 Rate"),
        KRX_OPTION(3, "7/8 Rate"),           KRX_OPTION(4, "2/3 Rate"),  KRX_OPTION(5, "5/6 Rate"),
        KRX_OPTION(6, "21/44 Rate"),         KRX_OPTION(7, "5/16 Rate"), KRX_OPTION(8, "17/18 Rate"),
    };
    static constexpr labels::table options{rows};
};
struct fec_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),
        KRX_OPTION(1, "Viterbi"),
        KRX_OPTION(2, "Turbo"),
    };
    static constexpr labels::table options{rows};
};
// Zero has a row of its own for an unknown image, so it gets a label here, while the qx530 type
// lists only images 1 and 2.
struct fw_image_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Unknown(0)"),
        KRX_OPTION(1, "Bulk Image 1"),
        KRX_OPTION(2, "Bulk Image 2"),
    };
    static constexpr labels::table options{rows};
};
struct g703_framing_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),  KRX_OPTION(1, "G.704"), KRX_OPTION(2, "G.742"),
        KRX_OPTION(3, "G.743"), KRX_OPTION(4, "G.745"),
    };
    static constexpr labels::table options{rows};
};
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),
        KRX_OPTION(1, "8-PSK/8-QAM"),
        KRX_OPTION(2, "16QAM"),
        KRX_OPTION(3, "8-PSK/8-QAM & 16QAM"),
    };
    static constexpr labels::table options{rows};
};
struct mod_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),  KRX_OPTION(2, "OPSK"),
        KRX_OPTION(3, "8PSK"), KRX_OPTION(4, "16QAM"),
    };
    static constexpr labels::table options{rows};
};
struct modem_band_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "70/140MHz Band"),
        KRX_OPTION(1, "L-Band (950-2000MHz)"),
    };
    static constexpr labels::table options{rows};
};
struct modem_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "OM-73"),    KRX_OPTION(1, "Mil-165A"), KRX_OPTION(2, "IESS-308"),
        KRX_OPTION(3, "IESS-309"), KRX_OPTION(4, "IESS-310"), KRX_OPTION(5, "TURBO"),
        KRX_OPTION(6, "16QAM"),    KRX_OPTION(7, "AUPC"),
    };
    static constexpr labels::table options{rows};
};
// No 2MHz and no 20MHz reference in this family, so the codes close up: 5MHz is 2 and 10MHz is 3,
// where qx has them at 3 and 4.
struct modem_reference_clock_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Internal"),
        KRX_OPTION(1, "External (1MHz)"),
        KRX_OPTION(2, "External (5MHz)"),
        KRX_OPTION(3, "External (10MHz)"),
    };
    static constexpr labels::table options{rows};
};
struct option_card_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "None"),
        KRX_OPTION(1, "G.703"),
        KRX_OPTION(2, "Gigabit Ethernet"),
    };
    static constexpr labels::table options{rows};
};
// The row for 3 only names its own code as unknown; it lets that value be displayed and keeps AUPC
// at 4. It is not a framing an operator can usefully choose.
struct overhead_type_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Unframed"),   KRX_OPTION(1, "IBS"),  KRX_OPTION(2, "IDR"),
        KRX_OPTION(3, "Unknown(3)"), KRX_OPTION(4, "AUPC"),
    };
    static constexpr labels::table options{rows};
};
// The three numbers are block length, data length and correctable symbols, and the third is half
// the difference of the first two: (225 - 205) / 2 = 10. The codes do not follow the block length
// throughout, since 220 comes last at code 5 after 126 at 4.
struct rs_code_word_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "RS(225,205,10)"), KRX_OPTION(1, "RS(219,201,9)"), KRX_OPTION(2, "RS(208,192,8)"),
        KRX_OPTION(3, "RS(194,178,8)"),  KRX_OPTION(4, "RS(126,112,7)"), KRX_OPTION(5, "RS(220,200,10)"),
    };
    static constexpr labels::table options{rows};
};
// The code is an exponent rather than the depth: the depth is 4 shifted left by the code, so 2
// gives 16.
struct rs_interleave_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Interleaver Depth 4"),
        KRX_OPTION(1, "Interleaver Depth 8"),
        KRX_OPTION(2, "Interleaver Depth 16"),
    };
    static constexpr labels::table options{rows};
};
struct rx_clock_source_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Rx Satellite"),
        KRX_OPTION(1, "Tx Terrestrial"),
        KRX_OPTION(2, "External"),
        KRX_OPTION(3, "Insert"),
    };
    static constexpr labels::table options{rows};
};
// Apart from off at 0, the code picks a particular scrambler, so on is any nonzero value. It
// cannot be compared with the scrambler_traits of the other families, where 1 is simply on and 2
// is the IESS 315 variant.
struct scrambler_state_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Off"),
        KRX_OPTION(1, "OM-73 Scrambler"),
        KRX_OPTION(2, "V.35 Scrambler"),
        KRX_OPTION(3, "Modified V.35 (Kelmar Closed Network)"),
        KRX_OPTION(4, "Reed-Solomon Synchronous Scrambler"),
        KRX_OPTION(5, "IBS Overhead Synchronous Scrambler"),
        KRX_OPTION(6, "TURBO Scrambler"),
    };
    static constexpr labels::table options{rows};
};
struct sct_clock_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Internal"),
        KRX_OPTION(1, "Data Source Synchronized"),
        KRX_OPTION(2, "Rx-Satellite Clock"),
    };
    static constexpr labels::table options{rows};
};
struct ternary_code_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "AMI"),
        KRX_OPTION(1, "B8ZS"),
        KRX_OPTION(2, "B6ZS"),
        KRX_OPTION(3, "HDB3"),
    };
    static constexpr labels::table options{rows};
};
// Tests are split between this carrier mode and test_loopback_mode_traits, where the other
// families use a single test mode. A modem is out of test only when both parameters are 0.
struct test_carrier_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Normal (no test)"),
        KRX_OPTION(1, "Tx CW"),
        KRX_OPTION(2, "Tx Alternating 1-0 Pattern"),
    };
    static constexpr labels::table options{rows};
};
struct test_loopback_mode_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Normal Mode (no test)"),
        KRX_OPTION(1, "IF Loopback"),
        KRX_OPTION(2, "I/O Loopback #1"),
        KRX_OPTION(3, "I/O Loopback #2"),
    };
    static constexpr labels::table options{rows};
};
struct tx_clock_source_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Internal"),
        KRX_OPTION(1, "Tx Terrestrial"),
        KRX_OPTION(2, "Rx Loop Timed"),
        KRX_OPTION(3, "External"),
    };
    static constexpr labels::table options{rows};
};
struct alarm_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Ok", u"Alarmed"};
};
struct enable_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Disabled", u"Enabled"};
};
struct installed_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"None", u"Installed"};
};
struct inversion_traits {
    static constexpr const WCHAR* labels[2] = {u"Normal", u"Inverted"};
};
struct on_off_flag_traits {
    static constexpr const WCHAR* labels[2] = {u"Off", u"On"};
};

} // namespace rt3180

namespace rt3180A {

// As between qx410I and qx410L, these types share the base's tables, so an edit in rt3180 takes
// effect for this family as well. The types with a body further down exist only here, and rt3180
// code has no counterpart to fall back on.
struct bert_pattern_traits : rt3180::bert_pattern_traits {};
struct buffer_mode_traits : rt3180::buffer_mode_traits {};
struct carrier_state_traits : rt3180::carrier_state_traits {};
struct data_fault_traits : rt3180::data_fault_traits {};
struct data_interface_traits : rt3180::data_interface_traits {};
struct data_rate_option_traits : rt3180::data_rate_option_traits {};
struct external_clk_ref_traits : rt3180::external_clk_ref_traits {};
struct fec_code_rate_traits : rt3180::fec_code_rate_traits {};
struct fec_type_traits : rt3180::fec_type_traits {};
struct fw_image_traits : rt3180::fw_image_traits {};
struct g703_framing_traits : rt3180::g703_framing_traits {};
struct higher_order_modulation_traits : rt3180::higher_order_modulation_traits {};
struct mod_type_traits : rt3180::mod_type_traits {};
struct modem_band_traits : rt3180::modem_band_traits {};
struct modem_mode_traits : rt3180::modem_mode_traits {};
struct modem_reference_clock_traits : rt3180::modem_reference_clock_traits {};
struct option_card_traits : rt3180::option_card_traits {};
struct overhead_type_traits : rt3180::overhead_type_traits {};
struct rs_code_word_traits : rt3180::rs_code_word_traits {};
struct rs_interleave_traits : rt3180::rs_interleave_traits {};
struct rx_clock_source_traits : rt3180::rx_clock_source_traits {};
struct scrambler_state_traits : rt3180::scrambler_state_traits {};
struct sct_clock_traits : rt3180::sct_clock_traits {};
struct ternary_code_traits : rt3180::ternary_code_traits {};
struct test_carrier_mode_traits : rt3180::test_carrier_mode_traits {};
struct test_loopback_mode_traits : rt3180::test_loopback_mode_traits {};
struct tx_clock_source_traits : rt3180::tx_clock_source_traits {};
// The value is an index, not a speed. From code 1 on the speed doubles at each step, 150 shifted
// left by the code minus one: code 7 gives 150 * 64 = 9600. Code 0, 110 baud, falls outside that
// rule, so arithmetic on the code has to treat it separately.
struct baud_rate_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Baud(110)"),   KRX_OPTION(1, "Baud(150)"),  KRX_OPTION(2, "Baud(300)"),
        KRX_OPTION(3, "Baud(600)"),   KRX_OPTION(4, "Baud(1200)"), KRX_OPTION(5, "Baud(2400)"),
        KRX_OPTION(6, "Baud(4800)"),  KRX_OPTION(7, "Baud(9600)"), KRX_OPTION(8, "Baud(19200)"),
        KRX_OPTION(9, "Baud(38400)"),
    };
    static constexpr labels::table options{rows};
};
// Data bits, parity and stop bits are packed into one code: 6 for eight data bits, plus 3 for two
// stop bits, plus 0, 1 or 2 for parity N, E or O. Format8E2 is 6 + 3 + 1 = 10. Inserting a row in
// the middle and renumbering would break this pattern.
struct format_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "Format7N1"), KRX_OPTION(1, "Format7E1"),  KRX_OPTION(2, "Format7O1"),
        KRX_OPTION(3, "Format7N2"), KRX_OPTION(4, "Format7E2"),  KRX_OPTION(5, "Format7O2"),
        KRX_OPTION(6, "Format8N1"), KRX_OPTION(7, "Format8E1"),  KRX_OPTION(8, "Format8O1"),
        KRX_OPTION(9, "Format8N2"), KRX_OPTION(10, "Format8E2"), KRX_OPTION(11, "Format8O2"),
    };
    static constexpr labels::table options{rows};
};
// These are kinds of serial line, RS-232 and the two-wire and four-wire forms of RS-485. They have
// nothing to do with the Reed-Solomon parameters that rs_code_word_traits also writes as RS.
struct rs_code_range_traits : option_traits<std::int32_t> {
    static constexpr labels::option rows[] = {
        KRX_OPTION(0, "RS(232)"),
        KRX_OPTION(1, "RS(485-2W)"),
        KRX_OPTION(2, "RS(485-4W"),
    };
    static constexpr labels::table options{rows};
};
struct alarm_flag_traits : rt3180::alarm_flag_traits {};
struct enable_flag_traits : rt3180::enable_flag_traits {};
struct installed_flag_traits : rt3180::installed_flag_traits {};
struct inversion_traits : rt3180::inversion_traits {};
struct on_off_flag_traits : rt3180::on_off_flag_traits {};
// Declared afresh because rt3180 has no boolean with these labels to derive from. Offline is
// first, in keeping with the redundancy flags of the other families.
struct redundancy_switch_state_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};

} // namespace rt3180A

// The SNMP modem models as the manager's DeclareModem takes them, in the order the operator picks them.
struct unit_type_traits : option_traits<std::int32_t> {
    // Codes start at 1, so a zeroed unit type names no model. There are more codes than families
    // because QX520 and QX520L, 1 and 2, both use the qx traits. The code order also does not
    // group relatives: RT3180 is 3 and RT3180A is 5, with QX530 between them, so a range test
    // cannot pick out a family.
    static constexpr labels::option rows[] = {
        KRX_OPTION(1, "QX520"),   KRX_OPTION(2, "QX520L"), KRX_OPTION(3, "RT3180"), KRX_OPTION(4, "QX530"),
        KRX_OPTION(5, "RT3180A"), KRX_OPTION(6, "QX410L"), KRX_OPTION(7, "QX410I"),
    };
    static constexpr labels::table options{rows};
};

} // namespace qx520l_ui
