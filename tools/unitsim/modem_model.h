// The second-platform units a simulated unit can be: an RT3180 modem (a parameter set of command-8 groups it
// keeps, the registration commands, reports of its alarms and modem states) or a MOKA terminal (a position it
// reports). Written from the bytes of the unit command protocol, independent of the server's codecs.
#pragma once

#include "codec.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

enum class unit_model { plain, rt3180, moka, qx410l, qx410i, qx404l, qx404i };

// The model of a name ("rt3180", "moka", "qx410l", "qx410i", "qx404l", "qx404i", and "qx402l" and "qx402i",
// which are the QX404 ones); plain for any other.
unit_model model_named(std::string_view name);

// The content code of a model's 'I' reports: 58 for the RT3180, 128 for the MOKA.
std::uint16_t report_code(unit_model model);

// The wire length of a parameter group, or 0 for an unknown group.
std::size_t group_length(std::uint8_t group);

// What a unit of a model keeps.
struct modem_model {
    explicit modem_model(unit_model kind);

    unit_model kind;
    std::string name;
    std::array<std::uint8_t, 6> mac{};
    std::uint32_t subnet_mask = 0xFFFFFF00;
    std::uint8_t node_values[2] = {0, 0};
    // Command-8 groups by id, in their wire form (flags included).
    std::map<std::uint8_t, bytes> groups;
    // The QX units' command-8 groups by address byte (high byte) and id.
    std::map<std::uint16_t, bytes> addressed_groups;
    bool modulator = true;
    std::uint8_t heartbeat_period = 0;   // command 27, in 250 ms
    std::uint32_t auto_home_seconds = 0; // command 31
    bytes alarm_mask{0x00, 0x00};        // command 20
    // MOKA position, in its report's wire order.
    std::int32_t longitude = 0, latitude = 0, heading = 0, speed = 0;
    // Periodic reports.
    std::vector<std::uint8_t> periodic;
    std::chrono::milliseconds interval{0};
    std::chrono::steady_clock::time_point next_report{};
};

// The reply item of one request block, or none when the model does not know the command. What the block
// changed is told in note (empty when nothing).
std::optional<bytes> answer_block(modem_model& unit, std::uint8_t network, const block& request,
                                  std::string& note);

// Applies a command-8 write (group data with its wire flags) to the kept group: only the fields whose
// wire presence bit is set change. False for a group that is not writable or data of the wrong length.
bool write_group(modem_model& unit, std::uint8_t group, std::span<const std::uint8_t> data);

// An 'I' report: 00 'I', the content code (big-endian), 00, the element count, then [id][length][payload]
// per element. Elements: 0 and 4 empty, 1 the address and mask, 3 the network id (u16); RT3180: 65 the
// modulator byte (0x10 when receive-only), 66-68 the alarm groups 4, 33, 49 without their flags, 69 and 70
// the modulator and demodulator states; MOKA: 66 the position (Longitude, Latitude, Heading, Speed). None
// for an element the model does not have.
std::optional<bytes> write_report(const modem_model& unit, std::uint32_t address, std::uint8_t network,
                                  std::span<const std::uint8_t> elements);

} // namespace unitsim
