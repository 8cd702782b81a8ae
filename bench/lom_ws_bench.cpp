// The web service under 8 keep-alive clients on loopback: query-remote-status of one site and
// enum-remotes-status of a network of 500 remote sites (each with a position, an alarm count, a managed
// subnet with its in-band state and an antenna on a satellite), answered from in-process stand-ins of the
// server's objects with every name asked on panekit's UI thread, as the program asks them. The anchor: a
// gSOAP server of the same schema (generated into a namespace of its own) answering the same records from
// memory, in the same run, with the same keep-alive settings. Beside them, enum-networks of two networks
// from one client and from 100 concurrent clients, each against a raw HTTP anchor (a minimal C server
// answering lom-ws's own bytes on kept-alive connections); the ratios, the 99th percentile latencies and
// the threads the service holds are printed at the end. Then the same enum-networks from the real lom-ws
// program against a real server (started as a deployment registers it, with the network module and its
// console plug-in, which names the two networks): one client and 100 concurrent clients, beside the raw
// HTTP anchor answering that lom-ws's own bytes, with the threads of the lom-ws process.
#include "lom_ws.h"
#include "objects.h"
#include "stand_ins.h"

#include "lom_anchorH.h"

#include <krx/testing/loopback.h>
#include <win/threadpool.h>

#include "bench_server.h"
#include "bench_support.h"

#include <Network/network.h>
#include <Network/network_naming.h>
#include <Network/network_shared.h>
#include <krx/remoting/bound_thread.h>
#include <system/object_service.h>
#include <krx/testing/scratch.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

using namespace lom_stand_ins;

constexpr int site_count = 500;
// The key build_tree stores a site's position under. The value is a 12-byte block whose first
// eight bytes it fills.
constexpr GUID position_property = {
    0xC66EB396, 0xBE48, 0x431B, {0x87, 0xEA, 0x25, 0x55, 0x82, 0xE3, 0xFA, 0x1B}};

// ---- the tree ----

stand_in_objects& tree() {
    // Allocated once and never deleted, so no destructor can take the tree apart under threads
    // that still answer from it.
    static auto* objects = new stand_in_objects;
    return *objects;
}

void build_tree() {
    stand_in_objects& objects = tree();
    auto manager = network_manager::make();
    objects.add(lom::network_manager_id, manager->unknown());
    auto net = network::make();
    objects.add("ryn://,network:1", net->unknown());
    // A second network, empty, for the enum-networks rows.
    auto second = network::make();
    objects.add("ryn://,network:2", second->unknown());
    // The manager's list holds both networks, and the enum-networks rows count on exactly these
    // two.
    manager->networks = {com_ptr<IUnknown>(net->unknown()), com_ptr<IUnknown>(second->unknown())};
    auto bird = satellite::make();
    objects.add("ryn://,bw:satellite,1", bird->unknown());
    // Each site needs a position, a managed subnet, an antenna with a satellite and a demodulator:
    // fill_anchor follows the pointers for all of them without a null check, so leaving one out
    // here would crash the set-up.
    for (int i = 0; i < site_count; ++i) {
        const std::string n = std::to_string(i);
        auto s = site::make();
        objects.add("ryn://,network:1,site:" + n, s->unknown());
        // Zero-filled; the two 4-byte integers copied in below take offsets 0 and 4 in the host's
        // byte order, and the last four bytes stay zero. Site 250 gets 48000250 and -2000250.
        std::vector<BYTE> position(12);
        const std::int32_t latitude = 48000000 + i, longitude = -2000000 - i;
        std::memcpy(position.data(), &latitude, 4);
        std::memcpy(position.data() + 4, &longitude, 4);
        s->set_value(position_property, position);
        // Runs 0, 1, 2, 0, ... over the sites, so a third of them have no alarm.
        s->alarms = i % 3;
        auto extension = onchannel::make();
        extension->state = IBS_CURRENT_STATE{};
        extension->state.Status = 4;
        extension->state.Type = 2;
        extension->state.BitRate = 256000;
        extension->state.Bandwidth = 307200;
        // The step of 400000 is wider than the bandwidth of 307200, so no two sites' ranges
        // overlap. Site 499, the last, lies at 14209600000.
        extension->state.Frequency = 14010000000LL + 400000LL * i;
        auto demodulator = lom_stand_ins::demodulator::make();
        objects.add("ryn://,bw:demod," + n, demodulator->unknown());
        extension->state_demodulator = com_ptr<IKwsDemodulator>(demodulator.get());
        auto managed = subnet::make(0x0A000000u | (static_cast<ULONG>(i) << 8), 0xFFFFFF00u, extension);
        objects.add("ryn://,subnet:10.0." + n + ".0", managed->unknown());
        auto dish = antenna::make();
        objects.add("ryn://,bw:antenna," + n, dish->unknown());
        // One satellite is the parent of all 500 antennas, so its id and name come back in every
        // record.
        dish->parent = com_ptr<ISatellite>(bird.get());
        s->items = {com_ptr<IUnknown>(managed->unknown()), com_ptr<IUnknown>(dish->unknown())};
        net->sites.push_back(com_ptr<IUnknown>(s->unknown()));
    }
}

// ---- the service ----

int lom_port = 0;
std::thread lom_thread;

