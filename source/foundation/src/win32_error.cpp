#include <foundation/win32/error.h>

#include "system_message.h"

namespace win32 {

void error::describe(WCHAR* buffer, std::size_t size) const {
    io::text::write_range out(buffer, size);
    WCHAR text[foundation_detail::system_message_size];
    std::size_t length = foundation_detail::system_message(code, text);
    if (length == 0) {
        out.write("unknown error");
        return;
    }
    out.write(text, length);
}

void raise(DWORD code) {
    throw error(code);
}

} // namespace win32
