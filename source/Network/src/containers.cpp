#include "containers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/moniker.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>
#include <cstring>

namespace network {

namespace {

HRESULT copy_text(const std::u16string& text, LPWSTR* result) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *result = copy;
    return S_OK;
}

template <class T>
HRESULT enumerate(const std::vector<krx::com::com_ptr<T>>& objects, IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    for (const auto& object : objects)
        items.push_back(object->GetUnknown());
    return krx::com::create_enumerator(items, result);
}

// The module's own site or group behind a pointer, with a reference; null for any other object.
template <class T, class Internal>
krx::com::com_ptr<T> own_object(IUnknown* object) {
    krx::com::com_ptr<Internal> internal;
    if (!object || FAILED(object->QueryInterface(krx::com::uuid_of<Internal>(), internal.put_void())) ||
        !internal)
        return nullptr;
    void* found = nullptr;
    if (FAILED(internal->GetObject(&found)) || !found)
        return nullptr;
    return krx::com::com_ptr<T>::attach(static_cast<T*>(found));
}

// The item's moniker display name must fit the stored form.
void check_item_text(IUnknown* item) {
    krx::com::com_ptr<IMoniker> moniker;
    if (FAILED(krx::get_moniker(item, moniker.put())) || !moniker)
        return;
    if (display_name(moniker.get()).size() > max_item_text)
        throw generic_error(u"This item cannot be inserted");
}

// A site or group with its parents gone: no parent, no number.
template <class T>
void release_number(T* object) {
    if (binding_registry<T>::instance().bound(object))
        binding_registry<T>::instance().release(object);
}

} // namespace

HRESULT make_network_moniker(NETWORK_OBJECT_TYPE type, std::uint32_t number, IMoniker** moniker) {
    krx::com::com_ptr<ICreateNetworkMoniker> factory;
    HRESULT hr = CoGetClassObject(CLSID_NetworkMoniker, CLSCTX_ALL, nullptr, IID_ICreateNetworkMoniker,
                                  factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateNetworkMoniker(type, number, moniker);
}

// ---- CSite

CSite::~CSite() {
    release_number(this);
}

std::u16string CSite::key_path() {
    std::u16string parent;
    if (m_group)
        parent = m_group->key_path();
    else if (m_network)
        parent = m_network->key_path();
    else
        return u"Sites\\" + number_text(m_binding);
    if (parent.empty())
        return {};
    return parent + u"\\Sites\\" + number_text(m_binding);
}

network_object* CSite::parent_object() {
    if (m_group)
        return m_group;
    return m_network;
}

HRESULT CSite::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_Site;
    return S_OK;
}

HRESULT CSite::GetMoniker(IMoniker** moniker) {
    std::uint32_t number;
    {
        module_guard lock;
        if (!m_network)
            return E_UNEXPECTED;
        number = binding_registry<CSite>::instance().number_of(this);
    }
    return make_network_moniker(NETWORK_OBJECT_TYPE_SITE, number, moniker);
}

HRESULT CSite::GetObject(void** object) {
    if (!object)
        return E_POINTER;
    AddRef();
    *object = this;
    return S_OK;
}

HRESULT CSite::EnumContained(IEnumUnknown** result) {
    return enum_items(result);
}

HRESULT CSite::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_items.size());
    return S_OK;
}

HRESULT CSite::CanInsert(IUnknown* object) {
    module_guard lock;
    return m_network && m_network->insertable(object) ? S_OK : S_FALSE;
}

HRESULT CSite::GetParent(IUnknown** parent) {
    if (!parent)
        return E_POINTER;
    module_guard lock;
    *parent = nullptr;
    IUnknown* object = m_group ? m_group->GetUnknown() : m_network ? m_network->GetUnknown() : nullptr;
    if (!object)
        return E_UNEXPECTED;
    object->AddRef();
    *parent = object;
    return S_OK;
}

