#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>

#include <algorithm>

namespace tarnwick::node {

namespace {

struct home_state_received : sink_event<home_state_received, event_sink> {
    home_state_received(const node_sinks& sinks, std::span<const std::uint8_t, home_state_size> received)
        : sink_event(sinks) {
        std::copy(received.begin(), received.end(), home_state.begin());
    }
    void deliver(event_sink& sink) { sink.home_state_received(home_state.data()); }
    std::array<std::uint8_t, home_state_size> home_state{};
};

std::uint32_t big_endian_32(const std::uint8_t* at) noexcept {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bool read_configuration(node_key key, bool hold) {
    manager* installed = current_manager();
    return installed && installed->read_configuration(key, true, true, hold);
}

} // namespace

bool object::apply_identity(const identity& unit) {
    model_guard lock;
    set_subnet_mask(unit.subnet_mask);
    set_network(unit.network_id);
    assign_flow_id();
    if (unit.home_state && !m_sinks.sinks().empty()) {
        if (!read_configuration(key(), true))
            return false;
        fire<home_state_received>(m_sinks, *unit.home_state);
        return true;
    }
    return read_configuration(key(), false);
}

bool object::apply_announcement(std::span<const std::uint8_t> announcement) {
    if (announcement.size() < 10)
        return false;
    model_guard lock;
    set_subnet_mask(big_endian_32(announcement.data() + 4));
    set_network(announcement[9]);
    assign_flow_id();
    return read_configuration(key(), false);
}

} // namespace tarnwick::node
