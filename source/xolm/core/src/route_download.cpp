// The node's route and QoS rule lists, and the commands that bring an online unit's lists in line.
#include <xolm/core/node.h>

#include "long_work_item.h"

#include <xolm/core/command_socket.h>
#include <xolm/core/config_blocks.h>
#include <xolm/core/event.h>
#include <xolm/core/ignore_errors.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace tarnwick::node {

namespace {

// The largest command a unit takes.
constexpr std::size_t command_size = 1450;

// A command on its way to a unit: exchanged on a pool thread without a lock; the reply and every error
// are dropped. Counted as a live event until it is done.
class command_item final : public event {
public:
    command_item(mcm::datagram command, std::uint32_t address) noexcept
        : m_command(std::move(command)), m_address(address) {}

    void run() override {
        mcm::command_socket socket;
        socket.open(m_address);
        socket.exchange(m_command);
    }

private:
    mcm::datagram m_command;
    std::uint32_t m_address;
};

// A 'C' command being built in a pooled buffer.
class unit_command {
public:
    unit_command() : m_datagram(mcm::buffer_pool::process().acquire()), m_out(limited(m_datagram), 'C') {}

    mcm::datagram_writer& out() noexcept { return m_out; }

    // Ends the command and queues it to the unit at the address.
    void send(std::uint32_t address) {
        m_out.finish();
        queue_long_work_item(std::make_unique<command_item>(m_datagram, address));
    }

private:
    static mcm::datagram& limited(mcm::datagram& d) noexcept {
        d.limit = d.begin + std::min(d.capacity(), command_size);
        return d;
    }

    mcm::datagram m_datagram;
    mcm::datagram_writer m_out;
};

template <class Item, class Match>
const Item* find_match(const std::vector<Item>& items, const Item& wanted) noexcept {
    const auto found = std::find_if(items.begin(), items.end(), Match{wanted});
    return found == items.end() ? nullptr : &*found;
}

void write_routes(mcm::datagram_writer& out, list_operation operation, std::span<const route> routes) {
    route_block block(out, operation);
    for (const route& r : routes)
        block.add(r);
}

void write_route_options(mcm::datagram_writer& out, std::span<const route> routes) {
    route_option_block block(out);
    for (const route& r : routes)
        block.add(r);
}

void write_rules(mcm::datagram_writer& out, list_operation operation, std::span<const qos_rule> rules) {
    qos_block block(out, operation);
    for (const qos_rule& r : rules)
        block.add(r);
}

// The rules that flipped: those now disabled, then those now enabled; nothing when none flipped.
void write_qos_follow_up(mcm::datagram_writer& out, const std::vector<qos_rule*>& flipped) {
    if (flipped.empty())
        return;
    for (const list_operation operation : {list_operation::remove, list_operation::add}) {
        qos_block block(out, operation);
        for (const qos_rule* r : flipped)
            if (r->Enabled == (operation == list_operation::add))
                block.add(*r);
    }
}

} // namespace

std::vector<qos_rule*> object::follow_routes() {
    std::vector<qos_rule*> flipped;
    if (m_qos_management)
        match_qos_rules_to_routes(flipped, m_routes, m_qos_rules);
    return flipped;
}

void object::set_routes(std::vector<route> routes) {
    const std::vector<route> before = std::exchange(m_routes, std::move(routes));
    // The rules follow the new routes.
    const std::vector<qos_rule*> flipped = follow_routes();
    if (m_online) {
        ignore_errors([&] {
            std::vector<route> removed;
            for (const route& r : before) {
                const route* now = find_match<route, route_key_match>(m_routes, r);
                if (r.Enabled && (!now || !now->Enabled))
                    removed.push_back(r);
            }
            std::vector<route> added;
            for (const route& r : m_routes) {
                const route* was = find_match<route, route_key_match>(before, r);
                if (r.Enabled && (!was || *was != r))
                    added.push_back(r);
            }
            unit_command command;
            write_routes(command.out(), list_operation::remove, removed);
            write_routes(command.out(), list_operation::add, added);
            write_route_options(command.out(), added);
            write_qos_follow_up(command.out(), flipped);
            command.send(address());
        });
    }
    schedule_save();
}

void object::add_routes(std::span<const route> routes, bool send) {
    std::vector<route> written;
    for (const route& given : routes) {
        const auto stored = std::find_if(m_routes.begin(), m_routes.end(), route_key_match{given});
        if (stored != m_routes.end()) {
            stored->Enabled = true;
            written.push_back(*stored);
        } else if (given.Enabled) {
            m_routes.push_back(given);
            written.push_back(given);
        }
    }
    const std::vector<qos_rule*> flipped = follow_routes();
    // The change is saved whether or not the command can be built.
    schedule_save();
    if (m_online && send) {
        unit_command command;
        write_routes(command.out(), list_operation::add, written);
        write_route_options(command.out(), written);
        write_qos_follow_up(command.out(), flipped);
        command.send(address());
    }
}

void object::remove_routes(std::span<const route> routes, bool send) {
    std::vector<route> written;
    for (const route& given : routes) {
        const auto stored = std::find_if(m_routes.begin(), m_routes.end(), [&](const route& r) {
            return r.Enabled && route_key_match{given}(r);
        });
        if (stored != m_routes.end()) {
            stored->Enabled = false;
            written.push_back(given);
        }
    }
    const std::vector<qos_rule*> flipped = follow_routes();
    schedule_save();
    if (m_online && send) {
        unit_command command;
        write_routes(command.out(), list_operation::remove, written);
        write_qos_follow_up(command.out(), flipped);
        command.send(address());
    }
}

void object::update_route_flags(std::span<const route> routes) {
    for (const route& given : routes) {
        const auto stored = std::find_if(m_routes.begin(), m_routes.end(), route_key_match{given});
        if (stored != m_routes.end())
            *stored = given;
    }
}

void object::set_qos_rules(std::vector<qos_rule> rules) {
    std::vector<qos_rule*> ignored;
    match_qos_rules_to_routes(ignored, m_routes, rules);
    if (m_online && m_qos_management) {
        ignore_errors([&] {
            std::vector<qos_rule> removed;
            for (const qos_rule& r : m_qos_rules) {
                const qos_rule* now = find_match<qos_rule, qos_rule_key_match>(rules, r);
                if (r.Enabled && (!now || !now->Enabled))
                    removed.push_back(r);
            }
            std::vector<qos_rule> added;
            for (const qos_rule& r : rules) {
                const qos_rule* was = find_match<qos_rule, qos_rule_key_match>(m_qos_rules, r);
                if (r.Enabled && (!was || *was != r))
                    added.push_back(r);
            }
            unit_command command;
            write_rules(command.out(), list_operation::remove, removed);
            write_rules(command.out(), list_operation::add, added);
            command.send(address());
        });
    }
    m_qos_rules = std::move(rules);
    schedule_save();
}

void object::restore_routes(std::vector<route> routes) {
    m_routes = std::move(routes);
    schedule_save();
}

void object::restore_qos_rules(std::vector<qos_rule> rules) {
    m_qos_rules = std::move(rules);
    schedule_save();
}

void object::set_qos_management(bool value) {
    if (value == m_qos_management)
        return;
    m_qos_management = value;
    if (m_online && value) {
        ignore_errors([&] {
            unit_command command;
            write_qos_block(command.out(), m_qos_rules);
            command.send(address());
        });
    }
    schedule_save();
}

} // namespace tarnwick::node
