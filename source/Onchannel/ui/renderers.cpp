#include "renderers.h"

#include <panekit/event_renderers.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <Onchannel/onchannel.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/moniker.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace onchannel_console {

namespace {

using io::binary::input;
using out_stream = io::text::output_stream<WCHAR>;
using krx::com::com_ptr;

// --- labels ---

struct label {
    std::int32_t value;
    const WCHAR* text;
};

constexpr label switch_types[] = {{0, u"Unknown"},   {1, u"Home"},      {2, u"Manual"},
                                  {3, u"Automatic"}, {4, u"Scheduled"}, {5, u"Satellite"}};
constexpr label switch_statuses[] = {
    {0, u"Unknown"}, {1, u"Failed"}, {2, u"Idle"}, {3, u"Busy"}, {4, u"Switched"}};

template <std::size_t N>
const WCHAR* label_of(const label (&table)[N], std::int32_t value) noexcept {
    for (const label& l : table)
        if (l.value == value)
            return l.text;
    return u"(invalid)";
}

constexpr std::int32_t home_type = 1;

// --- payload fields ---

using panekit::renderers::read;

// A counted text; 260 characters or more are io::overflow(count, 261), before its characters are read.
std::u16string read_text(input& in) {
    const auto count = read<std::uint16_t>(in);
    if (count >= 260)
        throw io::overflow(count, 261);
    in.require(std::size_t{count} * 2);
    std::u16string text(count, u'\0');
    for (char16_t& c : text)
        c = static_cast<char16_t>(read<std::uint16_t>(in));
    return text;
}

// Whether the moniker texts of a record are parsed: for XML; a line of text only needs the bytes read.
enum class monikers { parsed, skipped };

// A moniker text: empty or "(none)..." names nothing; any other text is parsed when asked, and the moniker
// dropped.
void read_moniker_text(input& in, monikers how) {
    const std::u16string name = read_text(in);
    if (how == monikers::skipped || name.empty() || name.starts_with(u"(none)"))
        return;
    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    com::check(MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()));
}

// A blob: its length checked against the bytes left before any is taken, then skipped.
void skip_blob(input& in) {
    const auto length = read<std::uint32_t>(in);
    in.require(length);
    unsigned char scratch[256];
    for (std::uint32_t left = length; left != 0;) {
        const std::uint32_t part = left < sizeof scratch ? left : static_cast<std::uint32_t>(sizeof scratch);
        in.read(scratch, part);
        left -= part;
    }
}

struct subnet {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};

subnet read_subnet(input& in) {
    subnet s;
    s.address = read<std::uint32_t>(in);
    s.mask = read<std::uint32_t>(in);
    return s;
}

struct switch_state {
    std::int32_t type = 0;
    std::int32_t bandwidth = 0;
    std::int64_t frequency = 0;
    std::uint32_t bit_rate = 0;
    std::int16_t power = 0;
};

switch_state read_state(input& in) {
    switch_state s;
    s.type = read<std::int32_t>(in);
    s.bandwidth = read<std::int32_t>(in);
    s.frequency = read<std::int64_t>(in);
    s.bit_rate = read<std::uint32_t>(in);
    s.power = read<std::int16_t>(in);
    return s;
}

struct result {
    std::int32_t code = 0;
    std::u16string message; // only for a negative code
};

result read_result(input& in) {
    result r;
    r.code = read<std::int32_t>(in);
    if (r.code < 0)
        r.message = read_text(in);
    return r;
}

struct policy {
    std::int32_t values[7] = {}; // excess, minimum, maximum, enable load, PELP, manual, scheduled
    std::uint32_t applications = 0;
};

// The records are read one by one, so the count is never trusted beyond the bytes present.
policy read_policy(input& in) {
    policy p;
    skip_blob(in);
    for (std::int32_t& v : p.values)
        v = read<std::int32_t>(in);
    p.applications = read<std::uint32_t>(in);
    unsigned char record[16];
    for (std::uint32_t i = 0; i < p.applications; ++i)
        in.read(record, sizeof record);
    return p;
}

struct home_state {
    std::int16_t power = 0;
    std::uint32_t bit_rate = 0;
    std::int64_t frequency = 0;
};

