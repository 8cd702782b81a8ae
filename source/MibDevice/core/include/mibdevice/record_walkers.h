// The walkers of a parameter record, driven by its field table (record_traits): GET requests and the
// decode of their replies by position, the SET of the fields an edited copy changes, the change entries of
// the "parameters changed" record and the alarm snapshot. The caller holds the module lock while a walker
// reads or writes a cached record.
//
//     std::vector<krx::snmp::binding> request;
//     append_requests<QX520L_modulator_variables>(full_walk, request);
//     std::size_t index = 0;                          // one running index over the whole reply
//     decode(full_walk, cached, reply.bindings, index);
#pragma once

#include <mibdevice/identifiers.h>
#include <mibdevice/qx520l_records.h>

#include <krx/snmp/binding.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace mibdevice {

namespace walker_detail {

template <class Record>
constexpr bool full_ids_in_order() {
    int next = 0;
    for (const field_desc& f : record_traits<Record>::fields) {
        if (f.walkers & (full_walk | status_walk | write_walk)) {
            if (f.id < 0)
                return false;
        }
        if (f.walkers & full_walk) {
            if (f.id != next)
                return false;
            ++next;
        }
        if (f.kind == field_kind::integer && f.width != 4)
            return false;
        if (f.walkers & alarm_walk && f.kind != field_kind::integer)
            return false;
    }
    return true;
}

template <class Record>
constexpr bool fields_tile_record() {
    std::size_t end = 0;
    for (const field_desc& f : record_traits<Record>::fields) {
        if (f.offset < end)
            return false;
        end = f.offset + f.width;
    }
    return end <= sizeof(Record);
}

inline const std::uint8_t* at(const void* record, const field_desc& f) {
    return static_cast<const std::uint8_t*>(record) + f.offset;
}
inline std::uint8_t* at(void* record, const field_desc& f) {
    return static_cast<std::uint8_t*>(record) + f.offset;
}

inline bool differs(const void* old_record, const void* new_record, const field_desc& f) {
    return std::memcmp(at(old_record, f), at(new_record, f), f.width) != 0;
}

} // namespace walker_detail

static_assert(walker_detail::full_ids_in_order<QX520L_unit_variables>());
static_assert(walker_detail::full_ids_in_order<QX520L_modulator_variables>());
static_assert(walker_detail::full_ids_in_order<QX520L_demodulator_variables>());
static_assert(walker_detail::full_ids_in_order<QX520L_up_converter_variables>());
static_assert(walker_detail::full_ids_in_order<QX520L_down_converter_variables>());
static_assert(walker_detail::fields_tile_record<QX520L_unit_variables>());
static_assert(walker_detail::fields_tile_record<QX520L_modulator_variables>());
static_assert(walker_detail::fields_tile_record<QX520L_demodulator_variables>());
static_assert(walker_detail::fields_tile_record<QX520L_up_converter_variables>());
static_assert(walker_detail::fields_tile_record<QX520L_down_converter_variables>());

// The number of fields of the record that the walk lists: the bindings append_requests adds.
template <class Record>
constexpr std::size_t request_count(walker walk) {
    std::size_t count = 0;
    for (const field_desc& f : record_traits<Record>::fields)
        if (f.walkers & walk)
            ++count;
    return count;
}

// One binding without value per field the walk lists, in record order. The request grows once.
template <class Record>
void append_requests(walker walk, std::vector<krx::snmp::binding>& request,
                     const identifiers& ids = loaded_identifiers()) {
    request.reserve(request.size() + request_count<Record>(walk));
    const auto& names = ids.of(record_traits<Record>::which);
    for (const field_desc& f : record_traits<Record>::fields)
        if (f.walkers & walk)
            request.push_back(krx::snmp::binding::null_value(names[static_cast<std::size_t>(f.id)]));
}

// The bytes a text field takes from a reply value: those of an octet string (BITS travel as one), an
// IpAddress or an Opaque; none for any other syntax.
inline const std::string* text_value(const krx::snmp::binding& value) {
    switch (value.type) {
    case krx::snmp::syntax::octet_string:
    case krx::snmp::syntax::ip_address:
    case krx::snmp::syntax::opaque:
        return &value.octets;
    default:
        return nullptr;
    }
}

