#include "range_sets.h"

#include "value_formats.h"

#include <algorithm>

namespace bandwidth_console {

void add_range(std::vector<RANGE>& set, RANGE r) {
    for (std::size_t i = 0; i < set.size(); ++i) {
        RANGE& m = set[i];
        if (m.Base <= r.Base && r.Top <= m.Top)
            return;
        if (r.Top < m.Base) {
            set.insert(set.begin() + static_cast<std::ptrdiff_t>(i), r);
            return;
        }
        if (r.Base > m.Top)
            continue;
        m.Base = std::min(m.Base, r.Base);
        if (r.Top <= m.Top)
            return;
        std::size_t last = i;
        for (std::size_t j = i; j < set.size() && set[j].Base <= r.Top; ++j)
            last = j;
        m.Top = std::max(set[last].Top, r.Top);
        set.erase(set.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  set.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        return;
    }
    set.push_back(r);
}

void subtract_range(std::vector<RANGE>& set, RANGE r) {
    std::vector<RANGE> kept;
    kept.reserve(set.size() + 1);
    for (const RANGE& m : set) {
        if (m.Top < r.Base || m.Base > r.Top) {
            kept.push_back(m);
        } else if (r.Base <= m.Base) {
            if (r.Top < m.Top)
                kept.push_back({r.Top, m.Top});
        } else {
            kept.push_back({m.Base, r.Base});
            if (r.Top < m.Top)
                kept.push_back({r.Top, m.Top});
        }
    }
    set = std::move(kept);
}

range_fields fields_of(const RANGE& range, bool base_top) {
    if (base_top)
        return {range.Base, range.Top};
    return {range_centre(range), range_width(range)};
}

RANGE range_from(const range_fields& fields, bool base_top) {
    if (base_top)
        return {fields.first, fields.second};
    return range_of(fields.first, fields.second);
}

std::optional<RANGE> initial_range(std::span<const RANGE> selected) {
    switch (selected.size()) {
    case 0:
        return std::nullopt;
    case 1:
        return selected[0];
    case 2:
        if (selected[0].Top < selected[1].Base)
            return RANGE{selected[0].Top, selected[1].Base};
        return RANGE{selected[1].Top, selected[0].Base};
    default: {
        RANGE all = selected[0];
        for (const RANGE& r : selected) {
            all.Base = std::min(all.Base, r.Base);
            all.Top = std::max(all.Top, r.Top);
        }
        return all;
    }
    }
}

} // namespace bandwidth_console
