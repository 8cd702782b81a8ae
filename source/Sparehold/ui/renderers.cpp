/*
 * Turns the payloads of the two restoration records into coloured text or XML. Each record has one
 * reader, shared by its two renderers, so both forms take the same fields in the same order. A
 * renderer reads its whole record before it writes, so a payload that is too short produces no
 * partial output. The table at the end ties each record's kind to its renderers.
 */
#include "renderers.h"

#include <panekit/event_renderers.h>

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <Sparehold/sparehold.h>

#include <win/guid.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sparehold_console {

namespace {

using io::binary::input;
using out_stream = io::text::output_stream<WCHAR>;

// A COLORREF keeps red in the lowest byte and blue in the third, the reverse of the usual hex
// notation.
constexpr COLORREF green = 0x00FF00;  // RGB(0, 255, 0)
constexpr COLORREF orange = 0x0080FF; // RGB(255, 128, 0)

using panekit::renderers::read;

using panekit::renderers::put;

using panekit::renderers::put_piece;

// Dotted decimal, the most significant byte first.
void put_address(out_stream& out, std::uint32_t value) {
    // Written as one piece, so an address that does not fit is not left half written. 0x7F000009
    // gives 127.0.0.9.
    put_piece(out, [&](out_stream& piece) {
        piece << integer<unsigned>{value >> 24} << '.' << integer<unsigned>{(value >> 16) & 0xFF} << '.'
              << integer<unsigned>{(value >> 8) & 0xFF} << '.' << integer<unsigned>{value & 0xFF};
    });
}

// The zero-based index shown counted from 1.
void put_port(out_stream& out, std::uint32_t index) {
    // The sum is made in 64 bits: index 0 shows 1, and 0xFFFFFFFF shows 4294967296 instead of
    // wrapping to 0.
    put_piece(out, [&](out_stream& piece) { piece << integer<unsigned long long>{index + 1ull}; });
}

// Upper-case hexadecimal digits without leading zeros ("0" for zero).
void put_hex(out_stream& out, std::uint32_t value) {
    WCHAR digits[9];
    int n = 0;
    // Digits come out lowest first and are reversed below: 0x1F stores 'F', then '1', and is
    // written "1F". Testing at the end gives zero its one digit; 32 bits need at most eight.
    do {
        const unsigned d = value & 0xF;
        digits[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'A' + d - 10);
        value >>= 4;
    } while (value != 0);
    std::u16string text;
    while (n > 0)
        text += digits[--n];
    put(out, text);
}

using panekit::renderers::put_escaped;

struct restored {
    std::uint32_t faulted_address, faulted_port, backup_address, backup_port;
};

// The payload has no field names, so the order of these reads is the format: address then port,
// faulted device first.
restored read_restored(input& in) {
    restored r{};
    r.faulted_address = read<std::uint32_t>(in);
    r.faulted_port = read<std::uint32_t>(in);
    r.backup_address = read<std::uint32_t>(in);
    r.backup_port = read<std::uint32_t>(in);
    return r;
}

struct failure {
    std::uint32_t code = 0;
    std::u16string message;
};

// The code, then a counted message below 1,024 code units, cut at a terminator inside it.
failure read_failure(input& in) {
    failure f;
    f.code = read<std::uint32_t>(in);
    const auto count = read<std::uint16_t>(in);
    // The limit is checked before any of the message is read; 1,023 units is the longest accepted.
    if (count >= 1024)
        throw io::overflow(count, 1025);
    // Asks for the whole message at once, two bytes per unit, so a truncated one fails before the
    // loop starts.
    in.require(std::size_t{count} * 2);
    for (std::uint16_t i = 0; i < count; ++i)
        f.message += static_cast<char16_t>(read<std::uint16_t>(in));
    // A count of 4 over "ab", a terminator and "c" yields "ab".
    if (const auto end = f.message.find(u'\0'); end != std::u16string::npos)
        f.message.resize(end);
    return f;
}

void restored_text(input& in, out_stream& out, COLORREF& colour) {
    const restored r = read_restored(in);
    put(out, "Device failed on port #");
    put_port(out, r.faulted_port);
    put(out, " (");
    put_address(out, r.faulted_address);
    put(out, "), ");
    put(out, "restored on port #");
    put_port(out, r.backup_port);
    put(out, " (");
    put_address(out, r.backup_address);
    put(out, ")");
    // Set last, so the caller's colour is unchanged when a read or write above throws.
    colour = green;
}

void restored_xml(input& in, out_stream& out) {
    const restored r = read_restored(in);
    put(out, "<!-- Redundant Device Restored  -->\n");
    put(out, "\t\t<FaultedAddress>");
    put_address(out, r.faulted_address);
    put(out, "</FaultedAddress>\n");
    put(out, "\t\t<FaultedPort>");
    put_port(out, r.faulted_port);
    put(out, "</FaultedPort>\n");
    put(out, "\t\t<BackupAddress>");
    put_address(out, r.backup_address);
    put(out, "</BackupAddress>\n");
    put(out, "\t\t<BackupPort>");
    put_port(out, r.backup_port);
    put(out, "</BackupPort>\n");
}

// The failure code is read but not shown here; only the XML form carries it.
void failed_text(input& in, out_stream& out, COLORREF& colour) {
    const failure f = read_failure(in);
    put(out, "Device Restoration Failed: ");
    put(out, f.message);
    colour = orange;
}

void failed_xml(input& in, out_stream& out) {
    const failure f = read_failure(in);
    put(out, "<error code='0x");
    put_hex(out, f.code);
    put(out, "'>");
    // The message is free text from the payload, so characters such as < and & must be escaped to
    // keep the XML well formed.
    put_escaped(out, f.message);
    put(out, "</error>\n");
}

using panekit::renderers::colored;
using panekit::renderers::xml;

// The table's rows store the addresses of these two constants, so they must live as long as the
// table.
constexpr GUID restored_kind = EVENT_SpareholdRestored;
constexpr GUID failed_kind = EVENT_SpareholdRestorationFailed;

} // namespace

const panekit::event_row events[event_count] = {
    {&restored_kind, xml<restored_xml>, nullptr, colored<restored_text>, u"Redundant Device Restored"},
    {&failed_kind, xml<failed_xml>, nullptr, colored<failed_text>, u"Device Restoration Failed"},
};

} // namespace sparehold_console
