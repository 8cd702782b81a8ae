// The UI thread waiting in an outgoing call of its own (the peer holds it): the windows paint, timers run
// and a call made back to the thread's sink is served, while the thread's posted messages, close
// requests and the user's input wait until the call returned; a wait cursor shows meanwhile.
#include <krx/com/ptr.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/unknown_object.h>
#include <win/thread.h>
#include <win/winuser.h>

#include "thread_interfaces.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::qt::testing::app;
using krx::qt::testing::process_until;

namespace {

constexpr CLSID CLSID_ThreadPeer = krx::guid("D58FB742-9844-45DA-A70B-7021D5E9C86C");

std::atomic<int> posted{0};
HWND g_window = nullptr;

LRESULT CALLBACK noting_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER)
        ++posted;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The sink the peer calls back: the call runs on the UI thread and leaves a work item for its loop.
class sink final : public krx::testing::unknown_object<IThreadProbe> {
public:
    static com_ptr<sink> make() { return com_ptr<sink>::attach(new sink); }
    HRESULT Touch(LONG) override {
        thread = GetCurrentThreadId();
        posted_at_call = posted.load();
        PostMessageW(g_window, WM_USER, 0, 0);
        ++touched;
        return S_OK;
    }
    std::atomic<int> touched{0};
    std::atomic<DWORD> thread{0};
    int posted_at_call = -1;
};

// Paints its colour, counting the paints.
class swatch final : public QWidget {
public:
    QColor colour = Qt::red;
    std::atomic<int> paints{0};
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), colour);
        ++paints;
    }
};

// Counts the keys the window system delivers to it.
class keys final : public QWidget {
public:
    int pressed = 0;
    void keyPressEvent(QKeyEvent*) override { ++pressed; }
};

// The peer program's object, over the endpoint it prints.
void connect_peer(krx::testing::peer_process& process, com_ptr<IThreadPeer>& peer) {
    const std::string endpoint = process.read_line();
    ASSERT_FALSE(endpoint.empty());
    ASSERT_EQ(krx::remoting::get_class_object(endpoint, CLSID_ThreadPeer, IID_IThreadPeer, peer.put_void()),
              S_OK);
}

