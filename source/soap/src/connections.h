// The connections of the request loop. Between requests, while a request arrives and while an answer
// leaves, a connection waits in one epoll set and holds no thread; a bounded pool of workers serves a
// request once it is read whole, with the runtime reading it from memory and writing its answer to memory.
#pragma once

#include "lom_ws.h"

#include <chrono>
#include <cstddef>
#include <string>

struct soap;

namespace lom {

struct connection_state {
    service_context* service = nullptr;
    request_credentials credentials;
    ::soap* soap = nullptr; // the connection's runtime context (null for the master's own state)
    int fd = -1;
    std::string in;              // bytes read of the request being read (and of what follows it)
    std::size_t in_at = 0;       // how many of them the runtime has taken
    std::size_t request_end = 0; // the end of the request in `in` once it is whole
    std::size_t in_room = 0;     // the most bytes `in` may hold for the request being read
    std::size_t scanned = 0;     // where the search for the end of the header block goes on
    std::size_t held = 0;        // the bytes of `in` counted in the total of requests being read
    bool continue_sent = false;  // "100 Continue" written for the request being read
    std::string out;             // the answer not yet written
    std::size_t out_at = 0;
    bool closing = false;    // the connection ends once its answer is written
    bool lingering = false;  // a refused request: its answer written, what the client still sends is dropped
    std::size_t dropped = 0; // bytes dropped while lingering
    bool registered = false; // in the epoll set
    bool writing = false;    // waits to write rather than to read
    unsigned served = 0;     // requests answered
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point linger_end;
};

// Takes over the context of an accepted connection (copied from the master, its socket the connection's);
// the connection then waits for its first request. With few descriptors left, the connections idle the
// longest are ended first.
void adopt_connection(::soap* copy, service_context& service);

// Raises the process's soft limit of descriptors to its hard limit; the soft limit then.
std::size_t raise_descriptor_limit();

// Ends up to count kept-alive connections that wait for their next request, the longest waiting first;
// how many were ended.
std::size_t close_idle_connections(std::size_t count);

} // namespace lom
