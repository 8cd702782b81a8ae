// The warnings pass: rules over the working image as a whole, which set texts and never block.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <algorithm>

namespace tuneboard::qx71_editor {
namespace {

constexpr char illegal_address[] = "Illegal IP address.";
constexpr char has_spaces[] = "User names and passwords must not contain spaces.";
constexpr char not_unique[] = "User names must be unique.";

constexpr std::size_t routes_at = 15868;
constexpr std::size_t route_size = 28;
constexpr std::size_t route_count = 280;

std::string_view text_at(const image& img, std::size_t offset) {
    return img.text(offset, 11);
}

// The destination of a route entry in use equals the address.
bool route_destination(const image& img, const ipv4& address) {
    for (std::size_t i = 0; i < route_count; ++i) {
        const std::size_t entry = routes_at + i * route_size;
        if (img.u8(entry) == 0)
            break;
        if (img.address(entry + 14) == address)
            return true;
    }
    return false;
}

std::uint32_t as_number(const ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

bool has_space(std::string_view text) {
    return text.find(' ') != std::string_view::npos;
}

} // namespace

bool acceptable_address(const ipv4& address) {
    if (address == ipv4{})
        return true;
    const unsigned first = address[0];
    return (first >= 10 && first <= 126) || (first >= 128 && first <= 223);
}

warning_texts compute_warnings(const image& img) {
    warning_texts w;
    w.qos = qos_warning(img);

    // The multicast management address (Tarnwick page).
    const std::uint8_t first = img.u8(4);
    if (first < 224 || first > 239)
        w.tarnwick[0] = "Not a valid multicast address.";

    // User names and passwords: name at the offset, password 11 bytes further.
    constexpr std::size_t admin_at = 12, readonly_at = 34, readwrite_at = 56;
    const std::string_view admin = text_at(img, admin_at), readonly = text_at(img, readonly_at),
                           readwrite = text_at(img, readwrite_at);
    if (!admin.empty())
        w.admin[0] = has_space(admin)                            ? has_spaces
                     : (admin == readonly || admin == readwrite) ? not_unique
                                                                 : "";
    if (!readonly.empty())
        w.admin[1] = has_space(readonly) ? has_spaces : readonly == readwrite ? not_unique : "";
    if (has_space(readwrite))
        w.admin[2] = has_spaces;
    const std::size_t passwords[] = {admin_at + 11, readonly_at + 11, readwrite_at + 11};
    for (std::size_t i = 0; i < 3; ++i)
        if (has_space(text_at(img, passwords[i])))
            w.admin[3 + i] = has_spaces;

    // Access clients: an address and a prefix length each, from offset 134.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 134 + 5 * i;
        const ipv4 address = img.address(at);
        const unsigned bits = img.u8(at + 4);
        if (bits >= 1 && bits <= 31 && (as_number(address) & (0xFFFFFFFFu >> bits)) != 0) {
            w.access[i] = "Host part of IP address must be all zeroes.";
        } else if (acceptable_address(address)) {
            bool duplicate = false;
            for (std::size_t j = 0; j < i && address != ipv4{}; ++j)
                duplicate = duplicate || img.address(134 + 5 * j) == address;
            if (duplicate)
                w.access[i] = "Duplicate address.";
        } else {
            w.access[i] = illegal_address;
        }
    }

    // The Imagebeam address (Maintenance page).
    const ipv4 flowcast = img.address(252);
    static constexpr ipv4 reserved[] = {{224, 0, 0, 1}, {224, 0, 0, 2}, {224, 0, 0, 4}, {224, 0, 0, 5},
                                        {224, 0, 0, 6}, {224, 0, 0, 9}, {224, 0, 0, 13}};
    if (flowcast[0] < 224 || flowcast[0] > 239)
        w.maintenance = "Not a valid multicast address.";
    else if (std::find(std::begin(reserved), std::end(reserved), flowcast) != std::end(reserved))
        w.maintenance = "Address is reserved for IGMP.";
    else if (route_destination(img, flowcast))
        w.maintenance = "Flowcast Address is the same as route.";

    // The carrier inhibit time of a remote (Tarnwick page).
    const std::uint16_t inhibit = img.u16(162);
    if (img.u8(125) == 1 && inhibit >= 1 && inhibit <= 4)
        w.tarnwick[1] = "For remotes, carrier inhibit time should be at least 5.";

    if (!acceptable_address(img.address(158)))
        w.network = illegal_address;
    if (!acceptable_address(img.address(280)))
        w.smtp = illegal_address;
    if (!acceptable_address(img.address(660)))
        w.snmp[0] = illegal_address;
    if (!acceptable_address(img.address(664)))
        w.snmp[1] = illegal_address;
    return w;
}

} // namespace tuneboard::qx71_editor
