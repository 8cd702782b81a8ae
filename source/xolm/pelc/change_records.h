// The renderers of the equipment server's configuration-change records: a header (0 and the unit type for a
// unit record; a non-zero byte, the unit type and the device address for a device record), then the old and
// the new record in the presence-flag encoding of the shared record layouts (xolm/core). Each renders the
// fields present in either record, in record order: as one sentence, or as one `parameter` element each.
//
//     io::binary::input in(payload, size);
//     ui::event::text_output out(buffer, length);
//     pelc::change_records::render_as_text(in, out);
//     // "Tx Frequency was changed from 70MHz to 71.5MHz."
//
// Failures are thrown: io::underflow for a payload that ends early (nothing written), generic_error for a
// header that names no record kind, io::overflow of the output (the pieces written before stay). Nothing is
// allocated; tables are constant, so any thread may render.
#pragma once

#include <foundation/io/binary/input.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>

#include <win/guid.h>
#include <win/types.h>

#include <cstdint>

namespace pelc::change_records {

inline constexpr const WCHAR* invalid_unit_type_text = u"invalid unit type";
inline constexpr const WCHAR* invalid_device_type_text = u"invalid device type";
inline constexpr const WCHAR* invalid_rt3180_address_text = u"invalid 3180 device address";

// The sentence: ", " between rendered fields, each "<label> was changed[ from <old>][ to <new>]", then ".".
void render_as_text(io::binary::input& in, ui::event::text_output& out);

// One element per rendered field, lines as the writer indents them:
//     <parameter id="TxFrequency">
//     \t<old>70MHz</old>
//     \t<new>71.5MHz</new>
//     </parameter>
// No enclosing element; a start tag the writer holds open is closed once, before the first piece.
void render_as_xml(io::binary::input& in, ui::event::xml_output& out);

// The event row's adapters over the caller's buffer (the row's colour is light yellow). The buffer starts
// empty; a failure answers com::to_hresult of it, with the text written before it kept, terminated.
HRESULT render_text_row(const GUID* kind, ULONG size, const BYTE* payload, WCHAR* out, ULONG length,
                        COLORREF* colour);
HRESULT render_xml_row(const GUID* kind, ULONG size, const BYTE* payload, WCHAR* out, ULONG length);

} // namespace pelc::change_records
