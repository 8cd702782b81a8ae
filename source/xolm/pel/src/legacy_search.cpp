#include "legacy_search.h"

#include "qx_device.h"
#include "xolm_node.h"

#include <subnet/subnet_shared.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <xolm/core/frequency_map.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>

namespace pel {

namespace {

// The object behind an internal face, with a reference; null when the object has no such face.
template <class Object, class Face>
krx::com::com_ptr<IUnknown> implementation(IUnknown* object, REFIID iid, Object*& out) {
    out = nullptr;
    krx::com::com_ptr<Face> face;
    if (FAILED(object->QueryInterface(iid, face.put_void())) || !face)
        return {};
    com::check(face->GetImplementation(reinterpret_cast<void**>(&out)));
    return krx::com::com_ptr<IUnknown>::attach(out->GetUnknown());
}

struct owned_map {
    KWS_FREQ_MAP map{0, nullptr};
    owned_map() = default;
    owned_map(const owned_map&) = delete;
    owned_map& operator=(const owned_map&) = delete;
    ~owned_map() { CoTaskMemFree(map.Items); }
};

bool matches(CQxDemodulator& demodulator, const demod_search_criterion& criterion) {
    const krx::com::com_ptr<IKwsDemodulatorSite> site = demodulator.attached_site();
    if (!site)
        return false;
    const tarnwick::device_key key = demodulator.search_key();
    if (!tarnwick::device::allocatable(key) || !tarnwick::device::below_failure_threshold(key))
        return false;
    IKwsSlotProvider* provider = nullptr;
    if (FAILED(site->GetKwsSlotProvider(&provider)) || !provider)
        return false;
    // Compared by identity, as the criterion holds it.
    const auto held = krx::com::com_ptr<IUnknown>::attach(reinterpret_cast<IUnknown*>(provider));
    if (held.get() != criterion.owner())
        return false;
    owned_map visible;
    if (FAILED(site->CalcVisibility(&visible.map)))
        return false;
    tarnwick::restrict_frequency_map(criterion.ranges(), visible.map, tarnwick::gap_ends::dropped);
    return visible.map.Count != 0;
}

} // namespace

std::optional<HRESULT> search_legacy_node(IUnknown* object, const demod_search_criterion& criterion,
                                          IKrxSearchResult* result) {
    CXolm* node = nullptr;
    const krx::com::com_ptr<IUnknown> node_held =
        implementation<CXolm, IXolmInternal>(object, IID_IXolmInternal, node);
    if (!node_held)
        return std::nullopt;
    const tarnwick::node_key key = node->key();
    {
        tarnwick::model_guard lock;
        const tarnwick::node::object* found = tarnwick::node::object::find(key);
        if (!found || found->network_id() != criterion.kind())
            return S_FALSE;
    }
    for (std::uint8_t address = 0; address < xolm_device_slots; ++address) {
        const krx::com::com_ptr<IUnknown> device = node->device(address);
        if (!device)
            continue;
        CQxDemodulator* demodulator = nullptr;
        const krx::com::com_ptr<IUnknown> held = implementation<CQxDemodulator, IDemodulatorInternal>(
            device.get(), IID_IDemodulatorInternal, demodulator);
        if (!held || !matches(*demodulator, criterion))
            continue;
        com::check(result->Add(held.get()));
    }
    return S_OK;
}

} // namespace pel
