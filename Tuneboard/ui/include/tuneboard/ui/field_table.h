// Field-binding tables: a page's plain fields, one row each (its control, its place in the working image
// and the kind that converts between the two), loaded and read back in the table's order. The page's own
// rules (cross-field checks, enabling, special conversions) stay in its code around the tables. A kind is
// a pair of functions over the page type whose accessors it uses; a read that refuses stops the table
// there, the rows before it stored.
//
//     constexpr ui::field_row<config_page> lan_fields[] = {
//         {lan::flow_control, lan::flow_control_at, &fields::check},
//         {lan::vlan_id, lan::vlan_id_at, &fields::u32},
//     };
//     void load() override { ui::load_fields<config_page>(*this, lan_fields); }
//     void read_back() override { ui::read_fields<config_page>(*this, lan_fields); }
#pragma once

#include <cstddef>
#include <span>

namespace tuneboard::ui {

template <class Page>
struct field_kind {
    // Control from image, and image from control.
    void (*load)(Page& page, int id, std::size_t at);
    void (*read)(Page& page, int id, std::size_t at);
};

template <class Page>
struct field_row {
    int id;
    std::size_t at;
    const field_kind<Page>* kind;
};

template <class Page>
void load_fields(Page& page, std::span<const field_row<Page>> rows) {
    for (const field_row<Page>& row : rows)
        row.kind->load(page, row.id, row.at);
}

template <class Page>
void read_fields(Page& page, std::span<const field_row<Page>> rows) {
    for (const field_row<Page>& row : rows)
        row.kind->read(page, row.id, row.at);
}

} // namespace tuneboard::ui
