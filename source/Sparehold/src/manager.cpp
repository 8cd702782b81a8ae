// The manager: service steps, the device table, the hardware events and what follows a failover.
#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/io/errors.h>
#include <modulekit/module_path.h>
#include <system/object_service.h>
#include <win/atlenum.h>
#include <win/registry.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sparehold {

namespace {

// Runs the module's service steps over the tree of containers and turns hardware events into
// failovers. Connecting subscribes to the equipment objects; an event then names a device by
// moniker, the device table gives its outlet, and that outlet fires its event and may fail over. A
// finished failover is announced by a 16-byte record, which goes to the other server, into a trap
// and into the event log. The receiving server decodes the same record and repeats the swap. The
// module guard protects the shared tree and table, and slow calls to the log are made after it is
// released.
std::atomic<CManager*> current_manager{nullptr};

// The maker's enterprise number of the trap: EnterpriseNumber of the system key, 32473 when not set.
std::uint32_t enterprise_number() {
    HKEY key = nullptr;
    DWORD value = 32473;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD read = 0;
        DWORD size = sizeof read;
        // The size passed in is 4 bytes, so a longer value fails the query. That case, and a value
        // of another type, leaves the default in place.
        if (RegQueryValueExW(key, u"EnterpriseNumber", nullptr, &type, reinterpret_cast<BYTE*>(&read),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            value = read;
        RegCloseKey(key);
    }
    return value;
}

// Reads the lowest byte first whatever the machine's byte order: 01 02 00 00 gives 0x0201, which
// is 513. The four fields of the failover record are read this way.
std::uint32_t get_u32(const BYTE* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

// The pointer comes without a reference, and is null when no manager holds the slot.
CManager* CManager::current() {
    return current_manager.load();
}

HRESULT CManager::FinalConstruct() {
    CManager* none = nullptr;
    // The exchange succeeds only while the slot is empty, so a further manager made during the
    // first one's life leaves it alone and keeps m_current false.
    m_current = current_manager.compare_exchange_strong(none, this);
    // The install path may have been set since the module was loaded.
    if (!*krx::registry::data_folder()) {
        // An error here is swallowed: the object is still constructed without a data folder.
        try {
            krx::registry::set_module_name(module_name);
        } catch (const error&) {
        }
    }
    return S_OK;
}

void CManager::FinalRelease() {
    // Only the manager that took the slot gives it up. The exchange writes to its first argument
    // on failure, hence the local copy of this.
    if (m_current) {
        CManager* self = this;
        current_manager.compare_exchange_strong(self, nullptr);
    }
    for (const auto& container : m_containers)
        container->clear();
    m_containers.clear();
    m_devices.clear();
    set_site(nullptr);
}

HRESULT CManager::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_CManager;
    return S_OK;
}

HRESULT CManager::SetEnabled(BOOL enabled) {
    return com::guarded([&] {
        module_guard lock;
        bool value = enabled != 0;
        // Any nonzero BOOL counts as true, so going from 1 to 5 is no change and writes nothing to
        // the registry.
        if (value == m_enabled)
            return;
        m_enabled = value;
        krx::registry::_key module;
        module.create(HKEY_LOCAL_MACHINE, module_key_path);
        module.set_value(u"Enabled", m_enabled ? u"true" : u"false");
    });
}

HRESULT CManager::GetEnabled(BOOL* enabled) {
    if (!enabled)
        return E_POINTER;
    module_guard lock;
    *enabled = m_enabled ? 1 : 0;
    return S_OK;
}

// The container gets its binding and a plain back pointer to the manager, but is not yet in
// m_containers; the caller adds it.
krx::com::com_ptr<CContainer> CManager::new_container(std::uint32_t binding) {
    krx::com::com_ptr<CContainer> container = make_object<CContainer>();
    binding_table<CContainer>::instance().bind(container.get(), binding);
    container->m_manager = this;
    return container;
}

HRESULT CManager::CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* settings, IRedundancyContainer** result) {
    return com::guarded([&] {
        if (!settings || !result)
            throw bad_pointer();
        *result = nullptr;
        module_guard lock;
        krx::com::com_ptr<CContainer> container =
            new_container(binding_table<CContainer>::instance().generate());
        // The name is set before save_own, so the first save already has it, and the event is
        // posted only after the save has returned.
        container->m_name = text_of(settings->Name);
        m_containers.push_back(container);
        container->save_own();
        fire_container(true, container->GetUnknown());
        *result = static_cast<IRedundancyContainer*>(container.get());
        (*result)->AddRef();
    });
}

HRESULT CManager::EnumContained(IEnumUnknown** result) {
    if (!result)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        module_guard lock;
        std::vector<IUnknown*> children;
        // The list holds plain pointers; the guard keeps m_containers, and with it the containers,
        // in place while the enumerator is made.
        for (const auto& container : m_containers)
            children.push_back(container->GetUnknown());
        return krx::com::create_enumerator(children, result);
    });
}

