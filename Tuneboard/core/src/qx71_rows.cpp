#include "qx71_rows.h"

#include <tuneboard/config_text.h>
#include <tuneboard/error.h>
#include <tuneboard/kinds.h>
#include <tuneboard/number.h>
#include <tuneboard/qx71.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <initializer_list>

namespace tuneboard::qx71::rows {

namespace {

constexpr std::size_t route_size = 28;
constexpr std::size_t rule_size = 38;
constexpr std::size_t remote_size = 36;

constexpr option route_port_options[] = {{"toEth", 0}, {"toSat", 1}, {"Off", 2}, {"Inval", 3}};
constexpr option protocol_options[] = {{"UDP", 1},   {"TCP", 2},   {"ICMP", 3},  {"RTP", 4},   {"VOCE", 5},
                                       {"VDEO", 6},  {"RTPS", 7},  {"FTP", 8},   {"HTTP", 9},  {"TELN", 10},
                                       {"SMTP", 11}, {"SNMP", 12}, {"SAP", 13},  {"ORCL", 14}, {"CTRX", 15},
                                       {"SQL", 16},  {"IP", 17},   {"N-IP", 18}, {"ALL", 19}};
constexpr option letter_options[] = {{"N", 0}, {"Y", 1}};
constexpr option tag_options[] = {{"native", 0}, {"management", 1}, {"tagged", 2}, {"untagged", 3}};
constexpr option priority_options[] = {{"N/A", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                       {"4", 4},   {"5", 5}, {"6", 6}, {"7", 7}};
constexpr option des_key_options[] = {{"Clear", 0}, {"Key1", 1}, {"Key2", 2}, {"Key3", 3}, {"Key4", 4},
                                      {"Key5", 5},  {"Key6", 6}, {"Key7", 7}, {"Key8", 8}, {"Random", 9}};

constexpr option_list route_port{route_port_options};
constexpr option_list protocol{protocol_options, 0, "NONE"};
constexpr option_list letter{letter_options, 0, ""};
constexpr option_list tag_type{tag_options, 0, "unknown"};
constexpr option_list vlan_priority{priority_options, 0, "unknown"};
constexpr option_list des_key{des_key_options};

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Words as a run of "%Ns" conversions takes them: blanks skipped, at most N characters each; stops at the
// end of the text.
std::vector<std::string> scan(std::string_view text, std::initializer_list<std::size_t> widths) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t width : widths) {
        while (pos < text.size() && is_space(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos]) && pos - start < width)
            ++pos;
        out.emplace_back(text.substr(start, pos - start));
    }
    return out;
}

std::string_view from(std::string_view value, std::size_t position) {
    return value.size() > position ? value.substr(position) : std::string_view();
}

std::uint32_t number(const std::string& word, std::uint32_t max = UINT32_MAX) {
    const char* p = word.c_str();
    return read_unsigned(p, max);
}

void at_most(std::uint32_t value, std::uint32_t max, const char* message) {
    if (value > max)
        throw generic_error(message);
}

bool letter_of(const std::string& word) {
    return read_option(letter, word) != 0;
}

std::string hex_upper(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

std::string prefix_text(const ipv4& address, std::uint8_t bits) {
    return dotted(address) + "/" + std::to_string(bits);
}

bool multicast(const ipv4& address) {
    return address[0] >= 224 && address[0] <= 239;
}

std::size_t route_at(const layout& l, std::int32_t slot) {
    return l.routes + route_size * static_cast<std::size_t>(slot);
}

std::size_t qos_rules(const layout& l) {
    return l.qos_area + 40;
}

} // namespace

