// Outlets: their settings, events, registry key, configuration files and the failover.
#include "manager.h"
#include "power_strip.h"

#include <foundation/com/boundary.h>
#include <foundation/file_stream.h>
#include <foundation/io/errors.h>
#include <foundation/win32/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/module_path.h>
#include <modulekit/moniker.h>
#include <win/file.h>
#include <win/synch.h>

#include <cstring>

namespace sparehold {

namespace {

CGroup* group_of(IUnknown* object) {
    if (!object)
        throw bad_pointer();
    krx::com::com_ptr<IGroupInternal> internal;
    com::check(object->QueryInterface(IID_IGroupInternal, internal.put_void()));
    void* group = nullptr;
    com::check(internal->GetObject(&group));
    return static_cast<CGroup*>(group);
}

// The data folder, created when missing.
void ensure_data_folder() {
    std::u16string folder = krx::registry::data_folder();
    if (folder.empty())
        throw generic_error(u"The module's data folder is not known: the install path is not set.");
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == u'\\' || folder[i] == u'/')
            CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
}

bool file_exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void put_u32(BYTE* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

} // namespace

COutlet* outlet_of(IUnknown* object) {
    if (!object)
        throw bad_pointer();
    krx::com::com_ptr<IOutletInternal> internal;
    com::check(object->QueryInterface(IID_IOutletInternal, internal.put_void()));
    void* outlet = nullptr;
    com::check(internal->GetObject(&outlet));
    return static_cast<COutlet*>(outlet);
}

HRESULT COutlet::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_COutlet;
    return S_OK;
}

HRESULT COutlet::GetObject(void** object) {
    if (!object)
        return E_POINTER;
    *object = this;
    return S_OK;
}

