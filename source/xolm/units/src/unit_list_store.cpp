#include "unit_list_store.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/win32/error.h>
#include <krx/platform/registry_store.h>
#include <modulekit/key_tree_stream.h>
#include <win/debug.h>
#include <win/registry.h>
#include <xolm/core/ignore_errors.h>
#include <xolm/core/mac_bindings.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace pel {

namespace {

// Room for a sub-key name: 260 characters and the terminator.
constexpr DWORD key_name_room = 261;

// Releases a new unit unless it was handed on.
class unit_hold {
public:
    explicit unit_hold(declared_unit* unit) noexcept : m_unit(unit) {}
    ~unit_hold() {
        if (m_unit)
            m_unit->identity()->Release();
    }
    unit_hold(const unit_hold&) = delete;
    unit_hold& operator=(const unit_hold&) = delete;

    declared_unit& operator*() const noexcept { return *m_unit; }
    declared_unit* release() noexcept { return std::exchange(m_unit, nullptr); }

private:
    declared_unit* m_unit;
};

// Appends the unit unless the list has one of its address already (it would take the same datagram
// handler); the skipped one is released.
void append_new(unit_list& list, unit_hold& unit) {
    if (list.find((*unit).address()))
        return;
    list.append(unit.release());
}

std::vector<std::u16string> sub_key_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[key_name_room];
        DWORD size = key_name_room;
        if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, size);
    }
}

std::u16string describe(const error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    return text;
}

// The set-aside value's name: each item holds one.
const std::u16string& value_name(const krx::registry::kept_item& item) {
    return item.fragment.values.front().name;
}

bool named(const krx::registry::named_key_trees& list, const std::u16string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& entry) { return krx::registry::same_key_name(entry.first, name); });
}

} // namespace

listed_unit& listed(declared_unit& unit) {
    auto* face = dynamic_cast<listed_unit*>(&unit);
    if (!face)
        throw com::error(E_NOINTERFACE, nullptr);
    return *face;
}

std::u16string dotted_quad(std::uint32_t address) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const std::string number = std::to_string((address >> shift) & 0xFF);
        text.append(number.begin(), number.end());
        if (shift != 0)
            text.push_back(u'.');
    }
    return text;
}

declared_unit* unit_list_store::load_unit(const krx::registry::_key& list, const WCHAR* name) {
    io::text::input in(name);
    const std::uint32_t address = io::text::read_dotted_quad(in);
    unit_hold unit(m_kind->create(address));
    krx::registry::_key key;
    key.open(list, name, KEY_READ);
    listed(*unit).load_record(key);
    return unit.release();
}

void unit_list_store::load(const krx::registry::_key& from) {
    m_unloaded.clear();
    m_sub_keys.clear();
    m_values.clear();
    std::vector<std::pair<std::u16string, std::u16string>> unloaded; // name, why
    for (const std::u16string& name : sub_key_names(from)) {
        try {
            unit_hold unit(load_unit(from, name.c_str()));
            if (m_list.find((*unit).address())) {
                unloaded.emplace_back(name, u"a second key of its address");
                continue;
            }
            keep_sub_keys(from, name, *unit);
            m_list.append(unit.release());
        } catch (const error& e) {
            unloaded.emplace_back(name, describe(e));
        }
    }
    // A key that a loaded unit's key takes (the key of its own text beside one with more after the
    // address) gives way to that unit.
    for (const auto& [name, why] : unloaded) {
        if (replaced(name))
            OutputDebugStringW((u"PEL: the key '" + std::u16string(m_kind->list_name()) + u"\\" + name +
                                u"' gives way to the unit of its address\n")
                                   .c_str());
        else
            keep_key(from, name, why);
    }
}

void unit_list_store::trace(const std::u16string& path, std::u16string_view why) const {
    OutputDebugStringW((u"PEL: the key '" + std::u16string(m_kind->list_name()) + u"\\" + path +
                        u"' did not load and stays in the store: " + std::u16string(why) + u"\n")
                           .c_str());
}

void unit_list_store::keep_key(const krx::registry::_key& list, const std::u16string& name,
                               std::u16string_view why) {
    tarnwick::ignore_errors([&] {
        m_unloaded.emplace_back(name, krx::registry::key_tree::read(list, name.c_str()));
        trace(name, why);
    });
}

