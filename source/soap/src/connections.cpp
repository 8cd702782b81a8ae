// The connections of the request loop: every connection waits in one epoll set between requests, while a
// request arrives and while an answer leaves; a bounded pool of workers takes its events one at a time,
// reads each request ahead of the runtime until it is whole and runs the runtime over it in memory, so
// that neither slow clients nor many idle ones take threads. A connection that fails or stays silent past
// the time-out ends alone.
#include "connections.h"

#include "soapH.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/epoll.h>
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
// A request read ahead up to this size; a longer one (or a chunked one) is read by the runtime itself,
// which refuses what is too large.
constexpr std::size_t read_ahead_limit = std::size_t(1) << 20;

connection_state& state_of(struct soap* soap) {
    return *static_cast<connection_state*>(soap->user);
}

size_t (*runtime_receive)(struct soap*, char*, size_t) = nullptr;

// The runtime reads the request from what was read ahead; the rest of one not read whole from the socket.
size_t receive_ahead(struct soap* soap, char* buffer, size_t length) {
    connection_state& state = state_of(soap);
    const std::size_t limit = state.request_end ? state.request_end : state.in.size();
    if (state.in_at < limit) {
        const std::size_t n = std::min(length, limit - state.in_at);
        std::memcpy(buffer, state.in.data() + state.in_at, n);
        state.in_at += n;
        return n;
    }
    if (state.request_end)
        return 0;
    return runtime_receive(soap, buffer, length);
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

enum class arrival { partial, whole, runtime_reads };

bool header_is(const std::string& in, std::size_t line, const char* name) {
    return ::strncasecmp(in.c_str() + line, name, std::strlen(name)) == 0;
}

// Whether the request at the start of `in` is all there (request_end set), still partial, or one that the
// runtime reads the rest of itself.
arrival request_arrival(connection_state& state) {
    const std::string& in = state.in;
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos)
        return in.size() > read_ahead_limit ? arrival::runtime_reads : arrival::partial;
    std::size_t length = 0;
    bool expects_continue = false;
    for (std::size_t line = in.find("\r\n"); line < end; line = in.find("\r\n", line + 2)) {
        const std::size_t at = line + 2;
        if (header_is(in, at, "content-length:")) {
            const char* digits = in.c_str() + at + 15;
            while (*digits == ' ' || *digits == '\t')
                ++digits;
            char* stop = nullptr;
            const unsigned long long value = std::strtoull(digits, &stop, 10);
            if (stop == digits || value > read_ahead_limit)
                return arrival::runtime_reads;
            length = static_cast<std::size_t>(value);
        } else if (header_is(in, at, "transfer-encoding:")) {
            // A chunked body: read ahead until its last chunk shows; the runtime takes it from there.
            if (in.find("\r\n0\r\n", end) != std::string::npos || in.size() > read_ahead_limit)
                return arrival::runtime_reads;
            return arrival::partial;
        } else if (header_is(in, at, "expect:") && in.find("100-continue", at) < in.find("\r\n", at)) {
            expects_continue = true;
        }
    }
    if (in.size() >= end + 4 + length) {
        state.request_end = end + 4 + length;
        return arrival::whole;
    }
    if (expects_continue && !state.continue_sent) {
        state.continue_sent = true;
        state.out += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    return arrival::partial;
}

class hub {
public:
    hub() {
        m_poll = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { sweep_loop(); }).detach();
        for (std::size_t i = 0; i < worker_count; ++i)
            std::thread([this] { work_loop(); }).detach();
    }

    void adopt(connection_state* state) { wait(state, false); }

private:
    // Waits for more of a request, or with writing for room to write the answer.
    void wait(connection_state* state, bool writing) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.insert(state);
        state->deadline = clock::now() + std::chrono::seconds(60);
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

    static void end(connection_state* state) {
        struct soap* soap = state->soap;
        soap->socket = SOAP_INVALID_SOCKET;
        ::close(state->fd);
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
        delete state;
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
        state.out.clear();
        state.out_at = 0;
        return true;
    }

    // Reads what has come without waiting; false when the connection ended or failed.
    static bool read_some(connection_state& state) {
        char block[16384];
        for (;;) {
            const ssize_t n = ::recv(state.fd, block, sizeof block, MSG_DONTWAIT);
            if (n > 0) {
                state.in.append(block, static_cast<std::size_t>(n));
                if (state.in.size() > read_ahead_limit + sizeof block)
                    return true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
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
            if (state->closing && state->in.empty()) {
                end(state);
                return;
            }
            const arrival now = request_arrival(*state);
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
            if (!state->writing && !read_some(*state)) {
                // The client ended its side: a request it sent whole is still served.
                state->closing = true;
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
            if (soap->error < SOAP_STOP)
                state.closing = true;
        } else if (soap_serve_request(soap) && soap->error && soap->error < SOAP_STOP) {
            soap_send_fault(soap);
            state.closing = true;
        }
        soap_destroy(soap);
        soap_end(soap);
        if (!soap->keep_alive || !soap_valid_socket(soap->socket))
            state.closing = true;
        state.in.erase(0, state.request_end ? state.request_end : state.in_at);
        state.in_at = 0;
        state.request_end = 0;
        if (state.closing)
            state.in.clear();
    }

    int m_poll = -1;
    std::mutex m_lock;
    std::unordered_set<connection_state*> m_waiting;
    std::vector<connection_state*> m_ended;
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
    copy->user = state;
    if (!runtime_receive)
        runtime_receive = copy->frecv;
    copy->frecv = receive_ahead;
    copy->fsend = send_later;
    copy->fclosesocket = close_later;
    copy->fshutdownsocket = shutdown_later;
    copy->keep_alive = copy->max_keep_alive + 1;
    connections().adopt(state);
}

} // namespace lom
