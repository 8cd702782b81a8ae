#include <tuneboard/error.h>

#include <foundation/error.h>

#include <cstring>

namespace tuneboard {

namespace {

// Copies text into buffer at pos, cut to the room of length - 1; returns the new end position.
int put(char* buffer, int length, int pos, std::string_view text) noexcept {
    for (char c : text) {
        if (pos >= length - 1)
            break;
        buffer[pos++] = c;
    }
    buffer[pos] = 0;
    return pos;
}

void describe_with_cause(const error* inner, std::string_view message, char* buffer, int length) {
    if (length < 1)
        return;
    buffer[0] = 0;
    int pos = 0;
    if (inner) {
        inner->describe(buffer, length);
        pos = static_cast<int>(std::strlen(buffer));
        if (pos > 0 && buffer[pos - 1] == '.')
            buffer[pos - 1] = '\n';
        else
            pos = put(buffer, length, pos, "\n");
    }
    put(buffer, length, pos, message);
}

} // namespace

std::string error::text() const {
    char buffer[message_size];
    describe(buffer, sizeof buffer);
    return buffer;
}

void generic_error::describe(char* buffer, int length) const {
    describe_with_cause(inner.get(), m_message, buffer, length);
}

void text_error::describe(char* buffer, int length) const {
    describe_with_cause(inner.get(), m_message, buffer, length);
}

void string_length_error::describe(char* buffer, int length) const {
    if (length < 1)
        return;
    char text[message_size];
    std::string s =
        "Text string exceeds maximum field width by " + std::to_string(m_excess) + " character(s).";
    put(text, sizeof text, 0, s);
    put(buffer, length, 0, text);
}

void raise_unrecognized(std::string_view text) {
    if (text.size() > 300)
        text = text.substr(0, 300);
    throw text_error(std::string(text) + ": Unrecognized option.");
}

namespace detail {

void reraise_foundation_error() {
    // The foundation's texts are static; map them back to static narrow ones.
    static constexpr const char* known[] = {"decimal overflow", "decimal expected"};
    try {
        throw;
    } catch (const ::error& e) {
        WCHAR wide[message_size];
        e.describe(wide, message_size);
        std::string narrow;
        for (const WCHAR* p = wide; *p; ++p)
            narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
        for (const char* k : known)
            if (narrow == k)
                throw generic_error(k);
        throw text_error(std::move(narrow));
    }
}

} // namespace detail
} // namespace tuneboard
