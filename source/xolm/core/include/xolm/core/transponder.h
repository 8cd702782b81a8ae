// Transponders (one per configured network, keyed by the network id) and the membership of nodes in them.
// Every operation runs with the model lock held by the caller.
#pragma once

#include <xolm/core/component_slot.h>
#include <xolm/core/global_list.h>
#include <xolm/core/node_key.h>
#include <xolm/core/referenced.h>
#include <xolm/core/sink_event.h>

#include <cstdint>
#include <vector>

namespace tarnwick {

namespace transponder {
class object;
} // namespace transponder

namespace node {

// A node's side of its membership: the transponder it holds a reference to (or none), the network id it
// keeps also without a transponder object, and its flow id. node::object derives from it and gives it its
// key, the choice of a flow id, the delayed save and the node's removal.
class member {
public:
    member(const member&) = delete;
    member& operator=(const member&) = delete;

    virtual node_key key() const noexcept = 0;

    transponder::object* held_transponder() const noexcept { return m_transponder; }
    std::uint8_t network_id() const noexcept { return m_network_id; }
    std::uint32_t flow_id() const noexcept { return m_flow_id; }

    // The held transponder, or the one of the stored network id, which the node then holds. Never null:
    // the transponder list's not_found_error when there is none.
    transponder::object* transponder();
    // Takes hold of the transponder of the stored network id unless one is held already.
    void bind_transponder();
    void unbind_transponder() noexcept;

    // The unit reported its network id: the node leaves its transponder and joins the configured one of
    // that id, if any, telling both transponders' sinks; then it chooses a new flow id and saves later.
    // The same transponder again changes nothing.
    void set_network(std::uint8_t id);

protected:
    explicit member(std::uint8_t network_id) noexcept : m_network_id(network_id) {}
    virtual ~member();

    void set_flow_id(std::uint32_t id) noexcept { m_flow_id = id; }

    // The flow id was cleared: choose one for the current transponder.
    virtual void choose_flow_id() = 0;
    // Arms the delayed save of the node.
    virtual void save_later() = 0;
    // The node's removal: it leaves its transponder (detach_node), tells the global receivers and lets
    // go of the model's reference.
    virtual void remove() = 0;

private:
    friend class transponder::object;

    void hold(transponder::object* joined) noexcept;

    transponder::object* m_transponder = nullptr;
    std::uint8_t m_network_id;
    std::uint32_t m_flow_id = 0;
};

// Over every node of the registry of Node (node::object), in registry order. bind_transponders stops at
// the first node whose network has no transponder, with the not_found_error; the nodes before it keep
// what they got.
template <class Node>
void bind_transponders() {
    global_list<Node, traits>::for_each([](Node* n) { n->bind_transponder(); });
}
template <class Node>
void unbind_transponders() noexcept {
    global_list<Node, traits>::for_each([](Node* n) { n->unbind_transponder(); });
}

} // namespace node

namespace transponder {

class event_sink {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    virtual void node_added(node_key key) = 0;
    virtual void node_removed(node_key key) = 0;

protected:
    ~event_sink() = default;
};

struct node_added : sink_event<node_added, event_sink> {
    node_added(const sink_list<event_sink>& sinks, node_key node) : sink_event(sinks), key(node) {}
    void deliver(event_sink& sink) { sink.node_added(key); }
    node_key key;
};

struct node_removed : sink_event<node_removed, event_sink> {
    node_removed(const sink_list<event_sink>& sinks, node_key node) : sink_event(sinks), key(node) {}
    void deliver(event_sink& sink) { sink.node_removed(key); }
    node_key key;
};

class object : public referenced, public global_list<object, traits>, public component_slot {
public:
    // A new transponder with one reference for the caller, who sets its mode next; the list's
    // already_exists_error when the id is taken.
    static object* create(std::uint8_t id);
    // Removes its nodes, tells the global receivers and gives up the reference that creation took.
    static void remove(object* removed);

    // Makes the transponders those of the list, in its order: creates the missing ones, sets every mode
    // (the last pair of an id wins) and removes the transponders of other ids with their nodes.
    static void apply_networks(const std::vector<network_entry>& networks);

    // Membership without events; the callers tell the sinks.
    static void attach_node(object* joined, node::member* n);
    static void detach_node(object* left, node::member* n) noexcept;

    std::uint8_t id() const noexcept { return key(); }
    std::uint8_t mode() const noexcept { return m_mode; }
    void set_mode(std::uint8_t mode) noexcept { m_mode = mode; }
    // A value kept for the backup stream only: 0 when created, carried through backup and restore.
    std::uint32_t value() const noexcept { return m_value; }
    void set_value(std::uint32_t value) noexcept { m_value = value; }
    // Members in order of attachment; no references held.
    const std::vector<node::member*>& nodes() const noexcept { return m_nodes; }
    sink_list<event_sink>& sinks() noexcept { return m_sinks; }

private:
    explicit object(std::uint8_t id);
    ~object() override = default;

    sink_list<event_sink> m_sinks;
    std::uint8_t m_mode = 0;
    std::uint32_t m_value = 0;
    std::vector<node::member*> m_nodes;
};

// The networks last applied, or appended one by one by the reader of the manager's settings.
const std::vector<network_entry>& configured_networks() noexcept;
void append_configured_network(network_entry entry);
// Replaces the list without touching the transponders.
void replace_configured_networks(std::vector<network_entry> networks);

} // namespace transponder

} // namespace tarnwick