HRESULT COutlet::GetClassInfo(ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

std::uint32_t COutlet::address() const {
    return m_strip ? m_strip->m_binding : 0;
}

namespace {

void fill_settings(const COutlet& outlet, REDUNDANCY_OUTLET_SETTINGS& settings) {
    settings.Role = static_cast<REDUNDANCY_OUTLET_ROLE>(outlet.m_role);
    settings.Group = nullptr;
    settings.Device = nullptr;
    if (outlet.m_group) {
        settings.Group = static_cast<IRedundancyGroup*>(outlet.m_group.get());
        settings.Group->AddRef();
    }
    if (outlet.m_device) {
        settings.Device = outlet.m_device.get();
        settings.Device->AddRef();
    }
}

} // namespace

void fill_outlet_info(const COutlet& outlet, REDUNDANCY_OUTLET_INFO& info) {
    info.Port = outlet.m_port;
    fill_settings(outlet, info.Settings);
    info.Power = static_cast<REDUNDANCY_POWER_STATE>(outlet.m_power);
    info.Activity = static_cast<REDUNDANCY_OUTLET_ACTIVITY>(outlet.m_activity);
}

HRESULT COutlet::GetInfo(REDUNDANCY_OUTLET_INFO* info) {
    return com::guarded([&] {
        if (!info)
            throw bad_pointer();
        std::memset(info, 0, sizeof *info);
        module_guard lock;
        fill_outlet_info(*this, *info);
    });
}

HRESULT COutlet::GetSettings(REDUNDANCY_OUTLET_SETTINGS* settings) {
    return com::guarded([&] {
        if (!settings)
            throw bad_pointer();
        std::memset(settings, 0, sizeof *settings);
        module_guard lock;
        fill_settings(*this, *settings);
    });
}

HRESULT COutlet::SetRole(REDUNDANCY_OUTLET_ROLE role) {
    return com::guarded([&] {
        module_guard lock;
        set_role(role);
    });
}

void COutlet::set_role(LONG role) {
    if (role == m_role)
        return;
    m_role = role;
    save();
    fire_role(role);
}

HRESULT COutlet::SetGroup(IUnknown* group) {
    return com::guarded([&] {
        if (!group)
            throw bad_pointer();
        module_guard lock;
        join_group(group_of(group));
    });
}

void COutlet::take_out_of_group() {
    CGroup* group = m_group.get();
    auto it = std::find(group->m_outlets.begin(), group->m_outlets.end(), krx::com::com_ptr<COutlet>(this));
    if (it == group->m_outlets.end())
        throw generic_error(u"Outlet not part of group!");
    group->fire_container(false, GetUnknown());
    group->m_outlets.erase(it);
}

void COutlet::join_group(CGroup* group) {
    krx::com::com_ptr<CGroup> joined(group);
    if (m_group)
        take_out_of_group();
    m_group = joined;
    m_group_binding = joined->m_binding;
    joined->m_outlets.emplace_back(this);
    joined->sort_outlets();
    joined->fire_container(true, GetUnknown());
    save();
}

void COutlet::leave_group() {
    if (m_group)
        take_out_of_group();
    m_group = nullptr;
    m_group_binding = 0;
    save();
}

HRESULT COutlet::SetDevice(IRedundantDevice* device) {
    return com::guarded([&] {
        if (!device)
            throw bad_pointer();
        krx::com::com_ptr<IMoniker> moniker;
        com::check(device->GetMoniker(moniker.put()));
        if (!moniker)
            throw bad_pointer();
        module_guard lock;
        bind_device(moniker.get());
    });
}

void COutlet::bind_device(IMoniker* moniker) {
    krx::com::com_ptr<COutlet> self(this);
    CManager* manager = m_strip ? m_strip->manager() : nullptr;
    if (manager) {
        if (COutlet* holder = manager->find_device(moniker))
            krx::com::com_ptr<COutlet>(holder)->clear_device();
        if (m_device)
            manager->remove_device(m_device.get(), this);
    }
    m_device = krx::com::com_ptr<IMoniker>(moniker);
    if (manager)
        manager->add_device(moniker, this);
    fire(6, 0, moniker);
    save();
}

HRESULT COutlet::ClearDevice() {
    return com::guarded([&] {
        module_guard lock;
        clear_device();
    });
}

void COutlet::clear_device() {
    if (m_device) {
        if (CManager* manager = m_strip ? m_strip->manager() : nullptr)
            manager->remove_device(m_device.get(), this);
        m_device = nullptr;
    }
    fire(6, 0, nullptr);
    save();
}

void COutlet::fire(int kind, LONG value, IMoniker* moniker) {
    auto call = [outlet = krx::com::com_ptr<IRedundancyOutlet>(static_cast<IRedundancyOutlet*>(this)), kind,
                 value,
                 device = krx::com::com_ptr<IMoniker>(moniker)](IRedundancyOutletEvents* sink) -> HRESULT {
        switch (kind) {
        case 3:
            return sink->OnRoleChanged(outlet.get(), static_cast<REDUNDANCY_OUTLET_ROLE>(value));
        case 4:
            return sink->OnPowerChanged(outlet.get(), static_cast<REDUNDANCY_POWER_STATE>(value));
        case 5:
            return sink->OnActivityChanged(outlet.get(), static_cast<REDUNDANCY_OUTLET_ACTIVITY>(value));
        case 6:
            return sink->OnDeviceChanged(outlet.get(), device.get());
        default:
            return sink->OnDeviceStatusChanged(outlet.get(), device.get());
        }
    };
    static_cast<event_point<COutlet, &IID_IRedundancyOutletEvents>*>(this)->post<IRedundancyOutletEvents>(
        call);
    if (m_strip)
        static_cast<event_point<CStrip, &IID_IRedundancyOutletEvents>*>(m_strip)
            ->post<IRedundancyOutletEvents>(call);
    if (m_group)
        static_cast<event_point<CGroup, &IID_IRedundancyOutletEvents>*>(m_group.get())
            ->post<IRedundancyOutletEvents>(call);
}

HRESULT COutlet::SetPower(BOOL on) {
    return com::guarded([&] {
        module_guard lock;
        activity_scope activity(this, REDUNDANCY_ACTIVITY_POWER);
        if (!m_strip)
            throw generic_error(u"Power strip type not set!");
        krx::com::com_ptr<CStrip> strip(m_strip);
        strip->switch_outlet(m_port, on != 0);
    });
}

void COutlet::begin_activity(LONG activity) {
    if (m_activity != REDUNDANCY_ACTIVITY_IDLE)
        throw activity_conflict(activity, m_activity);
    m_activity = activity;
    fire_activity(activity);
}

void COutlet::end_activity() {
    m_activity = REDUNDANCY_ACTIVITY_IDLE;
    fire_activity(REDUNDANCY_ACTIVITY_IDLE);
}

HRESULT COutlet::BackupConfiguration() {
    return com::guarded([&] {
        module_guard lock;
        transfer_configuration(true);
    });
}

HRESULT COutlet::RestoreConfiguration() {
    return com::guarded([&] {
        module_guard lock;
        transfer_configuration(false);
    });
}

namespace {

krx::com::com_ptr<IRedundantDevice> bind_unit(IMoniker* moniker, IBindCtx* context) {
    krx::com::com_ptr<IRedundantDevice> device;
    com::check(moniker->BindToObject(context, nullptr, IID_IRedundantDevice, device.put_void()));
    if (!device)
        throw bad_pointer();
    return device;
}

krx::com::com_ptr<IBindCtx> manager_bind_context() {
    CManager* manager = CManager::current();
    krx::com::com_ptr<IBindCtx> context;
    if (manager)
        com::check(CreateKrxBindCtx(manager->GetUnknown(), context.put()));
    else
        com::check(CreateBindCtx(0, context.put()));
    return context;
}

} // namespace

void COutlet::transfer_configuration(bool backup) {
    activity_scope activity(this, backup ? REDUNDANCY_ACTIVITY_BACKUP : REDUNDANCY_ACTIVITY_RESTORE);
    if (!m_device)
        throw generic_error(u"No device associated with outlet!");
    krx::com::com_ptr<IBindCtx> context = manager_bind_context();
    krx::com::com_ptr<IRedundantDevice> device = bind_unit(m_device.get(), context.get());
    std::u16string path = configuration_path();
    krx::com::com_ptr<IStream> stream;
    if (backup) {
        ensure_data_folder();
        file_stream::create(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr, stream.put());
    } else {
        file_stream::create(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr, stream.put());
    }
    module_unlock unlocked;
    com::check(backup ? device->SaveConfiguration(stream.get()) : device->LoadConfiguration(stream.get()));
}

std::u16string COutlet::key_path() const {
    if (!m_strip)
        return {};
    std::u16string strip = m_strip->key_path();
    if (strip.empty())
        return {};
    return strip + u"\\Outlets\\" + signed_text(m_port);
}

void COutlet::save() {
    std::u16string path = key_path();
    if (path.empty())
        return;
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + path).c_str());
    key.set_value(u"Role", role_text(m_role));
    key.set_value(u"Port", signed_text(m_port).c_str());
    std::u16string device = m_device ? display_name(m_device.get()) : std::u16string(u"(none)");
    key.set_value(u"Device", device.c_str());
    key.set_value(u"Group", number_text(m_group_binding).c_str());
}