void read_route(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    std::uint8_t entry[route_size] = {};
    std::string_view name = value.substr(0, std::min<std::size_t>(value.size(), 13));
    std::copy(name.begin(), name.end(), entry);
    auto columns = scan(from(value, 14), {18, 15, 10, 5});
    if (columns.size() < 4)
        throw generic_error("Parse error.");
    address_bits destination = read_address_bits(columns[0]);
    std::copy(destination.address.begin(), destination.address.end(), entry + 14);
    entry[18] = destination.bits;
    const std::string& next_hop = columns[1];
    if (auto x = next_hop.find("0x"); x != std::string::npos) {
        const char* p = next_hop.c_str() + x + 2;
        std::uint32_t hdlc = read_unsigned(p, 65535, 16);
        entry[20] = static_cast<std::uint8_t>(hdlc >> 8);
        entry[21] = static_cast<std::uint8_t>(hdlc);
    } else if (next_hop.find('.') != std::string::npos) {
        ipv4 hop = read_address(std::string_view(next_hop));
        std::copy(hop.begin(), hop.end(), entry + 22);
    }
    const std::string& direction = columns[2];
    if (equal_nocase(direction, "SAT->LAN") || equal_nocase(direction, "L->S/S->L"))
        entry[26] |= 1;
    if (equal_nocase(direction, "LAN->SAT") || equal_nocase(direction, "L->S/S->L"))
        entry[26] |= 2;
    entry[13] = static_cast<std::uint8_t>(read_option(route_port, columns[3]));
    std::copy(std::begin(entry), std::end(entry), img.bytes(route_at(l, slot), route_size).begin());
}

void read_route_hdlc(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    if (from(value, 14).find("0x") == std::string_view::npos)
        return;
    std::string digits(from(value, 16));
    const char* p = digits.c_str();
    img.set_u16(route_at(l, slot) + 20, static_cast<std::uint16_t>(read_unsigned(p, 65535, 16)));
}

void read_route_compression(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    auto columns = scan(from(value, 14), {8, 13, 6, 6});
    if (columns.size() < 4)
        throw generic_error("Parse error");
    std::size_t at = route_at(l, slot);
    if (img.bits(127, 2, 2) == 1)
        img.set_flag(at + 26, 3, letter_of(columns[0]));
    if (img.bits(127, 4, 2) == 1)
        img.set_flag(at + 26, 2, letter_of(columns[1]));
    if (img.bits(127, 0, 2) == 1) {
        img.set_flag(at + 26, 4, letter_of(columns[2]));
        img.set_u8(at + 19, static_cast<std::uint8_t>(read_option(des_key, columns[3])));
    }
}

void read_qos_rule(image& img, std::size_t offset, std::string_view value) {
    auto c = scan(value, {18, 18, 4, 7, 7, 6, 6, 6, 6, 3, 3, 3});
    if (c.size() < 12)
        throw generic_error("Rule parse error.");
    image rule(rule_size);
    address_bits source = read_address_bits(c[0]);
    address_bits destination = read_address_bits(c[1]);
    rule.set_address(0, source.address);
    rule.set_u8(4, source.bits);
    rule.set_address(5, destination.address);
    rule.set_u8(9, destination.bits);
    rule.set_u8(26, static_cast<std::uint8_t>(read_option(protocol, c[2])));
    auto port = [&](const std::string& word, std::uint16_t any) {
        return word.find('*') != std::string::npos ? any : static_cast<std::uint16_t>(number(word, 65535));
    };
    rule.set_u16(10, port(c[3], 0));
    rule.set_u16(12, port(c[4], 65535));
    rule.set_u16(14, port(c[5], 0));
    rule.set_u16(16, port(c[6], 65535));
    std::uint32_t maximum = number(c[7]);
    at_most(maximum, 99999, "The Max Bandwidth must be less than or equal to 99.999Mbps.");
    std::uint32_t minimum = number(c[8]);
    at_most(minimum, 99999, "The Min Bandwidth must be less than or equal to 99.999Mbps.");
    std::uint32_t priority = number(c[9]);
    at_most(priority, 9, "The Priority must be less than or equal to 9.");
    rule.set_u32(22, maximum);
    rule.set_u32(18, minimum);
    rule.set_u8(28, static_cast<std::uint8_t>(priority));
    rule.set_flag(30, 1, letter_of(c[10]));
    rule.set_flag(30, 2, letter_of(c[11]));
    rule.set_flag(30, 0, true);
    auto bytes = rule.bytes(0, rule_size);
    std::copy(bytes.begin(), bytes.end(), img.bytes(offset, rule_size).begin());
}

