/*
 * Serves requests from a Unix socket inside the program's event loop. Bytes gather in m_in and are
 * cut into frames; each queued request runs in turn, and its answer leaves through m_out, the rest
 * following when the socket takes more. A request's act starts only after its answer went to
 * send(), and waits in m_deferred while the program is in an outgoing call. An m_fd of -1 marks
 * the connection as ended.
 */
#include "connection.h"
#include "commands.h"
#include "probe_wire.h"

#include <krx/qt/application.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace krx::qt::probe {

namespace wire = testing::wire;

connection::connection(const QString& socket_path) {
    number_windows_as_shown();
    const QByteArray path = socket_path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the closing zero, so a path as long as the array is refused too:
    // with 108 bytes, 107 is the longest.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        std::fprintf(stderr, "krxprobe: no usable socket path in \"%s\"\n", path.constData());
        return;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A Unix socket connects at once or not at all: nothing here waits.
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "krxprobe: cannot connect to %s: %s\n", path.constData(), std::strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_read = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    // A socket with room in its buffer counts as writable, so this would fire on every pass of the
    // event loop; flush() turns it on only while bytes are left over.
    m_write->setEnabled(false);
    QObject::connect(m_read, &QSocketNotifier::activated, this, [this] { readable(); });
    QObject::connect(m_write, &QSocketNotifier::activated, this, [this] { flush(); });
    wire::request hello{"hello",
                        {{"pid", std::to_string(::getpid())},
                         {"program", QCoreApplication::applicationName().toStdString()}}};
    send(wire::encode(hello));
}

connection::~connection() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// A second call finds m_fd at -1 and returns. Emptying the queues ends the loops in readable() and
// run_deferred(), so what still waits there is not run.
void connection::drop(const char* why) {
    if (m_fd < 0)
        return;
    if (why)
        std::fprintf(stderr, "krxprobe: %s; the probe stops\n", why);
    // The notifiers may be emitting right now (this runs from their slots).
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    m_read->deleteLater();
    m_write->deleteLater();
    m_read = m_write = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_requests.clear();
    m_deferred.clear();
    m_out.clear();
    m_out_sent = 0;
}

void connection::readable() {
    char buffer[65536];
    for (;;) {
        if (m_fd < 0)
            return;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_in.append(buffer, std::size_t(n));
            continue;
        }
        if (n == 0)
            return drop(nullptr); // the test let go
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return drop("the socket failed");
    }
    std::size_t used = 0;
    while (m_in.size() - used >= 4) {
        const std::uint32_t length = wire::frame_length(m_in.data() + used);
        if (length > wire::max_frame)
            return drop("a frame is longer than any request");
        // The loop made sure of 4 bytes, so the subtraction can't wrap. With 10 bytes in hand and
        // a first frame of 4 + 3, used becomes 7; the 3 left are too few for a header and stay for
        // the next read.
        if (m_in.size() - used - 4 < length)
            break;
        m_requests.emplace_back(m_in, used + 4, length);
        used += 4 + length;
    }
    // Taken out before any request runs: an act's nested loop may call readable() again, which
    // parses m_in from its start and would queue the same frames twice.
    m_in.erase(0, used);
    while (m_fd >= 0 && !m_requests.empty()) {
        std::string request = std::move(m_requests.front());
        m_requests.pop_front();
        handle(request);
    }
}

void connection::handle(const std::string& payload) {
    reply answer;
    try {
        if (auto request = wire::decode(payload))
            answer = run(*request);
        else
            answer.text = "a request is a verb on its first line and key=value lines after it";
    } catch (const std::exception& e) {
        answer = {false, std::string("the request failed: ") + e.what(), {}};
    } catch (...) {
        answer = {false, "the request failed", {}};
    }
    send((answer.ok ? "ok\n" : "error\n") + answer.text);
    if (!answer.then)
        return;
    // An act also queues when others still wait though the call has ended, or it would overtake
    // them.
    if (!m_deferred.empty() || waiting_in_call()) {
        m_deferred.push_back(std::move(answer.then));
        if (!m_deferral) {
            m_deferral = new QTimer(this);
            m_deferral->setInterval(5);
            QObject::connect(m_deferral, &QTimer::timeout, this, [this] { run_deferred(); });
        }
        m_deferral->start();
        return;
    }
    run_act(answer.then);
}

// The program's UI thread waits in an outgoing call (a program of the adapter only): its loop takes no
// input until the call returns.
bool connection::waiting_in_call() {
    const auto* app = krx::qt::application::instance();
    return app && app->waiting_in_call();
}

void connection::run_deferred() {
    while (!m_deferred.empty() && !waiting_in_call()) {
        // Moved out first, since the act may reach drop() or a nested loop, which change the queue
        // while it runs.
        std::function<void()> act = std::move(m_deferred.front());
        m_deferred.pop_front();
        run_act(act);
    }
    if (m_deferred.empty() && m_deferral)
        m_deferral->stop();
}

// The answer has gone by now, so a failure shows only on stderr.
void connection::run_act(const std::function<void()>& act) {
    try {
        act();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krxprobe: an act failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "krxprobe: an act failed\n");
    }
}

void connection::send(const std::string& payload) {
    if (m_fd < 0)
        return;
    m_out += wire::frame(payload);
    flush();
}

void connection::flush() {
    while (m_fd >= 0 && m_out_sent < m_out.size()) {
        // If 60 of 100 bytes are taken, the next try starts at byte 60. MSG_NOSIGNAL makes a
        // closed peer an error here instead of a SIGPIPE.
        const ssize_t n =
            ::send(m_fd, m_out.data() + m_out_sent, m_out.size() - m_out_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_out_sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_write->setEnabled(true); // the rest when the socket takes more
            return;
        }
        return drop(nullptr); // the test went away
    }
    // After drop() m_write is null, so the lines below must not run.
    if (m_fd < 0)
        return;
    m_out.clear();
    m_out_sent = 0;
    m_write->setEnabled(false);
}

} // namespace krx::qt::probe