HRESULT CSite::GetNetwork(INetwork** network) {
    if (!network)
        return E_POINTER;
    module_guard lock;
    *network = nullptr;
    if (!m_network)
        return E_FAIL;
    return m_network->QueryInterface(IID_INetwork, reinterpret_cast<void**>(network));
}

HRESULT CSite::GetGroup(IGroup** group) {
    if (!group)
        return E_POINTER;
    module_guard lock;
    *group = nullptr;
    if (!m_group)
        return E_FAIL;
    return m_group->QueryInterface(IID_IGroup, reinterpret_cast<void**>(group));
}

HRESULT CSite::GetName(LPWSTR* name) {
    if (!name)
        return E_POINTER;
    module_guard lock;
    if (!m_network)
        return E_UNEXPECTED;
    return copy_text(m_name, name);
}

HRESULT CSite::SetName(LPWSTR name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        check_name(name);
        module_guard lock;
        if (!m_network)
            com::raise(E_UNEXPECTED, nullptr);
        if (m_name == name)
            return;
        m_name = name;
        save_own();
    });
}

HRESULT CSite::AddItem(IUnknown* item) {
    return com::guarded([&] {
        module_guard lock;
        check_insertable(item);
        check_item_text(item);
        alarm_snapshot snapshot(m_network);
        try {
            add_entry(item, true);
            save_own();
            post_container_event(true, item);
            m_network->assign_pooled(m_items.back().object.get());
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

HRESULT CSite::RemoveItem(IUnknown* item) {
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
            krx::com::com_ptr<IUnknown> identity;
            com::check(item->QueryInterface(IID_IUnknown, identity.put_void()));
            m_network->return_end_point(identity.get());
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

HRESULT CSite::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        if (m_group)
            m_group->destroy_site(this);
        else if (m_network)
            m_network->destroy_site(this);
        else
            com::raise(E_UNEXPECTED, nullptr);
    });
}

void CSite::clear() {
    clear_own();
    release_number(this);
}

void CSite::detach() {
    if (m_group)
        m_group->GetUnknown()->Release();
    if (m_network)
        m_network->GetUnknown()->Release();
    m_group = nullptr;
    m_network = nullptr;
}

void CSite::move_to(CGroup* group) {
    if (group == m_group)
        return;
    if (group && group->m_network != m_network)
        throw generic_error(u"Cannot move a site outside its network!");
    krx::com::com_ptr<CSite> self(this);
    delete_key();
    if (m_group) {
        auto& sites = m_group->m_sites;
        auto it = std::find(sites.begin(), sites.end(), self);
        if (it == sites.end())
            throw generic_error(u"Site doesn't exists within group!");
        sites.erase(it);
        m_group->post_container_event(false, GetUnknown());
        m_group->GetUnknown()->Release();
    } else {
        auto& sites = m_network->m_sites;
        auto it = std::find(sites.begin(), sites.end(), self);
        if (it == sites.end())
            throw generic_error(u"Site doesn't exists within network!");
        sites.erase(it);
        m_network->post_container_event(false, GetUnknown());
    }
    m_group = group;
    if (group) {
        group->GetUnknown()->AddRef();
        auto& sites = group->m_sites;
        if (std::find(sites.begin(), sites.end(), self) != sites.end())
            throw generic_error(u"Site already exists within group!");
        sites.push_back(self);
        group->post_container_event(true, GetUnknown());
    } else {
        auto& sites = m_network->m_sites;
        if (std::find(sites.begin(), sites.end(), self) != sites.end())
            throw generic_error(u"Site already exists within network!");
        sites.push_back(self);
        m_network->post_container_event(true, GetUnknown());
    }
    save_full();
}

krx::com::com_ptr<CSite> create_site(CNetwork* network, CGroup* group, const WCHAR* name) {
    check_name(name);
    std::uint32_t number = binding_registry<CSite>::instance().draw();
    krx::com::com_ptr<CSite> site = make_object<CSite>();
    binding_registry<CSite>::instance().bind(site.get(), number);
    site->m_network = network;
    network->GetUnknown()->AddRef();
    if (group) {
        site->m_group = group;
        group->GetUnknown()->AddRef();
        group->m_sites.push_back(site);
    } else {
        network->m_sites.push_back(site);
    }
    site->m_name = name ? name : u"";
    site->connect();
    site->save_own();
    return site;
}

// ---- CGroup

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

void CGroup::save_full() {
    save_own();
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

// ---- CSiteLink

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

// ---- CNetwork

CNetwork::~CNetwork() {
    release_number(this);
}

std::u16string CNetwork::key_path() {
    return number_text(m_binding);
}

LONG CNetwork::alarm_total() {
    LONG total = own_alarm_total();
    for (const auto& site : m_sites)
        total = combine_alarms(total, site->own_alarm_total());
    for (const auto& group : m_groups)
        total = combine_alarms(total, group->alarm_total());
    return total;
}

std::vector<network_object*> CNetwork::containers() {
    std::vector<network_object*> all;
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

bool CNetwork::contains_item(IUnknown* identity) {
    for (network_object* container : containers())
        if (container->holds_item(identity))
            return true;
    return false;
}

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
    krx::com::com_ptr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
        return false;
    return !contains_item(identity.get());
}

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
    if (auto site = own_object<CSite, ISiteInternal>(object))
        return site->m_network == this && site->m_group ? S_OK : S_FALSE;
    return insertable(object) ? S_OK : S_FALSE;
}

HRESULT CNetwork::Insert(IUnknown* object) {
    return com::guarded([&] {
        module_guard lock;
        if (auto site = own_object<CSite, ISiteInternal>(object)) {
            if (site->m_network != this)
                com::raise(E_UNEXPECTED, nullptr);
            site->move_to(nullptr);
            return S_OK;
        }
        return AddItem(object);
    });
}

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
        check_name(name);
        module_guard lock;
        m_name = name;
        save_own();
    });
}

