// Field-binding tables: a page's plain fields, one row each (its control, its place in the working image,
// the kind that converts between the two and the kind's parameter where it takes one), loaded and read back
// in the table's order. The page's own rules (cross-field checks, enabling, special conversions) stay in
// its code around the tables. A kind is a pair of functions over the page type whose accessors it uses;
// a read that refuses stops the table there, the rows before it stored.
//
//     constexpr ui::image_field rows[] = {
//         {IDC_PING, 126, &ui::image_fields::flag, 1},
//         {IDC_GATEWAY, 256, &ui::image_fields::address},
//     };
//     void load() override { load_fields(rows); }
//     void read_back() override { read_fields(rows); }
#pragma once

#include <cstddef>
#include <span>

namespace tuneboard::ui {

template <class Page>
struct field_row;

template <class Page>
struct field_kind {
    // Control from image, and image from control.
    void (*load)(Page& page, const field_row<Page>& row);
    void (*read)(Page& page, const field_row<Page>& row);
};

template <class Page>
struct field_row {
    int id;
    std::size_t at;
    const field_kind<Page>* kind;
    // The kind's parameter: the bit of a flag, the bytes of a text; 0 for the kinds that take none.
    std::size_t param = 0;
};

template <class Page>
void load_fields(Page& page, std::span<const field_row<Page>> rows) {
    for (const field_row<Page>& row : rows)
        row.kind->load(page, row);
}

template <class Page>
void read_fields(Page& page, std::span<const field_row<Page>> rows) {
    for (const field_row<Page>& row : rows)
        row.kind->read(page, row);
}

} // namespace tuneboard::ui
