// The enumerated and two-valued parameters of the SNMP modem models, one namespace per model family: qx
// (QX520L and QX520I), qx410L, qx410I, qx530, rt3180 and rt3180A. A traits type of one name in two
// namespaces is a type of its own; qx410I has qx410L's rows and rt3180A has rt3180's and three more.
//
// An enumeration's traits carry its storage type and its option table (rows in the order the operator sees
// them, labels as the devices spell them; defined in enumerations.cpp); a boolean's carry its two labels.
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
    static constexpr bool written = true;
};

namespace qx {

struct carrier_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct dni_loop_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct dni_time_slot_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct dni_type_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct framing_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct idr_esc_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct if_impedance_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct interface_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct lnb_voltage_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_reference_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct odu_pll_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct rs_encoding_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_status_traits : option_traits<std::int8_t> {
    static const labels::table options;
};
struct scrambler_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct ternary_code_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_status_traits : option_traits<std::int8_t> {
    static const labels::table options;
};
struct unit_status_traits : option_traits<std::int8_t> {
    static const labels::table options;
};
struct unit_test_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct zenda_framing_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct alarm_mask_traits {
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
struct redundance_state_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};

} // namespace qx

namespace qx410L {

struct carrier_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_interface_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct framing_mode_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rts_control_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct scrambler_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct snmp_version_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct t1_line_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct test_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct transmitter_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct turbo_option_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct unit_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct zenda_framing_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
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

struct carrier_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_interface_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct framing_mode_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rts_control_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct scrambler_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct snmp_version_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct t1_line_traits : option_traits<std::uint8_t> {
    static const labels::table options;
};
struct test_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct transmitter_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct turbo_option_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct unit_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct zenda_framing_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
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

} // namespace qx410I

namespace qx530 {

struct alpha_rolloff_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct cable_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct ebno_mask_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fw_image_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct impedence_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct intf_enable_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct redundancy_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct reference_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct snmp_version_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct sys_log_clear_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct test_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct transmitter_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct unit_alarm_traits : option_traits<std::int32_t> {
    static const labels::table options;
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
struct switchover_type_traits {
    static constexpr const WCHAR* labels[2] = {u"Online To Offline", u"Offline To Online"};
};

} // namespace qx530

namespace rt3180 {

struct bert_pattern_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct buffer_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct carrier_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_fault_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_interface_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_rate_option_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct external_clk_ref_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fw_image_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct g703_framing_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_band_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_reference_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct option_card_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct overhead_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rs_code_word_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rs_interleave_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct scrambler_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct sct_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct ternary_code_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct test_carrier_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct test_loopback_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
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

struct bert_pattern_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct buffer_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct carrier_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_fault_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_interface_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct data_rate_option_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct external_clk_ref_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_code_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fec_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct fw_image_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct g703_framing_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct higher_order_modulation_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct mod_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_band_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct modem_reference_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct option_card_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct overhead_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rs_code_word_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rs_interleave_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct scrambler_state_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct sct_clock_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct ternary_code_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct test_carrier_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct test_loopback_mode_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct tx_clock_source_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct baud_rate_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct format_traits : option_traits<std::int32_t> {
    static const labels::table options;
};
struct rs_code_range_traits : option_traits<std::int32_t> {
    static const labels::table options;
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
struct redundancy_switch_state_traits {
    static constexpr const WCHAR* labels[2] = {u"Offline", u"Online"};
};

} // namespace rt3180A

// The SNMP modem models as the manager's DeclareModem takes them, in the order the operator picks them.
struct unit_type_traits : option_traits<std::int32_t> {
    static const labels::table options;
};

} // namespace qx520l_ui
