#include "subnet_text.h"

#include <bit>

namespace subnet_console {

namespace {

void append_number(std::u16string& out, unsigned value) {
    const std::string digits = std::to_string(value);
    out.append(digits.begin(), digits.end());
}

} // namespace

std::u16string dotted_text(std::uint32_t value) {
    std::u16string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_number(out, (value >> shift) & 0xFF);
        if (shift)
            out += u'.';
    }
    return out;
}

std::u16string subnet_text(std::uint32_t address, std::uint32_t mask) {
    std::u16string out = dotted_text(address);
    out += u'/';
    append_number(out, mask == 0 ? 0u : 32u - static_cast<unsigned>(std::countr_zero(mask)));
    return out;
}

} // namespace subnet_console
