// modemagent: simulated SNMP v2c modems, many in one process, each on its own address. See --help.
#include "ber.h"
#include "models.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace modemagent;

namespace {

// Runs many simulated SNMP modems in one single-threaded poll loop, each with its own UDP socket,
// object table and fault lists. main turns the options into an agent, open() binds the sockets and
// fills the tables, and run() then waits on standard input and the sockets together. A datagram
// passes through receive, decode, log_request and answer, which builds the reply from the table,
// bends it by the modem's faults and sends it or parks it in m_delayed. An input line passes
// through command to add_fault, trap or change, which alter the same modems that answer reads.
constexpr const char* usage = R"(usage: modemagent [options]
Simulated SNMP v2c modems in one process, each on its own IPv4 address and one UDP port. A modem answers
GET and SET (v1 and v2c) and GETBULK (v2c) from its own copy of the object table: a GET with the read or
the write community, a SET with the write community only; a v1 GET of a missing object fails with
noSuchName; other requests are logged and left unanswered. Every request is logged on
standard output as
  request MODEM get|set|... v1|v2c community=TEXT id=N OID=VALUE ...
Values are written TYPE:VALUE: i:INTEGER  s:TEXT  x:HEX (octets)  o:OID  a:A.B.C.D  c:COUNTER32
  g:GAUGE32  t:TIMETICKS  C:COUNTER64  q:HEX (opaque)  n (null)  nosuchobject  nosuchinstance
  endofmibview. Octets are always logged as x:HEX.

options:
  --port N                    the UDP port of every modem (default 161)
  --modem A.B.C.D[/READ/WRITE]  a modem with its own communities, or those of --read and --write
  --modems A.B.C.D COUNT      COUNT modems from that address on
  --read TEXT, --write TEXT   the communities of modems that name none
  --object OID=TYPE:VALUE     an object of every modem's table
  --table FILE                objects, one "OID TYPE:VALUE" a line; # begins a comment
  --model NAME                every object of a modem model (qx520l, qx520i, qx410l, qx410i, rt3180,
                              rt3180a, qx530) under the enterprise number, as 0, zero bytes of the
                              field's width or 0.0.0.0; --object and --table objects take their place
  --enterprise N              the maker's enterprise number of the models' objects (default 32473)
  --quiet                     no request log (for load runs)
  --fault A.B.C.D:get|set:KIND  as the fault command below
  --help

commands on standard input, each answered "ok" or "error TEXT":
  fault A.B.C.D get|set KIND  how that modem answers that command from now on; KIND is one of
      silent  late=MS  drop=I  reverse  syntax=I:TYPE:VALUE  nosuchobject=I  status=S:I  clear
      (I counts bindings from 1; faults of one modem and command add up; clear removes them)
  trap v1 MODEM A.B.C.D:PORT COMMUNITY ENTERPRISE GENERIC SPECIFIC [OID=TYPE:VALUE ...]
  trap v2c MODEM A.B.C.D:PORT COMMUNITY TRAPOID [OID=TYPE:VALUE ...]
      a trap from that modem's address and port; a v2c trap leads with sysUpTime.0 and snmpTrapOID.0
  set MODEM OID=TYPE:VALUE ...
      the modem changes those objects of its table itself (an object it lacks is added); all or none
On start it prints "ready PORT COUNT". It ends at the end of its input.
)";

// One way to bend a reply. index counts bindings from 1 and stays 0 for the kinds that name no
// binding. other_value serves both syntax=I:TYPE:VALUE and nosuchobject=I, the latter with a
// replacement that is only the exception type.
struct fault {
    enum kind_t { silent, late, drop, reverse, other_value, status } kind = silent;
    int index = 0;
    int number = 0; // late: milliseconds, status: the error status
    value replacement;
};

struct modem {
    // Host order, so a run of addresses is made by plain addition; htonl is applied where a socket
    // address is built.
    std::uint32_t address = 0;
    int socket = -1;
    // An empty community here or in write is replaced by the agent's own in open().
    std::string read;
    std::string write;
    std::map<oid, value> table;
    // Slot 0 also governs GETBULK, since answer() picks slot 1 for SET alone.
    std::vector<fault> faults[2]; // get, set
};

