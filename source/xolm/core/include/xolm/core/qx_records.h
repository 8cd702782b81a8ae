// The full parameter sets of the QX units (QX410L, QX410I, QX404L, QX404I; the QX402 units use the QX404
// sets) and the wire forms of the parameter groups that command 8 reads and writes. A named record (a whole
// set, a unit or device record, or one of their groups) is written by name and size; reply groups are
// decoded into the full set.
//
//     tarnwick::parameters::QX410L::encode(request, u"QX410L::modulator::radio", sizeof(radio), 1, &radio);
//     tarnwick::query_parameter_groups(address, 1, QX410L::modulator_groups,
//     QX410L::make_group_decoder(set));
#pragma once

#include <xolm/core/device_records.h>
#include <xolm/core/unit_exchanges.h>
#include <xolm/core/unit_records.h>
#include <xolm/unit/buffer_pool.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::parameters {

inline constexpr const char16_t* invalid_data_text = u"invalid data error";
inline constexpr const char16_t* unexpected_size_text =
    u"unexpected structure size used... (needs a better description)";
inline constexpr const char16_t* qx_bad_response_length_text = u"bad response length";
inline constexpr const char16_t* store_load_rule_text =
    u"The parameters 'Configuration Store Location' & 'Configuration Load Location' must be valid";
inline constexpr const char16_t* events_log_rule_text =
    u"The parameters 'Clear Events Log' & 'Re-Initialize Unread Pointer' must be valid";
inline constexpr const char16_t* statistics_log_rule_text =
    u"The parameters 'Clear Statistics Log', 'Re-Initialize Unread Pointer' & 'Statistics Sample Interval' "
    u"must be valid";
inline constexpr const char16_t* qx410_modulator_mask_rule_text =
    u"The parameters 'Tx FIFO Alarm Mask', 'Tx G.703 Alarm Mask', 'Tx AIS Alarm Mask' & 'BUC Alarm Mask' "
    u"must be valid";
inline constexpr const char16_t* qx410_demodulator_mask_rule_text =
    u"The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'Rx AIS Alarm Mask', 'Rx Buffer Alarm Mask', "
    u"'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' must be valid";
inline constexpr const char16_t* qx40x_demodulator_mask_rule_text =
    u"The parameters 'Rx AGC Alarm Mask', 'Rx EbNo Alarm Mask', 'LNB Alarm Mask' & 'Rx Unlock Alarm Mask' "
    u"must be valid";

// The command that carries parameter groups.
inline constexpr std::uint8_t parameter_command = 8;

// The address byte in front of every group block: 1 for QX410 units ('4', '5'); for QX404 and QX402 units
// 0 for unit groups and the low byte of the demodulator's device address (its slot) for its groups.
std::uint8_t qx_address_byte(char unit_type, std::uint32_t device_address);

// The full sets, one record after the other and a spare byte no encoder or decoder uses.
namespace QX410L {
struct parameter_set {
    struct unit unit;
    struct modulator modulator;
    struct demodulator demodulator;
    std::uint8_t spare = 0;
};
} // namespace QX410L
namespace QX410I {
struct parameter_set {
    struct unit unit;
    struct modulator modulator;
    struct demodulator demodulator;
    std::uint8_t spare = 0;
};
} // namespace QX410I
namespace QX404L {
struct parameter_set {
    struct unit unit;
    struct demodulator demodulator;
    std::uint8_t spare = 0;
};
} // namespace QX404L
namespace QX404I {
struct parameter_set {
    struct unit unit;
    struct demodulator demodulator;
    std::uint8_t spare = 0;
};
} // namespace QX404I

static_assert(sizeof(QX410L::parameter_set) == 320 && sizeof(QX410I::parameter_set) == 284 &&
              sizeof(QX404L::parameter_set) == 194 && sizeof(QX404I::parameter_set) == 194);

// Per model:
//
// encode: starts a 'C' datagram in request, appends one command-8 block (address byte, group id, group
// data) per group of the named record that has a present field it writes, and closes the datagram. The name
// must be one of the model's exactly (else generic_error invalid_data_text) with its size (else
// unexpected_size_text); a group given incompletely throws its rule text before any block is written;
// buffer_overflow when a block does not fit.
//
// decode: one reply element (byte 1 the group id, group data from byte 3). An unknown group is ignored; a
// group data length other than the group's throws qx_bad_response_length_text before anything of it is
// stored. Every field the group carries is stored and its presence bit set.
namespace QX410L {
void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,
            const void* record);
void decode(parameter_set& set, const std::uint8_t* element, std::size_t length);
group_decoder make_group_decoder(parameter_set& set);
// The read lists of a unit query (address byte 1).
inline constexpr std::array<std::uint8_t, 8> unit_groups{0, 4, 1, 8, 9, 5, 193, 196};
inline constexpr std::array<std::uint8_t, 5> modulator_groups{64, 65, 66, 67, 71};
inline constexpr std::array<std::uint8_t, 5> demodulator_groups{128, 129, 130, 131, 135};
} // namespace QX410L
namespace QX410I {
void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,
            const void* record);
void decode(parameter_set& set, const std::uint8_t* element, std::size_t length);
group_decoder make_group_decoder(parameter_set& set);
inline constexpr std::array<std::uint8_t, 8> unit_groups{0, 4, 1, 8, 9, 5, 193, 196};
inline constexpr std::array<std::uint8_t, 4> modulator_groups{64, 65, 66, 67};
inline constexpr std::array<std::uint8_t, 4> demodulator_groups{128, 129, 130, 131};
} // namespace QX410I
// The QX404L encoder also takes "QX402L::unit" and the QX404I one "QX402I::unit" as the unit record.
namespace QX404L {
void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,
            const void* record);
void decode(parameter_set& set, const std::uint8_t* element, std::size_t length);
group_decoder make_group_decoder(parameter_set& set);
// Unit groups with address byte 0, a demodulator's with its slot.
inline constexpr std::array<std::uint8_t, 3> unit_groups{0, 1, 8};
inline constexpr std::array<std::uint8_t, 5> demodulator_groups{128, 129, 130, 131, 135};
} // namespace QX404L
namespace QX404I {
void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,
            const void* record);
void decode(parameter_set& set, const std::uint8_t* element, std::size_t length);
group_decoder make_group_decoder(parameter_set& set);
inline constexpr std::array<std::uint8_t, 3> unit_groups{0, 1, 8};
inline constexpr std::array<std::uint8_t, 5> demodulator_groups{128, 129, 130, 131, 135};
} // namespace QX404I

} // namespace tarnwick::parameters
