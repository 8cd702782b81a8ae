#include "manager.h"

#include "errors.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/platform/copy_bytes.h>
#include <krx/platform/registry_store.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/debug.h>
#include <win/registry.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace mibdevice {

namespace {

std::atomic<CManager*> g_manager{nullptr};

using krx::registry::_key;
using registry_error = _key::_error;

constexpr const WCHAR* guardband_value = u"Guardband";
constexpr const WCHAR* status_poll_value = u"StatusPollInterval";
constexpr const WCHAR* full_poll_value = u"FullPollInterval";
constexpr const WCHAR* poll_timeout_value = u"PollTimeout";
constexpr const WCHAR* modems_key = u"Modems";
constexpr const WCHAR* type_value = u"Type";

// The type of a backup block that carries an entry of Modems that did not load, which no model has: a
// reader without such entries refuses it as an unexpected unit type rather than misreading it.
constexpr std::uint32_t unloaded_entry_type = 0xFFFFFFFF;

// An entry set aside, as a block of the backup's unit list: address 0, its type, its name and tree.
void write_unloaded_entry(const std::pair<std::u16string, krx::registry::key_tree>& entry,
                          com::record_writer& out) {
    std::vector<std::uint8_t> form;
    krx::registry::append_named_key_tree(form, entry.first, entry.second);
    out.write_u32(0);
    out.write_u32(unloaded_entry_type);
    out.write_exact(form.data(), static_cast<ULONG>(form.size()));
}

// Whether a unit of units is saved under the entry name.
bool replaced_by(const std::vector<krx::com::com_ptr<cppISnmpUnit>>& units, const std::u16string& name) {
    return std::any_of(units.begin(), units.end(), [&](const auto& unit) {
        return krx::registry::same_key_name(name, address_text(unit->address()));
    });
}

void trace_replaced(const std::u16string& name) {
    OutputDebugStringW(
        (u"QX520L: the key 'Modems\\" + name + u"' gives way to the modem of its address\n").c_str());
}

void trace_kept(const std::u16string& what, std::u16string_view why) {
    OutputDebugStringW(
        (u"QX520L: " + what + u" did not load and stays in the store: " + std::u16string(why) + u"\n")
            .c_str());
}

void trace_unloaded(const std::u16string& name, std::u16string_view why) {
    trace_kept(u"the key 'Modems\\" + name + u"'", why);
}

using krx::registry::key_tree;

// Marks the kept section after the record: what the entries of loaded units hold beyond their records.
// {B3E1C9A5-7D42-4F8B-9A16-0C5E2D7F4B38}
constexpr GUID kept_section_mark = {
    0xB3E1C9A5, 0x7D42, 0x4F8B, {0x9A, 0x16, 0x0C, 0x5E, 0x2D, 0x7F, 0x4B, 0x38}};

constexpr std::u16string_view beyond_record = u"no part of the unit's record";

bool empty_tree(const key_tree& tree) noexcept {
    return tree.values.empty() && tree.keys.empty();
}

bool names_value(const key_tree& names, std::u16string_view name) noexcept {
    return std::any_of(names.values.begin(), names.values.end(), [&](const key_tree::value& value) {
        return krx::registry::same_key_name(value.name, name);
    });
}

// The sub-key of that name, or null.
template <class Tree>
auto named_key(Tree& tree, std::u16string_view name) noexcept -> decltype(&tree.keys.front().second) {
    for (auto& [key, sub] : tree.keys) {
        if (krx::registry::same_key_name(key, name))
            return &sub;
    }
    return nullptr;
}

// Drops from kept what names holds: the values it names and, in each sub-key it names, what it holds of
// that sub-key; a sub-key left empty goes.
void drop_named(key_tree& kept, const key_tree& names) {
    std::erase_if(kept.values, [&](const key_tree::value& value) { return names_value(names, value.name); });
    std::erase_if(kept.keys, [&](auto& key) {
        const key_tree* sub = named_key(names, key.first);
        if (!sub)
            return false;
        drop_named(key.second, *sub);
        return empty_tree(key.second);
    });
}

// Adds to into what from holds that into names none of.
void add_unnamed(key_tree& into, key_tree from) {
    for (key_tree::value& value : from.values) {
        if (!names_value(into, value.name))
            into.values.push_back(std::move(value));
    }
    for (auto& [name, sub] : from.keys) {
        if (key_tree* held = named_key(into, name))
            add_unnamed(*held, std::move(sub));
        else
            into.keys.emplace_back(std::move(name), std::move(sub));
    }
}

// Traces each part of kept below path once: a value, a sub-key that names has none of whole, and within
// a sub-key that names has, its own parts.
void trace_parts(const std::u16string& path, const key_tree& kept, const key_tree& names,
                 std::u16string_view why) {
    for (const key_tree::value& value : kept.values)
        trace_kept(u"the value '" + value.name + u"' of '" + path + u"'", why);
    for (const auto& [name, sub] : kept.keys) {
        if (const key_tree* named = named_key(names, name))
            trace_parts(path + u"\\" + name, sub, *named, why);
        else
            trace_kept(u"the key '" + path + u"\\" + name + u"'", why);
    }
}

// What a unit's entry holds as its save writes it now: the unit's names and its Type.
key_tree entry_names(cppISnmpUnit& unit) {
    key_tree names;
    unit.saved_names(names);
    add_value_names(names, {type_value});
    return names;
}

// The kept section when the stream holds one at its position: the parts by the address of their unit.
std::unordered_map<std::uint32_t, key_tree> read_kept_section(IStream* stream) {
    std::unordered_map<std::uint32_t, key_tree> parts;
    if (!krx::registry::read_section_mark(stream, kept_section_mark))
        return parts;
    for (std::uint32_t count = com::stream_read_u32(stream); count != 0; --count) {
        const std::uint32_t address = com::stream_read_u32(stream);
        add_unnamed(parts[address], krx::registry::read_key_tree(stream));
    }
    return parts;
}

// The backup's bytes taken in memory: appends to a byte vector with no lock and no per-write growth
// beyond the vector's own, which is kept from one backup to the next. Only what the writers use (Write,
// Seek and Stat for the position); a stream of one backup on one thread.
class backup_bytes final : public IStream {
public:
    explicit backup_bytes(std::vector<BYTE>& bytes) noexcept : m_bytes(bytes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the backup: references are not counted.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        if (written)
            *written = 0;
        if (size == 0)
            return S_OK;
        if (!data)
            return STG_E_INVALIDPOINTER;
        const BYTE* from = static_cast<const BYTE*>(data);
        try {
            krx::platform::append_bytes(m_bytes, from, size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (written)
            *written = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read)
            *read = 0;
        return STG_E_ACCESSDENIED;
    }
    // Only the position can be asked for: the writers append.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        if (move.QuadPart != 0 || (origin != STREAM_SEEK_CUR && origin != STREAM_SEEK_END))
            return STG_E_INVALIDFUNCTION;
        if (position)
            position->QuadPart = m_bytes.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone)
            *clone = nullptr;
        return STG_E_INVALIDFUNCTION;
    }

private:
    std::vector<BYTE>& m_bytes;
};

