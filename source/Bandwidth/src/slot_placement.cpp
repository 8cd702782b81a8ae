#include "slot_placement.h"

#include <foundation/error.h>

#include <algorithm>

namespace bandwidth {

namespace {

struct fragment {
    RANGE range;
    const void* pool;
};

std::int64_t width(const RANGE& r) {
    return r.Top - r.Base;
}

// Takes r out of each fragment, keeping r's endpoints (zero-width pieces stay).
void subtract(std::vector<fragment>& fragments, const RANGE& r) {
    std::vector<fragment> out;
    out.reserve(fragments.size() + 1);
    for (const fragment& f : fragments) {
        const RANGE& p = f.range;
        if (r.Base > p.Top || p.Base > r.Top)
            out.push_back(f);
        else if (r.Base <= p.Base && p.Top <= r.Top)
            continue;
        else if (r.Base < p.Base)
            out.push_back({{r.Top, p.Top}, f.pool});
        else if (r.Top <= p.Top) {
            out.push_back({{p.Base, r.Base}, f.pool});
            out.push_back({{r.Top, p.Top}, f.pool});
        } else
            out.push_back({{p.Base, r.Base}, f.pool});
    }
    fragments.swap(out);
}

void clip(std::vector<fragment>& fragments, std::int64_t lo, std::int64_t hi) {
    std::vector<fragment> out;
    for (fragment f : fragments) {
        if (f.range.Top < lo || f.range.Base > hi)
            continue;
        f.range.Top = std::min(f.range.Top, hi);
        f.range.Base = std::max(f.range.Base, lo);
        out.push_back(f);
    }
    fragments.swap(out);
}

void intersect(std::vector<fragment>& fragments, const std::vector<RANGE>& visibility) {
    if (visibility.empty()) {
        fragments.clear();
        return;
    }
    clip(fragments, visibility.front().Base, visibility.back().Top);
    for (std::size_t i = 1; i < visibility.size(); ++i)
        subtract(fragments, RANGE{visibility[i - 1].Top, visibility[i].Base});
}

bool contains(const RANGE& outer, const RANGE& inner) {
    return outer.Base <= inner.Base && inner.Top <= outer.Top;
}

} // namespace

bool overlaps(const RANGE& r, const RANGE& s) {
    return (s.Base <= r.Base && r.Base < s.Top) || (s.Base < r.Top && r.Top <= s.Top) ||
           (r.Base <= s.Base && s.Base < r.Top) || (r.Base < s.Top && s.Top <= r.Top);
}

placement best_fit(const std::vector<transponder_space>& transponders, std::int64_t minimum,
                   std::int64_t maximum, const std::vector<RANGE>& visibility, const void* old_slot,
                   const fit_parameters& parameters) {
    std::vector<fragment> candidates;
    for (const transponder_space& t : transponders) {
        for (const pool_space& p : t.pools) {
            std::vector<fragment> work{{p.range, p.pool}};
            for (const slot_space& s : p.slots)
                if (s.slot != old_slot)
                    subtract(work, s.range);
            candidates.insert(candidates.end(), work.begin(), work.end());
        }
    }
    intersect(candidates, visibility);
    std::erase_if(candidates, [&](const fragment& f) { return width(f.range) < minimum; });
    if (candidates.empty())
        throw generic_error(u"Insufficient bandwidth available!");
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const fragment& a, const fragment& b) { return width(a.range) < width(b.range); });
    const fragment& widest = candidates.back();
    if (width(widest.range) < maximum)
        return placement{widest.pool, widest.range};
    std::erase_if(candidates, [&](const fragment& f) { return width(f.range) < maximum; });
    const fragment* chosen = &candidates.front();
    if (width(chosen->range) - maximum > parameters.optimal_fit_threshold) {
        for (const fragment& f : candidates) {
            if (width(f.range) >= maximum + parameters.minimum_fragment_size) {
                chosen = &f;
                break;
            }
        }
    }
    return placement{chosen->pool, RANGE{chosen->range.Base, chosen->range.Base + maximum}};
}

placement specific(const std::vector<transponder_space>& transponders, const RANGE& range, bool reservation,
                   bool force, const void* old_slot) {
    auto transponder = std::find_if(transponders.begin(), transponders.end(),
                                    [&](const transponder_space& t) { return contains(t.range, range); });
    if (transponder == transponders.end())
        throw generic_error(u"The specified slot is not within one of the defined transponders");
    auto pool = std::find_if(transponder->pools.begin(), transponder->pools.end(),
                             [&](const pool_space& p) { return contains(p.range, range); });
    if (pool == transponder->pools.end())
        throw generic_error(u"The specified slot is not within one of the defined pools");
    for (const slot_space& s : pool->slots) {
        if (!overlaps(s.range, range))
            continue;
        if (reservation && s.allocation == 1)
            throw generic_error(u"The specified slot conflicts with a reserved slot.");
        if (!reservation && !force && s.slot != old_slot)
            throw generic_error(u"The specified slot conflicts with an allocated or reserved slot.");
    }
    return placement{pool->pool, range};
}

} // namespace bandwidth
