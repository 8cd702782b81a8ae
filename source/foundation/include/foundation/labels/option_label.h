// A 32-bit value of enumeration type E shown through E's label table, as event payloads carry alarm states:
//
//     out << labels::option_label<render::alarm_state>{state};   // "Hard Reset", or "(invalid)"
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/labels/option.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace labels {

template <class E>
struct option_label {
    std::int32_t value;

    // The row whose value is the whole 32-bit value, or null.
    const option* row() const {
        const table rows = options_for<E>::options;
        const int i = find_value(rows, value);
        return i < 0 ? nullptr : &option_at<E>(rows, i);
    }
};

} // namespace labels

namespace io::text {

template <class E>
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, labels::option_label<E> label) {
    if (const labels::option* row = label.row()) {
        const std::u16string_view text(row->wide_label);
        return out.write(text.data(), text.size());
    }
    return out.write(labels::invalid_label, sizeof labels::invalid_label - 1);
}

} // namespace io::text
