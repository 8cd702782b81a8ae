#include "onchannel_subnet.h"

#include "manager.h"
#include "switch_engine.h"

#include <Bandwidth/bandwidth.h>
#include <system/ip_model.h>
#include "registration.h"
#include "uplink_switches.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/binary_output.h>
#include <modulekit/log.h>
#include <modulekit/moniker.h>
#include <naming/subnet_moniker.h>
#include <win/objbase.h>
#include <krx/platform/registry_store.h>
#include <win/registry.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace onchannel {

namespace {

using krx::com::com_ptr;

// The drift watch: its timer, how long a carrier may stay away, and how far.
constexpr ULONG drift_timer = 100;
constexpr ULONG drift_period_ms = 300000;
constexpr std::int64_t drift_tolerance_hz = 1000;

// The in-band subnets of the process. Never destroyed: an event delivery on a pool thread may release the
// last reference to a subnet while the process exits, and its FinalRelease then still takes it off the list.
std::mutex& subnets_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<COnchannelSubnet*>& subnets() {
    static auto* list = new std::vector<COnchannelSubnet*>;
    return *list;
}

void copy_extra(const std::vector<std::uint8_t>& bytes, KWS_EXTRA& extra) {
    extra = KWS_EXTRA{};
    if (bytes.empty())
        return;
    extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (!extra.Data)
        throw std::bad_alloc();
    std::memcpy(extra.Data, bytes.data(), bytes.size());
    extra.Size = static_cast<ULONG>(bytes.size());
}

std::vector<std::uint8_t> bytes_of(const KWS_EXTRA& extra) {
    if (!extra.Data || extra.Size == 0)
        return {};
    return {extra.Data, extra.Data + extra.Size};
}

template <class T>
T* referenced(T* object) {
    if (object)
        object->AddRef();
    return object;
}

template <class T>
com_ptr<IUnknown> identity(T* object) {
    com_ptr<IUnknown> unknown;
    if (object)
        object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown;
}

template <class T, class U>
bool same_object(T* a, U* b) {
    return identity(a).get() == identity(b).get();
}

// Binds the reference when it has a moniker; a failure leaves it unbound.
template <class T>
void bind_optional(krx::object_ref<T>& ref, IBindCtx* context) {
    if (!ref.moniker())
        return;
    try {
        ref.bind(context);
    } catch (const error&) {
    }
}

template <class T>
void unbind(krx::object_ref<T>& ref) {
    ref = krx::object_ref<T>(nullptr, ref.moniker());
}

// Refreshes the moniker of a bound reference; one without an object loses its moniker.
template <class T>
void refresh_optional(krx::object_ref<T>& ref) {
    ref.refresh_moniker();
}

void validate_applications(const IBS_POLICY& policy) {
    for (ULONG i = 0; policy.Applications && i < policy.ApplicationCount; ++i) {
        const IBS_APPLICATION_POLICY& item = policy.Applications[i];
        if (item.Type == 0)
            throw generic_error(u"Application type cannot be zero.");
        if (item.Minimum < 1)
            throw generic_error(u"Application minimum bitrate must be greater than zero.");
        if (item.Maximum < item.Minimum)
            throw generic_error(u"Application maximum bitrate must be greater or equal to the minimum.");
    }
}

// The subnet's lists over the manager's: the manager's entries marked Inherit, each replaced by the
// subnet's entry of the same key; the subnet's other entries added.
policy::settings merged_policy(const policy::settings& own) {
    policy::settings merged = own;
    policy::settings manager;
    try {
        manager = COnchannelManager::policy_snapshot();
    } catch (const not_expected&) {
        return merged;
    }
    std::vector<policy::application> applications = manager.applications;
    for (policy::application& item : applications)
        item.enable = policy::inherit;
    for (const policy::application& item : own.applications) {
        auto same = std::find_if(applications.begin(), applications.end(),
                                 [&](const policy::application& a) { return a.type == item.type; });
        if (same != applications.end())
            *same = item;
        else
            applications.push_back(item);
    }
    merged.applications = std::move(applications);
    policy::distribution_list distribution = manager.distribution;
    for (auto& [address, entry] : distribution)
        entry.enabled = policy::inherit;
    for (const auto& [address, entry] : own.distribution)
        distribution[address] = entry;
    merged.distribution = std::move(distribution);
    return merged;
}

template <class Record>
struct held_record {
    held_record() = default;
    held_record(const held_record&) = delete;
    held_record& operator=(const held_record&) = delete;
    ~held_record() { free_record(value); }
    Record value{};
};

// One event for the sinks: the subnet and a snapshot of the record, shared by the deliveries.
struct state_changed {
    com_ptr<IUnknown> subnet;
    std::shared_ptr<held_record<IBS_CURRENT_STATE>> record;
    HRESULT operator()(IOnchannelSubnetEvents* sink) const { return sink->OnStateChanged(&record->value); }
};

struct data_changed {
    com_ptr<IUnknown> subnet;
    std::shared_ptr<held_record<IBS_SUBNET_DATA>> record;
    HRESULT operator()(IOnchannelSubnetEvents* sink) const { return sink->OnDataChanged(&record->value); }
};

void fill_home(const subnet_state& state, IBS_HOME_STATE& home) {
    copy_extra(state.home_extra, home.Extra);
    home.Power = state.home_power;
    home.BitRate = state.home_bit_rate;
    home.Frequency = state.home_frequency;
    home.Modulator = referenced(state.home_modulator.object());
    home.Demodulator = referenced(state.home_demodulator.object());
}

void fill_current(const subnet_state& state, IBS_CURRENT_STATE& current) {
    current.Type = state.type;
    copy_extra(state.extra, current.Extra);
    current.Status = state.status;
    current.BitRate = state.bit_rate;
    current.Bandwidth = state.bandwidth;
    current.Frequency = state.frequency;
    current.Demodulator = referenced(state.primary.object());
}

template <class T>
void release(T*& object) noexcept {
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace

void free_record(IBS_HOME_STATE& record) noexcept {
    CoTaskMemFree(record.Extra.Data);
    release(record.Modulator);
    release(record.Demodulator);
    record = IBS_HOME_STATE{};
}

void free_record(IBS_CURRENT_STATE& record) noexcept {
    CoTaskMemFree(record.Extra.Data);
    release(record.Demodulator);
    record = IBS_CURRENT_STATE{};
}

void free_record(IBS_SUBNET_STATE& record) noexcept {
    free_record(record.Home);
    free_record(record.Current);
    release(record.Modulator);
}

void free_record(IBS_SUBNET_DATA& record) noexcept {
    free_record(record.Home);
    policy::free_record(record.Policy);
    release(record.Modulator);
    for (ULONG i = 0; record.DomainExtras && i < record.DomainExtraCount; ++i) {
        release(record.DomainExtras[i].Provider);
        CoTaskMemFree(record.DomainExtras[i].Extra.Data);
    }
    CoTaskMemFree(record.DomainExtras);
    record = IBS_SUBNET_DATA{};
}

HRESULT COnchannelSubnet::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{69AD186B-AB71-48F6-B48D-1C711194A15E}",
                                        u"Tarnwick.Onchannel.Subnet.1", u"Tarnwick.Onchannel.Subnet",
                                        u"COnchannelSubnet"};
    return update_class_registry(row, do_register);
}

