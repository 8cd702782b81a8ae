// Helpers of the text form tests: what a reader makes of a text, as the writer's form of the value read or
// the message of the error thrown.
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

#include <win/text.h>

#include <string>

namespace xolm_test {

template <class T>
std::string written(const T& value) {
    WCHAR buffer[260];
    io::text::output_stream<WCHAR> out(buffer);
    out << value;
    return krx::platform::to_utf8(out.text());
}

inline std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return krx::platform::to_utf8(buffer);
}

// The value read, written back, or the error's message.
template <class T>
std::string read_back(const std::string& text) {
    const std::u16string wide = krx::platform::to_utf16(text);
    io::text::input in(wide.data(), wide.data() + wide.size());
    try {
        return written(io::text::read<T>(in));
    } catch (const error& e) {
        return message_of(e);
    }
}

} // namespace xolm_test
