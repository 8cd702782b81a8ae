// The device type codes of the legacy modems' modulators and demodulators, as the equipment server reports
// them: 200 QX410I modulator, 201 QX410I demodulator, 202 QX410L modulator, 203 QX410L demodulator, 205
// QX404I demodulator, 207 QX404L demodulator. 204 and 206 belong to no device.
#pragma once

#include <cstdint>

namespace pelc::device_types {

inline constexpr std::uint32_t qx410i_modulator = 200;
inline constexpr std::uint32_t qx410i_demodulator = 201;
inline constexpr std::uint32_t qx410l_modulator = 202;
inline constexpr std::uint32_t qx410l_demodulator = 203;
inline constexpr std::uint32_t qx404i_demodulator = 205;
inline constexpr std::uint32_t qx404l_demodulator = 207;

constexpr bool is_qx410i(std::uint32_t type) noexcept {
    return type == qx410i_modulator || type == qx410i_demodulator;
}
constexpr bool is_qx410l(std::uint32_t type) noexcept {
    return type == qx410l_modulator || type == qx410l_demodulator;
}
constexpr bool is_qx410(std::uint32_t type) noexcept {
    return is_qx410i(type) || is_qx410l(type);
}
constexpr bool is_qx404(std::uint32_t type) noexcept {
    return type == qx404i_demodulator || type == qx404l_demodulator;
}
// Any of the six.
constexpr bool is_modem(std::uint32_t type) noexcept {
    return is_qx410(type) || is_qx404(type);
}
constexpr bool is_demodulator(std::uint32_t type) noexcept {
    return type == qx410i_demodulator || type == qx410l_demodulator || is_qx404(type);
}
constexpr bool is_modulator(std::uint32_t type) noexcept {
    return is_modem(type) && !is_demodulator(type);
}

} // namespace pelc::device_types
