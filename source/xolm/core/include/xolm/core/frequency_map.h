// A modem's frequency map restricted to a list of frequency ranges.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

namespace tarnwick {

// What becomes of a range that lies in a gap and touches one of its ends: kept as that one point, or
// dropped with the rest of the gap (the demodulator search).
enum class gap_ends { kept, dropped };

// Keeps of map only what lies within ranges (ascending, not overlapping): clipped to the span of ranges,
// the gaps between consecutive ranges cut out, a range that spans a gap split in two. The ends of ranges
// and gaps belong to the pieces kept; a piece that would be only a gap's end point is kept or dropped as
// ends says. Empty ranges empty the map and free its array. E_OUTOFMEMORY as a COM error when the array
// cannot grow or shrink; the map then holds what was done so far.
void restrict_frequency_map(const KWS_FREQ_MAP& ranges, KWS_FREQ_MAP& map, gap_ends ends = gap_ends::kept);

} // namespace tarnwick
