// The walkers of the records with IPv4 address fields, over the QX410L's and QX410I's field tables
// (qx410_fields.h).
//
// An address field is a one-member structure holding the unsigned IPv4 value, first dotted octet most
// significant. It takes only an IpAddress of four bytes from a reply and keeps its value otherwise, as an
// integer does; a SET sends it as an IpAddress; a change entry carries its 4 bytes little-endian.
#pragma once

#include <mibdevice/qx410_fields.h>
#include <mibdevice/record_walkers.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mibdevice {

// Change entries copy a field's bytes as they lie in the record: an address's are little-endian only on
// such a host.
static_assert(std::endian::native == std::endian::little);

// The IpAddress of an address value: its four bytes, the first dotted octet first.
inline std::string ipv4_octets(std::uint32_t address) {
    const char bytes[4] = {static_cast<char>(address >> 24), static_cast<char>(address >> 16),
                           static_cast<char>(address >> 8), static_cast<char>(address)};
    return std::string(bytes, 4);
}

// The address of a reply value: only an IpAddress of four bytes has one.
inline bool ipv4_value(const krx::snmp::binding& value, std::uint32_t& address) {
    if (value.type != krx::snmp::syntax::ip_address || value.octets.size() != 4)
        return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(value.octets.data());
    address = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    return true;
}

// decode and compare_and_set of records with address fields: the others as the plain walkers, an address
// by the rules above. These overloads take precedence over the plain ones for such records.
template <class Record>
requires address_record<Record>
void decode(walker walk, Record& record, const std::vector<krx::snmp::binding>& reply, std::size_t& index) {
    for (const field_desc& f : record_traits<Record>::fields) {
        if (!(f.walkers & walk))
            continue;
        const std::size_t i = index++;
        const krx::snmp::binding* value = i < reply.size() ? &reply[i] : nullptr;
        std::uint8_t* field = walker_detail::at(&record, f);
        if (f.walkers & ipv4_field) {
            std::uint32_t address = 0;
            if (value && ipv4_value(*value, address))
                std::memcpy(field, &address, 4);
        } else if (f.kind == field_kind::integer) {
            if (value && value->type == krx::snmp::syntax::integer) {
                const auto number = static_cast<std::int32_t>(value->number);
                std::memcpy(field, &number, 4);
            }
        } else {
            const std::string* bytes = value ? text_value(*value) : nullptr;
            const std::size_t length = bytes ? std::min<std::size_t>(bytes->size(), f.width) : 0;
            if (length)
                std::memcpy(field, bytes->data(), length);
            std::memset(field + length, 0, f.width - length);
        }
    }
}

template <class Record>
requires address_record<Record>
void compare_and_set(const Record& old_record, const Record& new_record, std::vector<krx::snmp::binding>& set,
                     const identifiers& ids = loaded_identifiers()) {
    const auto& names = ids.of(record_traits<Record>::which);
    for (const field_desc& f : record_traits<Record>::fields) {
        if (!(f.walkers & write_walk) || !walker_detail::differs(&old_record, &new_record, f))
            continue;
        const auto& name = names[static_cast<std::size_t>(f.id)];
        const std::uint8_t* field = walker_detail::at(&new_record, f);
        if (f.walkers & ipv4_field) {
            std::uint32_t address = 0;
            std::memcpy(&address, field, 4);
            set.push_back({name, krx::snmp::syntax::ip_address, 0, ipv4_octets(address), {}});
        } else if (f.kind == field_kind::integer) {
            std::int32_t number = 0;
            std::memcpy(&number, field, 4);
            set.push_back(krx::snmp::binding::integer_value(name, number));
        } else {
            set.push_back(krx::snmp::binding::octets_value(
                name, std::string(reinterpret_cast<const char*>(field), f.width)));
        }
    }
}

static_assert(address_record<QX410L_unit_variables> && address_record<QX410I_unit_variables>);
static_assert(!address_record<QX410L_modulator_variables> && !address_record<QX520L_unit_variables>);
static_assert(walker_detail::full_ids_in_order<QX410L_unit_variables>());
static_assert(walker_detail::full_ids_in_order<QX410L_modulator_variables>());
static_assert(walker_detail::full_ids_in_order<QX410L_demodulator_variables>());
static_assert(walker_detail::fields_tile_record<QX410L_unit_variables>());
static_assert(walker_detail::fields_tile_record<QX410I_unit_variables>());
static_assert(walker_detail::fields_tile_record<QX410L_modulator_variables>());
static_assert(walker_detail::fields_tile_record<QX410L_demodulator_variables>());
static_assert(walk_size<QX410L_unit_variables>(full_walk) == 29);
static_assert(walk_size<QX410L_unit_variables>(write_walk) == 17);
static_assert(walk_size<QX410L_modulator_variables>(full_walk) == 18);
static_assert(walk_size<QX410L_modulator_variables>(write_walk) == 15);
static_assert(walk_size<QX410L_demodulator_variables>(full_walk) == 17);
static_assert(walk_size<QX410L_demodulator_variables>(write_walk) == 13);
static_assert(walk_size<QX410L_unit_variables>(status_walk) +
                  walk_size<QX410L_modulator_variables>(status_walk) +
                  walk_size<QX410L_demodulator_variables>(status_walk) ==
              23);

} // namespace mibdevice
