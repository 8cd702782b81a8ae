// Event rendering: the choice among the renderers of a kind's entry, the label of a kind and the
// enumerator of the kinds, which the exports of rendering.cpp run over the event table; the renderers of
// the two built-in kinds are declared in tables.h:
//   "Generic Event": a signed 16-bit count, then that many UTF-16 characters, fewer than 1024.
//   "Status Event": a 32-bit status code, then UTF-16 characters up to the end; the code gives the colour.
#pragma once

#include "tables.h"

#include <win/guid.h>
#include <win/objidl.h>
#include <win/types.h>

#include <span>

namespace panekit::rendering {

// White: the row colour of a text without one.
inline constexpr COLORREF white = 0xFFFFFF;

// The colour of a status code: 0 green, 1 red, 2 grey, 4 white, 5 light blue, 6 light yellow, any other
// (3 among them) orange.
COLORREF status_colour(DWORD code) noexcept;

// The first usable renderer of the entry: XML, then text, then coloured text (its colour dropped). E_FAIL
// for a kind without an entry.
HRESULT as_xml(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
               ULONG length) noexcept;
// Text, then coloured text (colour dropped). E_FAIL for a kind without an entry.
HRESULT as_text(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                ULONG length) noexcept;
// Coloured text, then text after white is stored in *colour. A kind without an entry is DISP_E_EXCEPTION
// "Unknown event type.", buffer and colour untouched.
HRESULT as_colored_text(const event_entry* row, REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                        ULONG length, COLORREF* colour) noexcept;

// The entry's label, at most length characters, buffer[length - 1] always the terminator. E_FAIL for a kind
// without a row; E_INVALIDARG for a length below 1, which leaves no room for the terminator.
HRESULT label(const event_entry* row, WCHAR* buffer, int length) noexcept;

// A new enumerator over its own copy of kinds: S_OK when there is at least one, S_FALSE when there is
// none (the enumerator is handed out either way), E_OUTOFMEMORY when it cannot be made.
HRESULT enumerate_kinds(std::span<const GUID> kinds, IEnumGUID** result) noexcept;

} // namespace panekit::rendering
