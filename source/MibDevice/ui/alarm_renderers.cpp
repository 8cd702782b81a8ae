// The payload header, the dispatch by model and device, and the alarm-status lines of the 23 pairs: after
// the header the old and the new alarm count, then one entry per alarm item of the pair (a changed flag,
// and the item's 32-bit value when the flag is not zero). The units' items are the driver's alarm walks
// (mib_device_fields); the modulators', demodulators' and converters' are kept for records of any device.
#include "enumerations.h"
#include "event_renderers.h"

#include <MibDevice/mib_device.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>
#include <mibdevice/qx410_fields.h>
#include <mibdevice/qx520l_fields.h>
#include <mibdevice/qx530_fields.h>
#include <mibdevice/rt3180_fields.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qx520l_ui {

namespace events_detail {

// The device comes before the model in the record, so the two reads cannot be swapped.
device_key read_device_key(io::binary::input& in) {
    device_key key{};
    in >> key.device >> key.model;
    return key;
}

// Gives the place of a pair in pair_items. Model 2 with device 1 gives 3 + 1 = 4, the QX520L's
// modulator. A model or device outside the tables throws, so the result is always from 0 to 22.
unsigned pair_index(device_key key) {
    // The first pair of each model (codes 1 QX520I, 2 QX520L, 3 RT3180, 4 QX530, 5 RT3180A, 6 QX410L,
    // 7 QX410I) and its number of devices; only the QX520L has converters (3 and 4).
    constexpr unsigned first[] = {0, 3, 8, 11, 14, 17, 20};
    // The numbers in first are the running sums of these counts (0, 3, 3 + 5 = 8, and so on up to
    // 20 + 3 = 23 pairs), so a change here shifts every later entry there and the rows of
    // pair_items.
    constexpr unsigned devices[] = {3, 5, 3, 3, 3, 3, 3};
    if (key.model < 1 || key.model > 7)
        throw generic_error(u"unsupported unit type");
    // The model has to be checked before this, as it indexes the table. Device 4 passes for model
    // 2, which has five devices, and is refused for model 3, which has three.
    if (key.device >= devices[key.model - 1])
        throw generic_error(u"unsupported device type");
    return first[key.model - 1] + key.device;
}

} // namespace events_detail

