#include "service.h"

#include "errors.h"
#include "registration.h"

#include <Bandwidth/bandwidth_shared.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/win32/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <subnet/subnet_naming.h>

#include <win/objbase.h>
#include <win/servprov.h>
#include <win/synch.h>
#include <win/threadpool.h>

#include <algorithm>
#include <cstring>

namespace trunkwise {

namespace {

using krx::com::com_ptr;

constexpr const WCHAR* module_name = u"Trunkwise";

constexpr const CLSID& CLSID_OffchannelService = CLSID_OffchannelManager;
constexpr const CLSID& CLSID_SubnetService = CLSID_SubnetManager;

// The longest text of a status record, and of an error description within it.
constexpr std::size_t max_text = 1020;
constexpr std::size_t max_description = 259;

std::mutex g_instance_lock;
CTrunkwiseService* g_instance = nullptr;

std::u16string description_of(const error& e) {
    WCHAR text[max_description + 1];
    e.describe(text, max_description + 1);
    return text;
}

std::u16string decimal(LONG id) {
    return key_name(id);
}

// prefix id "'" on success, prefix id "' failed with '" description "'" on failure.
std::u16string outcome_text(const char16_t* prefix, LONG id, const std::u16string* failure) {
    std::u16string text = prefix + decimal(id);
    if (!failure)
        return text + u"'";
    return text + u"' failed with '" + *failure + u"'";
}

// Runs body; on failure gives its description and the HRESULT (with error information) in hr.
template <class Body>
bool attempt(Body&& body, HRESULT& hr, std::u16string& failure) {
    try {
        body();
        hr = S_OK;
        return true;
    } catch (const error& e) {
        failure = description_of(e);
        hr = com::to_hresult(e);
    } catch (const std::bad_alloc&) {
        failure = u"Ran out of memory";
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = com::hresult_of_current_exception();
        failure = u"Catastrophic failure";
    }
    return false;
}

// The record of an event, with its own copy of the name.
struct channel_event {
    TRUNKWISE_CHANNEL record{};
    std::u16string name;
};

std::shared_ptr<const channel_event> event_of(const channel_entry& entry) {
    auto event = std::make_shared<channel_event>();
    event->name = entry.name;
    event->record.Id = entry.id;
    event->record.Status = status_of(entry);
    event->record.HubModem = static_cast<LONG>(entry.hub_modem);
    event->record.RemoteModem = static_cast<LONG>(entry.remote_modem);
    event->record.BitRate = static_cast<LONG>(entry.bit_rate);
    event->record.Priority = entry.priority;
    event->record.Group = entry.group;
    return event;
}

// Slot 3 or 4 of the sinks, each call with its own task-memory copy of the name.
struct record_call {
    std::shared_ptr<const channel_event> event;
    bool created;
    HRESULT operator()(ITrunkwiseServiceEvents* sink) const {
        TRUNKWISE_CHANNEL copy = event->record;
        copy.Name = task_copy(event->name);
        const HRESULT hr = created ? sink->ChannelCreated(&copy) : sink->ChannelUpdated(&copy);
        CoTaskMemFree(copy.Name);
        return hr;
    }
};

struct deleted_call {
    LONG id;
    HRESULT operator()(ITrunkwiseServiceEvents* sink) const { return sink->ChannelDeleted(id); }
};

// The entry's fields from a client's record; a null name is the empty one.
void copy_fields(const TRUNKWISE_CHANNEL& record, channel_entry& entry) {
    entry.name = record.Name ? std::u16string(record.Name) : std::u16string();
    entry.hub_modem = static_cast<ULONG>(record.HubModem);
    entry.remote_modem = static_cast<ULONG>(record.RemoteModem);
    entry.bit_rate = static_cast<ULONG>(record.BitRate);
    entry.priority = record.Priority;
    entry.group = record.Group;
}

// The first element of a modem enumeration as iid.
template <class Modem>
com_ptr<Modem> first_of(IEnumUnknown* items, const IID& iid) {
    if (!items)
        throw bad_pointer();
    com_ptr<IUnknown> item;
    ULONG fetched = 0;
    com::check(items->Next(1, item.put(), &fetched));
    if (!item || fetched != 1)
        throw bad_pointer();
    com_ptr<Modem> modem;
    com::check(item->QueryInterface(iid, modem.put_void()));
    if (!modem)
        throw bad_pointer();
    return modem;
}

struct modem_pair {
    com_ptr<IKwsModulator> modulator;
    com_ptr<IKwsDemodulator> demodulator;
};

modem_pair modems_at(ISubnetManager* subnets, ULONG address) {
    if (!subnets)
        throw bad_pointer();
    com_ptr<IKwsUnit> unit;
    com::check(subnets->FindNode(address, IID_IKwsUnit, unit.put_void()));
    if (!unit)
        throw bad_pointer();
    modem_pair pair;
    com_ptr<IEnumUnknown> items;
    com::check(unit->EnumModulators(items.put()));
    pair.modulator = first_of<IKwsModulator>(items.get(), IID_IKwsModulator);
    items = nullptr;
    com::check(unit->EnumDemodulators(items.put()));
    pair.demodulator = first_of<IKwsDemodulator>(items.get(), IID_IKwsDemodulator);
    return pair;
}

struct worker_start {
    com_ptr<CTrunkwiseService> service;
    entry_ptr entry;
};

DWORD worker_main(LPVOID context) {
    std::unique_ptr<worker_start> start(static_cast<worker_start*>(context));
    start->service->run_worker(start->entry);
    return 0;
}

} // namespace

HRESULT CTrunkwiseService::UpdateRegistry(BOOL do_register) {
    return update_class_registry(TrunkwiseService_class_keys, u"CTrunkwiseService", do_register);
}

HRESULT CTrunkwiseService::FinalConstruct() {
    if (!*krx::registry::data_folder()) {
        try {
            krx::registry::set_module_name(module_name);
        } catch (const error&) {
        }
    }
    std::lock_guard guard(g_instance_lock);
    g_instance = this;
    return S_OK;
}

void CTrunkwiseService::FinalRelease() {
    {
        std::lock_guard guard(g_instance_lock);
        if (g_instance == this)
            g_instance = nullptr;
    }
    std::lock_guard guard(m_managers_lock);
    m_offchannel = nullptr;
    m_subnets = nullptr;
    set_site(nullptr);
}

com_ptr<CTrunkwiseService> CTrunkwiseService::instance() {
    std::lock_guard guard(g_instance_lock);
    return com_ptr<CTrunkwiseService>(g_instance);
}

HRESULT CTrunkwiseService::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_TrunkwiseService;
    return S_OK;
}

