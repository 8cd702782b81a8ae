/*
 * Turns satellite and transponder records of the COM interface into owned values and back, and
 * holds error texts and small COM helpers used alongside them. from() copies a record in, reading
 * a null text as empty; view() lends pointers into the object; copy_to() starts from a view and
 * swaps its texts for task-memory copies. The caller owns the texts that copy_to() and task_text()
 * hand out.
 */
#include "inventory.h"

#include <krx/com/ptr.h>
#include <naming/bandwidth_moniker.h>
#include <win/objbase.h>

#include <cstring>

namespace bandwidth {

void raise_active_slots() {
    throw generic_error(u"Cannot delete item when active slots exists.");
}

void invalid_object::write_message(io::text::write_range& out) const noexcept {
    out.write("The ");
    out.write(word);
    out.write(", '");
    out.write(text.data(), text.size());
    out.write("' was invalid.");
}

void object_not_found::write_message(io::text::write_range& out) const noexcept {
    out.write(child);
    out.write(" was not found found inside ");
    out.write(parent);
    out.write('\n');
}

void text_error::write_message(io::text::write_range& out) const noexcept {
    out.write(text.data(), text.size());
}

// create selects the factory method, so one routine can serve several object kinds. *moniker is
// null on return if the factory can't be had.
HRESULT make_moniker(HRESULT (ICreateBandwidthMoniker::*create)(std::uint32_t, IMoniker**),
                     std::uint32_t binding, IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    krx::com::com_ptr<ICreateBandwidthMoniker> factory;
    if (HRESULT hr = CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_ALL, nullptr,
                                      IID_ICreateBandwidthMoniker, factory.put_void());
        FAILED(hr))
        return hr;
    return (factory.get()->*create)(binding, moniker);
}

LPWSTR task_text(const std::u16string& text) {
    // The extra unit is the terminator: "AB" takes (2 + 1) * 2 = 6 bytes, and an empty text still
    // gets its own 2-byte block instead of null.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

namespace {

std::u16string text_of(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

satellite_data satellite_data::from(const SATELLITEDATA& data) {
    return satellite_data{text_of(data.Name),       text_of(data.Operator), text_of(data.Contact),
                          data.TxRfCenter,          data.Translation,       data.OptimalFitThreshold,
                          data.MinimumFragmentSize, data.Location};
}

SATELLITEDATA satellite_data::view() const {
    return SATELLITEDATA{const_cast<LPWSTR>(name.c_str()),
                         const_cast<LPWSTR>(operator_name.c_str()),
                         const_cast<LPWSTR>(contact.c_str()),
                         tx_rf_center,
                         translation,
                         optimal_fit_threshold,
                         minimum_fragment_size,
                         location};
}

void satellite_data::copy_to(SATELLITEDATA& data) const {
    SATELLITEDATA copy = view();
    // view() put pointers to this object's strings here; unless they are cleared first, the
    // handler would free memory that did not come from the task allocator.
    copy.Name = copy.Operator = copy.Contact = nullptr;
    try {
        copy.Name = task_text(name);
        copy.Operator = task_text(operator_name);
        copy.Contact = task_text(contact);
    } catch (...) {
        // Contact is the last to be allocated, so it is still null here. Freeing a null Name or
        // Operator does nothing.
        CoTaskMemFree(copy.Name);
        CoTaskMemFree(copy.Operator);
        throw;
    }
    data = copy;
}

transponder_data transponder_data::from(const TRANSPONDERDATA& data) {
    return transponder_data{text_of(data.Name), data.RANGE, data.Translation, data.GainAttenuation};
}

TRANSPONDERDATA transponder_data::view() const {
    return TRANSPONDERDATA{const_cast<LPWSTR>(name.c_str()), range, translation, gain_attenuation};
}

void transponder_data::copy_to(TRANSPONDERDATA& data) const {
    TRANSPONDERDATA copy = view();
    copy.Name = task_text(name);
    data = copy;
}

} // namespace bandwidth
