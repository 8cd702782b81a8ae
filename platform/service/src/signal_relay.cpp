#include "signal_relay.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace krx::platform {

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT};

std::atomic<int> g_write_fd{-1};
std::atomic<bool> g_stop_requested{false};
struct sigaction g_previous[std::size(stop_signals)];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from a signal handler");

extern "C" void on_stop_signal(int) {
    int saved = errno;
    g_stop_requested.store(true);
    int fd = g_write_fd.load();
    if (fd >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

signal_relay& signal_relay::instance() {
    static signal_relay relay;
    return relay;
}

signal_relay::signal_relay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        std::abort(); // without it no stop could ever reach the service
    m_read_fd = fds[0];
    m_write_fd = fds[1];
    g_write_fd.store(m_write_fd);
}

void signal_relay::start() {
    g_stop_requested.store(false);
    // The control thread takes the signals itself when every other thread blocks them.
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stop_signals)
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (size_t i = 0; i < std::size(stop_signals); ++i) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(stop_signals[i], &action, &g_previous[i]);
    }
}

void signal_relay::stop() {
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        ::sigaction(stop_signals[i], &g_previous[i], nullptr);
}

void signal_relay::drain() {
    char buffer[64];
    while (::read(m_read_fd, buffer, sizeof buffer) > 0) {
    }
}

void signal_relay::wake() {
    char byte = 0;
    // A full pipe already wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(m_write_fd, &byte, 1);
}

bool signal_relay::take_stop_request() {
    return g_stop_requested.exchange(false);
}

} // namespace krx::platform