HRESULT COnchannelSubnet::FinalConstruct() {
    m_switch_mutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (!m_switch_mutex)
        return HRESULT_FROM_WIN32(GetLastError());
    std::lock_guard guard(subnets_lock());
    subnets().push_back(this);
    return S_OK;
}

void COnchannelSubnet::FinalRelease() {
    if (m_modulator_advised && m_state.modulator.object())
        m_state.modulator.object()->SetKwsIbModulatorSite(nullptr);
    clear_modulator_state();
    if (m_switch_mutex)
        CloseHandle(m_switch_mutex);
    std::lock_guard guard(subnets_lock());
    std::erase(subnets(), this);
}

std::size_t COnchannelSubnet::listed() {
    std::lock_guard guard(subnets_lock());
    return subnets().size();
}

COnchannelSubnet* COnchannelSubnet::lookup(IUnknown* identity) {
    if (!identity)
        return nullptr;
    std::lock_guard guard(subnets_lock());
    for (COnchannelSubnet* each : subnets()) {
        if (each->GetUnknown() == identity)
            return each;
    }
    return nullptr;
}

std::vector<com_ptr<IUnknown>> COnchannelSubnet::all() {
    std::vector<com_ptr<IUnknown>> result;
    std::lock_guard guard(subnets_lock());
    for (COnchannelSubnet* each : subnets()) {
        // One being released (no reference left) is skipped.
        if (each->InternalAddRef() > 1)
            result.push_back(com_ptr<IUnknown>::attach(each->GetUnknown()));
        else
            each->InternalRelease();
    }
    return result;
}

void COnchannelSubnet::with_state(const std::function<void(subnet_state&)>& f) {
    ObjectLock lock(this);
    f(m_state);
}

void COnchannelSubnet::save_current() {
    if (!m_key.get())
        return;
    // One commit for all the values; a thread already inside a transaction writes into it.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    const bool own = transaction.begin() == ERROR_SUCCESS;
    m_state.save_current(m_key);
    if (own) {
        if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
            throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, u"Current-Type",
                                              status);
    }
}

void COnchannelSubnet::fire_state_changed() {
    auto record = std::make_shared<held_record<IBS_CURRENT_STATE>>();
    fill_current(m_state, record->value);
    post<IOnchannelSubnetEvents>(state_changed{com_ptr<IUnknown>(GetUnknown()), std::move(record)});
}

template <class Body>
HRESULT COnchannelSubnet::with_subnet(Body&& body) {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_subnet)
            com::raise(E_UNEXPECTED, nullptr);
        body();
    });
}

// IOnchannelSubnet

void COnchannelSubnet::fill_data(IBS_SUBNET_DATA& data) {
    IBS_SUBNET_DATA result{};
    try {
        fill_home(m_state, result.Home);
        merged_policy(m_state.policy).copy_out(result.Policy);
        result.Modulator = referenced(m_state.modulator.object());
        if (!m_state.domain_extras.empty()) {
            const std::size_t count = m_state.domain_extras.size();
            result.DomainExtras =
                static_cast<IBS_DOMAIN_EXTRA*>(CoTaskMemAlloc(count * sizeof(IBS_DOMAIN_EXTRA)));
            if (!result.DomainExtras)
                throw std::bad_alloc();
            std::memset(result.DomainExtras, 0, count * sizeof(IBS_DOMAIN_EXTRA));
            result.DomainExtraCount = static_cast<ULONG>(count);
            for (std::size_t i = 0; i < count; ++i) {
                result.DomainExtras[i].Provider = referenced(m_state.domain_extras[i].provider.object());
                copy_extra(m_state.domain_extras[i].extra, result.DomainExtras[i].Extra);
            }
        }
    } catch (...) {
        free_record(result);
        throw;
    }
    data = result;
}

HRESULT COnchannelSubnet::GetPolicy(IBS_SUBNET_DATA* Data) {
    return com::guarded([&] {
        if (!Data)
            throw bad_pointer();
        ObjectLock lock(this);
        fill_data(*Data);
    });
}