namespace {

// Longest value text: a label of the alarm tables or a signed decimal.
using value_text = WCHAR[64];

using value_writer = void (*)(io::text::output_stream<WCHAR>& out, std::int32_t value);

// One row of a pair's table: the name shown for the alarm and the function that turns its 32-bit
// value into text. The record itself carries no names, so an item is known only by its place in
// the table.
struct alarm_item {
    const char* id;
    value_writer write;
};

void write_integer_value(io::text::output_stream<WCHAR>& out, std::int32_t value) {
    out << integer<std::int32_t>{value};
}
// The traits' storage decides the width compared: 8-bit tables take the value's first byte as a signed
// byte, the others the whole value.
template <class Traits>
void write_enumeration(io::text::output_stream<WCHAR>& out, std::int32_t value) {
    using storage = typename enumeration<Traits>::storage_type;
    // With a signed 8-bit storage the value 0x000001FF is looked up as -1, because only its low
    // byte, 0xFF, is kept.
    out << enumeration<Traits>{static_cast<storage>(value)};
}
template <class Traits>
void write_flag(io::text::output_stream<WCHAR>& out, std::int32_t value) {
    // Any value other than 0 picks the second label, so 2 and -1 read the same as 1.
    out << Traits::labels[value != 0 ? 1 : 0];
}

// The id is kept as a pointer, so it must outlive the table; the callers pass string literals.
constexpr alarm_item integer_item(const char* id) {
    return {id, write_integer_value};
}
template <class Traits>
constexpr alarm_item enumeration_item(const char* id) {
    return {id, write_enumeration<Traits>};
}

// The order of the rows is the order of the entries in the record, so a row put in or moved makes
// the later values appear under the wrong names. The 22 must match the number of rows: with fewer
// rows the array is filled up with null writers, and the size compared by the static_assert below
// would still be 22.
template <class Traits>
constexpr std::array<alarm_item, 22> rt3180_unit_items() {
    constexpr auto f = write_flag<Traits>;
    return {{
        integer_item("unitStatus"),
        {"unitAlarmPower5V", f},
        {"unitAlarmPower33V", f},
        {"unitAlarmPower25V", f},
        {"unitAlarmPower15V", f},
        {"unitAlarmPower12V", f},
        {"unitAlarmPowerMinus12V", f},
        {"unitAlarmPower18V", f},
        {"unitAlarmCoolingFan", f},
        {"unitAlarmExtRefActivity", f},
        {"unitAlarm192MhzClockNotLocked", f},
        {"unitAlarm10MhzClockNotLocked", f},
        {"unitAlarmMnCFPGANotLoaded", f},
        {"unitAlarmModFPGANotLoaded", f},
        {"unitAlarmDemodFPGANotLoaded", f},
        {"unitAlarmDecoderFPGANotLoaded", f},
        {"unitAlarmTxIntfFPGANotLoaded", f},
        {"unitAlarmRxIntfFPGANotLoaded", f},
        {"unitAlarmFEC1FPGANotLoaded", f},
        {"unitAlarmFEC2FPGANotLoaded", f},
        {"unitAlarmOPCFPGANotLoaded", f},
        {"unitAlarmFPGADCMNotLocked", f},
    }};
}
// The same layout rule holds here, with nine rows: the status as a number first, then the flags in
// record order.
template <class Traits>
constexpr std::array<alarm_item, 9> rt3180_modulator_items() {
    constexpr auto f = write_flag<Traits>;
    return {{
        integer_item("txStatus"),
        {"txAlarmSymbolClockNotLocked", f},
        {"txAlarmRFSynNotLocked", f},
        {"txAlarmNoIQActivity", f},
        {"txAlarmNyquistFilterClipping", f},
        {"txAlarmIntfClockPLLNotLocked", f},
        {"txAlarmIntfTeresClockNoActivity", f},
        {"txAlarmIntfSCTPLLNotLocked", f},
        {"txAlarmIntfNoDataActivity", f},
    }};
}
// The RT3180A's demodulator has the two composite power items after the RT3180's.
template <class Traits, std::size_t N>
constexpr std::array<alarm_item, N> rt3180_demodulator_items() {
    constexpr auto f = write_flag<Traits>;
    // Holds the rows of the longer table, and the first N are copied: 13 leaves out the two
    // composite power items, 15 takes them. New rows for one model only can therefore go only at
    // the end. The tables are built at compile time, so an N above 15 does not compile.
    constexpr alarm_item all[] = {
        {"rxAlarmIfNotlocked", f},
        {"rxAlarmDataDecodeNotLocked", f},
        {"rxAlarmRFSynNotLocked", f},
        {"rxAlarmNoIQActivity", f},
        {"rxAlarmIntfDemuxNotLocked", f},
        {"rxAlarmIntfBufferFault", f},
        {"rxAlarmIntfBufferAboutToSlip", f},
        {"rxAlarmIntfBufferOverflow", f},
        {"rxAlarmIntfBufferUnderflow", f},
        {"rxAlarmIntfBufferClockPLLNotLocked", f},
        {"rxAlarmIntfBufferClkRefNoActivity", f},
        {"rxAlarmIntfDataAIS", f},
        {"rxAlarmIntfEbNoThreshold", f},
        {"rxAlarmCompositePwrExceeds40dBc", f},
        {"rxAlarmCompositePwrExceeds20dBc", f},
    };
    std::array<alarm_item, N> items{};
    for (std::size_t i = 0; i < N; ++i)
        items[i] = all[i];
    return items;
}

// The two QX410 models share this layout and differ only in their label tables. The demodulator
// has no status item, unlike the unit and the modulator.
template <class Unit, class Tx, class Rx>
struct qx410_items {
    static constexpr alarm_item unit[] = {integer_item("unitStatus"), enumeration_item<Unit>("unitAlarm")};
    static constexpr alarm_item modulator[] = {integer_item("txStatus"), enumeration_item<Tx>("txAlarm")};
    static constexpr alarm_item demodulator[] = {enumeration_item<Rx>("rxAlarm")};
};
using qx410L_items = qx410_items<qx410L::unit_alarm_traits, qx410L::tx_alarm_traits, qx410L::rx_alarm_traits>;
using qx410I_items = qx410_items<qx410I::unit_alarm_traits, qx410I::tx_alarm_traits, qx410I::rx_alarm_traits>;

// The QX520I and the QX520L use the same three tables, each with a single item whose value is
// looked up as a label.
constexpr alarm_item qx520_unit[] = {enumeration_item<qx::unit_status_traits>("unitStatus")};
constexpr alarm_item qx520_modulator[] = {enumeration_item<qx::tx_status_traits>("txStatus")};
constexpr alarm_item qx520_demodulator[] = {enumeration_item<qx::rx_status_traits>("rxStatus")};

constexpr alarm_item qx530_unit[] = {integer_item("unitStatus"),
                                     enumeration_item<qx530::unit_alarm_traits>("unitAlarm")};
constexpr alarm_item qx530_modulator[] = {integer_item("txStatus"),
                                          enumeration_item<qx530::tx_alarm_traits>("txAlarm")};
constexpr alarm_item qx530_demodulator[] = {integer_item("rxStatus"),
                                            enumeration_item<qx530::rx_alarm_traits>("rxAlarm")};

// These are named objects because pair_items keeps only spans, which need arrays that live as long
// as the program.
constexpr auto rt3180_unit = rt3180_unit_items<rt3180::alarm_flag_traits>();
constexpr auto rt3180_modulator = rt3180_modulator_items<rt3180::alarm_flag_traits>();
constexpr auto rt3180_demodulator = rt3180_demodulator_items<rt3180::alarm_flag_traits, 13>();
constexpr auto rt3180A_unit = rt3180_unit_items<rt3180A::alarm_flag_traits>();
constexpr auto rt3180A_modulator = rt3180_modulator_items<rt3180A::alarm_flag_traits>();
constexpr auto rt3180A_demodulator = rt3180_demodulator_items<rt3180A::alarm_flag_traits, 15>();

// The pairs in the order of events_detail::pair_index.
constexpr std::span<const alarm_item> pair_items[23] = {
    qx520_unit,         qx520_modulator,         qx520_demodulator,                 // QX520I
    qx520_unit,         qx520_modulator,         qx520_demodulator,         {}, {}, // QX520L
    rt3180_unit,        rt3180_modulator,        rt3180_demodulator,                // RT3180
    qx530_unit,         qx530_modulator,         qx530_demodulator,                 // QX530
    rt3180A_unit,       rt3180A_modulator,       rt3180A_demodulator,               // RT3180A
    qx410L_items::unit, qx410L_items::modulator, qx410L_items::demodulator,         // QX410L
    qx410I_items::unit, qx410I_items::modulator, qx410I_items::demodulator,         // QX410I
};

// A unit's items are the fields its driver lists in the alarm walk, one for one.
template <class Record>
constexpr std::size_t alarm_fields() {
    // Counts at compile time the fields whose walkers include the alarm walk, for comparison with
    // the tables above.
    std::size_t n = 0;
    for (const mibdevice::field_desc& f : mibdevice::record_traits<Record>::fields)
        if (f.walkers & mibdevice::alarm_walk)
            ++n;
    return n;
}
// A field added to a driver's alarm walk without a row here stops the build, where otherwise the
// reader would lose its place in the record. Only the counts are compared, so the order must be
// kept by hand, and the modulator and demodulator tables have no such check.
static_assert(alarm_fields<QX520I_unit_variables>() == std::size(qx520_unit));
static_assert(alarm_fields<QX520L_unit_variables>() == std::size(qx520_unit));
static_assert(alarm_fields<RT3180_unit_variables>() == rt3180_unit.size());
static_assert(alarm_fields<RT3180A_unit_variables>() == rt3180A_unit.size());
static_assert(alarm_fields<QX530_unit_variables>() == std::size(qx530_unit));
static_assert(alarm_fields<QX410L_unit_variables>() == std::size(qx410L_items::unit));
static_assert(alarm_fields<QX410I_unit_variables>() == std::size(qx410I_items::unit));

// The start of a record with the table for what follows. The entries themselves are still unread
// in the input, so walk_entries must be given the same stream next.
struct alarm_record {
    std::int32_t old_count;
    std::int32_t new_count;
    std::span<const alarm_item> items;
};

// The header and the status pair are read before the model is looked at.
alarm_record read_alarm_record(io::binary::input& in) {
    const events_detail::device_key key = events_detail::read_device_key(in);
    alarm_record record{};
    in >> record.old_count >> record.new_count;
    // The QX520L's converters have empty spans, so their records are read as the two counts alone.
    // An unknown model or device throws here, before a renderer has written any output.
    record.items = pair_items[events_detail::pair_index(key)];
    return record;
}

// "Disconnected" below 0, "OK", "Alarmed" for one, "n Alarms" from two.
std::u16string_view count_text(std::int32_t count, value_text& buffer) {
    // The result is either a literal or a view into the buffer, so it has to be written out before
    // the buffer is used again. Counts of -1 and below all read as "Disconnected".
    if (count < 0)
        return u"Disconnected";
    if (count == 0)
        return u"OK";
    if (count == 1)
        return u"Alarmed";
    io::text::output_stream<WCHAR> text(buffer, std::size(buffer));
    // Reached from 2 upwards, so 3 gives "3 Alarms".
    text << integer<std::int32_t>{count} << " Alarms";
    return text.text();
}

std::u16string_view item_text(const alarm_item& item, std::int32_t value, value_text& buffer) {
    // The text is built in the caller's buffer, and the view returned holds only until the next
    // use of that buffer.
    io::text::output_stream<WCHAR> text(buffer, std::size(buffer));
    item.write(text, value);
    return text.text();
}

// Calls visit(item, value) for each changed entry, in the pair's order.
template <class Visit>
void walk_entries(io::binary::input& in, std::span<const alarm_item> items, Visit visit) {
    for (const alarm_item& item : items) {
        std::uint8_t changed = 0;
        in >> changed;
        // An unchanged item takes one byte and a changed one five. For a QX530 unit, a 0 byte,
        // then a 1 byte and four value bytes visit unitAlarm alone.
        if (!changed)
            continue;
        // The value is read whenever the flag is set, since leaving it would make its first byte
        // the next item's flag.
        std::int32_t value = 0;
        in >> value;
        visit(item, value);
    }
}

// The two overloads let both renderers use the same count and item texts; the XML output takes
// them through write_text.
void put(ui::event::text_output& out, std::u16string_view text) {
    out.write(text.data(), text.size());
}
void put(ui::event::xml_output& out, std::u16string_view text) {
    out.write_text(text.data(), text.size());
}

} // namespace

