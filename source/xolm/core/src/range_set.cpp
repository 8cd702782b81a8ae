#include <xolm/core/frequency_map.h>
#include <xolm/core/range_set.h>

#include <foundation/error.h>
#include <win/combaseapi.h>

#include <utility>

namespace tarnwick::switching {

namespace {

// Frees the ranges of the map it holds.
struct owned_map {
    KWS_FREQ_MAP map{0, nullptr};
    owned_map() = default;
    owned_map(const owned_map&) = delete;
    owned_map& operator=(const owned_map&) = delete;
    ~owned_map() { CoTaskMemFree(map.Items); }
};

} // namespace

range_set::~range_set() {
    CoTaskMemFree(m_ranges.Items);
}

void range_set::fill(IUnknown* object) {
    krx::com::com_ptr<IModemSearch> search;
    if (!object || FAILED(object->QueryInterface(IID_IModemSearch, search.put_void())) || !search)
        throw bad_pointer();
    const std::uint8_t kind = search->GetNetworkId();
    IKwsSlotProvider* provider = nullptr;
    search->GetKwsSlotProvider(&provider);
    // Every interface begins with the slots of IUnknown; the owner is compared by identity only.
    auto owner = krx::com::com_ptr<IUnknown>::attach(reinterpret_cast<IUnknown*>(provider));
    owned_map visible;
    search->CalcVisibility(&visible.map);
    m_kind = kind;
    m_owner = std::move(owner);
    std::swap(m_ranges, visible.map);
}

bool range_set::overlaps(IUnknown* object) const {
    range_set other;
    other.fill(object);
    if (other.m_kind != m_kind || other.m_owner.get() != m_owner.get())
        return false;
    restrict_frequency_map(m_ranges, other.m_ranges, gap_ends::dropped);
    return other.m_ranges.Count != 0;
}

} // namespace tarnwick::switching