HRESULT CManager::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_containers.size());
    return S_OK;
}

void CManager::fire_container(bool inserted, IUnknown* item) {
    // The closure holds its own references, so a container removed in the meantime is still valid
    // when the sink is called.
    static_cast<event_point<CManager, &IID_IContainerEvents>*>(this)->post<IContainerEvents>(
        [inserted, container = krx::com::com_ptr<IUnknown>(GetUnknown()),
         held = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
            return inserted ? sink->Inserted(container.get(), held.get())
                            : sink->Removed(container.get(), held.get());
        });
}

// The device table.

namespace {

// Equal hashes do not prove equal monikers, so the table is a multimap and its users compare the
// monikers as well. The constant is applied to every key alike and does not affect which ones
// match.
ULONG hash_of(IMoniker* moniker) {
    DWORD hash = 0;
    com::check(moniker->Hash(&hash));
    return hash ^ 0xDEADBEEF;
}

} // namespace

COutlet* CManager::find_device(IMoniker* moniker) {
    auto [first, last] = m_devices.equal_range(hash_of(moniker));
    for (auto it = first; it != last; ++it) {
        if (com::check(it->second.moniker->IsEqual(moniker)) != S_OK)
            continue;
        // Equal both ways, or not at all.
        return com::check(moniker->IsEqual(it->second.moniker.get())) == S_OK ? it->second.outlet : nullptr;
    }
    return nullptr;
}

void CManager::add_device(IMoniker* moniker, COutlet* outlet) {
    // The first outlet registered for a device keeps it; a later one is ignored without an error.
    if (find_device(moniker))
        return;
    m_devices.emplace(hash_of(moniker), device_entry{krx::com::com_ptr<IMoniker>(moniker), outlet});
}

void CManager::remove_device(IMoniker* moniker, COutlet* outlet) {
    auto [first, last] = m_devices.equal_range(hash_of(moniker));
    for (auto it = first; it != last; ++it) {
        // Both the outlet and the moniker must match. An outlet whose add_device was ignored
        // therefore cannot remove the entry of the one that owns the device.
        if (it->second.outlet == outlet && it->second.moniker->IsEqual(moniker) == S_OK) {
            m_devices.erase(it);
            return;
        }
    }
}

// The hardware events.

namespace {

// Whether 4 bytes can be read at the pointer: it is not null and names a live object of some kind.
bool readable(const void* pointer) {
    return pointer != nullptr;
}

} // namespace

template <class Notify>
void CManager::on_device_event(IUnknown* source, IMoniker* device, Notify&& notify) {
    if (!readable(source) || !readable(device))
        return;
    // Declared before the guard, so it is destroyed after it: if this is the manager's last
    // reference, it goes once the lock is free.
    krx::com::com_ptr<CManager> self(this);
    module_guard lock;
    COutlet* outlet = find_device(device);
    if (!outlet)
        return;
    // The table stores plain outlet pointers, so a reference is taken for as long as the callback
    // works on the outlet.
    krx::com::com_ptr<COutlet> held(outlet);
    notify(held.get());
}

