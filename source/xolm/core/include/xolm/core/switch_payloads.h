// Payloads of the commands that switch carriers: tuning (23) in its full and short forms, command 22,
// command 21's pair and rule entries, the one-byte command 9, and the records that carry one of them to a
// unit. Addresses and pair values are big-endian; the IF frequency and the settings values are written
// least significant byte first, as units read them.
#pragma once

#include <xolm/core/model_access.h>

#include <xolm/unit/datagram_writer.h>

#include <win/types.h>
#include <win/unknwn.h>

#include <cstdint>

namespace tarnwick::switching {

// A carrier as the tuning command carries it. device_type names the family of the codes (200 and up
// QX4XX, ':' RT3180); 0 when no settings are carried, and the target family's defaults are written.
struct carrier_settings {
    std::int64_t frequency = 0;
    std::uint32_t bit_rate = 0;
    std::uint16_t power = 0;
    std::uint8_t device_type = 0;
    std::uint8_t fec_rate = 0;
    std::uint8_t modulation = 0;
    std::uint8_t fec_type = 0;
    bool forced = false;
};

// Status of a switch participant.
enum switch_status : std::uint32_t {
    not_sent = 0,
    unit_failed = 1,
    done = 2,
    no_answer = 3,
    manager_set = 4,
};

// 0x80041000 + status for 0, 1, 3, 4 (in that order of codes), S_OK for 2, E_UNEXPECTED otherwise.
HRESULT status_to_hresult(std::uint32_t status) noexcept;

// The IF a modem is tuned to for a carrier at the RF frequency, as the tuning command carries it (its low
// 32 bits): 0 for 0 without asking the modem; else the modem's site (IKwsModem) converts it. A failing
// HRESULT (an object that is no modem among them) is raised as a COM error; a modem without a site is
// bad_pointer. Serves as a switch entry's if_function.
std::uint32_t rf_to_if(IUnknown* modem, std::int64_t rf);

} // namespace tarnwick::switching

namespace tarnwick::mcm {

inline constexpr std::uint8_t pair_command = 21;
inline constexpr std::uint8_t attach_command = 22;
inline constexpr std::uint8_t tuning_command = 23;
inline constexpr std::uint8_t byte_command = 9;

// The caller's values of a full tuning command.
struct tuning_values {
    std::uint32_t first = 0; // a unit address
    std::uint32_t if_frequency = 0;
    bool flag_40 = false; // forced
    bool flag_10 = false;
};

// The payload of command 23 into an open block: the full form when full is set, else the short form
// (values.flag_40 alone kept). The codes are converted before anything is written.
void write_tuning_payload(block_writer& block, bool full, const device_key& target,
                          const tuning_values& values, const switching::carrier_settings& settings);
// The payload of block command 19: the value big-endian.
void write_u32_payload(block_writer& block, std::uint32_t value);

// Command 23, full form, for the target device: the codes converted to its family (generic_error
// "unknown device type" for a target of neither family, or the conversion's own text).
void write_tuning_block(record_writer& record, const device_key& target, const tuning_values& values,
                        const switching::carrier_settings& settings);
// Command 23, short form: zero but the key byte and 0x40 when flag is set.
void write_tuning_clear_block(record_writer& record, const device_key& target, bool flag);
// Command 22: the key byte, 0x01, the value (big-endian), 0x01, the second value.
void write_command22_block(record_writer& record, std::uint8_t key_byte, std::uint32_t value,
                           std::uint8_t second);

// Entries of command 21; the caller counts them in the block's leading count byte.
void write_pair_entry(block_writer& block, std::uint8_t kind, std::uint8_t second, std::uint32_t first_value,
                      std::uint32_t second_value);
void write_rule_entry(block_writer& block, std::uint8_t second, std::uint32_t first_value,
                      std::uint32_t second_value);

// One record addressed to the target's unit holding the one command.
void put_tuning_record(datagram_writer& datagram, const device_key& target, const tuning_values& values,
                       const switching::carrier_settings& settings);
void put_tuning_clear_record(datagram_writer& datagram, const device_key& target, bool flag);
void put_command22_record(datagram_writer& datagram, const device_key& target, std::uint32_t value,
                          std::uint8_t second);
void put_byte_record(datagram_writer& datagram, std::uint32_t address, std::uint8_t value);

// The byte of a device key that the commands carry: the low byte of the device address.
constexpr std::uint8_t key_byte(const device_key& key) noexcept {
    return static_cast<std::uint8_t>(key.device_number);
}

} // namespace tarnwick::mcm

namespace tarnwick {

// The address as dotted decimal from its highest byte, always terminated.
void format_address(WCHAR (&buffer)[32], std::uint32_t address) noexcept;

} // namespace tarnwick
