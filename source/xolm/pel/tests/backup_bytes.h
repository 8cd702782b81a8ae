// The manager's backup stream written field by field: the model block of a model without nodes and with
// the default settings, the heartbeat trio and the two unit lists. Integers little-endian.
#pragma once

#include <krx/testing/field_bytes.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pel_test {

using bytes = std::vector<std::uint8_t>;
using krx::testing::hex_of;

// Little-endian fields, as the backup stream holds them.
using stream_bytes = krx::testing::field_bytes;

// The model block of a model without nodes, with the default settings, then the manager's part.
struct backup_content {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> networks; // mode, id
    std::vector<std::uint8_t> transponders;                      // id, mode 1, transponder_value
    std::uint32_t transponder_value = 7;
    std::vector<std::pair<bytes, std::uint32_t>> mac_bindings; // MAC, address of a QX410L node
    std::uint32_t debounce = 10;
    std::uint32_t interval = 2500;
    std::uint32_t timeout = 10250;
    std::uint32_t version = 0x00010002;
};

inline bytes backup_stream(const backup_content& c) {
    stream_bytes s;
    s.u32(c.version);
    // ModemFailureThreshold, TxFlowcastDatarate, RxFlowcastDatarate, DisconnectTimeout, RetryTimeout,
    // RetryCount, Guardband.
    for (std::uint32_t word : {3u, 512u, 32u, 120000u, 5000u, 3u, 35u})
        s.u32(word);
    s.u16(49152).u8(0).u32(0xEF040506).u8(0x00); // BasePort, McmTosValue, 239.4.5.6, legacy mode set
    s.u32(static_cast<std::uint32_t>(c.networks.size()));
    for (auto [mode, id] : c.networks)
        s.u8(mode).u8(id);
    s.u32(static_cast<std::uint32_t>(c.transponders.size()));
    for (std::uint8_t id : c.transponders)
        s.u8(id).u8(1).u32(c.transponder_value);
    s.u32(0); // nodes
    s.u32(static_cast<std::uint32_t>(c.mac_bindings.size()));
    for (const auto& [mac, address] : c.mac_bindings) {
        for (std::uint8_t b : mac)
            s.u8(b);
        s.u8('4').u32(address);
    }
    s.u32(0); // demodulator allocations
    s.u32(c.debounce).u32(c.interval).u32(c.timeout);
    s.u32(0).u32(0); // MOKA and RT3180 units
    return s.data;
}

} // namespace pel_test