// --- the table operations -----------------------------------------------------------------------------

HRESULT CTrunkwiseService::CreateChannel(TRUNKWISE_CHANNEL* pChannel) {
    if (!pChannel)
        return com::to_hresult(bad_pointer());
    const LONG id = pChannel->Id;
    HRESULT hr = S_OK;
    std::u16string failure;
    const bool done = attempt(
        [&] {
            table_lock lock(m_table);
            if (m_table.find(id))
                throw channel_exists();
            auto entry = std::make_shared<channel_entry>();
            entry->id = id;
            copy_fields(*pChannel, *entry);
            // The key first: a channel whose key cannot be written does not enter the table.
            channel_table::write_key(*entry);
            m_table.append(entry);
            fire_created(*entry);
        },
        hr, failure);
    log_status(5,
               done ? outcome_text(u"Created entry with the id of '", id, nullptr)
                    : outcome_text(u"Creation of entry with the id of '", id, &failure),
               true);
    return hr;
}

HRESULT CTrunkwiseService::DeleteChannel(LONG Id) {
    HRESULT hr = S_OK;
    std::u16string failure;
    entry_ptr gone;
    const bool done = attempt(
        [&] {
            table_lock lock(m_table);
            entry_ptr entry = m_table.find(Id);
            if (!entry)
                throw no_such_entry();
            if (entry->busy || entry->active)
                throw delete_not_idle();
            // The key first: an entry whose key stays keeps its place in the table.
            channel_table::delete_key(Id);
            m_table.remove(entry);
            fire_deleted(Id);
            gone = std::move(entry);
        },
        hr, failure);
    gone.reset();
    log_status(5,
               done ? outcome_text(u"Deleted entry with the id of '", Id, nullptr)
                    : outcome_text(u"Deletion of entry with the id of '", Id, &failure),
               true);
    return hr;
}

HRESULT CTrunkwiseService::GetChannel(LONG Id, TRUNKWISE_CHANNEL* pChannel) {
    return com::guarded([&] {
        if (!pChannel)
            throw bad_pointer();
        table_lock lock(m_table);
        entry_ptr entry = m_table.find(Id);
        if (!entry)
            throw no_such_entry();
        fill_record(*entry, *pChannel);
    });
}

