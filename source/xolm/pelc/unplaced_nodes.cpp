/*
 * Works out which of a manager's IP nodes belong to no network and offers them as one read-only
 * container object. unplaced_units() reads the hardware module's nodes and the manager's networks
 * once per call, then judges MOKA and RT3180 units by network id and legacy nodes by address.
 * CUnplacedNodes keeps no list of its own: a listing or a count runs that search afresh against
 * m_manager, which make_unplaced_nodes() sets right after creating the object. Failures of the
 * manager's main calls are raised, while a single object that does not answer is passed over.
 */
#include "unplaced_nodes.h"

#include <panekit/uihost_shared.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>

#include <MibDevice/mib_device_shared.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/objidl.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace pelc {

namespace {

// The items of an enumerator, each with a reference.
std::vector<krx::com::com_ptr<IUnknown>> all_of(IEnumUnknown* items) {
    std::vector<krx::com::com_ptr<IUnknown>> out;
    for (;;) {
        IUnknown* item = nullptr;
        ULONG fetched = 0;
        // Next answers S_FALSE at the end, which is no failure and is not raised, so the loop ends
        // on anything but S_OK with one item. An item handed over with another answer is still
        // owned here and has to be released.
        if (com::check(items->Next(1, &item, &fetched)) != S_OK || fetched != 1) {
            if (item)
                item->Release();
            return out;
        }
        // Next already counted a reference for the caller, so attach takes it over without adding
        // one.
        out.push_back(krx::com::com_ptr<IUnknown>::attach(item));
    }
}

// The manager's networks with their ids.
std::vector<std::pair<ULONG, krx::com::com_ptr<IUnknown>>> networks_of(IManagerX* manager) {
    krx::com::com_ptr<IEnumUnknown> networks;
    com::check(manager->EnumTransponders(networks.put()));
    std::vector<std::pair<ULONG, krx::com::com_ptr<IUnknown>>> out;
    if (!networks)
        return out;
    for (auto& network : all_of(networks.get())) {
        krx::com::com_ptr<ITransponderX> transponder;
        TRANSPONDERSTATUS status{};
        // An item that is no ITransponderX, or whose status cannot be read, is skipped and the
        // rest are still listed.
        if (FAILED(network->QueryInterface(IID_ITransponderX, transponder.put_void())) ||
            FAILED(transponder->ReadStatus(&status)))
            continue;
        CoTaskMemFree(status.Data.Name);
        out.emplace_back(static_cast<ULONG>(status.Identifier), std::move(network));
    }
    return out;
}

// The network id of a MOKA or RT3180 unit; false for any other object or a unit that cannot be read.
bool network_of(IUnknown* unit, ULONG& id) {
    krx::com::com_ptr<IMoka> moka;
    if (SUCCEEDED(unit->QueryInterface(IID_IMoka, moka.put_void())) && moka) {
        MOKA_DATA data{};
        if (FAILED(moka->ReadData(&data)))
            return false;
        CoTaskMemFree(data.Name);
        id = data.NetworkId;
        return true;
    }
    krx::com::com_ptr<IRT3180Unit> rt3180;
    if (SUCCEEDED(unit->QueryInterface(IID_IRT3180Unit, rt3180.put_void())) && rt3180) {
        RT3180_DATA data{};
        if (FAILED(rt3180->ReadData(&data)))
            return false;
        CoTaskMemFree(data.Name);
        id = data.NetworkId;
        return true;
    }
    return false;
}

// The address of a legacy node; false for any other object or a node that cannot be read.
bool legacy_address(IUnknown* node, LONG& address) {
    krx::com::com_ptr<IXolmX> legacy;
    if (FAILED(node->QueryInterface(IID_IXolmX, legacy.put_void())) || !legacy)
        return false;
    XOLMDATA data{};
    if (FAILED(legacy->ReadData(&data)))
        return false;
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes.Items);
    CoTaskMemFree(data.QosRules.Items);
    address = data.Address;
    return true;
}

// The addresses of the legacy nodes the networks hold (the server tells a legacy node's network only by
// the network's contents); none when a network's contents cannot be read, which leaves every legacy node
// undecided.
std::optional<std::vector<LONG>>
placed_legacy_addresses(const std::vector<std::pair<ULONG, krx::com::com_ptr<IUnknown>>>& networks) {
    std::vector<LONG> out;
    for (const auto& [id, network] : networks) {
        krx::com::com_ptr<IContainer> contents;
        krx::com::com_ptr<IEnumUnknown> items;
        // One unreadable network voids the whole answer: with its contents unknown, a node that it
        // holds would look unplaced.
        if (FAILED(network->QueryInterface(IID_IContainer, contents.put_void())) || !contents ||
            FAILED(contents->EnumContained(items.put())) || !items)
            return std::nullopt;
        for (auto& item : all_of(items.get())) {
            LONG address = 0;
            if (legacy_address(item.get(), address))
                out.push_back(address);
        }
    }
    return out;
}

