// The RT3180A page base: a page of the shared framework that edits one block of the working image, with
// the field accessors its pages share. Each accessor records its control as the current one before it
// touches it, so that a refusal is shown at that control; offsets are image offsets (block() + field).
//
//     class lan_page : public config_page {
//         void load() override { write_ip(1201, block() + 4); write_number(1202, working().u16(block())); }
//         void read_back() override { read_ip(1201, block() + 4); read_uint16(1202, block()); }
//     };
#pragma once

#include <tuneboard/ui/dialog_page.h>
#include <tuneboard/ui/field_table.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tuneboard::rt3180a_editor {

class config_page;
// A row of a page's field table: control id, image offset, kind (one of `fields`).
using field_row = ui::field_row<config_page>;

class config_page : public ui::dialog_page {
public:
    // block: the offset of the first image byte the page edits.
    config_page(ui::page_site& site, const krx::ui::dialog_template& layout, std::size_t block,
                std::vector<ui::warning_marker> markers = {});

    std::size_t block() const noexcept { return m_block; }
    // True while the controls are loaded from the image (their notifications are not user changes).
    bool refreshing() const noexcept { return filling(); }

    // A control's text as the pages read it: at most 1023 bytes.
    std::string field_text(int id);

    // Eight radio buttons first .. first + 7 over an index byte. None checked: the current control is
    // first + 7, "You must select one of the options."; a stored index above 7 checks the third button.
    void read_radio(int first, std::size_t at);
    void write_radio(int first, std::size_t at);
    // A check box over bit 0 of a byte (the other bits kept).
    void read_check(int id, std::size_t at);
    void write_check(int id, std::size_t at);
    // Unsigned decimal texts ("+" skipped, "-" refused, the rest after the digits ignored), big-endian.
    void read_uint32(int id, std::size_t at);
    void read_uint16(int id, std::size_t at);
    void read_uint8(int id, std::size_t at);
    void read_int32(int id, std::size_t at);
    // Decimal digits without leading zeros, "-" before a negative value.
    void write_number(int id, std::uint32_t value);
    void write_number(int id, std::int32_t value);
    void write_number(int id, std::uint16_t value) { write_number(id, std::uint32_t{value}); }
    void write_number(int id, std::uint8_t value) { write_number(id, std::uint32_t{value}); }
    // Unsigned 32-bit tenths of a dB: a decimal number (the rest of the text ignored), the fraction of a
    // tenth dropped.
    void read_db(int id, std::size_t at);
    void write_db(int id, std::size_t at);
    // Signed 32-bit tenths of a dBm: shown with " dBm"; read as a decimal number, " dBm" optional, the
    // fraction of a tenth dropped.
    void read_dbm(int id, std::size_t at);
    void write_dbm(int id, std::size_t at);
    // Unsigned 32-bit Hz or bit/s: a decimal number and its unit, which must be there (matched by a unique
    // prefix, any case, " M" already MHz); shown in the largest unit that fits.
    void read_frequency(int id, std::size_t at);
    void write_frequency(int id, std::size_t at);
    void read_bit_rate(int id, std::size_t at);
    void write_bit_rate(int id, std::size_t at);
    // An unsigned 16-bit subnet-bit count: 0, 8 to 30 or 32.
    void read_subnet_bits(int id, std::size_t at);
    // A 24-byte NUL-padded text field (not terminated when full).
    void read_text24(int id, std::size_t at);
    void write_text24(int id, std::size_t at);
    // An IPv4 address control, first octet first.
    void read_ip(int id, std::size_t at);
    void write_ip(int id, std::size_t at);
    // Enables or disables each control of (id, on) pairs.
    void enable_controls(std::initializer_list<std::pair<int, bool>> controls);

    // A field table's controls loaded from the image, and read back into it, in the table's order.
    void load_fields(std::span<const field_row> rows) { ui::load_fields<config_page>(*this, rows); }
    void read_fields(std::span<const field_row> rows) { ui::read_fields<config_page>(*this, rows); }

private:
    friend struct fields;
    std::size_t m_block;
};

// The kinds of the field tables' rows, over the accessors above: each loads with the write_ and reads
// with the read_ accessor of its name (the numbers shown by write_number of the stored value).
struct fields {
    static const ui::field_kind<config_page> check;
    static const ui::field_kind<config_page> radio;
    static const ui::field_kind<config_page> u8;
    static const ui::field_kind<config_page> u16;
    static const ui::field_kind<config_page> u32;
    static const ui::field_kind<config_page> s32;
    static const ui::field_kind<config_page> subnet_bits; // shown as its 16-bit number
    static const ui::field_kind<config_page> db;
    static const ui::field_kind<config_page> dbm;
    static const ui::field_kind<config_page> frequency;
    static const ui::field_kind<config_page> bit_rate;
    static const ui::field_kind<config_page> text24;
    static const ui::field_kind<config_page> ip;
};

} // namespace tuneboard::rt3180a_editor
