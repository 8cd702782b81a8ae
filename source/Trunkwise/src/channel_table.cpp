#include "channel_table.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <win/objbase.h>
#include <win/registry.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>

namespace trunkwise {

namespace {

using krx::registry::_key;

std::u16string dotted(ULONG address) {
    WCHAR text[20];
    io::text::output_stream<WCHAR> out(text);
    io::text::write_dotted_quad(out, address);
    return std::u16string(out.text());
}

ULONG parse_dotted(const WCHAR* text) {
    io::text::input in(text);
    return io::text::read_dotted_quad(in);
}

DWORD query_dword(const _key& key, const WCHAR* name) {
    DWORD value = 0;
    key.query_value(name, value);
    return value;
}

} // namespace

channel_entry::channel_entry() {
    idle_event.create(nullptr, TRUE, TRUE, nullptr);
}

TRUNKWISE_CHANNEL_STATUS status_of(const channel_entry& entry) noexcept {
    switch (entry.last_failure) {
    case 0:
        if (entry.busy)
            return TRUNKWISE_STATUS_BUSY;
        return entry.active ? TRUNKWISE_STATUS_ACTIVE : TRUNKWISE_STATUS_IDLE;
    case 1:
        return TRUNKWISE_STATUS_SETUP_FAILED;
    case 2:
        return TRUNKWISE_STATUS_TAKEDOWN_FAILED;
    default:
        return TRUNKWISE_STATUS_UNKNOWN;
    }
}

LPWSTR task_copy(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

void fill_record(const channel_entry& entry, TRUNKWISE_CHANNEL& record) {
    record.Id = entry.id;
    record.Name = task_copy(entry.name);
    record.Status = status_of(entry);
    record.HubModem = static_cast<LONG>(entry.hub_modem);
    record.RemoteModem = static_cast<LONG>(entry.remote_modem);
    record.BitRate = static_cast<LONG>(entry.bit_rate);
    record.Priority = entry.priority;
    record.Group = entry.group;
}

std::u16string key_name(LONG id) {
    WCHAR text[16];
    io::text::output_stream<WCHAR> out(text);
    out << integer<std::int32_t>(id);
    return std::u16string(out.text());
}

void channel_table::defer(std::function<void()> work) {
    m_deferred.push_back(std::move(work));
}

std::vector<std::function<void()>> channel_table::take_deferred() {
    return std::exchange(m_deferred, {});
}

entry_ptr channel_table::find(LONG id) const {
    for (const entry_ptr& entry : m_entries)
        if (entry->id == id)
            return entry;
    return nullptr;
}

void channel_table::append(entry_ptr entry) {
    entry->in_table = true;
    m_entries.push_back(std::move(entry));
}

void channel_table::remove(const entry_ptr& entry) {
    auto at = std::find(m_entries.begin(), m_entries.end(), entry);
    if (at != m_entries.end())
        m_entries.erase(at);
    entry->in_table = false;
}

void channel_table::clear() {
    for (const entry_ptr& entry : m_entries)
        entry->in_table = false;
    m_entries.clear();
}

bool channel_table::any_worker() const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const entry_ptr& entry) { return !!entry->worker; });
}

void channel_table::write_key(const channel_entry& entry) {
    _key module;
    module.create(HKEY_LOCAL_MACHINE, table_key_path);
    _key key;
    key.create(module, key_name(entry.id).c_str());
    key.set_value(u"Id", static_cast<DWORD>(entry.id));
    key.set_string(u"Name", entry.name);
    key.set_value(u"BitRate", static_cast<DWORD>(entry.bit_rate));
    key.set_value(u"Priority", static_cast<DWORD>(entry.priority));
    key.set_value(u"Group", static_cast<DWORD>(entry.group));
    key.set_string(u"HubModem", dotted(entry.hub_modem));
    key.set_string(u"RemoteModem", dotted(entry.remote_modem));
}

void channel_table::delete_key(LONG id) {
    _key module;
    module.create(HKEY_LOCAL_MACHINE, table_key_path);
    const std::u16string name = key_name(id);
    _key key;
    key.open(module, name.c_str(), KEY_READ | DELETE);
    key.delete_subkeys();
    key.close();
    module.delete_key(name.c_str(), true);
}

void channel_table::load() {
    _key module;
    module.create(HKEY_LOCAL_MACHINE, table_key_path);
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        DWORD length = 261;
        if (RegEnumKeyExW(module, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        _key key;
        key.open(module, name, KEY_READ);
        auto entry = std::make_shared<channel_entry>();
        io::text::input in(name);
        entry->id = io::text::read<integer<std::int32_t>>(in).value;
        entry->id = static_cast<LONG>(query_dword(key, u"Id"));
        key.query_value(u"Name", entry->name);
        entry->bit_rate = query_dword(key, u"BitRate");
        entry->priority = static_cast<LONG>(query_dword(key, u"Priority"));
        entry->group = static_cast<LONG>(query_dword(key, u"Group"));
        WCHAR address[261];
        key.query_string(u"HubModem", address, 261);
        entry->hub_modem = parse_dotted(address);
        key.query_string(u"RemoteModem", address, 261);
        entry->remote_modem = parse_dotted(address);
        append(std::move(entry));
    }
}

void channel_table::save() const {
    for (const entry_ptr& entry : m_entries)
        write_key(*entry);
}

void channel_table::write(IStream* stream, bool with_state) const {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(m_entries.size()));
    for (const entry_ptr& entry : m_entries) {
        out.write_u32(static_cast<std::uint32_t>(entry->id));
        out.write_string(entry->name.c_str());
        out.write_u32(entry->hub_modem);
        out.write_u32(entry->remote_modem);
        out.write_u32(entry->bit_rate);
        out.write_u32(static_cast<std::uint32_t>(entry->priority));
        out.write_u32(static_cast<std::uint32_t>(entry->group));
        if (with_state)
            out.write_u8(entry->active ? 0x00 : 0xFF);
    }
}

void channel_table::read(IStream* stream, bool with_state) {
    com::stream_reader in(stream);
    // The count is not trusted (the stream may come from a peer): nothing is reserved by it, and a stream
    // that ends early fails the restore. The table changes only when every entry was read.
    const std::uint32_t count = in.read_u32();
    std::vector<entry_ptr> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto entry = std::make_shared<channel_entry>();
        entry->id = static_cast<LONG>(in.read_u32());
        const std::uint16_t length = in.read_u16();
        entry->name.resize(length);
        if (length)
            in.read_exact(entry->name.data(), static_cast<ULONG>(length * sizeof(WCHAR)));
        entry->hub_modem = in.read_u32();
        entry->remote_modem = in.read_u32();
        entry->bit_rate = in.read_u32();
        entry->priority = static_cast<LONG>(in.read_u32());
        entry->group = static_cast<LONG>(in.read_u32());
        if (with_state) {
            entry->active = in.read_u8() == 0x00;
            if (entry->active)
                ResetEvent(entry->idle_event);
        }
        read.push_back(std::move(entry));
    }
    for (entry_ptr& entry : read)
        append(std::move(entry));
}

void table_lock::unlock() noexcept {
    if (!m_held)
        return;
    std::vector<std::function<void()>> work = m_table.take_deferred();
    m_table.mutex().unlock();
    m_held = false;
    for (auto& each : work) {
        com::ignore_errors([&] { each(); });
    }
}

} // namespace trunkwise
