// The unit status records of the QX410 and QX40X modem units: the 165-byte record of the QX410L and QX410I
// and the 132-byte record of the QX404 and QX402 units. The L and I variants share a layout and are separate
// types.
#pragma once

#include <xolm/core/record_layout.h>

#include <cstdint>
#include <memory>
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