// Guardband of a manager before Load.
constexpr std::int32_t constructed_guardband = 35;

// A REG_DWORD setting of the module key: absent gives fallback, another type fails.
std::int32_t read_setting(const _key& key, const WCHAR* name, std::int32_t fallback) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS result =
        RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return fallback;
    if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type != REG_DWORD)
        throw registry_error(registry_error::bad_value_type, name, 0);
    if (result != ERROR_SUCCESS)
        throw registry_error(registry_error::query_value, name, result);
    if (size != sizeof value)
        throw registry_error(registry_error::query_value, name, ERROR_INVALID_DATA);
    return static_cast<std::int32_t>(value);
}

// A copy of text in task memory; E_OUTOFMEMORY when there is none.
LPWSTR task_string(std::u16string_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    return copy;
}

} // namespace

CManager::CManager() : m_hooks(make_manager_hooks()) {
    m_settings.guardband = constructed_guardband;
}

CManager::~CManager() = default;

HRESULT CManager::FinalConstruct() {
    CManager* none = nullptr;
    if (!g_manager.compare_exchange_strong(none, this))
        return E_UNEXPECTED;
    try {
        m_session = std::make_unique<krx::snmp::session>();
    } catch (const std::system_error&) {
        g_manager.store(nullptr);
        return E_FAIL;
    }
    // The install path may have been set since the module was loaded; the name is kept either way.
    if (!*krx::registry::data_folder()) {
        try {
            krx::registry::set_module_name(module_name);
        } catch (const error&) {
        }
    }
    return S_OK;
}

void CManager::FinalRelease() {
    CManager* self = this;
    g_manager.compare_exchange_strong(self, nullptr);
    for (auto& unit : m_units) {
        if (unit)
            unit->shutdown();
    }
    m_units.clear();
    m_kept_parts.clear();
    backup_changed();
    m_session.reset();
    set_site(nullptr);
}

CManager* CManager::instance() noexcept {
    return g_manager.load();
}

void CManager::set_hooks(std::unique_ptr<manager_hooks> hooks) {
    m_hooks = std::move(hooks);
}

