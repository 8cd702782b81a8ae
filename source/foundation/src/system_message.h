// The system's message text of a code, whole, for describe operations that then cut it to their buffer.
#pragma once

#include <win/message.h>

#include <cstddef>

namespace foundation_detail {

// Room for every text of the system's message table.
inline constexpr std::size_t system_message_size = 2048;

// The length of the text FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM) gives for code, written into text
// (system_message_size characters) without the CR LF that ends it, as a message, a log line or a box
// shows it; 0 when the system has none.
inline std::size_t system_message(DWORD code, WCHAR* text) noexcept {
    std::size_t length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text, system_message_size, nullptr);
    if (length >= 2 && text[length - 2] == u'\r' && text[length - 1] == u'\n')
        text[length -= 2] = 0;
    return length;
}

} // namespace foundation_detail
