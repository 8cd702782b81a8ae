/*
 * Holds the declared units as raw pointers, with one reference owned for each entry, and finds
 * them by address. append takes over the caller's reference, and remove and clear give it back.
 * Nothing here takes a lock, so the callers have to serialize their use.
 */
#include "unit_lists.h"

#include <algorithm>

namespace pel {

declared_unit* unit_list::find(std::uint32_t address) const noexcept {
    auto found = std::find_if(m_units.begin(), m_units.end(),
                              [&](declared_unit* unit) { return unit->address() == address; });
    return found == m_units.end() ? nullptr : *found;
}

HRESULT unit_list::query(std::uint32_t address, REFIID riid, void** ppv) const {
    declared_unit* unit = find(address);
    if (!unit)
        return E_FAIL;
    return unit->identity()->QueryInterface(riid, ppv);
}

void unit_list::append(declared_unit* unit) {
    try {
        m_units.push_back(unit);
    } catch (...) {
        // The reference is consumed even when the list can't grow, so the caller must not release
        // it after an exception.
        unit->identity()->Release();
        throw;
    }
}

void unit_list::remove(declared_unit* unit) noexcept {
    auto found = std::find(m_units.begin(), m_units.end(), unit);
    if (found == m_units.end())
        return;
    // The unit is withdrawn while the list still holds it, and released last, since that may
    // destroy it.
    unit->withdraw();
    m_units.erase(found);
    unit->identity()->Release();
}

void unit_list::clear() noexcept {
    // The list is already empty when the releases run, so a release that calls back finds no
    // dangling entry. Unlike remove, this doesn't withdraw the units.
    std::vector<declared_unit*> units;
    units.swap(m_units);
    for (declared_unit* unit : units)
        unit->identity()->Release();
}

// The modulator is tried first and wins if both devices have the same address. A null object marks
// a device that the unit lacks.
HRESULT query_unit_device(declared_unit& unit, std::uint32_t device_address, REFIID riid, void** ppv) {
    for (const unit_device& device : {unit.modulator(), unit.demodulator()})
        if (device.object && device.address == device_address)
            return device.object->QueryInterface(riid, ppv);
    return E_FAIL;
}

} // namespace pel
