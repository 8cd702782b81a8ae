/*
 * Decodes the binary payload of each event kind and writes it as a coloured line of text, as XML,
 * or both. A renderer reads its fields in payload order into locals and then writes, so the text
 * and XML renderers of one kind must agree on field order and width. XML comes in two styles: some
 * renderers build elements through the XML writer, others stream literal tags and must escape
 * stored text themselves. Alarm changes are the exception in structure: one walk over the bitmaps
 * drives a text or an XML visitor. The table at the end ties each kind to its renderers.
 */
#include "renderers.h"

#include <panekit/event_renderers.h>

#include "change_records.h"

#include <foundation/boolean.h>
#include <foundation/data/node_identity.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/alarm_change.h>
#include <foundation/io/binary/input.h>
#include <foundation/labels/general.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>
#include <foundation/xml/writer.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace pelc {

namespace {

using io::binary::input;
using text_out = ui::event::text_output;
using xml_out = ui::event::xml_output;
using io::xml::element;
using io::xml::terminator;

// A counted text of at most 259 units, terminated.
struct counted_text {
    // Room for 259 units and the terminator. An object made with empty braces is all zero and so
    // counts as empty, which the reset renderers use when the payload carries no error text.
    WCHAR text[260];
    bool empty() const noexcept { return text[0] == 0; }
};

counted_text read_text(input& in) {
    // Left uninitialised on purpose of nothing else: read_string fills it before it is returned.
    counted_text t;
    in.read_string(t.text);
    return t;
}

data::node_identity read_node(input& in) {
    data::node_identity node;
    in >> node;
    return node;
}

using panekit::renderers::read;

// These overloads return text_out&, so a chain keeps its type and each later item finds this set
// again. The integer ones wrap the value to print it in decimal.
text_out& operator<<(text_out& out, std::int32_t v) {
    io::text::operator<<(out, integer<std::int32_t>{v});
    return out;
}
// Bytes such as network ids are widened to std::uint32_t by the callers, so they use this overload
// and appear as numbers.
text_out& operator<<(text_out& out, std::uint32_t v) {
    io::text::operator<<(out, integer<std::uint32_t>{v});
    return out;
}
text_out& operator<<(text_out& out, const char* s) {
    io::text::operator<<(out, s);
    return out;
}
text_out& operator<<(text_out& out, const WCHAR* s) {
    io::text::operator<<(out, s);
    return out;
}
text_out& operator<<(text_out& out, const data::node_identity& node) {
    io::text::operator<<(out, node);
    return out;
}
text_out& operator<<(text_out& out, data::ipv4_address address) {
    io::text::operator<<(out, address);
    return out;
}
text_out& operator<<(text_out& out, enumeration<unit_type_base_traits> type) {
    io::text::operator<<(out, type);
    return out;
}

// Operator and device text inside a literal fragment, with "&", "<" and ">" escaped as the XML writer
// escapes them, so a stored text cannot break the document.
void write_escaped(text_out& out, std::u16string_view text) {
    // Start of the stretch not yet written. Plain characters are only passed over and go out
    // together: for "a<b", "a" is written at i = 1, then the entity, run becomes 2, and "b"
    // follows after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        default:
            // Continues the for loop, not the switch, so a character without an entity skips the
            // writes below.
            continue;
        }
        out.write(text.data() + run, i - run);
        out << entity;
        run = i + 1;
    }
    // Writes the tail after the last entity, or the whole text if nothing needed escaping.
    // Quotation marks pass unchanged, which suits the element content this is used for; an
    // attribute value would need them escaped too.
    out.write(text.data() + run, text.size() - run);
}

// ": " and the result, when there is one.
void text_result(text_out& out, const counted_text& result) {
    if (!result.empty())
        out << ": " << result.text;
}

// The result element of a literal fragment, when there is a result.
void xml_result(text_out& out, const counted_text& result, const char* prefix = "<result>") {
    if (result.empty())
        return;
    // The prefix may add indentation but must end by opening a result element, because the closing
    // tag below is fixed. The text itself stands in quotation marks.
    out << prefix << "\"";
    write_escaped(out, result.text);
    out << "\"</result>\n";
}

// Every non-zero value counts as true, not just 1.
const char* boolean_word(std::uint32_t v) {
    return v != 0 ? "true" : "false";
}
// Also takes masked flags: flags & 0x04 gives 4 when the bit is set, which still reads as
// "enabled".
const char* enabled_word(std::uint32_t v) {
    return v != 0 ? "enabled" : "disabled";
}

// The alarm state's label; a value outside the table is "(invalid)".
const WCHAR* alarm_state_label(std::int32_t state) {
    const int i = labels::find_value(labels::alarm_state_options, state);
    // The negative index is ruled out before the cast; as a std::size_t it would point far outside
    // the table.
    return i < 0 ? u"(invalid)" : labels::alarm_state_options[static_cast<std::size_t>(i)].wide_label;
}

// --- the alarm-state event ---

struct alarm_row {
    // Counted from the first byte of the group, so it can exceed 7: bit 10 is bit 2 of the group's
    // second byte.
    int bit;
    const WCHAR* label;
};
struct alarm_group {
    // The byte of the bitmap at which the group starts. The rows are only referred to, and the
    // tables behind them have static storage, so a temporary group is fine.
    std::uint32_t offset;
    std::span<const alarm_row> rows;
};

