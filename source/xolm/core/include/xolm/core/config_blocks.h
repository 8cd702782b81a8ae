// The command blocks that configure a unit and read its identity, and the rule that enables a node's QoS
// rules from its routes. Multi-byte values are big-endian; every writer throws mcm::buffer_overflow when
// the datagram has no room left, and the datagram is then not sent.
#pragma once

#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/record_reader.h>
#include <xolm/unit/reply_reader.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::node {

namespace command {
inline constexpr std::uint8_t read_ip_config = 1;
inline constexpr std::uint8_t routes = 5;
inline constexpr std::uint8_t read_site_info = 11;
inline constexpr std::uint8_t read_16 = 16;
inline constexpr std::uint8_t flow_id = 17;
inline constexpr std::uint8_t read_18 = 18;
inline constexpr std::uint8_t server_address = 19;
inline constexpr std::uint8_t front_panel = 20;
inline constexpr std::uint8_t read_mac_address = 28;
inline constexpr std::uint8_t server_version = 35;
inline constexpr std::uint8_t route_options = 36;
inline constexpr std::uint8_t qos_rules = 37;
} // namespace command

// The version word that command 35 carries.
inline constexpr std::uint32_t server_version = 0x03060700;

// What a route or QoS rule block asks of the unit.
enum class list_operation : std::uint8_t { replace = 0, add = 1, remove = 2 };

// A block of one command with a 4-byte value: 35, 19, 17.
void write_u32_block(mcm::datagram_writer& out, std::uint8_t command_id, std::uint32_t value);

// Command 20: the front-panel lockout (0 or 1), then the unlock-alarm mask (0x0F when set, else 0x00).
void write_front_panel_block(mcm::datagram_writer& out, bool lockout, bool unlock_alarm_mask);

// An open command 5 block: operation, item count, then 16 bytes per route (Network, Mask, Gateway,
// Interface). Closed (its length written) at the end of its scope.
class route_block {
public:
    route_block(mcm::datagram_writer& out, list_operation operation);
    void add(const route& item);

private:
    mcm::block_writer m_block;
    std::uint8_t* m_count;
};

// An open command 36 block: item count, then 11 bytes per route (Network, Mask, HeaderComp, PayloadComp,
// Encrypt).
class route_option_block {
public:
    explicit route_option_block(mcm::datagram_writer& out);
    void add(const route& item);

private:
    mcm::block_writer m_block;
    std::uint8_t* m_count;
};

// An open command 37 block: operation, item count, then 30 bytes per rule; the rates in kbit/s (bit/s
// divided by 1000, truncated), MaxBW before MinBW and WRED before Filter.
class qos_block {
public:
    qos_block(mcm::datagram_writer& out, list_operation operation);
    void add(const qos_rule& item);

private:
    mcm::block_writer m_block;
    std::uint8_t* m_count;
};

// The command 5 block (replace) of the enabled routes in list order, then the command 36 block of the same.
void write_route_blocks(mcm::datagram_writer& out, std::span<const route> routes);
// The command 37 block (replace) of the enabled rules in list order.
void write_qos_block(mcm::datagram_writer& out, std::span<const qos_rule> rules);

// Starts a 'C' request in the datagram with the empty blocks 11, 1, 28 and 18 and ends it there.
void write_identity_query(mcm::datagram& request);

// Applies the answers to the identity query, read from the reply after its header, through the installed
// manager: declares the node (and its subnet mask), binds its MAC address when the answer to 28 has 6
// bytes (passed reversed), and updates its name, version fields and network. Before anything is applied:
// generic_error "unexpected response length for read ip config command" unless the answer to 1 has 8
// bytes, "unexpected response length for read site info command" unless the answer to 11 has 28, and
// mcm::invalid_response when the answer to 18 has fewer than 3.
void apply_identity_reply(mcm::reply_reader& reply);
// The same from the items of an 'A' reply (the registration scan's answer).
void apply_identity_reply(mcm::record_reader& reply);
// The same from the four answers, in the query's order; a missing answer is empty.
void apply_identity_answers(std::span<const std::uint8_t> site, std::span<const std::uint8_t> ip,
                            std::span<const std::uint8_t> mac, std::span<const std::uint8_t> answer_18);

// The unit's name from the answer to 11: its first 24 bytes up to a 0, in the ANSI code page.
std::u16string site_info_name(std::span<const std::uint8_t> site);

// Sets each rule's Enabled from the enabled routes: enabled when its destination range overlaps a route's
// range (addresses modulo 2^32); a rule with DestinationMask 0 is left alone. Appends the rules whose
// Enabled changed.
void match_qos_rules_to_routes(std::vector<qos_rule*>& changed, std::span<const route> routes,
                               std::span<qos_rule> rules);

} // namespace tarnwick::node
