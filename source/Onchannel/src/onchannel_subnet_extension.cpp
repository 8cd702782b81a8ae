// COnchannelSubnet: ISubnetExtension, the steps the subnet service drives the extension through.
#include "onchannel_subnet_internal.h"

#include "switch_engine.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/registry.h>

#include <algorithm>

namespace onchannel {

using namespace subnet_detail;

namespace {

// Binds the reference when it has a moniker; a failure leaves it unbound.
template <class T>
void bind_optional(krx::object_ref<T>& ref, IBindCtx* context) {
    // A reference without a moniker has nothing to resolve and is left alone.
    if (!ref.moniker())
        return;
    try {
        ref.bind(context);
    } catch (const error&) {
    }
}

// Drops the object but keeps the moniker, which is what a later BindExtension needs to find the
// object again.
template <class T>
void unbind(krx::object_ref<T>& ref) {
    ref = krx::object_ref<T>(nullptr, ref.moniker());
}

// Refreshes the moniker of a bound reference; one without an object loses its moniker.
template <class T>
void refresh_optional(krx::object_ref<T>& ref) {
    ref.refresh_moniker();
}

} // namespace

// The common frame of most steps: the body runs under the object lock with m_subnet known to be
// set, and its exceptions come back as an HRESULT. Between InitExtension and TermExtension the
// subnet is set; outside that span the steps fail with E_UNEXPECTED.
template <class Body>
HRESULT COnchannelSubnet::with_subnet(Body&& body) {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_subnet)
            com::raise(E_UNEXPECTED, nullptr);
        body();
    });
}

// ISubnetExtension

HRESULT COnchannelSubnet::InitExtension(IManagedSubnet* pSubnet) {
    if (!pSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    // A second call without TermExtension in between is refused, so the subnet cannot be exchanged
    // while in use.
    if (m_subnet)
        return E_UNEXPECTED;
    m_subnet = com_ptr<IManagedSubnet>(pSubnet);
    return S_OK;
}

HRESULT COnchannelSubnet::LoadExtension(LPWSTR pszRegistryPath) {
    if (!pszRegistryPath)
        return E_POINTER;
    return with_subnet([&] {
        // The key stays open after loading, because later saves write through it.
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
        // Unlike the references above, a provider that cannot be bound fails the whole step, and
        // the secondaries after it are then not reached.
        for (domain_extra& item : m_state.domain_extras)
            item.provider.bind(pbc);
        for (secondary& item : m_state.secondaries)
            bind_optional(item.demodulator, pbc);
    });
}

// A subnet without a modulator succeeds with nothing done. The state is read here, but drift is
// first judged in StartExtension.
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
    // Outside with_subnet, since the timer lock has to be taken before the object lock.
    follow_drift_watch();
    return hr;
}

HRESULT COnchannelSubnet::UpdateExtension() {
    return with_subnet([&] {
        refresh_optional(m_state.modulator);
        refresh_optional(m_state.home_demodulator);
        refresh_optional(m_state.slot);
        refresh_optional(m_state.primary);
        // The optional references ignore a failed refresh; a provider's failure is returned to the
        // caller.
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
        // Moves the subnet to another key: the old one is closed and the whole state is written
        // from memory, so nothing is read from or copied out of the old key.
        m_key.close();
        m_key.create(HKEY_LOCAL_MACHINE, pszRegistryPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
        m_state.save_home(m_key);
        m_state.policy.save(m_key);
        m_state.save_current(m_key);
    });
}

// Leaves manual as the only enabled policy of the four, in memory, and then returns the subnet
// home if it still holds a slot or an allocated demodulator. A slot known only by its moniker
// counts as held too.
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
    // Called after with_subnet has returned, so the object lock is not held during the switch.
    return switch_home(GetUnknown(), true);
}

HRESULT COnchannelSubnet::StopExtension() {
    HRESULT hr = with_subnet([&] {
        // Raises m_timer_pending only if the watch was armed; otherwise follow_drift_watch finds
        // nothing to do.
        if (m_drift_armed) {
            m_drift_armed = false;
            m_timer_pending = true;
        }
    });
    follow_drift_watch();
    return hr;
}

// Undoes ConnectExtension and has to run before UnbindExtension, which drops the object this step
// tests for.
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
    // Closing the key makes the saves that test m_key skip the registry until a key is opened
    // again.
    m_key.close();
    return S_OK;
}

// Backup and restore do not go through with_subnet, so they also work when no subnet has been set.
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
    // The out pointer is written in both cases; the result tells whether there was a subnet.
    return m_subnet ? S_OK : E_UNEXPECTED;
}

} // namespace onchannel
