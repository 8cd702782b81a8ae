/*
 * Translates between the byte records of four unit models and the numbered groups of their wire
 * form, driven by constant tables. Each wire_field row ties one record field to a place in a
 * group's data; group_form gathers a group's rows, and model joins the groups with the record
 * layouts and the names a caller may write. Writing goes from encode through dispatch, which picks
 * the record by name and size, to encode_set, which emits a block per group with something to
 * send. Reading goes through decode, one received element at a time. The tables never change, so
 * what varies is the caller's set or datagram.
 */
#include <xolm/core/qx_records.h>

#include <xolm/unit/datagram_writer.h>

#include <foundation/error.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwick::parameters {

namespace {

namespace us = qx410_unit_section;
namespace vs = qx40x_unit_section;
namespace ds = device_section;

// The record of the full set a field belongs to.
enum record_index : std::uint8_t { U, M, D };

enum class form : std::uint8_t {
    bits,   // count bits from bit shift of the byte
    number, // count bytes big-endian, held little-endian over the field's width
    raw,    // count bytes as they are
};

// A mask, not a list: read_write is 1 | 2. decode tests the read_only bit and written_present the
// write_only bit, so a read_write field passes both tests.
enum access : std::uint8_t { read_only = 1, write_only = 2, read_write = 3 };

// One field of a group's wire form: where it lies in the set and in the group data, the wire presence bit
// a write sets for it (-1: none) and whether reads store it and writes send it.
struct wire_field {
    // Index into the layouts and bases of a model, so the order of record_index and of those
    // arrays must agree.
    record_index record;
    std::uint8_t section;
    // Presence bit of the field within its section, which is also the key it is looked up by.
    std::uint8_t bit;
    // Offset from the first byte of the group's data, which decode finds three bytes into an
    // element.
    std::uint8_t byte;
    std::uint8_t shift;
    // Bits for form::bits, where shift + count must stay within 8 because a single byte is used;
    // bytes for the other forms.
    std::uint8_t count;
    form kind;
    std::int8_t flag;
    std::uint8_t access;
};

// An explicit access wins. Without one, a field that has a wire presence bit can be written as
// well as read, and one without is read only: flag 2 gives read_write, flag -1 gives read_only.
constexpr std::uint8_t access_of(std::int8_t flag, std::uint8_t given) {
    if (given != 0)
        return given;
    return flag >= 0 ? std::uint8_t{read_write} : std::uint8_t{read_only};
}

// In bits(M, ds::radio, 0, 2, 0, 2, 2) the field with presence bit 0 takes the lowest two bits of
// byte 2, and a write sets wire presence bit 2. An omitted flag makes the field read only unless
// an access is given.
constexpr wire_field bits(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                          std::uint8_t shift, std::uint8_t count, std::int8_t flag = -1,
                          std::uint8_t given = 0) {
    return {record, section, bit, byte, shift, count, form::bits, flag, access_of(flag, given)};
}

// A count may go up to 8, since the value passes through 64 bits on its way.
constexpr wire_field number(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                            std::uint8_t count, std::int8_t flag = -1, std::uint8_t given = 0) {
    return {record, section, bit, byte, 0, count, form::number, flag, access_of(flag, given)};
}

// There is no access argument, so a raw field is read only unless it has a flag; no row in the
// tables below gives one.
constexpr wire_field raw(record_index record, std::uint8_t section, std::uint8_t bit, std::uint8_t byte,
                         std::uint8_t count, std::int8_t flag = -1) {
    return {record, section, bit, byte, 0, count, form::raw, flag, access_of(flag, 0)};
}

// One bit per field from bit 0 of first_byte on, in the section's field order.
template <std::size_t N>
constexpr std::array<wire_field, N> alarm_bits(record_index record, std::uint8_t section,
                                               std::uint8_t first_byte) {
    std::array<wire_field, N> fields{};
    // Field 9 with first_byte 2 lands in byte 3, bit 1. No flag is passed, so alarm fields are
    // read and never written.
    for (std::size_t k = 0; k < N; ++k)
        fields[k] = bits(record, section, static_cast<std::uint8_t>(k),
                         static_cast<std::uint8_t>(first_byte + k / 8), static_cast<std::uint8_t>(k % 8), 1);
    return fields;
}

// Unit status bits of the QX410 units.
namespace st {
// Each value is the presence bit of a field in unit_status, so the order is bound to the record
// layout, and an entry added in the middle would shift those after it. The numbering is separate
// from st4: ref_2e7 is 11 here and 6 there.
enum : std::uint8_t {
    model,
    turbo,
    reed_solomon,
    serial,
    version,
    circuit,
    alarm,
    test,
    temperature,
    redundancy,
    online,
    ref_2e7,
    ref_2e8,
    ps_150w,
    ps_100w,
    qam8,
    qam16,
    ldpc,
    ext_ref_alarm
};
}

// Unit status bits of the QX404 units.
namespace st4 {
enum : std::uint8_t {
    model,
    serial,
    version,
    circuit,
    alarm,
    temperature,
    ref_2e7,
    ref_2e8,
    ext_ref_alarm,
    type
};
}

// Groups of the QX410 units. The demodulator status bit that holds the signal level and the one that holds
// the LNB alarm are swapped between the QX410L (6, 7) and the QX410I (7, 6).
template <std::uint8_t Signal, std::uint8_t Lnb>
struct qx410_groups {
    // Each row here is read only, so although the write lists name group 0, encoding never sends a
    // block for it.
    static constexpr wire_field group_0[] = {
        bits(M, ds::status, 1, 2, 0, 1),
        bits(D, ds::status, 1, 2, 1, 1),
        bits(M, ds::status, 0, 2, 2, 1),
        bits(D, ds::status, 0, 2, 3, 1),
        bits(U, us::unit_status, st::alarm, 2, 4, 1),
        bits(U, us::unit_status, st::ext_ref_alarm, 2, 5, 1),
        bits(M, ds::status, 4, 2, 6, 1),
        bits(D, ds::status, Lnb, 2, 7, 1),
        bits(U, us::unit_rc_configuration, 1, 3, 0, 1),
        bits(U, us::unit_status, st::test, 3, 1, 1),
        bits(U, us::unit_status, st::redundancy, 3, 2, 1),
        bits(U, us::unit_status, st::online, 3, 3, 1),
        bits(U, us::unit_events_log, 0, 3, 4, 1),
        bits(U, us::unit_statistics_log, 0, 3, 5, 1),
        bits(U, us::unit_status, st::ref_2e7, 4, 0, 1),
        bits(U, us::unit_status, st::ref_2e8, 4, 1, 1),
        bits(U, us::unit_status, st::ps_150w, 4, 2, 1),
        bits(U, us::unit_status, st::ps_100w, 4, 3, 1),
        bits(U, us::unit_status, st::reed_solomon, 4, 4, 1),
        bits(U, us::unit_status, st::turbo, 4, 5, 1),
        bits(U, us::unit_status, st::ldpc, 4, 6, 1),
        bits(U, us::unit_status, st::qam8, 5, 1, 1),
        bits(U, us::unit_status, st::qam16, 5, 2, 1),
        raw(U, us::unit_status, st::circuit, 6, 25, 2),
        raw(U, us::unit_status, st::model, 31, 12),
        number(U, us::unit_status, st::serial, 43, 4),
        raw(U, us::unit_status, st::version, 47, 9),
        number(U, us::unit_status, st::temperature, 56, 1),
    };
    // These two have no wire presence bit, so nothing in the block would tell an absent one from a
    // zero. Hence the access given outright, and the all-or-none rule on the group.
    static constexpr wire_field group_1[] = {
        number(U, us::unit_store_load, 0, 4, 1, -1, read_write),
        number(U, us::unit_store_load, 1, 5, 1, -1, read_write),
    };
    static constexpr wire_field group_2[] = {bits(M, ds::radio, 0, 1, 0, 1)};
    // Some of these fields come with other groups too: the modulator's ds::data 0 is also in group
    // 66. Both rows fill the same place in the set, and the one decoded last stays.
    static constexpr wire_field group_3[] = {
        bits(M, ds::data, 3, 2, 0, 4),
        bits(M, ds::data, 1, 2, 4, 3),
        bits(M, ds::radio, 0, 2, 7, 1),
        bits(D, ds::data, 3, 3, 0, 4),
        bits(D, ds::data, 1, 3, 4, 3),
        bits(D, ds::status, 1, 3, 7, 1),
        bits(M, ds::data, 2, 4, 0, 3),
        bits(D, ds::data, 2, 4, 4, 3),
        bits(U, us::unit_status, st::alarm, 5, 0, 1),
        bits(M, ds::status, 0, 5, 1, 1),
        bits(D, ds::status, 0, 5, 2, 1),
        number(M, ds::radio, 1, 6, 6),
        number(M, ds::radio, 3, 12, 2),
        number(M, ds::data, 0, 14, 4),
        number(D, ds::radio, 0, 18, 6),
        number(D, ds::data, 0, 24, 4),
        number(D, ds::status, Signal, 28, 1),
        number(D, ds::status, 2, 29, 1),
    };
    // Five fields pack byte 2 without a gap: bits 0, 1, 2 to 4, 5 to 6, and 7. The wire presence
    // bits 0 to 5 lie in byte 0.
    static constexpr wire_field group_4[] = {
        bits(U, us::unit_rc_configuration, 1, 2, 0, 1, 0), bits(U, us::unit_rc_configuration, 0, 2, 1, 1, 1),
        bits(U, us::unit_rc_configuration, 4, 2, 2, 3, 3), bits(U, us::unit_rc_configuration, 5, 2, 5, 2, 4),
        bits(U, us::unit_rc_configuration, 3, 2, 7, 1, 5), number(U, us::unit_rc_configuration, 2, 6, 2, 2),
    };
    static constexpr wire_field group_5[] = {
        bits(U, us::unit_reference, 0, 2, 0, 3, 0),
        bits(U, us::unit_reference, 1, 2, 3, 1, 1),
    };
    static constexpr wire_field group_6[] = {
        bits(M, ds::data, 3, 1, 0, 4), bits(M, ds::data, 1, 1, 4, 3), bits(M, ds::data, 2, 2, 0, 4),
        number(M, ds::radio, 1, 3, 4), number(M, ds::radio, 3, 7, 2), number(M, ds::data, 0, 9, 4),
    };
    static constexpr wire_field group_7[] = {
        bits(D, ds::data, 3, 1, 0, 4), bits(D, ds::data, 1, 1, 4, 3), bits(D, ds::data, 2, 2, 0, 4),
        number(D, ds::radio, 0, 3, 4), number(D, ds::data, 0, 7, 4),
    };
    static constexpr auto group_8 = alarm_bits<10>(U, us::unit_alarms, 2);
    static constexpr wire_field group_9[] = {bits(U, us::unit_test_mode, 0, 2, 0, 3, 0)};
    // The written fields are 7, 8 and 1, none with a wire presence bit, so the all-or-none rule
    // binds these three together. Fields 7 and 8 are write only: a read leaves them and their
    // presence bits alone.
    static constexpr wire_field group_10[] = {
        bits(U, us::unit_statistics_log, 0, 1, 0, 1),
        bits(U, us::unit_statistics_log, 7, 1, 1, 1, -1, write_only),
        bits(U, us::unit_statistics_log, 8, 1, 2, 1, -1, write_only),
        number(U, us::unit_statistics_log, 1, 2, 1, -1, read_write),
        number(U, us::unit_statistics_log, 2, 3, 1),
        number(U, us::unit_statistics_log, 3, 4, 1),
        number(U, us::unit_statistics_log, 4, 5, 1),
        number(U, us::unit_statistics_log, 5, 6, 1),
        raw(U, us::unit_statistics_log, 6, 7, 13),
    };
    static constexpr wire_field group_11[] = {
        bits(U, us::unit_events_log, 0, 1, 0, 1),
        bits(U, us::unit_events_log, 2, 1, 1, 1, -1, write_only),
        bits(U, us::unit_events_log, 3, 1, 2, 1, -1, write_only),
        raw(U, us::unit_events_log, 1, 2, 16),
    };
    static constexpr wire_field group_193[] = {
        bits(U, us::unit_interface, 0, 2, 0, 4, 0), bits(U, us::unit_interface, 4, 2, 4, 3, 1),
        bits(U, us::unit_interface, 1, 3, 0, 3, 2), bits(U, us::unit_interface, 2, 3, 3, 1, 3),
        number(U, us::unit_interface, 3, 7, 2, 4),
    };
    // No row has a flag here, so these models only read the ethernet fields; the QX404 table below
    // gives them flags and can write them.
    static constexpr wire_field group_196[] = {
        number(U, us::ethernet, 0, 4, 4),
        number(U, us::ethernet, 1, 8, 4),
        number(U, us::ethernet, 2, 12, 6),
    };
    // The four alarm fields share wire presence bit 1, so one bit on the wire speaks for all of
    // them. The rule on this group makes a write carry all four or none.
    static constexpr wire_field group_64[] = {
        bits(M, ds::status, 1, 2, 0, 1),   bits(M, ds::alarm, 1, 2, 1, 1, 1),
        bits(M, ds::alarm, 2, 2, 2, 1, 1), bits(M, ds::alarm, 0, 2, 3, 1, 1),
        bits(M, ds::alarm, 3, 2, 4, 1, 1), number(M, ds::status, 2, 6, 1),
        number(M, ds::status, 3, 7, 1),
    };
    // Flags above 7 go into the second byte: flag 11 is byte 1, bit 3. Values therefore start at
    // byte 2, clear of both flag bytes. Field ds::data 1 is only read here and is written through
    // group 66.
    static constexpr wire_field group_65[] = {
        bits(M, ds::radio, 0, 2, 0, 2, 2),  bits(M, ds::data, 1, 2, 2, 3),
        bits(M, ds::radio, 2, 2, 5, 1, 4),  bits(M, ds::radio, 9, 2, 6, 2, 5),
        bits(M, ds::radio, 4, 4, 5, 1, 8),  bits(M, ds::radio, 5, 4, 6, 1, 11),
        bits(M, ds::radio, 6, 4, 7, 1, 12), number(M, ds::radio, 1, 6, 6, 0),
        number(M, ds::radio, 3, 12, 2, 1),  number(M, ds::radio, 7, 14, 1, 9),
        number(M, ds::radio, 8, 15, 1, 10),
    };
    // The two unit_status rows reach into the unit record from a modulator group. They are read
    // only, so encoding a modulator does not depend on them.
    static constexpr wire_field group_66[] = {
        bits(M, ds::data, 1, 2, 0, 3, 1),
        bits(U, us::unit_status, st::reed_solomon, 2, 3, 1),
        bits(U, us::unit_status, st::turbo, 2, 4, 1),
        bits(M, ds::data, 2, 2, 5, 3, 2),
        bits(M, ds::data, 3, 3, 0, 4, 3),
        bits(M, ds::data, 4, 3, 4, 2, 4),
        bits(M, ds::data, 5, 3, 6, 2, 5),
        bits(M, ds::data, 6, 4, 0, 1, 6),
        number(M, ds::data, 0, 6, 4, 0),
    };
    static constexpr wire_field group_67[] = {
        bits(M, ds::alarms, 0, 2, 0, 1),  bits(M, ds::alarms, 1, 2, 1, 1), bits(M, ds::alarms, 2, 2, 2, 1),
        bits(M, ds::alarms, 3, 2, 3, 1),  bits(M, ds::alarms, 4, 2, 4, 1), bits(M, ds::alarms, 6, 2, 5, 1),
        bits(M, ds::alarms, 7, 2, 6, 1),  bits(M, ds::alarms, 8, 2, 7, 1), bits(M, ds::alarms, 9, 3, 0, 1),
        bits(M, ds::alarms, 10, 3, 1, 1), bits(M, ds::alarms, 5, 3, 2, 1),
    };
    // Fields 0 to 9 are writable, with a wire presence bit each; 10 to 14 are only read. Wire bits
    // 8 and 9 lie in byte 1.
    static constexpr wire_field group_71[] = {
        bits(M, ds::buc, 5, 2, 0, 1, 0), bits(M, ds::buc, 6, 2, 1, 1, 1), bits(M, ds::buc, 7, 2, 2, 1, 2),
        bits(M, ds::buc, 8, 2, 3, 1, 3), bits(M, ds::buc, 9, 2, 4, 1, 4), number(M, ds::buc, 0, 6, 1, 5),
        number(M, ds::buc, 1, 7, 2, 6),  number(M, ds::buc, 2, 9, 2, 7),  number(M, ds::buc, 3, 11, 2, 8),
        number(M, ds::buc, 4, 13, 2, 9), number(M, ds::buc, 10, 15, 1),   number(M, ds::buc, 11, 16, 1),
        number(M, ds::buc, 12, 17, 2),   number(M, ds::buc, 13, 19, 2),   raw(M, ds::buc, 14, 21, 4),
    };
    // All six alarm fields go under wire presence bit 1, as the four in group 64 do, and a write
    // must carry all or none of them. The Signal row takes the model's own presence bit, 6 or 7.
    static constexpr wire_field group_128[] = {
        bits(D, ds::status, 1, 2, 0, 1),   bits(D, ds::alarm, 0, 2, 1, 1, 1),
        bits(D, ds::alarm, 1, 2, 2, 1, 1), bits(D, ds::alarm, 2, 2, 3, 1, 1),
        bits(D, ds::alarm, 3, 2, 4, 1, 1), bits(D, ds::alarm, 4, 2, 5, 1, 1),
        bits(D, ds::alarm, 5, 2, 6, 1, 1), number(D, ds::status, Signal, 6, 1),
        number(D, ds::status, 2, 7, 1),    number(D, ds::status, 3, 8, 2),
        number(D, ds::status, 4, 10, 4),   number(D, ds::status, 5, 14, 1),
    };
    static constexpr wire_field group_129[] = {
        bits(D, ds::data, 1, 2, 0, 3),     bits(D, ds::radio, 1, 2, 3, 1, 4),
        number(D, ds::radio, 0, 6, 6, 0),  number(D, ds::radio, 2, 12, 4, 1),
        number(D, ds::radio, 3, 16, 1, 2),
    };
    // Here ds::data 1 has a flag and is writable, whereas group 129 carries the same field read
    // only; a change to it is therefore sent once, in this group.
    static constexpr wire_field group_130[] = {
        bits(D, ds::data, 1, 2, 0, 3, 1),
        bits(U, us::unit_status, st::reed_solomon, 2, 3, 1),
        bits(U, us::unit_status, st::turbo, 2, 4, 1),
        bits(D, ds::data, 2, 2, 5, 3, 2),
        bits(D, ds::data, 3, 3, 0, 4, 3),
        bits(D, ds::data, 4, 3, 4, 2, 4),
        bits(D, ds::data, 5, 3, 6, 1, 5),
        bits(D, ds::data, 8, 3, 7, 1, 8),
        bits(D, ds::data, 7, 4, 0, 1, 7),
        number(D, ds::data, 0, 6, 4, 0),
        number(D, ds::data, 6, 10, 1, 6),
    };
    // The rows run in wire order, from byte 2 bit 0 to byte 3 bit 1, and map each bit to the
    // record's own numbering: the first one is field 7.
    static constexpr wire_field group_131[] = {
        bits(D, ds::alarms, 7, 2, 0, 1), bits(D, ds::alarms, 0, 2, 1, 1), bits(D, ds::alarms, 1, 2, 2, 1),
        bits(D, ds::alarms, 6, 2, 3, 1), bits(D, ds::alarms, 2, 2, 4, 1), bits(D, ds::alarms, 3, 2, 5, 1),
        bits(D, ds::alarms, 5, 2, 6, 1), bits(D, ds::alarms, 4, 2, 7, 1), bits(D, ds::alarms, 8, 3, 0, 1),
        bits(D, ds::alarms, 9, 3, 1, 1),
    };
};

// The LNB group has the same wire form on every model that has one.
constexpr wire_field group_135[] = {
    bits(D, ds::lnb, 0, 2, 0, 2, 0), bits(D, ds::lnb, 1, 2, 2, 1, 1), number(D, ds::lnb, 2, 6, 2, 2),
    number(D, ds::lnb, 3, 8, 2, 3),  number(D, ds::lnb, 4, 10, 2, 4),
};

// Groups of the QX404 units, over their own unit and demodulator layouts.
namespace qx40x {
// Only U and D rows may appear in this namespace, because the QX404 models have no modulator
// layout; an M row would look into a null one.
constexpr wire_field group_0[] = {
    bits(D, ds::status, 1, 2, 1, 1),
    bits(D, ds::status, 0, 2, 3, 1),
    bits(U, vs::unit_status, st4::alarm, 2, 4, 1),
    bits(U, vs::unit_status, st4::ext_ref_alarm, 2, 5, 1),
    bits(D, ds::status, 6, 2, 7, 1),
    bits(U, vs::unit_events_log, 0, 3, 4, 1),
    bits(U, vs::unit_statistics_log, 0, 3, 5, 1),
    bits(U, vs::unit_status, st4::ref_2e7, 4, 0, 1),
    bits(U, vs::unit_status, st4::ref_2e8, 4, 1, 1),
    raw(U, vs::unit_status, st4::circuit, 6, 25, 2),
    raw(U, vs::unit_status, st4::model, 31, 12),
    number(U, vs::unit_status, st4::serial, 43, 4),
    raw(U, vs::unit_status, st4::version, 47, 9),
    number(U, vs::unit_status, st4::temperature, 56, 1),
};
constexpr wire_field group_1[] = {
    number(U, vs::unit_store_load, 0, 4, 1, -1, read_write),
    number(U, vs::unit_store_load, 1, 5, 1, -1, read_write),
};
// The type field gets two bits here and four in group 12; each read overwrites the whole field, so
// the later one stands.
constexpr wire_field group_3[] = {
    bits(U, vs::unit_status, st4::type, 2, 0, 2),
    bits(D, ds::data, 2, 2, 4, 3),
    bits(U, vs::unit_status, st4::alarm, 2, 7, 1),
    bits(D, ds::data, 3, 3, 0, 4),
    bits(D, ds::data, 1, 3, 4, 3),
    bits(D, ds::status, 1, 3, 7, 1),
    number(D, ds::radio, 0, 6, 4),
    number(D, ds::data, 0, 10, 4),
    number(D, ds::radio, 4, 14, 1),
    number(D, ds::status, 2, 15, 1),
};
constexpr wire_field group_5[] = {
    bits(U, vs::unit_reference, 0, 2, 0, 3, 0),
    bits(U, vs::unit_reference, 1, 2, 3, 1, 1),
};
constexpr wire_field group_7[] = {
    bits(D, ds::data, 3, 1, 0, 4), bits(D, ds::data, 1, 1, 4, 3), bits(D, ds::data, 2, 2, 0, 4),
    number(D, ds::radio, 0, 3, 4), number(D, ds::data, 0, 7, 4),
};
constexpr auto group_8 = alarm_bits<10>(U, vs::unit_alarms, 2);
// Field 1 is the single written field, so this group needs no all-or-none rule, unlike group 10 of
// the QX410 units.
constexpr wire_field group_10[] = {
    bits(U, vs::unit_statistics_log, 0, 1, 0, 1), number(U, vs::unit_statistics_log, 1, 2, 1, -1, read_write),
    number(U, vs::unit_statistics_log, 2, 3, 1),  number(U, vs::unit_statistics_log, 3, 4, 1),
    number(U, vs::unit_statistics_log, 4, 5, 1),  number(U, vs::unit_statistics_log, 5, 6, 1),
    raw(U, vs::unit_statistics_log, 6, 7, 13),
};
constexpr wire_field group_11[] = {
    bits(U, vs::unit_events_log, 0, 1, 0, 1),
    raw(U, vs::unit_events_log, 1, 2, 16),
};
constexpr wire_field group_12[] = {bits(U, vs::unit_status, st4::type, 2, 0, 4)};
constexpr wire_field group_196[] = {
    number(U, vs::ethernet, 0, 4, 4, 0),
    number(U, vs::ethernet, 1, 8, 4, 1),
    number(U, vs::ethernet, 2, 12, 6, 2),
};
constexpr wire_field group_128[] = {
    bits(D, ds::status, 1, 2, 0, 1),   bits(D, ds::alarm, 0, 2, 1, 1, 1), bits(D, ds::alarm, 1, 2, 2, 1, 1),
    bits(D, ds::alarm, 2, 2, 5, 1, 1), bits(D, ds::alarm, 3, 2, 6, 1, 1), number(D, ds::radio, 4, 6, 1),
    number(D, ds::status, 2, 7, 1),    number(D, ds::status, 3, 8, 2),    number(D, ds::status, 4, 10, 4),
    number(D, ds::status, 5, 14, 1),
};
constexpr wire_field group_129[] = {
    bits(D, ds::data, 1, 2, 0, 3),     bits(D, ds::radio, 1, 2, 3, 1, 4), number(D, ds::radio, 0, 6, 6, 0),
    number(D, ds::radio, 2, 12, 4, 1), number(D, ds::radio, 3, 16, 1, 2),
};
// Field 5 is sent under wire bit 8 here, which is byte 1 bit 0, and not under bit 5 as on the
// QX410 units.
constexpr wire_field group_130[] = {
    bits(D, ds::data, 1, 2, 0, 3, 1), bits(D, ds::data, 2, 2, 5, 3, 2), bits(D, ds::data, 3, 3, 0, 4, 3),
    bits(D, ds::data, 4, 3, 4, 2, 4), bits(D, ds::data, 5, 3, 7, 1, 8), number(D, ds::data, 0, 6, 4, 0),
};
constexpr wire_field group_131[] = {
    bits(D, ds::alarms, 4, 2, 0, 1), bits(D, ds::alarms, 0, 2, 1, 1), bits(D, ds::alarms, 1, 2, 4, 1),
    bits(D, ds::alarms, 2, 2, 5, 1), bits(D, ds::alarms, 3, 2, 6, 1), bits(D, ds::alarms, 5, 3, 0, 1),
    bits(D, ds::alarms, 6, 3, 1, 1),
};
} // namespace qx40x

struct group_form {
    // The group number, which decode matches against an element's second byte and encode_set
    // writes after the address.
    std::uint8_t id;
    // Data bytes, without an element's three leading bytes. decode accepts exactly this length,
    // and encode_set zeroes and sends all of it, including bytes that no row covers.
    std::uint8_t length;
    std::span<const wire_field> fields;
    // The text thrown when some but not all written fields are present; null: no such rule.
    const char16_t* rule = nullptr;
};

using L = qx410_groups<6, 7>;
using I = qx410_groups<7, 6>;

// Each id in a write list of the model must occur in its group table, since encode_set counts on
// find_group to succeed.
constexpr group_form qx410l_groups[] = {
    {0, 63, L::group_0},
    {1, 12, L::group_1, store_load_rule_text},
    {2, 2, L::group_2},
    {3, 30, L::group_3},
    {4, 11, L::group_4},
    {5, 8, L::group_5},
    {6, 13, L::group_6},
    {7, 11, L::group_7},
    {8, 8, L::group_8},
    {9, 10, L::group_9},
    {10, 20, L::group_10, statistics_log_rule_text},
    {11, 18, L::group_11, events_log_rule_text},
    {64, 14, L::group_64, qx410_modulator_mask_rule_text},
    {65, 22, L::group_65},
    {66, 16, L::group_66},
    {67, 6, L::group_67},
    {71, 31, L::group_71},
    {128, 21, L::group_128, qx410_demodulator_mask_rule_text},
    {129, 23, L::group_129},
    {130, 17, L::group_130},
    {131, 6, L::group_131},
    {135, 18, group_135},
    {193, 14, L::group_193},
    {196, 24, L::group_196},
};

// Groups 71 and 135 are absent, so decode skips a received element with either id.
constexpr group_form qx410i_groups[] = {
    {0, 63, I::group_0},
    {1, 12, I::group_1, store_load_rule_text},
    {2, 2, I::group_2},
    {3, 30, I::group_3},
    {4, 11, I::group_4},
    {5, 8, I::group_5},
    {6, 13, I::group_6},
    {7, 11, I::group_7},
    {8, 8, I::group_8},
    {9, 10, I::group_9},
    {10, 20, I::group_10, statistics_log_rule_text},
    {11, 18, I::group_11, events_log_rule_text},
    {64, 14, I::group_64, qx410_modulator_mask_rule_text},
    {65, 22, I::group_65},
    {66, 16, I::group_66},
    {67, 6, I::group_67},
    {128, 21, I::group_128, qx410_demodulator_mask_rule_text},
    {129, 23, I::group_129},
    {130, 17, I::group_130},
    {131, 6, I::group_131},
    {193, 14, I::group_193},
    {196, 24, I::group_196},
};

constexpr group_form qx40x_groups[] = {
    {0, 63, qx40x::group_0},     {1, 12, qx40x::group_1, store_load_rule_text},
    {3, 16, qx40x::group_3},     {5, 8, qx40x::group_5},
    {7, 11, qx40x::group_7},     {8, 8, qx40x::group_8},
    {10, 20, qx40x::group_10},   {11, 18, qx40x::group_11},
    {12, 10, qx40x::group_12},   {128, 21, qx40x::group_128, qx40x_demodulator_mask_rule_text},
    {129, 23, qx40x::group_129}, {130, 17, qx40x::group_130},
    {131, 6, qx40x::group_131},  {135, 18, group_135},
    {196, 24, qx40x::group_196},
};

// A writable record: its name after the model word, its size, the record it lies in (or none: the full
// set), the section it is (-1: the whole record) and the groups its encoder writes, in order.
constexpr std::int8_t whole = -1;
// One past D, so it is no index into layouts or bases; encode tests for it before using them.
constexpr std::uint8_t full_set = 3;

struct named_record {
    std::u16string_view suffix;
    std::size_t size;
    std::uint8_t record;
    std::int8_t section;
    std::span<const std::uint8_t> groups;
};

constexpr std::uint8_t unit_status_ids[] = {0};
constexpr std::uint8_t interface_ids[] = {193};
constexpr std::uint8_t rc_ids[] = {4};
constexpr std::uint8_t test_ids[] = {9};
constexpr std::uint8_t store_load_ids[] = {1};
constexpr std::uint8_t events_ids[] = {11};
constexpr std::uint8_t statistics_ids[] = {10};
constexpr std::uint8_t reference_ids[] = {5};
constexpr std::uint8_t ethernet_ids[] = {196};
// Group 196 is left out, its rows being read only on these models; 0 is listed yet has nothing to
// write.
constexpr std::uint8_t qx410_unit_ids[] = {0, 193, 4, 9, 1, 11, 10, 5};
constexpr std::uint8_t qx40x_unit_ids[] = {0, 1, 10, 5, 196};
constexpr std::uint8_t modulator_alarm_ids[] = {64};
constexpr std::uint8_t modulator_radio_ids[] = {65};
constexpr std::uint8_t modulator_data_ids[] = {66};
constexpr std::uint8_t buc_ids[] = {71};
constexpr std::uint8_t qx410l_modulator_ids[] = {64, 65, 66, 71};
constexpr std::uint8_t qx410i_modulator_ids[] = {64, 65, 66};
constexpr std::uint8_t demodulator_alarm_ids[] = {128};
constexpr std::uint8_t demodulator_radio_ids[] = {129};
constexpr std::uint8_t demodulator_data_ids[] = {130};
constexpr std::uint8_t lnb_ids[] = {135};
constexpr std::uint8_t lnb_demodulator_ids[] = {128, 129, 130, 135};
constexpr std::uint8_t qx410i_demodulator_ids[] = {128, 129, 130};
// The unit's ids come first, then the modulator's and the demodulator's; encode_set writes the
// blocks in this order.
constexpr std::uint8_t qx410l_set_ids[] = {0, 193, 4, 9, 1, 11, 10, 5, 64, 65, 66, 71, 128, 129, 130, 135};
constexpr std::uint8_t qx410i_set_ids[] = {0, 193, 4, 9, 1, 11, 10, 5, 64, 65, 66, 128, 129, 130};
constexpr std::uint8_t qx40x_set_ids[] = {0, 1, 10, 5, 196, 128, 129, 130, 135};

constexpr named_record qx410l_names[] = {
    {u"::unit::unit_status", 68, U, us::unit_status, unit_status_ids},
    {u"::unit::unit_interface", 7, U, us::unit_interface, interface_ids},
    {u"::unit::unit_rc_configuration", 8, U, us::unit_rc_configuration, rc_ids},
    {u"::unit::unit_test_mode", 2, U, us::unit_test_mode, test_ids},
    {u"::unit::unit_store_load", 3, U, us::unit_store_load, store_load_ids},
    {u"::unit::unit_events_log", 20, U, us::unit_events_log, events_ids},
    {u"::unit::unit_statistics_log", 23, U, us::unit_statistics_log, statistics_ids},
    {u"::unit::unit_reference", 3, U, us::unit_reference, reference_ids},
    {u"::unit", 165, U, whole, qx410_unit_ids},
    {u"::modulator::alarm", 5, M, ds::alarm, modulator_alarm_ids},
    {u"::modulator::radio", 20, M, ds::radio, modulator_radio_ids},
    {u"::modulator::data", 11, M, ds::data, modulator_data_ids},
    {u"::modulator::buc", 27, M, ds::buc, buc_ids},
    {u"::modulator", 83, M, whole, qx410l_modulator_ids},
    {u"::demodulator::alarm", 7, D, ds::alarm, demodulator_alarm_ids},
    {u"::demodulator::radio", 15, D, ds::radio, demodulator_radio_ids},
    {u"::demodulator::data", 14, D, ds::data, demodulator_data_ids},
    {u"::demodulator::lnb", 9, D, ds::lnb, lnb_ids},
    {u"::demodulator", 71, D, whole, lnb_demodulator_ids},
    {u"", 320, full_set, whole, qx410l_set_ids},
};

// The modulator is 27 bytes shorter than the QX410L's and the demodulator 9, the sizes of the buc
// and lnb sections that this table lacks. The full set shrinks by the same 36, from 320 to 284.
constexpr named_record qx410i_names[] = {
    {u"::unit::unit_status", 68, U, us::unit_status, unit_status_ids},
    {u"::unit::unit_interface", 7, U, us::unit_interface, interface_ids},
    {u"::unit::unit_rc_configuration", 8, U, us::unit_rc_configuration, rc_ids},
    {u"::unit::unit_test_mode", 2, U, us::unit_test_mode, test_ids},
    {u"::unit::unit_store_load", 3, U, us::unit_store_load, store_load_ids},
    {u"::unit::unit_events_log", 20, U, us::unit_events_log, events_ids},
    {u"::unit::unit_statistics_log", 23, U, us::unit_statistics_log, statistics_ids},
    {u"::unit::unit_reference", 3, U, us::unit_reference, reference_ids},
    {u"::unit", 165, U, whole, qx410_unit_ids},
    {u"::modulator::alarm", 5, M, ds::alarm, modulator_alarm_ids},
    {u"::modulator::radio", 20, M, ds::radio, modulator_radio_ids},
    {u"::modulator::data", 11, M, ds::data, modulator_data_ids},
    {u"::modulator", 56, M, whole, qx410i_modulator_ids},
    {u"::demodulator::alarm", 7, D, ds::alarm, demodulator_alarm_ids},
    {u"::demodulator::radio", 15, D, ds::radio, demodulator_radio_ids},
    {u"::demodulator::data", 14, D, ds::data, demodulator_data_ids},
    {u"::demodulator", 62, D, whole, qx410i_demodulator_ids},
    {u"", 284, full_set, whole, qx410i_set_ids},
};

// There are no modulator names, so a request to write a modulator on these models ends with
// invalid_data_text.
constexpr named_record qx40x_names[] = {
    {u"::unit::unit_status", 58, U, vs::unit_status, unit_status_ids},
    {u"::unit::unit_store_load", 3, U, vs::unit_store_load, store_load_ids},
    {u"::unit::unit_statistics_log", 20, U, vs::unit_statistics_log, statistics_ids},
    {u"::unit::unit_reference", 3, U, vs::unit_reference, reference_ids},
    {u"::unit::ethernet", 17, U, vs::ethernet, ethernet_ids},
    {u"::unit", 132, U, whole, qx40x_unit_ids},
    {u"::demodulator::alarm", 5, D, ds::alarm, demodulator_alarm_ids},
    {u"::demodulator::radio", 16, D, ds::radio, demodulator_radio_ids},
    {u"::demodulator::data", 10, D, ds::data, demodulator_data_ids},
    {u"::demodulator::lnb", 9, D, ds::lnb, lnb_ids},
    {u"::demodulator", 61, D, whole, lnb_demodulator_ids},
    {u"", 194, full_set, whole, qx40x_set_ids},
};

struct model {
    std::u16string_view word;
    // The model word of the units that name their unit record after themselves ("QX402L::unit").
    std::u16string_view unit_alias;
    // Indexed by record_index. A null entry means the model has no such record, and no row or name
    // may then refer to it.
    std::array<const record_layout*, 3> layouts;
    std::array<std::size_t, 3> bases;
    std::size_t set_size;
    std::span<const group_form> groups;
    std::span<const named_record> names;
};

// The modulator starts where the 165 unit bytes end, and its 83 bytes put the demodulator at 248.
constexpr model qx410l_model{
    u"QX410L",
    {},
    {&unit_layout::qx410, &device_layout::qx410l_modulator, &device_layout::qx410l_demodulator},
    {0, 165, 248},
    320,
    qx410l_groups,
    qx410l_names};
constexpr model qx410i_model{
    u"QX410I",
    {},
    {&unit_layout::qx410, &device_layout::qx410i_modulator, &device_layout::qx410i_demodulator},
    {0, 165, 221},
    284,
    qx410i_groups,
    qx410i_names};
// With no modulator, the demodulator follows the unit directly, at 132. The middle base is a
// filler that no row or name uses.
constexpr model qx404l_model{
    u"QX404L",   u"QX402L", {&unit_layout::qx40x, nullptr, &device_layout::qx40x_demodulator},
    {0, 0, 132}, 194,       qx40x_groups,
    qx40x_names};
constexpr model qx404i_model{
    u"QX404I",   u"QX402I", {&unit_layout::qx40x, nullptr, &device_layout::qx40x_demodulator},
    {0, 0, 132}, 194,       qx40x_groups,
    qx40x_names};

const group_form* find_group(const model& m, std::uint8_t id) {
    for (const group_form& group : m.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// Where a field lies in the set: its section's offset, its own offset and its width.
struct field_place {
    // Start of the section, counted from the set's first byte; the section's presence bits are
    // reached from here.
    std::size_t section;
    std::size_t bytes;
    std::uint8_t width;
};

// Adds up three offsets: record base, section, field. On the QX410I, a demodulator field at offset
// 4 of a section at offset 10 would lie at 221 + 10 + 4 = 235. The row must name a section and bit
// that exist in the layout, as the lookups are used directly.
field_place place(const model& m, const wire_field& wire) {
    const section_layout& section = m.layouts[wire.record]->sections[wire.section];
    const field_layout& field = *find_field(section, wire.bit);
    const std::size_t base = m.bases[wire.record] + section.offset;
    return {base, base + field.offset, field.width};
}

std::uint64_t load_little(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    // Starts at the highest byte, so bytes 34 12 give 0x1234. Of a field wider than eight bytes
    // only the first eight survive, which the raw form can bear because it copies the bytes
    // themselves.
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// Fills the whole width: a value shorter than the field gets zero bytes on top, a longer one loses
// its upper bytes.
void store_little(std::uint8_t* bytes, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
        bytes[i] = static_cast<std::uint8_t>(value);
}

void read_field(const field_place& field, const wire_field& wire, const std::uint8_t* data,
                std::uint8_t* set) {
    switch (wire.kind) {
    case form::bits: {
        // With data byte 0xB4, shift 4 and count 3, the shift gives 0x0B and the mask 7 leaves 3.
        const unsigned mask = (1u << wire.count) - 1;
        store_little(set + field.bytes, field.width, (data[wire.byte] >> wire.shift) & mask);
        break;
    }
    case form::number: {
        std::uint64_t value = 0;
        // Wire bytes 12 34 build 0x1234, which is then stored as 34 12 followed by zeros up to the
        // field's width.
        for (std::size_t i = 0; i < wire.count; ++i)
            value = value << 8 | data[wire.byte + i];
        store_little(set + field.bytes, field.width, value);
        break;
    }
    case form::raw:
        // The copy goes by the wire count, so that must not exceed the width of the record field.
        std::memcpy(set + field.bytes, data + wire.byte, wire.count);
        break;
    }
}

void write_field(const field_place& field, const wire_field& wire, const std::uint8_t* set,
                 std::uint8_t* data) {
    const std::uint64_t value = load_little(set + field.bytes, field.width);
    switch (wire.kind) {
    case form::bits: {
        const unsigned mask = (1u << wire.count) - 1;
        // OR, because several fields share a byte; the data must start out zeroed, which
        // encode_set sees to. The mask keeps a value too large for its bits from spilling into its
        // neighbours: 9 in a three-bit field becomes 1.
        data[wire.byte] = static_cast<std::uint8_t>(data[wire.byte] | (value & mask) << wire.shift);
        break;
    }
    case form::number:
        // The highest byte goes first: for 0x1234 and count 2 the shifts are 8 and 0, giving 12
        // 34. Bytes of the value above count are dropped.
        for (std::size_t i = 0; i < wire.count; ++i)
            data[wire.byte + i] = static_cast<std::uint8_t>(value >> 8 * (wire.count - 1 - i));
        break;
    case form::raw:
        std::memcpy(data + wire.byte, set + field.bytes, wire.count);
        break;
    }
}

bool written_present(const model& m, const wire_field& wire, const std::uint8_t* set) {
    // Access is tested first, so a read-only field counts as absent for writing even when a decode
    // has set its presence bit.
    return (wire.access & write_only) != 0 && is_present(set + place(m, wire).section, wire.bit);
}

// Throws the group's rule text when some but not all of its written fields are present.
void check_rule(const model& m, const group_form& group, const std::uint8_t* set) {
    if (!group.rule)
        return;
    // Counts the writable fields against those present. For group 64, none or all four pass; one,
    // two or three throw.
    int written = 0, present = 0;
    for (const wire_field& wire : group.fields) {
        if ((wire.access & write_only) == 0)
            continue;
        ++written;
        present += written_present(m, wire, set);
    }
    if (present != 0 && present != written)
        throw generic_error(group.rule);
}

void encode_set(const model& m, mcm::datagram& request, const std::uint8_t* set,
                std::span<const std::uint8_t> ids, std::uint8_t address) {
    // All the rules are checked before the writer is made, so a record refused by one leaves no
    // half-built datagram.
    for (const std::uint8_t id : ids)
        check_rule(m, *find_group(m, id), set);
    mcm::datagram_writer writer(request, mcm::unicast_request);
    for (const std::uint8_t id : ids) {
        const group_form& group = *find_group(m, id);
        // A group with nothing to write gets no block, so a record with a single writable field
        // present sends just the groups that write it.
        if (std::none_of(group.fields.begin(), group.fields.end(),
                         [&](const wire_field& wire) { return written_present(m, wire, set); }))
            continue;
        mcm::block_writer block(writer, parameter_command);
        block.write_u8(address);
        block.write_u8(id);
        std::uint8_t* data = block.reserve(group.length);
        // Bytes without a present field must go out as zero, and write_field only ORs bits in, so
        // the clearing has to come before it.
        std::memset(data, 0, group.length);
        for (const wire_field& wire : group.fields) {
            if (!written_present(m, wire, set))
                continue;
            write_field(place(m, wire), wire, set, data);
            // Bits 0 to 7 lie in the first data byte, 8 to 15 in the second: flag 9 sets bit 1 of
            // byte 1. Fields that share a flag simply set it again.
            if (wire.flag >= 0)
                data[wire.flag / 8] = static_cast<std::uint8_t>(data[wire.flag / 8] | 1u << (wire.flag % 8));
        }
    }
    writer.finish();
}

// Finds the table row by what follows the model word: QX410L::modulator::buc with 27 bytes gives
// the buc row. An unknown name and a known one with another size throw different texts.
const named_record& dispatch(const model& m, std::u16string_view name, std::size_t size) {
    std::u16string_view suffix;
    // The alias stands for the unit record alone: QX402L::unit is taken as ::unit, while
    // QX402L::demodulator falls through and throws. The first test is needed because starts_with
    // holds for an empty view.
    if (!m.unit_alias.empty() && name.starts_with(m.unit_alias) &&
        name.substr(m.unit_alias.size()) == u"::unit")
        suffix = u"::unit";
    else if (name.starts_with(m.word))
        suffix = name.substr(m.word.size());
    else
        throw generic_error(invalid_data_text);
    for (const named_record& named : m.names) {
        if (named.suffix != suffix)
            continue;
        if (named.size != size)
            throw generic_error(unexpected_size_text);
        return named;
    }
    throw generic_error(invalid_data_text);
}

void encode(const model& m, mcm::datagram& request, std::u16string_view name, std::size_t size,
            std::uint8_t address, const void* record) {
    // Must come first: it settles that size equals the table's before size bytes are copied from
    // record.
    const named_record& named = dispatch(m, name, size);
    // The record is placed into an empty set where it lies, so every group reads its fields from one place.
    std::array<std::uint8_t, sizeof(QX410L::parameter_set)> set{};
    // Stays 0 for a full set, which begins where the array does. Otherwise it becomes the record's
    // base, plus the section's offset if a lone section was named: ::demodulator on the QX410L
    // goes to 248 and ends at 319, inside the 320-byte set.
    std::size_t at = 0;
    if (named.record != full_set) {
        at = m.bases[named.record];
        if (named.section != whole)
            at += m.layouts[named.record]->sections[static_cast<std::size_t>(named.section)].offset;
    }
    std::memcpy(set.data() + at, record, size);
    encode_set(m, request, set.data(), named.groups, address);
}

// Adds one element to the set: what earlier elements stored stays unless the same field comes
// again. An element is three leading bytes, the second of them the group id, and then the group's
// data.
void decode(const model& m, std::uint8_t* set, const std::uint8_t* element, std::size_t length) {
    // Guards the read of element[1] and keeps length - 3 below from wrapping around.
    if (length < 3)
        throw generic_error(qx_bad_response_length_text);
    const group_form* group = find_group(m, element[1]);
    // A group the model does not know is passed over without an error, before its length is looked
    // at.
    if (!group)
        return;
    // Only an exact fit will do: group 5, with 8 data bytes, needs a length of 11.
    if (length - 3 != group->length)
        throw generic_error(qx_bad_response_length_text);
    for (const wire_field& wire : group->fields) {
        if ((wire.access & read_only) == 0)
            continue;
        const field_place field = place(m, wire);
        read_field(field, wire, element + 3, set);
        // Encoding goes by this bit, so a value stored without it would count as absent.
        set_present(set + field.section, wire.bit, true);
    }
}

} // namespace

// Types '4' and '5' use address 1 whatever the device; the others use the low byte of the device
// address, so 258 would become 2.
std::uint8_t qx_address_byte(char unit_type, std::uint32_t device_address) {
    if (unit_type == '4' || unit_type == '5')
        return 1;
    return static_cast<std::uint8_t>(device_address);
}

// Defines one model namespace's functions over the shared table-driven ones. The cast treats the
// parameter set as plain bytes, so its records must lie at the model's bases. The decoder from
// make_group_decoder holds a reference: the set has to outlive it, and successive elements gather
// in the same set.
#define KRX_QX_MODEL(NS, MODEL)                                                                              \
    namespace NS {                                                                                           \
    void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,    \
                const void* record) {                                                                        \
        parameters::encode(MODEL, request, name, size, address, record);                                     \
    }                                                                                                        \
    void decode(parameter_set& set, const std::uint8_t* element, std::size_t length) {                       \
        parameters::decode(MODEL, reinterpret_cast<std::uint8_t*>(&set), element, length);                   \
    }                                                                                                        \
    group_decoder make_group_decoder(parameter_set& set) {                                                   \
        return [&set](std::span<const std::uint8_t> record) { decode(set, record.data(), record.size()); };  \
    }                                                                                                        \
    }

KRX_QX_MODEL(QX410L, qx410l_model)
KRX_QX_MODEL(QX410I, qx410i_model)
KRX_QX_MODEL(QX404L, qx404l_model)
KRX_QX_MODEL(QX404I, qx404i_model)

#undef KRX_QX_MODEL

} // namespace tarnwick::parameters
