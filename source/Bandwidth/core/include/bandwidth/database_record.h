// The payloads of the bandwidth database events that changes of the inventory write to the event log:
// the operation code, then a creation's binding number and the caller's data, a destruction's data, a
// modem's moniker name, or a change list (tag, old value, new value for each field that differs, in tag
// order, then tag 0). Little-endian, packed.
//
// A payload holds at most 1024 bytes. One that does not fit is cut where the write that did not fit would
// have begun (a text whose characters do not fit keeps its count) and is still posted: the operation that
// records it goes on and succeeds.
//
//     bandwidth::database_record record = bandwidth::changed_record(old_data, new_data);
//     bandwidth::post(record, transponder_unknown, new_data.Name);
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_naming.h>

#include <win/guid.h>
#include <win/unknwn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bandwidth {

inline constexpr GUID database_event_kind = EVENT_BandwidthDatabase;
// The earlier kind of the same events, still found in old log segments: the same operation codes and
// records, other property codes in its change lists.
inline constexpr GUID deprecated_database_event_kind = EVENT_BandwidthDatabaseDeprecated;

enum class database_operation : std::uint32_t {
    pool_changed = 0,
    transponder_changed = 1,
    pool_created = 2,
    pool_destroyed = 3,
    up_converter_changed = 4,
    modulator_inserted = 5,
    modulator_removed = 6,
    down_converter_changed = 7,
    demodulator_inserted = 8,
    demodulator_removed = 9,
    antenna_changed = 10,
    up_converter_created = 11,
    up_converter_destroyed = 12,
    down_converter_created = 13,
    down_converter_destroyed = 14,
    satellite_changed = 15,
    antenna_created = 16,
    antenna_destroyed = 17,
    transponder_created = 18,
    transponder_destroyed = 19,
    satellite_created = 21,
    satellite_destroyed = 22,
};

class database_record {
public:
    static constexpr std::size_t capacity = 1024;

    explicit database_record(database_operation operation);

    std::span<const std::uint8_t> payload() const noexcept { return {m_bytes.data(), m_size}; }
    // True once a write did not fit: the payload ends before it.
    bool cut() const noexcept { return m_cut; }

    // Each write is done whole or, when it does not fit, not at all, and nothing is written after it.
    void put32(std::uint32_t value);
    void put64(std::int64_t value);
    void put16(std::int16_t value);
    void put8(std::uint8_t value);
    // The length's low 16 bits, then that many UTF-16 code units; a null text is the count 0.
    void put_text(const WCHAR* text);
    void put(const RANGE& range);
    void put(const RANGEARRAY& ranges);
    void put(const COORDINATES& location);

private:
    bool reserve(std::size_t count);

    std::array<std::uint8_t, capacity> m_bytes{};
    std::size_t m_size = 0;
    bool m_cut = false;
};

// Creations: the binding number and the data the caller gave the new object.
database_record created_record(std::uint32_t binding, const SATELLITEDATA& data);
database_record created_record(std::uint32_t binding, const ANTENNADATA& data);
database_record created_record(std::uint32_t binding, const UPCONVERTERDATA& data);
database_record created_record(std::uint32_t binding, const DOWNCONVERTERDATA& data);
database_record created_record(std::uint32_t binding, const TRANSPONDERDATA& data);
database_record created_record(std::uint32_t binding, const POOLDATA& data);

// Destructions: the object's data taken before the removal.
database_record destroyed_record(const SATELLITEDATA& data);
database_record destroyed_record(const ANTENNADATA& data);
database_record destroyed_record(const UPCONVERTERDATA& data);
database_record destroyed_record(const DOWNCONVERTERDATA& data);
database_record destroyed_record(const TRANSPONDERDATA& data);
database_record destroyed_record(const POOLDATA& data);

// Changes: the fields that differ between the object's data before the write and the data written.
database_record changed_record(const SATELLITEDATA& old_data, const SATELLITEDATA& new_data);
database_record changed_record(const ANTENNADATA& old_data, const ANTENNADATA& new_data);
database_record changed_record(const UPCONVERTERDATA& old_data, const UPCONVERTERDATA& new_data);
database_record changed_record(const DOWNCONVERTERDATA& old_data, const DOWNCONVERTERDATA& new_data);
database_record changed_record(const TRANSPONDERDATA& old_data, const TRANSPONDERDATA& new_data);
database_record changed_record(const POOLDATA& old_data, const POOLDATA& new_data);

// A modem inserted into or removed from a converter (operations 5, 6, 8, 9): the display name of its
// moniker, null when it gives none.
database_record modem_record(database_operation operation, const WCHAR* moniker_name);

// Posts the record to the attached event log with the caller's SID: the source's moniker names the event's
// source, text (may be null) is its source text. Never throws; nothing happens while no log is attached.
void post(const database_record& record, IUnknown* source, const WCHAR* text) noexcept;

} // namespace bandwidth
