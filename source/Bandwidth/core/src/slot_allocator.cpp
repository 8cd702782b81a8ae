/*
 * Works out which frequency ranges in each transponder's pools are free, by subtracting slot
 * ranges from pool ranges, then cuts the result to the visible ranges and picks a place for a new
 * slot. One best_fit builds the full fragment list from an allocation_space; the other streams the
 * pieces cached in pool_free_ranges through visible_pieces into best_fit_choice. Both apply the
 * same cutting and tie-breaking rules, so a change to one belongs in the other too. Fragment order
 * (transponder, pool, then position within the pool) decides ties and has to be preserved
 * throughout. The specific-range functions at the end skip the free-space computation and compare
 * the requested range with pools and slots directly.
 */
#include <bandwidth/slot_allocator.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory_resource>
#include <utility>

namespace bandwidth::allocation {

namespace {

// Adds in unsigned arithmetic, where overflow wraps, because signed overflow would be undefined
// behaviour.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A zero-width range (base equal to top) counts as valid; only an inverted one does not.
bool valid(const frequency_range& r) {
    return r.base <= r.top;
}

// Subtracts r from one fragment, appending what remains of it to out.
template <class Emit>
void subtract_one(const frequency_range& p, const frequency_range& r, Emit&& emit) {
    // The comparisons are strict, so a range that merely touches the piece goes on to the cases
    // below. That matters at zero width: piece {100,100} touched by r {60,100} is covered and
    // vanishes, while a wider piece that is touched keeps its full extent.
    if (r.base > p.top || p.base > r.top)
        emit(p);
    else if (r.base <= p.base && p.top <= r.top)
        return;
    else if (r.base < p.base)
        emit(frequency_range{r.top, p.top});
    else if (r.top <= p.top) {
        // Both sides are emitted even when one is empty: {0,100} minus {40,60} gives {0,40} and
        // {60,100}, but minus {0,30} it gives {0,0} and {30,100}. These zero-width pieces are the
        // source of the equal pieces that are counted elsewhere. The lower side goes first, which
        // keeps the output ascending.
        emit(frequency_range{p.base, r.base});
        emit(frequency_range{r.top, p.top});
    } else {
        emit(frequency_range{p.base, r.base});
    }
}

// Builds the result in a second vector, since one piece can become none, one or two. The order of
// the pieces is kept, and nothing here requires them to be sorted or valid.
void subtract_ranges(std::vector<frequency_range>& pieces, const frequency_range& r) {
    std::vector<frequency_range> out;
    out.reserve(pieces.size() + 1);
    for (const frequency_range& p : pieces)
        subtract_one(p, r, [&](const frequency_range& q) { out.push_back(q); });
    pieces.swap(out);
}

// The free pieces of one pool, ascending, in the order the slots' subtraction one after the other leaves
// them. With a valid pool range and valid slots the pieces stay sorted and apart (touching at most), so a
// slot reaches only a contiguous run of them: found by search, the run is replaced by what remains of it.
// Equal pieces (zero-width ones at one point) are kept as a count.
void pool_free_space(const pool_space& pool, const void* old_slot, pool_position where,
                     std::vector<free_fragment>& out) {
    // An inverted range breaks the sorted-and-apart property that the search below depends on, so
    // such pools take the plain piece-by-piece route. The test looks at every slot, including the
    // one that old_slot will skip.
    bool literal = !valid(pool.range) || std::any_of(pool.slots.begin(), pool.slots.end(),
                                                     [](const slot_space& s) { return !valid(s.range); });
    if (literal) {
        std::vector<frequency_range> pieces{pool.range};
        for (const slot_space& s : pool.slots)
            if (!old_slot || s.key != old_slot)
                subtract_ranges(pieces, s.range);
        for (const frequency_range& p : pieces)
            out.push_back({p, where});
        return;
    }
    using key = std::pair<std::int64_t, std::int64_t>;
    // The pieces' nodes come from one arena per pool, given back all at once.
    std::pmr::unsynchronized_pool_resource arena;
    // Declared after the arena so that it is destroyed first; its nodes live in the arena's
    // memory. The key orders pieces by base, then top.
    std::pmr::map<key, std::size_t> pieces(&arena);
    pieces.emplace(key{pool.range.base, pool.range.top}, 1);
    std::vector<std::pair<key, std::size_t>> remains;
    for (const slot_space& s : pool.slots) {
        // The slot being replaced counts as free. Keys are compared by pointer identity, and a
        // null old_slot skips nothing, even slots whose own key is null.
        if (old_slot && s.key == old_slot)
            continue;
        const frequency_range& r = s.range;
        // Finds the first piece starting at or after r.base. Only one step back is needed: the
        // piece before that one ends no later than its neighbour starts, which is already below
        // r.base.
        auto first = pieces.lower_bound({r.base, INT64_MIN});
        if (first != pieces.begin() && std::prev(first)->first.second >= r.base)
            --first;
        remains.clear();
        auto last = first;
        for (; last != pieces.end() && last->first.first <= r.top; ++last)
            subtract_one(frequency_range{last->first.first, last->first.second}, r,
                         [&](const frequency_range& q) {
                             // What remains comes in order; equal pieces (zero-width, at one point) merge.
                             if (!remains.empty() && remains.back().first == key{q.base, q.top})
                                 remains.back().second += last->second;
                             else
                                 remains.push_back({{q.base, q.top}, last->second});
                         });
        if (first == last)
            continue;
        // Nothing outside the run equals a piece that remains of it, so each goes back at its place.
        auto next = pieces.erase(first, last);
        for (const auto& [piece, count] : remains)
            pieces.emplace_hint(next, piece, count);
    }
    // Expands the counts, so callers see each equal piece as a fragment of its own.
    for (const auto& [piece, count] : pieces)
        for (std::size_t k = 0; k < count; ++k)
            out.push_back({{piece.first, piece.second}, where});
}

// Drops fragments wholly outside lo to hi and trims the others. A fragment that only touches a
// limit survives at zero width: with lo 100, {50,100} becomes {100,100}.
void clip(std::vector<free_fragment>& fragments, std::int64_t lo, std::int64_t hi) {
    std::erase_if(fragments, [&](const free_fragment& f) { return f.range.top < lo || f.range.base > hi; });
    for (free_fragment& f : fragments) {
        if (f.range.top > hi)
            f.range.top = hi;
        if (f.range.base < lo)
            f.range.base = lo;
    }
}

// The gaps between consecutive visibility ranges, in order.
std::vector<frequency_range> gaps_of(std::span<const frequency_range> visibility) {
    // Ranges {0,100} and {150,300} give the gap {100,150}. Overlapping ranges give an inverted
    // gap: {0,100} and {80,300} give {100,80}, and subtracting that from {0,300} yields {0,100}
    // and {80,300}, one piece for each visible range. Zero or one range gives no gaps.
    std::vector<frequency_range> gaps;
    for (std::size_t i = 1; i < visibility.size(); ++i)
        gaps.push_back({visibility[i - 1].top, visibility[i].base});
    return gaps;
}

// With valid visibility ranges ascending by Base, the gaps' Tops ascend, and a gap after the first whose Top
// lies above a fragment starts above it too: only the gaps from the first reaching the fragment's Base to
// the first passing its Top can change a valid fragment.
bool ordered(std::span<const frequency_range> visibility) {
    for (std::size_t i = 0; i < visibility.size(); ++i)
        if (!valid(visibility[i]) || (i && visibility[i].base < visibility[i - 1].base))
            return false;
    return true;
}

// The sum is formed in 128 bits because maximum plus extra may exceed the 64-bit range.
bool wider_or_equal(std::int64_t w, std::int64_t maximum, std::int64_t extra) {
    return static_cast<__int128>(w) >= static_cast<__int128>(maximum) + extra;
}

} // namespace

// Subtracts in unsigned arithmetic, so extreme bounds do not cause signed overflow. A span beyond
// INT64_MAX comes out negative, as an inverted range normally does.
std::int64_t width(const frequency_range& range) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(range.top) -
                                     static_cast<std::uint64_t>(range.base));
}

