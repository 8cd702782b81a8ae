// An enumerated device value as the device stores it: one byte, shown through its traits' label table.
#pragma once

#include <foundation/labels/option.h>

#include <cstdint>

template <class Traits>
struct enumeration {
    std::uint8_t value;

    // The wide label of the value, or null when its table has no row for it.
    constexpr const WCHAR* label() const noexcept { return labels::label_of_code(Traits::options, value); }
};
