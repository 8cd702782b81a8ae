// Bound threads and the bound on the queued calls of a connection, between this test and
// krxremoting_thread_peer.
#include "raw_peer.h"
#include "thread_peer.h"

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/unknown_object.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <poll.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cfenv>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::remoting::testing::raw_peer;
using krx::testing::eventually;
using krx::testing::unknown_object;

namespace {

constexpr HRESULT server_too_busy = HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY);
// The runtime's bound on the calls of one connection that are queued or running.
constexpr int calls_bound = 128;

// Records the thread of every call.
class probe final : public unknown_object<IThreadProbe> {
public:
    static com_ptr<probe> make() { return com_ptr<probe>::attach(new probe); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        HRESULT hr = unknown_object::QueryInterface(iid, object);
        if (hr == E_NOINTERFACE) {
            std::lock_guard guard(m_lock);
            m_query_threads.push_back(std::this_thread::get_id());
        }
        return hr;
    }
    HRESULT Touch(LONG) override {
        std::lock_guard guard(m_lock);
        m_threads.push_back(std::this_thread::get_id());
        m_waits.push_back(krx::remoting::waits_in_progress());
        return S_OK;
    }

    std::vector<std::thread::id> threads() {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    // The waits in progress on the calling thread at each call.
    std::vector<unsigned> waits() {
        std::lock_guard guard(m_lock);
        return m_waits;
    }
    // The threads of the questions for interfaces the probe does not have.
    std::vector<std::thread::id> query_threads() {
        std::lock_guard guard(m_lock);
        return m_query_threads;
    }

private:
    probe() = default;
    ~probe() override = default;
    std::mutex m_lock;
    std::vector<std::thread::id> m_threads;
    std::vector<std::thread::id> m_query_threads;
    std::vector<unsigned> m_waits;
};

class bound_thread_test : public ::testing::Test {
protected:
    void SetUp() override {
        thread_interfaces_register_interfaces();
        m_endpoint = m_process.read_line();
        ASSERT_FALSE(m_endpoint.empty());
        ASSERT_EQ(
            krx::remoting::get_class_object(m_endpoint, CLSID_ThreadPeer, IID_IThreadPeer, m_peer.put_void()),
            S_OK);
    }
    void TearDown() override {
        m_peer.reset();
        EXPECT_EQ(m_process.finish(), 0);
    }

    // Opens the gate of the peer's later calls from another thread, which waits in that call instead of
    // the calling thread.
    void open_gate_elsewhere() {
        HRESULT hr = E_FAIL;
        std::thread([&] { hr = m_peer->OpenGate(); }).join();
        EXPECT_EQ(hr, S_OK);
    }

    // Whether the peer saw count later calls end, all with result.
    bool later_calls_ended(LONG count, HRESULT result) {
        LONG ended = -1, matching = -1;
        return eventually([&] {
                   return SUCCEEDED(m_peer->LaterResults(result, &ended, &matching)) && ended == count;
               }) &&
               matching == count;
    }

    void run_six_overlapped_tasks(bool bound);
    void hold_calls_of_one_write(int slot);
    void answers_come_while_a_call_of_the_same_write_holds(int slot);

