// CNetwork: loading from the registry, backup and restore.
#include "container_helpers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>

namespace network {

using namespace container_detail;

namespace {

// The sub-keys of key by index, each opened for reading, with its name.
template <class Each>
void for_each_subkey(krx::registry::_key& key, const WCHAR* name, Each&& each) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    krx::registry::_key parent;
    parent.open(handle, nullptr, KEY_READ);
    RegCloseKey(handle);
    for (DWORD index = 0;; ++index) {
        WCHAR child[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(parent, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        each(parent, child);
    }
}

bool name_less(const std::u16string& a, const std::u16string& b) {
    return a < b;
}

} // namespace

void CNetwork::load(HKEY key_handle) {
    krx::registry::_key key;
    key.open(key_handle, nullptr, KEY_READ);
    load_own(key);
    keep_unknown_keys(key, {u"Items", u"Properties", u"Sites", u"Groups"});
    auto load_site = [&](CGroup* group, krx::registry::_key& parent, const WCHAR* name) {
        try {
            std::uint32_t number = 0;
            if (!parse_number(name, number))
                throw generic_error(u"bad site key");
            krx::com::com_ptr<CSite> site = make_object<CSite>();
            binding_registry<CSite>::instance().bind(site.get(), number);
            krx::registry::_key own;
            own.open(parent, name, KEY_READ);
            site->load_own(own);
            site->m_network = this;
            GetUnknown()->AddRef();
            if (group) {
                site->m_group = group;
                group->GetUnknown()->AddRef();
                group->m_sites.push_back(site);
            } else {
                m_sites.push_back(site);
            }
            site->keep_unknown_keys(own, {u"Items", u"Properties"});
        } catch (const error& e) {
            // A site that cannot be read is left out, its key kept for the saves; the others load.
            if (group)
                group->keep_child_key(parent, u"Sites", name, e);
            else
                keep_child_key(parent, u"Sites", name, e);
        }
    };
    for_each_subkey(key, u"Sites", [&](krx::registry::_key& parent, const WCHAR* name) {
        load_site(nullptr, parent, name);
    });
    for_each_subkey(key, u"Groups", [&](krx::registry::_key& parent, const WCHAR* name) {
        try {
            std::uint32_t number = 0;
            if (!parse_number(name, number))
                throw generic_error(u"bad group key");
            krx::com::com_ptr<CGroup> group = make_object<CGroup>();
            binding_registry<CGroup>::instance().bind(group.get(), number);
            krx::registry::_key own;
            own.open(parent, name, KEY_READ);
            group->load_own(own);
            group->m_network = this;
            GetUnknown()->AddRef();
            m_groups.push_back(group);
            group->keep_unknown_keys(own, {u"Items", u"Properties", u"Sites"});
            for_each_subkey(own, u"Sites", [&](krx::registry::_key& sites, const WCHAR* site_name) {
                load_site(group.get(), sites, site_name);
            });
        } catch (const error& e) {
            // A group that cannot be read is left out, its key kept for the saves; the others load.
            keep_child_key(parent, u"Groups", name, e);
        }
    });
    std::stable_sort(m_sites.begin(), m_sites.end(),
                     [](const auto& a, const auto& b) { return name_less(a->m_name, b->m_name); });
    std::stable_sort(m_groups.begin(), m_groups.end(),
                     [](const auto& a, const auto& b) { return name_less(a->m_name, b->m_name); });
}

void CNetwork::backup(IStream* stream, bool system) {
    com::stream_writer out(stream);
    out.write_string(m_name.c_str());
    out.write_u32(static_cast<std::uint32_t>(m_groups.size()));
    for (const auto& group : m_groups) {
        out.write_u32(binding_registry<CGroup>::instance().number_of(group.get()));
        group->backup_own(stream, system);
        out.write_u32(static_cast<std::uint32_t>(group->m_sites.size()));
        for (const auto& site : group->m_sites) {
            out.write_u32(binding_registry<CSite>::instance().number_of(site.get()));
            site->backup_own(stream, system);
        }
    }
    out.write_u32(static_cast<std::uint32_t>(m_sites.size()));
    for (const auto& site : m_sites) {
        out.write_u32(binding_registry<CSite>::instance().number_of(site.get()));
        site->backup_own(stream, system);
    }
    // Items, then properties: what backup_own writes after the name.
    out.write_u32(static_cast<std::uint32_t>(m_items.size()));
    for (const item_entry& entry : m_items) {
        krx::com::com_ptr<IMoniker> moniker = entry.moniker;
        if (!moniker && entry.object)
            com::check(krx::get_moniker(entry.object.get(), moniker.put()));
        out.write_string(display_name(moniker.get()).c_str());
    }
    m_bag.backup(stream, system);
}

void CNetwork::restore(IStream* stream, bool system) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    m_name = text;
    auto new_site = [&](CGroup* group) {
        std::uint32_t number = in.read_u32();
        krx::com::com_ptr<CSite> site = make_object<CSite>();
        binding_registry<CSite>::instance().bind(site.get(), number);
        site->m_network = this;
        GetUnknown()->AddRef();
        if (group) {
            site->m_group = group;
            group->GetUnknown()->AddRef();
        }
        site->restore_own(stream, system);
        if (group)
            group->m_sites.push_back(site);
        else
            m_sites.push_back(site);
    };
    std::uint32_t groups = in.read_u32();
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::uint32_t number = in.read_u32();
        krx::com::com_ptr<CGroup> group = make_object<CGroup>();
        binding_registry<CGroup>::instance().bind(group.get(), number);
        group->m_network = this;
        GetUnknown()->AddRef();
        m_groups.push_back(group);
        group->restore_own(stream, system);
        std::uint32_t sites = in.read_u32();
        for (std::uint32_t s = 0; s < sites; ++s)
            new_site(group.get());
    }
    std::uint32_t sites = in.read_u32();
    for (std::uint32_t s = 0; s < sites; ++s)
        new_site(nullptr);
    std::uint32_t items = in.read_u32();
    for (std::uint32_t i = 0; i < items; ++i) {
        in.read_string(text);
        item_entry entry;
        if (text[0])
            com::parse_moniker(text, entry.moniker.put());
        m_items.push_back(entry);
    }
    m_bag.restore(stream, system);
}

} // namespace network
