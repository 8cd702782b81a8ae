// The probe's end of the test's socket: connects once, at the start; reads frames as they come without
// ever blocking the GUI thread, runs each request and writes its answer.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <string>

class QSocketNotifier;

namespace krx::qt::probe {

class connection final : public QObject {
public:
    explicit connection(const QString& socket_path);
    ~connection() override;

private:
    void readable();
    void flush();
    void send(const std::string& payload);
    void handle(const std::string& payload);
    void drop(const char* why);

    int m_fd = -1;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    std::string m_in;
    std::string m_out;
    std::size_t m_out_sent = 0;
    // Requests read and not yet run. A request's act may run a nested loop, in which the next ones are
    // read and run; taking each off here first keeps them in order.
    std::deque<std::string> m_requests;
};

} // namespace krx::qt::probe
