// The subnet manager: the module's one service object, its life cycle, the subnet tree's operations and
// the subscription to the IP hardware modules.
#include "subnet_manager.h"

#include "address_registry.h"
#include "subnet_tree.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <krx/platform/library.h>
#include <krx/platform/registry_store.h>
#include <modulekit/enterprise_number.h>
#include <modulekit/log.h>
#include <modulekit/class_registration.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <krx/platform/this_module.h>
#include <system/object_service.h>
#include <system/snmp_trap_service.h>
#include <win/atlenum.h>
#include <win/text.h>

#include <algorithm>
#include <atomic>

namespace subnet {

namespace {

// Set by the FinalConstruct that wins and cleared by that object's FinalRelease. It holds no
// reference.
std::atomic<CSubnetManager*> the_manager{nullptr};

// The collected pointers carry no reference of their own, so the list must not change until the
// enumerator is made; EnumSubnets holds the module lock for this.
HRESULT enumerate(const subnet_list& list, IEnumUnknown** ppenum) {
    std::vector<IUnknown*> items;
    for (const auto& subnet : list)
        items.push_back(subnet->GetUnknown());
    return krx::com::create_enumerator<IEnumUnknown>(items, ppenum);
}

// Hands out a counted reference, which the caller must release. The out pointer must have been
// checked for null already.
HRESULT give(CSubnet* subnet, IManagedSubnet** out) {
    *out = static_cast<IManagedSubnet*>(subnet);
    (*out)->AddRef();
    return S_OK;
}

// Runs step on each top-level subnet; one that throws leaves the list.
template <class Step>
void each_or_drop(subnet_list& list, Step step) {
    // The index moves on after a success alone. With A, B and C, if B throws at index 1 it is
    // erased, C slides to index 1 and is handled next.
    for (std::size_t i = 0; i < list.size();) {
        try {
            step(*list[i]);
            ++i;
        } catch (...) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Takes subnets from the front, each leaving the list after its unload step. If a step throws,
// that subnet and those behind it are still in the list.
void unload_list(subnet_list& list) {
    while (!list.empty()) {
        list.front()->unload_step();
        list.erase(list.begin());
    }
}

} // namespace

HRESULT CSubnetManager::UpdateRegistry(BOOL do_register) {
    // The keys from the class's entry in idl/subnet_naming.idl; the description is also the registrar's
    // class name.
    const krx::modulekit::class_keys& keys = SubnetManager_class_keys;
    const ATL::registration_module module{krx::platform::this_module(), LIBID_SubnetLib};
    return krx::modulekit::update_class(module, keys.description, keys, do_register);
}

HRESULT CSubnetManager::FinalConstruct() {
    CSubnetManager* expected = nullptr;
    // The exchange succeeds for one object at a time. A second one gets E_UNEXPECTED, and its
    // m_constructed stays unset, so its FinalRelease leaves the pointer of the first alone.
    if (!the_manager.compare_exchange_strong(expected, this))
        return E_UNEXPECTED;
    m_constructed = true;
    return S_OK;
}

void CSubnetManager::FinalRelease() {
    if (m_constructed) {
        CSubnetManager* expected = this;
        // Cleared before the subnets unload, so instance() already gives null to code that runs
        // during the unload.
        the_manager.compare_exchange_strong(expected, nullptr);
    }
    // A release has no one to report to, so errors end here. The clear below drops whatever an
    // interrupted unload left in the list.
    com::ignore_errors([&] { unload_list(m_subnets); });
    m_subnets.clear();
    m_subscriptions.clear();
}

// Null before the manager is constructed and after its release, so callers must test it. No
// reference is added.
CSubnetManager* CSubnetManager::instance() noexcept {
    return the_manager.load();
}

HRESULT CSubnetManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_SubnetManager;
    return S_OK;
}

// Handles an event of a hardware module. The result of guarded is dropped and S_OK returned, so a
// node that cannot be placed is not reported as an error to the module that raised the event.
HRESULT CSubnetManager::IpNodeCreated(IIpNode* pNode) {
    if (pNode) {
        com::guarded([&] {
            module_lock lock;
            node_arrival(pNode);
        });
    }
    return S_OK;
}

HRESULT CSubnetManager::IpNodeDestroyed(IIpNode* pNode) {
    // The unit is no IP node any more (its mask returned to 0): it leaves the subnets it was placed in.
    if (pNode) {
        com::guarded([&] {
            module_lock lock;
            node_departure(pNode);
        });
    }
    return S_OK;
}

HRESULT CSubnetManager::IpInterfaceChanged(IIpInterface*) {
    return S_OK;
}

// Ignores the arguments and works the total out anew from the top-level subnets, so a missed or
// repeated event leaves no lasting error in it. An unchanged total raises no event.
HRESULT CSubnetManager::AlarmCountChanged(IUnknown*, LONG) {
    module_lock lock;
    LONG total = 0;
    for (const auto& subnet : m_subnets)
        total = roll_up(total, subnet->alarm_count());
    if (total != m_alarm_total) {
        // Stored before the event is raised, so a sink that asks GetAlarmCount in reply gets the
        // new total.
        m_alarm_total = total;
        fire_alarm_count(total);
    }
    return S_OK;
}

HRESULT CSubnetManager::ReadData(MANAGERDATA*) {
    return S_OK;
}

HRESULT CSubnetManager::WriteData(MANAGERDATA*) {
    return S_OK;
}

HRESULT CSubnetManager::EnumSubnets(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return enumerate(m_subnets, ppenum);
    });
}

