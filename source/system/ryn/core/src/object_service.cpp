// The object service's COM surface: construction, the interface methods with their checks and texts, and
// the delivery of its events.
#include <ryn/object_service.h>

#include "activation_lock.h"
#include "object_service_errors.h"

#include <ryn/records.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <naming/ryn_moniker.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/comcat.h>
#include <win/computer_name.h>
#include <win/format.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/synch.h>
#include <win/text.h>
#include <win/thread.h>
#include <win/threadpool.h>
#include <win/winsock2.h>

#include <cstring>
#include <new>

using krx::com::com_ptr;

#define KRX_WIDEN_TEXT(text) u##text
#define KRX_WIDEN(text) KRX_WIDEN_TEXT(text)

namespace ryn {

namespace {

constexpr const WCHAR* product_version = KRX_WIDEN(KRX_RYN_PRODUCT_VERSION);

std::atomic<CObjectService*> g_instance{nullptr};

std::mutex g_link_options_lock;
link_options g_link_options;

// Outstanding event deliveries of the process and the event that is set while there are none.
std::mutex g_delivery_lock;
long g_outstanding_deliveries = 0;

HANDLE work_done_event() {
    static HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return event;
}

struct delivery_count {
    static void begin() {
        std::lock_guard guard(g_delivery_lock);
        if (g_outstanding_deliveries++ == 0)
            ResetEvent(work_done_event());
    }
    static void end() {
        std::lock_guard guard(g_delivery_lock);
        if (--g_outstanding_deliveries == 0)
            SetEvent(work_done_event());
    }
};

RYN_SERVER_STATUS status_of(server_state state) {
    switch (state) {
    case server_state::active:
        return RYN_STATUS_ACTIVE;
    case server_state::standby:
        return RYN_STATUS_STANDBY;
    case server_state::contention:
        return RYN_STATUS_CONTENTION;
    case server_state::unknown:
        break;
    }
    return RYN_STATUS_UNKNOWN;
}

// A task-memory copy of text; null when memory runs out.
LPWSTR task_copy(std::u16string_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        copy[text.size()] = 0;
    }
    return copy;
}

std::u16string computer_name() {
    WCHAR name[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    if (!GetComputerNameW(name, &size))
        win32::raise(GetLastError());
    return std::u16string(name);
}

// Runs body and turns what it throws into the method's HRESULT with error information.
template <class Body>
HRESULT boundary(Body&& body) noexcept {
    return com::guarded(std::forward<Body>(body));
}

// The data of OnDataChanged, owned by the event and shown to each sink as a RYN_DATA.
struct data_copy {
    struct destination {
        ULONG address;
        ULONG port;
        std::u16string community;
    };
    std::vector<destination> destinations;
    RYN_REDUNDANCY_DATA redundancy{};
    std::vector<ULONG> addresses;

    explicit data_copy(const RYN_DATA& data) : redundancy(data.Redundancy) {
        for (ULONG i = 0; i < data.SnmpTrap.Count; ++i) {
            const SNMP_DESTINATION& d = data.SnmpTrap.Items[i];
            destinations.push_back({d.Address, d.Port, d.Community ? std::u16string(d.Community) : u""});
        }
        if (data.Redundancy.Addresses.Items)
            addresses.assign(data.Redundancy.Addresses.Items,
                             data.Redundancy.Addresses.Items + data.Redundancy.Addresses.Count);
    }

    HRESULT deliver(IObjectServiceEvents* sink) const {
        std::vector<std::u16string> communities;
        std::vector<SNMP_DESTINATION> items;
        communities.reserve(destinations.size());
        for (const destination& d : destinations) {
            communities.push_back(d.community);
            items.push_back({d.address, d.port, communities.back().data()});
        }
        std::vector<ULONG> peer_addresses = addresses;
        RYN_DATA data{};
        data.SnmpTrap.Count = static_cast<ULONG>(items.size());
        data.SnmpTrap.Items = items.empty() ? nullptr : items.data();
        data.Redundancy = redundancy;
        data.Redundancy.Addresses.Count = static_cast<ULONG>(peer_addresses.size());
        data.Redundancy.Addresses.Items = peer_addresses.empty() ? nullptr : peer_addresses.data();
        return sink->OnDataChanged(&data);
    }
};

} // namespace

HANDLE event_work_done_event() {
    return work_done_event();
}

} // namespace ryn

using namespace ryn;

// The status as ReadStatus gives it.
struct CObjectService::status_snapshot {
    RYN_SERVER_STATUS local = RYN_STATUS_UNKNOWN;
    std::vector<RYN_SERVER_STATUS> peers;

