#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace unitsim {

const char* const command_help =
    "Commands (standard input or --script file; one a line; # starts a comment):\n"
    "  unit ADDR [NETWORK]           add a unit at ADDR (network id for 'L' records, default 1)\n"
    "  item UNIT CMD [HEX]|off       reply item for blocks of command id CMD (default: empty item); off\n"
    "                                drops it again\n"
    "  param UNIT GROUP ID [HEX]     reply item for a command-8 block reading (GROUP, ID), before CMD 8's\n"
    "  mode UNIT normal|silent       answer, or stay silent\n"
    "  mode UNIT late MS             answer MS milliseconds late\n"
    "  mode UNIT reserved|letter     answer with first byte 01, or the wrong letter ('A' for 'D' and back)\n"
    "  mode UNIT truncated           answer without the reply's last byte\n"
    "  mode UNIT oversize [SIZE]     answer padded with zeros to SIZE bytes (default 2041)\n"
    "  skip UNIT N                   ignore the next N requests, then answer again\n"
    "  count UNIT                    print 'count UNIT requests N CMD:BLOCKS ...': the command-port\n"
    "                                requests answered so far (late ones once queued; skipped and silent\n"
    "                                ones not) and their blocks by command id\n"
    "  send UNIT LETTER [HEX]        send 00, LETTER and the bytes to the server's BasePort\n"
    "  raw UNIT HEX                  send exactly these bytes to the server's BasePort\n"
    "  fill UNIT SIZE [LETTER]       send SIZE bytes: 00, LETTER (default G), then zeros\n"
    "  version UNIT MAJOR.MINOR|none answer command 24 with this version (none: as a unit that does not\n"
    "                                know the command, with an empty item; the default)\n"
    "  refuse UNIT STATUS [TEXT]     refuse every file transfer with this status and text; refuse UNIT off\n"
    "  drop UNIT I[,I...]|N%|off     lose these blocks once per transfer, or N % of all blocks, in puts (as\n"
    "                                received) and gets (as sent)\n"
    "  silent UNIT BLOCKS|off        fall silent in each transfer after BLOCKS blocks: no blocks, no "
    "replies\n"
    "  offer UNIT NAME FILE          keep FILE's bytes as the unit's file NAME, for gets\n"
    "  stored UNIT NAME              print 'stored UNIT NAME SIZE CRC32' of the unit's file NAME\n"
    "  save UNIT NAME FILE           write the unit's file NAME to FILE\n"
    "  trace on|off                  print a 'flowcast ... block INDEX MICROSECONDS' line per block\n"
    "  model UNIT rt3180|moka|plain  make the unit an RT3180 or MOKA unit (see below), or plain again;\n"
    "                                also qx410l, qx410i, qx404l, qx404i, qx402l, qx402i\n"
    "  name UNIT TEXT                the name the unit gives (command 11, 24 bytes at most)\n"
    "  mac UNIT HEX                  the MAC address the unit gives (command 28, 6 bytes)\n"
    "  group UNIT ID HEX             set the RT3180 unit's parameter group ID (any length: a wrong one too)\n"
    "  group UNIT ADDR:ID HEX        set a QX unit's group ID of address byte ADDR\n"
    "  modulator UNIT on|off         an RT3180 unit with a modulator, or receive-only (report element 65)\n"
    "  position UNIT LON LAT HEAD SPEED  the MOKA unit's position (report element 66)\n"
    "  report UNIT ID[,ID...]        send an 'I' report with these elements now\n"
    "  every UNIT MS ID[,ID...]|off  send such a report every MS milliseconds\n"
    "  wait MS                       run the next line MS milliseconds later\n"
    "  help                          print this text\n"
    "  quit                          end\n"
    "UNIT is a unit's address or * for every unit.\n"
    "RT3180 units answer command 8 from the parameter groups they keep (a write changes the fields whose\n"
    "wire bits are set), 9, 10, 11, 16, 20, 27, 28 and 31; MOKA units 11, 16 and 28. A scripted item\n"
    "(item, param) wins over the model. Report elements: 0, 1 (address, mask), 3 (network id), and RT3180\n"
    "4, 65-70, MOKA 66. 'model UNIT ...' lines tell what a model's command did.\n"
    "QX units answer command 8 from groups kept per address byte (reads and writes, as RT3180 units do).\n"
    "Output: 'recv TIME UNIT command|multicast SENDER HEX', 'sent TIME UNIT DEST HEX', 'drop ...',\n"
    "'switch UNIT CMD ...' for each record block of commands 21 to 23 decoded (IF, codes, flags, pairs),\n"
    "'ok VERB' or 'error REASON' for each command; 'ready' once the first units are up.\n"
    "File transfers (commands 38 put and 39 get on the command port, blocks on a data port per transfer):\n"
    "'flowcast UNIT ID put|get NAME ...' when one starts, 'flowcast UNIT refused ...', 'flowcast UNIT ID\n"
    "dropped|missing|silent ...', 'stored UNIT NAME SIZE CRC32' when a put is complete, 'flowcast UNIT ID "
    "sent\n"
    "NAME' when a get is.\n";

