// The crypto library, started without its exit handler: that handler takes away the library's per-thread
// state key, so a thread that used the library and ends while the process exits would leave its state (an
// error queue) unfreed. Call before the first use in a process.
#pragma once

#include <openssl/crypto.h>

#include <mutex>

namespace krx::platform::detail {

inline void start_crypto_library() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

} // namespace krx::platform::detail
