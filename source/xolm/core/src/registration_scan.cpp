#include <xolm/core/registration_scan.h>

#include <xolm/core/config_blocks.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>
#include <xolm/unit/record_reader.h>

#include <cstring>
#include <memory>

namespace tarnwick::registration {

void write_scan_request(mcm::datagram& request) {
    mcm::datagram_writer out(request, mcm::multicast_request);
    {
        mcm::record_writer record(out, all_units);
        for (std::uint8_t id : {node::command::read_site_info, node::command::read_ip_config,
                                node::command::read_mac_address, node::command::read_18})
            mcm::block_writer(record, id).close();
    }
    out.finish();
}

void scan_response_event::run() {
    mcm::record_reader reply(m_answer.bytes());
    node::apply_identity_reply(reply);
}

void queue_scan_answer(std::span<const std::uint8_t> answer) {
    mcm::datagram copy(mcm::buffer_pool::process().acquire());
    if (answer.size() > copy.capacity())
        throw mcm::buffer_overflow();
    if (!answer.empty())
        std::memcpy(copy.begin, answer.data(), answer.size());
    copy.end = copy.begin + answer.size();
    queue(std::make_unique<scan_response_event>(std::move(copy)));
}

} // namespace tarnwick::registration
