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

bool multicast(const ipv4& a) {
    return a[0] >= 224 && a[0] <= 239;
}

// The TIDAL hub's slot warnings against the channel rate R (the home receive rate of demodulator 0).
void tidal_slot_warnings(const image& img, warning_texts& w, const std::string& previous_min_slot) {
    const std::uint32_t rate = img.u32(qx71::at::receive_records + 4);
    const std::uint32_t recommended = rate >= 4800 && rate <= 4920000 ? 12800000u / rate : 1u;
    const unsigned type = img.u8(4328);
    const std::uint16_t slot = img.u16(4338), min_slot = img.u16(4340);
    const std::string limit =
        format_milliseconds(static_cast<std::uint16_t>(recommended)) + " at " + format_bit_rate(rate);
    if (type != 3 && slot < recommended)
        w.tidal_hub[0] = "Slot size less than recommended low limit of " + limit + ".";
    std::string& minimum = w.tidal_hub[1];
    switch (type) {
    case 1:
    case 2:
    case 4:
        if (min_slot > slot)
            minimum = type == 1 ? "Minimum slot size greater than nominal."
                                : "Minimum slot size greater than maximum.";
        else if (min_slot < recommended)
            minimum = "Minimum slot size less than recommended low limit of " + limit;
        break;
    case 0:
    case 3:
        break;
    default:
        minimum = previous_min_slot;
    }
}

} // namespace

bool acceptable_address(const ipv4& address) {
    if (address == ipv4{})
        return true;
    const unsigned first = address[0];
    return (first >= 10 && first <= 126) || (first >= 128 && first <= 223);
}

warning_texts compute_warnings(const image& img, const std::string& previous_min_slot) {
    warning_texts w;
    w.qos = qos_warning(img);

    // TIDAL: the slot sizes, the burst-map address (hub and remote) and the DPC outbound address.
    tidal_slot_warnings(img, w, previous_min_slot);
    const ipv4 burst_map = img.address(4346);
    if (!multicast(burst_map))
        w.tidal_hub[2] = "Not a valid multicast address.";
    else if (route_destination(img, burst_map))
        w.tidal_hub[2] = "Burst map address conflicts with an address in routing table.";
    w.tidal_remote = w.tidal_hub[2];
    if (multicast(img.address(4350)))
        w.tidal_hub[3] = "Not a valid unicast address.";

    // Home state: an L-band model's frequencies below 950 MHz (units of 100 Hz).
    const unsigned model = img.u16(qx71::at::model);
    if (model == 52 || model == 55 || model == 56) {
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint32_t transmit = img.u32(qx71::at::home_state + 20 * i);
            const std::uint32_t receive = img.u32(qx71::at::receive_records + 20 * i);
            if (transmit != 0 && transmit < 9500000)
                w.modulators[i] = "L-band frequency should be at least 950 MHz";
            if (receive != 0 && receive < 9500000)
                w.demodulators[i] = "L-band frequency should be at least 950 MHz";
        }
    }

    // Load switching delays, while load switching is on.
    if (img.flag(4240, 2)) {
        const std::uint16_t delay = img.u16(4244), stepdown = img.u16(4246);
        constexpr char at_least[] = "Delay must be at least 1 sec.";
        if (delay == 0)
            w.hub_load = at_least;
        if (stepdown < delay) {
            w.remote_load[0] = w.remote_load[1] =
                "Step Up Delay must be less than or equal to Step Down Delay";
        } else {
            if (delay == 0)
                w.remote_load[0] = at_least;
            if (stepdown == 0)
                w.remote_load[1] = at_least;
        }
    }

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
