#include <xolm/core/alarm_bits.h>

#include <xolm/core/device_records.h>
#include <xolm/core/unit_records.h>

namespace tarnwick::node {

namespace {

using parameters::record_layout;
using parameters::section_layout;

// A word bit and the presence bit of the field it maps to.
struct bit_map {
    std::uint8_t word_bit;
    std::uint8_t field_bit;
    bool held_by_mask; // skipped while the device's mask_hold flag is set
};

constexpr bit_map unit_map[] = {
    {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false},
    {5, 5, false}, {6, 6, false}, {7, 7, false}, {8, 8, false}, {9, 9, false},
};
constexpr bit_map qx410_modulator_map[] = {
    {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},  {4, 4, false},  {5, 6, false},
    {6, 7, false}, {7, 8, false}, {8, 9, false}, {9, 10, false}, {10, 5, false},
};
constexpr bit_map qx410_demodulator_map[] = {
    {0, 7, true},  {1, 0, false}, {2, 1, false}, {3, 6, false}, {4, 2, false},
    {5, 3, false}, {6, 5, false}, {7, 4, false}, {8, 8, false}, {9, 9, false},
};
constexpr bit_map qx40x_demodulator_map[] = {
    {0, 4, true}, {1, 0, false}, {4, 1, false}, {5, 2, false}, {6, 3, false}, {8, 5, false}, {9, 6, false},
};

std::span<const bit_map> device_map(std::uint8_t device_type) noexcept {
    switch (device_type) {
    case 200:
    case 202:
        return qx410_modulator_map;
    case 201:
    case 203:
        return qx410_demodulator_map;
    case 205:
    case 207:
        return qx40x_demodulator_map;
    default:
        return {};
    }
}

// Maps one word onto the fields of one alarm section; the word and mask point at its two bytes.
bool map_word(const section_layout& section, std::uint8_t* record, std::span<const bit_map> map,
              bool mask_hold, const std::uint8_t* word, std::uint8_t* mask) noexcept {
    std::uint8_t* flags = record + section.offset;
    bool changed = false;
    for (const bit_map& pair : map) {
        if (pair.held_by_mask && mask_hold)
            continue;
        const parameters::field_layout* field = parameters::find_field(section, pair.field_bit);
        if (!field)
            continue;
        std::uint8_t& value = flags[field->offset];
        const unsigned byte = pair.word_bit / 8;
        const auto bit = static_cast<std::uint8_t>(1u << (pair.word_bit % 8));
        if (parameters::is_present(flags, pair.field_bit)) {
            const bool current = value != 0;
            if (word && current != ((word[byte] & bit) != 0))
                changed = true;
            if (mask && current)
                mask[byte] = static_cast<std::uint8_t>(mask[byte] | bit);
        }
        if (word) {
            parameters::set_present(flags, pair.field_bit, true);
            value = (word[byte] & bit) != 0 ? 1 : 0;
        }
    }
    return changed;
}

} // namespace

std::size_t alarm_bytes_of(std::uint8_t unit_type) noexcept {
    switch (unit_type) {
    case '4':
    case '5':
    case '8':
    case '9':
        return 6;
    case '6':
    case '7':
        return 10;
    default:
        return 0;
    }
}

std::optional<alarm_bits_result> alarm_bits(std::uint8_t unit_type, std::uint8_t* unit_record,
                                            std::span<const alarm_device> devices,
                                            const std::uint8_t* received, std::uint8_t* mask) noexcept {
    const std::size_t bytes = alarm_bytes_of(unit_type);
    const record_layout* unit_layout = parameters::unit_record_layout(static_cast<char>(unit_type));
    if (bytes == 0 || !unit_layout)
        return std::nullopt;
    const section_layout* unit_alarms = parameters::find_section(*unit_layout, u"::unit_alarms");
    bool changed = map_word(*unit_alarms, unit_record, unit_map, false, received, mask);

    const std::size_t words = bytes / 2;
    for (std::size_t index = 1; index < words && index <= devices.size(); ++index) {
        const alarm_device& device = devices[index - 1];
        const record_layout* layout = parameters::device_record_layout(device.device_type);
        if (!layout || !device.record)
            continue;
        const section_layout* alarms = parameters::find_section(*layout, u"::alarms");
        changed |= map_word(*alarms, device.record, device_map(device.device_type), device.mask_hold,
                            received ? received + 2 * index : nullptr, mask ? mask + 2 * index : nullptr);
    }
    return alarm_bits_result{changed, bytes};
}

} // namespace tarnwick::node
