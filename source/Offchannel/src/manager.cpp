#include "manager.h"

#include "registration.h"
#include "switch.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/bind_context.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <subnet/subnet_naming.h>

#include <win/debug.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <atomic>
#include <cstring>

namespace offchannel {

namespace {

using krx::com::com_ptr;

std::atomic<COffchannelManager*> g_manager{nullptr};

std::mutex g_options_lock;
pelp::options g_listener_options;

// The remote switch of a request, on the manager that lives when it runs.
void switch_request(const pelp::requestor_ptr& requestor) {
    com_ptr<COffchannelManager> manager(COffchannelManager::instance());
    if (!manager) {
        requestor->settle([](const pelp::request_item&) { return false; });
        return;
    }
    execute_remote_switch(*manager, requestor);
}

constexpr const WCHAR* module_name = u"Offchannel";

// The subnet service and its manager's interface.
constexpr const CLSID& CLSID_SubnetService = CLSID_SubnetManager;

// The channel states over the live table; with active only the switched channels.
class CEnumObsChannelState : public CComObjectRootEx<CComMultiThreadModel>, public IEnumObsChannelState {
public:
    BEGIN_COM_MAP(CEnumObsChannelState)
    COM_INTERFACE_ENTRY(IEnumObsChannelState)
    END_COM_MAP()

    void init(bool active) { m_active = active; }

    HRESULT Next(ULONG celt, OBS_CHANNEL_STATE* rgelt, ULONG* pceltFetched) override {
        if (!pceltFetched)
            return E_POINTER;
        *pceltFetched = 0;
        if (celt != 0 && !rgelt)
            return E_POINTER;
        channel_store& store = channel_store::instance();
        std::lock_guard guard(store.mutex());
        const std::vector<channel_ptr> table = store.records();
        std::lock_guard own(m_lock);
        ULONG fetched = 0;
        while (fetched < celt && m_position < table.size()) {
            const channel& record = *table[m_position++];
            if (m_active && !record.switched)
                continue;
            rgelt[fetched++] = channel_state(record);
        }
        *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        const std::size_t size = channel_store::instance().records().size();
        std::lock_guard own(m_lock);
        m_position += celt;
        return m_position >= size ? S_FALSE : S_OK;
    }
    HRESULT Reset() override {
        std::lock_guard own(m_lock);
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumObsChannelState** ppenum) override;

private:
    std::mutex m_lock;
    bool m_active = false;
    std::size_t m_position = 0;
};

HRESULT make_enumerator(bool active, IEnumObsChannelState** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    CComObject<CEnumObsChannelState>* object = nullptr;
    if (HRESULT hr = CComObject<CEnumObsChannelState>::CreateInstance(&object); FAILED(hr))
        return hr;
    object->AddRef();
    object->init(active);
    HRESULT hr = object->QueryInterface(IID_IEnumObsChannelState, reinterpret_cast<void**>(ppenum));
    object->Release();
    return hr;
}

HRESULT CEnumObsChannelState::Clone(IEnumObsChannelState** ppenum) {
    return make_enumerator(m_active, ppenum);
}

// One event for the sinks, with its own reference to the modulator.
struct state_changed {
    std::shared_ptr<OBS_CHANNEL_STATE> state;
    HRESULT operator()(IOffchannelManagerEvents* sink) const {
        OBS_CHANNEL_STATE copy = *state;
        return sink->ChannelStateChanged(&copy);
    }
};

void free_config(OBS_CHANNEL_CONFIG& item) noexcept {
    CoTaskMemFree(item.Extra.Data);
    if (item.Modulator)
        item.Modulator->Release();
    item = OBS_CHANNEL_CONFIG{};
}

void apply_config(const OBS_CHANNEL_CONFIG& config) {
    if (!config.Modulator)
        throw bad_pointer();
    channel_store& store = channel_store::instance();
    if (config.Enabled)
        store.set_home(config.Modulator, config.BitRate, config.Power, config.Extra);
    else
        store.remove(config.Modulator);
}

} // namespace

HRESULT COffchannelManager::UpdateRegistry(BOOL do_register) {
    return update_class_registry(OffchannelManager_class_keys, u"COffchannelManager", do_register);
}

HRESULT COffchannelManager::FinalConstruct() {
    COffchannelManager* none = nullptr;
    if (!g_manager.compare_exchange_strong(none, this))
        return E_UNEXPECTED;
    // The install path may have been set since the module was loaded; the name is kept either way.
    if (!*krx::registry::data_folder()) {
        try {
            krx::registry::set_module_name(module_name);
        } catch (const error&) {
        }
    }
    return S_OK;
}

void COffchannelManager::FinalRelease() {
    COffchannelManager* self = this;
    g_manager.compare_exchange_strong(self, nullptr);
    m_requests.reset();
    m_subnets = nullptr;
    set_site(nullptr);
}

COffchannelManager* COffchannelManager::instance() noexcept {
    return g_manager.load();
}

HRESULT COffchannelManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_OffchannelManager;
    return S_OK;
}