void unit_list_store::keep_sub_keys(const krx::registry::_key& list, const std::u16string& name,
                                    declared_unit& unit) {
    const listed_unit& face = listed(unit);
    tarnwick::ignore_errors([&] {
        krx::registry::key_tree stored = krx::registry::key_tree::read(list, name.c_str());
        keep_values(stored.values, name, u"", unit);
        for (auto& [sub, tree] : stored.keys) {
            if (face.writes_sub_key(sub)) {
                keep_values(tree.values, name, sub, unit);
                continue;
            }
            trace(name + u"\\" + sub, u"no part of the unit's record");
            m_sub_keys.push_back({unit.address(), std::move(sub), std::move(tree)});
        }
    });
}

void unit_list_store::keep_values(std::vector<krx::registry::key_tree::value>& values,
                                  const std::u16string& name, std::u16string_view sub_key,
                                  declared_unit& unit) {
    const listed_unit& face = listed(unit);
    const std::u16string owner = dotted_quad(unit.address());
    const std::u16string path = sub_key.empty() ? owner : krx::registry::join_path(owner, sub_key);
    const std::u16string traced = sub_key.empty() ? name : krx::registry::join_path(name, sub_key);
    for (krx::registry::key_tree::value& value : values) {
        if (face.writes_value(sub_key, value.name))
            continue;
        OutputDebugStringW((u"PEL: the value '" + value.name + u"' of '" +
                            std::u16string(m_kind->list_name()) + u"\\" + traced +
                            u"' is no part of the unit's record and stays in the store\n")
                               .c_str());
        krx::registry::kept_item item{owner, path, {}};
        item.fragment.values.push_back(std::move(value));
        m_values.push_back(std::move(item));
    }
}

declared_unit* unit_list_store::unit_of(const krx::registry::kept_item& value) const {
    for (declared_unit* unit : m_list.units()) {
        const std::u16string owner = dotted_quad(unit->address());
        if (!krx::registry::same_key_name(value.owner, owner))
            continue;
        if (krx::registry::same_key_name(value.path, owner))
            return unit;
        const std::u16string_view path = value.path;
        const bool below = path.size() > owner.size() + 1 && path[owner.size()] == u'\\' &&
                           krx::registry::same_key_name(path.substr(0, owner.size()), owner);
        return below && listed(*unit).writes_sub_key(path.substr(owner.size() + 1)) ? unit : nullptr;
    }
    return nullptr;
}

bool unit_list_store::kept_for_unit(const unit_sub_key& kept) const {
    declared_unit* unit = m_list.find(kept.address);
    return unit && !listed(*unit).writes_sub_key(kept.name);
}

bool unit_list_store::replaced(const std::u16string& name) const {
    return std::any_of(m_list.units().begin(), m_list.units().end(), [&](declared_unit* unit) {
        return krx::registry::same_key_name(name, dotted_quad(unit->address()));
    });
}

void unit_list_store::save(krx::registry::_key& to) {
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    // ERROR_BUSY: the caller's own transaction holds the hive, and these calls join it.
    const LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw win32::error(static_cast<DWORD>(begun));
    to.delete_subkeys();
    // A key set aside goes once a unit's key takes its name (a unit declared or restored at its address),
    // and a unit's sub-key with its unit or once the unit writes a sub-key of its name.
    std::erase_if(m_unloaded, [&](const auto& entry) { return replaced(entry.first); });
    std::erase_if(m_sub_keys, [&](const unit_sub_key& kept) { return !kept_for_unit(kept); });
    // A value set aside goes with its unit, or with the sub-key its unit no longer writes.
    std::erase_if(m_values, [&](const krx::registry::kept_item& value) { return !unit_of(value); });
    for (declared_unit* unit : m_list.units()) {
        const std::u16string owner = dotted_quad(unit->address());
        krx::registry::_key key;
        key.create(to, owner.c_str(), REG_OPTION_NON_VOLATILE,
                   KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | READ_CONTROL | KEY_QUERY_VALUE);
        const listed_unit& face = listed(*unit);
        listed(*unit).save_record(key);
        for (const unit_sub_key& kept : m_sub_keys) {
            if (kept.address == unit->address())
                kept.tree.write(key, kept.name.c_str());
        }
        // Never over a value the unit wrote.
        for (const krx::registry::kept_item& value : m_values) {
            if (!krx::registry::same_key_name(value.owner, owner))
                continue;
            const std::u16string_view sub =
                std::u16string_view(value.path).substr(std::min(value.path.size(), owner.size() + 1));
            krx::registry::_key into;
            into.open(key, sub.empty() ? nullptr : std::u16string(sub).c_str(), KEY_ALL_ACCESS);
            krx::registry::key_tree::value stored;
            if (face.writes_value(sub, value_name(value)) ||
                krx::registry::key_tree::read_value(into.get(), value_name(value).c_str(), stored))
                continue;
            value.fragment.write(into.get());
        }
    }
    for (const auto& [name, tree] : m_unloaded)
        tree.write(to, name.c_str());
    if (begun == ERROR_SUCCESS) {
        const LSTATUS committed = transaction.commit();
        if (committed != ERROR_SUCCESS)
            throw win32::error(static_cast<DWORD>(committed));
    }
}

