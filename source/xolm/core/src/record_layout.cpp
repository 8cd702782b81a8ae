#include <xolm/core/record_layout.h>

#include <xolm/core/device_records.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>

#include <cstring>

namespace tarnwick::parameters {

void merge_present(const section_layout& section, std::uint8_t* destination, const std::uint8_t* source) {
    for (const field_layout& field : section.fields) {
        if (!is_present(source, field.bit))
            continue;
        std::memcpy(destination + field.offset, source + field.offset, field.width);
        set_present(destination, field.bit, true);
    }
}

void merge_record(const record_layout& layout, std::uint8_t* destination, const std::uint8_t* source) {
    for (const section_layout& section : layout.sections)
        merge_present(section, destination + section.offset, source + section.offset);
}

void transfer_by_path(const record_layout& layout, std::u16string_view path, std::uint8_t* record,
                      void* buffer, std::size_t size, bool to_buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (path.empty()) {
        if (size != layout.size)
            throw generic_error(structure_size_text);
        if (to_buffer)
            merge_record(layout, bytes, record);
        else
            merge_record(layout, record, bytes);
        return;
    }
    // The first section whose path begins the given one decides; a longer path never falls through.
    for (const section_layout& section : layout.sections) {
        if (!path.starts_with(section.path))
            continue;
        if (path.size() != section.path.size())
            throw generic_error(structure_not_found_text);
        if (size != section.size)
            throw generic_error(structure_size_text);
        if (to_buffer)
            merge_present(section, bytes, record + section.offset);
        else
            merge_present(section, record + section.offset, bytes);
        return;
    }
    throw generic_error(structure_not_found_text);
}

const section_layout* find_section(const record_layout& layout, std::u16string_view path) {
    for (const section_layout& section : layout.sections)
        if (section.path == path)
            return &section;
    return nullptr;
}

const field_layout* find_field(const section_layout& section, unsigned bit) {
    for (const field_layout& field : section.fields)
        if (field.bit == bit)
            return &field;
    return nullptr;
}

const record_layout* unit_record_layout(char unit_type) {
    switch (unit_type) {
    case '4':
    case '5':
        return &unit_layout::qx410;
    case '6':
    case '7':
    case '8':
    case '9':
        return &unit_layout::qx40x;
    default:
        return nullptr;
    }
}

std::unique_ptr<unit_record> make_unit_record(char unit_type) {
    switch (unit_type) {
    case '4':
        return std::make_unique<unit_record>(QX410L::unit{});
    case '5':
        return std::make_unique<unit_record>(QX410I::unit{});
    case '7':
    case '8':
        return std::make_unique<unit_record>(QX404L::unit{});
    case '6':
    case '9':
        return std::make_unique<unit_record>(QX404I::unit{});
    default:
        return nullptr;
    }
}

const record_layout* device_record_layout(std::uint8_t device_type) {
    switch (device_type) {
    case 200:
        return &device_layout::qx410i_modulator;
    case 201:
        return &device_layout::qx410i_demodulator;
    case 202:
        return &device_layout::qx410l_modulator;
    case 203:
        return &device_layout::qx410l_demodulator;
    case 205:
    case 207:
        return &device_layout::qx40x_demodulator;
    default:
        return nullptr;
    }
}

} // namespace tarnwick::parameters