HRESULT COnchannelSubnet::SetPolicy(IBS_SUBNET_DATA* Data) {
    HRESULT hr = com::guarded([&] {
        if (!Data)
            throw bad_pointer();
        ObjectLock lock(this);
        validate_applications(Data->Policy);

        const bool modulator_changed = !same_object(Data->Modulator, m_state.modulator.object());
        if (modulator_changed)
            disconnect_modulator();
        m_state.modulator = krx::object_ref<IKwsIbModulator>(Data->Modulator, nullptr);
        clear_modulator_state();
        if (modulator_changed && m_state.modulator.object()) {
            read_modulator_state();
            evaluate_drift_watch();
            connect_modulator();
        }

        const IBS_HOME_STATE& home = Data->Home;
        m_state.home_power = home.Power;
        m_state.home_bit_rate = home.BitRate;
        m_state.home_frequency = home.Frequency;
        m_state.home_modulator = krx::object_ref<IKwsIbModulator>(home.Modulator, nullptr);
        m_state.home_demodulator = krx::object_ref<IKwsDemodulator>(home.Demodulator, nullptr);
        m_state.home_extra = bytes_of(home.Extra);

        m_state.policy.assign(Data->Policy);

        std::vector<domain_extra> extras;
        for (ULONG i = 0; Data->DomainExtras && i < Data->DomainExtraCount; ++i) {
            const IBS_DOMAIN_EXTRA& item = Data->DomainExtras[i];
            domain_extra entry;
            entry.provider = krx::object_ref<IKwsSlotProvider>(item.Provider, nullptr);
            entry.extra = bytes_of(item.Extra);
            if (item.Provider)
                com::check(entry.provider.refresh_moniker());
            extras.push_back(std::move(entry));
        }
        m_state.domain_extras = std::move(extras);

        save_home_and_policy();
        log_data_changed();
        auto record = std::make_shared<held_record<IBS_SUBNET_DATA>>();
        fill_data(record->value);
        post<IOnchannelSubnetEvents>(data_changed{com_ptr<IUnknown>(GetUnknown()), std::move(record)});
    });
    follow_drift_watch();
    return hr;
}

HRESULT COnchannelSubnet::GetState(IBS_SUBNET_STATE* State) {
    return com::guarded([&] {
        if (!State)
            throw bad_pointer();
        ObjectLock lock(this);
        IBS_SUBNET_STATE result{};
        try {
            fill_home(m_state, result.Home);
            fill_current(m_state, result.Current);
            result.Modulator = referenced(m_state.modulator.object());
        } catch (...) {
            free_record(result);
            throw;
        }
        *State = result;
    });
}

HRESULT COnchannelSubnet::RevertUplink() {
    return switch_home(GetUnknown(), true);
}

HRESULT COnchannelSubnet::ResetUplink() {
    return switch_home(GetUnknown(), false);
}

HRESULT COnchannelSubnet::ResizeUplink(LONG BitRate, KWS_EXTRA* Extra) {
    return switch_resize(GetUnknown(), BitRate, Extra);
}

HRESULT COnchannelSubnet::ClearFailure() {
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = com::guarded([&] {
        ObjectLock lock(this);
        if (m_state.status != status_failed)
            throw generic_error(u"Subnet's status was not failed!");
        m_state.status = status_idle;
        fire_state_changed();
    });
    ReleaseMutex(m_switch_mutex);
    return hr;
}

HRESULT COnchannelSubnet::OnKwsModStateChanged(KWS_MOD_STATE* pNewState) {
    com::guarded([&] {
        if (!pNewState)
            return;
        ObjectLock lock(this);
        clear_modulator_state();
        KWS_MOD_STATE copy = *pNewState;
        copy.Extra = KWS_EXTRA{};
        copy_extra(bytes_of(pNewState->Extra), copy.Extra);
        m_modulator_state = copy;
        evaluate_drift_watch();
    });
    follow_drift_watch();
    return S_OK;
}

// IKwsIbModulatorSite

HRESULT COnchannelSubnet::RequestHome(IKwsIbModulator*, LONG Confirm) {
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return S_OK;
    if (Confirm)
        RevertUplink();
    else
        ResetUplink();
    ReleaseMutex(m_switch_mutex);
    return S_OK;
}

HRESULT COnchannelSubnet::RequestSwitch(IKwsIbModulator*, KWS_IB_SWITCH_REQUEST* Request) {
    com::guarded([&] {
        if (Request)
            change_home(*Request);
    });
    return S_OK;
}

// ISubnetExtension

