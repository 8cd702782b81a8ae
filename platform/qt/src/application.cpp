#include "qt_backend.h"

#include <krx/platform/wait_fd.h>
#include <krx/qt/application.h>
#include <krx/remoting/bound_thread.h>
#include <krx/ui/queue.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QStyleFactory>
#include <QTimer>

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace krx::qt {

namespace {
application* g_instance = nullptr;
} // namespace

// While the thread waits in a call: close requests wait for the outermost loop.
class close_deferral final : public QObject {
public:
    std::vector<QPointer<QWidget>> deferred;
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Close || !target->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(target);
        if (!widget->isWindow())
            return false;
        deferred.emplace_back(widget);
        event->ignore();
        return true;
    }
};

struct application::impl {
    QApplication app;
    std::unique_ptr<krx::ui::backend> backend;
    QSocketNotifier* queue = nullptr;
    QSocketNotifier* calls = nullptr;
    QTimer idle;
    std::function<void()> idle_step;
    int waits = 0;

    QTimer cursor;
    bool cursor_shown = false;
    QTimer settle;
    close_deferral closes;

    impl(int& argc, char** argv) : app(argc, argv) {}

    // The descriptors waited for, each reported once (EPOLLONESHOT), behind one notifier kept for every
    // wait: a notifier made and dropped for each wait wakes the event loop through writes of its own.
    int wait_set = -1;
    QSocketNotifier* wait_ready = nullptr;
    struct wait {
        int fd;
        bool woke = false;
    };
    std::vector<wait*> waiting; // innermost last

    // The wait hook: the thread's events without user input until fd is readable. Paint, timers and the
    // calls that come for the thread run (the waiting call serves those); the `ui` queue's messages and
    // closes wait. The events are taken pass by pass rather than in a loop of its own, whose end would
    // wake the thread's loop once more for every wait; a loop nested meanwhile (a menu) runs as it would.
    static void wait_in_call(int fd, void* context) {
        auto* self = static_cast<impl*>(context);
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) > 0)
            return;
        self->enter_wait();
        if (self->watch(fd)) {
            wait current{fd};
            self->waiting.push_back(&current);
            while (!current.woke)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                                QEventLoop::WaitForMoreEvents);
            self->waiting.erase(std::find(self->waiting.begin(), self->waiting.end(), &current));
            self->leave_wait();
            return;
        }
        QEventLoop loop;
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        // Once: the fd stays readable until the call reads it, and a loop nested in this one (a menu
        // opened meanwhile) would otherwise get the notifier again on every pass.
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&loop, &notifier] {
            notifier.setEnabled(false);
            loop.quit();
        });
        // Readable between the look above and the notifier: the loop ends at once.
        if (::poll(&ready, 1, 0) > 0)
            QTimer::singleShot(0, &loop, [&loop] { loop.quit(); });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        self->leave_wait();
    }

    // Arms fd in the wait set: readable, it wakes the thread once. False when the set cannot take it.
    bool watch(int fd) {
        if (wait_set < 0) {
            wait_set = ::epoll_create1(EPOLL_CLOEXEC);
            if (wait_set < 0)
                return false;
            wait_ready = new QSocketNotifier(wait_set, QSocketNotifier::Read, &app);
            QObject::connect(wait_ready, &QSocketNotifier::activated, &app, [this] { take_wakes(); });
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.fd = fd;
        // A descriptor closed since it was last here has left the set by itself.
        return ::epoll_ctl(wait_set, EPOLL_CTL_MOD, fd, &event) == 0 ||
               (errno == ENOENT && ::epoll_ctl(wait_set, EPOLL_CTL_ADD, fd, &event) == 0);
    }
    // Ends the waits for the descriptors reported; those stay disarmed until a wait arms them again.
    void take_wakes() {
        epoll_event events[16];
        int n = 0;
        while ((n = ::epoll_wait(wait_set, events, 16, 0)) > 0) {
            for (int i = 0; i < n; ++i)
                for (wait* w : waiting)
                    if (w->fd == events[i].data.fd)
                        w->woke = true;
            if (n < 16)
                break;
        }
    }

    void enter_wait() {
        if (waits++ == 0) {
            queue->setEnabled(false);
            if (calls)
                calls->setEnabled(false);
            app.installEventFilter(&closes);
            settle.stop();
            if (!cursor_shown && !cursor.isActive())
                cursor.start();
        }
    }

    // The call may wait in the hook again at once: the loop's state comes back only once the thread runs
    // its outermost loop again.
    void leave_wait() {
        if (--waits == 0)
            settle.start();
    }

    void settled() {
        if (waits > 0)
            return;
        cursor.stop();
        if (cursor_shown) {
            QApplication::restoreOverrideCursor();
            cursor_shown = false;
        }
        app.removeEventFilter(&closes);
        queue->setEnabled(true);
        if (calls)
            calls->setEnabled(true);
        for (auto& widget : std::exchange(closes.deferred, {}))
            if (widget)
                widget->close();
    }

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
    m->cursor.setSingleShot(true);
    m->cursor.setInterval(300);
    QObject::connect(&m->cursor, &QTimer::timeout, &m->app, [this] {
        if (m->waits > 0 && !m->cursor_shown) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m->cursor_shown = true;
        }
    });
    m->settle.setSingleShot(true);
    m->settle.setInterval(0);
    QObject::connect(&m->settle, &QTimer::timeout, &m->app, [this] { m->settled(); });
    krx::remoting::set_wait_hook(&impl::wait_in_call, m.get());
    g_instance = this;
}

application::~application() {
    g_instance = nullptr;
    krx::remoting::set_wait_hook(nullptr, nullptr);
    m->app.removeEventFilter(&m->closes);
    delete m->queue;
    delete m->calls;
    delete m->wait_ready;
    if (m->wait_set >= 0)
        ::close(m->wait_set);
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
