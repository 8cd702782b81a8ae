// Containers: their children, creation and removal, and the walks of the service steps.
#include "manager.h"
#include "power_strip.h"

#include <foundation/com/boundary.h>
#include <win/atlenum.h>

#include <algorithm>
#include <cstring>

namespace sparehold {

namespace {

template <class T>
void erase_from(std::vector<krx::com::com_ptr<T>>& list, T* object) {
    list.erase(std::find(list.begin(), list.end(), krx::com::com_ptr<T>(object)));
}

// Takes a strip's outlets out of the device table and their groups, and detaches them.
void dismantle_strip(CStrip* strip, CManager* manager) {
    for (const auto& outlet : strip->m_outlets) {
        try {
            if (outlet->m_device && manager)
                manager->remove_device(outlet->m_device.get(), outlet.get());
            if (outlet->m_group)
                outlet->take_out_of_group();
        } catch (const error&) {
        }
    }
    for (const auto& outlet : strip->m_outlets) {
        outlet->m_group = nullptr;
        outlet->m_strip = nullptr;
    }
    strip->m_outlets.clear();
    binding_table<CStrip>::instance().release(strip);
    strip->m_parent = nullptr;
}

// Takes a container's subtree out of the tree; outlets of other containers leave its groups (saved).
void dismantle_container(CContainer* container) {
    CManager* manager = container->m_manager;
    for (const auto& strip : container->m_strips)
        dismantle_strip(strip.get(), manager);
    container->m_strips.clear();
    for (const auto& group : container->m_groups) {
        std::vector<krx::com::com_ptr<COutlet>> members = group->m_outlets;
        for (const auto& outlet : members) {
            try {
                outlet->leave_group();
            } catch (const error& e) {
                trace(u"an outlet did not leave a removed group: " + describe(e));
            }
        }
        binding_table<CGroup>::instance().release(group.get());
        group->m_parent = nullptr;
    }
    container->m_groups.clear();
    for (const auto& child : container->m_containers)
        dismantle_container(child.get());
    container->m_containers.clear();
    binding_table<CContainer>::instance().release(container);
}

} // namespace

void CContainer::FinalRelease() {
    binding_table<CContainer>::instance().release(this);
}

HRESULT CContainer::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_CContainer;
    return S_OK;
}

HRESULT CContainer::GetObject(void** object) {
    if (!object)
        return E_POINTER;
    *object = this;
    return S_OK;
}

HRESULT CContainer::GetInfo(REDUNDANCY_CONTAINER_INFO* info) {
    return com::guarded([&] {
        if (!info)
            throw bad_pointer();
        std::memset(info, 0, sizeof *info);
        module_guard lock;
        info->Name = task_string(m_name);
        info->ContainerCount = static_cast<ULONG>(m_containers.size());
        info->StripCount = static_cast<ULONG>(m_strips.size());
        info->GroupCount = static_cast<ULONG>(m_groups.size());
    });
}

HRESULT CContainer::GetName(LPWSTR* name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        *name = nullptr;
        module_guard lock;
        *name = task_string(m_name);
    });
}

HRESULT CContainer::SetSettings(REDUNDANCY_CONTAINER_SETTINGS* settings) {
    return com::guarded([&] {
        if (!settings)
            throw bad_pointer();
        module_guard lock;
        m_name = text_of(settings->Name);
        save_own();
    });
}

HRESULT CContainer::SetName(LPWSTR name) {
    return com::guarded([&] {
        module_guard lock;
        m_name = text_of(name);
        save_own();
    });
}

krx::com::com_ptr<CContainer> CContainer::new_container(std::uint32_t binding) {
    krx::com::com_ptr<CContainer> container = make_object<CContainer>();
    binding_table<CContainer>::instance().bind(container.get(), binding);
    container->m_manager = m_manager;
    container->m_parent = this;
    return container;
}

krx::com::com_ptr<CStrip> CContainer::new_strip(std::uint32_t address) {
    krx::com::com_ptr<CStrip> strip = make_object<CStrip>();
    binding_table<CStrip>::instance().bind(strip.get(), address);
    strip->m_parent = this;
    return strip;
}

krx::com::com_ptr<CGroup> CContainer::new_group(std::uint32_t binding) {
    krx::com::com_ptr<CGroup> group = make_object<CGroup>();
    binding_table<CGroup>::instance().bind(group.get(), binding);
    group->m_parent = this;
    return group;
}

