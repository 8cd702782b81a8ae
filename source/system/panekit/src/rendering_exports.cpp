// The rendering exports over the event table.
#include "rendering.h"

#include <panekit/panekit.h>

#include <new>
#include <vector>

// Finds the entry of an event kind in the process tables and passes it on, null when there is no
// row, so that the functions in rendering.cpp decide the answer for an unknown kind. The
// enumerator export instead walks the whole event table and hands over its keys. Nothing here
// changes the tables.
KRX_PANEKIT_API HRESULT QueryEventLabel(REFGUID kind, WCHAR* buffer, int length) {
    return panekit::rendering::label(panekit::find_event(kind), buffer, length);
}

KRX_PANEKIT_API HRESULT EnumEventGuids(IEnumGUID** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The keys are gathered into one contiguous array because enumerate_kinds takes a span; it
    // copies them, so this vector may end with the call.
    std::vector<GUID> kinds;
    try {
        const auto& events = panekit::process_tables().events;
        kinds.reserve(events.size());
        for (const auto& [kind, entry] : events)
            kinds.push_back(kind);
    } catch (const std::bad_alloc&) {
        // *result is already null here, so the caller holds no stray pointer after a failed
        // allocation.
        return E_OUTOFMEMORY;
    }
    return panekit::rendering::enumerate_kinds(kinds, result);
}

KRX_PANEKIT_API HRESULT RenderEventAsXml(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                         ULONG length) {
    return panekit::rendering::as_xml(panekit::find_event(kind), kind, size, data, buffer, length);
}

KRX_PANEKIT_API HRESULT RenderEventAsText(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                          ULONG length) {
    return panekit::rendering::as_text(panekit::find_event(kind), kind, size, data, buffer, length);
}

KRX_PANEKIT_API HRESULT RenderEventAsColoredText(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                                 ULONG length, COLORREF* colour) {
    return panekit::rendering::as_colored_text(panekit::find_event(kind), kind, size, data, buffer, length,
                                               colour);
}