// Ranges that only share an edge do not overlap: {0,10} and {10,20} give false. A zero-width range
// does overlap a wider one that it lies in or on the edge of, so {10,10} overlaps {5,10}, yet two
// zero-width ranges at the same point do not overlap.
bool overlaps(const frequency_range& r, const frequency_range& s) {
    return (s.base <= r.base && r.base < s.top) || (s.base < r.top && r.top <= s.top) ||
           (r.base <= s.base && s.base < r.top) || (r.base < s.top && s.top <= r.top);
}

// Centres the slot on the frequency. The top is derived from the base rather than from the centre,
// so an odd bandwidth keeps its full width: frequency 100 with bandwidth 5 gives {98,103}. Halving
// before negating keeps the negation within range for every input.
frequency_range range_of_slot(std::int64_t frequency, std::int64_t bandwidth) {
    std::int64_t base = wrapping_add(frequency, -(bandwidth / 2));
    return {base, wrapping_add(base, bandwidth)};
}

// Ranges are half-open here: a frequency equal to a top belongs to the next range, if one starts
// there. When ranges overlap, the first in the list wins.
std::optional<std::size_t> range_at(std::span<const frequency_range> ranges, std::int64_t frequency) {
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].base <= frequency && frequency < ranges[i].top)
            return i;
    return std::nullopt;
}

