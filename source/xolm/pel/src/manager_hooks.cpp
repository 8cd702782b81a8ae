// The defaults of the hooks whose parts exist: the node components, the demodulator allocation store, the
// MAC bindings, the legacy poller and the demodulator search.
#include "manager_hooks.h"
#include "xolm_node.h"

#include <algorithm>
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
    auto at = std::find_if(m_node_components.begin(), m_node_components.end(),
                           [&](const auto& entry) { return entry.first == key; });
    if (at == m_node_components.end()) {
        m_node_components.emplace_back(key, std::move(kept));
        return;
    }
    replaced = std::exchange(at->second, std::move(kept));
}

void manager_hooks::release_node_component(tarnwick::node_key key) {
    krx::com::com_ptr<IUnknown> released;
    {
        tarnwick::model_guard lock;
        auto at = std::find_if(m_node_components.begin(), m_node_components.end(),
                               [&](const auto& entry) { return entry.first == key; });
        if (at == m_node_components.end())
            return;
        released = std::move(at->second);
        m_node_components.erase(at);
    }
}

void manager_hooks::release_node_components() {
    std::vector<std::pair<tarnwick::node_key, krx::com::com_ptr<IUnknown>>> released;
    {
        tarnwick::model_guard lock;
        released.swap(m_node_components);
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

} // namespace pel
