// The device status records of the modulators and demodulators of the QX410 and QX40X units: six record
// types over three layouts and their L-band additions (the BUC of the QX410L modulator, the LNB of the
// L-band and QX40X demodulators). Each record is one byte longer than its sections.
#pragma once

#include <xolm/core/record_layout.h>

#include <cstdint>

namespace tarnwick::parameters {

namespace device_layout {

inline constexpr field_layout modulator_status[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}};
inline constexpr field_layout modulator_alarms[] = {
    {0, 2, 1}, {1, 3, 1}, {2, 4, 1},  {3, 5, 1},  {4, 6, 1},   {5, 7, 1},
    {6, 8, 1}, {7, 9, 1}, {8, 10, 1}, {9, 11, 1}, {10, 12, 1},
};
inline constexpr field_layout modulator_alarm[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}};
inline constexpr field_layout modulator_radio[] = {
    {0, 2, 1},  {1, 3, 8},  {2, 11, 1}, {3, 12, 2}, {4, 14, 1},
    {5, 15, 1}, {6, 16, 1}, {7, 17, 1}, {8, 18, 1}, {9, 19, 1},
};
inline constexpr field_layout modulator_data[] = {{0, 1, 4}, {1, 5, 1}, {2, 6, 1}, {3, 7, 1},
                                                  {4, 8, 1}, {5, 9, 1}, {6, 10, 1}};
inline constexpr field_layout buc[] = {
    {0, 2, 2},  {1, 4, 2},  {2, 6, 2},   {3, 8, 2},   {4, 10, 2},  {5, 12, 1},  {6, 13, 1},  {7, 14, 1},
    {8, 15, 1}, {9, 16, 1}, {10, 17, 1}, {11, 18, 1}, {12, 19, 2}, {13, 21, 2}, {14, 23, 4},
};

inline constexpr field_layout qx410_demodulator_status[] = {{0, 1, 1}, {1, 2, 1},  {2, 3, 1},  {3, 4, 2},
                                                            {4, 6, 4}, {5, 10, 1}, {6, 11, 1}, {7, 12, 1}};
inline constexpr field_layout qx410_demodulator_alarms[] = {
    {0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 5, 1},  {4, 6, 1},
    {5, 7, 1}, {6, 8, 1}, {7, 9, 1}, {8, 10, 1}, {9, 11, 1},
};
inline constexpr field_layout qx410_demodulator_alarm[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1},
                                                           {3, 4, 1}, {4, 5, 1}, {5, 6, 1}};
inline constexpr field_layout qx410_demodulator_radio[] = {{0, 1, 8}, {1, 9, 1}, {2, 10, 4}, {3, 14, 1}};
inline constexpr field_layout qx410_demodulator_data[] = {
    {0, 2, 4}, {1, 6, 1}, {2, 7, 1}, {3, 8, 1}, {4, 9, 1}, {5, 10, 1}, {6, 11, 1}, {7, 12, 1}, {8, 13, 1}};
inline constexpr field_layout lnb[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {3, 5, 2}, {4, 7, 2}};

inline constexpr field_layout qx40x_demodulator_status[] = {{0, 1, 1}, {1, 2, 1},  {2, 3, 1}, {3, 4, 2},
                                                            {4, 6, 4}, {5, 10, 1}, {6, 11, 1}};
inline constexpr field_layout qx40x_demodulator_alarms[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1},
                                                            {4, 5, 1}, {5, 6, 1}, {6, 7, 1}};
inline constexpr field_layout qx40x_demodulator_alarm[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}};
inline constexpr field_layout qx40x_demodulator_radio[] = {
    {0, 1, 8}, {1, 9, 1}, {2, 10, 4}, {3, 14, 1}, {4, 15, 1}};
inline constexpr field_layout qx40x_demodulator_data[] = {{0, 1, 4}, {1, 5, 1}, {2, 6, 1},
                                                          {3, 7, 1}, {4, 8, 1}, {5, 9, 1}};

