// The list page: a page over the shared list dialog (a report list 1007 with the buttons Insert 1011,
// Modify 1010, Remove 1009, Clear 1012 and the up-down arrows 1116 and 1117), whose rows each carry the
// record they show (a slot, or a code of the page's own). The skeleton keeps the rows and the sort state
// (column, direction), rewrites rows, selects them and dispatches the list's notifications; a page gives
// its columns, the rows of a fill, their texts, its comparators, its button rule and its commands.
//
// packed_table: a table of fixed-size slots in the image whose slots in use stay at the front, in slot
// order and without gaps: insert shifts the later ones down, remove shifts them up and frees the last
// slot, moves exchange records, pack closes the gaps a configuration text may leave.
#pragma once

#include <tuneboard/ui/dialog_page.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tuneboard::ui {

struct table_layout {
    std::size_t offset;
    std::size_t slot_size;
    std::size_t slots;
    bool (*in_use)(std::span<const std::uint8_t> slot);
    // Frees a slot (a removed record's last slot, Clear): zeroes it, or clears its in-use mark only.
    void (*release)(std::span<std::uint8_t> slot);
};

class packed_table {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    packed_table(image& img, const table_layout& layout) : m_image(&img), m_layout(&layout) {}

    std::size_t slots() const noexcept { return m_layout->slots; }
    std::span<std::uint8_t> slot(std::size_t index) const;
    bool in_use(std::size_t index) const;
    std::size_t used() const;
    // No slot in use behind a free one.
    bool packed() const;
    // Moves the slots in use to the front in slot order, the freed ones released; the new place of each
    // former slot (none for a free one).
    std::vector<std::size_t> pack();
    // The table packed, a record into slot `at` (at most the count in use): the slots in use from `at`
    // move one slot down, the last first. False, nothing written, when every slot is in use.
    bool insert(std::size_t at, std::span<const std::uint8_t> record);
    // Every slot behind `at` moves one slot up, the last slot is released.
    void remove(std::size_t at);
    void exchange(std::size_t a, std::size_t b);
    // Every slot released.
    void clear();

private:
    image* m_image;
    const table_layout* m_layout;
};

struct list_column {
    const char16_t* heading;
    int width;
};

class list_page : public dialog_page {
public:
    enum control : int {
        list = 1007,
        insert_button = 1011,
        modify_button = 1010,
        up_button = 1116, // the up-down control's two arrows (the `ui` layer has no up-down control)
        down_button = 1117,
        remove_button = 1009,
        clear_button = 1012,
    };

    list_page(page_site& site, std::span<const list_column> columns);
    // A page of its own layout, which holds the list and its buttons with the ids above.
    list_page(page_site& site, std::span<const list_column> columns, const krx::ui::dialog_template& layout);

    int rows() const noexcept { return static_cast<int>(m_refs.size()); }
    // The record of a row, the row of a record (-1: none).
    int ref_at(int row) const { return m_refs.at(static_cast<std::size_t>(row)); }
    int row_of(int ref) const;
    int selected_row() const;

protected:
    // The records of a fill, in their order.
    virtual std::vector<int> fill_rows() = 0;
    virtual std::vector<std::string> cells(int ref) const = 0;
    // The order of two records by a column: negative, zero or positive.
    virtual int compare(int column, int a, int b) const = 0;
    // Enables and labels the buttons (after every rebuild and selection change).
    virtual void update_buttons() = 0;
    virtual void on_insert() {}
    virtual void on_modify() {}
    virtual void on_remove() {}
    virtual void on_clear() {}
    // The up-down control: -1 up, +1 down.
    virtual void on_move(int) {}
    // After the column set-up, once.
    virtual void set_up() {}
    // Called by load() after the rows are built.
    virtual void after_fill() {}

    // All rows again from fill_rows, the sort reset to column 0 ascending, then the buttons.
    void rebuild();
    // A row's texts again from its record.
    void rewrite_row(int row);
    // Selects and shows a row (-1: none), then the buttons.
    void select_row(int row);
    // A Yes/No question of caption "Confirmation"; true for Yes.
    bool confirm(const std::string& question) const;
    // Each column as wide as its longest text or heading, two average characters more.
    void fit_columns();
    void label_insert(bool insert);
    // Every row and every column but the first go; then the columns behind the first of the set given.
    void set_columns(std::span<const list_column> columns);
    // WM_COMMAND from a control that is none of the list's buttons; true when handled.
    virtual bool other_command(int, WORD) { return false; }
    int sort_column() const noexcept { return m_sort_column; }

    void load() override;
    // The rows go; the page has nothing to read back.
    void read_back() override;

private:
    void initialise() final;
    bool command(int id, WORD code) final;
    bool notify(NMHDR* header) final;
    void sort(int column);
    void show_rows();
    void insert_column(std::size_t index);

    std::span<const list_column> m_columns;
    std::vector<int> m_refs;
    int m_sort_column = 0;
    int m_direction = 1;
};

} // namespace tuneboard::ui