HRESULT CNetwork::AddItem(IUnknown* item) {
    return com::guarded([&] {
        module_guard lock;
        check_insertable(item);
        check_item_text(item);
        alarm_snapshot snapshot(this);
        try {
            add_entry(item, true);
            save_own();
            krx::com::com_ptr<IComLinkContainer> container;
            if (SUCCEEDED(item->QueryInterface(IID_IComLinkContainer, container.put_void())) && container)
                subscribe(container.get());
            post_container_event(true, item);
        } catch (...) {
            snapshot.fire();
            throw;
        }
        snapshot.fire();
    });
}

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
        std::uint32_t number = binding_registry<CGroup>::instance().draw();
        krx::com::com_ptr<CGroup> created = make_object<CGroup>();
        binding_registry<CGroup>::instance().bind(created.get(), number);
        created->m_network = this;
        GetUnknown()->AddRef();
        m_groups.push_back(created);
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

HRESULT CNetwork::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        if (!m_manager)
            com::raise(E_UNEXPECTED, nullptr);
        m_manager->remove_network(this);
    });
}

void CNetwork::destroy_site(CSite* site) {
    krx::com::com_ptr<CSite> held(site);
    auto it = std::find(m_sites.begin(), m_sites.end(), held);
    if (it == m_sites.end())
        throw generic_error(u"Site doesn't exists within network!");
    site->delete_key();
    site->disconnect();
    site->unbind();
    site->clear();
    GetUnknown()->AddRef();
    site->detach();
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
    group->clear();
    group->m_network = nullptr;
    m_groups.erase(std::find(m_groups.begin(), m_groups.end(), held));
    post_network_event(network_event::group_destroyed, static_cast<IGroup*>(group));
    post_container_event(false, group->GetUnknown());
    GetUnknown()->Release();
}

// The walks.

