// The driver's two event records: "SNMP Modem Parameters Changed", after a device's parameters were
// written (with the caller's user SID), and "SNMP Modem Alarm Status Changed", after a poll or trap that
// changed a unit's alarm state (without). Both lead with the device index and the model; the event log gets
// the source text (cut at 255 characters) and the source object's moniker. Without an event log nothing is
// written; writing never fails the caller's operation, except a payload beyond its buffer (io::overflow). The
// kinds, parameters_changed_event and alarm_status_changed_event, come from ../idl/mib_device.idl.
#pragma once

#include "unit_type.h"

#include <MibDevice/mib_device.h>
#include <win/guid.h>
#include <win/unknwn.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mibdevice {

// The longest source text an event record keeps.
inline constexpr std::size_t event_source_max = 255;
inline constexpr std::size_t parameters_payload_max = 2048;
inline constexpr std::size_t alarm_payload_max = 512;

// One field of a device's change list: its old and new value, each in the field's own width and layout.
struct change_entry {
    std::span<const std::uint8_t> old_value;
    std::span<const std::uint8_t> new_value;
};

// A unit's name, or a child's name, " on " and its unit's name; at most event_source_max characters.
std::u16string event_source_text(std::u16string_view name, const std::u16string_view* unit_name = nullptr);

// The payload of each record.
std::size_t build_parameters_payload(std::uint8_t (&buffer)[parameters_payload_max],
                                     std::uint32_t device_index, UNIT_TYPE type,
                                     std::span<const change_entry> changes);
std::size_t build_alarm_payload(std::uint8_t (&buffer)[alarm_payload_max], UNIT_TYPE type,
                                std::int32_t old_count, std::int32_t new_count,
                                std::optional<std::int32_t> new_status);

// Builds and writes a record; source is the device object (its moniker names it).
void write_parameters_changed(IUnknown* source, std::uint32_t device_index, UNIT_TYPE type,
                              std::span<const change_entry> changes, std::u16string_view source_text);
void write_alarm_status_changed(IUnknown* source, UNIT_TYPE type, std::int32_t old_count,
                                std::int32_t new_count, std::optional<std::int32_t> new_status,
                                std::u16string_view source_text);

} // namespace mibdevice
