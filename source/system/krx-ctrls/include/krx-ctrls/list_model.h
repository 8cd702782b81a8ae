// The list view's rows, without a toolkit: one row per child of a container (in the container's order,
// later rows appended), each its object's 32x32 icon and name and one cell per status column of the
// object's instance UI, a tile coloured by the column value's sign. Column boundaries only move right when
// the rows are laid out; the user may drag them, and their stream saves them. The rows follow the
// container's node events and each object's status and information events. A widget paints the rows and
// hears of their changes through list_model::observer; every coordinate is a content coordinate.
#pragma once

#include <krx-ctrls/expansion_stream.h>
#include <krx-ctrls/tree_model.h>
#include <krx/com/ptr.h>
#include <panekit/ui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krx_ctrls {

struct list_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
};

// The tile of a status column: 0 value below 0, 1 value 0, 2 value above 0, 3 no value (no tile).
enum list_tile : int { tile_below = 0, tile_zero = 1, tile_above = 2, tile_none = 3 };

// The caption of a cell that has none yet.
const std::shared_ptr<const std::u16string>& empty_caption();

struct list_cell {
    list_rect rect;
    // The column's caption, one copy shared by the cells of the column that show the same one (never null
    // in a row's cells).
    std::shared_ptr<const std::u16string> caption = empty_caption();
    std::u16string text;
    ULONG column = 0;
    int tile = tile_none;
    // What the caption, the text and the tile need, as last read; the layout keeps room for it.
    int content_width = 0;
};

class list_row_sink;

struct list_row {
    krx::com::com_ptr<IUnknown> object;
    list_rect rect;
    HICON icon = nullptr;
    std::u16string name;
    bool selected = false;
    std::vector<list_cell> cells;
    krx::com::com_ptr<ui::IInformation> information;
    krx::com::com_ptr<ui::IItemStatus> status;
    krx::com::com_ptr<list_row_sink> sink;
    DWORD status_cookie = 0;
    DWORD information_cookie = 0;
    // False while the row only holds its object: a fill that reads behind the rows shown has not read it
    // nor advised its sinks yet.
    bool read = true;
    // An unread row whose read runs (several run at once, each waiting in its own calls).
    bool reading = false;
};

// The width of a text in the font the rows are painted with.
using text_extent = std::function<int(std::u16string_view text)>;

class list_container_sink;

class list_model {
public:
    static constexpr int row_height = 34;
    static constexpr int row_pitch = 35; // a row and the grid line under it
    static constexpr int icon_size = 32;
    static constexpr int margin = 2;
    static constexpr int first_boundary = 128;
    static constexpr int no_row = -1;
    static constexpr std::size_t rows_at_once = 24;

    class observer {
    public:
        virtual void rows_inserting(std::size_t /*index*/) {}
        virtual void rows_inserted(std::size_t index) = 0;
        // Around a fill's rows appended at once (first, count); by default each is told as one insert.
        virtual void rows_appending(std::size_t first, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                rows_inserting(first + i);
        }
        virtual void rows_appended(std::size_t first, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                rows_inserted(first + i);
        }
        virtual void rows_removing(std::size_t /*index*/) {}
        virtual void rows_removed(std::size_t index) = 0;
        // One row to paint again.
        virtual void row_changed(std::size_t index) = 0;
        // Everything to paint again (boundaries moved, the selection changed).
        virtual void repaint() = 0;
        // The scroll area's size, the scroll position reset to the top-left corner.
        virtual void set_scroll_size(int width, int height) = 0;
        // The same without moving the scroll position: rows read behind those shown.
        virtual void keep_scroll_size(int width, int height) { set_scroll_size(width, height); }
        // The size the content needs, for the view's site.
        virtual void content_size(int /*width*/, int /*height*/) {}
        virtual void show_error(const std::u16string& caption, const std::u16string& text) = 0;

    protected:
        ~observer() = default;
    };

    // Nothing is read before fill. client_width is the rows' right edge until a layout.
    list_model(IUnknown* container, instance_ui_source& source, observer* watcher, text_extent extent,
               int client_width);
    ~list_model();
    list_model(const list_model&) = delete;
    list_model& operator=(const list_model&) = delete;

    // The first fill: the container's children (a child that cannot be shown is left out), a layout, and
    // the container followed. Fails when the container's node or child count cannot be read.
    HRESULT fill();
    // The same first fill, each row read as the rows are shown: every child gets its row at once, the rows
    // from first_shown on (shown_count of them) are read first, then further rows while more() allows;
    // the rest stay unread (list_row::read false) for read_behind. The container is followed from then on.
    HRESULT fill_shown(std::size_t first_shown, std::size_t shown_count, const std::function<bool()>& more);
    // Reads unread rows, those from first on before those above it, while more() allows (asked before
    // each row is begun); each read as fill reads a row (its UI read, then its sinks advised), a row whose
    // read fails left out. Up to rows_at_once rows are read at once: while one row's call waits, the next
    // rows' reads begin, each row's calls in their order. The columns are laid out again without moving the
    // scroll position. False once every row is read. Nothing while a read_behind runs already (a call waiting
    // in it may serve events).
    bool read_behind(std::size_t first, const std::function<bool()>& more);
    bool unread() const;
    // Whether a fill or a read_behind is reading rows (a call of it waits, serving the thread's calls).
    bool reading() const { return m_reading_behind; }
    // For an owner that goes while a read runs further up the stack: the read stops after the row it reads
    // and then calls release, which deletes the model; nothing else of the model runs after it.
    void release_after_reading(std::function<void()> release) { m_release = std::move(release); }

