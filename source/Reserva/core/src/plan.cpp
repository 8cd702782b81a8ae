/*
 * Places committed-rate slots and then a priority region in the free ranges, and derives from both
 * what each remote is kept out of. make_plan works on one shrinking copy of the free list: slots
 * are cut from it in the order of the remotes, so earlier remotes choose first, then the rest is
 * sorted by width and the region taken from it. Only after that are the restriction lists built,
 * since each needs the slots of all the others. A step that finds no room returns a result with
 * nothing but the error filled in. No state is kept between calls.
 */
#include <reserva/plan.h>

#include <algorithm>
#include <limits>

namespace reserva {

namespace {

// A mode outside 0 to 3 gets no slot, but make_plan still gives it a list that includes the
// region, as for mode 1.
bool has_slot(std::int32_t mode) {
    return mode == 2 || mode == 3;
}

// The limit is applied before the cast, which would wrap: 5000000000 becomes 4294967295 and not
// 705032704.
std::uint32_t capped(std::uint64_t sum) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// Widths are never negative in a plan's lists; a reversed range counts as empty in the sums.
std::uint64_t positive_width(const frequency_range& range) {
    std::int64_t w = width(range);
    return w > 0 ? static_cast<std::uint64_t>(w) : 0;
}

// Compares with the room that is left, because the sum itself would already have wrapped.
void add_capped(std::uint64_t& sum, std::uint64_t value) {
    sum = value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                  : sum + value;
}

} // namespace

std::int64_t width(const frequency_range& range) {
    // Subtracts as unsigned because overflow of a signed difference is undefined.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(range.top) -
                                     static_cast<std::uint64_t>(range.base));
}

void cut_out(range_list& list, const frequency_range& cut) {
    range_list out;
    out.reserve(list.size() + 1);
    for (const frequency_range& r : list) {
        // The order of the tests matters. A covered range has to be caught before the one-sided
        // cases: {10, 20} under the cut {5, 30} would otherwise come out as the reversed {30, 20}.
        if (cut.top < r.base || r.top < cut.base) {
            out.push_back(r);
        } else if (cut.base <= r.base && r.top <= cut.top) {
        } else if (cut.base <= r.base) {
            out.push_back({cut.top, r.top});
        } else if (r.top <= cut.top) {
            out.push_back({r.base, cut.base});
        } else {
            // Cutting {40, 60} out of {0, 100} leaves {0, 40} and {60, 100}.
            out.push_back({r.base, cut.base});
            out.push_back({cut.top, r.top});
        }
    }
    list = std::move(out);
}

range_list clip_to(range_list list, const range_list& visible) {
    if (visible.empty())
        return {};
    // Relies on the visible ranges being in ascending order; they are not sorted here.
    std::int64_t low = visible.front().base;
    std::int64_t high = visible.back().top;
    range_list out;
    out.reserve(list.size());
    for (const frequency_range& r : list) {
        // A range that only touches the span passes and becomes one of zero width.
        if (r.top < low || r.base > high)
            continue;
        out.push_back({std::max(r.base, low), std::min(r.top, high)});
    }
    for (std::size_t i = 0; i + 1 < visible.size(); ++i) {
        // Visible ranges {0, 10} and {20, 30} give the gap {10, 20}. Touching or overlapping
        // neighbours are passed over, as a cut of zero width would still split a range in two.
        frequency_range gap{visible[i].top, visible[i + 1].base};
        if (gap.base < gap.top)
            cut_out(out, gap);
    }
    return out;
}

range_list merged(range_list list) {
    std::sort(list.begin(), list.end(),
              [](const frequency_range& a, const frequency_range& b) { return a.base < b.base; });
    range_list out;
    for (const frequency_range& r : list) {
        // Because of the sort only the last joined range can meet the next one. The larger top is
        // kept for nested ranges: {0, 100} and {10, 20} stay {0, 100}.
        if (!out.empty() && r.base <= out.back().top)
            out.back().top = std::max(out.back().top, r.top);
        else
            out.push_back(r);
    }
    return out;
}

