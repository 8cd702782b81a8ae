/*
 * Turns a binary configuration-change record into two in-memory records, the old side and the new
 * one, and looks up fields and code texts in the layouts that describe them. read_change_record
 * reads the leading type bytes, picks a layout by them and runs read_record twice over the same
 * input. The order is fixed, since each read starts where the one before it stopped.
 */
#include <xolm/core/parameter_records.h>

#include <xolm/core/rt3180_records.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>

#include <cstring>

namespace tarnwick::parameters {

namespace {

// The device addresses a unit type's demodulators and modulators have.
bool device_of_unit(char unit_type, std::uint8_t device_type) {
    switch (unit_type) {
    case '5':
        return device_type == 200 || device_type == 201;
    case '4':
        return device_type == 202 || device_type == 203;
    case '6':
    case '9':
        return device_type == 205;
    case '7':
    case '8':
        return device_type == 207;
    default:
        return false;
    }
}

constexpr const char16_t* bad_header_text = u"unknown configuration-change record";

} // namespace

// A value without an entry gives an empty view, so callers see an unknown code as no text rather
// than as an exception.
std::string_view code_text(const field_layout& field, std::uint8_t value) {
    for (const code_meaning& code : field.codes)
        if (code.value == value)
            return code.text;
    return {};
}

void read_record(const record_layout& layout, io::binary::input& in, std::uint8_t* record) {
    std::memset(record, 0, layout.size);
    for (const section_layout& section : layout.sections) {
        std::uint8_t* bytes = record + section.offset;
        // flag_bytes must not exceed 8, the room kept here for a section's presence bits, enough
        // for 64 fields.
        std::uint8_t flags[8] = {};
        in.read(flags, section.flag_bytes);
        for (const field_layout& field : section.fields) {
            // An absent field takes no bytes in the input; reading it would shift each field after
            // it. Its record bytes stay zero from the memset.
            if (!is_present(flags, field.bit))
                continue;
            in.read(bytes + field.offset, field.width);
            set_present(bytes, field.bit, true);
        }
    }
}

const field_layout* find_field(const section_layout& section, std::string_view name) {
    for (const field_layout& field : section.fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

decoded_change read_change_record(const void* data, std::size_t size) {
    io::binary::input in(data, size);
    decoded_change change;
    in.read(&change.kind, 1);
    in.read(&change.unit_type, 1);
    const bool rt3180 = change.unit_type == static_cast<char>(change_record::rt3180_unit_type);
    if (change.kind == change_record::unit_record_kind) {
        change.layout = rt3180 ? &rt3180_layout::unit : unit_record_layout(change.unit_type);
    } else if (change.kind == change_record::device_record_kind) {
        in.read(&change.device_type, 1);
        // An RT3180 unit's devices go by their address: 1 the modulator, 2 the demodulator.
        if (rt3180)
            change.layout = change.device_type == 1   ? &rt3180_layout::modulator
                            : change.device_type == 2 ? &rt3180_layout::demodulator
                                                      : nullptr;
        else if (device_of_unit(change.unit_type, change.device_type))
            change.layout = device_record_layout(change.device_type);
    }
    // Reached for an unknown kind, and for a unit type and device address that do not go together,
    // such as '5' with 205.
    if (!change.layout)
        throw generic_error(bad_header_text);
    read_record(*change.layout, in, change.old_side);
    read_record(*change.layout, in, change.new_side);
    return change;
}

} // namespace tarnwick::parameters
