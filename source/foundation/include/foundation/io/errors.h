// Errors of reading and writing: buffers too small or too short, and text that does not fit the type that
// is read. Their messages keep the system's historical wording.
#pragma once

#include <foundation/error.h>
#include <foundation/io/type_name.h>

#include <cstddef>
#include <cstdint>

namespace io {

struct end_of_file : error_impl<end_of_file> {
    void write_message(text::write_range& out) const noexcept {
        out.write("The end of file was reached durring an IO operation.");
    }
};

// A write or a positioned access would pass the end of a buffer.
struct overflow : error_impl<overflow> {
    overflow(std::uint32_t requested_count, std::uint32_t available_count)
        : requested(requested_count), available(available_count) {}

    void write_message(text::write_range& out) const noexcept {
        out.write("An overflow occured, ");
        out.write(requested);
        out.write(" was requested when only ");
        out.write(available);
        out.write(" was available.");
    }

    std::uint32_t requested;
    std::uint32_t available;
};

// A read wants more than remains.
struct underflow : error_impl<underflow> {
    underflow(std::uint32_t requested_count, std::uint32_t available_count)
        : requested(requested_count), available(available_count) {}

    void write_message(text::write_range& out) const noexcept {
        out.write("An underflow occured, ");
        out.write(requested);
        out.write(" was requested when only ");
        out.write(available);
        out.write(" was available.");
    }

    std::uint32_t requested;
    std::uint32_t available;
};

// A required literal is missing: one character (expected_value<char>) or a separator text
// (expected_value<const char[N]>, N counting the terminator).
template <class T>
struct expected_value;

template <>
struct expected_value<char> : error_impl<expected_value<char>> {
    explicit expected_value(char required) : value(required) {}

    void write_message(text::write_range& out) const noexcept {
        out.write("Expected a ");
        out.write(type_name<char>::value);
        out.write(" with a value of '");
        out.write(value);
        out.write("'.");
    }

    char value;
};

template <std::size_t N>
struct expected_value<const char[N]> : error_impl<expected_value<const char[N]>> {
    void write_message(text::write_range& out) const noexcept { out.write("Expected an array."); }
};

// An unexpected character was met.
template <class T>
struct unexpected_value;

template <>
struct unexpected_value<char> : error_impl<unexpected_value<char>> {
    explicit unexpected_value(char met) : value(met) {}

    void write_message(text::write_range& out) const noexcept {
        out.write("Encountered a ");
        out.write(type_name<char>::value);
        out.write(" with an enexpected value of '");
        out.write(value);
        out.write("'.");
    }

    char value;
};

// Nothing of type T could be read at the reading position.
template <class T>
struct expected_type : error_impl<expected_type<T>> {
    void write_message(text::write_range& out) const noexcept {
        out.write("Expected a ");
        out.write(type_name<T>::value);
        out.write(".");
    }
};

} // namespace io
