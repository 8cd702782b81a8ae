#include "modem_model.h"

#include "qx_model.h"

#include <algorithm>
#include <cstring>

namespace unitsim {

namespace {

enum command : std::uint8_t {
    parameters = 8,
    reset = 9,
    save = 10,
    identity = 11,
    acknowledge = 16,
    alarm_mask = 20,
    heartbeat = 27,
    mac_address = 28,
    auto_home = 31,
};

constexpr std::uint8_t rt3180_node = 0x3A;
constexpr std::uint8_t moka_node = 0x80;

struct group_size {
    std::uint8_t id;
    std::uint8_t length;
};

constexpr group_size group_sizes[] = {{0, 55}, {1, 5},   {2, 3},  {3, 48},  {4, 4},   {5, 24}, {6, 17},
                                      {7, 2},  {32, 2},  {33, 2}, {34, 8},  {35, 10}, {36, 2}, {48, 11},
                                      {49, 4}, {50, 13}, {51, 9}, {96, 26}, {97, 13}, {98, 11}};

// A written field: the wire presence bit that brings it, and its bytes (count bytes from byte, or the bits
// of mask in one byte).
struct written_field {
    std::uint8_t flag;
    std::uint8_t byte;
    std::uint8_t count;
    std::uint8_t mask;
};

struct writable_group {
    std::uint8_t id;
    std::vector<written_field> fields;
};

const std::vector<writable_group>& writable_groups() {
    static const std::vector<writable_group> groups = {
        {2,
         {{0, 1, 1, 0x0F},
          {2, 1, 1, 0xF0},
          {1, 2, 1, 0x01},
          {3, 2, 1, 0x06},
          {4, 2, 1, 0x08},
          {5, 2, 1, 0x10}}},
        {3, {{0, 1, 12, 0xFF}, {1, 13, 6, 0xFF}, {2, 19, 4, 0xFF}, {3, 23, 4, 0xFF}, {4, 27, 21, 0xFF}}},
        {5, {{0, 1, 1, 0x01}, {1, 1, 1, 0x02}, {2, 1, 1, 0x04}, {3, 2, 22, 0xFF}}},
        {6, {{0, 1, 1, 0x02}, {1, 1, 1, 0x04}, {2, 1, 1, 0x78}, {3, 1, 1, 0x01}, {3, 2, 15, 0xFF}}},
        {7, {{0, 1, 1, 0x03}, {1, 1, 1, 0x0C}}},
        {32, {{1, 1, 1, 0x04}}},
        {34, {{0, 1, 1, 0x03}, {1, 1, 1, 0x1C}, {2, 1, 1, 0x20}, {3, 2, 4, 0xFF}, {4, 6, 2, 0xFF}}},
        {35,
         {{0, 6, 4, 0xFF},
          {1, 2, 1, 0x03},
          {2, 2, 1, 0x3C},
          {3, 3, 1, 0x07},
          {4, 2, 1, 0x40},
          {5, 3, 1, 0x08},
          {6, 3, 1, 0x10},
          {7, 3, 1, 0x20},
          {8, 5, 1, 0x03},
          {9, 4, 1, 0x01},
          {10, 4, 1, 0x0E},
          {11, 4, 1, 0x10},
          {12, 4, 1, 0xE0},
          {13, 5, 1, 0x0C}}},
        {48,
         {{0, 1, 1, 0x03},
          {1, 2, 1, 0xFF},
          {2, 3, 1, 0xFF},
          {3, 4, 2, 0xFF},
          {4, 6, 4, 0xFF},
          {5, 10, 1, 0xFF}}},
        {50,
         {{0, 2, 4, 0xFF},
          {1, 6, 4, 0xFF},
          {2, 10, 2, 0xFF},
          {3, 12, 1, 0xFF},
          {4, 1, 1, 0x07},
          {5, 1, 1, 0x08}}},
        {51,
         {{0, 3, 1, 0x07},
          {1, 5, 4, 0xFF},
          {2, 2, 1, 0x03},
          {3, 2, 1, 0x3C},
          {4, 2, 1, 0x40},
          {5, 3, 1, 0xE0},
          {6, 3, 1, 0x18},
          {7, 4, 1, 0x03},
          {8, 4, 1, 0x04},
          {9, 4, 1, 0x08},
          {10, 4, 1, 0x10},
          {11, 4, 1, 0x20}}},
    };
    return groups;
}

// The node type a unit gives: the QX units their type character.
std::uint8_t node_type(unit_model model) {
    switch (model) {
    case unit_model::moka:
        return moka_node;
    case unit_model::qx410l:
        return '4';
    case unit_model::qx410i:
        return '5';
    case unit_model::qx404l:
        return '7';
    case unit_model::qx404i:
        return '6';
    default:
        return rt3180_node;
    }
}

void put_u16(bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(bytes& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
    put_u16(out, static_cast<std::uint16_t>(value));
}

std::uint32_t get_u32(const bytes& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
           static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

void put_text(bytes& data, std::size_t at, std::string_view text, std::size_t width, char pad) {
    for (std::size_t i = 0; i < width; ++i)
        data[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

// The modulator's state element: rate, status byte, frequency, power, modulation, code rate, a spare
// byte, FEC type.
bytes modulator_state(const modem_model& unit) {
    const bytes& if_group = unit.groups.at(34);
    const bytes& data_group = unit.groups.at(35);
    bytes out;
    put_u32(out, get_u32(data_group, 6));
    out.push_back(if_group[1] & 0x03);
    out.insert(out.end(), if_group.begin() + 2, if_group.begin() + 8);
    out.push_back(static_cast<std::uint8_t>(if_group[1] >> 2 & 0x07));
    out.push_back(static_cast<std::uint8_t>(data_group[2] >> 2 & 0x0F));
    out.push_back(0x00);
    out.push_back(data_group[2] & 0x03);
    return out;
}

// The demodulator's state element: rate, a spare byte, frequency, a spare byte and Eb/N0, modulation, code
// rate, a spare byte, FEC type.
bytes demodulator_state(const modem_model& unit) {
    const bytes& status = unit.groups.at(48);
    const bytes& if_group = unit.groups.at(50);
    const bytes& data_group = unit.groups.at(51);
    bytes out;
    put_u32(out, get_u32(data_group, 5));
    out.push_back(0x00);
    out.insert(out.end(), if_group.begin() + 2, if_group.begin() + 6);
    out.push_back(0x00);
    out.push_back(status[3]);
    out.push_back(if_group[1] & 0x07);
    out.push_back(static_cast<std::uint8_t>(data_group[2] >> 2 & 0x0F));
    out.push_back(0x00);
    out.push_back(data_group[2] & 0x03);
    return out;
}

std::optional<bytes> element_payload(const modem_model& unit, std::uint32_t address, std::uint8_t network,
                                     std::uint8_t id) {
    bytes out;
    switch (id) {
    case 0:
    case 4:
        if (id == 4 && unit.kind != unit_model::rt3180)
            return std::nullopt;
        return out;
    case 1:
        put_u32(out, address);
        put_u32(out, unit.subnet_mask);
        return out;
    case 3:
        put_u16(out, network);
        return out;
    default:
        break;
    }
    if (unit.kind == unit_model::moka) {
        if (id != 66)
            return std::nullopt;
        for (const std::int32_t value : {unit.longitude, unit.latitude, unit.heading, unit.speed})
            put_u32(out, static_cast<std::uint32_t>(value));
        return out;
    }
    switch (id) {
    case 65:
        return bytes{static_cast<std::uint8_t>(unit.modulator ? 0x00 : 0x10)};
    case 66:
        return bytes(unit.groups.at(4).begin() + 1, unit.groups.at(4).end());
    case 67:
        return bytes(unit.groups.at(33).begin() + 1, unit.groups.at(33).end());
    case 68:
        return bytes(unit.groups.at(49).begin() + 2, unit.groups.at(49).end());
    case 69:
        return modulator_state(unit);
    case 70:
        return demodulator_state(unit);
    default:
        return std::nullopt;
    }
}

} // namespace

std::uint16_t report_code(unit_model model) {
    return model == unit_model::moka ? moka_node : rt3180_node;
}

std::size_t group_length(std::uint8_t group) {
    for (const group_size& g : group_sizes)
        if (g.id == group)
            return g.length;
    return 0;
}

modem_model::modem_model(unit_model model) : kind(model) {
    name = model == unit_model::moka     ? "MOKA"
           : model == unit_model::qx410l ? "QX410L"
           : model == unit_model::qx410i ? "QX410I"
           : model == unit_model::qx404l ? "QX404L"
           : model == unit_model::qx404i ? "QX404I"
                                         : "RT3180";
    if (model != unit_model::rt3180)
        return;
    for (const group_size& g : group_sizes)
        groups[g.id] = bytes(g.length, 0);
    bytes& status = groups[0];
    put_text(status, 30, "RT3180", 12, ' ');
    put_text(status, 46, "1.0.0", 9, ' ');
}

bool write_group(modem_model& unit, std::uint8_t group, std::span<const std::uint8_t> data) {
    const auto& groups = writable_groups();
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const writable_group& g) { return g.id == group; });
    if (found == groups.end() || data.size() != group_length(group))
        return false;
    bytes& kept = unit.groups[group];
    for (const written_field& f : found->fields) {
        if (!(data[f.flag / 8] >> (f.flag % 8) & 1))
            continue;
        for (std::size_t i = 0; i < f.count; ++i) {
            const std::size_t at = f.byte + i;
            kept[at] = static_cast<std::uint8_t>((kept[at] & ~f.mask) | (data[at] & f.mask));
        }
    }
    return true;
}

std::optional<bytes> answer_block(modem_model& unit, std::uint8_t network, const block& request,
                                  std::string& note) {
    note.clear();
    const bytes& payload = request.payload;
    switch (request.command) {
    case identity: {
        bytes item(28, 0);
        put_text(item, 0, unit.name, 24, '\0');
        item[24] = node_type(unit.kind);
        item[25] = unit.node_values[0];
        item[26] = unit.node_values[1];
        item[27] = network;
        return item;
    }
    case acknowledge:
        return bytes{};
    case mac_address:
        return bytes(unit.mac.begin(), unit.mac.end());
    default:
        break;
    }
    if (is_qx(unit.kind))
        return request.command == parameters ? std::optional(answer_qx_parameters(unit, payload, note))
                                             : std::nullopt;
    if (unit.kind != unit_model::rt3180)
        return std::nullopt;
    switch (request.command) {
    case parameters: {
        // Read: selector, group. Write: selector, group, group data.
        if (payload.size() < 2)
            return std::nullopt;
        const std::uint8_t group = payload[1];
        const auto kept = unit.groups.find(group);
        bytes item(3 + (payload.size() == 2 && kept != unit.groups.end() ? kept->second.size() : 0));
        item[0] = payload[0];
        item[1] = group;
        if (payload.size() == 2) {
            if (kept == unit.groups.end()) {
                note = "read " + std::to_string(group) + " unknown";
                return bytes{};
            }
            std::copy(kept->second.begin(), kept->second.end(), item.begin() + 3);
            return item;
        }
        const std::span<const std::uint8_t> data(payload.data() + 2, payload.size() - 2);
        const bool written = write_group(unit, group, data);
        note = (written ? "write " : "refused write ") + std::to_string(group) + " " + to_hex(data);
        return item;
    }
    case reset:
        note = "reset " + (payload.empty() ? std::string("?") : std::to_string(payload[0]));
        return bytes{};
    case save:
        note = "save";
        return bytes{};
    case alarm_mask:
        unit.alarm_mask = payload;
        note = "alarm-mask " + to_hex(payload);
        return bytes{};
    case heartbeat:
        unit.heartbeat_period = payload.empty() ? 0 : payload[0];
        note = "heartbeat " + std::to_string(unit.heartbeat_period);
        return bytes{};
    case auto_home:
        if (payload.size() == 4)
            unit.auto_home_seconds = get_u32(payload, 0);
        note = "auto-home " + std::to_string(unit.auto_home_seconds);
        return bytes{};
    default:
        return std::nullopt;
    }
}

std::optional<bytes> write_report(const modem_model& unit, std::uint32_t address, std::uint8_t network,
                                  std::span<const std::uint8_t> elements) {
    if (elements.size() > 255)
        return std::nullopt;
    bytes out{0x00, 'I'};
    put_u16(out, report_code(unit.kind));
    out.push_back(0x00);
    out.push_back(static_cast<std::uint8_t>(elements.size()));
    for (const std::uint8_t id : elements) {
        const auto payload = element_payload(unit, address, network, id);
        if (!payload)
            return std::nullopt;
        out.push_back(id);
        // Every element here is shorter than 0x80: its length is one byte.
        out.push_back(static_cast<std::uint8_t>(payload->size()));
        out.insert(out.end(), payload->begin(), payload->end());
    }
    return out;
}

} // namespace unitsim
