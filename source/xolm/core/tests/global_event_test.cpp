/*
 * Exercises the event queue that carries notifications to registered receivers and to the sinks of
 * single objects. Firing builds an event that takes a snapshot of its receivers and queues it;
 * delivery happens off the firing thread, so the tests call wait_for_drained before they look at
 * what was recorded. Receivers, sinks and datagrams count their references without deleting
 * themselves, which lets a test on the stack see who still holds them. Gated events keep the queue
 * busy where a test needs delivery to be pending.
 */
#include <xolm/core/global_event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/sink_event.h>

#include <foundation/io/errors.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Milliseconds. An upper bound only: the waits return as soon as their condition holds, so a
// passing test doesn't spend this time.
constexpr DWORD long_wait = 60000;

// A receiver that records its calls by name, counts its references and can throw on a call.
class recording_receiver : public tarnwick::global_event_sink {
public:
    explicit recording_receiver(std::string name = "r") : m_name(std::move(name)) {}

    // The count starts at 0 and nothing is deleted at 0, so it shows exactly the references held
    // by the registry and by pending events.
    void add_ref() noexcept override { ++references; }
    void release() noexcept override { --references; }
    void global_multicast_port_failed(std::uint32_t value) override {
        record("port " + std::to_string(value));
    }
    void global_node_added(tarnwick::node_key key, std::uint8_t id) override {
        record("added " + std::to_string(key.address) + " " + std::to_string(id));
    }
    void global_node_removed(tarnwick::node_key key, std::uint8_t id) override {
        record("removed " + std::to_string(key.address) + " " + std::to_string(id));
    }
    void global_node_heartbeat_ok(tarnwick::node_key) override { record("ok"); }
    void global_node_heartbeat_lost(tarnwick::node_key) override { record("lost"); }
    void global_node_heartbeat_faulted(tarnwick::node_key) override { record("faulted"); }
    void global_node_heartbeat_restored(tarnwick::node_key) override { record("restored"); }
    void global_node_subnet_changed(tarnwick::node_key) override { record("subnet"); }
    // Records the last byte of the address alone, so {1, 2, 3, 4, 5, 6} gives "mac 6".
    void global_mac_binding_changed(const tarnwick::mac_address& mac, tarnwick::node_key) override {
        record("mac " + std::to_string(mac[5]));
    }
    void global_transponder_added(std::uint8_t id) override { record("transponder+ " + std::to_string(id)); }
    void global_transponder_removed(std::uint8_t id) override {
        record("transponder- " + std::to_string(id));
    }
    void global_unsolicited_receive(tarnwick::datagram_buffer& d, std::uint32_t,
                                    std::uint16_t port) override {
        record("datagram " + std::to_string(d.size()) + " " + std::to_string(port));
    }

    // Returns a copy made under the lock, so the caller can sort or compare it while deliveries
    // may still append.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

    std::atomic<int> references{0};
    std::atomic<bool> throw_next{false};

private:
    void record(const std::string& call) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(call);
        }
        // The call is recorded before the throw, so a failing delivery still shows in calls(). The
        // exchange reads and clears the flag in one step, which makes exactly one call throw for
        // each time it is set.
        if (throw_next.exchange(false))
            throw io::end_of_file{};
    }

    std::string m_name;
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Keeps a receiver registered while it lives; declared after the receiver, so it goes first.
class registration {
public:
    explicit registration(recording_receiver& r) : m_receiver(r) {
        tarnwick::model_guard lock;
        tarnwick::register_receiver(&m_receiver);
    }
    ~registration() {
        // The wait has to come before the receiver leaves the stack: unregistering doesn't take it
        // out of events already built, and those would still call it. The fixture's TearDown would
        // be too late, as it runs after the test's locals are destroyed.
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::model_guard lock;
        tarnwick::unregister_receiver(&m_receiver);
    }
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;

private:
    recording_receiver& m_receiver;
};

class xolm_global_event_test : public ::testing::Test {
protected:
    // Leaves no event outstanding for the next test, some of which count outstanding events from
    // zero.
    void TearDown() override { EXPECT_TRUE(tarnwick::wait_for_drained(long_wait)); }

