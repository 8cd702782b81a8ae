// The probe's end of the test's socket: connects once, at the start; reads frames as they come without
// ever blocking the GUI thread, runs each request and writes its answer.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <string>

class QSocketNotifier;
class QTimer;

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
    void run_act(const std::function<void()>& act);
    void run_deferred();
    static bool waiting_in_call();

    int m_fd = -1;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    std::string m_in;
    std::string m_out;
    std::size_t m_out_sent = 0;
    // Requests read and not yet run. A request's act may run a nested loop, in which the next ones are
    // read and run; taking each off here first keeps them in order.
    std::deque<std::string> m_requests;
    // Acts that came while the program's UI thread waited in an outgoing call: a user's input waits
    // then too. They run in order once the wait is over.
    std::deque<std::function<void()>> m_deferred;
    QTimer* m_deferral = nullptr;
};

} // namespace krx::qt::probe
