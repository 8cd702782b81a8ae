#include <xolm/core/change_record.h>

#include <xolm/core/error.h>
#include <xolm/core/unit_records.h>

#include <foundation/error.h>
#include <modulekit/log.h>

#include <cstring>

namespace tarnwick::change_record {

using parameters::field_layout;
using parameters::is_present;
using parameters::record_layout;
using parameters::section_layout;
using parameters::set_present;

bool compare_field(diff_context& context, const section_layout& section, const field_layout& field) {
    const std::uint8_t* stored = context.stored + section.offset;
    const std::uint8_t* received = context.received + section.offset;
    std::uint8_t* old_changes = context.old_changes + section.offset;
    std::uint8_t* new_changes = context.new_changes + section.offset;
    // Equal bytes over the whole width are equal numbers, halves and texts alike.
    const bool changed = is_present(received, field.bit) &&
                         (!is_present(stored, field.bit) ||
                          std::memcmp(stored + field.offset, received + field.offset, field.width) != 0);
    if (changed) {
        set_present(old_changes, field.bit, is_present(stored, field.bit));
        std::memcpy(old_changes + field.offset, stored + field.offset, field.width);
        set_present(new_changes, field.bit, true);
        std::memcpy(new_changes + field.offset, received + field.offset, field.width);
        ++context.counter;
    } else {
        set_present(old_changes, field.bit, false);
        set_present(new_changes, field.bit, false);
    }
    return false;
}

void write_section(const section_layout& section, const std::uint8_t* bytes, io::buffer& out) {
    out.write(section.flag_bytes, bytes);
    for (const field_layout& field : section.fields)
        if (is_present(bytes, field.bit))
            out.write(field.width, bytes + field.offset);
}

void write_record(const record_layout& layout, const std::uint8_t* record, io::buffer& out) {
    for (const section_layout& section : layout.sections)
        write_section(section, record + section.offset, out);
}

std::int32_t compare_record(const record_layout& layout, const std::uint8_t* stored,
                            const std::uint8_t* received, std::uint8_t* old_changes,
                            std::uint8_t* new_changes) {
    diff_context context{0, stored, received, old_changes, new_changes};
    for (const section_layout& section : layout.sections)
        for (const field_layout& field : section.fields)
            compare_field(context, section, field);
    return context.counter;
}

bool append_diff(const record_layout& layout, const std::uint8_t* stored, const std::uint8_t* received,
                 io::buffer& out) {
    std::uint8_t old_changes[parameters::max_record_size] = {};
    std::uint8_t new_changes[parameters::max_record_size] = {};
    const std::int32_t changed = compare_record(layout, stored, received, old_changes, new_changes);
    write_record(layout, old_changes, out);
    write_record(layout, new_changes, out);
    return changed > 0;
}

bool diff_and_merge(const record_layout& layout, std::uint8_t* stored, const void* received, std::size_t size,
                    io::buffer& out) {
    if (size != layout.size)
        throw generic_error(parameters::structure_size_text);
    const auto* bytes = static_cast<const std::uint8_t*>(received);
    const bool changed = append_diff(layout, stored, bytes, out);
    parameters::merge_record(layout, stored, bytes);
    return changed;
}

namespace {

constexpr record_kind record_kinds[] = {
    {':', -1, 180}, {':', 1, 42},   {':', 2, 61},   {'5', 200, 56}, {'5', 201, 62}, {'4', 202, 83},
    {'4', 203, 71}, {'6', 205, 61}, {'9', 205, 61}, {'7', 207, 61}, {'8', 207, 61},
};

} // namespace

const record_kind* find_record_kind(char unit_type, int device_type) {
    for (const record_kind& kind : record_kinds)
        if (kind.unit_type == unit_type && kind.device_type == device_type)
            return &kind;
    return nullptr;
}

std::size_t build(std::span<const std::uint8_t> header, const record_layout& layout, std::uint8_t* current,
                  const void* incoming, std::size_t size, const char16_t* size_text,
                  std::uint8_t (&buffer)[buffer_size]) {
    if (size != layout.size)
        throw generic_error(size_text);
    io::buffer out(buffer, buffer + buffer_size);
    out.write(header.size(), header.data());
    if (!diff_and_merge(layout, current, incoming, size, out))
        return 0;
    return static_cast<std::size_t>(out.position - buffer);
}

std::u16string source_text(char unit_type, bool device_record, std::u16string_view device_name,
                           std::u16string_view unit_name) {
    if (!device_record)
        return std::u16string(unit_name);
    std::u16string text(device_name);
    if (unit_type == rt3180_unit_type) {
        text += u" on ";
        text += unit_name;
    }
    return text;
}

void post(const std::uint8_t* record, std::size_t length, IUnknown* source,
          const std::u16string& text) noexcept {
    krx::log::post_event(event_kind, record, length, true, source, text.c_str());
}

std::size_t apply_device_status(char unit_type, std::uint8_t device_type, const record_layout& layout,
                                std::uint8_t* stored, const void* received, std::size_t size,
                                std::uint8_t (&buffer)[buffer_size]) {
    const std::uint8_t header[] = {device_record_kind, static_cast<std::uint8_t>(unit_type), device_type};
    return build(header, layout, stored, received, size, parameters::structure_size_text, buffer);
}

} // namespace tarnwick::change_record

namespace tarnwick::change_record {

std::size_t apply_unit_status(char unit_type, std::uint8_t* stored, const void* received, std::size_t size,
                              std::uint8_t (&buffer)[buffer_size]) {
    buffer[0] = unit_record_kind;
    buffer[1] = static_cast<std::uint8_t>(unit_type);
    io::buffer out(buffer + 2, buffer + buffer_size);
    switch (unit_type) {
    case '4':
    case '5':
    case '7':
    case '8':
        break;
    case '6':
    case '9':
        // Merged, never compared.
        parameters::transfer_by_path(parameters::unit_layout::qx40x, u"", stored, const_cast<void*>(received),
                                     size, false);
        return 0;
    default:
        throw _error(_error::bad_nk_type);
    }
    const parameters::record_layout& layout = *parameters::unit_record_layout(unit_type);
    if (!diff_and_merge(layout, stored, received, size, out))
        return 0;
    return static_cast<std::size_t>(out.position - buffer);
}

} // namespace tarnwick::change_record
