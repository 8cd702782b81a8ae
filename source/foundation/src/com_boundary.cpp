#include <foundation/com/boundary.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/debug.h>
#include <win/oleauto.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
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

// "unexpected exception <type>: <what>" on the debug output. Text outside ASCII is shown as '?'.
void trace_unexpected(const std::type_info* type, const char* what) noexcept {
    try {
        std::string line = "unexpected exception " + type_name(type);
        if (what)
            line += std::string(": ") + what;
        std::u16string text;
        text.reserve(line.size() + 1);
        for (unsigned char c : line)
            text.push_back(c < 0x80 && c != '\n' ? char16_t(c) : u'?');
        text.push_back(u'\n');
        OutputDebugStringW(text.c_str());
    } catch (...) {
        // No memory for the line: the HRESULT still tells.
    }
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

} // namespace com
