// The renderers of the subnet service's seven event kinds. They keep no state and may run on any thread.
//
// A payload that ends inside a field answers io::underflow, a counted text of 260 or more characters or a
// text that does not fit the buffer io::overflow, each as an HRESULT with the error's text. Nothing is
// read past the payload and nothing is written past the buffer's length.
#pragma once

#include <panekit/plugin.h>

#include <cstddef>

namespace subnet_console {

inline constexpr std::size_t event_count = 7;

// The event table's rows in table order: extension created, extension destroyed, subnet created, subnets
// saved, subnet properties changed, in-band management switched, manager properties changed. Each row:
// kind, XML renderer, no text renderer (the host renders plain text through the coloured one), the
// coloured-text renderer, the label.
extern const panekit::event_row events[event_count];

} // namespace subnet_console
