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
    std::string in;              // bytes read ahead of the runtime
    std::size_t in_at = 0;       // how many of them the runtime has taken
    std::size_t request_end = 0; // the end of the request in `in`; 0 when the runtime reads its rest itself
    bool continue_sent = false;  // "100 Continue" written for the request being read
    std::string out;             // the answer not yet written
    std::size_t out_at = 0;
    bool closing = false;    // the connection ends once its answer is written
    bool registered = false; // in the epoll set
    bool writing = false;    // waits to write rather than to read
    std::chrono::steady_clock::time_point deadline;
};

// Takes over the context of an accepted connection (copied from the master, its socket the connection's);
// the connection then waits for its first request.
void adopt_connection(::soap* copy, service_context& service);

} // namespace lom