    HRESULT deliver(IObjectServiceEvents* sink) const {
        std::u16string version = product_version;
        std::vector<RYN_SERVER_STATUS> items = peers;
        RYN_STATUS status{};
        status.Version = version.data();
        status.Redundancy.Mode = RYN_STANDALONE_MODE;
        status.Redundancy.Local = local;
        status.Redundancy.Peers.Count = static_cast<ULONG>(items.size());
        status.Redundancy.Peers.Items = items.empty() ? nullptr : items.data();
        return sink->OnStatusChanged(&status);
    }
};

HRESULT CObjectService::FinalConstruct() {
    CObjectService* expected = nullptr;
    if (!g_instance.compare_exchange_strong(expected, this))
        return E_UNEXPECTED;
    m_registered = true;
    m_activation_mutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (!m_activation_mutex)
        return HRESULT_FROM_WIN32(GetLastError());
    WSADATA data;
    m_winsock_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_start_tick = GetTickCount();

    CComObject<snmp::CTrapService>* traps = nullptr;
    HRESULT hr = CComObject<snmp::CTrapService>::CreateInstance(&traps);
    if (FAILED(hr))
        return hr;
    m_trap_service = krx::com::com_ptr<CComObject<snmp::CTrapService>>(traps);
    m_trap_service->attach([this] { return is_active(); },
                           [this] {
                               unsigned int up_time = 0;
                               GetSystemUpTime(&up_time);
                               return static_cast<DWORD>(up_time);
                           });

    // The link asks for work under its lock; the work runs on the thread pool without it.
    m_link.on_activate_request = [this](SERVICE_DEACTIVATE_REASON reason) { queue_activation(reason, true); };
    m_link.on_deactivate_request = [this](SERVICE_DEACTIVATE_REASON reason) {
        queue_activation(reason, false);
    };
    m_link.on_status_changed = [this] { fire_status_changed(); };
    m_link.set_host(this);
    return S_OK;
}

void CObjectService::FinalRelease() {
    // No new synchronisation comes in while the object goes; the link's threads end with the link.
    m_link.stop_sync_listener();
    release_modules();
    m_trap_service = nullptr;
    if (m_activation_mutex)
        CloseHandle(m_activation_mutex);
    if (m_winsock_started)
        WSACleanup();
    if (m_registered)
        g_instance.store(nullptr);
}

void CObjectService::release_modules() {
    // The sites and with them the modules go without any life-cycle step.
    std::vector<site_ptr> sites;
    {
        std::lock_guard guard(m_list_lock);
        sites.swap(m_modules);
    }
    for (site_ptr& site : sites)
        site->detach();
    sites.clear();
    // Modules may still hold the trap service: from now on it refuses their traps.
    if (m_trap_service)
        m_trap_service->detach();
}

void CObjectService::shut_down() {
    // The link's threads call the modules (updates, restores) and use the process's sockets: they end
    // first, and the daily synchronisation is not queued any more.
    m_link.stop();
    krx::timer::clear(daily_synchronisation_timer, this);
    // An activation, deactivation, backup or restore under way ends before the modules go.
    // No module step runs at the exit: an active module's timers stay armed and hold it past the server's
    // last step. They fire no more once the modules are saved, so none runs into the exit handlers.
    if (!m_activation_mutex) {
        save_before_exit();
        krx::timer::stop();
        release_modules();
        return;
    }
    ryn::activation_lock lock(m_activation_mutex);
    save_before_exit();
    krx::timer::stop();
    release_modules();
    lock.release();
}

void CObjectService::save_before_exit() noexcept {
    // Only modules that came through the start-up hold their data: an earlier save would write an empty
    // state over it. A module that fails its save is reported and the others are still saved.
    if (!m_started.load())
        return;
    com::ignore_errors([&] { save_all(); });
}

CObjectService* CObjectService::instance() noexcept {
    return g_instance.load();
}

void CObjectService::set_link_options(const link_options& options) {
    std::lock_guard guard(g_link_options_lock);
    g_link_options = options;
}

link_options CObjectService::new_link_options() {
    std::lock_guard guard(g_link_options_lock);
    return g_link_options;
}

std::vector<CObjectService::site_ptr> CObjectService::modules() const {
    std::lock_guard guard(m_list_lock);
    return m_modules;
}

