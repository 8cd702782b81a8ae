// Helpers shared by the switching code: carrier-code conversion between the QX4XX modems and the RT3180A,
// the family of a switch entry's device, transmit power limits, the demodulator allocation error, and the
// text and stream forms of device keys and MAC addresses.
#pragma once

#include <xolm/core/global_event.h>
#include <xolm/core/model_access.h>
#include <xolm/core/node_key.h>

#include <foundation/error.h>
#include <foundation/io/text/stream.h>
#include <foundation/io/text/write_range.h>

#include <win/moniker.h>
#include <win/objidl.h>
#include <win/unknwn.h>
#include <krx/com/ptr.h>

#include <cstdint>

namespace tarnwick::switching {

// Each converts one code or throws generic_error with "cannot map ..." (or "invalid ... fec-rate" for a
// code outside the family's table); nothing is converted on failure.
std::uint8_t qx4xx_to_rt3180a_modulation(std::uint8_t code);
std::uint8_t rt3180a_to_qx4xx_modulation(std::uint8_t code);
std::uint8_t qx4xx_to_rt3180a_fec_type(std::uint8_t code);
std::uint8_t rt3180a_to_qx4xx_fec_type(std::uint8_t code);
std::uint8_t qx4xx_to_rt3180a_fec_rate(std::uint8_t code);
std::uint8_t rt3180a_to_qx4xx_fec_rate(std::uint8_t code);

inline constexpr int qx4xx_family = 0;
inline constexpr int rt3180_family = 1;

// qx4xx_family for a QX4XX device type (200 and up), rt3180_family for the RT3180 unit type ':'; else
// generic_error "unknown device type".
int device_family(std::uint8_t type);

// A modulator's transmit power in hundredths of a dBm held to its type's range: type 200 [-250, 0],
// type 202 [-400, 0]; other types unchanged.
std::int32_t clamp_power(std::uint8_t device_type, std::int32_t value) noexcept;

// The allocating object of a demodulator and its moniker, taken on first need through IMonikerSource.
// Holds a reference on both.
class allocator_ref {
public:
    allocator_ref() noexcept = default;
    explicit allocator_ref(IUnknown* object) : m_object(object) {}

    IUnknown* object() const noexcept { return m_object.get(); }
    // The moniker (no reference added), asked for once. E_UNEXPECTED as a COM error when the object has
    // no IMonikerSource; null without an object.
    IMoniker* moniker() const;

    // The moniker's display name, "(none)" without one.
    void write(io::text::write_range& out) const noexcept;

private:
    krx::com::com_ptr<IUnknown> m_object;
    mutable krx::com::com_ptr<IMoniker> m_moniker;
    mutable bool m_asked = false;
};

enum allocation_reason : std::uint32_t {
    not_allocated = 0,
    not_reserved = 1,
    commited = 2,
    reserved = 3,
};

// "not allocated", "not reserved", "commited", "reserved"; "unexpected" for any other reason.
const char* allocation_reason_text(std::uint32_t reason) noexcept;

struct allocation_entry {
    std::uint32_t state = 0;
    allocator_ref allocator;
    device_key device;
};

struct device_allocation_error : error_impl<device_allocation_error> {
    device_allocation_error(std::uint32_t why, const device_key& key, const allocator_ref& by)
        : reason(why), device(key), allocator(by) {}

    // "allocation failed! why= <reason>, device=<key>, allocator = <allocator>".
    void write_message(io::text::write_range& out) const noexcept;

    std::uint32_t reason;
    device_key device;
    allocator_ref allocator;
};

[[noreturn]] void raise_not_allocated(const device_key& key, IUnknown* allocator);
[[noreturn]] void raise_not_reserved(const device_key& key, IUnknown* allocator);
[[noreturn]] void raise_commited(const device_key& key, IUnknown* allocator);
[[noreturn]] void raise_reserved(const device_key& key, IUnknown* allocator);

} // namespace tarnwick::switching

namespace tarnwick {

// "qx410l-10.1.2.3, 5, 203": the node key, the device address, the device type.
void write_device_key(io::text::write_range& out, const device_key& key) noexcept;
// Exactly the written form; a missing ", " throws io::expected_value<const char[3]>.
device_key read_device_key(io::text::input& in);

// Bytes 5, 4, 3, '-', bytes 2, 1, 0, two upper-case hexadecimal digits each: 0A1B2C-3D4E5F.
void write_mac(io::text::write_range& out, const mac_address& mac) noexcept;
// format_mac into a buffer of 260 characters, terminated.
void format_mac(WCHAR (&buffer)[260], const mac_address& mac) noexcept;
// The node key text into a buffer of 260 characters, terminated.
void format_mac_binding_name(WCHAR (&buffer)[260], node_key key) noexcept;

// Stream forms: a MAC's 6 bytes as held, a node key's type then its address (little-endian). A short write
// is STG_E_MEDIUMFULL, a short read STG_E_INCOMPLETE, a null stream bad_pointer.
void write_mac(IStream* stream, const mac_address& mac);
mac_address read_mac(IStream* stream);
void write_node_key(IStream* stream, node_key key);
node_key read_node_key(IStream* stream);

} // namespace tarnwick

namespace io::text {

// Six bytes from the most significant, one or two hexadecimal digits each in either case, a '-' after the
// third (io::expected_value<char>('-') without it); a byte without a digit throws
// io::expected_type<integer<unsigned char,16,2>>.
tarnwick::mac_address read_split_hex48(input& in);

} // namespace io::text