HRESULT COnchannelSubnet::InitExtension(IManagedSubnet* pSubnet) {
    if (!pSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    if (m_subnet)
        return E_UNEXPECTED;
    m_subnet = com_ptr<IManagedSubnet>(pSubnet);
    return S_OK;
}

HRESULT COnchannelSubnet::LoadExtension(LPWSTR pszRegistryPath) {
    if (!pszRegistryPath)
        return E_POINTER;
    return with_subnet([&] {
        m_key.open(HKEY_LOCAL_MACHINE, pszRegistryPath, KEY_ALL_ACCESS);
        m_state.load(m_key);
    });
}

HRESULT COnchannelSubnet::BindExtension(IBindCtx* pbc) {
    return with_subnet([&] {
        bind_optional(m_state.modulator, pbc);
        bind_optional(m_state.home_modulator, pbc);
        bind_optional(m_state.home_demodulator, pbc);
        bind_optional(m_state.slot, pbc);
        bind_optional(m_state.primary, pbc);
        for (domain_extra& item : m_state.domain_extras)
            item.provider.bind(pbc);
        for (secondary& item : m_state.secondaries)
            bind_optional(item.demodulator, pbc);
    });
}

HRESULT COnchannelSubnet::ConnectExtension() {
    return with_subnet([&] {
        if (!m_state.modulator.object())
            return;
        connect_modulator();
        read_modulator_state();
    });
}

HRESULT COnchannelSubnet::StartExtension() {
    HRESULT hr = with_subnet([&] { evaluate_drift_watch(); });
    follow_drift_watch();
    return hr;
}

HRESULT COnchannelSubnet::UpdateExtension() {
    return with_subnet([&] {
        refresh_optional(m_state.modulator);
        refresh_optional(m_state.home_demodulator);
        refresh_optional(m_state.slot);
        refresh_optional(m_state.primary);
        for (domain_extra& item : m_state.domain_extras)
            com::check(item.provider.refresh_moniker());
        for (secondary& item : m_state.secondaries)
            refresh_optional(item.demodulator);
    });
}

HRESULT COnchannelSubnet::SetRegistryPath(LPWSTR pszRegistryPath) {
    if (!pszRegistryPath)
        return E_POINTER;
    return with_subnet([&] {
        m_key.close();
        m_key.create(HKEY_LOCAL_MACHINE, pszRegistryPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
        m_state.save_home(m_key);
        m_state.policy.save(m_key);
        m_state.save_current(m_key);
    });
}

HRESULT COnchannelSubnet::PreDestroy() {
    bool holds = false;
    HRESULT hr = with_subnet([&] {
        m_state.policy.enable_load = policy::disabled;
        m_state.policy.enable_pelp = policy::disabled;
        m_state.policy.enable_manual = policy::enabled;
        m_state.policy.enable_scheduled = policy::disabled;
        holds = m_state.slot.object() || m_state.slot.moniker() || m_state.primary_allocated ||
                std::any_of(m_state.secondaries.begin(), m_state.secondaries.end(),
                            [](const secondary& item) { return item.allocated; });
    });
    if (FAILED(hr) || !holds)
        return hr;
    return switch_home(GetUnknown(), true);
}

HRESULT COnchannelSubnet::StopExtension() {
    HRESULT hr = with_subnet([&] {
        if (m_drift_armed) {
            m_drift_armed = false;
            m_timer_pending = true;
        }
    });
    follow_drift_watch();
    return hr;
}

HRESULT COnchannelSubnet::DisconnectExtension() {
    return with_subnet([&] {
        if (!m_state.modulator.object())
            return;
        disconnect_modulator();
        clear_modulator_state();
    });
}

HRESULT COnchannelSubnet::UnbindExtension() {
    return with_subnet([&] {
        unbind(m_state.modulator);
        unbind(m_state.home_modulator);
        unbind(m_state.home_demodulator);
        unbind(m_state.slot);
        unbind(m_state.primary);
        for (domain_extra& item : m_state.domain_extras)
            unbind(item.provider);
        for (secondary& item : m_state.secondaries)
            unbind(item.demodulator);
    });
}

HRESULT COnchannelSubnet::UnloadExtension() {
    return with_subnet([&] {
        m_state.modulator = {};
        m_state.home_demodulator = {};
        m_state.primary = {};
        m_state.secondaries.clear();
        m_state.sessions.clear();
    });
}

HRESULT COnchannelSubnet::TermExtension() {
    ObjectLock lock(this);
    if (!m_subnet)
        return E_UNEXPECTED;
    m_subnet = nullptr;
    m_key.close();
    return S_OK;
}

HRESULT COnchannelSubnet::BackupExtension(LONG System, IStream* Stream) {
    return com::guarded([&] {
        ObjectLock lock(this);
        m_state.backup(Stream, System != 0);
    });
}

HRESULT COnchannelSubnet::RestoreExtension(LONG System, IStream* Stream) {
    return com::guarded([&] {
        ObjectLock lock(this);
        m_state.restore(Stream, System != 0);
    });
}

HRESULT COnchannelSubnet::GetSubnet(IManagedSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    *ppSubnet = referenced(m_subnet.get());
    return m_subnet ? S_OK : E_UNEXPECTED;
}

// IKrxAllocator

HRESULT COnchannelSubnet::Free(IKrxAllocated* pAllocated) {
    if (!pAllocated)
        return E_POINTER;
    com_ptr<IKwsSlot> slot;
    com_ptr<IKwsDemodulator> demodulator;
    if (FAILED(pAllocated->QueryInterface(IID_IKwsSlot, slot.put_void())))
        pAllocated->QueryInterface(IID_IKwsDemodulator, demodulator.put_void());
    if (!slot && !demodulator)
        return E_NOINTERFACE;
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = com::guarded([&] {
        bool in_use = false;
        {
            ObjectLock lock(this);
            if (slot) {
                in_use = same_object(slot.get(), m_state.slot.object());
            } else {
                in_use = same_object(demodulator.get(), m_state.primary.object()) ||
                         std::any_of(m_state.secondaries.begin(), m_state.secondaries.end(),
                                     [&](const secondary& item) {
                                         return same_object(demodulator.get(), item.demodulator.object());
                                     });
            }
        }
        // Giving up what the subnet uses takes it home.
        if (in_use) {
            std::int32_t type = 0;
            std::int32_t status = 0;
            {
                ObjectLock lock(this);
                type = m_state.type;
                status = m_state.status;
                m_state.type = type_home;
                m_state.status = status_busy;
                fire_state_changed();
            }
            try {
                return_home_directly(false, false);
            } catch (...) {
                ObjectLock lock(this);
                m_state.type = type;
                m_state.status = status;
                fire_state_changed();
                throw;
            }
            ObjectLock lock(this);
            m_state.type = type_home;
            m_state.status = status_idle;
            fire_state_changed();
            return;
        }
        if (slot) {
            com::check(slot->Free(this));
            return;
        }
        com_ptr<IKwsModule> module;
        com::check(demodulator->GetKwsModule(module.put()));
        com_ptr<IKwsIbModule> ib_module;
        com::check(module->QueryInterface(IID_IKwsIbModule, ib_module.put_void()));
        com::check(ib_module->ReleaseDemodulator(this, demodulator.get()));
    });
    ReleaseMutex(m_switch_mutex);
    return hr;
}

// IPersist, IServiceProvider, IMonikerSource

HRESULT COnchannelSubnet::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_OnchannelSubnet;
    return S_OK;
}

HRESULT COnchannelSubnet::QueryService(REFGUID service, REFIID riid, void** ppv) {
    COnchannelManager* manager = COnchannelManager::instance();
    if (!manager) {
        if (ppv)
            *ppv = nullptr;
        return E_UNEXPECTED;
    }
    return manager->QueryService(service, riid, ppv);
}

HRESULT COnchannelSubnet::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    com_ptr<IManagedSubnet> subnet;
    {
        ObjectLock lock(this);
        subnet = m_subnet;
    }
    if (!subnet)
        return E_UNEXPECTED;
    com_ptr<IMonikerSource> source;
    HRESULT hr = subnet->QueryInterface(IID_IMonikerSource, source.put_void());
    if (FAILED(hr))
        return hr;
    com_ptr<IMoniker> subnet_moniker;
    if (FAILED(hr = source->GetMoniker(subnet_moniker.put())))
        return hr;
    com_ptr<ICreateSubnetMoniker> factory;
    if (FAILED(hr = CoGetClassObject(CLSID_SubnetMoniker, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_ICreateSubnetMoniker, factory.put_void())))
        return hr;
    com_ptr<IMoniker> item;
    if (FAILED(hr = factory->CreateSubnetMoniker(0, 0, CLSID_OnchannelSubnet, item.put())))
        return hr;
    return subnet_moniker->ComposeWith(item.get(), FALSE, ppmk);
}