void read_qos_switch(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    // "%*5s %*16s     %*5s %*5s     %3s %7s %5s"
    auto c = scan(value, {5, 16, 5, 5, 3, 7, 5});
    if (c.size() < 7)
        throw generic_error("QoS Switch Rule parse error.");
    std::size_t at = qos_rules(l) + rule_size * static_cast<std::size_t>(slot);
    std::uint32_t type = number(c[4]);
    if (type != 0 && (type < 65 || type > 254))
        throw generic_error("The Switch Type must be equal to 0 or within 65 and 254.");
    img.set_u8(at + 29, static_cast<std::uint8_t>(type));
    std::string rate_text = c[5] + "Kbps";
    const char* p = rate_text.c_str();
    decimal rate = read_decimal(p);
    rate = with_editor_errors([&] { return rate * read_unit(p, bit_rate_units); });
    std::uint32_t kbps = scaled_to_unsigned(rate, decimal(1000), UINT32_MAX);
    at_most(kbps, 10000, "The Switch Data Rate must be less than or equal to 10Mbps.");
    img.set_u32(at + 32, kbps);
    std::string timeout_text = c[6] + "sec";
    p = timeout_text.c_str();
    decimal timeout = read_decimal(p);
    timeout = with_editor_errors([&] { return timeout * read_unit(p, time_units); });
    std::uint32_t seconds = to_unsigned(timeout, UINT32_MAX);
    at_most(seconds, 300, "The Switch Timeout must be within 0 ms and 300 s.");
    img.set_u16(at + 36, static_cast<std::uint16_t>(seconds));
}

void read_qos_vlan(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    // " %1s              %5s     %s": the priority is the first character after the blanks.
    auto c = scan(value, {1, 5, 256});
    if (c.size() < 3)
        throw generic_error("Rule parse error.");
    std::uint8_t priority = 0;
    if (c[0][0] >= '0' && c[0][0] <= '9') {
        priority = static_cast<std::uint8_t>(c[0][0] - '0');
    } else {
        // "N/A", the writer's text for no priority: its first letter starts the first column.
        std::size_t start = value.find_first_not_of(" \t");
        std::string_view rest = value.substr(start);
        if (!(rest.size() >= 3 && equal_nocase(rest.substr(0, 3), "N/A")))
            raise_unrecognized(c[0]);
        c = scan(rest.substr(3), {5, 256});
        if (c.size() < 2)
            throw generic_error("Rule parse error.");
        c.insert(c.begin(), "N/A");
    }
    std::uint32_t maximum = number(c[1]);
    at_most(maximum, 99999, "The Maximum Bandwidth must be less than or equal to 99.999Mbps.");
    bool wred = letter_of(c[2]);
    std::size_t at = l.qos_vlan_rules + 8 * static_cast<std::size_t>(slot);
    img.fill(at, 8, 0);
    img.set_flag(at, 0, true);
    img.set_flag(at + 1, 0, wred);
    img.set_u16(at + 2, priority);
    img.set_u32(at + 4, maximum);
}

void read_vlan(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    auto c = scan(value, {4, 20, 10, 8});
    if (c.size() < 4)
        throw generic_error("Parse error.");
    std::uint32_t id = number(c[0], 65535);
    if (id < 1 || id > 4094)
        throw generic_error("The Identifier must be within 1 and 4094.");
    std::uint8_t tag = static_cast<std::uint8_t>(read_option(tag_type, c[2]));
    std::uint8_t priority = static_cast<std::uint8_t>(read_option(vlan_priority, c[3]));
    std::size_t at = l.vlans + 24 * static_cast<std::size_t>(slot);
    img.set_u16(at, static_cast<std::uint16_t>(id));
    img.set_text(at + 2, 20, c[1]);
    img.set_u8(at + 22, tag);
    img.set_u8(at + 23, priority);
}

void read_remote(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    std::string_view name = value.substr(0, std::min<std::size_t>(value.size(), 15));
    auto c = scan(from(value, 17), {15, 4});
    if (c.size() < 2)
        throw generic_error("Parse error.");
    const char* p = c[1].c_str();
    std::uint32_t flags = 0;
    try {
        flags = read_unsigned(p, 65535, 16);
    } catch (const error&) {
        throw generic_error("Parse error.");
    }
    ipv4 address = read_address(std::string_view(c[0]));
    std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
    img.fill(at, remote_size, 0);
    img.set_text(at, 15, name);
    img.set_address(at + 16, address);
    img.set_u8(at + 20, static_cast<std::uint8_t>(flags));
    img.set_u8(at + 21, static_cast<std::uint8_t>(flags >> 8));
}