    // The peer prints its endpoint and serves until its input ends.
    krx::testing::peer_process m_process{"krxremoting_thread_peer"};
    std::string m_endpoint;
    com_ptr<IThreadPeer> m_peer;
};

TEST_F(bound_thread_test, a_bound_object_is_called_on_its_thread_while_it_pumps) {
    com_ptr<probe> sink = probe::make();
    std::thread::id ui_id;
    std::thread ui([&] {
        ui_id = std::this_thread::get_id();
        EXPECT_EQ(krx::remoting::serve_bound_calls(0), E_UNEXPECTED);
        EXPECT_EQ(krx::remoting::bound_calls_event(), nullptr);
        EXPECT_EQ(krx::remoting::bind_thread(), S_OK);
        EXPECT_EQ(krx::remoting::bind_thread(), S_FALSE);
        HANDLE event = krx::remoting::bound_calls_event();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(krx::remoting::serve_bound_calls(0), S_FALSE);

        // Twenty calls from as many threads of the peer, once this thread no longer waits in a call of its
        // own, served as a main loop would.
        ASSERT_EQ(m_peer->CallLater(sink.get(), 20), S_OK);
        open_gate_elsewhere();
        // The peer's last release of the sink comes to this thread too, after the calls.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((sink->threads().size() < 20 || sink->refs() != 1u) &&
               std::chrono::steady_clock::now() < deadline) {
            if (WaitForSingleObject(event, 1000) == WAIT_OBJECT_0) {
                EXPECT_EQ(krx::remoting::serve_bound_calls(0), S_OK);
            }
        }
        EXPECT_EQ(sink->refs(), 1u);
        // Nothing is left queued, so the event is not signalled.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        krx::remoting::unbind_thread();
        EXPECT_EQ(krx::remoting::bound_calls_event(), nullptr);
    });
    ui.join();
    auto threads = sink->threads();
    ASSERT_EQ(threads.size(), 20u);
    for (auto id : threads)
        EXPECT_EQ(id, ui_id);
    EXPECT_TRUE(later_calls_ended(20, S_OK));
    // The peer released what it held; its releases arrive after the results of its calls.
    EXPECT_TRUE(eventually([&] { return sink->refs() == 1u; })) << sink->refs();
}

TEST_F(bound_thread_test, callbacks_run_on_the_bound_thread_waiting_in_its_call) {
    // A callback from the thread that serves the call comes back on the waiting thread in any case. One from
    // another thread of the peer (another logical thread) goes to the pool unless the waiting thread is
    // bound.
    struct row {
        bool other_thread;
        bool bound;
    };
    for (row r : {row{false, true}, row{true, true}, row{true, false}}) {
        SCOPED_TRACE(std::string(r.other_thread ? "from another thread, " : "from the serving thread, ") +
                     (r.bound ? "bound" : "not bound"));
        const bool bound = r.bound;
        const bool on_caller = r.bound || !r.other_thread;
        com_ptr<probe> sink = probe::make();
        std::thread::id caller_id;
        HRESULT hr = E_FAIL;
        std::thread caller([&] {
            caller_id = std::this_thread::get_id();
            if (bound) {
                EXPECT_EQ(krx::remoting::bind_thread(), S_OK);
            }
            hr = r.other_thread ? m_peer->CallFromOtherThread(sink.get(), 3)
                                : m_peer->CallDuring(sink.get(), 3);
            krx::remoting::unbind_thread();
        });
        caller.join();
        EXPECT_EQ(hr, S_OK);
        // The peer's QueryInterface too.
        auto threads = sink->query_threads();
        ASSERT_EQ(threads.size(), 1u);
        auto touches = sink->threads();
        ASSERT_EQ(touches.size(), 3u);
        threads.insert(threads.end(), touches.begin(), touches.end());
        for (auto id : threads)
            EXPECT_EQ(id == caller_id, on_caller);
    }
}

// A wait hook as a UI loop has one: waits for the descriptor, and notes what it saw.
struct hook_record {
    std::atomic<int> calls{0};
    std::atomic<int> unready{0};     // returns without the descriptor readable
    std::atomic<int> not_counted{0}; // runs while the thread's waits say none is in progress
};

void polling_hook(int fd, void* context) {
    auto* record = static_cast<hook_record*>(context);
    ++record->calls;
    if (krx::remoting::waits_in_progress() == 0)
        ++record->not_counted;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1)
        ++record->unready;
}

