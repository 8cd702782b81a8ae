// The six lists of the RT3180A editor over list_model: their tables, columns, row texts and readers.
#include <tuneboard/rt3180a_editor/list_model.h>

#include <tuneboard/error.h>
#include <tuneboard/kinds.h>
#include <tuneboard/number.h>
#include <tuneboard/text.h>

#include <cstdio>

namespace tuneboard::rt3180a_editor {

namespace {

using bytes = std::span<const std::uint8_t>;
using out_bytes = std::span<std::uint8_t>;

std::uint32_t be32(bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
void set_be32(out_bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::string dotted_at(bytes b, std::size_t at) {
    return dotted(ipv4{b[at], b[at + 1], b[at + 2], b[at + 3]});
}
void set_ip(out_bytes b, std::size_t at, const ipv4& a) {
    std::copy(a.begin(), a.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
ipv4 address_text(const std::string& text) {
    ipv4 a{};
    if (!read_dotted(text, a))
        throw generic_error("Invalid IP address format.");
    return a;
}
std::uint32_t uint32_text(const std::string& text) {
    const char* cursor = text.c_str();
    return read_unsigned(cursor, UINT32_MAX);
}
std::string text_at(bytes b, std::size_t at, std::size_t width) {
    return std::string(fixed_text(b.subspan(at, width)));
}
void set_text_at(out_bytes b, std::size_t at, std::size_t width, const std::string& text) {
    store_fixed_text(b.subspan(at, width), text);
}
bool same_bytes(bytes a, bytes b, std::size_t at, std::size_t n) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(at),
                      a.begin() + static_cast<std::ptrdiff_t>(at + n),
                      b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Static routes: description 0-23, destination 24, subnet bits 28 (16 bits), flags 30, interface 31,
// next hop 32, interface number 36.
constexpr const char* interface_labels[] = {"toLAN", "toWAN", "toFilter", "Unknown"};
constexpr list_column route_columns[] = {{"Destination", column_kind::route},
                                         {"Description", column_kind::text},
                                         {"Interface", column_kind::text},
                                         {"Next Hop", column_kind::address}};

row_texts route_texts(bytes r) {
    const unsigned bits = static_cast<unsigned>(r[28]) << 8 | r[29];
    const std::uint8_t face = r[31];
    return {dotted_at(r, 24) + "/" + std::to_string(bits), text_at(r, 0, 24),
            interface_labels[face < 4 ? face : 0],
            face == 0 ? dotted_at(r, 32) : std::string("Not Applicable")};
}

void route_read(const row_texts& t, out_bytes r) {
    const char* p = t[0].c_str();
    ipv4 destination{};
    if (!read_dotted(p, destination))
        throw generic_error("Invalid IP address format.");
    if (*p != '/')
        throw generic_error("Address not immediately followed by slash.");
    ++p;
    const std::uint32_t bits = read_unsigned(p, UINT16_MAX);
    check_subnet_bits(bits);
    set_text_at(r, 0, 24, t[1]);
    set_ip(r, 24, destination);
    r[28] = static_cast<std::uint8_t>(bits >> 8);
    r[29] = static_cast<std::uint8_t>(bits);
    r[30] = 1;
    std::uint8_t face = 0;
    for (std::uint8_t v : {std::uint8_t{3}, std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{0}}) {
        if (t[2] == interface_labels[v]) {
            face = v;
            break;
        }
    }
    r[31] = face;
    ipv4 hop{};
    read_dotted(t[3], hop); // "Not Applicable" is 0.0.0.0
    set_ip(r, 32, hop);
    set_be32(r, 36, 0);
}

// Static ARP: address 0, MAC 4-9; no used mark, the table ends at address 0.0.0.0.
constexpr list_column arp_columns[] = {{"IP Address", column_kind::address},
                                       {"MAC Address", column_kind::text}};

row_texts arp_texts(bytes r) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r[4], r[5], r[6], r[7], r[8], r[9]);
    return {dotted_at(r, 0), mac};
}

void arp_read(const row_texts& t, out_bytes r) {
    set_ip(r, 0, address_text(t[0]));
    const auto mac = read_colon_mac(t[1]);
    std::copy(mac.begin(), mac.end(), r.begin() + 4);
}

// Type of service rules: name 0-15, identifier 16, switch type 20, rate 24, timeout 28, used 32.
constexpr list_column tos_columns[] = {{"Ident", column_kind::number},
                                       {"Name", column_kind::text},
                                       {"Type", column_kind::number},
                                       {"Rate", column_kind::number},
                                       {"Timeout", column_kind::number}};

row_texts tos_texts(bytes r) {
    return {std::to_string(be32(r, 16)), text_at(r, 0, 16), std::to_string(be32(r, 20)),
            std::to_string(be32(r, 24)), std::to_string(be32(r, 28))};
}

void tos_read(const row_texts& t, out_bytes r) {
    set_be32(r, 16, uint32_text(t[0]));
    set_text_at(r, 0, 16, t[1]);
    set_be32(r, 20, uint32_text(t[2]));
    set_be32(r, 24, uint32_text(t[3]));
    set_be32(r, 28, uint32_text(t[4]));
    r[32] = 1;
}

// Remotes: name 0-15, address 16, flags 20, GIR 24, SCPC or switch rate 28, switch type 32, used 36.
constexpr std::uint32_t remote_enabled = 0x411;
constexpr std::uint32_t remote_disabled = 0x413;

constexpr list_column tidal_columns[] = {
    {"Address", column_kind::address}, {"Name", column_kind::text}, {"State", column_kind::text}};
constexpr list_column ecm_columns[] = {{"Address", column_kind::address},
                                       {"Name", column_kind::text},
                                       {"SCPC Data Rate", column_kind::number},
                                       {"Switch Type", column_kind::number},
                                       {"State", column_kind::text}};
constexpr list_column gir_columns[] = {{"Address", column_kind::address},
                                       {"Name", column_kind::text},
                                       {"Switch Rate", column_kind::number},
                                       {"GIR", column_kind::number},
                                       {"State", column_kind::text}};

std::string state_text(bytes r) {
    return (be32(r, 20) & 2u) ? "Disabled" : "Enabled";
}

void remote_common(const std::string& address, const std::string& name, const std::string& state,
                   out_bytes r) {
    set_ip(r, 16, address_text(address));
    set_text_at(r, 0, 16, name);
    set_be32(r, 20, state == "Enabled" ? remote_enabled : remote_disabled);
    r[36] = 1;
    r[37] = r[38] = r[39] = 0;
}

row_texts tidal_texts(bytes r) {
    return {dotted_at(r, 16), text_at(r, 0, 16), state_text(r)};
}
void tidal_read(const row_texts& t, out_bytes r) {
    remote_common(t[0], t[1], t[2], r);
}
row_texts ecm_texts(bytes r) {
    return {dotted_at(r, 16), text_at(r, 0, 16), std::to_string(be32(r, 28)), std::to_string(be32(r, 32)),
            state_text(r)};
}
void ecm_read(const row_texts& t, out_bytes r) {
    remote_common(t[0], t[1], t[4], r);
    set_be32(r, 28, uint32_text(t[2]));
    set_be32(r, 32, uint32_text(t[3]));
}
row_texts gir_texts(bytes r) {
    return {dotted_at(r, 16), text_at(r, 0, 16), std::to_string(be32(r, 28)), std::to_string(be32(r, 24)),
            state_text(r)};
}
void gir_read(const row_texts& t, out_bytes r) {
    remote_common(t[0], t[1], t[4], r);
    set_be32(r, 28, uint32_text(t[2]));
    set_be32(r, 24, uint32_text(t[3]));
}

bool remote_used(bytes s) {
    return (s[36] & 1u) != 0;
}
bool remote_key(bytes a, bytes b) {
    return same_bytes(a, b, 16, 4);
}
void remote_preset(out_bytes pending) {
    set_be32(pending, 20, remote_enabled);
}

} // namespace

void check_route_destination(const ipv4& d, std::uint32_t bits) {
    if (d == ipv4{}) {
        if (bits != 0)
            throw generic_error("Illegal IP address.");
        return;
    }
    if (d[0] < 10 || d[0] > 223 || d[0] == 127)
        throw generic_error("Illegal IP address.");
    const std::uint32_t class_bits = d[0] < 128 ? 8 : (d[0] < 192 ? 16 : 24);
    if (bits < class_bits)
        throw generic_error("IP address inconsistent with number of subnet bits.");
}

void check_arp_address(const ipv4& address) {
    if (address == ipv4{})
        throw generic_error("Illegal IP address.");
}

std::array<std::uint8_t, 6> read_colon_mac(std::string_view text) {
    if (text.size() < 17)
        throw generic_error("Invalid MAC address format.\nPlease use xx:xx:xx:xx:xx:xx format.");
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::array<std::uint8_t, 6> mac{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0 && (pos >= text.size() || text[pos++] != ':'))
            throw generic_error("Invalid MAC address format");
        if (pos >= text.size() || digit(text[pos]) < 0)
            throw generic_error("Invalid MAC address format");
        int value = digit(text[pos++]);
        if (pos < text.size() && digit(text[pos]) >= 0)
            value = value * 16 + digit(text[pos++]);
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

const list_kind route_list{"Static Routes",
                           7500,
                           40,
                           250,
                           route_columns,
                           [](bytes s) { return (s[30] & 1u) != 0; },
                           false,
                           route_texts,
                           route_read,
                           [](bytes a, bytes b) { return same_bytes(a, b, 24, 6); },
                           nullptr,
                           false,
                           "Modify Route ",
                           0};

const list_kind arp_list{"Address Resolution Protocol",
                         17500,
                         10,
                         150,
                         arp_columns,
                         [](bytes s) { return !(s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0); },
                         true,
                         arp_texts,
                         arp_read,
                         [](bytes a, bytes b) { return same_bytes(a, b, 0, 4); },
                         nullptr,
                         false,
                         "Modify MAC Address for ",
                         0};

const list_kind tos_list{"Type of Service Switch Rules",
                         4600,
                         40,
                         40,
                         tos_columns,
                         [](bytes s) { return (s[32] & 1u) != 0; },
                         false,
                         tos_texts,
                         tos_read,
                         [](bytes a, bytes b) { return same_bytes(a, b, 16, 4); },
                         nullptr,
                         false,
                         "Modify TOS Id ",
                         0};

const list_kind tidal_remote_list{"TIDAL Remote List",
                                  400,
                                  40,
                                  100,
                                  tidal_columns,
                                  remote_used,
                                  false,
                                  tidal_texts,
                                  tidal_read,
                                  remote_key,
                                  remote_preset,
                                  true,
                                  "Modify TIDAL Remote ",
                                  0};
const list_kind ecm_remote_list{
    "ECM Remote List", 400,      40,         100,           ecm_columns, remote_used,          false,
    ecm_texts,         ecm_read, remote_key, remote_preset, true,        "Modify ECM Remote ", 0};
const list_kind gir_remote_list{
    "GIR Remote List", 400,      40,         100,           gir_columns, remote_used,          false,
    gir_texts,         gir_read, remote_key, remote_preset, true,        "Modify GIR Remote ", 0};

} // namespace tuneboard::rt3180a_editor
