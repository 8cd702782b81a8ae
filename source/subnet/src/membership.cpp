// Node membership of a subnet: attaching interfaces, node arrival, removal and the enumerations.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <modulekit/moniker.h>
#include <win/atlenum.h>

namespace subnet {

namespace {

// The first interface of the object's IIpNode that lies in the pair (its mask equal, its address in the
// range, not 0); null when there is none.
krx::com::com_ptr<IIpInterface> interface_in(IUnknown* object, address_pair pair, ULONG& address) {
    krx::com::com_ptr<IIpNode> node;
    if (!object || FAILED(object->QueryInterface(IID_IIpNode, node.put_void())) || !node)
        return {};
    krx::com::com_ptr<IEnumUnknown> items;
    if (FAILED(node->EnumInterfaces(items.put())) || !items)
        return {};
    for (;;) {
        krx::com::com_ptr<IUnknown> item;
        // Anything but S_OK ends the walk, so a failing enumerator looks the same as one at its
        // end: no match.
        if (items->Next(1, item.put(), nullptr) != S_OK)
            return {};
        krx::com::com_ptr<IIpInterface> iface;
        if (FAILED(item->QueryInterface(IID_IIpInterface, iface.put_void())) || !iface)
            continue;
        FULL_IP_ADDRESS full{};
        if (FAILED(iface->GetAddress(&full)) || full.Address == 0)
            continue;
        // With mask 0xFFFFFF00, address 0x0A000105 masks to 0x0A000100 and fits a pair of that
        // address. The same address under mask 0xFFFF0000 does not, even though it lies in the
        // range.
        if (full.Mask == pair.mask && (full.Address & pair.mask) == pair.address) {
            address = full.Address;
            return iface;
        }
    }
}

// Attach of one entry: address, SetSubnet, node, its alarm count and the advise of the sink.
void attach_entry(node_entry& entry, CSubnet* subnet) {
    if (!entry.iface)
        throw bad_pointer{};
    FULL_IP_ADDRESS full{};
    com::check(entry.iface->GetAddress(&full));
    entry.address = full.Address;
    com::check(entry.iface->SetSubnet(static_cast<IIpSubnet*>(static_cast<IManagedSubnet*>(subnet))));
    krx::com::com_ptr<IIpNode> node;
    com::check(entry.iface->GetNode(node.put()));
    // Stored as the identity pointer, since AlarmCountChanged later compares it with the source of
    // a report.
    entry.node = identity(node.get());
    krx::com::com_ptr<IAlarmStatus> status;
    // A node that offers no IAlarmStatus is still a full member; it has no count to read and gets
    // no sink.
    if (entry.node && SUCCEEDED(entry.node->QueryInterface(IID_IAlarmStatus, status.put_void())) && status) {
        status->GetAlarmCount(&entry.alarm_count);
        AtlAdvise(entry.node.get(), static_cast<IAlarmStatusEvents*>(subnet), IID_IAlarmStatusEvents,
                  &entry.cookie);
    }
}

} // namespace

// Undoes attach_entry. The sink, cookie and node are dealt with before SetSubnet, the one step
// that can throw, so a second call after a failure does not unadvise again.
void detach_entry(node_entry& entry) {
    if (entry.node) {
        // A cookie of 0 means that no sink was connected.
        if (entry.cookie)
            AtlUnadvise(entry.node.get(), IID_IAlarmStatusEvents, entry.cookie);
        entry.cookie = 0;
        entry.node.reset();
    }
    if (entry.iface)
        com::check(entry.iface->SetSubnet(nullptr));
}

// Gives connect_step in the life cycle code a way to attach_entry, which is local to this file.
void attach_node_entry(node_entry& entry, CSubnet* subnet) {
    attach_entry(entry, subnet);
}

// The pointer is good only until m_nodes changes, as adding or erasing entries can move them.
node_entry* CSubnet::entry_at(ULONG address) noexcept {
    for (node_entry& entry : m_nodes) {
        if (entry.address == address)
            return &entry;
    }
    return nullptr;
}

// Tells node_departure how many times to call RemoveNode. An entry counts once however often its
// interface is wanted: wanted A, A, B against entries A and C gives 1.
std::size_t CSubnet::entries_of(const std::vector<krx::com::com_ptr<IUnknown>>& interfaces) const {
    std::size_t count = 0;
    for (const node_entry& entry : m_nodes) {
        if (!entry.iface)
            continue;
        const krx::com::com_ptr<IUnknown> id = identity(entry.iface.get());
        for (const auto& wanted : interfaces) {
            if (wanted.get() == id.get()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void CSubnet::attach_interface(IIpInterface* iface, ULONG host) {
    // An address already present is passed over in silence, so a node that arrives twice is not
    // entered, stored or announced twice.
    if (entry_at(host))
        return;
    m_nodes.emplace_back();
    m_nodes.back().iface = iface;
    m_nodes.back().address = host;
    // An index is used across the calls to other objects below, because it stays usable if m_nodes
    // reallocates and a reference would not.
    const std::size_t index = m_nodes.size() - 1;
    com::check(krx::get_moniker(iface, m_nodes[index].moniker.put()));
    attach_entry(m_nodes[index], this);
    // Stored before the event and the alarm report, so whoever reacts to those finds the
    // membership already written.
    write_nodes();
    node_entry& entry = m_nodes[index];
    fire_inserted(entry.node.get());
    // Feeds the count just read through the normal report path as if the node had sent it, which
    // updates the total and tells the parents if it changed.
    AlarmCountChanged(entry.node.get(), entry.alarm_count);
}

// Removes one entry per call, the first that matches an interface of the node. A node with two
// interfaces in this subnet needs two calls.
HRESULT CSubnet::RemoveNode(IIpNode* pNode) {
    if (!pNode)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        const LONG before = m_alarm_count;
        krx::com::com_ptr<IEnumUnknown> items;
        com::check(pNode->EnumInterfaces(items.put()));
        if (!items)
            throw bad_pointer{};
        // The list size stands for not found yet. Each round takes the node's next interface and
        // looks for it among the entries; running out of interfaces is the error below.
        std::size_t found = m_nodes.size();
        while (found == m_nodes.size()) {
            krx::com::com_ptr<IUnknown> item;
            if (com::check(items->Next(1, item.put(), nullptr)) != S_OK)
                throw generic_error(u"Cannot find specified node in this subnet.");
            krx::com::com_ptr<IUnknown> id = identity(item.get());
            for (std::size_t i = 0; i < m_nodes.size(); ++i) {
                if (m_nodes[i].iface && identity(m_nodes[i].iface.get()).get() == id.get()) {
                    found = i;
                    break;
                }
            }
        }
        // Moved out before the erase so that its node and interface are still there for the event
        // and for detach_entry.
        node_entry removed = std::move(m_nodes[found]);
        m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(found));
        // An entry that was never attached has no node, so the identity of the node passed in is
        // announced instead.
        fire_removed(removed.node ? removed.node.get() : identity(pNode).get());
        write_nodes();
        // The entry has already left the list and the stored data, so a node that fails to detach
        // does not undo the removal.
        com::ignore_errors([&] { detach_entry(removed); });
        removed.iface.reset();
        // Rebuilt without the removed entry. The old and new totals are then compared, so parents,
        // trap and event see only a real change.
        recompute_alarm_count();
        const LONG after = m_alarm_count;
        m_alarm_count = before;
        if (after != before)
            report_alarm_change(after);
    });
}

HRESULT CSubnet::EnumNodes(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        std::vector<krx::com::com_ptr<IUnknown>> nodes;
        // Lists one item per entry, so a node with two interfaces here appears twice. The node is
        // asked for afresh instead of taken from entry.node, which is empty until the entry is
        // attached.
        for (const node_entry& entry : m_nodes) {
            if (!entry.iface)
                return E_POINTER;
            krx::com::com_ptr<IIpNode> node;
            if (SUCCEEDED(entry.iface->GetNode(node.put())) && node)
                nodes.push_back(krx::com::com_ptr<IUnknown>(node.get()));
        }
        std::vector<IUnknown*> raw;
        for (const auto& node : nodes)
            raw.push_back(node.get());
        return krx::com::create_enumerator<IEnumUnknown>(raw, ppenum);
    });
}