TEST_F(bound_thread_test, a_bound_thread_waits_in_its_hook_and_serves_what_came_between) {
    com_ptr<probe> sink = probe::make();
    std::thread ui([&] {
        hook_record record;
        krx::remoting::set_wait_hook(polling_hook, &record);
        // Not bound yet: the thread sleeps in its calls.
        LONG holding = 0;
        EXPECT_EQ(m_peer->Holding(&holding), S_OK);
        EXPECT_EQ(record.calls, 0);

        ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
        // Calls back during the call: each served on this thread. Whether the thread waited in its hook
        // before one came depends on when it came (a loaded machine may have them all queued in time); the
        // held call below has to wait.
        EXPECT_EQ(m_peer->CallDuring(sink.get(), 3), S_OK);
        EXPECT_EQ(sink->threads(), std::vector<std::thread::id>(3, std::this_thread::get_id()));
        // Served inside the call's wait: the thread counts that wait then, and none once the call ended.
        EXPECT_EQ(sink->waits(), std::vector<unsigned>(3, 1u));
        EXPECT_EQ(krx::remoting::waits_in_progress(), 0u);

        // A reply that comes while the hook waits ends it.
        const int before = record.calls;
        std::thread unhold([&] {
            LONG held = 0;
            EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_peer->Holding(&held)) && held == 1; }));
            EXPECT_EQ(m_peer->Unhold(), S_OK);
        });
        EXPECT_EQ(m_peer->Hold(), S_OK);
        unhold.join();
        EXPECT_GT(record.calls, before);
        EXPECT_EQ(record.unready, 0);
        EXPECT_EQ(record.not_counted, 0);

        // Without the hook the thread sleeps again.
        krx::remoting::set_wait_hook(nullptr, nullptr);
        const int without = record.calls;
        EXPECT_EQ(m_peer->CallDuring(sink.get(), 1), S_OK);
        EXPECT_EQ(record.calls, without);
        EXPECT_EQ(sink->threads().size(), 4u);
        krx::remoting::unbind_thread();
    });
    ui.join();
}

// Task 0 is held by the peer until task 1 lets it go (once a peer process): that only ends when both are in
// flight at once. Tasks 2 to 5 are called back during their calls, each on its own probe; task 3's call
// fails and it throws, which leaves the others. At most four run at a time.
void bound_thread_test::run_six_overlapped_tasks(bool bound) {
    {
        std::vector<com_ptr<probe>> sinks;
        for (int i = 0; i < 6; ++i)
            sinks.push_back(probe::make());
        std::vector<std::string> log;
        std::vector<HRESULT> results(6, E_FAIL);
        int running = 0, most = 0, started = 0;
        std::thread::id ui_id;
        std::thread ui([&] {
            ui_id = std::this_thread::get_id();
            hook_record record;
            if (bound) {
                ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
                krx::remoting::set_wait_hook(polling_hook, &record);
            }
            krx::remoting::run_overlapped(4, [&]() -> std::function<void()> {
                if (started == 6)
                    return {};
                const int i = started++;
                return [&, i] {
                    most = std::max(most, ++running);
                    if (i == 0) {
                        results[0] = m_peer->Hold();
                        log.push_back("0 held");
                    } else if (i == 1) {
                        LONG held = 0;
                        const bool holding =
                            eventually([&] { return SUCCEEDED(m_peer->Holding(&held)) && held == 1; });
                        results[1] = holding ? m_peer->Unhold() : E_FAIL;
                        log.push_back("1 unheld");
                    } else {
                        results[i] = m_peer->CallDuring(i == 3 ? nullptr : sinks[i].get(), 3);
                        log.push_back(std::to_string(i) + " called");
                        if (i == 3) {
                            --running;
                            throw std::runtime_error("task 3");
                        }
                    }
                    --running;
                };
            });
            if (bound) {
                EXPECT_GT(record.calls, 0);
                EXPECT_EQ(record.unready, 0);
                EXPECT_EQ(record.not_counted, 0);
                krx::remoting::set_wait_hook(nullptr, nullptr);
                krx::remoting::unbind_thread();
            }
            EXPECT_EQ(krx::remoting::waits_in_progress(), 0u);
        });
        ui.join();
        EXPECT_EQ(most, 4);
        EXPECT_EQ(results[0], S_OK);
        EXPECT_EQ(results[1], S_OK);
        EXPECT_TRUE(FAILED(results[3]));
        ASSERT_EQ(log.size(), 6u);
        for (int i : {2, 4, 5}) {
            EXPECT_EQ(results[i], S_OK) << i;
            // Each task's callbacks came to its own probe, served on the thread when it is bound.
            EXPECT_EQ(sinks[i]->threads().size(), 3u) << i;
            if (bound) {
                EXPECT_EQ(sinks[i]->threads(), std::vector<std::thread::id>(3, ui_id));
            }
        }
        EXPECT_TRUE(sinks[3]->threads().empty());
    }
}

