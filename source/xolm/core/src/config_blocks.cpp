#include <xolm/core/config_blocks.h>

#include <xolm/core/manager.h>
#include <xolm/core/node_key.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <win/text.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwick::node {

namespace {

constexpr std::size_t site_info_length = 28;
constexpr std::size_t ip_config_length = 8;
constexpr std::size_t mac_length = 6;
constexpr std::size_t least_18_length = 3;
constexpr std::size_t name_length = 24;

// A count byte that one more item raises; an 8-bit count cannot tell a 256th.
void count_one_more(std::uint8_t* count) {
    if (*count == 0xFF)
        throw mcm::buffer_overflow();
    ++*count;
}

std::uint8_t* reserve_count(mcm::block_writer& block) {
    std::uint8_t* count = block.reserve(1);
    *count = 0;
    return count;
}

std::uint8_t flag(bool value) {
    return value ? 1 : 0;
}

} // namespace

void write_u32_block(mcm::datagram_writer& out, std::uint8_t command_id, std::uint32_t value) {
    mcm::block_writer block(out, command_id);
    block.write_u32(value);
}

void write_front_panel_block(mcm::datagram_writer& out, bool lockout, bool unlock_alarm_mask) {
    mcm::block_writer block(out, command::front_panel);
    block.write_u8(flag(lockout));
    block.write_u8(unlock_alarm_mask ? 0x0F : 0x00);
}

route_block::route_block(mcm::datagram_writer& out, list_operation operation)
    : m_block(out, command::routes) {
    m_block.write_u8(static_cast<std::uint8_t>(operation));
    m_count = reserve_count(m_block);
}

void route_block::add(const route& item) {
    std::uint8_t* at = m_block.reserve(16);
    mcm::store_u32(at, item.Network);
    mcm::store_u32(at + 4, item.Mask);
    mcm::store_u32(at + 8, item.Gateway);
    mcm::store_u32(at + 12, static_cast<std::uint32_t>(item.Interface));
    count_one_more(m_count);
}

route_option_block::route_option_block(mcm::datagram_writer& out) : m_block(out, command::route_options) {
    m_count = reserve_count(m_block);
}

void route_option_block::add(const route& item) {
    std::uint8_t* at = m_block.reserve(11);
    mcm::store_u32(at, item.Network);
    mcm::store_u32(at + 4, item.Mask);
    at[8] = flag(item.HeaderComp);
    at[9] = flag(item.PayloadComp);
    at[10] = flag(item.Encrypt);
    count_one_more(m_count);
}

qos_block::qos_block(mcm::datagram_writer& out, list_operation operation) : m_block(out, command::qos_rules) {
    m_block.write_u8(static_cast<std::uint8_t>(operation));
    m_count = reserve_count(m_block);
}

void qos_block::add(const qos_rule& item) {
    std::uint8_t* at = m_block.reserve(30);
    mcm::store_u32(at, item.SourceAddress);
    at[4] = item.SourceMask;
    mcm::store_u32(at + 5, item.DestinationAddress);
    at[9] = item.DestinationMask;
    at[10] = static_cast<std::uint8_t>(item.Protocol);
    mcm::store_u16(at + 11, item.SourcePortMin);
    mcm::store_u16(at + 13, item.SourcePortMax);
    mcm::store_u16(at + 15, item.DestinationPortMin);
    mcm::store_u16(at + 17, item.DestinationPortMax);
    at[19] = item.Priority;
    mcm::store_u32(at + 20, static_cast<std::uint32_t>(item.MaxBW / 1000));
    mcm::store_u32(at + 24, static_cast<std::uint32_t>(item.MinBW / 1000));
    at[28] = flag(item.WRED);
    at[29] = flag(item.Filter);
    count_one_more(m_count);
}

void write_route_blocks(mcm::datagram_writer& out, std::span<const route> routes) {
    {
        route_block block(out, list_operation::replace);
        for (const route& r : routes)
            if (r.Enabled)
                block.add(r);
    }
    route_option_block block(out);
    for (const route& r : routes)
        if (r.Enabled)
            block.add(r);
}

