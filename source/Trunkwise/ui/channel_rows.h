// The rows of the circuit manager's channel list, toolkit-neutral: one row per channel with its eight
// cell texts, keyed by the channel's Id, changed only by the fill and the service's events; the sort keys
// of the header clicks and the comparators by value; the layout stream (widths, column order, keys). An
// item view draws the rows (qt/); a listener hears every change. UI thread only.
#pragma once

#include <Trunkwise/trunkwise.h>

#include <win/objidl.h>
#include <win/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trunkwise_console {

inline constexpr int channel_columns = 8;
// The stream's pairs: one more than the list's columns, the last written as zeros.
inline constexpr int stored_pairs = 9;
inline constexpr int max_keys = channel_columns;
inline constexpr ULONG layout_size_max = 4 * (2 * stored_pairs + 1 + max_keys); // 108

// "Id", "Name", "Status", "First Modem", "Second Modem", "Bit Rate", "Priority", "Group".
extern const WCHAR* const channel_column_captions[channel_columns];
extern const int channel_column_widths[channel_columns];

// The label of a status; "(invalid)" for a value without one.
const WCHAR* status_label(std::int32_t status) noexcept;
// The status cell's background (0x00BBGGRR) by the second character of its text: 'a' or 'e' red, 'c' or
// 'd' green, 'u' yellow, anything else silver.
COLORREF status_colour(std::u16string_view text) noexcept;

// The eight cell texts of a channel; io::overflow when a text has 260 characters or more.
std::array<std::u16string, channel_columns> cells_of(const TRUNKWISE_CHANNEL& channel);

struct channel_row {
    std::int32_t id = 0;
    std::array<std::u16string, channel_columns> texts;
};

class channel_rows {
public:
    class listener {
    public:
        virtual void inserted(int row) = 0;
        virtual void changed(int row) = 0;
        virtual void removed(int row) = 0;
        // Every row may have moved or gone (a sort, a clear).
        virtual void reset() = 0;
        // Widths or column order were loaded.
        virtual void layout_changed() = 0;

    protected:
        ~listener() = default;
    };

    void set_listener(listener* l) noexcept { m_listener = l; }

    // Appends the channels in order, each row written whole; the first text that does not fit ends it.
    void fill(const TRUNKWISE_CHANNEL_ARRAY& channels);
    void clear();

    // The service's events: a Created of a known Id, an Updated or Deleted of an unknown one, change nothing.
    void created(const TRUNKWISE_CHANNEL& channel);
    void updated(const TRUNKWISE_CHANNEL& channel);
    void deleted(std::int32_t id);

    int size() const noexcept { return static_cast<int>(m_rows.size()); }
    const channel_row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    int find(std::int32_t id) const noexcept;

    // ---- sorting ----
    // A header click: the column becomes the primary key, or flips when it is already.
    void column_clicked(int column);
    // The rows in the order of the keys (stable: equal rows keep their order).
    void sort();
    const std::vector<std::int32_t>& keys() const noexcept { return m_keys; }
    // The comparison of two rows by the keys: negative, zero or positive.
    int compare(const channel_row& a, const channel_row& b) const;

    // ---- layout ----
    // The view's widths and column order as the list holds them (the toolkit part keeps them in step).
    std::array<int, channel_columns> widths = {32, 128, 48, 48, 48, 48, 48, 48};
    std::array<int, stored_pairs> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};

    // Nine pairs (width, order entry), the key count, the keys; STG_E_MEDIUMFULL for a short write.
    void save(IStream* stream) const;
    // The same read back, each width applied as it is read (its low 16 bits); STG_E_INCOMPLETE for a short
    // read, and for a stored count above 8 keys after the widths and the order were applied (nothing is read
    // past the count). Sorts with the keys read.
    void load(IStream* stream);

private:
    void write_cells(channel_row& row, const TRUNKWISE_CHANNEL& channel);

    std::vector<channel_row> m_rows;
    std::vector<std::int32_t> m_keys;
    listener* m_listener = nullptr;
};

} // namespace trunkwise_console
