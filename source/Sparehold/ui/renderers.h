// The renderers of the device redundancy service's two restoration records. They keep no state and may run
// on any thread.
//
// A payload that ends inside a field answers io::underflow, a message of 1,024 code units or more and a
// piece that does not fit the buffer io::overflow, each as an HRESULT with the error's text; the buffer
// keeps the pieces written before. Nothing is read past the payload or written past the buffer's length.
#pragma once

#include <panekit/plugin.h>

#include <cstddef>

namespace sparehold_console {

inline constexpr std::size_t event_count = 2;

// The event table's rows in table order: "Redundant Device Restored" (green), "Device Restoration Failed"
// (orange). Each row: kind, XML renderer, no text renderer (the host renders plain text through the
// coloured one), the coloured-text renderer, the label.
extern const panekit::event_row events[event_count];

} // namespace sparehold_console
