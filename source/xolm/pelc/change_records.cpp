/*
 * Renders a logged change, a small header followed by the old and the new copy of one parameter
 * record, as an English sentence or as a run of XML parameter elements. The header's scope, unit
 * type and address select a kind, which pairs a shared record layout with tables of labels and
 * value writers. Both copies are then unpacked by that layout, and a field present in either is
 * handed to the text or the XML visitor. Tables and layouts are matched by position alone, so
 * static assertions compare them at compile time and the run-time code indexes them without
 * further tests.
 */
#include "change_records.h"

#include "renderers.h"

#include <xolm/core/device_records.h>
#include <xolm/core/record_layout.h>
#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_records.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/labels/models.h>
#include <foundation/model_numbers.h>
#include <foundation/number.h>
#include <foundation/xml/values.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace pelc::change_records {

namespace {

using io::binary::input;
using text_out = ui::event::text_output;
using xml_out = ui::event::xml_output;
using xml_stream = io::xml::output::xml_stream;
namespace layouts = tarnwick::parameters;
namespace rt = tarnwick::datatypes::RT3180;

// --- value forms: one text and one XML writer per form, over the field's bytes as the record holds them ---

using text_writer = void (*)(text_out&, const std::uint8_t*);
using xml_writer = void (*)(xml_out&, const std::uint8_t*);

// kind: how the layout reads the field's bytes, for the forms a layout's field kind can be checked against.
enum class read_as : std::uint8_t { unchecked, unsigned_integer, signed_integer, code, text };

// A writer gets a pointer to the first byte of its field and no length, so it relies on the field
// being as wide as the form says. views_cover compares that width with the layout's for each row,
// which is why a form and its writers have to be changed together.
struct value_form {
    std::uint8_t width;
    text_writer text;
    xml_writer xml;
    // A form that leaves this at unchecked is skipped by views_read_as_layout; its width is still
    // compared by views_cover. masked_community and low58_frequency are such forms.
    read_as kind = read_as::unchecked;
};

// A little-endian integer of the field's width.
template <class T>
T load(const std::uint8_t* bytes) {
    // The value is gathered in the unsigned type of the same width so that no shift works on a
    // sign bit. Bytes 2C 01 give 0x01, then 0x012C, which is 300.
    std::make_unsigned_t<T> v = 0;
    // Counting down takes the highest byte first. Reading byte by byte also frees the code from
    // the host's byte order and from alignment, which matters because a field may start at any
    // offset of the record.
    for (std::size_t i = sizeof(T); i-- > 0;)
        v = static_cast<std::make_unsigned_t<T>>((v << 8) | bytes[i]);
    // For a signed T the top bit becomes the sign here: bytes FE FF gather to 0xFFFE and return as
    // -2, and the single byte FB returns as -5.
    return static_cast<T>(v);
}

// A label is a one-byte code, so only the first byte is looked at; the label form states a width
// of 1 to match. The traits turn the code into its text.
template <class Traits>
void text_label(text_out& out, const std::uint8_t* bytes) {
    // The qualified call looks the operator up in io::text only and leaves out overloads that the
    // argument types would otherwise bring in. The other writers below name their operators in
    // full for the same effect.
    io::text::operator<<(out, enumeration<Traits>{bytes[0]});
}
template <class Traits>
void xml_label(xml_out& out, const std::uint8_t* bytes) {
    // The cast fixes the stream type the overload is chosen by: the library's operator is given an
    // xml_stream, not the xml_out that the visitor writes its markup to.
    io::xml::output::operator<<(static_cast<xml_stream&>(out), enumeration<Traits>{bytes[0]});
}

// The traits' value_type decides both how many bytes are loaded and whether they are signed. The
// quantity form takes its width and kind from the same type, so the writer and the checks cannot
// drift apart.
template <class Traits>
void text_number(text_out& out, const std::uint8_t* bytes) {
    io::text::operator<<(out, number<Traits>{load<typename Traits::value_type>(bytes)});
}
// Loads exactly as text_number does, so both renderings of a record start from the same number;
// only the output operator differs.
template <class Traits>
void xml_number(xml_out& out, const std::uint8_t* bytes) {
    io::xml::output::operator<<(static_cast<xml_stream&>(out),
                                number<Traits>{load<typename Traits::value_type>(bytes)});
}

// integer<> reads a long as 32 bits; a 64-bit field goes through long long.
template <class T>
using integer_of = integer<std::conditional_t<sizeof(T) == 8, unsigned long long, T>>;

// The load keeps the field's own type and only then passes to integer_of. An eight-byte field ends
// up as unsigned long long whatever T's sign, so a signed eight-byte field would need a form of
// its own; the tables use eight bytes here only with std::uint64_t.
template <class T>
void text_integer(text_out& out, const std::uint8_t* bytes) {
    io::text::operator<<(out, integer_of<T>{load<T>(bytes)});
}
// The XML counterpart of text_integer, with the same load and the same widening of eight-byte
// fields.
template <class T>
void xml_integer(xml_out& out, const std::uint8_t* bytes) {
    io::xml::output::operator<<(static_cast<xml_stream&>(out), integer_of<T>{load<T>(bytes)});
}

// An 8-byte frequency of which the low 58 bits count, signed: "-" for a negative value, then its magnitude
// through the model's unsigned traits (which write even 2^57 exactly).
std::uint64_t low58_magnitude(const std::uint8_t* bytes, bool& negative) {
    // The mask keeps bits 0 to 57 and drops the upper six, which must not reach the sign test or
    // the magnitude.
    const auto raw = load<std::uint64_t>(bytes) & ((std::uint64_t{1} << 58) - 1);
    // Bit 57 is the sign bit of a 58-bit two's complement number. After the mask nothing lies
    // above it, so the shift leaves just 0 or 1.
    negative = (raw >> 57) != 0;
    // Subtracting from 2^58 undoes the two's complement: a raw value of 2^58 - 5 gives 5 with
    // negative set. The lowest value, raw 2^57, gives 2^57, which an unsigned 64-bit number holds
    // with room to spare. Zero has bit 57 clear and so is never written with a minus.
    return negative ? (std::uint64_t{1} << 58) - raw : raw;
}
template <class Traits>
void text_low58(text_out& out, const std::uint8_t* bytes) {
    bool negative = false;
    // The call fills in negative as well, so it has to come before the sign is tested. The sign
    // goes out as a character of its own, ahead of the magnitude, because the number writer is
    // only given an unsigned value.
    const std::uint64_t magnitude = low58_magnitude(bytes, negative);
    if (negative)
        io::text::operator<<(out, '-');
    io::text::operator<<(out, number<Traits>{magnitude});
}
template <class Traits>
void xml_low58(xml_out& out, const std::uint8_t* bytes) {
    bool negative = false;
    // Uses the same split into sign and magnitude as the text writer, so a raw value of 2^58 - 5
    // comes out as a minus and the magnitude 5 in both renderings.
    const std::uint64_t magnitude = low58_magnitude(bytes, negative);
    if (negative)
        out << '-';
    io::xml::output::operator<<(static_cast<xml_stream&>(out), number<Traits>{magnitude});
}

// The bytes before the first zero byte, at most N; trailing spaces kept.
template <std::size_t N>
std::size_t text_length(const std::uint8_t* bytes) {
    std::size_t n = 0;
    // The bound is tested before the byte is read, so a text that fills its field needs no closing
    // zero: four nonzero bytes in a fixed_text<4> field give 4, and the byte after the field is
    // not touched.
    while (n < N && bytes[n] != 0)
        ++n;
    return n;
}

template <std::size_t N>
void text_fixed(text_out& out, const std::uint8_t* bytes) {
    // The bytes go out unchanged, with an explicit length because the field may have no closing
    // zero. An empty text writes nothing, so a change away from it reads "from" and "to" with two
    // spaces between them.
    if (const std::size_t n = text_length<N>(bytes))
        out.write(reinterpret_cast<const char*>(bytes), n);
}

// The same bytes as element content, in one piece: "&", "<" and ">" as entity references, and a control
// byte that XML cannot carry (below 0x20 but tab, line feed and carriage return) as "?".
template <std::size_t N>
void xml_fixed(xml_out& out, const std::uint8_t* bytes) {
    // Five characters per byte is the worst case, that of an ampersand written as its entity
    // reference: a field of 4 ampersands fills all 20. A longer replacement for any byte would
    // need a larger factor. No room is kept for a closing zero because the text leaves with its
    // length.
    char text[N * 5];
    std::size_t length = 0;
    const auto put = [&](std::string_view piece) {
        for (char c : piece)
            text[length++] = c;
    };
    // Only the bytes ahead of the first zero are escaped, the same ones text_fixed writes, so
    // leftovers behind the terminator appear in neither rendering.
    const std::size_t n = text_length<N>(bytes);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char>(bytes[i]);
        // The escaping has to happen here because the stream's text operator also carries the
        // visitor's markup, where angle brackets must stay as they are.
        switch (bytes[i]) {
        case '&':
            put("&amp;");
            break;
        case '<':
            put("&lt;");
            break;
        case '>':
            put("&gt;");
            break;
        // These three lie below 0x20 too; without cases of their own the default branch would turn
        // them into question marks.
        case '\t':
        case '\n':
        case '\r':
            text[length++] = c;
            break;
        default:
            // The comparison uses the unsigned byte, not c. Where char is signed, a byte such as
            // 0xE9 would be negative as c, would compare below 0x20 and would be replaced; as it
            // is, 0x80 and above pass through unchanged.
            text[length++] = bytes[i] < 0x20 ? '?' : c;
            break;
        }
    }
    // An empty text writes nothing, so its old or new element is still there but has no content.
    if (length != 0)
        out << std::string_view(text, length);
}

