// The node tests' world: the model's timer thread on the test clock, one global receiver and one node sink
// that write what they get into one log, and helpers that wait for the log to grow.
#pragma once

#include <xolm/core/device.h>
#include <xolm/core/event.h>
#include <xolm/core/global_event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <krx/platform/test_clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace xolm_test {

constexpr DWORD long_wait = 60000;

// A list of entries shared between threads: receivers append from wherever events are delivered,
// and the test thread takes. Both forms of take empty the list, so an entry is seen by one call
// and a later comparison starts from nothing.
class event_log {
public:
    void record(const std::string& entry) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_entries.push_back(entry);
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        m_grown.notify_all();
    }
    // The entries so far, emptied.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_entries, {});
    }
    // Waits until at least count entries are there (or the time is up), then takes them.
    std::vector<std::string> take(std::size_t count,
                                  std::chrono::milliseconds wait = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate is tested before the first wait as well, so entries recorded earlier count
        // and no notification is missed. When the time runs out the call returns what there is,
        // possibly fewer than count; the caller's comparison has to notice.
        m_grown.wait_for(hold, wait, [&] { return m_entries.size() >= count; });
        return std::exchange(m_entries, {});
    }

private:
    std::mutex m_lock;
    std::condition_variable m_grown;
    std::vector<std::string> m_entries;
};

// One object implements both the global and the node interface, so events of either kind land in
// the log in the order they are delivered. Numbers go through std::to_string, which prints a
// std::uint8_t as a number and not as a character: type '4' gives 52.
class log_receiver : public tarnwick::global_event_sink, public tarnwick::node::event_sink {
public:
    explicit log_receiver(event_log& log) : m_log(log) {}

    // Counting is left out because the fixture holds the receiver as a member; its lifetime is the
    // test's, and a release must not delete it.
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void global_multicast_port_failed(std::uint32_t) override {}
    void global_node_added(tarnwick::node_key, std::uint8_t id) override {
        m_log.record("node_added " + std::to_string(id));
    }
    void global_node_removed(tarnwick::node_key, std::uint8_t id) override {
        m_log.record("node_removed " + std::to_string(id));
    }
    void global_node_heartbeat_ok(tarnwick::node_key) override { m_log.record("heartbeat_ok"); }
    void global_node_heartbeat_lost(tarnwick::node_key) override { m_log.record("heartbeat_lost"); }
    void global_node_heartbeat_faulted(tarnwick::node_key) override { m_log.record("heartbeat_faulted"); }
    void global_node_heartbeat_restored(tarnwick::node_key) override { m_log.record("heartbeat_restored"); }
    void global_node_subnet_changed(tarnwick::node_key) override { m_log.record("subnet_changed"); }
    void global_mac_binding_changed(const tarnwick::mac_address&, tarnwick::node_key) override {}
    void global_transponder_added(std::uint8_t id) override {
        m_log.record("transponder_added " + std::to_string(id));
    }
    void global_transponder_removed(std::uint8_t id) override {
        m_log.record("transponder_removed " + std::to_string(id));
    }
    // Like the other empty overrides, this leaves no entry, so tests that compare the whole log do
    // not see such events.
    void global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) override {}

    void poll_completed(std::uint8_t value) override {
        m_log.record("poll_completed " + std::to_string(value));
    }
    void poll_terminated() override { m_log.record("poll_terminated"); }
    void device_added(std::uint8_t type, std::uint32_t number) override {
        m_log.record("device_added " + std::to_string(type) + " " + std::to_string(number));
    }
    void unit_status_changed(const std::uint8_t* record, std::size_t length) override {
        std::string entry = "unit_status_changed";
        for (std::size_t i = 0; i < length; ++i)
            entry += " " + std::to_string(record[i]);
        m_log.record(entry);
    }
    void reset_upstream(std::uint8_t value) override {
        m_log.record("reset_upstream " + std::to_string(value));
    }
    // Reads bytes 0 and 32, so the array passed in must hold at least 33 bytes.
    void home_state_received(const std::uint8_t* home_state) override {
        m_log.record("home_state_received " + std::to_string(home_state[0]) + " " +
                     std::to_string(home_state[32]));
    }
    void status_changed(std::int32_t status) override {
        m_log.record("status_changed " + std::to_string(status));
    }
    void alarm_state_changed(std::uint32_t before, std::uint32_t after, const std::uint8_t*,
                             const std::uint8_t*, std::uint32_t bytes) override {
        m_log.record("alarm_state_changed " + std::to_string(before) + " " + std::to_string(after) + " " +
                     std::to_string(bytes));
    }

