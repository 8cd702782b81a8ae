// SNMP v1 and v2c GET, GETBULK (v2c) and SET for any number of callers at once. One engine thread of the
// session sends every request, receives every response and wakes the caller that waits for it; a caller
// waits with no lock held, so the requests of many callers are outstanding together on one socket. An
// asynchronous GET costs no thread while it is out: its handler runs on the engine thread at its end, and a
// window bounds how many of them are out at once (the rest wait, unsent, in their order).
#pragma once

#include <krx/snmp/binding.h>
#include <krx/snmp/status.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krx::snmp {

// Where a request goes and how it is retried. The communities have no default: the caller sets them.
struct target {
    enum class snmp_version { v1, v2c };
    std::uint32_t address = 0; // IPv4, host order (127.0.0.1 is 0x7f000001)
    std::uint16_t port = 161;
    std::string read_community;              // for GET
    std::string write_community;             // for SET
    int retries = 3;                         // sends after the first
    std::chrono::milliseconds timeout{5000}; // per send
    snmp_version version = snmp_version::v2c;
};

struct response {
    int status = status::failed;   // status.h
    int error_index = 0;           // the agent's, when status is an error status
    std::vector<binding> bindings; // as they came, in their order, with their syntax
};

class session {
public:
    // Opens a UDP socket on any local port and starts the engine. Throws std::system_error when the socket
    // cannot be had.
    session();
    // Requests still outstanding end with status::failed; then the engine stops.
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // One PDU with every binding in order, whatever their number; values are sent as given (a GET asks
    // with NULLs when given NULLs). An empty SET is sent all the same. Blocks until the response, the
    // last retry's time-out or the session's end.
    response get(const target& to, const std::vector<binding>& bindings);
    response set(const target& to, const std::vector<binding>& bindings);
    // A GETBULK (version 2c only: a v1 target fails with status::failed, nothing sent).
    response get_bulk(const target& to, int non_repeaters, int max_repetitions,
                      const std::vector<binding>& bindings);

    // Runs on the engine thread when the request ends, also at the session's end; returns at once and never
    // waits for the engine (it may hand the work on or send the next request).
    using reply_handler = std::function<void(response)>;
    // A GET as get() sends it, whose end goes to done; done may run before this returns (a request that
    // cannot be built, or a closed session: status::failed).
    void async_get(const target& to, const std::vector<binding>& bindings, reply_handler done);
    // The most asynchronous requests out at once (1024 at first; at least 1). A request waits unsent for a
    // place; its time-out counts from its first send.
    void set_window(std::size_t requests);
    // Ends every asynchronous request submitted so far, sent or waiting, with status::cancelled, and every
    // later one at once the same way until accept_asynchronous; the synchronous ones go on. For an owner
    // that stops its polls and waits for their ends.
    void refuse_asynchronous();
    void accept_asynchronous();

    // Ends every outstanding request with status::failed and stops the engine; later requests fail at once
    // with nothing sent. For an owner that goes while its callers may still be waiting. Once is enough.
    void close();
    // Whether close has been called.
    bool closed() const;

private:
    struct engine;
    response request(int command, const target& to, const std::vector<binding>& bindings,
                     int non_repeaters = 0, int max_repetitions = 0);
    void submit(int command, const target& to, const std::vector<binding>& bindings, int non_repeaters,
                int max_repetitions, bool windowed, reply_handler done);

    std::unique_ptr<engine> m_engine;
};

} // namespace krx::snmp
