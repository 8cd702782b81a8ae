// The frame of a plug-in's event renderers: the arguments checked, the payload read through an input and
// the buffer written through a stream, every error an HRESULT with its text as the error information (the
// host calls the renderers through plain function pointers, never inside a handler of its own). A plug-in
// writes only the bodies (read<T> for the payload, put, put_piece and put_escaped for text) and names them
// in its event table:
//
//     void widget_text(io::binary::input& in, io::text::output_stream<WCHAR>& out, COLORREF& colour);
//     void widget_xml(io::binary::input& in, ui::event::xml_output& out);
//
//     const panekit::event_row events[] = {{&KIND_Widget, panekit::renderers::written<widget_xml>, nullptr,
//                                           panekit::renderers::colored<widget_text>, u"Widget"}};
//
// A null payload with a size or a null buffer with a length answers E_POINTER before anything is read.
// The colour is set only once the body has returned; on an error it is left alone. The renderers keep no
// state and may run on any thread.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>

#include <win/error.h>
#include <win/guid.h>
#include <win/types.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace panekit::renderers {

using input = io::binary::input;

// The next value of the payload; io::underflow where it ends inside the value.
template <class T>
T read(input& in) {
    T value;
    in >> value;
    return value;
}

// Text written to a body's stream: each call a whole piece or io::overflow with nothing of it written.
using out_stream = io::text::output_stream<WCHAR>;

inline void put(out_stream& out, std::u16string_view text) {
    out.write(text.data(), text.size());
}
inline void put(out_stream& out, const char* text) {
    out.write(text, std::char_traits<char>::length(text));
}

// A piece formatted in scratch room first (64 code units), then written whole or not at all.
template <class Write>
void put_piece(out_stream& out, Write&& write) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    write(piece);
    put(out, piece.text());
}

// Character data: "&", "<" and ">" escaped, the text as one piece.
inline void put_escaped(out_stream& out, std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'&')
            escaped += u"&amp;";
        else if (c == u'<')
            escaped += u"&lt;";
        else if (c == u'>')
            escaped += u"&gt;";
        else
            escaped += c;
    }
    put(out, escaped);
}

inline HRESULT check_arguments(ULONG size, const BYTE* payload, WCHAR* out, ULONG length) noexcept {
    if ((!payload && size != 0) || (!out && length != 0))
        return E_POINTER;
    return S_OK;
}

// A coloured-text renderer (UI_COLORED_RENDERER) over a body on a text stream that either sets the colour,
// void(input&, text_output&, COLORREF&), or returns it, COLORREF(input&, text_output&).
template <auto Body>
HRESULT colored(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length, COLORREF* colour) {
    if (HRESULT hr = check_arguments(size, payload, out, length); FAILED(hr))
        return hr;
    return com::guarded([&] {
        ui::event::text_output stream(out, length);
        input in(payload, size);
        COLORREF chosen = 0;
        if constexpr (std::is_invocable_v<decltype(Body), input&, ui::event::text_output&, COLORREF&>)
            Body(in, stream, chosen);
        else
            chosen = Body(in, stream);
        if (colour)
            *colour = chosen;
    });
}

// An XML renderer (UI_RENDERER) over a body that writes its markup as literal text,
// void(input&, text_output&).
template <auto Body>
HRESULT xml(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length) {
    if (HRESULT hr = check_arguments(size, payload, out, length); FAILED(hr))
        return hr;
    return com::guarded([&] {
        ui::event::text_output stream(out, length);
        input in(payload, size);
        Body(in, stream);
    });
}

// An XML renderer (UI_RENDERER) over a body on the XML writer, void(input&, xml_output&), the writer's
// indentation set to Indent first (0 leaves it as the writer starts, for a body that sets its own).
template <auto Body, int Indent = 3>
HRESULT written(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length) {
    if (HRESULT hr = check_arguments(size, payload, out, length); FAILED(hr))
        return hr;
    return com::guarded([&] {
        ui::event::xml_output stream(out, length);
        if constexpr (Indent != 0)
            stream.set_indent(Indent);
        input in(payload, size);
        Body(in, stream);
    });
}

} // namespace panekit::renderers