krx::com::com_ptr<cppISnmpUnit> CManager::create_unit(std::int32_t type, std::uint32_t address) {
    if (type < first_unit_type || type > last_unit_type)
        throw generic_error(u"unexpected unit type!");
    const unit_factory factory = find_unit_factory(type);
    if (!factory)
        throw not_implemented();
    krx::com::com_ptr<cppISnmpUnit> unit = factory(address);
    if (!unit)
        throw not_expected();
    return unit;
}

cppISnmpUnit* CManager::find_unit(std::uint32_t address) const noexcept {
    for (const auto& unit : m_units) {
        if (unit->address() == address)
            return unit.get();
    }
    return nullptr;
}

void CManager::delete_unit(cppISnmpUnit* unit) {
    auto place = m_units.begin();
    while (place != m_units.end() && place->get() != unit)
        ++place;
    if (place == m_units.end())
        throw generic_error(u"Unit not found!");
    if (unit->is_polling())
        throw generic_error(
            u"Cannot delete a device while it is being polled, please try again in 15 seconds.");
    krx::com::com_ptr<cppISnmpUnit> held = *place;
    held->shutdown();
    const auto at = static_cast<std::size_t>(place - m_units.begin());
    m_units.erase(place);
    m_kept_parts.erase(held->address());
    backup_unit_removed(at);
}

HRESULT CManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_Manager;
    return S_OK;
}

// Service steps.

void CManager::on_bind(IBindCtx* bind_context) {
    krx::log::attach(site());
    for (const auto& unit : m_units)
        unit->bind(bind_context);
}

void CManager::on_update() {
    for (const auto& unit : m_units)
        unit->update();
}

void CManager::on_unbind() {
    for (const auto& unit : m_units)
        unit->unbind();
    krx::log::detach();
}

void CManager::on_start() {
    m_session->accept_asynchronous();
    m_hooks->join_scheduler();
    {
        ObjectLock lock(this);
        // The first status polls spread evenly over one interval: a fleet's polls never come due at once.
        // The hooks leave a poll that is still armed to come due later as it is.
        const std::int64_t interval = std::max<std::int64_t>(0, m_settings.status_poll_interval) * 1000;
        const auto count = static_cast<std::int64_t>(m_units.size());
        m_hooks->begin_status_polls(m_units.size());
        try {
            for (std::int64_t index = 0; index < count; ++index)
                m_units[static_cast<std::size_t>(index)]->start(static_cast<LONG>(interval * index / count));
        } catch (...) {
            m_hooks->end_status_polls();
            throw;
        }
        m_hooks->end_status_polls();
    }
    m_hooks->open_traps(*this);
}

void CManager::on_stop() {
    m_hooks->close_traps(*this);
    {
        ObjectLock lock(this);
        for (const auto& unit : m_units)
            unit->stop();
    }
    // The polls waiting for replies end now, not after their retries; the drain waits for their ends.
    m_session->refuse_asynchronous();
    m_hooks->leave_scheduler();
    // The work items this waits for take the module lock: none is held here.
    krx::pending_work_counter::wait_until_idle();
}