namespace {

constexpr std::uint16_t multicast_offset = 2;
constexpr std::uint16_t command_offset = 3;
constexpr std::size_t receive_room = 65536;
constexpr std::size_t most_oversize = 65507;

std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

sockaddr_in endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    return at;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
bool number(std::string_view text, T& value) {
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    return rc == std::errc() && end == text.data() + text.size();
}

std::string endpoint_text(std::uint32_t address, std::uint16_t port) {
    return address_text(address) + ":" + std::to_string(port);
}

} // namespace

bool parse_address(std::string_view text, std::uint32_t& address) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        const std::size_t dot = text.find('.', i);
        const std::string_view part = text.substr(i, dot == std::string_view::npos ? text.npos : dot - i);
        unsigned octet = 0;
        // Decimal only: a leading zero is refused rather than read as octal.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || !number(part, octet) ||
            octet > 255)
            return false;
        value = value << 8 | octet;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        i = dot + 1;
    }
    if (parts != 4 || i > text.size() || text.find('.', i) != std::string_view::npos)
        return false;
    address = value;
    return true;
}

std::string address_text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

simulator::simulator(const settings& config, std::ostream& out)
    : m_config(config), m_out(out), m_files([this](std::string_view line) { log(line); }) {}

simulator::~simulator() {
    for (const auto& u : m_units) {
        ::close(u->command_fd);
        if (u->multicast_fd >= 0)
            ::close(u->multicast_fd);
    }
}

bool simulator::start_unit(std::uint32_t address, std::uint8_t network) {
    std::string why;
    if (add_unit(address, network, why))
        return true;
    log("error " + why);
    return false;
}

void simulator::log(std::string_view line) {
    m_out << line << '\n';
    m_out.flush();
}

bool simulator::add_unit(std::uint32_t address, std::uint8_t network, std::string& why) {
    for (const auto& u : m_units) {
        if (u->address == address) {
            why = "unit " + address_text(address) + " exists";
            return false;
        }
    }
    auto u = std::make_unique<unit>();
    u->address = address;
    u->network = network;
    const std::uint16_t command_port = static_cast<std::uint16_t>(m_config.base_port + command_offset);
    u->command_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in command_at = endpoint(address, command_port);
    if (u->command_fd < 0 ||
        ::bind(u->command_fd, reinterpret_cast<const sockaddr*>(&command_at), sizeof command_at) != 0) {
        why = "cannot bind " + endpoint_text(address, command_port) + ": " + std::strerror(errno);
        if (u->command_fd >= 0)
            ::close(u->command_fd);
        return false;
    }

    // Every unit has its own membership, so each receives the group's datagrams on its own socket.
    const std::uint16_t multicast_port = static_cast<std::uint16_t>(m_config.base_port + multicast_offset);
    std::string joined = "joined";
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const sockaddr_in group_at = endpoint(m_config.group, multicast_port);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(m_config.group);
    membership.imr_interface.s_addr = htonl(address);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&group_at), sizeof group_at) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        joined = std::string("failed (") + std::strerror(errno) + ")";
        if (fd >= 0)
            ::close(fd);
    } else {
        u->multicast_fd = fd;
    }
    log("unit " + address_text(address) + " network " + std::to_string(network) + " command " +
        std::to_string(command_port) + " multicast " + endpoint_text(m_config.group, multicast_port) + " " +
        joined);
    m_units.push_back(std::move(u));
    return true;
}

