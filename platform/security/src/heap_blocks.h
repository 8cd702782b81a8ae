// What the process heap knows of its live blocks, for the readers of outside blobs.
#pragma once

#include <cstddef>
#include <optional>

namespace krx::platform::security {

// The bytes from p to the end of the live heap block that holds p; none when p is in no heap block.
std::optional<std::size_t> heap_extent(const void* p);

// Whether p is the start of a live heap block.
bool heap_block(const void* p);

} // namespace krx::platform::security