HRESULT COffchannelManager::IsManaged(IKwsModulator* pModulator) {
    return com::guarded([&]() -> HRESULT {
        if (!pModulator)
            throw bad_pointer();
        channel_store& store = channel_store::instance();
        std::lock_guard guard(store.mutex());
        return store.find(pModulator) ? S_OK : S_FALSE;
    });
}

HRESULT COffchannelManager::EnumChannelState(LONG bActive, IEnumObsChannelState** ppenum) {
    return make_enumerator(bActive != 0, ppenum);
}

HRESULT COffchannelManager::GetChannelSlot(IKwsModulator* pModulator, IKwsSlot** ppSlot) {
    return com::guarded([&] {
        if (!ppSlot)
            throw bad_pointer();
        *ppSlot = nullptr;
        if (!pModulator)
            throw bad_pointer();
        channel_store& store = channel_store::instance();
        std::lock_guard guard(store.mutex());
        channel_ptr record = store.find(pModulator);
        if (!record)
            throw not_configured_error();
        *ppSlot = record->slot.object();
        if (*ppSlot)
            (*ppSlot)->AddRef();
    });
}

HRESULT COffchannelManager::SetModulatorConfig(OBS_CHANNEL_CONFIG* Config) {
    return com::guarded([&] {
        if (!Config)
            throw bad_pointer();
        apply_config(*Config);
    });
}

HRESULT COffchannelManager::SetModulatorConfigs(OBS_CHANNEL_CONFIG_ARRAY* Configs) {
    return com::guarded([&] {
        if (!Configs || (Configs->Count != 0 && !Configs->Items))
            throw bad_pointer();
        for (ULONG i = 0; i < Configs->Count; ++i)
            apply_config(Configs->Items[i]);
    });
}

HRESULT COffchannelManager::GetModulatorConfigs(KWS_MODULATOR_ARRAY* Modulators,
                                                OBS_CHANNEL_CONFIG_ARRAY* Configs) {
    if (!Modulators || !Configs || (Modulators->Count != 0 && !Modulators->Items))
        return E_POINTER;
    *Configs = OBS_CHANNEL_CONFIG_ARRAY{};
    const UINT count = Modulators->Count;
    auto* items =
        static_cast<OBS_CHANNEL_CONFIG*>(CoTaskMemAlloc(sizeof(OBS_CHANNEL_CONFIG) * (count ? count : 1)));
    if (!items)
        return E_OUTOFMEMORY;
    std::memset(items, 0, sizeof(OBS_CHANNEL_CONFIG) * count);
    const HRESULT hr = com::guarded([&] {
        channel_store& store = channel_store::instance();
        std::lock_guard guard(store.mutex());
        for (UINT i = 0; i < count; ++i) {
            IKwsModulator* modulator = Modulators->Items[i];
            if (!modulator)
                throw bad_pointer();
            OBS_CHANNEL_CONFIG& item = items[i];
            item.Modulator = modulator;
            modulator->AddRef();
            channel_ptr record = store.find(modulator);
            if (!record)
                continue;
            item.Enabled = 1;
            item.BitRate = record->home_bit_rate;
            item.Power = record->home_power;
            if (!record->home_extra.empty()) {
                item.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(record->home_extra.size()));
                if (!item.Extra.Data)
                    throw std::bad_alloc();
                std::memcpy(item.Extra.Data, record->home_extra.data(), record->home_extra.size());
                item.Extra.Size = static_cast<ULONG>(record->home_extra.size());
            }
        }
    });
    if (FAILED(hr)) {
        for (UINT i = 0; i < count; ++i)
            free_config(items[i]);
        CoTaskMemFree(items);
        return hr;
    }
    Configs->Count = count;
    Configs->Items = items;
    return S_OK;
}

