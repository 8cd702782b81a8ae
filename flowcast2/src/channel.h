// The state both transfer engines share (their base), one per transfer: the unit, the rate, the UDP socket
// with its read event, the cancel event and the block table. Used by one thread at a time.
#pragma once

#include "flow_cast_error.h"
#include "timing.h"

#include <win/winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace flow_cast {

// The unit's command port, where control requests go.
inline constexpr std::uint16_t control_port = 49155;
inline constexpr std::uint32_t block_size = 1024;
// Control requests and replies travel in buffers of this size; data packets are received into the larger.
inline constexpr std::size_t control_buffer_size = 1472;
inline constexpr std::size_t data_buffer_size = 1544;
// The most name bytes a control request carries: what fits its buffer after the 18-byte header.
inline constexpr std::size_t max_remote_name = 1454;

// Packet types on the data port.
inline constexpr std::uint16_t packet_block = 3;
inline constexpr std::uint16_t packet_status_query = 4;
inline constexpr std::uint16_t packet_go_ahead = 15;
inline constexpr std::uint16_t packet_missing_list = 23;

class channel {
public:
    // cancel_event may be null: the channel then makes its own, which nobody signals.
    channel(unsigned unit_address, unsigned rate, const char* remote_name, HANDLE cancel_event,
            timing& clock);
    ~channel();
    channel(const channel&) = delete;
    channel& operator=(const channel&) = delete;

    void open();
    void close();

    void send(const sockaddr_in& endpoint, const void* bytes, std::size_t length, std::int32_t category);
    // The length of one datagram from the unit, or 0 when none came in time (or one came from elsewhere, or
    // from the unit's control port once the data endpoint is set).
    std::size_t receive(void* buffer, std::size_t size, std::int32_t category, DWORD milliseconds);
    void pause(DWORD milliseconds, std::int32_t category);
    void set_blocking();
    // The bound port as the socket API gives it (network order).
    std::uint16_t local_port();
    void init_blocks(std::uint32_t size, std::uint32_t size_of_block, std::uint32_t count);

    // Sends the control request for command with the 32-bit value (a put's file size, a get's rate) until
    // a reply comes, and checks its framing. Returns the reply's payload length; the reply is in reply.
    std::uint32_t control_exchange(std::uint8_t command, std::uint32_t value,
                                   unsigned char (&reply)[control_buffer_size]);
    // The unit's refusal carried by a control reply of the given payload length.
    [[noreturn]] void refuse(const unsigned char (&reply)[control_buffer_size], std::uint32_t payload_length);

    // The unit's data endpoint for this transfer, from a port in network order.
    void set_data_port(std::uint16_t network_port);

protected:
    std::uint32_t m_rate;
    std::uint32_t m_unit_address;
    std::uint32_t m_timeout = 5;
    std::uint8_t m_retries = 3;
    std::int32_t m_idle_polls = 3;
    std::string m_remote_name;
    std::uint32_t m_file_size = 0;
    std::vector<std::uint32_t> m_block_table;
    std::uint32_t m_block_size = block_size;
    std::uint32_t m_block_count = 0;
    std::uint32_t m_done_count = 0;
    sockaddr_in m_data_endpoint{};
    timing& m_clock;

private:
    HANDLE m_cancel_event;
    bool m_own_cancel_event = false;
    SOCKET m_socket = INVALID_SOCKET;
    HANDLE m_socket_event = nullptr;
};

// Big-endian fields of the wire.
inline std::uint16_t read16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t read32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline void write16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void write32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace flow_cast
