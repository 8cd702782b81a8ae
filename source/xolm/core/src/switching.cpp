/*
 * Translates device codes between the QX4XX and RT3180A numberings, limits power values, raises
 * allocation errors, and turns device keys, node keys and MAC addresses into text or stream bytes
 * and back. Each code translation is a lookup in a fixed table, where a code without a counterpart
 * raises an error instead of passing through. The allocation errors carry a device key and an
 * allocator reference, which become text only when the message is written. Readers and writers
 * come in pairs that must agree on byte order and separators, so a change to one needs the same
 * change in the other.
 */
#include <xolm/core/enumerations.h>
#include <xolm/core/switching.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <modulekit/server_interfaces.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <win/combaseapi.h>

#include <optional>

namespace tarnwick::switching {

namespace {

// The code is the index into the table. A code past the end and an empty slot both throw with the
// caller's text, so no default value ever comes back.
std::uint8_t convert(std::uint8_t code, const std::optional<std::uint8_t>* table, std::size_t size,
                     const WCHAR* unmapped) {
    if (code >= size || !table[code])
        throw generic_error(unmapped);
    return *table[code];
}

constexpr std::optional<std::uint8_t> qx4xx_modulations[] = {0, 1, 2, 3, 4};
constexpr std::optional<std::uint8_t> rt3180a_modulations[] = {0, 1, 2, 3, 4};
// Paired with rt3180a_fec_types as its inverse: QX4XX 6 gives 2 here, and 2 gives 6 there. An edit
// to one table must be mirrored in the other, or a code no longer survives the round trip.
constexpr std::optional<std::uint8_t> qx4xx_fec_types[] = {0, 1, std::nullopt, 3, std::nullopt, std::nullopt,
                                                           2};
constexpr std::optional<std::uint8_t> rt3180a_fec_types[] = {0, 1, 6, 3};
// Also an inverse pair: QX4XX 1 becomes RT3180A 6, and slot 6 of the next table holds 1. Slot 6
// here and slots 5 and 8 there have no counterpart.
constexpr std::optional<std::uint8_t> qx4xx_fec_rates[] = {7, 6, 1, 4, 2, 3, std::nullopt, 0};
constexpr std::optional<std::uint8_t> rt3180a_fec_rates[] = {7, 2, 4, 5, 3, std::nullopt, 1, 0, std::nullopt};

template <std::size_t N>
std::uint8_t convert(std::uint8_t code, const std::optional<std::uint8_t> (&table)[N],
                     const WCHAR* unmapped) {
    return convert(code, table, N, unmapped);
}

} // namespace

std::uint8_t qx4xx_to_rt3180a_modulation(std::uint8_t code) {
    return convert(code, qx4xx_modulations, u"cannot map QX4XX modulation to RT3180A");
}

std::uint8_t rt3180a_to_qx4xx_modulation(std::uint8_t code) {
    return convert(code, rt3180a_modulations, u"cannot map RT3180A modulation to QX4XX");
}

std::uint8_t qx4xx_to_rt3180a_fec_type(std::uint8_t code) {
    return convert(code, qx4xx_fec_types, u"cannot map QX4XX fec-type to RT3180A");
}

std::uint8_t rt3180a_to_qx4xx_fec_type(std::uint8_t code) {
    return convert(code, rt3180a_fec_types, u"cannot map RT3180A fec-type to QX4XX");
}

std::uint8_t qx4xx_to_rt3180a_fec_rate(std::uint8_t code) {
    // A code past the table is refused: mapping it to a real rate would tune a unit to a rate nobody chose.
    if (code >= std::size(qx4xx_fec_rates))
        throw generic_error(u"invalid QX4XX fec-rate");
    // Past the range check only an empty slot can still throw, so code 6 reports "cannot map"
    // while code 8 has already reported "invalid".
    return convert(code, qx4xx_fec_rates, u"cannot map QX4XX fec-rate to RT3180A");
}

std::uint8_t rt3180a_to_qx4xx_fec_rate(std::uint8_t code) {
    if (code >= std::size(rt3180a_fec_rates))
        throw generic_error(u"invalid RT3180A fec-rate");
    return convert(code, rt3180a_fec_rates, u"cannot map RT3180A fec-rate to QX4XX");
}

// Types 200 to 255 belong to one family and the single value ':' (58) to the other; the rest
// throw, 199 included.
int device_family(std::uint8_t type) {
    if (type >= 200)
        return qx4xx_family;
    if (type == ':')
        return rt3180_family;
    throw generic_error(u"unknown device type");
}

// Types 200 and 202 are held between their floor and 0; other types get the value back unchanged.
// For -300, type 200 yields -250, type 202 yields -300 and type 201 yields -300; for 5, the first
// two yield 0.
std::int32_t clamp_power(std::uint8_t device_type, std::int32_t value) noexcept {
    std::int32_t floor = 0;
    if (device_type == 200)
        floor = -250;
    else if (device_type == 202)
        floor = -400;
    else
        return value;
    if (value < floor)
        return floor;
    return value > 0 ? 0 : value;
}

// Asks the object for its moniker once and caches it. m_asked is set only after GetMoniker
// succeeds, so a failed call throws and the next call asks again. The returned pointer is still
// owned by this reference; without an object it is whatever m_moniker already holds.
IMoniker* allocator_ref::moniker() const {
    if (!m_asked && m_object) {
        krx::com::com_ptr<IMonikerSource> source;
        if (FAILED(m_object->QueryInterface(IID_IMonikerSource, source.put_void())) || !source)
            com::raise(E_UNEXPECTED, nullptr);
        com::check(source->GetMoniker(m_moniker.put()));
        m_asked = true;
    }
    return m_moniker.get();
}

// Runs while an error message is being written and must not throw, so a failure to get the
// moniker, the bind context or the display name ends in "(none)".
void allocator_ref::write(io::text::write_range& out) const noexcept {
    IMoniker* held = nullptr;
    try {
        held = moniker();
    } catch (const error&) {
        held = nullptr;
    }
    LPOLESTR name = nullptr;
    krx::com::com_ptr<IBindCtx> context;
    if (held && SUCCEEDED(CreateBindCtx(0, context.put())) &&
        SUCCEEDED(held->GetDisplayName(context, nullptr, &name)) && name) {
        std::size_t length = 0;
        while (name[length])
            ++length;
        out.write(name, length);
        // GetDisplayName allocates the string with the COM task allocator and leaves it to the
        // caller to free, so this must come after the write.
        CoTaskMemFree(name);
        return;
    }
    out.write("(none)");
}

const char* allocation_reason_text(std::uint32_t reason) noexcept {
    switch (reason) {
    case not_allocated:
        return "not allocated";
    case not_reserved:
        return "not reserved";
    case commited:
        return "commited";
    case reserved:
        return "reserved";
    default:
        return "unexpected";
    }
}

void device_allocation_error::write_message(io::text::write_range& out) const noexcept {
    out.write("allocation failed! why= ");
    out.write(allocation_reason_text(reason));
    out.write(", device=");
    write_device_key(out, device);
    out.write(", allocator = ");
    allocator.write(out);
}

void raise_not_allocated(const device_key& key, IUnknown* allocator) {
    throw device_allocation_error(not_allocated, key, allocator_ref(allocator));
}

void raise_not_reserved(const device_key& key, IUnknown* allocator) {
    throw device_allocation_error(not_reserved, key, allocator_ref(allocator));
}

void raise_commited(const device_key& key, IUnknown* allocator) {
    throw device_allocation_error(commited, key, allocator_ref(allocator));
}

void raise_reserved(const device_key& key, IUnknown* allocator) {
    throw device_allocation_error(reserved, key, allocator_ref(allocator));
}

} // namespace tarnwick::switching