class CUnplacedNodes : public CComObjectRootEx<CComSingleThreadModel>,
                       public IPersist,
                       public IContainer,
                       public IContained {
public:
    BEGIN_COM_MAP(CUnplacedNodes)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IContained)
    END_COM_MAP()

    krx::com::com_ptr<IManagerX> m_manager;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_UnPlacedNodes;
        return S_OK;
    }

    // IContainer: the units read now; nothing can be inserted.
    HRESULT EnumContained(IEnumUnknown** items) override {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        return com::guarded([&] {
            // The references live in units and pointers holds bare addresses, so units has to stay
            // until the enumerator is made.
            const auto units = unplaced_units(m_manager.get());
            std::vector<IUnknown*> pointers;
            for (const auto& unit : units)
                pointers.push_back(unit.get());
            com::check(krx::com::create_enumerator(pointers, items));
        });
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        // A count costs the same full search as a listing, and may differ from a listing made
        // before it.
        return com::guarded([&] { *count = static_cast<LONG>(unplaced_units(m_manager.get()).size()); });
    }
    // S_FALSE is a success code: a caller has to compare with S_OK, since SUCCEEDED would take
    // this refusal for consent.
    HRESULT CanInsert(IUnknown* item) override { return item ? S_FALSE : E_POINTER; }
    HRESULT Insert(IUnknown* item) override { return item ? E_UNEXPECTED : E_POINTER; }

    // IContained: the manager.
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetContainer(REFIID riid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        return m_manager ? m_manager->QueryInterface(riid, result) : E_UNEXPECTED;
    }
};

} // namespace

krx::com::com_ptr<IUnknown> make_unplaced_nodes(IManagerX* manager) {
    CComObject<CUnplacedNodes>* node = nullptr;
    com::check(CComObject<CUnplacedNodes>::CreateInstance(&node));
    // CreateInstance gives an object whose count is zero; held takes the first reference, which
    // also frees the object should a later step throw.
    krx::com::com_ptr<IUnknown> held(node->GetUnknown());
    node->m_manager = krx::com::com_ptr<IManagerX>(manager);
    return held;
}

krx::com::com_ptr<IUnknown> network_object(IManagerX* manager, ULONG id) {
    // Bound by a non-const reference so that the match can be moved out; the first network with
    // the id wins.
    for (auto& [network_id, network] : networks_of(manager))
        if (network_id == id)
            return std::move(network);
    return {};
}

std::vector<krx::com::com_ptr<IUnknown>> unplaced_units(IManagerX* manager) {
    if (!manager)
        com::raise(E_UNEXPECTED, nullptr);
    krx::com::com_ptr<IIpHardwareModule> module;
    com::check(manager->QueryInterface(IID_IIpHardwareModule, module.put_void()));
    krx::com::com_ptr<IEnumUnknown> nodes;
    com::check(module->EnumIpNodes(nodes.put()));
    std::vector<krx::com::com_ptr<IUnknown>> out;
    if (!nodes)
        return out;
    // Read once before the loop, so that all nodes are judged against the same set of networks.
    const auto networks = networks_of(manager);
    // Read at the first legacy node.
    bool placed_read = false;
    std::optional<std::vector<LONG>> placed;
    for (auto& node : all_of(nodes.get())) {
        ULONG id = 0;
        LONG address = 0;
        if (network_of(node.get(), id)) {
            // With networks 1 and 2, a unit of network 2 is dropped here, while units of network 0
            // or 5 are listed.
            if (std::none_of(networks.begin(), networks.end(), [&](const auto& n) { return n.first == id; }))
                out.push_back(std::move(node));
        } else if (legacy_address(node.get(), address)) {
            // placed_read is kept apart from placed because an empty optional is itself an answer:
            // without the flag a failed read would be repeated at each further legacy node. A
            // manager without legacy nodes is spared the walk through the networks' contents.
            if (!placed_read) {
                placed = placed_legacy_addresses(networks);
                placed_read = true;
            }
            if (placed && std::find(placed->begin(), placed->end(), address) == placed->end())
                out.push_back(std::move(node));
        }
    }
    return out;
}

} // namespace pelc
