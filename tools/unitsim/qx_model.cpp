#include "qx_model.h"

#include <algorithm>
#include <span>
#include <vector>

namespace unitsim {

namespace {

// A written field: the wire presence bit that brings it (always: written whenever the group is), and its
// bytes (count bytes from byte, or the bits of mask in one byte).
constexpr std::uint8_t always = 0xFF;

struct written_field {
    std::uint8_t flag;
    std::uint8_t byte;
    std::uint8_t count;
    std::uint8_t mask;
};

struct qx_group {
    std::uint8_t id;
    std::uint8_t length;
    // Empty: read only.
    std::vector<written_field> fields;
};

const std::vector<written_field> status_write{{2, 6, 25, 0xFF}};
const std::vector<written_field> store_load_write{{always, 4, 1, 0xFF}, {always, 5, 1, 0xFF}};
const std::vector<written_field> reference_write{{0, 2, 1, 0x07}, {1, 2, 1, 0x08}};
const std::vector<written_field> statistics_write{{always, 2, 1, 0xFF}};
const std::vector<written_field> demodulator_if_write{
    {0, 6, 6, 0xFF}, {1, 12, 4, 0xFF}, {2, 16, 1, 0xFF}, {4, 2, 1, 0x08}};
const std::vector<written_field> lnb_write{
    {0, 2, 1, 0x03}, {1, 2, 1, 0x04}, {2, 6, 2, 0xFF}, {3, 8, 2, 0xFF}, {4, 10, 2, 0xFF}};

const std::vector<qx_group>& qx410_groups() {
    static const std::vector<qx_group> groups = {
        {0, 63, status_write},
        {1, 12, store_load_write},
        {2, 2, {}},
        {3, 30, {}},
        {4,
         11,
         {{0, 2, 1, 0x01},
          {1, 2, 1, 0x02},
          {2, 6, 2, 0xFF},
          {3, 2, 1, 0x1C},
          {4, 2, 1, 0x60},
          {5, 2, 1, 0x80}}},
        {5, 8, reference_write},
        {6, 13, {}},
        {7, 11, {}},
        {8, 8, {}},
        {9, 10, {{0, 2, 1, 0x07}}},
        {10, 20, statistics_write},
        // The events log takes only actions: nothing is kept.
        {11, 18, {{always, 0, 0, 0}}},
        {64, 14, {{1, 2, 1, 0x1E}}},
        {65,
         22,
         {{0, 6, 6, 0xFF},
          {1, 12, 2, 0xFF},
          {2, 2, 1, 0x03},
          {4, 2, 1, 0x20},
          {5, 2, 1, 0xC0},
          {8, 4, 1, 0x20},
          {9, 14, 1, 0xFF},
          {10, 15, 1, 0xFF},
          {11, 4, 1, 0x40},
          {12, 4, 1, 0x80}}},
        {66,
         16,
         {{0, 6, 4, 0xFF},
          {1, 2, 1, 0x07},
          {2, 2, 1, 0xE0},
          {3, 3, 1, 0x0F},
          {4, 3, 1, 0x30},
          {5, 3, 1, 0xC0},
          {6, 4, 1, 0x01}}},
        {67, 6, {}},
        {71,
         31,
         {{0, 2, 1, 0x01},
          {1, 2, 1, 0x02},
          {2, 2, 1, 0x04},
          {3, 2, 1, 0x08},
          {4, 2, 1, 0x10},
          {5, 6, 1, 0xFF},
          {6, 7, 2, 0xFF},
          {7, 9, 2, 0xFF},
          {8, 11, 2, 0xFF},
          {9, 13, 2, 0xFF}}},
        {128, 21, {{1, 2, 1, 0x7E}}},
        {129, 23, demodulator_if_write},
        {130,
         17,
         {{0, 6, 4, 0xFF},
          {1, 2, 1, 0x07},
          {2, 2, 1, 0xE0},
          {3, 3, 1, 0x0F},
          {4, 3, 1, 0x30},
          {5, 3, 1, 0x40},
          {6, 10, 1, 0xFF},
          {7, 4, 1, 0x01},
          {8, 3, 1, 0x80}}},
        {131, 6, {}},
        {135, 18, lnb_write},
        {193, 14, {{0, 2, 1, 0x0F}, {1, 2, 1, 0x70}, {2, 3, 1, 0x07}, {3, 3, 1, 0x08}, {4, 7, 2, 0xFF}}},
        {196, 24, {}},
    };
    return groups;
}

const std::vector<qx_group>& qx404_groups() {
    static const std::vector<qx_group> groups = {
        {0, 63, status_write},
        {1, 12, store_load_write},
        {3, 16, {}},
        {5, 8, reference_write},
        {7, 11, {}},
        {8, 8, {}},
        {10, 20, statistics_write},
        {11, 18, {}},
        {12, 10, {}},
        {128, 21, {{1, 2, 1, 0x66}}},
        {129, 23, demodulator_if_write},
        {130,
         17,
         {{0, 6, 4, 0xFF},
          {1, 2, 1, 0x07},
          {2, 2, 1, 0xE0},
          {3, 3, 1, 0x0F},
          {4, 3, 1, 0x30},
          {8, 3, 1, 0x80}}},
        {131, 6, {}},
        {135, 18, lnb_write},
        {196, 24, {{0, 4, 4, 0xFF}, {1, 8, 4, 0xFF}, {2, 12, 6, 0xFF}}},
    };
    return groups;
}

const qx_group* find_group(unit_model model, std::uint8_t id) {
    // The QX410I has neither the BUC nor the LNB group.
    if (model == unit_model::qx410i && (id == 71 || id == 135))
        return nullptr;
    const auto& groups =
        model == unit_model::qx410l || model == unit_model::qx410i ? qx410_groups() : qx404_groups();
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const qx_group& g) { return g.id == id; });
    return found == groups.end() ? nullptr : &*found;
}

} // namespace

