/*
 * Turns server data into display text and fills report lists with it. The event renderers share
 * one bounded copy, while the moniker and class id helpers fetch a name from COM and free it
 * themselves. The list stream gathers text in one buffer and sends it to the control at a
 * manipulator or on destruction, so a row has to be started, or given to the constructor, before
 * its cells.
 */
#include "formats.h"

#include <foundation/com/error.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/moniker.h>
#include <win/objbase.h>

#include <algorithm>

namespace ryn_ui {

namespace {

// The label copied into length characters: at most length - 1 of it, zeros up to the end.
HRESULT copy_label(const WCHAR* label, WCHAR* buffer, ULONG length) {
    // Tested before the pointer, so a null buffer with length 0 succeeds.
    if (length == 0)
        return S_OK;
    if (!buffer)
        return E_POINTER;
    ULONG i = 0;
    // Leaves room for the terminator: with length 7, "Server Activated" is cut to "Server" and a
    // zero.
    for (; i + 1 < length && label[i]; ++i)
        buffer[i] = label[i];
    std::fill(buffer + i, buffer + length, WCHAR(0));
    return S_OK;
}

} // namespace

HRESULT render_log_started(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG length) {
    return copy_label(u"Event Log Service Started", buffer, length);
}
HRESULT render_activated(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG length) {
    return copy_label(u"Server Activated", buffer, length);
}
HRESULT render_deactivated(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG length) {
    return copy_label(u"Server Deactivated", buffer, length);
}

void write_display_name(io::text::output_stream<WCHAR>& out, IMoniker* moniker) {
    if (!moniker) {
        out << u"(none)";
        return;
    }
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR name = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &name));
    // Frees the name even when the write below throws, as it does when the writer overflows.
    struct task_text {
        LPOLESTR text;
        ~task_text() { CoTaskMemFree(text); }
    } owned{name};
    out << static_cast<const WCHAR*>(name);
}

void class_name_text(REFCLSID clsid, WCHAR* out, std::size_t length) {
    if (!out || length == 0)
        return;
    LPOLESTR progid = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progid)) && progid) {
        std::size_t n = 0;
        for (; n + 1 < length && progid[n]; ++n)
            out[n] = progid[n];
        out[n] = 0;
        CoTaskMemFree(progid);
        return;
    }
    // 38 characters of braced text and its terminator.
    WCHAR braced[39];
    if (StringFromGUID2(clsid, braced, 39) == 0)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::size_t n = 0;
    for (; n + 1 < length && braced[n]; ++n)
        out[n] = braced[n];
    out[n] = 0;
}

namespace listview {

stream::stream(HWND list, int row, int column) : m_list(list), m_row(row), m_column(column) {
    m_out.emplace(m_buffer);
}

stream::~stream() {
    // An empty flush would blank the text already in the current cell.
    if (!m_out->text().empty())
        flush();
}

// Without a row the text is dropped and the column stays put; either way the writer starts again
// at the head of the buffer.
void stream::flush() {
    if (m_row >= 0) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = m_row;
        item.iSubItem = m_column;
        item.pszText = m_buffer;
        SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        ++m_column;
    }
    m_out.emplace(m_buffer);
}

stream& stream::operator<<(manipulator m) {
    // Runs before the row changes, so pending text lands in the old row's cell.
    flush();
    if (m == manipulator::new_row) {
        LRESULT count = SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0);
        LVITEMW item{};
        item.iItem = static_cast<int>(count);
        LRESULT index = SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The control may place the item elsewhere than at the end, so its answer wins over the
        // count.
        m_row = static_cast<int>(index >= 0 ? index : count);
        m_column = 0;
    }
    return *this;
}

// Leaves pending text and the column alone, so it may come between a cell's text and its
// manipulator.
stream& stream::operator<<(item_data data) {
    if (m_row >= 0) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = m_row;
        item.lParam = reinterpret_cast<LPARAM>(data.pointer);
        SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    return *this;
}

} // namespace listview

} // namespace ryn_ui

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ryn_ui::uptime value) {
    // Each remainder strips the larger units: 9006150 gives 1 day, 366150 left for 1 hour, 6150
    // for 1 minute and 150 for 1 second.
    std::uint32_t v = value.hundredths;
    return out << integer<std::uint32_t>{v / 8640000} << u" days, "
               << integer<std::uint32_t>{v % 8640000 / 360000} << u" hours, "
               << integer<std::uint32_t>{v % 360000 / 6000} << u" minutes, "
               << integer<std::uint32_t>{v % 6000 / 100} << u" seconds";
}

} // namespace io::text
