#include <xolm/core/multicast_command_socket.h>

#include <xolm/core/settings.h>

#include <win/ws2tcpip.h>

namespace tarnwick::mcm {

void multicast_command_socket::open() {
    udp_socket::open();
    try {
        set_destination(ipv4_address(settings::tx_multicast_address(),
                                     static_cast<std::uint16_t>(settings::base_port() + port_offset)));
        set_option(IPPROTO_IP, IP_MULTICAST_TTL, time_to_live);
        set_option(IPPROTO_IP, IP_MULTICAST_IF, htonl(settings::local_address()));
        bind(ipv4_address(INADDR_ANY, 0));
        if (const std::uint8_t tos = settings::mcm_tos_value(); tos != 0)
            set_option(IPPROTO_IP, IP_TOS, tos);
    } catch (...) {
        close();
        throw;
    }
}

} // namespace tarnwick::mcm
