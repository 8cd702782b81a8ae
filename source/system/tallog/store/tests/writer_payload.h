// The events the crash tests' writer program appends, so the tests can tell every byte that should be
// there.
#pragma once

#include <win/guid.h>
#include <win/types.h>

#include <vector>

namespace tallog::testing {

inline constexpr GUID writer_kind = krx::guid("5A1E0001-2B3C-4D5E-8011-223344556677");

// Event i: its sequence number in the first four bytes, then a pattern that differs per event.
inline void fill_payload(unsigned long i, std::vector<BYTE>& data) {
    for (std::size_t j = 0; j < data.size(); ++j)
        data[j] = j < 4 ? static_cast<BYTE>(i >> (8 * j)) : static_cast<BYTE>(i * 31 + j * 7);
}

} // namespace tallog::testing