home_state read_home(input& in, monikers how) {
    home_state h;
    skip_blob(in);
    h.power = read<std::int16_t>(in);
    h.bit_rate = read<std::uint32_t>(in);
    h.frequency = read<std::int64_t>(in);
    read_moniker_text(in, how);
    return h;
}

// The fixed form: the subnet, then a block of 72 bytes at fixed offsets.
constexpr std::size_t fixed_block_size = 72;

struct saved_subnet {
    subnet net;
    home_state home;
    policy settings;
};

saved_subnet read_saved_subnet(input& in, monikers how) {
    saved_subnet s;
    s.net = read_subnet(in);
    s.home = read_home(in, how);
    s.settings = read_policy(in);
    read_moniker_text(in, how);
    return s;
}

template <class T>
T field_at(const unsigned char* start, std::size_t offset) {
    input at(start + offset, sizeof(T));
    return read<T>(at);
}

saved_subnet read_fixed_subnet(input& in) {
    saved_subnet s;
    const unsigned char* start = in.cursor();
    s.net = read_subnet(in);
    in.require(fixed_block_size);
    s.home.power = field_at<std::int16_t>(start, 16);
    s.home.bit_rate = field_at<std::uint32_t>(start, 20);
    s.home.frequency = field_at<std::int64_t>(start, 24);
    for (std::size_t i = 0; i < 7; ++i)
        s.settings.values[i] = field_at<std::int32_t>(start, 40 + 4 * i);
    s.settings.applications = field_at<std::uint32_t>(start, 68);
    return s;
}

// --- writers: each piece goes into the buffer whole or not at all ---

using panekit::renderers::put;

// A value formatted into scratch room first, then written as one piece.
template <class Value>
void put_value(out_stream& out, const Value& value) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    piece << value;
    put(out, piece.text());
}

void put_bit_rate(out_stream& out, std::uint32_t v) {
    put_value(out, number<console::bitrate_traits>{v});
}
void put_frequency(out_stream& out, std::int64_t v) {
    put_value(out, number<console::frequency_traits>{v});
}
void put_power(out_stream& out, std::int16_t v) {
    put_value(out, number<service::power_traits>{v});
}
// integer<long> is the system's 32-bit long; 64-bit values go as long long.
template <class T>
void put_integer(out_stream& out, T v) {
    if constexpr (sizeof(T) == 8)
        put_value(out, integer<long long>{v});
    else
        put_value(out, integer<T>{v});
}

// Character data: "&", "<" and ">" escaped, control characters that XML cannot carry replaced.
void put_escaped(out_stream& out, std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        case u'\t':
        case u'\n':
        case u'\r':
            escaped += c;
            break;
        default:
            escaped += (c < 0x20 || c == 0xFFFE || c == 0xFFFF) ? u'\uFFFD' : c;
        }
    }
    put(out, escaped);
}

void put_subnet(out_stream& out, const subnet& s) {
    write_subnet(out, s.address, s.mask);
}

// --- text ---

void switch_text(input& in, out_stream& out, COLORREF& colour) {
    if (read<std::uint32_t>(in) == 0) {
        put(out, "Switch");
    } else {
        const auto count = read<std::uint32_t>(in);
        if (count == 1) {
            const subnet net = read_subnet(in);
            const switch_state old_state = read_state(in);
            const switch_state new_state = read_state(in);
            put(out, switch_type_label(old_state.type));
            put(out, ">>");
            put(out, switch_type_label(new_state.type));
            put(out, " switch on ");
            put_subnet(out, net);
            put(out, " - ");
            put_bit_rate(out, new_state.bit_rate);
            put(out, ", ");
            if (new_state.type != home_type) {
                put_frequency(out, new_state.bandwidth);
                put(out, ", ");
            }
            put(out, " carrier @ ");
            put_frequency(out, new_state.frequency);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
                const subnet net = read_subnet(in);
                const switch_state old_state = read_state(in);
                const switch_state new_state = read_state(in);
                put_subnet(out, net);
                put(out, "-(");
                put(out, switch_type_label(old_state.type));
                put(out, ">>");
                put(out, switch_type_label(new_state.type));
                put(out, "), ");
            }
        }
    }
    const result r = read_result(in);
    if (r.code < 0) {
        put(out, " failed: ");
        put(out, r.message);
    }
    colour = r.code < 0 ? red : green;
}