std::vector<simulator::unit*> simulator::select(std::string_view which, std::string& why) {
    std::vector<unit*> chosen;
    if (which == "*") {
        for (const auto& u : m_units)
            chosen.push_back(u.get());
        return chosen;
    }
    std::uint32_t address = 0;
    if (!parse_address(which, address)) {
        why = "bad address " + std::string(which);
        return chosen;
    }
    for (const auto& u : m_units) {
        if (u->address == address)
            chosen.push_back(u.get());
    }
    if (chosen.empty())
        why = "no unit " + std::string(which);
    return chosen;
}

bool simulator::execute(std::string_view line) {
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    const std::vector<std::string_view> w = words(line);
    if (w.empty())
        return true;
    const std::string verb(w[0]);
    std::string why;
    auto fail = [&](const std::string& reason) {
        log("error " + reason);
        return true;
    };
    auto done = [&] {
        log("ok " + verb);
        return true;
    };
    auto targets = [&](std::size_t at) { return w.size() > at ? select(w[at], why) : std::vector<unit*>{}; };

    if (verb == "quit") {
        m_quit = true;
        log("ok quit");
        return false;
    }
    if (verb == "help") {
        m_out << command_help;
        return done();
    }
    if (verb == "wait") {
        unsigned ms = 0;
        if (w.size() != 2 || !number(w[1], ms))
            return fail("usage: wait MS");
        m_resume_script = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return done();
    }
    if (verb == "trace") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
            return fail("usage: trace on|off");
        m_files.set_trace(w[1] == "on");
        return done();
    }
    if (verb == "version") {
        const std::size_t dot = w.size() == 3 ? w[2].find('.') : std::string_view::npos;
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        const bool none = w.size() == 3 && w[2] == "none";
        if (!none && (dot == std::string_view::npos || !number(w[2].substr(0, dot), major) ||
                      !number(w[2].substr(dot + 1), minor)))
            return fail("usage: version UNIT MAJOR.MINOR|none");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen) {
            if (none)
                u->items.erase(flowcast::version_command);
            else
                u->items[flowcast::version_command] = flowcast::version_item(major, minor);
        }
        return done();
    }
    if (flowcast::host::owns(verb)) {
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(w.size() < 2 ? "usage: " + verb + " UNIT ..." : why);
        const std::vector<std::string_view> args(w.begin() + 2, w.end());
        // What follows the unit's word, for a refusal's text.
        const std::size_t after = line.find(w[1], line.find(w[0]) + w[0].size()) + w[1].size();
        for (unit* u : chosen) {
            if (!m_files.execute(verb, u->address, args, line.substr(after), why))
                return fail(why);
        }
        return done();
    }
    if (model_command(verb, w, why))
        return why.empty() ? done() : fail(why);
    if (verb == "unit") {
        std::uint32_t address = 0;
        unsigned network = 1;
        if (w.size() < 2 || w.size() > 3 || !parse_address(w[1], address) ||
            (w.size() == 3 && (!number(w[2], network) || network > 255)))
            return fail("usage: unit ADDR [NETWORK]");
        if (!add_unit(address, static_cast<std::uint8_t>(network), why))
            return fail(why);
        return done();
    }
    if (verb == "item") {
        unsigned command = 0;
        if (w.size() < 3 || w.size() > 4 || !number(w[2], command) || command > 255)
            return fail("usage: item UNIT CMD [HEX]");
        const bool off = w.size() == 4 && w[3] == "off";
        const auto value = off             ? std::optional<bytes>(bytes{})
                           : w.size() == 4 ? from_hex(w[3])
                                           : std::optional<bytes>(bytes{});
        if (!value || value->size() > 0xFFFF)
            return fail("bad hex");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen) {
            if (off)
                u->items.erase(static_cast<std::uint8_t>(command));
            else
                u->items[static_cast<std::uint8_t>(command)] = *value;
        }
        return done();
    }
    if (verb == "param") {
        unsigned group = 0;
        unsigned id = 0;
        if (w.size() < 4 || w.size() > 5 || !number(w[2], group) || group > 255 || !number(w[3], id) ||
            id > 255)
            return fail("usage: param UNIT GROUP ID [HEX]");
        const auto value = w.size() == 5 ? from_hex(w[4]) : std::optional<bytes>(bytes{});
        if (!value || value->size() > 0xFFFF)
            return fail("bad hex");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen)
            u->parameters[{static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(id)}] = *value;
        return done();
    }
    if (verb == "mode") {
        if (w.size() < 3)
            return fail("usage: mode UNIT MODE [ARG]");
        reply_mode mode = reply_mode::normal;
        unsigned argument = 0;
        const std::string_view name = w[2];
        const bool has_argument = w.size() == 4 && number(w[3], argument);
        if (w.size() > 4 || (w.size() == 4 && !has_argument))
            return fail("bad mode argument");
        if (name == "normal" || name == "silent" || name == "reserved" || name == "letter" ||
            name == "truncated") {
            if (w.size() != 3)
                return fail("mode " + std::string(name) + " takes no argument");
            mode = name == "normal"     ? reply_mode::normal
                   : name == "silent"   ? reply_mode::silent
                   : name == "reserved" ? reply_mode::reserved
                   : name == "letter"   ? reply_mode::letter
                                        : reply_mode::truncated;
        } else if (name == "late") {
            if (!has_argument)
                return fail("usage: mode UNIT late MS");
            mode = reply_mode::late;
        } else if (name == "oversize") {
            if (has_argument && (argument == 0 || argument > most_oversize))
                return fail("oversize takes 1 to 65507 bytes");
            mode = reply_mode::oversize;
        } else {
            return fail("unknown mode " + std::string(name));
        }
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen) {
            u->mode = mode;
            if (mode == reply_mode::late)
                u->delay = std::chrono::milliseconds(argument);
            if (mode == reply_mode::oversize)
                u->oversize = has_argument ? argument : 2041;
        }
        return done();
    }
    if (verb == "count") {
        if (w.size() != 2)
            return fail("usage: count UNIT");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (const unit* u : chosen) {
            std::string counts =
                "count " + address_text(u->address) + " requests " + std::to_string(u->answered);
            for (const auto& [command, blocks] : u->answered_blocks)
                counts += " " + std::to_string(command) + ":" + std::to_string(blocks);
            log(counts);
        }
        return done();
    }
    if (verb == "skip") {
        unsigned count = 0;
        if (w.size() != 3 || !number(w[2], count))
            return fail("usage: skip UNIT N");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen)
            u->skip = count;
        return done();
    }
    if (verb == "send" || verb == "raw" || verb == "fill") {
        bytes data;
        if (verb == "send") {
            if (w.size() < 3 || w.size() > 4 || w[2].size() != 1)
                return fail("usage: send UNIT LETTER [HEX]");
            const auto body = w.size() == 4 ? from_hex(w[3]) : std::optional<bytes>(bytes{});
            if (!body)
                return fail("bad hex");
            data = {0x00, static_cast<std::uint8_t>(w[2][0])};
            data.insert(data.end(), body->begin(), body->end());
        } else if (verb == "raw") {
            const auto body = w.size() == 3 ? from_hex(w[2]) : std::nullopt;
            if (!body || body->empty())
                return fail("usage: raw UNIT HEX");
            data = *body;
        } else {
            unsigned size = 0;
            if (w.size() < 3 || w.size() > 4 || !number(w[2], size) || size == 0 || size > most_oversize ||
                (w.size() == 4 && w[3].size() != 1))
                return fail("usage: fill UNIT SIZE [LETTER]");
            data.assign(size, 0);
            if (size > 1)
                data[1] = w.size() == 4 ? static_cast<std::uint8_t>(w[3][0]) : 'G';
        }
        if (data.size() > most_oversize)
            return fail("datagram too large");
        const auto chosen = targets(1);
        if (chosen.empty())
            return fail(why);
        for (unit* u : chosen)
            send_now(u->command_fd, u->address, m_config.server, m_config.base_port, data);
        return done();
    }
    return fail("unknown command " + verb + " (try help)");
}