void read_policies(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
    std::string rest(from(value, 17));
    const char* p = rest.c_str();
    while (is_space(*p))
        ++p;
    std::uint32_t rate = read_unsigned(p, UINT32_MAX);
    at_most(rate, 10000, "The Guaranteed Information Rate must be less than or equal to 10Mbps.");
    img.set_u32(at + 22, rate);
    while (is_space(*p))
        ++p;
    std::uint32_t switch_rate = read_unsigned(p, UINT32_MAX);
    at_most(switch_rate, 10000, "The GIR Switch Rate must be less than or equal to 10Mbps.");
    img.set_u32(at + 26, switch_rate);
}

void read_entry_rates(const layout& l, image& img, std::int32_t slot, std::string_view value) {
    std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
    std::string rest(from(value, 17));
    const char* p = rest.c_str();
    while (is_space(*p))
        ++p;
    std::uint32_t rate = read_unsigned(p, UINT32_MAX);
    at_most(rate, 10000, "The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps.");
    img.set_u32(at + 30, rate);
    while (is_space(*p))
        ++p;
    std::uint32_t type = read_unsigned(p, UINT32_MAX);
    if (type != 0 && (type < 64 || type > 254))
        throw generic_error("The Switch Type must be equal to 0 or within 64 and 254.");
    img.set_u8(at + 34, static_cast<std::uint8_t>(type));
}

void read_tos(const layout& l, image& img, std::string_view value) {
    std::string_view name = value.substr(0, std::min<std::size_t>(value.size(), 16));
    if (value.size() > 16 && is_space(value[16]))
        while (!name.empty() && is_space(name.back()))
            name.remove_suffix(1);
    std::string rest(from(value, 17));
    const char* p = rest.c_str();
    std::int32_t n[4];
    for (auto& v : n) {
        while (is_space(*p))
            ++p;
        try {
            v = read_signed32(p);
        } catch (const error&) {
            throw generic_error("Parse error");
        }
    }
    if (n[0] < 0 || n[0] > 63)
        throw generic_error("Index out of range.");
    std::size_t at = l.tos_table + 24 * static_cast<std::size_t>(n[0]);
    img.set_text(at, 16, name);
    if (n[1] < 64 || n[1] > 254)
        throw generic_error("The Switch Type must be within 64 and 254.");
    img.set_u8(at + 16, static_cast<std::uint8_t>(n[1]));
    if (n[2] < 0 || n[2] > 10000)
        throw generic_error("The Switch Rate must be less than or equal to 10Mbps.");
    img.set_u32(at + 20, static_cast<std::uint32_t>(n[2]));
    if (n[3] < 1 || n[3] > 60)
        throw generic_error("The Time Out must be within 1 s and 60 s.");
    img.set_u16(at + 18, static_cast<std::uint16_t>(n[3]));
}

namespace {

std::string hdlc_text(const layout& l, const image& img, std::size_t at) {
    if (const char* named = l.route_next_hop(img))
        return named;
    return "0x" + hex_upper(img.u16(at + 20));
}

bool route_written(const image& img, std::size_t at) {
    return img.u8(at) != 0;
}

} // namespace

void write_routes(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    std::vector<std::int32_t> hdlc_slots;
    for (std::int32_t slot = 0; slot < 280; ++slot) {
        std::size_t at = route_at(l, slot);
        if (!route_written(img, at))
            continue;
        ipv4 destination = img.address(at + 14);
        std::uint8_t features = img.u8(at + 26);
        bool lan_to_sat = features & 2;
        bool sat_to_lan = features & 1;
        unsigned port = img.bits(at + 13, 0, 2);
        std::string next_hop;
        std::string direction = "N/A";
        if (multicast(destination)) {
            next_hop = lan_to_sat ? hdlc_text(l, img, at) : "N/A";
            direction =
                lan_to_sat ? (sat_to_lan ? "L->S/S->L" : "LAN->SAT") : (sat_to_lan ? "SAT->LAN" : "NONE");
        } else {
            next_hop = port == 0 ? dotted(img.address(at + 22)) : hdlc_text(l, img, at);
        }
        lines.push_back(head(Rt, slot) + pad_right(img.text(at, 13), 14) +
                        pad_right(prefix_text(destination, img.u8(at + 18)), 19) + pad_right(next_hop, 16) +
                        pad_right(direction, 10) + option_text_at(route_port, port));
        if (port == 1 || lan_to_sat)
            hdlc_slots.push_back(slot);
    }
    for (std::int32_t slot : hdlc_slots) {
        std::size_t at = route_at(l, slot);
        lines.push_back(head(ROUTE_HDLC_ADDR_SAVE, slot) + pad_right(img.text(at, 13), 14) + "0x" +
                        hex_upper(img.u16(at + 20)));
    }
}

