#include "renderers.h"

#include <panekit/event_renderers.h>

#include <bandwidth/database_record.h>
#include <bandwidth/value_texts.h>

#include <foundation/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>
#include <foundation/xml/writer.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bandwidth_console {

namespace {

using io::binary::input;
using text_out = ui::event::text_output;
using xml_out = ui::event::xml_output;
using bandwidth::allocation::frequency_range;
using io::xml::element;
using io::xml::terminator;
namespace texts = bandwidth::text;

struct unexpected_event_type : static_error_impl<unexpected_event_type> {
    static constexpr const WCHAR* text = u"unexpected event type";
};

enum class value_type : std::uint8_t {
    string,
    range,
    range_list,
    frequency,
    power,
    gain,
    inversion,
    location
};

// A field of an object record; a field that is not shown is read all the same.
struct field {
    const char* name;
    value_type type;
    bool shown = true;
};

// A property of a change list, by its code.
struct property {
    std::uint8_t code;
    const char* name;
    value_type type;
};

// --- records and change lists, per kind ---

constexpr field pool_record[] = {{"range", value_type::range}};
constexpr field transponder_record[] = {
    {"name", value_type::string},
    {"range", value_type::range},
    {"translation", value_type::frequency},
    {"gain-attenuation", value_type::power},
};
constexpr field up_converter_record[] = {
    {"name", value_type::string},
    {"inversion", value_type::inversion},
    {"if-reference", value_type::frequency},
    {"rf-reference", value_type::frequency},
    {"bandwidth", value_type::frequency},
    {"power-limit", value_type::power},
};
constexpr field deprecated_up_converter_record[] = {
    {"name", value_type::string, false},     {"inversion", value_type::inversion},
    {"if-reference", value_type::frequency}, {"rf-reference", value_type::frequency},
    {"bandwidth", value_type::frequency},    {"power-limit", value_type::power},
};
constexpr field down_converter_record[] = {
    {"name", value_type::string},
    {"inversion", value_type::inversion},
    {"if-reference", value_type::frequency},
    {"rf-reference", value_type::frequency},
    {"bandwidth", value_type::frequency},
};
constexpr field deprecated_down_converter_record[] = {
    {"name", value_type::string, false},     {"inversion", value_type::inversion},
    {"if-reference", value_type::frequency}, {"rf-reference", value_type::frequency},
    {"bandwidth", value_type::frequency},
};
constexpr field antenna_record[] = {
    {"name", value_type::string},           {"operator", value_type::string},
    {"contact", value_type::string},        {"rx-gain", value_type::gain},
    {"visibility", value_type::range_list}, {"bw-restriction", value_type::range_list},
};
constexpr field deprecated_antenna_record[] = {
    {"name", value_type::string},
    {"operator", value_type::string},
    {"contact", value_type::string},
    {"rx-gain", value_type::gain},
    {"visibility", value_type::range_list, false},
    {"bw-restriction", value_type::range_list, false},
};
constexpr field satellite_record[] = {
    {"name", value_type::string},
    {"operator", value_type::string},
    {"contact", value_type::string},
    {"tx-rf-center", value_type::frequency},
    {"translation", value_type::frequency},
    {"optimal-fit-threshold", value_type::frequency},
    {"minimum-fragment-size", value_type::frequency},
    {"location", value_type::location},
};

constexpr property pool_properties[] = {{1, "range", value_type::range}};
constexpr property transponder_properties[] = {
    {1, "name", value_type::string},
    {2, "range", value_type::range},
    {3, "translation", value_type::frequency},
    {4, "gain-attenuation", value_type::power},
};
constexpr property deprecated_transponder_properties[] = {
    {1, "name", value_type::string},
    {2, "range", value_type::range},
    {3, "gain-attenuation", value_type::power},
};
constexpr property up_converter_properties[] = {
    {1, "name", value_type::string},
    {2, "inversion", value_type::inversion},
    {3, "if-reference", value_type::frequency},
    {4, "rf-reference", value_type::frequency},
    {5, "bandwidth", value_type::frequency},
    {6, "power-limit", value_type::power},
};
constexpr property deprecated_up_converter_properties[] = {
    {1, "inversion", value_type::inversion},    {2, "if-reference", value_type::frequency},
    {3, "rf-reference", value_type::frequency}, {4, "bandwidth", value_type::frequency},
    {5, "power-limit", value_type::power},
};
constexpr property down_converter_properties[] = {
    {1, "name", value_type::string},
    {2, "inversion", value_type::inversion},
    {3, "if-reference", value_type::frequency},
    {4, "rf-reference", value_type::frequency},
    {5, "bandwidth", value_type::frequency},
};
constexpr property deprecated_down_converter_properties[] = {
    {1, "inversion", value_type::inversion},
    {2, "if-reference", value_type::frequency},
    {3, "rf-reference", value_type::frequency},
    {4, "bandwidth", value_type::frequency},
};
constexpr property antenna_properties[] = {
    {1, "name", value_type::string},           {2, "operator", value_type::string},
    {3, "contact", value_type::string},        {4, "rx-gain", value_type::gain},
    {5, "visibility", value_type::range_list}, {6, "bw-restriction", value_type::range_list},
};
constexpr property deprecated_antenna_properties[] = {
    {1, "name", value_type::string},    {2, "operator", value_type::string},
    {3, "contact", value_type::string}, {4, "location", value_type::location},
    {5, "rx-gain", value_type::gain},
};
constexpr property satellite_properties[] = {
    {1, "name", value_type::string},
    {2, "operator", value_type::string},
    {3, "contact", value_type::string},
    {4, "tx-rf-center", value_type::frequency},
    {5, "translation", value_type::frequency},
    {6, "optimal-fit-threshold", value_type::frequency},
    {7, "minimum-fragment-size", value_type::frequency},
    {8, "location", value_type::location},
};

struct object_format {
    const char* word; // as the text's prefixes name it
    std::span<const field> record;
    std::span<const property> properties;
};

enum object_index { pool, transponder, up_converter, down_converter, antenna, satellite, object_count };

constexpr object_format current_objects[object_count] = {
    {"pool", pool_record, pool_properties},
    {"transponder", transponder_record, transponder_properties},
    {"up-converter", up_converter_record, up_converter_properties},
    {"down-converter", down_converter_record, down_converter_properties},
    {"antenna", antenna_record, antenna_properties},
    {"satellite", satellite_record, satellite_properties},
};
constexpr object_format deprecated_objects[object_count] = {
    {"pool", pool_record, pool_properties},
    {"transponder", transponder_record, deprecated_transponder_properties},
    {"up-converter", deprecated_up_converter_record, deprecated_up_converter_properties},
    {"down-converter", deprecated_down_converter_record, deprecated_down_converter_properties},
    {"antenna", deprecated_antenna_record, deprecated_antenna_properties},
    {"satellite", satellite_record, satellite_properties},
};

// --- operation codes, alike in both kinds ---

enum class action : std::uint8_t { none, changed, created, destroyed, inserted, removed };

struct operation {
    const char* label = nullptr; // the XML type text; null for a code that is not assigned
    action act = action::none;
    object_index object = pool;
    const char* modem = nullptr; // "modulator" or "demodulator" for insertions and removals
};

constexpr operation operations[] = {
    {"pool-changed", action::changed, pool},
    {"transponder-changed", action::changed, transponder},
    {"pool-created", action::created, pool},
    {"pool-destroyed", action::destroyed, pool},
    {"up-converter-changed", action::changed, up_converter},
    {"modulator-inserted", action::inserted, up_converter, "modulator"},
    {"modulator-removed", action::removed, up_converter, "modulator"},
    {"down-converter-changed", action::changed, down_converter},
    {"demodulator-inserted", action::inserted, down_converter, "demodulator"},
    {"demodulator-removed", action::removed, down_converter, "demodulator"},
    {"antenna-changed", action::changed, antenna},
    {"up-converter-created", action::created, up_converter},
    {"up_converter-destroyed", action::destroyed, up_converter},
    {"down-converter-created", action::created, down_converter},
    {"down_converter-destroyed", action::destroyed, down_converter},
    {"satellite-changed", action::changed, satellite},
    {"antenna-created", action::created, antenna},
    {"antenna-destroyed", action::destroyed, antenna},
    {"transponder-created", action::created, transponder},
    {"transponder-destroyed", action::destroyed, transponder},
    {},
    {"satellite-created", action::created, satellite},
    {"satellite-destroyed", action::destroyed, satellite},
};

// The operation of a code; null for 20 and anything above 22.
const operation* operation_of(std::uint32_t code) {
    if (code >= std::size(operations) || operations[code].label == nullptr)
        return nullptr;
    return &operations[code];
}

const property* property_of(std::span<const property> properties, std::uint8_t code) {
    for (const property& p : properties)
        if (p.code == code)
            return &p;
    return nullptr;
}

// --- values ---

// A value as read: its text, and for a range list its ranges as well.
struct value {
    std::u16string text;
    std::vector<frequency_range> ranges;
};

using panekit::renderers::read;

// A counted text up to its first zero unit.
std::u16string read_string(input& in) {
    std::u16string s;
    in >> s;
    if (const auto zero = s.find(u'\0'); zero != std::u16string::npos)
        s.resize(zero);
    return s;
}

frequency_range read_range(input& in) {
    const auto base = read<std::int64_t>(in);
    const auto top = read<std::int64_t>(in);
    return {base, top};
}

value read_value(input& in, value_type type) {
    value v;
    switch (type) {
    case value_type::string:
        v.text = read_string(in);
        break;
    case value_type::range:
        v.text = texts::range_text(read_range(in));
        break;
    case value_type::range_list: {
        // Range by range: the count is never trusted beyond the bytes present.
        const auto count = read<std::uint32_t>(in);
        for (std::uint32_t i = 0; i < count; ++i)
            v.ranges.push_back(read_range(in));
        v.text = texts::range_list_text(v.ranges);
        break;
    }
    case value_type::frequency:
        v.text = texts::frequency_text(read<std::int64_t>(in));
        break;
    case value_type::power:
        v.text = texts::power_text(read<std::int16_t>(in));
        break;
    case value_type::gain:
        v.text = texts::gain_text(read<std::int16_t>(in));
        break;
    case value_type::inversion:
        v.text = texts::inversion_text(read<std::uint32_t>(in));
        break;
    case value_type::location: {
        COORDINATES location{};
        location.Latitude.Degree = read<std::uint8_t>(in);
        location.Latitude.Minute = read<std::uint8_t>(in);
        location.Latitude.Second = read<std::uint8_t>(in);
        location.Longitude.Degree = read<std::uint8_t>(in);
        location.Longitude.Minute = read<std::uint8_t>(in);
        location.Longitude.Second = read<std::uint8_t>(in);
        v.text = texts::coordinates_text(location);
        break;
    }
    }
    return v;
}

// --- text ---

// One piece, written whole or not at all.
void put(text_out& out, std::string_view piece) {
    out.write(piece.data(), piece.size());
}
void put(text_out& out, std::u16string_view piece) {
    out.write(piece.data(), piece.size());
}

void record_text(input& in, text_out& out, std::span<const field> record) {
    bool first = true;
    for (const field& f : record) {
        const value v = read_value(in, f.type);
        if (!f.shown)
            continue;
        put(out, std::string(first ? "" : ", ") + f.name + " = ");
        put(out, v.text);
        first = false;
    }
}

void changes_text(input& in, text_out& out, std::span<const property> properties) {
    put(out, "Changed ");
    for (bool first = true;; first = false) {
        const auto code = read<std::uint8_t>(in);
        if (code == 0)
            break;
        if (!first)
            put(out, " and, ");
        const property* p = property_of(properties, code);
        if (!p)
            continue;
        const value old_value = read_value(in, p->type);
        const value new_value = read_value(in, p->type);
        put(out, std::string("the property '") + p->name + "' from '");
        put(out, old_value.text);
        put(out, "' to '");
        put(out, new_value.text);
        put(out, "'");
    }
    put(out, ".");
}

template <const object_format (&Objects)[object_count]>
void render_text(input& in, text_out& out) {
    const operation* op = operation_of(read<std::uint32_t>(in));
    if (!op)
        throw unexpected_event_type{};
    const object_format& object = Objects[op->object];
    switch (op->act) {
    case action::created:
        put(out, std::string("'") + object.word + "' created: ");
        read<std::uint32_t>(in); // the binding, not shown
        record_text(in, out, object.record);
        break;
    case action::destroyed:
        put(out, std::string("'") + object.word + "' destroyed: ");
        record_text(in, out, object.record);
        break;
    case action::inserted:
        put(out, std::string("'") + op->modem + "' inserted");
        break;
    case action::removed:
        put(out, std::string("'") + op->modem + "' removed");
        break;
    case action::changed:
        changes_text(in, out, object.properties);
        break;
    case action::none:
        break;
    }
}

// --- XML ---

// A value inside its element: the text, or for a range list a line break and one line per range.
void xml_value(xml_out& out, const value& v, value_type type) {
    if (type != value_type::range_list) {
        out << std::u16string_view(v.text);
        return;
    }
    out << '\n';
    for (const frequency_range& r : v.ranges)
        out << element{"range"} << std::u16string_view(texts::range_text(r)) << terminator << '\n';
}

void record_xml(input& in, xml_out& out, std::span<const field> record) {
    for (const field& f : record) {
        const value v = read_value(in, f.type);
        if (!f.shown)
            continue;
        out << element{f.name};
        xml_value(out, v, f.type);
        out << terminator;
    }
}

void changes_xml(input& in, xml_out& out, std::span<const property> properties) {
    for (;;) {
        const auto code = read<std::uint8_t>(in);
        if (code == 0)
            return;
        const property* p = property_of(properties, code);
        if (!p)
            continue;
        const value old_value = read_value(in, p->type);
        const value new_value = read_value(in, p->type);
        // The property's name is the program's own constant: it goes into the open start tag as it is.
        out << element{"change"};
        out.write(" name=\"", 7);
        out.write(p->name, std::strlen(p->name));
        out.write("\"", 1);
        out << '\n';
        out << element{"old"};
        xml_value(out, old_value, p->type);
        out << terminator << '\n';
        out << element{"new"};
        xml_value(out, new_value, p->type);
        out << terminator << '\n';
        out << terminator << '\n';
    }
}

template <const object_format (&Objects)[object_count]>
void render_xml(input& in, xml_out& out) {
    const operation* op = operation_of(read<std::uint32_t>(in));
    out << element{"type"} << (op ? op->label : "(invalid)") << terminator << '\n';
    if (!op)
        return;
    const object_format& object = Objects[op->object];
    switch (op->act) {
    case action::created:
        out << element{"binding"} << std::string_view(std::to_string(read<std::uint32_t>(in))) << terminator;
        record_xml(in, out, object.record);
        break;
    case action::destroyed:
        record_xml(in, out, object.record);
        break;
    case action::inserted:
    case action::removed:
        out << op->modem;
        break;
    case action::changed:
        changes_xml(in, out, object.properties);
        break;
    case action::none:
        break;
    }
}

// The coloured text of a record: every object's line in light cyan.
template <const object_format (&Objects)[object_count]>
COLORREF objects_text(input& in, text_out& out) {
    render_text<Objects>(in, out);
    return light_cyan;
}

using panekit::renderers::colored;
using panekit::renderers::written;

} // namespace

const panekit::event_row events[event_count] = {
    {&bandwidth::database_event_kind, written<render_xml<current_objects>>, nullptr,
     colored<objects_text<current_objects>>, u"Bandwidth Database Event"},
    {&bandwidth::deprecated_database_event_kind, written<render_xml<deprecated_objects>>, nullptr,
     colored<objects_text<deprecated_objects>>, u"Bandwidth Database Event (deprecated)"},
};

} // namespace bandwidth_console