void write_qos_block(mcm::datagram_writer& out, std::span<const qos_rule> rules) {
    qos_block block(out, list_operation::replace);
    for (const qos_rule& r : rules)
        if (r.Enabled)
            block.add(r);
}

void write_identity_query(mcm::datagram& request) {
    mcm::datagram_writer out(request, mcm::unicast_request);
    for (std::uint8_t id :
         {command::read_site_info, command::read_ip_config, command::read_mac_address, command::read_18})
        mcm::block_writer(out, id).close();
    out.finish();
}

void apply_identity_reply(mcm::reply_reader& reply) {
    const std::span<const std::uint8_t> site = reply.next();
    const std::span<const std::uint8_t> ip = reply.next();
    const std::span<const std::uint8_t> mac = reply.next();
    const std::span<const std::uint8_t> answer_18 = reply.next();
    apply_identity_answers(site, ip, mac, answer_18);
}

void apply_identity_reply(mcm::record_reader& reply) {
    const std::span<const std::uint8_t> site = reply.next();
    const std::span<const std::uint8_t> ip = reply.next();
    const std::span<const std::uint8_t> mac = reply.next();
    const std::span<const std::uint8_t> answer_18 = reply.next();
    apply_identity_answers(site, ip, mac, answer_18);
}

void apply_identity_answers(std::span<const std::uint8_t> site, std::span<const std::uint8_t> ip,
                            std::span<const std::uint8_t> mac, std::span<const std::uint8_t> answer_18) {
    if (ip.size() != ip_config_length)
        throw generic_error(u"unexpected response length for read ip config command");
    if (site.size() != site_info_length)
        throw generic_error(u"unexpected response length for read site info command");
    if (answer_18.size() < least_18_length)
        throw mcm::invalid_response();

    const node_key key{site[24], mcm::load_u32(ip.data())};
    const std::uint32_t mask = mcm::load_u32(ip.data() + 4);
    const std::uint8_t network_id = site[27];
    manager* installed = current_manager();
    if (!installed)
        return;
    installed->declare_identified_node(key, network_id, mask);
    if (mac.size() == mac_length) {
        std::array<std::uint8_t, 6> reversed;
        for (std::size_t i = 0; i < mac_length; ++i)
            reversed[i] = mac[mac_length - 1 - i];
        installed->bind_mac_address(reversed, key);
    }
    installed->update_node_identity(key, site_info_name(site), site[25], site[26], network_id);
}

std::u16string site_info_name(std::span<const std::uint8_t> site) {
    const std::size_t room = std::min(site.size(), name_length);
    const void* nul = std::memchr(site.data(), 0, room);
    const int name_bytes =
        nul ? static_cast<int>(static_cast<const std::uint8_t*>(nul) - site.data()) : static_cast<int>(room);
    std::array<WCHAR, name_length> name{};
    const int converted = name_bytes == 0
                              ? 0
                              : MultiByteToWideChar(CP_1252, 0, reinterpret_cast<const char*>(site.data()),
                                                    name_bytes, name.data(), static_cast<int>(name.size()));
    return std::u16string(name.data(), static_cast<std::size_t>(converted));
}

void match_qos_rules_to_routes(std::vector<qos_rule*>& changed, std::span<const route> routes,
                               std::span<qos_rule> rules) {
    for (qos_rule& rule : rules) {
        if (rule.DestinationMask == 0)
            continue;
        // A mask past 32 leaves no host bits, like 32.
        const unsigned host_bits = rule.DestinationMask >= 32 ? 0 : 32u - rule.DestinationMask;
        const std::uint32_t rule_end =
            rule.DestinationAddress + static_cast<std::uint32_t>(1ull << host_bits);
        bool matched = false;
        for (const route& r : routes) {
            if (!r.Enabled)
                continue;
            // Kept in 64 bits: a route that reaches the top of the address space (the default route
            // 0.0.0.0/0 among them) ends at 2^32, not at 0.
            const std::uint64_t route_end = std::uint64_t{r.Network} + ~r.Mask + 1u;
            if (r.Network < rule_end && rule.DestinationAddress < route_end) {
                matched = true;
                break;
            }
        }
        if (matched != rule.Enabled) {
            rule.Enabled = matched;
            changed.push_back(&rule);
        }
    }
}

} // namespace tarnwick::node