// Row order sets the order in which changes are reported; the number in each row, not its
// position, selects the bit.
constexpr alarm_row power_rows[] = {
    {0, u"+5V"},
    {1, u"+12V"},
    {2, u"-5V"},
    {3, u"+23V"},
    {4, u"-12V"},
    {5, u"Tx Synthesizer"},
    {6, u"Rx 1st LO synth"},
    {7, u"Rx 2nd LO synth"},
    {8, u"Ext Ref PLL"},
    {9, u"EEPROM Checksum"},
};
constexpr alarm_row qx410_modulator_rows[] = {
    {0, u"Clock"},
    {1, u"FIFO Slip"},
    {2, u"AIS"},
    {3, u"AUPC Upper Limit"},
    {4, u"External Reference Lost"},
    {5, u"BUC Current Window"},
    {6, u"BUC Voltage Threshold"},
    {7, u"BUC Checksum"},
    {8, u"BUC PLL lock"},
    {9, u"BUC Temperature"},
    {10, u"G.703 Bipolar Violation"},
};
constexpr alarm_row qx410_demodulator_rows[] = {
    {0, u"Demod Lock"},
    {1, u"AGC"},
    {2, u"RS Frame Sync"},
    {3, u"Zenda Frame Sync"},
    {4, u"Buffer Underflow"},
    {5, u"Buffer Overflow"},
    {6, u"EbNo"},
    {7, u"AIS"},
    {8, u"Current"},
    {9, u"Voltage"},
};
// The numbering has gaps: bits 2, 3 and 7 have no row, so a change in them is never reported by
// name.
constexpr alarm_row qx404_device_rows[] = {
    {0, u"Rx Demod Lock"}, {1, u"Rx AGC"},      {4, u"Rx Buffer Underflow"}, {5, u"Rx Buffer Overflow"},
    {6, u"Rx EbNo"},       {8, u"LNB Current"}, {9, u"LNB Voltage"},
};
// Bits 0 to 20 cover three bytes, which fit before the next RT3180 group at byte 4.
constexpr alarm_row rt3180_unit_rows[] = {
    {0, u"+5V"},
    {1, u"+33V"},
    {2, u"+25V"},
    {3, u"+15V"},
    {4, u"+12V"},
    {5, u"-12V"},
    {6, u"+18V"},
    {7, u"Cooling Fan"},
    {8, u"Ext Ref Activity"},
    {9, u"Unlocked 192Mhz Clock"},
    {10, u"Unlocked 10MHz Clock"},
    {11, u"M&C FPGA Not Loaded"},
    {12, u"Mod FPGA Not Loaded"},
    {13, u"Demod FPGA Not Loaded"},
    {14, u"Decoder FPGA Not Loaded"},
    {15, u"Tx Intf FPGA Not Loaded"},
    {16, u"Rx Intf FPGA Not Loaded"},
    {17, u"FEC1 FPGA Not Loaded"},
    {18, u"FEC2 FPGA Not Loaded"},
    {19, u"OPC FPGA Not Loaded"},
    {20, u"FPGA DCM Not Locked"},
};
constexpr alarm_row rt3180_modulator_rows[] = {
    {0, u"Symbol Clock Not Locked"}, {1, u"RF Synthisizer Not Locked"}, {2, u"No IQ Activity"},
    {3, u"Nyquist Filter Clipping"}, {4, u"Intf Clock PLL Not Locked"}, {5, u"Intf Teres Clock No Activity"},
    {6, u"Intf SCT PLL Not Locked"}, {7, u"Intf No Data Activity"},
};
constexpr alarm_row rt3180_demodulator_rows[] = {
    {0, u"IF Unlock"},
    {1, u"Data Decoder Unlock"},
    {2, u"RF Synth Unlock"},
    {3, u"IQ No Activity"},
    {4, u"Intf Demux Unlock"},
    {5, u"Intf Buffer Fault"},
    {6, u"Intf Buffer PreSlip"},
    {7, u"Intf Buffer Overflow"},
    {8, u"Intf Buffer Underflow"},
    {9, u"Intf Buffer Clock PLL Unlock"},
    {10, u"Intf Buffer Clock Ref No Act"},
    {11, u"Intf Data AIS"},
    {12, u"Intf EbNo Alm"},
    {13, u"Power > 40dBc"},
    {14, u"Power > 20dBm"},
};

// Each group here uses at most 11 bits, so two bytes apiece are enough and the offsets advance by
// 2.
constexpr alarm_group qx410_groups[] = {
    {0, power_rows}, {2, qx410_modulator_rows}, {4, qx410_demodulator_rows}};
// The groups start 4 bytes apart, and the unit rows need three of those bytes.
constexpr alarm_group rt3180_groups[] = {
    {0, rt3180_unit_rows}, {4, rt3180_modulator_rows}, {8, rt3180_demodulator_rows}};