// A community is never shown: both forms write eight asterisks for any value.
constexpr const char* community_mask = "********";
// The value parameter is left unnamed, so nothing of the community, not even its length, can reach
// the output. A change from one community to another shows the same mask on both sides.
void text_masked(text_out& out, const std::uint8_t*) {
    io::text::operator<<(out, community_mask);
}
// The asterisks need no escaping, so the mask goes straight to the stream as element content.
void xml_masked(xml_out& out, const std::uint8_t*) {
    out << community_mask;
}

// Derives the check kind from the type the writer loads: std::int8_t counts as signed and
// std::uint16_t as unsigned, so a row's signedness is stated once, by its type.
template <class T>
constexpr read_as integer_kind = std::is_signed_v<T> ? read_as::signed_integer : read_as::unsigned_integer;

// The width is 1 because both label writers read a single byte. The kind lets views_read_as_layout
// tell a code apart from a one-byte number, which the width alone cannot do.
template <class Traits>
inline constexpr value_form label = {1, &text_label<Traits>, &xml_label<Traits>, read_as::code};
template <class Traits>
inline constexpr value_form quantity = {sizeof(typename Traits::value_type), &text_number<Traits>,
                                        &xml_number<Traits>, integer_kind<typename Traits::value_type>};
template <class T>
inline constexpr value_form decimal_integer = {sizeof(T), &text_integer<T>, &xml_integer<T>, integer_kind<T>};
// N serves both as the width compared with the layout and as the limit of the scan for a zero
// byte, so it must be the whole field and not the longest text expected in it.
template <std::size_t N>
inline constexpr value_form fixed_text = {N, &text_fixed<N>, &xml_fixed<N>, read_as::text};
// The width is that of the stored community, not of the mask. The reader still has to take the 20
// bytes from the input, since the fields after it follow directly.
inline constexpr value_form masked_community = {20, &text_masked, &xml_masked};
// The layouts read these 8 bytes unsigned; the low 58 bits are a signed frequency, so never checked.
template <class Traits>
inline constexpr value_form low58_frequency = {8, &text_low58<Traits>, &xml_low58<Traits>};

// --- the console's view of a field: its label and value form, and its XML id where the layout names none ---

struct field_view {
    // The label appears in the text rendering only. It must be a non-empty literal; views_cover
    // refuses null and empty ones.
    const char* label;
    value_form form;
    // Null means that the layout's own field name is the XML id. Exactly one of the two has to be
    // given, so adding a name to a layout field means removing the id from its row here.
    const char* id = nullptr;
};

using group_views = std::span<const field_view>;

// Entry f of group s describes field f of the layout's section s; nothing else ties a row to its
// field. The order of the rows is therefore part of their meaning, and an insertion or removal has
// to be made at the same place in the layout and here.
struct kind_view {
    const layouts::record_layout* layout;
    std::span<const group_views> groups;
};

// The view's id comes first, the layout's name second. The result refers to the table's or the
// layout's characters and copies nothing.
constexpr std::string_view id_of(const field_view& view, const layouts::field_layout& field) {
    return view.id ? std::string_view(view.id) : field.name;
}

// A length that can be computed inside a static assertion, where std::strlen cannot be used
// portably. It does not accept null, so views_cover tests the pointer first.
constexpr std::size_t length_of(const char* text) {
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The views cover the layout: one group per section and one view per field, of the field's width; every
// field has one XML id, from the layout or from its view (never both), no id twice in the kind; every
// label non-empty; the sections' fields in consecutive bits; the field count and the sizes of the empty and
// the full record as stated.
constexpr bool views_cover(const kind_view& kind, std::size_t fields, std::size_t empty_size,
                           std::size_t full_size) {
    const auto& sections = kind.layout->sections;
    // This has to come before the loops, which use a section's index on the groups as well.
    if (kind.groups.size() != sections.size())
        return false;
    // The three sums are compared at the end with the numbers in each static assertion. A record
    // with no field present consists of its flag bytes alone, so the sum of the flag bytes is the
    // size of the empty record.
    std::size_t count = 0, flags = 0, full = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& section = sections[s];
        // Bit order matters because read_record takes fields from the input in the layout's order,
        // and the record carries them in bit order. The count is compared here, before the inner
        // loop indexes the group by field.
        if (!layouts::fields_in_bit_order(section) || kind.groups[s].size() != section.fields.size())
            return false;
        flags += section.flag_bytes;
        full += section.size;
        for (std::size_t f = 0; f < section.fields.size(); ++f) {
            const field_view& view = kind.groups[s][f];
            const auto& field = section.fields[f];
            // The null test stands ahead of length_of, which reads through the pointer.
            if (view.form.width != field.width || !view.label || length_of(view.label) == 0)
                return false;
            // The two sides are equal when both names are given or when neither is, and both cases
            // are refused. With an id and an empty layout name they are true and false, which
            // passes. The second test catches an id that is given but empty.
            if ((view.id != nullptr) == !field.name.empty() || id_of(view, field).empty())
                return false;
            // Compares with each earlier field of the kind: whole sections before s, and in
            // section s only the fields before f. Those groups have already passed their size
            // test, so the indexes are in range. Ids must be unique because the XML tells
            // parameters apart by nothing else.
            for (std::size_t t = 0; t <= s; ++t)
                for (std::size_t g = 0; g < (t == s ? f : sections[t].fields.size()); ++g)
                    if (id_of(kind.groups[t][g], sections[t].fields[g]) == id_of(view, field))
                        return false;
            ++count;
        }
    }
    return count == fields && flags == empty_size && full == full_size;
}

// Every view reads its field as the layout's field kind says (signedness, code or text), where both say: so a
// view set on the wrong one of two fields of one width does not pass.
constexpr bool views_read_as_layout(const kind_view& kind) {
    // The loops index the groups by the layout's sizes without comparing them, so the assertions
    // below call views_cover first and join the two with a short-circuiting "and".
    const auto& sections = kind.layout->sections;
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t f = 0; f < sections[s].fields.size(); ++f) {
            const read_as form = kind.groups[s][f].form.kind;
            if (form == read_as::unchecked)
                continue;
            // There is no default branch: a layout kind other than these four puts no demand on
            // the form.
            switch (sections[s].fields[f].kind) {
            case layouts::field_kind::unsigned_integer:
                if (form != read_as::unsigned_integer)
                    return false;
                break;
            case layouts::field_kind::signed_integer:
                if (form != read_as::signed_integer)
                    return false;
                break;
            case layouts::field_kind::code:
                if (form != read_as::code)
                    return false;
                break;
            case layouts::field_kind::text:
                if (form != read_as::text)
                    return false;
                break;
            }
        }
    return true;
}

// --- RT3180 unit ---