// Asks the system which port a listening socket was given, needed because the listeners here that
// use this bind to port 0. The address starts out zeroed, so a socket without a port, or a failed
// call, gives 0, which start_service takes as "not bound yet".
int bound_port(SOAP_SOCKET socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Runs the service on a thread of its own and returns only when lom_port is known, because the
// benchmarks and start_raw_anchor read that port without checking it. The tree must be complete by
// then.
void start_service(const std::string& host) {
    lom::service_context& ctx = lom::context();
    lom::init_master(ctx);
    ctx.host = host;
    // Port 0 lets the system choose a free port; the loop at the end reads the choice back.
    ctx.port = 0;
    lom::set_server_objects(&tree());
    // Set only now, after fill_anchor has read the tree from the main thread with no UI thread
    // running. From here on names are asked on the UI thread, so that thread is started before the
    // server can accept a request.
    tree().names_on_ui_thread = true;
    lom::start_ui_thread();
    // Binding happens on the new thread, so the loop below polls until the master's socket is
    // valid and bound_port gives something other than 0.
    lom_thread = std::thread([&ctx] { lom::run_server(ctx); });
    // Bound once the listening socket has its port.
    while (!soap_valid_socket(ctx.master->master) || (lom_port = bound_port(ctx.master->master)) == 0)
        std::this_thread::yield();
}

// The order matters: listening has to stop for run_server to return and the join to end, and the
// UI thread goes last because requests still being answered may ask it for names.
void stop_service() {
    lom::stop_listening(lom::context());
    lom_thread.join();
    lom::stop_ui_thread();
}

// ---- the anchor: the same schema, the records from memory ----

lom_anchor::data__remotes_status* anchor_remotes = nullptr;
// Points into anchor_remotes->sites, so that vector must not grow or be replaced once this is set.
lom_anchor::data__remote_status* anchor_remote = nullptr;
// The anchor's listening context. Connections are served on copies of it, so its time-outs and
// keep-alive limit have to be set before the first accept.
struct soap* anchor_master = nullptr;
std::thread anchor_thread;
int anchor_port = 0;
// Tells the accept loop whether a failed accept means the end of the run or a passing error. It is
// atomic because stop_anchor sets it on one thread while the loop reads it on another.
std::atomic<bool> anchor_stopping{false};

// The records lom-ws answers, copied into the anchor's types.
void fill_anchor(struct soap* source) {
    // What this holds is allocated in the source context, so source has to outlive the copying
    // below; main frees it only at the very end.
    data__remotes_status collected;
    collected.soap_default(source);
    // Calls the service's operation as a plain function, with no HTTP between, so the anchor gets
    // the very records lom-ws would send. A failure ends the set-up, as there would be nothing to
    // compare with.
    if (__code__enum_remotes_status(source, "ryn://,network:1", collected) != SOAP_OK)
        throw std::runtime_error("the stand-in tree does not answer");
    // This context owns anchor_remotes and everything its records point to. It is kept for the
    // life of the process because connection threads read those records for as long as they serve.
    struct soap* anchor = soap_new1(SOAP_C_UTFSTRING);
    anchor_remotes = lom_anchor::soap_new_data__remotes_status(anchor);
    // The two generated schemas have separate types, so the records are copied field by field. A
    // field added to the service's answer must be added here too, or the anchor would send less
    // than lom-ws and the comparison would no longer be even.
    for (const data__remote_status& r : collected.sites) {
        lom_anchor::data__remote_status a;
        a.soap_default(anchor);
        a.id = r.id;
        a.name = r.name;
        a.alarms = r.alarms;
        // Optional parts are pointers and get their own allocation in the anchor's context.
        // Copying the pointer from r would tie the anchor to memory of the source context.
        a.position = lom_anchor::soap_new_data__position(anchor);
        a.position->latitude = r.position->latitude;
        a.position->longitude = r.position->longitude;
        a.ip_subnet = lom_anchor::soap_new_std__string(anchor);
        *a.ip_subnet = *r.ip_subnet;
        a.satellite = lom_anchor::soap_new_data__named_entity(anchor);
        a.satellite->id = r.satellite->id;
        a.satellite->name = r.satellite->name;
        a.switch_status = r.switch_status;
        a.slot = lom_anchor::soap_new_data__bandwidth_range(anchor);
        a.slot->base = r.slot->base;
        a.slot->top = r.slot->top;
        a.bit_rate = r.bit_rate;
        a.allocated_demod = lom_anchor::soap_new_data__named_entity(anchor);
        a.allocated_demod->id = r.allocated_demod->id;
        a.allocated_demod->name = r.allocated_demod->name;
        // Copies the record but not what it points to; the pointed-to parts remain owned by the
        // anchor's context.
        anchor_remotes->sites.push_back(a);
    }
    // Index 250, the same site that query_body asks for. Taken only after the loop, since a
    // push_back that reallocates the vector would leave the pointer dangling.
    anchor_remote = &anchor_remotes->sites[site_count / 2];
}

// Serves one connection from first request to last, then frees its context in the order gSOAP asks
// for: the class instances, the other temporary data, and the context itself. The context belongs
// to this function once the work item is queued.
DWORD serve_anchor_connection(void* parameter) {
    struct soap* soap = static_cast<struct soap*>(parameter);
    lom_anchor::soap_serve(soap);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}

// Starts the comparison server on a free port. fill_anchor must have run before a client calls,
// because the operations read anchor_remote and anchor_remotes without a null check.
void start_anchor(const std::string& host) {
    anchor_master = soap_new1(SOAP_C_UTFSTRING);
    // This table lets gSOAP match elements by namespace instead of by the prefix a client happened
    // to choose; soap_serve_request depends on it.
    soap_set_namespaces(anchor_master, namespaces);
    anchor_master->recv_timeout = 60;
    anchor_master->send_timeout = 60;
    // Limits the calls answered on one connection. When the server ends a connection, client::call
    // opens another, so the cost of reconnecting is part of the measured time.
    anchor_master->max_keep_alive = 100;
    anchor_master->bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(soap_bind(anchor_master, host.c_str(), 0, 100)))
        throw std::runtime_error("the anchor cannot listen");
    anchor_port = bound_port(anchor_master->master);
    anchor_thread = std::thread([] {
        for (;;) {
            // stop_anchor's shutdown makes this fail for good, and the flag tells that case from
            // an error after which the loop should go on accepting.
            if (!soap_valid_socket(soap_accept(anchor_master))) {
                if (anchor_stopping)
                    return;
                continue;
            }
            // The copy takes the accepted socket with it, so the connection is served
            // independently while the master goes on accepting.
            struct soap* copy = soap_copy(anchor_master);
            // The item keeps its thread until the client leaves, up to many calls later.
            // WT_EXECUTELONGFUNCTION tells the pool so, and it can add threads instead of leaving
            // other connections queued behind this one.
            if (!copy || !QueueUserWorkItem(serve_anchor_connection, copy, WT_EXECUTELONGFUNCTION)) {
                // Nobody will serve this connection, so it is closed at once, and the copy, if
                // there is one, is freed here because no work item took it over.
                soap_force_closesock(anchor_master);
                if (copy)
                    soap_free(copy);
            }
            // The socket now belongs to the copy; forgetting it here keeps the master from closing
            // a connection that it has handed over.
            anchor_master->socket = SOAP_INVALID_SOCKET;
        }
    });
}

