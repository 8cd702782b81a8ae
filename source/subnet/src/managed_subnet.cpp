// The managed subnet: its own methods, the alarm roll-up with the trap, route search and node search.
#include "address_registry.h"
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <modulekit/log.h>
#include <modulekit/registry_key.h>
#include <naming/subnet_moniker.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/debug.h>
#include <win/format.h>
#include <win/objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace subnet {

namespace {

// The subnet-properties-changed payload: address, mask, route count, name length and name.
constexpr std::size_t max_event_payload = 1024;
// Three 32-bit fields and one 16-bit length give 3 * 4 + 2 = 14 bytes, which leaves 1010 bytes, or
// 505 UTF-16 units, for the name.
constexpr std::size_t properties_header = 14;

// Writes the low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::vector<BYTE>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

} // namespace

// COM promises the same IUnknown pointer for one object on each query, so two results can be
// compared to tell whether two interfaces belong to one object. A null object gives null.
krx::com::com_ptr<IUnknown> identity(IUnknown* object) {
    krx::com::com_ptr<IUnknown> result;
    if (object)
        object->QueryInterface(IID_IUnknown, result.put_void());
    return result;
}

krx::com::com_ptr<CSubnet> CSubnet::create(CSubnetManager* manager, CSubnet* parent, address_pair pair) {
    CComObject<CSubnet>* raw = nullptr;
    if (FAILED(CComObject<CSubnet>::CreateInstance(&raw)))
        throw std::bad_alloc();
    // Holds the new object from here on, so a throw from register_address destroys it. Its
    // destructor then searches the registry by object and leaves the entry of the subnet that
    // really owns the pair alone.
    krx::com::com_ptr<CSubnet> subnet(raw);
    subnet->m_manager = manager;
    subnet->m_parent = parent;
    register_address(subnet.get(), pair);
    subnet->m_pair = pair;
    // Set only once the pair is in the table, because unload_step relies on it to decide whether
    // there is a pair to take out.
    subnet->m_registered = true;
    return subnet;
}

CSubnet::~CSubnet() {
    // Catches a subnet that is released without having gone through unload_step; after a normal
    // unload there is nothing to find.
    forget_address(this);
}

// Builds the path by climbing the parents: C below B below A gives A\Subnets\B\Subnets\C. The
// result depends on m_parent, so a caller that moves or unloads the subnet must read the path
// first.
std::u16string CSubnet::key_path() const {
    std::u16string own = key_name(m_pair);
    if (!m_parent)
        return own;
    return m_parent->key_path() + u"\\Subnets\\" + own;
}

// The text that names this subnet in the alarm trap; the pair stands in when no name was set.
std::u16string CSubnet::source_text() const {
    return m_name.empty() ? key_name(m_pair) : m_name;
}

// A subnet in the tree has a manager or a parent. unload_step clears both, so a pointer kept past
// that point is refused here.
void CSubnet::check_in_tree() const {
    if (!m_manager && !m_parent)
        throw not_expected{};
}

HRESULT CSubnet::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_ManagedSubnet;
    return S_OK;
}

HRESULT CSubnet::QueryService(REFGUID service, REFIID riid, void** ppv) {
    krx::com::com_ptr<IServiceProvider> provider;
    {
        // The lock covers only the search for the provider. The outer QueryService call runs
        // without it, with the provider kept alive by its own reference.
        module_lock lock;
        CSubnetManager* manager = CSubnetManager::instance();
        if (!manager)
            return E_UNEXPECTED;
        IServiceSite* site = manager->site();
        if (!site || FAILED(site->QueryInterface(IID_IServiceProvider, provider.put_void())) || !provider)
            return E_UNEXPECTED;
    }
    return provider->QueryService(service, riid, ppv);
}

HRESULT CSubnet::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    if (!CSubnetManager::instance())
        return E_UNEXPECTED;
    krx::com::com_ptr<ICreateSubnetMoniker> factory;
    if (HRESULT hr = CoGetClassObject(CLSID_SubnetMoniker, CLSCTX_ALL, nullptr, IID_ICreateSubnetMoniker,
                                      factory.put_void());
        FAILED(hr))
        return hr;
    return factory->CreateSubnetMoniker(m_pair.address, m_pair.mask, GUID_NULL, ppmk);
}

HRESULT CSubnet::GetAddress(FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    module_lock lock;
    pAddress->Address = m_pair.address;
    pAddress->Mask = m_pair.mask;
    return S_OK;
}