// The modulator ties.

void COnchannelSubnet::connect_modulator() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    com::check(modulator->SetKwsIbModulatorSite(static_cast<IKwsIbModulatorSite*>(this)));
    m_modulator_advised = true;
    com::check(AtlAdvise(modulator, static_cast<IKwsModulatorEvents*>(this), IID_IKwsModulatorEvents,
                         &m_advise_cookie));
}

void COnchannelSubnet::disconnect_modulator() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        return;
    if (m_advise_cookie != 0) {
        AtlUnadvise(modulator, IID_IKwsModulatorEvents, m_advise_cookie);
        m_advise_cookie = 0;
    }
    if (m_modulator_advised) {
        modulator->SetKwsIbModulatorSite(nullptr);
        m_modulator_advised = false;
    }
}

void COnchannelSubnet::read_modulator_state() {
    clear_modulator_state();
    KWS_MOD_STATE state{};
    com::check(m_state.modulator.object()->GetKwsModState(&state));
    m_modulator_state = state;
}

void COnchannelSubnet::clear_modulator_state() noexcept {
    CoTaskMemFree(m_modulator_state.Extra.Data);
    m_modulator_state = KWS_MOD_STATE{};
}

// The standby's applies.

void COnchannelSubnet::apply_transition() {
    ObjectLock lock(this);
    m_state.status = status_busy;
    fire_state_changed();
}

com_ptr<IKwsIbModule> COnchannelSubnet::modulator_module() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        throw bad_pointer();
    com_ptr<IKwsModule> module;
    com::check(modulator->GetKwsModule(module.put()));
    com_ptr<IKwsIbModule> ib_module;
    if (module)
        module->QueryInterface(IID_IKwsIbModule, ib_module.put_void());
    if (!ib_module)
        throw bad_pointer();
    return ib_module;
}

// Takes next and its flag in place of what is held when either differs, releasing the old allocation and
// making the new one.
void COnchannelSubnet::reconcile(krx::object_ref<IKwsDemodulator>& held, bool& allocated,
                                 IKwsDemodulator* next, bool next_allocated) {
    if (same_object(held.object(), next) && allocated == next_allocated)
        return;
    if (allocated && held.object())
        com::check(modulator_module()->ReleaseDemodulator(this, held.object()));
    allocated = false;
    held = krx::object_ref<IKwsDemodulator>(next, nullptr);
    held.refresh_moniker();
    if (next_allocated && next) {
        com::check(modulator_module()->AllocateDemodulator(this, next));
        allocated = true;
    }
}

