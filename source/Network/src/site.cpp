// CSite: a site of a network or of one of its groups.
#include "container_helpers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>

namespace network {

using namespace container_detail;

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
    // A kept key of the site's number in its new place is the site's now.
    network_object* parent = group ? static_cast<network_object*>(group) : m_network;
    parent->forget_kept_key(u"Sites\\" + number_text(m_binding));
    save_full();
}

krx::com::com_ptr<CSite> create_site(CNetwork* network, CGroup* group, const WCHAR* name) {
    check_name(name);
    std::uint32_t number = network->m_manager
                               ? network->m_manager->draw_number<CSite>(NETWORK_OBJECT_TYPE_SITE)
                               : binding_registry<CSite>::instance().draw();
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

} // namespace network