    template <class T, class... A>
    void fire(A&&... arguments) {
        // Holds the model lock while the event is built and queued, so the set of registered
        // receivers can't change under the snapshot. It is released on return, before the test
        // waits for the delivery.
        tarnwick::model_guard lock;
        tarnwick::fire<T>(std::forward<A>(arguments)...);
    }
};

// An event whose delivery waits for a gate, so a test can hold it alive.
struct gated_event : tarnwick::event {
    explicit gated_event(HANDLE open) : gate(open) {}
    // The wait is bounded, so a gate that is never opened delays the queue but doesn't hang the
    // run for good.
    void run() override { WaitForSingleObject(gate, long_wait); }
    HANDLE gate;
};

TEST_F(xolm_global_event_test, an_event_without_receivers_runs_and_drains) {
    fire<tarnwick::global_transponder_added>(std::uint8_t{4});
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(tarnwick::outstanding_events(), 0);
}

TEST_F(xolm_global_event_test, the_drained_wait_returns_after_the_last_event_is_destroyed) {
    EXPECT_TRUE(tarnwick::wait_for_drained(0));
    // Manual reset, so one SetEvent lets all three events through. An auto-reset event would
    // release one waiter and leave the others to run into their time limit.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < 3; ++i)
        tarnwick::fire<gated_event>(gate);
    // An event counts from queueing until its destruction, so those already blocked inside run are
    // included.
    EXPECT_EQ(tarnwick::outstanding_events(), 3);
    // The gate is still closed, so this has to time out and report false.
    EXPECT_FALSE(tarnwick::wait_for_drained(50));
    SetEvent(gate);
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(tarnwick::outstanding_events(), 0);
    // Closed only after the drain, since the events wait on this handle.
    CloseHandle(gate);
}

TEST_F(xolm_global_event_test, every_event_reaches_the_receivers_of_its_snapshot_in_order) {
    recording_receiver a("a");
    registration a_registered(a);
    const tarnwick::node_key key{'4', 9};
    fire<tarnwick::global_multicast_port_failed>(std::uint32_t{5});
    fire<tarnwick::global_node_added>(key, std::uint8_t{2});
    fire<tarnwick::global_node_removed>(key, std::uint8_t{0});
    fire<tarnwick::global_node_heartbeat_ok>(key);
    fire<tarnwick::global_node_heartbeat_lost>(key);
    fire<tarnwick::global_node_heartbeat_faulted>(key);
    fire<tarnwick::global_node_heartbeat_restored>(key);
    fire<tarnwick::global_node_subnet_changed>(key);
    fire<tarnwick::global_mac_binding_changed>(tarnwick::mac_address{1, 2, 3, 4, 5, 6}, key);
    fire<tarnwick::global_transponder_added>(std::uint8_t{7});
    fire<tarnwick::global_transponder_removed>(std::uint8_t{7});
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    std::vector<std::string> calls = a.calls();
    std::sort(calls.begin(), calls.end()); // delivery order between events is not fixed
    // Listed in the byte order that sort produces, where '+' comes before '-'. The 9 is the key's
    // address and the number after it the id.
    EXPECT_EQ(calls, (std::vector<std::string>{"added 9 2", "faulted", "lost", "mac 6", "ok", "port 5",
                                               "removed 9 0", "restored", "subnet", "transponder+ 7",
                                               "transponder- 7"}));
    // Each event held its own reference to the receiver and gave it back when destroyed.
    EXPECT_EQ(a.references, 1); // only the registry's
}

TEST_F(xolm_global_event_test, a_receiver_registered_after_the_event_was_built_does_not_get_it) {
    recording_receiver early("early"), late("late");
    registration early_registered(early);
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        tarnwick::model_guard lock;
        tarnwick::fire<gated_event>(gate);
        // This event lists its receivers as it is built, when early is the only one registered.
        // The gate keeps the queue from draining until late has joined too.
        tarnwick::fire<tarnwick::global_transponder_added>(std::uint8_t{1});
    }
    registration late_registered(late);
    SetEvent(gate);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(early.calls(), std::vector<std::string>{"transponder+ 1"});
    EXPECT_TRUE(late.calls().empty());
    CloseHandle(gate);
}

