#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <krx/platform/registry_store.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/debug.h>

#include <algorithm>
#include <atomic>

namespace network {

namespace {

std::atomic<CNetworkManager*> live_manager{nullptr};

// {9D0F6E2C-41B7-4F0A-8C35-7A1E2B9C4D60}
constexpr GUID kept_section_mark = {
    0x9D0F6E2C, 0x41B7, 0x4F0A, {0x8C, 0x35, 0x7A, 0x1E, 0x2B, 0x9C, 0x4D, 0x60}};

void trace_skipped(const WCHAR* name, const error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    std::u16string line = u"Network: the network key '" + std::u16string(name) +
                          u"' did not load and stays in the store: " + text + u"\n";
    OutputDebugStringW(line.c_str());
}

} // namespace

HRESULT CNetworkManager::FinalConstruct() {
    CNetworkManager* expected = nullptr;
    if (!live_manager.compare_exchange_strong(expected, this))
        return E_UNEXPECTED;
    m_registered = true;
    return S_OK;
}

void CNetworkManager::FinalRelease() {
    if (m_registered)
        live_manager.store(nullptr);
}

HRESULT CNetworkManager::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_NetworkManager;
    return S_OK;
}

krx::com::com_ptr<CNetwork> CNetworkManager::new_network(std::uint32_t number) {
    krx::com::com_ptr<CNetwork> network = make_object<CNetwork>();
    binding_registry<CNetwork>::instance().bind(network.get(), number);
    network->m_manager = this;
    GetUnknown()->AddRef();
    return network;
}

HRESULT CNetworkManager::CreateNetwork(LPWSTR name, INetwork** result) {
    return com::guarded([&] {
        if (!name || !result)
            throw bad_pointer();
        *result = nullptr;
        check_name(name);
        module_guard lock;
        std::uint32_t number = draw_number<CNetwork>(NETWORK_OBJECT_TYPE_NETWORK);
        krx::com::com_ptr<CNetwork> network = new_network(number);
        try {
            network->m_name = name;
            network->connect();
            network->save_own();
        } catch (...) {
            network->clear();
            network->m_manager = nullptr;
            GetUnknown()->Release();
            throw;
        }
        m_networks.push_back(network);
        network->QueryInterface(IID_INetwork, reinterpret_cast<void**>(result));
        INetwork* created = static_cast<INetwork*>(network.get());
        static_cast<event_point<CNetworkManager, &IID_INetworkManagerEvents>*>(this)
            ->post_event<INetworkManagerEvents>(
                [source = krx::com::com_ptr<IUnknown>(GetUnknown()),
                 held = krx::com::com_ptr<INetwork>(created)](INetworkManagerEvents* sink) {
                    return sink->NetworkCreated(source.get(), held.get());
                });
        static_cast<event_point<CNetworkManager, &IID_IContainerEvents>*>(this)->post_event<IContainerEvents>(
            [source = krx::com::com_ptr<IUnknown>(GetUnknown()),
             held = krx::com::com_ptr<IUnknown>(network->GetUnknown())](IContainerEvents* sink) {
                return sink->Inserted(source.get(), held.get());
            });
    });
}

HRESULT CNetworkManager::EnumNetworks(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> networks;
        for (const auto& network : m_networks)
            networks.push_back(network->GetUnknown());
        return krx::com::create_enumerator(networks, result);
    });
}

HRESULT CNetworkManager::ContainedCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = static_cast<LONG>(m_networks.size());
    return S_OK;
}

HRESULT CNetworkManager::BindNetworkObject(NETWORK_OBJECT_TYPE type, ULONG binding, REFIID riid,
                                           void** result) {
    return com::guarded([&]() -> HRESULT {
        IUnknown* object = nullptr;
        switch (type) {
        case NETWORK_OBJECT_TYPE_NETWORK:
            if (CNetwork* found = binding_registry<CNetwork>::instance().find_add_ref(binding))
                object = found->GetUnknown();
            else
                throw binding_not_found(CNetwork::class_name, binding);
            break;
        case NETWORK_OBJECT_TYPE_GROUP:
            if (CGroup* found = binding_registry<CGroup>::instance().find_add_ref(binding))
                object = found->GetUnknown();
            else
                throw binding_not_found(CGroup::class_name, binding);
            break;
        case NETWORK_OBJECT_TYPE_SITE:
            if (CSite* found = binding_registry<CSite>::instance().find_add_ref(binding))
                object = found->GetUnknown();
            else
                throw binding_not_found(CSite::class_name, binding);
            break;
        default:
            return E_INVALIDARG;
        }
        HRESULT hr = object->QueryInterface(riid, result);
        object->Release();
        return hr;
    });
}

void CNetworkManager::on_bind(IBindCtx* bind_context) {
    for (const auto& network : m_networks)
        network->bind(bind_context);
}

void CNetworkManager::on_connect() {
    for (const auto& network : m_networks)
        network->connect();
}