private:
    event_log& m_log;
};

// status_changed of a device, with its number.
class device_log_sink : public tarnwick::device::event_sink {
public:
    // The number tells the entries of several devices apart, since the log has one list for them
    // all. The log is held by reference and must outlive the sink.
    device_log_sink(event_log& log, std::uint32_t number) : m_log(log), m_number(number) {}
    void add_ref() override {}
    void release() override {}
    void status_changed(std::int32_t status) override {
        m_log.record("device " + std::to_string(m_number) + " status_changed " + std::to_string(status));
    }

private:
    event_log& m_log;
    std::uint32_t m_number;
};

// Runs each test between a fresh timer thread and an emptied log. The model is touched under
// model_guard, while the waits for queued events are made with the guard released. Nodes are held
// as plain pointers: a test that removes or discards a node listed in m_nodes must also take it
// out of there, or TearDown would call remove on it again.
class node_test : public ::testing::Test {
protected:
    void SetUp() override {
        tarnwick::timer::start_thread();
        {
            tarnwick::model_guard lock;
            tarnwick::register_receiver(&m_receiver);
            // Network 1 in mode 1 ("M&C"), network 7 in mode 0.
            tarnwick::transponder::object::apply_networks({{1, 1}, {7, 0}});
        }
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        // Drops what the set-up itself reported, once the queue is drained, so a test starts with
        // an empty log.
        m_log.take();
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            // Nodes go before the networks they were created on.
            for (tarnwick::node::object* node : m_nodes)
                node->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        tarnwick::timer::stop_thread();
        // Drained before the receiver is unregistered, so events of the removals above still find
        // it alive.
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::model_guard lock;
        tarnwick::unregister_receiver(&m_receiver);
    }

    // A node that the fixture removes at the end, with the log's sink on it and on each device.
    tarnwick::node::object* create(std::uint8_t type, std::uint32_t address, std::uint8_t network_id = 1) {
        tarnwick::model_guard lock;
        tarnwick::node::object* node = tarnwick::node::object::create({type, address}, network_id);
        m_nodes.push_back(node);
        node->sinks().add(&m_receiver);
        for (tarnwick::device::object* device : node->devices().items()) {
            // The sinks are held by pointer, so the addresses given to the devices stay valid when
            // the vector grows.
            m_device_sinks.push_back(std::make_unique<device_log_sink>(m_log, device->device_number()));
            device->advise_device(m_device_sinks.back().get());
        }
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        // Creation events are dropped here, along with anything logged before the call. A test
        // that wants earlier entries must take them before it creates another node.
        m_log.take();
        return node;
    }

    // Moves the clock, then wakes the timer thread to look at it. The call does not wait for the
    // timers that have come due, so a test must wait for their effect itself.
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        tarnwick::timer::wake();
    }

    krx::platform::test_clock m_clock;
    // Declared before the receiver and the device sinks, which refer to it, so it is destroyed
    // after them.
    event_log m_log;
    log_receiver m_receiver{m_log};
    std::vector<std::unique_ptr<device_log_sink>> m_device_sinks;
    std::vector<tarnwick::node::object*> m_nodes;
};

} // namespace xolm_test