CObjectService::site_ptr CObjectService::find_module(const CLSID& clsid) const {
    std::lock_guard guard(m_list_lock);
    for (const site_ptr& site : m_modules)
        if (IsEqualCLSID(site->clsid(), clsid))
            return site;
    return nullptr;
}

bool CObjectService::is_active() const {
    return m_state_mapped.load() && m_link.local_state() == server_state::active;
}

CObjectService::status_snapshot CObjectService::read_status() const {
    status_snapshot status;
    if (!m_state_mapped.load())
        return status;
    std::lock_guard guard(m_link.mutex());
    status.local = status_of(m_link.local_state());
    for (const peer_status& peer : m_link.peers())
        status.peers.push_back(peer.connected ? status_of(peer.state) : RYN_STATUS_DISCONNECTED);
    return status;
}

void CObjectService::fire_status_changed() {
    auto status = read_status();
    post<IObjectServiceEvents, delivery_count>(
        [status = std::move(status)](IObjectServiceEvents* sink) { return status.deliver(sink); });
}

void CObjectService::fire_sync_failed(bool outgoing, ULONG address, std::u16string error) {
    auto text = std::make_shared<std::u16string>(std::move(error));
    post<IObjectServiceEvents, delivery_count>([outgoing, address, text](IObjectServiceEvents* sink) {
        return outgoing ? sink->OnSendSyncFailed(address, text->data())
                        : sink->OnRecvSyncFailed(address, text->data());
    });
}

HRESULT CObjectService::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ObjectService;
    return S_OK;
}

HRESULT CObjectService::EnumContained(IEnumUnknown** ppenum) {
    return EnumServices(ppenum);
}

HRESULT CObjectService::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    std::lock_guard guard(m_list_lock);
    *pCount = static_cast<LONG>(m_modules.size());
    return S_OK;
}

HRESULT CObjectService::CanInsert(IUnknown*) {
    return S_FALSE;
}

HRESULT CObjectService::Insert(IUnknown*) {
    return E_UNEXPECTED;
}

HRESULT CObjectService::GetMachineName(LPWSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    return boundary([&] {
        LPWSTR copy = task_copy(computer_name());
        if (!copy)
            throw std::bad_alloc();
        *name = copy;
    });
}

HRESULT CObjectService::EnumServices(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return boundary([&] {
        std::vector<com_ptr<IUnknown>> held;
        for (const site_ptr& site : modules()) {
            com_ptr<IUnknown> unknown;
            if (com_ptr<IServiceControl> control = site->control())
                if (SUCCEEDED(control->QueryInterface(IID_IUnknown, unknown.put_void())) && unknown)
                    held.push_back(std::move(unknown));
        }
        std::vector<IUnknown*> items;
        for (const com_ptr<IUnknown>& unknown : held)
            items.push_back(unknown.get());
        com::check(krx::com::create_enumerator(items, ppenum));
    });
}

HRESULT CObjectService::BackupServices(IStream* stream) {
    return boundary([&] { backup_all(0, stream); });
}

HRESULT CObjectService::RestoreServices(IStream* stream) {
    return boundary([&] { restore_all(stream); });
}

HRESULT CObjectService::BackupService(IUnknown* service, IStream* stream) {
    return boundary([&] { backup_one(service, stream); });
}

HRESULT CObjectService::RestoreService(IUnknown* service, IStream* stream) {
    return boundary([&] { restore_one(service, stream); });
}

HRESULT CObjectService::ReadStatus(RYN_STATUS* status) {
    if (!status)
        return E_POINTER;
    return boundary([&] {
        status_snapshot now = read_status();
        LPWSTR version = task_copy(product_version);
        RYN_SERVER_STATUS* items = nullptr;
        if (!now.peers.empty())
            items =
                static_cast<RYN_SERVER_STATUS*>(CoTaskMemAlloc(now.peers.size() * sizeof(RYN_SERVER_STATUS)));
        if (!version || (!now.peers.empty() && !items)) {
            CoTaskMemFree(version);
            CoTaskMemFree(items);
            throw std::bad_alloc();
        }
        if (items)
            std::memcpy(items, now.peers.data(), now.peers.size() * sizeof(RYN_SERVER_STATUS));
        status->Version = version;
        status->Redundancy.Mode = RYN_STANDALONE_MODE;
        status->Redundancy.Local = now.local;
        status->Redundancy.Peers.Count = static_cast<ULONG>(now.peers.size());
        status->Redundancy.Peers.Items = items;
    });
}