// A bit of a decoded bitmap; a byte at or past the count reads as 0.
bool bit_of(const std::uint8_t* flags, std::uint32_t count, std::uint32_t offset, int bit) {
    // For offset 4 and bit 10 the byte is 4 + 10 / 8 = 5 and the shift is 10 % 8 = 2. The count is
    // tested before the byte is read, so a short bitmap is not overrun.
    const std::uint32_t byte = offset + static_cast<std::uint32_t>(bit) / 8;
    return byte < count && ((flags[byte] >> (bit % 8)) & 1) != 0;
}
std::uint8_t byte_of(const std::uint8_t* flags, std::uint32_t count, std::uint32_t at) {
    // A byte past the count reads as 0 in the old and the new flags alike, so missing bytes never
    // look like a change.
    return at < count ? flags[at] : 0;
}

// Walks the changes of an alarm-state payload in their order and tells the visitor about each: the state
// change, a device's start and end (QX404 and QX402 units), and every changed bit.
template <class Visitor>
void walk_alarm_changes(const io::binary::alarm_change& a, Visitor& v) {
    // Reported first and for every unit type, ahead of the single bits.
    if (a.old_state != a.new_state)
        v.state_changed(a.old_state, a.new_state);
    // Compares the old and new value of each row's bit and reports only differences, so an alarm
    // that merely persists is left out.
    auto group = [&](const alarm_group& g) {
        for (const alarm_row& row : g.rows) {
            const bool was = bit_of(a.old_flags, a.flag_count, g.offset, row.bit);
            const bool now = bit_of(a.new_flags, a.flag_count, g.offset, row.bit);
            if (was != now)
                v.bit_changed(row.label, now);
        }
    };
    // The unit type is a character code. '4' and '5' share one layout, '7' and '8' differ in the
    // number of devices, and a type without a case reports only its state change.
    switch (a.unit_type.value) {
    case '4':
    case '5':
        for (const alarm_group& g : qx410_groups)
            group(g);
        break;
    case '7':
    case '8': {
        group(alarm_group{0, power_rows});
        // Type '7' has four devices and type '8' has two, each with two bytes after the two power
        // bytes.
        const std::uint32_t devices = a.unit_type.value == '7' ? 4 : 2;
        for (std::uint32_t d = 1; d <= devices; ++d) {
            // Device 1 uses bytes 2 and 3, device 4 bytes 8 and 9. Devices are numbered from 1,
            // which leaves bytes 0 and 1 to the power rows.
            const std::uint32_t at = 2 * d;
            // Both bytes are compared first, so an unchanged device gets no begin and end calls
            // and leaves no empty heading or element.
            if (byte_of(a.old_flags, a.flag_count, at) == byte_of(a.new_flags, a.flag_count, at) &&
                byte_of(a.old_flags, a.flag_count, at + 1) == byte_of(a.new_flags, a.flag_count, at + 1))
                continue;
            v.device_begin(d);
            group(alarm_group{at, qx404_device_rows});
            v.device_end();
        }
        break;
    }
    case ':':
        for (const alarm_group& g : rt3180_groups)
            group(g);
        break;
    default:
        break;
    }
}

io::binary::alarm_change read_alarm_change(input& in) {
    io::binary::alarm_change a;
    in >> a;
    return a;
}

// Writes the changes as one comma-separated line and counts what is wrong now, from which the
// caller picks the colour.
struct alarm_text_visitor {
    text_out& out;
    // Tells whether the next item needs a comma before it.
    bool written = false;
    // Counts raised bits and a non-zero new state; cleared alarms are not counted.
    std::uint32_t count = 0;

    void state_changed(std::int32_t old_state, std::int32_t new_state) {
        out << "Alarm state changed from '" << alarm_state_label(old_state) << "' to '"
            << alarm_state_label(new_state) << "'";
        written = true;
        // State 0 is the one that does not count, so a change to 0 alone leaves the line green.
        if (new_state != 0)
            ++count;
    }
    void device_begin(std::uint32_t d) {
        if (written)
            out << ", ";
        out << "Device " << d << ": ";
        // Cleared so that the first alarm follows "Device 2: " directly, without a comma; the
        // alarms after it are separated as usual.
        written = false;
    }
    void device_end() {}
    void bit_changed(const WCHAR* label, bool raised) {
        if (written)
            out << ", ";
        out << label << (raised ? " alarmed" : " alarm cleared");
        if (raised)
            ++count;
        written = true;
    }
};

// Writes the same changes as elements. Each element that is opened needs its own terminator, and
// nesting follows from their order.
struct alarm_xml_visitor {
    xml_out& out;

    void state_changed(std::int32_t old_state, std::int32_t new_state) {
        out << element{"alarm-state"} << '\n';
        out << element{"old"} << alarm_state_label(old_state) << terminator << '\n';
        out << element{"new"} << alarm_state_label(new_state) << terminator << '\n';
        out << terminator << '\n';
    }
    void device_begin(std::uint32_t d) {
        // The device element stays open here, so the bit changes that follow nest inside it until
        // device_end writes the terminator. The walk calls the two in pairs.
        out << element{"device"} << io::xml::attribute{"address", static_cast<std::int32_t>(d)} << '\n';
    }
    void device_end() { out << terminator << '\n'; }
    void bit_changed(const WCHAR* label, bool raised) {
        // A bit that went on becomes a raised element and one that went off a cleared element,
        // with the label as content. Labels such as "M&C FPGA Not Loaded" rely on the writer for
        // escaping.
        out << element{raised ? "raised" : "cleared"} << label << terminator << '\n';
    }
};

