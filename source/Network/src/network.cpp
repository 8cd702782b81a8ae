// CNetwork: a network, its sites and groups, and the walks of the module's life cycle.
#include "container_helpers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>

namespace network {

using namespace container_detail;

// clear gives the number up as well, so for a network that was cleared before it died this is the
// second call.
CNetwork::~CNetwork() {
    release_number(this);
}

// The binding number in decimal is the whole path, taken relative to the module's key: binding 17
// gives "17". It is never empty, since number_text writes 0 as "0".
std::u16string CNetwork::key_path() {
    return number_text(m_binding);
}

// Folds the network's own alarms, its direct sites and its groups with combine_alarms, so positive
// counts add up and a negative one shows only when nothing is positive: own -1, a site with 2 and
// a group with 3 give 5, while own -1 and zeros elsewhere give -1.
LONG CNetwork::alarm_total() {
    LONG total = own_alarm_total();
    for (const auto& site : m_sites)
        total = combine_alarms(total, site->own_alarm_total());
    for (const auto& group : m_groups)
        total = combine_alarms(total, group->alarm_total());
    return total;
}

// The order is a contract: alarm_snapshot::fire works out positions from it. A network with direct
// site S and a group G holding site T gives network, S, G, T. The pointers are not counted, so use
// the list only under the module lock and before the tree changes.
std::vector<network_object*> CNetwork::containers() {
    std::vector<network_object*> all;
    // Room for the network, its direct sites, and for each group itself plus one site; groups with
    // more sites make the vector grow, which costs time only.
    all.reserve(1 + m_sites.size() + m_groups.size() * 2);
    all.push_back(this);
    for (const auto& site : m_sites)
        all.push_back(site.get());
    for (const auto& group : m_groups) {
        all.push_back(group.get());
        for (const auto& site : group->m_sites)
            all.push_back(site.get());
    }
    return all;
}

// The lambda holds counted references to both objects, so they outlive a destroy that happens
// before the sinks are called. The object comes in as IUnknown and is cast straight back without
// QueryInterface, so callers must pass the pointer converted from the very interface the event
// names (ISite, IGroup or ISiteLink), not the result of GetUnknown.
void CNetwork::post_network_event(network_event kind, IUnknown* object) {
    static_cast<event_point<CNetwork, &IID_INetworkEvents>*>(this)->post_event<INetworkEvents>(
        [kind, network = krx::com::com_ptr<IUnknown>(GetUnknown()),
         object = krx::com::com_ptr<IUnknown>(object)](INetworkEvents* sink) {
            switch (kind) {
            case network_event::site_created:
                return sink->SiteCreated(network.get(), static_cast<ISite*>(object.get()));
            case network_event::site_destroyed:
                return sink->SiteDestroyed(network.get(), static_cast<ISite*>(object.get()));
            case network_event::group_created:
                return sink->GroupCreated(network.get(), static_cast<IGroup*>(object.get()));
            case network_event::group_destroyed:
                return sink->GroupDestroyed(network.get(), static_cast<IGroup*>(object.get()));
            case network_event::link_created:
                return sink->SiteLinkCreated(network.get(), static_cast<ISiteLink*>(object.get()));
            case network_event::link_destroyed:
                return sink->SiteLinkDestroyed(network.get(), static_cast<ISiteLink*>(object.get()));
            }
            return S_OK;
        });
}

HRESULT CNetwork::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_Network;
    return S_OK;
}

// The number is read under the module lock and the moniker is built from that copy after the lock
// is released. A network without a manager has no moniker to give and answers E_UNEXPECTED.
HRESULT CNetwork::GetMoniker(IMoniker** moniker) {
    std::uint32_t number;
    {
        module_guard lock;
        if (!m_manager)
            return E_UNEXPECTED;
        number = binding_registry<CNetwork>::instance().number_of(this);
    }
    return make_network_moniker(NETWORK_OBJECT_TYPE_NETWORK, number, moniker);
}

// Looks through the network, its groups and all their sites, so one item can sit in only one place
// of a network. The comparison is by pointer, so the argument must be the object's IUnknown
// identity.
bool CNetwork::contains_item(IUnknown* identity) {
    for (network_object* container : containers())
        if (container->holds_item(identity))
            return true;
    return false;
}

