// The node object's own events and what its node-event handling reaches of it (xolm_events.h).
#include "xolm_node.h"

#include <xolm/core/global_list.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>

namespace pel {

namespace {

using node_list = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>;

// Gives home-state code its view of devices as slot copies: those of the node it was built on, and
// those of another node found by address. It keeps only a reference to its node, so the node must
// outlive it.
class node_home_state final : public home_state_context {
public:
    explicit node_home_state(CXolm& node) noexcept : m_node(node) {}

    device_slots own_devices() override { return m_node.device_copies(); }

    // The hub's node object, made when no client has asked for it yet.
    device_slots devices_at(std::uint32_t address) override {
        tarnwick::node_key key;
        {
            // The model lock covers the lookup and the key copy only. The node pointer stays
            // inside this block, and the component calls below run without the lock.
            tarnwick::model_guard lock;
            const tarnwick::node::object* node = node_list::find_by_address(address);
            if (!node)
                throw generic_error(home_state_texts::node_not_found);
            key = node->key();
        }
        CXolm* hub = nullptr;
        try {
            xolm_components::get(key, &hub);
        } catch (const xolm_components::_error& e) {
            // Only a missing component leads on to create; any other failure goes to the caller
            // unchanged.
            if (e.kind != xolm_components::_error::no_component)
                throw;
            xolm_components::create(key, &hub);
        }
        // Takes over the reference that get or create handed out, and releases it once the
        // returned copies have been made.
        const krx::com::com_ptr<IUnknown> held = krx::com::com_ptr<IUnknown>::attach(hub->GetUnknown());
        return hub->device_copies();
    }

    std::unique_ptr<modulator_sites> sites_of(IUnknown* modulator) override {
        device_factory* factory = current_device_factory();
        return factory ? factory->sites(modulator) : nullptr;
    }

    // The core's registration queue has no held home-state step to end yet.
    void finished() override {}

private:
    CXolm& m_node;
};

} // namespace

std::unique_ptr<home_state_context> make_home_state_context(CXolm& node) {
    return std::make_unique<node_home_state>(node);
}

void CXolm::fire_name_changed(const WCHAR* name) {
    fire_NameChanged(name ? std::u16string(name) : std::u16string());
}

void CXolm::fire_connected() {
    fire_Connected();
}

void CXolm::fire_disconnected() {
    fire_Disconnected();
}

std::uint8_t CXolm::device_type_at(std::uint8_t address) {
    ObjectLock lock(this);
    // The range test comes first, so an address past the last slot gives 0 without indexing, as an
    // empty slot does.
    return address < xolm_device_slots && m_devices[address] ? m_device_types[address] : 0;
}

krx::com::com_ptr<IUnknown> CXolm::take_device(std::uint8_t address) {
    krx::com::com_ptr<IUnknown> taken;
    {
        ObjectLock lock(this);
        if (address >= xolm_device_slots)
            return taken;
        // Pointer and type are cleared under one lock, so no reader holding it sees a type left on
        // an empty slot.
        taken = std::move(m_devices[address]);
        m_device_types[address] = 0;
    }
    // Detaching runs after the object lock is released; the local pointer keeps the device alive
    // meanwhile.
    if (taken)
        if (device_factory* factory = current_device_factory())
            factory->detach(taken.get());
    return taken;
}

device_slots CXolm::device_copies() {
    device_slots copies;
    ObjectLock lock(this);
    // One lock spans the whole loop, so the copies show all slots at the same moment.
    for (std::size_t i = 0; i < xolm_device_slots; ++i)
        copies[i] = {m_devices[i], m_devices[i] ? m_device_types[i] : std::uint8_t{0}};
    return copies;
}

} // namespace pel