TEST(qt_wait_hook, paint_timers_and_calls_back_run_while_posted_work_and_closes_wait) {
    app();
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    com_ptr<IThreadPeer> peer;
    ASSERT_NO_FATAL_FAILURE(connect_peer(process, peer));

    WNDCLASSW c{};
    c.lpfnWndProc = noting_procedure;
    c.lpszClassName = u"krxqt-wait-hook-test";
    ASSERT_NE(RegisterClassW(&c), 0);
    g_window =
        CreateWindowExW(0, c.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(g_window, nullptr);

    swatch window;
    window.resize(80, 60);
    window.show();
    ASSERT_TRUE(process_until([&] { return window.paints > 0; }));
    keys typing;
    typing.resize(40, 30);
    typing.show();
    ASSERT_TRUE(process_until([&] { return typing.windowHandle() && typing.windowHandle()->isExposed(); }));

    com_ptr<sink> probe = sink::make();
    ASSERT_EQ(peer->CallLater(probe.get(), 1), S_OK);

    // While held: a timer repaints the window blue, tries to close it, types a key as the window system
    // would (queued, not sent), and watches the cursor.
    std::atomic<int> fired{0};
    std::atomic<bool> blue_painted{false}, wait_cursor{false}, open_after_close{false};
    QImage grab;
    int paints_before = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (fired++ == 0) {
            paints_before = window.paints;
            window.colour = Qt::blue;
            window.update();
            window.close();
            open_after_close = window.isVisible();
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                typing.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        } else if (!blue_painted && window.paints > paints_before) {
            grab = window.grab().toImage();
            blue_painted = true;
        }
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            wait_cursor = true;
    });
    timer.start(10);

    // Another thread plays the peer's side: once the UI thread waits in Hold and its loop ran, the peer
    // calls the sink back; then the hold ends.
    std::thread helper([&] {
        bool ok = krx::testing::eventually([&] {
            LONG holding = 0;
            peer->Holding(&holding);
            return holding == 1 && blue_painted && wait_cursor;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(peer->OpenGate(), S_OK);
        EXPECT_TRUE(krx::testing::eventually([&] { return probe->touched == 1; }));
        EXPECT_EQ(peer->Unhold(), S_OK);
    });
    EXPECT_EQ(peer->Hold(), S_OK);
    const int posted_on_return = posted.load();
    const bool visible_on_return = window.isVisible();
    const int keys_on_return = typing.pressed;
    helper.join();
    timer.stop();

    EXPECT_EQ(probe->touched, 1);
    EXPECT_EQ(probe->thread, GetCurrentThreadId()) << "the call back ran on the UI thread";
    EXPECT_GE(fired.load(), 2);
    EXPECT_TRUE(blue_painted);
    EXPECT_TRUE(wait_cursor);
    EXPECT_TRUE(open_after_close) << "a close while waiting is deferred";
    EXPECT_EQ(probe->posted_at_call, 0);
    EXPECT_EQ(posted_on_return, 0) << "posted work runs in the outermost loop only";
    EXPECT_TRUE(visible_on_return);
    EXPECT_EQ(keys_on_return, 0) << "input waits until the call returned";
    ASSERT_FALSE(grab.isNull());
    EXPECT_EQ(grab.pixelColor(grab.width() / 2, grab.height() / 2), QColor(Qt::blue));
    krx::qt::testing::save_grab(&window, "wait_hook");

    // Back in the loop: the work item runs, the close takes effect, the key arrives, the cursor goes.
    EXPECT_TRUE(process_until([&] {
        return posted == 1 && !window.isVisible() && typing.pressed == 1 && !QApplication::overrideCursor();
    }));

    DestroyWindow(g_window);
    UnregisterClassW(c.lpszClassName, nullptr);
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

// Counts the socket notifications the application delivers while counting is on.
class notification_counter final : public QObject {
public:
    bool counting = false;
    int notifications = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (counting && event->type() == QEvent::SockAct)
            ++notifications;
        return false;
    }
};

// A loop nested in the wait (a menu the user opened meanwhile) while the call's answer is there: the
// wait's notification comes once, not on every pass of the nested loop, and the call returns once the
// nested loop ends.
TEST(qt_wait_hook, an_answer_that_comes_during_a_nested_loop_is_noticed_once) {
    app();
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    com_ptr<IThreadPeer> peer;
    ASSERT_NO_FATAL_FAILURE(connect_peer(process, peer));

    notification_counter counter;
    qApp->installEventFilter(&counter);
    std::atomic<bool> unheld{false};
    bool nested_ran = false;
    std::thread helper;
    QTimer::singleShot(0, [&] {
        // In the wait: the peer lets the call go while the nested loop runs, which then runs a while
        // longer with the answer ready.
        QEventLoop nested;
        helper = std::thread([&] {
            EXPECT_TRUE(krx::testing::eventually([&] {
                LONG holding = 0;
                peer->Holding(&holding);
                return holding == 1;
            }));
            EXPECT_EQ(peer->Unhold(), S_OK);
            unheld = true;
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!unheld || counter.counting)
                return;
            counter.counting = true;
            QTimer::singleShot(300, &nested, [&] { nested.quit(); });
        });
        poll.start(5);
        nested.exec();
        nested_ran = true;
    });
    EXPECT_EQ(peer->Hold(), S_OK);
    helper.join();
    qApp->removeEventFilter(&counter);

    EXPECT_TRUE(nested_ran);
    EXPECT_LE(counter.notifications, 3) << "the nested loop got the wait's notification on every pass";
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

// While the UI thread waits in a call, its timer makes another call over the same connection: the inner
// call returns, and so does the outer one after.
TEST(qt_wait_hook, a_call_made_during_the_wait_over_the_same_connection_returns) {
    app();
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    com_ptr<IThreadPeer> peer;
    ASSERT_NO_FATAL_FAILURE(connect_peer(process, peer));

    std::atomic<int> inner_calls{0};
    LONG holding = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (inner_calls == 0 && SUCCEEDED(peer->Holding(&holding)) && holding == 1)
            ++inner_calls;
    });
    timer.start(5);
    std::thread helper([&] {
        EXPECT_TRUE(krx::testing::eventually([&] { return inner_calls.load() == 1; }));
        EXPECT_EQ(peer->Unhold(), S_OK);
    });
    EXPECT_EQ(peer->Hold(), S_OK);
    helper.join();
    timer.stop();
    EXPECT_EQ(inner_calls.load(), 1);
    EXPECT_EQ(holding, 1);
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

// Calls that each wait once in the hook take one pass of the thread's events each: the end of a wait leaves
// no wake of its own that the next wait would take a pass for (as a nested loop's end would).
TEST(qt_wait_hook, each_wait_takes_one_pass_of_the_events_when_nothing_else_comes) {
    app();
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    com_ptr<IThreadPeer> peer;
    ASSERT_NO_FATAL_FAILURE(connect_peer(process, peer));

    // What the start left runs first, and a call that may find more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    LONG first = -1;
    ASSERT_EQ(peer->Holding(&first), S_OK);

    // Per call, the passes that may block while the thread waits in it; no events run between the calls.
    constexpr int calls = 50;
    std::vector<int> passes(calls, 0);
    int current = -1;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (current >= 0 && app().waiting_in_call())
                ++passes[static_cast<std::size_t>(current)];
        });
    for (int i = 0; i < calls; ++i) {
        current = i;
        LONG holding = -1;
        EXPECT_EQ(peer->Holding(&holding), S_OK) << i;
    }
    current = -1;
    QObject::disconnect(counting);

    const auto waited = std::count_if(passes.begin(), passes.end(), [](int n) { return n >= 1; });
    const auto twice = std::count_if(passes.begin(), passes.end(), [](int n) { return n >= 2; });
    // A reply may come before its call looks: most calls wait, a few need not.
    EXPECT_GE(waited, 3);
    // The wait cursor's timer may take one pass of a wait more, once.
    EXPECT_LE(twice, 1) << "waits after the first took a pass more each";
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

} // namespace