HRESULT CTrunkwiseService::ModifyChannel(LONG Id, TRUNKWISE_CHANNEL* pChannel) {
    HRESULT hr = S_OK;
    std::u16string failure;
    const bool done = attempt(
        [&] {
            if (!pChannel)
                throw bad_pointer();
            table_lock lock(m_table);
            entry_ptr entry = m_table.find(Id);
            if (!entry)
                throw no_such_channel();
            if (pChannel->Id != entry->id)
                throw id_change();
            if (entry->busy || entry->active)
                throw modify_not_idle();
            // The key first: the entry changes only when its key took the new values.
            channel_entry changed;
            changed.id = entry->id;
            copy_fields(*pChannel, changed);
            channel_table::write_key(changed);
            copy_fields(*pChannel, *entry);
            fire_updated(*entry);
        },
        hr, failure);
    log_status(5,
               done ? outcome_text(u"Modified entry with the id of '", Id, nullptr)
                    : outcome_text(u"Modification of entry with the id of '", Id, &failure),
               true);
    return hr;
}

HRESULT CTrunkwiseService::GetChannels(TRUNKWISE_CHANNEL_ARRAY* pChannels) {
    if (!pChannels)
        return com::to_hresult(bad_pointer());
    pChannels->Count = 0;
    pChannels->Items = nullptr;
    table_lock lock(m_table);
    const std::vector<entry_ptr>& entries = m_table.entries();
    if (entries.empty())
        return S_OK;
    auto* items = static_cast<TRUNKWISE_CHANNEL*>(CoTaskMemAlloc(sizeof(TRUNKWISE_CHANNEL) * entries.size()));
    if (!items)
        return E_OUTOFMEMORY;
    std::memset(items, 0, sizeof(TRUNKWISE_CHANNEL) * entries.size());
    try {
        for (std::size_t i = 0; i < entries.size(); ++i)
            fill_record(*entries[i], items[i]);
    } catch (const std::bad_alloc&) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            CoTaskMemFree(items[i].Name);
        CoTaskMemFree(items);
        return E_OUTOFMEMORY;
    }
    pChannels->Count = static_cast<UINT>(entries.size());
    pChannels->Items = items;
    return S_OK;
}

// --- set-up and revert ---------------------------------------------------------------------------------

HRESULT CTrunkwiseService::SetupChannel(LONG Id) {
    HRESULT hr = S_OK;
    std::u16string failure;
    const bool done = attempt(
        [&] {
            table_lock lock(m_table);
            entry_ptr entry = m_table.find(Id);
            if (!entry)
                throw no_such_channel();
            if (!entry->active)
                request(entry, true);
        },
        hr, failure);
    log_status(6,
               done ? outcome_text(u"Requested a setup on entry with the id of '", Id, nullptr)
                    : outcome_text(u"A setup requested for the entry with the id of '", Id, &failure),
               true);
    return hr;
}

HRESULT CTrunkwiseService::RevertChannel(LONG Id) {
    HRESULT hr = S_OK;
    std::u16string failure;
    const bool done = attempt(
        [&] {
            table_lock lock(m_table);
            entry_ptr entry = m_table.find(Id);
            if (!entry)
                throw no_such_channel();
            if (entry->active)
                request(entry, false);
        },
        hr, failure);
    log_status(6,
               done ? outcome_text(u"Requested a revert on the entry with the id of '", Id, nullptr)
                    : outcome_text(u"A revert requested for the entry with the id of '", Id, &failure),
               true);
    return hr;
}