TEST_F(bound_thread_test, overlapped_tasks_of_a_bound_thread_with_a_hook_carry_their_calls_at_once) {
    run_six_overlapped_tasks(true);
}

TEST_F(bound_thread_test, overlapped_tasks_of_a_thread_not_bound_carry_their_calls_at_once) {
    run_six_overlapped_tasks(false);
}

// Runs count tasks at once on this thread, task(i) each.
void run_at_once(int count, const std::function<void(int)>& task) {
    int started = 0;
    krx::remoting::run_overlapped(static_cast<std::size_t>(count), [&]() -> std::function<void()> {
        if (started == count)
            return {};
        const int i = started++;
        return [&task, i] { task(i); };
    });
}

TEST_F(bound_thread_test, the_calls_of_overlapped_tasks_go_out_in_one_write_per_round) {
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "not bound");
        std::thread ui([&] {
            hook_record record;
            if (bound) {
                ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
                krx::remoting::set_wait_hook(polling_hook, &record);
            }
            std::vector<HRESULT> results(6, E_FAIL);
            std::vector<LONG> held(6, -1);
            const std::uint64_t calls = krx::remoting::calls_sent();
            const std::uint64_t writes = krx::remoting::writes_made();
            // Six tasks whose first calls all start before any reply: one write carries them.
            run_at_once(6, [&](int i) { results[i] = m_peer->Holding(&held[i]); });
            EXPECT_EQ(krx::remoting::calls_sent() - calls, 6u);
            EXPECT_EQ(krx::remoting::writes_made() - writes, 1u);
            EXPECT_EQ(results, std::vector<HRESULT>(6, S_OK));
            EXPECT_EQ(held, std::vector<LONG>(6, 0));

            // Outside overlapped tasks each call is a write of its own, at once.
            const std::uint64_t alone = krx::remoting::writes_made();
            LONG count = -1;
            EXPECT_EQ(m_peer->Holding(&count), S_OK);
            EXPECT_EQ(krx::remoting::writes_made() - alone, 1u);
            if (bound) {
                krx::remoting::set_wait_hook(nullptr, nullptr);
                krx::remoting::unbind_thread();
            }
        });
        ui.join();
    }
}

// Fills a deep frame of the task's stack with a pattern of seed across a remote call and reads it back.
__attribute__((noinline)) bool deep_frame_holds(IThreadPeer* peer, unsigned char seed) {
    constexpr std::size_t bytes = 256 * 1024;
    std::vector<unsigned char> expected(bytes);
    volatile unsigned char frame[bytes];
    for (std::size_t i = 0; i < bytes; ++i)
        frame[i] = expected[i] = static_cast<unsigned char>(seed + i * 7);
    LONG held = -1;
    if (FAILED(peer->Holding(&held)))
        return false;
    for (std::size_t i = 0; i < bytes; ++i)
        if (frame[i] != expected[i])
            return false;
    return true;
}

// The stacks kept for the next tasks give back what their tasks touched, and serve deep frames again.
TEST_F(bound_thread_test, overlapped_stacks_kept_for_later_release_their_pages_and_keep_working) {
    std::thread ui([&] {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            std::vector<int> held(4, 0);
            run_at_once(4, [&](int i) {
                held[i] = deep_frame_holds(m_peer.get(), static_cast<unsigned char>(round * 4 + i));
            });
            EXPECT_EQ(held, std::vector<int>(4, 1));
            // Four stacks that each had 256 KB touched keep at most their tops.
            EXPECT_LE(krx::remoting::pooled_stack_resident_bytes(), std::size_t(4) * 64 * 1024);
        }
    });
    ui.join();
}