void CNetwork::bind(IBindCtx* bind_context) {
    for (const auto& site : m_sites)
        site->bind(bind_context);
    for (const auto& group : m_groups)
        group->bind(bind_context);
    bind_own(bind_context);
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
    for (com_link_subscription& subscription : m_subscriptions) {
        if (!subscription.cookie)
            AtlAdvise(subscription.container.get(), static_cast<IComLinkContainerEvents*>(this),
                      IID_IComLinkContainerEvents, &subscription.cookie);
    }
    for (std::size_t i = 0; i < m_subscriptions.size(); ++i)
        take_over_links(m_subscriptions[i].container.get());
}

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
    m_subscriptions.clear();
    unbind_own();
    for (const auto& site : m_sites)
        site->unbind();
    for (const auto& group : m_groups)
        group->unbind();
}

void CNetwork::clear() {
    for (com_link_subscription& subscription : m_subscriptions)
        if (subscription.cookie)
            AtlUnadvise(subscription.container.get(), IID_IComLinkContainerEvents, subscription.cookie);
    m_subscriptions.clear();
    clear_own();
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
        if (group->m_network) {
            group->m_network = nullptr;
            GetUnknown()->Release();
        }
    }
    for (const auto& link : m_links) {
        link->m_records.clear();
        link->m_site1.reset();
        link->m_site2.reset();
    }
    m_links.clear();
    m_pool.clear();
    release_number(this);
}

void CNetwork::save_full() {
    save_own();
    for (const auto& group : m_groups)
        group->save_full();
    for (const auto& site : m_sites)
        site->save_full();
}

