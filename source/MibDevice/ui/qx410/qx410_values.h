// The value types of the QX410L's and QX410I's rows, one bundle per model over the traits of its own
// namespace (the two bundles have equal tables and text forms, but are types of their own), and the few
// forms the other models' rows lack: the ZENDA address integer, IPv4 and MAC address rows, BSTR texts.
#pragma once

#include "devices/record_rows.h"
#include "enumerations.h"
#include "number_types.h"
#include "value_types.h"

#include <panekit/config/parameters.h>
#include <panekit/config/text_values.h>

#include <foundation/boolean.h>
#include <foundation/integer.h>
#include <foundation/labels/enumeration.h>

#include <win/oleauto.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qx520l_ui {
namespace qx410L {
// The ZENDA address: a signed 32-bit decimal, no range.
struct int_zenda_address_tag {};
} // namespace qx410L
namespace qx410I {
struct int_zenda_address_tag {};
} // namespace qx410I
} // namespace qx520l_ui

namespace qx520l_ui::qx410 {

#define KRX_QX410_UI_TYPES(name, ns)                                                                         \
    struct name {                                                                                            \
        using inversion = _boolean<ns::inversion_traits>;                                                    \
        using alarm_mask = _boolean<ns::alarm_mask_traits>;                                                  \
        using installed_flag = _boolean<ns::installed_flag_traits>;                                          \
        using redundancy_status = _boolean<ns::redundancy_status_traits>;                                    \
        using scrambler = enumeration<ns::scrambler_traits>;                                                 \
        using mod_type = enumeration<ns::mod_type_traits>;                                                   \
        using fec_type = enumeration<ns::fec_type_traits>;                                                   \
        using fec_code_rate = enumeration<ns::fec_code_rate_traits>;                                         \
        using rx_alarm = enumeration<ns::rx_alarm_traits>;                                                   \
        using tx_alarm = enumeration<ns::tx_alarm_traits>;                                                   \
        using carrier_state = enumeration<ns::carrier_state_traits>;                                         \
        using transmitter_mode = enumeration<ns::transmitter_mode_traits>;                                   \
        using turbo_option = enumeration<ns::turbo_option_traits>;                                           \
        using higher_order_modulation = enumeration<ns::higher_order_modulation_traits>;                     \
        using snmp_version = enumeration<ns::snmp_version_traits>;                                           \
        using data_interface = enumeration<ns::data_interface_traits>;                                       \
        using framing_mode = enumeration<ns::framing_mode_traits>;                                           \
        using zenda_framing_mode = enumeration<ns::zenda_framing_mode_traits>;                               \
        using t1_line = enumeration<ns::t1_line_traits>;                                                     \
        using test_mode = enumeration<ns::test_mode_traits>;                                                 \
        using unit_alarm = enumeration<ns::unit_alarm_traits>;                                               \
        using frequency = number<ns::frequency_traits>;                                                      \
        using data_rate = number<ns::data_rate_traits>;                                                      \
        using ebn0 = number<ns::ebn0_traits>;                                                                \
        using rx_power = number<ns::rx_power_traits>;                                                        \
        using tx_power = number<ns::tx_power_traits>;                                                        \
        using temperature = number<ns::temperature_traits>;                                                  \
        using zenda_address = integer<int, 10, 0, ns::int_zenda_address_tag>;                                \
    };
KRX_QX410_UI_TYPES(qx410l_types, qx410L)
KRX_QX410_UI_TYPES(qx410i_types, qx410I)
#undef KRX_QX410_UI_TYPES

// The six bytes of a MAC address field, shown as "001A2B-3C4D5E"; read whole before anything is stored.
struct mac_text {};

// An IPv4 address row over the field's 32-bit value (the first dotted number most significant).
void address_field(ui::config::parameter_list& group, const devices::row_context& context,
                   const devices::record_row& row);
// A MAC address row over the field's six bytes.
void mac_address_field(ui::config::parameter_list& group, const devices::row_context& context,
                       const devices::record_row& row);

// The Eb/No column's words: "Unlocked" for the not-locked code 570 and for the driver's no-reading 999.
inline constexpr std::int32_t ebn0_not_locked = 570, ebn0_no_reading = 999;

// A BSTR of text; std::bad_alloc when none can be made.
BSTR bstr_copy(const std::u16string& text);

} // namespace qx520l_ui::qx410

namespace ui::config {

template <>
struct value_form<qx520l_ui::qx410::mac_text, std::uint8_t[6]> {
    static void read(io::text::input& in, std::uint8_t (&field)[6]) {
        qx520l_ui::mac_address read{};
        in >> read;
        std::memcpy(field, read.bytes, 6);
    }
    static void write(io::text::output_stream<WCHAR>& out, const std::uint8_t (&field)[6]) {
        qx520l_ui::mac_address shown{};
        std::memcpy(shown.bytes, field, 6);
        out << shown;
    }
};

} // namespace ui::config