void simulator::send_now(int fd, std::uint32_t from, std::uint32_t to, std::uint16_t port,
                         const bytes& data) {
    const sockaddr_in at = endpoint(to, port);
    const ssize_t sent =
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    if (sent < 0) {
        log("error send " + address_text(from) + " -> " + endpoint_text(to, port) + ": " +
            std::strerror(errno));
        return;
    }
    log("sent " + now_text() + " " + address_text(from) + " " + endpoint_text(to, port) + " " + to_hex(data));
}

bool simulator::reply(unit& u, bytes data, std::uint32_t to, std::uint16_t port) {
    if (u.skip > 0) {
        --u.skip;
        log("drop " + address_text(u.address) + " skipped (" + std::to_string(u.skip) + " more)");
        return false;
    }
    switch (u.mode) {
    case reply_mode::normal:
    case reply_mode::late:
        break;
    case reply_mode::silent:
        log("drop " + address_text(u.address) + " silent");
        return false;
    case reply_mode::reserved:
        data[0] = 0x01;
        break;
    case reply_mode::letter:
        data[1] = data[1] == 'D' ? 'A' : 'D';
        break;
    case reply_mode::truncated:
        data.pop_back();
        break;
    case reply_mode::oversize:
        if (data.size() < u.oversize)
            data.resize(u.oversize, 0);
        break;
    }
    if (u.mode == reply_mode::late) {
        m_pending.push_back(
            {std::chrono::steady_clock::now() + u.delay, u.command_fd, to, port, std::move(data), u.address});
        return true;
    }
    send_now(u.command_fd, u.address, to, port, data);
    return true;
}

