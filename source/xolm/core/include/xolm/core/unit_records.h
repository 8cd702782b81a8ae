// The unit status records of the QX410 and QX40X modem units: the 165-byte record of the QX410L and QX410I
// and the 132-byte record of the QX404 and QX402 units. The L and I variants share a layout and are separate
// types.
#pragma once

#include <xolm/core/record_layout.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

namespace tarnwick::parameters {

namespace unit_layout {

inline constexpr field_layout qx410_status[] = {
    {0, 3, 12},  {1, 15, 1},  {2, 16, 1},  {3, 17, 4},  {4, 21, 9},  {5, 30, 25}, {6, 55, 1},
    {7, 56, 1},  {8, 57, 1},  {9, 58, 1},  {10, 59, 1}, {11, 60, 1}, {12, 61, 1}, {13, 62, 1},
    {14, 63, 1}, {15, 64, 1}, {16, 65, 1}, {17, 66, 1}, {18, 67, 1},
};
inline constexpr field_layout qx40x_status[] = {
    {0, 2, 12}, {1, 14, 4}, {2, 18, 9}, {3, 27, 25}, {4, 52, 1},
    {5, 53, 1}, {6, 54, 1}, {7, 55, 1}, {8, 56, 1},  {9, 57, 1},
};
inline constexpr field_layout alarms[] = {
    {0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 5, 1},  {4, 6, 1},
    {5, 7, 1}, {6, 8, 1}, {7, 9, 1}, {8, 10, 1}, {9, 11, 1},
};
inline constexpr field_layout interface[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {4, 6, 1}};
inline constexpr field_layout rc_configuration[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 2},
                                                    {3, 5, 1}, {4, 6, 1}, {5, 7, 1}};
inline constexpr field_layout test_mode[] = {{0, 1, 1}};
inline constexpr field_layout store_load[] = {{0, 1, 1}, {1, 2, 1}};
inline constexpr field_layout qx410_events_log[] = {{0, 1, 1}, {1, 2, 16}, {2, 18, 1}, {3, 19, 1}};
inline constexpr field_layout qx40x_events_log[] = {{0, 1, 1}, {1, 2, 16}};
inline constexpr field_layout qx410_statistics_log[] = {
    {0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 5, 1}, {4, 6, 1}, {5, 7, 1}, {6, 8, 13}, {7, 21, 1}, {8, 22, 1},
};
inline constexpr field_layout qx40x_statistics_log[] = {
    {0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 13},
};
inline constexpr field_layout reference[] = {{0, 1, 1}, {1, 2, 1}};
inline constexpr field_layout ethernet[] = {{0, 1, 4}, {1, 5, 4}, {2, 9, 8}};

inline constexpr section_layout qx410_sections[] = {
    {u"::unit_status", 0, 68, 3, qx410_status},
    {u"::unit_alarms", 68, 12, 2, alarms},
    {u"::unit_interface", 80, 7, 1, interface},
    {u"::unit_rc_configuration", 87, 8, 1, rc_configuration},
    {u"::unit_test_mode", 95, 2, 1, test_mode},
    {u"::unit_store_load", 97, 3, 1, store_load},
    {u"::unit_events_log", 100, 20, 1, qx410_events_log},
    {u"::unit_statistics_log", 120, 23, 2, qx410_statistics_log},
    {u"::unit_reference", 143, 3, 1, reference},
    {u"::ethernet", 146, 17, 1, ethernet},
};
inline constexpr section_layout qx40x_sections[] = {
    {u"::unit_status", 0, 58, 2, qx40x_status},
    {u"::unit_alarms", 58, 12, 2, alarms},
    {u"::unit_store_load", 70, 3, 1, store_load},
    {u"::unit_events_log", 73, 18, 1, qx40x_events_log},
    {u"::unit_statistics_log", 91, 20, 1, qx40x_statistics_log},
    {u"::unit_reference", 111, 3, 1, reference},
    {u"::ethernet", 114, 17, 1, ethernet},
};

inline constexpr record_layout qx410{165, qx410_sections};
inline constexpr record_layout qx40x{132, qx40x_sections};
static_assert(layout_is_sound(qx410, 2) && layout_is_sound(qx40x, 1));

} // namespace unit_layout

