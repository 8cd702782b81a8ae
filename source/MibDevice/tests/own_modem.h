// The simulated modem of a test: host 2 of the test's own loopback block, and the unit key named after it.
#pragma once

#include <krx/testing/loopback.h>

#include <cstdint>
#include <string>

namespace {

inline std::string modem_text() {
    return krx::testing::loopback_address(2);
}

inline std::uint32_t modem_address() {
    return krx::testing::own_loopback_block().network() + 2;
}

// The unit's registry key, named after its address.
inline std::u16string modem_key() {
    const std::string text = modem_text();
    return u"Software\\Tarnwick\\KRX\\3.0\\QX520L\\Modems\\" + std::u16string(text.begin(), text.end());
}

} // namespace