// The same subtraction as subtract_ranges, with each remainder inheriting the pool position of the
// fragment it came from.
void subtract(std::vector<free_fragment>& fragments, const frequency_range& r) {
    std::vector<free_fragment> out;
    out.reserve(fragments.size() + 1);
    for (const free_fragment& f : fragments)
        subtract_one(f.range, r, [&](const frequency_range& q) { out.push_back({q, f.pool}); });
    fragments.swap(out);
}

void intersect(std::vector<free_fragment>& fragments, std::span<const frequency_range> visibility) {
    // No visibility means that nothing is usable, not that there is no restriction.
    if (visibility.empty()) {
        fragments.clear();
        return;
    }
    // Trimming to the outer ends first leaves only the gaps between visible ranges to remove. It
    // takes the first base and the last top as those ends, so the list is expected in ascending
    // order.
    clip(fragments, visibility.front().base, visibility.back().top);
    const std::vector<frequency_range> gaps = gaps_of(visibility);
    if (gaps.empty())
        return;
    const bool fast = ordered(visibility);
    std::vector<free_fragment> out;
    out.reserve(fragments.size());
    std::vector<frequency_range> pieces;
    for (const free_fragment& f : fragments) {
        std::size_t from = 0, to = gaps.size();
        // The gap searches need ordered visibility and a valid fragment; otherwise every gap is
        // applied in turn.
        if (fast && valid(f.range)) {
            // The strict comparison keeps a gap that ends exactly at the fragment's base, since
            // such a gap can still remove a zero-width fragment.
            from = static_cast<std::size_t>(
                std::partition_point(gaps.begin(), gaps.end(),
                                     [&](const frequency_range& g) { return g.top < f.range.base; }) -
                gaps.begin());
            to = static_cast<std::size_t>(
                std::partition_point(gaps.begin() + static_cast<std::ptrdiff_t>(from), gaps.end(),
                                     [&](const frequency_range& g) { return g.top <= f.range.top; }) -
                gaps.begin());
            // Includes the first gap whose top lies past the fragment, because it may begin
            // inside: fragment {0,120} and gap {100,150} leave {0,100}.
            if (to < gaps.size())
                ++to;
        }
        pieces.assign(1, f.range);
        for (std::size_t i = from; i < to && !pieces.empty(); ++i)
            subtract_ranges(pieces, gaps[i]);
        for (const frequency_range& p : pieces)
            out.push_back({p, f.pool});
    }
    fragments.swap(out);
}