// Each field the walk lists takes the reply's binding at index, which advances by one per field. An int
// takes only an INTEGER and keeps its value otherwise; a text takes the value's bytes cut or zero-filled
// to its width. A binding past the reply's end counts as one without value.
template <class Record>
void decode(walker walk, Record& record, const std::vector<krx::snmp::binding>& reply, std::size_t& index) {
    for (const field_desc& f : record_traits<Record>::fields) {
        if (!(f.walkers & walk))
            continue;
        const std::size_t i = index++;
        const krx::snmp::binding* value = i < reply.size() ? &reply[i] : nullptr;
        std::uint8_t* field = walker_detail::at(&record, f);
        if (f.kind == field_kind::integer) {
            if (value && value->type == krx::snmp::syntax::integer) {
                const auto number = static_cast<std::int32_t>(value->number);
                std::memcpy(field, &number, 4);
            }
            continue;
        }
        const std::string* bytes = value ? text_value(*value) : nullptr;
        const std::size_t length = bytes ? std::min<std::size_t>(bytes->size(), f.width) : 0;
        if (length)
            std::memcpy(field, bytes->data(), length);
        std::memset(field + length, 0, f.width - length);
    }
}

// For each written field whose value differs between old and new (texts over all their bytes), one binding
// with the new value: an INTEGER, or an octet string of the field's whole width.
template <class Record>
void compare_and_set(const Record& old_record, const Record& new_record, std::vector<krx::snmp::binding>& set,
                     const identifiers& ids = loaded_identifiers()) {
    const auto& names = ids.of(record_traits<Record>::which);
    for (const field_desc& f : record_traits<Record>::fields) {
        if (!(f.walkers & write_walk) || !walker_detail::differs(&old_record, &new_record, f))
            continue;
        const auto& name = names[static_cast<std::size_t>(f.id)];
        const std::uint8_t* field = walker_detail::at(&new_record, f);
        if (f.kind == field_kind::integer) {
            std::int32_t number = 0;
            std::memcpy(&number, field, 4);
            set.push_back(krx::snmp::binding::integer_value(name, number));
        } else {
            set.push_back(krx::snmp::binding::octets_value(
                name, std::string(reinterpret_cast<const char*>(field), f.width)));
        }
    }
}

// One old and new value per written field, in record order; equal values make a 0 flag in the payload.
struct change_span {
    std::span<const std::uint8_t> old_value;
    std::span<const std::uint8_t> new_value;
};

template <class Record>
std::vector<change_span> change_entries(const Record& old_record, const Record& new_record) {
    std::vector<change_span> entries;
    for (const field_desc& f : record_traits<Record>::fields)
        if (f.walkers & write_walk)
            entries.push_back(
                {{walker_detail::at(&old_record, f), f.width}, {walker_detail::at(&new_record, f), f.width}});
    return entries;
}

// The values of the fields the alarm walk lists (the unit's status code).
template <class Record>
std::vector<std::int32_t> alarm_snapshot(const Record& record) {
    std::vector<std::int32_t> values;
    for (const field_desc& f : record_traits<Record>::fields) {
        if (f.walkers & alarm_walk) {
            std::int32_t number = 0;
            std::memcpy(&number, walker_detail::at(&record, f), 4);
            values.push_back(number);
        }
    }
    return values;
}

// Number of bindings a walk asks for.
template <class Record>
constexpr std::size_t walk_size(walker walk) {
    std::size_t n = 0;
    for (const field_desc& f : record_traits<Record>::fields)
        if (f.walkers & walk)
            ++n;
    return n;
}

static_assert(walk_size<QX520L_unit_variables>(full_walk) == 21);
static_assert(walk_size<QX520L_modulator_variables>(full_walk) == 18);
static_assert(walk_size<QX520L_demodulator_variables>(full_walk) == 22);
static_assert(walk_size<QX520L_up_converter_variables>(full_walk) == 18);
static_assert(walk_size<QX520L_down_converter_variables>(full_walk) == 5);
static_assert(walk_size<QX520L_unit_variables>(status_walk) +
                  walk_size<QX520L_modulator_variables>(status_walk) +
                  walk_size<QX520L_demodulator_variables>(status_walk) ==
              17);
static_assert(walk_size<QX520L_unit_variables>(write_walk) == 13);
static_assert(walker_detail::full_ids_in_order<QX520I_unit_variables>());
static_assert(walker_detail::full_ids_in_order<QX520I_modulator_variables>());
static_assert(walker_detail::full_ids_in_order<QX520I_demodulator_variables>());
static_assert(walker_detail::fields_tile_record<QX520I_unit_variables>());
static_assert(walk_size<QX520I_unit_variables>(full_walk) == 22);
static_assert(walk_size<QX520I_unit_variables>(write_walk) == 14);
static_assert(walk_size<QX520I_unit_variables>(status_walk) +
                  walk_size<QX520I_modulator_variables>(status_walk) +
                  walk_size<QX520I_demodulator_variables>(status_walk) ==
              17);

} // namespace mibdevice