// The flag is set before the shutdown, so the accept that the shutdown wakes with an error finds
// it set and the thread ends for the join.
void stop_anchor() {
    anchor_stopping = true;
    ::shutdown(anchor_master->master, SHUT_RDWR);
    anchor_thread.join();
}

// ---- a keep-alive client ----

class client {
public:
    // The bytes of a call posting body to host.
    static std::string request_of(const std::string& host, const std::string& body) {
        // The length is the body's size in bytes and the blank line ends the header block. The raw
        // anchor relies on both to find where one request stops and the next begins.
        return "POST / HTTP/1.1\r\nHost: " + host +
               "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: keep-alive\r\n\r\n" + body;
    }

    // Opens no socket; the first call does that. A client belongs to one thread, as its socket and
    // buffer have no lock.
    client(std::string host, int port) : m_host(std::move(host)), m_port(port) {}
    ~client() { disconnect(); }

    // Posts the envelope and reads the whole answer; the body's size.
    std::size_t call(const std::string& body) {
        const std::string request = request_of(m_host, body);
        // A kept-alive connection may have been closed by the server since the last call, which
        // shows only when sending or reading fails. The second attempt then uses a new connection;
        // if that fails too, the call throws.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_socket < 0)
                connect();
            if (send_all(request)) {
                std::size_t size = 0;
                if (read_answer(size))
                    return size;
            }
            disconnect();
        }
        throw std::runtime_error("no answer");
    }

private:
    void connect() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Without this, Nagle's algorithm could hold back a small segment until an earlier one is
        // acknowledged, and that wait would show up as latency of the server.
        int one = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        ::inet_pton(AF_INET, m_host.c_str(), &address.sin_addr);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        // Bytes left from a broken connection would otherwise be read as the start of the next
        // answer.
        m_buffer.clear();
    }
    void disconnect() {
        if (m_socket >= 0)
            ::close(m_socket);
        // The value -1 makes the next call connect and lets disconnect be called twice without
        // closing a descriptor that has since been reused.
        m_socket = -1;
    }
    // send may accept only part of the data, so it is repeated from where it stopped. MSG_NOSIGNAL
    // turns a connection closed by the peer into an error result; the SIGPIPE it would raise
    // otherwise ends the process by default.
    bool send_all(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Appends whatever has arrived, up to 64 KiB. An orderly close (0) and an error (-1) both give
    // false, and read_answer passes that on so that call can try again.
    bool fill() {
        char block[65536];
        const ssize_t n = ::recv(m_socket, block, sizeof block, 0);
        if (n <= 0)
            return false;
        m_buffer.append(block, static_cast<std::size_t>(n));
        return true;
    }
    // Reads exactly one answer and removes it from m_buffer, leaving later bytes for the next
    // call. It returns false when the connection ended early, which is worth a retry, and throws
    // on a status other than 200, which is not.
    bool read_answer(std::size_t& size) {
        std::size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return false;
        std::string head = m_buffer.substr(0, end);
        // Drops the header block with its four-byte blank line, so the buffer now begins with the
        // body.
        m_buffer.erase(0, end + 4);
        // Header names are case-insensitive, so the whole head is lowered once and the searches
        // below use lower-case text.
        for (char& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head.compare(0, 12, "http/1.1 200") != 0)
            throw std::runtime_error("answer " + head.substr(0, 40));
        const bool closing = head.find("connection: close") != std::string::npos;
        const std::size_t length_at = head.find("content-length:");
        if (length_at != std::string::npos) {
            // "content-length:" has 15 characters; stoul skips the space that may follow them.
            const std::size_t length = std::stoul(head.substr(length_at + 15));
            while (m_buffer.size() < length)
                if (!fill())
                    return false;
            m_buffer.erase(0, length);
            size = length;
        } else {
            // Chunked.
            size = 0;
            // Each chunk is a size in hexadecimal, a line end, the data and another line end. For
            // "1f4" the line end is found at 3 and the chunk is 500 bytes, so 3 + 2 + 500 + 2 =
            // 507 bytes must arrive before they are removed. The chunk of size 0 ends the body;
            // its "0" and two line ends, five bytes, are removed as well.
            for (;;) {
                std::size_t line;
                while ((line = m_buffer.find("\r\n")) == std::string::npos)
                    if (!fill())
                        return false;
                const std::size_t chunk = std::stoul(m_buffer.substr(0, line), nullptr, 16);
                while (m_buffer.size() < line + 2 + chunk + 2)
                    if (!fill())
                        return false;
                m_buffer.erase(0, line + 2 + chunk + 2);
                size += chunk;
                if (chunk == 0)
                    break;
            }
        }
        // Only after the body has been taken, as the server closes its end. The next call then
        // connects at once and does not spend its first attempt on a dead connection.
        if (closing)
            disconnect();
        return true;
    }

    std::string m_host;
    int m_port;
    int m_socket = -1;
    // Bytes received but not yet used; between calls it holds what came after the last answer.
    std::string m_buffer;
};

