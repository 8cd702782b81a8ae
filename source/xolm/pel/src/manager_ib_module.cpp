// IKwsIbModule: the in-band switch, and the hub demodulators that the switching services borrow. The RT3180
// demodulators keep their allocation themselves (IAllocatableDemodulator); the legacy ones are in the
// manager's allocation store, known by their device keys.
#include "allocatable_demodulator.h"
#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <xolm/core/demodulator_store.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/switch_records.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace pel {

namespace {

using krx::com::com_ptr;
namespace store = tarnwick::demodulator_allocations;

// The modem faces have no methods described here: each is an IUnknown all the same.
template <class I>
IUnknown* unknown(I* p) {
    return reinterpret_cast<IUnknown*>(p);
}

// The owner's identity: what the store keeps and compares.
com_ptr<IUnknown> identity_of(IKrxAllocator* owner) {
    com_ptr<IUnknown> identity;
    com::check(unknown(owner)->QueryInterface(IID_IUnknown, identity.put_void()));
    return identity;
}

com_ptr<IAllocatableDemodulator> allocatable(IUnknown* demodulator) {
    com_ptr<IAllocatableDemodulator> face;
    if (FAILED(demodulator->QueryInterface(IID_IAllocatableDemodulator, face.put_void())))
        face.reset();
    return face;
}

} // namespace

tarnwick::device_key CManager::legacy_key_of(IUnknown* modem) {
    std::optional<tarnwick::device_key> key = m_hooks->legacy_device_key(modem);
    if (!key)
        com::check(E_NOINTERFACE);
    return *key;
}

HRESULT CManager::ExecuteSwitch(KWS_SWITCH_PLAN* pPlan, KWS_SWITCH_TARGETS* pTargets) {
    const HRESULT checked = tarnwick::switching::check_switch_request(pPlan, pTargets);
    if (FAILED(checked))
        return checked;
    return m_hooks->execute_switch(pPlan, pTargets);
}

HRESULT CManager::AllocateFreeDemodulator(IEnumUnknown* pCandidates, IKrxAllocator* pOwner,
                                          IKwsDemodulator** ppDemodulator) {
    if (!pCandidates || !pOwner || !ppDemodulator)
        return E_POINTER;
    *ppDemodulator = nullptr;
    return com::guarded([&] {
        const com_ptr<IUnknown> owner = identity_of(pOwner);
        com_ptr<IAllocatableDemodulator> chosen;
        tarnwick::device_key legacy;
        {
            ObjectLock lock(this);
            std::vector<std::pair<unsigned, com_ptr<IAllocatableDemodulator>>> available;
            std::vector<tarnwick::device_key> legacy_candidates;
            for (;;) {
                com_ptr<IUnknown> candidate;
                ULONG fetched = 0;
                const HRESULT hr = com::check(pCandidates->Next(1, candidate.put(), &fetched));
                if (hr != S_OK)
                    break;
                if (!candidate)
                    continue;
                if (com_ptr<IAllocatableDemodulator> face = allocatable(candidate.get());
                    face && face->is_available(pOwner))
                    available.emplace_back(face->failure_count(), std::move(face));
                if (std::optional<tarnwick::device_key> key = m_hooks->legacy_device_key(candidate.get()))
                    legacy_candidates.push_back(*key);
            }
            if (!available.empty()) {
                chosen =
                    std::min_element(available.begin(), available.end(), [](const auto& a, const auto& b) {
                        return a.first < b.first;
                    })->second;
                chosen->allocate(pOwner);
            } else {
                legacy = store::allocate_free(legacy_candidates, owner.get());
            }
        }
        if (chosen) {
            com::check(chosen->QueryInterface(IID_IKwsDemodulator, reinterpret_cast<void**>(ppDemodulator)));
            return;
        }
        tarnwick::model_guard lock;
        m_hooks->query_device_component(legacy, IID_IKwsDemodulator, reinterpret_cast<void**>(ppDemodulator));
    });
}

HRESULT CManager::ReleaseDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) {
    if (!pOwner || !pDemodulator)
        return E_POINTER;
    return com::guarded([&] {
        if (com_ptr<IAllocatableDemodulator> face = allocatable(unknown(pDemodulator)))
            face->release(pOwner);
        else
            store::release(legacy_key_of(unknown(pDemodulator)), identity_of(pOwner).get());
    });
}

HRESULT CManager::CommitDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) {
    if (!pOwner || !pDemodulator)
        return E_POINTER;
    return com::guarded([&] {
        if (com_ptr<IAllocatableDemodulator> face = allocatable(unknown(pDemodulator)))
            face->commit(pOwner);
        else
            store::commit(legacy_key_of(unknown(pDemodulator)), identity_of(pOwner).get());
    });
}

HRESULT CManager::ReserveDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) {
    if (!pOwner || !pDemodulator)
        return E_POINTER;
    return com::guarded([&] {
        if (com_ptr<IAllocatableDemodulator> face = allocatable(unknown(pDemodulator)))
            face->reserve(pOwner);
        else
            store::reserve(legacy_key_of(unknown(pDemodulator)), identity_of(pOwner).get());
    });
}

// Legacy demodulators only.
HRESULT CManager::AllocateDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) {
    if (!pOwner || !pDemodulator)
        return E_POINTER;
    return com::guarded(
        [&] { store::update(legacy_key_of(unknown(pDemodulator)), identity_of(pOwner).get()); });
}

HRESULT CManager::TransferRoutes(IKwsModulator* pOld, IKwsModulator* pNew, ULONG Count, ULONG* pNetworks,
                                 LONG Wait) {
    if (Count != 0 && !pNetworks)
        return E_POINTER;
    return com::guarded([&] {
        if (!pNew)
            throw generic_error_t<WCHAR>(u"Must specifiy a new modulator to transition routes to!");
        const tarnwick::node_key new_node = legacy_key_of(unknown(pNew)).node;
        std::optional<tarnwick::node_key> old_node;
        if (pOld)
            old_node = legacy_key_of(unknown(pOld)).node;
        std::vector<tarnwick::route_network> networks(Count);
        for (ULONG i = 0; i < Count; ++i)
            networks[i] = {pNetworks[2 * i], pNetworks[2 * i + 1]};
        tarnwick::transfer_routes(old_node ? &*old_node : nullptr, new_node, networks, Wait != 0);
    });
}

HRESULT CManager::CreateDemodSearchContext(IKwsModulator* pModulator, IKrxSearchContext** ppContext) {
    if (!pModulator || !ppContext)
        return E_POINTER;
    *ppContext = nullptr;
    return m_hooks->create_demod_search_context(unknown(pModulator), ppContext);
}

} // namespace pel
