// Carries stop signals (SIGTERM, SIGINT) out of signal context: the handler only sets a flag and writes a
// byte to a pipe, and the control thread polls the pipe's read end. Other threads use the same pipe to
// wake the control thread. One relay per process; its pipe is never closed, so a late signal never
// writes to a descriptor that was reused.
#pragma once

namespace krx::platform {

class signal_relay {
public:
    static signal_relay& instance();

    // Installs the stop-signal handlers; stop puts the earlier dispositions back.
    void start();
    void stop();

    // Readable while a signal or a wake-up is waiting; drain empties it.
    int wait_fd() const { return m_read_fd; }
    void drain();
    void wake();

    // True when a stop signal arrived since the last call.
    bool take_stop_request();

private:
    signal_relay();

    int m_read_fd = -1;
    int m_write_fd = -1;
};

} // namespace krx::platform