HRESULT CManager::OnBoundDeviceChanged(IUnknown* source, IMoniker* device) {
    com::ignore_errors(
        [&] { on_device_event(source, device, [&](COutlet* outlet) { outlet->fire(6, 0, device); }); });
    return S_OK;
}

HRESULT CManager::OnDeviceStatusChanged(IUnknown* source, IMoniker* device) {
    com::ignore_errors(
        [&] { on_device_event(source, device, [&](COutlet* outlet) { outlet->fire(7, 0, device); }); });
    return S_OK;
}

HRESULT CManager::OnFaultDetected(IUnknown* source, IMoniker* device) {
    com::ignore_errors([&] {
        try {
            on_device_event(source, device, [&](COutlet* outlet) {
                // The event goes out even when the manager is disabled or on standby; only the
                // failover below depends on those states.
                outlet->fire(7, 0, device);
                // A standby runs no failover: the active server's update brings the change.
                if (m_enabled && is_active())
                    outlet->failover();
            });
        } catch (const com::error& e) {
            // The guard taken in on_device_event has already been released by unwinding, so the
            // log is not called under it. A com::error keeps its own code, other errors are logged
            // as E_FAIL.
            log_failure(e.hr, describe(e));
        } catch (const error& e) {
            log_failure(E_FAIL, describe(e));
        }
    });
    return S_OK;
}

