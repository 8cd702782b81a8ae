// The renderers of the in-band service's five event kinds (the switch event and its deprecated form, the
// manager's and a subnet's saved settings in the current and the fixed form), and the writers they share
// with the subnet's columns. They keep no state and may run on any thread.
//
//     COLORREF colour;
//     HRESULT hr = onchannel_console::events[1].colored_text(&kind, size, payload, buffer, 260, &colour);
//
// A payload that ends inside a field answers io::underflow, a counted text of 260 or more characters or a
// text that does not fit the buffer io::overflow, an unparsable moniker text the parser's error, each as
// an HRESULT with the error's text; the colour is then left alone. Nothing is read past the payload and
// nothing is written past the buffer's length.
#pragma once

#include <panekit/plugin.h>

#include <foundation/io/text/output_stream.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>

namespace onchannel_console {

inline constexpr std::size_t event_count = 5;

// The event table's rows: deprecated switch, switch, manager policy saved, subnet saved, subnet saved in
// the fixed form. Each row: kind, XML renderer, no text renderer (the host renders plain text through the
// coloured one), the coloured-text renderer, the label.
extern const panekit::event_row events[event_count];

// Row colours (0x00BBGGRR).
inline constexpr COLORREF green = 0xFF00;
inline constexpr COLORREF red = 0xFF;
inline constexpr COLORREF light_cyan = 0xFFFF80;

// The labels of a switch type and a switch status; "(invalid)" for a value without one.
const WCHAR* switch_type_label(std::int32_t type) noexcept;
const WCHAR* switch_status_label(std::int32_t status) noexcept;

// "a.b.c.d/n", n the mask's prefix length counted from its trailing zero bits; written whole or not at all.
void write_subnet(io::text::output_stream<WCHAR>& out, std::uint32_t address, std::uint32_t mask);

} // namespace onchannel_console
