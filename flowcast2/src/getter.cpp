#include "getter.h"

#include <cstring>

namespace flow_cast {

namespace {

// The most indices one missing-block list carries.
constexpr std::uint32_t max_listed = 367;

} // namespace

getter::getter(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::output& sink,
               flowcast2::progress* observer, HANDLE cancel_event, timing& clock)
    : channel(unit_address, rate, remote_name, cancel_event, clock), m_sink(sink), m_observer(observer) {}

void getter::run() {
    try {
        transfer();
    } catch (const error&) {
        if (m_observer)
            m_observer->on_finish(false);
        throw;
    }
}

void getter::transfer() {
    unsigned char reply[control_buffer_size] = {};
    const std::uint32_t payload_length = control_exchange(39, m_rate, reply);
    // The length comes first: a refusal in a reply of any other length is a protocol failure.
    if (payload_length != 9)
        throw error{8, 24, static_cast<std::int32_t>(payload_length)};
    if (reply[5] != 0)
        refuse(reply, payload_length);

    m_transfer_id = read16(reply + 6);
    const std::uint32_t size = read32(reply + 10);
    const auto count = static_cast<std::uint32_t>((std::uint64_t{size} + block_size - 1) / block_size);
    init_blocks(size, block_size, count);
    m_sink.resize(size);
    std::uint16_t port;
    std::memcpy(&port, reply + 8, 2);
    set_data_port(port);

    unsigned char go_ahead[4];
    write16(go_ahead, m_transfer_id);
    write16(go_ahead + 2, packet_go_ahead);
    send(m_data_endpoint, go_ahead, sizeof go_ahead, 7);

    if (m_observer)
        m_observer->on_start(size, m_block_count);
    while (m_done_count < m_block_count) {
        step();
        if (m_observer)
            m_observer->on_progress(m_done_count);
    }
    if (m_observer)
        m_observer->on_finish(true);
}

void getter::step() {
    unsigned char packet[data_buffer_size];
    std::size_t length = receive(packet, sizeof packet, 14, m_timeout * 1000);
    if (length > 0) {
        m_idle_polls = 3;
        m_unanswered_prompts = 0;
    } else {
        if (--m_idle_polls != 0)
            return;
        m_idle_polls = 10;
        // A unit that has stopped for good would be prompted for ever: a few unanswered prompts end it.
        if (m_unanswered_prompts == max_unanswered_prompts)
            throw error{14, 21, static_cast<std::int32_t>(m_unanswered_prompts)};
        ++m_unanswered_prompts;
        // Go on as if the unit had asked for the status.
        write16(packet, m_transfer_id);
        write16(packet + 2, packet_status_query);
        length = 4;
    }
    if (length < 4)
        return;
    const std::uint16_t transfer_id = read16(packet);
    if (transfer_id != m_transfer_id)
        throw error{14, 18, transfer_id};
    const std::uint16_t type = read16(packet + 2);
    if (type == packet_block) {
        if (length < 8)
            return;
        const std::uint32_t index = read32(packet + 4);
        const std::uint64_t data_length = length - 8;
        if (index >= m_block_count || std::uint64_t{block_size} * index + data_length > m_file_size)
            return;
        m_sink.write(index * block_size, packet + 8, static_cast<unsigned>(data_length));
        if (m_block_table[index] == 0)
            ++m_done_count;
        ++m_block_table[index];
    } else if (type == packet_status_query) {
        send_missing_list();
    }
}

void getter::send_missing_list() {
    unsigned char list[4 + 4 * max_listed];
    write16(list, m_transfer_id);
    write16(list + 2, packet_missing_list);
    std::uint32_t listed = 0;
    for (std::uint32_t index = 0; index < m_block_count && listed < max_listed; ++index)
        if (m_block_table[index] == 0)
            write32(list + 4 + 4 * listed++, index);
    send(m_data_endpoint, list, 4 + 4 * listed, 12);
}

} // namespace flow_cast
