// The connections of the request loop: every connection waits in one epoll set between requests, while a
// request arrives and while an answer leaves; a bounded pool of workers takes its events one at a time,
// reads each request without waiting until it is whole and runs the runtime over it in memory, so that
// neither slow clients nor many idle ones take threads. A request too large is refused before it is read;
// the requests being read hold a bounded amount of memory together. A connection that fails or stays
// silent past the time-out ends alone.
#include "connections.h"

#include "soapH.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace lom {

namespace {

using clock = std::chrono::steady_clock;

// Workers whatever the clients: the requests beyond them wait in the queue, read whole.
constexpr std::size_t worker_count = 32;
// A header block longer than this is refused (431), a body declared longer (413).
constexpr std::size_t header_limit = std::size_t(1) << 20;
constexpr std::size_t body_limit = std::size_t(1) << 20;
// What a chunked body may take besides its data: the chunks' size lines and the trailers.
constexpr std::size_t chunk_framing = std::size_t(64) << 10;
constexpr std::size_t block_size = 16384;
// The bytes that the requests being read may hold together; past it, the largest of them is refused (503).
constexpr std::size_t read_budget = std::size_t(64) << 20;
// A buffer larger than this that holds the start of the next request is made anew to its size.
constexpr std::size_t kept_buffer = std::size_t(64) << 10;
// A refused request's connection: how long, and how much more, the client's bytes are read and dropped
// after the answer, so that the answer reaches it before the connection ends.
constexpr std::chrono::seconds linger_time{5};
constexpr std::size_t linger_limit = std::size_t(4) << 20;
// Descriptors kept free for the service's own files and links: a connection accepted closer to the limit
// ends idle ones.
constexpr std::size_t descriptor_headroom = 32;

std::size_t soft_descriptor_limit = 0;

std::size_t current_descriptor_limit() {
    if (soft_descriptor_limit == 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            soft_descriptor_limit = static_cast<std::size_t>(limit.rlim_cur);
    }
    return soft_descriptor_limit;
}

connection_state& state_of(struct soap* soap) {
    return *static_cast<connection_state*>(soap->user);
}

// The runtime reads the request from memory: it is whole there before the runtime starts.
size_t receive_ahead(struct soap* soap, char* buffer, size_t length) {
    connection_state& state = state_of(soap);
    if (state.in_at >= state.request_end)
        return 0;
    const std::size_t n = std::min(length, state.request_end - state.in_at);
    std::memcpy(buffer, state.in.data() + state.in_at, n);
    state.in_at += n;
    return n;
}

// The answer goes to memory; the poller writes it.
int send_later(struct soap* soap, const char* data, size_t length) {
    state_of(soap).out.append(data, length);
    return SOAP_OK;
}

// The runtime's close of the socket ends the connection once its answer is written.
int close_later(struct soap* soap, SOAP_SOCKET) {
    state_of(soap).closing = true;
    return SOAP_OK;
}

int shutdown_later(struct soap*, SOAP_SOCKET, int) {
    return SOAP_OK;
}

void free_input(connection_state& state) {
    std::string().swap(state.in);
    state.in_at = 0;
    state.request_end = 0;
    state.scanned = 0;
}

// The connection answers status and ends; what the client still sends is dropped meanwhile.
void refuse(connection_state& state, const char* status) {
    state.out += std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    state.closing = true;
    state.lingering = true;
    free_input(state);
}

enum class arrival { partial, whole, refused };

bool header_is(const std::string& in, std::size_t line, const char* name) {
    return ::strncasecmp(in.c_str() + line, name, std::strlen(name)) == 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class chunks { partial, whole, too_large, malformed };

// Walks the chunks of a body that starts at `at`; whole with end set past its last chunk and trailers.
chunks chunked_body(const std::string& in, std::size_t at, std::size_t& end) {
    std::size_t data = 0;
    for (;;) {
        const std::size_t line_end = in.find("\r\n", at);
        if (line_end == std::string::npos)
            return chunks::partial;
        std::size_t size = 0;
        std::size_t digits = 0;
        for (std::size_t i = at; i < line_end && hex_digit(in[i]) >= 0; ++i, ++digits) {
            size = size * 16 + static_cast<std::size_t>(hex_digit(in[i]));
            if (size > body_limit)
                return chunks::too_large;
        }
        if (digits == 0)
            return chunks::malformed;
        at = line_end + 2;
        if (size == 0) {
            // The trailers, then an empty line.
            for (;;) {
                const std::size_t field_end = in.find("\r\n", at);
                if (field_end == std::string::npos)
                    return chunks::partial;
                if (field_end == at) {
                    end = at + 2;
                    return chunks::whole;
                }
                at = field_end + 2;
            }
        }
        data += size;
        if (data > body_limit)
            return chunks::too_large;
        if (in.size() < at + size + 2)
            return chunks::partial;
        if (in.compare(at + size, 2, "\r\n") != 0)
            return chunks::malformed;
        at += size + 2;
    }
}

// Whether the request at the start of `in` is all there (request_end set), still partial, or refused
// (its answer in `out`). Sets how many bytes the request may take.
arrival request_arrival(connection_state& state) {
    const std::string& in = state.in;
    const std::size_t end = in.find("\r\n\r\n", state.scanned);
    if (end == std::string::npos) {
        state.scanned = in.size() > 3 ? in.size() - 3 : 0;
        state.in_room = header_limit + block_size;
        if (in.size() > header_limit) {
            refuse(state, "431 Request Header Fields Too Large");
            return arrival::refused;
        }
        return arrival::partial;
    }
    state.scanned = end;
    const std::size_t body = end + 4;
    if (body > header_limit) {
        refuse(state, "431 Request Header Fields Too Large");
        return arrival::refused;
    }
    std::size_t length = 0;
    bool has_length = false;
    bool chunked = false;
    bool expects_continue = false;
    for (std::size_t line = in.find("\r\n"); line < end; line = in.find("\r\n", line + 2)) {
        const std::size_t at = line + 2;
        const std::size_t line_end = in.find("\r\n", at);
        if (header_is(in, at, "content-length:")) {
            std::size_t i = at + 15;
            while (in[i] == ' ' || in[i] == '\t')
                ++i;
            std::size_t value = 0;
            std::size_t digits = 0;
            for (; in[i] >= '0' && in[i] <= '9'; ++i, ++digits) {
                value = value * 10 + static_cast<std::size_t>(in[i] - '0');
                if (value > body_limit) {
                    refuse(state, "413 Request Entity Too Large");
                    return arrival::refused;
                }
            }
            while (in[i] == ' ' || in[i] == '\t')
                ++i;
            if (digits == 0 || i != line_end || (has_length && value != length)) {
                refuse(state, "400 Bad Request");
                return arrival::refused;
            }
            length = value;
            has_length = true;
        } else if (header_is(in, at, "transfer-encoding:")) {
            const std::string value = in.substr(at + 18, line_end - at - 18);
            chunked = chunked || ::strcasestr(value.c_str(), "chunked") != nullptr;
        } else if (header_is(in, at, "expect:") && in.find("100-continue", at) < line_end) {
            expects_continue = true;
        }
    }
    bool whole = false;
    if (chunked) {
        state.in_room = body + body_limit + chunk_framing;
        std::size_t chunked_end = 0;
        switch (chunked_body(in, body, chunked_end)) {
        case chunks::whole:
            state.request_end = chunked_end;
            whole = true;
            break;
        case chunks::too_large:
            refuse(state, "413 Request Entity Too Large");
            return arrival::refused;
        case chunks::malformed:
            refuse(state, "400 Bad Request");
            return arrival::refused;
        case chunks::partial:
            if (in.size() >= state.in_room) {
                refuse(state, "413 Request Entity Too Large");
                return arrival::refused;
            }
            break;
        }
    } else {
        // Read no further than the request: what follows it is read once it is served.
        state.in_room = body + length;
        if (in.size() >= body + length) {
            state.request_end = body + length;
            whole = true;
        }
    }
    if (whole)
        return arrival::whole;
    if (expects_continue && !state.continue_sent) {
        state.continue_sent = true;
        state.out += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    return arrival::partial;
}

class hub {
public:
    hub() {
        // The buffers of requests being read are mappings of their own, given back to the system as they
        // are freed, whatever the sizes freed before.
        ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        m_poll = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { sweep_loop(); }).detach();
        for (std::size_t i = 0; i < worker_count; ++i)
            std::thread([this] { work_loop(); }).detach();
    }

    void adopt(connection_state* state) { wait(state, false); }

    std::size_t close_idle(std::size_t count) {
        std::vector<connection_state*> idle;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (connection_state* state : m_waiting)
                if (!state->writing && !state->lingering && state->served > 0 && state->in.empty())
                    idle.push_back(state);
            count = std::min(count, idle.size());
            std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                              [](const connection_state* a, const connection_state* b) {
                                  return a->deadline < b->deadline;
                              });
            idle.resize(count);
            for (connection_state* state : idle) {
                m_waiting.erase(state);
                ::epoll_ctl(m_poll, EPOLL_CTL_DEL, state->fd, nullptr);
            }
        }
        for (connection_state* state : idle)
            end(state);
        return count;
    }

private:
    // Waits for more of a request, or with writing for room to write the answer.
    void wait(connection_state* state, bool writing) {
        std::lock_guard<std::mutex> hold(m_lock);
        wait_locked(state, writing);
    }