std::vector<frequency_range> intersect(std::span<const frequency_range> ranges,
                                       std::span<const frequency_range> visibility) {
    // Wraps the plain ranges as fragments with a default pool position, which is dropped again on
    // the way out, so both overloads share one algorithm.
    std::vector<free_fragment> fragments;
    fragments.reserve(ranges.size());
    for (const frequency_range& r : ranges)
        fragments.push_back({r, {}});
    intersect(fragments, visibility);
    std::vector<frequency_range> out;
    out.reserve(fragments.size());
    for (const free_fragment& f : fragments)
        out.push_back(f.range);
    return out;
}

// Visits transponders and pools by index, and those indexes become the position stored in each
// fragment. best_fit relies on this order to settle equal widths.
std::vector<free_fragment> free_space(const allocation_space& space, const void* old_slot) {
    std::vector<free_fragment> out;
    for (std::size_t t = 0; t < space.transponders.size(); ++t) {
        const transponder_space& transponder = space.transponders[t];
        for (std::size_t p = 0; p < transponder.pools.size(); ++p)
            pool_free_space(transponder.pools[p], old_slot, {t, p}, out);
    }
    return out;
}

placement best_fit(const allocation_space& space, const best_fit_request& request,
                   const allocation_parameters& parameters) {
    std::vector<free_fragment> fragments = free_space(space, request.old_slot);
    intersect(fragments, request.visibility);
    // Runs after the visibility cut, because a fragment can be wide enough in its pool and too
    // narrow once trimmed.
    std::erase_if(fragments, [&](const free_fragment& f) { return width(f.range) < request.minimum; });
    if (fragments.empty())
        return {allocation_error::insufficient_bandwidth, {}, {}};

    // In the order of a stable sort by width: the widest is the last found of its width, the narrowest of
    // a width the first found.
    const free_fragment* widest = &fragments.front();
    for (const free_fragment& f : fragments)
        if (width(f.range) >= width(widest->range))
            widest = &f;
    // Nothing holds the maximum, so the whole widest fragment is granted, which is at least the
    // minimum. With fragments of 50 and 80, minimum 40 and maximum 100, the result is the 80.
    if (width(widest->range) < request.maximum)
        return {allocation_error::none, widest->pool, widest->range};

    auto narrowest_at_least = [&](auto&& wide_enough) {
        const free_fragment* best = nullptr;
        for (const free_fragment& f : fragments)
            if (wide_enough(width(f.range)) && (!best || width(f.range) < width(best->range)))
                best = &f;
        return best;
    };
    // Never null here, as the widest fragment has already been found to hold the maximum.
    const free_fragment* first =
        narrowest_at_least([&](std::int64_t w) { return wider_or_equal(w, request.maximum, 0); });
    const free_fragment* chosen = first;
    const __int128 leftover = static_cast<__int128>(width(first->range)) - request.maximum;
    // Avoids leaving a remainder that is neither negligible nor usable. With maximum 100,
    // threshold 5 and minimum fragment 20, widths 110 and 130 give the 130: the 110 would leave
    // 10, above 5 but below 20. A 103 would be kept, since it leaves 3. Without a fragment of at
    // least 120, the 110 is used after all.
    if (leftover > parameters.optimal_fit_threshold &&
        !wider_or_equal(width(first->range), request.maximum, parameters.minimum_fragment_size)) {
        const free_fragment* roomy = narrowest_at_least([&](std::int64_t w) {
            return wider_or_equal(w, request.maximum, parameters.minimum_fragment_size);
        });
        if (roomy)
            chosen = roomy;
    }
    // The slot sits at the bottom of the chosen fragment, so what is left over stays in one piece
    // above it.
    return {allocation_error::none,
            chosen->pool,
            {chosen->range.base, wrapping_add(chosen->range.base, request.maximum)}};
}

// pool_free_ranges

pool_free_ranges::pool_free_ranges(const pool_space& pool, const void* old_slot) {
    // The old slot is filtered out before it is stored, so the indexes that erase takes count only
    // the remaining slots.
    std::vector<frequency_range> slots;
    slots.reserve(pool.slots.size());
    for (const slot_space& s : pool.slots)
        if (!old_slot || s.key != old_slot)
            slots.push_back(s.range);
    assign(pool.range, slots);
}