HRESULT COffchannelManager::ExecuteSwitch(OBS_CHANNEL_ARRAY* lpObsSwitch) {
    if (!lpObsSwitch)
        return E_POINTER;
    return execute_switch(*this, *lpObsSwitch, lock_wait::always);
}

HRESULT COffchannelManager::Free(IKrxAllocated* pAllocated) {
    return com::guarded([&] {
        if (!pAllocated)
            throw bad_pointer();
        com_ptr<IKwsSlot> slot;
        com::check(pAllocated->QueryInterface(IID_IKwsSlot, slot.put_void()));
        com_ptr<IKwsModulator> modulator;
        if (!channel_store::instance().find_by_slot(slot.get(), modulator)) {
            slot->Free(this);
            return;
        }
        // A revert of the channel that holds the slot. It never waits for a channel that another thread is
        // switching: that switch may itself wait for the bandwidth manager, which waits for this call.
        OBS_CHANNEL channel{};
        channel.Modulator = modulator.get();
        OBS_CHANNEL_ARRAY request{1, &channel};
        execute_switch(*this, request, lock_wait::never);
    });
}

HRESULT COffchannelManager::EnumAllocations(IEnumUnknown**) {
    return E_NOTIMPL;
}

void COffchannelManager::fire_state_changed(const channel& record) {
    auto state = std::shared_ptr<OBS_CHANNEL_STATE>(new OBS_CHANNEL_STATE(channel_state(record)),
                                                    [](OBS_CHANNEL_STATE* held) {
                                                        if (held->Modulator)
                                                            held->Modulator->Release();
                                                        delete held;
                                                    });
    post<IOffchannelManagerEvents>(state_changed{std::move(state)});
}

com_ptr<IServiceSite> COffchannelManager::current_site() {
    ObjectLock lock(this);
    return com_ptr<IServiceSite>(site());
}

com_ptr<ISubnetManager> COffchannelManager::subnet_manager() {
    ObjectLock lock(this);
    return m_subnets;
}

void COffchannelManager::on_bind(IBindCtx* bind_context) {
    krx::log::attach(site());
    com_ptr<IServiceProvider> provider;
    com::check(site()->GetObjectService(IID_IServiceProvider, provider.put_void()));
    m_subnets = nullptr;
    com::check(provider->QueryService(CLSID_SubnetService, IID_ISubnetManager, m_subnets.put_void()));
    channel_store::instance().bind(bind_context);
}

void COffchannelManager::set_listener_options(const pelp::options& settings) {
    std::lock_guard guard(g_options_lock);
    g_listener_options = settings;
}

void COffchannelManager::on_start() {
    if (!m_requests) {
        std::lock_guard guard(g_options_lock);
        m_requests = std::make_unique<pelp::listener>(&switch_request, g_listener_options);
    }
    // A port that cannot be bound is traced; the service runs on without remote requests.
    m_requests->start();
}

void COffchannelManager::on_stop() {
    if (m_requests)
        m_requests->stop();
}

void COffchannelManager::on_update() {
    channel_store::instance().refresh_monikers();
}

void COffchannelManager::on_unbind() {
    channel_store::instance().unbind();
    m_subnets = nullptr;
    krx::log::detach();
}

void COffchannelManager::on_load() {
    channel_store::instance().load();
}

void COffchannelManager::on_save() {
    channel_store::instance().save();
}

HRESULT COffchannelManager::Unload() {
    wait_no_switch();
    return IServiceDatabaseImpl<COffchannelManager, IServiceDatabase>::Unload();
}

void COffchannelManager::on_unload() {
    channel_store::instance().clear();
}

void COffchannelManager::on_backup(bool system, IStream* stream) {
    channel_store::instance().backup(system, stream);
}

void COffchannelManager::on_restore(bool system, IStream* stream) {
    channel_store::instance().restore(system, stream);
}