void COnchannelSubnet::apply_current_block(io::binary::input& in) {
    ObjectLock lock(this);
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        throw bad_pointer();
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw bad_pointer();
    com_ptr<IKwsSlotProvider> provider;
    com::check(site->GetKwsSlotProvider(provider.put()));

    auto u8 = [&] {
        std::uint8_t v = 0;
        in.read(&v, 1);
        return v;
    };
    auto u16 = [&] {
        std::uint8_t b[2];
        in.read(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    };
    auto u32 = [&] {
        std::uint8_t b[4];
        in.read(b, 4);
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    };
    auto u64 = [&] {
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    };
    auto name = [&] {
        WCHAR text[260];
        in.read_string(text);
        return parse_name(text);
    };

    m_state.type = static_cast<std::int32_t>(u32());
    m_state.status = static_cast<std::int32_t>(u32());
    m_state.power = static_cast<std::int16_t>(u16());
    const std::uint32_t extra_size = u32();
    // Checked first, so that a damaged count fails before anything is allocated for it.
    in.require(extra_size);
    m_state.extra.resize(extra_size);
    in.read(m_state.extra.data(), extra_size);
    m_state.bit_rate = static_cast<std::int32_t>(u32());
    m_state.frequency = static_cast<std::int64_t>(u64());
    m_state.bandwidth = static_cast<std::int32_t>(u32());
    const bool holds_slot = u8() != 0xFF;
    std::vector<session> sessions;
    for (std::uint32_t count = u32(); count != 0; --count) {
        session item;
        item.application = u8();
        item.remote = u32();
        for (std::uint32_t destinations = u32(); destinations != 0; --destinations)
            item.destinations.push_back(u32());
        item.id = u32();
        item.bit_rate = static_cast<std::int32_t>(u32());
        sessions.push_back(std::move(item));
    }
    m_state.sessions = std::move(sessions);
    const bool primary_allocated = u8() != 0;
    com_ptr<IMoniker> primary_name = name();
    struct named {
        bool allocated;
        com_ptr<IMoniker> moniker;
    };
    std::vector<named> listed;
    for (std::uint32_t count = u32(); count != 0; --count) {
        const bool allocated = u8() != 0;
        listed.push_back({allocated, name()});
    }

    if (IKwsSlot* held = m_state.slot.object())
        held->Free(this);
    m_state.slot = {};
    if (holds_slot) {
        KWS_SLOT_STATE wanted{m_state.frequency, m_state.bandwidth, this};
        com_ptr<IKwsSlot> slot;
        com::check(provider->AllocateSpecificSlot(&wanted, 1, nullptr, slot.put()));
        m_state.slot = krx::object_ref<IKwsSlot>(slot.get(), nullptr);
        com::check(m_state.slot.refresh_moniker());
    }

    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IKwsDemodulator> primary;
    if (primary_name)
        com::check(
            primary_name->BindToObject(context.get(), nullptr, IID_IKwsDemodulator, primary.put_void()));
    std::vector<com_ptr<IKwsDemodulator>> bound;
    for (const named& item : listed) {
        if (!item.moniker)
            com::raise(E_UNEXPECTED, nullptr);
        com_ptr<IKwsDemodulator> demodulator;
        com::check(
            item.moniker->BindToObject(context.get(), nullptr, IID_IKwsDemodulator, demodulator.put_void()));
        bound.push_back(std::move(demodulator));
    }

    reconcile(m_state.primary, m_state.primary_allocated, primary.get(), primary_allocated);
    for (auto it = m_state.secondaries.begin(); it != m_state.secondaries.end();) {
        const bool kept = std::any_of(bound.begin(), bound.end(), [&](const com_ptr<IKwsDemodulator>& d) {
            return same_object(d.get(), it->demodulator.object());
        });
        if (kept) {
            ++it;
            continue;
        }
        reconcile(it->demodulator, it->allocated, nullptr, false);
        it = m_state.secondaries.erase(it);
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto same =
            std::find_if(m_state.secondaries.begin(), m_state.secondaries.end(), [&](const secondary& s) {
                return same_object(s.demodulator.object(), bound[i].get());
            });
        if (same == m_state.secondaries.end()) {
            m_state.secondaries.emplace_back();
            same = std::prev(m_state.secondaries.end());
        }
        reconcile(same->demodulator, same->allocated, bound[i].get(), listed[i].allocated);
    }

    save_current();
    fire_state_changed();
}

// The home change and the direct return to home.

namespace {

// A demodulator as an execution block names it: its unit's subnet, without routes unless asked.
struct device_record {
    KWS_SWITCH_DEVICE device{};
    std::vector<KWS_SWITCH_PAIR> routes;
};

device_record record_of(IKwsDemodulator* demodulator, bool with_routes) {
    device_record made;
    made.device.object = demodulator;
    if (!demodulator)
        return made;
    com_ptr<IManagedSubnet> subnet = demodulator_subnet(demodulator);
    FULL_IP_ADDRESS range{};
    com::check(subnet->GetAddress(&range));
    made.device.first = range.Address;
    made.device.second = range.Mask;
    if (with_routes) {
        SUBNETDATA data{};
        com::check(subnet->ReadData(&data));
        for (ULONG i = 0; i < data.Count && data.Routes; ++i)
            made.routes.push_back(KWS_SWITCH_PAIR{data.Routes[i].Addr, data.Routes[i].Mask});
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes);
    }
    return made;
}

KWS_EXTRA view_extra(std::vector<std::uint8_t>& bytes) {
    return KWS_EXTRA{static_cast<ULONG>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// The antenna of a modulator's up-converter.
com_ptr<IAntenna> antenna_of(IKwsModem* modulator) {
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    com_ptr<IModulatorSite> placed;
    if (!site)
        throw bad_pointer();
    com::check(site->QueryInterface(IID_IModulatorSite, placed.put_void()));
    com_ptr<IUpConverter> converter;
    com::check(placed->GetParent(converter.put()));
    if (!converter)
        throw bad_pointer();
    com_ptr<IAntenna> antenna;
    com::check(converter->GetParent(antenna.put()));
    if (!antenna)
        throw bad_pointer();
    return antenna;
}

com_ptr<ISatellite> satellite_of(IAntenna* antenna) {
    com_ptr<ISatellite> satellite;
    com::check(antenna->GetParent(satellite.put()));
    return satellite;
}

} // namespace

void COnchannelSubnet::return_home_directly(bool forced, bool keep_carrier) {
    com_ptr<IKwsIbModule> module;
    KWS_SWITCH_ENTRY entry{};
    std::vector<std::uint8_t> home_extra;
    std::vector<std::uint8_t> current_extra;
    device_record target;
    device_record old;
    std::vector<device_record> secondaries;
    std::vector<KWS_SWITCH_DEVICE> old_devices;
    com_ptr<IKwsIbModulator> modulator;
    {
        ObjectLock lock(this);
        module = modulator_module();
        modulator = com_ptr<IKwsIbModulator>(m_state.modulator.object());
        home_extra = m_state.home_extra;
        current_extra = m_state.extra;
        entry.modulator = modulator.get();
        entry.flags = block_every_channel | (keep_carrier ? block_keep_carrier : 0);
        entry.new_carrier = KWS_SETTINGS{m_state.home_frequency, m_state.home_bit_rate, m_state.home_power,
                                         view_extra(home_extra)};
        entry.old_carrier =
            KWS_SETTINGS{m_state.frequency, m_state.bit_rate, m_state.power, view_extra(current_extra)};
        target = record_of(m_state.home_demodulator.object(), false);
        old = record_of(
            m_state.primary.object() ? m_state.primary.object() : m_state.home_demodulator.object(), false);
        for (const secondary& item : m_state.secondaries)
            secondaries.push_back(record_of(item.demodulator.object(), true));
    }
    entry.new_demodulator = target.device;
    entry.old_demodulator = old.device;
    for (device_record& item : secondaries) {
        item.device.pair_count = static_cast<ULONG>(item.routes.size());
        item.device.pairs = item.routes.empty() ? nullptr : item.routes.data();
        old_devices.push_back(item.device);
    }
    entry.c = KWS_SWITCH_DEVICES{static_cast<ULONG>(old_devices.size()),
                                 old_devices.empty() ? nullptr : old_devices.data()};
    std::vector<HRESULT> old_results(old_devices.size(), E_UNEXPECTED);
    KWS_SWITCH_TARGET result{
        E_UNEXPECTED,
        E_UNEXPECTED,
        E_UNEXPECTED,
        {},
        {},
        {static_cast<ULONG>(old_results.size()), old_results.empty() ? nullptr : old_results.data()}};
    KWS_SWITCH_PLAN plan{forced ? 0x8000000u : 0u, 1, &entry};
    KWS_SWITCH_TARGETS targets{1, &result};
    // Its outcome is not looked at: the subnet is home from here on.
    module->ExecuteSwitch(&plan, &targets);
    {
        ObjectLock lock(this);
        if (IKwsSlot* slot = m_state.slot.object())
            slot->Free(this);
        m_state.slot = {};
        if (m_state.primary_allocated && m_state.primary.object())
            module->ReleaseDemodulator(this, m_state.primary.object());
        m_state.primary_allocated = false;
        for (const secondary& item : m_state.secondaries) {
            if (item.allocated && item.demodulator.object())
                module->ReleaseDemodulator(this, item.demodulator.object());
        }
        m_state.secondaries.clear();
        m_state.frequency = m_state.home_frequency;
        m_state.bit_rate = m_state.home_bit_rate;
        m_state.power = m_state.home_power;
        m_state.primary = m_state.home_demodulator;
        m_state.extra = m_state.home_extra;
        save_current();
        refresh_modulator_state();
        fire_state_changed();
    }
    follow_drift_watch();
}

void COnchannelSubnet::change_home(const KWS_IB_SWITCH_REQUEST& request) {
    {
        ObjectLock lock(this);
        if (!m_state.modulator.object() || !request.Demodulator || !request.Modulator)
            return;
        const bool differs = request.Frequency != m_state.home_frequency ||
                             request.BitRate != m_state.home_bit_rate ||
                             request.Power != m_state.home_power ||
                             !same_object(request.Modulator, m_state.home_modulator.object()) ||
                             !same_object(request.Demodulator, m_state.home_demodulator.object()) ||
                             bytes_of(request.Extra) != m_state.home_extra;
        if (!differs)
            return;
    }
    std::u16string name;
    {
        com_ptr<IMoniker> moniker;
        if (SUCCEEDED(GetMoniker(moniker.put())))
            name = display_name_of(moniker.get());
    }
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return;
    std::int32_t end_type = 0;
    std::int32_t end_status = 0;
    {
        ObjectLock lock(this);
        end_type = m_state.type;
        end_status = m_state.status;
        m_state.type = type_satellite;
        m_state.status = status_busy;
        fire_state_changed();
    }
    try {
        com_ptr<IKwsIbModulator> modulator;
        com_ptr<IKwsIbModulator> home_modulator;
        com_ptr<IManagedSubnet> managed;
        {
            ObjectLock lock(this);
            modulator = com_ptr<IKwsIbModulator>(m_state.modulator.object());
            home_modulator = com_ptr<IKwsIbModulator>(m_state.home_modulator.object());
            managed = m_subnet;
        }
        com_ptr<IAntenna> antenna = antenna_of(modulator.get());
        com_ptr<IKwsIbModule> module;
        {
            ObjectLock lock(this);
            module = modulator_module();
        }
        com_ptr<ISatellite> current_satellite = satellite_of(antenna.get());
        com_ptr<ISatellite> next_satellite = satellite_of(antenna_of(request.Modulator).get());
        std::vector<ULONG> routes;
        if (managed) {
            FULL_IP_ADDRESS range{};
            com::check(managed->GetAddress(&range));
            routes = {range.Address, range.Mask};
            SUBNETDATA data{};
            com::check(managed->ReadData(&data));
            for (ULONG i = 0; i < data.Count && data.Routes; ++i) {
                routes.push_back(data.Routes[i].Addr);
                routes.push_back(data.Routes[i].Mask);
            }
            CoTaskMemFree(data.Name);
            CoTaskMemFree(data.Routes);
        }
        if (!same_object(current_satellite.get(), next_satellite.get())) {
            return_home_directly(true, true);
            end_type = type_home;
            end_status = status_idle;
            com::check(antenna->TransitionSatellite(current_satellite.get(), next_satellite.get()));
        }
        if (!same_object(request.Modulator, home_modulator.get()))
            com::check(module->TransferRoutes(home_modulator.get(), request.Modulator,
                                              static_cast<ULONG>(routes.size() / 2), routes.data(), 1));
        ObjectLock lock(this);
        m_state.home_frequency = m_state.frequency = request.Frequency;
        m_state.home_bit_rate = m_state.bit_rate = request.BitRate;
        m_state.home_power = m_state.power = request.Power;
        com_ptr<IKwsIbModulator> next_home;
        request.Modulator->QueryInterface(IID_IKwsIbModulator, next_home.put_void());
        m_state.home_modulator = krx::object_ref<IKwsIbModulator>(next_home.get(), nullptr);
        m_state.home_modulator.refresh_moniker();
        m_state.home_demodulator = krx::object_ref<IKwsDemodulator>(request.Demodulator, nullptr);
        m_state.home_demodulator.refresh_moniker();
        m_state.primary = m_state.home_demodulator;
        m_state.primary_allocated = false;
        m_state.home_extra = m_state.extra = bytes_of(request.Extra);
        if (m_key.get()) {
            m_state.save_home(m_key);
            m_state.save_current(m_key);
        }
        std::vector<std::uint8_t> buffer(65536);
        io::binary::output out(buffer.data(), buffer.size());
        m_state.write_home_change(out, name.c_str());
        com::check(COnchannelManager::send_update(
            {buffer.data(),
             static_cast<std::size_t>(out.cursor() - static_cast<std::uint8_t*>(buffer.data()))}));
    } catch (...) {
        end_type = type_satellite;
        end_status = status_failed;
    }
    {
        ObjectLock lock(this);
        m_state.type = end_type;
        m_state.status = end_status;
        fire_state_changed();
    }
    ReleaseMutex(m_switch_mutex);
}

void COnchannelSubnet::apply_home_change(io::binary::input& in) {
    ObjectLock lock(this);
    // What the subnet holds is given up first.
    com_ptr<IKwsIbModule> module;
    if (m_state.slot.object() || m_state.primary_allocated ||
        std::any_of(m_state.secondaries.begin(), m_state.secondaries.end(),
                    [](const secondary& item) { return item.allocated; }))
        module = modulator_module();
    if (IKwsSlot* slot = m_state.slot.object())
        slot->Free(this);
    m_state.slot = {};
    if (m_state.primary_allocated && m_state.primary.object())
        module->ReleaseDemodulator(this, m_state.primary.object());
    m_state.primary_allocated = false;
    m_state.primary = {};
    for (const secondary& item : m_state.secondaries) {
        if (item.allocated && item.demodulator.object())
            module->ReleaseDemodulator(this, item.demodulator.object());
    }
    m_state.secondaries.clear();

    std::uint8_t b[8];
    in.read(b, 8);
    std::uint64_t frequency = 0;
    for (int i = 7; i >= 0; --i)
        frequency = frequency << 8 | b[i];
    in.read(b, 4);
    const auto bit_rate =
        static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    in.read(b, 2);
    const auto power = static_cast<std::int16_t>(b[0] | b[1] << 8);
    in.read(b, 4);
    const std::uint32_t size = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    std::vector<std::uint8_t> extra(size);
    if (size)
        in.read(extra.data(), size);
    WCHAR text[260];
    in.read_string(text);
    com_ptr<IMoniker> modulator_name = parse_name(text);
    in.read_string(text);
    com_ptr<IMoniker> demodulator_name = parse_name(text);
    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IKwsIbModulator> next_modulator;
    if (modulator_name)
        com::check(modulator_name->BindToObject(context.get(), nullptr, IID_IKwsIbModulator,
                                                next_modulator.put_void()));
    com_ptr<IKwsDemodulator> next_demodulator;
    if (demodulator_name)
        com::check(demodulator_name->BindToObject(context.get(), nullptr, IID_IKwsDemodulator,
                                                  next_demodulator.put_void()));
    if (!same_object(next_modulator.get(), m_state.home_modulator.object()) && next_modulator &&
        m_state.home_modulator.object()) {
        m_state.sessions.clear();
        std::vector<ULONG> routes;
        if (m_subnet) {
            FULL_IP_ADDRESS range{};
            com::check(m_subnet->GetAddress(&range));
            routes = {range.Address, range.Mask};
            SUBNETDATA data{};
            com::check(m_subnet->ReadData(&data));
            for (ULONG i = 0; i < data.Count && data.Routes; ++i) {
                routes.push_back(data.Routes[i].Addr);
                routes.push_back(data.Routes[i].Mask);
            }
            CoTaskMemFree(data.Name);
            CoTaskMemFree(data.Routes);
        }
        com::check(modulator_module()->TransferRoutes(m_state.home_modulator.object(), next_modulator.get(),
                                                      static_cast<ULONG>(routes.size() / 2), routes.data(),
                                                      0));
    }
    if (!same_object(next_demodulator.get(), m_state.home_demodulator.object()) && next_modulator &&
        m_state.modulator.object()) {
        com_ptr<IAntenna> antenna = antenna_of(m_state.modulator.object());
        com::check(antenna->TransitionSatellite(satellite_of(antenna.get()).get(),
                                                satellite_of(antenna_of(next_modulator.get()).get()).get()));
    }
    m_state.home_frequency = m_state.frequency = static_cast<std::int64_t>(frequency);
    m_state.home_bit_rate = m_state.bit_rate = bit_rate;
    m_state.home_power = m_state.power = power;
    m_state.home_extra = m_state.extra = extra;
    m_state.home_modulator = krx::object_ref<IKwsIbModulator>(next_modulator.get(), modulator_name.get());
    m_state.home_demodulator =
        krx::object_ref<IKwsDemodulator>(next_demodulator.get(), demodulator_name.get());
    m_state.primary = m_state.home_demodulator;
    if (m_key.get()) {
        m_state.save_home(m_key);
        m_state.save_current(m_key);
    }
}

// The drift watch.

bool COnchannelSubnet::drifted() {
    const bool switched =
        m_state.type == type_manual || m_state.type == type_automatic || m_state.type == type_scheduled;
    if (!switched || (m_modulator_state.Validity & 1) == 0)
        return false;
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        com::raise(E_POINTER, nullptr);
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw bad_pointer();
    LONGLONG rf = 0;
    com::check(site->IfToTxRf(m_modulator_state.Frequency, &rf));
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_state.frequency) -
                                                      static_cast<std::uint32_t>(rf));
    const std::int64_t magnitude = difference < 0 ? -static_cast<std::int64_t>(difference) : difference;
    return magnitude > drift_tolerance_hz;
}

