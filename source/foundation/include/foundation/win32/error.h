// A failed Win32 (or Winsock) call, by its code. Wrappers of Win32 calls throw win32::error(GetLastError())
// when the call fails.
#pragma once

#include <foundation/error.h>

namespace win32 {

struct error final : ::error {
    explicit error(DWORD win32_code) : code(win32_code) {}

    // The system's message for the code without its line break, "unknown error" when it has none; cut to
    // the buffer like every other message.
    void describe(WCHAR* buffer, std::size_t size) const override;
    std::unique_ptr<::error> clone() const override { return clone_of(*this); }

    DWORD code;
};

[[noreturn]] void raise(DWORD code);

} // namespace win32