inline constexpr field_view rt_unit_status[] = {
    {"Unit Alarm Status", label<rt::alarm_status_traits>},
    {"Temperature", decimal_integer<std::int8_t>},
    {"Serial Number", decimal_integer<std::uint32_t>},
    {"Model Number", fixed_text<12>},
    {"Firmware Revision", fixed_text<9>},
};
// These sixteen rows are one code byte each, so their widths cannot tell them apart; the order of
// the rows is what binds each label to its field.
inline constexpr field_view rt_unit_options[] = {
    {"FEC Card 1", label<rt::fec_card_traits>},
    {"FEC Card 2", label<rt::data_rate_option_traits>},
    {"Option Card", label<rt::option_card_type_traits>},
    {"Data Rate Option", label<rt::data_rate_option_traits>},
    {"High Order Modulation", label<rt::modulation_option_traits>},
    {"Reed-Solomon Codec Option", label<rt::installed_flag_traits>},
    {"Asymmetrical Loop Timing", label<rt::installed_flag_traits>},
    {"AUPC Option Installed", label<rt::installed_flag_traits>},
    {"Async Option Installed", label<rt::installed_flag_traits>},
    {"Duo Option Installed", label<rt::installed_flag_traits>},
    {"DEMC Option Installed", label<rt::installed_flag_traits>},
    {"QoS Option Installed", label<rt::installed_flag_traits>},
    {"Header Compression Option Installed", label<rt::installed_flag_traits>},
    {"Payload Compression Option Installed", label<rt::installed_flag_traits>},
    {"mgmtsec Option Installed", label<rt::installed_flag_traits>},
    {"TWcomp Option Installed", label<rt::installed_flag_traits>},
};
inline constexpr field_view rt_unit_configuration[] = {
    {"Modem Operating Mode", label<rt::modem_mode_traits>},
    {"Modem RF Band", label<rt::modem_rf_band_traits>},
    {"Modem Data Interface", label<rt::data_interface_traits>},
    {"Modem Reference Clock", label<rt::modem_ref_clock_traits>},
    {"Mask EbNo Alarm", label<rt::alarm_mask_traits>},
    {"Mask Unlock Alarm", label<rt::alarm_mask_traits>},
};
// The addresses use the plain integer form and not an address notation. Each is loaded low byte
// first, so the stored bytes 01 02 00 00 load as 513. The eight-byte field takes the unsigned long
// long route of integer_of.
inline constexpr field_view rt_unit_ethernet[] = {
    {"Unit IP Address", decimal_integer<std::uint32_t>},
    {"Unit Subnet Mask", decimal_integer<std::uint32_t>},
    {"Unit Default Gateway", decimal_integer<std::uint32_t>},
    {"Unit Mac Address", decimal_integer<std::uint64_t>},
    {"SNMP Trap Destination 1", decimal_integer<std::uint32_t>},
    {"SNMP Trap Destination 2", decimal_integer<std::uint32_t>},
    {"Snmp Trap Community", masked_community},
    {"Snmp Trap Version", label<rt::snmp_version_traits>},
};
// All of these share one form and one width, so a swap of two rows would still compile. Keep them
// in step with the layout's alarm section.
inline constexpr field_view rt_unit_alarms[] = {
    {"+5.0V Power", label<rt::alarm_status_traits>},
    {"+3.3V Power", label<rt::alarm_status_traits>},
    {"+2.5V Power", label<rt::alarm_status_traits>},
    {"+1.5V Power", label<rt::alarm_status_traits>},
    {"+12.0V Power", label<rt::alarm_status_traits>},
    {"-12.0V Power", label<rt::alarm_status_traits>},
    {"+18.0 Power", label<rt::alarm_status_traits>},
    {"Cooling Fan", label<rt::alarm_status_traits>},
    {"External Reference", label<rt::alarm_status_traits>},
    {"192MHz Clock Unlocked", label<rt::alarm_status_traits>},
    {"10MHz Clock Unlock", label<rt::alarm_status_traits>},
    {"MnC FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Mod FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Demod FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Decoder FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Tx Intf FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Rx Intf FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"FEC1 FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"FEC2 FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"Option Card FPGA Not Loaded", label<rt::alarm_status_traits>},
    {"FPGA DCMs Not Loaded", label<rt::alarm_status_traits>},
};
inline constexpr field_view rt_unit_events[] = {
    {"Unread Events Flag", label<rt::unread_traits>},
    {"Event Log Item", fixed_text<22>},
    {"Clear Events Log", label<rt::clear_log_traits>},
    {"Re-Initialize Unread Pointer", label<rt::reinit_ptr_traits>},
};
// The unread flag and the two command rows are codes like any other setting; the two EbNo rows are
// numbers whose width comes from their traits, and the stamp is text of up to 13 bytes.
inline constexpr field_view rt_unit_statistics[] = {
    {"Unread Statistics Flag", label<rt::unread_traits>},
    {"Statistics Sample Interval", label<rt::sample_interval_traits>},
    {"Log Item, Minimum EbNo", quantity<rt::log_ebno_traits>},
    {"Log Item, Average EbNo", quantity<rt::log_ebno_traits>},
    {"Log Item, Date/Time Stamp", fixed_text<13>},
    {"Re-Initialize Unread Pointer", label<rt::reinit_ptr_traits>},
    {"Clear All Stored Statistics", label<rt::clear_log_traits>},
};
inline constexpr field_view rt_unit_utilities[] = {
    {"Modem Test Mode", label<rt::test_mode_carrier_traits>},
    {"Loopback Test Mode", label<rt::test_mode_loopback_traits>},
};
// The groups stand in the order of the layout's sections. The rows carry no ids, so the XML ids of
// this kind come from the layout.
inline constexpr group_views rt_unit_groups[] = {
    rt_unit_status, rt_unit_options, rt_unit_configuration, rt_unit_ethernet,
    rt_unit_alarms, rt_unit_events,  rt_unit_statistics,    rt_unit_utilities,
};
inline constexpr kind_view rt_unit{&layouts::rt3180_layout::unit, rt_unit_groups};
// The sections hold 5, 16, 6, 8, 21, 4, 7 and 2 fields, 69 in all. One presence bit per field,
// rounded up to whole bytes per section, takes 1+2+1+1+3+1+1+1 = 11 bytes, the size of an empty
// record.
static_assert(views_cover(rt_unit, 69, 11, 176));

// --- RT3180 modulator ---

inline constexpr field_view rt_modulator_status[] = {
    {"Tx Alarm Status", label<rt::alarm_status_traits>},
    {"Tx Data Fault", label<rt::data_fault_traits>},
};
inline constexpr field_view rt_modulator_alarms[] = {
    {"Tx Symbol Clock Unlock", label<rt::alarm_status_traits>},
    {"Tx RF Synthesizer Unlock", label<rt::alarm_status_traits>},
    {"Tx No IQ Activity", label<rt::alarm_status_traits>},
    {"Tx Nyquist Filter Clipping", label<rt::alarm_status_traits>},
    {"Tx Clock PLL Not Locked", label<rt::alarm_status_traits>},
    {"Tx Intf Terrestrial Clock", label<rt::alarm_status_traits>},
    {"Tx Intf SCT PLL Unlock", label<rt::alarm_status_traits>},
    {"Tx Intf No Data Activity", label<rt::alarm_status_traits>},
};
// Two codes enclose two numbers here. The widths of the numbers follow the traits' value types, so
// a change of such a type shows up as a failed width comparison.
inline constexpr field_view rt_modulator_if[] = {
    {"Tx Carrier State", label<rt::carrier_state_traits>},
    {"Tx Frequency", quantity<rt::abs_frequency_traits>},
    {"Tx Power Level", quantity<rt::tx_pwr_level_traits>},
    {"Tx Spectrum Invert", label<rt::spec_inv_traits>},
};
// Fifteen rows, of which the first is a number and the others one-byte codes. The presence bits of
// this section take two bytes.
inline constexpr field_view rt_modulator_data[] = {
    {"Tx Data Rate", quantity<rt::abs_datarate_traits>},
    {"Tx Modulation", label<rt::modulation_type_traits>},
    {"Tx FEC Type", label<rt::fec_type_traits>},
    {"Tx FEC Rate", label<rt::fec_rate_traits>},
    {"Tx Scrambler", label<rt::scrambler_type_traits>},
    {"Tx Clock Source", label<rt::tx_clk_src_traits>},
    {"Tx Data Invert", label<rt::data_invert_traits>},
    {"Tx Clock Invert", label<rt::data_invert_traits>},
    {"Tx Differential Encoding", label<rt::on_off_flag_traits>},
    {"Tx SCT Clock Reference", label<rt::sct_clock_ref_traits>},
    {"Tx BPSK Data Ordering", label<rt::data_invert_traits>},
    {"Tx Overhead Type", label<rt::overhead_type_traits>},
    {"Tx Reed-Solomon Encoding", label<rt::on_off_flag_traits>},
    {"Tx Reed-Solomon Code Word", label<rt::rs_codeword_traits>},
    {"Tx Reed-Solomon Interleaver Depth", label<rt::rs_intl_depth_traits>},
};
inline constexpr group_views rt_modulator_groups[] = {
    rt_modulator_status,
    rt_modulator_alarms,
    rt_modulator_if,
    rt_modulator_data,
};
inline constexpr kind_view rt_modulator{&layouts::rt3180_layout::modulator, rt_modulator_groups};
// 2+8+4+15 fields make 29, and their presence bits take 1+1+1+2 = 5 bytes.
static_assert(views_cover(rt_modulator, 29, 5, 41));

// --- RT3180 demodulator ---

inline constexpr field_view rt_demodulator_status[] = {
    {"Rx Alarm Status", label<rt::alarm_status_traits>},
    {"Rx Estimated Bit-Error-Rate", decimal_integer<std::uint16_t>},
    {"Rx Buffer Fill State", decimal_integer<std::uint8_t>},
    {"Rx Frequency Offset", quantity<rt::freq_offset_traits>},
    {"Rx Signal Level", quantity<rt::rx_rsl_traits>},
    {"Rx EbNo", quantity<rt::rx_ebno_traits>},
    {"Rx Data Fault", label<rt::data_fault_traits>},
};
// With fifteen alarms the presence bits run into a second byte; a seventeenth row would need a
// third and would change the empty size asserted below.
inline constexpr field_view rt_demodulator_alarms[] = {
    {"Rx IF Unlock Alarm", label<rt::alarm_status_traits>},
    {"Rx Data Decoder Unlock Alarm", label<rt::alarm_status_traits>},
    {"Rx Synthesizer Unlock Alarm", label<rt::alarm_status_traits>},
    {"Rx No IQ Activity Alarm", label<rt::alarm_status_traits>},
    {"Rx Interface Demux Unlock Alarm", label<rt::alarm_status_traits>},
    {"Rx Interface Buffer Fault", label<rt::alarm_status_traits>},
    {"Rx Interface Buffer About To Slip Alarm", label<rt::alarm_status_traits>},
    {"Rx Buffer Overflow Alarm", label<rt::alarm_status_traits>},
    {"Rx Buffer Underflow Alarm", label<rt::alarm_status_traits>},
    {"Rx Interface Buffer PLL Unlock Alarm", label<rt::alarm_status_traits>},
    {"Rx Interface Buf Clk Ref Activity Alarm", label<rt::alarm_status_traits>},
    {"Rx Interface Data AIS Alarm", label<rt::alarm_status_traits>},
    {"Rx EbNo Threshold Alarm", label<rt::alarm_status_traits>},
    {"Power > 40 dBc", label<rt::alarm_status_traits>},
    {"Power > 20 dBm", label<rt::alarm_status_traits>},
};
inline constexpr field_view rt_demodulator_if[] = {
    {"Rx Frequency", quantity<rt::abs_frequency_traits>},
    {"Rx Spectrum Invert", label<rt::spec_inv_traits>},
    {"Rx Demod Acquisition Sweep Width", quantity<rt::sweep_range_traits>},
    {"Rx EbNo Alarm Point", quantity<rt::ebno_alarm_pt_traits>},
    {"Rx Reacquisition Time", quantity<rt::reacq_time_traits>},
};
inline constexpr field_view rt_demodulator_data[] = {
    {"Rx Overhead Type", label<rt::overhead_type_traits>},
    {"Rx Data Rate", quantity<rt::abs_datarate_traits>},
    {"Rx Modulation", label<rt::modulation_type_traits>},
    {"Rx FEC Type", label<rt::fec_type_traits>},
    {"Rx FEC Rate", label<rt::fec_rate_traits>},
    {"Rx Reed-Solomon Decoding", label<rt::on_off_flag_traits>},
    {"Rx Reed-Solomon Code Word", label<rt::rs_codeword_traits>},
    {"Rx Reed-Solomon Interleaver Depth", label<rt::rs_intl_depth_traits>},
    {"Rx Descrambler", label<rt::scrambler_type_traits>},
    {"Rx Differential Encoding", label<rt::on_off_flag_traits>},
    {"Rx Clock Invert", label<rt::data_invert_traits>},
    {"Rx Data Invert", label<rt::data_invert_traits>},
    {"Rx BPSK Data Ordering", label<rt::data_invert_traits>},
};
inline constexpr group_views rt_demodulator_groups[] = {
    rt_demodulator_status,
    rt_demodulator_alarms,
    rt_demodulator_if,
    rt_demodulator_data,
};
inline constexpr kind_view rt_demodulator{&layouts::rt3180_layout::demodulator, rt_demodulator_groups};
// 7+15+5+13 fields make 40, with 1+2+1+2 = 6 bytes of presence bits.
static_assert(views_cover(rt_demodulator, 40, 6, 60));

// --- QX404L and QX402L unit ---

namespace qx = tarnwick::datatypes::QX404L;

// The rows of this record carry their own XML ids. The check then requires the layout's names to
// be empty, so the ids in these tables are the only source of what the XML shows.
inline constexpr field_view qx_unit_status[] = {
    {"Unit Model Number", fixed_text<12>, "ModelNumber"},
    {"Unit Serial Number", decimal_integer<std::uint32_t>, "SerialNumber"},
    {"Unit Software Version Number", fixed_text<9>, "Version"},
    {"Unit Circuit ID", fixed_text<25>, "CircuitID"},
    {"Unit Alarm Status", label<qx::alarm_status_traits>, "UnitStatus"},
    {"Unit Temperature", decimal_integer<std::int8_t>, "UnitTemp"},
    {"Reference 2E7 option Installed", label<qx::installed_flag_traits>, "Ref2E7Opt"},
    {"Reference 2E8 option Installed", label<qx::installed_flag_traits>, "Ref2E8Opt"},
    {"Ext Reference Alarm Status", label<qx::alarm_status_traits>, "XrefStatus"},
    {"Unit Type", decimal_integer<std::uint8_t>, "UnitType"},
};
inline constexpr field_view qx_unit_alarms[] = {
    {"+5V Alarm", label<qx::alarm_status_traits>, "P5Alm"},
    {"+12V Alarm", label<qx::alarm_status_traits>, "P12Alm"},
    {"-5V Alarm", label<qx::alarm_status_traits>, "N5Alm"},
    {"+23V Alarm", label<qx::alarm_status_traits>, "P23Alm"},
    {"-12V Alarm", label<qx::alarm_status_traits>, "N12Alm"},
    {"Tx Synthesizer Alarm", label<qx::alarm_status_traits>, "TxSynth"},
    {"Rx 1st LO synth Alarm", label<qx::alarm_status_traits>, "Rx1stLOSynth"},
    {"Rx 2nd LO synth Alarm", label<qx::alarm_status_traits>, "Rx2ndLOSynth"},
    {"Ext Ref PLL Alarm", label<qx::alarm_status_traits>, "RefPLL"},
    {"EEPROM Checksum Alarm", label<qx::alarm_status_traits>, "EEcksum"},
};
inline constexpr field_view qx_unit_store_load[] = {
    {"Configuration Store Location", label<qx::store_load_location_traits>, "StoreLocation"},
    {"Configuration Load Location", label<qx::store_load_location_traits>, "LoadLocation"},
};
// The ids must be unique over the whole record and not just in their group, which is why they say
// which log they belong to: this flag is UnreadEvent, the one in the statistics group UnreadStat.
inline constexpr field_view qx_unit_events[] = {
    {"Unread Events Flag", label<qx::unread_traits>, "UnreadEvent"},
    {"Event Log Item", fixed_text<16>, "EventLogItem"},
};
inline constexpr field_view qx_unit_statistics[] = {
    {"Unread Statistics Flag", label<qx::unread_traits>, "UnreadStat"},
    {"Statistics Sample Interval", label<qx::sample_interval_traits>, "SampleInterval"},
    {"Log Item, Minimum EbNo", quantity<qx::log_ebno_traits>, "LogMinEbNo"},
    {"Log Item, Average EbNo", quantity<qx::log_ebno_traits>, "LogAveEbNo"},
    {"Log Item, Max Tx Power Level Increase", decimal_integer<std::uint8_t>, "LogMaxPLI"},
    {"Log Item, Ave Tx Power Level Increase", decimal_integer<std::uint8_t>, "LogAvePLI"},
    {"Log Item, Date/Time Stamp", fixed_text<13>, "LogDateTime"},
};
inline constexpr field_view qx_unit_reference[] = {
    {"Ext Ref Frequency", label<qx::freq_ref_traits>, "XrefFrequency"},
    {"Ext Ref Alarm Mask", label<qx::alarm_mask_traits>, "XrefAlarmMask"},
};
inline constexpr field_view qx_unit_ethernet[] = {
    {"Unit IP Address", decimal_integer<std::uint32_t>, "IpAddress"},
    {"Unit IP Mask", decimal_integer<std::uint32_t>, "IpMask"},
    {"Unit Ethernet MAC Address", decimal_integer<std::uint64_t>, "MacAddress"},
};
inline constexpr group_views qx_unit_groups[] = {
    qx_unit_status,     qx_unit_alarms,    qx_unit_store_load, qx_unit_events,
    qx_unit_statistics, qx_unit_reference, qx_unit_ethernet,
};
inline constexpr kind_view qx_unit{&layouts::unit_layout::qx40x, qx_unit_groups};
// 10+10+2+2+7+2+3 fields make 36. The first two sections need two bytes of presence bits each and
// the other five one each, 9 in all.
static_assert(views_cover(qx_unit, 36, 9, 131));

// --- QX404L and QX402L demodulators: one layout, the L-band (207) and 70 MHz (205) models' own tables ---

#define KRX_QX_DEMODULATOR_TRAITS(name, model)                                                               \
    struct name {                                                                                            \
        using alarm_status = model::alarm_status_traits;                                                     \
        using lock_status = model::lock_status_traits;                                                       \
        using alarm_mask = model::alarm_mask_traits;                                                         \
        using spec_inv = model::spec_inv_traits;                                                             \
        using modulation_type = model::modulation_type_traits;                                               \
        using fec_type = model::fec_type_traits;                                                             \
        using fec_rate = model::fec_rate_traits;                                                             \
        using scrambler_type = model::scrambler_type_traits;                                                 \
        using data_invert = model::data_invert_traits;                                                       \
        using lnb_power = model::lnb_power_traits;                                                           \
        using enable_flag = model::enable_flag_traits;                                                       \
        using rx_ebno = model::rx_ebno_traits;                                                               \
        using freq_offset = model::freq_offset_traits;                                                       \
        using abs_frequency = model::abs_frequency_traits;                                                   \
        using sweep_range = model::sweep_range_traits;                                                       \
        using ebno_alarm_pt = model::ebno_alarm_pt_traits;                                                   \
        using tx_pwr_level = model::tx_pwr_level_traits;                                                     \
        using abs_datarate = model::abs_datarate_traits;                                                     \
        using current_limit = model::current_limit_traits;                                                   \
        using lo_frequency = model::lo_frequency_traits;                                                     \
    }
// Both structures offer the same alias names over different model namespaces, so one views
// template serves either. An alias added to the macro has to exist in both namespaces.
KRX_QX_DEMODULATOR_TRAITS(qx404l_demodulator_traits, tarnwick::datatypes::QX404L);
KRX_QX_DEMODULATOR_TRAITS(qx404i_demodulator_traits, tarnwick::datatypes::QX404I);
#undef KRX_QX_DEMODULATOR_TRAITS

// Written once over the traits M: labels, order and layout are common to both models, and only the
// code tables and number formats change. As number widths come from M too, the coverage check is
// run for each instantiation.
template <class M>
struct qx_demodulator_views {
    static constexpr field_view status[] = {
        {"Rx Alarm Status", label<typename M::alarm_status>},
        {"Demodulator Lock State", label<typename M::lock_status>},
        {"Rx EbNo", quantity<typename M::rx_ebno>},
        {"Rx Estimated Bit-Error-Rate", decimal_integer<std::uint16_t>},
        {"Rx Frequency Offset", quantity<typename M::freq_offset>},
        {"Buffer Fill State", decimal_integer<std::uint8_t>},
        {"LNB Alarm Status", label<typename M::alarm_status>},
    };
    static constexpr field_view alarms[] = {
        {"Rx AGC Alarm", label<typename M::alarm_status>},
        {"Rx Buffer Underflow Alarm", label<typename M::alarm_status>},
        {"Rx Buffer Overflow Alarm", label<typename M::alarm_status>},
        {"Rx EbNo Alarm", label<typename M::alarm_status>},
        {"Rx Demod Lock Alarm", label<typename M::alarm_status>},
        {"LNB Current Alarm", label<typename M::alarm_status>},
        {"LNB Voltage Alarm", label<typename M::alarm_status>},
    };
    static constexpr field_view masks[] = {
        {"Rx AGC Alarm Mask", label<typename M::alarm_mask>},
        {"Rx EbNo Alarm Mask", label<typename M::alarm_mask>},
        {"LNB Alarm Mask", label<typename M::alarm_mask>},
        {"Rx Unlock Alarm Mask", label<typename M::alarm_mask>},
    };
    // The frequency takes the 58-bit form, so the upper six bits of its eight bytes do not appear
    // in the output. The other numbers of this group are loaded whole.
    static constexpr field_view radio[] = {
        {"Rx Frequency", low58_frequency<typename M::abs_frequency>},
        {"Rx Spectral Inversion", label<typename M::spec_inv>},
        {"Rx Sweep Range", quantity<typename M::sweep_range>},
        {"Rx EbNo Alarm Point", quantity<typename M::ebno_alarm_pt>},
        {"Rx Signal Level", quantity<typename M::tx_pwr_level>},
    };
    static constexpr field_view data[] = {
        {"Rx Data Rate", quantity<typename M::abs_datarate>},
        {"Rx Modulation", label<typename M::modulation_type>},
        {"Rx FEC Type", label<typename M::fec_type>},
        {"Rx FEC Rate", label<typename M::fec_rate>},
        {"Rx Scrambler", label<typename M::scrambler_type>},
        {"Rx Data Invert", label<typename M::data_invert>},
    };
    static constexpr field_view lnb[] = {
        {"LNB Power Control", label<typename M::lnb_power>},
        {"LNB Reference Enable", label<typename M::enable_flag>},
        {"LNB High Current Limit", quantity<typename M::current_limit>},
        {"LNB Low Current Limit", quantity<typename M::current_limit>},
        {"LNB LO Frequency", quantity<typename M::lo_frequency>},
    };
    // The spans refer to the static arrays above and kind refers to this array in turn, so all of
    // it lives as long as the program. Each table has to be declared ahead of the one whose
    // initializer uses it.
    static constexpr group_views groups[] = {status, alarms, masks, radio, data, lnb};
    static constexpr kind_view kind{&layouts::device_layout::qx40x_demodulator, groups};
};
// 7+7+4+5+6+5 fields make 34 in six sections, each with a single byte of presence bits.
static_assert(views_cover(qx_demodulator_views<qx404l_demodulator_traits>::kind, 34, 6, 60));
static_assert(views_cover(qx_demodulator_views<qx404i_demodulator_traits>::kind, 34, 6, 60));

// --- QX410L and QX410I: one description per record, instantiated over each model's own tables ---

#define KRX_QX410_TRAITS(model)                                                                              \
    using alarm_status = model::alarm_status_traits;                                                         \
    using installed_flag = model::installed_flag_traits;                                                     \
    using test_flag = model::test_flag_traits;                                                               \
    using redundancy_flag = model::redundancy_flag_traits;                                                   \
    using online_flag = model::online_flag_traits;                                                           \
    using interface_type = model::_interface_traits;                                                         \
    using framing = model::framing_traits;                                                                   \
    using zenda_type = model::zenda_type_traits;                                                             \
    using t1_line = model::t1_line_traits;                                                                   \
    using enable_flag = model::enable_flag_traits;                                                           \
    using control_mode = model::control_mode_traits;                                                         \
    using rc_interface_type = model::rc_interface_type_traits;                                               \
    using baudrate = model::baudrate_traits;                                                                 \
    using format = model::format_traits;                                                                     \
    using test_mode = model::test_mode_traits;                                                               \
    using store_load_location = model::store_load_location_traits;                                           \
    using unread = model::unread_traits;                                                                     \
    using clear_log = model::clear_log_traits;                                                               \
    using reinit_ptr = model::reinit_ptr_traits;                                                             \
    using sample_interval = model::sample_interval_traits;                                                   \
    using freq_ref = model::freq_ref_traits;                                                                 \
    using alarm_mask = model::alarm_mask_traits;                                                             \
    using carrier_control = model::carrier_control_traits;                                                   \
    using spec_inv = model::spec_inv_traits;                                                                 \
    using aupc_m_pwr_act = model::aupc_m_pwr_act_traits;                                                     \
    using aupc_unlck_act = model::aupc_unlck_act_traits;                                                     \
    using tx_rts = model::tx_rts_traits;                                                                     \
    using modulation_type = model::modulation_type_traits;                                                   \
    using fec_type = model::fec_type_traits;                                                                 \
    using fec_rate = model::fec_rate_traits;                                                                 \
    using scrambler_type = model::scrambler_type_traits;                                                     \
    using tx_clk_src = model::tx_clk_src_traits;                                                             \
    using data_invert = model::data_invert_traits;                                                           \
    using lock_status = model::lock_status_traits;                                                           \
    using rx_clk_src = model::rx_clk_src_traits;                                                             \
    using buffer_size = model::buffer_size_traits;                                                           \
    using cntr_buf = model::cntr_buf_traits;                                                                 \
    using log_ebno = model::log_ebno_traits;                                                                 \
    using remote_ebno = model::remote_ebno_traits;                                                           \
    using pwr_level_increase = model::pwr_level_increase_traits;                                             \
    using abs_frequency = model::abs_frequency_traits;                                                       \
    using tx_pwr_level = model::tx_pwr_level_traits;                                                         \
    using target_ebno = model::target_ebno_traits;                                                           \
    using abs_datarate = model::abs_datarate_traits;                                                         \
    using freq_offset = model::freq_offset_traits;                                                           \
    using rx_rsl = model::rx_rsl_traits;                                                                     \
    using sweep_range = model::sweep_range_traits;                                                           \
    using ebno_alarm_pt = model::ebno_alarm_pt_traits;                                                       \
    using rx_ebno = model::rx_ebno_traits

// The one label the models spell differently, as their configuration views do.
struct qx410i_traits {
    // The macro ends without a semicolon, so the one here closes its last alias. This model takes
    // the common aliases only, hence a views template that used an LNB or BUC alias would not
    // compile for it.
    KRX_QX410_TRAITS(tarnwick::datatypes::QX410I);
    static constexpr const char* bipolar_violation = "G.703 Biploar Violation";
};
// The L-band model adds the BUC and LNB tables.
struct qx410l_traits {
    KRX_QX410_TRAITS(tarnwick::datatypes::QX410L);
    static constexpr const char* bipolar_violation = "G.703 Bipolar Violation";
    using lnb_power = tarnwick::datatypes::QX410L::lnb_power_traits;
    using current_limit = tarnwick::datatypes::QX410L::current_limit_traits;
    using lo_frequency = tarnwick::datatypes::QX410L::lo_frequency_traits;
    using buc_power = tarnwick::datatypes::QX410L::buc_power_traits;
    using voltage = tarnwick::datatypes::QX410L::voltage_traits;
    using carrier_delay = tarnwick::datatypes::QX410L::carrier_delay_traits;
};
#undef KRX_QX410_TRAITS

// The unit record: the server's unit table names no field, so every view carries its XML id.
template <class M>
struct qx410_unit_views {
    // Nineteen fields, so the presence bits of this section take three bytes. Texts of 12, 9 and
    // 25 bytes stand between one-byte codes, and a row moved across one of them fails the width
    // comparison.
    static constexpr field_view status[] = {
        {"Unit Model Number", fixed_text<12>, "ModelNumber"},
        {"Turbo Installed", label<typename M::installed_flag>, "TurInst"},
        {"Reed-Solomon Installed", label<typename M::installed_flag>, "RSInst"},
        {"Unit Serial Number", decimal_integer<std::uint32_t>, "SerialNumber"},
        {"Unit Software Version Number", fixed_text<9>, "Version"},
        {"Unit Circuit ID", fixed_text<25>, "CircuitID"},
        {"Unit Alarm Status", label<typename M::alarm_status>, "UnitStatus"},
        {"Unit Test Status", label<typename M::test_flag>, "UnitTest"},
        {"Unit Temperature", decimal_integer<std::int8_t>, "UnitTemp"},
        {"Unit Redundancy Mode", label<typename M::redundancy_flag>, "Redundancy"},
        {"Unit Online State", label<typename M::online_flag>, "Online"},
        {"Reference 2E7 option Installed", label<typename M::installed_flag>, "Ref2E7Opt"},
        {"Reference 2E8 option Installed", label<typename M::installed_flag>, "Ref2E8Opt"},
        {"PS 150W option Installed", label<typename M::installed_flag>, "Ps150Wopt"},
        {"PS 100W option Installed", label<typename M::installed_flag>, "Ps100Wopt"},
        {"Qam8 or 8PSK Installed", label<typename M::installed_flag>, "Qam8Psk"},
        {"Qam16 Installed", label<typename M::installed_flag>, "Qam16"},
        {"LDPC Installed", label<typename M::installed_flag>, "LDPCInst"},
        {"Ext Reference Alarm Status", label<typename M::alarm_status>, "XrefStatus"},
    };
    static constexpr field_view alarms[] = {
        {"+5V Alarm", label<typename M::alarm_status>, "P5Alm"},
        {"+12V Alarm", label<typename M::alarm_status>, "P12Alm"},
        {"-5V Alarm", label<typename M::alarm_status>, "N5Alm"},
        {"+23V Alarm", label<typename M::alarm_status>, "P23Alm"},
        {"-12V Alarm", label<typename M::alarm_status>, "N12Alm"},
        {"Tx Synthesizer Alarm", label<typename M::alarm_status>, "TxSynth"},
        {"Rx 1st LO synth Alarm", label<typename M::alarm_status>, "Rx1stLOSynth"},
        {"Rx 2nd LO synth Alarm", label<typename M::alarm_status>, "Rx2ndLOSynth"},
        {"Ext Ref PLL Alarm", label<typename M::alarm_status>, "RefPLL"},
        {"EEPROM Checksum Alarm", label<typename M::alarm_status>, "EEcksum"},
    };
    static constexpr field_view interface[] = {
        {"Terrestrial Interface", label<typename M::interface_type>, "TerrInterface"},
        {"Framing Mode", label<typename M::framing>, "Framing"},
        {"Zenda Mode", label<typename M::zenda_type>, "ZendaMode"},
        {"Zenda Address", decimal_integer<std::uint16_t>, "ZendaAddress"},
        {"T1 Line Build Out", label<typename M::t1_line>, "T1Line"},
    };
    // The address is a two-byte number among one-byte codes, which pins its place; the codes
    // around it are bound to their fields by order alone.
    static constexpr field_view remote_control[] = {
        {"Front Panel Enable", label<typename M::enable_flag>, "FPen"},
        {"Unit Local/Remote Mode", label<typename M::control_mode>, "UnitControl"},
        {"Unit RC Address", decimal_integer<std::uint16_t>, "RcAddress"},
        {"Unit RC Interface", label<typename M::rc_interface_type>, "RcPort"},
        {"Unit RC Baudrate", label<typename M::baudrate>, "RcBaudrate"},
        {"Unit RC Format", label<typename M::format>, "RcFormat"},
    };
    static constexpr field_view test_mode[] = {
        {"Unit Test Mode", label<typename M::test_mode>, "TestMode"},
    };
    static constexpr field_view store_load[] = {
        {"Configuration Store Location", label<typename M::store_load_location>, "StoreLocation"},
        {"Configuration Load Location", label<typename M::store_load_location>, "LoadLocation"},
    };
    static constexpr field_view events[] = {
        {"Unread Events Flag", label<typename M::unread>, "UnreadEvent"},
        {"Event Log Item", fixed_text<16>, "EventLogItem"},
        {"Clear Events Log", label<typename M::clear_log>, "ClrEventLog"},
        {"Re-Initialize Unread Pointer", label<typename M::reinit_ptr>, "ReInitEvent"},
    };
    // Nine rows, one more than a single byte of presence bits can cover, so this section starts
    // with two. The two increase rows are plain one-byte integers, unlike the EbNo rows, which are
    // formatted by the model's traits.
    static constexpr field_view statistics[] = {
        {"Unread Statistics Flag", label<typename M::unread>, "UnreadStat"},
        {"Statistics Sample Interval", label<typename M::sample_interval>, "SampleInterval"},
        {"Log Item, Minimum EbNo", quantity<typename M::log_ebno>, "LogMinEbNo"},
        {"Log Item, Average EbNo", quantity<typename M::log_ebno>, "LogAveEbNo"},
        {"Log Item, Max Tx Power Level Increase", decimal_integer<std::uint8_t>, "LogMaxPLI"},
        {"Log Item, Ave Tx Power Level Increase", decimal_integer<std::uint8_t>, "LogAvePLI"},
        {"Log Item, Date/Time Stamp", fixed_text<13>, "LogDateTime"},
        {"Clear Statistics Log", label<typename M::clear_log>, "ClrStatLog"},
        {"Re-Initialize Unread Pointer", label<typename M::reinit_ptr>, "ReInitStat"},
    };
    static constexpr field_view reference[] = {
        {"Ext Ref Frequency", label<typename M::freq_ref>, "XrefFrequency"},
        {"Ext Ref Alarm Mask", label<typename M::alarm_mask>, "XrefAlarmMask"},
    };
    static constexpr field_view ethernet[] = {
        {"Unit IP Address", decimal_integer<std::uint32_t>, "IpAddress"},
        {"Unit IP Mask", decimal_integer<std::uint32_t>, "IpMask"},
        {"Unit Ethernet MAC Address", decimal_integer<std::uint64_t>, "MacAddress"},
    };
    static constexpr group_views all_groups[] = {status,     alarms, interface,  remote_control, test_mode,
                                                 store_load, events, statistics, reference,      ethernet};
    static constexpr kind_view kind{&layouts::unit_layout::qx410, all_groups};
};
// 19+10+5+6+1+2+4+9+2+3 fields make 61. The presence bits take 3+2+1+1+1+1+1+2+1+1 = 14 bytes.
// Both models share the layout and are asserted separately, because the number widths come from
// each model's own traits.
static_assert(views_cover(qx410_unit_views<qx410l_traits>::kind, 61, 14, 163));
static_assert(views_cover(qx410_unit_views<qx410i_traits>::kind, 61, 14, 163));

// The modulator: the 70 MHz model's record is the first five groups of the L-band one; the BUC group follows
// on the L-band model only. The layouts name every device field, and those names are the XML ids.
template <class M>
struct qx410_modulator_views {
    // The BUC rows in this group, the alarms and the masks belong to the record of both models, so
    // they must not be taken out for the 70 MHz model; only the separate BUC group is left off
    // there.
    static constexpr field_view status[] = {
        {"Tx Alarm Status", label<typename M::alarm_status>},
        {"Tx Carrier Status", label<typename M::enable_flag>},
        {"Reported Remote EbNo", quantity<typename M::remote_ebno>},
        {"Actual Tx Pwr Level Increase", quantity<typename M::pwr_level_increase>},
        {"BUC Alarm Status", label<typename M::alarm_status>},
    };
    // One label comes from the traits, as the models word it differently; its position and form
    // are the same for both. Eleven alarms take two bytes of presence bits.
    static constexpr field_view alarms[] = {
        {"Tx Clock Alarm", label<typename M::alarm_status>},
        {"Tx FIFO Slip Alarm", label<typename M::alarm_status>},
        {"Tx AIS Alarm", label<typename M::alarm_status>},
        {"AUPC Upper Limit Alarm", label<typename M::alarm_status>},
        {"Ext Reference Lost", label<typename M::alarm_status>},
        {M::bipolar_violation, label<typename M::alarm_status>},
        {"BUC Current Window Alarm", label<typename M::alarm_status>},
        {"BUC Voltage Threshold Alarm", label<typename M::alarm_status>},
        {"BUC Checksum Alarm", label<typename M::alarm_status>},
        {"BUC PLL lock Alarm", label<typename M::alarm_status>},
        {"BUC Temperature Alarm", label<typename M::alarm_status>},
    };
    static constexpr field_view masks[] = {
        {"Tx AIS Alarm Mask", label<typename M::alarm_mask>},
        {"Tx FIFO Alarm Mask", label<typename M::alarm_mask>},
        {"Tx G.703 Alarm Mask", label<typename M::alarm_mask>},
        {"BUC Alarm Mask", label<typename M::alarm_mask>},
    };
    // The maximum increase is a plain one-byte integer, while the actual increase in the status
    // group is a quantity with the model's own format. Ten rows take two bytes of presence bits.
    static constexpr field_view radio[] = {
        {"Tx IF Enable", label<typename M::carrier_control>},
        {"Tx Frequency", low58_frequency<typename M::abs_frequency>},
        {"Tx Spectral inversion", label<typename M::spec_inv>},
        {"Tx Power Level", quantity<typename M::tx_pwr_level>},
        {"AUPC Enable", label<typename M::enable_flag>},
        {"AUPC Action on Max Power", label<typename M::aupc_m_pwr_act>},
        {"AUPC Action on Rem Demod Unlock", label<typename M::aupc_unlck_act>},
        {"AUPC Target EbNo", quantity<typename M::target_ebno>},
        {"AUPC Max Pwr Level Increase", decimal_integer<std::uint8_t>},
        {"Tx RTS Mode", label<typename M::tx_rts>},
    };
    static constexpr field_view data[] = {
        {"Tx Data Rate", quantity<typename M::abs_datarate>},
        {"Tx Modulation", label<typename M::modulation_type>},
        {"Tx FEC Type", label<typename M::fec_type>},
        {"Tx FEC Rate", label<typename M::fec_rate>},
        {"Tx Scrambler", label<typename M::scrambler_type>},
        {"Tx Clock Source", label<typename M::tx_clk_src>},
        {"Tx Data Invert", label<typename M::data_invert>},
    };
    // No kind is defined here because the models use different layouts. The kinds are put together
    // after the template, once with the BUC group and once without it.
    static constexpr group_views groups[] = {status, alarms, masks, radio, data};
};

// Not a template, since the aliases for delay, current, voltage and power used here exist in the
// L-band traits only.
struct qx410l_buc_views {
    using M = qx410l_traits;
    // The order follows the layout and not the meaning: the current limits are near the top, while
    // the measured current, which shares their traits, comes after the temperature. The address is
    // loaded as an unsigned and the temperature as a signed integer.
    static constexpr field_view buc[] = {
        {"BUC Address", decimal_integer<std::uint16_t>},
        {"BUC Carrier Output Delay", quantity<M::carrier_delay>},
        {"BUC High Current Limit", quantity<M::current_limit>},
        {"BUC Low Current Limit", quantity<M::current_limit>},
        {"BUC LO Frequency", quantity<M::lo_frequency>},
        {"BUC DC Power Control", label<M::enable_flag>},
        {"BUC Output Enable", label<M::enable_flag>},
        {"BUC 10MHz Reference Enable", label<M::enable_flag>},
        {"BUC FSK Communication Enable", label<M::enable_flag>},
        {"BUC Power Leveling Enable", label<M::enable_flag>},
        {"BUC Output Power Level", quantity<M::buc_power>},
        {"BUC Temperature", decimal_integer<std::int8_t>},
        {"BUC Current", quantity<M::current_limit>},
        {"BUC Voltage", quantity<M::voltage>},
        // Text up to the first zero byte, as every fixed text; trailing spaces kept.
        {"BUC Software Version", fixed_text<4>},
    };
};

using qx410l_modulator_base = qx410_modulator_views<qx410l_traits>;
// The first five spans refer to the same arrays that the template's own groups list, so an edit to
// a shared table reaches both places. The BUC group has to be last, as it is the layout's last
// section.
inline constexpr group_views qx410l_modulator_groups[] = {
    qx410l_modulator_base::status, qx410l_modulator_base::alarms, qx410l_modulator_base::masks,
    qx410l_modulator_base::radio,  qx410l_modulator_base::data,   qx410l_buc_views::buc,
};
inline constexpr kind_view qx410l_modulator{&layouts::device_layout::qx410l_modulator,
                                            qx410l_modulator_groups};
inline constexpr kind_view qx410i_modulator{&layouts::device_layout::qx410i_modulator,
                                            qx410_modulator_views<qx410i_traits>::groups};
// The L-band record has 5+11+4+10+7+15 = 52 fields and 1+2+1+2+1+2 = 9 bytes of presence bits. The
// second check is reached only after the first has confirmed the sizes it indexes by.
static_assert(views_cover(qx410l_modulator, 52, 9, 82) && views_read_as_layout(qx410l_modulator));
// Without the BUC group, 15 fields and two bytes of presence bits fall away: 52 - 15 = 37 and 9 -
// 2 = 7.
static_assert(views_cover(qx410i_modulator, 37, 7, 55) && views_read_as_layout(qx410i_modulator));

// The demodulator: status bits 6 and 7 hold the signal level and the LNB alarm status in the L-band model's
// order, the other way round in the 70 MHz model's; the LNB group follows on the L-band model only.
template <class M, bool l_band>
struct qx410_demodulator_views {
    // This row and the next are constants of their own so that the status table can place them in
    // either order without stating label and form twice.
    static constexpr field_view signal_level = {"RX Signal Level", quantity<typename M::rx_rsl>};
    static constexpr field_view lnb_status = {"LNB Alarm Status", label<typename M::alarm_status>};
    // The choice in the last two rows is made at compile time by l_band. If it were the wrong way
    // round, the alarm code would be formatted as a level; views_read_as_layout refuses that even
    // where the widths agree, since one row is a code and the other an integer.
    static constexpr field_view status[] = {
        {"Rx Alarm Status", label<typename M::alarm_status>},
        {"Demodulator Lock State", label<typename M::lock_status>},
        {"Rx EbNo", quantity<typename M::rx_ebno>},
        {"Rx Estimated Bit-Error-Rate", decimal_integer<std::uint16_t>},
        {"Rx Frequency Offset", quantity<typename M::freq_offset>},
        {"Buffer Fill State", decimal_integer<std::uint8_t>},
        l_band ? signal_level : lnb_status,
        l_band ? lnb_status : signal_level,
    };
    static constexpr field_view alarms[] = {
        {"Rx AGC Alarm", label<typename M::alarm_status>},
        {"Rx RS Frame Sync Alarm", label<typename M::alarm_status>},
        {"Rx Buffer Underflow Alarm", label<typename M::alarm_status>},
        {"Rx Buffer Overflow Alarm", label<typename M::alarm_status>},
        {"Rx AIS Alarm", label<typename M::alarm_status>},
        {"Rx EbNo Alarm", label<typename M::alarm_status>},
        {"Rx Zenda Frame Sync larm", label<typename M::alarm_status>},
        {"Rx Demod Lock Alarm", label<typename M::alarm_status>},
        {"LNB Current Alarm", label<typename M::alarm_status>},
        {"LNB Voltage Alarm", label<typename M::alarm_status>},
    };
    static constexpr field_view masks[] = {
        {"Rx AGC Alarm Mask", label<typename M::alarm_mask>},
        {"Rx EbNo Alarm Mask", label<typename M::alarm_mask>},
        {"Rx AIS Alarm Mask", label<typename M::alarm_mask>},
        {"Rx Buffer Alarm Mask", label<typename M::alarm_mask>},
        {"LNB Alarm Mask", label<typename M::alarm_mask>},
        {"Rx Unlock Alarm Mask", label<typename M::alarm_mask>},
    };
    static constexpr field_view radio[] = {
        {"Rx Frequency", low58_frequency<typename M::abs_frequency>},
        {"Rx Spectral Inversion", label<typename M::spec_inv>},
        {"Rx Sweep Range", quantity<typename M::sweep_range>},
        {"Rx EbNo Alarm Point", quantity<typename M::ebno_alarm_pt>},
    };
    // Nine rows, so the presence bits take two bytes. The first is a number and the other eight
    // are codes, kept apart by their order alone.
    static constexpr field_view data[] = {
        {"Rx Data Rate", quantity<typename M::abs_datarate>},
        {"Rx Modulation", label<typename M::modulation_type>},
        {"Rx FEC Type", label<typename M::fec_type>},
        {"Rx FEC Rate", label<typename M::fec_rate>},
        {"Rx Scrambler", label<typename M::scrambler_type>},
        {"Rx Clock Source", label<typename M::rx_clk_src>},
        {"Rx Buffer Size", label<typename M::buffer_size>},
        {"Rx Center Buffer", label<typename M::cntr_buf>},
        {"Rx Data Invert", label<typename M::data_invert>},
    };
    static constexpr group_views groups[] = {status, alarms, masks, radio, data};
};

struct qx410l_lnb_views {
    using M = qx410l_traits;
    static constexpr field_view lnb[] = {
        {"LNB Power Control", label<M::lnb_power>},
        {"LNB Reference Enable", label<M::enable_flag>},
        {"LNB High Current Limit", quantity<M::current_limit>},
        {"LNB Low Current Limit", quantity<M::current_limit>},
        {"LNB LO Frequency", quantity<M::lo_frequency>},
    };
};

using qx410l_demodulator_base = qx410_demodulator_views<qx410l_traits, true>;
// As with the modulator, the common groups are shared arrays and the model's own group is appended
// at the end, where its layout has the extra section.
inline constexpr group_views qx410l_demodulator_groups[] = {
    qx410l_demodulator_base::status, qx410l_demodulator_base::alarms, qx410l_demodulator_base::masks,
    qx410l_demodulator_base::radio,  qx410l_demodulator_base::data,   qx410l_lnb_views::lnb,
};
inline constexpr kind_view qx410l_demodulator{&layouts::device_layout::qx410l_demodulator,
                                              qx410l_demodulator_groups};
// The false argument must go with this layout, which has the LNB alarm status ahead of the signal
// level.
inline constexpr kind_view qx410i_demodulator{&layouts::device_layout::qx410i_demodulator,
                                              qx410_demodulator_views<qx410i_traits, false>::groups};
// 8+10+6+4+9+5 fields make 42, with 1+2+1+1+2+1 = 8 bytes of presence bits. The 70 MHz record
// lacks the five LNB fields and their one byte, which leaves 37 and 7.
static_assert(views_cover(qx410l_demodulator, 42, 8, 70) && views_read_as_layout(qx410l_demodulator));
static_assert(views_cover(qx410i_demodulator, 37, 7, 61) && views_read_as_layout(qx410i_demodulator));

// --- the dispatch ---

struct kind_entry {
    std::uint8_t scope; // 0 unit, 1 device
    // A zero-terminated list in which each character is one unit type byte: "78" stands for the
    // two types '7' and '8', not for a number.
    const char* unit_types;
    // For a unit entry this must be 0, the value select_kind puts in place of the address that a
    // unit record does not carry.
    std::uint8_t address;
    // A second statement of the kind's field count, compared with the tables by counts_agree, so
    // that an entry pointing at a view of another size does not compile.
    std::uint16_t fields;
    const kind_view* view;
};

// Scope, type and address together match at most one entry, so the order of the entries does not
// matter; a new entry has to keep it so. Types '7' and '8' are listed for both demodulator
// addresses, 207 and 205, and the address alone decides whose tables are used.
inline constexpr kind_entry kinds[] = {
    {0, "4", 0, 61, &qx410_unit_views<qx410l_traits>::kind},
    {0, "5", 0, 61, &qx410_unit_views<qx410i_traits>::kind},
    {0, "78", 0, 36, &qx_unit},
    {0, ":", 0, 69, &rt_unit},
    {1, "4", 202, 52, &qx410l_modulator},
    {1, "4", 203, 42, &qx410l_demodulator},
    {1, "5", 200, 37, &qx410i_modulator},
    {1, "5", 201, 37, &qx410i_demodulator},
    {1, "78", 207, 34, &qx_demodulator_views<qx404l_demodulator_traits>::kind},
    {1, "7869", 205, 34, &qx_demodulator_views<qx404i_demodulator_traits>::kind},
    {1, ":", 1, 29, &rt_modulator},
    {1, ":", 2, 40, &rt_demodulator},
};
// Pins the number of kinds, so adding or dropping an entry takes a deliberate change here as well.
static_assert(std::size(kinds) == 12);

constexpr std::size_t field_count(const kind_view& kind) {
    std::size_t n = 0;
    for (const group_views& group : kind.groups)
        n += group.size();
    return n;
}
// The count catches an entry with the wrong view only where the sizes differ. The two entries for
// type '5' devices both have 37 fields, and those for 207 and 205 both have 34, so their addresses
// rest on the table itself.
constexpr bool counts_agree() {
    for (const kind_entry& kind : kinds)
        if (field_count(*kind.view) != kind.fields)
            return false;
    return true;
}
static_assert(counts_agree());

// The loop ends at the terminator before comparing it, so a type byte of 0 is in no list. The cast
// makes the comparison independent of whether char is signed.
constexpr bool listed(const char* types, std::uint8_t type) {
    for (; *types; ++types)
        if (static_cast<std::uint8_t>(*types) == type)
            return true;
    return false;
}

// Each type listed here has a unit entry in kinds, so a unit record that passes this test always
// finds its view. A type added here needs such an entry too.
inline constexpr const char* unit_types = "4578:";
// The server logs the records of a QX404I's or QX402I's demodulator (address 205) under the unit's own type;
// they read as the 70 MHz QX40X demodulator's. Any other record of these types is refused as of no unit type.
inline constexpr const char* qx40x_70mhz_unit_types = "69";

std::uint8_t read_byte(input& in) {
    std::uint8_t b;
    in >> b;
    return b;
}

// Reads the header and selects the kind; the address byte only for a device record of a listed type.
const kind_view& select_kind(input& in) {
    // Zero means a unit record, and any other byte counts as a device. The scope and type are read
    // in separate statements because their order in the input is fixed.
    const std::uint8_t scope = read_byte(in) == 0 ? 0 : 1;
    const std::uint8_t type = read_byte(in);
    const bool unlisted = !listed(unit_types, type);
    // Types '6' and '9' get through only on a device record. The refusal comes before the address
    // is read, so a record of an unknown type is reported as that whatever follows.
    if (unlisted && !(scope == 1 && listed(qx40x_70mhz_unit_types, type)))
        throw generic_error(invalid_unit_type_text);
    // A unit record has no address byte. Reading one here would take the first presence byte of
    // the old record and shift everything after it.
    const std::uint8_t address = scope == 0 ? 0 : read_byte(in);
    for (const kind_entry& kind : kinds) {
        if (kind.scope != scope || kind.address != address || !listed(kind.unit_types, type))
            continue;
        // The view is a static constant, so the reference outlives the call.
        return *kind.view;
    }
    // The message follows the first reason that applies: type '6' at address 207 is reported as an
    // invalid unit type, type ':' at address 3 as an invalid RT3180 address, and type '4' at
    // address 200 as an invalid device type.
    throw generic_error(unlisted      ? invalid_unit_type_text
                        : type == ':' ? invalid_rt3180_address_text
                                      : invalid_device_type_text);
}

// --- the reader and the walk ---

struct record_bytes {
    // One buffer serves whichever layout is selected, so the constant must not be smaller than the
    // largest of them. The zeros make each section begin with no field marked as present.
    std::uint8_t bytes[layouts::max_record_size] = {};
};

// Each section's flag bytes, then each present field in bit order; bits past the last field never tested.
void read_record(input& in, const layouts::record_layout& layout, record_bytes& record) {
    // The input is packed while the buffer is not: an absent field takes no bytes in the input,
    // but each field has a fixed place in the buffer. If only the second field of a section is
    // present, its value directly follows the flag bytes and still lands at its own offset.
    for (const auto& section : layout.sections) {
        std::uint8_t* bytes = record.bytes + section.offset;
        // The flags must be in the buffer before the field loop, which tests them there to decide
        // what to read next.
        in.read(bytes, section.flag_bytes);
        for (const auto& field : section.fields)
            if (layouts::is_present(bytes, field.bit))
                in.read(bytes + field.offset, field.width);
    }
}

// Calls visit(view, id, old value or null, new value or null) for every field present in either record.
template <class Visit>
void render_kind(input& in, const kind_view& kind, Visit&& visit) {
    record_bytes old_record, new_record;
    // The old record comes first, and its length depends on its flags, so the start of the new one
    // is known only after the old one has been read through. Both are read before the first visit;
    // if a read throws, no field has been written yet.
    read_record(in, *kind.layout, old_record);
    read_record(in, *kind.layout, new_record);
    const auto& sections = kind.layout->sections;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& section = sections[s];
        // The section's bytes begin with its flags, and field offsets count from that same point,
        // so one pointer serves for the presence tests and the values.
        const std::uint8_t* old_group = old_record.bytes + section.offset;
        const std::uint8_t* new_group = new_record.bytes + section.offset;
        for (std::size_t f = 0; f < section.fields.size(); ++f) {
            const auto& field = section.fields[f];
            const bool in_old = layouts::is_present(old_group, field.bit);
            const bool in_new = layouts::is_present(new_group, field.bit);
            // A field in neither copy is passed over. One in both is reported without comparing
            // the values, so two equal values still appear as a change. A null pointer tells the
            // visitor that a copy lacks the field; the others point into local buffers and must
            // not be kept after the visit.
            if (in_old || in_new)
                visit(kind.groups[s][f], id_of(kind.groups[s][f], field),
                      in_old ? old_group + field.offset : nullptr,
                      in_new ? new_group + field.offset : nullptr);
        }
    }
}

