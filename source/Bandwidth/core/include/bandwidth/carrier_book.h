// One satellite's carriers and the links between its modems, kept from the modem sites' placements: which
// carrier each site is on, the antenna links between the antennas of a carrier's modulators and
// demodulators, and the modem links inside them. Each change reports the events it causes, in the order
// they are fired. The caller holds the module lock and names sites, antennas and objects by its own ids.
//
//     std::vector<carrier_book::event> events;
//     book.update(site, site_kind::modulator, antenna, tx_rf, {.bandwidth = 2000000}, events);
//     for (const carrier_book::event& e : events)
//         fire(e);
#pragma once

#include <bandwidth/carrier_figures.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace bandwidth {

enum class site_kind { modulator, demodulator };

// What the book needs of a site's last state.
struct member_state {
    std::int32_t bandwidth = 0;
    std::int16_t ebno = no_ebno; // demodulators only
};

class carrier_book {
public:
    using id = std::uint64_t; // the caller's ids of sites and antennas; the book's of carriers and links

    struct carrier {
        id number = 0;
        std::int64_t center = 0;
        carrier_figures figures;
        std::vector<id> modulators; // sites, in joining order
        std::vector<id> demodulators;
    };

    struct modem_link {
        id number = 0;
        id modulator = 0;
        id demodulator = 0;
        std::int64_t center = 0;    // the modulator's transmit RF at creation
        std::int64_t bandwidth = 0; // the modulator's bandwidth at creation
    };

    struct antenna_link {
        id number = 0;
        id antenna0 = 0; // the modulator's antenna of the first modem link
        id antenna1 = 0;
        std::vector<modem_link> modem_links; // in creation order
    };

    enum class event_kind {
        carrier_created,
        carrier_destroyed,
        carrier_changed, // figures hold the new ones
        antenna_link_created,
        com_link_created,
        modem_link_created,
        modem_link_destroyed,
        com_link_destroyed,
        antenna_link_destroyed,
    };

    struct event {
        event_kind kind;
        id object = 0;     // the carrier or the antenna link
        id modem_link = 0; // for the modem link events
        carrier_figures figures;
        friend bool operator==(const event&, const event&) = default;
    };

    // A site's new state: it moves to the carrier at its transmit RF (0: none), which is found or created
    // before it leaves the old one; on the same carrier only the figures are recalculated.
    void update(id site, site_kind kind, id antenna, std::int64_t tx_rf, const member_state& state,
                std::vector<event>& events);
    // The site leaves its carrier and the book forgets it.
    void leave(id site, std::vector<event>& events);

    const std::vector<std::unique_ptr<carrier>>& carriers() const { return m_carriers; }
    const std::vector<antenna_link>& antenna_links() const { return m_links; }
    // The carrier at exactly that frequency, or null.
    const carrier* find(std::int64_t center) const;
    // The carrier the site is on, or null.
    const carrier* carrier_of(id site) const;

private:
    struct site_entry {
        site_kind kind = site_kind::modulator;
        id antenna = 0;
        std::int64_t tx_rf = 0;
        member_state state;
        carrier* on = nullptr;
    };

    carrier* find_or_create(std::int64_t center, std::vector<event>& events);
    void join(id site, site_entry& entry, carrier& target, std::vector<event>& events);
    void depart(id site, site_entry& entry, std::vector<event>& events);
    void recalculate(carrier& c, std::vector<event>& events);
    antenna_link& find_or_create_link(id antenna0, id antenna1, std::vector<event>& events);
    void add_modem_link(id modulator, id demodulator, std::vector<event>& events);
    void drop_modem_link(id modulator, id demodulator, std::vector<event>& events);

    std::vector<std::unique_ptr<carrier>> m_carriers; // in creation order
    std::unordered_map<std::int64_t, carrier*> m_by_center;
    std::vector<antenna_link> m_links; // in creation order
    std::unordered_map<id, site_entry> m_sites;
    id m_next = 1;
};

} // namespace bandwidth
