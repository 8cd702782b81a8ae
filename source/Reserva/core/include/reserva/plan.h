// The plan of a guaranteed-bandwidth property over plain data: committed-rate slots for the remotes in
// modes 2 and 3, a priority region, and each planned remote's restriction list. Pure functions; the
// property gathers the free ranges and the remotes from its satellite and writes the answer back.
//
//     reserva::plan_input input{.free = ranges, .remotes = remotes, .pri_reserved = 30000000, .fairness = 1};
//     reserva::plan_result result = reserva::make_plan(input);
//     if (result.error == reserva::plan_error::none)
//         for (std::size_t i = 0; i < remotes.size(); ++i)
//             if (result.restrictions[i]) write_restrictions(i, *result.restrictions[i]);
//
// Frequencies are signed 64-bit hertz; a width is Top - Base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace reserva {

struct frequency_range {
    std::int64_t base = 0;
    std::int64_t top = 0;
    friend bool operator==(const frequency_range&, const frequency_range&) = default;
};

using range_list = std::vector<frequency_range>;

std::int64_t width(const frequency_range& range);

// Cuts `cut` out of every range of `list` it meets (ranges that only touch meet): a covered range goes, one
// with a covered end is shortened, one with the cut strictly inside is split in two. Order is kept.
void cut_out(range_list& list, const frequency_range& cut);

// `list` limited to the span of `visible` (first Base to last Top) without the gaps between consecutive
// visible ranges; nothing when `visible` is empty.
range_list clip_to(range_list list, const range_list& visible);

// The ranges sorted by Base with overlapping and touching ones joined.
range_list merged(range_list list);

struct remote {
    std::int32_t mode =
        0; // 0: not planned; 1: restricted; 2: slot, restricted; 3: slot, not kept out of the region
    range_list visibility; // the antenna's visible ranges
    std::uint32_t cir_bandwidth = 0;
};

struct plan_input {
    range_list free;             // the satellite's free ranges, in any order
    std::vector<remote> remotes; // in the satellite's antenna order
    std::int32_t pri_reserved = 0;
    std::int32_t fairness = 1;
};

enum class plan_error { none, cir_slot, priority_region };

struct plan_result {
    plan_error error = plan_error::none;
    std::size_t failed_remote = 0;                       // the remote whose slot did not fit (cir_slot)
    std::vector<std::optional<frequency_range>> slots;   // per remote: its slot (modes 2 and 3)
    std::vector<std::optional<range_list>> restrictions; // per remote: its new list (modes other than 0)
    range_list region;                                   // the priority region, in the order it was taken
    range_list free_left;                                // the free ranges after the plan, narrowest first
    std::uint32_t cir_reserved = 0;                      // capped at the largest 32-bit value
    std::uint32_t low_available = 0;                     // capped likewise
};

plan_result make_plan(const plan_input& input);

// "insufficient bandwidth to assign CIR slot", "insufficient bandwidth to assign priority region", "".
const char16_t* plan_error_text(plan_error error);

} // namespace reserva