// An item needs a moniker source because the store keeps it by its moniker. Networks, groups and
// sites are refused, as they have their own place in the tree, and so is an object that any
// container of this network already holds.
bool CNetwork::insertable(IUnknown* object) {
    if (!object)
        return false;
    krx::com::com_ptr<IMonikerSource> source;
    if (FAILED(object->QueryInterface(IID_IMonikerSource, source.put_void())) || !source)
        return false;
    krx::com::com_ptr<IUnknown> other;
    if (SUCCEEDED(object->QueryInterface(IID_INetwork, other.put_void())) && other)
        return false;
    if (SUCCEEDED(object->QueryInterface(IID_IGroup, other.put_void())) && other)
        return false;
    if (SUCCEEDED(object->QueryInterface(IID_ISite, other.put_void())) && other)
        return false;
    // COM promises the same pointer for each query of IID_IUnknown on one object, which is what
    // makes the pointer search in contains_item valid.
    krx::com::com_ptr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
        return false;
    return !contains_item(identity.get());
}

// Lists direct children only: items, then direct sites, then groups. ContainedCount adds up the
// same three lists, so a new kind of child has to go into both.
HRESULT CNetwork::EnumContained(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> objects;
        for (const item_entry& entry : m_items)
            objects.push_back(entry.object.get());
        for (const auto& site : m_sites)
            objects.push_back(site->GetUnknown());
        for (const auto& group : m_groups)
            objects.push_back(group->GetUnknown());
        return krx::com::create_enumerator(objects, result);
    });
}

HRESULT CNetwork::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_items.size() + m_sites.size() + m_groups.size());
    return S_OK;
}

HRESULT CNetwork::CanInsert(IUnknown* object) {
    module_guard lock;
    // Inserting a site means lifting it out of its group to the network's top level, so the answer
    // is S_OK only for a site of this network that is in a group. S_FALSE is a success code too;
    // callers must compare with S_OK.
    if (auto site = own_object<CSite, ISiteInternal>(object))
        return site->m_network == this && site->m_group ? S_OK : S_FALSE;
    return insertable(object) ? S_OK : S_FALSE;
}

HRESULT CNetwork::Insert(IUnknown* object) {
    return com::guarded([&] {
        module_guard lock;
        if (auto site = own_object<CSite, ISiteInternal>(object)) {
            // A site is never taken over from another network; within this one, the null group
            // passed to move_to stands for the network itself.
            if (site->m_network != this)
                com::raise(E_UNEXPECTED, nullptr);
            site->move_to(nullptr);
            return S_OK;
        }
        return AddItem(object);
    });
}

// The result is set to null before the manager is tested, so a caller that gets E_UNEXPECTED is
// not left with a stale pointer.
HRESULT CNetwork::GetParent(INetworkManager** manager) {
    if (!manager)
        return E_POINTER;
    module_guard lock;
    *manager = nullptr;
    if (!m_manager)
        return E_UNEXPECTED;
    return m_manager->QueryInterface(IID_INetworkManager, reinterpret_cast<void**>(manager));
}

HRESULT CNetwork::GetName(LPWSTR* name) {
    if (!name)
        return E_POINTER;
    module_guard lock;
    return copy_text(m_name, name);
}

HRESULT CNetwork::SetName(LPWSTR name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        // The length is checked before the lock and before m_name changes, so a name that is too
        // long leaves the old one in memory and in the store.
        check_name(name);
        module_guard lock;
        m_name = name;
        save_own();
    });
}

