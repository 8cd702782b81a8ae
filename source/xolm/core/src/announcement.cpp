#include <xolm/core/announcement.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/settings.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/datagram_writer.h>

#include <vector>

namespace tarnwick {

namespace {

constexpr std::uint8_t version_command = 35;
constexpr std::uint32_t version_value = 0x03060700;
constexpr std::uint8_t server_address_command = 19;
constexpr std::uint8_t mode_mc = 1;

void write_blocks(mcm::record_writer& record) {
    {
        mcm::block_writer version(record, version_command);
        version.write_u32(version_value);
    }
    mcm::block_writer server(record, server_address_command);
    server.write_u32(settings::local_address());
}

} // namespace

void write_announcement(mcm::datagram& announcement) {
    if (settings::legacy_broadcast_multicommand_mode()) {
        mcm::datagram_writer w(announcement, mcm::multicast_request);
        {
            mcm::record_writer record(w, mcm::every_unit);
            write_blocks(record);
        }
        w.finish();
        return;
    }
    std::vector<std::uint32_t> networks;
    {
        model_guard lock;
        for (const network_entry& n : transponder::configured_networks())
            if (n.mode == mode_mc)
                networks.push_back(n.id);
    }
    mcm::datagram_writer w(announcement, mcm::multicast_by_network);
    {
        mcm::record_writer record(w, networks);
        write_blocks(record);
    }
    w.finish();
}

void announce() {
    mcm::datagram announcement(mcm::buffer_pool::process().acquire());
    write_announcement(announcement);
    mcm::send_repeated(announcement, false);
}

void on_announcement_timer(timer::callback& manager, std::uint32_t id, bool active) {
    if (id != announcement_timer)
        return;
    if (active)
        timer::start(&manager, announcement_timer, false, settings::krx_announcement_period());
    announce();
}

} // namespace tarnwick