HRESULT CObjectService::ReadData(RYN_DATA* data) {
    if (!data)
        return E_POINTER;
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        std::vector<trap_destination> destinations = traps().snapshot();
        redundancy_settings settings = m_link.settings();

        RYN_DATA result{};
        auto free_result = [&] {
            for (ULONG i = 0; result.SnmpTrap.Items && i < result.SnmpTrap.Count; ++i)
                CoTaskMemFree(result.SnmpTrap.Items[i].Community);
            CoTaskMemFree(result.SnmpTrap.Items);
            CoTaskMemFree(result.Redundancy.Addresses.Items);
        };
        if (!destinations.empty()) {
            result.SnmpTrap.Items = static_cast<SNMP_DESTINATION*>(
                CoTaskMemAlloc(destinations.size() * sizeof(SNMP_DESTINATION)));
            if (!result.SnmpTrap.Items)
                throw std::bad_alloc();
            for (const trap_destination& d : destinations) {
                LPWSTR community = task_copy(krx::platform::from_ansi(d.community));
                if (!community) {
                    free_result();
                    throw std::bad_alloc();
                }
                result.SnmpTrap.Items[result.SnmpTrap.Count++] = {d.address, d.port, community};
            }
        }
        if (!settings.addresses.empty()) {
            result.Redundancy.Addresses.Items =
                static_cast<ULONG*>(CoTaskMemAlloc(settings.addresses.size() * sizeof(ULONG)));
            if (!result.Redundancy.Addresses.Items) {
                free_result();
                throw std::bad_alloc();
            }
            for (std::uint32_t address : settings.addresses)
                result.Redundancy.Addresses.Items[result.Redundancy.Addresses.Count++] = address;
        }
        result.Redundancy.Enabled = settings.enabled ? 1 : 0;
        result.Redundancy.AutoActivate = settings.auto_activate ? 1 : 0;
        result.Redundancy.AutoSynchronize = settings.auto_synchronize ? 1 : 0;
        result.Redundancy.Priority = settings.priority;
        result.Redundancy.RetryCount = settings.retry_count;
        result.Redundancy.RetryDelay = settings.retry_delay;
        result.Redundancy.SyncHour = settings.sync_hour;
        result.Redundancy.SyncMinute = settings.sync_minute;
        *data = result;
    });
}

HRESULT CObjectService::WriteData(RYN_DATA* data) {
    if (!data)
        return E_POINTER;
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        // Everything given is checked before anything is stored, so a refused write changes nothing.
        std::vector<trap_destination> destinations = trap_destinations_from(data->SnmpTrap);
        const RYN_REDUNDANCY_DATA& given = data->Redundancy;
        if (given.Addresses.Count && !given.Addresses.Items)
            throw bad_pointer();
        redundancy_settings settings;
        settings.enabled = given.Enabled != 0;
        settings.auto_activate = given.AutoActivate != 0;
        settings.auto_synchronize = given.AutoSynchronize != 0;
        settings.priority = given.Priority;
        settings.retry_count = given.RetryCount;
        settings.retry_delay = given.RetryDelay;
        settings.sync_hour = given.SyncHour;
        settings.sync_minute = given.SyncMinute;
        settings.addresses.assign(given.Addresses.Items, given.Addresses.Items + given.Addresses.Count);
        auto event = std::make_shared<const data_copy>(*data);

        m_link.write_settings(settings);
        if (m_started.load())
            follow_sync_listener();
        traps().replace(std::move(destinations));
        persist_server_settings();
        krx::timer::clear(daily_synchronisation_timer, this);
        if (is_active() && settings.auto_synchronize)
            arm_daily_synchronisation();
        post<IObjectServiceEvents, delivery_count>(
            [event](IObjectServiceEvents* sink) { return event->deliver(sink); });
    });
}

HRESULT CObjectService::Activate(LONG) {
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        server_state local;
        std::vector<peer_status> peers;
        {
            std::lock_guard guard(m_link.mutex());
            local = m_link.local_state();
            peers = m_link.peers();
        }
        if (local == server_state::active)
            throw generic_error(u"Server is already active!");
        if (local == server_state::contention)
            throw generic_error(u"Cannot activate server until local contention is cleared!");
        for (const peer_status& peer : peers)
            if (peer.state == server_state::contention)
                throw generic_error(u"Cannot activate server until remote contentions are cleared!");
        for (const peer_status& peer : peers)
            if (peer.state == server_state::active)
                throw generic_error(u"Cannot activate while another server is active!");
        activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    });
}

