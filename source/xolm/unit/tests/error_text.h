// The message of an error as UTF-8, for comparing with the texts it must carry.
#pragma once

#include <foundation/error.h>
#include <win/text.h>

#include <string>

namespace xolm_unit_test {

inline std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return krx::platform::to_utf8(std::u16string(buffer));
}

} // namespace xolm_unit_test