namespace tarnwick {

void write_device_key(io::text::write_range& out, const device_key& key) noexcept {
    write_node_key(out, key.node);
    out.write(", ");
    out.write(key.device_number);
    out.write(", ");
    // Widened from its one-byte type; read_device_key parses this field as a number, not as a
    // character.
    out.write(std::uint32_t{key.device_type});
}

// Expects the exact layout of write_device_key: node key, device number and type, parted by a
// comma and one space.
device_key read_device_key(io::text::input& in) {
    device_key key;
    key.node = read_node_key(in);
    io::text::require(in, ", ");
    key.device_number = io::text::read<integer<unsigned int>>(in).value;
    io::text::require(in, ", ");
    key.device_type = io::text::read<integer<unsigned char>>(in).value;
    return key;
}

// Goes from byte 5 down to byte 0, with the dash after the third byte written. Stored bytes 01 02
// 03 04 05 06 come out as "060504-030201".
void write_mac(io::text::write_range& out, const mac_address& mac) noexcept {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 5; i >= 0; --i) {
        if (i == 2)
            out.write('-');
        out.write(digits[mac[i] >> 4]);
        out.write(digits[mac[i] & 0x0F]);
    }
}

void format_mac(WCHAR (&buffer)[260], const mac_address& mac) noexcept {
    io::text::write_range out(buffer, 260);
    write_mac(out, mac);
}

