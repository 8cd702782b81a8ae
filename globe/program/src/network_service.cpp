/*
 * Keeps the globe's scene in step with one network of the bound server. connect lists the networks
 * as menu buttons; a click leads through on_button to select_network, which loads sites, groups
 * and links into content_ and then advises the sinks. From then on the server's events enter
 * through the three sinks, whose run forwards them to the service's add, remove and change
 * methods. Sites, links and groups are known by their IUnknown pointer, the key shared by
 * content_, held_ and groups_. unsubscribe has to run while current_ is still the network its
 * cookies came from.
 */
#include <tarnglobe/network_service.h>

#include <Network/network_naming.h>
#include <foundation/com/error.h>
#include <panekit/panekit.h>
#include <tarnglobe/user_layer.h>
#include <Network/network.h>
#include <win/text.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarnglobe {

namespace {

using krx::com::com_ptr;

// The one property followed here: add_site and position_changed read it, and PropertyModified
// drops events for others.
constexpr GUID position_property = PROPERTY_SitePosition;

// COM gives the same IUnknown pointer for one object whichever interface it is asked through, so
// the result can be compared and used as a map key. A null object raises.
com_ptr<IUnknown> identity_of(IUnknown* object) {
    com_ptr<IUnknown> identity;
    if (!object)
        throw bad_pointer();
    com::check(object->QueryInterface(IID_IUnknown, identity.put_void()));
    return identity;
}

// Raises for a null object or a refused interface, so callers use the result without a test of
// their own.
template <class T>
com_ptr<T> query(IUnknown* object, REFIID iid) {
    com_ptr<T> typed;
    if (!object)
        throw bad_pointer();
    com::check(object->QueryInterface(iid, typed.put_void()));
    return typed;
}

// Connects sink to the object's connection point for events. The returned cookie is the only
// handle for ending that connection, so callers store it for unadvise.
DWORD advise(IUnknown* object, REFIID events, IUnknown* sink) {
    auto points = query<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    com_ptr<IConnectionPoint> point;
    com::check(points->FindConnectionPoint(events, point.put()));
    DWORD cookie = 0;
    com::check(point->Advise(sink, &cookie));
    return cookie;
}

// Results ignored: the object may be gone.
void unadvise(IUnknown* object, REFIID events, DWORD& cookie) {
    // A zero cookie stands for "not advised", so a second call for the same connection does
    // nothing.
    if (!cookie || !object)
        return;
    com_ptr<IConnectionPointContainer> points;
    com_ptr<IConnectionPoint> point;
    if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, points.put_void())) &&
        SUCCEEDED(points->FindConnectionPoint(events, point.put())))
        point->Unadvise(cookie);
    // Cleared even when the object did not answer, so the connection is not tried again.
    cookie = 0;
}

// Every item of an enumeration, read 32 at a time; a failing Next is raised.
template <class Step>
void for_each_item(IEnumUnknown* items, Step&& step) {
    if (!items)
        throw bad_pointer();
    read_in_batches<IUnknown*>(
        [&](std::size_t count, IUnknown** out, std::size_t& got) {
            ULONG fetched = 0;
            const HRESULT hr = com::check(items->Next(static_cast<ULONG>(count), out, &fetched));
            got = fetched;
            // True only for a full batch. With 40 items the first Next fetches 32 and returns
            // S_OK, the second fetches 8 with S_FALSE and gives false.
            return hr == S_OK && fetched == count;
        },
        [&](IUnknown* item) {
            // Takes over the reference Next handed out, so the item is released after its step,
            // also when the step raises. A step that keeps the item needs its own reference.
            com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(item);
            step(item);
        });
}

// No value when the name cannot be read; refresh_networks and add_site leave such an object out
// instead of failing the whole list.
std::optional<std::string> name_of(IUnknown* object) {
    WCHAR name[260] = {};
    if (FAILED(QueryName(object, TRUE, name, 260)))
        return std::nullopt;
    return krx::platform::to_utf8(name);
}

void trace(const std::string& text) {
    std::fprintf(stderr, "tarnglobe: %s\n", text.c_str());
}

