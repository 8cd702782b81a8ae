/*
 * Keeps the list of configured networks, the live transponder objects and the nodes that belong to
 * them in step. The configured list is plain data: appending to it or replacing it touches no
 * object, while apply_networks also creates, updates and removes objects to match. A node holds a
 * counted reference to its transponder, and the transponder lists its nodes by plain pointer, so
 * nodes must detach before they go.
 */
#include <xolm/core/global_event.h>
#include <xolm/core/transponder.h>

#include <utility>

#include <algorithm>

namespace tarnwick {

namespace transponder {

namespace {

std::vector<network_entry>& configured() noexcept {
    // Never destroyed: the announcements of a module still active when the process exits read it.
    static auto* networks = new std::vector<network_entry>;
    return *networks;
}

bool is_configured(std::uint8_t id) noexcept {
    const auto& networks = configured();
    return std::any_of(networks.begin(), networks.end(), [&](const network_entry& e) { return e.id == id; });
}

} // namespace

// Refers to the live list, so a later append or replace can invalidate iterators into it.
const std::vector<network_entry>& configured_networks() noexcept {
    return configured();
}

void append_configured_network(network_entry entry) {
    configured().push_back(entry);
}

void replace_configured_networks(std::vector<network_entry> networks) {
    configured() = std::move(networks);
}

object::object(std::uint8_t id) : global_list(this, id) {
    fire<global_transponder_added>(id);
}

object* object::create(std::uint8_t id) {
    ensure_absent(id);
    auto* created = new object(id);
    // This is the reference that remove gives back.
    created->add_ref();
    return created;
}

void object::remove(object* removed) {
    // Works on a copy, since a node that detaches erases itself from m_nodes during the walk.
    const std::vector<node::member*> members = removed->m_nodes;
    for (node::member* n : members)
        n->remove();
    fire<global_transponder_removed>(removed->id());
    removed->release();
}

void object::apply_networks(const std::vector<network_entry>& networks) {
    // Must come first, as is_configured below tests against the new list. With 1 and 2 configured
    // and 2 and 3 live, 1 is created, 2 only gets its mode and 3 is removed.
    configured() = networks;
    for (const network_entry& entry : networks) {
        object* t = find(entry.id);
        if (!t)
            t = create(entry.id);
        t->set_mode(entry.mode);
    }
    // Collected first, so that no object is removed while for_each is still walking them.
    std::vector<object*> unconfigured;
    for_each([&](object* t) {
        if (!is_configured(t->id()))
            unconfigured.push_back(t);
    });
    for (object* t : unconfigured)
        remove(t);
}

void object::attach_node(object* joined, node::member* n) {
    joined->m_nodes.push_back(n);
    n->hold(joined);
    n->m_network_id = joined->id();
}

// Accepts a node that is not listed, as one bound by bind_transponder holds a reference without an
// entry. The reference goes last, because it may be the one keeping the transponder alive.
void object::detach_node(object* left, node::member* n) noexcept {
    auto at = std::find(left->m_nodes.begin(), left->m_nodes.end(), n);
    if (at != left->m_nodes.end())
        left->m_nodes.erase(at);
    n->hold(nullptr);
}

} // namespace transponder

namespace node {

member::~member() {
    // A node that goes while it is a member leaves no dangling entry behind.
    if (m_transponder)
        transponder::object::detach_node(m_transponder, this);
}

void member::hold(transponder::object* joined) noexcept {
    // Added before the old one is released, so holding the same object again cannot drop its count
    // to zero.
    if (joined)
        joined->add_ref();
    if (m_transponder)
        m_transponder->release();
    m_transponder = joined;
}

transponder::object* member::transponder() {
    if (!m_transponder)
        hold(transponder::object::get(m_network_id));
    return m_transponder;
}

void member::bind_transponder() {
    if (!m_transponder)
        hold(transponder::object::get(m_network_id));
}

void member::unbind_transponder() noexcept {
    hold(nullptr);
}

void member::set_network(std::uint8_t id) {
    // An id that is not configured, or has no live object, counts as no transponder.
    transponder::object* joined = transponder::is_configured(id) ? transponder::object::find(id) : nullptr;
    if (joined == m_transponder) {
        // No transponder before or after: only the reported id is kept, for a later bind and the store.
        if (!joined && m_network_id != id) {
            m_network_id = id;
            save_later();
        }
        return;
    }
    if (transponder::object* left = m_transponder) {
        // Fired before detaching, while the node's reference still keeps the old transponder and
        // its sinks alive.
        fire<transponder::node_removed>(left->sinks(), key());
        transponder::object::detach_node(left, this);
    }
    m_network_id = id;
    if (joined) {
        transponder::object::attach_node(joined, this);
        fire<transponder::node_added>(joined->sinks(), key());
    }
    m_flow_id = 0;
    choose_flow_id();
    save_later();
}

} // namespace node

} // namespace tarnwick
