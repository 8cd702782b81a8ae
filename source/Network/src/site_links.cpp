// CSiteLink and the site links of CNetwork: the com links that join two sites.
#include "container_helpers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>

namespace network {

using namespace container_detail;

HRESULT CSiteLink::GetEndPoints(ISite** site1, ISite** site2) {
    if (!site1 || !site2)
        return E_POINTER;
    module_guard lock;
    *site1 = nullptr;
    *site2 = nullptr;
    if (!m_site1 || !m_site2)
        return E_UNEXPECTED;
    m_site1->QueryInterface(IID_ISite, reinterpret_cast<void**>(site1));
    m_site2->QueryInterface(IID_ISite, reinterpret_cast<void**>(site2));
    return S_OK;
}

HRESULT CSiteLink::EnumComLinks(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> links;
        for (const com_link_record& record : m_records)
            links.push_back(record.link.get());
        return krx::com::create_enumerator(links, result);
    });
}

// ---- CNetwork's site links

CSite* CNetwork::site_holding(IUnknown* end_point) {
    if (!end_point)
        return nullptr;
    krx::com::com_ptr<IUnknown> identity;
    if (FAILED(end_point->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
        return nullptr;
    for (const auto& site : m_sites)
        if (site->holds_item(identity.get()))
            return site.get();
    for (const auto& group : m_groups)
        for (const auto& site : group->m_sites)
            if (site->holds_item(identity.get()))
                return site.get();
    return nullptr;
}

void CNetwork::offer(const com_link_record& record) {
    CSite* site1 = site_holding(record.end1.get());
    CSite* site2 = site_holding(record.end2.get());
    if (!site1 || !site2 || site1 == site2) {
        m_pool.push_back(record);
        return;
    }
    auto it = std::find_if(m_links.begin(), m_links.end(),
                           [&](const auto& link) { return link->joins(site1, site2); });
    CSiteLink* link = nullptr;
    if (it == m_links.end()) {
        krx::com::com_ptr<CSiteLink> created = make_object<CSiteLink>();
        created->m_site1 = site1;
        created->m_site2 = site2;
        m_links.push_back(created);
        link = created.get();
        post_network_event(network_event::link_created, static_cast<ISiteLink*>(link));
    } else {
        link = it->get();
    }
    link->m_records.push_back(record);
}

void CNetwork::take_over_links(IComLinkContainer* container) {
    krx::com::com_ptr<IEnumUnknown> links;
    com::check(container->EnumComLinks(links.put()));
    krx::com::com_ptr<IComLinkContainer> held(container);
    for (;;) {
        IUnknown* batch[32] = {};
        ULONG fetched = 0;
        HRESULT hr = com::check(links->Next(32, batch, &fetched));
        std::vector<krx::com::com_ptr<IUnknown>> owned;
        for (ULONG i = 0; i < fetched; ++i)
            owned.push_back(krx::com::com_ptr<IUnknown>::attach(batch[i]));
        for (const auto& element : owned) {
            com_link_record record;
            record.container = held;
            com::check(element->QueryInterface(IID_IComLink, record.link.put_void()));
            com::check(record.link->GetEndPoints(record.end1.put(), record.end2.put()));
            offer(record);
        }
        if (hr == S_FALSE || fetched == 0)
            break;
    }
}

void CNetwork::subscribe(IComLinkContainer* container) {
    for (const com_link_subscription& subscription : m_subscriptions)
        if (subscription.container.get() == container)
            return;
    com_link_subscription subscription;
    subscription.container = container;
    AtlAdvise(container, static_cast<IComLinkContainerEvents*>(this), IID_IComLinkContainerEvents,
              &subscription.cookie);
    try {
        take_over_links(container);
    } catch (...) {
        m_subscriptions.push_back(subscription);
        throw;
    }
    m_subscriptions.push_back(subscription);
}

void CNetwork::remove_link_at(std::size_t index) {
    krx::com::com_ptr<CSiteLink> link = m_links[index];
    m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(index));
    post_network_event(network_event::link_destroyed, static_cast<ISiteLink*>(link.get()));
    link->m_site1.reset();
    link->m_site2.reset();
}

namespace {

template <class Match>
void drop_records(CNetwork& network, Match&& match) {
    std::erase_if(network.m_pool, match);
    for (std::size_t i = 0; i < network.m_links.size();) {
        std::erase_if(network.m_links[i]->m_records, match);
        if (network.m_links[i]->m_records.empty())
            network.remove_link_at(i);
        else
            ++i;
    }
}

} // namespace

void CNetwork::drop_link(IComLink* link) {
    drop_records(*this, [&](const com_link_record& record) { return record.link.get() == link; });
}

void CNetwork::drop_container(IComLinkContainer* container) {
    drop_records(*this, [&](const com_link_record& record) { return record.container.get() == container; });
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end(); ++it) {
        if (it->container.get() != container)
            continue;
        if (it->cookie)
            AtlUnadvise(container, IID_IComLinkContainerEvents, it->cookie);
        m_subscriptions.erase(it);
        break;
    }
}

namespace {

bool same_object(IUnknown* a, IUnknown* b) {
    if (!a || !b)
        return false;
    krx::com::com_ptr<IUnknown> ia, ib;
    a->QueryInterface(IID_IUnknown, ia.put_void());
    b->QueryInterface(IID_IUnknown, ib.put_void());
    return ia && ia.get() == ib.get();
}

} // namespace

void CNetwork::return_end_point(IUnknown* end_point) {
    for (std::size_t i = 0; i < m_links.size();) {
        auto& records = m_links[i]->m_records;
        for (auto it = records.begin(); it != records.end();) {
            if (same_object(it->end1.get(), end_point) || same_object(it->end2.get(), end_point)) {
                m_pool.push_back(*it);
                it = records.erase(it);
            } else {
                ++it;
            }
        }
        if (records.empty())
            remove_link_at(i);
        else
            ++i;
    }
}

void CNetwork::assign_pooled(IUnknown* end_point) {
    std::vector<com_link_record> offered;
    for (auto it = m_pool.begin(); it != m_pool.end();) {
        if (same_object(it->end1.get(), end_point) || same_object(it->end2.get(), end_point)) {
            offered.push_back(*it);
            it = m_pool.erase(it);
        } else {
            ++it;
        }
    }
    for (const com_link_record& record : offered)
        offer(record);
}

void CNetwork::drop_site_links(CSite* site) {
    for (std::size_t i = 0; i < m_links.size();) {
        CSiteLink* link = m_links[i].get();
        if (link->m_site1.get() != site && link->m_site2.get() != site) {
            ++i;
            continue;
        }
        for (const com_link_record& record : link->m_records)
            m_pool.push_back(record);
        link->m_records.clear();
        remove_link_at(i);
    }
}

HRESULT CNetwork::OnComLinkCreated(IUnknown* container, IComLink* link) {
    com::ignore_errors([&] {
        module_guard lock;
        if (!link || !container)
            return;
        com_link_record record;
        record.link = link;
        com::check(container->QueryInterface(IID_IComLinkContainer, record.container.put_void()));
        com::check(link->GetEndPoints(record.end1.put(), record.end2.put()));
        offer(record);
    });
    return S_OK;
}

HRESULT CNetwork::OnComLinkDestroyed(IUnknown*, IComLink* link) {
    com::ignore_errors([&] {
        module_guard lock;
        drop_link(link);
    });
    return S_OK;
}

} // namespace network