// --- the text renderers: each writes its line and answers its colour ---

COLORREF text_removal_requested(input& in, text_out& out) {
    // The node comes before the result text in the payload, and writer_removal_requested reads the
    // same two fields in the same order.
    const auto node = read_node(in);
    const auto result = read_text(in);
    out << "[" << node << "] "
        << "removal requested from KRX console";
    text_result(out, result);
    return light_cyan;
}

COLORREF text_node_inserted(input& in, text_out& out) {
    out << "The node '" << read_node(in) << "' was inserted into the network.";
    return light_cyan;
}

COLORREF text_node_removed(input& in, text_out& out) {
    out << "The node '" << read_node(in) << "' was removed from the network.";
    return light_cyan;
}

COLORREF text_unit_settings_saved(input& in, text_out& out) {
    // Four 32-bit values precede the text. All are shown as true or false, the timeout included,
    // so a non-zero timeout of whatever size reads as true.
    const auto lockout = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    const auto heartbeat = read<std::uint32_t>(in);
    const auto timeout = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "Unit Properties Saved, "
        << "Front Panel Lock Out: (" << boolean_word(lockout) << "), "
        << "Unlock Alarm Mask: (" << boolean_word(mask) << "), "
        << "Enable Heartbeat: (" << boolean_word(heartbeat) << "), "
        << "Auto Home State Timeout: (" << boolean_word(timeout) << ")";
    text_result(out, result);
    return light_cyan;
}

COLORREF text_alarm_state_changed(input& in, text_out& out) {
    const auto change = read_alarm_change(in);
    // The visitor holds a reference to out, so the walk writes the line directly and only the
    // count is left to look at afterwards.
    alarm_text_visitor v{out};
    walk_alarm_changes(change, v);
    // Red if anything was raised or the new state is not 0. An event that only clears alarms is
    // green; one that clears two and raises one is red.
    return v.count == 0 ? green : red;
}

COLORREF text_network_registration(input& in, text_out& out) {
    const auto id = read<std::uint8_t>(in);
    out << "A network wide registration was issued for the network with the id of "
        << static_cast<std::uint32_t>(id) << ".";
    return light_yellow;
}

COLORREF text_param_file_written(input& in, text_out& out) {
    const auto flag = read<std::uint8_t>(in);
    out << "A param file was written to the unit.";
    // Zero is the value that means the configuration was saved; writer_param_file_written turns
    // the same 0 into "true".
    if (flag == 0)
        out << " The new configuration was saved to flash.";
    return light_yellow;
}

// Negative means disconnected, 0 and 1 have words of their own, and a larger value is a number of
// alarms, so 3 gives "3 Alarms".
void write_status(text_out& out, std::int32_t status) {
    if (status < 0)
        out << "Disconnected";
    else if (status == 0)
        out << "OK";
    else if (status == 1)
        out << "Alarmed";
    else
        out << status << " Alarms";
}

void require_status_size(const input& in) {
    // Two 32-bit values and nothing else. The test must run before the first read, since it looks
    // at what remains.
    if (in.remaining() != 8)
        throw not_expected{};
}

COLORREF text_status_changed(input& in, text_out& out) {
    require_status_size(in);
    const auto old_status = read<std::int32_t>(in);
    const auto new_status = read<std::int32_t>(in);
    out << "Status changed from ";
    write_status(out, old_status);
    out << " to ";
    write_status(out, new_status);
    out << ".";
    // Only the new status sets the colour: grey for disconnected, green for 0, red for one or more
    // alarms.
    return new_status < 0 ? grey : new_status == 0 ? green : red;
}

COLORREF text_port_failure(input& in, text_out& out) {
    // The size must be exactly the count's 2 bytes and its units.
    if (in.remaining() < 2)
        throw not_expected{};
    // With a count of 3 the whole payload is 2 + 3 * 2 = 8 bytes, and after this read 6 must
    // remain.
    const auto n = read<std::uint16_t>(in);
    if (in.remaining() != 2 * std::size_t{n})
        throw not_expected{};
    out << "Multicast Port Failure: ";
    // The units are written one at a time straight from the payload, so this text needs no fixed
    // buffer and is not bound by the limit of counted_text.
    for (std::uint16_t i = 0; i < n; ++i) {
        const WCHAR unit = static_cast<WCHAR>(read<std::uint16_t>(in));
        out.write(&unit, 1);
    }
    return orange;
}

COLORREF text_unit_reset(input& in, text_out& out) {
    const auto type = read<std::int32_t>(in);
    const auto blind = read<std::int32_t>(in);
    const auto code = read<std::int32_t>(in);
    // Stays empty on success. The payload carries an error text only when the code is negative, so
    // reading one regardless would ask for data that is not there.
    counted_text error{};
    if (code < 0)
        error = read_text(in);
    switch (type) {
    case 0:
        out << "Hard reset command ";
        break;
    case 1:
        out << "Soft reset command ";
        break;
    case 2:
        out << "Firm reset command ";
        break;
    default:
        // An unlisted type is still reported, with its number, and the line goes on as usual.
        out << "Unknown reset command (" << type << ") ";
        break;
    }
    if (blind != 0)
        out << " in blind mode ";
    if (code < 0)
        out << "failed with an error of '" << error.text << "'.";
    else
        out << "succeeded.";
    return light_yellow;
}