// Finds a subnet by a host address, whereas FindSubnet wants the exact address and mask. The
// result pointer is null on every failure past the argument check.
HRESULT CSubnetManager::QuerySubnet(ULONG Address, IManagedSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    *ppSubnet = nullptr;
    return com::guarded([&] {
        module_lock lock;
        CSubnet* found = find_host(m_subnets, Address);
        if (!found)
            throw generic_error(u"No subnet found that contains the specified address");
        give(found, ppSubnet);
    });
}

HRESULT CSubnetManager::FindSubnet(ULONG Address, ULONG Mask, IManagedSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    *ppSubnet = nullptr;
    return com::guarded([&] {
        module_lock lock;
        CSubnet* found = find_pair(m_subnets, {Address, Mask});
        if (!found || found->pair() != address_pair{Address, Mask})
            throw generic_error(u"Subnet does not exist");
        give(found, ppSubnet);
    });
}

HRESULT CSubnetManager::CreateSubnet(SUBNETINIT* pInit, IManagedSubnet** ppSubnet) {
    if (!pInit || !ppSubnet)
        return E_POINTER;
    *ppSubnet = nullptr;
    return com::guarded([&] {
        module_lock lock;
        // The true makes an existing subnet with the same pair an error instead of a result.
        krx::com::com_ptr<CSubnet> created =
            create_subnet({pInit->Address.Address, pInit->Address.Mask}, true);
        give(created.get(), ppSubnet);
    });
}

// Puts a subnet at its place in the tree, under the subnet that covers it or at the top level. If
// the pair exists already, exact_fails decides between an error and returning the existing subnet.
// The caller must hold the module lock, since the tree is changed here.
krx::com::com_ptr<CSubnet> CSubnetManager::create_subnet(address_pair pair, bool exact_fails) {
    CSubnet* covering = find_pair(m_subnets, pair);
    if (covering && covering->pair() == pair) {
        if (exact_fails)
            throw generic_error(u"Subnet already exists");
        return krx::com::com_ptr<CSubnet>(covering);
    }
    subnet_list& container = covering ? covering->children() : m_subnets;
    krx::com::com_ptr<CSubnet> created = CSubnet::create(this, covering, pair);
    auto fire_on_container = [&](bool inserted, IUnknown* item) {
        if (covering)
            inserted ? covering->fire_inserted(item) : covering->fire_removed(item);
        else
            inserted ? fire_inserted(item) : fire_removed(item);
    };
    // Adoption: the container's subnets that the new one contains move under it.
    for (std::size_t i = 0; i < container.size();) {
        krx::com::com_ptr<CSubnet> sibling = container[i];
        if (!contains(pair, sibling->pair())) {
            ++i;
            continue;
        }
        // Raised while the subnet is still in its old container, so a sink sees it leave the place
        // it knew.
        fire_on_container(false, sibling->GetUnknown());
        // Taken before set_parent, because the key path depends on the parent; afterwards the old
        // place of the stored key could no longer be worked out.
        const std::u16string old_path = sibling->key_path();
        sibling->set_parent(created.get());
        created->children().push_back(sibling);
        container.erase(container.begin() + static_cast<std::ptrdiff_t>(i));
        sibling->move_key(old_path);
    }
    // Added after the adoption loop, so the loop goes over the older subnets and does not meet the
    // new one.
    container.push_back(created);
    // Update and Connect of the new subnet itself: it has no entries or extensions yet, so only its count.
    created->recompute_alarm_count();
    created->write_name_and_routes();
    // Raised last, when the adopted subnets, the count and the stored values are in place.
    fire_on_container(true, created->GetUnknown());
    return created;
}

