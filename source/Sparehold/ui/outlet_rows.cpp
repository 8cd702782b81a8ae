/*
 * Holds the outlet list's text and column widths, and tells an optional listener about row and
 * cell edits after they are made, so that it reads the new state. append stores each outlet's
 * IUnknown beside the display texts, and find compares against it, which leads an event's
 * interface pointer back to its row. The widths go through save and load as bare values in column
 * order, so both must walk the columns alike.
 */
#include "outlet_rows.h"

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>

#include <cstdint>

namespace sparehold_console {

COLORREF status_colour(const std::u16string& text) noexcept {
    if (!text.empty() && text[0] == u'F')
        return 0x0000FF; // RGB(255, 0, 0)
    if (!text.empty() && text[0] == u'O')
        return 0x00FF00; // RGB(0, 255, 0)
    return 0xC0C0C0;
}

int outlet_rows::find(IUnknown* outlet) const {
    if (!outlet)
        return -1;
    // COM promises equal pointers for one object only when both come from QueryInterface for
    // IUnknown, so the argument is resolved first.
    krx::com::com_ptr<IUnknown> identity;
    if (FAILED(outlet->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].identity.get() == identity.get())
            return static_cast<int>(i);
    return -1;
}

void outlet_rows::clear() {
    m_rows.clear();
    if (m_listener)
        m_listener->reset();
}

void outlet_rows::append(const REDUNDANCY_OUTLET_ITEM& item, const device_cells& device) {
    outlet_row row;
    row.outlet = krx::com::com_ptr<IRedundancyOutlet>(item.Outlet);
    if (item.Outlet)
        item.Outlet->QueryInterface(IID_IUnknown, row.identity.put_void());
    WCHAR port[24];
    io::text::output_stream<WCHAR> out(port);
    // Ports count from 0 in the item and from 1 on screen: port 0 reads "1". Widening before the
    // addition keeps the sum from wrapping at 32 bits.
    out << integer<long long>{static_cast<long long>(item.Info.Port) + 1};
    row.cells[port_column] = out.text();
    row.cells[role_column] = role_text(item.Info.Settings.Role);
    row.cells[power_column] = power_text(item.Info.Power);
    row.cells[activity_column] = activity_text(item.Info.Activity);
    row.cells[device_column] = device.name;
    row.cells[status_column] = device.status;
    m_rows.push_back(std::move(row));
    if (m_listener)
        m_listener->inserted(size() - 1);
}

void outlet_rows::set(int row, int column, std::u16string text) {
    if (row < 0 || row >= size() || column < 0 || column >= outlet_columns)
        return;
    m_rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)] = std::move(text);
    if (m_listener)
        m_listener->changed(row, column);
}

void outlet_rows::set_width(int column, int width) {
    if (column < 0 || column >= outlet_columns)
        return;
    m_widths[static_cast<std::size_t>(column)] = width;
}

void outlet_rows::save(IStream* stream) const {
    for (int width : m_widths) {
        const auto value = static_cast<std::uint32_t>(width);
        ULONG done = 0;
        com::check(stream->Write(&value, 4, &done));
        if (done != 4)
            com::raise(STG_E_MEDIUMFULL, nullptr);
    }
}

void outlet_rows::load(IStream* stream) {
    for (int column = 0; column < outlet_columns; ++column) {
        std::uint32_t value = 0;
        ULONG done = 0;
        com::check(stream->Read(&value, 4, &done));
        if (done != 4)
            com::raise(STG_E_INCOMPLETE, nullptr);
        // Only the low 16 bits count, so a loaded width is 0 to 65535 and never negative: a stored
        // 0x00010040 gives 64.
        m_widths[static_cast<std::size_t>(column)] = static_cast<int>(value & 0xFFFF);
    }
    if (m_listener)
        m_listener->widths_changed();
}

} // namespace sparehold_console
