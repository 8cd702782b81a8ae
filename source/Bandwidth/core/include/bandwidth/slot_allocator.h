// Where a satellite places frequency slots: best fit, specific allocation and reservation over a picture of
// its transponders, pools and slots, and the range operations they stand on. Pure functions: the caller
// holds the module lock, builds the picture in its lists' order and creates the slot the answer names.
//
//     using namespace bandwidth::allocation;
//     allocation_space space = satellite_picture();
//     best_fit_request request{.minimum = 2000000, .maximum = 2000000, .visibility = ranges};
//     placement where = best_fit(space, request, parameters);
//     if (where.error == allocation_error::none)
//         create_slot(where.pool, where.range);
//
// Frequencies are signed 64-bit hertz; every width is Top - Base in 64-bit arithmetic. A pool's free space
// costs O(k log k) for k slots; a best fit is linear in the free fragments after that. A satellite that
// keeps each pool's free ranges (pool_free_ranges) from placement to placement pays for a new slot only
// the search and splice of the pieces it touches, and places by best fit over what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bandwidth::allocation {

struct frequency_range {
    std::int64_t base = 0;
    std::int64_t top = 0;
    friend bool operator==(const frequency_range&, const frequency_range&) = default;
};

// Top - Base, wrapping as 64-bit arithmetic does.
std::int64_t width(const frequency_range& range);

// Ranges that only touch do not overlap; a zero-width range at either end of a non-empty one does.
bool overlaps(const frequency_range& r, const frequency_range& s);

// A slot given by its centre and width: Base = Frequency - Bandwidth / 2 (truncated toward zero), Top =
// Base + Bandwidth, so an odd width puts the extra hertz above the centre.
frequency_range range_of_slot(std::int64_t frequency, std::int64_t bandwidth);

enum class slot_state : std::uint8_t { free = 0, reserved = 1, committed = 2, persistent = 3 };

// A slot as the allocator sees it; key identifies it to the caller (an old slot is named by its key).
struct slot_space {
    frequency_range range;
    slot_state state = slot_state::committed;
    const void* key = nullptr;
};

struct pool_space {
    frequency_range range;
    std::vector<slot_space> slots; // in the pool's list order
};

struct transponder_space {
    frequency_range range;
    std::vector<pool_space> pools; // in the transponder's list order
};

// A satellite's transponders in its list order.
struct allocation_space {
    std::vector<transponder_space> transponders;
};

struct pool_position {
    std::size_t transponder = 0;
    std::size_t pool = 0;
    friend bool operator==(const pool_position&, const pool_position&) = default;
};

// A stretch of one pool's range that no slot occupies (zero-width pieces included).
struct free_fragment {
    frequency_range range;
    pool_position pool;
    friend bool operator==(const free_fragment&, const free_fragment&) = default;
};

enum class allocation_error {
    none,
    insufficient_bandwidth, // no fragment survives the visibility and the minimum
    outside_transponders,   // no transponder contains the range
    outside_pools,          // no pool of the first containing transponder contains it
    conflicts_reserved,     // a reservation overlaps a reserved slot
    conflicts_allocated,    // an unforced specific allocation overlaps another slot
};

// The pool and range of the slot to create, or why there is none.
struct placement {
    allocation_error error = allocation_error::none;
    pool_position pool;
    frequency_range range;
};

// The satellite's allocation parameters, in hertz.
struct allocation_parameters {
    std::int64_t optimal_fit_threshold = 0;
    std::int64_t minimum_fragment_size = 0;
};

struct best_fit_request {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    // Where the slot may lie, taken as it comes: neither sorted nor merged.
    std::span<const frequency_range> visibility;
    const void* old_slot = nullptr; // its range counts as free for this request
};

// Subtracts r from every fragment of the list, in place and in order. The endpoints of r stay in the result,
// so a fragment may end where a slot begins; an endpoint shared with a fragment leaves a zero-width piece.
void subtract(std::vector<free_fragment>& fragments, const frequency_range& r);