// The sinks' counts are fixed and they are never freed: the server's last release of a sink may reach the
// UI thread after the service went (the thread runs it when it is unbound at the program's end).
template <class... Interfaces>
class fixed_sink : public Interfaces... {
public:
    explicit fixed_sink(network_service& s) : service(&s) {}
    virtual ~fixed_sink() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // None once the service went.
    network_service* service;

protected:
    // The step, its errors of the hierarchy caught; nothing once the service went.
    template <class Step>
    HRESULT run(Step&& step) {
        if (!service)
            return S_OK;
        // An exception must not cross the COM call that delivered the event, so errors end here as
        // a line on stderr.
        try {
            step(*service);
        } catch (const error& e) {
            WCHAR text[1024];
            e.describe(text, std::size(text));
            trace(krx::platform::to_utf8(text));
        } catch (const std::exception& e) {
            trace(e.what());
        }
        // The sender gets S_OK even after a failed step; the failure concerns only this program's
        // scene.
        return S_OK;
    }
};

} // namespace

// Both events lead to a fresh reading of the network list; only a destroyed network is passed on,
// to be compared with the shown one.
class network_service::manager_sink final : public fixed_sink<INetworkManagerEvents> {
public:
    using fixed_sink::fixed_sink;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_INetworkManagerEvents))
            return E_NOINTERFACE;
        *object = static_cast<INetworkManagerEvents*>(this);
        // No AddRef goes with the returned pointer, since the sink's count is fixed.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NetworkCreated(IUnknown*, INetwork*) override {
        return run([&](network_service& service) { service.network_created(); });
    }
    HRESULT STDMETHODCALLTYPE NetworkDestroyed(IUnknown*, INetwork* network) override {
        return run([&](network_service& service) { service.network_destroyed(network); });
    }
};

