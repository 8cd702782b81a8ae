/*
 * Runs the unit's end of block transfers over UDP. open() checks a request, gives an accepted one
 * its own bound socket and transfer record, and returns a reply that carries the socket's port.
 * Incoming datagrams pass from serve() through receive() to on_put_packet() or on_get_packet(),
 * which update the record; file blocks leave from tick() through send_due(), paced by the
 * requested rate. The caller's poll loop fills its vector with watch(), waits no longer than
 * due(), then calls serve() and tick(), and tick() alone removes transfers. Files and fault
 * settings are kept per unit address in m_units, where execute() changes them.
 */
#include "flowcast.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace unitsim::flowcast {

namespace {

using namespace std::chrono_literals;

// How long a put may pause between packets, a finished put answers status queries, a get waits for its
// go-ahead, and a silent transfer holds its socket.
constexpr auto put_idle = 60s;
constexpr auto put_linger = 10s;
constexpr auto go_ahead_wait = 15s;
constexpr auto silent_hold = 300s;
// A get asks for the missing-block list this often before it takes the getter as done.
constexpr auto query_wait = 1s;
// The query sent right after the last block counts as the first, so an unanswered get ends about
// three seconds after that block.
constexpr int most_queries = 3;
// Larger than any UDP payload over IPv4, so recvfrom() cannot cut a datagram short.
constexpr std::size_t receive_room = 65536;

// Reads high byte first without a bounds check: the caller must know that at + 1 is inside p.
// Bytes 04 00 give 1024.
std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

// The high half is widened before the shift, which keeps the arithmetic unsigned when its top bit
// is set.
std::uint32_t be32(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint32_t>(be16(p, at)) << 16 | be16(p, at + 2);
}

// Only the low 16 bits of value are written; higher bits are lost without notice.
void put16(bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(bytes& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// Takes the address in host byte order: 0x7F000001 gives 127.0.0.1.
std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string crc_text(std::uint32_t crc) {
    // Eight hex digits and the closing zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// The whole text must be the number: an empty text, "12x" and a value too large for T all fail.
// After "12x" value already holds 12, so callers use it only on success.
template <class T>
bool number(std::string_view text, T& value) {
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    return rc == std::errc() && end == text.data() + text.size();
}

// Names travel as words of a command line and as file contents only: no further check is needed than a
// word has, but an empty one is refused.
bool usable_name(std::string_view name) {
    return !name.empty();
}

} // namespace

std::optional<request> parse_request(const block& b) {
    const bytes& p = b.payload;
    // The length test has to precede the reads below, which do not check bounds. The block size is
    // passed on as received; open() judges it.
    if ((b.command != put_command && b.command != get_command) || p.size() < 12)
        return std::nullopt;
    request r;
    r.command = b.command;
    r.port = be16(p, 0);
    r.block_size = be16(p, 2);
    r.value = be32(p, 4);
    const std::uint32_t length = be32(p, 8);
    // Subtracting from the payload size, at least 12 here, avoids the wrap that adding 12 to a
    // length near 2^32 would cause.
    if (length != p.size() - 12)
        return std::nullopt;
    r.name.assign(p.begin() + 12, p.end());
    return r;
}

// Status 0 marks acceptance. Transfer 1 on port 40000 gives the bytes 00 00 01 9C 40.
bytes accept_put(std::uint16_t transfer, std::uint16_t port) {
    bytes out{0x00};
    put16(out, transfer);
    put16(out, port);
    return out;
}

// The put reply with the file size appended, nine bytes in all, so a getter learns the size before
// the first block.
bytes accept_get(std::uint16_t transfer, std::uint16_t port, std::uint32_t size) {
    bytes out = accept_put(transfer, port);
    put32(out, size);
    return out;
}

bytes refusal(std::uint8_t status, std::string_view text) {
    bytes out{status};
    put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

bytes version_item(std::uint16_t major, std::uint16_t minor) {
    bytes out;
    put16(out, major);
    put16(out, minor);
    out.push_back(0x00);
    return out;
}

// A type other than a block or a list passes with only its id and type filled in, and bytes after
// those are ignored; the handler for the transfer's direction decides what to do with it.
std::optional<packet> parse_packet(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < 4)
        return std::nullopt;
    packet p;
    p.transfer = be16(datagram, 0);
    p.type = be16(datagram, 2);
    if (p.type == block_packet) {
        if (datagram.size() < 8)
            return std::nullopt;
        p.index = be32(datagram, 4);
        p.data.assign(datagram.begin() + 8, datagram.end());
    } else if (p.type == missing_list) {
        // The id and type take four bytes, so a multiple of four leaves whole indices only and the
        // loop cannot read past the end. Four bytes alone make an empty list, which means nothing
        // is missing.
        if (datagram.size() % 4 != 0)
            return std::nullopt;
        for (std::size_t at = 4; at < datagram.size(); at += 4)
            p.indices.push_back(be32(datagram, at));
    }
    return p;
}

bytes write_block(std::uint16_t transfer, std::uint32_t index, std::span<const std::uint8_t> data) {
    bytes out;
    out.reserve(8 + data.size());
    put16(out, transfer);
    put16(out, block_packet);
    put32(out, index);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes write_signal(std::uint16_t transfer, std::uint16_t type) {
    bytes out;
    put16(out, transfer);
    put16(out, type);
    return out;
}

// No indices give a bare four-byte packet, the sign that everything arrived. The length is not
// limited here; on_put_packet() stops at most_listed.
bytes write_missing(std::uint16_t transfer, std::span<const std::uint32_t> indices) {
    bytes out = write_signal(transfer, missing_list);
    for (const std::uint32_t i : indices)
        put32(out, i);
    return out;
}

std::uint32_t block_count(std::uint32_t size) {
    // The sum is made in 64 bits because size + 1023 can pass 2^32. Sizes 0, 1024 and 1025 give 0,
    // 1 and 2 blocks.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) + block_size - 1) / block_size);
}

// A full block at 1000 kbit/s takes (8192 + 384) / 1000 = 8.576 ms. The rate must not be 0; open()
// refuses such a get.
std::chrono::nanoseconds block_time(std::uint32_t length, std::uint32_t rate) {
    // kbit/s is bits per millisecond.
    return std::chrono::nanoseconds((static_cast<std::uint64_t>(length) * 8 + 384) * 1'000'000 / rate);
}

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    // Built once, on the first call. Each entry is the effect of eight single-bit steps on one
    // byte value, so the loop below handles a byte per lookup.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    // Undoes the initial inversion for empty input, whose checksum is therefore 0.
    return crc ^ 0xFFFFFFFFu;
}

// One transfer in either direction, owned by m_transfers once open() accepts it. A silent transfer
// keeps its socket but neither answers nor sends; a done put still answers, while a done get only
// waits to be removed.
struct host::transfer {
    std::uint32_t unit = 0;
    bool put = true;
    std::uint16_t id = 0;
    std::string name;
    int fd = -1;
    // Host byte order, like unit; send() converts it.
    std::uint32_t peer = 0;
    std::uint16_t peer_port = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint32_t rate = 0;
    // For a put, a buffer of the full declared size; for a get, a copy of the file, so a later
    // offer or put of the same name does not change what is being sent.
    bytes data;
    std::vector<bool> have; // put: blocks received
    std::uint32_t have_count = 0;
    std::uint32_t passed = 0; // blocks received (put) or sent (get), for falling silent
    // Copied from the unit at opening: a later silent command affects new transfers only.
    std::optional<std::uint32_t> silent_after;
    // Listed blocks already dropped in this transfer, so that a repeat can get through.
    std::set<std::uint32_t> dropped_once;
    bool silent = false;
    bool started = false; // get: the go-ahead came
    bool done = false;
    std::deque<std::uint32_t> queue; // get: blocks still to send
    int queries = 0;
    clock::time_point opened;
    clock::time_point next_send;
    clock::time_point expires;

    // Closing here also covers the path in open() where the socket exists but binding it fails.
    ~transfer() {
        if (fd >= 0)
            ::close(fd);
    }
};

host::host(logger log) : m_log(std::move(log)) {}

// Defined here because destroying m_transfers needs the complete transfer type, which the header
// only declares.
host::~host() = default;

// Creates the unit on first use. Seeding with its address makes random drops repeat from run to
// run for the same sequence of draws. The reference stays valid as more units are added, since a
// map does not move its elements.
host::unit_state& host::state(std::uint32_t unit) {
    const auto [at, added] = m_units.try_emplace(unit);
    if (added)
        at->second.random.seed(unit);
    return at->second;
}

void host::log(const transfer& t, const std::string& what) {
    m_log("flowcast " + dotted(t.unit) + " " + std::to_string(t.id) + " " + what);
}

bytes host::open(std::uint32_t unit, const request& r, std::uint32_t from) {
    unit_state& u = state(unit);
    const bool put = r.command == put_command;
    auto refuse = [&](std::uint8_t status, const std::string& text) {
        m_log("flowcast " + dotted(unit) + " refused " + (put ? "put " : "get ") + r.name + " " +
              std::to_string(status) + " " + text);
        return refusal(status, text);
    };
    // A refusal set by command wins over every check of the request itself.
    if (u.refuse)
        return refuse(u.refuse->first, u.refuse->second);
    if (r.block_size != block_size)
        return refuse(2, "block size " + std::to_string(r.block_size) + " not supported");
    if (r.name.empty())
        return refuse(2, "no file name");
    const auto stored = u.files.find(r.name);
    // Only a get needs a stored file; a put under a known name is accepted and replaces the file
    // once complete.
    if (!put && stored == u.files.end())
        return refuse(2, "no file " + r.name);
    // block_time() divides by the rate.
    if (!put && r.value == 0)
        return refuse(2, "data rate 0");

    auto t = std::make_unique<transfer>();
    // Port 0 lets the system pick a free port, which getsockname() reads back for the reply. The
    // socket must not block, because receive() reads until nothing is left.
    t->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(unit);
    socklen_t length = sizeof at;
    if (t->fd < 0 || ::bind(t->fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(t->fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return refuse(1, std::string("no data socket: ") + std::strerror(errno));
    t->unit = unit;
    t->put = put;
    // Ids are numbered per unit and skip 0 on wrapping: 65535 is followed by 1. A request refused
    // above uses up no id.
    t->id = u.next_transfer++;
    if (u.next_transfer == 0)
        u.next_transfer = 1;
    t->name = r.name;
    t->peer = from;
    // Data goes to the port named in the request, at the address the request came from.
    t->peer_port = r.port;
    t->silent_after = u.silent_after;
    t->opened = clock::now();
    // Room for a few seconds of blocks, so that a busy machine does not lose any: forced where allowed.
    const int room = 8 << 20;
    // The forced form may exceed the system limit but needs a privilege; the plain form is capped.
    // If both fail, the transfer goes on with the default buffer.
    if (::setsockopt(t->fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(t->fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const std::uint16_t data_port = ntohs(at.sin_port);
    bytes reply;
    if (put) {
        t->size = r.value;
        t->count = block_count(t->size);
        // Having the full size from the start lets blocks land in any order. A put of size 0 has
        // no blocks, so its first status query completes it.
        t->data.assign(t->size, 0);
        t->have.assign(t->count, false);
        t->expires = t->opened + put_idle;
        reply = accept_put(t->id, data_port);
    } else {
        t->data = stored->second;
        // The cast loses nothing: offers above 32 bits are refused and a put's size is a 32-bit
        // field.
        t->size = static_cast<std::uint32_t>(t->data.size());
        t->count = block_count(t->size);
        t->rate = r.value;
        t->expires = t->opened + go_ahead_wait;
        reply = accept_get(t->id, data_port, t->size);
    }
    log(*t, std::string(put ? "put " : "get ") + t->name + " size " + std::to_string(t->size) + " blocks " +
                std::to_string(t->count) + (put ? "" : " rate " + std::to_string(t->rate)) + " peer " +
                dotted(from) + ":" + std::to_string(r.port) + " data " + std::to_string(data_port));
    m_transfers.push_back(std::move(t));
    return reply;
}

// A block on the drop list is lost once per transfer, but its repeat still takes its chance with
// the percentage. At 25 percent, remainders 0 to 24 drop. With no percentage set, no random number
// is drawn.
bool host::dropped(unit_state& u, transfer& t, std::uint32_t index) {
    bool drop = false;
    if (u.drop_blocks.count(index) != 0 && t.dropped_once.insert(index).second)
        drop = true;
    else if (u.drop_percent > 0 && u.random() % 100 < u.drop_percent)
        drop = true;
    if (drop)
        log(t, "dropped " + std::to_string(index));
    return drop;
}

// A failed send is logged and not retried. To the peer it looks like a packet lost on the way.
void host::send(transfer& t, const bytes& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(t.peer);
    to.sin_port = htons(t.peer_port);
    if (::sendto(t.fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        log(t, std::string("error send: ") + std::strerror(errno));
}

void host::on_put_packet(transfer& t, const packet& p) {
    if (p.type == block_packet) {
        // 64 bits, because a large index times 1024 would wrap.
        const std::uint64_t end = static_cast<std::uint64_t>(p.index) * block_size + p.data.size();
        // Every block but the last must be full. A put of 2500 bytes has 3 blocks, and the last
        // must be 2500 - 2048 = 452 bytes. For an index out of range this value means nothing, but
        // the index test below rejects the block anyway.
        const std::uint32_t expected = p.index + 1 == t.count ? t.size - block_size * p.index : block_size;
        if (p.index >= t.count || p.data.size() != expected || end > t.size) {
            log(t,
                "bad block " + std::to_string(p.index) + " of " + std::to_string(p.data.size()) + " bytes");
            return;
        }
        // Dropping before anything is recorded leaves the block marked as missing, so the next
        // status query asks for it again.
        if (dropped(state(t.unit), t, p.index))
            return;
        if (m_trace) {
            const auto since = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - t.opened);
            log(t, "block " + std::to_string(p.index) + " " + std::to_string(since.count()));
        }
        std::copy(p.data.begin(), p.data.end(),
                  t.data.begin() + static_cast<std::ptrdiff_t>(p.index) * block_size);
        // A repeated block is written again but marked only once.
        if (!t.have[p.index]) {
            t.have[p.index] = true;
            ++t.have_count;
        }
        // Repeats count towards the limit and dropped blocks do not. The block that reaches the
        // limit is still stored; from then on receive() discards what comes in.
        if (t.silent_after && ++t.passed >= *t.silent_after) {
            t.silent = true;
            t.expires = clock::now() + silent_hold;
            log(t, "silent after " + std::to_string(t.passed) + " blocks");
        }
        return;
    }
    if (p.type != status_query) {
        log(t, "ignored type " + std::to_string(p.type));
        return;
    }
    std::vector<std::uint32_t> missing;
    // At most 367 indices go out. With 1000 blocks missing, the sender gets the first 367 and
    // learns of the others from later queries.
    for (std::uint32_t i = 0; i < t.count && missing.size() < most_listed; ++i) {
        if (!t.have[i])
            missing.push_back(i);
    }
    std::string listed;
    for (const std::uint32_t i : missing)
        listed += " " + std::to_string(i);
    log(t, "missing " + std::to_string(missing.size()) + listed);
    send(t, write_missing(t.id, missing));
    // A repeated query, sent when the empty list was lost, is answered again without storing the
    // file twice.
    if (missing.empty() && !t.done) {
        t.done = true;
        // Replaces the longer idle time that receive() has just set.
        t.expires = clock::now() + put_linger;
        // Copied, not moved: a late repeat of a block still writes into t.data, which must keep
        // its size.
        state(t.unit).files[t.name] = t.data;
        m_log("stored " + dotted(t.unit) + " " + t.name + " " + std::to_string(t.size) + " " +
              crc_text(crc32(t.data)));
    }
}

void host::on_get_packet(transfer& t, const packet& p) {
    const auto now = clock::now();
    if (p.type == go_ahead) {
        // A repeated go-ahead would otherwise queue the whole file again.
        if (t.started)
            return;
        t.started = true;
        for (std::uint32_t i = 0; i < t.count; ++i)
            t.queue.push_back(i);
        // Starts the schedule. Left at its initial value, it would lie far in the past and the
        // whole file would be due at once.
        t.next_send = now;
        log(t, "go-ahead");
        // No time limit while blocks go out; the status query that follows the last one sets one.
        t.expires = clock::time_point::max();
        // An empty file never reaches send_due() with a block to send, so its status query goes
        // out here.
        if (t.count == 0) {
            send(t, write_signal(t.id, status_query));
            t.queries = 1;
            t.expires = now + query_wait;
        }
        return;
    }
    if (p.type != missing_list || !t.started) {
        log(t, "ignored type " + std::to_string(p.type));
        return;
    }
    std::string listed;
    for (const std::uint32_t i : p.indices)
        listed += " " + std::to_string(i);
    log(t, "missing " + std::to_string(p.indices.size()) + listed);
    // Any list proves that the getter is still there, so the count of unanswered queries starts
    // over.
    t.queries = 0;
    // An empty list ends the get only when no block is waiting; otherwise the queued blocks still
    // go out.
    if (p.indices.empty() && t.queue.empty()) {
        t.done = true;
        log(t, "sent " + t.name);
        return;
    }
    for (const std::uint32_t i : p.indices) {
        // Blocks already queued are not added twice, and indices beyond the file are ignored.
        if (i < t.count && std::find(t.queue.begin(), t.queue.end(), i) == t.queue.end())
            t.queue.push_back(i);
    }
    // After a pause next_send lies in the past, and without this the repeats would leave in a
    // burst to catch up. A time still ahead is kept, so a list cannot speed up the sending.
    t.next_send = std::max(t.next_send, now);
    // The queue is still empty when the list named only indices beyond the file; tick() then asks
    // again after a second.
    t.expires = t.queue.empty() ? now + query_wait : clock::time_point::max();
}

void host::receive(transfer& t) {
    // Shared by all transfers, so receive() must not run in two threads at once.
    static bytes room(receive_room);
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n =
            ::recvfrom(t.fd, room.data(), room.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length);
        // Normally the socket is just empty; other errors also end the reading, without a log
        // line.
        if (n < 0)
            return;
        // Packets for a silent or finished transfer are still read, or poll() would keep reporting
        // the socket as readable.
        if (t.silent || (t.done && !t.put))
            continue;
        // Only the address is compared, so the peer may send from a port other than the one it
        // named.
        if (ntohl(sender.sin_addr.s_addr) != t.peer)
            continue;
        const auto p = parse_packet(std::span<const std::uint8_t>(room.data(), static_cast<std::size_t>(n)));
        if (!p) {
            log(t, "malformed packet");
            continue;
        }
        if (p->transfer != t.id) {
            log(t, "wrong transfer id " + std::to_string(p->transfer));
            continue;
        }
        if (t.put) {
            // Any well-formed packet with the right id keeps a put alive, even one of an ignored
            // type. A get's handler sets its own limits.
            t.expires = std::max(t.expires, clock::now() + put_idle);
            on_put_packet(t, *p);
        } else {
            on_get_packet(t, *p);
        }
    }
}

void host::send_due(transfer& t, clock::time_point now) {
    unit_state& u = state(t.unit);
    // Sends every overdue block, which holds the average rate when tick() comes late. At 8.576 ms
    // per block, a schedule 30 ms behind releases four blocks.
    while (!t.silent && !t.queue.empty() && t.next_send <= now) {
        const std::uint32_t index = t.queue.front();
        t.queue.pop_front();
        const std::uint32_t length = std::min(block_size, t.size - index * block_size);
        // Advances from the planned time, not from now, so delays do not add up. A block dropped
        // on purpose uses its time slot too.
        t.next_send += block_time(length, t.rate);
        // Checked before sending: with a limit of 5, five blocks are passed, dropped ones
        // included, and the sixth turns the transfer silent.
        if (t.silent_after && t.passed >= *t.silent_after) {
            t.silent = true;
            t.expires = now + silent_hold;
            log(t, "silent after " + std::to_string(t.passed) + " blocks");
            return;
        }
        ++t.passed;
        if (dropped(u, t, index))
            continue;
        if (m_trace) {
            const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - t.opened);
            log(t, "block " + std::to_string(index) + " " + std::to_string(since.count()));
        }
        send(t, write_block(
                    t.id, index,
                    std::span<const std::uint8_t>(t.data).subspan(std::size_t{index} * block_size, length)));
        if (t.queue.empty()) {
            send(t, write_signal(t.id, status_query));
            t.queries = 1;
            t.expires = now + query_wait;
        }
    }
}

void host::tick() {
    const auto now = clock::now();
    for (auto& t : m_transfers) {
        // Sending comes before the time check because send_due() may move expires.
        if (!t->put && t->started && !t->done)
            send_due(*t, now);
        if (now < t->expires || t->done)
            continue;
        // A get with its queue sent out is waiting for a list, so running out of time means
        // another query, up to the limit. A put, a get without go-ahead and a silent transfer
        // simply expire.
        if (!t->put && t->started && !t->silent && t->queue.empty()) {
            if (t->queries < most_queries) {
                ++t->queries;
                send(*t, write_signal(t->id, status_query));
                t->expires = now + query_wait;
                continue;
            }
            // A getter that has every block sends nothing more.
            log(*t, "sent " + t->name + " (no reply to the status query)");
        } else {
            log(*t, "expired");
        }
        t->done = true;
    }
    // A finished get goes at once, while a finished put stays until its time is up to answer
    // repeated queries. Removing a transfer closes its socket.
    std::erase_if(m_transfers, [&](const auto& t) { return t->done && (!t->put || now >= t->expires); });
}

std::optional<host::clock::time_point> host::due() const {
    std::optional<clock::time_point> next;
    for (const auto& t : m_transfers) {
        clock::time_point at = t->expires;
        // The same conditions under which send_due() would send. A silent get may have an old
        // next_send, and reporting it would wake the caller again and again.
        if (!t->put && t->started && !t->done && !t->silent && !t->queue.empty())
            at = std::min(at, t->next_send);
        if (!next || at < *next)
            next = at;
    }
    return next;
}

// Appends to the vector, so the caller's own entries stay in place.
void host::watch(std::vector<pollfd>& fds) const {
    for (const auto& t : m_transfers)
        fds.push_back({t->fd, POLLIN, 0});
}

void host::serve(std::span<const pollfd> fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0)
            continue;
        // Entries whose descriptor belongs to no transfer are passed over, so the vector may hold
        // other sockets. receive() never removes a transfer, which keeps this loop valid.
        for (auto& t : m_transfers) {
            if (t->fd == p.fd)
                receive(*t);
        }
    }
}

// Has to agree with execute(), which treats a verb it does not recognise as an offer.
bool host::owns(std::string_view verb) {
    return verb == "refuse" || verb == "drop" || verb == "silent" || verb == "stored" || verb == "save" ||
           verb == "offer";
}

// A failed command sets why and leaves the unit's settings and files as they were.
bool host::execute(std::string_view verb, std::uint32_t unit, const std::vector<std::string_view>& args,
                   std::string_view rest, std::string& why) {
    unit_state& u = state(unit);
    if (verb == "refuse") {
        unsigned status = 0;
        if (args.size() == 1 && args[0] == "off") {
            u.refuse.reset();
            return true;
        }
        if (args.empty() || !number(args[0], status) || status == 0 || status > 255) {
            why = "usage: refuse UNIT STATUS [TEXT]|off";
            return false;
        }
        // The text is the rest of the line after the status.
        const std::size_t at = rest.find(args[0]) + args[0].size();
        std::string_view text = rest.substr(at);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        // The carriage return is trimmed because getline() leaves it on lines that end in CR LF.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        u.refuse.emplace(static_cast<std::uint8_t>(status), std::string(text));
        return true;
    }
    if (verb == "drop") {
        if (args.size() != 1) {
            why = "usage: drop UNIT INDEX[,INDEX...]|PERCENT%|off";
            return false;
        }
        const std::string_view what = args[0];
        if (what == "off") {
            u.drop_blocks.clear();
            u.drop_percent = 0;
            return true;
        }
        if (what.back() == '%') {
            unsigned percent = 0;
            if (!number(what.substr(0, what.size() - 1), percent) || percent > 100) {
                why = "bad share " + std::string(what);
                return false;
            }
            // The share and the block list are independent: setting one keeps the other, and only
            // "off" clears both.
            u.drop_percent = percent;
            return true;
        }
        std::set<std::uint32_t> chosen;
        // For "3,7" the words start at 0 and 2, and at then becomes 4, past the end. Allowing at
        // to equal the size makes "3," yield an empty last word, which is refused.
        for (std::size_t at = 0; at <= what.size();) {
            const std::size_t comma = std::min(what.find(',', at), what.size());
            std::uint32_t index = 0;
            if (!number(what.substr(at, comma - at), index)) {
                why = "bad block list " + std::string(what);
                return false;
            }
            chosen.insert(index);
            at = comma + 1;
        }
        // Replaced only after the whole list has parsed, so a bad list leaves the old one in
        // force.
        u.drop_blocks = std::move(chosen);
        return true;
    }
    if (verb == "silent") {
        std::uint32_t after = 0;
        if (args.size() == 1 && args[0] == "off") {
            u.silent_after.reset();
            return true;
        }
        if (args.size() != 1 || !number(args[0], after)) {
            why = "usage: silent UNIT BLOCKS|off";
            return false;
        }
        u.silent_after = after;
        return true;
    }
    if (args.empty() || !usable_name(args[0])) {
        why = "usage: " + std::string(verb) + " UNIT NAME" + (verb == "stored" ? "" : " FILE");
        return false;
    }
    const std::string name(args[0]);
    if (verb == "stored") {
        const auto f = u.files.find(name);
        if (args.size() != 1 || f == u.files.end()) {
            why = args.size() != 1 ? "usage: stored UNIT NAME" : "no file " + name + " on " + dotted(unit);
            return false;
        }
        // Same form as the line logged when a put completes, so the two can be compared directly.
        m_log("stored " + dotted(unit) + " " + name + " " + std::to_string(f->second.size()) + " " +
              crc_text(crc32(f->second)));
        return true;
    }
    if (args.size() != 2) {
        why = "usage: " + std::string(verb) + " UNIT NAME FILE";
        return false;
    }
    const std::string path(args[1]);
    if (verb == "save") {
        const auto f = u.files.find(name);
        if (f == u.files.end()) {
            why = "no file " + name + " on " + dotted(unit);
            return false;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f->second.data()),
                  static_cast<std::streamsize>(f->second.size()));
        // Closing writes out what is still buffered, so a full disk shows in the test below.
        out.close();
        if (!out) {
            why = "cannot write " + path;
            return false;
        }
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read " + path;
        return false;
    }
    bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A get reply carries the size in 32 bits, so a larger file could not be announced.
    if (in.bad() || content.size() > 0xFFFFFFFFu) {
        why = "cannot read " + path;
        return false;
    }
    m_log("offered " + dotted(unit) + " " + name + " " + std::to_string(content.size()) + " " +
          crc_text(crc32(content)));
    u.files[name] = std::move(content);
    return true;
}

} // namespace unitsim::flowcast