void deprecated_switch_text(input& in, out_stream& out, COLORREF& colour) {
    std::int32_t code = 0;
    if (read<std::uint32_t>(in) == 0) {
        const result r = read_result(in);
        code = r.code;
        if (r.code >= 0) {
            put(out, "!!unexpected!!");
        } else {
            put(out, "switch failed: ");
            put(out, r.message);
        }
    } else if (const auto count = read<std::uint32_t>(in); count == 1) {
        const std::u16string name = read_text(in);
        const switch_state old_state = read_state(in);
        const switch_state new_state = read_state(in);
        code = read<std::int32_t>(in); // no message is read for a single channel
        put(out, name);
        put(out, code >= 0 ? " successfully" : " unsuccessfully");
        put(out, " switched from an ");
        put(out, switch_type_label(old_state.type));
        put(out, " switch at ");
        put_bit_rate(out, old_state.bit_rate);
        put(out, " to a ");
        put(out, switch_type_label(new_state.type));
        put(out, " switch at ");
        put_bit_rate(out, new_state.bit_rate);
        put(out, ".");
    } else {
        put(out, "A ");
        put_integer(out, count);
        put(out, " channel switch ");
        for (std::uint32_t i = 0; i < count; ++i) {
            read_text(in);
            read_state(in);
            read_state(in);
        }
        const result r = read_result(in);
        code = r.code;
        if (r.code >= 0) {
            put(out, "succeeded.");
        } else {
            put(out, "failed: ");
            put(out, r.message);
        }
    }
    colour = code < 0 ? red : green;
}

void policy_text(input& in, out_stream& out, COLORREF& colour) {
    read_policy(in);
    put(out, "Onchannel Manager global policy saved to KRX data base");
    colour = light_cyan;
}

void saved_subnet_line(out_stream& out, const subnet& net, COLORREF& colour) {
    put(out, "Subnet ");
    put_subnet(out, net);
    put(out, " Onchannel properties saved to KRX data base.");
    colour = light_cyan;
}

void subnet_text(input& in, out_stream& out, COLORREF& colour) {
    saved_subnet_line(out, read_saved_subnet(in, monikers::skipped).net, colour);
}

void fixed_subnet_text(input& in, out_stream& out, COLORREF& colour) {
    saved_subnet_line(out, read_fixed_subnet(in).net, colour);
}

// --- XML: lines with tab indentation, character data escaped ---

void line(out_stream& out, int tabs, const char* text) {
    static constexpr char indent[] = "\t\t\t\t\t\t";
    put(out, indent + (sizeof indent - 1 - static_cast<std::size_t>(tabs)));
    put(out, text);
}

void state_xml(out_stream& out, const char* element, const switch_state& s) {
    line(out, 4, "<");
    put(out, element);
    put(out, ">\n");
    line(out, 5, "<type>");
    put(out, switch_type_label(s.type));
    put(out, "</type>\n");
    line(out, 5, "<bandwidth>");
    put_frequency(out, s.bandwidth);
    put(out, "</bandwidth>\n");
    line(out, 5, "<frequency>");
    put_frequency(out, s.frequency);
    put(out, "</frequency>\n");
    line(out, 5, "<bit-rate>");
    put_bit_rate(out, s.bit_rate);
    put(out, "</bit-rate>\n");
    line(out, 5, "<power>");
    put_power(out, s.power);
    put(out, "</power>\n");
    line(out, 4, "</");
    put(out, element);
    put(out, ">\n");
}

void result_xml(input& in, out_stream& out) {
    const result r = read_result(in);
    if (r.code >= 0) {
        line(out, 3, "<result code='0'/>");
        return;
    }
    line(out, 3, "<result code='");
    put_value(out, integer<std::uint32_t, 16>{static_cast<std::uint32_t>(r.code)});
    put(out, "'>\n");
    put_escaped(out, r.message);
    put(out, "\n");
    line(out, 3, "</result>");
}

