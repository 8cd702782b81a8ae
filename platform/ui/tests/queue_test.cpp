// Message-only windows on per-thread queues: posting and sending across threads, the queue event, the end
// of a window and of its thread.
#include <krx/platform/wait_fd.h>
#include <krx/ui/queue.h>
#include <krx/ui/testing/pump.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/thread.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using krx::ui::testing::pump;
using krx::ui::testing::pump_until;

namespace {

// The answer differs from the argument, so an answer of 0 for an argument of 1 shows that the
// procedure did not run.
constexpr UINT WM_ECHO = WM_USER + 1;      // answers wParam + 1
constexpr UINT WM_SEND_BACK = WM_USER + 2; // sends WM_ECHO to the window in lParam, answers its answer

// One call of a window procedure; the thread is the one that ran it, not the one that posted or
// sent the message.
struct seen {
    DWORD thread;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Records what a window's procedure sees; the window finds it through its user data, set at WM_NCCREATE.
struct recorder {
    // Guards the messages, since a window_thread's procedure adds to them while the test's thread
    // reads.
    std::mutex lock;
    std::vector<seen> messages;

    // Copies the matching records under the lock, in the order the procedure saw them, so the
    // caller can walk the result while the window's thread goes on recording. What arrives later
    // needs a new call, which is why waiting conditions call this again on each check.
    std::vector<seen> of(UINT message) {
        std::lock_guard guard(lock);
        std::vector<seen> out;
        for (const auto& m : messages)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
};

LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lpCreateParams is the last argument of CreateWindowExW. It is stored before the lookup
    // below, so that WM_NCCREATE itself is already recorded.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Null for a window made without a recorder; such a window still answers its messages.
    auto* r = reinterpret_cast<recorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (r) {
        // Held for this block only. The switch below can send and wait, and this mutex is not
        // recursive: a nested call that records into the same recorder would block on it.
        std::lock_guard guard(r->lock);
        r->messages.push_back({GetCurrentThreadId(), message, wParam, lParam});
    }
    switch (message) {
    case WM_ECHO:
        return static_cast<LRESULT>(wParam + 1);
    // Blocks this window's thread until the other window has answered; with wParam 10 the answer
    // of both is 11.
    case WM_SEND_BACK:
        return SendMessageW(reinterpret_cast<HWND>(lParam), WM_ECHO, wParam, 0);
    // Creation depends on this branch too: WM_NCCREATE must be answered with TRUE or
    // CreateWindowExW gives up.
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The address of a static is the same at each call and no other object's, so registering, creating
// and unregistering agree on the instance.
HINSTANCE test_instance() {
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

constexpr const WCHAR* class_name = u"krxui-test-window";

// The static's initializer registers the class once, whichever thread comes first; later calls
// only check its result. ASSERT_NE leaves this function alone, so after a failure make_window
// still goes on to CreateWindowExW.
void register_test_class() {
    static const ATOM atom = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = recording_procedure;
        c.hInstance = test_instance();
        c.lpszClassName = class_name;
        // Room for exactly one LONG_PTR: index 0 is valid and index sizeof(LONG_PTR) is already
        // outside.
        c.cbWndExtra = sizeof(LONG_PTR);
        return RegisterClassW(&c);
    }();
    ASSERT_NE(atom, 0);
}

// The window belongs to the calling thread. It keeps the bare pointer to the recorder, which must
// therefore outlive it; null means that nothing is recorded.
HWND make_window(recorder* r) {
    register_test_class();
    return CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, test_instance(), r);
}

// A thread with a window of its own that runs its queue until told to stop.
class window_thread {
public:
    // Returns only once the thread has made its window, so window() and id() need no lock
    // afterwards. The thread does not touch the local flag after setting it, which lets the flag
    // live on this stack.
    explicit window_thread(recorder* r) {
        std::atomic<bool> ready{false};
        m_thread = std::thread([this, r, &ready] {
            m_window = make_window(r);
            m_id = GetCurrentThreadId();
            // Set last: the atomic store makes the two members written above visible to the
            // waiting constructor.
            ready = true;
            MSG msg;
            // Greater than 0, because GetMessageW answers 0 for WM_QUIT and -1 for an error, and
            // either must end the loop. Messages sent from other threads are served while it
            // waits.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~window_thread() { stop(); }
    // Quits the loop by a thread message and waits for the thread's end. A second call, such as
    // the destructor's after an explicit stop, finds nothing to join.
    void stop() {
        if (m_thread.joinable()) {
            PostThreadMessageW(m_id, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    HWND window() const { return m_window; }
    DWORD id() const { return m_id; }

private:
    std::thread m_thread;
    HWND m_window = nullptr;
    DWORD m_id = 0;
};

TEST(window_class, registration_and_creation_refuse_what_they_cannot_do) {
    register_test_class();
    // Same instance and, but for case, the same name as the class registered above, so only the
    // name comparison can refuse it.
    WNDCLASSW again{};
    again.lpfnWndProc = recording_procedure;
    again.hInstance = test_instance();
    again.lpszClassName = u"KRXUI-TEST-WINDOW"; // names compare without regard to case
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // The procedure stays null from the empty initializer.
    WNDCLASSW no_procedure{};
    no_procedure.lpszClassName = u"krxui-no-procedure";
    EXPECT_EQ(RegisterClassW(&no_procedure), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(
        CreateWindowExW(0, u"krxui-unknown", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // Only message-only windows are made here.
    EXPECT_EQ(
        CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, test_instance(), nullptr),
        nullptr);
    // The class is registered and the instance matches, so what is refused is the null parent in
    // place of HWND_MESSAGE.
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(message_only_window, creation_and_destruction_reach_the_procedure_in_order) {
    recorder r;
    HWND window = make_window(&r);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    // The extra bytes and the user data are the window's own.
    EXPECT_EQ(SetWindowLongPtrW(window, 0, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, 0), 42);
    // The index just past the extra bytes. A value of 0 could also be a stored one, so the error
    // is what tells the refusal.
    EXPECT_EQ(GetWindowLongPtrW(window, static_cast<int>(sizeof(LONG_PTR))), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // Nothing runs the queue between this post and the destruction, so WM_USER must be missing
    // from the recorded order.
    ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 0));
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    // The message still queued for it went with it.
    MSG left{};
    // No window and an empty range match whatever this thread's queue holds, so FALSE means that
    // it is empty.
    EXPECT_FALSE(PeekMessageW(&left, nullptr, 0, 0, PM_NOREMOVE));
    std::vector<UINT> order;
    // Read without the lock: the window lived on this thread, and no other thread records here.
    for (const auto& m : r.messages)
        order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A live window would have answered 2.
    EXPECT_EQ(SendMessageW(window, WM_ECHO, 1, 0), 0);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A new window never gets the handle of a destroyed one.
    HWND next = make_window(nullptr);
    EXPECT_NE(next, window);
    DestroyWindow(next);
}

TEST(message_only_window, only_its_own_thread_destroys_it) {
    recorder r;
    HWND window = make_window(&r);
    // Both start at values the test does not expect, so they must come from the call in the
    // thread.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window);
        // The last error is kept per thread and has to be read before this one ends.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

// Four posters send 250 messages each, with the poster's number in wParam and a running count in
// lParam. Posters may interleave freely, but each one's counts must arrive as 0, 1, 2 up to 249.
TEST(message_queue, messages_posted_from_four_threads_run_on_the_window_thread_each_posters_in_order) {
    recorder r;
    HWND window = make_window(&r);
    constexpr int posters = 4;
    constexpr int each = 250;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([=] {
            for (int i = 0; i < each; ++i)
                EXPECT_TRUE(PostMessageW(window, WM_USER, static_cast<WPARAM>(p), i));
        });
    // Runs the queue while the posters are still at work, until all 1000 messages are recorded;
    // the joins follow.
    ASSERT_TRUE(pump_until([&] { return r.of(WM_USER).size() == posters * each; })) << r.of(WM_USER).size();
    for (auto& t : threads)
        t.join();
    // The count expected next from each poster. Poster 0's 0, poster 2's 0, then poster 0's 1
    // passes; poster 0's 1 before its 0 fails.
    std::vector<LPARAM> next(posters, 0);
    for (const auto& m : r.of(WM_USER)) {
        EXPECT_EQ(m.thread, GetCurrentThreadId());
        // Asserted rather than expected, because wParam is the index into the counts on the next
        // line.
        ASSERT_LT(m.wParam, static_cast<WPARAM>(posters));
        EXPECT_EQ(m.lParam, next[m.wParam]++) << "poster " << m.wParam;
    }
    DestroyWindow(window);
}

TEST(message_queue, its_event_is_signalled_while_messages_wait) {
    recorder r;
    HWND window = make_window(&r);
    HANDLE event = krx::ui::queue_event();
    ASSERT_NE(event, nullptr);
    // Empties the queue first, so that the event starts unsignalled. The waits of 0 ms below only
    // read its state.
    pump();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // Joined before the check, so the post is complete by then.
    std::thread([&] { PostMessageW(window, WM_USER, 7, 0); }).join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Waiting on the event took nothing off the queue: the one message is still there to run, and
    // running it clears the event.
    EXPECT_EQ(krx::ui::run_queue(), 1u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_EQ(r.of(WM_USER).size(), 1u);
    EXPECT_EQ(r.of(WM_USER)[0].wParam, 7u);

    // A loop over poll(2) watches the same state through the event's descriptor.
    int fd = krx::platform::event_poll_fd(event);
    ASSERT_GE(fd, 0);
    // A timeout of 0 makes poll answer at once. Its count of 1 may also stand for an error or
    // hang-up, so POLLIN is checked as well.
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    EXPECT_FALSE(readable());
    std::thread([&] { PostMessageW(window, WM_USER, 8, 0); }).join();
    EXPECT_TRUE(readable());
    krx::ui::run_queue();
    EXPECT_FALSE(readable());
    DestroyWindow(window);
}

// A window that posts to itself while it runs: the pass that runs it ends, and the new message waits.
LRESULT CALLBACK reposting_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Each run queues a successor with wParam one higher, so a pass that went on until the queue
    // was empty would never return.
    if (message == WM_USER)
        PostMessageW(window, WM_USER, wParam + 1, 0);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(message_queue, one_run_takes_only_what_waited_before_it) {
    WNDCLASSW c{};
    c.lpfnWndProc = reposting_procedure;
    c.hInstance = test_instance();
    c.lpszClassName = u"krxui-reposting";
    ASSERT_NE(RegisterClassW(&c), 0);
    HWND window = CreateWindowExW(0, c.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  test_instance(), nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_USER, 0, 0);
    EXPECT_EQ(krx::ui::run_queue(), 1u);
    MSG msg{};
    // Left in place by PM_NOREMOVE. Its wParam of 1 shows that the procedure ran once, for the 0
    // posted above.
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    DestroyWindow(window);
    // The waiting successor was dropped with its window.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // Comes after DestroyWindow, since a class with a living window cannot be unregistered.
    EXPECT_TRUE(UnregisterClassW(c.lpszClassName, test_instance()));
    EXPECT_FALSE(UnregisterClassW(c.lpszClassName, test_instance()));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(message_queue, get_message_filters_and_ends_at_quit) {
    recorder r;
    HWND window = make_window(&r);
    PostMessageW(window, WM_USER, 1, 0);
    PostMessageW(window, WM_USER + 5, 2, 0);
    // Belongs to the thread and to no window, so a read filtered by window passes over it.
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 6, 3, 0);
    // Asked for before the reads below, yet WM_QUIT comes out after the three posted messages,
    // with 9 as its wParam.
    PostQuitMessage(9);
    MSG msg{};
    // The range passes over the first message, which stays.
    ASSERT_EQ(GetMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 6), TRUE);
    EXPECT_EQ(msg.wParam, 2u);
    // The window filter with an open range finds the message that the first read left behind.
    ASSERT_EQ(GetMessageW(&msg, window, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(PostThreadMessageW(0xFFFFFFF0, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

    // Another thread's window is not this thread's to read.
    window_thread other(nullptr);
    // The error answer is -1, distinct from the 0 of WM_QUIT.
    EXPECT_EQ(GetMessageW(&msg, other.window(), 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(window);
}

TEST(send_message, runs_on_the_window_thread_and_answers_the_caller) {
    // Declared before the thread, so that the thread is stopped and joined before the recorder
    // goes.
    recorder r;
    window_thread other(&r);
    // Returns only after the procedure has run on the other thread, so its record can be read
    // without further waiting.
    EXPECT_EQ(SendMessageW(other.window(), WM_ECHO, 41, 0), 42);
    auto echoes = r.of(WM_ECHO);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].thread, other.id());
    // On its own thread the procedure is called directly.
    recorder mine;
    HWND window = make_window(&mine);
    // Nothing runs this thread's queue here, so an answer shows that the call did not go through
    // it.
    EXPECT_EQ(SendMessageW(window, WM_ECHO, 1, 0), 2);
    EXPECT_EQ(mine.of(WM_ECHO).at(0).thread, GetCurrentThreadId());
    DestroyWindow(window);
}

TEST(send_message, a_sender_serves_what_is_sent_to_it_while_it_waits) {
    // This thread sends to the other window, whose procedure sends back to this thread's window during the
    // call: the waiting sender runs it, and both answer.
    recorder theirs, mine;
    window_thread other(&theirs);
    HWND window = make_window(&mine);
    // The 10 goes to the other thread, comes back here as WM_ECHO and is answered with 11, which
    // the other procedure passes on as its own answer. If the waiting sender did not serve the
    // nested call, each thread would wait for the other without end.
    EXPECT_EQ(SendMessageW(other.window(), WM_SEND_BACK, 10, reinterpret_cast<LPARAM>(window)), 11);
    ASSERT_EQ(mine.of(WM_ECHO).size(), 1u);
    EXPECT_EQ(mine.of(WM_ECHO)[0].thread, GetCurrentThreadId());
    DestroyWindow(window);
}

TEST(send_message, a_window_whose_thread_ends_answers_0_and_is_gone) {
    recorder r;
    HWND window = nullptr;
    std::atomic<bool> sent{false};
    std::atomic<bool> made{false};
    // The owner leaves its loop only when the sender has started and the queue's event is
    // signalled, which is how it learns of the waiting message without serving it.
    std::thread owner([&] {
        window = make_window(&r);
        made = true;
        // Ends with a sent message still waiting, without running its queue.
        while (WaitForSingleObject(krx::ui::queue_event(), 60000) != WAIT_OBJECT_0 || !sent) {
        }
    });
    // The handle is written before the flag, so it may be read once the flag is seen.
    while (!made)
        std::this_thread::yield();
    // Neither the expected 0 nor the 2 of a served echo.
    LRESULT result = -1;
    std::thread sender([&] {
        // Set before the send, which blocks until the owner ends; set after it, the owner would
        // never leave its loop and both would hang.
        sent = true;
        result = SendMessageW(window, WM_ECHO, 1, 0);
    });
    sender.join();
    owner.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(window));
    // The 0 did not come from the procedure, which never saw the message.
    EXPECT_TRUE(r.of(WM_ECHO).empty());
}

} // namespace
