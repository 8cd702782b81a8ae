// A small parameter block for the configuration tests, described as a device's block is: a section with one
// presence byte (identity), one with two (radio), one with three (alarms), two tail bytes; a set (the store
// and load locations), a linked pair (modulation and FEC rate, checked against each other), range checks
// (frequency 50 to 180 MHz, power -40 to 0 dBm), rows of every value form, read-only rows, and a sendable
// field without a row.
//
//     identity  0..15   flags 0      name 1-8 (text), mode 9, address 10-13, serial 14-15
//     radio    16..35   flags 16-17  frequency 18-25, power 26-27, modulation 28, fec 29, threshold 30,
//                                    ebno 31, ber 32-33, store 34, load 35
//     alarms   36..55   flags 36-38  seventeen alarm bytes 39-55
//     tail     56..57
#pragma once

#include <panekit/config/configuration.h>
#include <panekit/config/validators.h>

#include <xolm/core/receive_quality.h>

#include <foundation/labels/enumeration.h>
#include <foundation/labels/option.h>
#include <foundation/model_numbers.h>

#include <cstdint>

namespace panekit::testing::test_block {

namespace layout = tarnwick::parameters;

inline constexpr layout::field_layout identity_fields[] = {
    {0, 1, 8, "Name", layout::field_kind::text},
    {1, 9, 1, "Mode", layout::field_kind::code},
    {2, 10, 4, "Address"},
    {3, 14, 2, "Serial"},
};
inline constexpr layout::field_layout radio_fields[] = {
    {0, 2, 8, "Frequency"},   {1, 10, 2, "Power", layout::field_kind::signed_integer},
    {2, 12, 1, "Modulation"}, {3, 13, 1, "FecRate"},
    {4, 14, 1, "Threshold"},  {5, 15, 1, "EbNo"},
    {6, 16, 2, "Ber"},        {7, 18, 1, "Store"},
    {8, 19, 1, "Load"},
};
inline constexpr layout::field_layout alarm_fields[] = {
    {0, 3, 1},   {1, 4, 1},   {2, 5, 1},   {3, 6, 1},   {4, 7, 1},   {5, 8, 1},
    {6, 9, 1},   {7, 10, 1},  {8, 11, 1},  {9, 12, 1},  {10, 13, 1}, {11, 14, 1},
    {12, 15, 1}, {13, 16, 1}, {14, 17, 1}, {15, 18, 1}, {16, 19, 1},
};
inline constexpr layout::section_layout sections[] = {
    {u"::identity", 0, 16, 1, identity_fields},
    {u"::radio", 16, 20, 2, radio_fields},
    {u"::alarms", 36, 20, 3, alarm_fields},
};
inline constexpr layout::record_layout record{58, sections};
static_assert(layout::layout_is_sound(record, 2));

struct block {
    static constexpr const layout::record_layout& layout = record;
    std::uint8_t bytes[58] = {};
};

enum : std::uint8_t { identity, radio, alarms };
inline constexpr layout::field_id name{identity, 0}, mode{identity, 1}, address{identity, 2},
    serial{identity, 3};
inline constexpr layout::field_id frequency{radio, 0}, power{radio, 1}, modulation{radio, 2},
    fec_rate{radio, 3}, threshold{radio, 4}, ebno{radio, 5}, ber{radio, 6}, store{radio, 7}, load{radio, 8};

// Codes out of table order, a slot without label, a code that no row has (3).
inline constexpr labels::option mode_options[] = {
    KRX_OPTION(2, "Standby"),
    KRX_OPTION(0, "Off"),
    labels::option{nullptr, nullptr, 0, 4},
    KRX_OPTION(1, "On"),
};
struct mode_traits {
    static constexpr labels::table options{mode_options};
};
inline constexpr labels::option modulation_options[] = {KRX_OPTION(0, "BPSK"), KRX_OPTION(1, "QPSK"),
                                                        KRX_OPTION(2, "8PSK")};
struct modulation_traits {
    static constexpr labels::table options{modulation_options};
};
inline constexpr labels::option fec_options[] = {KRX_OPTION(0, "1/2"), KRX_OPTION(1, "3/4"),
                                                 KRX_OPTION(2, "7/8")};
struct fec_traits {
    static constexpr labels::table options{fec_options};
};
inline constexpr labels::option location_options[] = {KRX_OPTION(0, "None"), KRX_OPTION(1, "Slot 1"),
                                                      KRX_OPTION(2, "Slot 2")};
struct location_traits {
    static constexpr labels::table options{location_options};
};
inline constexpr labels::option alarm_options[] = {KRX_OPTION(0, "OK"), KRX_OPTION(1, "Alarmed")};
struct alarm_traits {
    static constexpr labels::table options{alarm_options};
};

namespace datatypes = tarnwick::datatypes::QX410L;

// The linked pair: BPSK (0) is not offered with FEC rate 7/8 (2). Each row's check reads the other's edited
// field through its one link.
inline constexpr const WCHAR* pair_text = u"BPSK is not offered at 7/8 Rate";
template <bool IsModulation>
struct pair_validator {
    const std::uint8_t* other = nullptr;
    static pair_validator linked(const ui::config::row_context& context,
                                 const ui::config::row_description& row) {
        return {ui::config::field_address(context.layout, context.edited, row.links[0], 1)};
    }
    void check(std::uint8_t value) const {
        const std::uint8_t mod = IsModulation ? value : *other;
        const std::uint8_t rate = IsModulation ? *other : value;
        if (mod == 0 && rate == 2)
            throw generic_error(pair_text);
    }
};

using frequency_check = ui::config::range_validator<number<datatypes::abs_frequency_traits>, std::uint64_t,
                                                    50000000ull, 180000000ull>;
using power_check =
    ui::config::range_validator<number<datatypes::tx_pwr_level_traits>, std::int16_t, -400, 0>;
using ui::config::option_row;
using ui::config::text_row;

inline constexpr ui::config::row_description identity_rows[] = {
    {u"Name", name, true, text_row<ui::config::fixed_len_string<8>, char[8]>},
    {u"Mode", mode, true, option_row<enumeration<mode_traits>, std::uint8_t>},
    {u"Address", address, true, text_row<ui::config::ip_address, std::uint32_t>},
    {u"Serial Number", serial, false, text_row<integer<unsigned short>, std::uint16_t>},
};
inline constexpr ui::config::row_description radio_rows[] = {
    {u"Frequency", frequency, true,
     text_row<number<datatypes::abs_frequency_traits>, std::uint64_t, frequency_check>},
    {u"Power Level", power, true,
     text_row<number<datatypes::tx_pwr_level_traits>, std::int16_t, power_check>},
    {u"Modulation",
     modulation,
     true,
     option_row<enumeration<modulation_traits>, std::uint8_t, pair_validator<true>>,
     {fec_rate},
     1},
    {u"FEC Rate",
     fec_rate,
     true,
     option_row<enumeration<fec_traits>, std::uint8_t, pair_validator<false>>,
     {modulation},
     1},
    {u"EbNo Threshold", threshold, true, text_row<number<datatypes::ebno_alarm_pt_traits>, std::uint8_t>},
    {u"Rx EbNo", ebno, false, text_row<tarnwick::datatypes::rx_ebno, std::uint8_t>},
    {u"Rx Bit-Error-Rate", ber, false, text_row<tarnwick::datatypes::est_ber, std::uint16_t>},
    {u"Store Location", store, true, option_row<enumeration<location_traits>, std::uint8_t>},
    {u"Load Location", load, true, option_row<enumeration<location_traits>, std::uint8_t>},
};

using alarm_status = ui::config::simple_status<enumeration<alarm_traits>>;
inline constexpr ui::config::row_creator alarm_row =
    option_row<enumeration<alarm_traits>, std::uint8_t, ui::config::null_validator<enumeration<alarm_traits>>,
               alarm_status>;
inline constexpr ui::config::row_description alarm_rows[] = {
    {u"First Alarm", {alarms, 0}, false, alarm_row},
    {u"Ninth Alarm", {alarms, 8}, false, alarm_row},
    {u"Last Alarm", {alarms, 16}, false, alarm_row},
};

inline constexpr ui::config::group_description groups[] = {
    {u"Identity", identity_rows},
    {u"Radio", radio_rows},
    {u"Alarms", alarm_rows},
};

// Every writable row's field, and the ber field, which has a read-only row but travels.
inline constexpr layout::field_id sendable[] = {name,     mode,      address, frequency, power, modulation,
                                                fec_rate, threshold, store,   load,      ber};
inline constexpr layout::field_id locations[] = {store, load};
inline constexpr const WCHAR* locations_message =
    u"The parameters 'Store Location' & 'Load Location' must be set.";
inline constexpr ui::config::field_set sets[] = {{locations_message, locations}};

inline constexpr ui::config::block_description description{record, groups, sendable, sets};

} // namespace panekit::testing::test_block