void simulator::answer_command(unit& u, std::span<const std::uint8_t> request, std::uint32_t from,
                               std::uint16_t port) {
    const auto blocks = parse_blocks(request);
    if (!blocks) {
        log("drop " + address_text(u.address) + " malformed request");
        return;
    }
    std::vector<bytes> items;
    for (const block& b : *blocks) {
        if (b.command == 8 && b.payload.size() == 2) {
            const auto parameter = u.parameters.find({b.payload[0], b.payload[1]});
            if (parameter != u.parameters.end()) {
                items.push_back(parameter->second);
                continue;
            }
        }
        if (u.items.find(b.command) == u.items.end()) {
            if (auto answer = model_answer(u, b)) {
                items.push_back(std::move(*answer));
                continue;
            }
        }
        if (b.command == flowcast::put_command || b.command == flowcast::get_command) {
            const auto r = flowcast::parse_request(b);
            items.push_back(r ? m_files.open(u.address, *r, from)
                              : flowcast::refusal(2, "malformed request"));
            continue;
        }
        const auto scripted = u.items.find(b.command);
        items.push_back(scripted == u.items.end() ? bytes{} : scripted->second);
    }
    if (!reply(u, write_d_reply(items), from, port))
        return;
    ++u.answered;
    for (const block& b : *blocks)
        ++u.answered_blocks[b.command];
}

namespace {

// The registration scan's blocks, which a unit's model answers in records too: site information, IP
// configuration, MAC address, further status.
bool is_scan_block(std::uint8_t command) {
    return command == 11 || command == 1 || command == 28 || command == 18;
}

} // namespace

void simulator::answer_records(unit& u, std::span<const std::uint8_t> request, std::uint32_t from,
                               std::uint16_t port) {
    const auto records = parse_records(request);
    if (!records) {
        log("drop " + address_text(u.address) + " malformed records");
        return;
    }
    const bool by_network = request[1] == 'L';
    std::vector<std::vector<bytes>> answers;
    for (const record& r : *records) {
        const bool addressed = std::any_of(r.addresses.begin(), r.addresses.end(), [&](std::uint32_t a) {
            return by_network ? a == u.network : a == u.address || a == 0xFFFFFFFFu;
        });
        if (!addressed)
            continue;
        std::vector<bytes> items;
        for (const block& b : r.blocks) {
            if (const std::string decoded = describe_switch_block(b); !decoded.empty())
                log("switch " + address_text(u.address) + " " + std::to_string(b.command) + " " + decoded);
            const auto scripted = u.items.find(b.command);
            if (scripted != u.items.end())
                items.push_back(scripted->second);
            else if (is_scan_block(b.command))
                items.push_back(model_answer(u, b).value_or(bytes{}));
            else
                items.push_back(bytes{});
        }
        answers.push_back(std::move(items));
    }
    if (answers.empty()) {
        log("drop " + address_text(u.address) + " not addressed");
        return;
    }
    reply(u, write_a_reply(answers), from, port);
}