void write_route_compression(const layout& l, const image& img, head_fn head,
                             std::vector<std::string>& lines) {
    for (std::int32_t slot = 0; slot < 280; ++slot) {
        std::size_t at = route_at(l, slot);
        if (!route_written(img, at))
            continue;
        auto yn = [&](unsigned bit) { return img.flag(at + 26, bit) ? "Y" : "N"; };
        std::uint8_t key = img.u8(at + 19);
        lines.push_back(head(BW, slot) + pad_right(img.text(at, 13), 19) + pad_right(yn(3), 8) +
                        pad_right(yn(2), 13) + pad_right(yn(4), 6) +
                        pad_right(key <= 9 ? des_key_options[key].text : "Clear", 6));
    }
}

namespace {

std::string rule_text(const layout& l, const image& img, std::size_t at, bool default_rule) {
    auto address = [&](std::size_t offset) {
        ipv4 a = img.address(at + offset);
        return a == ipv4{} ? std::string("  ***/* ") : prefix_text(a, img.u8(at + offset + 4));
    };
    auto ports = [&](std::size_t offset, std::size_t min_width) {
        std::uint16_t low = img.u16(at + offset);
        std::uint16_t high = img.u16(at + offset + 2);
        if (high - low == 65535)
            return std::make_pair(std::string(" *** "), std::string(" *** "));
        (void)min_width;
        return std::make_pair(std::to_string(low), std::to_string(high));
    };
    std::uint8_t code = img.u8(at + 26);
    std::string name = code >= 1 && code <= 19 ? protocol_options[code - 1].text : "UDP";
    std::uint8_t mode = img.u8(l.qos_area);
    auto source = ports(10, 6);
    auto destination = ports(14, 5);
    std::string minimum = mode == 2 ? std::to_string(img.u32(at + 18)) : "0";
    std::string priority = mode == 1 || default_rule ? std::to_string(img.u8(at + 28)) : "8";
    return pad_right(address(0), 18) + " " + pad_right(address(5), 18) + " " +
           pad_right(name.substr(0, 4), 4) + " " + pad_right(source.first, 6) + " " + source.second + " " +
           pad_right(destination.first, 5) + " " + pad_right(destination.second, 5) + " " +
           pad_right(std::to_string(img.u32(at + 22)), 5) + " " + pad_right(minimum, 6) + " " + priority +
           " " + (img.flag(at + 30, 1) ? "Y" : "N") + " " + (img.flag(at + 30, 2) ? "Y" : "N");
}

bool rule_in_use(const image& img, std::size_t at) {
    return img.flag(at + 30, 0);
}

} // namespace

void write_qos_rules(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    for (std::int32_t slot = 0; slot < 33; ++slot) {
        std::size_t at = qos_rules(l) + rule_size * static_cast<std::size_t>(slot);
        if (rule_in_use(img, at))
            lines.push_back(head(QOSC, slot) + rule_text(l, img, at, false));
    }
}

void write_qos_default(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    if (rule_in_use(img, l.qos_area + 2))
        lines.push_back(head(QOSCDEFR, 0) + rule_text(l, img, l.qos_area + 2, true));
}

void write_qos_switches(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    for (std::int32_t slot = 0; slot < 33; ++slot) {
        std::size_t at = qos_rules(l) + rule_size * static_cast<std::size_t>(slot);
        if (!rule_in_use(img, at))
            continue;
        std::uint8_t code = img.u8(at + 26);
        std::string name = code >= 1 && code <= 19 ? protocol_options[code - 1].text : "UDP";
        ipv4 destination = img.address(at + 5);
        std::uint16_t low = img.u16(at + 14);
        std::uint16_t high = img.u16(at + 16);
        bool any = high - low == 65535;
        lines.push_back(head(QoS_SR, slot) + pad_left(name, 5) + " " +
                        pad_left(destination == ipv4{} ? "*****" : dotted(destination), 16) + "     " +
                        pad_left(any ? "*****" : std::to_string(low), 5) + " " +
                        pad_left(any ? "*****" : std::to_string(high), 5) + "     " +
                        pad_number(img.u8(at + 29), 3) + " " + pad_number(img.u32(at + 32), 7) + "  " +
                        pad_number(img.u16(at + 36), 5));
    }
}

