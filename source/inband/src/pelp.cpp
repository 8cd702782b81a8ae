#include <inband/pelp.h>

#include <stdexcept>

namespace inband::pelp {

namespace {

std::uint16_t get_u16(const std::uint8_t* at) noexcept {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint32_t get_u32(const std::uint8_t* at) noexcept {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_destinations(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& destinations) {
    if (destinations.size() > 0xFF)
        throw std::length_error("more than 255 destinations");
    out.push_back(static_cast<std::uint8_t>(destinations.size()));
    for (std::uint32_t address : destinations)
        put_u32(out, address);
}

} // namespace

parsed_request read_request(std::span<const std::uint8_t> datagram) {
    parsed_request parsed;
    if (datagram.size() < request_header_size || datagram[0] != 0 || datagram[1] != kind_request ||
        get_u16(&datagram[2]) != version) {
        parsed.fault = request_fault::not_a_request;
        return parsed;
    }
    parsed.value.request_id = get_u16(&datagram[4]);
    const std::size_t count = datagram[6];
    std::size_t at = request_header_size;
    parsed.value.records.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        if (datagram.size() - at < request_record_size) {
            parsed.fault = request_fault::truncated;
            parsed.value.records.clear();
            return parsed;
        }
        const std::uint8_t* record = &datagram[at];
        const std::size_t destinations = record[18];
        if (datagram.size() - at - request_record_size < 4 * destinations) {
            parsed.fault = request_fault::truncated;
            parsed.value.records.clear();
            return parsed;
        }
        request_record& taken = parsed.value.records.emplace_back();
        taken.flags = record[0];
        taken.application_type = record[1];
        taken.minimum = get_u32(record + 2);
        taken.maximum = get_u32(record + 6);
        taken.remote_address = get_u32(record + 10);
        taken.session_id = get_u32(record + 14);
        taken.destinations.reserve(destinations);
        for (std::size_t d = 0; d < destinations; ++d)
            taken.destinations.push_back(get_u32(record + request_record_size + 4 * d));
        at += request_record_size + 4 * destinations;
    }
    return parsed;
}

std::vector<std::uint8_t> write_request(const request& value) {
    if (value.records.size() > 0xFF)
        throw std::length_error("more than 255 records");
    std::vector<std::uint8_t> out{0x00, kind_request};
    put_u16(out, version);
    put_u16(out, value.request_id);
    out.push_back(static_cast<std::uint8_t>(value.records.size()));
    for (const request_record& record : value.records) {
        out.push_back(record.flags);
        out.push_back(record.application_type);
        put_u32(out, record.minimum);
        put_u32(out, record.maximum);
        put_u32(out, record.remote_address);
        put_u32(out, record.session_id);
        put_destinations(out, record.destinations);
    }
    return out;
}

std::uint8_t reply_status(std::span<const outcome> outcomes) noexcept {
    std::size_t failed = 0;
    bool critical = false;
    for (const outcome& each : outcomes) {
        if (each.result == result_success)
            continue;
        ++failed;
        critical = critical || each.critical;
    }
    if (failed == 0)
        return status_all_succeeded;
    if (failed == outcomes.size())
        return status_all_failed;
    return critical ? status_critical_failed : status_some_failed;
}

std::vector<std::uint8_t> write_reply(const reply& value) {
    if (value.records.size() > 0xFF)
        throw std::length_error("more than 255 records");
    std::vector<std::uint8_t> out{0x00, kind_reply};
    put_u16(out, version);
    put_u16(out, value.request_id);
    out.push_back(value.status);
    out.push_back(static_cast<std::uint8_t>(value.records.size()));
    for (const reply_record& record : value.records) {
        put_u16(out, record.result);
        put_u32(out, record.granted);
        put_u32(out, record.remote_address);
        put_u32(out, record.session_id);
        put_destinations(out, record.destinations);
    }
    if (out.size() > largest_datagram)
        throw std::length_error("reply longer than a datagram");
    return out;
}

std::vector<std::uint8_t> write_interim(std::uint16_t request_id) {
    std::vector<std::uint8_t> out{0x00, kind_reply};
    put_u16(out, version);
    put_u16(out, request_id);
    out.push_back(status_interim);
    out.push_back(0);
    return out;
}

std::optional<reply> read_reply(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < reply_header_size || datagram[0] != 0 || datagram[1] != kind_reply)
        return std::nullopt;
    reply read;
    read.request_id = get_u16(&datagram[4]);
    read.status = datagram[6];
    const std::size_t count = datagram[7];
    std::size_t at = reply_header_size;
    for (std::size_t index = 0; index < count; ++index) {
        if (datagram.size() - at < reply_record_size)
            break;
        const std::uint8_t* record = &datagram[at];
        const std::size_t destinations = record[14];
        if (datagram.size() - at - reply_record_size < 4 * destinations)
            break;
        reply_record& taken = read.records.emplace_back();
        taken.result = get_u16(record);
        taken.granted = get_u32(record + 2);
        taken.remote_address = get_u32(record + 6);
        taken.session_id = get_u32(record + 10);
        for (std::size_t d = 0; d < destinations; ++d)
            taken.destinations.push_back(get_u32(record + reply_record_size + 4 * d));
        at += reply_record_size + 4 * destinations;
    }
    return read;
}

std::optional<reply_header> read_reply_header(std::span<const std::uint8_t> datagram) noexcept {
    if (datagram.size() < reply_header_size)
        return std::nullopt;
    return reply_header{get_u16(&datagram[2]), get_u16(&datagram[4]), datagram[6], datagram[7]};
}

std::vector<std::uint8_t> write_ack(std::uint16_t request_id) {
    return {0x00,
            kind_ack,
            static_cast<std::uint8_t>(version),
            static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(request_id),
            static_cast<std::uint8_t>(request_id >> 8)};
}

bool is_ack(std::span<const std::uint8_t> datagram, std::uint16_t request_id) noexcept {
    return datagram.size() == ack_size && datagram[0] == 0x00 && datagram[1] == kind_ack &&
           datagram[2] == static_cast<std::uint8_t>(version) && datagram[3] == (version >> 8) &&
           datagram[4] == static_cast<std::uint8_t>(request_id) && datagram[5] == (request_id >> 8);
}

} // namespace inband::pelp