// Three failures are told apart: E_FAIL when no subnet holds the address, an error with text when
// the subnet has no entry for it, and E_POINTER when the entry exists but has no node object.
HRESULT CSubnetManager::FindNode(ULONG Address, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        CSubnet* found = find_host(m_subnets, Address);
        if (!found)
            return E_FAIL;
        node_entry* entry = found->entry_at(Address);
        if (!entry)
            throw generic_error(u"A node with the specified IP Address was not found.");
        if (!entry->node)
            return E_POINTER;
        return entry->node->QueryInterface(riid, ppv);
    });
}

// Walks the objects in the site's container, picks out the IP hardware modules and passes their
// nodes to node_arrival, as the IpNodeCreated event does for a single node.
HRESULT CSubnetManager::Populate() {
    return com::guarded([&] {
        module_lock lock;
        if (!site())
            throw bad_pointer{};
        krx::com::com_ptr<IContainer> modules;
        com::check(site()->GetObjectService(IID_IContainer, modules.put_void()));
        if (!modules)
            throw bad_pointer{};
        krx::com::com_ptr<IEnumUnknown> items;
        com::check(modules->EnumContained(items.put()));
        for (;;) {
            krx::com::com_ptr<IUnknown> item;
            // The fetched count may be null because one item is asked for. Any result but S_OK
            // ends the walk, a failure as well as the end of the list.
            if (!items || items->Next(1, item.put(), nullptr) != S_OK)
                break;
            krx::com::com_ptr<IIpHardwareModule> module;
            if (FAILED(item->QueryInterface(IID_IIpHardwareModule, module.put_void())) || !module)
                continue;
            krx::com::com_ptr<IEnumUnknown> nodes;
            if (FAILED(module->EnumIpNodes(nodes.put())) || !nodes)
                continue;
            for (;;) {
                krx::com::com_ptr<IUnknown> element;
                if (nodes->Next(1, element.put(), nullptr) != S_OK)
                    break;
                krx::com::com_ptr<IIpNode> node;
                // Each node has its own guard, so one that cannot be placed does not stop the
                // rest.
                if (SUCCEEDED(element->QueryInterface(IID_IIpNode, node.put_void())) && node)
                    com::guarded([&] { node_arrival(node.get()); });
            }
        }
        // Sets the total straight from the subnets. Unlike AlarmCountChanged, it raises no event
        // of its own for a changed total.
        LONG total = 0;
        for (const auto& subnet : m_subnets)
            total = roll_up(total, subnet->alarm_count());
        m_alarm_total = total;
    });
}

HRESULT CSubnetManager::FindPath(ULONG dwSource, ULONG dwDestination, IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    module_lock lock;
    CSubnet* found = find_host(m_subnets, dwSource);
    if (!found)
        return E_FAIL;
    // The search starts in the subnet that holds the source. The destination is not looked up
    // here; the subnet's FindPath deals with it.
    return found->FindPath(nullptr, dwDestination, ppenum);
}

HRESULT CSubnetManager::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = m_alarm_total;
    return S_OK;
}

HRESULT CSubnetManager::GetAlarm(LONG, REFIID, void**) {
    return E_NOTIMPL;
}

