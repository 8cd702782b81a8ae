// CGroup: a group of sites in a network.
#include "container_helpers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>

namespace network {

using namespace container_detail;

CGroup::~CGroup() {
    release_number(this);
}

std::u16string CGroup::key_path() {
    if (!m_network)
        return {};
    std::u16string parent = m_network->key_path();
    if (parent.empty())
        return {};
    return parent + u"\\Groups\\" + number_text(m_binding);
}

network_object* CGroup::parent_object() {
    return m_network;
}

LONG CGroup::alarm_total() {
    LONG total = own_alarm_total();
    for (const auto& site : m_sites)
        total = combine_alarms(total, site->own_alarm_total());
    return total;
}

void CGroup::post_site_event(bool created, CSite* site) {
    static_cast<event_point<CGroup, &IID_IGroupEvents>*>(this)->post_event<IGroupEvents>(
        [created, group = krx::com::com_ptr<IUnknown>(GetUnknown()),
         site = krx::com::com_ptr<ISite>(static_cast<ISite*>(site))](IGroupEvents* sink) {
            return created ? sink->SiteCreated(group.get(), site.get())
                           : sink->SiteDestroyed(group.get(), site.get());
        });
}

HRESULT CGroup::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_Group;
    return S_OK;
}

HRESULT CGroup::GetMoniker(IMoniker** moniker) {
    std::uint32_t number;
    {
        module_guard lock;
        if (!m_network)
            return E_UNEXPECTED;
        number = binding_registry<CGroup>::instance().number_of(this);
    }
    return make_network_moniker(NETWORK_OBJECT_TYPE_GROUP, number, moniker);
}

HRESULT CGroup::GetObject(void** object) {
    if (!object)
        return E_POINTER;
    AddRef();
    *object = this;
    return S_OK;
}

HRESULT CGroup::EnumContained(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> objects;
        for (const item_entry& entry : m_items)
            objects.push_back(entry.object.get());
        for (const auto& site : m_sites)
            objects.push_back(site->GetUnknown());
        return krx::com::create_enumerator(objects, result);
    });
}

HRESULT CGroup::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_items.size() + m_sites.size());
    return S_OK;
}

HRESULT CGroup::CanInsert(IUnknown* object) {
    module_guard lock;
    if (!m_network)
        return S_FALSE;
    if (auto site = own_object<CSite, ISiteInternal>(object))
        return site->m_network == m_network && site->m_group != this ? S_OK : S_FALSE;
    return m_network->insertable(object) ? S_OK : S_FALSE;
}

HRESULT CGroup::Insert(IUnknown* object) {
    return com::guarded([&] {
        module_guard lock;
        if (auto site = own_object<CSite, ISiteInternal>(object)) {
            if (site->m_network != m_network)
                com::raise(E_UNEXPECTED, nullptr);
            site->move_to(this);
            return S_OK;
        }
        return AddItem(object);
    });
}

HRESULT CGroup::GetParent(INetwork** network) {
    if (!network)
        return E_POINTER;
    module_guard lock;
    *network = nullptr;
    if (!m_network)
        return E_UNEXPECTED;
    return m_network->QueryInterface(IID_INetwork, reinterpret_cast<void**>(network));
}

HRESULT CGroup::GetName(LPWSTR* name) {
    if (!name)
        return E_POINTER;
    module_guard lock;
    return copy_text(m_name, name);
}

HRESULT CGroup::SetName(LPWSTR name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        check_name(name);
        module_guard lock;
        m_name = name;
        save_own();
    });
}

HRESULT CGroup::AddItem(IUnknown* item) {
    return com::guarded([&] {
        module_guard lock;
        check_insertable(item);
        check_item_text(item);
        alarm_snapshot snapshot(m_network);
        try {
            add_entry(item, true);
            save_own();
            post_container_event(true, item);
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

HRESULT CGroup::RemoveItem(IUnknown* item) {
    return com::guarded([&] {
        if (!item)
            throw bad_pointer();
        module_guard lock;
        if (!m_network)
            com::raise(E_UNEXPECTED, nullptr);
        alarm_snapshot snapshot(m_network);
        try {
            remove_entry(item);
            save_own();
            post_container_event(false, item);
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

HRESULT CGroup::CreateSite(LPWSTR name, ISite** site) {
    return com::guarded([&] {
        if (!site)
            throw bad_pointer();
        module_guard lock;
        if (!m_network)
            com::raise(E_UNEXPECTED, nullptr);
        krx::com::com_ptr<CSite> created = create_site(m_network, this, name);
        post_container_event(true, created->GetUnknown());
        post_site_event(true, created.get());
        return created->QueryInterface(IID_ISite, reinterpret_cast<void**>(site));
    });
}

HRESULT CGroup::EnumSites(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        return enumerate(m_sites, result);
    });
}

HRESULT CGroup::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        if (!m_network)
            com::raise(E_UNEXPECTED, nullptr);
        m_network->destroy_group(this);
    });
}

void CGroup::bind(IBindCtx* bind_context) {
    for (const auto& site : m_sites)
        site->bind(bind_context);
    bind_own(bind_context);
}

void CGroup::connect() {
    for (const auto& site : m_sites)
        site->connect();
    connect_own();
}

void CGroup::disconnect() {
    disconnect_own();
    for (const auto& site : m_sites)
        site->disconnect();
}

void CGroup::unbind() {
    unbind_own();
    for (const auto& site : m_sites)
        site->unbind();
}

void CGroup::clear() {
    clear_own();
    std::vector<krx::com::com_ptr<CSite>> sites;
    sites.swap(m_sites);
    for (const auto& site : sites) {
        site->clear();
        site->detach();
    }
    release_number(this);
}

std::vector<std::u16string> CGroup::held_child_paths() {
    std::vector<std::u16string> held;
    for (const auto& site : m_sites)
        held.push_back(u"Sites\\" + number_text(binding_registry<CSite>::instance().number_of(site.get())));
    return held;
}

void CGroup::save_full() {
    save_own();
    save_kept();
    for (const auto& site : m_sites)
        site->save_full();
}

void CGroup::destroy_site(CSite* site) {
    krx::com::com_ptr<CSite> held(site);
    auto it = std::find(m_sites.begin(), m_sites.end(), held);
    if (it == m_sites.end())
        throw generic_error(u"Site doesn't exists within group!");
    site->delete_key();
    site->disconnect();
    site->unbind();
    site->clear();
    CNetwork* network = m_network;
    network->GetUnknown()->AddRef();
    site->detach();
    m_sites.erase(std::find(m_sites.begin(), m_sites.end(), held));
    network->drop_site_links(site);
    network->GetUnknown()->Release();
    post_site_event(false, site);
    post_container_event(false, site->GetUnknown());
}

} // namespace network