void format_mac_binding_name(WCHAR (&buffer)[260], node_key key) noexcept {
    io::text::write_range out(buffer, 260);
    write_node_key(out, key);
}

// Sends the bytes in storage order, index 0 first, which is the reverse of the text form.
void write_mac(IStream* stream, const mac_address& mac) {
    if (!stream)
        throw bad_pointer();
    com::stream_write_exact(stream, mac.data(), static_cast<ULONG>(mac.size()));
}

mac_address read_mac(IStream* stream) {
    if (!stream)
        throw bad_pointer();
    mac_address mac;
    com::stream_read_exact(stream, mac.data(), static_cast<ULONG>(mac.size()));
    return mac;
}

void write_node_key(IStream* stream, node_key key) {
    if (!stream)
        throw bad_pointer();
    // One type byte, then the address with its low byte first, built by shifts so that the layout
    // does not depend on the host. Type 1 with address 0x0A0B0C0D gives 01 0D 0C 0B 0A.
    std::uint8_t bytes[5] = {
        key.type, static_cast<std::uint8_t>(key.address), static_cast<std::uint8_t>(key.address >> 8),
        static_cast<std::uint8_t>(key.address >> 16), static_cast<std::uint8_t>(key.address >> 24)};
    com::stream_write_exact(stream, bytes, sizeof bytes);
}

node_key read_node_key(IStream* stream) {
    if (!stream)
        throw bad_pointer();
    std::uint8_t bytes[5];
    com::stream_read_exact(stream, bytes, sizeof bytes);
    node_key key;
    key.type = bytes[0];
    // Each byte is widened before its shift; otherwise it would be promoted to a signed int, and a
    // top byte of 0x80 or more would not fit after the shift by 24.
    key.address = std::uint32_t{bytes[1]} | std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]} << 16 |
                  std::uint32_t{bytes[4]} << 24;
    return key;
}

} // namespace tarnwick

namespace io::text {

namespace {

bool is_hex(WCHAR c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Takes one or two hex digits and stops at the first other character, without consuming it. No
// digit at all throws.
std::uint8_t read_hex_byte(input& in) {
    int value = 0;
    int digits = 0;
    for (; digits < 2 && is_hex(in.peek()); ++digits) {
        value = value * 16 + hex_digit_value(in.peek());
        in.advance(1);
    }
    if (digits == 0)
        throw expected_type<integer<unsigned char, 16, 2>>{};
    return static_cast<std::uint8_t>(value);
}

} // namespace

// Inverse of the text form of write_mac. Since a byte may have a single digit before a non-hex
// character, "06054-030201" reads the same as "060504-030201".
tarnwick::mac_address read_split_hex48(input& in) {
    tarnwick::mac_address mac;
    for (int i = 5; i >= 0; --i) {
        if (i == 2)
            require(in, '-');
        mac[i] = read_hex_byte(in);
    }
    return mac;
}

} // namespace io::text
