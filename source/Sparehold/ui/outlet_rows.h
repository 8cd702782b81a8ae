// The outlet list's rows: one per outlet of a group or strip, its six cells (port, role, power, activity,
// the bound device's name and status), found by the outlet's identity; the status cell's colour; the six
// column widths, saved and loaded as 24 bytes. No window: the toolkit's list draws them (qt/).
#pragma once

#include "records.h"

#include <Sparehold/sparehold.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <win/types.h>

#include <array>
#include <string>
#include <vector>

namespace sparehold_console {

inline constexpr int outlet_columns = 6;
inline constexpr const char16_t* outlet_column_captions[outlet_columns] = {u"Port",     u"Role",   u"Power",
                                                                           u"Activity", u"Device", u"Status"};
enum outlet_column { port_column, role_column, power_column, activity_column, device_column, status_column };

// The status cell's text colour by its first letter: "F" red, "O" green, anything else silver.
COLORREF status_colour(const std::u16string& text) noexcept;

// The bound device's name and status texts.
struct device_cells {
    std::u16string name, status;
};

struct outlet_row {
    krx::com::com_ptr<IRedundancyOutlet> outlet;
    krx::com::com_ptr<IUnknown> identity;
    std::array<std::u16string, outlet_columns> cells;
};

class outlet_rows {
public:
    // What the list learns.
    class listener {
    public:
        virtual void reset() = 0;                      // every row may have changed
        virtual void inserted(int row) = 0;            // a row appended
        virtual void changed(int row, int column) = 0; // one cell
        virtual void widths_changed() = 0;

    protected:
        ~listener() = default;
    };

    void set_listener(listener* l) noexcept { m_listener = l; }

    int size() const noexcept { return static_cast<int>(m_rows.size()); }
    const outlet_row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    // The row of an outlet by its identity (IUnknown); -1 when it has none.
    int find(IUnknown* outlet) const;

    void clear();
    // A row at the end for item, its device cells given.
    void append(const REDUNDANCY_OUTLET_ITEM& item, const device_cells& device);
    void set(int row, int column, std::u16string text);

    int width(int column) const { return m_widths.at(static_cast<std::size_t>(column)); }
    void set_width(int column, int width);
    // Six 32-bit widths, columns 0 to 5; a short read STG_E_INCOMPLETE, a short write STG_E_MEDIUMFULL.
    void save(IStream* stream) const;
    void load(IStream* stream);

private:
    std::vector<outlet_row> m_rows;
    // Wide enough for the longest value of each column in the console's font.
    std::array<int, outlet_columns> m_widths{48, 64, 48, 104, 128, 64};
    listener* m_listener = nullptr;
};

} // namespace sparehold_console
