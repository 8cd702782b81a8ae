#include <xolm/core/rt3180_records.h>

#include <xolm/unit/datagram_writer.h>

#include <foundation/error.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwick::parameters::RT3180 {

namespace {

namespace sec = rt3180_section;

// The record of the cache a wire field belongs to.
enum record_index : std::uint8_t { U, M, D };

enum class form : std::uint8_t {
    bits,   // count bits from bit shift of the byte
    number, // count bytes big-endian, held little-endian over the field's width
    raw,    // count bytes as they are
};

// One field of a group's wire form: where it lies in the record and in the group data, and the wire
// presence bit that announces it in a write (-1: never written).
struct wire_field {
    record_index record;
    std::uint8_t section;
    std::uint8_t bit;
    std::uint8_t byte;
    std::uint8_t shift;
    std::uint8_t count;
    form kind;
    std::int8_t flag;
    bool read;
};

constexpr wire_field bits(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                          std::uint8_t shift, std::uint8_t count, std::int8_t flag = -1, bool read = true) {
    return {record, section, bit, byte, shift, count, form::bits, flag, read};
}
constexpr wire_field number(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                            std::uint8_t count, std::int8_t flag = -1) {
    return {record, section, bit, byte, 0, count, form::number, flag, true};
}
constexpr wire_field raw(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                         std::uint8_t count, std::int8_t flag = -1) {
    return {record, section, bit, byte, 0, count, form::raw, flag, true};
}

// One bit per field from bit 0 of first_byte on, in the section's field order.
template <std::size_t N>
constexpr std::array<wire_field, N> alarm_bits(record_index record, std::uint8_t section,
                                               std::uint8_t first_byte) {
    std::array<wire_field, N> fields{};
    for (std::size_t k = 0; k < N; ++k)
        fields[k] = bits(record, section, static_cast<std::uint8_t>(k),
                         static_cast<std::uint8_t>(first_byte + k / 8), static_cast<std::uint8_t>(k % 8), 1);
    return fields;
}

constexpr wire_field group_0[] = {
    bits(M, sec::device_if, 0, 2, 0, 2),     bits(U, sec::status, 0, 2, 2, 1),
    bits(M, sec::device_status, 0, 2, 3, 1), bits(D, sec::device_status, 0, 2, 4, 1),
    bits(U, sec::configuration, 1, 2, 5, 1), bits(U, sec::utilities, 0, 2, 6, 2),
    bits(U, sec::utilities, 1, 3, 0, 2),     bits(U, sec::configuration, 2, 3, 2, 3),
    bits(U, sec::configuration, 0, 3, 5, 3), number(U, sec::status, 1, 4, 1),
    raw(U, sec::status, 3, 30, 12),          number(U, sec::status, 2, 42, 4),
    raw(U, sec::status, 4, 46, 9),
};
constexpr wire_field group_1[] = {
    bits(U, sec::options, 0, 2, 0, 2),  bits(U, sec::options, 1, 2, 2, 3),
    bits(U, sec::options, 3, 2, 5, 3),  bits(U, sec::options, 4, 3, 0, 2),
    bits(U, sec::options, 5, 3, 2, 1),  bits(U, sec::options, 6, 3, 3, 1),
    bits(U, sec::options, 7, 3, 4, 1),  bits(U, sec::options, 8, 3, 5, 1),
    bits(U, sec::options, 9, 3, 6, 1),  bits(U, sec::options, 10, 3, 7, 1),
    bits(U, sec::options, 2, 4, 0, 3),  bits(U, sec::options, 11, 4, 3, 1),
    bits(U, sec::options, 12, 4, 4, 1), bits(U, sec::options, 13, 4, 5, 1),
    bits(U, sec::options, 14, 4, 6, 1), bits(U, sec::options, 15, 4, 7, 1),
};
constexpr wire_field group_2[] = {
    bits(U, sec::configuration, 0, 1, 0, 4, 0), bits(U, sec::configuration, 2, 1, 4, 4, 2),
    bits(U, sec::configuration, 1, 2, 0, 1, 1), bits(U, sec::configuration, 3, 2, 1, 2, 3),
    bits(U, sec::configuration, 4, 2, 3, 1, 4), bits(U, sec::configuration, 5, 2, 4, 1, 5),
};
// The address, mask and gateway share wire bit 0, the trap community and version bit 4.
constexpr wire_field group_3[] = {
    number(U, sec::ethernet, 0, 1, 4, 0),  number(U, sec::ethernet, 1, 5, 4, 0),
    number(U, sec::ethernet, 2, 9, 4, 0),  number(U, sec::ethernet, 3, 13, 6, 1),
    number(U, sec::ethernet, 4, 19, 4, 2), number(U, sec::ethernet, 5, 23, 4, 3),
    raw(U, sec::ethernet, 6, 27, 20, 4),   number(U, sec::ethernet, 7, 47, 1, 4),
};
constexpr auto group_4 = alarm_bits<21>(U, sec::alarms, 1);
// A read brings the unread flag and the log item only.
constexpr wire_field group_5[] = {
    bits(U, sec::events, 0, 1, 0, 1, 0),
    bits(U, sec::events, 2, 1, 1, 1, 1, false),
    bits(U, sec::events, 3, 1, 2, 1, 2, false),
    raw(U, sec::events, 1, 2, 22, 3),
};
// The unread flag and the three log items share wire bit 3.
constexpr wire_field group_6[] = {
    bits(U, sec::statistics, 0, 1, 0, 1, 3), bits(U, sec::statistics, 6, 1, 1, 1, 0),
    bits(U, sec::statistics, 5, 1, 2, 1, 1), bits(U, sec::statistics, 1, 1, 3, 4, 2),
    number(U, sec::statistics, 2, 2, 1, 3),  number(U, sec::statistics, 3, 3, 1, 3),
    raw(U, sec::statistics, 4, 4, 13, 3),
};
constexpr wire_field group_7[] = {
    bits(U, sec::utilities, 0, 1, 0, 2, 0),
    bits(U, sec::utilities, 1, 1, 2, 2, 1),
};
// The carrier state is read here and never written.
constexpr wire_field group_32[] = {
    bits(M, sec::device_if, 0, 1, 0, 2),
    bits(M, sec::device_status, 1, 1, 2, 1, 1),
};
constexpr auto group_33 = alarm_bits<8>(M, sec::device_alarms, 1);
constexpr wire_field group_34[] = {
    bits(M, sec::device_if, 0, 1, 0, 2, 0), bits(M, sec::device_data, 1, 1, 2, 3, 1),
    bits(M, sec::device_if, 3, 1, 5, 1, 2), number(M, sec::device_if, 1, 2, 4, 3),
    number(M, sec::device_if, 2, 6, 2, 4),
};
constexpr wire_field group_35[] = {
    number(M, sec::device_data, 0, 6, 4, 0),    bits(M, sec::device_data, 2, 2, 0, 2, 1),
    bits(M, sec::device_data, 3, 2, 2, 4, 2),   bits(M, sec::device_data, 5, 2, 6, 1, 4),
    bits(M, sec::device_data, 4, 3, 0, 3, 3),   bits(M, sec::device_data, 6, 3, 3, 1, 5),
    bits(M, sec::device_data, 7, 3, 4, 1, 6),   bits(M, sec::device_data, 8, 3, 5, 1, 7),
    bits(M, sec::device_data, 10, 4, 0, 1, 9),  bits(M, sec::device_data, 11, 4, 1, 3, 10),
    bits(M, sec::device_data, 12, 4, 4, 1, 11), bits(M, sec::device_data, 13, 4, 5, 3, 12),
    bits(M, sec::device_data, 9, 5, 0, 2, 8),   bits(M, sec::device_data, 14, 5, 2, 2, 13),
};
constexpr wire_field group_36[] = {
    bits(M, sec::device_if, 0, 1, 0, 2),
};
constexpr wire_field group_48[] = {
    bits(D, sec::device_status, 6, 1, 0, 2, 0), number(D, sec::device_status, 4, 2, 1, 1),
    number(D, sec::device_status, 5, 3, 1, 2),  number(D, sec::device_status, 1, 4, 2, 3),
    number(D, sec::device_status, 3, 6, 4, 4),  number(D, sec::device_status, 2, 10, 1, 5),
};
constexpr auto group_49 = alarm_bits<15>(D, sec::device_alarms, 2);
constexpr wire_field group_50[] = {
    bits(D, sec::device_data, 2, 1, 0, 3, 4), bits(D, sec::device_if, 1, 1, 3, 1, 5),
    number(D, sec::device_if, 0, 2, 4, 0),    number(D, sec::device_if, 2, 6, 4, 1),
    number(D, sec::device_if, 4, 10, 2, 2),   number(D, sec::device_if, 3, 12, 1, 3),
};
constexpr wire_field group_51[] = {
    bits(D, sec::device_data, 3, 2, 0, 2, 2),   bits(D, sec::device_data, 4, 2, 2, 4, 3),
    bits(D, sec::device_data, 5, 2, 6, 1, 4),   bits(D, sec::device_data, 0, 3, 0, 3, 0),
    bits(D, sec::device_data, 7, 3, 3, 2, 6),   bits(D, sec::device_data, 6, 3, 5, 3, 5),
    bits(D, sec::device_data, 8, 4, 0, 2, 7),   bits(D, sec::device_data, 9, 4, 2, 1, 8),
    bits(D, sec::device_data, 10, 4, 3, 1, 9),  bits(D, sec::device_data, 11, 4, 4, 1, 10),
    bits(D, sec::device_data, 12, 4, 5, 1, 11), number(D, sec::device_data, 1, 5, 4, 1),
};
constexpr wire_field group_96[] = {
    bits(M, sec::device_data, 3, 2, 0, 4),   bits(M, sec::device_data, 1, 2, 4, 3),
    bits(D, sec::device_data, 4, 3, 0, 4),   bits(D, sec::device_data, 2, 3, 4, 3),
    bits(M, sec::device_data, 2, 4, 0, 3),   bits(D, sec::device_data, 3, 4, 4, 3),
    bits(M, sec::device_if, 0, 5, 0, 2),     bits(U, sec::status, 0, 5, 2, 1),
    bits(M, sec::device_status, 0, 5, 3, 1), bits(D, sec::device_status, 0, 5, 4, 1),
    number(M, sec::device_if, 1, 6, 4),      number(M, sec::device_if, 2, 10, 2),
    number(M, sec::device_data, 0, 12, 4),   number(D, sec::device_if, 0, 16, 4),
    number(D, sec::device_data, 1, 20, 4),   number(D, sec::device_status, 4, 24, 1),
    number(D, sec::device_status, 5, 25, 1),
};
constexpr wire_field group_97[] = {
    bits(M, sec::device_data, 3, 1, 0, 4), bits(M, sec::device_data, 1, 1, 4, 3),
    bits(M, sec::device_data, 2, 2, 0, 2), bits(M, sec::device_if, 0, 2, 4, 2),
    number(M, sec::device_if, 1, 3, 4),    number(M, sec::device_if, 2, 7, 2),
    number(M, sec::device_data, 0, 9, 4),
};
constexpr wire_field group_98[] = {
    bits(D, sec::device_data, 4, 1, 0, 4), bits(D, sec::device_data, 2, 1, 4, 3),
    bits(D, sec::device_data, 3, 2, 0, 4), number(D, sec::device_if, 0, 3, 4),
    number(D, sec::device_data, 1, 7, 4),
};

struct group_form {
    std::uint8_t id;
    std::uint8_t length;
    std::uint8_t flag_bytes;
    std::span<const wire_field> fields;
};

constexpr group_form groups[] = {
    {0, 55, 0, group_0},  {1, 5, 0, group_1},    {2, 3, 1, group_2},    {3, 48, 1, group_3},
    {4, 4, 0, group_4},   {5, 24, 1, group_5},   {6, 17, 1, group_6},   {7, 2, 1, group_7},
    {32, 2, 1, group_32}, {33, 2, 0, group_33},  {34, 8, 1, group_34},  {35, 10, 2, group_35},
    {36, 2, 0, group_36}, {48, 11, 1, group_48}, {49, 4, 0, group_49},  {50, 13, 1, group_50},
    {51, 9, 2, group_51}, {96, 26, 0, group_96}, {97, 13, 0, group_97}, {98, 11, 0, group_98},
};

const group_form* find_group(std::uint8_t id) {
    for (const group_form& group : groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

const record_layout& layout_of(record_index record) {
    switch (record) {
    case U:
        return rt3180_layout::unit;
    case M:
        return rt3180_layout::modulator;
    default:
        return rt3180_layout::demodulator;
    }
}

// Where a field lies in its record: its section's offset, its own offset and its width.
struct field_place {
    std::size_t section;
    std::size_t bytes;
    std::uint8_t width;
};

field_place place(const wire_field& wire) {
    const section_layout& section = layout_of(wire.record).sections[wire.section];
    const field_layout& field = *find_field(section, wire.bit);
    return {section.offset, std::size_t{section.offset} + field.offset, field.width};
}

std::uint64_t load_little(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

void store_little(std::uint8_t* bytes, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
        bytes[i] = static_cast<std::uint8_t>(value);
}

void read_field(const wire_field& wire, std::span<const std::uint8_t> data, std::uint8_t* record) {
    const field_place field = place(wire);
    switch (wire.kind) {
    case form::bits: {
        const unsigned mask = (1u << wire.count) - 1;
        store_little(record + field.bytes, field.width, (data[wire.byte] >> wire.shift) & mask);
        break;
    }
    case form::number: {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < wire.count; ++i)
            value = value << 8 | data[wire.byte + i];
        store_little(record + field.bytes, field.width, value);
        break;
    }
    case form::raw:
        std::memcpy(record + field.bytes, data.data() + wire.byte, wire.count);
        break;
    }
}

void write_field(const wire_field& wire, const std::uint8_t* record, std::uint8_t* data) {
    const field_place field = place(wire);
    const std::uint64_t value = load_little(record + field.bytes, field.width);
    switch (wire.kind) {
    case form::bits: {
        const unsigned mask = (1u << wire.count) - 1;
        data[wire.byte] = static_cast<std::uint8_t>(data[wire.byte] | (value & mask) << wire.shift);
        break;
    }
    case form::number:
        for (std::size_t i = 0; i < wire.count; ++i)
            data[wire.byte + i] = static_cast<std::uint8_t>(value >> 8 * (wire.count - 1 - i));
        break;
    case form::raw:
        std::memcpy(data + wire.byte, record + field.bytes, wire.count);
        break;
    }
}

std::uint8_t* record_of(parameter_cache& cache, record_index record) {
    switch (record) {
    case U:
        return cache.unit.bytes;
    case M:
        return cache.modulator.bytes;
    default:
        return cache.demodulator.bytes;
    }
}

// Whether the record holds a field that the wire form writes.
bool written_present(const wire_field& wire, const std::uint8_t* record) {
    return wire.flag >= 0 && is_present(record + place(wire).section, wire.bit);
}

// Appends one write block per listed group that has a present field to write.
void encode_groups(mcm::datagram& request, const std::uint8_t* record, std::span<const std::uint8_t> ids,
                   std::uint8_t selector) {
    constexpr std::uint8_t parameter_command = 8;
    mcm::datagram_writer writer(request, mcm::unicast_request);
    for (const std::uint8_t id : ids) {
        const group_form& group = *find_group(id);
        if (std::none_of(group.fields.begin(), group.fields.end(),
                         [&](const wire_field& wire) { return written_present(wire, record); }))
            continue;
        mcm::block_writer block(writer, parameter_command);
        block.write_u8(selector);
        block.write_u8(id);
        std::uint8_t* data = block.reserve(group.length);
        std::memset(data, 0, group.length);
        for (const wire_field& wire : group.fields) {
            if (!written_present(wire, record))
                continue;
            write_field(wire, record, data);
            data[wire.flag / 8] = static_cast<std::uint8_t>(data[wire.flag / 8] | 1u << (wire.flag % 8));
        }
    }
    writer.finish();
}

bool present(const unit& record, std::uint8_t section, std::uint8_t bit) {
    return is_present(record, field_id{section, bit});
}

// Throws the text of the first rule the unit record breaks.
void check_rules(const unit& record) {
    const int addresses = present(record, sec::ethernet, 0) + present(record, sec::ethernet, 1) +
                          present(record, sec::ethernet, 2);
    if (addresses != 0 && addresses != 3)
        throw generic_error(address_rule_text);
    if (present(record, sec::ethernet, 6) != present(record, sec::ethernet, 7))
        throw generic_error(trap_rule_text);
    const int log_items = present(record, sec::statistics, 0) + present(record, sec::statistics, 2) +
                          present(record, sec::statistics, 3) + present(record, sec::statistics, 4);
    if (log_items != 0 && log_items != 4)
        throw generic_error(statistics_rule_text);
}

} // namespace

void decode(parameter_cache& cache, std::uint8_t group_id, std::span<const std::uint8_t> data) {
    const group_form* group = find_group(group_id);
    if (!group)
        return;
    if (data.size() != group->length)
        throw generic_error(bad_response_length_text);
    for (const wire_field& wire : group->fields) {
        if (!wire.read)
            continue;
        std::uint8_t* record = record_of(cache, wire.record);
        read_field(wire, data, record);
        set_present(record + place(wire).section, wire.bit, true);
    }
}

void decode_record(parameter_cache& cache, std::span<const std::uint8_t> record) {
    if (record.size() < 3)
        throw generic_error(bad_response_length_text);
    decode(cache, record[1], record.subspan(3));
}

group_decoder make_group_decoder(parameter_cache& cache) {
    return [&cache](std::span<const std::uint8_t> record) { decode_record(cache, record); };
}

void decode_report_element(parameter_cache& cache, std::uint8_t element,
                           std::span<const std::uint8_t> bytes) {
    std::uint8_t group = 0;
    std::size_t filler = 0;
    switch (element) {
    case 66:
        group = 4, filler = 1;
        break;
    case 67:
        group = 33, filler = 1;
        break;
    case 68:
        group = 49, filler = 2;
        break;
    default:
        return;
    }
    // Longer than any group: the length check refuses it.
    std::array<std::uint8_t, 64> data;
    if (filler + bytes.size() > data.size())
        throw generic_error(bad_response_length_text);
    std::fill_n(data.begin(), filler, 0xFF);
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(filler));
    decode(cache, group, std::span<const std::uint8_t>(data.data(), filler + bytes.size()));
}

void encode(mcm::datagram& request, const unit& record, std::uint8_t selector) {
    check_rules(record);
    static constexpr std::uint8_t ids[] = {2, 3, 5, 6, 7};
    encode_groups(request, record.bytes, ids, selector);
}

void encode(mcm::datagram& request, const modulator& record, std::uint8_t selector) {
    static constexpr std::uint8_t ids[] = {32, 34, 35};
    encode_groups(request, record.bytes, ids, selector);
}

void encode(mcm::datagram& request, const demodulator& record, std::uint8_t selector) {
    static constexpr std::uint8_t ids[] = {48, 50, 51};
    encode_groups(request, record.bytes, ids, selector);
}

} // namespace tarnwick::parameters::RT3180