HRESULT CContainer::CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* settings, IRedundancyContainer** result) {
    return com::guarded([&] {
        if (!settings || !result)
            throw bad_pointer();
        *result = nullptr;
        module_guard lock;
        krx::com::com_ptr<CContainer> container =
            new_container(binding_table<CContainer>::instance().generate());
        container->m_name = text_of(settings->Name);
        m_containers.push_back(container);
        container->save_own();
        fire_container(true, container->GetUnknown());
        *result = static_cast<IRedundancyContainer*>(container.get());
        (*result)->AddRef();
    });
}

HRESULT CContainer::CreateStrip(REDUNDANCY_STRIP_DATA* data, IRedundancyStrip** result) {
    return com::guarded([&] {
        if (!data || !result)
            throw bad_pointer();
        *result = nullptr;
        module_guard lock;
        krx::com::com_ptr<CStrip> strip = new_strip(data->Address);
        strip->m_name = text_of(data->Name);
        strip->m_type = data->Type;
        strip->m_read_community = to_ansi(text_of(data->ReadCommunity));
        strip->m_write_community = to_ansi(text_of(data->WriteCommunity));
        strip->make_driver();
        m_strips.push_back(strip);
        strip->save_own();
        link_outlets(strip.get());
        fire_container(true, strip->GetUnknown());
        strip->queue_poll();
        *result = static_cast<IRedundancyStrip*>(strip.get());
        (*result)->AddRef();
    });
}

HRESULT CContainer::CreateGroup(REDUNDANCY_GROUP_SETTINGS* settings, IRedundancyGroup** result) {
    return com::guarded([&] {
        if (!settings || !result)
            throw bad_pointer();
        *result = nullptr;
        module_guard lock;
        krx::com::com_ptr<CGroup> group = new_group(binding_table<CGroup>::instance().generate());
        group->m_name = text_of(settings->Name);
        m_groups.push_back(group);
        group->save_own();
        fire_container(true, group->GetUnknown());
        *result = static_cast<IRedundancyGroup*>(group.get());
        (*result)->AddRef();
    });
}

HRESULT CContainer::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        krx::com::com_ptr<CContainer> self(this);
        std::vector<krx::com::com_ptr<CContainer>>* list = nullptr;
        if (m_parent)
            list = &m_parent->m_containers;
        else if (m_manager)
            list = &m_manager->m_containers;
        if (!list || std::find(list->begin(), list->end(), self) == list->end())
            throw object_not_found(class_name,
                                   m_parent || !m_manager ? CContainer::class_name : CManager::class_name);
        if (m_parent)
            m_parent->fire_container(false, GetUnknown());
        else
            m_manager->fire_container(false, GetUnknown());
        std::u16string path = key_path();
        dismantle_container(this);
        krx::registry::_key module;
        module.create(HKEY_LOCAL_MACHINE, module_key_path);
        module.delete_key(path.c_str(), false);
        erase_from(*list, this);
        m_parent = nullptr;
        m_manager = nullptr;
    });
}

HRESULT CContainer::EnumContained(IEnumUnknown** result) {
    if (!result)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        module_guard lock;
        std::vector<IUnknown*> children;
        for (const auto& strip : m_strips)
            children.push_back(strip->GetUnknown());
        for (const auto& group : m_groups)
            children.push_back(group->GetUnknown());
        for (const auto& container : m_containers)
            children.push_back(container->GetUnknown());
        return krx::com::create_enumerator(children, result);
    });
}

HRESULT CContainer::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_strips.size() + m_groups.size() + m_containers.size());
    return S_OK;
}

std::u16string CContainer::key_path() const {
    if (m_parent) {
        std::u16string parent = m_parent->key_path();
        return parent.empty() ? parent : parent + u"\\Containers\\" + number_text(m_binding);
    }
    if (!m_manager)
        return {};
    return u"Containers\\" + number_text(m_binding);
}

void CContainer::save_own() {
    std::u16string path = key_path();
    if (path.empty())
        return;
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + path).c_str());
    key.set_value(u"Name", m_name.c_str());
}

void CContainer::fire_container(bool inserted, IUnknown* item) {
    static_cast<event_point<CContainer, &IID_IContainerEvents>*>(this)->post<IContainerEvents>(
        [inserted, container = krx::com::com_ptr<IUnknown>(GetUnknown()),
         held = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
            return inserted ? sink->Inserted(container.get(), held.get())
                            : sink->Removed(container.get(), held.get());
        });
}

