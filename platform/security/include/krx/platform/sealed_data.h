// Secrets at rest: data sealed with a 256-bit key (AES-256-GCM), so that it reads back only with that key
// and any change to it is found. The sealed form is "KRX1", a 12-byte nonce, the cipher text and a 16-byte
// tag.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krx::platform {

using sealing_key = std::array<unsigned char, 32>;

// Fills buffer with size bytes from the system's random source; false when it has none.
bool random_bytes(void* buffer, std::size_t size);

// The sealed form of plain; empty when it cannot be made.
std::vector<unsigned char> seal_data(const sealing_key& key, std::string_view plain);

// The plain text of sealed into plain; false when sealed is not of this form, was changed or was sealed
// with another key.
bool open_sealed_data(const sealing_key& key, const std::vector<unsigned char>& sealed, std::string& plain);

} // namespace krx::platform