namespace {

// The sub-keys of key by index, each opened for reading, with its name.
template <class Each>
void for_each_subkey(krx::registry::_key& key, const WCHAR* name, Each&& each) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    krx::registry::_key parent;
    parent.open(handle, nullptr, KEY_READ);
    RegCloseKey(handle);
    for (DWORD index = 0;; ++index) {
        WCHAR child[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(parent, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        each(parent, child);
    }
}

bool name_less(const std::u16string& a, const std::u16string& b) {
    return a < b;
}

} // namespace

bool parse_number(const WCHAR* text, std::uint32_t& number) {
    if (*text == u'+')
        ++text;
    if (*text < u'0' || *text > u'9')
        return false;
    std::uint64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - u'0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

void CNetwork::load(HKEY key_handle) {
    krx::registry::_key key;
    key.open(key_handle, nullptr, KEY_READ);
    load_own(key);
    auto load_site = [&](CGroup* group, krx::registry::_key& parent, const WCHAR* name) {
        try {
            std::uint32_t number = 0;
            if (!parse_number(name, number))
                throw generic_error(u"bad site key");
            krx::com::com_ptr<CSite> site = make_object<CSite>();
            binding_registry<CSite>::instance().bind(site.get(), number);
            krx::registry::_key own;
            own.open(parent, name, KEY_READ);
            site->load_own(own);
            site->m_network = this;
            GetUnknown()->AddRef();
            if (group) {
                site->m_group = group;
                group->GetUnknown()->AddRef();
                group->m_sites.push_back(site);
            } else {
                m_sites.push_back(site);
            }
        } catch (const error&) {
            // A site that cannot be read is left out; the others load.
        }
    };
    for_each_subkey(key, u"Sites", [&](krx::registry::_key& parent, const WCHAR* name) {
        load_site(nullptr, parent, name);
    });
    for_each_subkey(key, u"Groups", [&](krx::registry::_key& parent, const WCHAR* name) {
        try {
            std::uint32_t number = 0;
            if (!parse_number(name, number))
                throw generic_error(u"bad group key");
            krx::com::com_ptr<CGroup> group = make_object<CGroup>();
            binding_registry<CGroup>::instance().bind(group.get(), number);
            krx::registry::_key own;
            own.open(parent, name, KEY_READ);
            group->load_own(own);
            group->m_network = this;
            GetUnknown()->AddRef();
            m_groups.push_back(group);
            for_each_subkey(own, u"Sites", [&](krx::registry::_key& sites, const WCHAR* site_name) {
                load_site(group.get(), sites, site_name);
            });
        } catch (const error&) {
            // A group that cannot be read is left out; the others load.
        }
    });
    std::stable_sort(m_sites.begin(), m_sites.end(),
                     [](const auto& a, const auto& b) { return name_less(a->m_name, b->m_name); });
    std::stable_sort(m_groups.begin(), m_groups.end(),
                     [](const auto& a, const auto& b) { return name_less(a->m_name, b->m_name); });
}

void CNetwork::backup(IStream* stream, bool system) {
    com::stream_writer out(stream);
    out.write_string(m_name.c_str());
    out.write_u32(static_cast<std::uint32_t>(m_groups.size()));
    for (const auto& group : m_groups) {
        out.write_u32(binding_registry<CGroup>::instance().number_of(group.get()));
        group->backup_own(stream, system);
        out.write_u32(static_cast<std::uint32_t>(group->m_sites.size()));
        for (const auto& site : group->m_sites) {
            out.write_u32(binding_registry<CSite>::instance().number_of(site.get()));
            site->backup_own(stream, system);
        }
    }
    out.write_u32(static_cast<std::uint32_t>(m_sites.size()));
    for (const auto& site : m_sites) {
        out.write_u32(binding_registry<CSite>::instance().number_of(site.get()));
        site->backup_own(stream, system);
    }
    // Items, then properties: what backup_own writes after the name.
    out.write_u32(static_cast<std::uint32_t>(m_items.size()));
    for (const item_entry& entry : m_items) {
        krx::com::com_ptr<IMoniker> moniker = entry.moniker;
        if (!moniker && entry.object)
            com::check(krx::get_moniker(entry.object.get(), moniker.put()));
        out.write_string(display_name(moniker.get()).c_str());
    }
    m_bag.backup(stream, system);
}

void CNetwork::restore(IStream* stream, bool system) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    m_name = text;
    auto new_site = [&](CGroup* group) {
        std::uint32_t number = in.read_u32();
        krx::com::com_ptr<CSite> site = make_object<CSite>();
        binding_registry<CSite>::instance().bind(site.get(), number);
        site->m_network = this;
        GetUnknown()->AddRef();
        if (group) {
            site->m_group = group;
            group->GetUnknown()->AddRef();
        }
        site->restore_own(stream, system);
        if (group)
            group->m_sites.push_back(site);
        else
            m_sites.push_back(site);
    };
    std::uint32_t groups = in.read_u32();
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::uint32_t number = in.read_u32();
        krx::com::com_ptr<CGroup> group = make_object<CGroup>();
        binding_registry<CGroup>::instance().bind(group.get(), number);
        group->m_network = this;
        GetUnknown()->AddRef();
        m_groups.push_back(group);
        group->restore_own(stream, system);
        std::uint32_t sites = in.read_u32();
        for (std::uint32_t s = 0; s < sites; ++s)
            new_site(group.get());
    }
    std::uint32_t sites = in.read_u32();
    for (std::uint32_t s = 0; s < sites; ++s)
        new_site(nullptr);
    std::uint32_t items = in.read_u32();
    for (std::uint32_t i = 0; i < items; ++i) {
        in.read_string(text);
        item_entry entry;
        if (text[0])
            com::parse_moniker(text, entry.moniker.put());
        m_items.push_back(entry);
    }
    m_bag.restore(stream, system);
}

// Site links.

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
    try {
        module_guard lock;
        if (!link || !container)
            return S_OK;
        com_link_record record;
        record.link = link;
        com::check(container->QueryInterface(IID_IComLinkContainer, record.container.put_void()));
        com::check(link->GetEndPoints(record.end1.put(), record.end2.put()));
        offer(record);
    } catch (...) {
    }
    return S_OK;
}

HRESULT CNetwork::OnComLinkDestroyed(IUnknown*, IComLink* link) {
    try {
        module_guard lock;
        drop_link(link);
    } catch (...) {
    }
    return S_OK;
}

} // namespace network