void CManager::log_failure(HRESULT hr, const std::u16string& text) {
    krx::com::com_ptr<IEventLog> log;
    krx::com::com_ptr<IMoniker> moniker;
    {
        // The guard covers just the copy of the pointer; the reference keeps the log alive for the
        // call that follows.
        module_guard lock;
        log = m_event_log;
    }
    if (!log)
        return;
    GetMoniker(moniker.put());
    std::u16string cut = text.substr(0, 259);
    // Layout: 4 bytes of status, 2 bytes of text length in characters, then the text at 2 bytes a
    // character, low byte first. Ten characters make 26 bytes, and the cut at 259 limits the whole
    // to 524. E_FAIL, 0x80004005, is stored as 05 40 00 80.
    std::vector<BYTE> data(4 + 2 + cut.size() * 2);
    auto status = static_cast<std::uint32_t>(hr);
    for (int i = 0; i < 4; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<BYTE>(status >> (8 * i));
    data[4] = static_cast<BYTE>(cut.size());
    data[5] = static_cast<BYTE>(cut.size() >> 8);
    for (std::size_t i = 0; i < cut.size(); ++i) {
        data[6 + 2 * i] = static_cast<BYTE>(cut[i]);
        data[7 + 2 * i] = static_cast<BYTE>(cut[i] >> 8);
    }
    WCHAR source[] = u"Device Redundancy Manager";
    log->LogEvent(restoration_failed_event_kind, static_cast<ULONG>(data.size()), data.data(), source,
                  moniker.get(), nullptr);
}

// The record is four 32-bit fields: address and port of the failed outlet, then address and port
// of the spare. The steps form a chain: a missing site or trap service, or a trap that fails, ends
// it before the log record.
void CManager::notify_restoration(const BYTE (&record)[16]) {
    krx::com::com_ptr<IServiceSite> site;
    GetSite(site.put());
    if (site) {
        std::vector<BYTE> buffer(65536);
        std::memcpy(buffer.data(), record, 16);
        // The buffer is larger than the record and zero-filled, but only the first 16 bytes are
        // declared as the update.
        site->SendRedundantUpdate(16, buffer.data());
    }
    // The trap; without it no record is written.
    if (!site)
        return;
    krx::com::com_ptr<IServiceProvider> provider;
    if (FAILED(site->GetObjectService(IID_IServiceProvider, provider.put_void())) || !provider)
        return;
    krx::com::com_ptr<ISnmpTrapService> traps;
    if (FAILED(provider->QueryService(SID_SnmpTrapService, IID_ISnmpTrapService, traps.put_void())) || !traps)
        return;
    std::uint32_t e = enterprise_number();
    ULONG trap_arcs[12] = {1, 3, 6, 1, 4, 1, e, 31, 1, 3, 0, 31301};
    SNMP_OID trap{12, trap_arcs};
    // The bindings point into this array, so it has to stay in scope until SendTrap returns.
    ULONG names[4][12];
    SNMP_BINDING bindings[4] = {};
    for (int i = 0; i < 4; ++i) {
        ULONG arcs[12] = {1, 3, 6, 1, 4, 1, e, 31, 1, 3, 100, static_cast<ULONG>(i + 1)};
        std::memcpy(names[i], arcs, sizeof arcs);
        bindings[i].Name = SNMP_OID{12, names[i]};
        // Fields 0 and 2 are addresses, 1 and 3 are ports. Ports are zero-based in the record and
        // sent one-based in the trap, so a stored 0 goes out as 1.
        bool address = i % 2 == 0;
        bindings[i].Type = address ? 6 : 2;
        std::uint32_t value = get_u32(record + 4 * i);
        if (address)
            bindings[i].Value.Address = value;
        else
            bindings[i].Value.Integer = static_cast<LONG>(value) + 1;
    }
    SNMP_BINDING_ARRAY list{4, bindings};
    if (FAILED(traps->SendTrap(&trap, &list)))
        return;
    krx::com::com_ptr<IEventLog> log;
    {
        module_guard lock;
        log = m_event_log;
    }
    if (!log)
        return;
    krx::com::com_ptr<IMoniker> moniker;
    GetMoniker(moniker.put());
    BYTE data[16];
    // The log receives the record as it was passed in, with the ports still zero-based, unlike the
    // trap.
    std::memcpy(data, record, 16);
    WCHAR source[] = u"Redundancy Manager";
    log->LogEvent(restored_event_kind, 16, data, source, moniker.get(), nullptr);
}

void CManager::on_apply_redundant_update(ULONG cb, BYTE* pb) {
    try {
        // Bytes past the first 16 are ignored; a null pointer is reported as 0 bytes available.
        if (!pb || cb < 16)
            throw io::underflow(16, pb ? cb : 0);
        auto find_outlet = [](std::uint32_t address, std::int32_t port) {
            CStrip* strip = binding_table<CStrip>::instance().find(address);
            krx::com::com_ptr<CStrip> held = krx::com::com_ptr<CStrip>::attach(strip);
            // The port is the index into the strip's outlets. The negative test comes first
            // because the cast would turn -1 into a huge unsigned number.
            if (port < 0 || static_cast<std::size_t>(port) >= strip->m_outlets.size())
                throw binding_not_found(COutlet::class_name, outlet_binding_text(address, port));
            return strip->m_outlets[static_cast<std::size_t>(port)];
        };
        krx::com::com_ptr<COutlet> failed =
            find_outlet(get_u32(pb), static_cast<std::int32_t>(get_u32(pb + 4)));
        // Both outlets are looked up before anything changes, so an unknown spare leaves the
        // failed outlet as it was.
        krx::com::com_ptr<COutlet> spare =
            find_outlet(get_u32(pb + 8), static_cast<std::int32_t>(get_u32(pb + 12)));
        failed->swap_configuration(spare.get());
        failed->set_role(REDUNDANCY_OUTLET_ROLE_NONE);
        spare->set_role(REDUNDANCY_OUTLET_ROLE_PRIMARY);
    } catch (const error& e) {
        // An error is traced and goes no further, so the caller is not told that the update was
        // dropped.
        trace(u"a redundant update was not applied: " + describe(e));
    }
}

// The service steps.

void CManager::on_bind(IBindCtx*) {
    for (const auto& container : m_containers)
        container->bind_walk();
}

void CManager::on_connect() {
    krx::com::com_ptr<IServiceProvider> provider;
    krx::com::com_ptr<IEventLog> log;
    // The event log is optional: if it cannot be had, m_event_log stays null and the logging
    // methods return early. The object container below is required, and its result is checked.
    if (SUCCEEDED(site()->GetObjectService(IID_IServiceProvider, provider.put_void())) && provider)
        provider->QueryService(CLSID_EventLogService, IID_IEventLog, log.put_void());
    m_object_service = provider;
    m_event_log = log;
    krx::com::com_ptr<IContainer> objects;
    com::check(site()->GetObjectService(IID_IContainer, objects.put_void()));
    krx::com::com_ptr<IEnumUnknown> each;
    com::check(objects->EnumContained(each.put()));
    for (;;) {
        krx::com::com_ptr<IUnknown> object;
        ULONG fetched = 0;
        HRESULT hr = com::check(each->Next(1, object.put(), &fetched));
        if (hr != S_OK || fetched == 0)
            break;
        krx::com::com_ptr<IConnectionPointContainer> points;
        // Objects that offer no connection points, or none for hardware events, are simply passed
        // over.
        if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, points.put_void())) || !points)
            continue;
        krx::com::com_ptr<IConnectionPoint> point;
        if (FAILED(points->FindConnectionPoint(IID_IRedundantHardwareEvents, point.put())) || !point)
            continue;
        DWORD cookie = 0;
        if (FAILED(point->Advise(static_cast<IRedundantHardwareEvents*>(this), &cookie)))
            continue;
        // The cookie means something only to the object that issued it, so the two are stored
        // together for on_disconnect.
        m_advised.emplace_back(cookie, object);
    }
    for (const auto& container : m_containers)
        container->connect_walk();
}