HRESULT CSubnetManager::EnumContained(IEnumUnknown** ppenum) {
    return EnumSubnets(ppenum);
}

// Counts the top-level subnets; those nested under them are left out.
HRESULT CSubnetManager::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_subnets.size());
    return S_OK;
}

// A null or an object that is not an IP node is answered with S_FALSE, which is a success code, so
// callers must compare with S_OK and not use SUCCEEDED.
HRESULT CSubnetManager::CanInsert(IUnknown* punk) {
    krx::com::com_ptr<IIpNode> node;
    return punk && SUCCEEDED(punk->QueryInterface(IID_IIpNode, node.put_void())) && node ? S_OK : S_FALSE;
}

// Takes the same path as IpNodeCreated, but here a failure to place the node is returned to the
// caller.
HRESULT CSubnetManager::Insert(IUnknown* punk) {
    return com::guarded([&] {
        krx::com::com_ptr<IIpNode> node;
        if (!punk || FAILED(punk->QueryInterface(IID_IIpNode, node.put_void())) || !node)
            throw generic_error(u"Cannot insert object that is not an IP Node");
        module_lock lock;
        node_arrival(node.get());
    });
}

krx::com::com_ptr<IServiceProvider> CSubnetManager::site_services() {
    krx::com::com_ptr<IServiceProvider> provider;
    com::check(site()->GetObjectService(IID_IServiceProvider, provider.put_void()));
    if (!provider)
        throw bad_pointer{};
    return provider;
}

HRESULT CSubnetManager::send_alarm_trap(const std::u16string& text, LONG count) noexcept {
    // A local reference keeps the service alive until SendTrap returns, even if on_unbind resets
    // the member during the call. Outside the span from on_bind to on_unbind there is no service
    // and the result is E_UNEXPECTED.
    krx::com::com_ptr<ISnmpTrapService> traps = m_trap_service;
    if (!traps)
        return E_UNEXPECTED;
    // As the server's trap service reads it.
    const ULONG enterprise = krx::registry::enterprise_number();
    // The names begin with 1.3.6.1.4.1, the standard arc for private enterprises, followed by the
    // enterprise number. Each of the three has 12 arcs, and the lengths given below must change
    // with them.
    ULONG trap[] = {1, 3, 6, 1, 4, 1, enterprise, 31, 1, 2, 0, alarm_trap_arc};
    ULONG text_name[] = {1, 3, 6, 1, 4, 1, enterprise, 31, 1, 2, 100, 1};
    ULONG count_name[] = {1, 3, 6, 1, 4, 1, enterprise, 31, 1, 2, 100, 2};
    // The text in the ANSI code page, at most 259 bytes; one that does not fit goes empty.
    char bytes[260] = {};
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes, 259,
                                     nullptr, nullptr);
    // A text that is empty or too long makes the conversion return 0. The trap is still sent, with
    // a text of length 0 and the count.
    if (length <= 0)
        length = 0;
    SNMP_BINDING bindings[2] = {};
    bindings[0].Name = {12, text_name};
    bindings[0].Type = SNMP_TYPE_OCTETS;
    // The length travels with the bytes, so no terminator is counted.
    bindings[0].Value.Octets = {static_cast<ULONG>(length), reinterpret_cast<BYTE*>(bytes)};
    bindings[1].Name = {12, count_name};
    bindings[1].Type = SNMP_TYPE_INTEGER;
    bindings[1].Value.Integer = count;
    SNMP_OID oid{12, trap};
    SNMP_BINDING_ARRAY array{2, bindings};
    // The names, the text and the bindings are on this stack frame and are valid until the call
    // returns.
    return traps->SendTrap(&oid, &array);
}

// Attaches the log and obtains the trap service before the subnets bind, so both are there for
// whatever their bind steps do. A missing trap service throws and no subnet is bound, while a
// subnet whose own step throws is dropped and the others go on.
void CSubnetManager::on_bind(IBindCtx* bind_context) {
    krx::log::attach(site());
    krx::com::com_ptr<IServiceProvider> provider;
    com::check(site()->GetObjectService(IID_IServiceProvider, provider.put_void()));
    if (!provider)
        throw bad_pointer{};
    krx::com::com_ptr<ISnmpTrapService> traps;
    com::check(provider->QueryService(SID_SnmpTrapService, IID_ISnmpTrapService, traps.put_void()));
    m_trap_service = traps;
    each_or_drop(m_subnets, [&](CSubnet& subnet) { subnet.bind_step(bind_context); });
}