void write_qos_vlans(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    for (std::int32_t slot = 0; slot < 32; ++slot) {
        std::size_t at = l.qos_vlan_rules + 8 * static_cast<std::size_t>(slot);
        if (!img.flag(at, 0))
            continue;
        std::uint16_t priority = img.u16(at + 2);
        lines.push_back(head(QOSVC, slot) + " " + write_option(vlan_priority, priority) + "              " +
                        pad_left(std::to_string(img.u32(at + 4)), 5) + "     " +
                        (img.flag(at + 1, 0) ? "Y" : "N"));
    }
}

void write_vlans(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    for (std::int32_t slot = 0; slot < 32; ++slot) {
        std::size_t at = l.vlans + 24 * static_cast<std::size_t>(slot);
        std::uint16_t id = img.u16(at);
        if (id == 0)
            break;
        std::uint8_t priority = img.u8(at + 23);
        lines.push_back(
            head(VLAN, slot) + pad_left(std::to_string(id), 4) + " " + pad_right(img.text(at + 2, 20), 20) +
            " " + pad_right(write_option(tag_type, img.u8(at + 22)), 10) + " " +
            pad_left(priority >= 1 && priority <= 7 ? priority_options[priority].text : "N/A", 8));
    }
}

namespace {

bool remote_written(const image& img, std::size_t at) {
    return img.u8(at) != 0;
}

} // namespace

void write_remotes(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    static constexpr struct {
        char letter;
        std::size_t byte;
        unsigned bit;
    } letters[] = {{'U', 0, 0}, {'D', 0, 1}, {'S', 1, 1}, {'C', 0, 2},
                   {'F', 0, 3}, {'B', 0, 4}, {'R', 0, 5}, {'H', 1, 3}};
    for (std::int32_t slot = 0; slot < 100; ++slot) {
        std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
        if (!remote_written(img, at))
            continue;
        std::uint16_t flags = static_cast<std::uint16_t>(img.u8(at + 20) | img.u8(at + 21) << 8);
        std::string hex = hex_upper(flags);
        hex.insert(0, 4 - hex.size(), '0');
        std::string marks;
        for (std::size_t k = 0; k < l.remote_letters && k < std::size(letters); ++k)
            marks += img.flag(at + 20 + letters[k].byte, letters[k].bit) ? letters[k].letter : ' ';
        lines.push_back(head(Remote, slot) + pad_right(img.text(at, 15), 16) + "   " +
                        pad_right(dotted(img.address(at + 16)), 18) + "  " + hex + " (" + marks + ")");
    }
}

void write_policies(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    if (img.u8(l.tidal_type) != 3)
        return;
    for (std::int32_t slot = 0; slot < 100; ++slot) {
        std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
        if (remote_written(img, at))
            lines.push_back(head(TidalPolicies, slot) + pad_right(img.text(at, 15), 16) + " " +
                            pad_number(static_cast<std::int32_t>(img.u32(at + 22)), 4) + "     " +
                            pad_number(static_cast<std::int32_t>(img.u32(at + 26)), 4));
    }
}

void write_entry_rates(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    if (img.u8(l.tidal_type) != 4)
        return;
    for (std::int32_t slot = 0; slot < 100; ++slot) {
        std::size_t at = l.remotes + remote_size * static_cast<std::size_t>(slot);
        if (remote_written(img, at))
            lines.push_back(head(EntryChnlSwitchRates, slot) + pad_right(img.text(at, 15), 16) + " " +
                            pad_number(static_cast<std::int32_t>(img.u32(at + 30)), 4) + "        " +
                            pad_number(img.u8(at + 34), 4));
    }
}

void write_tos(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines) {
    std::int32_t written = 0;
    for (std::int32_t slot = 0; slot < 64; ++slot) {
        std::size_t at = l.tos_table + 24 * static_cast<std::size_t>(slot);
        if (img.u8(at + 16) == 0)
            continue;
        lines.push_back(head(TOSparm, written++) + pad_right(img.text(at, 16), 16) + "     " +
                        pad_number(slot, 3) + "     " + pad_number(img.u8(at + 16), 2) + "     " +
                        pad_number(img.u32(at + 20) & 0xFFFF, 5) + "      " +
                        pad_number(img.u16(at + 18), 3));
    }
}

} // namespace tuneboard::qx71::rows