HRESULT CSubnet::EnumSubnets(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        // Plain pointers are enough here, since the lock keeps m_children, which holds the
        // references, from changing until the enumerator is built.
        std::vector<IUnknown*> items;
        for (const auto& child : m_children)
            items.push_back(child->GetUnknown());
        return krx::com::create_enumerator<IEnumUnknown>(items, ppenum);
    });
}

HRESULT CSubnet::GetManager(ISubnetManager** ppManager) {
    if (!ppManager)
        return E_POINTER;
    *ppManager = nullptr;
    module_lock lock;
    // The manager is null once unload_step has run; the caller then gets an error and a null
    // pointer.
    if (!m_manager)
        return E_UNEXPECTED;
    *ppManager = static_cast<ISubnetManager*>(m_manager);
    (*ppManager)->AddRef();
    return S_OK;
}

HRESULT CSubnet::ReadData(SUBNETDATA* pData) {
    if (!pData)
        return E_POINTER;
    module_lock lock;
    // Both buffers come from the COM task allocator because they pass to the caller, who has to
    // free them with CoTaskMemFree. The extra character is the terminator.
    auto* name = static_cast<LPWSTR>(CoTaskMemAlloc((m_name.size() + 1) * sizeof(WCHAR)));
    // The added byte keeps the request above zero when there are no routes, so a null result can
    // only mean that memory ran out.
    auto* routes = static_cast<ROUTE*>(CoTaskMemAlloc(m_routes.size() * sizeof(ROUTE) + 1));
    // Either allocation may have failed; CoTaskMemFree accepts null, so both are freed without a
    // test. pData has not been written at this point.
    if (!name || !routes) {
        CoTaskMemFree(name);
        CoTaskMemFree(routes);
        return E_OUTOFMEMORY;
    }
    std::memcpy(name, m_name.c_str(), (m_name.size() + 1) * sizeof(WCHAR));
    for (std::size_t i = 0; i < m_routes.size(); ++i)
        routes[i] = ROUTE{m_routes[i].address, m_routes[i].mask};
    pData->Name = name;
    pData->Count = static_cast<ULONG>(m_routes.size());
    pData->Routes = routes;
    return S_OK;
}

HRESULT CSubnet::WriteData(SUBNETDATA* pData) {
    // A null route array is accepted as long as the count is 0.
    if (!pData || !pData->Name || (pData->Count && !pData->Routes))
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        check_in_tree();
        // Name and routes are copied in full before the members change, so running out of memory
        // here leaves the subnet as it was.
        std::u16string name(pData->Name);
        std::vector<address_pair> routes;
        routes.reserve(pData->Count);
        for (ULONG i = 0; i < pData->Count; ++i)
            routes.push_back({pData->Routes[i].Addr, pData->Routes[i].Mask});
        m_name = std::move(name);
        m_routes = std::move(routes);
        write_name_and_routes();

        const std::size_t size = properties_header + 2 * m_name.size();
        // A name of 505 units gives 14 + 1010 = 1024 bytes and still fits; 506 units give 1026 and
        // throw.
        if (size > max_event_payload)
            throw io::overflow(static_cast<std::uint32_t>(size), max_event_payload);
        std::vector<BYTE> payload;
        payload.reserve(size);
        put_u32(payload, m_pair.address);
        put_u32(payload, m_pair.mask);
        put_u32(payload, static_cast<std::uint32_t>(m_routes.size()));
        // The length counts UTF-16 units, not bytes, low byte first. The size check above keeps it
        // well inside 16 bits.
        payload.push_back(static_cast<BYTE>(m_name.size()));
        payload.push_back(static_cast<BYTE>(m_name.size() >> 8));
        // The name goes out without a terminator, so a reader depends on the length before it.
        for (char16_t c : m_name) {
            payload.push_back(static_cast<BYTE>(c));
            payload.push_back(static_cast<BYTE>(c >> 8));
        }
        krx::log::post_event(EVENT_SubnetPropertiesChanged, payload.data(), payload.size(), true,
                             GetUnknown(), pData->Name);
    });
}

