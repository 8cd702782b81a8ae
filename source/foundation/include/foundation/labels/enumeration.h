// An enumerated device value as the device stores it: one byte unless its traits name a wider storage type,
// shown through its traits' label table.
//
//     out << enumeration<tarnwick::datatypes::QX410L::alarm_status_traits>{1};   // "Alarmed"
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/labels/option.h>

#include <cstdint>

namespace labels {

// The stored width of an enumeration: one byte, or the traits' storage_type (a 32-bit integer, or a signed
// byte) where they name one.
template <class Traits>
struct storage_of {
    using type = std::uint8_t;
};
template <class Traits>
requires requires {
    typename Traits::storage_type;
}
struct storage_of<Traits> {
    using type = typename Traits::storage_type;
};

} // namespace labels

template <class Traits>
struct enumeration {
    using storage_type = typename labels::storage_of<Traits>::type;
    storage_type value;

    // The first row of the value, or -1: a one-byte value compares with the rows' low 8 bits, a wider one
    // with the whole row value.
    constexpr int index() const noexcept {
        if constexpr (sizeof(storage_type) == 1)
            return labels::find_code(Traits::options, static_cast<std::uint8_t>(value));
        else
            return labels::find_value(Traits::options, static_cast<std::int32_t>(value));
    }
    // The wide label of the value, or null when its table has no row for it.
    constexpr const WCHAR* label() const noexcept {
        const int i = index();
        return i < 0 ? nullptr : Traits::options[static_cast<std::size_t>(i)].wide_label;
    }
};

namespace labels {

// The traits whose values the change records show: they have a text and an XML writer.
template <class Traits>
concept written_traits = requires {
    Traits::options;
    requires Traits::written;
};

} // namespace labels

namespace io::text {

// The wide label of the first row whose value has the code in its low 8 bits, in one write, or
// "(invalid)" when no row has it. A label that does not fit throws io::overflow and writes none of it.
template <labels::written_traits Traits>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, enumeration<Traits> value) {
    if (const WCHAR* label = value.label()) {
        std::size_t length = 0;
        while (label[length])
            ++length;
        return out.write(label, length);
    }
    return out.write(labels::invalid_label, sizeof labels::invalid_label - 1);
}

} // namespace io::text
