// An enumerated device value as the device stores it: one byte, shown through its traits' label table.
//
//     out << enumeration<tarnwick::datatypes::QX410L::alarm_status_traits>{1};   // "Alarmed"
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/labels/option.h>

#include <cstdint>

template <class Traits>
struct enumeration {
    std::uint8_t value;

    // The wide label of the value, or null when its table has no row for it.
    constexpr const WCHAR* label() const noexcept { return labels::label_of_code(Traits::options, value); }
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