// Reading and writing alternate, so a cut payload leaves the lines written before the failing read.
template <bool Named>
void switch_xml(input& in, out_stream& out) {
    if (read<std::uint32_t>(in) != 0) {
        const auto count = read<std::uint32_t>(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            line(out, 3, "<channel>\n");
            if constexpr (Named) {
                const std::u16string name = read_text(in);
                line(out, 4, "<subnet>");
                put_escaped(out, name);
            } else {
                const subnet net = read_subnet(in);
                line(out, 4, "<subnet>");
                put_subnet(out, net);
            }
            put(out, "</subnet>\n");
            state_xml(out, "old-state", read_state(in));
            state_xml(out, "new-state", read_state(in));
            line(out, 3, "</channel>\n");
        }
    }
    result_xml(in, out);
}

template <class T>
void element_line(out_stream& out, const char* name, T value) {
    line(out, 5, "<");
    put(out, name);
    put(out, ">");
    put_integer(out, value);
    put(out, "</");
    put(out, name);
    put(out, ">\n");
}

void policy_elements(out_stream& out, const policy& p) {
    static constexpr const char* names[7] = {"Excess",     "Minimum",      "Maximum",        "EnableLoad",
                                             "EnablePelp", "EnableManual", "EnableScheduled"};
    for (std::size_t i = 0; i < 7; ++i)
        element_line(out, names[i], p.values[i]);
    element_line(out, "ApplicationPolicies", p.applications);
}

void policy_xml(input& in, out_stream& out) {
    const policy p = read_policy(in);
    line(out, 4, "<!-- Onchannel Policy Saved -->\n");
    policy_elements(out, p);
}

void saved_subnet_xml(out_stream& out, const saved_subnet& s) {
    line(out, 4, "<!-- Onchannel Subnet Policy -->\n");
    line(out, 5, "<Subnet>");
    put_subnet(out, s.net);
    put(out, "</Subnet>\n");
    policy_elements(out, s.settings);
    line(out, 4, "<!-- Onchannel Subnet Home State -->\n");
    element_line(out, "Power", s.home.power);
    element_line(out, "BitRate", static_cast<std::int32_t>(s.home.bit_rate));
    element_line(out, "Frequency", s.home.frequency);
}

void subnet_xml(input& in, out_stream& out) {
    saved_subnet_xml(out, read_saved_subnet(in, monikers::parsed));
}

void fixed_subnet_xml(input& in, out_stream& out) {
    saved_subnet_xml(out, read_fixed_subnet(in));
}

using panekit::renderers::colored;
using panekit::renderers::xml;

constexpr GUID deprecated_switch_kind = krx::guid("6367CB8C-16A4-4387-9F0C-EFF0766D2A2D");
constexpr GUID switch_kind = EVENT_OnchannelSwitch;
constexpr GUID policy_saved_kind = EVENT_OnchannelPolicyChanged;
constexpr GUID subnet_saved_kind = EVENT_OnchannelSubnetData;
constexpr GUID fixed_subnet_saved_kind = krx::guid("670F18A2-1F4E-410F-9719-1A091D9180A0");

} // namespace

const WCHAR* switch_type_label(std::int32_t type) noexcept {
    return label_of(switch_types, type);
}

const WCHAR* switch_status_label(std::int32_t status) noexcept {
    return label_of(switch_statuses, status);
}

void write_subnet(out_stream& out, std::uint32_t address, std::uint32_t mask) {
    const int prefix = 32 - std::countr_zero(mask);
    WCHAR scratch[32];
    out_stream piece(scratch);
    io::text::write_dotted_quad(piece, address);
    piece << '/' << integer<int>{prefix};
    put(out, piece.text());
}

const panekit::event_row events[event_count] = {
    {&deprecated_switch_kind, xml<switch_xml<true>>, nullptr, colored<deprecated_switch_text>,
     u"Switch Event(deprecated)"},
    {&switch_kind, xml<switch_xml<false>>, nullptr, colored<switch_text>, u"Onchannel Switch Event"},
    {&policy_saved_kind, xml<policy_xml>, nullptr, colored<policy_text>, u"Onchannel Policy Saved"},
    {&subnet_saved_kind, xml<subnet_xml>, nullptr, colored<subnet_text>, u"Onchannel Subnet Saved"},
    {&fixed_subnet_saved_kind, xml<fixed_subnet_xml>, nullptr, colored<fixed_subnet_text>,
     u"Onchannel Subnet Saved KRX 3.0"},
};

} // namespace onchannel_console
