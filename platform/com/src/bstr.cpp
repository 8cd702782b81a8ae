#include <win/combaseapi.h>
#include <win/oleauto.h>

#include <cstdint>
#include <cstring>

namespace {

// Bytes before the text: the 32-bit byte count. The terminator after the text is one OLECHAR, plus one
// zero byte more so that a text of odd size still ends on a whole zero OLECHAR.
constexpr std::size_t prefix_size = sizeof(std::uint32_t);
constexpr std::size_t suffix_size = sizeof(OLECHAR) + 1;
// The largest text accepted: its byte count must fit the prefix as a positive 32-bit number.
constexpr std::size_t max_bytes = 0x7FFFFFFF - prefix_size - suffix_size;

BSTR allocate(const void* data, std::size_t bytes) {
    if (bytes > max_bytes)
        return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(prefix_size + bytes + suffix_size));
    if (!block)
        return nullptr;
    const auto count = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &count, prefix_size);
    BYTE* text = block + prefix_size;
    if (data)
        std::memcpy(text, data, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, suffix_size);
    return reinterpret_cast<BSTR>(text);
}

BYTE* block_of(BSTR text) {
    return reinterpret_cast<BYTE*>(text) - prefix_size;
}

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    std::size_t length = 0;
    while (text[length])
        ++length;
    return allocate(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return allocate(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR data, UINT length) {
    return allocate(data, length);
}

UINT SysStringByteLen(BSTR text) {
    if (!text)
        return 0;
    std::uint32_t count;
    std::memcpy(&count, block_of(text), prefix_size);
    return count;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
    if (text)
        CoTaskMemFree(block_of(text));
}
