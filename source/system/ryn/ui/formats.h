// The texts of RYN.ui that no one window owns: the server events' renderers, the two duration formats of
// the server's settings and status, and the helpers its views, pages and dialogs share.
//
//     out << ryn_ui::uptime{hundredths};                         // 1 days, 0 hours, 0 minutes, 1 seconds
//     out << ryn_ui::duration{90000};                            // 1.5min
//     in >> delay;                                               // "250ms" -> 250
//     ryn_ui::listview::stream cells(list);                      // a report list, row by row
//     cells << listview::new_row << name << listview::next_cell << port << listview::item_data(row);
#pragma once

#include <foundation/decimal.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/type_name.h>
#include <foundation/number.h>
#include <foundation/text/errors.h>
#include <foundation/text/narrow.h>
#include <foundation/unit.h>

#include <win/guid.h>
#include <win/types.h>
#include <win/unknwn.h>
#include <win/winuser.h>

#include <cstdint>
#include <optional>

struct IMoniker;

namespace ryn_ui {

// The units of a duration, in seconds, by growing scale.
inline constexpr unit time_units[] = {
    {"us", u"us", decimal(1, -6)}, {"ms", u"ms", decimal(1, -3)}, {"sec", u"sec", decimal(1)},
    {"min", u"min", decimal(60)},  {"hr", u"hr", decimal(3600)},  {"day", u"day", decimal(86400)},
};

// A duration stored in milliseconds (the redundancy settings' retry delay and the failover time), shown
// in seconds scaled to the largest unit that does not exceed it.
struct time_traits {
    using value_type = std::uint32_t;
    static constexpr decimal factor = decimal(1, -3);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = time_units;
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};
using duration = number<time_traits>;

// The server's up time in hundredths of a second (IObjectService::GetSystemUpTime).
struct uptime {
    std::uint32_t hundredths;
};

// The three server events' text renderers: the fixed label, zero-filled and terminated in length
// characters; a length of 0 writes nothing.
HRESULT render_log_started(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length);
HRESULT render_activated(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length);
HRESULT render_deactivated(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length);

// The display name of a moniker (no moniker to its left), "(none)" for null; com::error on failure.
void write_display_name(io::text::output_stream<WCHAR>& out, IMoniker* moniker);

// The class id's programmatic name, or its braced text when it has none, truncated to length - 1
// characters and terminated; com::error when neither can be had.
void class_name_text(REFCLSID clsid, WCHAR* out, std::size_t length);

namespace listview {

enum class manipulator { new_row, next_cell };
// Stores the cell's text and moves to the next column of the row (text without a row is dropped).
inline constexpr manipulator next_cell = manipulator::next_cell;
// Stores the cell's text, then appends an empty row and starts at its first column.
inline constexpr manipulator new_row = manipulator::new_row;

// The current row's item data (the list does not own it).
struct item_data {
    explicit item_data(const void* p) noexcept : pointer(p) {}
    const void* pointer;
};

// Fills a report list cell by cell. Each cell collects up to 259 characters (io::overflow beyond, the
// text so far kept); text left when the stream goes is stored in the current cell.
class stream {
public:
    explicit stream(HWND list, int row = -1, int column = 0);
    ~stream();
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    // The cell's text writer, for what takes an output_stream.
    io::text::output_stream<WCHAR>& text() noexcept { return *m_out; }
    int row() const noexcept { return m_row; }
    int column() const noexcept { return m_column; }

    stream& operator<<(manipulator m);
    stream& operator<<(item_data data);
    template <class T>
    stream& operator<<(const T& value) {
        *m_out << value;
        return *this;
    }

private:
    void flush();

    HWND m_list;
    int m_row;
    int m_column;
    WCHAR m_buffer[260];
    std::optional<io::text::output_stream<WCHAR>> m_out;
};

} // namespace listview

} // namespace ryn_ui

namespace io {

template <>
struct type_name<ryn_ui::duration> {
    static constexpr const char* value = "duration";
};

} // namespace io

namespace io::text {

// "D days, H hours, M minutes, S seconds"; the hundredths are dropped.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, ryn_ui::uptime value);

} // namespace io::text
