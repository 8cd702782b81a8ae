// The address arithmetic of the subnet tree: containment, covering, host look-up, the subnet key name
// ("10.1.2.0:255.255.255.0"), the alarm roll-up and the order of loaded lists. Addresses and masks are
// 32-bit values, the first dotted number in the most significant byte.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace subnet {

struct address_pair {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool operator==(const address_pair&) const = default;
};

// The last address of the range (32-bit wrap-around).
constexpr std::uint32_t last_address(address_pair s) noexcept {
    return s.address + ~s.mask;
}

// The host lies in the range of s (also the test of a route).
constexpr bool holds_host(address_pair s, std::uint32_t host) noexcept {
    return (host & s.mask) == s.address;
}

// The first and the last address of t lie in the range of s.
constexpr bool contains(address_pair s, address_pair t) noexcept {
    return holds_host(s, t.address) && holds_host(s, last_address(t));
}

// s covers {a, m}: m is at least as long as s's mask and a lies in s's network.
constexpr bool covers(address_pair s, address_pair p) noexcept {
    return (s.mask & p.mask) == s.mask && (s.mask & s.address) == (s.mask & p.address);
}

// The order of a loaded list: address ascending, then the longer mask first.
constexpr bool load_order(address_pair a, address_pair b) noexcept {
    return a.address != b.address ? a.address < b.address : a.mask > b.mask;
}

// The alarm roll-up: the sum of the positive counts, else -1 when a count is negative, else 0.
constexpr LONG roll_up(LONG total, LONG count) noexcept {
    if (count > 0)
        return total < 0 ? count : total + count;
    if (count < 0 && total == 0)
        return -1;
    return total;
}

LONG roll_up(std::span<const LONG> counts) noexcept;

// "address:mask" in dotted form.
std::u16string key_name(address_pair pair);

// Reads a key name: four decimal bytes joined by ".", ":", four more; what follows the mask is not read.
// Throws the readers' errors (expected "." or ":", an 8-bit decimal, integer overflow).
address_pair parse_key_name(const WCHAR* text);

} // namespace subnet
