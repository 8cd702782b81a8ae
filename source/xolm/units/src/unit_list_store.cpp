#include "unit_list_store.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/win32/error.h>
#include <krx/platform/registry_store.h>
#include <win/registry.h>
#include <xolm/core/mac_bindings.h>

#include <algorithm>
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
    for (DWORD index = 0;; ++index) {
        WCHAR name[key_name_room];
        DWORD size = key_name_room;
        if (RegEnumKeyExW(from, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        try {
            unit_hold unit(load_unit(from, name));
            append_new(m_list, unit);
        } catch (const error&) {
            // A key that does not load is skipped.
        }
    }
}

void unit_list_store::save(krx::registry::_key& to) {
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    // ERROR_BUSY: the caller's own transaction holds the hive, and these calls join it.
    const LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw win32::error(static_cast<DWORD>(begun));
    to.delete_subkeys();
    for (declared_unit* unit : m_list.units()) {
        krx::registry::_key key;
        key.create(to, dotted_quad(unit->address()).c_str(), REG_OPTION_NON_VOLATILE,
                   KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | READ_CONTROL | KEY_QUERY_VALUE);
        listed(*unit).save_record(key);
    }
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
