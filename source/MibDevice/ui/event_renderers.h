// The bodies of the driver's two event kinds, behind the frame of renderers.h: the payload header (device
// index and model code), the dispatch to the (model, device) pair, and the alarm-status and parameter-change
// lines. Errors are thrown ("unsupported unit type", "unsupported device type", io::underflow,
// io::overflow); what was written before one stays in the sink. Any thread.
#pragma once

#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>

#include <win/types.h>

#include <cstdint>
#include <span>

namespace qx520l_ui {

// Clauses joined by ", " and a final "."; the colour follows the new status: grey when disconnected,
// green without alarm, red with alarms.
COLORREF render_alarm_text(io::binary::input& in, ui::event::text_output& out);
// One line per changed item, no separators.
void render_alarm_xml(io::binary::input& in, ui::event::xml_output& out);

// "Changed 'id' from A to B" clauses joined by ", " and a final "."; always the same colour.
COLORREF render_parameters_text(io::binary::input& in, ui::event::text_output& out);
// Four lines per changed field: the parameter element with its old and new value.
void render_parameters_xml(io::binary::input& in, ui::event::xml_output& out);

inline constexpr COLORREF parameters_colour = 0x80FFFF;
inline constexpr COLORREF disconnected_colour = 0xC0C0C0;
inline constexpr COLORREF no_alarm_colour = 0x00FF00;
inline constexpr COLORREF alarm_colour = 0x0000FF;

namespace events_detail {

// The device's model and index as the header gives them; both thrown on when the driver has no such pair.
struct device_key {
    std::uint32_t model;
    std::uint32_t device;
};
device_key read_device_key(io::binary::input& in);
// 0 to 22 for the pairs in model order (QX520I unit first), after checking the model and then the device.
unsigned pair_index(device_key key);

// Writes a value from its raw record bytes (little-endian 32-bit values, characters byte for byte).
using value_writer = void (*)(io::text::output_stream<WCHAR>& out, const std::uint8_t* value);

// A rendered field of a pair's parameter walk.
struct parameter_row {
    const char* id;
    value_writer write;
    const char* writer; // the value writer as the row names it, e.g. "write_text<24>"
    std::uint8_t width;
    std::uint16_t offset; // in the driver's record, for the check against its field table
};
// The rendered fields of a pair (pair_index's order) in walk order; none for a pair out of range.
std::span<const parameter_row> parameter_rows(unsigned pair);

} // namespace events_detail

} // namespace qx520l_ui