HRESULT CSubnet::Destroy() {
    return com::guarded([&] {
        // Keeps the object alive while the list and the tree drop their references. It is declared
        // before the lock, so the lock is released first and the object can go only after that.
        krx::com::com_ptr<CSubnet> self(this);
        module_lock lock;
        if (!m_manager && !m_parent)
            throw not_expected{};
        subnet_list& container = m_parent ? m_parent->m_children : m_manager->subnets();
        auto found = std::find_if(container.begin(), container.end(),
                                  [&](const auto& item) { return item.get() == this; });
        // Nothing has been changed yet, so a subnet that is missing from its container fails
        // without side effects.
        if (found == container.end())
            throw generic_error(m_parent ? u"CSubnet was not found found inside CSubnet\n"
                                         : u"CSubnet was not found found inside CSubnetManager\n");
        predestroy_extensions();

        CSubnet* parent = m_parent;
        CSubnetManager* manager = m_manager;
        auto fire_removed = [&] {
            if (parent)
                parent->fire_removed(GetUnknown());
            else
                manager->fire_removed(GetUnknown());
        };
        fire_removed();
        // The list may have changed while the extensions were asked.
        subnet_list& list = parent ? parent->m_children : manager->subnets();
        // Each child moves up one level, in the list and in the registry. When B below A is
        // destroyed, its child C goes from A\Subnets\B\Subnets\C to A\Subnets\C. The old path has
        // to be read before m_parent changes, since key_path follows the parent.
        for (auto& child : m_children) {
            const std::u16string old_path = child->key_path();
            child->m_parent = parent;
            list.push_back(child);
            child->move_key(old_path);
            if (parent)
                parent->fire_inserted(child->GetUnknown());
            else
                manager->fire_inserted(child->GetUnknown());
        }
        // The children now belong to the other list. Left here as well, they would be
        // disconnected, unbound and unloaded along with this subnet by the steps below.
        m_children.clear();
        // The child keys that did not load go up with the children.
        if (!m_kept_subnets.empty()) {
            kept_key_list& kept = parent ? parent->m_kept_subnets : manager->kept_subnets();
            std::u16string path = module_key_path;
            if (parent)
                path += u"\\" + parent->key_path() + u"\\Subnets";
            krx::registry::_key target;
            target.create(HKEY_LOCAL_MACHINE, path.c_str());
            for (const auto& entry : m_kept_subnets) {
                // A kept key for which writes_child answers true is neither written nor handed up,
                // so the live child in the list takes precedence.
                if (writes_child(list, entry.first))
                    continue;
                entry.second.write(target, entry.first.c_str());
                kept.push_back(entry);
            }
            m_kept_subnets.clear();
        }

        // Disconnect comes before unbind because detach_entry calls SetSubnet on the interface
        // that unbind_step lets go.
        disconnect_step();
        unbind_step();
        {
            krx::registry::_key module_key;
            module_key.create(HKEY_LOCAL_MACHINE, module_key_path);
            // Has to stand between the two neighbours: the children's keys have already been moved
            // out from under this one, and key_path still needs the parent that unload_step
            // clears.
            module_key.delete_key(key_path().c_str(), false);
        }
        unload_step();
        // Searched afresh, because the children appended to this list have made the earlier
        // iterator unusable.
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.get() == this; });
        if (it != list.end())
            list.erase(it);
    });
}

HRESULT CSubnet::Ping(ULONG) {
    return E_NOTIMPL;
}

HRESULT CSubnet::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = m_alarm_count;
    return S_OK;
}

HRESULT CSubnet::GetAlarm(LONG, REFIID, void**) {
    return E_NOTIMPL;
}

// Only stores the new total. Callers that want parents, trap and event to follow compare the
// values and use report_alarm_change.
void CSubnet::recompute_alarm_count() noexcept {
    LONG total = 0;
    for (const auto& child : m_children)
        total = roll_up(total, child->m_alarm_count);
    for (const node_entry& entry : m_nodes)
        total = roll_up(total, entry.alarm_count);
    m_alarm_count = total;
}

void CSubnet::report_alarm_change(LONG total) {
    // Stored before the parent is told, because the parent's AlarmCountChanged ignores the total
    // passed for a child and reads it from the child's own field.
    m_alarm_count = total;
    if (m_parent)
        m_parent->AlarmCountChanged(GetUnknown(), total);
    else if (m_manager)
        m_manager->AlarmCountChanged(GetUnknown(), total);
    // A trap that cannot go out does not hide the change: the event still fires.
    HRESULT hr = m_manager ? m_manager->send_alarm_trap(source_text(), total) : E_UNEXPECTED;
    // The failure goes to the debugger output only, and the caller does not learn of it.
    if (FAILED(hr)) {
        WCHAR line[160];
        _snwprintf(line, 160, u"Subnet: the alarm trap of %ls was not sent (0x%08X).\n",
                   key_name(m_pair).c_str(), static_cast<unsigned>(hr));
        OutputDebugStringW(line);
    }
    fire_alarm_count(total);
}

