// Loopback addresses of this test process's own block (hosts 1 to 254), for its units and its server, so
// that tests running at once never share an address.
#pragma once

#include <krx/testing/loopback.h>

#include <cstdint>
#include <string>

namespace xolm_test {

// Host number host of the block, in host byte order.
inline std::uint32_t own_host(std::uint32_t host) {
    return krx::testing::own_loopback_block().network() + host;
}

// The same as text, "127.B.C.host".
inline std::string own_text(int host) {
    return krx::testing::loopback_address(host);
}

} // namespace xolm_test