std::u16string COutlet::configuration_path() const {
    WCHAR buffer[260];
    std::u16string name = outlet_binding_text(address(), m_port);
    krx::format_install_path(buffer, u"%s", name.c_str());
    return buffer;
}

bool COutlet::has_configuration() const {
    return file_exists(configuration_path());
}

void COutlet::swap_configuration(COutlet* spare) {
    std::u16string mine = configuration_path();
    std::u16string theirs = spare->configuration_path();
    std::u16string name = outlet_binding_text(address(), m_port) + u"-" +
                          outlet_binding_text(spare->address(), spare->m_port) + u"-" +
                          number_text(GetTickCount());
    WCHAR buffer[260];
    krx::format_install_path(buffer, u"%s", name.c_str());
    std::u16string temporary = buffer;
    // Each move is checked; only a spare without a file is normal. What moved is put back on a failure.
    bool mine_moved = false;
    if (file_exists(mine)) {
        if (!MoveFileW(mine.c_str(), temporary.c_str()))
            win32::raise(GetLastError());
        mine_moved = true;
    }
    bool theirs_moved = false;
    if (file_exists(theirs)) {
        if (!MoveFileW(theirs.c_str(), mine.c_str())) {
            DWORD code = GetLastError();
            if (mine_moved)
                MoveFileW(temporary.c_str(), mine.c_str());
            win32::raise(code);
        }
        theirs_moved = true;
    }
    if (mine_moved && !MoveFileW(temporary.c_str(), theirs.c_str())) {
        DWORD code = GetLastError();
        if (theirs_moved)
            MoveFileW(mine.c_str(), theirs.c_str());
        MoveFileW(temporary.c_str(), mine.c_str());
        win32::raise(code);
    }
}