HRESULT CSubnet::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        std::vector<krx::com::com_ptr<IUnknown>> items;
        // Interfaces are gathered with references under the lock, and their nodes are asked for
        // after its release. Children come before nodes in the result.
        std::vector<krx::com::com_ptr<IIpInterface>> interfaces;
        {
            module_lock lock;
            for (const auto& child : m_children)
                items.emplace_back(child->GetUnknown());
            for (const node_entry& entry : m_nodes) {
                // An entry without an interface is left out here, while EnumNodes fails on it.
                if (entry.iface)
                    interfaces.push_back(entry.iface);
            }
        }
        for (const auto& iface : interfaces) {
            krx::com::com_ptr<IIpNode> node;
            if (SUCCEEDED(iface->GetNode(node.put())) && node) {
                if (auto id = identity(node.get()))
                    items.push_back(id);
            }
        }
        std::vector<IUnknown*> raw;
        for (const auto& item : items)
            raw.push_back(item.get());
        return krx::com::create_enumerator<IEnumUnknown>(raw, ppenum);
    });
}

// Counts entries, not distinct nodes: 2 children and 3 entries give 5, even if two of those
// entries belong to one node. EnumContained can list fewer, as it skips nodes it cannot get.
HRESULT CSubnet::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_children.size() + m_nodes.size());
    return S_OK;
}