// Connects the subnets first and then subscribes to the hardware modules, so no event of theirs
// comes through these subscriptions before the subnets have had their connect step.
void CSubnetManager::on_connect() {
    each_or_drop(m_subnets, [](CSubnet& subnet) { subnet.connect_step(); });
    krx::com::com_ptr<IContainer> modules;
    com::check(site()->GetObjectService(IID_IContainer, modules.put_void()));
    if (!modules)
        throw bad_pointer{};
    krx::com::com_ptr<IEnumUnknown> items;
    com::check(modules->EnumContained(items.put()));
    for (;;) {
        krx::com::com_ptr<IUnknown> item;
        if (!items || items->Next(1, item.put(), nullptr) != S_OK)
            break;
        krx::com::com_ptr<IIpHardwareModule> module;
        if (FAILED(item->QueryInterface(IID_IIpHardwareModule, module.put_void())) || !module)
            continue;
        // Stays 0 if the module refuses the subscription. The pair is stored all the same, and
        // on_disconnect skips a zero cookie.
        DWORD cookie = 0;
        AtlAdvise(module.get(), static_cast<IIpHardwareModuleEvents*>(this), IID_IIpHardwareModuleEvents,
                  &cookie);
        m_subscriptions.emplace_back(module, cookie);
    }
}

void CSubnetManager::on_update() {
    each_or_drop(m_subnets, [](CSubnet& subnet) { subnet.update_step(); });
}

// The subscriptions end here: each module's sink list holds the manager, which holds the module.
void CSubnetManager::on_disconnect() {
    for (auto& subnet : m_subnets)
        subnet->disconnect_step();
    for (auto& [module, cookie] : m_subscriptions) {
        if (cookie)
            AtlUnadvise(module.get(), IID_IIpHardwareModuleEvents, cookie);
    }
    m_subscriptions.clear();
}

// Undoes on_bind. The trap service goes first, so an alarm raised while the subnets unbind gets
// E_UNEXPECTED from send_alarm_trap.
void CSubnetManager::on_unbind() {
    m_trap_service.reset();
    krx::log::detach();
    for (auto& subnet : m_subnets)
        subnet->unbind_step();
}

