#include "rt3180_blocks.h"

#include "block_rows.h"

#include <panekit/config/configuration.h>
#include <panekit/config/text_values.h>
#include <panekit/config/validators.h>

#include <xolm/core/rt3180_layout.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/labels/models.h>
#include <foundation/model_numbers.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace pelc::rt3180 {

// The trap community: shown masked, a typed text stored as the 20-character field.
struct community {};

} // namespace pelc::rt3180

namespace ui::config {

template <>
struct value_form<pelc::rt3180::community, char[20]> {
    static void read(io::text::input& in, char (&field)[20]) {
        value_form<fixed_len_string<20>, char[20]>::read(in, field);
    }
    static void write(io::text::output_stream<WCHAR>& out, const char (&)[20]) {
        out.write(pelc::rt3180::masked_community.data(), pelc::rt3180::masked_community.size());
    }
};

} // namespace ui::config

namespace pelc::rt3180 {

namespace {

namespace cfg = ui::config;
namespace layouts = tarnwick::parameters::rt3180_layout;
namespace section = tarnwick::parameters::rt3180_section;
namespace dt = tarnwick::datatypes::RT3180;
using tarnwick::parameters::field_id;

// The value a row shows.
enum class value : std::uint8_t {
    alarm_status,
    temperature,
    serial_number,
    model_number,
    firmware_revision,
    fec_card,
    data_rate_option,
    option_card_type,
    modulation_option,
    installed_flag,
    modem_mode,
    modem_rf_band,
    data_interface,
    modem_ref_clock,
    alarm_mask,
    ip_address,
    ip_mask,
    mac_address,
    community,
    snmp_version,
    unread,
    event_text,
    clear_log,
    reinit_ptr,
    sample_interval,
    log_ebno,
    date_time,
    test_mode_carrier,
    test_mode_loopback,
    est_ber,
    percentage,
    freq_offset,
    rx_rsl,
    rx_ebno,
    data_fault,
    abs_frequency,
    spec_inv,
    sweep_range,
    ebno_alarm_pt,
    reacq_time,
    overhead_type,
    abs_datarate,
    modulation_type,
    fec_type,
    fec_rate,
    on_off_flag,
    rs_codeword,
    rs_intl_depth,
    scrambler_type,
    data_invert,
    carrier_state,
    tx_pwr_level,
    tx_clk_src,
    sct_clock_ref,
};

// Whether Apply sends a changed field: never, alone, or with its set (a: the IP trio, b: the trap pair).
enum class apply : std::uint8_t { never, alone, set_a, set_b };

struct row {
    field_id field;
    std::u16string_view label;
    std::uint8_t group;
    value type;
    bool writable;
    apply sendable;
};

template <class Traits>
constexpr cfg::row_creator option_of = &cfg::option_row<enumeration<Traits>, std::uint8_t>;
template <class Traits>
constexpr cfg::row_creator alarm_of =
    &cfg::option_row<enumeration<Traits>, std::uint8_t, cfg::null_validator<enumeration<Traits>>,
                     cfg::simple_status<enumeration<Traits>>>;
template <class Traits, class Validator = cfg::null_validator<number<Traits>>>
constexpr cfg::row_creator number_of = &cfg::text_row<number<Traits>, typename Traits::value_type, Validator>;
template <class Traits, auto Lower, auto Upper>
using limits = cfg::range_validator<number<Traits>, typename Traits::value_type, Lower, Upper>;
template <std::size_t N>
constexpr cfg::row_creator text_of = &cfg::text_row<cfg::fixed_len_string<N>, char[N]>;

constexpr blocks::choice creator(value type, std::size_t) {
    switch (type) {
    case value::alarm_status:
        return blocks::made(alarm_of<dt::alarm_status_traits>);
    case value::temperature:
        return blocks::made(&cfg::text_row<integer<signed char>, std::int8_t>);
    case value::serial_number:
    case value::ip_mask:
        return blocks::made(&cfg::text_row<integer<unsigned long>, std::uint32_t>);
    case value::model_number:
        return blocks::made(text_of<12>);
    case value::firmware_revision:
        return blocks::made(text_of<9>);
    case value::event_text:
        return blocks::made(text_of<22>);
    case value::date_time:
        return blocks::made(text_of<13>);
    case value::community:
        return blocks::made(&cfg::text_row<community, char[20]>);
    case value::ip_address:
        return blocks::made(&cfg::text_row<cfg::ip_address, std::uint32_t>);
    case value::mac_address:
        return blocks::made(&cfg::text_row<cfg::mac_address, std::uint64_t>);
    case value::est_ber:
        return blocks::made(&cfg::text_row<integer<unsigned short>, std::uint16_t>);
    case value::percentage:
        return blocks::made(&cfg::text_row<integer<unsigned char>, std::uint8_t>);
    case value::fec_card:
        return blocks::made(option_of<dt::fec_card_traits>);
    case value::data_rate_option:
        return blocks::made(option_of<dt::data_rate_option_traits>);
    case value::option_card_type:
        return blocks::made(option_of<dt::option_card_type_traits>);
    case value::modulation_option:
        return blocks::made(option_of<dt::modulation_option_traits>);
    case value::installed_flag:
        return blocks::made(option_of<dt::installed_flag_traits>);
    case value::modem_mode:
        return blocks::made(option_of<dt::modem_mode_traits>);
    case value::modem_rf_band:
        return blocks::made(option_of<dt::modem_rf_band_traits>);
    case value::data_interface:
        return blocks::made(option_of<dt::data_interface_traits>);
    case value::modem_ref_clock:
        return blocks::made(option_of<dt::modem_ref_clock_traits>);
    case value::alarm_mask:
        return blocks::made(option_of<dt::alarm_mask_traits>);
    case value::snmp_version:
        return blocks::made(option_of<dt::snmp_version_traits>);
    case value::unread:
        return blocks::made(option_of<dt::unread_traits>);
    case value::clear_log:
        return blocks::made(option_of<dt::clear_log_traits>);
    case value::reinit_ptr:
        return blocks::made(option_of<dt::reinit_ptr_traits>);
    case value::sample_interval:
        return blocks::made(option_of<dt::sample_interval_traits>);
    case value::test_mode_carrier:
        return blocks::made(option_of<dt::test_mode_carrier_traits>);
    case value::test_mode_loopback:
        return blocks::made(option_of<dt::test_mode_loopback_traits>);
    case value::data_fault:
        return blocks::made(option_of<dt::data_fault_traits>);
    case value::spec_inv:
        return blocks::made(option_of<dt::spec_inv_traits>);
    case value::overhead_type:
        return blocks::made(option_of<dt::overhead_type_traits>);
    case value::modulation_type:
        return blocks::made(option_of<dt::modulation_type_traits>);
    case value::fec_type:
        return blocks::made(option_of<dt::fec_type_traits>);
    case value::fec_rate:
        return blocks::made(option_of<dt::fec_rate_traits>);
    case value::on_off_flag:
        return blocks::made(option_of<dt::on_off_flag_traits>);
    case value::rs_codeword:
        return blocks::made(option_of<dt::rs_codeword_traits>);
    case value::rs_intl_depth:
        return blocks::made(option_of<dt::rs_intl_depth_traits>);
    case value::scrambler_type:
        return blocks::made(option_of<dt::scrambler_type_traits>);
    case value::data_invert:
        return blocks::made(option_of<dt::data_invert_traits>);
    case value::carrier_state:
        return blocks::made(option_of<dt::carrier_state_traits>);
    case value::tx_clk_src:
        return blocks::made(option_of<dt::tx_clk_src_traits>);
    case value::sct_clock_ref:
        return blocks::made(option_of<dt::sct_clock_ref_traits>);
    case value::log_ebno:
        return blocks::made(number_of<dt::log_ebno_traits>);
    case value::freq_offset:
        return blocks::made(number_of<dt::freq_offset_traits>);
    case value::rx_rsl:
        return blocks::made(number_of<dt::rx_rsl_traits>);
    case value::rx_ebno:
        return blocks::made(number_of<dt::rx_ebno_traits>);
    case value::sweep_range:
        return blocks::made(number_of<dt::sweep_range_traits>);
    case value::abs_datarate:
        return blocks::made(number_of<dt::abs_datarate_traits>);
    case value::abs_frequency:
        return blocks::made(
            number_of<dt::abs_frequency_traits, limits<dt::abs_frequency_traits, 50000000, 2000000000>>);
    case value::ebno_alarm_pt:
        return blocks::made(number_of<dt::ebno_alarm_pt_traits, limits<dt::ebno_alarm_pt_traits, 1, 200>>);
    case value::reacq_time:
        return blocks::made(number_of<dt::reacq_time_traits, limits<dt::reacq_time_traits, 0, 999>>);
    case value::tx_pwr_level:
        return blocks::made(number_of<dt::tx_pwr_level_traits, limits<dt::tx_pwr_level_traits, -400, 100>>);
    }
    return {};
}

#define KRX_RT3180_ROW(sec, bit, label, group, type, writable, sendable)                                     \
    row {                                                                                                    \
        {section::sec, bit}, label, group, value::type, writable, apply::sendable                            \
    }

// ---- The unit: ten groups, the last two without rows ----
constexpr std::u16string_view unit_groups[] = {
    u"Unit Status", u"Unit Options",    u"Unit Configuration",  u"Unit Ethernet Remote Control",
    u"Unit Alarms", u"Unit Events Log", u"Unit Statistics Log", u"Unit Utilities",
};
constexpr std::u16string_view unit_empty_groups[] = {u"Unit AUPC Parameters", u"Unit BERT"};

constexpr row unit_rows[] = {
    KRX_RT3180_ROW(status, 0, u"Unit Alarm Status", 0, alarm_status, false, never),
    KRX_RT3180_ROW(status, 1, u"Temperature", 0, temperature, false, never),
    KRX_RT3180_ROW(status, 2, u"Serial Number", 0, serial_number, false, never),
    KRX_RT3180_ROW(status, 3, u"Model Number", 0, model_number, false, never),
    KRX_RT3180_ROW(status, 4, u"Firmware Revision", 0, firmware_revision, false, never),
    KRX_RT3180_ROW(options, 0, u"FEC Card 1", 1, fec_card, false, never),
    KRX_RT3180_ROW(options, 1, u"FEC Card 2", 1, data_rate_option, false, never),
    KRX_RT3180_ROW(options, 2, u"Option Card", 1, option_card_type, false, never),
    KRX_RT3180_ROW(options, 3, u"Data Rate Option", 1, data_rate_option, false, never),
    KRX_RT3180_ROW(options, 4, u"High Order Modulation", 1, modulation_option, false, never),
    KRX_RT3180_ROW(options, 5, u"Reed-Solomon Codec Option", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 6, u"Asymmetrical Loop Timing", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 7, u"AUPC Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 8, u"Async Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 9, u"Duo Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 10, u"DEMC Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 11, u"QoS Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 12, u"Header Compression Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 13, u"Payload Compression Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 14, u"mgmtsec Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(options, 15, u"TWcomp Option Installed", 1, installed_flag, false, never),
    KRX_RT3180_ROW(configuration, 0, u"Modem Operating Mode", 2, modem_mode, false, never),
    KRX_RT3180_ROW(configuration, 1, u"Modem RF Band", 2, modem_rf_band, true, alone),
    KRX_RT3180_ROW(configuration, 2, u"Modem Data Interface", 2, data_interface, true, alone),
    KRX_RT3180_ROW(configuration, 3, u"Modem Reference Clock", 2, modem_ref_clock, true, alone),
    KRX_RT3180_ROW(configuration, 4, u"Mask EbNo Alarm", 2, alarm_mask, true, alone),
    KRX_RT3180_ROW(configuration, 5, u"Mask Unlock Alarm", 2, alarm_mask, true, alone),
    KRX_RT3180_ROW(ethernet, 0, u"Unit IP Address", 3, ip_address, true, set_a),
    KRX_RT3180_ROW(ethernet, 1, u"Unit Subnet Mask", 3, ip_mask, true, set_a),
    KRX_RT3180_ROW(ethernet, 2, u"Unit Default Gateway", 3, ip_address, true, set_a),
    KRX_RT3180_ROW(ethernet, 3, u"Unit Mac Address", 3, mac_address, true, alone),
    KRX_RT3180_ROW(ethernet, 4, u"SNMP Trap Destination 1", 3, ip_address, true, alone),
    KRX_RT3180_ROW(ethernet, 5, u"SNMP Trap Destination 2", 3, ip_address, true, alone),
    KRX_RT3180_ROW(ethernet, 6, u"Snmp Trap Community", 3, community, true, set_b),
    KRX_RT3180_ROW(ethernet, 7, u"Snmp Trap Version", 3, snmp_version, true, set_b),
    KRX_RT3180_ROW(alarms, 0, u"+5.0V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 1, u"+3.3V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 2, u"+2.5V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 3, u"+1.5V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 4, u"+12.0V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 5, u"-12.0V Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 6, u"+18.0 Power", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 7, u"Cooling Fan", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 8, u"External Reference", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 9, u"192MHz Clock Unlocked", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 10, u"10MHz Clock Unlock", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 11, u"MnC FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 12, u"Mod FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 13, u"Demod FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 14, u"Decoder FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 15, u"Tx Intf FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 16, u"Rx Intf FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 17, u"FEC1 FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 18, u"FEC2 FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 19, u"Option Card FPGA Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(alarms, 20, u"FPGA DCMs Not Loaded", 4, alarm_status, false, never),
    KRX_RT3180_ROW(events, 0, u"Unread Events Flag", 5, unread, false, never),
    KRX_RT3180_ROW(events, 1, u"Event Log Item", 5, event_text, false, never),
    // Shown read-only, sent after Dirty Selected.
    KRX_RT3180_ROW(events, 2, u"Clear Events Log", 5, clear_log, false, alone),
    KRX_RT3180_ROW(events, 3, u"Re-Initialize Unread Pointer", 5, reinit_ptr, false, alone),
    KRX_RT3180_ROW(statistics, 0, u"Unread Statistics Flag", 6, unread, false, never),
    KRX_RT3180_ROW(statistics, 1, u"Statistics Sample Interval", 6, sample_interval, true, alone),
    KRX_RT3180_ROW(statistics, 2, u"Log Item, Minimum EbNo", 6, log_ebno, false, never),
    KRX_RT3180_ROW(statistics, 3, u"Log Item, Average EbNo", 6, log_ebno, false, never),
    KRX_RT3180_ROW(statistics, 4, u"Log Item, Date/Time Stamp", 6, date_time, false, never),
    KRX_RT3180_ROW(statistics, 5, u"Re-Initialize Unread Pointer", 6, reinit_ptr, true, alone),
    KRX_RT3180_ROW(statistics, 6, u"Clear All Stored Statistics", 6, clear_log, true, alone),
    KRX_RT3180_ROW(utilities, 0, u"Modem Test Mode", 7, test_mode_carrier, true, alone),
    KRX_RT3180_ROW(utilities, 1, u"Loopback Test Mode", 7, test_mode_loopback, true, alone),
};

// ---- The modulator ----
constexpr std::u16string_view modulator_groups[] = {u"Modulator Status", u"Modulator Alarms",
                                                    u"Modulator IF Parameters", u"Modulator Data Parameters"};

constexpr row modulator_rows[] = {
    KRX_RT3180_ROW(device_status, 0, u"Tx Alarm Status", 0, alarm_status, false, never),
    KRX_RT3180_ROW(device_status, 1, u"Tx Data Fault", 0, data_fault, true, alone),
    KRX_RT3180_ROW(device_alarms, 0, u"Tx Symbol Clock Unlock", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 1, u"Tx RF Synthesizer Unlock", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 2, u"Tx No IQ Activity", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 3, u"Tx Nyquist Filter Clipping", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 4, u"Tx Clock PLL Not Locked", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 5, u"Tx Intf Terrestrial Clock", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 6, u"Tx Intf SCT PLL Unlock", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 7, u"Tx Intf No Data Activity", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_if, 0, u"Tx Carrier State", 2, carrier_state, true, alone),
    KRX_RT3180_ROW(device_if, 1, u"Tx Frequency", 2, abs_frequency, true, alone),
    KRX_RT3180_ROW(device_if, 2, u"Tx Power Level", 2, tx_pwr_level, true, alone),
    KRX_RT3180_ROW(device_if, 3, u"Tx Spectrum Invert", 2, spec_inv, true, alone),
    KRX_RT3180_ROW(device_data, 0, u"Tx Data Rate", 3, abs_datarate, true, alone),
    KRX_RT3180_ROW(device_data, 1, u"Tx Modulation", 3, modulation_type, true, alone),
    KRX_RT3180_ROW(device_data, 2, u"Tx FEC Type", 3, fec_type, true, alone),
    KRX_RT3180_ROW(device_data, 3, u"Tx FEC Rate", 3, fec_rate, true, alone),
    KRX_RT3180_ROW(device_data, 4, u"Tx Scrambler", 3, scrambler_type, true, alone),
    KRX_RT3180_ROW(device_data, 5, u"Tx Clock Source", 3, tx_clk_src, true, alone),
    KRX_RT3180_ROW(device_data, 6, u"Tx Data Invert", 3, data_invert, true, alone),
    KRX_RT3180_ROW(device_data, 7, u"Tx Clock Invert", 3, data_invert, true, alone),
    KRX_RT3180_ROW(device_data, 8, u"Tx Differential Encoding", 3, on_off_flag, true, alone),
    KRX_RT3180_ROW(device_data, 9, u"Tx SCT Clock Reference", 3, sct_clock_ref, true, alone),
    KRX_RT3180_ROW(device_data, 10, u"Tx BPSK Data Ordering", 3, data_invert, true, alone),
    KRX_RT3180_ROW(device_data, 11, u"Tx Overhead Type", 3, overhead_type, true, alone),
    KRX_RT3180_ROW(device_data, 12, u"Tx Reed-Solomon Encoding", 3, on_off_flag, true, alone),
    KRX_RT3180_ROW(device_data, 13, u"Tx Reed-Solomon Code Word", 3, rs_codeword, true, alone),
    KRX_RT3180_ROW(device_data, 14, u"Tx Reed-Solomon Interleaver Depth", 3, rs_intl_depth, true, alone),
};

// ---- The demodulator ----
constexpr std::u16string_view demodulator_groups[] = {u"Demod Status", u"Demod Alarms",
                                                      u"Demod IF Parameters", u"Demod Data Parameters"};

constexpr row demodulator_rows[] = {
    KRX_RT3180_ROW(device_status, 0, u"Rx Alarm Status", 0, alarm_status, false, never),
    KRX_RT3180_ROW(device_status, 1, u"Rx Estimated Bit-Error-Rate", 0, est_ber, false, never),
    KRX_RT3180_ROW(device_status, 2, u"Rx Buffer Fill State", 0, percentage, false, never),
    KRX_RT3180_ROW(device_status, 3, u"Rx Frequency Offset", 0, freq_offset, false, never),
    KRX_RT3180_ROW(device_status, 4, u"Rx Signal Level", 0, rx_rsl, false, never),
    KRX_RT3180_ROW(device_status, 5, u"Rx EbNo", 0, rx_ebno, false, never),
    KRX_RT3180_ROW(device_status, 6, u"Rx Data Fault", 0, data_fault, true, alone),
    KRX_RT3180_ROW(device_alarms, 0, u"Rx IF Unlock Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 1, u"Rx Data Decoder Unlock Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 2, u"Rx Synthesizer Unlock Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 3, u"Rx No IQ Activity Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 4, u"Rx Interface Demux Unlock Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 5, u"Rx Interface Buffer Fault", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 6, u"Rx Interface Buffer About To Slip Alarm", 1, alarm_status, false,
                   never),
    KRX_RT3180_ROW(device_alarms, 7, u"Rx Buffer Overflow Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 8, u"Rx Buffer Underflow Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 9, u"Rx Interface Buffer PLL Unlock Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 10, u"Rx Interface Buf Clk Ref Activity Alarm", 1, alarm_status, false,
                   never),
    KRX_RT3180_ROW(device_alarms, 11, u"Rx Interface Data AIS Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 12, u"Rx EbNo Threshold Alarm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 13, u"Power > 40 dBc", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_alarms, 14, u"Power > 20 dBm", 1, alarm_status, false, never),
    KRX_RT3180_ROW(device_if, 0, u"Rx Frequency", 2, abs_frequency, true, alone),
    KRX_RT3180_ROW(device_if, 1, u"Rx Spectrum Invert", 2, spec_inv, true, alone),
    KRX_RT3180_ROW(device_if, 2, u"Rx Demod Acquisition Sweep Width", 2, sweep_range, true, alone),
    KRX_RT3180_ROW(device_if, 3, u"Rx EbNo Alarm Point", 2, ebno_alarm_pt, true, alone),
    KRX_RT3180_ROW(device_if, 4, u"Rx Reacquisition Time", 2, reacq_time, true, alone),
    KRX_RT3180_ROW(device_data, 0, u"Rx Overhead Type", 3, overhead_type, true, alone),
    KRX_RT3180_ROW(device_data, 1, u"Rx Data Rate", 3, abs_datarate, true, alone),
    KRX_RT3180_ROW(device_data, 2, u"Rx Modulation", 3, modulation_type, true, alone),
    KRX_RT3180_ROW(device_data, 3, u"Rx FEC Type", 3, fec_type, true, alone),
    KRX_RT3180_ROW(device_data, 4, u"Rx FEC Rate", 3, fec_rate, true, alone),
    KRX_RT3180_ROW(device_data, 5, u"Rx Reed-Solomon Decoding", 3, on_off_flag, true, alone),
    KRX_RT3180_ROW(device_data, 6, u"Rx Reed-Solomon Code Word", 3, rs_codeword, true, alone),
    KRX_RT3180_ROW(device_data, 7, u"Rx Reed-Solomon Interleaver Depth", 3, rs_intl_depth, true, alone),
    KRX_RT3180_ROW(device_data, 8, u"Rx Descrambler", 3, scrambler_type, true, alone),
    KRX_RT3180_ROW(device_data, 9, u"Rx Differential Encoding", 3, on_off_flag, true, alone),
    KRX_RT3180_ROW(device_data, 10, u"Rx Clock Invert", 3, data_invert, true, alone),
    KRX_RT3180_ROW(device_data, 11, u"Rx Data Invert", 3, data_invert, true, alone),
    KRX_RT3180_ROW(device_data, 12, u"Rx BPSK Data Ordering", 3, data_invert, true, alone),
};

#undef KRX_RT3180_ROW

// Whether the rows name every field of the layout once, in layout order, each in a group that follows the
// layout's sections (so the catalogue's order is the layout's).
template <std::size_t N>
constexpr bool rows_cover_layout(const row (&rows)[N], const tarnwick::parameters::record_layout& layout) {
    std::size_t next = 0;
    for (std::size_t s = 0; s < layout.sections.size(); ++s)
        for (const auto& field : layout.sections[s].fields) {
            if (next == N)
                return false;
            const row& r = rows[next++];
            if (r.field.section != s || r.field.bit != field.bit || r.label.empty())
                return false;
            if (next > 1 && rows[next - 2].group > r.group)
                return false;
        }
    return next == N;
}
static_assert(rows_cover_layout(unit_rows, layouts::unit));
static_assert(rows_cover_layout(modulator_rows, layouts::modulator));
static_assert(rows_cover_layout(demodulator_rows, layouts::demodulator));

using spec = blocks::class_spec<row, value>;

constexpr std::u16string_view unit_sets[] = {address_set_message, trap_set_message};

constexpr spec unit_spec{layouts::unit, unit_rows, unit_groups, 0xFF, creator, unit_sets};
constexpr spec modulator_spec{layouts::modulator, modulator_rows, modulator_groups, 0xFF, creator, {}};
constexpr spec demodulator_spec{
    layouts::demodulator, demodulator_rows, demodulator_groups, 0xFF, creator, {}};

static_assert(blocks::group_sizes<unit_spec>() == std::array<std::size_t, 8>{5, 16, 6, 8, 21, 4, 7, 2});
static_assert(blocks::group_sizes<modulator_spec>() == std::array<std::size_t, 4>{2, 8, 4, 15});
static_assert(blocks::group_sizes<demodulator_spec>() == std::array<std::size_t, 4>{7, 15, 5, 13});
static_assert(blocks::set_count(unit_spec) == 2);

// The unit's groups: the eight with rows, then the two without.
constexpr auto unit_all_groups = [] {
    using built = blocks::description<unit_spec>;
    std::array<cfg::group_description, std::size(built::groups) + std::size(unit_empty_groups)> made{};
    std::size_t next = 0;
    for (const auto& group : built::groups)
        made[next++] = group;
    for (const auto title : unit_empty_groups)
        made[next++] = {title.data(), {}};
    return made;
}();
static_assert(unit_all_groups.size() == 10);

constexpr cfg::block_description unit_block{layouts::unit, unit_all_groups,
                                            blocks::description<unit_spec>::sendable,
                                            blocks::description<unit_spec>::sets};

template <class Block>
krx::com::com_ptr<cfg::IConfiguration> bind(const cfg::block_description& block,
                                            IDeviceParameterAccess* device) {
    auto made = cfg::make_configuration<Block>(block, device);
    return krx::com::com_ptr<cfg::IConfiguration>(made.get());
}

} // namespace

std::size_t block_size(block_kind kind) noexcept {
    switch (kind) {
    case block_kind::unit:
        return layouts::unit.size;
    case block_kind::modulator:
        return layouts::modulator.size;
    default:
        return layouts::demodulator.size;
    }
}

krx::com::com_ptr<ui::config::IConfiguration> make_configuration(block_kind kind,
                                                                 IDeviceParameterAccess* device) {
    namespace records = tarnwick::parameters::RT3180;
    switch (kind) {
    case block_kind::unit:
        return bind<records::unit>(unit_block, device);
    case block_kind::modulator:
        return bind<records::modulator>(blocks::description<modulator_spec>::block, device);
    default:
        return bind<records::demodulator>(blocks::description<demodulator_spec>::block, device);
    }
}

} // namespace pelc::rt3180