void CManager::on_start() {
    std::vector<krx::com::com_ptr<CContainer>> containers;
    {
        module_guard lock;
        // The walk uses a copy taken under the guard, so containers added or removed meanwhile do
        // not disturb the loop, and this guard is not held while devices are started.
        containers = m_containers;
    }
    for (const auto& container : containers)
        container->start_walk();
}

void CManager::on_update() {
    for (const auto& container : m_containers)
        container->update_walk();
}

// The polls, read-backs and restoration notices still running end before the steps go on: none of them
// may outlive the module's objects or the process's static data.
void CManager::on_stop() {
    // Blocks until the queued work is done, so a step that follows does not run beside it.
    wait_for_work();
}

void CManager::on_disconnect() {
    std::vector<std::pair<DWORD, krx::com::com_ptr<IUnknown>>> advised;
    // Taking the list out first leaves m_advised empty, ready for another on_connect to fill.
    advised.swap(m_advised);
    for (const auto& [cookie, object] : advised) {
        krx::com::com_ptr<IConnectionPointContainer> points;
        krx::com::com_ptr<IConnectionPoint> point;
        // Only the object and cookie were kept, so its connection point is looked up again. A
        // source that no longer provides one is skipped and its reference dropped.
        if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, points.put_void())) && points &&
            SUCCEEDED(points->FindConnectionPoint(IID_IRedundantHardwareEvents, point.put())) && point)
            point->Unadvise(cookie);
    }
    for (const auto& container : m_containers)
        container->disconnect_walk();
    // Cleared after the walks, so outlets can still find and remove their own entries while they
    // disconnect.
    m_devices.clear();
}

void CManager::on_unbind() {
    for (const auto& container : m_containers)
        container->unbind_walk();
}

void CManager::on_unload() {
    {
        // What was queued after Stop (a switch, a notice) ends before the tree goes.
        module_unlock unlocked;
        wait_for_work();
    }
    std::vector<krx::com::com_ptr<CContainer>> containers;
    // The member list is already empty while the containers are being cleared, so nothing reached
    // through the manager meets a half-cleared tree.
    containers.swap(m_containers);
    for (const auto& container : containers) {
        container->clear();
        // A client may still hold a container or a group below it. With this link null,
        // CGroup::manager returns null instead of a pointer to a manager that may be gone.
        container->m_manager = nullptr;
    }
    m_devices.clear();
    // What did not load stays held: a restore from a stream that carries none keeps it, a load reads it
    // again.
}

} // namespace sparehold