// One object receives three kinds of events of the shown network, each advised separately in
// select_network with its own cookie.
class network_service::network_sink final
    : public fixed_sink<INetworkEvents, IPropertiesEvents, IAlarmStatusEvents> {
public:
    using fixed_sink::fixed_sink;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is a base of all three interfaces; answering it through INetworkEvents each
        // time keeps the sink's COM identity the same.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkEvents))
            *object = static_cast<INetworkEvents*>(this);
        else if (IsEqualIID(iid, IID_IPropertiesEvents))
            *object = static_cast<IPropertiesEvents*>(this);
        else if (IsEqualIID(iid, IID_IAlarmStatusEvents))
            *object = static_cast<IAlarmStatusEvents*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NameChanged(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ItemAdded(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ItemRemoved(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SiteCreated(IUnknown*, ISite* site) override {
        return run([&](network_service& service) { service.add_site(site); });
    }
    HRESULT STDMETHODCALLTYPE SiteDestroyed(IUnknown*, ISite* site) override {
        return run([&](network_service& service) { service.remove_site(site); });
    }
    // A site's place on the globe is updated from PropertyModified, so nothing is done here.
    HRESULT STDMETHODCALLTYPE SiteMoved(IUnknown*, ISite*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GroupCreated(IUnknown*, IGroup* group) override {
        // False: the sites of a newly created group are not enumerated; group_sink reports those
        // created in it once it is followed.
        return run([&](network_service& service) { service.follow_group(group, false); });
    }
    HRESULT STDMETHODCALLTYPE GroupDestroyed(IUnknown*, IGroup* group) override {
        return run([&](network_service& service) { service.forget_group(group); });
    }
    HRESULT STDMETHODCALLTYPE SiteLinkCreated(IUnknown*, ISiteLink* link) override {
        return run([&](network_service& service) { service.add_link(link); });
    }
    HRESULT STDMETHODCALLTYPE SiteLinkDestroyed(IUnknown*, ISiteLink* link) override {
        return run([&](network_service& service) { service.remove_link(link); });
    }
    HRESULT STDMETHODCALLTYPE PropertyAdded(IUnknown*, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PropertyModified(IUnknown* source, REFGUID property) override {
        if (!IsEqualGUID(property, position_property))
            return S_OK;
        return run([&](network_service& service) { service.position_changed(source); });
    }
    HRESULT STDMETHODCALLTYPE PropertyRemoved(IUnknown*, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AlarmCountChanged(IUnknown* source, LONG count) override {
        return run([&](network_service& service) { service.alarm_changed(source, count); });
    }
};

// A single sink serves all followed groups; the source argument tells which group sent the event.
class network_service::group_sink final : public fixed_sink<IGroupEvents> {
public:
    using fixed_sink::fixed_sink;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IGroupEvents))
            return E_NOINTERFACE;
        *object = static_cast<IGroupEvents*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NameChanged(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ItemAdded(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ItemRemoved(IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SiteCreated(IUnknown* source, ISite* site) override {
        return run([&](network_service& service) {
            // The result is dropped: the query is a check that raises when the source is no group,
            // and run then ends the event before the site is touched.
            query<IGroup>(source, IID_IGroup);
            service.add_site(site);
        });
    }
    HRESULT STDMETHODCALLTYPE SiteDestroyed(IUnknown* source, ISite* site) override {
        return run([&](network_service& service) {
            query<IGroup>(source, IID_IGroup);
            service.remove_site(site);
        });
    }
};

// The number source given to content_ keeps the low 15 bits of std::rand, so it yields 0 to 32767.
// The sinks are plain allocations that point back at this service until the destructor clears
// them.
network_service::network_service(content_listener& listener, user_menu& menu,
                                 std::function<void(const std::u16string&)> failed)
    : content_([] { return std::rand() & 0x7FFF; }, trace), menu_(menu), failed_(std::move(failed)),
      manager_sink_(new manager_sink(*this)), network_sink_(new network_sink(*this)),
      group_sink_(new group_sink(*this)) {
    content_.listener = &listener;
    menu_.cell = 32;
    menu_.horizontal = false;
    menu_.visible = true;
    menu_.layout_needed = true;
    // The handler captures this, so it must not outlive the service; the destructor clears it
    // first.
    menu_.click = [this](int id) { on_button(id); };
}

network_service::~network_service() {
    // No sink stays advised, and none calls the service from now on; they stay for late releases.
    menu_.click = nullptr;
    // Cleared before the unadvise calls: while a remote call waits, a single-threaded apartment
    // can still deliver events, and run then finds no service.
    manager_sink_->service = network_sink_->service = group_sink_->service = nullptr;
    unsubscribe();
    unadvise(manager_.get(), IID_INetworkManagerEvents, manager_cookie_);
    content_.listener = nullptr;
    static std::vector<void*> parked;
    // The entries are void pointers, so the list's own destruction frees no sink.
    parked.insert(parked.end(), {manager_sink_, network_sink_, group_sink_});
}

// Raises when the server is null, lacks the network manager or refuses the events. identity_of
// comes first and rejects a null server before it is used.
void network_service::connect(IServiceProvider* server) {
    server_ = identity_of(server);
    com::check(server->QueryService(CLSID_NetworkManager, IID_INetworkManager, manager_.put_void()));
    if (!manager_)
        throw bad_pointer();
    // Advised before the list is read, so a network created in between is reported by an event
    // instead of being missed.
    manager_cookie_ =
        advise(manager_.get(), IID_INetworkManagerEvents, static_cast<INetworkManagerEvents*>(manager_sink_));
    refresh_networks();
}

// Rebuilds the list and the buttons together. A network's index in networks_ is also its index in
// names and its button's offset from first_network_button, so an item left out must be missing
// from both.
void network_service::refresh_networks() {
    networks_.clear();
    std::vector<std::string> names;
    // Stays -1 when no network is shown or the shown one is no longer listed.
    int current = -1;
    com_ptr<IEnumUnknown> all;
    com::check(manager_->EnumNetworks(all.put()));
    for_each_item(all.get(), [&](IUnknown* item) {
        com_ptr<INetwork> network;
        if (FAILED(item->QueryInterface(IID_INetwork, network.put_void())) || !network)
            return;
        auto name = name_of(network.get());
        if (!name)
            return;
        // The size before the push is the index this network is about to get: with two networks
        // already listed it is 2.
        if (network.get() == current_.get())
            current = static_cast<int>(networks_.size());
        names.push_back(*name);
        networks_.push_back(network);
    });
    fill_network_menu(menu_, names, current);
    menu_.layer().notify();
}

void network_service::on_button(int id) {
    try {
        // Turns the button id back into an index of networks_: first_network_button + 2 selects
        // entry 2.
        select_network(id - first_network_button);
        // Reached only after the network loaded; when select_network raises, the button is not
        // marked as selected.
        menu_.select(id);
    } catch (const error& e) {
        WCHAR text[1024];
        e.describe(text, std::size(text));
        if (failed_)
            failed_(text);
    } catch (const std::exception& e) {
        // The scene's failures (a site's model that cannot be read) are told as well.
        if (failed_)
            failed_(krx::platform::to_utf16(e.what()));
    }
}

// Ends the events of the shown network and its groups, but leaves current_ and the scene alone;
// select_network replaces those afterwards.
void network_service::unsubscribe() {
    if (current_) {
        unadvise(current_.get(), IID_INetworkEvents, network_cookie_);
        unadvise(current_.get(), IID_IPropertiesEvents, properties_cookie_);
        unadvise(current_.get(), IID_IAlarmStatusEvents, alarm_cookie_);
    }
    for (auto& [identity, group] : groups_)
        unadvise(group.first.get(), IID_IGroupEvents, group.second);
    groups_.clear();
}

// Replaces the shown network. Any index outside networks_ leaves the globe empty, which
// network_destroyed uses by passing -1. Errors while loading are raised to the caller.
void network_service::select_network(int index) {
    // First, because it needs the old current_ to end the connections its cookies belong to.
    unsubscribe();
    current_.reset();
    if (index >= 0 && static_cast<std::size_t>(index) < networks_.size())
        current_ = networks_[static_cast<std::size_t>(index)];
    // The scene goes before held_, so its keys never name objects that held_ has already dropped.
    content_.clear();
    held_.clear();
    if (!current_)
        return;
    // The lower line counts the sites loaded until the network is shown; the scene waits for the end.
    struct loading_line {
        network_service& s;
        explicit loading_line(network_service& service) : s(service) {
            s.loading_ = true;
            // Counting from the start of the load, the first new count appears only after a full
            // loading_interval.
            s.loading_shown_ = std::chrono::steady_clock::now();
            s.menu_.layer().set_lower_text(loading_status(0));
            if (s.content_.listener)
                s.content_.listener->load_begun();
        }
        // Runs also when a step below raises, so neither the loading state nor the count is left
        // behind.
        ~loading_line() {
            s.loading_ = false;
            s.menu_.layer().set_lower_text("");
            if (s.content_.listener)
                s.content_.listener->load_ended();
        }
    } line(*this);
    com_ptr<IEnumUnknown> items;
    com::check(current_->EnumSites(items.put()));
    for_each_item(items.get(), [&](IUnknown* site) { add_site(site); });
    com::check(current_->EnumGroups(items.put()));
    for_each_item(items.get(), [&](IUnknown* group) { follow_group(group, true); });
    // Links come last because they join sites, including those that only the groups' enumeration
    // brings in.
    com::check(current_->EnumLinks(items.put()));
    for_each_item(items.get(), [&](IUnknown* link) { add_link(link); });
    // One pointer serves all three connections: each connection point asks the sink for its own
    // interface through QueryInterface.
    IUnknown* sink = static_cast<INetworkEvents*>(network_sink_);
    network_cookie_ = advise(current_.get(), IID_INetworkEvents, sink);
    properties_cookie_ = advise(current_.get(), IID_IPropertiesEvents, sink);
    alarm_cookie_ = advise(current_.get(), IID_IAlarmStatusEvents, sink);
}

// Used in two ways: while loading, with_sites brings in the group's existing sites; for a
// GroupCreated event only the connection is made.
void network_service::follow_group(IUnknown* item, bool with_sites) {
    auto group = query<IGroup>(item, IID_IGroup);
    auto identity = identity_of(item);
    // A group already followed is left as it is; a second connection would deliver each of its
    // events twice.
    if (groups_.count(identity.get()))
        return;
    if (with_sites) {
        com_ptr<IEnumUnknown> sites;
        com::check(group->EnumSites(sites.put()));
        for_each_item(sites.get(), [&](IUnknown* site) { add_site(site); });
    }
    // Advised before the entry is made, so a refused connection leaves no group in groups_ without
    // a cookie.
    const DWORD cookie = advise(group.get(), IID_IGroupEvents, static_cast<IGroupEvents*>(group_sink_));
    groups_[identity.get()] = {group, cookie};
}

// Only ends the connection; the group's sites stay in the scene until their own events remove
// them. An unknown group is ignored.
void network_service::forget_group(IUnknown* item) {
    auto identity = identity_of(item);
    auto it = groups_.find(identity.get());
    if (it == groups_.end())
        return;
    unadvise(it->second.first.get(), IID_IGroupEvents, it->second.second);
    groups_.erase(it);
}

// Serves the load as well as the events of network and groups. A site without a readable name is
// skipped, while one whose properties or alarm count cannot be had raises.
void network_service::add_site(IUnknown* site) {
    auto identity = identity_of(site);
    const auto name = name_of(identity.get());
    if (!name)
        return;
    auto properties = query<IProperties>(identity.get(), IID_IProperties);
    BYTE position[position_property_size] = {};
    // A missing position is no error: the site is then passed on with a null position of size 0.
    const bool placed = SUCCEEDED(properties->GetValue(position_property, sizeof position, position));
    LONG count = 0;
    com::check(query<IAlarmStatus>(identity.get(), IID_IAlarmStatus)->GetAlarmCount(&count));
    // Held only when content_ took the site, so held_ matches what the scene contains.
    if (content_.add_site(identity.get(), &*name, placed ? position : nullptr, placed ? sizeof position : 0,
                          count))
        keep(identity.get());
    // Every new count redraws the view (the line lies over the globe), which paints while the remote calls
    // wait: a few times a second, so that the load is not spent drawing.
    const auto now = std::chrono::steady_clock::now();
    // A site added by an event finds loading_ false and leaves the lower line alone.
    if (loading_ && now - loading_shown_ >= loading_interval) {
        loading_shown_ = now;
        menu_.layer().set_lower_text(loading_status(content_.site_count()));
    }
}

void network_service::remove_site(IUnknown* site) {
    auto identity = identity_of(site);
    // The site's links go with it.
    std::vector<IUnknown*> links;
    // Collected before the removal, since afterwards content_ no longer lists them. A site with
    // links to two others gives two entries here, so three objects are given back in all. The keys
    // are the IUnknown pointers add_link passed in, hence the cast back.
    for (const auto& [link, ends] : content_.links())
        if (ends.first == identity.get() || ends.second == identity.get())
            links.push_back(static_cast<IUnknown*>(const_cast<void*>(link)));
    if (content_.remove_site(identity.get())) {
        for (IUnknown* link : links)
            give_back(link);
        give_back(identity.get());
    }
}

// Keyed by the link's own identity, with the identities of its two end sites. A missing end point
// raises in identity_of, before content_ is changed.
void network_service::add_link(IUnknown* item) {
    auto link = query<ISiteLink>(item, IID_ISiteLink);
    com_ptr<ISite> first, second;
    com::check(link->GetEndPoints(first.put(), second.put()));
    auto a = identity_of(first.get()), b = identity_of(second.get()), key = identity_of(item);
    if (content_.add_link(key.get(), a.get(), b.get()))
        keep(key.get());
}

void network_service::remove_link(IUnknown* item) {
    auto key = identity_of(item);
    if (content_.remove_link(key.get()))
        give_back(key.get());
}

// The event names only the property, so the value is read again. Unlike in add_site, a failed read
// raises, and the site keeps its old place.
void network_service::position_changed(IUnknown* site) {
    auto properties = query<IProperties>(site, IID_IProperties);
    BYTE position[position_property_size] = {};
    com::check(properties->GetValue(position_property, sizeof position, position));
    content_.move_site(identity_of(site).get(), position, sizeof position);
}

void network_service::alarm_changed(IUnknown* site, long count) {
    content_.set_alarm_count(identity_of(site).get(), count);
}

void network_service::network_created() {
    refresh_networks();
}

void network_service::network_destroyed(INetwork* network) {
    // Compared by identity, because the event's pointer need not be the one stored in current_.
    if (network && current_ && identity_of(network).get() == identity_of(current_.get()).get())
        select_network(-1);
    // After the deselection, so that the rebuilt menu marks no button for a destroyed network.
    refresh_networks();
}

// content_ knows its objects by address only, and the callers' references end when they return;
// the entry in held_ lasts until give_back or the next selection. Keeping an object twice leaves
// one entry.
void network_service::keep(IUnknown* identity) {
    held_[identity] = identity;
}

// An identity that is not held is ignored.
void network_service::give_back(IUnknown* identity) {
    held_.erase(identity);
}

} // namespace tarnglobe