void pool_free_ranges::assign(const frequency_range& pool, std::span<const frequency_range> slots) {
    m_pool = pool;
    m_slots.assign(slots.begin(), slots.end());
    m_undo = false;
    rebuild();
}

// Recomputes the pieces from m_pool and m_slots. It is const because the const readers call it on
// demand, yet it rewrites the cached members, so even const calls on one object must not run
// concurrently. The undo record is already off whenever this runs, as it would not match the new
// pieces.
void pool_free_ranges::rebuild() const {
    m_stale = false;
    m_literal = !valid(m_pool) || std::any_of(m_slots.begin(), m_slots.end(),
                                              [](const frequency_range& r) { return !valid(r); });
    m_pieces.clear();
    if (m_literal) {
        std::vector<frequency_range> pieces{m_pool};
        for (const frequency_range& r : m_slots)
            subtract_ranges(pieces, r);
        // Plain mode stores each piece with count 1 and does not merge equals; the pieces may also
        // be out of order.
        for (const frequency_range& p : pieces)
            m_pieces.push_back({p, 1});
        return;
    }
    // The pool's free_space, as the rebuild of every best fit makes it.
    pool_space pool{m_pool, {}};
    // Null keys together with a null old_slot make pool_free_space subtract every slot.
    pool.slots.reserve(m_slots.size());
    for (const frequency_range& r : m_slots)
        pool.slots.push_back({r, slot_state::committed, nullptr});
    std::vector<free_fragment> fragments;
    pool_free_space(pool, nullptr, {}, fragments);
    // Folds the repeated equal fragments back into counts; they arrive next to each other.
    for (const free_fragment& f : fragments) {
        if (!m_pieces.empty() && m_pieces.back().range == f.range)
            ++m_pieces.back().count;
        else
            m_pieces.push_back({f.range, 1});
    }
}

void pool_free_ranges::append(const frequency_range& slot) {
    // The slot is recorded before any shortcut, because a rebuild, now or later, works from
    // m_slots alone.
    m_slots.push_back(slot);
    m_undo = false;
    if (m_stale)
        return;
    // The first invalid slot switches the object to plain mode through a rebuild, which sees the
    // slot just stored. Once in that mode, subtracting the new slot directly gives what a rebuild
    // would.
    if (m_literal || !valid(slot)) {
        if (!m_literal) {
            rebuild();
            return;
        }
        std::vector<piece> out;
        out.reserve(m_pieces.size() + 1);
        for (const piece& p : m_pieces)
            subtract_one(p.range, slot, [&](const frequency_range& q) { out.push_back({q, 1}); });
        m_pieces.swap(out);
        return;
    }
    subtract_sorted(slot);
}

// The step of pool_free_space on the kept pieces: the run of pieces the slot reaches is replaced by what
// remains of them, equal remains merged; the replaced ones are kept for an erase of this slot.
void pool_free_ranges::subtract_sorted(const frequency_range& r) {
    auto before = [](const piece& p, const frequency_range& k) {
        return p.range.base < k.base || (p.range.base == k.base && p.range.top < k.top);
    };
    auto first =
        std::lower_bound(m_pieces.begin(), m_pieces.end(), frequency_range{r.base, INT64_MIN}, before);
    if (first != m_pieces.begin() && std::prev(first)->range.top >= r.base)
        --first;
    m_remains.clear();
    auto last = first;
    for (; last != m_pieces.end() && last->range.base <= r.top; ++last)
        subtract_one(last->range, r, [&](const frequency_range& q) {
            if (!m_remains.empty() && m_remains.back().range == q)
                m_remains.back().count += last->count;
            else
                m_remains.push_back({q, last->count});
        });
    // Records where the run began, how many pieces will stand there and what stood there before.
    // Slot {40,60} on {0,100} records position 0, count 2 and the old piece {0,100}. When the slot
    // reaches nothing, the record is empty and undoing it changes nothing. An index is kept
    // because iterators may not survive the insertion below.
    m_undo = true;
    m_undo_at = static_cast<std::size_t>(first - m_pieces.begin());
    m_undo_count = m_remains.size();
    m_undo_pieces.assign(first, last);
    if (first == last)
        return;
    // In the order the map of pool_free_space keeps them.
    std::sort(m_remains.begin(), m_remains.end(),
              [&](const piece& a, const piece& b) { return before(a, b.range); });
    const auto run = static_cast<std::size_t>(last - first);
    // Overwrites as many old pieces as possible in place, then erases the surplus or inserts the
    // rest, so the pieces after the run move at most once.
    const std::size_t common = std::min(run, m_remains.size());
    std::copy_n(m_remains.begin(), common, first);
    if (run > common)
        m_pieces.erase(first + static_cast<std::ptrdiff_t>(common), last);
    else
        m_pieces.insert(last, m_remains.begin() + static_cast<std::ptrdiff_t>(common), m_remains.end());
}