// Builds the top level from the subkeys of the module's key. A subkey that is not an address pair,
// or whose contents do not load, does not stop the others: it is put among the kept subnets, and
// on_save writes it back.
void CSubnetManager::on_load() {
    // The registry is read afresh, so what an earlier unload or restore kept must not be mixed
    // with it.
    m_kept_keys.clear();
    m_kept_subnets.clear();
    krx::registry::_key module_key;
    module_key.create(HKEY_LOCAL_MACHINE, module_key_path);
    std::vector<std::u16string> names;
    // The names are collected before any is opened, since enumeration by index may skip or repeat
    // subkeys if keys are added or removed meanwhile.
    for (DWORD index = 0;; ++index) {
        // A registry key name has at most 255 characters, so 260 leaves room for the terminator.
        // The call returns the length without it.
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumKeyExW(module_key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    for (const std::u16string& name : names) {
        krx::com::com_ptr<CSubnet> subnet;
        try {
            // The name is parsed inside the try, so one that is no address pair ends in the
            // handler with subnet still null, and its key is kept.
            subnet = CSubnet::create(this, nullptr, parse_key_name(name.c_str()));
            krx::registry::_key key;
            key.create(module_key, name.c_str());
            subnet->load_contents(key);
            m_subnets.push_back(subnet);
        } catch (...) {
            if (subnet) {
                // The subnet may have loaded part of its contents before the failure. An error in
                // the unload is ignored so that the key is still kept below.
                com::ignore_errors([&] { subnet->unload_step(); });
            }
            keep_key(m_kept_subnets, module_key, {}, name);
        }
    }
    // Subnets that load_order ranks equal stay in the order of the enumeration.
    std::stable_sort(m_subnets.begin(), m_subnets.end(),
                     [](const auto& a, const auto& b) { return load_order(a->pair(), b->pair()); });
}

void CSubnetManager::on_save() {
    // One transaction: a failure part-way leaves the stored tree as it was.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    if (LSTATUS status = transaction.begin(); status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::create_key, module_key_path, status);
    krx::registry::_key module_key;
    module_key.create(HKEY_LOCAL_MACHINE, module_key_path);
    // The tree is written anew and not compared with what is stored, so keys of subnets that are
    // gone disappear. It relies on the transaction, as a failure after this point would otherwise
    // lose the stored tree.
    module_key.delete_subkeys();
    for (const auto& subnet : m_subnets) {
        krx::registry::_key key;
        key.create(module_key, key_name(subnet->pair()).c_str());
        subnet->write_contents(key);
    }
    // The kept subnets were removed by delete_subkeys too, so they have to be written again at
    // each save.
    write_kept_subnets(module_key, m_kept_subnets, m_subnets);
    module_key.close();
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, module_key_path, status);
}

// Writes the number of top-level subnets, the subnets, and then the kept keys. on_restore reads an
// address and a mask before it hands the stream to restore_contents, so each subnet's backup must
// begin with these two.
void CSubnetManager::on_backup(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer{};
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(m_subnets.size()));
    for (const auto& subnet : m_subnets)
        subnet->backup(stream, system ? 1 : 0);
    // What is kept goes with the backup, so that a restore onto a store without it brings it back.
    write_kept_section(stream, m_kept_subnets, all_kept_keys());
}

// Gathers the kept keys by address pair. The live subnets come first, and try_emplace then adds
// what m_kept_keys holds for pairs not yet present, so a live subnet's list is not replaced by an
// older one.
kept_keys_by_pair CSubnetManager::all_kept_keys() const {
    kept_keys_by_pair kept;
    for (const auto& subnet : m_subnets)
        subnet->collect_kept_keys(kept);
    for (const auto& [pair, keys] : m_kept_keys)
        kept.try_emplace(pair, keys);
    // Done after the merge: an empty list collected from a live subnet still holds off the older
    // list for that pair, and is then dropped.
    std::erase_if(kept, [](const auto& entry) { return entry.second.empty(); });
    return kept;
}

void CSubnetManager::on_restore(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer{};
    // Read whole before anything joins the tree: a damaged stream changes nothing.
    subnet_list restored;
    kept_key_list kept_top;
    kept_keys_by_pair kept;
    try {
        com::stream_reader in(stream);
        const std::uint32_t count = in.read_u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            address_pair pair;
            pair.address = in.read_u32();
            pair.mask = in.read_u32();
            krx::com::com_ptr<CSubnet> subnet = CSubnet::create(this, nullptr, pair);
            // Added before its contents are read, so that if the reading fails the handler unloads
            // this half-restored subnet with the others.
            restored.push_back(subnet);
            subnet->restore_contents(stream, system ? 1 : 0);
        }
        read_kept_section(stream, kept_top, kept);
    } catch (...) {
        // Errors of the unload are ignored so that the rethrow passes on the one that stopped the
        // restore.
        com::ignore_errors([&] { unload_list(restored); });
        throw;
    }
    // What the backup kept comes first; of what the unload kept, the names it lacks.
    merge_kept(m_kept_subnets, kept_top);
    for (const auto& [pair, keys] : kept)
        merge_kept(m_kept_keys[pair], keys);
    for (auto& subnet : restored) {
        // The merge above must be complete by now, because each subnet takes its share of
        // m_kept_keys before it joins the tree.
        subnet->adopt_kept_keys(m_kept_keys);
        m_subnets.push_back(subnet);
    }
}

void CSubnetManager::on_unload() {
    // Collected before the unload, since the list is read from the live subnets. A restore that
    // follows finds the keys here, while on_load clears them.
    m_kept_keys = all_kept_keys();
    unload_list(m_subnets);
}

} // namespace subnet