void COnchannelSubnet::evaluate_drift_watch() {
    const bool drift = drifted();
    if (drift == m_drift_armed)
        return;
    m_drift_armed = drift;
    m_timer_pending = true;
}

void COnchannelSubnet::follow_drift_watch() {
    std::lock_guard timer(m_timer_lock);
    bool arm = false;
    {
        ObjectLock lock(this);
        if (!m_timer_pending)
            return;
        m_timer_pending = false;
        arm = m_drift_armed;
    }
    if (arm)
        krx::timer::create(drift_timer, this, drift_period_ms, false);
    else
        krx::timer::clear(drift_timer, this);
}

bool COnchannelSubnet::drift_watch_armed() {
    ObjectLock lock(this);
    return m_drift_armed;
}

void COnchannelSubnet::refresh_modulator_state() {
    if (m_drift_armed) {
        m_drift_armed = false;
        m_timer_pending = true;
    }
    clear_modulator_state();
    if (!m_state.modulator.object())
        return;
    read_modulator_state();
    evaluate_drift_watch();
}

HRESULT COnchannelSubnet::OnTimer(ULONG id) {
    if (id != drift_timer)
        return S_OK;
    bool armed = false;
    {
        ObjectLock lock(this);
        armed = m_drift_armed;
        m_drift_armed = false;
    }
    if (armed)
        ResetUplink();
    return S_OK;
}

