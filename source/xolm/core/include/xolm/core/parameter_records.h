// The presence-flag parameter records of the QX modulators and demodulators as typed values: their encoding
// by group and whole, the comparison and pair encoding of a change, the merge, and the reading of records and
// change records. Everything walks the one record description of device_records.h and unit_records.h.
#pragma once

#include <xolm/core/buffer.h>
#include <xolm/core/change_record.h>
#include <xolm/core/device_records.h>
#include <xolm/core/record_layout.h>

#include <foundation/io/binary/input.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::parameters {

// Appends the encoding of the group with the given section index; io::overflow when out runs out.
template <class R>
void write(const R& record, std::uint8_t group, io::buffer& out) {
    const section_layout& section = R::layout.sections[group];
    change_record::write_section(section, record.bytes + section.offset, out);
}

// Appends the encoding of the whole record.
template <class R>
void write(const R& record, io::buffer& out) {
    change_record::write_record(R::layout, record.bytes, out);
}

// Fills old_side and new_side with the changed fields (both start cleared here) and adds their number to
// counter. The inputs are not modified.
template <class R>
void compare(const R& current, const R& incoming, R& old_side, R& new_side, std::int32_t& counter) {
    old_side = R{};
    new_side = R{};
    counter += change_record::compare_record(R::layout, current.bytes, incoming.bytes, old_side.bytes,
                                             new_side.bytes);
}

// The pair encoding: the old side, then the new side, also when nothing changed. True when a field changed.
template <class R>
bool encode_changes(io::buffer& out, const R& incoming, const R& current) {
    return change_record::append_diff(R::layout, current.bytes, incoming.bytes, out);
}

// Copies the present fields of source into target; never clears a bit.
template <class R>
void merge(R& target, const R& source) {
    merge_record(R::layout, target.bytes, source.bytes);
}

// Reads one record of a known layout into record (cleared first): per section its flag bytes, then every
// present field. Bits that name no field are dropped. io::underflow when the input runs short.
void read_record(const record_layout& layout, io::binary::input& in, std::uint8_t* record);

template <class R>
void read(io::binary::input& in, R& record) {
    read_record(R::layout, in, record.bytes);
}

// The field of a section with the given name, or null.
const field_layout* find_field(const section_layout& section, std::string_view name);

// A configuration-change record read back: its header, the layout its header names and the two sides.
struct decoded_change {
    std::uint8_t kind = 0;
    char unit_type = 0;
    std::uint8_t device_type = 0;
    const record_layout* layout = nullptr;
    std::uint8_t old_side[max_record_size] = {};
    std::uint8_t new_side[max_record_size] = {};
};

// Reads a change record of a QX or RT3180 unit or device. The layout is taken from the header alone: the
// unit type for a unit record, the device address (which must belong to the unit type; 1 and 2 for an
// RT3180 unit) for a device record. A header naming no such record throws generic_error; a short record
// io::underflow.
decoded_change read_change_record(const void* data, std::size_t size);

} // namespace tarnwick::parameters
