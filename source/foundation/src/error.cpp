#include <foundation/error.h>

void generic_error_t<WCHAR>::describe(WCHAR* buffer, std::size_t size) const {
    if (size == 0)
        return;
    buffer[0] = 0;
    if (inner) {
        inner->describe(buffer, size);
        std::size_t n = 0;
        while (n < size - 1 && buffer[n])
            ++n;
        buffer[n] = 0;
        // The line feed and the message follow only when there is room for at least the line feed.
        if (size - n < 2)
            return;
        buffer[n] = u'\n';
        buffer += n + 1;
        size -= n + 1;
        buffer[0] = 0;
    }
    io::text::write_range out(buffer, size);
    std::size_t length = 0;
    while (message && message[length])
        ++length;
    out.write(message, length);
}
