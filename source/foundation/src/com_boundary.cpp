#include <foundation/com/boundary.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/debug.h>
#include <win/oleauto.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <exception>
#include <memory>
#include <new>
#include <source_location>
#include <string>
#include <typeinfo>

namespace com {

namespace {

std::string type_name(const std::type_info* type) {
    if (!type)
        return "unknown exception";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : type->name();
}

// The line on the debug output, ended. Text outside ASCII is shown as '?'.
void trace_line(const std::string& line) {
    std::u16string text;
    text.reserve(line.size() + 1);
    for (unsigned char c : line)
        text.push_back(c < 0x80 && c != '\n' ? char16_t(c) : u'?');
    text.push_back(u'\n');
    OutputDebugStringW(text.c_str());
}

// "unexpected exception <type>: <what>" on the debug output.
void trace_unexpected(const std::type_info* type, const char* what) noexcept {
    try {
        std::string line = "unexpected exception " + type_name(type);
        if (what)
            line += std::string(": ") + what;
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
        trace_unexpected(&typeid(e), e.what());
        return E_UNEXPECTED;
    } catch (...) {
        SetErrorInfo(0, nullptr);
        trace_unexpected(abi::__cxa_current_exception_type(), nullptr);
        return E_UNEXPECTED;
    }
}

void trace_ignored_exception(const std::source_location& where) noexcept {
    try {
        std::string line = "ignored exception ";
        try {
            throw;
        } catch (const ::error& e) {
            line += type_name(&typeid(e)) + ": " + message_of(e);
        } catch (const std::exception& e) {
            line += type_name(&typeid(e)) + ": " + e.what();
        } catch (...) {
            line += type_name(abi::__cxa_current_exception_type());
        }
        line += " at " + std::string(file_of(where)) + ":" + std::to_string(where.line());
        trace_line(line);
    } catch (...) {
        // No memory for the line: the error is dropped untold.
    }
}

} // namespace com
