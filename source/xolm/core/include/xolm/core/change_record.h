// Status change records: the field-by-field comparison of a stored and a received status record and the
// presence-flag encoding of the old and new values of every changed field. A change record is a header
// (0x00 and the unit type for a unit record; 0x01, the unit type and the device type for a device record),
// then the old-changes half, then the new-changes half.
#pragma once

#include <xolm/core/buffer.h>
#include <xolm/core/record_layout.h>
#include <xolm/xolm.h>

#include <win/unknwn.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::change_record {

// Room of the buffer a change record is built in; the largest record pair takes 328 bytes.
inline constexpr std::size_t buffer_size = 1024;

inline constexpr std::uint8_t unit_record_kind = 0x00;
inline constexpr std::uint8_t device_record_kind = 0x01;

// The event kind of configuration-change records in the event log.
inline constexpr GUID event_kind = KIND_ConfigurationChanged;

inline constexpr std::uint8_t rt3180_unit_type = ':';

// One kind of configuration-change record: its header (2 bytes for a unit, 3 for a device) and the size of
// the parameter record the caller passes with it.
struct record_kind {
    char unit_type;
    std::int16_t device_type; // -1 for the unit record
    std::uint16_t record_size;
};

// The kind for a unit (device_type -1) or device, or null when that unit type has no such record.
const record_kind* find_record_kind(char unit_type, int device_type);

// The state of one comparison. Both change records start all zero, so a bit no field uses stays 0.
struct diff_context {
    std::int32_t counter;
    const std::uint8_t* stored;
    const std::uint8_t* received;
    std::uint8_t* old_changes;
    std::uint8_t* new_changes;
};

// Compares one field (offsets of the section within the records of the context); a change bumps the counter
// and copies the stored and the received value into the old and new change records. Always false.
bool compare_field(diff_context& context, const parameters::section_layout& section,
                   const parameters::field_layout& field);

// Appends one section (its bytes within a record) in the presence-flag encoding: its flag bytes, then each
// present field in bit order.
void write_section(const parameters::section_layout& section, const std::uint8_t* bytes, io::buffer& out);

// Appends a record in the presence-flag encoding: write_section of every section in record order.
void write_record(const parameters::record_layout& layout, const std::uint8_t* record, io::buffer& out);

// Compares every field in section and bit order into old_changes and new_changes (whose flag bytes the
// caller has cleared) and returns the number of changed fields.
std::int32_t compare_record(const parameters::record_layout& layout, const std::uint8_t* stored,
                            const std::uint8_t* received, std::uint8_t* old_changes,
                            std::uint8_t* new_changes);

// Compares every field in section and bit order and appends the old and the new half (also when nothing
// changed). True when at least one field changed.
bool append_diff(const parameters::record_layout& layout, const std::uint8_t* stored,
                 const std::uint8_t* received, io::buffer& out);

template <class R>
bool append_unit_status_diff(const R& stored, const R& received, io::buffer& out) {
    return append_diff(R::layout, stored.bytes, received.bytes, out);
}

template <class R>
bool append_device_status_diff(const R& stored, const R& received, io::buffer& out) {
    return append_diff(R::layout, stored.bytes, received.bytes, out);
}

// Checks the size, appends the differences of a received record to the stored one, then merges it in. Throws
// the size error before anything is read when size is not the layout's.
bool diff_and_merge(const parameters::record_layout& layout, std::uint8_t* stored, const void* received,
                    std::size_t size, io::buffer& out);

// One configuration-change record: checks size against the layout (throwing generic_error size_text before
// the incoming record is read), writes the header, the pair of the incoming record against current, and
// merges the incoming record into current whatever changed. The record's length when a field changed, else 0.
std::size_t build(std::span<const std::uint8_t> header, const parameters::record_layout& layout,
                  std::uint8_t* current, const void* incoming, std::size_t size, const char16_t* size_text,
                  std::uint8_t (&buffer)[buffer_size]);

// The source text of a record: the unit's name for a unit record; for a device of an RT3180 unit the
// device's name, " on ", the unit's name; for any other device its own name.
std::u16string source_text(char unit_type, bool device_record, std::u16string_view device_name,
                           std::u16string_view unit_name);

// Posts a built record to the module's event log with the calling client's SID, the moniker of source and
// the source text. Nothing when no event log is attached.
void post(const std::uint8_t* record, std::size_t length, IUnknown* source,
          const std::u16string& text) noexcept;

// The unit status change of a node of the given unit type: fills buffer with the change record and merges the
// received record into stored. Returns the record's length, or 0 when nothing is to be delivered (no field
// changed, or a QX404I or QX402I unit, whose records are merged and never compared). Throws
// _error::bad_nk_type for a unit type without a unit record, the size error for a wrong size.
std::size_t apply_unit_status(char unit_type, std::uint8_t* stored, const void* received, std::size_t size,
                              std::uint8_t (&buffer)[buffer_size]);

// The same for a device status record: header 0x01, unit type, device type. The caller has checked the device
// type against the unit type.
std::size_t apply_device_status(char unit_type, std::uint8_t device_type,
                                const parameters::record_layout& layout, std::uint8_t* stored,
                                const void* received, std::size_t size, std::uint8_t (&buffer)[buffer_size]);

} // namespace tarnwick::change_record