// Both checks run before anything changes, so a refused item leaves the network as it was. The
// snapshot has to be taken before the entry is added, because it reports by comparing the alarm
// counts before and after.
HRESULT CNetwork::AddItem(IUnknown* item) {
    return com::guarded([&] {
        module_guard lock;
        check_insertable(item);
        check_item_text(item);
        alarm_snapshot snapshot(this);
        try {
            // The true says the network is live: the item's alarm count is read and its events
            // subscribed at once, instead of waiting for connect.
            add_entry(item, true);
            save_own();
            krx::com::com_ptr<IComLinkContainer> container;
            if (SUCCEEDED(item->QueryInterface(IID_IComLinkContainer, container.put_void())) && container)
                subscribe(container.get());
            post_container_event(true, item);
        } catch (...) {
            // add_entry may already have put the item and its alarms in the lists when a later
            // step throws, so changed counts are reported on this path too before the error goes
            // on.
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

// The mirror of AddItem: the entry and its alarm go first, then the item's link container, and
// only then is the shortened list saved. Alarm changes are reported on failure as well.
HRESULT CNetwork::RemoveItem(IUnknown* item) {
    return com::guarded([&] {
        if (!item)
            throw bad_pointer();
        module_guard lock;
        alarm_snapshot snapshot(this);
        try {
            remove_entry(item);
            krx::com::com_ptr<IComLinkContainer> container;
            if (SUCCEEDED(item->QueryInterface(IID_IComLinkContainer, container.put_void())) && container)
                drop_container(container.get());
            save_own();
            post_container_event(false, item);
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

HRESULT CNetwork::CreateSite(LPWSTR name, ISite** site) {
    return com::guarded([&] {
        if (!site)
            throw bad_pointer();
        module_guard lock;
        // The null group places the new site directly under the network.
        krx::com::com_ptr<CSite> created = create_site(this, nullptr, name);
        post_container_event(true, created->GetUnknown());
        post_network_event(network_event::site_created, static_cast<ISite*>(created.get()));
        return created->QueryInterface(IID_ISite, reinterpret_cast<void**>(site));
    });
}

HRESULT CNetwork::CreateGroup(LPWSTR name, IGroup** group) {
    return com::guarded([&] {
        if (!group)
            throw bad_pointer();
        check_name(name);
        module_guard lock;
        // The manager's draw passes over numbers that stored but unloaded keys still use, so
        // saving the new group cannot overwrite such a key. Without a manager the registry alone
        // picks the number.
        std::uint32_t number = m_manager ? m_manager->draw_number<CGroup>(NETWORK_OBJECT_TYPE_GROUP)
                                         : binding_registry<CGroup>::instance().draw();
        krx::com::com_ptr<CGroup> created = make_object<CGroup>();
        binding_registry<CGroup>::instance().bind(created.get(), number);
        created->m_network = this;
        // The group's back pointer is paid for by hand with this reference. destroy_group or clear
        // gives it back exactly once, together with setting m_network to null.
        GetUnknown()->AddRef();
        m_groups.push_back(created);
        // Unlike SetName, creation accepts a null name and stores it as an empty one.
        created->m_name = name ? name : u"";
        created->connect();
        created->save_own();
        post_container_event(true, created->GetUnknown());
        post_network_event(network_event::group_created, static_cast<IGroup*>(created.get()));
        return created->QueryInterface(IID_IGroup, reinterpret_cast<void**>(group));
    });
}

HRESULT CNetwork::EnumSites(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        return enumerate(m_sites, result);
    });
}

HRESULT CNetwork::EnumGroups(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        return enumerate(m_groups, result);
    });
}

HRESULT CNetwork::EnumLinks(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> links;
        for (const auto& link : m_links)
            links.push_back(static_cast<ISiteLink*>(link.get()));
        return krx::com::create_enumerator(links, result);
    });
}

// The manager holds the list of networks, so it does the removal; a network that has no manager
// answers E_UNEXPECTED.
HRESULT CNetwork::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        if (!m_manager)
            com::raise(E_UNEXPECTED, nullptr);
        m_manager->remove_network(this);
    });
}

void CNetwork::destroy_site(CSite* site) {
    // Keeps the site alive after m_sites lets go of it, as the links and events below still use
    // it.
    krx::com::com_ptr<CSite> held(site);
    auto it = std::find(m_sites.begin(), m_sites.end(), held);
    if (it == m_sites.end())
        throw generic_error(u"Site doesn't exists within network!");
    // The stored key goes first: if that throws, the site is still whole and listed in memory.
    site->delete_key();
    site->disconnect();
    site->unbind();
    site->clear();
    // Keeps this network alive through detach and the posts below, whatever references detach
    // gives up; the Release at the end pairs with it.
    GetUnknown()->AddRef();
    site->detach();
    // The site is looked up anew because a change to m_sites during the steps above would have
    // made the first iterator invalid.
    m_sites.erase(std::find(m_sites.begin(), m_sites.end(), held));
    drop_site_links(site);
    post_network_event(network_event::site_destroyed, static_cast<ISite*>(site));
    post_container_event(false, site->GetUnknown());
    GetUnknown()->Release();
}

void CNetwork::destroy_group(CGroup* group) {
    krx::com::com_ptr<CGroup> held(group);
    auto it = std::find(m_groups.begin(), m_groups.end(), held);
    if (it == m_groups.end())
        com::raise(E_UNEXPECTED, nullptr);
    group->delete_key();
    group->disconnect();
    group->unbind();
    // The links of its sites go with them.
    for (const auto& site : group->m_sites)
        drop_site_links(site.get());
    // Clearing the group has to wait until the loop above has read its sites.
    group->clear();
    group->m_network = nullptr;
    m_groups.erase(std::find(m_groups.begin(), m_groups.end(), held));
    post_network_event(network_event::group_destroyed, static_cast<IGroup*>(group));
    post_container_event(false, group->GetUnknown());
    // Gives back the reference CreateGroup took. It comes last because it may be the final one,
    // after which no member may be touched.
    GetUnknown()->Release();
}

// The walks.

