// Rows of the label tables that pair a stored value with the text an operator reads, and the lookups that
// every reader and writer of those tables goes through.
#pragma once

#include <foundation/data/invalid_option.h>

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace labels {

// One row of a label table. A slot whose labels are null is an undefined slot: it has no text and its
// value means nothing, so every lookup passes over it.
struct option {
    const char* label;       // ANSI
    const WCHAR* wide_label; // the same text, UTF-16
    std::int32_t length;     // characters of the label plus its terminating NUL
    std::int32_t value;

    constexpr bool defined() const noexcept { return label != nullptr && wide_label != nullptr; }
};

using table = std::span<const option>;

// What a writer prints for a value that no row of its table holds.
inline constexpr char invalid_label[] = "(invalid)";

// Index of the first defined row whose value equals the whole 32-bit value, or -1.
constexpr int find_value(table rows, std::int32_t value) noexcept {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].defined() && rows[i].value == value)
            return static_cast<int>(i);
    }
    return -1;
}

// Index of the first defined row whose value has the code in its low 8 bits, or -1. Enumerated device
// values are stored in one byte, and this is how every writer of such a byte looks it up.
constexpr int find_code(table rows, std::uint8_t code) noexcept {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].defined() && static_cast<std::uint8_t>(rows[i].value) == code)
            return static_cast<int>(i);
    }
    return -1;
}

// The wide label of the row that holds the code, or null when none does.
constexpr const WCHAR* label_of_code(table rows, std::uint8_t code) noexcept {
    const int i = find_code(rows, code);
    return i < 0 ? nullptr : rows[static_cast<std::size_t>(i)].wide_label;
}

// The row at a position of the table of enumeration type E (its place in a drop-down list). A position
// outside the table, or one that holds an undefined slot, is refused with data::invalid_option<E>.
template <class E>
const option& option_at(table rows, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size() ||
        !rows[static_cast<std::size_t>(index)].defined()) {
        throw data::invalid_option<E>{index};
    }
    return rows[static_cast<std::size_t>(index)];
}

// The label table of an enumeration type; specialised next to each type that has one.
template <class E>
struct options_for;

} // namespace labels

// A row of a label table from one narrow literal: the wide label and the length follow from it, so the two
// labels of a row can never differ. Labels are plain ASCII, which is the same text in the ANSI code page.
#define KRX_OPTION(value, text)                                                                              \
    ::labels::option {                                                                                       \
        text, u"" text, static_cast<std::int32_t>(sizeof(text)), (value)                                     \
    }