// The one address shared by the in-process service, the gSOAP anchor and the raw anchors, which
// are told apart by port.
std::string host_address() {
    static const std::string host = krx::testing::loopback_address(1);
    return host;
}

// The text goes in as it is, without escaping, so it must not contain characters such as < or &.
// The names used here have none.
std::string envelope(const char* element, const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope "
           "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body><d:" +
           std::string(element) + ">" + text + "</d:" + element + "></e:Body></e:Envelope>";
}

// Every benchmark thread makes its own client, so 8 threads mean 8 connections. The client
// connects on its first call, which lies inside the timed loop, unlike in run_measured.
void run_calls(benchmark::State& state, int port, const std::string& body) {
    client c(host_address(), port);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += c.call(body);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Site 250 is site_count / 2, the record anchor_remote holds; change both together or the two
// servers answer different records.
const std::string query_body = envelope("query-remote-status-request", "ryn://,network:1,site:250");
const std::string enum_body = envelope("enum-remotes-status-request", "ryn://,network:1");

void lom_ws_query_remote_status(benchmark::State& state) {
    run_calls(state, lom_port, query_body);
}
void anchor_query_remote_status(benchmark::State& state) {
    run_calls(state, anchor_port, query_body);
}
void lom_ws_enum_remotes_status_500(benchmark::State& state) {
    run_calls(state, lom_port, enum_body);
}
void anchor_enum_remotes_status_500(benchmark::State& state) {
    run_calls(state, anchor_port, enum_body);
}

// ---- enum-networks of two networks: lom-ws beside a raw HTTP server answering the same bytes ----
//
// The raw anchor is a minimal C HTTP server on the same loopback: a thread per connection reads each
// request (its header block and Content-Length bytes of body) and writes lom-ws's own answer to the same
// request, taken once at start, with the same keep-alive. One client, then 100 concurrent clients; each row
// records its calls per second, the 99th percentile of its calls' latency and (for lom-ws) the threads the
// process holds beside the clients while it runs (the service's and the benchmark's own); the ratios are
// printed at the end.

const std::string networks_body = envelope("enum-networks-request", "");
// Connection threads read this through a pointer and without a lock, so it must not change once
// the raw anchor is listening.
std::string networks_answer;
// The value -1 means never started, and close_raw then does nothing.
int raw_listener = -1;
int raw_port = 0;
std::thread raw_thread;

bool raw_send(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Owns fd and closes it on every way out. It runs detached, so the string behind answer has to
// outlive the connection.
void serve_raw_connection(int fd, const std::string* answer) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Keeps bytes that arrive beyond the current request, so a request split or joined by TCP is
    // still read whole.
    std::string pending;
    char block[65536];
    for (;;) {
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            pending.append(block, static_cast<std::size_t>(n));
        }
        std::size_t length = 0;
        // Each step stands on a line end, so a header's name starts at at + 2 and its value at at
        // + 17, which is 2 plus the 15 characters of "content-length:". The scan stops at end, the
        // line end just before the blank line, and so never looks into the body. Without the
        // header the length stays 0.
        for (std::size_t at = pending.find("\r\n"); at < end; at = pending.find("\r\n", at + 2))
            if (::strncasecmp(pending.c_str() + at + 2, "content-length:", 15) == 0)
                length = std::strtoul(pending.c_str() + at + 17, nullptr, 10);
        while (pending.size() < end + 4 + length) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            pending.append(block, static_cast<std::size_t>(n));
        }
        // Removes the header block, its four-byte blank line and the body, leaving the start of
        // the next request, if it has come already.
        pending.erase(0, end + 4 + length);
        if (!raw_send(fd, *answer)) {
            ::close(fd);
            return;
        }
    }
}

