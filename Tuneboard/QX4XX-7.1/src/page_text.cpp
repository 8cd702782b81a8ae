#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/error.h>
#include <tuneboard/qx71.h>

namespace tuneboard::qx71_editor {

std::string kbps_text(std::uint32_t kbps) {
    return format_with_unit(decimal(static_cast<std::int64_t>(kbps)) * decimal(1000), bit_rate_units);
}

std::uint32_t read_kbps(ui::dialog_base& dialog, int id) {
    const std::string text = dialog.read_text(id);
    const char* cursor = text.c_str();
    const decimal number = read_decimal(cursor);
    const decimal unit = read_unit(cursor, bit_rate_units);
    const decimal bits = with_editor_errors([&] { return number * unit; });
    return scaled_to_unsigned(bits, decimal(1000), UINT32_MAX);
}

std::uint32_t read_with_suffix(ui::dialog_base& dialog, int id, std::string_view suffix, std::uint32_t max) {
    const std::string text = dialog.read_text(id);
    const char* cursor = text.c_str();
    const decimal number = read_decimal(cursor);
    skip_suffix(cursor, suffix);
    return to_unsigned(number, max);
}

void check_key(qx71::key k, std::int64_t value) {
    if (const range* limits = qx71::definition().specs[k].limits)
        check_range(*limits, value);
}

std::string unit_text(std::int64_t value, const decimal& scale, std::span<const unit_row> units) {
    const decimal amount = with_editor_errors([&] { return decimal(value) * scale; });
    return format_with_unit(amount, units);
}

namespace {
decimal read_in_units(ui::dialog_base& dialog, int id, std::span<const unit_row> units,
                      const decimal& scale) {
    const std::string text = dialog.read_text(id);
    const char* cursor = text.c_str();
    const decimal number = read_decimal(cursor);
    const decimal unit = read_unit(cursor, units);
    return with_editor_errors([&] { return number * unit / scale; });
}
} // namespace

std::uint32_t read_scaled(ui::dialog_base& dialog, int id, std::span<const unit_row> units,
                          const decimal& scale, std::uint32_t max) {
    return to_unsigned(read_in_units(dialog, id, units, scale), max);
}

std::int32_t read_scaled_signed(ui::dialog_base& dialog, int id, std::span<const unit_row> units,
                                const decimal& scale) {
    return to_signed32(read_in_units(dialog, id, units, scale));
}

std::string tenths_text(std::int64_t tenths, std::string_view suffix) {
    const decimal value = with_editor_errors([&] { return decimal(tenths) * decimal(1, -1); });
    return format_decimal(value) + std::string(suffix);
}

std::int32_t read_tenths(ui::dialog_base& dialog, int id, std::string_view suffix) {
    const std::string text = dialog.read_text(id);
    const char* cursor = text.c_str();
    const decimal number = read_decimal(cursor);
    skip_suffix(cursor, suffix);
    return to_signed32(with_editor_errors([&] { return number / decimal(1, -1); }));
}

} // namespace tuneboard::qx71_editor