COLORREF text_subnet_reset(input& in, text_out& out) {
    // The type is one byte here and 32 bits in the unit reset event, so the two payloads cannot
    // share a reader. Address and mask come before the code.
    const auto type = read<std::uint8_t>(in);
    const data::ipv4_address address{read<std::uint32_t>(in)};
    const data::ipv4_address mask{read<std::uint32_t>(in)};
    const auto code = read<std::int32_t>(in);
    counted_text error{};
    if (code < 0)
        error = read_text(in);
    switch (type) {
    case 0:
        out << "Hard Reset";
        break;
    case 1:
        out << "Soft Reset";
        break;
    case 2:
        out << "Firm Reset";
        break;
    default:
        // The byte is widened so that it prints as a number.
        out << "Unknown reset command (" << static_cast<std::uint32_t>(type) << ")";
        break;
    }
    out << " on subnet " << address << ":" << mask << " ";
    if (code < 0)
        out << "failed with an error of '" << error.text << "'.";
    else
        out << "succeeded.";
    return light_yellow;
}

COLORREF text_saved_to_flash(input& in, text_out& out) {
    const auto blind = read<std::int32_t>(in);
    const auto result = read_text(in);
    out << "Unit's configuration successfully saved to flash.";
    if (blind != 0)
        out << " in blind mode";
    out << result.text;
    return light_yellow;
}

COLORREF text_force_registration(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "Force Registration";
    // A text in this event means failure; an empty one means that the command was sent.
    if (!result.empty())
        out << " failed: " << result.text;
    else
        out << " command sent";
    return light_yellow;
}

COLORREF text_unit_removed(input& in, text_out& out) {
    const auto network = read<std::uint8_t>(in);
    const auto node = read_node(in);
    // The payload has the network first and the node second, the reverse of the order in the
    // sentence, so both are read before anything is written.
    out << "[" << node << "] "
        << "removed from Network " << static_cast<std::uint32_t>(network);
    return light_cyan;
}

COLORREF text_modem_declared(input& in, text_out& out) {
    const auto node = read_node(in);
    const auto result = read_text(in);
    out << "New unit [" << node << "] declared from KRX console";
    if (!result.empty())
        out << ":" << result.text;
    return light_cyan;
}

COLORREF text_unit_inserted(input& in, text_out& out) {
    const auto network = read<std::uint8_t>(in);
    const auto node = read_node(in);
    out << "[" << node << "] "
        << "created in ";
    // Network 0 stands for the units that belong to no network yet, so it gets a name in place of
    // a number.
    if (network != 0)
        out << "Network " << static_cast<std::uint32_t>(network);
    else
        out << "Unregistered Modems";
    return light_cyan;
}

COLORREF text_network_id_added(input& in, text_out& out) {
    // The id is read and dropped because the text does not show it; without this read the result
    // text would start one byte too early. literal_network_id_added does show it.
    read<std::uint8_t>(in);
    const auto result = read_text(in);
    out << "Network ID added to KRX";
    text_result(out, result);
    return light_cyan;
}

COLORREF text_network_id_removed(input& in, text_out& out) {
    // Skips the id byte in the same way as the added event, to reach the result text.
    read<std::uint8_t>(in);
    const auto result = read_text(in);
    out << "Network ID removed from KRX";
    text_result(out, result);
    return light_cyan;
}

COLORREF text_global_reinit(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "Global Re-Initialize command sent to network";
    text_result(out, result);
    return light_yellow;
}

COLORREF text_scan_network(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "Scan Network command sent to network";
    text_result(out, result);
    return light_yellow;
}

COLORREF text_manager_settings_saved(input& in, text_out& out) {
    const auto restart = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "Configuration properties saved";
    // Any non-zero value adds the words about the restart, while the XML of this event gives the
    // number itself.
    if (restart != 0)
        out << " and communications restarted";
    text_result(out, result);
    return light_cyan;
}

COLORREF text_unit_properties_saved(input& in, text_out& out) {
    // Like the unit settings event this carries the two switches and a result, but it begins with
    // an address and has no heartbeat or timeout. The switches appear as On and Off.
    const data::ipv4_address address{read<std::uint32_t>(in)};
    const auto lockout = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "Unit properties saved - IP:" << address << ", "
        << "Front Panel Lock Out: " << (lockout != 0 ? "On, " : "Off, ")
        << "Unlock Alarm Mask: " << (mask != 0 ? "On" : "Off");
    text_result(out, result);
    return light_cyan;
}

COLORREF text_device_properties_saved(input& in, text_out& out) {
    // The name is a string of its own and not a counted_text, so its length is not limited to 259
    // units; it is written by length below.
    std::u16string name;
    in >> name;
    const auto flags = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "Device properties saved. Name: ";
    out.write(name.data(), name.size());
    out << ", Flags: ";
    // Bits 0 and 2 are separate switches and the upper four bits of the low byte hold the carrier.
    // Flags of 0x25 give "Onchannel, Allocatable, Carrier: TIDAL".
    if (flags & 0x01)
        out << "Onchannel, ";
    if (flags & 0x04)
        out << "Allocatable, ";
    out << "Carrier: ";
    // The carrier is one value spread over four bits, so it is compared as a whole under the mask
    // and not tested bit by bit. A value without a case adds no word here.
    switch (flags & 0xF0) {
    case 0x00:
        out << "None";
        break;
    case 0x10:
        out << "SCPC";
        break;
    case 0x20:
        out << "TIDAL";
        break;
    default:
        break;
    }
    text_result(out, result);
    return light_cyan;
}

