#include "manager.h"

#include "antenna.h"
#include "down_converter.h"
#include "inventory_store.h"
#include "inventory_stream.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "up_converter.h"

#include <bandwidth/database_record.h>
#include <modulekit/log.h>
#include <modulekit/class_registration.h>
#include <modulekit/registry_key.h>
#include <modulekit/module_path.h>
#include <krx/platform/this_module.h>

#include <algorithm>
#include <atomic>

namespace bandwidth {

namespace {

// The module's one manager; set and cleared under the module lock.
CBandwidthManager* g_manager = nullptr;

// MODULEGUID of the module.
constexpr GUID module_guid = {0x78ACEEB5, 0x123A, 0x3CA9, {0x81, 0x5F, 0xCF, 0xCE, 0xC9, 0x17, 0xDC, 0x84}};

} // namespace

HRESULT CBandwidthManager::FinalConstruct() {
    module_lock lock;
    if (g_manager)
        return E_UNEXPECTED;
    g_manager = this;
    m_registered = true;
    return S_OK;
}

void CBandwidthManager::FinalRelease() {
    std::vector<CSatellite*> left;
    {
        module_lock lock;
        if (m_registered && g_manager == this)
            g_manager = nullptr;
        // A server that ends goes without Unload: property sites hold their owners and links their targets.
        walk_bags(false, false, [](property_bag& bag) { bag.drop_entries(); });
        left.swap(m_satellites);
        // Nothing reaches this manager through them any more.
        for (CSatellite* satellite : left)
            satellite->set_parent(nullptr);
    }
    for (CSatellite* satellite : left)
        static_cast<ISatellite*>(satellite)->Release();
}

CBandwidthManager* CBandwidthManager::instance() noexcept {
    return g_manager;
}

HRESULT CBandwidthManager::UpdateRegistry(BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), module_guid};
    return krx::modulekit::update_class(module, u"CBandwidthManager", bandwidthManager_class_keys,
                                        do_register);
}

HRESULT CBandwidthManager::ReadState(UINT depth, BANDWIDTHMANAGERSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        krx::modulekit::detail::require_site(this);
        if (!State)
            throw bad_pointer();
        BANDWIDTHMANAGERSTATE state{};
        state.Satellites.Count = static_cast<UINT>(m_satellites.size());
        if (depth && !m_satellites.empty()) {
            state.Satellites.Items = task_array<SATELLITESTATE>(m_satellites.size());
            for (std::size_t i = 0; i < m_satellites.size(); ++i)
                m_satellites[i]->read_state(depth - 1, state.Satellites.Items[i]);
        }
        state.Object = static_cast<IBandwidthManager*>(this);
        state.Object->AddRef();
        *State = state;
    });
}

HRESULT CBandwidthManager::EnumSatellites(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        krx::modulekit::detail::require_site(this);
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<ISatellite>(m_satellites, enumeration);
    });
}

HRESULT CBandwidthManager::CreateSatellite(SATELLITEDATA* satellite, ISatellite** ppSatellite) {
    return com::guarded([&] {
        module_lock lock;
        krx::modulekit::detail::require_site(this);
        if (!satellite || !ppSatellite)
            throw bad_pointer();
        *ppSatellite = nullptr;
        CComObject<CSatellite>* made = nullptr;
        if (HRESULT hr = CComObject<CSatellite>::CreateInstance(&made); FAILED(hr))
            com::raise(hr, nullptr);
        krx::com::com_ptr<ISatellite> held(made);
        made->set_parent(this);
        try {
            made->bind_new();
        } catch (...) {
            made->set_parent(nullptr);
            throw;
        }
        made->set_data(satellite_data::from(*satellite));
        m_satellites.push_back(made);
        held.get()->AddRef(); // the list's
        made->save_values();
        krx::com::com_ptr<IBandwidthManager> self(this);
        IConnectionPointImpl<CBandwidthManager, &IID_IContainerEvents>::post<IContainerEvents>(
            [self, held](IContainerEvents* sink) { return sink->Inserted(self.get(), held.get()); });
        IConnectionPointImpl<CBandwidthManager, &IID_IBandwidthManagerEvents>::post<IBandwidthManagerEvents>(
            [self, held](IBandwidthManagerEvents* sink) {
                return sink->OnSatelliteCreated(self.get(), held.get());
            });
        bandwidth::post(created_record(made->binding(), *satellite), self.get(), nullptr);
        *ppSatellite = held.detach();
    });
}