// lom-ws's whole answer (head and body) to the enum-networks request.
std::string take_networks_answer_at(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to the service");
    }
    // Closes the socket on the normal return and on each throw that follows; the failed connect
    // above still has to close it by hand.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } hold{fd};
    // The same bytes the measured clients send, so the answer taken is the one they would receive.
    if (!raw_send(fd, client::request_of(host, networks_body)))
        throw std::runtime_error("cannot send to the service");
    std::string answer;
    char block[65536];
    for (;;) {
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Spelt and spaced as the service writes it, 16 characters in all. A match beyond end
            // would lie in the body, so it counts as no length, and an answer in chunks is refused
            // in the same way.
            const std::size_t at = answer.find("Content-Length: ");
            if (at == std::string::npos || at > end)
                throw std::runtime_error("the service's answer has no length");
            const std::size_t length = std::strtoul(answer.c_str() + at + 16, nullptr, 10);
            if (answer.size() >= end + 4 + length) {
                // Cut to exactly one answer: surplus bytes would be replayed with every call and
                // be taken by the clients for the beginning of the next one.
                answer.resize(end + 4 + length);
                break;
            }
        }
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n <= 0)
            throw std::runtime_error("the service ended its answer early");
        answer.append(block, static_cast<std::size_t>(n));
    }
    // The bytes are replayed unchanged, so a "Connection: close" among them would make the client
    // reconnect for every call and the anchor would measure connecting instead of answering.
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || answer.find("Connection: close") != std::string::npos)
        throw std::runtime_error("the service's answer is not a kept-alive 200: " + answer.substr(0, 200));
    return answer;
}

// A raw anchor answering every request with answer (kept by the caller); its port.
int listen_raw(const std::string& host, int& listener, std::thread& acceptor, const std::string* answer) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one, which bound_port reads back at the end.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 128) != 0)
        throw std::runtime_error("the raw anchor cannot listen");
    // The lambda holds its own copy of the descriptor number, so the caller's variable is not read
    // from this thread.
    acceptor = std::thread([listener, answer] {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // An interrupted call or a client that left before it was accepted does not
                // concern the listener. Other errors, including the one after close_raw's
                // shutdown, end the thread.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // Nobody joins these threads; each ends when its client closes the connection, which
            // can be after the anchor has stopped.
            std::thread(serve_raw_connection, fd, answer).detach();
        }
    });
    return bound_port(listener);
}

// The shutdown wakes the blocked accept4, the join waits for the thread, and only then is the
// descriptor closed, so its number cannot be reused while the thread might still call accept4 on
// it. A listener below 0 was never opened; its thread cannot be joined, and trying to would throw.
void close_raw(int listener, std::thread& acceptor) {
    if (listener < 0)
        return;
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    ::close(listener);
}

// Needs start_service to have finished, since the answer to replay is fetched from the service at
// lom_port.
void start_raw_anchor(const std::string& host) {
    networks_answer = take_networks_answer_at(host_address(), lom_port);
    raw_port = listen_raw(host, raw_listener, raw_thread, &networks_answer);
}

void stop_raw_anchor() {
    close_raw(raw_listener, raw_thread);
}

// The threads of a process (pid 0: this one).
int process_threads(int pid = 0) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0)
            return std::atoi(line.c_str() + 8);
    // Reached when the status cannot be read, for example because the process has ended.
    return -1;
}

// One printed row. Thread 0 of the row fills all but p99_ms, which print_figures works out once
// every client's latencies are together.
struct row_figures {
    double calls_per_second = 0;
    double mean_us = 0;
    double p99_ms = 0;
    int threads = 0; // of the service's process (beside the clients when it is this one), while the row runs
};

// Guards figures and latencies, which up to 100 client threads update as their loops end.
std::mutex figures_lock;
std::map<std::string, row_figures> figures;
// Each call's time in seconds, under the same row name as in figures.
std::map<std::string, std::vector<double>> latencies;

// The service of port runs in this process (service_pid 0) or in the process service_pid.
void run_measured(benchmark::State& state, const char* row, const std::string& host, int port,
                  int service_pid = 0) {
    // The library may run a row several times while it looks for a fitting number of iterations.
    // Clearing here drops the earlier trials. It comes before the other threads add theirs, as the
    // timed loop starts only when all threads have reached it and they add after it.
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> hold(figures_lock);
        latencies[row].clear();
    }
    client c(host, port);
    c.call(networks_body); // connected before the clock runs
    std::vector<double> mine;
    // Room for 65536 calls, so that growing the vector rarely falls into the timed loop.
    mine.reserve(1 << 16);
    int threads = 0;
    const auto begun = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        c.call(networks_body);
        mine.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        // Counted halfway, while every client runs.
        if (state.thread_index() == 0 && static_cast<std::int64_t>(mine.size()) == state.max_iterations / 2)
            threads = process_threads(service_pid);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Taken after the loop, so waiting for the lock is not part of a call's time.
    std::lock_guard<std::mutex> hold(figures_lock);
    std::vector<double>& all = latencies[row];
    all.insert(all.end(), mine.begin(), mine.end());
    // Thread 0's time and iterations stand for the whole row. With 100 threads doing 200 calls
    // each in 2 seconds that is 20000 / 2 = 10000 calls per second and a mean of 2000000 / 200 =
    // 10000 us a call as one client sees it.
    if (state.thread_index() == 0) {
        row_figures& f = figures[row];
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        f.calls_per_second = calls / seconds;
        f.mean_us = seconds * 1e6 / static_cast<double>(state.iterations());
        // When the service shares this process, the client threads are in the count and are taken
        // out: 120 threads with 100 clients leave 20. For another process the count stands as
        // read.
        f.threads = service_pid == 0 ? threads - state.threads() : threads;
    }
    state.SetItemsProcessed(state.iterations());
}

// The label is chosen by "one thread or not" and must match the text print_figures looks up. A
// registration with another number of threads would be recorded under "100 clients".
void lom_ws_enum_networks_2(benchmark::State& state) {
    run_measured(state, state.threads() == 1 ? "lom-ws, one client" : "lom-ws, 100 clients", host_address(),
                 lom_port);
}
void raw_http_enum_networks_2(benchmark::State& state) {
    run_measured(state, state.threads() == 1 ? "raw HTTP, one client" : "raw HTTP, 100 clients",
                 host_address(), raw_port);
}

