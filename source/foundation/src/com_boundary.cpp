#include <foundation/com/boundary.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/debug.h>
#include <win/oleauto.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <exception>
#include <memory>
#include <new>
#include <source_location>
#include <stdexcept>
#include <string>
#include <system_error>

namespace com {

namespace {

// What kind of foreign exception it is, in words of ours: the trace never shows a compiler's type name.
const char* kind_of(const std::exception& e) noexcept {
    if (dynamic_cast<const std::out_of_range*>(&e))
        return "index out of range";
    if (dynamic_cast<const std::length_error*>(&e))
        return "length beyond the limit";
    if (dynamic_cast<const std::invalid_argument*>(&e))
        return "invalid argument";
    if (dynamic_cast<const std::system_error*>(&e))
        return "system call failed";
    if (dynamic_cast<const std::logic_error*>(&e))
        return "logic error";
    if (dynamic_cast<const std::runtime_error*>(&e))
        return "run-time error";
    return "standard library error";
}

constexpr const char* unknown_kind = "of an unknown kind";

// The line on the debug output, ended. Text outside ASCII is shown as '?'.
void trace_line(const std::string& line) {
    std::u16string text;
    text.reserve(line.size() + 1);
    for (unsigned char c : line)
        text.push_back(c < 0x80 && c != '\n' ? char16_t(c) : u'?');
    text.push_back(u'\n');
    OutputDebugStringW(text.c_str());
}

// "unexpected exception (<kind>): <what>" on the debug output; "unexpected exception of an unknown kind"
// for one outside the standard library's.
void trace_unexpected(const std::exception* e) noexcept {
    try {
        std::string line = "unexpected exception ";
        if (e) {
            line += std::string("(") + kind_of(*e) + ")";
            line += std::string(": ") + e->what();
        } else {
            line += unknown_kind;
        }
        trace_line(line);
    } catch (...) {
        // No memory for the line: the HRESULT still tells.
    }
}

// The message of an error of the system's own hierarchy, narrowed ('?' outside ASCII).
std::string message_of(const ::error& e) {
    WCHAR buffer[512];
    e.describe(buffer, std::size(buffer));
    std::string text;
    for (const WCHAR* c = buffer; *c; ++c)
        text.push_back(*c < 0x80 ? char(*c) : '?');
    return text;
}

// The source file as the build named it, without the leading "../" of a build tree beside the sources.
const char* file_of(const std::source_location& where) {
    const char* file = where.file_name();
    while (std::strncmp(file, "../", 3) == 0)
        file += 3;
    return file;
}

} // namespace

HRESULT hresult_of_current_exception() noexcept {
    try {
        throw;
    } catch (const ::error& e) {
        try {
            return to_hresult(e);
        } catch (...) {
            SetErrorInfo(0, nullptr);
            return E_OUTOFMEMORY;
        }
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        SetErrorInfo(0, nullptr);
        trace_unexpected(&e);
        return E_UNEXPECTED;
    } catch (...) {
        SetErrorInfo(0, nullptr);
        trace_unexpected(nullptr);
        return E_UNEXPECTED;
    }
}

void trace_ignored_exception(const std::source_location& where) noexcept {
    try {
        std::string line = "ignored exception";
        try {
            throw;
        } catch (const ::error& e) {
            line += ": " + message_of(e);
        } catch (const std::exception& e) {
            line += std::string(" (") + kind_of(e) + "): " + e.what();
        } catch (...) {
            line += std::string(" ") + unknown_kind;
        }
        line += " at " + std::string(file_of(where)) + ":" + std::to_string(where.line());
        trace_line(line);
    } catch (...) {
        // No memory for the line: the error is dropped untold.
    }
}

} // namespace com
