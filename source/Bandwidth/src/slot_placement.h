// Where a new slot goes: best fit, specific allocation and reservation over a satellite's transponders,
// pools and slots, as plain data. Refusals are errors with the allocator's messages.
#pragma once

#include <Bandwidth/bandwidth.h>

#include <cstdint>
#include <vector>

namespace bandwidth {

struct slot_space {
    RANGE range;
    std::uint8_t allocation;
    const void* slot; // names the slot, to leave out the old one
};

struct pool_space {
    RANGE range;
    std::vector<slot_space> slots;
    const void* pool;
};

struct transponder_space {
    RANGE range;
    std::vector<pool_space> pools;
};

struct placement {
    const void* pool;
    RANGE range;
};

struct fit_parameters {
    std::int64_t optimal_fit_threshold;
    std::int64_t minimum_fragment_size;
};

// R overlaps S: touching ranges do not, a zero-width range at either end of the other does.
bool overlaps(const RANGE& r, const RANGE& s);

// A slot between minimum and maximum wide inside the visibility, in the free space less the old slot's.
placement best_fit(const std::vector<transponder_space>& transponders, std::int64_t minimum,
                   std::int64_t maximum, const std::vector<RANGE>& visibility, const void* old_slot,
                   const fit_parameters& parameters);

// The range itself, in the first pool of the first transponder that hold it; a reservation conflicts with
// reserved slots only, an unforced allocation with every slot but the old one.
placement specific(const std::vector<transponder_space>& transponders, const RANGE& range, bool reservation,
                   bool force, const void* old_slot);

} // namespace bandwidth