void CBandwidthManager::remove_satellite(CSatellite* satellite) {
    auto it = std::find(m_satellites.begin(), m_satellites.end(), satellite);
    if (it == m_satellites.end())
        throw object_not_found("CBandwidthManager", "CSatellite");
    if (satellite->holds_slots())
        raise_active_slots();
    const satellite_data before = satellite->data();
    krx::com::com_ptr<IBandwidthManager> self(this);
    krx::com::com_ptr<ISatellite> held(satellite);
    IConnectionPointImpl<CBandwidthManager, &IID_IContainerEvents>::post<IContainerEvents>(
        [self, held](IContainerEvents* sink) { return sink->Removed(self.get(), held.get()); });
    IConnectionPointImpl<CBandwidthManager, &IID_IBandwidthManagerEvents>::post<IBandwidthManagerEvents>(
        [self, held](IBandwidthManagerEvents* sink) {
            return sink->OnSatelliteDestroyed(self.get(), held.get());
        });
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(satellite->key_path().c_str(), false);
    satellite->unload_children();
    satellite->unbind();
    satellite->set_parent(nullptr);
    m_satellites.erase(std::find(m_satellites.begin(), m_satellites.end(), satellite));
    static_cast<ISatellite*>(satellite)->Release(); // the list's
    bandwidth::post(destroyed_record(before.view()), self.get(), nullptr);
}