// Each task's calls keep their order and the peer's calls back to a task reach it while other tasks' calls
// are gathered: every task holds the peer, is called back, and is let go by the last one.
TEST_F(bound_thread_test, overlapped_tasks_keep_the_order_of_their_calls_and_are_called_back_meanwhile) {
    constexpr int tasks = 5;
    std::vector<com_ptr<probe>> sinks;
    for (int i = 0; i < tasks; ++i)
        sinks.push_back(probe::make());
    std::vector<std::vector<std::string>> steps(tasks);
    std::thread ui([&] {
        ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
        run_at_once(tasks, [&](int i) {
            if (i == tasks - 1) {
                // Lets the others go once all of them hold the peer.
                LONG held = 0;
                if (eventually([&] { return SUCCEEDED(m_peer->Holding(&held)) && held == tasks - 1; }) &&
                    SUCCEEDED(m_peer->Unhold()))
                    steps[i].push_back("unheld");
                return;
            }
            if (SUCCEEDED(m_peer->CallDuring(sinks[i].get(), 2)))
                steps[i].push_back("called back");
            if (SUCCEEDED(m_peer->Hold()))
                steps[i].push_back("held");
            LONG held = -1;
            if (SUCCEEDED(m_peer->Holding(&held)))
                steps[i].push_back("asked");
        });
        krx::remoting::unbind_thread();
    });
    ui.join();
    for (int i = 0; i + 1 < tasks; ++i) {
        EXPECT_EQ(steps[i], (std::vector<std::string>{"called back", "held", "asked"})) << i;
        EXPECT_EQ(sinks[i]->threads().size(), 2u) << i;
    }
    EXPECT_EQ(steps[tasks - 1], std::vector<std::string>{"unheld"});
}

// The rounding mode; -2 when the SSE unit's differs from the x87 unit's.
int rounding() {
    const int mode = std::fegetround();
#if defined(__x86_64__)
    if (static_cast<int>((_mm_getcsr() & 0x6000u) >> 3) != mode)
        return -2;
#endif
    return mode;
}

// Each task keeps its own rounding mode across its waits, and the thread has its own back after the tasks;
// a few rounds, so that the tasks run on stacks of earlier ones too.
TEST_F(bound_thread_test, overlapped_tasks_keep_their_floating_point_modes_across_their_waits) {
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};
    std::thread ui([&] {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::vector<int> before(4, -1), after(4, -1);
            std::vector<HRESULT> results(4, E_FAIL);
            std::vector<double> sums(4, 0);
            run_at_once(4, [&](int i) {
                before[i] = rounding();
                std::fesetround(modes[i]);
                volatile double parts[64];
                for (int k = 0; k < 64; ++k)
                    parts[k] = 1.0 / (k + 3);
                LONG held = -1;
                results[i] = m_peer->Holding(&held);
                for (int k = 0; k < 64; ++k)
                    sums[i] += parts[k];
                after[i] = rounding();
                std::fesetround(FE_TONEAREST);
            });
            EXPECT_EQ(before, std::vector<int>(4, FE_TONEAREST));
            EXPECT_EQ(after, std::vector<int>(std::begin(modes), std::end(modes)));
            EXPECT_EQ(results, std::vector<HRESULT>(4, S_OK));
            EXPECT_EQ(rounding(), FE_TONEAREST);
            for (double sum : sums)
                EXPECT_GT(sum, 3.0);
        }
    });
    ui.join();
}

TEST_F(bound_thread_test, a_failed_write_of_gathered_calls_ends_every_waiting_task_with_the_transport_error) {
    krx::testing::peer_process other{"krxremoting_thread_peer"};
    const std::string endpoint = other.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<IThreadPeer> peer;
    ASSERT_EQ(krx::remoting::get_class_object(endpoint, CLSID_ThreadPeer, IID_IThreadPeer, peer.put_void()),
              S_OK);
    std::vector<HRESULT> results(4, E_FAIL);
    std::thread ui([&] {
        // The first three calls are gathered, then the last task ends the peer before they go out.
        run_at_once(4, [&](int i) {
            if (i < 3)
                results[i] = peer->Hold();
            else
                other.kill();
        });
        // Calls to the ended peer fail at once from then on.
        results[3] = peer->Unhold();
    });
    ui.join();
    EXPECT_EQ(results, std::vector<HRESULT>(4, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)));
    // The other peer's connection is still served.
    LONG held = -1;
    EXPECT_EQ(m_peer->Holding(&held), S_OK);
}

