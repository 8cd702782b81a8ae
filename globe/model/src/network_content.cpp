/*
 * Keeps the sites and links of one network in two maps and reports changes to the listener, if one
 * is set. A link is accepted only while both its ends are in the site map, and removing a site
 * takes its links first, so no stored link refers to an absent site. The maps are changed before
 * the listener is called, so it can look up the new state. The free functions at the end word the
 * loading line and fill the network column.
 */
#include "tarnglobe/network_content.h"

#include "tarnglobe/user_layer.h"

#include <cstdio>
#include <utility>

namespace tarnglobe {

namespace {

std::string pointer_text(identity id) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", id);
    return text;
}

} // namespace

network_content::network_content(std::function<int()> rand15, std::function<void(const std::string&)> trace)
    : rand15_(std::move(rand15)), trace_(std::move(trace)) {}

bool network_content::add_site(identity site, const std::string* name, const void* position, std::size_t size,
                               long alarm_count) {
    if (site == nullptr || name == nullptr)
        return false;
    // A repeated site counts as success, but its entry stays as it is and the listener hears
    // nothing.
    if (sites_.count(site))
        return true;
    shown_site s;
    s.name = *name;
    if (auto p = decode_position(position, size))
        s.position = *p;
    else
        s.position = random_position(rand15_);
    s.ring = alarm_colour(alarm_count);
    const auto& added = sites_.emplace(site, std::move(s)).first->second;
    if (listener) {
        try {
            listener->site_added(site, added);
        } catch (...) {
            // The scene could not show it: it is not shown here either.
            sites_.erase(site);
            throw;
        }
        listener->site_coloured(site, added);
    }
    return true;
}

bool network_content::add_link(identity link, identity first, identity second) {
    if (link == nullptr)
        return false;
    // A null end fails here as well, since add_site never stores a null key.
    if (!sites_.count(first) || !sites_.count(second)) {
        if (trace_)
            trace_("globe: link " + pointer_text(link) + " left out: an end site is not shown");
        return false;
    }
    // A link key already present keeps its old ends; the answer is then false, without a trace.
    auto [it, added] = links_.emplace(link, shown_link{first, second});
    if (added && listener)
        listener->link_added(link, it->second);
    return added;
}

void network_content::move_site(identity site, const void* position, std::size_t size) {
    auto it = sites_.find(site);
    const auto p = decode_position(position, size);
    if (it == sites_.end() || !p)
        return;
    it->second.position = *p;
    if (listener)
        listener->site_moved(site, it->second);
}

void network_content::set_alarm_count(identity site, long count) {
    auto it = sites_.find(site);
    if (it == sites_.end())
        return;
    it->second.ring = alarm_colour(count);
    if (listener)
        listener->site_coloured(site, it->second);
}

bool network_content::remove_site(identity site) {
    auto it = sites_.find(site);
    if (it == sites_.end())
        return false;
    for (auto l = links_.begin(); l != links_.end();) {
        if (l->second.first == site || l->second.second == site) {
            // The key is copied before the erase destroys its node, as the listener still needs
            // it.
            const identity key = l->first;
            l = links_.erase(l);
            if (listener)
                listener->link_removed(key);
        } else {
            ++l;
        }
    }
    sites_.erase(it);
    if (listener)
        listener->site_removed(site);
    return true;
}

bool network_content::remove_link(identity link) {
    if (!links_.erase(link))
        return false;
    if (listener)
        listener->link_removed(link);
    return true;
}

void network_content::clear() {
    // Emptying both members first means that a listener asking for counts or entries already sees
    // an empty network; the local maps supply the keys to report.
    auto links = std::move(links_);
    auto sites = std::move(sites_);
    links_.clear();
    sites_.clear();
    if (!listener)
        return;
    for (const auto& l : links)
        listener->link_removed(l.first);
    for (const auto& s : sites)
        listener->site_removed(s.first);
}

// The pointer stays good until the entry is erased; adding other sites does not move it.
const shown_site* network_content::site(identity id) const {
    auto it = sites_.find(id);
    return it == sites_.end() ? nullptr : &it->second;
}

const shown_link* network_content::link(identity id) const {
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : &it->second;
}

std::string loading_status(std::size_t sites_loaded) {
    return "Loading network: " + std::to_string(sites_loaded) + " sites";
}

void fill_network_menu(user_menu& menu, const std::vector<std::string>& names, int current) {
    menu.clear();
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.add_button(first_network_button + static_cast<int>(i)).caption = names[i];
    // Selecting has to wait until the buttons exist. A current of 2 marks id 1002; -1 or an index
    // past the end skips the call.
    if (current >= 0 && static_cast<std::size_t>(current) < names.size())
        menu.select(first_network_button + current);
    place_network_menu(menu, names.size());
}

} // namespace tarnglobe