void unit_list_store::backup(IStream* stream, bool) {
    com::stream_writer out(stream);
    for (declared_unit* unit : m_list.units()) {
        out.write_u32(unit->address());
        listed(*unit).backup_record(out);
    }
}

void unit_list_store::restore(IStream* stream, bool, std::uint32_t count) {
    com::stream_reader in(stream);
    for (std::uint32_t i = 0; i < count; ++i) {
        unit_hold unit(m_kind->create(in.read_u32()));
        listed(*unit).restore_record(in);
        append_new(m_list, unit);
    }
}

bool unit_list_store::keeps() const {
    return !m_unloaded.empty() || !m_sub_keys.empty();
}

void unit_list_store::backup_kept(IStream* stream) {
    // What a save would write: no key that a unit's takes, no sub-key of a unit that went.
    std::vector<std::uint8_t> form;
    std::uint32_t keys = 0;
    for (const auto& [name, tree] : m_unloaded) {
        if (replaced(name))
            continue;
        krx::registry::append_named_key_tree(form, name, tree);
        ++keys;
    }
    com::stream_writer out(stream);
    out.write_u32(keys);
    out.write_exact(form.data(), static_cast<ULONG>(form.size()));
    form.clear();
    std::uint32_t sub_keys = 0;
    for (const unit_sub_key& kept : m_sub_keys) {
        if (!kept_for_unit(kept))
            continue;
        for (int shift = 0; shift < 32; shift += 8)
            form.push_back(static_cast<std::uint8_t>(kept.address >> shift));
        krx::registry::append_named_key_tree(form, kept.name, kept.tree);
        ++sub_keys;
    }
    out.write_u32(sub_keys);
    out.write_exact(form.data(), static_cast<ULONG>(form.size()));
}

void unit_list_store::restore_kept(IStream* stream) {
    com::stream_reader in(stream);
    krx::registry::named_key_trees keys;
    for (std::uint32_t count = in.read_u32(); count != 0; --count)
        keys.push_back(krx::registry::read_named_key_tree(stream));
    std::vector<unit_sub_key> sub_keys;
    for (std::uint32_t count = in.read_u32(); count != 0; --count) {
        unit_sub_key kept;
        kept.address = in.read_u32();
        auto [name, tree] = krx::registry::read_named_key_tree(stream);
        kept.name = std::move(name);
        kept.tree = std::move(tree);
        sub_keys.push_back(std::move(kept));
    }
    // The stream's, then those held here that it names none of (a stream older than they are): none is
    // lost, and none that a restored unit's key takes.
    krx::registry::named_key_trees merged;
    for (auto& entry : keys) {
        if (named(merged, entry.first) || replaced(entry.first))
            continue;
        if (!named(m_unloaded, entry.first))
            trace(entry.first, u"restored as stored");
        merged.push_back(std::move(entry));
    }
    for (auto& entry : m_unloaded) {
        if (!named(merged, entry.first) && !replaced(entry.first))
            merged.push_back(std::move(entry));
    }
    m_unloaded = std::move(merged);
    auto same = [](const unit_sub_key& a, const unit_sub_key& b) {
        return a.address == b.address && krx::registry::same_key_name(a.name, b.name);
    };
    std::vector<unit_sub_key> kept_sub_keys;
    auto add = [&](unit_sub_key& kept, bool restored) {
        if (!kept_for_unit(kept) || std::any_of(kept_sub_keys.begin(), kept_sub_keys.end(),
                                                [&](const unit_sub_key& other) { return same(other, kept); }))
            return;
        if (restored && std::none_of(m_sub_keys.begin(), m_sub_keys.end(),
                                     [&](const unit_sub_key& other) { return same(other, kept); }))
            trace(dotted_quad(kept.address) + u"\\" + kept.name, u"restored as stored");
        kept_sub_keys.push_back(std::move(kept));
    };
    for (unit_sub_key& kept : sub_keys)
        add(kept, true);
    for (unit_sub_key& kept : m_sub_keys)
        add(kept, false);
    m_sub_keys = std::move(kept_sub_keys);
}

