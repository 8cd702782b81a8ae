// What a carrier shows of its members: the widest bandwidth and the Eb/No its demodulators measure, and the
// span the satellite's carrier look-up matches.
#pragma once

#include <bandwidth/slot_allocator.h>

#include <cstdint>
#include <span>

namespace bandwidth {

// Eb/No in hundredths of a dB; a demodulator reporting -1 has no measurement and is left out.
constexpr std::int16_t no_ebno = -1;

struct carrier_figures {
    std::int64_t bandwidth = 0;
    std::int16_t min_ebno = 0;
    std::int16_t avg_ebno = 0;
    std::int16_t max_ebno = 0;
    friend bool operator==(const carrier_figures&, const carrier_figures&) = default;
};

// From the members' state bandwidths (modulators and demodulators alike) and the demodulators' EbN0, one per
// demodulator. The maximum starts at 0 and the average truncates toward zero; without a measurement all
// three Eb/No figures are 0.
carrier_figures figures_of(std::span<const std::int32_t> bandwidths, std::span<const std::int16_t> ebno);

// [Center - Bandwidth/2, Center + Bandwidth/2], both ends included, the halving truncated toward zero.
allocation::frequency_range carrier_span(std::int64_t center, std::int64_t bandwidth);

} // namespace bandwidth
