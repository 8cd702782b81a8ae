#include "slot_placement.h"

#include <bandwidth/slot_allocator.h>
#include <bandwidth/value_texts.h>

#include <foundation/error.h>

namespace bandwidth {

namespace {

allocation::frequency_range range_of(const RANGE& r) {
    return {r.Base, r.Top};
}

// The satellite's lists as the allocator takes them; the old slot is named by its slot pointer.
allocation::allocation_space picture(const std::vector<transponder_space>& transponders) {
    allocation::allocation_space space;
    space.transponders.reserve(transponders.size());
    for (const transponder_space& t : transponders) {
        allocation::transponder_space& transponder = space.transponders.emplace_back();
        transponder.range = range_of(t.range);
        transponder.pools.reserve(t.pools.size());
        for (const pool_space& p : t.pools) {
            allocation::pool_space& pool = transponder.pools.emplace_back();
            pool.range = range_of(p.range);
            pool.slots.reserve(p.slots.size());
            for (const slot_space& s : p.slots)
                pool.slots.push_back(
                    {range_of(s.range), static_cast<allocation::slot_state>(s.allocation), s.slot});
        }
    }
    return space;
}

// The pool and range chosen, or the allocator's refusal as an error with its message.
placement placed(const std::vector<transponder_space>& transponders, const allocation::placement& where) {
    if (where.error != allocation::allocation_error::none)
        throw generic_error(text::allocation_error_text(where.error).data());
    return placement{transponders[where.pool.transponder].pools[where.pool.pool].pool,
                     RANGE{where.range.base, where.range.top}};
}

} // namespace

bool overlaps(const RANGE& r, const RANGE& s) {
    return allocation::overlaps(range_of(r), range_of(s));
}

placement best_fit(const std::vector<transponder_space>& transponders, std::int64_t minimum,
                   std::int64_t maximum, const std::vector<RANGE>& visibility, const void* old_slot,
                   const fit_parameters& parameters) {
    std::vector<allocation::frequency_range> ranges;
    ranges.reserve(visibility.size());
    for (const RANGE& r : visibility)
        ranges.push_back(range_of(r));
    const allocation::best_fit_request request{minimum, maximum, ranges, old_slot};
    return placed(transponders,
                  allocation::best_fit(picture(transponders), request,
                                       {parameters.optimal_fit_threshold, parameters.minimum_fragment_size}));
}

placement specific(const std::vector<transponder_space>& transponders, const RANGE& range, bool reservation,
                   bool force, const void* old_slot) {
    const allocation::allocation_space space = picture(transponders);
    return placed(transponders, reservation
                                    ? allocation::reserve_specific(space, range_of(range))
                                    : allocation::allocate_specific(space, range_of(range), force, old_slot));
}

} // namespace bandwidth
