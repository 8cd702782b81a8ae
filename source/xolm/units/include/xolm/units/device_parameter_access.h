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
// the record into the cache and, when a field changed, log the change record with the caller's SID.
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

template <class T, class P>
class device_parameter_access : public IDeviceParameterAccess {
public:
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] { copy_out(Data, Size); });
    }

    // The refresh runs first, so a wrong size still costs one refresh.
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] {
            self().refresh_parameters();
            copy_out(Data, Size);
        });
    }

    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override {
        if (!Data)
            return E_POINTER;
        return com::guarded([&] {
            if (Size != P::layout.size)
                throw generic_error(bad_structure_size_text);
            P incoming;
            std::memcpy(incoming.bytes, Data, Size);
            tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
            tarnwick::parameters::RT3180::encode(request, incoming, static_cast<std::uint8_t>(m_selector));
            std::uint32_t address = 0;
            {
                typename T::ObjectLock lock(&self());
                address = self().unit_address();
            }
            tarnwick::mcm::transact(address, request);

            std::uint8_t record[tarnwick::change_record::buffer_size];
            std::size_t length = 0;
            std::u16string source;
            {
                typename T::ObjectLock lock(&self());
                const std::uint8_t device = self().device_address();
                const std::uint8_t unit_header[] = {tarnwick::change_record::unit_record_kind,
                                                    tarnwick::change_record::rt3180_unit_type};
                const std::uint8_t device_header[] = {tarnwick::change_record::device_record_kind,
                                                      tarnwick::change_record::rt3180_unit_type, device};
                const std::span<const std::uint8_t> header =
                    device == 0 ? std::span<const std::uint8_t>(unit_header) : device_header;
                length =
                    tarnwick::change_record::build(header, P::layout, self().parameter_record().bytes,
                                                   incoming.bytes, Size, bad_structure_size_text, record);
                if (length != 0)
                    source = self().change_source_text();
            }
            if (length != 0)
                tarnwick::change_record::post(record, length, self().GetUnknown(), source);
        });
    }

private:
    T& self() noexcept { return static_cast<T&>(*this); }

    // Merges the cached record into Data: its present fields and their bits; the rest as the caller left it.
    void copy_out(BYTE* Data, ULONG Size) {
        if (Size != P::layout.size)
            throw generic_error(bad_structure_size_text);
        typename T::ObjectLock lock(&self());
        tarnwick::parameters::merge_record(P::layout, Data, self().parameter_record().bytes);
    }

    // The first payload byte of every written block; 0 for the unit and both devices.
    std::uint32_t m_selector = 0;
};

} // namespace pel
