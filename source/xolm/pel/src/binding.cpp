#include "binding.h"

namespace pel {

std::string binding_message(const error& cause) {
    WCHAR text[binding_message_size];
    cause.describe(text, binding_message_size);
    std::string message = krx::platform::to_utf8(text);
    if (message.size() >= binding_message_size) {
        std::size_t end = binding_message_size - 1;
        // Not in the middle of a character: continuation bytes are 10xxxxxx.
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message.resize(end);
    }
    return message;
}

} // namespace pel