    void wait_locked(connection_state* state, bool writing) {
        m_waiting.insert(state);
        state->deadline = state->linger_end != clock::time_point() ? state->linger_end
                                                                   : clock::now() + std::chrono::seconds(60);
        state->writing = writing;
        epoll_event event{};
        event.events = (writing ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
        event.data.ptr = state;
        if (::epoll_ctl(m_poll, state->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, state->fd, &event) != 0) {
            m_waiting.erase(state);
            m_ended.push_back(state);
            return;
        }
        state->registered = true;
    }

    // Under the lock: the input's bytes counted anew.
    void count_input(connection_state& state) {
        m_held -= state.held;
        state.held = state.in.capacity() > sizeof(std::string) ? state.in.capacity() : 0;
        m_held += state.held;
    }

    void end(connection_state* state) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_held -= state->held;
        }
        struct soap* soap = state->soap;
        soap->socket = SOAP_INVALID_SOCKET;
        ::close(state->fd);
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
        delete state;
    }

    // The requests being read past the budget: the largest of them are refused, the current one among
    // them. The others refused are written to by this worker.
    void keep_to_budget(connection_state* current) {
        std::vector<connection_state*> refused;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            count_input(*current);
            while (m_held > read_budget) {
                connection_state* largest = current->lingering || current->in.empty() ? nullptr : current;
                for (connection_state* state : m_waiting)
                    if (!state->writing && !state->lingering && !state->in.empty() &&
                        (!largest || state->held > largest->held))
                        largest = state;
                if (!largest)
                    break;
                refuse(*largest, "503 Service Unavailable");
                count_input(*largest);
                if (largest != current) {
                    m_waiting.erase(largest);
                    refused.push_back(largest);
                }
            }
        }
        for (connection_state* state : refused)
            proceed(state);
    }

    // Writes what it can of the answer without waiting; false when the connection failed.
    static bool write_some(connection_state& state) {
        while (state.out_at < state.out.size()) {
            const ssize_t n = ::send(state.fd, state.out.data() + state.out_at,
                                     state.out.size() - state.out_at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                state.out_at += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        std::string().swap(state.out);
        state.out_at = 0;
        return true;
    }

    // Reads what has come without waiting, no more than the request may take; false when the connection
    // ended or failed.
    static bool read_some(connection_state& state) {
        char block[block_size];
        while (state.in.size() < state.in_room) {
            const std::size_t want = std::min(sizeof block, state.in_room - state.in.size());
            const ssize_t n = ::recv(state.fd, block, want, MSG_DONTWAIT);
            if (n > 0) {
                const std::size_t need = state.in.size() + static_cast<std::size_t>(n);
                if (need > state.in.capacity())
                    state.in.reserve(std::min(std::max(need, 2 * state.in.capacity()), state.in_room));
                state.in.append(block, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Reads and drops what a refused request's client still sends; false when it ended, failed or sent
    // too much.
    static bool drop_some(connection_state& state) {
        char block[block_size];
        for (std::size_t round = 0; round < 16; ++round) {
            const ssize_t n = ::recv(state.fd, block, sizeof block, MSG_DONTWAIT);
            if (n > 0) {
                state.dropped += static_cast<std::size_t>(n);
                if (state.dropped > linger_limit)
                    return false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // What the connection does next: write what is left of an answer, serve each request that is whole,
    // else wait for more.
    void proceed(connection_state* state) {
        for (;;) {
            if (!write_some(*state)) {
                end(state);
                return;
            }
            if (state->out_at < state->out.size()) {
                wait(state, true);
                return;
            }
            if (state->lingering) {
                if (state->linger_end == clock::time_point()) {
                    ::shutdown(state->fd, SHUT_WR);
                    state->linger_end = clock::now() + linger_time;
                }
                wait(state, false);
                return;
            }
            if (state->closing && state->in.empty()) {
                end(state);
                return;
            }
            const arrival now = request_arrival(*state);
            if (now == arrival::refused) {
                std::lock_guard<std::mutex> hold(m_lock);
                count_input(*state);
                continue;
            }
            if (now == arrival::partial) {
                if (state->closing) {
                    end(state);
                    return;
                }
                if (state->out_at < state->out.size())
                    continue; // a "100 Continue" to write
                wait(state, false);
                return;
            }
            serve(*state);
            std::lock_guard<std::mutex> hold(m_lock);
            count_input(*state);
        }
    }

    // Each event goes to one worker, which reads or writes, and serves the request once it is whole.
    void work_loop() {
        for (;;) {
            epoll_event event{};
            const int count = ::epoll_wait(m_poll, &event, 1, -1);
            if (count != 1)
                continue;
            auto* state = static_cast<connection_state*>(event.data.ptr);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_waiting.erase(state) == 0)
                    continue;
            }
            if (state->lingering) {
                if (!state->writing && !drop_some(*state)) {
                    end(state);
                    continue;
                }
            } else if (!state->writing) {
                // The client ended its side: a request it sent whole is still served.
                if (!read_some(*state))
                    state->closing = true;
                keep_to_budget(state);
            }
            proceed(state);
        }
    }

    // Ends the connections silent or unwritable past the time-out, and those the poller refused.
    void sweep_loop() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::vector<connection_state*> ended;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                const clock::time_point now = clock::now();
                for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                    if ((*it)->deadline <= now) {
                        ::epoll_ctl(m_poll, EPOLL_CTL_DEL, (*it)->fd, nullptr);
                        ended.push_back(*it);
                        it = m_waiting.erase(it);
                    } else {
                        ++it;
                    }
                }
                ended.insert(ended.end(), m_ended.begin(), m_ended.end());
                m_ended.clear();
            }
            for (connection_state* state : ended)
                end(state);
        }
    }

    // One request, as the runtime's own loop serves it.
    static void serve(connection_state& state) {
        struct soap* soap = state.soap;
        state.continue_sent = false;
        if (soap->keep_alive > 0 && soap->max_keep_alive > 0)
            soap->keep_alive--;
        if (soap_begin_serve(soap)) {
            if (state.out.empty() && answer_no_message(soap))
                state.closing = true;
            else if (soap->error < SOAP_STOP)
                state.closing = true;
        } else if (soap_serve_request(soap) && soap->error && soap->error < SOAP_STOP) {
            soap_send_fault(soap);
            state.closing = true;
        }
        soap_destroy(soap);
        soap_end(soap);
        ++state.served;
        if (!soap->keep_alive || !soap_valid_socket(soap->socket))
            state.closing = true;
        if (state.closing) {
            free_input(state);
            return;
        }
        state.in.erase(0, state.request_end);
        if (state.in.empty())
            std::string().swap(state.in);
        else if (state.in.capacity() > kept_buffer)
            std::string(state.in).swap(state.in);
        state.in_at = 0;
        state.request_end = 0;
        state.scanned = 0;
        state.in_room = header_limit + block_size;
    }

    int m_poll = -1;
    std::mutex m_lock;
    std::unordered_set<connection_state*> m_waiting;
    std::vector<connection_state*> m_ended;
    std::size_t m_held = 0; // the bytes that the requests being read hold
};

hub& connections() {
    // Never destroyed: its threads run until the process ends.
    static hub* instance = new hub;
    return *instance;
}

} // namespace

void adopt_connection(struct soap* copy, service_context& service) {
    auto* state = new connection_state;
    state->service = &service;
    state->soap = copy;
    state->fd = copy->socket;
    state->in_room = header_limit + block_size;
    copy->user = state;
    copy->frecv = receive_ahead;
    copy->fsend = send_later;
    copy->fclosesocket = close_later;
    copy->fshutdownsocket = shutdown_later;
    copy->keep_alive = copy->max_keep_alive + 1;
    hub& all = connections();
    const std::size_t limit = current_descriptor_limit();
    const std::size_t fd = static_cast<std::size_t>(state->fd);
    if (limit > descriptor_headroom && fd + descriptor_headroom >= limit)
        all.close_idle(fd + descriptor_headroom + 1 - limit);
    all.adopt(state);
}

std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    soft_descriptor_limit = 0;
    return current_descriptor_limit();
}

std::size_t close_idle_connections(std::size_t count) {
    return connections().close_idle(count);
}

} // namespace lom
