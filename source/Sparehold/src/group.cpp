// Redundancy groups: names, members kept in port order, and the choice of a spare.
#include "manager.h"

#include <foundation/com/boundary.h>
#include <win/atlenum.h>

#include <algorithm>
#include <cstring>

namespace sparehold {

// Answers the calls made on a redundancy group and picks the outlet that takes over from a failed
// one. Joining and leaving are handed to the outlet itself, while the code here reports, sorts and
// searches the resulting member list. A changed name goes to the registry at once, under a path
// built through the parent container. The parent link also leads to the manager, so a group
// without a parent has neither a path nor a manager.
COutlet* outlet_of(IUnknown* object);
HRESULT get_manager_of(CManager* manager, IRedundancyManager** result);
void fill_outlet_list(const std::vector<krx::com::com_ptr<COutlet>>& outlets, REDUNDANCY_OUTLET_LIST* list);

// Destroy releases the binding as well; this call covers a group whose last reference goes without
// Destroy.
void CGroup::FinalRelease() {
    binding_table<CGroup>::instance().release(this);
}

HRESULT CGroup::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_CGroup;
    return S_OK;
}

HRESULT CGroup::GetObject(void** object) {
    if (!object)
        return E_POINTER;
    *object = this;
    return S_OK;
}

// Null after Destroy has cleared the parent, and also when the container has lost its own manager
// link, as it does in CManager::on_unload.
CManager* CGroup::manager() const {
    return m_parent ? m_parent->m_manager : nullptr;
}

HRESULT CGroup::GetManager(IRedundancyManager** result) {
    module_guard lock;
    return get_manager_of(manager(), result);
}

HRESULT CGroup::GetOutlets(REDUNDANCY_OUTLET_LIST* list) {
    return com::guarded([&] {
        module_guard lock;
        fill_outlet_list(m_outlets, list);
    });
}

HRESULT CGroup::GetInfo(REDUNDANCY_GROUP_INFO* info) {
    return com::guarded([&] {
        if (!info)
            throw bad_pointer();
        // Zeroed before the fields are filled, so a failure further down leaves the caller with a
        // null name and a count of 0.
        std::memset(info, 0, sizeof *info);
        module_guard lock;
        info->Name = task_string(m_name);
        info->OutletCount = static_cast<ULONG>(m_outlets.size());
    });
}

HRESULT CGroup::GetName(LPWSTR* name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        *name = nullptr;
        module_guard lock;
        *name = task_string(m_name);
    });
}

HRESULT CGroup::SetSettings(REDUNDANCY_GROUP_SETTINGS* settings) {
    return com::guarded([&] {
        if (!settings)
            throw bad_pointer();
        module_guard lock;
        // The name is the one setting taken from the structure, so this has the same effect as
        // SetName.
        m_name = text_of(settings->Name);
        save_own();
    });
}

HRESULT CGroup::SetName(LPWSTR name) {
    return com::guarded([&] {
        module_guard lock;
        m_name = text_of(name);
        save_own();
    });
}

HRESULT CGroup::InsertOutlet(IUnknown* outlet) {
    return com::guarded([&] {
        if (!outlet)
            throw bad_pointer();
        module_guard lock;
        // The group does not touch m_outlets here: the outlet carries out the join. The temporary
        // pointer holds a reference to it for the length of the call.
        krx::com::com_ptr<COutlet>(outlet_of(outlet))->join_group(this);
    });
}

HRESULT CGroup::RemoveOutlet(IUnknown* outlet) {
    return com::guarded([&] {
        if (!outlet)
            throw bad_pointer();
        module_guard lock;
        krx::com::com_ptr<COutlet>(outlet_of(outlet))->leave_group();
    });
}