COLORREF text_modem_flag_toggled(input& in, text_out& out) {
    const auto kind = read<std::uint32_t>(in);
    const auto value = read<std::uint32_t>(in);
    const auto result = read_text(in);
    // Kind 4 is the one flag with wording, and 4 is also the allocatable bit in the device flags
    // above. For another kind only the result text, if present, is written.
    if (kind == 4)
        out << " Allocatable flag " << enabled_word(value);
    text_result(out, result);
    return light_cyan;
}

// The payload is not read, so its parameter has no name and the line is the same for every such
// event.
COLORREF text_device_unavailable(input&, text_out& out) {
    out << "Device marked as unavailable due to switching error.";
    return orange;
}

// --- the XML renderers through the XML writer (nesting depth 3) ---

void writer_removal_requested(input& in, xml_out& out) {
    // Nothing is escaped by hand in this and the other writer functions, since element content
    // passes through the writer. The result element is written even when the text is empty, unlike
    // in xml_result.
    const auto node = read_node(in);
    const auto result = read_text(in);
    out << element{"node"} << node << terminator << '\n';
    out << element{"result"} << result.text << terminator << '\n';
}

void writer_unit_settings_saved(input& in, xml_out& out) {
    const auto lockout = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    const auto heartbeat = read<std::uint32_t>(in);
    const auto timeout = read<std::uint32_t>(in);
    const auto result = read_text(in);
    // Turns a 32-bit value into the library's boolean type, so the writer spells it and every
    // non-zero value is treated alike.
    const auto flag = [](std::uint32_t v) { return _boolean<io::text::_bool__traits>{v != 0}; };
    out << element{"FrontPanelLockout"} << flag(lockout) << terminator << '\n';
    out << element{"UnlockAlarmMask"} << flag(mask) << terminator << '\n';
    out << element{"EnableHeartbeat"} << flag(heartbeat) << terminator << '\n';
    out << element{"AutoHomeStateTimeout"} << flag(timeout) << terminator << '\n';
    out << element{"result"} << result.text << terminator << '\n';
}

void writer_alarm_state_changed(input& in, xml_out& out) {
    const auto change = read_alarm_change(in);
    alarm_xml_visitor v{out};
    // Runs the same walk as the text renderer, so both forms report the same changes in the same
    // order.
    walk_alarm_changes(change, v);
}

void writer_network_registration(input& in, xml_out& out) {
    const auto id = read<std::uint8_t>(in);
    // The wrapper makes the byte print as a decimal number and not as a character.
    out << element{"network-id"} << integer<unsigned char, 10, 0, default_tag>{id} << terminator << '\n';
}

void writer_param_file_written(input& in, xml_out& out) {
    const auto flag = read<std::uint8_t>(in);
    // The element asks whether the configuration was saved, and the flag is 0 when it was, hence
    // the reversed choice.
    out << element{"save"} << (flag == 0 ? "true" : "false") << terminator << '\n';
}

// --- the literal XML renderers ---

void literal_node_text(input& in, text_out& out) {
    // Used for both inserted and removed nodes; the event kind tells them apart, so the node is
    // the whole content.
    out << read_node(in);
}

void literal_status_changed(input& in, text_out& out) {
    // The same size test as in the text renderer, so a payload is accepted or refused by both.
    require_status_size(in);
    const auto old_status = read<std::int32_t>(in);
    const auto new_status = read<std::int32_t>(in);
    out << "\t\t<!-- Status Change -->\n"
        << "\t\t<old-status>" << old_status << "</old-status>\n"
        << "\t\t<new-status>" << new_status << "</new-status>";
}

void literal_unit_reset(input& in, text_out& out) {
    const auto type = read<std::int32_t>(in);
    const auto blind = read<std::int32_t>(in);
    const auto code = read<std::int32_t>(in);
    counted_text error{};
    // The condition must match the one in text_unit_reset, because both decode one payload layout.
    if (code < 0)
        error = read_text(in);
    out << "\t\t\t<reset-type>";
    switch (type) {
    case 0:
        out << "Hard";
        break;
    case 1:
        out << "Soft";
        break;
    case 2:
        out << "Firm";
        break;
    default:
        out << "Unknown(" << type << ")";
        break;
    }
    out << "</reset-type>\n"
        << (blind != 0 ? "\t\t<blind-mode>True" : "\t\t<blind-mode>False") << "</blind-mode>\n";
    // Failure puts the escaped error text into the result element; success needs no content and
    // closes the element at once.
    if (code < 0) {
        out << "<result code='failed'>\"";
        write_escaped(out, error.text);
        out << "\"</result>\n";
    } else {
        out << "<result code='success'/>";
    }
}

