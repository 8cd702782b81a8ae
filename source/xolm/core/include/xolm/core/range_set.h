// The frequency ranges in which an allocatable modem can be placed, with the network and the slot provider
// they belong to, and the test whether two modems' ranges meet.
//
//     tarnwick::switching::range_set ranges;
//     ranges.fill(modulator);
//     const bool shared = ranges.overlaps(other_modulator);
#pragma once

#include <Bandwidth/bandwidth_shared.h>

#include <krx/com/ptr.h>
#include <win/unknwn.h>

#include <cstdint>

namespace tarnwick::switching {

// The search face of a switchable modem, inside the module only; failures are thrown, not returned.
// {1FF78950-1EA7-41E5-9DDD-C7C57BF4BB08}
struct IModemSearch : IUnknown {
    // The network id of the modem's unit or node, 0 when it has none.
    virtual BYTE GetNetworkId() = 0;
    // The slot provider behind the modem's site, with a reference.
    virtual void GetKwsSlotProvider(IKwsSlotProvider** provider) = 0;
    // The modem's visible frequency ranges, ascending, in task memory.
    virtual void CalcVisibility(KWS_FREQ_MAP* visibility) = 0;
};

inline constexpr IID IID_IModemSearch = {
    0x1FF78950, 0x1EA7, 0x41E5, {0x9D, 0xDD, 0xC7, 0xC5, 0x7B, 0xF4, 0xBB, 0x08}};

class range_set {
public:
    range_set() = default;
    range_set(const range_set&) = delete;
    range_set& operator=(const range_set&) = delete;
    ~range_set();

    // Takes the object's network id as the kind, its slot provider as the owner and its visible ranges,
    // replacing what the set held. bad_pointer when the object has no search face.
    void fill(IUnknown* object);

    // True when the object's ranges, of the same kind and owner, meet the set's.
    bool overlaps(IUnknown* object) const;

    std::uint8_t kind() const noexcept { return m_kind; }
    IUnknown* owner() const noexcept { return m_owner.get(); }
    const KWS_FREQ_MAP& ranges() const noexcept { return m_ranges; }

private:
    KWS_FREQ_MAP m_ranges{0, nullptr};
    std::uint8_t m_kind = 0;
    krx::com::com_ptr<IUnknown> m_owner;
};

} // namespace tarnwick::switching
