// IDeviceParameterAccess of the RT3180 unit, modulator and demodulator objects over their cached parameter
// record P (tarnwick::parameters::RT3180::unit, ::modulator or ::demodulator). T is the object class, a
// CComObjectRoot whose object lock guards the cache; it gives
//
//     P& parameter_record() noexcept;                  // its record in the unit's cache (under the lock)
//     void refresh_parameters();                       // the unit's refresh; leaves the lock for exchanges
//     std::uint32_t unit_address() const noexcept;     // host order (under the lock)
//     std::uint8_t device_address() const noexcept;    // 0 the unit, 1 the modulator, 2 the demodulator
//     std::u16string change_source_text();             // the change record's source text (under the lock)
//
// A write sends the record's groups to the unit without the lock; only when the unit answered does it merge
// the record into the cache and, when a field changed, log the change record with the caller's SID. The
// unit carries out its devices' access with get_parameters and write_parameters over their records.
#pragma once

#include <xolm/core/change_record.h>
#include <xolm/core/rt3180_records.h>
#include <xolm/core/unit_exchanges.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/xolm.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace pel {

inline constexpr const char16_t* bad_structure_size_text = u"bad structure size!";

// Merges the cached record into Data: its present fields and their bits; the rest as the caller left it.
// Under the object lock.
template <class P>
void get_parameters(const P& cached, BYTE* Data, ULONG Size) {
    if (Size != P::layout.size)
        throw generic_error(bad_structure_size_text);
    tarnwick::parameters::merge_record(P::layout, Data, cached.bytes);
}

// Sends Data's groups to the unit at address, leaving owner's lock (held once by the caller) for the
// exchange; when the unit answered, merges Data into cached and, when a field changed, logs the change
// record (device 0 the unit, 1 the modulator, 2 the demodulator) with source and the text source_text()
// gives, under the caller's SID. A refused record or a failed exchange changes nothing.
template <class Owner, class P, class SourceText>
void write_parameters(Owner& owner, P& cached, std::uint32_t address, std::uint8_t device, IUnknown* source,
                      SourceText&& source_text, const BYTE* Data, ULONG Size) {
    if (Size != P::layout.size)
        throw generic_error(bad_structure_size_text);
    P incoming;
    std::memcpy(incoming.bytes, Data, Size);
    const auto unlocked = [&owner](auto&& body) {
        owner.Unlock();
        struct relock {
            Owner& owner;
            ~relock() { owner.Lock(); }
        } again{owner};
        body();
    };
    // Datagram work items that give blocks back take this lock.
    tarnwick::mcm::datagram request(
        tarnwick::mcm::acquire_leaving(tarnwick::mcm::buffer_pool::process(), unlocked));
    // The first payload byte of every written block: 0 for the unit and both devices alike.
    tarnwick::parameters::RT3180::encode(request, incoming, 0);
    unlocked([&] { tarnwick::mcm::transact(address, request); });

    const std::uint8_t unit_header[] = {tarnwick::change_record::unit_record_kind,
                                        tarnwick::change_record::rt3180_unit_type};
    const std::uint8_t device_header[] = {tarnwick::change_record::device_record_kind,
                                          tarnwick::change_record::rt3180_unit_type, device};
    const std::span<const std::uint8_t> header =
        device == 0 ? std::span<const std::uint8_t>(unit_header) : device_header;
    std::uint8_t record[tarnwick::change_record::buffer_size];
    const std::size_t length = tarnwick::change_record::build(header, P::layout, cached.bytes, incoming.bytes,
                                                              Size, bad_structure_size_text, record);
    if (length == 0)
        return;
    const std::u16string text = source_text();
    unlocked([&] { tarnwick::change_record::post(record, length, source, text); });
}

template <class T, class P>
class device_parameter_access : public IDeviceParameterAccess {
public:
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] {
            typename T::ObjectLock lock(&self());
            get_parameters(self().parameter_record(), Data, Size);
        });
    }

    // The refresh runs first, so a wrong size still costs one refresh.
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] {
            self().refresh_parameters();
            typename T::ObjectLock lock(&self());
            get_parameters(self().parameter_record(), Data, Size);
        });
    }

    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] {
            typename T::ObjectLock lock(&self());
            write_parameters(
                self(), self().parameter_record(), self().unit_address(), self().device_address(),
                self().GetUnknown(), [this] { return self().change_source_text(); }, Data, Size);
        });
    }

private:
    T& self() noexcept { return static_cast<T&>(*this); }
};

} // namespace pel
