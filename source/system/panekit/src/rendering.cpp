#include "rendering.h"

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>

#include <win/atlenum.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace panekit::rendering {

namespace {

// The longest text a "Generic Event" carries.
constexpr std::uint32_t generic_limit = 1024;

// The renderers' common checks: a payload pointer for a non-empty payload, a buffer for a non-zero length.
void check_arguments(ULONG size, const BYTE* data, WCHAR* buffer, ULONG length, COLORREF* colour) {
    if ((size != 0 && !data) || (length != 0 && !buffer) || !colour)
        throw bad_pointer{};
}

// A kind that no row names.
HRESULT unknown_kind() {
    return com::guarded([] { throw generic_error(u"Unknown event type."); });
}

} // namespace

} // namespace panekit::rendering

namespace panekit {

using rendering::white;

HRESULT render_generic_event(const GUID*, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length,
                             COLORREF* colour) {
    return com::guarded([&] {
        rendering::check_arguments(size, data, buffer, length, colour);
        io::text::output_stream<WCHAR> out(length, buffer);
        io::binary::input in(data, size);
        std::int16_t stored = 0;
        in >> stored;
        // A negative count reads as the huge unsigned number it extends to.
        const auto count = static_cast<std::uint32_t>(static_cast<std::int32_t>(stored));
        if (count >= rendering::generic_limit)
            throw io::overflow(count, rendering::generic_limit + 1);
        WCHAR text[rendering::generic_limit];
        in.read(text, count * sizeof(WCHAR));
        out.write(text, count);
        *colour = white;
    });
}

COLORREF rendering::status_colour(DWORD code) noexcept {
    switch (code) {
    case 0:
        return 0x00FF00;
    case 1:
        return 0x0000FF;
    case 2:
        return 0xC0C0C0;
    case 4:
        return 0xFFFFFF;
    case 5:
        return 0xFFFF80;
    case 6:
        return 0x80FFFF;
    default:
        return 0x0080FF;
    }
}

HRESULT render_status_event(const GUID*, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length,
                            COLORREF* colour) {
    return com::guarded([&] {
        rendering::check_arguments(size, data, buffer, length, colour);
        io::text::output_stream<WCHAR> out(length, buffer);
        io::binary::input in(data, size);
        std::uint32_t code = 0;
        in >> code;
        // The characters that fit stay, as if written one at a time: those that fit go in pieces, and
        // the first that does not makes the stream refuse it. A last odd byte is no character.
        std::size_t left = in.remaining() / sizeof(WCHAR);
        WCHAR piece[256];
        while (left > 0) {
            const std::size_t room = static_cast<std::size_t>(out.end() - out.cursor());
            const std::size_t fits = room > 0 ? room - 1 : 0;
            std::size_t n = left < std::size(piece) ? left : std::size(piece);
            if (n > fits)
                n = fits > 0 ? fits : 1; // a write that cannot fit: the stream's overflow
            in.read(piece, n * sizeof(WCHAR));
            out.write(piece, n);
            left -= n;
        }
        *colour = rendering::status_colour(code);
    });
}

} // namespace panekit

namespace panekit::rendering {

HRESULT as_xml(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
               ULONG length) noexcept {
    if (!row)
        return E_FAIL;
    GUID copy = kind;
    if (row->xml)
        return row->xml(&copy, size, data, buffer, length);
    if (row->text)
        return row->text(&copy, size, data, buffer, length);
    if (row->colored_text) {
        COLORREF dropped = 0;
        return row->colored_text(&copy, size, data, buffer, length, &dropped);
    }
    return E_NOTIMPL;
}

HRESULT as_text(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                ULONG length) noexcept {
    if (!row)
        return E_FAIL;
    GUID copy = kind;
    if (row->text)
        return row->text(&copy, size, data, buffer, length);
    if (row->colored_text) {
        COLORREF dropped = 0;
        return row->colored_text(&copy, size, data, buffer, length, &dropped);
    }
    return E_NOTIMPL;
}

HRESULT as_colored_text(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                        ULONG length, COLORREF* colour) noexcept {
    if (!row)
        return unknown_kind();
    if (!colour)
        return E_POINTER;
    GUID copy = kind;
    if (row->colored_text)
        return row->colored_text(&copy, size, data, buffer, length, colour);
    if (row->text) {
        *colour = white;
        return row->text(&copy, size, data, buffer, length);
    }
    return E_NOTIMPL;
}

HRESULT label(const event_entry* row, WCHAR* buffer, int length) noexcept {
    if (!row)
        return E_FAIL;
    if (!buffer)
        return E_POINTER;
    if (length < 1)
        return E_INVALIDARG;
    const WCHAR* text = row->label ? row->label : u"";
    int i = 0;
    for (; i < length && text[i]; ++i)
        buffer[i] = text[i];
    if (i < length)
        buffer[i] = 0;
    buffer[length - 1] = 0;
    return S_OK;
}

namespace {

// The kinds enumerator's answers: a Next without an array is E_UNEXPECTED, the count to fill is optional,
// and a clone keeps the position.
struct kinds_answers {
    static constexpr HRESULT null_items = E_UNEXPECTED;
    static constexpr bool fetched_required = false;
    static constexpr bool clone_keeps_position = true;
};

} // namespace

HRESULT enumerate_kinds(std::span<const GUID> kinds, IEnumGUID** result) noexcept {
    if (!result)
        return E_POINTER;
    HRESULT hr =
        krx::com::create_enumerator_answering<IEnumGUID, kinds_answers>(kinds.begin(), kinds.end(), result);
    if (FAILED(hr))
        return hr;
    return kinds.empty() ? S_FALSE : S_OK;
}

} // namespace panekit::rendering
