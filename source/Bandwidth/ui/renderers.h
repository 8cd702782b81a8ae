// The renderers of the bandwidth database events, for the current kind and the deprecated one: each decodes
// the payload with the foundation's bounded reader and writes one line of coloured text or an XML fragment.
// They keep no state and may run on any thread.
//
//     COLORREF colour;
//     HRESULT hr = bandwidth_console::events[0].colored_text(&kind, size, payload, buffer, 260, &colour);
//
// A payload that ends inside a field answers io::underflow, a text that does not fit the buffer io::overflow,
// both as DISP_E_EXCEPTION with the error's text; the colour is then left alone. Nothing is read past the
// payload and nothing is written past the buffer's length.
#pragma once

#include <panekit/plugin.h>

#include <win/types.h>

#include <cstddef>

namespace bandwidth_console {

inline constexpr std::size_t event_count = 2;

// The event table's rows, the current kind first: kind, XML renderer, no text renderer (the host renders
// plain text through the coloured one), the coloured-text renderer, the label.
extern const panekit::event_row events[event_count];

// The colour of every line (0x00BBGGRR).
inline constexpr COLORREF light_cyan = 0xFFFF80;

} // namespace bandwidth_console
