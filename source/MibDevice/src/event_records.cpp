/*
 * Packs a device change into a byte payload on the stack and posts it to the event log. Each write
 * function has its build function fill the buffer, then passes on the byte count that returns, so
 * the unused rest is not part of the record. No state is kept between calls.
 */
#include "event_records.h"

#include <modulekit/binary_output.h>
#include <modulekit/log.h>

namespace mibdevice {

namespace {

// The text the event log gets: at most event_source_max characters, terminated.
std::u16string cut_source(std::u16string_view text) {
    return std::u16string(text.substr(0, event_source_max));
}

void write_bytes(io::binary::output& out, std::span<const std::uint8_t> bytes) {
    out.write(bytes.data(), bytes.size());
}

} // namespace

// The cut comes after the joining, so the unit's name is lost first: a name of 250 characters
// keeps " on " and one character of it.
std::u16string event_source_text(std::u16string_view name, const std::u16string_view* unit_name) {
    if (!unit_name)
        return cut_source(name);
    std::u16string text(name);
    text += u" on ";
    text += *unit_name;
    return cut_source(text);
}

// No widths or field names are written, so a reader must know the fields and their order from the
// model. A 4-byte value that changed adds flag 1 and 8 bytes, an unchanged one flag 0 alone.
std::size_t build_parameters_payload(std::uint8_t (&buffer)[parameters_payload_max],
                                     std::uint32_t device_index, UNIT_TYPE type,
                                     std::span<const change_entry> changes) {
    io::binary::output out(buffer, sizeof buffer);
    out << device_index << static_cast<std::uint32_t>(type);
    for (const change_entry& change : changes) {
        // Sizes are compared first: std::equal gets no end for the new value and would read past a
        // shorter one.
        const bool changed =
            change.old_value.size() != change.new_value.size() ||
            !std::equal(change.old_value.begin(), change.old_value.end(), change.new_value.begin());
        out << static_cast<std::uint8_t>(changed ? 1 : 0);
        if (changed) {
            write_bytes(out, change.old_value);
            write_bytes(out, change.new_value);
        }
    }
    return static_cast<std::size_t>(out.cursor() - out.begin());
}

std::size_t build_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                std::int32_t old_count, std::int32_t new_count,
                                std::optional<std::int32_t> new_status) {
    io::binary::output out(buffer, sizeof buffer);
    out << std::uint32_t{0} << static_cast<std::uint32_t>(type) << old_count << new_count;
    // The flag tells whether a status follows; a new status of 0 still counts as present.
    out << static_cast<std::uint8_t>(new_status ? 1 : 0);
    if (new_status)
        out << *new_status;
    return static_cast<std::size_t>(out.cursor() - out.begin());
}

void write_parameters_changed(IUnknown* source, std::uint32_t device_index, UNIT_TYPE type,
                              std::span<const change_entry> changes, std::u16string_view source_text) {
    std::uint8_t payload[parameters_payload_max];
    const std::size_t size = build_parameters_payload(payload, device_index, type, changes);
    // The view need not be terminated; the copy is, as c_str() requires.
    const std::u16string text = cut_source(source_text);
    krx::log::post_event(parameters_changed_event, payload, size, true, source, text.c_str(), sizeof payload);
}

void write_alarm_status_changed(IUnknown* source, UNIT_TYPE type, std::int32_t old_count,
                                std::int32_t new_count, std::optional<std::int32_t> new_status,
                                std::u16string_view source_text) {
    std::uint8_t payload[alarm_payload_max];
    const std::size_t size = build_alarm_payload(payload, type, old_count, new_count, new_status);
    const std::u16string text = cut_source(source_text);
    krx::log::post_event(alarm_status_changed_event, payload, size, false, source, text.c_str(),
                         sizeof payload);
}

} // namespace mibdevice
