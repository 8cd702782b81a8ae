#include <tuneboard/rt3180a_editor/config_page.h>

#include <tuneboard/error.h>
#include <tuneboard/kinds.h>
#include <tuneboard/number.h>

#include <array>
#include <span>

namespace tuneboard::rt3180a_editor {
namespace {

// A control's text is read into a 1024-byte buffer.
constexpr std::size_t text_limit = 1023;
constexpr int radio_count = 8;
// The button a stored index outside the group checks.
constexpr std::uint8_t radio_fallback = 2;
const decimal tenth(1, -1);

std::string tenths_text(std::int64_t tenths, const char* unit) {
    return format_decimal(with_editor_errors([&] { return decimal(tenths) * tenth; })) + unit;
}

// A decimal number and its required unit, in the unit table's base unit.
std::uint32_t read_with_unit(const std::string& text, std::span<const unit_row> units) {
    const char* cursor = text.c_str();
    const decimal number = read_decimal(cursor);
    const decimal unit = read_unit(cursor, units);
    return to_unsigned(with_editor_errors([&] { return number * unit; }), UINT32_MAX);
}

std::string with_unit(std::uint32_t value, std::span<const unit_row> units) {
    return format_with_unit(decimal(static_cast<std::int64_t>(value)), units);
}

} // namespace

config_page::config_page(ui::page_site& site, const krx::ui::dialog_template& layout, std::size_t block,
                         std::vector<ui::warning_marker> markers)
    : dialog_page(site, layout, std::move(markers)), m_block(block) {}

std::string config_page::field_text(int id) {
    std::string value = read_text(id);
    if (value.size() > text_limit)
        value.resize(text_limit);
    return value;
}

void config_page::read_radio(int first, std::size_t at) {
    std::array<int, radio_count> ids{};
    for (int i = 0; i < radio_count; ++i)
        ids[static_cast<std::size_t>(i)] = first + i;
    working().set_u8(at, static_cast<std::uint8_t>(dialog_base::read_radio(ids)));
}

void config_page::write_radio(int first, std::size_t at) {
    set_field(first);
    std::uint8_t index = working().u8(at);
    if (index >= radio_count)
        index = radio_fallback;
    for (int i = 0; i < radio_count; ++i)
        set_check(first + i, i == index);
}

void config_page::read_check(int id, std::size_t at) {
    working().set_flag(at, 0, dialog_base::read_check(id));
}

void config_page::write_check(int id, std::size_t at) {
    set_field(id);
    set_check(id, working().flag(at, 0));
}

void config_page::read_uint32(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    working().set_u32(at, read_unsigned(cursor, UINT32_MAX));
}

void config_page::read_uint16(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    working().set_u16(at, static_cast<std::uint16_t>(read_unsigned(cursor, UINT16_MAX)));
}

void config_page::read_uint8(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    working().set_u8(at, static_cast<std::uint8_t>(read_unsigned(cursor, UINT8_MAX)));
}

void config_page::read_int32(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    working().set_s32(at, read_signed32(cursor));
}

void config_page::write_number(int id, std::uint32_t value) {
    set_field(id);
    set_text(id, std::to_string(value));
}

void config_page::write_number(int id, std::int32_t value) {
    set_field(id);
    set_text(id, std::to_string(value));
}

void config_page::read_db(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    // Whatever follows the number (" dB" included) is ignored.
    const decimal number = read_decimal(cursor);
    working().set_u32(at, scaled_to_unsigned(number, tenth, UINT32_MAX));
}

void config_page::write_db(int id, std::size_t at) {
    set_field(id);
    set_text(id, tenths_text(working().u32(at), " dB"));
}

void config_page::write_dbm(int id, std::size_t at) {
    set_field(id);
    set_text(id, tenths_text(working().s32(at), " dBm"));
}

void config_page::read_dbm(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    const decimal number = read_decimal(cursor);
    // " dBm" and whatever follows it are ignored.
    working().set_s32(at, to_signed32(with_editor_errors([&] { return number / tenth; })));
}

void config_page::read_frequency(int id, std::size_t at) {
    working().set_u32(at, read_with_unit(field_text(id), frequency_units));
}

void config_page::write_frequency(int id, std::size_t at) {
    set_field(id);
    set_text(id, with_unit(working().u32(at), frequency_units));
}

void config_page::read_bit_rate(int id, std::size_t at) {
    working().set_u32(at, read_with_unit(field_text(id), bit_rate_units));
}

void config_page::write_bit_rate(int id, std::size_t at) {
    set_field(id);
    set_text(id, with_unit(working().u32(at), bit_rate_units));
}

void config_page::read_subnet_bits(int id, std::size_t at) {
    const std::string value = field_text(id);
    const char* cursor = value.c_str();
    const std::uint32_t bits = read_unsigned(cursor, UINT16_MAX);
    check_subnet_bits(bits);
    working().set_u16(at, static_cast<std::uint16_t>(bits));
}

void config_page::read_text24(int id, std::size_t at) {
    working().set_text(at, 24, field_text(id));
}

void config_page::write_text24(int id, std::size_t at) {
    set_field(id);
    set_text(id, working().text(at, 24));
}

void config_page::read_ip(int id, std::size_t at) {
    working().set_address(at, read_address(id));
}

void config_page::write_ip(int id, std::size_t at) {
    set_field(id);
    set_address(id, working().address(at));
}

void config_page::enable_controls(std::initializer_list<std::pair<int, bool>> controls) {
    for (const auto& [id, on] : controls)
        enable(id, on);
}

const ui::field_kind<config_page> fields::check{
    [](config_page& page, const field_row& row) { page.write_check(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_check(row.id, row.at); }};
const ui::field_kind<config_page> fields::radio{
    [](config_page& page, const field_row& row) { page.write_radio(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_radio(row.id, row.at); }};
const ui::field_kind<config_page> fields::u8{
    [](config_page& page, const field_row& row) { page.write_number(row.id, page.working().u8(row.at)); },
    [](config_page& page, const field_row& row) { page.read_uint8(row.id, row.at); }};
const ui::field_kind<config_page> fields::u16{
    [](config_page& page, const field_row& row) { page.write_number(row.id, page.working().u16(row.at)); },
    [](config_page& page, const field_row& row) { page.read_uint16(row.id, row.at); }};
const ui::field_kind<config_page> fields::u32{
    [](config_page& page, const field_row& row) { page.write_number(row.id, page.working().u32(row.at)); },
    [](config_page& page, const field_row& row) { page.read_uint32(row.id, row.at); }};
const ui::field_kind<config_page> fields::s32{
    [](config_page& page, const field_row& row) { page.write_number(row.id, page.working().s32(row.at)); },
    [](config_page& page, const field_row& row) { page.read_int32(row.id, row.at); }};
const ui::field_kind<config_page> fields::subnet_bits{
    [](config_page& page, const field_row& row) { page.write_number(row.id, page.working().u16(row.at)); },
    [](config_page& page, const field_row& row) { page.read_subnet_bits(row.id, row.at); }};
const ui::field_kind<config_page> fields::db{
    [](config_page& page, const field_row& row) { page.write_db(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_db(row.id, row.at); }};
const ui::field_kind<config_page> fields::dbm{
    [](config_page& page, const field_row& row) { page.write_dbm(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_dbm(row.id, row.at); }};
const ui::field_kind<config_page> fields::frequency{
    [](config_page& page, const field_row& row) { page.write_frequency(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_frequency(row.id, row.at); }};
const ui::field_kind<config_page> fields::bit_rate{
    [](config_page& page, const field_row& row) { page.write_bit_rate(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_bit_rate(row.id, row.at); }};
const ui::field_kind<config_page> fields::text24{
    [](config_page& page, const field_row& row) { page.write_text24(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_text24(row.id, row.at); }};
const ui::field_kind<config_page> fields::ip{
    [](config_page& page, const field_row& row) { page.write_ip(row.id, row.at); },
    [](config_page& page, const field_row& row) { page.read_ip(row.id, row.at); }};

} // namespace tuneboard::rt3180a_editor
