// Picking a row of an option table (the label tables of enumerations, the unit tables of quantities) by
// the text at the reading position. Rule: the label that leaves the fewest of its characters unmatched
// wins, so "K" selects "KHz" and "5m" prefers "ms" to "min". (The moniker parsers pick by the longest
// matched prefix instead; that rule is theirs.)
//
// A row is any struct with the members
//     const char* label;        the label, ANSI
//     const WCHAR* wide_label;  the same label, UTF-16
// and whatever else its table needs. A row whose labels are null is an undefined slot and is skipped.
#pragma once

#include <foundation/io/text/stream.h>
#include <foundation/text/match_prefix_nocase.h>

#include <cstddef>
#include <cstring>

namespace io::text {

template <class Row>
struct option_match {
    const Row* row = nullptr; // null when no label matched even one character
    std::size_t count = 0;    // characters matched, for the caller to consume

    explicit operator bool() const noexcept { return row != nullptr; }
};

// Compares each label with the input (letters A-Z without case, up to the label's length, the input's 0
// or end); every row with at least one matched character is a candidate. The candidate with the smallest
// (label length - count) wins, the first one on a tie. Consumes nothing.
template <class Row>
option_match<Row> read_option(const input& in, const Row* first, const Row* last) noexcept {
    option_match<Row> best;
    std::size_t best_unmatched = 0;
    for (const Row* row = first; row != last; ++row) {
        if (!row->label || !row->wide_label)
            continue;
        std::size_t length = std::strlen(row->label);
        std::size_t count = ::text::match_prefix_nocase(in, row->wide_label, length);
        if (count == 0)
            continue;
        std::size_t unmatched = length - count;
        if (!best.row || unmatched < best_unmatched) {
            best.row = row;
            best.count = count;
            best_unmatched = unmatched;
        }
    }
    return best;
}

template <class Row, std::size_t N>
option_match<Row> read_option(const input& in, const Row (&table)[N]) noexcept {
    return read_option(in, table, table + N);
}

} // namespace io::text