// The address the lom-ws program listens on: another of this process's own.
std::string real_host() {
    // Another address than host_address, so the program's fixed port does not meet the listeners
    // of this process.
    static const std::string host = krx::testing::loopback_address(2);
    return host;
}

// Turns the collected latencies into percentiles, then prints each comparison for which both rows
// ran. The benchmark threads must have finished.
void print_figures() {
    std::lock_guard<std::mutex> hold(figures_lock);
    for (auto& [row, values] : latencies) {
        // An empty row has no percentile, and size() - 1 would wrap around to a huge index.
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        // With 1000 sorted calls this is index 990, so 990 calls were at least as fast. The factor
        // turns seconds into milliseconds.
        figures[row].p99_ms = values[std::min(values.size() - 1, values.size() * 99 / 100)] * 1e3;
    }
    // A row that was filtered out or skipped gives figures of zero, and the tests for > 0 below
    // then leave its line out, which also avoids dividing by zero. Asking count first keeps the
    // lookup from adding an empty row.
    auto get = [](const char* row) { return figures.count(row) ? figures[row] : row_figures{}; };
    const row_figures lom1 = get("lom-ws, one client"), raw1 = get("raw HTTP, one client");
    const row_figures lom100 = get("lom-ws, 100 clients"), raw100 = get("raw HTTP, 100 clients");
    std::printf("\nenum-networks of 2 networks, kept-alive connections on loopback\n");
    if (lom1.mean_us > 0 && raw1.mean_us > 0)
        std::printf(
            "  one client:   lom-ws %.1f us a call, raw HTTP anchor %.1f us: ratio %.2fx (goal <= 5x)\n",
            lom1.mean_us, raw1.mean_us, lom1.mean_us / raw1.mean_us);
    // Throughput is better when higher, so this ratio is turned round: 12000 calls against the
    // anchor's 60000 prints as 1/5.0.
    if (lom100.calls_per_second > 0 && raw100.calls_per_second > 0)
        std::printf(
            "  100 clients:  lom-ws %.0f calls/s, p99 %.2f ms, %d threads in the process beside the clients; "
            "raw "
            "HTTP anchor %.0f calls/s, p99 %.2f ms: ratio 1/%.1f (goal >= 10,000 calls/s, p99 <= 20 ms)\n",
            lom100.calls_per_second, lom100.p99_ms, lom100.threads, raw100.calls_per_second, raw100.p99_ms,
            raw100.calls_per_second / lom100.calls_per_second);
    // These names have to match the labels in lom_ws_ryn_enum_networks_2 and
    // raw_http_ryn_answer_enum_networks_2 letter for letter; a mismatch drops the line without a
    // message.
    const row_figures real1 = get("lom-ws with ryn, one client"),
                      anchor1 = get("raw HTTP of ryn's answer, one client");
    const row_figures real100 = get("lom-ws with ryn, 100 clients"),
                      anchor100 = get("raw HTTP of ryn's answer, 100 clients");
    std::printf(
        "enum-networks of 2 networks from the lom-ws program against a real server (%zu bytes a request)\n",
        client::request_of(real_host(), networks_body).size());
    if (real1.mean_us > 0 && anchor1.mean_us > 0)
        std::printf(
            "  one client:   lom-ws %.1f us a call, p99 %.2f ms; raw HTTP anchor %.1f us: ratio %.2fx "
            "(goal <= 5x)\n",
            real1.mean_us, real1.p99_ms, anchor1.mean_us, real1.mean_us / anchor1.mean_us);
    if (real100.calls_per_second > 0 && anchor100.calls_per_second > 0)
        std::printf(
            "  100 clients:  lom-ws %.0f calls/s, p99 %.2f ms, %d threads in lom-ws; raw HTTP anchor %.0f "
            "calls/s, p99 %.2f ms: ratio 1/%.1f (goal >= 10,000 calls/s, p99 <= 20 ms)\n",
            real100.calls_per_second, real100.p99_ms, real100.threads, anchor100.calls_per_second,
            anchor100.p99_ms, anchor100.calls_per_second / real100.calls_per_second);
    std::fflush(stdout);
}

// ---- the same from the lom-ws program against a real server ----

constexpr const char* program = "lom_ws_bench";
// Fixed, because it is handed to the program on its command line and the clients must know it
// beforehand.
constexpr int real_port = 18080;
// Null means there is no real server, and the rows that need it skip themselves.
std::unique_ptr<ryn_test::child_process> real_service;
// Read by the connection threads of the second raw anchor, so it is set before that anchor listens
// and left alone afterwards.
std::string real_answer;
int real_raw_listener = -1;
int real_raw_port = 0;
std::thread real_raw_thread;

// The condition start_real_service polls. A refused connection or an incomplete answer arrives as
// an exception and counts as "not yet", as does an answer that does not carry exactly two names.
bool answers_two_networks() {
    try {
        const std::string answer = take_networks_answer_at(real_host(), real_port);
        std::size_t names = 0;
        for (std::size_t at = answer.find("<name>"); at != std::string::npos;
             at = answer.find("<name>", at + 1))
            ++names;
        return names == 2;
    } catch (const std::exception&) {
        return false;
    }
}

