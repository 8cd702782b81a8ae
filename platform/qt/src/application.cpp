#include "qt_backend.h"

#include <krx/platform/wait_fd.h>
#include <krx/qt/application.h>
#include <krx/remoting/bound_thread.h>
#include <krx/ui/queue.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <stdexcept>

namespace krx::qt {

namespace {
application* g_instance = nullptr;
} // namespace

struct application::impl {
    QApplication app;
    std::unique_ptr<krx::ui::backend> backend;
    QSocketNotifier* queue = nullptr;
    QSocketNotifier* calls = nullptr;
    QTimer idle;
    std::function<void()> idle_step;
    int waits = 0;

    impl(int& argc, char** argv) : app(argc, argv) {}

    // Level-triggered: the events stay signalled while something waits, so what arrives while these run
    // brings the notifier back.
    void run_queue() {
        krx::ui::run_queue();
        activity();
    }
    void serve_calls() {
        krx::remoting::serve_bound_calls(0);
        activity();
    }
    void activity() {
        if (idle_step && !idle.isActive())
            idle.start();
    }
};

application::application(int& argc, char** argv) {
    if (g_instance)
        throw std::logic_error("krx::qt::application: one per process");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    m = std::make_unique<impl>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    m->backend = detail::make_backend();
    krx::ui::set_backend(m->backend.get());
    krx::remoting::bind_thread();

    m->queue = new QSocketNotifier(krx::platform::event_poll_fd(krx::ui::queue_event()),
                                   QSocketNotifier::Read, &m->app);
    QObject::connect(m->queue, &QSocketNotifier::activated, &m->app, [this] { m->run_queue(); });
    if (HANDLE calls = krx::remoting::bound_calls_event()) {
        m->calls = new QSocketNotifier(krx::platform::event_poll_fd(calls), QSocketNotifier::Read, &m->app);
        QObject::connect(m->calls, &QSocketNotifier::activated, &m->app, [this] { m->serve_calls(); });
    }
    m->idle.setSingleShot(true);
    m->idle.setInterval(0);
    QObject::connect(&m->idle, &QTimer::timeout, &m->app, [this] {
        if (m->idle_step)
            m->idle_step();
    });
    g_instance = this;
}

application::~application() {
    g_instance = nullptr;
    delete m->queue;
    delete m->calls;
    krx::remoting::unbind_thread();
    krx::ui::set_backend(nullptr);
    m->backend.reset();
}

application* application::instance() {
    return g_instance;
}

QApplication& application::qt() {
    return m->app;
}

int application::exec() {
    return QApplication::exec();
}

void application::quit(int code) {
    QApplication::exit(code);
}

void application::process_events() {
    QApplication::processEvents(QEventLoop::AllEvents);
    if (m->waits == 0) {
        krx::ui::run_queue();
        if (krx::remoting::bound_calls_event())
            krx::remoting::serve_bound_calls(0);
    }
    QApplication::processEvents(QEventLoop::AllEvents);
}

void application::set_idle_step(std::function<void()> step) {
    m->idle_step = std::move(step);
    m->activity();
}

bool application::waiting_in_call() const {
    return m->waits > 0;
}

} // namespace krx::qt
