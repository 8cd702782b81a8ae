#include <bandwidth/carrier_book.h>

#include <algorithm>

namespace bandwidth {

namespace {

bool same_pair(const carrier_book::antenna_link& link, carrier_book::id a, carrier_book::id b) {
    return (link.antenna0 == a && link.antenna1 == b) || (link.antenna0 == b && link.antenna1 == a);
}

} // namespace

const carrier_book::carrier* carrier_book::find(std::int64_t center) const {
    const auto it = m_by_center.find(center);
    return it == m_by_center.end() ? nullptr : it->second;
}

const carrier_book::carrier* carrier_book::carrier_of(id site) const {
    const auto it = m_sites.find(site);
    return it == m_sites.end() ? nullptr : it->second.on;
}

void carrier_book::update(id site, site_kind kind, id antenna, std::int64_t tx_rf, const member_state& state,
                          std::vector<event>& events) {
    site_entry& entry = m_sites[site];
    entry.kind = kind;
    entry.state = state;
    carrier* target = tx_rf != 0 ? find_or_create(tx_rf, events) : nullptr;
    if (target == entry.on) {
        entry.antenna = antenna;
        entry.tx_rf = tx_rf;
        if (target)
            recalculate(*target, events);
        return;
    }
    depart(site, entry, events);
    entry.antenna = antenna;
    entry.tx_rf = tx_rf;
    if (target)
        join(site, entry, *target, events);
}

void carrier_book::leave(id site, std::vector<event>& events) {
    const auto it = m_sites.find(site);
    if (it == m_sites.end())
        return;
    depart(site, it->second, events);
    m_sites.erase(it);
}

carrier_book::carrier* carrier_book::find_or_create(std::int64_t center, std::vector<event>& events) {
    if (const auto it = m_by_center.find(center); it != m_by_center.end())
        return it->second;
    auto made = std::make_unique<carrier>();
    made->number = m_next++;
    made->center = center;
    carrier* c = made.get();
    m_carriers.push_back(std::move(made));
    m_by_center.emplace(center, c);
    events.push_back({event_kind::carrier_created, c->number, 0, c->figures});
    return c;
}

void carrier_book::join(id site, site_entry& entry, carrier& target, std::vector<event>& events) {
    entry.on = &target;
    if (entry.kind == site_kind::modulator) {
        target.modulators.push_back(site);
        recalculate(target, events);
        for (id demodulator : target.demodulators)
            add_modem_link(site, demodulator, events);
    } else {
        target.demodulators.push_back(site);
        recalculate(target, events);
        for (id modulator : target.modulators)
            add_modem_link(modulator, site, events);
    }
}

void carrier_book::depart(id site, site_entry& entry, std::vector<event>& events) {
    carrier* c = entry.on;
    if (!c)
        return;
    entry.on = nullptr;
    if (entry.kind == site_kind::modulator) {
        std::erase(c->modulators, site);
        for (id demodulator : c->demodulators)
            drop_modem_link(site, demodulator, events);
    } else {
        std::erase(c->demodulators, site);
        for (id modulator : c->modulators)
            drop_modem_link(modulator, site, events);
    }
    if (!c->modulators.empty() || !c->demodulators.empty()) {
        recalculate(*c, events);
        return;
    }
    events.push_back({event_kind::carrier_destroyed, c->number, 0, c->figures});
    m_by_center.erase(c->center);
    std::erase_if(m_carriers, [c](const std::unique_ptr<carrier>& p) { return p.get() == c; });
}

void carrier_book::recalculate(carrier& c, std::vector<event>& events) {
    std::vector<std::int32_t> bandwidths;
    std::vector<std::int16_t> ebno;
    bandwidths.reserve(c.modulators.size() + c.demodulators.size());
    ebno.reserve(c.demodulators.size());
    for (id site : c.modulators)
        bandwidths.push_back(m_sites.at(site).state.bandwidth);
    for (id site : c.demodulators) {
        const member_state& state = m_sites.at(site).state;
        bandwidths.push_back(state.bandwidth);
        ebno.push_back(state.ebno);
    }
    const carrier_figures figures = figures_of(bandwidths, ebno);
    if (figures == c.figures)
        return;
    c.figures = figures;
    events.push_back({event_kind::carrier_changed, c.number, 0, figures});
}

carrier_book::antenna_link& carrier_book::find_or_create_link(id antenna0, id antenna1,
                                                              std::vector<event>& events) {
    for (antenna_link& link : m_links)
        if (same_pair(link, antenna0, antenna1))
            return link;
    antenna_link& link = m_links.emplace_back();
    link.number = m_next++;
    link.antenna0 = antenna0;
    link.antenna1 = antenna1;
    events.push_back({event_kind::antenna_link_created, link.number, 0, {}});
    events.push_back({event_kind::com_link_created, link.number, 0, {}});
    return link;
}

void carrier_book::add_modem_link(id modulator, id demodulator, std::vector<event>& events) {
    const site_entry& m = m_sites.at(modulator);
    antenna_link& link = find_or_create_link(m.antenna, m_sites.at(demodulator).antenna, events);
    for (const modem_link& existing : link.modem_links)
        if (existing.modulator == modulator && existing.demodulator == demodulator)
            return;
    const modem_link made{m_next++, modulator, demodulator, m.tx_rf, m.state.bandwidth};
    link.modem_links.push_back(made);
    events.push_back({event_kind::modem_link_created, link.number, made.number, {}});
}

void carrier_book::drop_modem_link(id modulator, id demodulator, std::vector<event>& events) {
    const id a = m_sites.at(modulator).antenna, b = m_sites.at(demodulator).antenna;
    const auto link = std::find_if(m_links.begin(), m_links.end(),
                                   [&](const antenna_link& l) { return same_pair(l, a, b); });
    if (link == m_links.end())
        return;
    const auto made =
        std::find_if(link->modem_links.begin(), link->modem_links.end(), [&](const modem_link& l) {
            return l.modulator == modulator && l.demodulator == demodulator;
        });
    if (made == link->modem_links.end())
        return;
    events.push_back({event_kind::modem_link_destroyed, link->number, made->number, {}});
    link->modem_links.erase(made);
    if (!link->modem_links.empty())
        return;
    events.push_back({event_kind::com_link_destroyed, link->number, 0, {}});
    events.push_back({event_kind::antenna_link_destroyed, link->number, 0, {}});
    m_links.erase(link);
}

} // namespace bandwidth