HRESULT CObjectService::Deactivate() {
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        server_state local = m_link.local_state();
        if (local == server_state::standby)
            throw generic_error(u"Server is already inactive!");
        if (local == server_state::contention)
            throw generic_error(u"Server is already inactive due to contention!");
        deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    });
}

HRESULT CObjectService::Synchronize() {
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        m_link.synchronize();
    });
}

HRESULT CObjectService::ClearContention() {
    return boundary([&] {
        if (!m_state_mapped.load())
            throw state_not_read();
        if (!m_link.clear_contention())
            throw generic_error(u"Server is not in a contention state!");
        fire_status_changed();
    });
}

HRESULT CObjectService::GetSystemUpTime(unsigned int* sysUpTime) {
    if (!sysUpTime)
        return E_POINTER;
    *sysUpTime = (GetTickCount() - m_start_tick) / 10;
    return S_OK;
}

HRESULT CObjectService::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(guidService, CLSID_ObjectService) || IsEqualGUID(guidService, SID_ObjectService))
        return QueryInterface(riid, ppv);
    if (IsEqualGUID(guidService, CLSID_StdComponentCategoriesMgr))
        return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, riid, ppv);
    if (IsEqualGUID(guidService, SID_SnmpTrapService))
        return m_trap_service ? m_trap_service->QueryInterface(riid, ppv) : E_FAIL;
    std::lock_guard guard(m_list_lock);
    for (const site_ptr& site : m_modules) {
        if (IsEqualCLSID(site->clsid(), guidService)) {
            com_ptr<IServiceControl> control = site->control();
            return control ? control->QueryInterface(riid, ppv) : E_FAIL;
        }
    }
    return E_FAIL;
}

HRESULT CObjectService::CreateInstance(REFCLSID clsid, REFIID riid, void** ppv) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

HRESULT CObjectService::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, riid, ppv);
}

HRESULT CObjectService::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return boundary([&] {
        std::u16string host = computer_name();
        com_ptr<ICreateRynMoniker> factory;
        com::check(krx::com::class_object_of<CRynMoniker>(IID_ICreateRynMoniker, factory.put_void()));
        com::check(factory->CreateMoniker(host.c_str(), ppmk));
    });
}

HRESULT CObjectService::OnTimer(ULONG id) {
    if (id != daily_synchronisation_timer)
        return S_OK;
    return boundary([&] {
        if (is_active() && m_link.settings().auto_synchronize)
            daily_synchronise();
        krx::timer::create(daily_synchronisation_timer, this, 86'400'000, false);
    });
}

void CObjectService::arm_daily_synchronisation() {
    redundancy_settings settings = m_link.settings();
    com::check(krx::timer::create(daily_synchronisation_timer, this,
                                  daily_sync_delay(settings.sync_hour, settings.sync_minute), false));
}

namespace {

// Synchronize as a work item of its own: it backs up every module and may wait for its transfers' files.
DWORD run_synchronize(LPVOID context) {
    auto* service = static_cast<CObjectService*>(context);
    // A failure of the writing is reported here; those of the transfers were reported by the link.
    if (HRESULT hr = service->Synchronize(); FAILED(hr)) {
        std::u16string text;
        com_ptr<IErrorInfo> info;
        BSTR description = nullptr;
        if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(&description)) &&
            description)
            text = description;
        SysFreeString(description);
        report_error(krx::platform::format(u"Daily synchronization failed. (0x%08X) %s",
                                           static_cast<unsigned>(hr), text.c_str()));
    }
    service->Release();
    return 0;
}

} // namespace

void CObjectService::daily_synchronise() {
    AddRef();
    if (!QueueUserWorkItem(run_synchronize, this, WT_EXECUTELONGFUNCTION))
        Release();
}

namespace {

struct queued_switch {
    CObjectService* service;
    SERVICE_DEACTIVATE_REASON reason;
    bool activate;
};

DWORD run_switch(LPVOID context) {
    std::unique_ptr<queued_switch> work(static_cast<queued_switch*>(context));
    try {
        if (work->activate)
            work->service->activate_server(work->reason);
        else
            work->service->deactivate_server(work->reason);
    } catch (...) {
        // The modules' failures were reported by the step sequences; the server stays as the failure left it.
    }
    work->service->Release();
    return 0;
}

} // namespace

void CObjectService::queue_activation(SERVICE_DEACTIVATE_REASON reason, bool activate) {
    auto* work = new queued_switch{this, reason, activate};
    AddRef();
    if (!QueueUserWorkItem(run_switch, work, WT_EXECUTEDEFAULT)) {
        Release();
        delete work;
    }
}
