// The manager's container of networks, its IP nodes and the binder of the equipment moniker.
#include "manager.h"

#include "binding.h"
#include "transponder.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/atlenum.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>

#include <algorithm>
#include <vector>

namespace pel {

namespace {

constexpr DWORD rt3180_type = ':';
constexpr DWORD moka_type = 128;

// The component of a legacy node's device, as the binding errors name it.
struct demodulator_component {
    static constexpr const char* component_name = component_names::demodulator;
};

} // namespace

HRESULT CManager::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        std::vector<krx::com::com_ptr<IUnknown>> items;
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::for_each([&](tarnwick::transponder::object* transponder) {
                if (IUnknown* component = transponder->component())
                    items.emplace_back(component);
            });
        }
        std::vector<IUnknown*> pointers;
        pointers.reserve(items.size());
        for (const auto& item : items)
            pointers.push_back(item.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
    });
}

HRESULT CManager::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    tarnwick::model_guard lock;
    *pCount = static_cast<LONG>(tarnwick::transponder::object::count());
    return S_OK;
}

HRESULT CManager::CanInsert(IUnknown* punk) {
    return punk ? S_FALSE : E_POINTER;
}

HRESULT CManager::Insert(IUnknown* punk) {
    return punk ? E_UNEXPECTED : E_POINTER;
}

HRESULT CManager::EnumIpNodes(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<krx::com::com_ptr<IUnknown>> nodes;
        {
            tarnwick::model_guard model;
            tarnwick::node::object::for_each([&](tarnwick::node::object* node) {
                IUnknown* component = node->component();
                if (node->subnet_mask() != 0 && component)
                    nodes.emplace_back(component);
            });
        }
        m_hooks->moka_units().append_units(nodes);
        m_hooks->rt3180_units().append_units(nodes);
        std::vector<IUnknown*> pointers;
        pointers.reserve(nodes.size());
        for (const auto& node : nodes)
            pointers.push_back(node.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
    });
}

HRESULT CManager::BindMac(const BYTE* mac, REFIID iid, void** object) {
    if (!mac || !object)
        return E_POINTER;
    *object = nullptr;
    if (SUCCEEDED(m_hooks->rt3180_units().query_unit_by_mac(mac, iid, object)))
        return S_OK;
    tarnwick::mac_address address;
    std::copy(mac, mac + address.size(), address.begin());
    const tarnwick::node_key node = tarnwick::mac_bindings::lookup(address);
    if (tarnwick::mac_bindings::is_empty(node))
        return E_FAIL;
    return com::guarded([&] { node_components::query(node, iid, object); });
}

HRESULT CManager::BindNode(DWORD node_type, DWORD node_address, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (node_type == rt3180_type)
        return m_hooks->rt3180_units().query_unit(node_address, iid, object);
    if (node_type == moka_type)
        return m_hooks->moka_units().query_unit(node_address, iid, object);
    return com::guarded([&] {
        node_components::query({static_cast<std::uint8_t>(node_type), node_address}, iid, object);
    });
}

HRESULT CManager::BindDevice(DWORD node_type, DWORD node_address, DWORD device_type, DWORD device_address,
                             REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (node_type == rt3180_type)
        return m_hooks->rt3180_units().query_device(node_address, device_address, iid, object);
    return com::guarded([&] {
        const tarnwick::device_key device{{static_cast<std::uint8_t>(node_type), node_address},
                                          static_cast<std::uint8_t>(device_type),
                                          device_address};
        tarnwick::model_guard lock;
        tarnwick::device::find(device);
        m_hooks->query_device_component(device, iid, object);
    });
}

HRESULT CManager::BindTransponder(DWORD transponder, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return com::guarded(
        [&] { transponder_components::query(static_cast<std::uint8_t>(transponder), iid, object); });
}

// The device objects of a legacy node come with the modem objects: until then a device has no component.
void manager_hooks::query_device_component(const tarnwick::device_key& device, REFIID, void**) {
    CFromTarnwickImpl<demodulator_component, tarnwick::device_key>::raise_no_component(device);
}

} // namespace pel
