// The UI thread's application: starts Qt (one QApplication, a fixed style) on the calling thread, installs
// the Qt backend of the `ui` layer (krx/ui/backend.h), binds the thread for remote calls
// (krx/remoting/bound_thread.h) and runs, in every loop of the thread (modal dialogs' nested loops too),
// the thread's `ui` queue and the calls bound to it. While the thread waits in an outgoing remote call of
// its own, the wait hook keeps the windows painted and timers running (see wait_in_call below).
//
//     int main(int argc, char** argv) {
//         krx::qt::application app(argc, argv);
//         ... make the first window ...
//         return app.exec();
//     }
#pragma once

#include <functional>
#include <memory>

class QApplication;

namespace krx::qt {

class application {
public:
    // One per process, on the thread that is to be the UI thread; argc and argv must outlive it.
    application(int& argc, char** argv);
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // The running application, or null.
    static application* instance();
    QApplication& qt();

    // Runs the loop until quit(); its code.
    int exec();
    void quit(int code = 0);

    // Runs what waits now: Qt's events, the `ui` queue, the bound calls.
    void process_events();

    // Runs once each time the loop has run what came and nothing else waits (e.g. refreshing the state of
    // commands); null for none.
    void set_idle_step(std::function<void()> step);

    // Whether the thread waits in an outgoing remote call now (inside the wait hook).
    bool waiting_in_call() const;

private:
    struct impl;
    std::unique_ptr<impl> m;
};

} // namespace krx::qt
