// The MOKA and RT3180 lists of the manager in the registry and the backup stream, and the walks of the
// manager's steps over them: unit_list_store is the manager's unit_list_hook over one of its lists.
//
// Registry: one key per unit below the list key ("moka", "rt3180"), named by the unit's dotted address;
// the unit writes its own values (and an RT3180 unit its "modulator" and "demodulator" sub-keys). A key
// that does not load (and a second key that reads as an address already loaded) is set aside as stored,
// and so is each sub-key of a loaded unit's key that the unit does not write, and each value of the unit's
// key and of the sub-keys it writes that the unit does not write: every save writes them back, each
// traced once. A list is saved whole, in one registry transaction.
//
// Backup: per unit its address (u32), then the unit's own record. What was set aside goes in the kept
// section, which the manager places after both lists: the keys (u32 count, then each name and tree), then
// the units' sub-keys (u32 count, then each unit's address, name and tree), in the key tree's stream form.
// The values set aside go in the manager's marked section of unit values, each list's part the form of
// kept_items (owner: the unit's dotted address; path: its key, or its sub-key, below the list key).
#pragma once

#include <pel/manager_hooks.h>
#include <pel/unit_lists.h>

#include <modulekit/kept_items.h>
#include <modulekit/key_tree.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// What a list asks of its units besides declared_unit; the unit objects implement both.
class listed_unit {
public:
    // The unit's record from its open key (RT3180: with its sub-keys, whose absence is the open's
    // _key::_error), into its key (created), from and into the backup stream (after the address).
    virtual void load_record(const krx::registry::_key& key) = 0;
    virtual void save_record(krx::registry::_key& key) = 0;
    virtual void backup_record(com::stream_writer& out) = 0;
    virtual void restore_record(com::stream_reader& in) = 0;
    // The single-unit save into its own key below the module key.
    virtual void save() = 0;
    // The datagram handler under the unit's address: adding one that exists fails with "handler already
    // exists!", removing a missing one with "handler does not exist!".
    virtual void connect_handler() = 0;
    virtual void disconnect_handler() = 0;
    virtual void stop_unit_timers() noexcept = 0;
    // The allocation links of the RT3180 modems: bound from their monikers, reduced to them.
    virtual void bind_sites(IBindCtx* /*bind_context*/) {}
    virtual void release_sites() noexcept {}
    // Empties the names of the unit and its devices (Unload).
    virtual void clear_names() noexcept = 0;
    // Whether save_record writes the sub-key of that name (as the unit stands now); the other sub-keys of
    // the unit's key are kept by the list.
    virtual bool writes_sub_key(std::u16string_view /*name*/) const noexcept { return false; }
    // Whether save_record writes the value of that name into the unit's key (sub_key "") or into the
    // sub-key it writes of that name; the list keeps the other values of those keys.
    virtual bool writes_value(std::u16string_view /*sub_key*/, std::u16string_view /*name*/) const noexcept {
        return false;
    }

protected:
    ~listed_unit() = default;
};

// One kind of unit: the name of its list key and a new unit object of the kind for an address, with one
// reference for the caller, before its record is read.
class unit_kind {
public:
    virtual ~unit_kind() = default;
    virtual const WCHAR* list_name() const noexcept = 0;
    virtual declared_unit* create(std::uint32_t address) = 0;
};

// The list face of a declared unit; E_NOINTERFACE as a com::error for a unit that has none.
listed_unit& listed(declared_unit& unit);

// The dotted text of an address, most significant byte first.
std::u16string dotted_quad(std::uint32_t address);

class unit_list_store final : public unit_list_hook {
public:
    unit_list_store(unit_list& list, std::unique_ptr<unit_kind> kind) noexcept
        : m_list(list), m_kind(std::move(kind)) {}

    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_list.size()); }
    void load(const krx::registry::_key& from) override;
    void save(krx::registry::_key& to) override;
    void backup(IStream* stream, bool system) override;
    void restore(IStream* stream, bool system, std::uint32_t count) override;
    void bind_sites(IBindCtx* bind_context) override;
    void release_sites() override;
    void connect() override;
    void disconnect() override;
    void stop_timers() override;
    void append_units(std::vector<krx::com::com_ptr<IUnknown>>& units) override;
    HRESULT query_unit(std::uint32_t address, REFIID iid, void** object) override;
    HRESULT query_unit_by_mac(const std::uint8_t* mac, REFIID iid, void** object) override;
    HRESULT query_device(std::uint32_t address, std::uint32_t device_address, REFIID iid,
                         void** object) override;
    void clear() override;
    bool keeps() const override;
    void backup_kept(IStream* stream) override;
    void restore_kept(IStream* stream) override;
    bool keeps_values() const override;
    void backup_values(std::vector<std::uint8_t>& bytes) const override;
    void restore_values(IStream* stream) override;

    // One unit from its key below the open list key; the key's name is the dotted address, characters
    // after the fourth number ignored. Errors of the error hierarchy.
    declared_unit* load_unit(const krx::registry::_key& list, const WCHAR* name);

private:
    // A sub-key of a unit's key that the unit does not write.
    struct unit_sub_key {
        std::uint32_t address = 0;
        std::u16string name;
        krx::registry::key_tree tree;
    };

    // Sets aside the key name below the list key, or a unit's sub-key; the list's path in the trace.
    void keep_key(const krx::registry::_key& list, const std::u16string& name, std::u16string_view why);
    void keep_sub_keys(const krx::registry::_key& list, const std::u16string& name, declared_unit& unit);
    // Sets aside those of the values of the unit's key (sub_key "") or of its sub-key sub_key, as read, that
    // the unit does not write; name is the unit key's name as stored, for the trace.
    void keep_values(std::vector<krx::registry::key_tree::value>& values, const std::u16string& name,
                     std::u16string_view sub_key, declared_unit& unit);
    void trace(const std::u16string& path, std::u16string_view why) const;
    // Whether a unit of the list is saved under the key name.
    bool replaced(const std::u16string& name) const;
    // Whether the sub-key's unit is in the list and writes no sub-key of its name.
    bool kept_for_unit(const unit_sub_key& kept) const;
    // The unit a set-aside value goes back into, while it writes the key of the value's path; null for
    // none.
    declared_unit* unit_of(const krx::registry::kept_item& value) const;

    unit_list& m_list;
    std::unique_ptr<unit_kind> m_kind;
    // What the load set aside (and a restore brought), under the module-wide lock as the list is. Unload
    // leaves it: a restore keeps what its stream does not name.
    krx::registry::named_key_trees m_unloaded;
    std::vector<unit_sub_key> m_sub_keys;
    // One value an item.
    std::vector<krx::registry::kept_item> m_values;
};

} // namespace pel