// A late reply waiting in run(). The packet is already encoded, so a table change or a new fault
// during the wait does not alter it.
struct delayed {
    // On the steady clock, so setting the system time neither hastens nor holds up a reply.
    std::chrono::steady_clock::time_point due;
    int socket;
    sockaddr_in to;
    bytes packet;
};

std::string hex(const std::string& octets) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // unsigned char matters: a plain char above 0x7f may be negative and would index before the
    // digits. Octet 0xa5 gives "a5".
    for (unsigned char c : octets) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Nothing for an odd length or a character that is no hex digit. Empty text is valid and gives no
// octets, so "x:" is an empty octet string.
std::optional<std::string> unhex(const std::string& text) {
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        // sscanf alone would accept a single digit, a sign or a leading blank, so "4g" would pass
        // as 4. Testing both characters refuses it.
        if (std::sscanf(text.c_str() + i, "%2x", &v) != 1 || !std::isxdigit(text[i]) ||
            !std::isxdigit(text[i + 1]))
            return std::nullopt;
        out += static_cast<char>(v);
    }
    return out;
}

std::optional<std::uint32_t> parse_address(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

// The inverse of parse_address; INET_ADDRSTRLEN already counts the closing zero.
std::string address_text(std::uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Reads the notation of the usage text. The type letter is case sensitive, as c is a 32-bit
// counter and C a 64-bit one. Anything malformed gives nothing, and the callers report it.
std::optional<value> parse_value(const std::string& text) {
    value v;
    // A fresh value already has the null type.
    if (text == "n")
        return v;
    if (text == "nosuchobject" || text == "nosuchinstance" || text == "endofmibview") {
        v.type = text == "nosuchobject"     ? tag::no_such_object
                 : text == "nosuchinstance" ? tag::no_such_instance
                                            : tag::end_of_mib_view;
        return v;
    }
    // Two characters are enough here: "s:" is a valid empty text, while "i:" fails later because
    // stoll throws on an empty body.
    if (text.size() < 2 || text[1] != ':')
        return std::nullopt;
    std::string body = text.substr(2);
    // Fills the captured v and returns a copy. stoll and stoull throw on text that is no number or
    // exceeds 64 bits; the catch turns both into an ordinary refusal.
    auto number = [&](std::uint8_t type) -> std::optional<value> {
        try {
            std::size_t used = 0;
            v.type = type;
            // A 64-bit counter above the signed range keeps its bit pattern in number:
            // 18446744073709551615 is stored as -1, and value_text casts it back before printing.
            v.number = type == tag::integer ? std::stoll(body, &used)
                                            : static_cast<std::int64_t>(std::stoull(body, &used));
            // used shows where the number ended, so "12x" is refused. The sign needs its own test
            // because stoull accepts "-1" and wraps it to the largest value.
            if (used != body.size() || body.empty() || (type != tag::integer && body[0] == '-'))
                return std::nullopt;
            return v;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    switch (text[0]) {
    case 'i':
        return number(tag::integer);
    case 'c':
        return number(tag::counter32);
    case 'g':
        return number(tag::gauge32);
    case 't':
        return number(tag::timeticks);
    case 'C':
        return number(tag::counter64);
    case 's':
        v.type = tag::octet_string;
        v.octets = body;
        return v;
    case 'x':
    case 'q': {
        auto octets = unhex(body);
        if (!octets)
            return std::nullopt;
        v.type = text[0] == 'x' ? tag::octet_string : tag::opaque;
        v.octets = *octets;
        return v;
    }
    case 'o':
        v.type = tag::object_id;
        v.identifier = parse_oid(body);
        if (v.identifier.empty())
            return std::nullopt;
        return v;
    case 'a': {
        auto address = parse_address(body);
        if (!address)
            return std::nullopt;
        v.type = tag::ip_address;
        for (int shift = 24; shift >= 0; shift -= 8)
            v.octets += static_cast<char>(*address >> shift);
        return v;
    }
    default:
        return std::nullopt;
    }
}

// Writes a value in the notation parse_value reads, except that text comes back as hex. The
// blank-separated log line therefore stays splittable whatever octets a value holds.
std::string value_text(const value& v) {
    switch (v.type) {
    case tag::null:
        return "n";
    case tag::integer:
        return "i:" + std::to_string(v.number);
    case tag::counter32:
        return "c:" + std::to_string(v.number);
    case tag::gauge32:
        return "g:" + std::to_string(v.number);
    case tag::timeticks:
        return "t:" + std::to_string(v.number);
    case tag::counter64:
        // The stored number is signed, so without the cast a counter of 2^63 or more would print
        // as negative.
        return "C:" + std::to_string(static_cast<std::uint64_t>(v.number));
    case tag::octet_string:
        return "x:" + hex(v.octets);
    case tag::opaque:
        return "q:" + hex(v.octets);
    case tag::object_id:
        return "o:" + to_string(v.identifier);
    case tag::ip_address:
        // A received address may not have four octets; the length test keeps the indexing in
        // bounds, and other lengths are logged as "a?:" with their hex.
        return v.octets.size() == 4 ? "a:" + std::to_string(static_cast<unsigned char>(v.octets[0])) + "." +
                                          std::to_string(static_cast<unsigned char>(v.octets[1])) + "." +
                                          std::to_string(static_cast<unsigned char>(v.octets[2])) + "." +
                                          std::to_string(static_cast<unsigned char>(v.octets[3]))
                                    : "a?:" + hex(v.octets);
    case tag::no_such_object:
        return "nosuchobject";
    case tag::no_such_instance:
        return "nosuchinstance";
    case tag::end_of_mib_view:
        return "endofmibview";
    default:
        // v.type is promoted to int, so an unknown type is shown by its decimal number.
        return "type" + std::to_string(v.type) + ":" + hex(v.octets);
    }
}

// "OID=TYPE:VALUE"
std::optional<binding> parse_binding(const std::string& text) {
    auto equals = text.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    binding b;
    b.name = parse_oid(text.substr(0, equals));
    auto v = parse_value(text.substr(equals + 1));
    // An empty name is how a failed parse_oid shows, so it is refused together with a bad value.
    if (b.name.empty() || !v)
        return std::nullopt;
    b.value = *v;
    return b;
}

// Turns one KIND word into a fault, or nothing. silent and reverse must come without an argument;
// the other kinds need one.
std::optional<fault> parse_fault(const std::string& text) {
    fault f;
    auto equals = text.find('=');
    // Without an equals sign the position is npos and substr takes the whole text, so "silent" is
    // its own kind.
    std::string kind = text.substr(0, equals);
    std::string arg = equals == std::string::npos ? "" : text.substr(equals + 1);
    // Reads a binding number into f.index. The test on *end refuses trailing characters such as
    // "2x", and 0 is refused because numbering starts at 1. On failure f is already written, but
    // each caller then discards it.
    auto index = [&](const std::string& t) -> bool {
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        f.index = static_cast<int>(n);
        return !t.empty() && *end == 0 && n >= 1;
    };
    if (kind == "silent" && arg.empty())
        f.kind = fault::silent;
    else if (kind == "reverse" && arg.empty())
        f.kind = fault::reverse;
    else if (kind == "late") {
        f.kind = fault::late;
        // atoi gives 0 for text that is no number, so the test below refuses that as well as zero
        // and negative delays.
        f.number = std::atoi(arg.c_str());
        if (f.number <= 0)
            return std::nullopt;
    } else if (kind == "drop") {
        f.kind = fault::drop;
        if (!index(arg))
            return std::nullopt;
    } else if (kind == "nosuchobject") {
        f.kind = fault::other_value;
        f.replacement.type = tag::no_such_object;
        if (!index(arg))
            return std::nullopt;
    } else if (kind == "syntax") {
        // Only the first colon separates the index, since the value has one of its own: "2:i:5"
        // puts the integer 5 into the second binding.
        auto colon = arg.find(':');
        auto v = colon == std::string::npos ? std::nullopt : parse_value(arg.substr(colon + 1));
        if (!v || !index(arg.substr(0, colon)))
            return std::nullopt;
        f.kind = fault::other_value;
        f.replacement = *v;
    } else if (kind == "status") {
        // The status comes before the index: "5:2" means error status 5 at binding 2.
        auto colon = arg.find(':');
        if (colon == std::string::npos || !index(arg.substr(colon + 1)))
            return std::nullopt;
        f.kind = fault::status;
        f.number = std::atoi(arg.substr(0, colon).c_str());
        if (f.number < 1)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return f;
}

// Splits at any run of white space. A text value in a command or table file therefore cannot
// contain a blank; such octets can be given as x:HEX.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Names for the request log. Traps, informs and reports share "other".
const char* command_name(std::uint8_t command) {
    switch (command) {
    case tag::get:
        return "get";
    case tag::get_next:
        return "getnext";
    case tag::set:
        return "set";
    case tag::get_bulk:
        return "getbulk";
    case tag::response:
        return "response";
    default:
        return "other";
    }
}

// Holds all state and is used from one thread, so nothing is locked. main fills the fields, then
// calls open() once and run() last. After open() m_modems must keep its size and order, because
// run() matches poll entries to modems by position.
class agent {
public:
    std::uint16_t m_port = 161;
    std::string m_read;
    std::string m_write;
    std::vector<modem> m_modems;
    // The template each modem's table is copied from. Names may repeat; the last entry wins in
    // open().
    std::vector<binding> m_table;
    bool m_quiet = false;
    // In no order of due time; run() scans the whole list at each turn.
    std::vector<delayed> m_delayed;
    // The zero point of the uptime that traps report.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();

    // Null for a malformed address as well as an unknown one. The pointer leads into m_modems and
    // is valid only until that vector grows.
    modem* find(const std::string& address_text) {
        auto address = parse_address(address_text);
        if (!address)
            return nullptr;
        auto it = std::find_if(m_modems.begin(), m_modems.end(),
                               [&](const modem& m) { return m.address == *address; });
        return it == m_modems.end() ? nullptr : &*it;
    }

    // Appends, so faults add up in the order given, which is also the order answer() applies them.
    // "clear" empties the list of this modem and command and leaves the other command's list
    // alone.
    bool add_fault(const std::string& address, const std::string& command, const std::string& kind) {
        modem* m = find(address);
        if (!m || (command != "get" && command != "set"))
            return false;
        auto& list = m->faults[command == "set" ? 1 : 0];
        if (kind == "clear") {
            list.clear();
            return true;
        }
        auto f = parse_fault(kind);
        if (!f)
            return false;
        list.push_back(*f);
        return true;
    }

    // Binds every modem and completes its communities and table. Throws at the first address that
    // cannot be bound, with the system's reason.
    void open() {
        // Each modem takes a descriptor, so the soft limit is raised to the hard one before the
        // first socket. If the limit is still too low, the socket call below fails and the throw
        // reports it.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        for (auto& m : m_modems) {
            // Non-blocking, because receive() reads until nothing is left; a blocking socket would
            // stop every modem at that last read.
            m.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(m.address);
            at.sin_port = htons(m_port);
            if (m.socket < 0 || ::bind(m.socket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
                throw std::runtime_error("cannot bind " + address_text(m.address) + ":" +
                                         std::to_string(m_port) + ": " + std::strerror(errno));
            // Only empty communities are filled in, so those given with --modem stay. In
            // "A.B.C.D//TEXT" the empty read part falls back to the common one.
            if (m.read.empty())
                m.read = m_read;
            if (m.write.empty())
                m.write = m_write;
            // Assignment rather than insertion: a later entry replaces an earlier one of the same
            // name. main relies on this to let single objects override a model's.
            for (const auto& b : m_table)
                m.table[b.name] = b.value;
        }
    }

    // Called before answer(), so requests that get no reply, such as those with a wrong community,
    // are logged too.
    void log_request(const modem& m, const message& request) {
        if (m_quiet)
            return;
        std::string line = "request " + address_text(m.address) + " " + command_name(request.command) + " " +
                           (request.version == 1   ? "v2c"
                            : request.version == 0 ? "v1"
                                                   : "v?") +
                           " community=" + request.community + " id=" + std::to_string(request.request_id);
        for (const auto& b : request.bindings)
            line += " " + to_string(b.name) + "=" + value_text(b.value);
        // endl flushes, so a program reading through a pipe sees each request as it comes.
        std::cout << line << std::endl;
    }

    // Checks version, command and community, builds the reply from the table, then applies the
    // faults. A refused request returns without a packet, so the sender sees a timeout. GETBULK is
    // taken in v2c only.
    void answer(modem& m, const message& request, const sockaddr_in& from) {
        bool is_set = request.command == tag::set;
        bool is_bulk = request.command == tag::get_bulk && request.version == 1;
        if ((request.version != 1 && request.version != 0) ||
            (request.command != tag::get && !is_set && !is_bulk))
            return;
        // A SET needs the write community; reads accept either one.
        if (is_set ? request.community != m.write
                   : request.community != m.read && request.community != m.write)
            return;
        // Starting from a copy carries over the version, community, request id and names that the
        // sender matches the reply against.
        message reply = request;
        reply.command = tag::response;
        if (is_set) {
            // Checks every binding before any is stored, so a SET takes effect whole or not at
            // all. With three bindings and the second unknown, the reply has status 17 and index
            // 2, and the first object keeps its old value.
            for (std::size_t i = 0; i < request.bindings.size() && !reply.error_status; ++i) {
                auto it = m.table.find(request.bindings[i].name);
                if (it == m.table.end())
                    reply.error_status = 17; // notWritable
                else if (it->second.type != request.bindings[i].value.type)
                    reply.error_status = 7; // wrongType
                if (reply.error_status)
                    reply.error_index = static_cast<std::int64_t>(i + 1);
            }
            if (!reply.error_status)
                for (const auto& b : request.bindings)
                    m.table[b.name] = b.value;
        } else if (is_bulk) {
            // Non-repeaters and max-repetitions ride in the error fields of the request.
            reply.error_status = 0;
            reply.error_index = 0;
            // The copied names are only starting points; the reply is filled with the objects
            // found after them.
            reply.bindings.clear();
            // upper_bound gives the first name strictly after the one asked for, whether or not
            // that one exists. Past the last object the asked name comes back with endOfMibView.
            auto next = [&](const oid& name) {
                auto it = m.table.upper_bound(name);
                return it == m.table.end() ? binding{name, value{tag::end_of_mib_view, 0, {}, {}}}
                                           : binding{it->first, it->second};
            };
            // A negative count is raised to 0 before the conversion, which would otherwise make it
            // huge.
            std::size_t repeaters = static_cast<std::size_t>(std::max<std::int64_t>(0, request.error_status));
            for (std::size_t i = 0; i < request.bindings.size() && i < repeaters; ++i)
                reply.bindings.push_back(next(request.bindings[i].name));
            // The bindings after the non-repeaters are each walked up to max-repetitions times.
            // With non-repeaters 1, max-repetitions 3 and two bindings, the reply holds at most 1
            // + 3 = 4 bindings.
            for (std::size_t i = repeaters; i < request.bindings.size(); ++i) {
                oid name = request.bindings[i].name;
                for (std::int64_t r = 0; r < request.error_index; ++r) {
                    binding b = next(name);
                    reply.bindings.push_back(b);
                    // A further step from here would find the same end, so the walk stops after
                    // one marker.
                    if (b.value.type == tag::end_of_mib_view)
                        break;
                    // The next step starts from the object just returned; without this each
                    // repetition would give the same one.
                    name = b.name;
                }
            }
        } else {
            for (std::size_t i = 0; i < reply.bindings.size(); ++i) {
                auto& b = reply.bindings[i];
                auto it = m.table.find(b.name);
                if (it != m.table.end()) {
                    b.value = it->second;
                } else if (request.version == 0) {
                    // Version 1 has no exceptions: the request fails with noSuchName.
                    reply.error_status = 2;
                    reply.error_index = static_cast<std::int64_t>(i + 1);
                    // Bindings before the missing one may already hold table values. A v1 error
                    // returns the list as it was asked, so the request's own is put back.
                    reply.bindings = request.bindings;
                    break;
                } else {
                    // In v2c a missing object spoils only its own binding; the loop goes on with
                    // the rest.
                    b.value = value{tag::no_such_object, 0, {}, {}};
                }
            }
        }
        // Faults act on the finished reply. A SET has already changed the table by now, so with
        // "silent" the objects change although no answer arrives.
        int late = 0;
        // Applied in turn, each to what the last one left. After drop=1, an index of 1 in a later
        // fault means the binding that was second.
        for (const auto& f : m.faults[is_set ? 1 : 0]) {
            std::size_t i = static_cast<std::size_t>(f.index) - 1;
            switch (f.kind) {
            case fault::silent:
                return;
            case fault::late:
                // Only noted here, so that faults after it still apply; of several delays the last
                // one holds.
                late = f.number;
                break;
            case fault::drop:
                // An index beyond the list leaves the reply as it is, since one fault meets
                // requests of different lengths.
                if (i < reply.bindings.size())
                    reply.bindings.erase(reply.bindings.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            case fault::reverse:
                std::reverse(reply.bindings.begin(), reply.bindings.end());
                break;
            case fault::other_value:
                if (i < reply.bindings.size())
                    reply.bindings[i].value = f.replacement;
                break;
            case fault::status:
                // Overrides whatever status the table gave; the bindings stay.
                reply.error_status = f.number;
                reply.error_index = f.index;
                break;
            }
        }
        bytes packet = encode(reply);
        // Parking the reply instead of sleeping leaves the loop free to serve the other modems
        // meanwhile.
        if (late > 0) {
            m_delayed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(late), m.socket,
                                 from, std::move(packet)});
            return;
        }
        ::sendto(m.socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }

    void receive(modem& m) {
        // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
        bytes buffer(65536);
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(m.socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
            // An emptied queue shows up as an error on this non-blocking socket and is the normal
            // way out.
            if (n < 0)
                return;
            auto request = decode(bytes(buffer.begin(), buffer.begin() + n));
            // An undecodable datagram is noted even with --quiet, and the loop goes on to the next
            // one.
            if (!request) {
                std::cout << "undecodable " << address_text(m.address) << " " << n << " bytes" << std::endl;
                continue;
            }
            log_request(m, *request);
            answer(m, *request, from);
        }
    }

    // Sends one trap and returns an empty string on success, otherwise the text that follows
    // "error" in the answer.
    std::string trap(const std::vector<std::string>& w) {
        // trap v1 MODEM DEST COMMUNITY ENTERPRISE GENERIC SPECIFIC ... | trap v2c MODEM DEST COMMUNITY
        // TRAPOID ...
        bool v1 = w[1] == "v1";
        // The index of the first optional word, and so also the least number of words: v1 has
        // trap, version, modem, destination, community, enterprise, generic and specific before
        // it, which makes 8.
        std::size_t first_binding = v1 ? 8 : 6;
        // This must precede the reads of w[2] and beyond, which rely on the word count.
        if ((w[1] != "v1" && w[1] != "v2c") || w.size() < first_binding)
            return "bad trap command";
        modem* m = find(w[2]);
        auto colon = w[3].rfind(':');
        auto dest = colon == std::string::npos ? std::nullopt : parse_address(w[3].substr(0, colon));
        if (!m || !dest)
            return "bad modem or destination";
        message t;
        t.community = w[4];
        // Uptime in hundredths of a second, the unit of TimeTicks: 12345 ms gives 1234. In 32 bits
        // it wraps after about 497 days.
        auto uptime = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count() /
            10);
        if (v1) {
            t.version = 0;
            t.command = tag::trap_v1;
            t.enterprise = parse_oid(w[5]);
            t.agent_address = m->address;
            t.generic_trap = std::atoi(w[6].c_str());
            t.specific_trap = std::atoi(w[7].c_str());
            t.timestamp = uptime;
            if (t.enterprise.empty())
                return "bad enterprise";
        } else {
            t.version = 1;
            t.command = tag::trap_v2;
            t.request_id = uptime + 1;
            auto trap_oid = parse_oid(w[5]);
            if (trap_oid.empty())
                return "bad trap identifier";
            // A v2c trap has no header fields for time and identity, so they travel as the first
            // two bindings, in this order and ahead of those from the command.
            t.bindings.push_back({{1, 3, 6, 1, 2, 1, 1, 3, 0}, value{tag::timeticks, uptime, {}, {}}});
            t.bindings.push_back({{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}, value{tag::object_id, 0, {}, trap_oid}});
        }
        for (std::size_t i = first_binding; i < w.size(); ++i) {
            auto b = parse_binding(w[i]);
            if (!b)
                return "bad binding " + w[i];
            t.bindings.push_back(*b);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(*dest);
        to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(w[3].substr(colon + 1).c_str())));
        bytes packet = encode(t);
        // Sent through the modem's own bound socket, so the receiver sees the modem's address and
        // port as the source.
        if (::sendto(m->socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) < 0)
            return std::string("send: ") + std::strerror(errno);
        return {};
    }

    // set MODEM OID=TYPE:VALUE ...: every binding parsed before the first is stored.
    std::string change(const std::vector<std::string>& w) {
        modem* m = find(w[1]);
        if (!m)
            return "bad modem";
        std::vector<binding> changed;
        for (std::size_t i = 2; i < w.size(); ++i) {
            auto b = parse_binding(w[i]);
            if (!b)
                return "bad binding " + w[i];
            changed.push_back(*b);
        }
        // Unlike a SET over SNMP, this neither requires the object to exist nor compares types, so
        // it can add objects or change a syntax.
        for (const auto& b : changed)
            m->table[b.name] = b.value;
        return {};
    }

    // Gives one answer line for each command, so a driving program can wait for it before going
    // on. Blank lines get no answer.
    void command(const std::string& line) {
        auto w = words(line);
        std::string error;
        if (w.empty())
            return;
        if (w[0] == "fault" && w.size() == 4) {
            if (!add_fault(w[1], w[2], w[3]))
                error = "bad fault";
        } else if (w[0] == "trap" && w.size() >= 2) {
            error = trap(w);
        } else if (w[0] == "set" && w.size() >= 3) {
            error = change(w);
        } else {
            error = "unknown command";
        }
        std::cout << (error.empty() ? std::string("ok") : "error " + error) << std::endl;
    }

    // Serves until standard input ends, then returns 0; 1 means poll failed.
    int run() {
        // Printed after open() has bound every socket, so a reader may send requests as soon as it
        // sees the line.
        std::cout << "ready " << m_port << " " << m_modems.size() << std::endl;
        std::vector<pollfd> fds;
        // Slot 0 is standard input, which puts modem i - 1 in slot i.
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (const auto& m : m_modems)
            fds.push_back({m.socket, POLLIN, 0});
        std::string input;
        for (;;) {
            // -1 lets poll wait without limit when no reply is parked.
            int wait = -1;
            auto now = std::chrono::steady_clock::now();
            for (auto it = m_delayed.begin(); it != m_delayed.end();) {
                if (it->due <= now) {
                    ::sendto(it->socket, it->packet.data(), it->packet.size(), 0,
                             reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
                    // erase returns the following element, so the iterator is advanced only in the
                    // other branch.
                    it = m_delayed.erase(it);
                } else {
                    // Rounded up: with 0.4 ms left, truncation would give a wait of 0 and the loop
                    // would spin until the reply fell due.
                    auto left =
                        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count());
                    // The nearest due time sets the wait.
                    wait = wait < 0 ? left : std::min(wait, left);
                    ++it;
                }
            }
            if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
                return 1;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char chunk[4096];
                ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
                // End of input stops the program at once; replies still parked are not sent.
                if (n <= 0)
                    return 0;
                // A read may end in the middle of a line. The rest stays in input until its
                // newline arrives, and one read may also hold several commands.
                input.append(chunk, static_cast<std::size_t>(n));
                for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                    command(input.substr(0, end));
                    input.erase(0, end + 1);
                }
            }
            // Commands go first, so a fault that arrives in the same wake-up already applies to
            // the requests read here.
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    receive(m_modems[i - 1]);
        }
    }
};

// Appends to table and stops at the first bad line, naming it on standard error. Entries before
// that line stay in table, and main then exits.
bool read_table(const std::string& path, std::vector<binding>& table) {
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        // The comment is cut before splitting, so a # inside a value also ends the line. Without
        // one, find gives npos and the whole line is kept.
        auto w = words(line.substr(0, line.find('#')));
        if (w.empty())
            continue;
        // The two words are joined into the OID=TYPE:VALUE form, so files and --object share one
        // parser.
        auto b = w.size() == 2 ? parse_binding(w[0] + "=" + w[1]) : std::nullopt;
        if (!b) {
            std::cerr << "modemagent: " << path << ": bad line: " << line << "\n";
            return false;
        }
        table.push_back(*b);
    }
    return true;
}

} // namespace