// An index past the end is ignored. Erasing the slot that was appended last can restore the pieces
// at once; any other erase only marks them stale, and the next read rebuilds them.
void pool_free_ranges::erase(std::size_t index) {
    if (index >= m_slots.size())
        return;
    const bool last = index + 1 == m_slots.size();
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(index));
    if (last && m_undo && !m_stale) {
        const auto at = m_pieces.begin() + static_cast<std::ptrdiff_t>(m_undo_at);
        m_pieces.erase(at, at + static_cast<std::ptrdiff_t>(m_undo_count));
        // The position is computed afresh, because the erase above invalidates the iterator.
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(m_undo_at), m_undo_pieces.begin(),
                        m_undo_pieces.end());
        // The record is one step deep, so a second erase in a row takes the rebuild route.
        m_undo = false;
        return;
    }
    m_undo = false;
    m_stale = true;
}

// The returned view points into m_pieces, so it holds only until the next change to this object.
std::span<const pool_free_ranges::piece> pool_free_ranges::pieces() const {
    if (m_stale)
        rebuild();
    return m_pieces;
}

// Gives the pool range only when the pool and all slots are valid, since then every piece is known
// to lie within it. best_fit uses that to test a whole pool against the visibility in one go.
std::optional<frequency_range> pool_free_ranges::span() const {
    if (m_stale)
        rebuild();
    if (m_literal)
        return std::nullopt;
    return m_pool;
}

void pool_free_ranges::append_to(std::vector<free_fragment>& out, pool_position where) const {
    for (const piece& p : pieces())
        for (std::size_t k = 0; k < p.count; ++k)
            out.push_back({p.range, where});
}

namespace {

// The pieces the visibility keeps of one fragment, in the order intersect leaves them, without a list of
// all fragments.
class visible_pieces {
public:
    explicit visible_pieces(std::span<const frequency_range> visibility)
        : m_visibility(visibility), m_gaps(gaps_of(visibility)), m_fast(ordered(visibility)) {}

    // Whether every fragment inside the valid range r is kept whole: r lies within the visibility's ends
    // and apart from every gap.
    bool keeps_whole(const frequency_range& r) const {
        if (m_visibility.empty() || r.base < m_visibility.front().base || r.top > m_visibility.back().top)
            return false;
        // A gap that only touches r counts as reaching it, because it could remove a zero-width
        // piece on that edge: the gap {100,150} deletes {100,100} from a pool {0,100}. An inverted
        // gap passes only if it lies clear of r by the same test.
        return std::all_of(m_gaps.begin(), m_gaps.end(),
                           [&](const frequency_range& g) { return g.base > r.top || r.base > g.top; });
    }

