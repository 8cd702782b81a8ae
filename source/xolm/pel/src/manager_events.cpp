// The manager's handlers of the model's global events: they keep the COM components of nodes and networks
// in step with the model, fire the manager's events and log the activity records. Each handler of a node,
// MAC binding or network drops every error: what it did before the error stays done.
#include "manager.h"

#include "activity_record.h"
#include "binding.h"
#include "pel_monikers.h"
#include "transponder.h"

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <krx/com/ptr.h>
#include <modulekit/log.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/xolm.h>

#include <cstring>

namespace pel {

namespace {

using krx::com::com_ptr;

// The port-failure record's kind.
constexpr GUID port_failure_kind = KIND_PortFailure;
constexpr std::size_t port_failure_text_size = 1023;

// A node has an IP configuration while its subnet mask is not 0.
bool has_ip_configuration(tarnwick::node_key key) {
    tarnwick::model_guard lock;
    const tarnwick::node::object* node = tarnwick::node::object::find(key);
    return node && node->subnet_mask() != 0;
}

template <class I>
com_ptr<I> node_face(tarnwick::node_key key) {
    com_ptr<I> face;
    node_components::query(key, krx::com::uuid_of<I>(), face.put_void());
    return face;
}

// A transponder component with one reference, as its implementation object.
struct transponder_ref {
    transponder_ref() = default;
    transponder_ref(const transponder_ref&) = delete;
    transponder_ref& operator=(const transponder_ref&) = delete;
    ~transponder_ref() {
        if (object)
            object->GetUnknown()->Release();
    }
    CTransponder* operator->() const noexcept { return object; }
    CTransponder* object = nullptr;
};

// The node component's moniker (its IMonikerSource), or null when it gives none.
com_ptr<IMoniker> node_moniker(tarnwick::node_key key) {
    com_ptr<IMoniker> moniker;
    if (FAILED(node_face<IMonikerSource>(key)->GetMoniker(moniker.put())))
        moniker.reset();
    return moniker;
}

template <class Handler>
void dropping_errors(Handler handler) {
    try {
        handler();
    } catch (const error&) {
    }
}

} // namespace

void CManager::global_multicast_port_failed(std::uint32_t value) {
    IEventLog* log = krx::log::event_log();
    if (!log)
        return;
    WCHAR text[port_failure_text_size] = {};
    win32::error(value).describe(text, port_failure_text_size);
    std::uint16_t count = 0;
    while (count < port_failure_text_size && text[count])
        ++count;
    BYTE data[2 + 2 * port_failure_text_size];
    std::memcpy(data, &count, 2);
    std::memcpy(data + 2, text, 2u * count);
    log->LogEvent(port_failure_kind, 2u + 2u * count, data, nullptr, nullptr, nullptr);
}

void CManager::global_node_added(tarnwick::node_key key, std::uint8_t network_id) {
    dropping_errors([&] {
        size_receiver();
        transponder_ref transponder;
        transponder_components::get(network_id, &transponder.object);
        {
            tarnwick::model_guard lock;
            if (!tarnwick::node::object::find(key))
                return;
        }
        // Made with no lock held: the component's binding takes the model lock and leaves it before it takes
        // the module-wide lock.
        // A node removed meanwhile has no component made: its binding fails with the model's error.
        m_hooks->create_node_component(key);
        if (has_ip_configuration(key))
            fire_IpNodeCreated(node_face<IIpNode>(key).get());
        transponder->node_added(key);
    });
}

void CManager::global_node_removed(tarnwick::node_key key, std::uint8_t network_id) {
    dropping_errors([&] {
        size_receiver();
        const com_ptr<IUnknown> component = node_face<IUnknown>(key);
        transponder_ref transponder;
        transponder_components::get(network_id, &transponder.object);
        transponder->node_removed(key);
        if (has_ip_configuration(key))
            fire_IpNodeDestroyed(node_face<IIpNode>(key).get());
        {
            tarnwick::model_guard lock;
            node_components::detach(key, component.get());
        }
        m_hooks->release_node_component(key);
    });
}

void CManager::global_node_heartbeat_ok(tarnwick::node_key key) {
    dropping_errors([&] {
        if (const com_ptr<IMoniker> moniker = node_moniker(key))
            fire_OnDeviceStatusChanged(moniker.get());
    });
}

void CManager::global_node_heartbeat_restored(tarnwick::node_key key) {
    global_node_heartbeat_ok(key);
}

void CManager::global_node_heartbeat_lost(tarnwick::node_key key) {
    dropping_errors([&] {
        if (const com_ptr<IMoniker> moniker = node_moniker(key))
            fire_OnFaultDetected(moniker.get());
    });
}

void CManager::global_node_heartbeat_faulted(tarnwick::node_key key) {
    global_node_heartbeat_lost(key);
}

void CManager::global_node_subnet_changed(tarnwick::node_key key) {
    dropping_errors([&] {
        const com_ptr<IIpNode> node = node_face<IIpNode>(key);
        com_ptr<IIpInterface> face;
        com_ptr<IIpSubnet> subnet;
        if (SUCCEEDED(node->GetInterface(0, face.put())) && face &&
            SUCCEEDED(face->GetSubnet(subnet.put())) && subnet)
            fire_IpInterfaceChanged(face.get());
        else
            fire_IpNodeCreated(node.get());
    });
}

void CManager::global_mac_binding_changed(const tarnwick::mac_address& mac, tarnwick::node_key key) {
    dropping_errors([&] {
        if (!is_active())
            return;
        BYTE record[mac_binding_update_size] = {};
        std::memcpy(record, &mac_binding_update, 4);
        record[4] = key.type;
        std::memcpy(record + 5, &key.address, 4);
        std::memcpy(record + 9, mac.data(), 6);
        IServiceSite* server = site();
        if (!server)
            throw bad_pointer();
        server->SendRedundantUpdate(mac_binding_update_size, record);
    });
    dropping_errors([&] {
        com_ptr<IMoniker> moniker;
        if (SUCCEEDED(create_mac_moniker(mac.data(), moniker.put())) && moniker)
            fire_OnBoundDeviceChanged(moniker.get());
    });
}

void CManager::global_transponder_added(std::uint8_t network_id) {
    dropping_errors([&] {
        transponder_ref component;
        transponder_components::create(network_id, &component.object);
        fire_Inserted(component->GetUnknown());
        activity_record record(activity::network_id_added, GetUnknown(), manager_source_text);
        record.write_u8(network_id);
        record.succeed();
    });
}

void CManager::global_transponder_removed(std::uint8_t network_id) {
    dropping_errors([&] {
        com_ptr<IUnknown> component;
        transponder_components::query(network_id, IID_IUnknown, component.put_void());
        {
            activity_record record(activity::network_id_removed, GetUnknown(), manager_source_text);
            record.write_u8(network_id);
            record.succeed();
        }
        fire_Removed(component.get());
        tarnwick::model_guard lock;
        transponder_components::detach(network_id, component.get());
    });
}

void CManager::global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) {}

} // namespace pel
