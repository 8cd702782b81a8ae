// A subnet's address as the console shows it.
#pragma once

#include <cstdint>
#include <string>

namespace subnet_console {

// "a.b.c.d", the first octet in the most significant byte.
std::u16string dotted_text(std::uint32_t value);
// "a.b.c.d/n", n counted from the mask's lowest set bit (a non-contiguous mask counts as its lowest bit
// says); a mask of 0 is /0.
std::u16string subnet_text(std::uint32_t address, std::uint32_t mask);

} // namespace subnet_console
