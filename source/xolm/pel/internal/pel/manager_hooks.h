// The parts of the manager that later work fills in, in one place. Each is a narrow face whose default does
// nothing (a unit list holds no units) until its part exists, so that the manager's steps run in their full
// order now and the later parts slot in without changing them; the allocation store and the poller are
// there, and their defaults call them (manager_hooks.cpp):
//
//   - the COM components of the model's nodes, created by the walks of Load and Restore (the
//     transponders' are made already);
//   - the manager's handlers of model changes: the global_event_sink methods of CManager
//     (manager_events.cpp);
//   - the MOKA and RT3180 unit lists, in the registry and the backup stream;
//   - the legacy-node poller thread;
//   - the demodulator allocation store, and the MAC bindings' load from the registry.
//
// The manager owns its hooks (CManager::set_hooks); every call runs under the locks the step names.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_access.h>
#include <xolm/xolm_shared.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct IKrxSearchContext;

namespace tarnwick::node {
class object;
}
namespace tarnwick::transponder {
class object;
}

namespace pel {

// One unit list of the manager (MOKA or RT3180). The backup form is a 32-bit count, then each unit.
class unit_list_hook {
public:
    virtual ~unit_list_hook() = default;

    // Units in the list.
    virtual std::uint32_t size() const { return 0; }
    // Appends the units stored under the list's sub-key (open for reading; not open when there is none).
    virtual void load(const krx::registry::_key& /*from*/) {}
    // Stores every unit under the list's sub-key (created).
    virtual void save(krx::registry::_key& /*to*/) {}
    // Writes each unit's record after the count, which the manager writes.
    virtual void backup(IStream* /*stream*/, bool /*system*/) {}
    // Reads count units and appends them; units are never dropped first.
    virtual void restore(IStream* stream, bool system, std::uint32_t count);
    // Re-binds and releases the site objects the units keep (RT3180 modems).
    virtual void bind_sites(IBindCtx* /*bind_context*/) {}
    virtual void release_sites() {}
    // Registers and removes the units' datagram handlers; removal of one that is missing fails.
    virtual void connect() {}
    virtual void disconnect() {}
    // Removes the units' timers (Stop).
    virtual void stop_timers() {}
    // Appends every unit of the list, with a reference.
    virtual void append_units(std::vector<krx::com::com_ptr<IUnknown>>& /*units*/) {}
    // The unit at the address, the unit bound to the 6-byte MAC address, and a device of the unit at the
    // address, asked for iid (the equipment moniker's binder); E_FAIL when the list has none.
    virtual HRESULT query_unit(std::uint32_t /*address*/, REFIID /*iid*/, void** /*object*/) {
        return E_FAIL;
    }
    virtual HRESULT query_unit_by_mac(const std::uint8_t* /*mac*/, REFIID /*iid*/, void** /*object*/) {
        return E_FAIL;
    }
    virtual HRESULT query_device(std::uint32_t /*address*/, std::uint32_t /*device_address*/, REFIID /*iid*/,
                                 void** /*object*/) {
        return E_FAIL;
    }
    // Releases every unit and empties the list.
    virtual void clear() {}
    // What the list set aside of its stored keys: whether there is any, and its section of the backup's
    // kept part (written after both lists), read back by restore_kept after the list's units.
    virtual bool keeps() const { return false; }
    virtual void backup_kept(IStream* stream);
    virtual void restore_kept(IStream* stream);
    // The values the list set aside of its units' keys: whether there are any, and the list's part of the
    // backup's marked section of unit values (written after the kept part when either list has some),
    // appended to bytes and read back by restore_values.
    virtual bool keeps_values() const { return false; }
    virtual void backup_values(std::vector<std::uint8_t>& bytes) const;
    virtual void restore_values(IStream* stream);
};

class manager_hooks {
public:
    virtual ~manager_hooks() = default;

    // The COM component of one node (CXolm) and of one transponder (CTransponder), attached to it. A node's
    // with no lock held (its binding leaves the model lock before it takes the module-wide lock), a
    // transponder's under the model lock. A transponder's component lives in its sink list; a node's is kept
    // here until release_node_component (the node goes) or release_node_components (Unload), which take the
    // model lock for the list only and release the components after it.
    virtual void create_node_component(tarnwick::node_key key);
    virtual void create_transponder_component(tarnwick::transponder::object& transponder);
    void release_node_component(tarnwick::node_key key);
    void release_node_components();

    // The demodulator allocation store: its load (Reserved, then Commited), the binding of its monikers
    // (Bind, Update), the release of the bound objects (Unbind) and its emptying (Unload).
    virtual void load_allocations();
    virtual void bind_allocations(IBindCtx* bind_context);
    virtual void rebind_allocations();
    virtual void unbind_allocations();
    virtual void clear_allocations();

    // The COM object of a legacy node's device (the modem objects), asked for iid under the model lock; the
    // device exists. By default the device has none: CFromTarnwickImpl's no-component error.
    virtual void query_device_component(const tarnwick::device_key& device, REFIID iid, void** object);

    // The key of the legacy device behind a modem object of this module (a demodulator, a modulator), or
    // none for other objects (the RT3180 modems, objects of other modules). By default none.
    virtual std::optional<tarnwick::device_key> legacy_device_key(IUnknown* /*modem*/) {
        return std::nullopt;
    }

    // The in-band switch of a checked plan through the modem objects' switch faces: fills the target
    // records; the error's HRESULT when it ends early.
    virtual HRESULT execute_switch(KWS_SWITCH_PLAN* plan, KWS_SWITCH_TARGETS* targets);
    // A demodulator search context for the modulator, with one reference.
    virtual HRESULT create_demod_search_context(IUnknown* modulator, IKrxSearchContext** context);

    // The MAC-binding store's load from MacBindings.
    virtual void load_mac_bindings();

    // The legacy-node poller: started at the lowest priority; stopped by signalling it and waiting at most
    // wait_ms for its end. The stop runs without the model lock.
    virtual void start_poller();
    virtual void stop_poller(std::uint32_t wait_ms);
    // Tells the poller to end without waiting, ahead of the stop_poller that waits for it.
    virtual void signal_poller_stop();

    virtual unit_list_hook& moka_units() { return *m_moka; }
    virtual unit_list_hook& rt3180_units() { return *m_rt3180; }
    // The lists' stores that the manager installs over its lists; hooks that replace others take theirs.
    void set_unit_lists(std::unique_ptr<unit_list_hook> moka,
                        std::unique_ptr<unit_list_hook> rt3180) noexcept {
        m_moka = std::move(moka);
        m_rt3180 = std::move(rt3180);
    }
    void take_unit_lists(manager_hooks& from) noexcept {
        set_unit_lists(std::move(from.m_moka), std::move(from.m_rt3180));
        from.set_unit_lists(std::make_unique<unit_list_hook>(), std::make_unique<unit_list_hook>());
    }

private:
    std::unique_ptr<unit_list_hook> m_moka = std::make_unique<unit_list_hook>();
    std::unique_ptr<unit_list_hook> m_rt3180 = std::make_unique<unit_list_hook>();
    // The node components the manager keeps, in the order they came, and each one's place in that list by
    // its key; under the model lock.
    std::vector<std::pair<tarnwick::node_key, krx::com::com_ptr<IUnknown>>> m_node_components;
    std::unordered_map<tarnwick::node_key, std::size_t, tarnwick::mac_bindings::node_key_hash>
        m_node_component_at;
};

} // namespace pel