void CManager::on_load() {
    _key module;
    krx::registry::open_module_key(module);
    // The settings and every modem are read in one read transaction rather than one per registry call.
    krx::platform::registry_read_scope reading(HKEY_LOCAL_MACHINE);
    manager_settings loaded;
    loaded.guardband = read_setting(module, guardband_value, 30);
    loaded.status_poll_interval = read_setting(module, status_poll_value, 540);
    loaded.full_poll_interval = read_setting(module, full_poll_value, 15);
    loaded.poll_timeout = read_setting(module, poll_timeout_value, 3);
    m_settings = loaded;
    backup_changed();

    // Without Modems there are no units; a load after a failed restore drops those it left.
    std::vector<krx::com::com_ptr<cppISnmpUnit>> units;
    _key modems;
    try {
        modems.open(module.get(), modems_key, KEY_ALL_ACCESS);
    } catch (const registry_error&) {
        m_unloaded.clear();
        m_kept_parts.clear();
        replace_units(std::move(units));
        return;
    }
    std::unordered_set<std::uint32_t> loaded_addresses;
    // The entries that did not load, each with why.
    krx::registry::named_key_trees unloaded;
    std::vector<std::u16string> reasons;
    std::unordered_map<std::uint32_t, key_tree> parts;
    auto keep = [&](const std::u16string& name, std::u16string_view why) {
        com::ignore_errors([&] {
            unloaded.emplace_back(name, krx::registry::key_tree::read(modems.get(), name.c_str()));
            reasons.emplace_back(why);
        });
    };
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        DWORD length = 261;
        if (RegEnumKeyExW(modems.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::u16string entry_name(name, length);
        // A broken entry is set aside as stored; the saves write it back.
        try {
            std::uint32_t address = 0;
            if (!parse_address(entry_name, address)) {
                keep(entry_name, u"no address");
                continue;
            }
            // A second entry of one address (a name with leading zeros) would be a second unit of it.
            if (loaded_addresses.contains(address)) {
                keep(entry_name, u"a second entry of its address");
                continue;
            }
            // The type is read from the entry of the address's own text; an entry of that name is opened
            // once for both.
            const std::u16string canonical = address_text(address);
            _key entry;
            std::u16string label;
            if (canonical == std::u16string_view(name, length)) {
                entry.open(modems.get(), name, KEY_ALL_ACCESS);
                entry.query_value(type_value, label);
            } else {
                _key typed;
                typed.open(modems.get(), canonical.c_str(), KEY_READ);
                typed.query_value(type_value, label);
            }
            std::size_t consumed = 0;
            krx::com::com_ptr<cppISnmpUnit> unit = create_unit(read_unit_label(label, consumed), address);
            if (!entry.get())
                entry.open(modems.get(), name, KEY_ALL_ACCESS);
            unit->load(entry);
            // What the entry holds beyond the unit's record stays with the unit.
            com::ignore_errors([&] {
                key_tree rest = key_tree::read(entry.get());
                const key_tree names = entry_names(*unit);
                drop_named(rest, names);
                if (!empty_tree(rest)) {
                    trace_parts(u"Modems\\" + entry_name, rest, names, beyond_record);
                    parts[address] = std::move(rest);
                }
            });
            units.push_back(std::move(unit));
            loaded_addresses.insert(address);
        } catch (const error& e) {
            WCHAR why[1024];
            e.describe(why, 1024);
            keep(entry_name, why);
        }
    }
    // An entry whose name a unit's entry takes (the entry of the address beside one with leading zeros
    // that loaded) gives way to that unit.
    m_unloaded.clear();
    for (std::size_t index = 0; index < unloaded.size(); ++index) {
        if (replaced_by(units, unloaded[index].first)) {
            trace_replaced(unloaded[index].first);
            continue;
        }
        trace_unloaded(unloaded[index].first, reasons[index]);
        m_unloaded.push_back(std::move(unloaded[index]));
    }
    m_kept_parts = std::move(parts);
    replace_units(std::move(units));
}

void CManager::replace_units(std::vector<krx::com::com_ptr<cppISnmpUnit>> units) {
    for (auto& unit : m_units)
        unit->shutdown();
    m_units = std::move(units);
    backup_changed();
    refresh_kept_backup();
}

void CManager::save_settings() {
    // One transaction: a failing save leaves the key as it was, never a half-deleted tree.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    const LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw registry_error(registry_error::create_key, module_name, begun);
    _key module;
    krx::registry::open_module_key(module);
    module.delete_subkeys();
    module.set_value(guardband_value, static_cast<DWORD>(m_settings.guardband));
    module.set_value(status_poll_value, static_cast<DWORD>(m_settings.status_poll_interval));
    module.set_value(full_poll_value, static_cast<DWORD>(m_settings.full_poll_interval));
    module.set_value(poll_timeout_value, static_cast<DWORD>(m_settings.poll_timeout));
    _key modems;
    modems.create(module.get(), modems_key);
    for (const auto& unit : m_units) {
        _key entry;
        entry.create(modems.get(), address_text(unit->address()).c_str());
        entry.set_string(type_value, unit_label(unit->unit_type()));
        unit->save(entry);
        // The parts kept beside the record, but none that the unit writes now: those are its own from now.
        if (auto kept = m_kept_parts.find(unit->address()); kept != m_kept_parts.end()) {
            drop_named(kept->second, entry_names(*unit));
            if (empty_tree(kept->second))
                m_kept_parts.erase(kept);
            else
                kept->second.write(entry.get());
        }
    }
    for (const auto& [name, tree] : m_unloaded)
        tree.write(modems.get(), name.c_str());
    if (begun != ERROR_SUCCESS)
        return;
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw registry_error(registry_error::create_key, module_name, status);
}

void CManager::on_save() {
    save_settings();
}

// The changes of what a backup holds.

void CManager::log_backup_change(const backup_change& change) noexcept {
    // A log this long is dropped: a record older than all of it is built anew, which is as fast.
    constexpr std::size_t longest_log = 4096;
    std::lock_guard<std::mutex> logging(m_backup_log_lock);
    backup_change counted = change;
    counted.number = ++m_backup_changes;
    if (counted.what == backup_change::kind::settings && !m_backup_log.empty() &&
        m_backup_log.back().what == backup_change::kind::settings) {
        m_backup_log.back().number = counted.number;
        return;
    }
    try {
        if (m_backup_log.size() < longest_log) {
            m_backup_log.push_back(counted);
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    m_backup_log.clear();
    m_backup_log_from = counted.number;
}

void CManager::backup_changed() noexcept {
    std::lock_guard<std::mutex> logging(m_backup_log_lock);
    m_backup_log.clear();
    m_backup_log_from = ++m_backup_changes;
}

void CManager::backup_settings_changed() noexcept {
    log_backup_change({backup_change::kind::settings, 0, nullptr, 0});
}

void CManager::backup_unit_changed(cppISnmpUnit* unit) noexcept {
    if (unit)
        log_backup_change({backup_change::kind::unit, 0, unit, 0});
}

void CManager::backup_unit_added(cppISnmpUnit* unit) noexcept {
    log_backup_change({backup_change::kind::added, 0, unit, 0});
}

void CManager::backup_unit_removed(std::size_t place) noexcept {
    log_backup_change({backup_change::kind::removed, 0, nullptr, place});
}

HRESULT CManager::save_unit(cppISnmpUnit* unit) {
    return com::guarded([&] {
        ObjectLock lock(this);
        backup_unit_changed(unit);
        save_settings();
    });
}

HRESULT CManager::Backup(LONG System, IStream* stream) {
    if (!stream)
        return E_POINTER;
    krx::com::com_ptr<IStream> held(stream);
    const bool system = System != 0;
    // The record of the last backup, when no other backup holds it: taken as it is while nothing it holds
    // has changed, else with the changes written into it, or built anew in its storage.
    kept_backup kept;
    {
        std::lock_guard<std::mutex> taking(m_backup_spare_lock);
        std::swap(kept, m_backup_spare);
    }
    // Under the module lock, which every change of what the record holds takes as well. The kept section,
    // rarely more than a few entries' parts, is written anew each time.
    std::vector<BYTE> section;
    HRESULT result = krx::modulekit::detail::locked_step(this, [&] {
        bring_backup_current(kept, system);
        write_kept_section(section);
    });
    // The caller's stream takes the bytes in large writes.
    constexpr std::size_t write_bytes = 1u << 20;
    for (const std::vector<BYTE>* bytes : {&kept.bytes, &section}) {
        for (std::size_t done = 0; SUCCEEDED(result) && done < bytes->size();) {
            const ULONG size = static_cast<ULONG>(std::min(write_bytes, bytes->size() - done));
            ULONG written = 0;
            result = held->Write(bytes->data() + done, size, &written);
            if (SUCCEEDED(result) && written != size)
                result = STG_E_MEDIUMFULL;
            done += written;
        }
    }
    give_back_backup(kept);
    return result;
}

void CManager::give_back_backup(kept_backup& kept) noexcept {
    // A built record is kept over storage alone; of two, the later.
    std::lock_guard<std::mutex> giving(m_backup_spare_lock);
    if (kept.built ? !m_backup_spare.built || m_backup_spare.changes <= kept.changes
                   : !m_backup_spare.built && kept.bytes.capacity() > m_backup_spare.bytes.capacity())
        std::swap(m_backup_spare, kept);
}

void CManager::bring_backup_current(kept_backup& kept, bool system) {
    std::vector<backup_change> changes;
    std::uint64_t now = 0;
    bool anew = false;
    {
        std::lock_guard<std::mutex> reading(m_backup_log_lock);
        now = m_backup_changes;
        if (kept.built && kept.system == system && kept.changes == now)
            return;
        anew = !kept.built || kept.system != system || kept.changes < m_backup_log_from;
        if (!anew) {
            auto first = std::partition_point(
                m_backup_log.begin(), m_backup_log.end(),
                [&](const backup_change& change) { return change.number <= kept.changes; });
            changes.assign(first, m_backup_log.end());
        }
    }
    // A record being changed is no record until it is whole again.
    kept.built = false;
    if (anew || !patch_backup(kept, system, changes)) {
        kept.bytes.clear();
        kept.unit_at.clear();
        backup_bytes taken(kept.bytes);
        write_backup(system, &taken, &kept.unit_at);
        kept.unloaded_bytes = kept.bytes.size() - kept.unit_at.back();
    }
    kept.built = true;
    kept.system = system;
    kept.changes = now;
}

bool CManager::patch_backup(kept_backup& kept, bool system, const std::vector<backup_change>& changes) {
    // More units than this changed: the record is built anew, which walks them all once.
    constexpr std::size_t most_units = 64;
    constexpr std::size_t header_bytes = 20;
    std::vector<BYTE>& bytes = kept.bytes;
    std::vector<std::size_t>& unit_at = kept.unit_at;
    // The entries set aside follow the units as they were written: they change only with a record built
    // anew, and the parts written into the units' places move them along.
    if (unit_at.empty() || unit_at.back() + kept.unloaded_bytes != bytes.size() ||
        unit_at.front() != header_bytes)
        return false;
    // The list's changes first, in their order, so that the record's units stand as the list's do.
    std::vector<cppISnmpUnit*> written;
    for (const backup_change& change : changes) {
        switch (change.what) {
        case backup_change::kind::settings:
            break;
        case backup_change::kind::unit:
            written.push_back(change.unit);
            break;
        case backup_change::kind::added:
            unit_at.push_back(unit_at.back());
            written.push_back(change.unit);
            break;
        case backup_change::kind::removed: {
            if (change.place + 1 >= unit_at.size())
                return false;
            const std::size_t from = unit_at[change.place];
            const std::size_t size = unit_at[change.place + 1] - from;
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
            unit_at.erase(unit_at.begin() + static_cast<std::ptrdiff_t>(change.place));
            for (std::size_t index = change.place; index < unit_at.size(); ++index)
                unit_at[index] -= size;
            break;
        }
        }
    }
    if (unit_at.size() != m_units.size() + 1)
        return false;
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    if (written.size() > most_units)
        return false;
    // Then each changed unit's part written anew in its place; a unit no longer listed has none.
    std::vector<BYTE> part;
    for (cppISnmpUnit* unit : written) {
        std::size_t place = 0;
        while (place < m_units.size() && m_units[place].get() != unit)
            ++place;
        if (place == m_units.size())
            continue;
        part.clear();
        backup_bytes taken(part);
        com::record_writer out(&taken);
        write_backup_part(system, *unit, out);
        out.flush();
        // The place takes the part's size, then its bytes.
        const std::size_t from = unit_at[place];
        const std::size_t old_size = unit_at[place + 1] - from;
        const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(from + std::min(old_size, part.size()));
        if (part.size() > old_size)
            bytes.insert(end, part.size() - old_size, BYTE{0});
        else
            bytes.erase(end, end + static_cast<std::ptrdiff_t>(old_size - part.size()));
        std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
        for (std::size_t index = place + 1; index < unit_at.size(); ++index)
            unit_at[index] = unit_at[index] - old_size + part.size();
    }
    // The settings and the count, as they are now.
    part.clear();
    backup_bytes taken(part);
    com::record_writer out(&taken);
    write_backup_header(out);
    out.flush();
    std::copy(part.begin(), part.end(), bytes.begin());
    return true;
}

void CManager::refresh_kept_backup() noexcept {
    kept_backup kept;
    {
        std::lock_guard<std::mutex> taking(m_backup_spare_lock);
        if (!m_backup_spare.built)
            return;
        std::swap(kept, m_backup_spare);
    }
    try {
        bring_backup_current(kept, kept.system);
    } catch (...) {
        kept.built = false;
    }
    give_back_backup(kept);
}

void CManager::on_backup(bool system, IStream* stream) {
    write_backup(system, stream, nullptr);
    std::vector<BYTE> section;
    write_kept_section(section);
    if (!section.empty())
        com::stream_write_exact(stream, section.data(), static_cast<ULONG>(section.size()));
}

void CManager::write_kept_section(std::vector<BYTE>& bytes) {
    bytes.clear();
    if (m_kept_parts.empty())
        return;
    // The section: its mark, the count, then per unit in list order its address and its parts' tree.
    std::vector<std::uint8_t> form;
    std::uint32_t count = 0;
    for (const auto& unit : m_units) {
        const auto kept = m_kept_parts.find(unit->address());
        if (kept == m_kept_parts.end())
            continue;
        drop_named(kept->second, entry_names(*unit));
        if (empty_tree(kept->second)) {
            m_kept_parts.erase(kept);
            continue;
        }
        for (int shift = 0; shift < 32; shift += 8)
            form.push_back(static_cast<std::uint8_t>(unit->address() >> shift));
        krx::registry::append_key_tree(form, kept->second);
        ++count;
    }
    if (count == 0)
        return;
    backup_bytes taken(bytes);
    krx::registry::write_section_mark(&taken, kept_section_mark);
    com::stream_write_u32(&taken, count);
    com::stream_write_exact(&taken, form.data(), static_cast<ULONG>(form.size()));
}

void CManager::write_backup_header(com::record_writer& out) {
    out.write_u32(static_cast<std::uint32_t>(m_settings.guardband));
    out.write_u32(static_cast<std::uint32_t>(m_settings.status_poll_interval));
    out.write_u32(static_cast<std::uint32_t>(m_settings.full_poll_interval));
    out.write_u32(static_cast<std::uint32_t>(m_settings.poll_timeout));
    out.write_u32(static_cast<std::uint32_t>(m_units.size() + m_unloaded.size()));
}

void CManager::write_backup_part(bool system, cppISnmpUnit& unit, com::record_writer& out) {
    out.write_u32(unit.address());
    out.write_u32(static_cast<std::uint32_t>(unit.unit_type()));
    unit.backup_fields(system, out);
}

void CManager::write_backup(bool system, IStream* stream, std::vector<std::size_t>* unit_at) {
    // The fields go into memory and reach the stream in pieces of a few units' records.
    constexpr std::size_t piece_bytes = 16u << 10;
    com::record_writer out(stream);
    std::size_t flushed = 0;
    write_backup_header(out);
    // The units lie apart in memory: each is asked ahead to bring its parts, then their texts, towards the
    // cache, so that the writer does not wait for them one by one.
    constexpr std::size_t parts_ahead = 8;
    constexpr std::size_t texts_ahead = 4;
    const std::size_t count = m_units.size();
    if (unit_at)
        unit_at->reserve(count + 1);
    for (std::size_t index = 0; index < count; ++index) {
        if (index + 2 * parts_ahead < count)
            __builtin_prefetch(m_units[index + 2 * parts_ahead].get());
        if (index + parts_ahead < count)
            m_units[index + parts_ahead]->prefetch_backup(0);
        if (index + texts_ahead < count)
            m_units[index + texts_ahead]->prefetch_backup(1);
        if (unit_at)
            unit_at->push_back(flushed + out.held());
        write_backup_part(system, *m_units[index], out);
        if (out.held() >= piece_bytes) {
            flushed += out.held();
            out.flush();
        }
    }
    flushed += out.held();
    out.flush();
    if (unit_at)
        unit_at->push_back(flushed);
    for (const auto& entry : m_unloaded)
        write_unloaded_entry(entry, out);
    out.flush();
}

void CManager::on_restore(bool system, IStream* stream) {
    com::stream_reader in(stream);
    backup_changed();
    // Each setting is taken as it is read: a cut stream leaves those before the cut.
    m_settings.guardband = static_cast<std::int32_t>(in.read_u32());
    m_settings.status_poll_interval = static_cast<std::int32_t>(in.read_u32());
    m_settings.full_poll_interval = static_cast<std::int32_t>(in.read_u32());
    m_settings.poll_timeout = static_cast<std::int32_t>(in.read_u32());
    const std::uint32_t count = in.read_u32();
    // Unit by unit, so that a count the stream does not hold fails at its end, not at an allocation; the
    // units in the list are replaced only when every unit has been read.
    std::vector<krx::com::com_ptr<cppISnmpUnit>> units;
    krx::registry::named_key_trees unloaded;
    std::unordered_map<std::uint32_t, key_tree> parts;
    try {
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint32_t address = in.read_u32();
            const std::uint32_t type = in.read_u32();
            if (type == unloaded_entry_type) {
                unloaded.push_back(krx::registry::read_named_key_tree(stream));
                continue;
            }
            krx::com::com_ptr<cppISnmpUnit> unit = create_unit(static_cast<std::int32_t>(type), address);
            units.push_back(unit);
            unit->restore(system, stream);
        }
        parts = read_kept_section(stream);
    } catch (...) {
        for (auto& unit : units)
            unit->shutdown();
        throw;
    }
    // The stream's entries set aside, then those set aside here that it has none of the name of (a stream
    // older than they are): none is lost, and none that a restored unit's entry takes.
    auto named = [](const krx::registry::named_key_trees& list, const std::u16string& name) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
            return krx::registry::same_key_name(entry.first, name);
        });
    };
    krx::registry::named_key_trees merged;
    auto add = [&](std::pair<std::u16string, krx::registry::key_tree>& entry, bool restored) {
        if (named(merged, entry.first) || replaced_by(units, entry.first))
            return;
        if (restored && !named(m_unloaded, entry.first))
            trace_unloaded(entry.first, u"restored as stored");
        merged.push_back(std::move(entry));
    };
    for (auto& entry : unloaded)
        add(entry, true);
    for (auto& entry : m_unloaded)
        add(entry, false);
    m_unloaded = std::move(merged);
    // Of each restored unit's entry, the stream's parts, then those held here that it names none of; the
    // parts of a unit that the stream has not go with it.
    std::unordered_map<std::uint32_t, key_tree> kept_parts;
    for (const auto& unit : units) {
        const std::uint32_t address = unit->address();
        const key_tree names = entry_names(*unit);
        key_tree entry_parts;
        const auto held = m_kept_parts.find(address);
        if (auto restored = parts.find(address); restored != parts.end()) {
            drop_named(restored->second, names);
            key_tree fresh = restored->second;
            if (held != m_kept_parts.end())
                drop_named(fresh, held->second);
            trace_parts(u"Modems\\" + address_text(address), fresh, names, u"restored as stored");
            entry_parts = std::move(restored->second);
            parts.erase(restored);
        }
        if (held != m_kept_parts.end()) {
            add_unnamed(entry_parts, std::move(held->second));
            m_kept_parts.erase(held);
        }
        drop_named(entry_parts, names);
        if (!empty_tree(entry_parts))
            kept_parts[address] = std::move(entry_parts);
    }
    m_kept_parts = std::move(kept_parts);
    replace_units(std::move(units));
}