void COutlet::failover() {
    if (m_role != REDUNDANCY_OUTLET_ROLE_PRIMARY || !m_group)
        return;
    if (!has_configuration())
        throw generic_error(u"No config available to restore");
    krx::com::com_ptr<COutlet> self(this);
    activity_scope activity(this, REDUNDANCY_ACTIVITY_FAILOVER);
    krx::com::com_ptr<IBindCtx> context = manager_bind_context();
    if (!m_device)
        throw generic_error(u"No device associated with outlet!");
    krx::com::com_ptr<IRedundantDevice> failed = bind_unit(m_device.get(), context.get());
    krx::com::com_ptr<IRedundantDevice> replacement;
    krx::com::com_ptr<COutlet> spare(m_group->find_spare(context.get(), failed.get(), replacement));
    // The spare is busy until the failover ends, so that no other failover picks it.
    activity_scope spare_activity(spare.get(), REDUNDANCY_ACTIVITY_FAILOVER);
    {
        module_unlock unlocked;
        com::check(failed->ReleaseBinding());
    }
    if (!m_strip)
        throw generic_error(u"Power strip type not set!");
    krx::com::com_ptr<CStrip>(m_strip)->switch_outlet(m_port, false);
    if (m_role != REDUNDANCY_OUTLET_ROLE_NONE)
        set_role(REDUNDANCY_OUTLET_ROLE_NONE);
    swap_configuration(spare.get());
    krx::com::com_ptr<IStream> stream;
    file_stream::create(spare->configuration_path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr, stream.put());
    {
        module_unlock unlocked;
        com::check(replacement->LoadConfiguration(stream.get()));
        com::check(replacement->Replace(failed.get()));
    }
    stream = nullptr;
    if (spare->m_role != REDUNDANCY_OUTLET_ROLE_PRIMARY)
        spare->set_role(REDUNDANCY_OUTLET_ROLE_PRIMARY);
    BYTE record[16];
    put_u32(record, address());
    put_u32(record + 4, static_cast<std::uint32_t>(m_port));
    put_u32(record + 8, spare->address());
    put_u32(record + 12, static_cast<std::uint32_t>(spare->m_port));
    if (CManager* manager = CManager::current()) {
        krx::com::com_ptr<CManager> held(manager);
        std::array<BYTE, 16> copy;
        std::memcpy(copy.data(), record, 16);
        queue_work(
            [held, copy] {
                BYTE bytes[16];
                std::memcpy(bytes, copy.data(), 16);
                held->notify_restoration(bytes);
            },
            true);
    }
}

} // namespace sparehold
