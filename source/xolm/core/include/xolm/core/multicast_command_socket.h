// The socket through which the server sends '@' and 'L' datagrams to every unit: TxMulticastAddress at
// BasePort + 2, time-to-live 200, sent from LocalAddress's interface, type of service McmTosValue when that
// is not 0; bound to any address and an ephemeral port, to which the units send their 'A' replies.
//
//     tarnwick::mcm::multicast_command_socket s;
//     s.open();
//     s.send_to(d.bytes());
#pragma once

#include <xolm/unit/udp_socket.h>

namespace tarnwick::mcm {

class multicast_command_socket : public udp_socket {
public:
    static constexpr std::uint32_t time_to_live = 200;
    static constexpr std::uint16_t port_offset = 2;

    // Opens it with the settings of now; on a failure the socket is closed and win32::error thrown.
    void open();
};

} // namespace tarnwick::mcm
