// The engines' own failures. They never leave the library: the entry points translate them into
// flowcast2::error.
#pragma once

#include <cstdint>
#include <string>

namespace flow_cast {

// A protocol failure: the step it happened in, the reason, and a system error code or the offending value.
struct error {
    std::int32_t category;
    std::int32_t code;
    std::int32_t value;
};

// The unit refused the transfer with its own code and text. Not a kind of flow_cast::error.
struct mcm_error {
    std::uint8_t code;
    std::string text;
};

} // namespace flow_cast
