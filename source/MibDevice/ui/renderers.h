// The frame of the plug-in's event renderers: the payload as a bounded binary input, the caller's buffer
// as the text or XML sink (XML indented by three spaces on every line), and every error of the body as
// its HRESULT (com::to_hresult). What was written before an error stays in the buffer; the colour is
// stored only after the body succeeded.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/io/binary/input.h>
#include <foundation/ui/event/text_output.h>
#include <foundation/ui/event/xml_output.h>

#include <win/guid.h>
#include <win/types.h>

namespace qx520l_ui {

// A body writes one event as XML elements, or as one line of text and answers its colour.
using xml_body = void (*)(io::binary::input& in, ui::event::xml_output& out);
using text_body = COLORREF (*)(io::binary::input& in, ui::event::text_output& out);

inline HRESULT check_render_arguments(ULONG size, const BYTE* payload, WCHAR* out, ULONG length) noexcept {
    if ((!payload && size != 0) || !out || length == 0)
        return E_POINTER;
    return S_OK;
}

template <xml_body Body>
HRESULT render_xml(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length) {
    if (HRESULT hr = check_render_arguments(size, payload, out, length); FAILED(hr))
        return hr;
    return com::guarded([&] {
        io::binary::input in(payload, size);
        ui::event::xml_output stream(out, length);
        stream.set_indent(3);
        Body(in, stream);
    });
}

template <text_body Body>
HRESULT render_colored_text(const GUID*, ULONG size, const BYTE* payload, WCHAR* out, ULONG length,
                            COLORREF* colour) {
    if (HRESULT hr = check_render_arguments(size, payload, out, length); FAILED(hr))
        return hr;
    return com::guarded([&] {
        io::binary::input in(payload, size);
        ui::event::text_output stream(out, length);
        const COLORREF shown = Body(in, stream);
        if (colour)
            *colour = shown;
    });
}

} // namespace qx520l_ui
