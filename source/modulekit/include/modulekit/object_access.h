// Access checks of the calling client against an object's security descriptor.
//
//     if (!krx::caller_has_access(descriptor, mapping, right))
//         com::raise(E_ACCESSDENIED, nullptr);
#pragma once

#include <win/security.h>

namespace krx {

// The caller's token: the COM client's when a remote call is served on this thread, else the process's own
// user. Closed when the holder goes. win32::error when it cannot be had.
class caller_token {
public:
    caller_token();
    ~caller_token();
    caller_token(const caller_token&) = delete;
    caller_token& operator=(const caller_token&) = delete;
    HANDLE get() const { return m_token; }

private:
    HANDLE m_token = nullptr;
};

// Whether the caller's token is granted desired by descriptor under mapping. Without a descriptor, or for
// 0, everything passes and no token is opened. win32::error when the token cannot be had or the check
// fails to run.
bool caller_has_access(PSECURITY_DESCRIPTOR descriptor, const GENERIC_MAPPING& mapping, ACCESS_MASK desired);

} // namespace krx
