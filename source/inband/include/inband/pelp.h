// The switch-request datagrams a remote's relay sends to the in-band service on UDP 49168, and the replies
// the service sends back: the request (header and records), the interim and final replies and the
// acknowledgement. Every multi-byte field is big-endian except the acknowledgement's two words, which are
// little-endian. Pure code: no sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace inband::pelp {

inline constexpr std::uint16_t port = 49168;
inline constexpr std::uint16_t version = 2;
// The longest request read and the longest reply built.
inline constexpr std::size_t largest_datagram = 1492;
inline constexpr std::size_t request_header_size = 7;
inline constexpr std::size_t request_record_size = 19;
inline constexpr std::size_t reply_header_size = 8;
inline constexpr std::size_t reply_record_size = 15;
inline constexpr std::size_t ack_size = 6;

inline constexpr std::uint8_t kind_request = 0x80;
inline constexpr std::uint8_t kind_reply = 0x81;
inline constexpr std::uint8_t kind_ack = 0x82;

// Record flags.
inline constexpr std::uint8_t flag_start = 0x01;
inline constexpr std::uint8_t flag_relayed = 0x08;
inline constexpr std::uint8_t flag_critical = 0x20;
inline constexpr std::uint8_t flag_query = 0x80;

// Reply record results.
inline constexpr std::uint16_t result_success = 0;
inline constexpr std::uint16_t result_insufficient_bandwidth = 2;
inline constexpr std::uint16_t result_refused = 16;
inline constexpr std::uint16_t result_invalid = 64;

// Reply statuses; 0 is the interim reply's.
inline constexpr std::uint8_t status_interim = 0;
inline constexpr std::uint8_t status_all_succeeded = 1;
inline constexpr std::uint8_t status_some_failed = 2;
inline constexpr std::uint8_t status_critical_failed = 3;
inline constexpr std::uint8_t status_all_failed = 4;

struct request_record {
    std::uint8_t flags = 0;
    std::uint8_t application_type = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t remote_address = 0;
    std::uint32_t session_id = 0;
    std::vector<std::uint32_t> destinations;

    bool operator==(const request_record&) const = default;
};

struct request {
    std::uint16_t request_id = 0;
    std::vector<request_record> records;

    bool operator==(const request&) const = default;
};

// Why a datagram was not taken as a request.
enum class request_fault {
    none,
    // Shorter than the header, or byte 0, the message kind or the version is not a request's.
    not_a_request,
    // The records run past the datagram's end.
    truncated,
};

struct parsed_request {
    request_fault fault = request_fault::none;
    request value;
};

// Reads a request; nothing beyond the datagram's bytes is read. Bytes after the last record are ignored.
parsed_request read_request(std::span<const std::uint8_t> datagram);
// The request in network order (for requestors and tests).
std::vector<std::uint8_t> write_request(const request& value);

struct reply_record {
    std::uint16_t result = 0;
    std::uint32_t granted = 0;
    std::uint32_t remote_address = 0;
    std::uint32_t session_id = 0;
    std::vector<std::uint32_t> destinations;

    bool operator==(const reply_record&) const = default;
};

struct reply {
    std::uint16_t request_id = 0;
    std::uint8_t status = 0;
    std::vector<reply_record> records;

    bool operator==(const reply&) const = default;
};

// One record's outcome for the reply status.
struct outcome {
    std::uint16_t result = 0;
    bool critical = false;
};

// 1 when nothing failed (also for no records), 4 when everything failed, 3 when a failed record is
// critical, else 2.
std::uint8_t reply_status(std::span<const outcome> outcomes) noexcept;

// The header words and counts of a reply as received.
struct reply_header {
    std::uint16_t version = 0;
    std::uint16_t request_id = 0;
    std::uint8_t status = 0;
    std::uint8_t declared_records = 0;

    bool operator==(const reply_header&) const = default;
};

// The final reply; length_error when it would pass the largest datagram.
std::vector<std::uint8_t> write_reply(const reply& value);
// The interim reply: the header alone with status 0 and no records.
std::vector<std::uint8_t> write_interim(std::uint16_t request_id);
// A reply of at least the header, with the records that lie whole within it; nullopt when it is shorter
// than the header or not a reply.
std::optional<reply> read_reply(std::span<const std::uint8_t> datagram);
// The header of a datagram of at least the header's 8 bytes, whatever its kind; nullopt when shorter (the
// relay's view, which acts on the status alone).
std::optional<reply_header> read_reply_header(std::span<const std::uint8_t> datagram) noexcept;

// The acknowledgement: 0x00 0x82, then the version and the request id least significant byte first.
std::vector<std::uint8_t> write_ack(std::uint16_t request_id);
// True for the acknowledgement of the request id, exactly.
bool is_ack(std::span<const std::uint8_t> datagram, std::uint16_t request_id) noexcept;

} // namespace inband::pelp
