// The service life cycle as it reaches one subnet: its node entries, then its extensions (in class id
// order), then its children.
#include "address_registry.h"
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/moniker.h>

namespace subnet {

void detach_entry(node_entry& entry);
void attach_node_entry(node_entry& entry, CSubnet* subnet);

namespace {

// Runs step on each child; a child whose step throws leaves the list.
template <class Step>
void each_child(subnet_list& children, Step step) {
    // The index moves on only after a success. After an erase the next child slides into slot i,
    // so with children A, B, C and a throw from B, C is handled next at index 1.
    for (std::size_t i = 0; i < children.size();) {
        try {
            step(*children[i]);
            ++i;
        } catch (...) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Calls call on each extension; one that fails leaves the map.
template <class Map, class Call>
void each_extension_or_drop(Map& extensions, Call call) {
    for (auto it = extensions.begin(); it != extensions.end();) {
        if (FAILED(call(it->second.get())))
            it = extensions.erase(it);
        else
            ++it;
    }
}

} // namespace

// Binds the tree from the top down, turning each stored moniker into a live interface. An entry
// without a moniker counts as failed and leaves the list.
void CSubnet::bind_step(IBindCtx* bind_context) {
    for (std::size_t i = 0; i < m_nodes.size();) {
        node_entry& entry = m_nodes[i];
        entry.iface.reset();
        HRESULT hr = entry.moniker ? entry.moniker->BindToObject(bind_context, nullptr, IID_IIpInterface,
                                                                 entry.iface.put_void())
                                   : E_UNEXPECTED;
        // A success code with a null interface is dropped too, so the entries left after this loop
        // all have an interface.
        if (FAILED(hr) || !entry.iface)
            m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    each_extension_or_drop(m_extensions, [&](ISubnetExtension* e) { return e->BindExtension(bind_context); });
    each_child(m_children, [&](CSubnet& child) { child.bind_step(bind_context); });
}

void CSubnet::connect_step() {
    for (std::size_t i = 0; i < m_nodes.size();) {
        try {
            attach_node_entry(m_nodes[i], this);
            ++i;
        } catch (...) {
            m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    each_extension_or_drop(m_extensions, [](ISubnetExtension* e) { return e->ConnectExtension(); });
    each_child(m_children, [](CSubnet& child) { child.connect_step(); });
    // Must come last: the children have worked out their own totals in their connect_step by now,
    // and this sum reads them. It only stores the number and fires no event.
    recompute_alarm_count();
}

void CSubnet::update_step() {
    for (std::size_t i = 0; i < m_nodes.size();) {
        node_entry& entry = m_nodes[i];
        entry.moniker.reset();
        // An entry without an interface counts as a success and stays, but its moniker is already
        // reset, so a later bind_step would drop it.
        HRESULT hr = entry.iface ? krx::get_moniker(entry.iface.get(), entry.moniker.put()) : S_OK;
        if (FAILED(hr))
            m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    each_extension_or_drop(m_extensions, [](ISubnetExtension* e) { return e->UpdateExtension(); });
    each_child(m_children, [](CSubnet& child) { child.update_step(); });
}

void CSubnet::disconnect_step() noexcept {
    for (node_entry& entry : m_nodes) {
        // Errors are ignored entry by entry, so one interface that refuses does not keep the
        // others attached.
        com::ignore_errors([&] { detach_entry(entry); });
    }
    for (auto& [clsid, extension] : m_extensions)
        extension->DisconnectExtension();
    for (auto& child : m_children)
        child->disconnect_step();
}

// Lets go of the interfaces but keeps the monikers, which bind_step needs to bind the same entries
// again.
void CSubnet::unbind_step() noexcept {
    for (node_entry& entry : m_nodes)
        entry.iface.reset();
    for (auto& [clsid, extension] : m_extensions)
        extension->UnbindExtension();
    for (auto& child : m_children)
        child->unbind_step();
}

// Empties the subnet for good and gives its pair back to the registry. A subnet that is not
// registered ends in not_expected, after everything else has been cleared.
void CSubnet::unload_step() {
    for (node_entry& entry : m_nodes) {
        entry.iface.reset();
        entry.moniker.reset();
    }
    m_nodes.clear();
    while (!m_extensions.empty()) {
        auto it = m_extensions.begin();
        // The extension leaves the map only after both calls went through; a failure throws with
        // it still in place.
        com::check(it->second->UnloadExtension());
        com::check(it->second->TermExtension());
        m_extensions.erase(it);
    }
    while (!m_children.empty()) {
        // The child unloads while the list still holds its reference, and is released by the erase
        // after that.
        m_children.front()->unload_step();
        m_children.erase(m_children.begin());
    }
    m_kept_extensions.clear();
    m_kept_subnets.clear();
    m_kept_routes.clear();
    m_kept_nodes.clear();
    m_kept_values.clear();
    m_kept_others.clear();
    m_manager = nullptr;
    m_parent = nullptr;
    if (m_registered) {
        // Cleared before the call, so the pair is not taken out a second time if
        // unregister_address throws.
        m_registered = false;
        unregister_address(m_pair);
    } else {
        throw not_expected{};
    }
}

} // namespace subnet