// The server, activated, with the network module and its console plug-in (which names the networks), two
// networks made in it, and lom-ws -c on its own address with the server as its one link.
bool start_real_service(bench_support::server& server) {
    if (!server.register_server({"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so"}))
        return false;
    server.set_service(u"Network", CLSID_NetworkManager_text);
    ryn_test::set_dword(lom::lom_key, u"httpauthacl", 0);
    HKEY users = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(lom::lom_key) + u"\\Users").c_str(), 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &users, nullptr) != ERROR_SUCCESS)
        return server.failed("the user table's key");
    // Only the key's existence is wanted; no user is written into it.
    RegCloseKey(users);
    // The settings above are in the store before the server or lom-ws starts.
    if (!server.list_plugins({"network-console.so"}) || !server.start_server())
        return false;
    if (!bench_support::set_up_thread(program))
        return false;
    {
        // The inner block releases these proxies before unbind_thread below ends the connection
        // they belong to.
        com_ptr<IServiceProvider> services;
        com_ptr<INetworkManager> manager;
        com_ptr<IObjectService> service;
        if (!bench_support::bind_services(program, services) ||
            FAILED(services->QueryInterface(IID_IObjectService, service.put_void())) ||
            FAILED(service->Activate(FALSE)) ||
            !bench_support::wait_for_service(program, *services, CLSID_NetworkManager, manager,
                                             "network manager"))
            return false;
        // Two networks, as in build_tree, so these rows ask for the same kind of answer as the
        // in-process ones; answers_two_networks waits for this very number.
        for (const char16_t* name : {u"east", u"west"}) {
            com_ptr<INetwork> made;
            if (FAILED(manager->CreateNetwork(const_cast<WCHAR*>(name), made.put())))
                return server.failed("CreateNetwork");
        }
    }
    krx::remoting::unbind_thread();
    real_service = std::make_unique<ryn_test::child_process>(
        krx::testing::build_program("lom-ws"),
        std::vector<std::string>{"-c", real_host(), "127.0.0.1", std::to_string(real_port)},
        server.environment(), server.folder() + "/lom-ws");
    // A started process is not yet one that answers, so the rows wait for both names. On a
    // time-out the program's error output and log go into the message, as they tell why.
    if (!ryn_test::wait_until(answers_two_networks))
        return server.failed("lom-ws answering two networks: " + real_service->err() +
                             ryn_test::read_file(server.folder() + "/data/Lom/lom-ws-log.txt"));
    // Fetched only after the wait, so that the anchor replays an answer with both networks in it.
    real_answer = take_networks_answer_at(real_host(), real_port);
    real_raw_port = listen_raw(host_address(), real_raw_listener, real_raw_thread, &real_answer);
    return true;
}

// Also called after a start that failed part-way: the listener is then still -1, the pointer may
// be null, and neither step minds. main calls it again at the end in that case.
void stop_real_service() {
    close_raw(real_raw_listener, real_raw_thread);
    real_service.reset();
}

void lom_ws_ryn_enum_networks_2(benchmark::State& state) {
    if (!real_service) {
        state.SkipWithError("no real server");
        return;
    }
    // Passing the pid makes run_measured count the threads of the lom-ws process, with no clients
    // to subtract.
    run_measured(state, state.threads() == 1 ? "lom-ws with ryn, one client" : "lom-ws with ryn, 100 clients",
                 real_host(), real_port, real_service->pid());
}
void raw_http_ryn_answer_enum_networks_2(benchmark::State& state) {
    if (!real_service) {
        state.SkipWithError("no real server");
        return;
    }
    run_measured(state,
                 state.threads() == 1 ? "raw HTTP of ryn's answer, one client"
                                      : "raw HTTP of ryn's answer, 100 clients",
                 host_address(), real_raw_port);
}

// Service and anchor are registered in turn so that the two sides of a ratio run close together.
// Real time is used because a client mostly waits for its server, which its own CPU time would not
// show.
BENCHMARK(lom_ws_enum_networks_2)->Threads(1)->UseRealTime();
BENCHMARK(raw_http_enum_networks_2)->Threads(1)->UseRealTime();
BENCHMARK(lom_ws_enum_networks_2)->Threads(100)->UseRealTime();
BENCHMARK(raw_http_enum_networks_2)->Threads(100)->UseRealTime();

BENCHMARK(lom_ws_ryn_enum_networks_2)->Threads(1)->UseRealTime();
BENCHMARK(raw_http_ryn_answer_enum_networks_2)->Threads(1)->UseRealTime();
BENCHMARK(lom_ws_ryn_enum_networks_2)->Threads(100)->UseRealTime();
BENCHMARK(raw_http_ryn_answer_enum_networks_2)->Threads(100)->UseRealTime();

BENCHMARK(lom_ws_query_remote_status)->Threads(8)->UseRealTime();
BENCHMARK(anchor_query_remote_status)->Threads(8)->UseRealTime();
BENCHMARK(lom_ws_enum_remotes_status_500)->Threads(8)->UseRealTime();
BENCHMARK(anchor_enum_remotes_status_500)->Threads(8)->UseRealTime();

} // namespace