void literal_subnet_reset(input& in, text_out& out) {
    // Field widths follow text_subnet_reset: one byte, two addresses, then a signed code with a
    // text only when it is negative.
    const auto type = read<std::uint8_t>(in);
    const data::ipv4_address address{read<std::uint32_t>(in)};
    const data::ipv4_address mask{read<std::uint32_t>(in)};
    const auto code = read<std::int32_t>(in);
    counted_text error{};
    if (code < 0)
        error = read_text(in);
    out << "\t\t<reset-type>";
    switch (type) {
    case 0:
        out << "Hard";
        break;
    case 1:
        out << "Soft";
        break;
    case 2:
        out << "Firm";
        break;
    default:
        out << "\t\tUnknown(" << static_cast<std::uint32_t>(type) << ")";
        break;
    }
    out << "</reset-type>\n"
        << "\t\t<Address>" << address << "</Address>\n"
        << "\t\t<Mask>" << mask << "</Mask>\n";
    if (code < 0) {
        out << "<result code='failed'>\"";
        // The error text comes from the payload, so it is escaped here, while the fixed tags
        // around it go out as they are.
        write_escaped(out, error.text);
        out << "\"</result>\n";
    } else {
        out << "<result code='success'/>\n";
    }
}

void literal_saved_to_flash(input& in, text_out& out) {
    const auto blind = read<std::int32_t>(in);
    const auto result = read_text(in);
    out << "\t\t<!-- Save EEPROM -->\n"
        << (blind != 0 ? "\t\t<blind-mode>True" : "\t\t<blind-mode>False") << "</blind-mode>\n"
        << "<result>\"";
    // The result element is present in either case: an empty text becomes "success" and any other
    // text is escaped into it.
    if (result.empty())
        out << "success";
    else
        write_escaped(out, result.text);
    out << "\"</result>\n";
}

void literal_force_registration(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "\t\t<!-- Force Registration -->\n";
    // Only the indentation differs from the default prefix, and nothing is written when the result
    // is empty.
    xml_result(out, result, "\t\t<result>");
}

void literal_unit_removed(input& in, text_out& out) {
    // The one-byte network comes first in the payload although the node is the first element
    // written.
    const auto network = read<std::uint8_t>(in);
    const auto node = read_node(in);
    out << "<!-- Unit Removed -->\n"
        << "\t\t\t<node>" << node << "</node>\n"
        << "\t\t\t<transponder>" << static_cast<std::uint32_t>(network) << "</transponder>\n";
}

void literal_modem_declared(input& in, text_out& out) {
    const auto node = read_node(in);
    const auto result = read_text(in);
    out << "<!-- Declare Modem  -->\n"
        << "\t<type>" << node.type << "</type>\n"
        << "\t<address>" << node.address << "</address>\n";
    xml_result(out, result);
}

void literal_unit_inserted(input& in, text_out& out) {
    const auto network = read<std::uint8_t>(in);
    const auto node = read_node(in);
    out << "<!-- Unit Inserted -->\n"
        << "\t<node>" << node << "</node>\n"
        << "\t<transponder>" << static_cast<std::uint32_t>(network) << "</transponder>\n";
}

void literal_network_id_added(input& in, text_out& out) {
    // Unlike the text renderer, this one keeps the id and shows it as a number.
    const auto id = read<std::uint8_t>(in);
    const auto result = read_text(in);
    out << "<!-- New Network ID added to KRX registry  -->\n"
        << "\t<Network ID>" << static_cast<std::uint32_t>(id) << "</Network ID>\n";
    xml_result(out, result);
}

void literal_network_id_removed(input& in, text_out& out) {
    const auto id = read<std::uint8_t>(in);
    const auto result = read_text(in);
    out << "<!-- New Network ID removed KRX registry  -->\n"
        << "\t\t<Network ID>" << static_cast<std::uint32_t>(id) << "</Network ID>\n";
    xml_result(out, result);
}

void literal_global_reinit(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "<!-- Global Re-initialize  -->\n";
    xml_result(out, result);
}

void literal_scan_network(input& in, text_out& out) {
    const auto result = read_text(in);
    out << "<!-- Scan Network  -->\n";
    xml_result(out, result);
}

void literal_manager_settings_saved(input& in, text_out& out) {
    const auto restart = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "<!-- Tarnwick Manager Properties Saved  -->\n"
        << "\t\t<ForceRestart>" << restart << "</ForceRestart>\n";
    xml_result(out, result);
}

void literal_unit_properties_saved(input& in, text_out& out) {
    const data::ipv4_address address{read<std::uint32_t>(in)};
    const auto lockout = read<std::uint32_t>(in);
    const auto mask = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "<!-- Unit Properties Saved  -->\n"
        << "\t\t<IpAddress>" << address << "</IpAddress>\n"
        << "\t\t<FrontPanelLockOut>" << lockout << "</FrontPanelLockOut>\n"
        << "\t\t<UnlockAlarmMask>" << mask << "</UnlockAlarmMask>\n";
    xml_result(out, result);
}