HRESULT CSubnet::CanInsert(IUnknown* punk) {
    module_lock lock;
    ULONG address = 0;
    // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED is true for both
    // answers.
    return interface_in(punk, m_pair, address) ? S_OK : S_FALSE;
}

HRESULT CSubnet::Insert(IUnknown* punk) {
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        ULONG address = 0;
        krx::com::com_ptr<IIpInterface> iface = interface_in(punk, m_pair, address);
        if (!iface)
            return E_UNEXPECTED;
        // An address that is already a member is ignored by attach_interface, so inserting the
        // same node again still returns S_OK.
        attach_interface(iface.get(), address);
        return S_OK;
    });
}

// Places each usable interface by its own network, so a node with interfaces in three networks
// joins three subnets. A throw while attaching one ends the walk, and interfaces after it are not
// placed.
void CSubnetManager::node_arrival(IIpNode* node) {
    krx::com::com_ptr<IEnumUnknown> items;
    com::check(node->EnumInterfaces(items.put()));
    if (!items)
        throw bad_pointer{};
    for (;;) {
        krx::com::com_ptr<IUnknown> item;
        if (items->Next(1, item.put(), nullptr) != S_OK)
            return;
        krx::com::com_ptr<IIpInterface> iface;
        if (FAILED(item->QueryInterface(IID_IIpInterface, iface.put_void())) || !iface)
            continue;
        FULL_IP_ADDRESS full{};
        // A zero mask would turn any address into the pair 0 with mask 0, so such an interface is
        // passed over like one that has no address yet.
        if (FAILED(iface->GetAddress(&full)) || full.Address == 0 || full.Mask == 0)
            continue;
        // The subnet's address is the host address with its host bits cleared: 0x0A000105 with
        // mask 0xFFFFFF00 belongs to 0x0A000100.
        krx::com::com_ptr<CSubnet> subnet = create_subnet({full.Address & full.Mask, full.Mask}, false);
        subnet->attach_interface(iface.get(), full.Address);
    }
}

void CSubnetManager::node_departure(IIpNode* node) {
    krx::com::com_ptr<IEnumUnknown> items;
    com::check(node->EnumInterfaces(items.put()));
    if (!items)
        throw bad_pointer{};
    // The identities are collected once, before the walk, and serve for each subnet in the tree.
    std::vector<krx::com::com_ptr<IUnknown>> interfaces;
    for (;;) {
        krx::com::com_ptr<IUnknown> item;
        if (items->Next(1, item.put(), nullptr) != S_OK)
            break;
        interfaces.push_back(identity(item.get()));
    }
    // RemoveNode takes one entry a call; a failed trap still removes it, so its result is not needed.
    auto leave = [&](auto& self, const subnet_list& list) -> void {
        for (const krx::com::com_ptr<CSubnet>& subnet : list) {
            // The count is taken once at the start. Asking again each round could loop without end
            // if RemoveNode failed before it took an entry out.
            for (std::size_t n = subnet->entries_of(interfaces); n > 0; --n)
                subnet->RemoveNode(node);
            self(self, subnet->children());
        }
    };
    leave(leave, m_subnets);
}

} // namespace subnet