TEST_F(bound_thread_test, queued_calls_fail_when_the_thread_unbinds_or_ends) {
    for (bool explicit_unbind : {true, false}) {
        SCOPED_TRACE(explicit_unbind ? "unbinds" : "ends");
        LONG ended_before = 0, disconnected_before = 0;
        ASSERT_EQ(m_peer->LaterResults(RPC_E_DISCONNECTED, &ended_before, &disconnected_before), S_OK);
        com_ptr<probe> sink = probe::make();
        std::thread ui([&] {
            ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
            ASSERT_EQ(m_peer->CallLater(sink.get(), 5), S_OK);
            open_gate_elsewhere();
            // Calls wait in the queue; the thread never pumps.
            EXPECT_EQ(WaitForSingleObject(krx::remoting::bound_calls_event(), 60000), WAIT_OBJECT_0);
            if (explicit_unbind)
                krx::remoting::unbind_thread();
        });
        ui.join();
        LONG ended = -1, disconnected = -1;
        EXPECT_TRUE(eventually([&] {
            return SUCCEEDED(m_peer->LaterResults(RPC_E_DISCONNECTED, &ended, &disconnected)) &&
                   ended == ended_before + 5;
        }));
        EXPECT_EQ(disconnected - disconnected_before, 5);
        EXPECT_TRUE(sink->threads().empty());
        EXPECT_TRUE(eventually([&] { return sink->refs() == 1u; })) << sink->refs();
    }
}

// Calls that arrive in one write, each as from a logical thread of its own, all holding in the method of
// slot until the peer's Unhold: each is served while the others hold, and each is answered once.
void bound_thread_test::hold_calls_of_one_write(int slot) {
    constexpr int together = 6;
    raw_peer batch(m_endpoint);
    std::uint64_t oid = batch.open_class_object(CLSID_ThreadPeer, IID_IThreadPeer);
    ASSERT_NE(oid, 0u);
    raw_peer::bytes bytes;
    for (int i = 0; i < together; ++i) {
        const raw_peer::bytes one = raw_peer::request(200 + i, 0x7800 + i, oid, IID_IThreadPeer, slot);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(batch.send(bytes));
    LONG holding = 0;
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_peer->Holding(&holding)) && holding == together; }))
        << holding << " calls held";
    ASSERT_EQ(m_peer->Unhold(), S_OK);
    std::vector<bool> answered(together);
    for (int i = 0; i < together; ++i) {
        std::uint64_t call_id = 0;
        std::uint32_t hr = 1;
        ASSERT_TRUE(batch.next_reply(call_id, hr));
        EXPECT_EQ(hr, 0u);
        ASSERT_GE(call_id, 200u);
        ASSERT_LT(call_id - 200, answered.size());
        EXPECT_FALSE(answered[call_id - 200]) << "call " << call_id << " answered twice";
        answered[call_id - 200] = true;
    }
}

TEST_F(bound_thread_test, calls_that_arrive_in_one_write_are_served_at_once_and_each_answered) {
    hold_calls_of_one_write(8); // IThreadPeer::Hold, a wait the thread pool is told of
}

TEST_F(bound_thread_test, calls_of_one_write_that_block_unannounced_are_served_at_once_and_each_answered) {
    hold_calls_of_one_write(11); // IThreadPeer::HoldQuietly
}