void CTrunkwiseService::request(const entry_ptr& entry, bool target) {
    if (!entry->worker) {
        auto worker = std::make_shared<channel_worker>();
        entry->worker = worker;
        auto* start = new worker_start{com_ptr<CTrunkwiseService>(this), entry};
        if (!QueueUserWorkItem(&worker_main, start, WT_EXECUTELONGFUNCTION)) {
            const DWORD code = GetLastError();
            delete start;
            entry->worker.reset();
            throw win32::error(code ? code : ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    // Only the latest request waits behind a running switch.
    entry->worker->queue.clear();
    entry->worker->queue.push_back(target);
}

void CTrunkwiseService::run_worker(const entry_ptr& entry) {
    table_lock lock(m_table);
    try {
        while (entry->in_table && entry->worker && !entry->worker->queue.empty()) {
            const bool target = entry->worker->queue.front();
            entry->worker->queue.pop_front();
            switch_channel(lock, entry, target);
        }
    } catch (...) {
        // Errors that escape a switch end the worker quietly.
    }
    entry->worker.reset();
}

void CTrunkwiseService::switch_channel(table_lock& lock, const entry_ptr& entry, bool target) {
    if (!entry->active)
        ResetEvent(entry->idle_event);
    const bool changed = target != entry->active;
    entry->active = target;
    entry->busy = true;
    int code = target ? 1 : 2;
    std::u16string failure;
    HRESULT hr = S_OK;
    attempt(
        [&] {
            if (!changed)
                return;
            const ULONG hub_address = entry->hub_modem;
            const ULONG remote_address = entry->remote_modem;
            // The modems are found again for every switch; the entry is busy, so nothing changes it
            // meanwhile.
            lock.unlock();
            modem_pair hub;
            modem_pair remote;
            try {
                com_ptr<ISubnetManager> manager = subnets();
                hub = modems_at(manager.get(), hub_address);
                remote = modems_at(manager.get(), remote_address);
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();

            IKwsDemodulator* remote_demodulator = remote.demodulator.get();
            IKwsDemodulator* hub_demodulator = hub.demodulator.get();
            OBS_CHANNEL items[2]{};
            for (OBS_CHANNEL& item : items) {
                item.Type = 2;
                item.Flags = target ? 7 : 6;
                item.Settings.BitRate = static_cast<INT>(entry->bit_rate);
            }
            items[0].Modulator = hub.modulator.get();
            items[0].Demodulators = {1, &remote_demodulator};
            items[1].Modulator = remote.modulator.get();
            items[1].Demodulators = {1, &hub_demodulator};
            OBS_CHANNEL_ARRAY request{2, items};
            fire_updated(*entry);

            for (int preempted = 0;; ++preempted) {
                lock.unlock();
                HRESULT result = E_POINTER;
                com_ptr<IOffchannelManager> manager = offchannel();
                std::unique_ptr<error> failed;
                if (!manager) {
                    failed = std::make_unique<bad_pointer>();
                } else {
                    result = manager->ExecuteSwitch(&request);
                    if (FAILED(result) && result != no_free_slot) {
                        try {
                            com::check(result);
                        } catch (const error& e) {
                            failed = e.clone();
                        }
                    }
                }
                lock.lock();
                if (failed) {
                    if (auto* driver = dynamic_cast<com::error*>(failed.get()))
                        throw *driver;
                    throw bad_pointer();
                }
                if (result != no_free_slot)
                    break;
                // After the last pre-emption a full satellite fails the switch.
                if (preempted == max_preemptions || !preempt(lock, entry))
                    throw insufficient_bandwidth();
            }
            code = 0;
        },
        hr, failure);
    if (!changed)
        code = 0;
    complete(entry, target, code, failure);
}

bool CTrunkwiseService::preempt(table_lock& lock, const entry_ptr& requester) {
    std::vector<entry_ptr> order = m_table.entries();
    std::stable_sort(order.begin(), order.end(),
                     [](const entry_ptr& a, const entry_ptr& b) { return a->priority > b->priority; });
    entry_ptr victim;
    for (const entry_ptr& each : order) {
        if (each->group == requester->group && each->active && each->priority > requester->priority &&
            each->bit_rate >= requester->bit_rate) {
            victim = each;
            break;
        }
    }
    if (!victim)
        return false;
    request(victim, false);
    const HANDLE idle = victim->idle_event;
    lock.unlock();
    const DWORD waited = WaitForSingleObject(idle, preemption_wait_ms);
    const DWORD code = waited == WAIT_FAILED ? GetLastError() : 0;
    lock.lock();
    switch (waited) {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_TIMEOUT:
        return false;
    case WAIT_FAILED:
        throw win32::error(code);
    default:
        throw not_expected();
    }
}

void CTrunkwiseService::complete(const entry_ptr& entry, bool target, int code,
                                 const std::u16string& failure) {
    entry->busy = false;
    entry->last_failure = code;
    if (code != 0)
        entry->active = !target;
    std::u16string problem = failure;
    try {
        channel_table::write_key(*entry);
    } catch (const error& e) {
        if (problem.empty())
            problem = description_of(e);
    }
    if (!entry->active)
        SetEvent(entry->idle_event);
    fire_updated(*entry);
    const LONG id = entry->id;
    const bool active = entry->active;
    com_ptr<CTrunkwiseService> self(this);
    if (code == 0 && problem.empty()) {
        m_table.defer([self, id, active] {
            try {
                self->send_update(id, active);
            } catch (const error& e) {
                self->log_status(1,
                                 u"Failed to switch the channel with the id of '" + decimal(id) + u"' - " +
                                     description_of(e),
                                 false);
            }
        });
        return;
    }
    m_table.defer([self, id, problem] {
        self->log_status(
            1, u"Failed to switch the channel with the id of '" + decimal(id) + u"' - " + problem, false);
    });
}

// --- events, records, updates ---------------------------------------------------------------------------

void CTrunkwiseService::fire_updated(const channel_entry& entry) {
    com_ptr<CTrunkwiseService> self(this);
    m_table.defer([self, event = event_of(entry)] {
        self->post<ITrunkwiseServiceEvents>(record_call{event, false});
    });
}

void CTrunkwiseService::fire_created(const channel_entry& entry) {
    com_ptr<CTrunkwiseService> self(this);
    m_table.defer([self, event = event_of(entry)] {
        self->post<ITrunkwiseServiceEvents>(record_call{event, true});
    });
}

void CTrunkwiseService::fire_deleted(LONG id) {
    com_ptr<CTrunkwiseService> self(this);
    m_table.defer([self, id] { self->post<ITrunkwiseServiceEvents>(deleted_call{id}); });
}

void CTrunkwiseService::log_status(std::uint32_t code, const std::u16string& text, bool with_caller) {
    const std::size_t length = std::min(text.size(), max_text);
    std::vector<BYTE> payload(4 + 2 * length);
    for (int i = 0; i < 4; ++i)
        payload[static_cast<std::size_t>(i)] = static_cast<BYTE>(code >> (8 * i));
    for (std::size_t i = 0; i < length; ++i) {
        payload[4 + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        payload[5 + 2 * i] = static_cast<BYTE>(text[i] >> 8);
    }
    krx::log::post_event(status_event_kind, payload.data(), payload.size(), with_caller,
                         static_cast<IMonikerSource*>(this), module_name, 4 + 2 * max_text);
}

void CTrunkwiseService::send_update(LONG id, bool active) {
    com_ptr<IServiceSite> site;
    com::check(GetSite(site.put()));
    if (!site)
        throw bad_pointer();
    com_ptr<IBindCtx> context;
    com::check(CreateKrxBindCtx(GetUnknown(), context.put()));
    BYTE update[5];
    for (int i = 0; i < 4; ++i)
        update[i] = static_cast<BYTE>(static_cast<std::uint32_t>(id) >> (8 * i));
    update[4] = active ? 0x00 : 0xFF;
    com::check(site->SendRedundantUpdate(sizeof update, update));
}

com_ptr<IOffchannelManager> CTrunkwiseService::offchannel() {
    std::lock_guard guard(m_managers_lock);
    return m_offchannel;
}

com_ptr<ISubnetManager> CTrunkwiseService::subnets() {
    std::lock_guard guard(m_managers_lock);
    return m_subnets;
}

// --- the service steps ------------------------------------------------------------------------------------

void CTrunkwiseService::on_bind(IBindCtx*) {
    krx::log::attach(site());
    com_ptr<IServiceProvider> provider;
    com::check(site()->GetObjectService(IID_IServiceProvider, provider.put_void()));
    com_ptr<IOffchannelManager> offchannel;
    com::check(
        provider->QueryService(CLSID_OffchannelService, IID_IOffchannelManager, offchannel.put_void()));
    {
        std::lock_guard guard(m_managers_lock);
        m_offchannel = offchannel;
    }
    com_ptr<ISubnetManager> subnets;
    com::check(provider->QueryService(CLSID_SubnetService, IID_ISubnetManager, subnets.put_void()));
    std::lock_guard guard(m_managers_lock);
    m_subnets = subnets;
}

void CTrunkwiseService::on_unbind() {
    {
        std::lock_guard guard(m_managers_lock);
        m_offchannel = nullptr;
        m_subnets = nullptr;
    }
    krx::log::detach();
}

void CTrunkwiseService::on_load() {
    table_lock lock(m_table);
    m_table.load();
}

void CTrunkwiseService::on_save() {
    table_lock lock(m_table);
    m_table.save();
}

void CTrunkwiseService::on_backup(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    table_lock lock(m_table);
    m_table.write(stream, system);
}

void CTrunkwiseService::on_restore(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    table_lock lock(m_table);
    m_table.read(stream, system);
}

void CTrunkwiseService::on_unload() {
    table_lock lock(m_table);
    if (m_table.any_worker())
        throw unload_while_switching();
    m_table.clear();
}

void CTrunkwiseService::on_apply_redundant_update(ULONG cb, BYTE* pb) {
    if (cb != 0 && !pb)
        throw bad_pointer();
    io::binary::input in(pb, cb);
    std::uint32_t id = 0;
    std::uint8_t state = 0;
    in >> id >> state;
    table_lock lock(m_table);
    entry_ptr entry = m_table.find(static_cast<LONG>(id));
    if (!entry)
        throw no_such_channel();
    entry->active = state == 0x00;
    entry->last_failure = 0;
    if (!entry->busy) {
        if (entry->active)
            ResetEvent(entry->idle_event);
        else
            SetEvent(entry->idle_event);
    }
    channel_table::write_key(*entry);
}

} // namespace trunkwise