HRESULT CGroup::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        // Erasing the group from the container may drop the last other reference; this one keeps
        // the object alive until the lambda ends.
        krx::com::com_ptr<CGroup> self(this);
        CContainer* parent = m_parent;
        // A second Destroy finds a null parent and stops here, before any event is posted or
        // registry key deleted.
        if (!parent ||
            std::find(parent->m_groups.begin(), parent->m_groups.end(), self) == parent->m_groups.end())
            throw object_not_found(class_name, CContainer::class_name);
        parent->fire_container(false, GetUnknown());
        // The members leave the group: no outlet is left naming a group that is gone.
        std::vector<krx::com::com_ptr<COutlet>> members = m_outlets;
        // The loop runs over a copy, so a member that leaves cannot upset the iteration. If one
        // fails with an error, that is traced and the others still leave.
        for (const auto& outlet : members) {
            try {
                outlet->leave_group();
            } catch (const error& e) {
                WCHAR text[1024];
                e.describe(text, 1024);
                trace(u"an outlet of the destroyed group " + number_text(m_binding) + u" did not leave it: " +
                      text);
            }
        }
        krx::registry::_key module;
        module.create(HKEY_LOCAL_MACHINE, module_key_path);
        // The path is relative to the module key opened above. It must be built while m_parent is
        // still set, because key_path returns an empty string without it.
        module.delete_key(key_path().c_str(), false);
        binding_table<CGroup>::instance().release(this);
        parent->m_groups.erase(std::find(parent->m_groups.begin(), parent->m_groups.end(), self));
        m_parent = nullptr;
    });
}

HRESULT CGroup::EnumContained(IEnumUnknown** result) {
    if (!result)
        return E_POINTER;
    // Outlets are not shown as contained objects: this list is empty and ContainedCount reports 0
    // to match. GetOutlets is the way to the members.
    std::vector<IUnknown*> none;
    return krx::com::create_enumerator(none, result);
}

HRESULT CGroup::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CGroup::CanInsert(IUnknown* object) {
    if (!object)
        return E_POINTER;
    // Asks for the outlet interface and changes nothing; an object without it gets S_FALSE, which
    // is still a success code.
    krx::com::com_ptr<IRedundancyOutlet> outlet;
    return SUCCEEDED(object->QueryInterface(IID_IRedundancyOutlet, outlet.put_void())) && outlet ? S_OK
                                                                                                 : S_FALSE;
}

std::u16string CGroup::key_path() const {
    if (!m_parent)
        return {};
    std::u16string container = m_parent->key_path();
    if (container.empty())
        return {};
    return container + u"\\Groups\\" + number_text(m_binding);
}

void CGroup::save_own() {
    std::u16string path = key_path();
    // A group with no place in the tree changes its name in memory only.
    if (path.empty())
        return;
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + path).c_str());
    key.set_value(u"Name", m_name.c_str());
}

void CGroup::sort_outlets() {
    // Outlets with equal port numbers may end up in either order, since std::sort is not stable.
    std::sort(m_outlets.begin(), m_outlets.end(),
              [](const auto& a, const auto& b) { return a->m_port < b->m_port; });
}

void CGroup::fire_container(bool inserted, IUnknown* item) {
    // The closure owns references to the group and the item, so both outlive the wait until the
    // posted call runs.
    static_cast<event_point<CGroup, &IID_IContainerEvents>*>(this)->post<IContainerEvents>(
        [inserted, container = krx::com::com_ptr<IUnknown>(GetUnknown()),
         held = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
            return inserted ? sink->Inserted(container.get(), held.get())
                            : sink->Removed(container.get(), held.get());
        });
}

// Takes the first match in member order, which is the lowest port once sort_outlets has run. The
// returned pointer carries no reference of its own, while spare holds one to the device. Finding
// nothing is reported by an exception, not by null.
COutlet* CGroup::find_spare(IBindCtx* context, IRedundantDevice* failed,
                            krx::com::com_ptr<IRedundantDevice>& spare) {
    for (const auto& outlet : m_outlets) {
        if (outlet->m_role != REDUNDANCY_OUTLET_ROLE_BACKUP ||
            outlet->m_activity != REDUNDANCY_ACTIVITY_IDLE || !outlet->m_device)
            continue;
        krx::com::com_ptr<IRedundantDevice> device;
        // A device that cannot be bound is passed over, but a successful bind that yields null
        // ends the whole search with an exception.
        if (FAILED(outlet->m_device->BindToObject(context, nullptr, IID_IRedundantDevice, device.put_void())))
            continue;
        if (!device)
            throw bad_pointer();
        ULONG status = 0;
        if (FAILED(device->GetStatus(&status)) || status != 2)
            continue;
        // Compared with S_OK rather than tested for success, so an S_FALSE answer rejects the
        // candidate too.
        if (device->IsCompatible(failed) != S_OK)
            continue;
        spare = device;
        return outlet.get();
    }
    throw generic_error(u"no available outlets found!");
}

} // namespace sparehold