void CNetwork::bind(IBindCtx* bind_context) {
    // Children are bound before the network's own items and properties.
    for (const auto& site : m_sites)
        site->bind(bind_context);
    for (const auto& group : m_groups)
        group->bind(bind_context);
    bind_own(bind_context);
    // bind_own has just resolved the items anew, so the link containers are collected again from
    // the fresh objects. Cookie 0 marks them as not yet subscribed; connect does that.
    m_subscriptions.clear();
    for (const item_entry& entry : m_items) {
        krx::com::com_ptr<IComLinkContainer> container;
        if (entry.object &&
            SUCCEEDED(entry.object->QueryInterface(IID_IComLinkContainer, container.put_void())) && container)
            m_subscriptions.push_back({container, 0});
    }
}

void CNetwork::connect() {
    for (const auto& site : m_sites)
        site->connect();
    for (const auto& group : m_groups)
        group->connect();
    connect_own();
    // A cookie other than 0 means already subscribed, so a second connect does not subscribe
    // twice. A failed advise leaves 0 and does not stop the walk.
    for (com_link_subscription& subscription : m_subscriptions) {
        if (!subscription.cookie)
            AtlAdvise(subscription.container.get(), static_cast<IComLinkContainerEvents*>(this),
                      IID_IComLinkContainerEvents, &subscription.cookie);
    }
    // Links are taken over only after all containers have been tried for a subscription. The index
    // and the repeated size test keep the loop valid if a call adds to m_subscriptions.
    for (std::size_t i = 0; i < m_subscriptions.size(); ++i)
        take_over_links(m_subscriptions[i].container.get());
}

// Runs in the reverse order of connect. Setting each cookie to 0 lets a later connect subscribe
// again and keeps clear from ending the same subscription twice.
void CNetwork::disconnect() {
    for (com_link_subscription& subscription : m_subscriptions) {
        if (subscription.cookie)
            AtlUnadvise(subscription.container.get(), IID_IComLinkContainerEvents, subscription.cookie);
        subscription.cookie = 0;
    }
    disconnect_own();
    for (const auto& group : m_groups)
        group->disconnect();
    for (const auto& site : m_sites)
        site->disconnect();
}

void CNetwork::unbind() {
    // This drops the cookies without ending the subscriptions, so disconnect must have run before.
    m_subscriptions.clear();
    unbind_own();
    for (const auto& site : m_sites)
        site->unbind();
    for (const auto& group : m_groups)
        group->unbind();
}

// Unlike unbind, this ends subscriptions that are still open, so it also works without a
// disconnect before it. The caller must hold its own reference to the network, since the groups
// give theirs back here while members are still in use.
void CNetwork::clear() {
    for (com_link_subscription& subscription : m_subscriptions)
        if (subscription.cookie)
            AtlUnadvise(subscription.container.get(), IID_IComLinkContainerEvents, subscription.cookie);
    m_subscriptions.clear();
    clear_own();
    // The list is swapped out first, so anything that walks the network during the loop finds no
    // half-cleared sites.
    std::vector<krx::com::com_ptr<CSite>> sites;
    sites.swap(m_sites);
    for (const auto& site : sites) {
        site->clear();
        site->detach();
    }
    std::vector<krx::com::com_ptr<CGroup>> groups;
    groups.swap(m_groups);
    for (const auto& group : groups) {
        group->clear();
        // A null back pointer means the group's reference was already given back; the test keeps
        // it from being released twice.
        if (group->m_network) {
            group->m_network = nullptr;
            GetUnknown()->Release();
        }
    }
    // A link may still be held from outside, so its records and site references are dropped here
    // to keep it from holding the sites alive.
    for (const auto& link : m_links) {
        link->m_records.clear();
        link->m_site1.reset();
        link->m_site2.reset();
    }
    m_links.clear();
    m_pool.clear();
    release_number(this);
}

// Builds paths in the form keep_child_key uses for kept keys, so the two can be compared: group 5
// gives "Groups\5". A child missing from this list could have its live key overwritten by an old
// kept one.
std::vector<std::u16string> CNetwork::held_child_paths() {
    std::vector<std::u16string> held;
    for (const auto& group : m_groups)
        held.push_back(u"Groups\\" +
                       number_text(binding_registry<CGroup>::instance().number_of(group.get())));
    for (const auto& site : m_sites)
        held.push_back(u"Sites\\" + number_text(binding_registry<CSite>::instance().number_of(site.get())));
    return held;
}

void CNetwork::save_full() {
    save_own();
    // Kept parts are laid into the key that save_own has just written, and those that a live child
    // replaces are left out. The children then write their own keys.
    save_kept();
    for (const auto& group : m_groups)
        group->save_full();
    for (const auto& site : m_sites)
        site->save_full();
}

} // namespace network
