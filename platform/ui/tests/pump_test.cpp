// pump() and pump_until() run both what a UI thread's loop runs: its queue and the remote calls bound to it
// (against the bound-thread peer program of the remoting tests).
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/unknown_object.h>
#include <krx/ui/testing/pump.h>
#include <win/thread.h>
#include <win/winuser.h>

#include "thread_interfaces.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::ui::testing::pump_until;

namespace {

// The class the peer program serves.
constexpr CLSID CLSID_ThreadPeer = krx::guid("D58FB742-9844-45DA-A70B-7021D5E9C86C");

// Records the threads of its calls.
class probe final : public krx::testing::unknown_object<IThreadProbe> {
public:
    static com_ptr<probe> make() { return com_ptr<probe>::attach(new probe); }
    HRESULT Touch(LONG) override {
        std::lock_guard guard(m_lock);
        m_threads.push_back(GetCurrentThreadId());
        return S_OK;
    }
    std::vector<DWORD> threads() {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::vector<DWORD> m_threads;
};

std::vector<DWORD> posted_threads;

LRESULT CALLBACK noting_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER)
        posted_threads.push_back(GetCurrentThreadId());
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(pump, runs_the_queue_and_the_calls_bound_to_the_thread) {
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    std::string endpoint = process.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<IThreadPeer> peer;
    ASSERT_EQ(krx::remoting::get_class_object(endpoint, CLSID_ThreadPeer, IID_IThreadPeer, peer.put_void()),
              S_OK);

    WNDCLASSW c{};
    c.lpfnWndProc = noting_procedure;
    c.lpszClassName = u"krxui-pump-test";
    ASSERT_NE(RegisterClassW(&c), 0);
    HWND window =
        CreateWindowExW(0, c.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
    com_ptr<probe> sink = probe::make();
    // Three calls from threads of the peer once the gate opens (from another thread, so that this one does
    // not wait in a call of its own), and a message from another thread.
    ASSERT_EQ(peer->CallLater(sink.get(), 3), S_OK);
    std::thread([&] {
        EXPECT_EQ(peer->OpenGate(), S_OK);
        PostMessageW(window, WM_USER, 0, 0);
    }).join();
    EXPECT_TRUE(pump_until([&] { return sink->threads().size() == 3 && posted_threads.size() == 1; }));
    for (DWORD thread : sink->threads())
        EXPECT_EQ(thread, GetCurrentThreadId());
    ASSERT_EQ(posted_threads.size(), 1u);
    EXPECT_EQ(posted_threads[0], GetCurrentThreadId());
    posted_threads.clear();

    // A condition that never holds ends at the timeout.
    EXPECT_FALSE(pump_until([] { return false; }, std::chrono::milliseconds(50)));

    krx::remoting::unbind_thread();
    DestroyWindow(window);
    UnregisterClassW(c.lpszClassName, nullptr);
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

} // namespace
