#include <xolm/core/channel_operation.h>

#include <xolm/core/multicast_exchange.h>

#include <algorithm>
#include <vector>

namespace tarnwick::switching {

namespace {

using writer = void (*)(switch_entry&, mcm::datagram_writer&);
using settler = void (*)(switch_entry&, const mcm::reply_slot&);

bool same_demodulators(const switch_entry& entry) {
    const switch_device& n = entry.new_carrier.demodulator;
    const switch_device& o = entry.old_carrier.demodulator;
    return n.object.get() == o.object.get() || (n.present() && o.present() && n.key == o.key);
}

// One phase: each chosen entry's records written by its writer into one datagram, exchanged when it holds
// any, and every reply slot settled for the entries that have a settler.
void run_phase(std::vector<switch_entry>& entries, const std::vector<writer>& writers,
               const std::vector<settler>& settlers) {
    mcm::datagram request(mcm::buffer_pool::process().acquire());
    {
        mcm::datagram_writer out(request, mcm::multicast_request);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (writers[i])
                writers[i](entries[i], out);
        }
        out.finish();
    }
    std::vector<mcm::reply_slot> slots;
    mcm::collect_responders(request, slots);
    if (slots.empty())
        return;
    mcm::exchange_with_responders(slots, request);
    for (const mcm::reply_slot& slot : slots) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (settlers[i])
                settlers[i](entries[i], slot);
        }
    }
}

// The demodulators an entry marks while it switches.
void collect_marked(const switch_entry& entry, std::vector<device_key>& keys) {
    const auto add = [&](const switch_device& device) {
        if (device.present())
            keys.push_back(device.key);
    };
    add(entry.new_carrier.demodulator);
    add(entry.old_carrier.demodulator);
    for (const auto* list : {&entry.a, &entry.b, &entry.c})
        std::for_each(list->begin(), list->end(), add);
}

} // namespace

void run_channel_operation(const switch_plan& plan, switch_targets& targets, if_function if_of,
                           switch_value_function mark) {
    const bool forced = (plan.flags & forced_switch) != 0;
    std::vector<switch_entry> entries;
    entries.reserve(plan.count);
    for (ULONG i = 0; i < plan.count; ++i)
        entries.push_back(make_switch_entry(plan.entries[i], forced, if_of));

    std::vector<device_key> marked;
    for (const switch_entry& entry : entries)
        collect_marked(entry, marked);
    for (const device_key& key : marked)
        mark(key, 1);
    struct unmark {
        const std::vector<device_key>& keys;
        switch_value_function mark;
        ~unmark() {
            for (const device_key& key : keys)
                mark(key, 0);
        }
    } end{marked, mark};

    const std::size_t n = entries.size();
    run_phase(entries, std::vector<writer>(n, write_switch_records), std::vector<settler>(n, settle_switch));

    // The old carrier's side is cleared where the modulator switched in steps of their own.
    std::vector<writer> clear_writers(n, nullptr);
    std::vector<settler> clear_settlers(n, nullptr);
    bool clearing = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].single_step || entries[i].modulator_status != done)
            continue;
        clear_writers[i] = write_clear_records;
        clear_settlers[i] = settle_clear;
        clearing = clearing || !same_demodulators(entries[i]);
    }
    if (clearing)
        run_phase(entries, clear_writers, clear_settlers);

    bool revert = false;
    bool whole = false;
    for (switch_entry& entry : entries) {
        const std::uint32_t outcome = entry_outcome(entry);
        revert = revert || outcome != all_done;
        whole = whole || (outcome == failed && entry.whole_revert);
    }
    if (revert) {
        std::vector<writer> writers(n, nullptr);
        std::vector<settler> settlers(n, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            if (whole || entries[i].outcome == failed) {
                writers[i] = write_revert_records;
                settlers[i] = settle_revert;
            } else {
                writers[i] = write_partial_revert_records;
            }
        }
        run_phase(entries, writers, settlers);
    }

    for (std::size_t i = 0; i < n; ++i)
        fill_target(entries[i], targets.records[i]);
}

} // namespace tarnwick::switching