HRESULT forwarded_services::QueryService(REFGUID service, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    krx::com::com_ptr<IServiceSite> site;
    {
        module_lock lock;
        if (CBandwidthManager* manager = CBandwidthManager::instance())
            site = manager->site();
    }
    if (!site)
        return E_UNEXPECTED;
    krx::com::com_ptr<IServiceProvider> services;
    if (HRESULT hr = site->GetObjectService(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return hr;
    return services->QueryService(service, iid, object);
}

HRESULT CBandwidthManager::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_bandwidthManager;
    return S_OK;
}

template <class C>
HRESULT CBandwidthManager::bind_to(std::uint32_t binding, REFIID iid, void** result) {
    return com::guarded([&] {
        if (!result)
            throw bad_pointer();
        *result = nullptr;
        return binding_table<C>::instance().with_lock([&] {
            return binding_table<C>::instance().find(binding)->GetUnknown()->QueryInterface(iid, result);
        });
    });
}

HRESULT CBandwidthManager::BindToSlot(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CSlot>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToPool(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CPool>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToTransponder(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CTransponder>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToUpConverter(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CUpConverter>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToDownConverter(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CDownConverter>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToAntenna(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CAntenna>(binding, iid, result);
}

HRESULT CBandwidthManager::BindToSatellite(std::uint32_t binding, REFIID iid, void** result) {
    return bind_to<CSatellite>(binding, iid, result);
}

HRESULT CBandwidthManager::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return enumerate_as<ISatellite>(m_satellites, ppenum);
    });
}

HRESULT CBandwidthManager::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_satellites.size());
    return S_OK;
}

template <class Work>
void CBandwidthManager::walk_bags(bool children_first, bool take_out_failing, Work work) {
    auto visit = [&](auto* owner) {
        try {
            work(owner->bag());
        } catch (const error&) {
            if (take_out_failing)
                take_out(owner);
        }
    };
    // Copies of the lists: a visit may take an owner out of the one it is in.
    for (CSatellite* satellite : std::vector<CSatellite*>(m_satellites)) {
        if (!children_first)
            visit(satellite);
        for (CAntenna* antenna : std::vector<CAntenna*>(satellite->antennas())) {
            if (!children_first)
                visit(antenna);
            for (CUpConverter* converter : std::vector<CUpConverter*>(antenna->up_converters()))
                visit(converter);
            for (CDownConverter* converter : std::vector<CDownConverter*>(antenna->down_converters()))
                visit(converter);
            if (children_first)
                visit(antenna);
        }
        for (CTransponder* transponder : std::vector<CTransponder*>(satellite->transponders())) {
            if (!children_first)
                visit(transponder);
            for (CPool* pool : std::vector<CPool*>(transponder->pools()))
                visit(pool);
            if (children_first)
                visit(transponder);
        }
        if (children_first)
            visit(satellite);
    }
}

std::vector<krx::com::com_ptr<IPropertiesObject>> CBandwidthManager::property_objects(bool children_first) {
    std::vector<krx::com::com_ptr<IPropertiesObject>> objects;
    walk_bags(children_first, false, [&objects](property_bag& bag) { bag.collect_objects(objects); });
    return objects;
}

namespace {

// An owner taken out of the tree: unreachable until Unload lets it go; its key stays in the store.
template <class C, class P>
void keep_owner_aside(CBandwidthManager& manager, C* object, P* parent) {
    manager.unloaded_keys().push_back(object->key_path());
    manager.keep_aside(object->GetUnknown(), parent->GetUnknown(), [object] {
        if constexpr (requires { object->unload_children(); }) {
            object->unload_children();
        } else {
            object->bag().unload();
            object->release_sites();
        }
        object->unbind();
        object->set_parent(nullptr);
    });
    object->GetUnknown()->Release(); // the list's
}

} // namespace

void CBandwidthManager::take_out(CSatellite* satellite) {
    std::erase(m_satellites, satellite);
    keep_owner_aside(*this, satellite, this);
}

void CBandwidthManager::take_out(CAntenna* antenna) {
    CSatellite* satellite = antenna->parent();
    satellite->release_antenna(antenna);
    keep_owner_aside(*this, antenna, satellite);
}

void CBandwidthManager::take_out(CUpConverter* converter) {
    CAntenna* antenna = converter->parent();
    antenna->take_out(converter);
    keep_owner_aside(*this, converter, antenna);
}

void CBandwidthManager::take_out(CDownConverter* converter) {
    CAntenna* antenna = converter->parent();
    antenna->take_out(converter);
    keep_owner_aside(*this, converter, antenna);
}

void CBandwidthManager::take_out(CTransponder* transponder) {
    CSatellite* satellite = transponder->parent();
    satellite->take_out(transponder);
    keep_owner_aside(*this, transponder, satellite);
}

void CBandwidthManager::take_out(CPool* pool) {
    CTransponder* transponder = pool->parent();
    transponder->take_out(pool);
    keep_owner_aside(*this, pool, transponder);
}

// Calls f(list) on every converter's site list of the tree, in tree order.
template <class F>
void CBandwidthManager::each_site_list(F&& f) {
    for (CSatellite* satellite : m_satellites)
        for (CAntenna* antenna : satellite->antennas()) {
            for (CUpConverter* converter : antenna->up_converters())
                f(converter->sites());
            for (CDownConverter* converter : antenna->down_converters())
                f(converter->sites());
        }
}

void CBandwidthManager::on_bind(IBindCtx* bind_context) {
    krx::log::attach(site());
    for (CSatellite* satellite : m_satellites)
        for (CTransponder* transponder : satellite->transponders())
            for (CPool* pool : transponder->pools())
                pool->bind_slots(bind_context);
    for (CSatellite* satellite : m_satellites)
        for (CAntenna* antenna : satellite->antennas()) {
            for (CUpConverter* converter : antenna->up_converters())
                converter->bind_sites(bind_context);
            for (CDownConverter* converter : antenna->down_converters())
                converter->bind_sites(bind_context);
        }
    walk_bags(true, true, [bind_context](property_bag& bag) { bag.bind(bind_context); });
}

void CBandwidthManager::on_connect() {
    each_site_list([](auto& sites) { sites.attach_all(); });
    walk_bags(true, true, [](property_bag& bag) { bag.connect(); });
}

// Start and Stop run without the module lock (the service template leaves it before the step): the object
// properties are taken under the lock and called outside it, their results ignored.
void CBandwidthManager::on_start() {
    std::vector<krx::com::com_ptr<IPropertiesObject>> objects;
    {
        module_lock lock;
        objects = property_objects(true);
    }
    for (const auto& object : objects)
        object->Start();
}

void CBandwidthManager::on_update() {
    each_site_list([](auto& sites) { sites.update(); });
    walk_bags(true, true, [](property_bag& bag) { bag.update(); });
}

void CBandwidthManager::on_stop() {
    std::vector<krx::com::com_ptr<IPropertiesObject>> objects;
    {
        module_lock lock;
        objects = property_objects(false);
    }
    for (const auto& object : objects)
        object->Stop();
}

void CBandwidthManager::on_disconnect() {
    each_site_list([](auto& sites) { sites.detach_all(); });
    walk_bags(false, false, [](property_bag& bag) { bag.disconnect(); });
}

void CBandwidthManager::on_unbind() {
    krx::log::detach();
    each_site_list([](auto& sites) { sites.unbind(); });
    walk_bags(false, false, [](property_bag& bag) { bag.unbind(); });
    for (CSatellite* satellite : m_satellites)
        for (CTransponder* transponder : satellite->transponders())
            for (CPool* pool : transponder->pools())
                pool->unbind_slots();
}

void CBandwidthManager::on_load() {
    load_inventory(*this);
}

void CBandwidthManager::on_backup(bool system, IStream* stream) {
    backup_inventory(*this, system, stream);
}

void CBandwidthManager::on_restore(bool system, IStream* stream) {
    restore_inventory(*this, system, stream);
}

void CBandwidthManager::on_save() {
    save_inventory(*this);
}

void CBandwidthManager::on_unload() {
    // The keys that did not load (and those of owners taken out) are still in the store, not in the tree:
    // the save after a restore keeps them; the next load finds them anew.
    for (const kept_object& kept : m_set_aside) {
        if (kept.let_go) {
            kept.let_go();
        } else if (CSlot* slot = CSlot::from(kept.object.get())) {
            slot->unbind();
            slot->set_parent(nullptr);
        }
    }
    m_set_aside.clear();
    std::vector<CSatellite*> satellites;
    satellites.swap(m_satellites);
    for (CSatellite* satellite : satellites) {
        satellite->unload_children();
        satellite->unbind();
        satellite->set_parent(nullptr);
        static_cast<ISatellite*>(satellite)->Release();
    }
}

} // namespace bandwidth
