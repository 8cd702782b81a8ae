#include <xolm/core/error.h>

namespace tarnwick {

namespace {

struct code_text {
    std::int32_t code;
    const char* text;
};

constexpr code_text code_texts[] = {
#define KRX_HR(name, value, text) {name, text},
#include <xolm/core/error_codes.inc>
#undef KRX_HR
};

constexpr const char unknown_code_text[] = "unknown tarnwick::error::code";

} // namespace

const char* _error::text_of(std::int32_t code) noexcept {
    for (const code_text& row : code_texts)
        if (row.code == code)
            return row.text;
    return unknown_code_text;
}

} // namespace tarnwick
