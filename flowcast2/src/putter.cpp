/*
 * Runs a put as a loop that alternates between sending and asking. While the block table holds a
 * 0, a step sends the lowest such block; otherwise it asks the unit what is missing. The loop ends
 * on the unit's answer, not on the number of blocks sent. The control exchange has to come first,
 * as it yields the transfer id, the data port and the moment the pacing starts from.
 */
#include "putter.h"

#include <algorithm>
#include <cstring>

namespace flow_cast {

putter::putter(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::input& source,
               flowcast2::progress* observer, HANDLE cancel_event, timing& clock)
    : channel(unit_address, rate, remote_name, cancel_event, clock), m_source(source), m_observer(observer) {}

void putter::run() {
    try {
        // Only flow_cast::error is reported as on_finish(false); an exception of the caller's
        // source or observer passes by without it.
        transfer();
    } catch (const error&) {
        if (m_observer)
            m_observer->on_finish(false);
        throw;
    }
}

void putter::transfer() {
    const std::uint32_t size = m_source.size();
    // Rounds up, in 64 bits so that a size near 4 GiB does not wrap: 3000 bytes make 3 blocks of
    // 1024, and 0 bytes make none.
    const auto count = static_cast<std::uint32_t>((std::uint64_t{size} + block_size - 1) / block_size);
    init_blocks(size, block_size, count);

    unsigned char reply[control_buffer_size] = {};
    const std::uint32_t payload_length = control_exchange(38, size, reply);
    if (reply[5] != 0 && payload_length >= 5)
        refuse(reply, payload_length);
    // Also catches a non-zero reply[5] whose payload is too short to be read as a refusal.
    if (payload_length != 5)
        throw error{8, 24, static_cast<std::int32_t>(payload_length)};

    m_transfer_id = read16(reply + 6);
    std::uint16_t port;
    // Copied without read16, so the port keeps the byte order it had in the reply.
    std::memcpy(&port, reply + 8, 2);
    set_data_port(port);
    m_frequency = m_clock.frequency();
    m_next_send = m_clock.counter();
    set_blocking();

    if (m_observer)
        m_observer->on_start(size, m_block_count);
    while (m_done_count < m_block_count) {
        const std::uint32_t sent = step();
        if (m_observer)
            m_observer->on_progress(sent);
    }
    if (m_observer)
        m_observer->on_finish(true);
}

std::uint32_t putter::step() {
    // Taken before the step, so progress trails by one: three blocks sent without loss report 0,
    // 1, 2 and, after the status exchange, 3.
    const std::uint32_t sent = m_sent;
    while (m_lowest_unsent < m_block_count && m_block_table[m_lowest_unsent] != 0)
        ++m_lowest_unsent;
    if (m_lowest_unsent < m_block_count)
        send_block(m_lowest_unsent);
    else
        status_exchange();
    return sent;
}

// Each block moves the schedule on by its length in bits plus 384, at m_rate kbit/s: 1024 bytes at
// 512 take 8576 / 512 = 16.75 ms.
void putter::send_block(std::uint32_t index) {
    const std::uint32_t length =
        index + 1 < m_block_count ? block_size : m_file_size - block_size * (m_block_count - 1);
    unsigned char packet[8 + block_size];
    write16(packet, m_transfer_id);
    write16(packet + 2, packet_block);
    write32(packet + 4, index);
    m_source.read(index * block_size, packet + 8, length);
    send(m_data_endpoint, packet, 8 + length, 13);
    if (m_block_table[index] == 0)
        ++m_sent;
    m_block_table[index] = 1;

    // The schedule is cumulative from the control reply: a sender that fell behind catches up unpaused.
    m_next_send += (std::uint64_t{length} * 8 + 384) * m_frequency / 1000 / m_rate;
    const std::uint64_t now = m_clock.counter();
    if (m_next_send > now) {
        // Less than a millisecond rounds down to no pause, but it stays in m_next_send and counts
        // towards a later one.
        const std::uint64_t remaining = (m_next_send - now) * 1000 / m_frequency;
        if (remaining > 0)
            pause(static_cast<DWORD>(std::min<std::uint64_t>(remaining, 0xFFFFFFFEu)), 13);
    }
}

void putter::status_exchange() {
    unsigned char query[4];
    write16(query, m_transfer_id);
    write16(query + 2, packet_status_query);
    unsigned char reply[data_buffer_size];
    std::size_t length = 0;
    for (unsigned attempt = 0; attempt < m_retries && length == 0; ++attempt) {
        send(m_data_endpoint, query, sizeof query, 11);
        length = receive(reply, sizeof reply, 12, m_timeout * 1000);
    }
    if (length == 0)
        throw error{12, 21, m_retries};
    // The reply's transfer id is not checked.
    const std::uint16_t type = length >= 4 ? read16(reply + 2) : 0;
    if (type != packet_missing_list)
        throw error{10, 19, type};
    // The type check has ruled out fewer than 4 bytes, so this cannot go below 0: a 12-byte reply
    // lists 2 blocks, a bare 4-byte one none.
    const std::uint32_t listed = static_cast<std::uint32_t>(length / 4 - 1);
    if (listed > m_block_count)
        throw error{12, 22, static_cast<std::int32_t>(listed)};
    m_done_count = m_block_count - listed;
    for (std::uint32_t k = 0; k < listed; ++k) {
        const std::uint32_t index = read32(reply + 4 + 4 * k);
        if (index >= m_block_count)
            throw error{12, 23, static_cast<std::int32_t>(listed)};
        // An index listed twice lowers m_sent only once, because its entry is already 0 the second
        // time.
        if (m_block_table[index] != 0)
            --m_sent;
        m_block_table[index] = 0;
        m_lowest_unsent = std::min(m_lowest_unsent, index);
    }
    set_blocking();
}

} // namespace flow_cast