void COffchannelManager::on_apply_redundant_update(ULONG cb, BYTE* pb) {
    if (cb != 0 && !pb)
        throw bad_pointer();
    io::binary::input in(pb, cb);
    std::uint8_t kind = 0;
    in >> kind;
    if (kind > 1)
        return;
    com_ptr<IServiceProvider> services;
    com::check(site()->GetObjectService(IID_IServiceProvider, services.put_void()));
    com_ptr<IBindCtx> context;
    com::check(CreateKrxBindCtx(services.get(), context.put()));
    std::uint32_t count = 0;
    in >> count;
    for (std::uint32_t i = 0; i < count; ++i) {
        WCHAR name[260];
        in.read_string(name);
        if (!*name)
            com::raise(E_UNEXPECTED, nullptr);
        com_ptr<IMoniker> moniker = parse_name(name);
        krx::object_ref<IKwsModulator> modulator(nullptr, moniker.get());
        modulator.bind(context.get());
        if (kind == 0)
            continue;
        state_block block = read_state_block(in);
        channel_ptr record;
        {
            channel_store& store = channel_store::instance();
            std::lock_guard guard(store.mutex());
            record = store.find(modulator.object());
        }
        if (!record) {
            // Not configured here: nothing to apply it to.
            OutputDebugStringW(
                u"Offchannel: a redundant update names a modulator without a channel; skipped\n");
            continue;
        }
        for (auto& each : block.demodulators)
            each.bind(context.get());
        // The new slot is taken before anything changes: a slot that cannot be had leaves the record as
        // it was. Force 1 places it beside the old one, which goes once the new one is held.
        krx::object_ref<IKwsSlot> taken;
        if (block.slot_held) {
            com_ptr<IKwsModemSite> modem_site;
            com::check(record->modulator.object()->GetKwsModemSite(modem_site.put()));
            if (!modem_site)
                throw modulator_not_in_rf_chain();
            com_ptr<IKwsSlotProvider> provider;
            com::check(modem_site->GetKwsSlotProvider(provider.put()));
            if (!provider)
                com::raise(E_POINTER, nullptr);
            KWS_SLOT_STATE state{block.frequency, block.bandwidth, this};
            com_ptr<IKwsSlot> slot;
            com::check(provider->AllocateSpecificSlot(&state, 1, nullptr, slot.put()));
            com_ptr<IMoniker> slot_name;
            com::check(krx::get_moniker(slot.get(), slot_name.put()));
            taken = krx::object_ref<IKwsSlot>(slot.get(), slot_name.get());
        }
        // The record changes, is written and its state taken under the store lock, like every other change
        // of the table's records. The slot calls into the bandwidth module stay outside it: the new slot
        // was taken above, the one given up is freed below, on every path.
        krx::object_ref<IKwsSlot> given_up;
        const auto free_given_up = [&] {
            if (given_up.object())
                given_up.object()->Free(this);
        };
        try {
            channel_store& store = channel_store::instance();
            std::lock_guard guard(store.mutex());
            if (store.find(modulator.object()) != record) {
                // Removed meanwhile: nothing is left to apply it to.
                given_up = std::move(taken);
            } else {
                given_up = std::exchange(record->slot, std::move(taken));
                record->type = block.type;
                record->switched = block.switched;
                record->bandwidth = block.bandwidth;
                record->frequency = block.frequency;
                record->bit_rate = block.bit_rate;
                record->power = block.power;
                record->extra = std::move(block.extra);
                record->demodulators = std::move(block.demodulators);
                store.write(*record);
                fire_state_changed(*record);
            }
        } catch (...) {
            free_given_up();
            throw;
        }
        free_given_up();
    }
}

void COffchannelManager::switch_entered() {
    std::lock_guard guard(m_running_lock);
    ++m_running;
}

void COffchannelManager::switch_left() {
    std::lock_guard guard(m_running_lock);
    if (--m_running == 0)
        m_running_done.notify_all();
}

void COffchannelManager::wait_no_switch() {
    std::unique_lock guard(m_running_lock);
    m_running_done.wait(guard, [&] { return m_running == 0; });
}

} // namespace offchannel
