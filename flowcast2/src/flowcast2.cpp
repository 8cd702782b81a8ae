// The library's exported classes and entry points.
#include "transfer.h"

#include <flowcast2/flowcast2.h>

#include <win/winsock2.h>

#include <cstdlib>
#include <cstring>

namespace flowcast2 {

io::io() = default;
io::io(const io&) = default;
io& io::operator=(const io&) = default;

input::input() = default;
input::input(const input&) = default;
input& input::operator=(const input&) = default;

output::output() = default;
output::output(const output&) = default;
output& output::operator=(const output&) = default;

progress::progress() = default;
progress::progress(const progress&) = default;
progress& progress::operator=(const progress&) = default;
void progress::on_start(unsigned, unsigned) {}
void progress::on_progress(unsigned) {}
void progress::on_finish(bool) {}

namespace {

// The socket library is started while the library is loaded, so callers need not start it.
struct socket_library {
    socket_library() {
        WSADATA data;
        WSAStartup(0x0202, &data);
    }
    ~socket_library() { WSACleanup(); }
} const started;

char* duplicate(const char* text) {
    return text ? strdup(text) : nullptr;
}

} // namespace

error::error(enum code c, const char* t) : code(c), text(duplicate(t)) {}

error::error(const error& other) : code(other.code), text(duplicate(other.text)) {}

error& error::operator=(const error& other) {
    if (this != &other) {
        char* copy = duplicate(other.text);
        std::free(text);
        text = copy;
        code = other.code;
    }
    return *this;
}

error::~error() {
    std::free(text);
}

const char* code_name(enum error::code code) {
    switch (code) {
    case error::none:
        return "none";
    case error::unspecified:
        return "unspecified";
    case error::out_of_memory:
        return "out-of-memory";
    case error::storage:
        return "storage";
    case error::timeout:
        return "timeout";
    case error::protocol:
        return "protocol";
    case error::server:
        return "server";
    }
    return "unknown";
}

void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source) {
    flow_cast::run_put(unit_address, rate, remote_name, source, nullptr, nullptr,
                       flow_cast::current_timing());
}

void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source, progress& observer) {
    flow_cast::run_put(unit_address, rate, remote_name, source, &observer, nullptr,
                       flow_cast::current_timing());
}

void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source, progress& observer,
         void* cancel_event) {
    flow_cast::run_put(unit_address, rate, remote_name, source, &observer, cancel_event,
                       flow_cast::current_timing());
}

void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink) {
    flow_cast::run_get(unit_address, rate, remote_name, sink, nullptr, nullptr, flow_cast::current_timing());
}

void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink, progress& observer) {
    flow_cast::run_get(unit_address, rate, remote_name, sink, &observer, nullptr,
                       flow_cast::current_timing());
}

void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink, progress& observer,
         void* cancel_event) {
    flow_cast::run_get(unit_address, rate, remote_name, sink, &observer, cancel_event,
                       flow_cast::current_timing());
}

} // namespace flowcast2
