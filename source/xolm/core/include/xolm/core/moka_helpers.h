// What the manager does for a MOKA unit object: the walk of the items the unit sends on its own, its status
// record and the write of its settings. The unit passes its fields in and delivers the events.
#pragma once

#include <Network/network_shared.h>
#include <win/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct MOKA_DATA {
    WCHAR* Name;
    ULONG NetworkId;
    ULONG IpAddress;
    ULONG SubnetMask;
};

struct MOKA_STATUS {
    LONG Alarms;
    LONG Latitude;
    LONG Longitude;
    LONG Heading;
    LONG Speed;
};

namespace tarnwick {

// The fields of a MOKA unit that the helpers read and change; the unit holds its lock around a call.
struct moka_fields {
    std::u16string name;
    std::uint32_t network_id = 0;
    std::uint32_t address = 0; // host order
    std::uint32_t subnet_mask = 0;
    bool contact = false;
    std::int32_t alarm_count = 0;
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    std::int32_t heading = 0;
    std::int32_t speed = 0;
};

// The unit's events and its registry save, as the helpers raise them.
class moka_sink {
public:
    virtual void gps_data(const GPS_DATA& position) = 0;
    virtual void status_changed(const MOKA_STATUS& status) = 0;
    virtual void data_changed(const MOKA_DATA& data) = 0;
    virtual void save() = 0;

protected:
    ~moka_sink() = default;
};

// The items of an 'I' datagram the unit sent (the whole datagram): item 3 sets the network id from its
// first two bytes; item 66 holds Longitude, Latitude, Heading and Speed (big-endian 32-bit), stored when
// any differs, and then the position and the status are raised after the walk. io::underflow when an item
// or one of those values is cut short (what was stored before stays). True when an item 0 was seen.
bool moka_report_items(moka_fields& unit, std::span<const std::uint8_t> datagram, moka_sink& events);

// Alarms -1 without contact or for a negative count, else the count; then the stored position.
MOKA_STATUS moka_status(const moka_fields& unit) noexcept;

// generic_error "cannot change ip address!" when IpAddress is not the unit's; else stores the name, the
// network id and the mask, raises data_changed and saves.
void moka_write_data(const MOKA_DATA& data, moka_fields& unit, moka_sink& events);

} // namespace tarnwick
