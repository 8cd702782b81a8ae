// The defaults of the hooks whose parts exist: the node components, the demodulator allocation store, the
// MAC bindings, the legacy poller and the demodulator search.
#include "manager_hooks.h"
#include "xolm_node.h"

#include <utility>

#include <foundation/com/boundary.h>
#include <xolm/core/channel_operation.h>
#include <xolm/core/demodulator_store.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/poller.h>
#include <xolm/devices/demod_search_context.h>

namespace pel {

void manager_hooks::create_node_component(tarnwick::node_key key) {
    CXolm* component = nullptr;
    xolm_components::create(key, &component);
    auto kept = krx::com::com_ptr<IUnknown>::attach(component->GetUnknown());
    // A component replaced here goes after the model lock is left.
    krx::com::com_ptr<IUnknown> replaced;
    tarnwick::model_guard lock;
    if (const auto at = m_node_component_at.find(key); at != m_node_component_at.end()) {
        replaced = std::exchange(m_node_components[at->second].second, std::move(kept));
        return;
    }
    m_node_components.emplace_back(key, std::move(kept));
    try {
        m_node_component_at.emplace(key, m_node_components.size() - 1);
    } catch (...) {
        replaced = std::move(m_node_components.back().second);
        m_node_components.pop_back();
        throw;
    }
}

void manager_hooks::release_node_component(tarnwick::node_key key) {
    krx::com::com_ptr<IUnknown> released;
    {
        tarnwick::model_guard lock;
        const auto found = m_node_component_at.find(key);
        if (found == m_node_component_at.end())
            return;
        const std::size_t place = found->second;
        m_node_component_at.erase(found);
        released = std::move(m_node_components[place].second);
        m_node_components.erase(m_node_components.begin() + static_cast<std::ptrdiff_t>(place));
        for (std::size_t i = place; i < m_node_components.size(); ++i)
            m_node_component_at[m_node_components[i].first] = i;
    }
}

void manager_hooks::release_node_components() {
    std::vector<std::pair<tarnwick::node_key, krx::com::com_ptr<IUnknown>>> released;
    {
        tarnwick::model_guard lock;
        released.swap(m_node_components);
        m_node_component_at.clear();
    }
}

void manager_hooks::load_allocations() {
    tarnwick::demodulator_allocations::load();
}

HRESULT manager_hooks::execute_switch(KWS_SWITCH_PLAN* plan, KWS_SWITCH_TARGETS* targets) {
    return com::guarded([&] { tarnwick::switching::run_channel_operation(*plan, *targets); });
}

HRESULT manager_hooks::create_demod_search_context(IUnknown* modulator, IKrxSearchContext** context) {
    return pel::create_demod_search_context(modulator, context);
}

void manager_hooks::load_mac_bindings() {
    tarnwick::mac_bindings::load();
}

void manager_hooks::bind_allocations(IBindCtx* bind_context) {
    tarnwick::demodulator_allocations::bind_owners(bind_context);
}

void manager_hooks::rebind_allocations() {
    tarnwick::demodulator_allocations::rebind_owners();
}

void manager_hooks::unbind_allocations() {
    tarnwick::demodulator_allocations::release_owners();
}

void manager_hooks::clear_allocations() {
    tarnwick::demodulator_allocations::clear();
}

void manager_hooks::start_poller() {
    tarnwick::poller::start();
}

// The poller waits tarnwick::poller::stop_wait_ms, the manager's wait.
void manager_hooks::stop_poller(std::uint32_t) {
    tarnwick::poller::stop();
}

void manager_hooks::signal_poller_stop() {
    tarnwick::poller::signal_stop();
}

} // namespace pel