inline constexpr section_layout qx410_modulator_sections[] = {
    {u"::status", 0, 6, 1, modulator_status}, {u"::alarms", 6, 13, 2, modulator_alarms},
    {u"::alarm", 19, 5, 1, modulator_alarm},  {u"::radio", 24, 20, 2, modulator_radio},
    {u"::data", 44, 11, 1, modulator_data},   {u"::buc", 55, 27, 2, buc},
};
inline constexpr section_layout qx410_demodulator_sections[] = {
    {u"::status", 0, 13, 1, qx410_demodulator_status}, {u"::alarms", 13, 12, 2, qx410_demodulator_alarms},
    {u"::alarm", 25, 7, 1, qx410_demodulator_alarm},   {u"::radio", 32, 15, 1, qx410_demodulator_radio},
    {u"::data", 47, 14, 2, qx410_demodulator_data},    {u"::lnb", 61, 9, 1, lnb},
};
inline constexpr section_layout qx40x_demodulator_sections[] = {
    {u"::status", 0, 12, 1, qx40x_demodulator_status}, {u"::alarms", 12, 8, 1, qx40x_demodulator_alarms},
    {u"::alarm", 20, 5, 1, qx40x_demodulator_alarm},   {u"::radio", 25, 16, 1, qx40x_demodulator_radio},
    {u"::data", 41, 10, 1, qx40x_demodulator_data},    {u"::lnb", 51, 9, 1, lnb},
};

// The 70 MHz QX410 devices have the first five sections only.
inline constexpr record_layout qx410i_modulator{56, std::span(qx410_modulator_sections).first(5)};
inline constexpr record_layout qx410l_modulator{83, qx410_modulator_sections};
inline constexpr record_layout qx410i_demodulator{62, std::span(qx410_demodulator_sections).first(5)};
inline constexpr record_layout qx410l_demodulator{71, qx410_demodulator_sections};
inline constexpr record_layout qx40x_demodulator{61, qx40x_demodulator_sections};

} // namespace device_layout

// Section indexes of the device layouts, for field_id.
namespace device_section {
enum : std::uint8_t { status, alarms, alarm, radio, data, buc, lnb = buc };
}

// The fields the rest of the server uses by meaning.
namespace modulator_field {
inline constexpr field_id enable{device_section::radio, 0};
inline constexpr field_id frequency{device_section::radio, 1};
inline constexpr field_id power{device_section::radio, 3};
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace modulator_field

namespace demodulator_field {
inline constexpr field_id locked{device_section::status, 1};
inline constexpr field_id ebn0{device_section::status, 2};
inline constexpr field_id frequency{device_section::radio, 0};
inline constexpr field_id bit_rate{device_section::data, 0};
inline constexpr field_id modulation{device_section::data, 1};
inline constexpr field_id fec_type{device_section::data, 2};
inline constexpr field_id fec_rate{device_section::data, 3};
} // namespace demodulator_field

namespace QX410I {
struct modulator {
    static constexpr const record_layout& layout = device_layout::qx410i_modulator;
    std::uint8_t bytes[56] = {};
};
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx410i_demodulator;
    std::uint8_t bytes[62] = {};
};
} // namespace QX410I

namespace QX410L {
struct modulator {
    static constexpr const record_layout& layout = device_layout::qx410l_modulator;
    std::uint8_t bytes[83] = {};
};
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx410l_demodulator;
    std::uint8_t bytes[71] = {};
};
} // namespace QX410L

namespace QX404I {
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx40x_demodulator;
    std::uint8_t bytes[61] = {};
};
} // namespace QX404I

namespace QX404L {
struct demodulator {
    static constexpr const record_layout& layout = device_layout::qx40x_demodulator;
    std::uint8_t bytes[61] = {};
};
} // namespace QX404L

static_assert(sizeof(QX410I::modulator) == 56 && sizeof(QX410L::modulator) == 83 &&
              sizeof(QX410I::demodulator) == 62 && sizeof(QX410L::demodulator) == 71 &&
              sizeof(QX404I::demodulator) == 61 && sizeof(QX404L::demodulator) == 61);

// The record layout of a device type (200-203, 205, 207), or null for any other code.
const record_layout* device_record_layout(std::uint8_t device_type);

template <class R>
void merge_device_record(R& destination, const R& source) {
    merge_record(R::layout, destination.bytes, source.bytes);
}

} // namespace tarnwick::parameters

namespace tarnwick::device {

template <class R>
void transfer_by_path(std::u16string_view path, R& record, void* buffer, std::size_t size, int to_buffer) {
    parameters::transfer_by_path(R::layout, path, record.bytes, buffer, size, to_buffer != 0);
}

} // namespace tarnwick::device