void write_narrow(text_out& out, const char* text) {
    io::text::operator<<(out, text);
}

} // namespace

// Builds one sentence from the visits. A record with a single field in both copies reads, for
// example, "Rx Buffer Fill State was changed from 50 to 48."
void render_as_text(input& in, text_out& out) {
    const kind_view& kind = select_kind(in);
    bool first = true;
    render_kind(in, kind,
                [&](const field_view& view, std::string_view, const std::uint8_t* old_value,
                    const std::uint8_t* new_value) {
                    // The separator goes in front of every field but the first, because the
                    // visitor cannot know whether another one follows.
                    if (!first)
                        write_narrow(out, ", ");
                    write_narrow(out, view.label);
                    write_narrow(out, " was changed");
                    // Each half is written only if its copy holds the field: with the old value
                    // alone the clause ends after "from" and its value, with the new one alone it
                    // has just "to" and its value.
                    if (old_value) {
                        write_narrow(out, " from ");
                        view.form.text(out, old_value);
                    }
                    if (new_value) {
                        write_narrow(out, " to ");
                        view.form.text(out, new_value);
                    }
                    first = false;
                });
    // The full stop is written even when no field was visited, so a record without any present
    // field renders as "." alone.
    write_narrow(out, ".");
}

// Writes the parameter elements one after another without an element around them, so the caller
// gets a fragment. A record without any present field writes nothing at all.
void render_as_xml(input& in, xml_out& out) {
    const kind_view& kind = select_kind(in);
    render_kind(in, kind,
                [&](const field_view& view, std::string_view id, const std::uint8_t* old_value,
                    const std::uint8_t* new_value) {
                    // The id goes into the attribute without escaping. It comes from the
                    // compile-time tables and not from the record, so ids added there must not
                    // contain quotes, ampersands or angle brackets.
                    out << "<parameter id=\"" << id << "\">\n";
                    if (old_value) {
                        // The value follows the tag directly, with no space or line break, since
                        // either would become part of the element's content.
                        out << "\t<old>";
                        view.form.xml(out, old_value);
                        out << "</old>\n";
                    }
                    if (new_value) {
                        out << "\t<new>";
                        view.form.xml(out, new_value);
                        out << "</new>\n";
                    }
                    out << "</parameter>\n";
                });
}

HRESULT render_text_row(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length,
                        COLORREF* colour) {
    // A null pointer is accepted only together with a size of zero. The test comes first because
    // the stream and the input are built directly on these pointers.
    if ((!payload && size != 0) || (!out && length != 0))
        return E_POINTER;
    // select_kind reports a bad header by throwing, so all of the rendering runs inside the
    // guarded call, whose result becomes the HRESULT.
    return com::guarded([&] {
        text_out stream(out, length);
        input in(payload, size);
        render_as_text(in, stream);
        // The colour is optional for the caller. It is set last, so a rendering that throws leaves
        // the caller's value as it was.
        if (colour)
            *colour = light_yellow;
    });
}

HRESULT render_xml_row(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length) {
    // The same rule for the pointers as in the text row; this one has no colour to set.
    if ((!payload && size != 0) || (!out && length != 0))
        return E_POINTER;
    return com::guarded([&] {
        xml_out stream(out, length);
        // Set before anything is rendered, so that it is in force from the first element on.
        stream.set_indent(3);
        input in(payload, size);
        render_as_xml(in, stream);
    });
}

} // namespace pelc::change_records
