// A modem's frequency map restricted to a list of frequency ranges.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

namespace tarnwick {

// Keeps of map only what lies within ranges (ascending, not overlapping): clipped to the span of ranges,
// the gaps between consecutive ranges cut out, a range that spans a gap split in two. The ends of ranges
// and gaps belong to the pieces kept. Empty ranges empty the map and free its array. E_OUTOFMEMORY as a
// COM error when the array cannot grow or shrink; the map then holds what was done so far.
void restrict_frequency_map(const KWS_FREQ_MAP& ranges, KWS_FREQ_MAP& map);

} // namespace tarnwick
