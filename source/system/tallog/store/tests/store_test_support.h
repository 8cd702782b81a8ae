// Helpers shared by the store tests: files read and patched behind the store's back, errors as HRESULTs.
#pragma once

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/text.h>
#include <win/time.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tallog::testing {

inline std::u16string wide(const std::string& path) {
    return krx::platform::to_utf16(path);
}

inline std::vector<BYTE> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void patch_file(const std::string& path, std::size_t offset, const std::vector<BYTE>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The HRESULT a COM method would return for what f throws; S_OK when it throws nothing.
template <class F>
HRESULT hresult_of(F&& f) {
    try {
        f();
        return S_OK;
    } catch (const ::error& e) {
        return com::to_hresult(e);
    }
}

inline SYSTEMTIME make_time(WORD hour, WORD minute, WORD second = 0, WORD day_of_week = 3) {
    return {2026, 12, day_of_week, 16, hour, minute, second, 0};
}

// S-1-5-32-544 as bytes.
inline const std::vector<BYTE> administrators_sid = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};

} // namespace tallog::testing