// Two calls in one write, the second holding in the method of slot until the peer's Unhold: the first is
// answered while it holds, it once let go.
void bound_thread_test::answers_come_while_a_call_of_the_same_write_holds(int slot) {
    constexpr int slot_holding = 10; // IThreadPeer::Holding
    raw_peer batch(m_endpoint);
    std::uint64_t oid = batch.open_class_object(CLSID_ThreadPeer, IID_IThreadPeer);
    ASSERT_NE(oid, 0u);
    raw_peer::bytes bytes;
    for (int i = 0; i < 2; ++i) {
        const raw_peer::bytes one =
            raw_peer::request(300 + i, 0x7900 + i, oid, IID_IThreadPeer, i == 1 ? slot : slot_holding);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(batch.send(bytes));
    std::uint64_t call_id = 0;
    std::uint32_t hr = 1;
    ASSERT_TRUE(batch.next_reply(call_id, hr));
    EXPECT_EQ(call_id, 300u);
    EXPECT_EQ(hr, 0u);
    LONG holding = 0;
    ASSERT_EQ(m_peer->Holding(&holding), S_OK);
    EXPECT_EQ(holding, 1) << "answered only once the held call ended";
    ASSERT_EQ(m_peer->Unhold(), S_OK);
    ASSERT_TRUE(batch.next_reply(call_id, hr));
    EXPECT_EQ(call_id, 301u);
    EXPECT_EQ(hr, 0u);
}

TEST_F(bound_thread_test, calls_of_one_write_are_answered_while_one_of_them_waits) {
    answers_come_while_a_call_of_the_same_write_holds(8); // IThreadPeer::Hold
}

TEST_F(bound_thread_test, calls_of_one_write_are_answered_while_one_of_them_blocks_unannounced) {
    answers_come_while_a_call_of_the_same_write_holds(11); // IThreadPeer::HoldQuietly
}

TEST_F(bound_thread_test, a_peer_flooding_calls_gets_busy_answers_beyond_the_bound) {
    constexpr int slot_hold = 8; // IThreadPeer::Hold
    constexpr int beyond = 40;
    // The flood comes over a connection of its own, each call as from a logical thread of its own.
    auto hold = [](std::uint64_t call_id, std::uint64_t oid) {
        return raw_peer::request(call_id, 0x7700 + call_id, oid, IID_IThreadPeer, slot_hold);
    };
    raw_peer flood(m_endpoint);
    std::uint64_t oid = flood.open_class_object(CLSID_ThreadPeer, IID_IThreadPeer);
    ASSERT_NE(oid, 0u);
    for (int i = 0; i < calls_bound + beyond; ++i)
        ASSERT_TRUE(flood.send(hold(100 + i, oid)));

    // While the bound's worth of calls hold, the rest are answered at once.
    std::vector<bool> answered(calls_bound + beyond);
    for (int i = 0; i < beyond; ++i) {
        std::uint64_t call_id = 0;
        std::uint32_t hr = 0;
        ASSERT_TRUE(flood.next_reply(call_id, hr));
        EXPECT_EQ(hr, static_cast<std::uint32_t>(server_too_busy));
        ASSERT_GE(call_id, 100u);
        ASSERT_LT(call_id, 100u + answered.size());
        answered[call_id - 100] = true;
    }
    // Our own connection is served meanwhile.
    LONG holding = 0;
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_peer->Holding(&holding)) && holding == calls_bound; }))
        << holding << " calls held";

    ASSERT_EQ(m_peer->Unhold(), S_OK);
    for (int i = 0; i < calls_bound; ++i) {
        std::uint64_t call_id = 0;
        std::uint32_t hr = 1;
        ASSERT_TRUE(flood.next_reply(call_id, hr));
        EXPECT_EQ(hr, 0u);
        ASSERT_LT(call_id - 100, answered.size());
        EXPECT_FALSE(answered[call_id - 100]) << "call " << call_id << " answered twice";
        answered[call_id - 100] = true;
    }
    // The flooding connection itself still works once its calls ended.
    ASSERT_TRUE(flood.send(hold(99, oid)));
    std::uint64_t call_id = 0;
    std::uint32_t hr = 1;
    ASSERT_TRUE(flood.next_reply(call_id, hr));
    EXPECT_EQ(call_id, 99u);
    EXPECT_EQ(hr, 0u);
}

} // namespace