    template <class Emit>
    void operator()(frequency_range f, Emit&& emit) {
        if (m_visibility.empty())
            return;
        const std::int64_t lo = m_visibility.front().base, hi = m_visibility.back().top;
        if (f.top < lo || f.base > hi)
            return;
        if (f.top > hi)
            f.top = hi;
        if (f.base < lo)
            f.base = lo;
        // Picks the same gap range as intersect does, including the one gap whose top lies past
        // the fragment.
        std::size_t from = 0, to = m_gaps.size();
        if (m_fast && valid(f)) {
            from = static_cast<std::size_t>(
                std::partition_point(m_gaps.begin(), m_gaps.end(),
                                     [&](const frequency_range& g) { return g.top < f.base; }) -
                m_gaps.begin());
            to = static_cast<std::size_t>(
                std::partition_point(m_gaps.begin() + static_cast<std::ptrdiff_t>(from), m_gaps.end(),
                                     [&](const frequency_range& g) { return g.top <= f.top; }) -
                m_gaps.begin());
            if (to < m_gaps.size())
                ++to;
        }
        // Gaps apart from the fragment leave it whole.
        std::size_t i = from;
        while (i < to && (m_gaps[i].base > f.top || f.base > m_gaps[i].top))
            ++i;
        // Fragments that no gap reaches are passed on without touching the buffers.
        if (i == to) {
            emit(f);
            return;
        }
        m_pieces.assign(1, f);
        for (; i < to && !m_pieces.empty(); ++i) {
            m_next.clear();
            for (const frequency_range& p : m_pieces)
                subtract_one(p, m_gaps[i], [&](const frequency_range& q) { m_next.push_back(q); });
            m_pieces.swap(m_next);
        }
        for (const frequency_range& p : m_pieces)
            emit(p);
    }

private:
    std::span<const frequency_range> m_visibility;
    std::vector<frequency_range> m_gaps;
    bool m_fast;
    std::vector<frequency_range> m_pieces, m_next;
};

// best_fit's choice made in one pass over the fragments in order: the widest (the last of its width), the
// narrowest at least the maximum and the narrowest at least the maximum and the minimum fragment size
// (each the first of its width).
class best_fit_choice {
public:
    best_fit_choice(const best_fit_request& request, const allocation_parameters& parameters)
        : m_request(request), m_parameters(parameters), m_fits(static_cast<__int128>(request.maximum)),
          m_roomy_fits(static_cast<__int128>(request.maximum) + parameters.minimum_fragment_size) {}

    void offer(const frequency_range& range, pool_position pool) {
        const std::int64_t w = width(range);
        if (w < m_request.minimum)
            return;
        // Here >= lets a later fragment of equal width take over, while the < in the two tests
        // below keeps the earlier one.
        if (!m_widest || w >= m_widest_width) {
            m_widest = free_fragment{range, pool};
            m_widest_width = w;
        }
        if (w >= m_fits && (!m_first || w < m_first_width)) {
            m_first = free_fragment{range, pool};
            m_first_width = w;
        }
        if (w >= m_roomy_fits && (!m_roomy || w < m_roomy_width)) {
            m_roomy = free_fragment{range, pool};
            m_roomy_width = w;
        }
    }

    placement result() const {
        if (!m_widest)
            return {allocation_error::insufficient_bandwidth, {}, {}};
        if (m_widest_width < m_request.maximum)
            return {allocation_error::none, m_widest->pool, m_widest->range};
        // m_first is set at this point: the widest fragment reached the maximum, so at least one
        // offer passed the m_fits test.
        const free_fragment* chosen = &*m_first;
        const __int128 leftover = static_cast<__int128>(m_first_width) - m_request.maximum;
        // m_roomy may be empty, in which case the tighter fragment stands even though it leaves an
        // awkward remainder.
        if (leftover > m_parameters.optimal_fit_threshold && m_first_width < m_roomy_fits && m_roomy)
            chosen = &*m_roomy;
        return {allocation_error::none,
                chosen->pool,
                {chosen->range.base, wrapping_add(chosen->range.base, m_request.maximum)}};
    }

private:
    const best_fit_request& m_request;
    const allocation_parameters& m_parameters;
    const __int128 m_fits, m_roomy_fits; // the widths a fragment needs for the maximum, and with room
    std::optional<free_fragment> m_widest, m_first, m_roomy;
    std::int64_t m_widest_width = 0, m_first_width = 0, m_roomy_width = 0;
};

} // namespace