    // Adds a row for object at the end; a failed read adds nothing.
    HRESULT add_row(IUnknown* object);
    // Removes the first row of the same object; none, nothing. A failed unadvise keeps the row.
    HRESULT remove_row(IUnknown* object);
    // Rows for the container's current children: new ones added, gone ones removed, every row read again
    // after its UI refreshed. No layout pass (the command and the menu follow it with one).
    HRESULT refresh();
    // Moves boundaries right where a row needs more room, then positions the cells.
    void layout();
    void position_cells();

    // Row events, as each row's sink hears them; E_UNEXPECTED when a UI call fails.
    HRESULT column_changed(list_row* row, ULONG column);
    HRESULT name_changed(list_row* row, DWORD kind);
    HRESULT icon_changed(list_row* row, DWORD flags);
    // The container's node events: a null child refreshes the whole list. Errors are shown, not answered.
    void inserted(IUnknown* child);
    void removed(IUnknown* child);

    const std::vector<std::unique_ptr<list_row>>& rows() const { return m_rows; }
    const std::vector<int>& boundaries() const { return m_boundaries; }
    // The scroll size last set: the content's width and height.
    int content_width() const { return m_scroll_width; }
    int content_height() const { return m_scroll_height; }

    // Hit tests: the row at a point (no_row), the first boundary within 2 pixels of x (-1).
    int row_at(int x, int y) const;
    int boundary_at(int x) const;
    // Drags boundary index to x: at least 32 for the first, 16 right of the previous one for the others;
    // the boundaries after it move by as much.
    void drag_boundary(int index, int x);

    // A press on row (no_row for empty space): without ctrl the selection is cleared first; the row
    // becomes the focused one. A click's release toggles the focused row's selection.
    void press(int row, bool ctrl);
    void toggle_focused();
    int focused() const { return m_focused; }
    bool has_selection() const;

    // The boundaries' stream: a count and each boundary, 2 bytes each, little-endian. Loading lengthens the
    // list to the count and stores the values into the first boundaries; a short stream is
    // STG_E_INCOMPLETE and keeps the boundaries read before the end.
    std::vector<std::uint8_t> save() const;
    HRESULT load(const stream_reader& read);

    IUnknown* container() const { return m_container.get(); }

private:
    void read(list_row& row, bool refresh);
    std::unique_ptr<list_row> make_row(IUnknown* object);
    void read_and_advise(list_row& row);
    // was_at: the row's index when its read began, looked at first.
    void read_unread(list_row* unread_row, std::size_t was_at, std::vector<const list_row*>& read_rows);
    list_row* next_unread(std::size_t first, std::size_t& at) const;
    // Reads unread rows from first on, then those above it; the first must of them whatever more() says.
    void read_rows(std::size_t first, std::size_t must, const std::function<bool()>& more,
                   std::vector<const list_row*>& read_rows);
    // Runs call, which waits in remote calls, as a read (see release_after_reading); false when the owner
    // went meanwhile: the model is deleted then.
    template <class Call>
    bool while_reading(Call&& call);
    // Moves boundaries right where the row needs more room.
    void fit(const list_row& row);
    void append(std::unique_ptr<list_row> row);
    void release(list_row& row);
    void renumber();
    void ensure_boundaries(std::size_t count);
    void shift_from(std::size_t index, int by);
    int index_of(const list_row* row) const;
    std::vector<krx::com::com_ptr<IUnknown>> children();
    void report(const char16_t* caption, HRESULT hr);
    // The caption of column, shared with the cells of the column read before when they show the same.
    std::shared_ptr<const std::u16string> caption_of(ULONG column, const char16_t* text);

    krx::com::com_ptr<IUnknown> m_container;
    // Per column the caption last read, which the next cells share when theirs is the same.
    std::vector<std::shared_ptr<const std::u16string>> m_captions;
    instance_ui_source& m_source;
    observer* m_observer;
    text_extent m_extent;
    int m_client_width;
    std::vector<std::unique_ptr<list_row>> m_rows;
    // Counts the rows coming and going: where next_unread goes on holds only while it stays.
    std::size_t m_rows_changes = 0;
    struct unread_cursor {
        std::size_t first = 0;
        std::size_t changes = 0;
        std::size_t count = 0;
        std::size_t passed = 0; // the rows after first, going round, seen read or being read
    };
    mutable unread_cursor m_unread_cursor;
    std::vector<int> m_boundaries{first_boundary};
    int m_focused = no_row;
    bool m_filled = false;
    bool m_reading_behind = false;
    std::function<void()> m_release;
    bool m_keep_scroll = false;
    int m_scroll_width = 0;
    int m_scroll_height = 0;
    krx::com::com_ptr<list_container_sink> m_container_sink;
    DWORD m_container_cookie = 0;
};

} // namespace krx_ctrls
