// The unit side of the file transfer protocol: the transfer requests a unit reads on its command port
// (commands 38 put and 39 get), its control replies, the data packets of a transfer, and the transfers
// themselves, each on a data socket of its own. What a unit receives is kept per unit and name; a kept or
// offered file is what a get sends. Written from the bytes on the wire; nothing here trusts a length.
#pragma once

#include "codec.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

namespace unitsim::flowcast {

constexpr std::uint8_t put_command = 38;
constexpr std::uint8_t get_command = 39;
constexpr std::uint8_t version_command = 24;

constexpr std::uint16_t block_packet = 3;
constexpr std::uint16_t status_query = 4;
constexpr std::uint16_t go_ahead = 15;
constexpr std::uint16_t missing_list = 23;

constexpr std::uint32_t block_size = 1024;
// Indices in one missing-block list: 1472 bytes in all.
constexpr std::size_t most_listed = 367;

// A put or get request: the block of command 38 or 39.
struct request {
    std::uint8_t command = 0;
    std::uint16_t port = 0;       // the requester's UDP port
    std::uint16_t block_size = 0; // always 1024 from the library
    std::uint32_t value = 0;      // put: file size; get: rate in kbit/s
    std::string name;
};

// [u16 port][u16 block size][u32 value][u32 name length N][N name bytes]; none when the block is of another
// command or its payload is not exactly 12 + N bytes.
std::optional<request> parse_request(const block& b);

// Reply items of the control reply (the 'D' reply's single item).
bytes accept_put(std::uint16_t transfer, std::uint16_t port);
bytes accept_get(std::uint16_t transfer, std::uint16_t port, std::uint32_t size);
bytes refusal(std::uint8_t status, std::string_view text);
// The item of command 24: major at bytes 0-1, minor at 2-3, one byte 0.
bytes version_item(std::uint16_t major, std::uint16_t minor);

// A data packet: the transfer id and the type, then per type the block index and data (3) or the listed
// indices (23).
struct packet {
    std::uint16_t transfer = 0;
    std::uint16_t type = 0;
    std::uint32_t index = 0;
    bytes data;
    std::vector<std::uint32_t> indices;
};

// None when shorter than 4 bytes, a block without its index, or a list not made of whole indices.
std::optional<packet> parse_packet(std::span<const std::uint8_t> datagram);
bytes write_block(std::uint16_t transfer, std::uint32_t index, std::span<const std::uint8_t> data);
// A packet of only the id and type (status query, go-ahead).
bytes write_signal(std::uint16_t transfer, std::uint16_t type);
bytes write_missing(std::uint16_t transfer, std::span<const std::uint32_t> indices);

// Blocks of a file: ceil(size / 1024).
std::uint32_t block_count(std::uint32_t size);
// The schedule of one block of length bytes at rate kbit/s: (8 * length + 384) / rate ms.
std::chrono::nanoseconds block_time(std::uint32_t length, std::uint32_t rate);

// The reflected CRC-32 (polynomial 0xEDB88320) of the bytes.
std::uint32_t crc32(std::span<const std::uint8_t> data);

// The transfers of every unit of a simulator, and what each unit keeps.
class host {
public:
    using clock = std::chrono::steady_clock;
    using logger = std::function<void(std::string_view)>;

    explicit host(logger log);
    ~host();
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    // A transfer request that reached unit's command port from address `from`: the reply item. An accepted
    // request opens the transfer's data socket on the unit's address.
    bytes open(std::uint32_t unit, const request& r, std::uint32_t from);

    // The unit commands of this side (refuse, drop, silent, stored, save, offer); false with why when one
    // fails. args are the words after the unit.
    static bool owns(std::string_view verb);
    bool execute(std::string_view verb, std::uint32_t unit, const std::vector<std::string_view>& args,
                 std::string_view rest, std::string& why);
    void set_trace(bool on) { m_trace = on; }

    // The data sockets to watch; then serve() with the same vector.
    void watch(std::vector<pollfd>& fds) const;
    void serve(std::span<const pollfd> fds);
    // Sends what is due and ends transfers that have run out of time.
    void tick();
    // When tick() has something to do next; none when nothing is scheduled.
    std::optional<clock::time_point> due() const;

private:
    struct transfer;
    struct unit_state {
        std::map<std::string, bytes> files;
        std::optional<std::pair<std::uint8_t, std::string>> refuse;
        std::set<std::uint32_t> drop_blocks;
        unsigned drop_percent = 0;
        std::optional<std::uint32_t> silent_after;
        std::uint16_t next_transfer = 1;
        std::minstd_rand random;
    };

    unit_state& state(std::uint32_t unit);
    bool dropped(unit_state& u, transfer& t, std::uint32_t index);
    void receive(transfer& t);
    void on_put_packet(transfer& t, const packet& p);
    void on_get_packet(transfer& t, const packet& p);
    void send_due(transfer& t, clock::time_point now);
    void send(transfer& t, const bytes& data);
    void log(const transfer& t, const std::string& what);

    logger m_log;
    bool m_trace = false;
    std::map<std::uint32_t, unit_state> m_units;
    std::vector<std::unique_ptr<transfer>> m_transfers;
};

} // namespace unitsim::flowcast