void simulator::receive(unit& u, bool multicast) {
    static bytes room(receive_room);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const int fd = multicast ? u.multicast_fd : u.command_fd;
    const ssize_t n = ::recvfrom(fd, room.data(), room.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0)
        return;
    const std::size_t size = std::min(static_cast<std::size_t>(n), room.size());
    const std::span<const std::uint8_t> data(room.data(), size);
    const std::uint32_t from = ntohl(sender.sin_addr.s_addr);
    const std::uint16_t port = ntohs(sender.sin_port);
    log("recv " + now_text() + " " + address_text(u.address) + (multicast ? " multicast " : " command ") +
        endpoint_text(from, port) + " " + to_hex(data));
    const std::uint8_t letter = size >= 2 ? data[1] : 0;
    if (!multicast && (letter == 'C' || letter == 'M'))
        answer_command(u, data, from, port);
    else if (multicast && (letter == '@' || letter == 'L'))
        answer_records(u, data, from, port);
    else
        log("drop " + address_text(u.address) + " unexpected datagram");
}

void simulator::flush_due() {
    const auto now = std::chrono::steady_clock::now();
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const pending_send& a, const pending_send& b) { return a.due < b.due; });
    while (!m_pending.empty() && m_pending.front().due <= now) {
        const pending_send p = std::move(m_pending.front());
        m_pending.pop_front();
        send_now(p.fd, p.from, p.to_address, p.to_port, p.data);
    }
}

int simulator::run(int input_fd, std::vector<std::string> script) {
    std::deque<std::string> lines(std::make_move_iterator(script.begin()),
                                  std::make_move_iterator(script.end()));
    std::string partial;
    bool input_open = input_fd >= 0;
    log("ready");
    while (!m_quit) {
        flush_due();
        m_files.tick();
        auto now = std::chrono::steady_clock::now();
        while (!m_quit && !lines.empty() && now >= m_resume_script) {
            const std::string line = std::move(lines.front());
            lines.pop_front();
            execute(line);
            now = std::chrono::steady_clock::now();
        }
        if (m_quit)
            break;
        if (!input_open && lines.empty() && m_pending.empty())
            break;
        const auto next_report = send_periodic_reports();

        std::vector<pollfd> fds;
        std::vector<std::pair<unit*, bool>> owners;
        if (input_open)
            fds.push_back({input_fd, POLLIN, 0});
        for (const auto& u : m_units) {
            fds.push_back({u->command_fd, POLLIN, 0});
            owners.emplace_back(u.get(), false);
            if (u->multicast_fd >= 0) {
                fds.push_back({u->multicast_fd, POLLIN, 0});
                owners.emplace_back(u.get(), true);
            }
        }
        const std::size_t transfers_at = fds.size();
        m_files.watch(fds);
        int timeout = -1;
        auto wake = [&](std::chrono::steady_clock::time_point at) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
            const int bounded = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
            timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
        };
        for (const pending_send& p : m_pending)
            wake(p.due);
        if (!lines.empty())
            wake(m_resume_script);
        if (const auto at = m_files.due())
            wake(*at);
        if (next_report)
            wake(*next_report);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            log(std::string("error poll: ") + std::strerror(errno));
            return 1;
        }
        std::size_t at = 0;
        if (input_open) {
            if (fds[0].revents != 0) {
                char chunk[4096];
                const ssize_t n = ::read(input_fd, chunk, sizeof chunk);
                if (n <= 0) {
                    input_open = false;
                    if (!partial.empty())
                        lines.push_back(std::move(partial));
                } else {
                    partial.append(chunk, static_cast<std::size_t>(n));
                    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                        lines.push_back(partial.substr(0, end));
                        partial.erase(0, end + 1);
                    }
                }
            }
            at = 1;
        }
        for (std::size_t i = 0; i < owners.size(); ++i) {
            if (fds[at + i].revents != 0)
                receive(*owners[i].first, owners[i].second);
        }
        m_files.serve(std::span<const pollfd>(fds).subspan(transfers_at));
    }
    return 0;
}

} // namespace unitsim