COLORREF render_alarm_text(io::binary::input& in, ui::event::text_output& out) {
    const alarm_record record = read_alarm_record(in);
    // Tells whether a comma is due. When the count has changed, the first alarm follows that
    // sentence after ", "; when it has not, the first alarm opens the text.
    bool first = true;
    // One buffer serves all the texts, which works because each is put out before the next is
    // made.
    value_text buffer;
    if (record.old_count != record.new_count) {
        out << "Alarm status changed from ";
        put(out, count_text(record.old_count, buffer));
        out << " to ";
        put(out, count_text(record.new_count, buffer));
        first = false;
    }
    walk_entries(in, record.items, [&](const alarm_item& item, std::int32_t value) {
        if (!first)
            out << ", ";
        out << "Alarm '" << item.id << "' changed to '";
        put(out, item_text(item, value, buffer));
        out << "'";
        first = false;
    });
    out << ".";
    // The colour follows the new count alone. Negative counts are tested first, as the last line
    // would otherwise give them the alarm colour.
    if (record.new_count < 0)
        return disconnected_colour;
    return record.new_count == 0 ? no_alarm_colour : alarm_colour;
}

// Reads the record in the same steps as the text form, but writes one element for each change, so
// no separator has to be tracked. The counts appear as words here too: a change from 0 to 2 gives
// from="OK" to="2 Alarms".
void render_alarm_xml(io::binary::input& in, ui::event::xml_output& out) {
    const alarm_record record = read_alarm_record(in);
    value_text buffer;
    if (record.old_count != record.new_count) {
        out << "<status-changed from=\"";
        put(out, count_text(record.old_count, buffer));
        out << "\" to=\"";
        put(out, count_text(record.new_count, buffer));
        out << "\"/>\n";
    }
    walk_entries(in, record.items, [&](const alarm_item& item, std::int32_t value) {
        out << "<alarm id=\"" << item.id << "\" value=\"";
        put(out, item_text(item, value, buffer));
        out << "\"/>\n";
    });
}

} // namespace qx520l_ui
