#include <xolm/core/enumerations.h>

#include <foundation/text/match_prefix_nocase.h>

#include <cstring>

namespace tarnwick {

namespace transponder {

int mode_slot(std::uint8_t mode) noexcept {
    return labels::find_code(mode_traits::options, mode);
}

} // namespace transponder

const labels::option* match_label(const io::text::input& in, labels::table rows,
                                  std::size_t& count) noexcept {
    const labels::option* best = nullptr;
    bool best_whole = false;
    count = 0;
    for (const labels::option& row : rows) {
        if (!row.defined())
            continue;
        const std::size_t length = std::strlen(row.label);
        const std::size_t matched = ::text::match_prefix_nocase(in, row.wide_label, length);
        if (matched == 0)
            continue;
        const bool whole = matched == length;
        if (matched > count || (matched == count && whole && !best_whole)) {
            best = &row;
            count = matched;
            best_whole = whole;
        }
    }
    return best;
}

} // namespace tarnwick