TEST_F(xolm_global_event_test, a_receiver_that_throws_stops_that_event_only) {
    recording_receiver a("a"), b("b");
    // Registered before b and so called first, which is why the throw keeps event 1 from b.
    registration a_registered(a);
    registration b_registered(b);
    a.throw_next = true;
    fire<tarnwick::global_transponder_added>(std::uint8_t{1});
    // Without this wait the second event could be delivered first and take the throw, as order
    // between events is not fixed.
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    fire<tarnwick::global_transponder_added>(std::uint8_t{2});
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(a.calls(), (std::vector<std::string>{"transponder+ 1", "transponder+ 2"}));
    EXPECT_EQ(b.calls(), std::vector<std::string>{"transponder+ 2"});
}

TEST_F(xolm_global_event_test, a_receiver_that_left_keeps_its_pending_events_and_its_references) {
    recording_receiver a("a");
    {
        tarnwick::model_guard lock;
        tarnwick::register_receiver(&a);
        tarnwick::fire<tarnwick::global_node_subnet_changed>(tarnwick::node_key{'4', 1});
        // The event was built while a was registered, so it still delivers "subnet" after this and
        // keeps its own reference until then.
        tarnwick::unregister_receiver(&a);
        tarnwick::unregister_receiver(&a); // not registered any more: nothing happens
    }
    // No registration object guards a here, so this wait also keeps it alive until its last event
    // is gone.
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(a.calls(), std::vector<std::string>{"subnet"});
    EXPECT_EQ(a.references, 0);
}

// A pooled datagram that counts its references.
struct counted_datagram : tarnwick::datagram_buffer {
    void add_ref() noexcept override { ++references; }
    void release() noexcept override { --references; }
    const std::uint8_t* data() const noexcept override { return bytes; }
    std::size_t size() const noexcept override { return sizeof bytes; }
    std::uint8_t bytes[3] = {'I', 1, 2};
    std::atomic<int> references{0};
};

TEST_F(xolm_global_event_test, an_unsolicited_datagram_is_held_until_its_event_is_gone) {
    recording_receiver a("a");
    registration a_registered(a);
    counted_datagram datagram;
    {
        tarnwick::model_guard lock;
        // Built by hand and not through fire, so that the count can be checked between
        // construction and queueing: the constructor itself must take the reference, as the buffer
        // could otherwise be given back before delivery.
        auto received =
            std::make_unique<tarnwick::global_unsolicited_receive>(datagram, 1u, std::uint16_t{49152});
        EXPECT_EQ(datagram.references, 1);
        tarnwick::queue(std::move(received));
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(a.calls(), std::vector<std::string>{"datagram 3 49152"});
    // The event's reference goes back with its destruction, which the drained wait covers.
    EXPECT_EQ(datagram.references, 0);
}

// Object sinks: one list per object, no duplicates, released on removal.
struct counted_sink {
    void add_ref() noexcept { ++references; }
    void release() noexcept { --references; }
    int references = 0;
    std::vector<int> calls;
};

// Passes itself to sink_event as a template argument and supplies deliver, which is run once for
// each sink in the snapshot that the constructor takes from the list.
struct poked : tarnwick::sink_event<poked, counted_sink> {
    poked(const tarnwick::sink_list<counted_sink>& sinks, int v) : sink_event(sinks), value(v) {}
    void deliver(counted_sink& sink) { sink.calls.push_back(value); }
    int value;
};

TEST_F(xolm_global_event_test, object_sinks_are_added_once_and_get_their_events) {
    counted_sink s1, s2;
    {
        tarnwick::sink_list<counted_sink> sinks;
        sinks.add(&s1);
        // Adding a sink that is already in the list changes nothing: its count stays 1 and it gets
        // the event once.
        sinks.add(&s1);
        sinks.add(&s2);
        EXPECT_EQ(s1.references, 1);
        {
            tarnwick::model_guard lock;
            tarnwick::fire<poked>(sinks, 5);
        }
        // Removal after firing doesn't take the sink out of the snapshot, so s2 still receives 5.
        // The second removal finds nothing; releasing again would leave the count at -1.
        sinks.remove(&s2);
        sinks.remove(&s2);
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
        EXPECT_EQ(s2.references, 0);
        EXPECT_EQ(s2.calls, std::vector<int>{5});
    }
    EXPECT_EQ(s1.calls, std::vector<int>{5});
    // s1 was never removed: the list released it when it was destroyed at the end of the block.
    EXPECT_EQ(s1.references, 0);
}

} // namespace