// The anchor's operations: the two measured ones answer from memory, the others are not served. Its
// dispatcher routes the two by the Body's first element (the generated one takes an empty tag for the
// operation without parameters, which matches every request).
namespace lom_anchor {

int soap_serve_request(struct soap* soap) {
    // Reads the tag of the Body's first element without consuming it, so the chosen operation can
    // still parse that element from its start.
    soap_peek_element(soap);
    // soap_match_tag gives 0 on a match. The clients write the prefix d, not data; the two match
    // because the prefix is resolved to its namespace through the table set in start_anchor.
    if (!soap_match_tag(soap, soap->tag, "data:query-remote-status-request"))
        return lom_anchor::soap_serve___code__query_remote_status(soap);
    if (!soap_match_tag(soap, soap->tag, "data:enum-remotes-status-request"))
        return lom_anchor::soap_serve___code__enum_remotes_status(soap);
    return soap->error = SOAP_NO_METHOD;
}

// Ignores the id and answers site 250 whatever is asked. The copy shares its pointed-to parts with
// anchor_remote, which nothing changes once serving has begun, so connections read them without a
// lock.
int __code__query_remote_status(struct soap*, std::string, data__remote_status& response) {
    response = *anchor_remote;
    return SOAP_OK;
}
// Copies the vector of 500 records for each call, so the anchor's time includes that copy as well
// as writing the XML.
int __code__enum_remotes_status(struct soap*, std::string, data__remotes_status& response) {
    response = *anchor_remotes;
    return SOAP_OK;
}
// This and the operations after it exist because the generated service code refers to them;
// soap_serve_request routes no request here.
int __code__enum_networks(struct soap*, void*, data__named_entities&) {
    return SOAP_NO_METHOD;
}
int __code__enum_hubs(struct soap*, std::string, data__named_entities&) {
    return SOAP_NO_METHOD;
}
int __code__enum_hubs_status(struct soap*, std::string, data__sites_status&) {
    return SOAP_NO_METHOD;
}
int __code__enum_remotes(struct soap*, std::string, data__named_entities&) {
    return SOAP_NO_METHOD;
}
int __code__query_hub_status(struct soap*, std::string, data__site_status&) {
    return SOAP_NO_METHOD;
}
int __code__enum_pools(struct soap*, std::string, data__bandwidth_pools&) {
    return SOAP_NO_METHOD;
}
int __code__enum_satellites(struct soap*, std::string, data__named_entities&) {
    return SOAP_NO_METHOD;
}
int __code__enum_modulators(struct soap*, std::string, data__devices_id&) {
    return SOAP_NO_METHOD;
}
int __code__enum_modulators_status(struct soap*, std::string, data__devices_status&) {
    return SOAP_NO_METHOD;
}
int __code__query_modulator_status(struct soap*, std::string, data__device_status&) {
    return SOAP_NO_METHOD;
}
int __code__enum_demodulators(struct soap*, std::string, data__devices_id&) {
    return SOAP_NO_METHOD;
}
int __code__enum_demodulators_status(struct soap*, std::string, data__devices_status&) {
    return SOAP_NO_METHOD;
}
int __code__query_demodulator_status(struct soap*, std::string, data__device_status&) {
    return SOAP_NO_METHOD;
}
int __code__read_onchannel_policy(struct soap*, std::string, data__onchannel_policy&) {
    return SOAP_NO_METHOD;
}
int __code__write_onchannel_policy(struct soap*, _data__write_onchannel_policy_request*,
                                   struct __code__empty*) {
    return SOAP_NO_METHOD;
}
int __code__execute_onchannel_switch(struct soap*, std::string, data__bit_rate, struct __code__empty*) {
    return SOAP_NO_METHOD;
}
int __code__execute_offchannel_switch(struct soap*, _data__execute_offchannel_switch_request*,
                                      struct __code__empty*) {
    return SOAP_NO_METHOD;
}
int __code__read_entity_property(struct soap*, std::string, std::string, std::string&) {
    return SOAP_NO_METHOD;
}
int __code__write_entity_property(struct soap*, std::string, std::string, std::string,
                                  struct __code__empty*) {
    return SOAP_NO_METHOD;
}
int __code__delete_entity_property(struct soap*, std::string, std::string, struct __code__empty*) {
    return SOAP_NO_METHOD;
}

} // namespace lom_anchor

int main(int argc, char** argv) {
    // The in-process service's log goes to the kit's scratch folder; the real server's fixture then makes the
    // process's store its own (it sets KRX_ROOT).
    std::unique_ptr<bench_support::server> server;
    // Holds what fill_anchor collects. It is declared out here because the set-up step creates it
    // and the final step frees it.
    struct soap* source = nullptr;
    const int status = bench_support::run_on_scratch_store(
        argc, argv, "lom-ws",
        {[&] {
             // KRX_ROOT must be set here, as a std::string cannot be made from a null pointer, and
             // it is read before the server object below changes it.
             lom::set_install_path(std::string(std::getenv("KRX_ROOT")) + "/");
             server = std::make_unique<bench_support::server>(program);
             // A failed start is not fatal: what was started is taken down, the ryn rows skip
             // themselves, and the in-process comparisons still run.
             if (!start_real_service(*server))
                 stop_real_service();
             // The steps from here depend on each other: fill_anchor reads the tree through the
             // server objects, start_service then moves name lookups to the UI thread, and
             // start_raw_anchor needs a service that answers.
             build_tree();
             source = soap_new1(SOAP_C_UTFSTRING);
             lom::set_server_objects(&tree());
             fill_anchor(source);
             start_service(host_address());
             start_anchor(host_address());
             start_raw_anchor(host_address());
             return true;
         },
         [&] {
             print_figures();
             stop_raw_anchor();
             stop_anchor();
             stop_service();
             stop_real_service();
             // After lom-ws has gone, because that program is a client of this server.
             server.reset();
             soap_destroy(source);
             soap_end(source);
             soap_free(source);
         }});
    // Connections' work items may still be ending: leave without running static destructors.
    std::fflush(stdout);
    // Ends the process without destructors or stream flushing, so the output is flushed just
    // before.
    std::_Exit(status);
}