// Gives the choice of the other best_fit without collecting fragments, provided that pools come in
// the order free_space visits them. Each kept.free must point to a live object, and an old slot
// has to be left out when that object is filled, because request.old_slot is not consulted here.
placement best_fit(std::span<const kept_pool> pools, const best_fit_request& request,
                   const allocation_parameters& parameters) {
    visible_pieces visible(request.visibility);
    best_fit_choice choice(request, parameters);
    for (const kept_pool& kept : pools) {
        const pool_position where = kept.pool;
        // Reading the pieces first settles any pending rebuild, so the span call that follows
        // cannot invalidate this view.
        const std::span<const pool_free_ranges::piece> pieces = kept.free->pieces();
        if (const std::optional<frequency_range> span = kept.free->span();
            span && visible.keeps_whole(*span)) {
            for (const pool_free_ranges::piece& p : pieces)
                for (std::size_t k = 0; k < p.count; ++k)
                    choice.offer(p.range, where);
            continue;
        }
        for (const pool_free_ranges::piece& p : pieces)
            for (std::size_t k = 0; k < p.count; ++k)
                visible(p.range, [&](const frequency_range& q) { choice.offer(q, where); });
    }
    return choice.result();
}

namespace {

// The first transponder, then its first pool, that contain the range.
placement containing_pool(const allocation_space& space, const frequency_range& range) {
    auto contains = [&](const frequency_range& outer) {
        return outer.base <= range.base && range.top <= outer.top;
    };
    for (std::size_t t = 0; t < space.transponders.size(); ++t) {
        const transponder_space& transponder = space.transponders[t];
        if (!contains(transponder.range))
            continue;
        for (std::size_t p = 0; p < transponder.pools.size(); ++p)
            if (contains(transponder.pools[p].range))
                return {allocation_error::none, {t, p}, range};
        // The first transponder containing the range decides: if none of its pools contains it,
        // later transponders are not tried, even if they overlap this one.
        return {allocation_error::outside_pools, {}, range};
    }
    return {allocation_error::outside_transponders, {}, range};
}

// Does no bounds checking, so callers use it only after containing_pool has returned without an
// error.
const pool_space& pool_at(const allocation_space& space, const pool_position& where) {
    return space.transponders[where.transponder].pools[where.pool];
}

} // namespace

// Only slots in the reserved state conflict; the range may overlap slots in any other state. Edges
// may touch, as in overlaps.
placement reserve_specific(const allocation_space& space, const frequency_range& range) {
    placement where = containing_pool(space, range);
    if (where.error != allocation_error::none)
        return where;
    for (const slot_space& s : pool_at(space, where.pool).slots)
        if (s.state == slot_state::reserved && overlaps(s.range, range))
            return {allocation_error::conflicts_reserved, where.pool, range};
    return where;
}

placement allocate_specific(const allocation_space& space, const frequency_range& range, bool force,
                            const void* old_slot) {
    placement where = containing_pool(space, range);
    // Force skips the slot check but not containment, so a forced range must still lie within a
    // pool.
    if (where.error != allocation_error::none || force)
        return where;
    // Slots conflict here whatever their state, except the one being replaced, so a slot can move
    // to a range overlapping its current one.
    for (const slot_space& s : pool_at(space, where.pool).slots)
        if ((!old_slot || s.key != old_slot) && overlaps(s.range, range))
            return {allocation_error::conflicts_allocated, where.pool, range};
    return where;
}

// Clips the requested range to each pool, one entry per pool in order, without merging neighbours
// or looking at slots. The strict comparisons leave out pools that only touch: for a pool {0,100},
// range {50,200} gives {50,100} and {100,200} gives nothing.
std::vector<frequency_range> allocatable_bandwidth(const allocation_space& space,
                                                   const frequency_range& range) {
    std::vector<frequency_range> out;
    for (const transponder_space& transponder : space.transponders)
        for (const pool_space& pool : transponder.pools)
            if (pool.range.base < range.top && range.base < pool.range.top)
                out.push_back({std::max(pool.range.base, range.base), std::min(pool.range.top, range.top)});
    return out;
}

} // namespace bandwidth::allocation
