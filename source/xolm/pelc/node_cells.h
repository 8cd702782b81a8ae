// The cells of the node's route and QoS rule lists: each column's text as the list shows it, the editor
// that a column opens (text, or a list of choices), and a cell's edited text read back into its record.
// The forms are those of the node store's lines (xolm/core/route.h, qos_rule.h, bit_rate.h) on wide text.
#pragma once

#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>

#include <foundation/io/text/output_stream.h>

#include <span>

namespace pelc::cells {

enum class editor_kind { none, text, list };

struct column_editor {
    editor_kind kind = editor_kind::none;
    // The choices of a list editor, in order.
    std::span<const WCHAR* const> choices;
};

// Route list: the check box column, Network, Mask, Gateway, Interface, Hdr Comp, Pld Comp, Encrypt.
inline constexpr int route_columns = 8;
// QoS list: the check box column, Source, Port, Destination, Port, Protocol, Priority, Min BW, Max BW,
// Filter, WRED.
inline constexpr int qos_columns = 11;

column_editor route_editor(int column) noexcept;
column_editor qos_editor(int column) noexcept;

// The cell's text; a column without text (the check box column, one past the list) writes nothing.
void write_route_cell(io::text::output_stream<WCHAR>& out, const tarnwick::node::route& value, int column);
void write_qos_cell(io::text::output_stream<WCHAR>& out, const tarnwick::node::qos_rule& value, int column);

// Reads an edited cell's text into the fields of its column; text after the last value is ignored. A text
// that does not read throws the reader's error and leaves the record as it was, both halves of a pair cell
// included. A column without an editor changes nothing.
void read_route_cell(tarnwick::node::route& value, int column, const WCHAR* text);
void read_qos_cell(tarnwick::node::qos_rule& value, int column, const WCHAR* text);

} // namespace pelc::cells