bool is_qx(unit_model model) {
    return model == unit_model::qx410l || model == unit_model::qx410i || model == unit_model::qx404l ||
           model == unit_model::qx404i;
}

std::size_t qx_group_length(unit_model model, std::uint8_t group) {
    const qx_group* found = find_group(model, group);
    return found ? found->length : 0;
}

bytes answer_qx_parameters(modem_model& unit, const bytes& payload, std::string& note) {
    if (payload.size() < 2)
        return bytes{};
    const std::uint8_t address = payload[0];
    const std::uint8_t id = payload[1];
    bytes item{address, id, 0x00};
    const qx_group* group = find_group(unit.kind, id);
    const std::string where = std::to_string(address) + ":" + std::to_string(id);
    if (!group) {
        note = (payload.size() == 2 ? "read " : "refused write ") + where + " unknown";
        return item;
    }
    bytes& kept = unit.addressed_groups[static_cast<std::uint16_t>(address << 8 | id)];
    kept.resize(group->length, 0);
    if (payload.size() == 2) {
        item.insert(item.end(), kept.begin(), kept.end());
        return item;
    }
    const std::span<const std::uint8_t> data(payload.data() + 2, payload.size() - 2);
    if (group->fields.empty() || data.size() != group->length) {
        note = "refused write " + where + " " + to_hex(data);
        return item;
    }
    for (const written_field& f : group->fields) {
        if (f.flag != always && !(data[f.flag / 8] >> (f.flag % 8) & 1))
            continue;
        for (std::size_t i = 0; i < f.count; ++i) {
            const std::size_t at = f.byte + i;
            kept[at] = static_cast<std::uint8_t>((kept[at] & ~f.mask) | (data[at] & f.mask));
        }
    }
    note = "write " + where + " " + to_hex(data);
    return item;
}

} // namespace unitsim
