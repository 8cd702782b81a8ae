// Global events: model changes announced to every receiver registered for the whole module (the COM
// layer). A global_event<T> takes a snapshot of the receivers, with a reference on each, when it is built
// under the model lock; it runs on the thread pool without the lock and calls T::deliver on each receiver
// in order. An error thrown by one receiver ends that event's delivery.
#pragma once

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/event.h>
#include <xolm/core/node_key.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick {

using mac_address = std::array<std::uint8_t, 6>;

class global_event_sink {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    virtual void global_multicast_port_failed(std::uint32_t value) = 0;
    virtual void global_node_added(node_key key, std::uint8_t network_id) = 0;
    // network_id is 0 when the node had no transponder.
    virtual void global_node_removed(node_key key, std::uint8_t network_id) = 0;
    virtual void global_node_heartbeat_ok(node_key key) = 0;
    virtual void global_node_heartbeat_lost(node_key key) = 0;
    virtual void global_node_heartbeat_faulted(node_key key) = 0;
    virtual void global_node_heartbeat_restored(node_key key) = 0;
    virtual void global_node_subnet_changed(node_key key) = 0;
    virtual void global_mac_binding_changed(const mac_address& mac, node_key key) = 0;
    virtual void global_transponder_added(std::uint8_t network_id) = 0;
    virtual void global_transponder_removed(std::uint8_t network_id) = 0;
    virtual void global_unsolicited_receive(datagram_buffer& datagram, std::uint32_t address,
                                            std::uint16_t port) = 0;

protected:
    ~global_event_sink() = default;
};

// The receiver registry, under the model lock. register adds a reference and appends; unregister of a
// registered receiver erases it (the others keep their order) and releases it. Events built before a
// receiver left still reach it.
void register_receiver(global_event_sink* receiver);
void unregister_receiver(global_event_sink* receiver) noexcept;

template <class T>
class global_event : public event {
public:
    void run() override {
        for (global_event_sink* receiver : m_snapshot)
            static_cast<T*>(this)->deliver(*receiver);
    }

protected:
    global_event();
    ~global_event() override {
        for (global_event_sink* receiver : m_snapshot)
            receiver->release();
    }

private:
    std::vector<global_event_sink*> m_snapshot;
};

namespace detail {
const std::vector<global_event_sink*>& receivers() noexcept;
} // namespace detail

template <class T>
global_event<T>::global_event() : m_snapshot(detail::receivers()) {
    for (global_event_sink* receiver : m_snapshot)
        receiver->add_ref();
}

struct global_multicast_port_failed : global_event<global_multicast_port_failed> {
    explicit global_multicast_port_failed(std::uint32_t failed) : value(failed) {}
    void deliver(global_event_sink& sink) { sink.global_multicast_port_failed(value); }
    std::uint32_t value;
};

struct global_node_added : global_event<global_node_added> {
    global_node_added(node_key node, std::uint8_t network) : key(node), network_id(network) {}
    void deliver(global_event_sink& sink) { sink.global_node_added(key, network_id); }
    node_key key;
    std::uint8_t network_id;
};

struct global_node_removed : global_event<global_node_removed> {
    global_node_removed(node_key node, std::uint8_t network) : key(node), network_id(network) {}
    void deliver(global_event_sink& sink) { sink.global_node_removed(key, network_id); }
    node_key key;
    std::uint8_t network_id;
};

// The events that carry only a node key.
#define KRX_XOLM_NODE_EVENT(name)                                                                            \
    struct name : global_event<name> {                                                                       \
        explicit name(node_key node) : key(node) {}                                                          \
        void deliver(global_event_sink& sink) { sink.name(key); }                                            \
        node_key key;                                                                                        \
    };
KRX_XOLM_NODE_EVENT(global_node_heartbeat_ok)
KRX_XOLM_NODE_EVENT(global_node_heartbeat_lost)
KRX_XOLM_NODE_EVENT(global_node_heartbeat_faulted)
KRX_XOLM_NODE_EVENT(global_node_heartbeat_restored)
KRX_XOLM_NODE_EVENT(global_node_subnet_changed)
#undef KRX_XOLM_NODE_EVENT

struct global_mac_binding_changed : global_event<global_mac_binding_changed> {
    global_mac_binding_changed(const mac_address& changed, node_key node) : mac(changed), key(node) {}
    void deliver(global_event_sink& sink) { sink.global_mac_binding_changed(mac, key); }
    mac_address mac;
    node_key key;
};

struct global_transponder_added : global_event<global_transponder_added> {
    explicit global_transponder_added(std::uint8_t network) : network_id(network) {}
    void deliver(global_event_sink& sink) { sink.global_transponder_added(network_id); }
    std::uint8_t network_id;
};

struct global_transponder_removed : global_event<global_transponder_removed> {
    explicit global_transponder_removed(std::uint8_t network) : network_id(network) {}
    void deliver(global_event_sink& sink) { sink.global_transponder_removed(network_id); }
    std::uint8_t network_id;
};

// Holds a reference on the datagram until it is destroyed.
struct global_unsolicited_receive : global_event<global_unsolicited_receive> {
    global_unsolicited_receive(datagram_buffer& received, std::uint32_t from_address, std::uint16_t from_port)
        : datagram(&received), address(from_address), port(from_port) {
        datagram->add_ref();
    }
    ~global_unsolicited_receive() override { datagram->release(); }
    global_unsolicited_receive(const global_unsolicited_receive&) = delete;
    global_unsolicited_receive& operator=(const global_unsolicited_receive&) = delete;
    void deliver(global_event_sink& sink) { sink.global_unsolicited_receive(*datagram, address, port); }
    datagram_buffer* datagram;
    std::uint32_t address;
    std::uint16_t port;
};

} // namespace tarnwick
