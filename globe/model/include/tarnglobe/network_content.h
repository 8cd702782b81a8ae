// What the globe shows of one network: its sites and links keyed by their identity (the IUnknown pointer,
// one per remote object), with names, positions and alarm colours. The frame fills it from the network
// service and its events; the scene draws it. Nothing here stops on bad input: a site without a name, a
// position of another size or a link to a site that is not shown is left out with a trace.
#pragma once

#include "tarnglobe/network_model.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnglobe {

class user_menu;

using identity = const void*;

struct shown_site {
    std::string name;
    site_position position;
    colour ring{0.5f, 0.5f, 0.5f, 0};
};

struct shown_link {
    identity first = nullptr;
    identity second = nullptr;
};

// What changed, for the scene (and the tests) to follow.
struct content_listener {
    virtual ~content_listener() = default;
    virtual void site_added(identity, const shown_site&) {}
    virtual void site_moved(identity, const shown_site&) {}
    virtual void site_coloured(identity, const shown_site&) {}
    virtual void site_removed(identity) {}
    virtual void link_added(identity, const shown_link&) {}
    virtual void link_removed(identity) {}
    // A network's load begins and ends: what it adds meanwhile may wait to be drawn until it ended.
    virtual void load_begun() {}
    virtual void load_ended() {}
};

class network_content {
public:
    // rand15 draws the made-up places of sites without a position; trace hears what was left out.
    network_content(std::function<int()> rand15, std::function<void(const std::string&)> trace);

    content_listener* listener = nullptr;

    // A site without a name is left out (false). Without a position (position null or of another size) it
    // gets a made-up place. A site already shown keeps its entry. What the listener raises when the site is
    // added leaves the site out and is raised on.
    bool add_site(identity site, const std::string* name, const void* position, std::size_t size,
                  long alarm_count);
    // Both ends must be shown; otherwise the link is left out with a trace (false).
    bool add_link(identity link, identity first, identity second);
    // A position of another size, or a site not shown, changes nothing.
    void move_site(identity site, const void* position, std::size_t size);
    void set_alarm_count(identity site, long count);
    // A site's links go before it.
    bool remove_site(identity site);
    bool remove_link(identity link);
    // Every link, then every site.
    void clear();

    const shown_site* site(identity id) const;
    const shown_link* link(identity id) const;
    std::size_t site_count() const { return sites_.size(); }
    std::size_t link_count() const { return links_.size(); }
    const std::map<identity, shown_site>& sites() const { return sites_; }
    const std::map<identity, shown_link>& links() const { return links_; }

private:
    std::function<int()> rand15_;
    std::function<void(const std::string&)> trace_;
    std::map<identity, shown_site> sites_;
    std::map<identity, shown_link> links_;
};

// The lower status line while a network loads.
std::string loading_status(std::size_t sites_loaded);

// Fills the network column: one button per name, ids 1000 + index (the lowest button is 1000), the
// current one (or none: -1) selected, the column placed at the top-right corner.
void fill_network_menu(user_menu& menu, const std::vector<std::string>& names, int current);
inline constexpr int first_network_button = 1000;

// Reads an enumeration in batches of at most 32: next(count, out) fills out and answers how many it gave
// and whether more may follow (false after the last batch); each item is passed to step.
template <class Item, class Next, class Step>
void read_in_batches(Next&& next, Step&& step) {
    Item batch[32];
    for (;;) {
        std::size_t got = 0;
        const bool more = next(std::size_t(32), batch, got);
        for (std::size_t i = 0; i < got && i < 32; ++i)
            step(batch[i]);
        if (!more)
            return;
    }
}

} // namespace tarnglobe