void link_outlets(CStrip* strip) {
    CManager* manager = strip->manager();
    for (const auto& outlet : strip->m_outlets) {
        try {
            if (outlet->m_device && manager && !manager->find_device(outlet->m_device.get()))
                manager->add_device(outlet->m_device.get(), outlet.get());
        } catch (const error& e) {
            trace(u"the device of the outlet " + outlet_binding_text(strip->m_binding, outlet->m_port) +
                  u" is not in the device table: " + describe(e));
        }
        if (CGroup* group = outlet->m_group.get()) {
            group->m_outlets.push_back(outlet);
            group->sort_outlets();
            group->fire_container(true, outlet->GetUnknown());
        }
    }
}

void CContainer::bind_walk() {
    for (const auto& strip : m_strips) {
        for (const auto& outlet : strip->m_outlets) {
            if (outlet->m_group_binding == 0)
                continue;
            try {
                outlet->m_group = krx::com::com_ptr<CGroup>::attach(
                    binding_table<CGroup>::instance().find(outlet->m_group_binding));
            } catch (const error& e) {
                // The outlet stays on its port and leaves the group that is gone.
                trace(u"the outlet " + outlet_binding_text(strip->m_binding, outlet->m_port) +
                      u" leaves its group: " + describe(e));
                outlet->m_group = nullptr;
                outlet->m_group_binding = 0;
                try {
                    outlet->save();
                } catch (const error& saved) {
                    trace(u"the outlet " + outlet_binding_text(strip->m_binding, outlet->m_port) +
                          u" was not saved: " + describe(saved));
                }
            }
        }
    }
    for (const auto& child : m_containers)
        child->bind_walk();
}

void CContainer::connect_walk() {
    for (const auto& strip : m_strips)
        link_outlets(strip.get());
    for (const auto& child : m_containers)
        child->connect_walk();
}

void CContainer::update_walk() {
    for (const auto& strip : m_strips) {
        for (const auto& outlet : strip->m_outlets) {
            if (outlet->m_group_binding == 0 || !outlet->m_group)
                continue;
            outlet->m_group_binding = outlet->m_group->m_binding;
            try {
                outlet->save();
            } catch (const error& e) {
                trace(u"the outlet " + outlet_binding_text(strip->m_binding, outlet->m_port) +
                      u" was not saved: " + describe(e));
            }
        }
    }
    for (const auto& child : m_containers)
        child->update_walk();
}

void CContainer::disconnect_walk() {
    for (const auto& strip : m_strips) {
        for (const auto& outlet : strip->m_outlets) {
            try {
                if (outlet->m_device && m_manager)
                    m_manager->remove_device(outlet->m_device.get(), outlet.get());
            } catch (const error&) {
            }
            if (CGroup* group = outlet->m_group.get()) {
                auto it = std::find(group->m_outlets.begin(), group->m_outlets.end(), outlet);
                if (it != group->m_outlets.end())
                    group->m_outlets.erase(it);
            }
        }
    }
    for (const auto& child : m_containers)
        child->disconnect_walk();
}

void CContainer::unbind_walk() {
    for (const auto& strip : m_strips)
        for (const auto& outlet : strip->m_outlets)
            outlet->m_group = nullptr;
    for (const auto& child : m_containers)
        child->unbind_walk();
}

void CContainer::start_walk() {
    std::vector<krx::com::com_ptr<CContainer>> children;
    {
        module_guard lock;
        for (const auto& strip : m_strips) {
            strip->make_driver();
            strip->queue_poll();
        }
        children = m_containers;
    }
    for (const auto& child : children)
        child->start_walk();
}

void CContainer::clear() {
    for (const auto& strip : m_strips) {
        for (const auto& outlet : strip->m_outlets) {
            outlet->m_group = nullptr;
            outlet->m_strip = nullptr;
        }
        strip->m_outlets.clear();
        binding_table<CStrip>::instance().release(strip.get());
        strip->m_parent = nullptr;
    }
    m_strips.clear();
    for (const auto& group : m_groups) {
        group->m_outlets.clear();
        binding_table<CGroup>::instance().release(group.get());
        group->m_parent = nullptr;
    }
    m_groups.clear();
    for (const auto& child : m_containers) {
        child->clear();
        child->m_parent = nullptr;
        child->m_manager = nullptr;
    }
    m_containers.clear();
    binding_table<CContainer>::instance().release(this);
}

} // namespace sparehold