bool unit_list_store::keeps_values() const {
    return std::any_of(m_values.begin(), m_values.end(),
                       [&](const krx::registry::kept_item& value) { return unit_of(value) != nullptr; });
}

void unit_list_store::backup_values(std::vector<std::uint8_t>& bytes) const {
    std::vector<krx::registry::kept_item> written;
    std::copy_if(m_values.begin(), m_values.end(), std::back_inserter(written),
                 [&](const krx::registry::kept_item& value) { return unit_of(value) != nullptr; });
    krx::registry::kept_items::append_items(bytes, written);
}

void unit_list_store::restore_values(IStream* stream) {
    // Values only, each while its unit writes the key of its path.
    m_values = krx::registry::kept_items::merge_restored(
        krx::registry::kept_items::read_single_items(stream), std::move(m_values),
        [&](const krx::registry::kept_item& value) {
            return !value.fragment.values.empty() && unit_of(value) != nullptr;
        },
        [&](const krx::registry::kept_item& value) {
            OutputDebugStringW(
                (u"PEL: the value '" + value_name(value) + u"' of '" + std::u16string(m_kind->list_name()) +
                 u"\\" + value.path +
                 u"' is no part of the unit's record and stays in the store: restored as stored\n")
                    .c_str());
        });
}

void unit_list_store::bind_sites(IBindCtx* bind_context) {
    for (declared_unit* unit : m_list.units())
        listed(*unit).bind_sites(bind_context);
}

void unit_list_store::release_sites() {
    for (declared_unit* unit : m_list.units())
        listed(*unit).release_sites();
}

void unit_list_store::connect() {
    for (declared_unit* unit : m_list.units())
        listed(*unit).connect_handler();
}

void unit_list_store::disconnect() {
    for (declared_unit* unit : m_list.units())
        listed(*unit).disconnect_handler();
}

void unit_list_store::stop_timers() {
    for (declared_unit* unit : m_list.units())
        listed(*unit).stop_unit_timers();
}

void unit_list_store::append_units(std::vector<krx::com::com_ptr<IUnknown>>& units) {
    for (declared_unit* unit : m_list.units())
        units.emplace_back(unit->identity());
}

HRESULT unit_list_store::query_unit(std::uint32_t address, REFIID iid, void** object) {
    return m_list.query(address, iid, object);
}

HRESULT unit_list_store::query_unit_by_mac(const std::uint8_t* mac, REFIID iid, void** object) {
    if (!mac || !object)
        return E_POINTER;
    *object = nullptr;
    tarnwick::mac_address address;
    std::copy(mac, mac + address.size(), address.begin());
    const tarnwick::node_key node = tarnwick::mac_bindings::lookup(address);
    if (tarnwick::mac_bindings::is_empty(node))
        return E_FAIL;
    for (declared_unit* unit : m_list.units())
        if (unit->key() == node)
            return unit->identity()->QueryInterface(iid, object);
    return E_FAIL;
}

HRESULT unit_list_store::query_device(std::uint32_t address, std::uint32_t device_address, REFIID iid,
                                      void** object) {
    declared_unit* unit = m_list.find(address);
    return unit ? query_unit_device(*unit, device_address, iid, object) : E_FAIL;
}

void unit_list_store::clear() {
    for (declared_unit* unit : m_list.units())
        listed(*unit).clear_names();
    m_list.clear();
}

} // namespace pel