void literal_device_properties_saved(input& in, text_out& out) {
    std::u16string name;
    in >> name;
    const auto flags = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "<!-- Device Configuration Saved -->\n"
        << "\t\t<DeviceName>";
    // The name is stored text, so it is escaped between its literal tags.
    write_escaped(out, name);
    out << "\t</DeviceName>"
        << "\t\t<Onchannel>" << enabled_word(flags & 0x01) << "</Onchannel>\n"
        << "\t\t<Allocatable>" << enabled_word(flags & 0x04) << "</Allocatable>\n"
        << "\t\t<Carrier>";
    switch (flags & 0xF0) {
    case 0x00:
        out << "None</Carrier>\n";
        break;
    case 0x10:
        out << "SCPC</Carrier>\n";
        break;
    case 0x20:
        out << "TIDAL</Carrier>\n";
        break;
    default:
        // Only the masked carrier bits are printed, in decimal: flags of 0x35 give 0x30, which
        // appears as unknown(48).
        out << "unknown(" << (flags & 0xF0) << ")</Carrier>";
        break;
    }
    xml_result(out, result);
}

void literal_modem_flag_toggled(input& in, text_out& out) {
    const auto kind = read<std::uint32_t>(in);
    const auto value = read<std::uint32_t>(in);
    const auto result = read_text(in);
    out << "<!-- Modem Flag Toggled  -->\n";
    // Follows the text renderer: another kind adds no element, and the comment and an existing
    // result remain.
    if (kind == 4)
        out << "\t\t<Allocatable>" << enabled_word(value) << "</Allocatable>\n";
    xml_result(out, result, "\t\t<result>");
}

using panekit::renderers::colored;
using panekit::renderers::written;
using panekit::renderers::xml;

} // namespace

// Each row gives the kind, its XML renderer and its text renderer. The wrappers match the function
// styles: written for the XML writer, xml for literal tags, colored for text with a colour. Port
// failure and device unavailable have no XML renderer, and the configuration change uses functions
// of change_records. The array size comes from event_count, so a row left out would not stop the
// build but leave an empty row at the end.
const panekit::event_row events[event_count] = {
    {&KIND_RemovalRequested, written<writer_removal_requested>, nullptr, colored<text_removal_requested>,
     nullptr},
    {&KIND_NodeInserted, xml<literal_node_text>, nullptr, colored<text_node_inserted>, nullptr},
    {&KIND_NodeRemoved, xml<literal_node_text>, nullptr, colored<text_node_removed>, nullptr},
    {&KIND_UnitSettingsSaved, written<writer_unit_settings_saved>, nullptr, colored<text_unit_settings_saved>,
     nullptr},
    {&KIND_AlarmStateChanged, written<writer_alarm_state_changed>, nullptr, colored<text_alarm_state_changed>,
     nullptr},
    {&KIND_ConfigurationChanged, change_records::render_xml_row, nullptr, change_records::render_text_row,
     nullptr},
    {&KIND_NetworkRegistration, written<writer_network_registration>, nullptr,
     colored<text_network_registration>, nullptr},
    {&KIND_ParamFileWritten, written<writer_param_file_written>, nullptr, colored<text_param_file_written>,
     nullptr},
    {&KIND_StatusChanged, xml<literal_status_changed>, nullptr, colored<text_status_changed>, nullptr},
    {&KIND_PortFailure, nullptr, nullptr, colored<text_port_failure>, nullptr},
    {&KIND_UnitReset, xml<literal_unit_reset>, nullptr, colored<text_unit_reset>, nullptr},
    {&KIND_SubnetReset, xml<literal_subnet_reset>, nullptr, colored<text_subnet_reset>, nullptr},
    {&KIND_SavedToFlash, xml<literal_saved_to_flash>, nullptr, colored<text_saved_to_flash>, nullptr},
    {&KIND_ForceRegistration, xml<literal_force_registration>, nullptr, colored<text_force_registration>,
     nullptr},
    {&KIND_UnitRemoved, xml<literal_unit_removed>, nullptr, colored<text_unit_removed>, nullptr},
    {&KIND_ModemDeclared, xml<literal_modem_declared>, nullptr, colored<text_modem_declared>, nullptr},
    {&KIND_UnitInserted, xml<literal_unit_inserted>, nullptr, colored<text_unit_inserted>, nullptr},
    {&KIND_NetworkIdAdded, xml<literal_network_id_added>, nullptr, colored<text_network_id_added>, nullptr},
    {&KIND_NetworkIdRemoved, xml<literal_network_id_removed>, nullptr, colored<text_network_id_removed>,
     nullptr},
    {&KIND_GlobalReinit, xml<literal_global_reinit>, nullptr, colored<text_global_reinit>, nullptr},
    {&KIND_ScanNetwork, xml<literal_scan_network>, nullptr, colored<text_scan_network>, nullptr},
    {&KIND_ManagerSettingsSaved, xml<literal_manager_settings_saved>, nullptr,
     colored<text_manager_settings_saved>, nullptr},
    {&KIND_UnitPropertiesSaved, xml<literal_unit_properties_saved>, nullptr,
     colored<text_unit_properties_saved>, nullptr},
    {&KIND_DevicePropertiesSaved, xml<literal_device_properties_saved>, nullptr,
     colored<text_device_properties_saved>, nullptr},
    {&KIND_ModemFlagToggled, xml<literal_modem_flag_toggled>, nullptr, colored<text_modem_flag_toggled>,
     nullptr},
    {&KIND_DeviceUnavailable, nullptr, nullptr, colored<text_device_unavailable>, nullptr},
};

} // namespace pelc
