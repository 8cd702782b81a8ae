// The renderers of the out-of-band service's switch events: the switch result of the internal and the
// switch-request kinds, and the deprecated switch record with its channels. They keep no state, make no
// window and may run on any thread of any program (the event-log forwarder loads them in a daemon).
//
//     COLORREF colour;
//     HRESULT hr = offchannel_console::events[1].colored_text(&kind, size, payload, buffer, 260, &colour);
//
// A payload that ends inside a field answers io::underflow, a counted text of 260 or more characters
// io::overflow(count, 261), a buffer too small for the text io::overflow, each as an HRESULT with the
// error's text; what was written before stays, terminated. Nothing is read past the payload.
#pragma once

#include <panekit/plugin.h>

#include <win/types.h>

#include <cstddef>

namespace offchannel_console {

inline constexpr std::size_t event_count = 3;

// The event table's rows: "OoB Switch (Deprecated)", "OoB Internal Switch", "OoB PELP Switch". Each row:
// kind, XML renderer, no plain-text renderer, the coloured-text renderer, the label.
extern const panekit::event_row events[event_count];

// Text colours (0x00BBGGRR).
inline constexpr COLORREF green = 0x00FF00;
inline constexpr COLORREF red = 0x0000FF;

} // namespace offchannel_console