// ISnmpManager.

HRESULT CManager::ReadSettings(SNMP_MANAGER_DATA* Data) {
    if (!Data)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        LPWSTR text1 = task_string(u"");
        LPWSTR text2 = nullptr;
        try {
            text2 = task_string(u"");
        } catch (...) {
            CoTaskMemFree(text1);
            throw;
        }
        Data->StatusPollInterval = m_settings.status_poll_interval;
        Data->FullPollInterval = m_settings.full_poll_interval;
        Data->PollTimeout = m_settings.poll_timeout;
        Data->Guardband = m_settings.guardband;
        Data->Text1 = text1;
        Data->Text2 = text2;
    });
}

HRESULT CManager::WriteSettings(SNMP_MANAGER_DATA* Data) {
    if (!Data)
        return E_POINTER;
    ObjectLock lock(this);
    m_settings.status_poll_interval = Data->StatusPollInterval;
    m_settings.full_poll_interval = Data->FullPollInterval;
    m_settings.poll_timeout = Data->PollTimeout;
    m_settings.guardband = Data->Guardband;
    backup_settings_changed();
    return S_OK;
}

HRESULT CManager::DeclareModem(LONG Type, ULONG Address, LONG, ISnmpUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (find_unit(Address))
            throw generic_error(u"A modem with this address already exists.");
        krx::com::com_ptr<cppISnmpUnit> unit = create_unit(Type, Address);
        krx::com::com_ptr<ISnmpUnit> answer;
        com::check(unit->QueryInterface(IID_ISnmpUnit, answer.put_void()));
        unit->start(0);
        m_units.push_back(unit);
        // An entry of the address set aside at the load gives way to the unit, whose entry takes its name.
        const std::u16string name = address_text(Address);
        if (std::erase_if(m_unloaded, [&](const auto& entry) {
                return krx::registry::same_key_name(entry.first, name);
            }) != 0) {
            trace_replaced(name);
            backup_changed();
        } else {
            backup_unit_added(unit.get());
        }
        *ppUnit = answer.detach();
    });
}

