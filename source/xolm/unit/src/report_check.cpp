#include <xolm/unit/report_check.h>

#include <cstddef>

namespace tarnwick {

namespace {

constexpr std::size_t item_count_at = 8;
constexpr std::size_t items_at = 9;
constexpr std::size_t item_header = 4;
constexpr std::uint8_t unit_item_kind = 1;
constexpr std::uint8_t unit_item_index = 0;

} // namespace

bool report_is_valid(std::span<const std::uint8_t> report) noexcept {
    if (report.size() < items_at)
        return false;
    std::size_t at = items_at;
    for (std::size_t i = 0; i < report[item_count_at]; ++i) {
        if (report.size() - at < item_header)
            return false;
        const std::size_t length = report[at + 3] == 0 ? item_header : report[at + 3];
        if (length < item_header || report.size() - at < length)
            return false;
        if (report[at] == unit_item_kind && report[at + 2] == unit_item_index) {
            for (std::size_t word = at + item_header; word + 2 <= at + length; word += 2)
                if (report[word] == 0xFF && report[word + 1] == 0xFF)
                    return false;
        }
        at += length;
    }
    return true;
}

} // namespace tarnwick
