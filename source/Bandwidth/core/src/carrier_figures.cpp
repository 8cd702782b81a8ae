#include <bandwidth/carrier_figures.h>

#include <algorithm>

namespace bandwidth {

carrier_figures figures_of(std::span<const std::int32_t> bandwidths, std::span<const std::int16_t> ebno) {
    carrier_figures figures;
    for (std::int32_t b : bandwidths)
        figures.bandwidth = std::max<std::int64_t>(figures.bandwidth, b);
    std::int16_t lowest = 32767, highest = 0;
    std::int32_t sum = 0, n = 0;
    for (std::int16_t e : ebno) {
        if (e == no_ebno)
            continue;
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
        sum += e;
        ++n;
    }
    if (n > 0) {
        figures.min_ebno = lowest;
        figures.avg_ebno = static_cast<std::int16_t>(sum / n);
        figures.max_ebno = highest;
    }
    return figures;
}

allocation::frequency_range carrier_span(std::int64_t center, std::int64_t bandwidth) {
    const auto half = static_cast<std::uint64_t>(bandwidth / 2);
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(center) - half),
            static_cast<std::int64_t>(static_cast<std::uint64_t>(center) + half)};
}

} // namespace bandwidth