// Takes reports from nodes and from child subnets alike. A node's count is saved in its entry; a
// child matches no entry, and its new count is picked up from the child itself. Then the whole
// total is built again.
HRESULT CSubnet::AlarmCountChanged(IUnknown* Source, LONG Count) {
    return com::guarded([&] {
        // Insert reaches this through attach_interface with the lock already held, so module_lock
        // must allow the same thread to enter twice.
        module_lock lock;
        LONG total = 0;
        for (const auto& child : m_children)
            total = roll_up(total, child->m_alarm_count);
        for (node_entry& entry : m_nodes) {
            // Works by plain pointer comparison because entry.node holds the identity pointer, so
            // Source has to be the object's IUnknown.
            if (entry.node && entry.node.get() == Source)
                entry.alarm_count = Count;
            total = roll_up(total, entry.alarm_count);
        }
        // An unchanged total ends the climb: no trap, no event and no call to the parent.
        if (total == m_alarm_count)
            return;
        report_alarm_change(total);
    });
}

HRESULT CSubnet::FindPath(IIpGateway* pExclude, ULONG dwAddress, IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&]() -> HRESULT {
        // The gateways are collected under the lock and called after it is released, as each call
        // can run on through further gateways and subnets. The references here keep them alive
        // meanwhile.
        std::vector<krx::com::com_ptr<IIpGateway>> gateways;
        {
            module_lock lock;
            for (const node_entry& entry : m_nodes) {
                // One entry without an interface fails the whole search, whereas one whose node
                // cannot be had is merely skipped.
                if (!entry.iface)
                    return E_POINTER;
                krx::com::com_ptr<IIpNode> node;
                if (FAILED(entry.iface->GetNode(node.put())) || !node)
                    continue;
                krx::com::com_ptr<IIpGateway> gateway;
                if (SUCCEEDED(node->QueryInterface(IID_IIpGateway, gateway.put_void())) && gateway &&
                    gateway.get() != pExclude)
                    gateways.push_back(gateway);
            }
        }
        for (const auto& gateway : gateways) {
            krx::com::com_ptr<IEnumUnknown> rest;
            // Passes this subnet as the one to leave out, so the gateway does not search straight
            // back into it.
            if (FAILED(gateway->FindPath(static_cast<IIpSubnet*>(this), dwAddress, rest.put())) || !rest)
                continue;
            // The first gateway that answers wins; paths are not compared for length. This subnet
            // is put in front, so two items from the gateway make a path of three.
            std::vector<krx::com::com_ptr<IUnknown>> path{identity(GetUnknown())};
            for (;;) {
                krx::com::com_ptr<IUnknown> item;
                if (rest->Next(1, item.put(), nullptr) != S_OK)
                    break;
                path.push_back(item);
            }
            std::vector<IUnknown*> raw;
            for (const auto& item : path)
                raw.push_back(item.get());
            return krx::com::create_enumerator<IEnumUnknown>(raw, ppenum);
        }
        // Reached when no gateway knew a way, or when the only one was pExclude; the output
        // pointer is still null.
        return E_FAIL;
    });
}

HRESULT CSubnet::SearchNodes(IKrxSearchContext* Context, IKrxSearchResult** Result) {
    if (!Context || !Result)
        return E_POINTER;
    *Result = nullptr;
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        CComObject<CKrxSearchResult>* raw = nullptr;
        if (FAILED(CComObject<CKrxSearchResult>::CreateInstance(&raw)))
            return E_OUTOFMEMORY;
        krx::com::com_ptr<IKrxSearchResult> result(raw);
        for (const node_entry& entry : m_nodes) {
            if (!entry.iface)
                return E_POINTER;
            krx::com::com_ptr<IIpNode> node;
            if (FAILED(entry.iface->GetNode(node.put())) || !node)
                continue;
            // The return value is not looked at, so a node the context cannot handle does not stop
            // the others from being searched.
            Context->SearchObject(node.get(), result.get());
        }
        *Result = result.detach();
        return S_OK;
    });
}

// Adds without looking for duplicates, so an object added twice is listed twice.
HRESULT CKrxSearchResult::Add(IUnknown* punk) {
    if (!punk)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        m_items.emplace_back(punk);
    });
}

HRESULT CKrxSearchResult::Enum(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        std::vector<IUnknown*> items;
        for (const auto& item : m_items)
            items.push_back(item.get());
        return krx::com::create_enumerator<IEnumUnknown>(items, ppenum);
    });
}

} // namespace subnet