void COnchannelSubnet::save_home_and_policy() {
    if (!m_key.get())
        return;
    m_state.save_home(m_key);
    m_state.policy.save(m_key);
}

void COnchannelSubnet::log_data_changed() {
    FULL_IP_ADDRESS address{};
    com::check(m_subnet ? m_subnet->GetAddress(&address) : E_UNEXPECTED);
    SUBNETDATA data{};
    com::check(m_subnet->ReadData(&data));
    std::u16string name(data.Name ? data.Name : u"");
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes);

    BYTE payload[1024];
    io::binary::output out(payload, sizeof payload);
    try {
        out << address.Address << address.Mask << static_cast<std::uint32_t>(m_state.home_extra.size());
        if (!m_state.home_extra.empty())
            out.write(m_state.home_extra.data(), m_state.home_extra.size());
        out << static_cast<std::uint16_t>(m_state.home_power)
            << static_cast<std::uint32_t>(m_state.home_bit_rate)
            << static_cast<std::uint64_t>(m_state.home_frequency);
        io::binary::write_string(out, display_name_of(m_state.home_demodulator).c_str());
        held_record<IBS_SUBNET_DATA> own;
        m_state.policy.copy_out(own.value.Policy);
        policy::write_changed_event(own.value.Policy, out);
        io::binary::write_string(out, display_name_of(m_state.modulator).c_str());
    } catch (const io::overflow&) {
        // A payload that does not fit is logged as far as it goes.
    }
    krx::log::post_event(subnet_data_event, payload, out.cursor() - out.begin(), true,
                         static_cast<IMonikerSource*>(this), name.c_str());
}

} // namespace onchannel