void CNetworkManager::on_disconnect() {
    for (const auto& network : m_networks)
        network->disconnect();
}

void CNetworkManager::on_unbind() {
    for (const auto& network : m_networks)
        network->unbind();
}

template <class Each>
void CNetworkManager::each_object(Each each) {
    for (const auto& network : m_networks) {
        each(NETWORK_OBJECT_TYPE_NETWORK, binding_registry<CNetwork>::instance().number_of(network.get()),
             *network);
        for (const auto& group : network->m_groups) {
            each(NETWORK_OBJECT_TYPE_GROUP, binding_registry<CGroup>::instance().number_of(group.get()),
                 *group);
            for (const auto& site : group->m_sites)
                each(NETWORK_OBJECT_TYPE_SITE, binding_registry<CSite>::instance().number_of(site.get()),
                     *site);
        }
        for (const auto& site : network->m_sites)
            each(NETWORK_OBJECT_TYPE_SITE, binding_registry<CSite>::instance().number_of(site.get()), *site);
    }
}

void CNetworkManager::adopt_kept() {
    each_object([&](NETWORK_OBJECT_TYPE type, std::uint32_t number, network_object& object) {
        if (auto found = m_kept_by_number.find({type, number}); found != m_kept_by_number.end())
            object.adopt_kept(found->second);
    });
}

bool CNetworkManager::names_kept_key(NETWORK_OBJECT_TYPE type, std::uint32_t number) {
    auto reads_as = [&](const std::u16string& name) {
        std::uint32_t read = 0;
        return parse_number(name.c_str(), read) && read == number;
    };
    if (type == NETWORK_OBJECT_TYPE_NETWORK)
        return std::any_of(m_unloaded_keys.begin(), m_unloaded_keys.end(),
                           [&](const auto& entry) { return reads_as(entry.first); });
    const std::u16string word = type == NETWORK_OBJECT_TYPE_GROUP ? u"Groups\\" : u"Sites\\";
    auto in = [&](const kept_store& kept) {
        return std::any_of(kept.keys.begin(), kept.keys.end(), [&](const auto& entry) {
            const std::u16string& path = entry.first;
            return path.size() > word.size() &&
                   krx::registry::same_key_name(std::u16string_view(path).substr(0, word.size()), word) &&
                   reads_as(path.substr(word.size()));
        });
    };
    bool named = false;
    each_object([&](NETWORK_OBJECT_TYPE, std::uint32_t, network_object& object) {
        named = named || in(object.m_kept);
    });
    for (const auto& [owner, kept] : m_kept_by_number)
        named = named || in(kept);
    return named;
}

void CNetworkManager::on_load() {
    m_unloaded_keys.clear();
    m_kept_by_number.clear();
    krx::registry::_key module;
    module.create(HKEY_LOCAL_MACHINE, module_key_path);
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(module, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        try {
            std::uint32_t number = 0;
            if (!parse_number(name, number))
                throw generic_error(u"The key name is not a binding number.");
            krx::com::com_ptr<CNetwork> network = new_network(number);
            try {
                krx::registry::_key key;
                key.open(module, name, KEY_READ);
                network->load(key);
            } catch (...) {
                network->clear();
                network->m_manager = nullptr;
                GetUnknown()->Release();
                throw;
            }
            m_networks.push_back(network);
        } catch (const error& e) {
            trace_skipped(name, e);
            krx::registry::key_tree tree;
            com::ignore_errors([&] { tree = krx::registry::key_tree::read(module, name); });
            m_unloaded_keys.emplace_back(name, std::move(tree));
        }
    }
}

void CNetworkManager::on_save() {
    // All or nothing; a save that runs inside a transaction of its caller is already one.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw krx::registry::_key::_error(krx::registry::_key::_error::create_key, module_key_path, begun);
    krx::registry::_key module;
    module.create(HKEY_LOCAL_MACHINE, module_key_path);
    // Every network key but those that did not load, each with its sub-keys. A key that did not load goes
    // too when a network of its number is held now (one restored): that network's key replaces it.
    std::vector<std::u16string> held;
    for (const auto& network : m_networks)
        held.push_back(network->key_path());
    std::vector<std::u16string> doomed;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(module, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (std::none_of(m_unloaded_keys.begin(), m_unloaded_keys.end(),
                         [&](const auto& entry) { return entry.first == name; }) ||
            std::find(held.begin(), held.end(), name) != held.end())
            doomed.emplace_back(name);
    }
    for (const std::u16string& name : doomed)
        module.delete_key(name.c_str(), false);
    // One that a restore brought, of a store that held it, goes into this one.
    for (const auto& [name, tree] : m_unloaded_keys) {
        if (std::find(held.begin(), held.end(), name) != held.end())
            continue;
        HKEY existing = nullptr;
        if (RegOpenKeyExW(module, name.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            RegCloseKey(existing);
            continue;
        }
        tree.write(module, name.c_str());
    }
    for (const auto& network : m_networks)
        network->save_full();
    if (begun != ERROR_SUCCESS)
        return;
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::create_key, module_key_path, status);
}

