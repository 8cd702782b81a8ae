// The list pages' model without widgets: the rows of one image table as the list shows them, each with
// the record it was made from, and the pages' operations on them (add with its key match, modify, remove,
// clear, move, sort by column kind, apply packing the rows from slot 0).
//
//     list_model routes(route_list);
//     routes.load(image);
//     routes.add_loop([&](record& r) { return dialog.run(r); });
//     routes.apply(image); // raises the row's error when a row does not convert
#pragma once

#include <tuneboard/image.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::rt3180a_editor {

using record = std::vector<std::uint8_t>;
using row_texts = std::vector<std::string>;

enum class column_kind {
    text,    // bytes, case-sensitive
    number,  // unsigned decimal, 0 when not a number
    address, // dotted IPv4, first octet most significant, 0.0.0.0 when none
    route,   // "a.b.c.d/n": the address, then the bits; 0.0.0.0/0 when none
};

struct list_column {
    const char* heading;
    column_kind kind;
};

struct list_kind {
    const char* title;
    std::size_t offset;
    std::size_t slot_size;
    std::size_t slots;
    std::span<const list_column> columns;
    bool (*used)(std::span<const std::uint8_t> slot);
    // Loading stops at the first slot not in use (no used mark of its own); else such slots are skipped.
    bool ends_at_unused;
    row_texts (*texts)(std::span<const std::uint8_t> record);
    // Writes the fields the page shows, read from the texts, into `into` and marks it used; `into` holds
    // zeros, or the row's record when the kind keeps the fields it does not show. Raises tuneboard::error.
    void (*read)(const row_texts& texts, std::span<std::uint8_t> into);
    bool (*same_key)(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
    // The pending record's preset before each add run (may be null).
    void (*preset)(std::span<std::uint8_t> pending);
    bool keeps_hidden_fields;
    // The modify dialog's caption: this prefix and the key column's text.
    const char* modify_prefix;
    std::size_t key_column;
};

// "Remove 1 entry?" or "Remove <n> entries?".
std::string remove_question(std::size_t selected);

class list_model {
public:
    explicit list_model(const list_kind& kind);

    const list_kind& kind() const noexcept { return *m_kind; }
    std::size_t rows() const noexcept { return m_rows.size(); }
    const row_texts& texts(std::size_t row) const { return m_rows.at(row).texts; }
    bool selected(std::size_t row) const { return m_rows.at(row).selected; }
    std::size_t selected_count() const;
    void select(std::span<const std::size_t> rows);

    // The buttons: "Add..." below the limit, "Clear" with a row, "Remove", "Modify..." and the up-down
    // control with a selected row.
    bool can_add() const noexcept { return m_rows.size() < m_kind->slots; }
    bool can_clear() const noexcept { return !m_rows.empty(); }
    bool can_edit() const noexcept { return selected_count() != 0; }

    int sort_column() const noexcept { return m_sort_column; }
    int sort_direction() const noexcept { return m_direction; }
    record& pending() noexcept { return m_pending; }

    // The rows again from the image's table; the selection goes.
    void load(const image& img);
    // A row with the record's key rewritten in place, else one appended; false when the list is full.
    bool add(std::span<const std::uint8_t> rec);
    // The add dialog on the pending record (preset first), again after each added record, until it
    // answers false or the list is full. The number of dialogs run.
    int add_loop(const std::function<bool(record&)>& dialog);
    // A row as a record (raises when its texts do not convert).
    record row_record(std::size_t row) const;
    std::string modify_caption(std::size_t row) const;
    // Each selected row in turn through the modify dialog (given the row and its record); false from the
    // dialog ends the action.
    void modify_selected(const std::function<bool(std::size_t row, record&)>& dialog);
    void remove_selected();
    void clear();
    // Negative: the selected rows one up; positive: one down.
    void move(int delta);
    void sort(std::size_t column);
    // The table zeroed, then row i into slot i in list order. Raises the first row's error that does not
    // convert, the image unchanged then.
    void apply(image& img) const;

private:
    struct row {
        record kept;
        row_texts texts;
        bool selected = false;
    };
    row make_row(std::span<const std::uint8_t> rec, const record* over) const;

    const list_kind* m_kind;
    std::vector<row> m_rows;
    record m_pending;
    int m_sort_column = -1;
    int m_direction = 1;
};

// The six lists.
extern const list_kind route_list;
extern const list_kind arp_list;
extern const list_kind tos_list;
extern const list_kind tidal_remote_list;
extern const list_kind ecm_remote_list;
extern const list_kind gir_remote_list;

// The add dialogs' checks beyond the field readers.
// The destination of a route against its subnet bits: "Illegal IP address.", "IP address inconsistent
// with number of subnet bits.".
void check_route_destination(const ipv4& destination, std::uint32_t bits);
// An ARP entry's address: 0.0.0.0 would end the table, "Illegal IP address.".
void check_arp_address(const ipv4& address);
// "%u.%u.%u.%u" at the start of a text, each number kept to its low 8 bits; false when it does not read.
bool read_dotted(const std::string& text, ipv4& out);
// The same at a cursor, which moves past the address.
bool read_dotted(const char*& cursor, ipv4& out);
// "xx:xx:xx:xx:xx:xx", one or two hexadecimal digits a field.
std::array<std::uint8_t, 6> read_colon_mac(std::string_view text);

} // namespace tuneboard::rt3180a_editor