HRESULT CManager::Save() {
    return com::guarded([&] {
        ObjectLock lock(this);
        save_settings();
    });
}

// IMibDeviceBinder.

HRESULT CManager::BindDevice(DWORD kind, DWORD address, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return com::guarded([&]() -> HRESULT {
        ObjectLock lock(this);
        cppISnmpUnit* unit = find_unit(address);
        if (!unit)
            return E_FAIL;
        if (!unit->get_object(static_cast<LONG>(kind), iid, object)) {
            *object = nullptr;
            return E_FAIL;
        }
        return S_OK;
    });
}

// IIpHardwareModule and IContainer: the units in list order.

HRESULT CManager::EnumIpNodes(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<krx::com::com_ptr<IUnknown>> items;
        for (const auto& unit : m_units) {
            krx::com::com_ptr<IUnknown> item;
            com::check(unit->QueryInterface(IID_IUnknown, item.put_void()));
            items.push_back(std::move(item));
        }
        std::vector<IUnknown*> pointers;
        for (const auto& item : items)
            pointers.push_back(item.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
    });
}

HRESULT CManager::EnumContained(IEnumUnknown** ppenum) {
    return EnumIpNodes(ppenum);
}

HRESULT CManager::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = static_cast<LONG>(m_units.size());
    return S_OK;
}

HRESULT CManager::CanInsert(IUnknown*) {
    return S_FALSE;
}

HRESULT CManager::Insert(IUnknown*) {
    return E_UNEXPECTED;
}

} // namespace mibdevice