// A model's objects under 1.3.6.1.4.1.<enterprise>, each with its neutral value.
std::vector<binding> model_table(std::span<const model_object> objects, std::uint32_t enterprise) {
    std::vector<binding> table;
    for (const auto& object : objects) {
        binding b;
        b.name = parse_oid("1.3.6.1.4.1." + std::to_string(enterprise) + "." + object.arcs);
        // An integer needs only its type, as number is 0 by default.
        switch (object.kind) {
        case object_kind::integer:
            b.value.type = tag::integer;
            break;
        case object_kind::octets:
            b.value.type = tag::octet_string;
            // Zero bytes of the full width, so a reader gets an octet string as long as the
            // model's field.
            b.value.octets.assign(object.size, '\0');
            break;
        case object_kind::ip_address:
            b.value.type = tag::ip_address;
            b.value.octets.assign(4, '\0');
            break;
        }
        table.push_back(std::move(b));
    }
    return table;
}

// Exit status 2 means a bad option or fault, 1 that a socket or the loop failed, 0 help or the end
// of input.
int main(int argc, char** argv) {
    agent a;
    // Kept as text until all options are read, so --fault may come before the --modem it names.
    std::vector<std::string> faults;
    // Likewise put off, so that --enterprise counts wherever it stands.
    std::vector<std::string> models;
    std::uint32_t enterprise = 32473;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto fail = [](const std::string& text) {
        std::cerr << "modemagent: " << text << " (--help for usage)\n";
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& o = args[i];
        // Takes the following argument and moves i past it, so the loop does not read a value as
        // an option.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (o == "--help" || o == "-h") {
            std::cout << usage;
            return 0;
        }
        if (o == "--quiet") {
            a.m_quiet = true;
            continue;
        }
        // From here on every option has a value, so one standing last is reported as lacking it.
        auto arg = next();
        if (!arg)
            return fail("missing value of " + o);
        if (o == "--port") {
            int port = std::atoi(arg->c_str());
            if (port <= 0 || port > 65535)
                return fail("bad port");
            a.m_port = static_cast<std::uint16_t>(port);
        } else if (o == "--read") {
            a.m_read = *arg;
        } else if (o == "--write") {
            a.m_write = *arg;
        } else if (o == "--modem") {
            std::string text = *arg;
            modem m;
            auto slash = text.find('/');
            // Without a slash the position is npos and the whole text is the address.
            auto address = parse_address(text.substr(0, slash));
            if (!address)
                return fail("bad modem " + text);
            m.address = *address;
            if (slash != std::string::npos) {
                auto second = text.find('/', slash + 1);
                if (second == std::string::npos)
                    return fail("bad modem " + text);
                m.read = text.substr(slash + 1, second - slash - 1);
                m.write = text.substr(second + 1);
            }
            a.m_modems.push_back(m);
        } else if (o == "--modems") {
            auto address = parse_address(*arg);
            // This option takes a second value, fetched in the same way.
            auto count = next();
            if (!address || !count || std::atoi(count->c_str()) <= 0)
                return fail("bad --modems");
            for (int n = 0; n < std::atoi(count->c_str()); ++n) {
                modem m;
                m.address = *address + static_cast<std::uint32_t>(n);
                a.m_modems.push_back(m);
            }
        } else if (o == "--object") {
            auto b = parse_binding(*arg);
            if (!b)
                return fail("bad object " + *arg);
            a.m_table.push_back(*b);
        } else if (o == "--table") {
            if (!read_table(*arg, a.m_table))
                return fail("cannot read table " + *arg);
        } else if (o == "--fault") {
            faults.push_back(*arg);
        } else if (o == "--model") {
            // An empty list stands for an unknown name and is refused here, before any socket is
            // opened.
            if (model_objects(*arg).empty())
                return fail("unknown model " + *arg);
            models.push_back(*arg);
        } else if (o == "--enterprise") {
            // The number is read as an identifier, which must have exactly one arc.
            auto number = parse_oid(*arg);
            if (number.size() != 1)
                return fail("bad enterprise number " + *arg);
            enterprise = number[0];
        } else {
            return fail("unknown option " + o);
        }
    }
    if (a.m_modems.empty())
        return fail("no modem");
    for (const auto& model : models) {
        auto table = model_table(model_objects(model), enterprise);
        // Put in front, because open() lets later entries win: objects from --object and --table
        // thus replace the model's, in whatever order the options came.
        a.m_table.insert(a.m_table.begin(), table.begin(), table.end());
    }
    try {
        a.open();
    } catch (const std::exception& e) {
        std::cerr << "modemagent: " << e.what() << "\n";
        return 1;
    }
    for (const auto& f : faults) {
        auto first = f.find(':');
        auto second = first == std::string::npos ? first : f.find(':', first + 1);
        if (second == std::string::npos ||
            !a.add_fault(f.substr(0, first), f.substr(first + 1, second - first - 1), f.substr(second + 1)))
            return fail("bad fault " + f);
    }
    return a.run();
}