// Keeps what lies inside the visibility list: an empty list empties the fragments; otherwise they are
// clipped to [first Base, last Top] and the gap between each two consecutive ranges is subtracted, in order.
void intersect(std::vector<free_fragment>& fragments, std::span<const frequency_range> visibility);
// The same on plain ranges (a common visibility of several modems).
std::vector<frequency_range> intersect(std::span<const frequency_range> ranges,
                                       std::span<const frequency_range> visibility);

// The free fragments of every pool of every transponder, in list order, each pool's ascending; slots of
// every state take their range away, all but the old slot.
std::vector<free_fragment> free_space(const allocation_space& space, const void* old_slot = nullptr);

// A committed slot's place by best fit.
placement best_fit(const allocation_space& space, const best_fit_request& request,
                   const allocation_parameters& parameters);

// The pool for a slot of exactly that range: in the first transponder that contains it, the first pool that
// contains it (closed containment). A reservation conflicts only with reserved slots; an unforced specific
// allocation with any slot but the old one; a forced one with none.
placement reserve_specific(const allocation_space& space, const frequency_range& range);
placement allocate_specific(const allocation_space& space, const frequency_range& range, bool force,
                            const void* old_slot = nullptr);

// The pool space inside the range: each pool sharing a part of positive width with it, that part; slots are
// not taken into account.
std::vector<frequency_range> allocatable_bandwidth(const allocation_space& space,
                                                   const frequency_range& range);

// One pool's free pieces, kept as its list changes: always what free_space gives for the pool's range and
// its slots in list order. A slot appended costs a search and the splice of the pieces it reaches; taking
// the last slot off again right after restores the pieces it replaced; any other removal makes them again
// from the list when next read. Not thread-safe: the owner's lock guards it, reads included.
class pool_free_ranges {
public:
    struct piece {
        frequency_range range;
        std::size_t count = 1; // equal pieces (zero-width ones at one point) as one
        friend bool operator==(const piece&, const piece&) = default;
    };

    pool_free_ranges() = default;
    explicit pool_free_ranges(const pool_space& pool, const void* old_slot = nullptr);

    // The pool's range and its slots in list order, from scratch.
    void assign(const frequency_range& pool, std::span<const frequency_range> slots);
    // A slot appended to the end of the list.
    void append(const frequency_range& slot);
    // The slot at that place in the list taken out.
    void erase(std::size_t index);
    std::size_t slot_count() const { return m_slots.size(); }

    // The pieces in free_space's order: ascending, a piece of count n standing for n equal fragments (in
    // the list order of the subtraction when a range is inverted).
    std::span<const piece> pieces() const;
    // The same as free_space's fragments of this pool.
    void append_to(std::vector<free_fragment>& out, pool_position where) const;
    // A valid range that holds every piece (the pool's), or none when a range is inverted.
    std::optional<frequency_range> span() const;

private:
    void rebuild() const;
    void subtract_sorted(const frequency_range& slot);

    frequency_range m_pool;
    std::vector<frequency_range> m_slots;
    // Literal: the pool or a slot is inverted, and the pieces are the plain step-by-step subtraction.
    mutable bool m_literal = false;
    mutable bool m_stale = false;
    mutable std::vector<piece> m_pieces{piece{}};
    // What the last append replaced: the pieces from m_undo_at on were m_undo_pieces before it, and its
    // own m_undo_count pieces stand there now.
    bool m_undo = false;
    std::size_t m_undo_at = 0;
    std::size_t m_undo_count = 0;
    std::vector<piece> m_undo_pieces;
    std::vector<piece> m_remains; // scratch
};

// A pool's kept free ranges at its place in the satellite's lists.
struct kept_pool {
    pool_position pool;
    const pool_free_ranges* free = nullptr;
};

// best_fit over kept free ranges, given in the satellite's list order (transponders, then each one's
// pools): the same answer as best_fit over the space they were kept from. request.old_slot is not looked
// at: the caller keeps that slot's pool without it.
placement best_fit(std::span<const kept_pool> pools, const best_fit_request& request,
                   const allocation_parameters& parameters);

// The first range (a transponder's, in list order) that holds the frequency, half-open: Base <= f < Top.
std::optional<std::size_t> range_at(std::span<const frequency_range> ranges, std::int64_t frequency);

} // namespace bandwidth::allocation