CNetworkManager::kept_map CNetworkManager::all_kept() {
    kept_map kept;
    each_object([&](NETWORK_OBJECT_TYPE type, std::uint32_t number, network_object& object) {
        kept[{type, number}] = object.m_kept;
    });
    for (const auto& [number, store] : m_kept_by_number)
        kept.try_emplace(number, store);
    std::erase_if(kept, [](const auto& entry) { return entry.second.empty(); });
    return kept;
}

void CNetworkManager::on_unload() {
    m_kept_by_number = all_kept();
    for (const auto& network : m_networks) {
        network->clear();
        if (network->m_manager) {
            network->m_manager = nullptr;
            GetUnknown()->Release();
        }
    }
    std::vector<krx::com::com_ptr<CNetwork>> networks;
    networks.swap(m_networks);
    // The network keys that did not load are still in the store: the save after a restore keeps them, the
    // next load finds them again.
}

void CNetworkManager::on_backup(bool system, IStream* stream) {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(m_networks.size()));
    for (const auto& network : m_networks) {
        out.write_u32(binding_registry<CNetwork>::instance().number_of(network.get()));
        network->backup(stream, system);
    }
    // What is kept goes with the backup, so that a restore onto a store without it brings it back: a
    // marked section, only when something is kept.
    const kept_map kept = all_kept();
    if (m_unloaded_keys.empty() && kept.empty())
        return;
    krx::registry::write_section_mark(stream, kept_section_mark);
    krx::registry::write_key_trees(stream, m_unloaded_keys);
    out.write_u32(static_cast<std::uint32_t>(kept.size()));
    for (const auto& [owner, store] : kept) {
        out.write_u32(static_cast<std::uint32_t>(owner.first));
        out.write_u32(owner.second);
        krx::registry::write_key_trees(stream, store.keys);
        krx::registry::write_key_trees(stream, store.properties);
        krx::registry::write_values(stream, store.values);
    }
}

void CNetworkManager::read_kept_section(IStream* stream) {
    if (!krx::registry::read_section_mark(stream, kept_section_mark))
        return;
    krx::registry::named_key_trees unloaded = krx::registry::read_key_trees(stream);
    kept_map kept;
    com::stream_reader in(stream);
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = in.read_u32();
        if (type != NETWORK_OBJECT_TYPE_NETWORK && type != NETWORK_OBJECT_TYPE_GROUP &&
            type != NETWORK_OBJECT_TYPE_SITE)
            throw generic_error(u"The kept section of the backup stream is damaged.");
        const std::uint32_t number = in.read_u32();
        kept_store store;
        store.keys = krx::registry::read_key_trees_by_text(stream);
        store.properties = krx::registry::read_key_trees_by_text(stream);
        store.values = krx::registry::read_values(stream);
        kept[{static_cast<NETWORK_OBJECT_TYPE>(type), number}] = std::move(store);
    }
    // What the backup kept comes first; of what the unload kept, the names it lacks.
    merge_kept(m_unloaded_keys, unloaded);
    for (const auto& [owner, store] : kept)
        merge_kept(m_kept_by_number[owner], store);
}

void CNetworkManager::on_restore(bool system, IStream* stream) {
    // What was restored, also part-way, takes back what its kind and number kept.
    try {
        com::stream_reader in(stream);
        std::uint32_t count = in.read_u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t number = in.read_u32();
            krx::com::com_ptr<CNetwork> network = new_network(number);
            m_networks.push_back(network);
            network->restore(stream, system);
        }
        read_kept_section(stream);
    } catch (...) {
        adopt_kept();
        throw;
    }
    adopt_kept();
}

void CNetworkManager::remove_network(CNetwork* network) {
    krx::com::com_ptr<CNetwork> held(network);
    auto it = std::find(m_networks.begin(), m_networks.end(), held);
    if (it == m_networks.end())
        return;
    network->delete_key();
    network->disconnect();
    network->unbind();
    network->clear();
    m_networks.erase(std::find(m_networks.begin(), m_networks.end(), held));
    network->m_manager = nullptr;
    GetUnknown()->Release();
    static_cast<event_point<CNetworkManager, &IID_INetworkManagerEvents>*>(this)
        ->post_event<INetworkManagerEvents>(
            [source = krx::com::com_ptr<IUnknown>(GetUnknown()),
             held = krx::com::com_ptr<INetwork>(static_cast<INetwork*>(network))](
                INetworkManagerEvents* sink) { return sink->NetworkDestroyed(source.get(), held.get()); });
    static_cast<event_point<CNetworkManager, &IID_IContainerEvents>*>(this)->post_event<IContainerEvents>(
        [source = krx::com::com_ptr<IUnknown>(GetUnknown()),
         held = krx::com::com_ptr<IUnknown>(network->GetUnknown())](IContainerEvents* sink) {
            return sink->Removed(source.get(), held.get());
        });
}

} // namespace network
