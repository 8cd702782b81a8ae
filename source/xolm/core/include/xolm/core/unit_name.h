// The name of a unit as its registry key keeps it (the REG_SZ value "Name"), with an optional number.
#pragma once

#include <modulekit/registry_key.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

struct unit_name {
    // The "Name" value into name; the registry key's errors.
    void read(const krx::registry::_key& key);
    // "Name" as REG_SZ of (characters + 1) x 2 bytes; a failure is the key's error with operation 3.
    void write(krx::registry::_key& key) const;
    // The number, or -1 when none is set.
    std::int64_t value() const noexcept { return number ? static_cast<std::int64_t>(*number) : -1; }

    std::u16string name;
    std::optional<std::uint32_t> number;
};

} // namespace tarnwick
