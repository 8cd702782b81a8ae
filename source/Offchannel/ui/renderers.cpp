#include "renderers.h"

#include <panekit/event_renderers.h>

#include "values.h"

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>
#include <foundation/xml/writer.h>
#include <Offchannel/offchannel.h>

#include <win/guid.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace offchannel_console {

namespace {

using io::binary::input;
using io::xml::element;
using io::xml::terminator;
using text_out = ui::event::text_output;
using xml_out = ui::event::xml_output;
using out_stream = io::text::output_stream<WCHAR>;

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

struct settings {
    std::int64_t frequency = 0;
    std::int32_t bit_rate = 0;
    std::int16_t power = 0;
    std::vector<unsigned char> extra;
};

settings read_settings(input& in) {
    settings s;
    s.frequency = read<std::int64_t>(in);
    s.bit_rate = read<std::int32_t>(in);
    s.power = read<std::int16_t>(in);
    const auto size = read<std::uint32_t>(in);
    in.require(size); // never trusted beyond the bytes present
    s.extra.resize(size);
    in.read(s.extra.data(), size);
    return s;
}

// A piece formatted in scratch room first, so a small buffer never ends inside it.
template <class Value>
std::u16string piece_of(const Value& value) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    piece << value;
    return std::u16string(piece.text());
}

std::u16string hex(std::uint32_t value) {
    return piece_of(integer<std::uint32_t, 16>{value});
}

using panekit::renderers::put;

// --- text ---

void switch_text(input& in, out_stream& out, COLORREF& colour) {
    const result r = read_result(in);
    const auto count = read<std::uint8_t>(in);
    put(out, "A ");
    put(out, piece_of(integer<unsigned int>{count}));
    put(out, " channel Out of Band switch ");
    if (r.code >= 0) {
        put(out, "succeeded.");
    } else {
        put(out, "failed. (");
        put(out, r.message.empty() ? hex(static_cast<std::uint32_t>(r.code)) : r.message);
        put(out, ")");
    }
    colour = r.code < 0 ? red : green;
}

void legacy_text(input& in, out_stream& out, COLORREF& colour) {
    const auto code = read<std::int32_t>(in);
    const auto count = read<std::uint8_t>(in);
    put(out, piece_of(integer<unsigned int>{count}));
    put(out, " channel out of band switch occured.");
    colour = code < 0 ? red : green;
}

// --- XML, through the writer (which escapes wide text) ---

void switch_xml(input& in, xml_out& out) {
    const result r = read_result(in);
    out << element{"result"};
    const std::u16string code = hex(static_cast<std::uint32_t>(r.code));
    // The code is the program's own hexadecimal digits: it goes into the open start tag as it is.
    out.write(" code=\"", 7);
    out.write(code.data(), code.size());
    out.write("\"", 1);
    if (!r.message.empty())
        out << std::u16string_view(r.message);
    out << terminator << '\n';
}

void text_element(xml_out& out, const char* name, std::u16string_view text) {
    out << element{name} << text << terminator << '\n';
}

std::u16string frequency_text(std::int64_t v) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    write_frequency(piece, v);
    return std::u16string(piece.text());
}
std::u16string bit_rate_text(std::int32_t v) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    write_bit_rate(piece, v);
    return std::u16string(piece.text());
}
std::u16string power_text(std::int16_t v) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    write_power(piece, v);
    return std::u16string(piece.text());
}

void state_xml(xml_out& out, const char* name, const settings& s) {
    out << element{name} << '\n';
    text_element(out, "frequency", frequency_text(s.frequency));
    text_element(out, "bitrate", bit_rate_text(s.bit_rate));
    text_element(out, "power", power_text(s.power));
    out << element{"extra"};
    const std::u16string size = piece_of(integer<std::uint32_t>{static_cast<std::uint32_t>(s.extra.size())});
    out.write(" size=\"", 7);
    out.write(size.data(), size.size());
    out.write("\"", 1);
    if (!s.extra.empty()) {
        std::u16string bytes;
        for (std::size_t i = 0; i < s.extra.size(); ++i) {
            if (i != 0)
                bytes += u' ';
            bytes += hex(s.extra[i]);
        }
        out << std::u16string_view(bytes);
    }
    out << terminator << '\n';
    out << terminator << '\n';
}

// Reading and writing alternate, so a cut payload leaves the lines written before the failing read.
void legacy_xml(input& in, xml_out& out) {
    const auto code = read<std::int32_t>(in);
    const auto count = read<std::uint8_t>(in);
    std::u16string shown = code < 0 ? u"-" : u"";
    shown += hex(code < 0 ? 0u - static_cast<std::uint32_t>(code) : static_cast<std::uint32_t>(code));
    text_element(out, "result", shown);
    out << element{"channels"} << '\n';
    for (unsigned i = 0; i < count; ++i) {
        const std::u16string modulator = read_text(in);
        out << element{"channel"} << '\n';
        text_element(out, "modulator", modulator);
        const auto demodulators = read<std::uint16_t>(in);
        for (unsigned d = 0; d < demodulators; ++d)
            text_element(out, "demodulator", read_text(in));
        read<std::uint32_t>(in); // the new state's tag, not shown
        state_xml(out, "new-state", read_settings(in));
        read<std::uint32_t>(in); // the old state's tag
        state_xml(out, "old-state", read_settings(in));
        out << terminator << '\n';
    }
    out << terminator;
}

using panekit::renderers::colored;
using panekit::renderers::written;

constexpr GUID legacy_switch_kind = krx::guid("95AF7FC0-18CD-4294-828B-25964CFAC4A2");
constexpr GUID internal_switch_kind = EVENT_OffchannelSwitch;
constexpr GUID pelp_switch_kind = EVENT_OffchannelRemoteSwitch;

} // namespace

const panekit::event_row events[event_count] = {
    {&legacy_switch_kind, written<legacy_xml>, nullptr, colored<legacy_text>, u"OoB Switch (Deprecated)"},
    {&internal_switch_kind, written<switch_xml>, nullptr, colored<switch_text>, u"OoB Internal Switch"},
    {&pelp_switch_kind, written<switch_xml>, nullptr, colored<switch_text>, u"OoB PELP Switch"},
};

} // namespace offchannel_console
