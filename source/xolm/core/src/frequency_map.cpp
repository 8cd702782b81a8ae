#include <xolm/core/frequency_map.h>

#include <foundation/com/error.h>

#include <win/combaseapi.h>

#include <cstring>

namespace tarnwick {

namespace {

void resize(KWS_FREQ_MAP& map, UINT count) {
    if (count == 0) {
        CoTaskMemFree(map.Items);
        map.Items = nullptr;
        map.Count = 0;
        return;
    }
    const SIZE_T bytes = sizeof(KWS_FREQ_RANGE) * count;
    void* items = map.Items ? CoTaskMemRealloc(map.Items, bytes) : CoTaskMemAlloc(bytes);
    if (!items)
        com::raise(E_OUTOFMEMORY, nullptr);
    map.Items = static_cast<KWS_FREQ_RANGE*>(items);
    map.Count = count;
}

void remove_at(KWS_FREQ_MAP& map, UINT index) {
    std::memmove(map.Items + index, map.Items + index + 1, sizeof(KWS_FREQ_RANGE) * (map.Count - index - 1));
    resize(map, map.Count - 1);
}

void insert_after(KWS_FREQ_MAP& map, UINT index, KWS_FREQ_RANGE range) {
    resize(map, map.Count + 1);
    std::memmove(map.Items + index + 2, map.Items + index + 1,
                 sizeof(KWS_FREQ_RANGE) * (map.Count - index - 2));
    map.Items[index + 1] = range;
}

void clip(KWS_FREQ_MAP& map, LONGLONG lo, LONGLONG hi) {
    for (UINT i = 0; i < map.Count;) {
        KWS_FREQ_RANGE& r = map.Items[i];
        if (r.Top < lo || r.Base > hi) {
            remove_at(map, i);
            continue;
        }
        if (r.Top > hi)
            r.Top = hi;
        if (r.Base < lo)
            r.Base = lo;
        ++i;
    }
}

// Cuts the open interval (start, end) out of the map; with ends dropped, also a range's lone point at
// start or end that lay in the gap.
void cut_gap(KWS_FREQ_MAP& map, LONGLONG start, LONGLONG end, gap_ends ends) {
    const bool drop = ends == gap_ends::dropped;
    for (UINT i = 0; i < map.Count;) {
        KWS_FREQ_RANGE& r = map.Items[i];
        if (drop ? r.Top < start || r.Base > end : r.Top <= start || r.Base >= end) {
            ++i;
        } else if (drop ? r.Base >= start && r.Top <= end : r.Base > start && r.Top < end) {
            remove_at(map, i);
        } else if (drop ? r.Base < start && r.Top > end : r.Base <= start && r.Top >= end) {
            const KWS_FREQ_RANGE upper{end, r.Top};
            r.Top = start;
            insert_after(map, i, upper);
            i += 2;
        } else if (drop ? r.Base < start : r.Base <= start) {
            r.Top = start;
            ++i;
        } else {
            r.Base = end;
            ++i;
        }
    }
}

} // namespace

void restrict_frequency_map(const KWS_FREQ_MAP& ranges, KWS_FREQ_MAP& map, gap_ends ends) {
    if (ranges.Count == 0) {
        resize(map, 0);
        return;
    }
    clip(map, ranges.Items[0].Base, ranges.Items[ranges.Count - 1].Top);
    for (UINT i = 0; i + 1 < ranges.Count; ++i) {
        // Ranges that touch leave no gap between them.
        if (ranges.Items[i].Top < ranges.Items[i + 1].Base)
            cut_gap(map, ranges.Items[i].Top, ranges.Items[i + 1].Base, ends);
    }
}

} // namespace tarnwick
