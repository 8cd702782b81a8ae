/*
 * Gives the in-band subnet its lifetime, its place in the process-wide list and its state-change
 * events, and frees the records that carry its state. FinalConstruct puts a subnet on the list and
 * FinalRelease takes it off; lookup and all search it under the list's own lock. The state itself
 * is guarded by the object lock. Events carry a snapshot of the current state, so the sinks never
 * read the live one.
 */
#include "onchannel_subnet_internal.h"

#include "registration.h"

#include <foundation/com/boundary.h>
#include <krx/platform/registry_store.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/synch.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace onchannel {

using namespace subnet_detail;

namespace {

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

// One event for the sinks: the subnet and a snapshot of the record, shared by the deliveries.
struct state_changed {
    com_ptr<IUnknown> subnet;
    std::shared_ptr<held_record<IBS_CURRENT_STATE>> record;
    HRESULT operator()(IOnchannelSubnetEvents* sink) const { return sink->OnStateChanged(&record->value); }
};

template <class T>
void release(T*& object) noexcept {
    if (object)
        object->Release();
    // Nulled after the release, so freeing the same record again does nothing.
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

// The caller's record is emptied as a whole at the end, so its counts cannot outlive the arrays
// they describe.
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
    return update_class_registry(OnchannelSubnet_class_keys, u"COnchannelSubnet", do_register);
}

HRESULT COnchannelSubnet::FinalConstruct() {
    // Free waits on this mutex, so the subnet is not listed unless it exists.
    m_switch_mutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (!m_switch_mutex)
        return HRESULT_FROM_WIN32(GetLastError());
    std::lock_guard guard(subnets_lock());
    subnets().push_back(this);
    return S_OK;
}

void COnchannelSubnet::FinalRelease() {
    // The modulator was given this subnet as its site, so that link is cut before the subnet goes.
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

// Compares COM identities, so identity must be the object's IUnknown and not another of its
// interfaces. The pointer returned carries no reference of its own: the caller's hold on identity
// keeps it valid.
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
    // The callback runs with the object lock held, so it should be short and must not wait for a
    // thread that needs the lock.
    ObjectLock lock(this);
    f(m_state);
}

void COnchannelSubnet::save_current() {
    // A subnet without an open key has nowhere to store its state, and this is not an error.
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
    // Reads the live state, so call it with the object lock held, right after the change it
    // reports.
    fill_current(m_state, record->value);
    post<IOnchannelSubnetEvents>(state_changed{com_ptr<IUnknown>(GetUnknown()), std::move(record)});
}

} // namespace onchannel