// Section indexes of the two unit layouts, for field_id.
namespace qx410_unit_section {
enum : std::uint8_t {
    unit_status,
    unit_alarms,
    unit_interface,
    unit_rc_configuration,
    unit_test_mode,
    unit_store_load,
    unit_events_log,
    unit_statistics_log,
    unit_reference,
    ethernet
};
}
namespace qx40x_unit_section {
enum : std::uint8_t {
    unit_status,
    unit_alarms,
    unit_store_load,
    unit_events_log,
    unit_statistics_log,
    unit_reference,
    ethernet
};
}

// What the console shows of each field of the unit layouts, and whether a change of it is sent: one row per
// field, in layout order. A field without a label has no row.
namespace unit_rows {

// The value a row shows; the console picks the model's type of that name. Widths are the layout's.
enum class value : std::uint8_t {
    none,
    text, // a fixed-length character field of the field's width
    serial_number,
    temperature,
    address,
    type_code,
    ip_address,
    mac_address,
    installed_flag,
    alarm_status, // an alarm: the row reports a status
    test_flag,
    redundancy_flag,
    online_flag,
    interface_type,
    framing,
    zenda_type,
    t1_line,
    enable_flag,
    control_mode,
    rc_interface_type,
    baudrate,
    format,
    test_mode,
    freq_ref,
    alarm_mask,
    store_load_location,
    unread,
};

// Whether Apply sends a changed field: never, alone, or with the other members of an all-or-nothing set.
enum class apply : std::uint8_t { never, alone, set_a, set_b, set_c };

// The models of a family that show a row (bits); every model sends the field alike.
inline constexpr std::uint8_t all_models = 0xFF;
inline constexpr std::uint8_t qx404i_only = 0x01;
inline constexpr std::uint8_t qx404l_only = 0x02;

struct field_row {
    field_id field;
    std::u16string_view label;
    std::uint8_t group;
    value type;
    bool writable;
    apply sendable;
    std::uint8_t models = all_models;
};

// The byte width a value takes; 0 for text, which takes any.
constexpr std::size_t width_of(value type) {
    switch (type) {
    case value::none:
    case value::text:
        return 0;
    case value::serial_number:
    case value::ip_address:
        return 4;
    case value::address:
        return 2;
    case value::mac_address:
        return 8;
    default:
        return 1;
    }
}

// Whether the rows name every field of the layout once, in layout order, each with a value of its width,
// and a row only where a label is.
template <std::size_t N>
constexpr bool rows_cover_layout(const field_row (&rows)[N], const record_layout& layout) {
    std::size_t next = 0;
    for (std::size_t s = 0; s < layout.sections.size(); ++s)
        for (const field_layout& field : layout.sections[s].fields) {
            if (next == N)
                return false;
            const field_row& row = rows[next++];
            if (row.field.section != s || row.field.bit != field.bit)
                return false;
            if (row.label.empty() != (row.type == value::none))
                return false;
            if (row.type != value::none && width_of(row.type) != 0 && width_of(row.type) != field.width)
                return false;
            if (row.label.empty() && row.writable)
                return false;
        }
    return next == N;
}

inline constexpr std::u16string_view store_load_message =
    u"The paremeters 'Configuration Store Location' & 'Configuration Load Location' must be set.";
inline constexpr std::u16string_view events_log_message =
    u"The paremeters 'Clear Events Log' & 'Re-Initialize Unread Pointer' must be set.";
inline constexpr std::u16string_view statistics_log_message =
    u"The paremeters 'Statistics Sample Interval', 'Clear Statistics Log' & 'Re-Initialize Unread Pointer' "
    u"must "
    u"be set.";

// The groups of the QX410 units, in the order the view shows them.
namespace qx410_group {
enum : std::uint8_t {
    status,
    alarms,
    interface,
    rc_configuration,
    test_mode,
    reference,
    ethernet,
    none = 0xFF
};
}
inline constexpr std::u16string_view qx410_groups[] = {
    u"Unit Status",    u"Unit Alarms",    u"Unit Interface/Framing", u"Unit RC Configuration",
    u"Unit Test Mode", u"Unit Reference", u"Unit Ethernet",
};

// The groups of the QX404 units; a model shows those that hold a row of its own.
namespace qx40x_group {
enum : std::uint8_t { status, alarms, store_load, events_log, reference, ethernet, none = 0xFF };
}
inline constexpr std::u16string_view qx40x_groups[] = {
    u"Unit Status",     u"Unit Alarms",    u"Unit Config Store/Load",
    u"Unit Events Log", u"Unit Reference", u"Unit Ethernet",
};

#define KRX_ROW(section, bit, label, group, type, writable, sendable)                                        \
    field_row {                                                                                              \
        {section, bit}, label, group, value::type, writable, apply::sendable                                 \
    }
#define KRX_HIDDEN(section, bit, sendable)                                                                   \
    field_row {                                                                                              \
        {section, bit}, {}, 0xFF, value::none, false, apply::sendable                                        \
    }

inline constexpr field_row qx410[] = {
#define KRX_SECTION qx410_unit_section::unit_status
#define KRX_GROUP qx410_group::status
    KRX_ROW(KRX_SECTION, 0, u"Unit Model Number", KRX_GROUP, text, false, never),
    KRX_ROW(KRX_SECTION, 1, u"Turbo Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 2, u"Reed-Solomon Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 3, u"Unit Serial Number", KRX_GROUP, serial_number, false, never),
    KRX_ROW(KRX_SECTION, 4, u"Unit Software Version Number", KRX_GROUP, text, false, never),
    KRX_ROW(KRX_SECTION, 5, u"Unit Circuit ID", KRX_GROUP, text, true, alone),
    KRX_ROW(KRX_SECTION, 6, u"Unit Alarm Status", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 7, u"Unit Test Status", KRX_GROUP, test_flag, false, never),
    KRX_ROW(KRX_SECTION, 8, u"Unit Temperature", KRX_GROUP, temperature, false, never),
    KRX_ROW(KRX_SECTION, 9, u"Unit Redundancy Mode", KRX_GROUP, redundancy_flag, false, never),
    KRX_ROW(KRX_SECTION, 10, u"Unit Online State", KRX_GROUP, online_flag, false, never),
    KRX_ROW(KRX_SECTION, 11, u"Reference 2E7 option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 12, u"Reference 2E8 option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 13, u"PS 150W option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 14, u"PS 100W option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 15, u"Qam8 or 8PSK Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 16, u"Qam16 Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 17, u"LDPC Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 18, u"Ext Reference Alarm Status", KRX_GROUP, alarm_status, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
#define KRX_SECTION qx410_unit_section::unit_alarms
#define KRX_GROUP qx410_group::alarms
    KRX_ROW(KRX_SECTION, 0, u"+5V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 1, u"+12V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 2, u"-5V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 3, u"+23V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 4, u"-12V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 5, u"Tx Synthesizer Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 6, u"Rx 1st LO synth Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 7, u"Rx 2nd LO synth Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 8, u"Ext Ref PLL Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 9, u"EEPROM Checksum Alarm", KRX_GROUP, alarm_status, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
#define KRX_SECTION qx410_unit_section::unit_interface
#define KRX_GROUP qx410_group::interface
    KRX_ROW(KRX_SECTION, 0, u"Terrestrial Interface", KRX_GROUP, interface_type, true, alone),
    KRX_ROW(KRX_SECTION, 1, u"Framing Mode", KRX_GROUP, framing, true, alone),
    KRX_ROW(KRX_SECTION, 2, u"Zenda Mode", KRX_GROUP, zenda_type, true, alone),
    KRX_ROW(KRX_SECTION, 3, u"Zenda Address", KRX_GROUP, address, true, alone),
    KRX_ROW(KRX_SECTION, 4, u"T1 Line Build Out", KRX_GROUP, t1_line, true, alone),
#undef KRX_SECTION
#undef KRX_GROUP
#define KRX_SECTION qx410_unit_section::unit_rc_configuration
#define KRX_GROUP qx410_group::rc_configuration
    KRX_ROW(KRX_SECTION, 0, u"Front Panel Enable", KRX_GROUP, enable_flag, true, alone),
    KRX_ROW(KRX_SECTION, 1, u"Unit Local/Remote Mode", KRX_GROUP, control_mode, true, alone),
    KRX_ROW(KRX_SECTION, 2, u"Unit RC Address", KRX_GROUP, address, true, alone),
    KRX_ROW(KRX_SECTION, 3, u"Unit RC Interface", KRX_GROUP, rc_interface_type, true, alone),
    KRX_ROW(KRX_SECTION, 4, u"Unit RC Baudrate", KRX_GROUP, baudrate, true, alone),
    KRX_ROW(KRX_SECTION, 5, u"Unit RC Format", KRX_GROUP, format, true, alone),
#undef KRX_SECTION
#undef KRX_GROUP
    KRX_ROW(qx410_unit_section::unit_test_mode, 0, u"Unit Test Mode", qx410_group::test_mode, test_mode, true,
            alone),
    KRX_HIDDEN(qx410_unit_section::unit_store_load, 0, set_a),
    KRX_HIDDEN(qx410_unit_section::unit_store_load, 1, set_a),
#define KRX_SECTION qx410_unit_section::unit_events_log
    KRX_HIDDEN(KRX_SECTION, 0, never),
    KRX_HIDDEN(KRX_SECTION, 1, never),
    KRX_HIDDEN(KRX_SECTION, 2, set_b),
    KRX_HIDDEN(KRX_SECTION, 3, set_b),
#undef KRX_SECTION
#define KRX_SECTION qx410_unit_section::unit_statistics_log
    KRX_HIDDEN(KRX_SECTION, 0, never),
    KRX_HIDDEN(KRX_SECTION, 1, set_c),
    KRX_HIDDEN(KRX_SECTION, 2, never),
    KRX_HIDDEN(KRX_SECTION, 3, never),
    KRX_HIDDEN(KRX_SECTION, 4, never),
    KRX_HIDDEN(KRX_SECTION, 5, never),
    KRX_HIDDEN(KRX_SECTION, 6, never),
    KRX_HIDDEN(KRX_SECTION, 7, set_c),
    KRX_HIDDEN(KRX_SECTION, 8, set_c),
#undef KRX_SECTION
    KRX_ROW(qx410_unit_section::unit_reference, 0, u"Ext Ref Frequency", qx410_group::reference, freq_ref,
            true, alone),
    KRX_ROW(qx410_unit_section::unit_reference, 1, u"Ext Ref Alarm Mask", qx410_group::reference, alarm_mask,
            true, alone),
#define KRX_SECTION qx410_unit_section::ethernet
#define KRX_GROUP qx410_group::ethernet
    KRX_ROW(KRX_SECTION, 0, u"Unit IP Address", KRX_GROUP, ip_address, false, never),
    KRX_ROW(KRX_SECTION, 1, u"Unit IP Mask", KRX_GROUP, ip_address, false, never),
    KRX_ROW(KRX_SECTION, 2, u"Unit Ethernet MAC Address", KRX_GROUP, mac_address, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
};

inline constexpr field_row qx40x[] = {
#define KRX_SECTION qx40x_unit_section::unit_status
#define KRX_GROUP qx40x_group::status
    KRX_ROW(KRX_SECTION, 0, u"Unit Model Number", KRX_GROUP, text, false, never),
    KRX_ROW(KRX_SECTION, 1, u"Unit Serial Number", KRX_GROUP, serial_number, false, never),
    KRX_ROW(KRX_SECTION, 2, u"Unit Software Version Number", KRX_GROUP, text, false, never),
    KRX_ROW(KRX_SECTION, 3, u"Unit Circuit ID", KRX_GROUP, text, true, alone),
    KRX_ROW(KRX_SECTION, 4, u"Unit Alarm Status", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 5, u"Unit Temperature", KRX_GROUP, temperature, false, never),
    KRX_ROW(KRX_SECTION, 6, u"Reference 2E7 option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 7, u"Reference 2E8 option Installed", KRX_GROUP, installed_flag, false, never),
    KRX_ROW(KRX_SECTION, 8, u"Ext Reference Alarm Status", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 9, u"Unit Type", KRX_GROUP, type_code, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
#define KRX_SECTION qx40x_unit_section::unit_alarms
#define KRX_GROUP qx40x_group::alarms
    KRX_ROW(KRX_SECTION, 0, u"+5V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 1, u"+12V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 2, u"-5V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 3, u"+23V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 4, u"-12V Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 5, u"Tx Synthesizer Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 6, u"Rx 1st LO synth Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 7, u"Rx 2nd LO synth Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 8, u"Ext Ref PLL Alarm", KRX_GROUP, alarm_status, false, never),
    KRX_ROW(KRX_SECTION, 9, u"EEPROM Checksum Alarm", KRX_GROUP, alarm_status, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
    KRX_ROW(qx40x_unit_section::unit_store_load, 0, u"Configuration Store Location", qx40x_group::store_load,
            store_load_location, true, set_a),
    KRX_ROW(qx40x_unit_section::unit_store_load, 1, u"Configuration Load Location", qx40x_group::store_load,
            store_load_location, true, set_a),
    field_row{{qx40x_unit_section::unit_events_log, 0},
              u"Unread Events Flag",
              qx40x_group::events_log,
              value::unread,
              false,
              apply::never,
              qx404i_only},
    field_row{{qx40x_unit_section::unit_events_log, 1},
              u"Event Log Item",
              qx40x_group::events_log,
              value::text,
              false,
              apply::never,
              qx404i_only},
#define KRX_SECTION qx40x_unit_section::unit_statistics_log
    KRX_HIDDEN(KRX_SECTION, 0, never),
    KRX_HIDDEN(KRX_SECTION, 1, alone),
    KRX_HIDDEN(KRX_SECTION, 2, never),
    KRX_HIDDEN(KRX_SECTION, 3, never),
    KRX_HIDDEN(KRX_SECTION, 4, never),
    KRX_HIDDEN(KRX_SECTION, 5, never),
    KRX_HIDDEN(KRX_SECTION, 6, never),
#undef KRX_SECTION
    field_row{{qx40x_unit_section::unit_reference, 0},
              u"Ext Ref Frequency",
              qx40x_group::reference,
              value::freq_ref,
              true,
              apply::alone,
              qx404l_only},
    field_row{{qx40x_unit_section::unit_reference, 1},
              u"Ext Ref Alarm Mask",
              qx40x_group::reference,
              value::alarm_mask,
              true,
              apply::alone,
              qx404l_only},
#define KRX_SECTION qx40x_unit_section::ethernet
#define KRX_GROUP qx40x_group::ethernet
    KRX_ROW(KRX_SECTION, 0, u"Unit IP Address", KRX_GROUP, ip_address, true, alone),
    KRX_ROW(KRX_SECTION, 1, u"Unit IP Mask", KRX_GROUP, ip_address, true, alone),
    KRX_ROW(KRX_SECTION, 2, u"Unit Ethernet MAC Address", KRX_GROUP, mac_address, false, never),
#undef KRX_SECTION
#undef KRX_GROUP
};

#undef KRX_ROW
#undef KRX_HIDDEN

static_assert(rows_cover_layout(qx410, unit_layout::qx410) && rows_cover_layout(qx40x, unit_layout::qx40x));

} // namespace unit_rows

namespace QX410L {
struct unit {
    static constexpr const record_layout& layout = unit_layout::qx410;
    std::uint8_t bytes[165] = {};
};
} // namespace QX410L

namespace QX410I {
struct unit {
    static constexpr const record_layout& layout = unit_layout::qx410;
    std::uint8_t bytes[165] = {};
};
} // namespace QX410I

namespace QX404L {
struct unit {
    static constexpr const record_layout& layout = unit_layout::qx40x;
    std::uint8_t bytes[132] = {};
};
} // namespace QX404L

namespace QX404I {
struct unit {
    static constexpr const record_layout& layout = unit_layout::qx40x;
    std::uint8_t bytes[132] = {};
};
} // namespace QX404I

static_assert(sizeof(QX410L::unit) == 165 && sizeof(QX404L::unit) == 132);

// The unit record layout of a unit type character ('4' to '9'), or null for a unit without one.
const record_layout* unit_record_layout(char unit_type);

// The unit status record a node keeps, one of the four record types.
using unit_record = std::variant<QX410L::unit, QX410I::unit, QX404L::unit, QX404I::unit>;

// A zero-filled record of the unit type's family ('4' QX410L, '5' QX410I, '7' and '8' QX404L, '6' and '9'
// QX404I), or null for any other type.
std::unique_ptr<unit_record> make_unit_record(char unit_type);

// The bytes of the record, whatever its type.
inline std::uint8_t* record_bytes(unit_record& record) {
    return std::visit([](auto& typed) -> std::uint8_t* { return typed.bytes; }, record);
}

template <class R>
void merge_unit_record(R& destination, const R& source) {
    merge_record(R::layout, destination.bytes, source.bytes);
}

template <class R>
void transfer_by_path(std::u16string_view path, R& record, void* buffer, std::size_t size, int to_buffer) {
    transfer_by_path(R::layout, path, record.bytes, buffer, size, to_buffer != 0);
}

} // namespace tarnwick::parameters
