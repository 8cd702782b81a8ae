#include "page_text.h"

#include <tuneboard/error.h>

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

} // namespace tuneboard::qx71_editor
