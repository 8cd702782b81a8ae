// The one description of the presence-flag status records (unit and device records): each record is a run of
// sections; each section opens with its flag bytes, and bit b of flag byte k guards one field. Merge,
// transfer by path, comparison and encoding all walk these tables, so no field is ever named twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::parameters {

// How a field's bytes are read: an unsigned or signed little-endian integer, an 8-bit code with listed
// meanings, or a text of width characters without terminator.
enum class field_kind : std::uint8_t { unsigned_integer, signed_integer, code, text };

// One meaning of a code field.
struct code_meaning {
    std::uint8_t value;
    std::string_view text;
};

// One field of a section: its presence bit (8 * flag byte + bit), its offset from the section's start, its
// width in bytes and, where described, its name, kind and code meanings.
struct field_layout {
    std::uint8_t bit;
    std::uint8_t offset;
    std::uint8_t width;
    std::string_view name = {};
    field_kind kind = field_kind::unsigned_integer;
    std::span<const code_meaning> codes = {};
};

// The meaning of a code value, or "" when the field lists none for it.
std::string_view code_text(const field_layout& field, std::uint8_t value);

// One section (sub-record): its path, where it lies in the record, its size, its flag bytes and its fields
// in bit order.
struct section_layout {
    std::u16string_view path;
    std::uint16_t offset;
    std::uint16_t size;
    std::uint8_t flag_bytes;
    std::span<const field_layout> fields;
};

// A whole record: its size and its sections in record order. Bytes outside every section are never read or
// written.
struct record_layout {
    std::uint16_t size;
    std::span<const section_layout> sections;
};

// Whether a layout is whole: its sections back to back from byte 0, then tail_bytes unused bytes up to the
// record's size; each section one to three flag bytes, then its fields packed in bit order with bits 0,
// 1, 2..., the last flag byte guarding at least one field, the last field ending the section. Each layout
// checks itself with a static_assert beside its table.
constexpr bool sections_contiguous(const record_layout& layout, std::size_t tail_bytes) {
    std::size_t end = 0;
    for (const section_layout& section : layout.sections) {
        if (section.offset != end)
            return false;
        end += section.size;
    }
    return end + tail_bytes == layout.size;
}

constexpr bool fields_in_bit_order(const section_layout& section) {
    if (section.flag_bytes < 1 || section.flag_bytes > 3)
        return false;
    std::size_t bit = 0;
    std::size_t end = section.flag_bytes;
    for (const field_layout& field : section.fields) {
        if (field.bit != bit++ || field.offset != end || field.width == 0)
            return false;
        end += field.width;
    }
    return end == section.size && bit <= 8u * section.flag_bytes && bit > 8u * (section.flag_bytes - 1u);
}

constexpr bool layout_is_sound(const record_layout& layout, std::size_t tail_bytes) {
    for (const section_layout& section : layout.sections)
        if (!fields_in_bit_order(section))
            return false;
    return sections_contiguous(layout, tail_bytes);
}

// The largest record of any layout (the 180-byte RT3180 unit record); the comparison keeps its change records
// on the stack at this size.
inline constexpr std::size_t max_record_size = 180;

inline bool is_present(const std::uint8_t* section, unsigned bit) {
    return (section[bit / 8] >> (bit % 8)) & 1u;
}

// Stores the low bit of value into one presence bit and leaves the others of its flag byte alone.
inline void set_present(std::uint8_t* section, unsigned bit, bool value) {
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    section[bit / 8] = static_cast<std::uint8_t>(value ? section[bit / 8] | mask : section[bit / 8] & ~mask);
}

// Copies every field whose bit is set in source into destination and sets that bit there; never clears a bit.
void merge_present(const section_layout& section, std::uint8_t* destination, const std::uint8_t* source);

// merge_present of every section, in record order.
void merge_record(const record_layout& layout, std::uint8_t* destination, const std::uint8_t* source);

// Moves the present fields between a stored record and a caller's buffer: the whole record for an empty path,
// else the one section the path names. to_buffer copies from the record into the buffer, else the other way.
// A path that names no section throws generic_error "structure not found...", a size that is not the
// addressed structure's throws "unexpected structure size used..."; both before anything is copied.
void transfer_by_path(const record_layout& layout, std::u16string_view path, std::uint8_t* record,
                      void* buffer, std::size_t size, bool to_buffer);

inline constexpr const char16_t* structure_not_found_text =
    u"structure not found... (needs a better description)";
inline constexpr const char16_t* structure_size_text =
    u"unexpected structure size used... (needs a better description)";

// The section of a layout whose path is given exactly, or null.
const section_layout* find_section(const record_layout& layout, std::u16string_view path);

} // namespace tarnwick::parameters

namespace tarnwick::parameters {

// A field named by its section's index in the record and its presence bit.
struct field_id {
    std::uint8_t section;
    std::uint8_t bit;
};

// The layout of a field, or null when the section has no field with that bit.
const field_layout* find_field(const section_layout& section, unsigned bit);

// Presence-bit accessors of any record type R (one with a static `layout` and a `bytes` array).
template <class R>
bool is_present(const R& record, field_id field) {
    return is_present(record.bytes + R::layout.sections[field.section].offset, field.bit);
}

template <class R>
void set_present(R& record, field_id field, bool value) {
    set_present(record.bytes + R::layout.sections[field.section].offset, field.bit, value);
}

// The bytes of a field, present or not.
template <class R>
std::uint8_t* field_bytes(R& record, field_id field) {
    const section_layout& section = R::layout.sections[field.section];
    return record.bytes + section.offset + find_field(section, field.bit)->offset;
}

template <class R>
const std::uint8_t* field_bytes(const R& record, field_id field) {
    const section_layout& section = R::layout.sections[field.section];
    return record.bytes + section.offset + find_field(section, field.bit)->offset;
}

} // namespace tarnwick::parameters