plan_result make_plan(const plan_input& input) {
    plan_result result;
    const std::size_t count = input.remotes.size();
    result.slots.resize(count);
    result.restrictions.resize(count);

    // A copy in Base order, so that the first range that fits a slot is also the lowest one.
    range_list free = input.free;
    std::stable_sort(free.begin(), free.end(),
                     [](const frequency_range& a, const frequency_range& b) { return a.base < b.base; });

    for (std::size_t i = 0; i < count; ++i) {
        const remote& entry = input.remotes[i];
        if (!has_slot(entry.mode))
            continue;
        const auto wide_enough = [&](const frequency_range& r) {
            return width(r) >= static_cast<std::int64_t>(entry.cir_bandwidth);
        };
        std::optional<frequency_range> found;
        if (entry.visibility.size() == 1) {
            // One visible range has no gaps: clip each free range as it comes, without a copy.
            const frequency_range& visible = entry.visibility.front();
            for (const frequency_range& r : free) {
                if (r.top < visible.base || r.base > visible.top)
                    continue;
                const frequency_range clipped{std::max(r.base, visible.base), std::min(r.top, visible.top)};
                if (wide_enough(clipped)) {
                    found = clipped;
                    break;
                }
            }
        } else {
            // A remote with no visible range also comes here; clip_to gives nothing and the plan
            // fails with cir_slot.
            const range_list fit = clip_to(free, entry.visibility);
            auto first = std::find_if(fit.begin(), fit.end(), wide_enough);
            if (first != fit.end())
                found = *first;
        }
        if (!found) {
            // Drops the slots already given to earlier remotes. The lists are empty then, so a
            // caller has to look at `error` before indexing them.
            result = plan_result{};
            result.error = plan_error::cir_slot;
            result.failed_remote = i;
            return result;
        }
        // The slot sits at the low end: 150 wide in {100, 500} gives {100, 250}, and later remotes
        // see that range from 250 on.
        frequency_range slot{found->base, found->base + static_cast<std::int64_t>(entry.cir_bandwidth)};
        result.slots[i] = slot;
        cut_out(free, slot);
    }

    // Narrowest first; equal widths in Base order so that a plan repeats.
    std::stable_sort(free.begin(), free.end(),
                     [](const frequency_range& a, const frequency_range& b) { return width(a) < width(b); });
    // Zero or a negative reserve skips the loop and leaves the region empty.
    std::int64_t need = input.pri_reserved;
    while (need >= 1) {
        // With the list sorted by width this finds the narrowest range that is wide enough, so an
        // exact fit, if there is one, is found and taken whole.
        auto found = std::find_if(free.begin(), free.end(),
                                  [&](const frequency_range& r) { return width(r) >= need; });
        if (found != free.end() && width(*found) == need) {
            result.region.push_back(*found);
            free.erase(found);
            break;
        }
        if (found != free.end()) {
            // Without an exact fit the piece comes from the widest range, not from the one found,
            // which only proves that there is room. `fairness` chooses the end: the low one when
            // nonzero, the high one when zero.
            frequency_range& widest = free.back();
            if (input.fairness != 0) {
                result.region.push_back({widest.base, widest.base + need});
                widest.base += need;
            } else {
                result.region.push_back({widest.top - need, widest.top});
                widest.top -= need;
            }
            break;
        }
        if (free.empty()) {
            plan_result failed;
            failed.error = plan_error::priority_region;
            return failed;
        }
        // No single range is enough, so the widest goes in whole and the search repeats for the
        // rest. With widths 10, 30 and 50 and a need of 70, the 50 is taken, and the remaining 20
        // is cut from the 30.
        need -= width(free.back());
        result.region.push_back(free.back());
        free.pop_back();
    }

    // Each list is the others' slots and perhaps the region, joined in Base order: one sorted walk of all
    // slots and the region per remote instead of a sort each.
    std::vector<std::pair<frequency_range, std::size_t>> all_slots;
    for (std::size_t i = 0; i < count; ++i)
        if (result.slots[i])
            all_slots.emplace_back(*result.slots[i], i);
    std::sort(all_slots.begin(), all_slots.end(),
              [](const auto& a, const auto& b) { return a.first.base < b.first.base; });
    // Sorted as a copy, because result.region keeps the order in which the pieces were taken.
    range_list region = result.region;
    std::sort(region.begin(), region.end(),
              [](const frequency_range& a, const frequency_range& b) { return a.base < b.base; });

    std::uint64_t cir = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const remote& entry = input.remotes[i];
        if (entry.mode == 0)
            continue;
        if (has_slot(entry.mode))
            add_capped(cir, positive_width(*result.slots[i]));
        range_list list;
        // Joins like merged(), which works only because the walk below delivers the ranges in Base
        // order.
        auto join = [&list](const frequency_range& r) {
            if (!list.empty() && r.base <= list.back().top)
                list.back().top = std::max(list.back().top, r.top);
            else
                list.push_back(r);
        };
        // For mode 3 the region counts as empty, so only the other remotes' slots are listed.
        const std::size_t region_size = entry.mode != 3 ? region.size() : 0;
        std::size_t s = 0, g = 0;
        for (;;) {
            // Passes over the remote's own slot, which must stay usable for it.
            while (s < all_slots.size() && all_slots[s].second == i)
                ++s;
            const bool slot_left = s < all_slots.size();
            const bool region_left = g < region_size;
            if (!slot_left && !region_left)
                break;
            if (slot_left && (!region_left || all_slots[s].first.base <= region[g].base))
                join(all_slots[s++].first);
            else
                join(region[g++]);
        }
        result.restrictions[i] = std::move(list);
    }
    std::uint64_t low = 0;
    for (const frequency_range& r : free)
        add_capped(low, positive_width(r));
    result.cir_reserved = capped(cir);
    result.low_available = capped(low);
    // Moved only after its widths have been summed above.
    result.free_left = std::move(free);
    return result;
}

const char16_t* plan_error_text(plan_error error) {
    switch (error) {
    case plan_error::cir_slot:
        return u"insufficient bandwidth to assign CIR slot";
    case plan_error::priority_region:
        return u"insufficient bandwidth to assign priority region";
    case plan_error::none:
        break;
    }
    // Also reached by a value outside the enumeration, so the result is never null.
    return u"";
}

} // namespace reserva
