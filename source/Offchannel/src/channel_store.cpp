/*
 * Keeps a table of channel records in memory and mirrors it in the registry, each record in a
 * sub-key named by its index. load reads records as names without objects, bind turns the names
 * into live objects and moves records that fail to m_unbound, and save writes both lists in one
 * transaction. Searches compare live objects, so they need a bound table. backup and restore carry
 * records through a stream, and the state block functions carry one record's state through a
 * memory buffer. find, write and raise_next_index take no lock themselves; their callers here hold
 * m_lock.
 */
#include "channel_store.h"

#include <foundation/boolean.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/labels/enumeration.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/read.h>
#include <foundation/io/type_name.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/text/match_prefix_nocase.h>
#include <foundation/win32/error.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <modulekit/moniker.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <win/debug.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>

namespace offchannel {

// A tag that is declared and not defined. It stands outside the unnamed namespace so that the
// io::type_name specialization below can name it.
struct obs_channel_type_traits;

} // namespace offchannel

// Must come before read_type_label, which uses this enumeration in expected_type: a specialization
// has to be declared ahead of the first use that would instantiate the general template.
template <>
struct io::type_name<enumeration<offchannel::obs_channel_type_traits>> {
    static constexpr const char* value = "enumeration<struct obs_channel_type_traits>";
};

namespace offchannel {

namespace {

using registry_error = krx::registry::_key::_error;
using com_unknown = krx::com::com_ptr<IUnknown>;

// Held in Hz; RF frequencies pass 2^32.
struct frequency_traits {
    using value_type = std::int64_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::frequency;
    // The value passes unchanged, with no range check, because the text's number is already held
    // in 64 bits.
    static value_type narrow(std::int64_t value) { return value; }
};

using rate_text = number<service::bitrate_traits>;
using power_text = number<service::power_traits>;
using frequency_text = number<frequency_traits>;

// The position in this list is the type's number. The registry holds the label but the streams
// hold the number, so a changed order would give old backups another meaning.
constexpr const WCHAR* type_labels[] = {u"None", u"Manual", u"Automatic", u"Scheduled"};
constexpr const WCHAR* demodulators_key = u"Demodulators";
// Stands in the registry for a link without a moniker; parse_name turns it back into a null
// moniker.
constexpr const WCHAR* none_text = u"(none)";
// An extra value longer than this does not load.
constexpr DWORD max_extra = 256;

void raise_last_error() {
    throw win32::error(GetLastError());
}

// The record's sub-key name: its index in decimal.
void index_name(WCHAR (&name)[16], std::uint32_t index) {
    // The longest 32-bit index has 10 digits, so 16 characters hold it with the terminator written
    // here.
    io::text::output_stream<WCHAR> out(name);
    out << integer<unsigned long>{index} << WCHAR(0);
}

// COM promises one IUnknown pointer per object, while pointers to its other interfaces may differ.
// Comparing these pointers therefore tells whether two interfaces belong to the same object.
com_unknown identity(IUnknown* object) {
    com_unknown unknown;
    com::check(object->QueryInterface(IID_IUnknown, unknown.put_void()));
    return unknown;
}

// Expects a to come from identity already; just b is asked for its IUnknown here.
bool same_object(const com_unknown& a, IUnknown* b) {
    return a.get() == identity(b).get();
}

// Registry pieces.
void query_text(const krx::registry::_key& key, const WCHAR* name, WCHAR (&text)[MAX_PATH + 1]) {
    // At most 259 characters and the terminator: a longer value does not fit and fails.
    key.query_string(name, text, MAX_PATH);
}

// Values are stored as text with their unit, so the number type chosen by the caller decides how
// the text is read.
template <class Number>
typename Number::value_type load_number(const krx::registry::_key& key, const WCHAR* name) {
    WCHAR text[MAX_PATH + 1];
    query_text(key, name, text);
    io::text::input in(text);
    return io::text::read<Number>(in).value;
}

bool load_flag(const krx::registry::_key& key, const WCHAR* name) {
    WCHAR text[MAX_PATH + 1];
    query_text(key, name, text);
    io::text::input in(text);
    return io::text::read<_boolean<io::text::_bool__traits>>(in).value != 0;
}

// The link gets a moniker and no object; bind_record finds the object later. "(none)" or an empty
// text gives an empty link.
template <class T>
krx::object_ref<T> load_link(const krx::registry::_key& key, const WCHAR* name) {
    WCHAR text[MAX_PATH + 1];
    query_text(key, name, text);
    return krx::object_ref<T>(nullptr, parse_name(text).get());
}

bytes load_extra(const krx::registry::_key& key, const WCHAR* name) {
    BYTE buffer[max_extra];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LSTATUS result = RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &size);
    // ERROR_MORE_DATA passes this check so that the type is judged first: a text of 300 bytes is
    // reported as a bad type, and binary data of 300 bytes as a failed query two checks further
    // down.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        throw registry_error(registry_error::query_value, name, result);
    if (type != REG_BINARY)
        throw registry_error(registry_error::bad_value_type, name, 0);
    if (result != ERROR_SUCCESS)
        throw registry_error(registry_error::query_value, name, result);
    return {buffer, buffer + size};
}

void save_extra(krx::registry::_key& key, const WCHAR* name, const bytes& data) {
    if (const LSTATUS result =
            RegSetValueExW(key.get(), name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        result != ERROR_SUCCESS)
        throw registry_error(registry_error::set_value, name, result);
}

template <class T>
void save_link(krx::registry::_key& key, const WCHAR* name, const krx::link<T>& link) {
    const std::u16string text = display_name_of(link);
    // The limit matches query_text: 259 characters and the terminator fit, and a name of 260 is
    // refused here rather than stored where load could not read it.
    if (text.size() >= MAX_PATH)
        throw io::overflow(static_cast<std::uint32_t>(text.size() + 1), MAX_PATH);
    key.set_string(name, text.empty() ? std::u16string(none_text) : text);
}

// Stream pieces.
void write_link_name(com::stream_writer& out, const std::u16string& name) {
    // read_link reads into 260 characters, so the same limit holds for the stream. A null link is
    // written as an empty name, without the "(none)" of the registry.
    if (name.size() >= MAX_PATH)
        throw io::overflow(static_cast<std::uint32_t>(name.size() + 1), MAX_PATH);
    out.write_string(name.c_str());
}

template <class T>
krx::object_ref<T> read_link(com::stream_reader& in) {
    WCHAR text[260];
    in.read_string(text);
    return krx::object_ref<T>(nullptr, parse_name(text).get());
}

// The byte count goes first, and an empty extra is the count alone, which read_extra_bytes takes
// back as no data.
void write_bytes(com::stream_writer& out, const bytes& data) {
    out.write_u32(static_cast<std::uint32_t>(data.size()));
    if (!data.empty())
        out.write_exact(data.data(), static_cast<ULONG>(data.size()));
}

// At most 256 bytes: a longer extra is refused before anything is read for it.
bytes read_extra_bytes(com::stream_reader& in) {
    const std::uint32_t size = in.read_u32();
    if (size > max_extra)
        throw io::overflow(size, max_extra);
    bytes data(size);
    if (size != 0)
        in.read_exact(data.data(), size);
    return data;
}

// Memory-buffer pieces.
template <class T>
void put_link(io::binary::output& out, const krx::link<T>& link) {
    // An empty link becomes an empty string and keeps its place, so the count written before the
    // names stays right.
    const std::u16string name = display_name_of(link);
    if (name.size() >= MAX_PATH)
        throw io::overflow(static_cast<std::uint32_t>(name.size() + 1), MAX_PATH);
    io::binary::write_string(out, name.c_str());
}

template <class T>
krx::object_ref<T> get_link(io::binary::input& in) {
    WCHAR text[260];
    in.read_string(text);
    return krx::object_ref<T>(nullptr, parse_name(text).get());
}

// In streams and state blocks true is the byte 0x00 and false is 0xFF. read_bool is the
// counterpart and takes every byte but 0x00 as false, so the two must change together.
std::uint8_t bool_byte(bool value) {
    return value ? 0x00 : 0xFF;
}

bool read_bool(std::uint8_t byte) {
    return byte == 0x00;
}

// The whole record from its sub-key; every value must be there with its type.
channel_ptr load_record(const krx::registry::_key& module, std::uint32_t index) {
    WCHAR name[16];
    index_name(name, index);
    krx::registry::_key key;
    key.create(module.get(), name, REG_OPTION_NON_VOLATILE, KEY_READ);
    auto record = std::make_shared<channel>(index);
    record->modulator = load_link<IKwsModulator>(key, u"Modulator");
    {
        WCHAR text[MAX_PATH + 1];
        query_text(key, u"State-Type", text);
        record->type = read_type_label(text);
    }
    record->slot = load_link<IKwsSlot>(key, u"State-Slot");
    record->switched = load_flag(key, u"State-Enabled");
    record->frequency = load_number<frequency_text>(key, u"State-Frequency");
    record->bit_rate = load_number<rate_text>(key, u"State-BitRate");
    record->power = load_number<power_text>(key, u"State-Power");
    record->extra = load_extra(key, u"State-Extra");
    // The Home values are those given to set_home; the State values above describe the channel's
    // present setting.
    record->home_bit_rate = load_number<rate_text>(key, u"Home-BitRate");
    record->home_power = load_number<power_text>(key, u"Home-Power");
    record->home_extra = load_extra(key, u"Home-Extra");
    HKEY list = nullptr;
    // A missing sub-key means no demodulators and is no failure, because write_values leaves the
    // key out for an empty list.
    if (RegOpenKeyExW(key.get(), demodulators_key, 0, KEY_READ, &list) == ERROR_SUCCESS) {
        krx::registry::_key items;
        // Opening the key again without a sub-key name gives items a handle of its own, so list
        // can be closed right after.
        items.open(list, nullptr, KEY_READ);
        RegCloseKey(list);
        DWORD count = 0;
        items.query_value(u"Count", count);
        // The items are named "0" up to Count - 1, the order in which write_values stored them.
        for (DWORD i = 0; i < count; ++i) {
            WCHAR item[16];
            index_name(item, i);
            record->demodulators.push_back(load_link<IKwsDemodulator>(items, item));
        }
    }
    return record;
}

// Every sub-key of key but those named in kept, with their own sub-keys.
void delete_subkeys_except(krx::registry::_key& key, const std::vector<std::u16string>& kept) {
    for (DWORD position = 0;;) {
        WCHAR name[MAX_PATH + 1];
        DWORD length = MAX_PATH + 1;
        const LSTATUS result =
            RegEnumKeyExW(key.get(), position, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return;
        if (result != ERROR_SUCCESS)
            throw registry_error(registry_error::delete_key, nullptr, result);
        const bool keep = std::any_of(kept.begin(), kept.end(), [&](const std::u16string& each) {
            return each == std::u16string_view(name, length);
        });
        // The position moves on just past a kept key. After a deletion the following keys move
        // down by one, so the same position holds the next key: with "0", "1" and "x" where "x" is
        // kept, both deletions happen at position 0.
        if (keep) {
            ++position;
            continue;
        }
        key.delete_key(name, true);
    }
}

void trace_kept(const std::u16string& what) {
    OutputDebugStringW((u"Offchannel: " + what + u" did not load and stays in the store\n").c_str());
}

// Must list the value names that write_values writes. A name left out here would be kept by load
// as a foreign value, and save would write its old content back after the record's new one.
bool known_record_value(std::u16string_view name) {
    static constexpr std::u16string_view known[] = {u"Modulator",     u"State-Type",      u"State-Slot",
                                                    u"State-Enabled", u"State-Frequency", u"State-BitRate",
                                                    u"State-Power",   u"State-Extra",     u"Home-BitRate",
                                                    u"Home-Power",    u"Home-Extra"};
    return std::any_of(std::begin(known), std::end(known),
                       [&](std::u16string_view each) { return krx::registry::same_key_name(each, name); });
}

template <class T>
void bind_link(krx::object_ref<T>& link, IBindCtx* context) {
    link.bind(context);
}

void bind_record(channel& record, IBindCtx* context) {
    bind_link(record.modulator, context);
    // A record may have no slot, so an empty slot link is passed over, while the modulator is
    // bound in any case and fails the record when it cannot be found.
    if (record.slot.moniker())
        bind_link(record.slot, context);
    for (auto& each : record.demodulators)
        bind_link(each, context);
}

// The link without its object. A link made from an object alone first asks it for its moniker, so that
// the next bind finds the object again.
template <class T>
void release_object(krx::object_ref<T>& link) {
    if (link.object() && !link.moniker())
        link.refresh_moniker();
    // Building the link anew from the moniker drops the object and keeps the name.
    link = krx::object_ref<T>(nullptr, link.moniker());
}

void release_objects(channel& record) {
    release_object(record.modulator);
    release_object(record.slot);
    for (auto& each : record.demodulators)
        release_object(each);
}

} // namespace

const WCHAR* type_label(std::int32_t type) noexcept {
    // Negative numbers are caught before the index is used. The text "(invalid)" matches no label,
    // so a record saved with such a type is refused by read_type_label at the next load.
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(type_labels)))
        return u"(invalid)";
    return type_labels[type];
}

std::int32_t read_type_label(const WCHAR* text) {
    io::text::input in(text);
    std::size_t best = 0;
    std::size_t best_count = 0;
    // Each label is matched from the start of the text through an input of its own, and the one
    // with the highest count wins. On equal counts the earlier label stays, since the comparison
    // is strict.
    for (std::size_t i = 0; i < std::size(type_labels); ++i) {
        io::text::input each(text);
        const std::size_t count = ::text::match_prefix_nocase(
            each, type_labels[i], std::char_traits<char16_t>::length(type_labels[i]));
        if (count > best_count) {
            best = i;
            best_count = count;
        }
    }
    // Not one character matched a label: the caller gets an exception instead of type 0, which
    // would be "None".
    if (best_count == 0)
        throw io::expected_type<enumeration<obs_channel_type_traits>>{};
    return static_cast<std::int32_t>(best);
}

channel::channel(std::uint32_t number) : index(number) {
    // The mutex starts unowned. It guards a switch of this one channel and is separate from the
    // store's m_lock; remove waits on it before it deletes the record's key.
    lock = CreateMutexW(nullptr, FALSE, nullptr);
    if (!lock)
        raise_last_error();
}

channel::~channel() {
    if (lock)
        CloseHandle(lock);
}

// The caller owns the reference added to Modulator and must release it. Modulator is null while
// the record is not bound.
OBS_CHANNEL_STATE channel_state(const channel& record) {
    OBS_CHANNEL_STATE state{};
    state.Type = record.type;
    // Busy comes before switched: a channel that is switched on and busy reports OBS_STATUS_BUSY.
    state.Status = record.busy ? OBS_STATUS_BUSY : record.switched ? OBS_STATUS_SWITCHED : OBS_STATUS_IDLE;
    state.BitRate = record.bit_rate;
    state.Modulator = record.modulator.object();
    if (state.Modulator)
        state.Modulator->AddRef();
    state.Frequency = record.frequency;
    return state;
}

// A null moniker has an empty name, which the callers store as an empty link.
std::u16string display_name_of(IMoniker* moniker) {
    if (!moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR text = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &text));
    std::u16string name(text ? text : u"");
    // GetDisplayName hands its text over to the caller, who frees it with the COM allocator once
    // it is copied.
    CoTaskMemFree(text);
    return name;
}

krx::com::com_ptr<IMoniker> parse_name(const WCHAR* text) {
    krx::com::com_ptr<IMoniker> moniker;
    // The comparison covers the 6 characters of "(none)", so a text that merely begins with it
    // counts as no moniker too.
    if (!text || !*text || std::char_traits<char16_t>::compare(text, none_text, 6) == 0)
        return moniker;
    com::parse_moniker(text, moniker.put());
    return moniker;
}

// The fields have no names or tags in the block, so their order and widths must stay equal to
// those in read_state_block.
void write_state_block(const channel& record, io::binary::output& out) {
    out << static_cast<std::uint32_t>(record.type) << bool_byte(record.switched)
        << static_cast<std::uint32_t>(record.bandwidth) << static_cast<std::uint64_t>(record.frequency)
        << static_cast<std::uint32_t>(record.bit_rate) << static_cast<std::uint16_t>(record.power);
    // Asks for the room of the 4-byte size and the data together, before either is written: an
    // extra of 10 bytes needs 14.
    out.require(4 + record.extra.size());
    out << static_cast<std::uint32_t>(record.extra.size());
    if (!record.extra.empty())
        out.write(record.extra.data(), record.extra.size());
    // The slot travels as a flag telling whether its object is held, without its name, while the
    // demodulators travel by name.
    out << bool_byte(record.slot.object() != nullptr)
        << static_cast<std::uint32_t>(record.demodulators.size());
    for (const auto& each : record.demodulators)
        put_link(out, each);
}

state_block read_state_block(io::binary::input& in) {
    state_block block;
    std::uint32_t type = 0;
    std::uint8_t switched = 0;
    std::uint32_t bandwidth = 0;
    std::uint64_t frequency = 0;
    std::uint32_t bit_rate = 0;
    std::uint16_t power = 0;
    std::uint32_t size = 0;
    in >> type >> switched >> bandwidth >> frequency >> bit_rate >> power >> size;
    // The size comes from the buffer, so it is checked before memory is taken for it; 256 passes
    // and 257 throws.
    if (size > max_extra)
        throw io::overflow(size, max_extra);
    block.extra.resize(size);
    in.read(block.extra.data(), size);
    std::uint8_t held = 0;
    std::uint32_t count = 0;
    in >> held >> count;
    // Each name takes at least its 2-byte count: a larger count cannot be there.
    if (count > in.remaining() / 2)
        in.require(static_cast<std::size_t>(count) * 2);
    for (std::uint32_t i = 0; i < count; ++i)
        block.demodulators.push_back(get_link<IKwsDemodulator>(in));
    block.type = static_cast<std::int32_t>(type);
    block.switched = read_bool(switched);
    block.bandwidth = static_cast<std::int32_t>(bandwidth);
    block.frequency = static_cast<std::int64_t>(frequency);
    block.bit_rate = static_cast<std::int32_t>(bit_rate);
    // The cast back to the signed type restores negative powers: -5 is written as 0xFFFB and read
    // as -5 again.
    block.power = static_cast<std::int16_t>(power);
    block.slot_held = read_bool(held);
    return block;
}

// Built at the first call, which the language makes safe when several threads arrive together.
channel_store& channel_store::instance() {
    static channel_store store;
    return store;
}

// Returns null when no record has this modulator. The caller holds m_lock, and keeps it for as
// long as it relies on the answer.
channel_ptr channel_store::find(IKwsModulator* modulator) {
    const com_unknown wanted = identity(modulator);
    for (const channel_ptr& record : m_table) {
        // A record without an object cannot be compared, so the search raises E_POINTER when it
        // meets one before a match. bind prevents this by taking records that fail out of the
        // table.
        if (!record->modulator.object())
            com::raise(E_POINTER, nullptr);
        if (same_object(wanted, record->modulator.object()))
            return record;
    }
    return nullptr;
}

bool channel_store::find_by_slot(IKwsSlot* slot, krx::com::com_ptr<IKwsModulator>& modulator) {
    std::lock_guard guard(m_lock);
    for (const channel_ptr& record : m_table) {
        // Compares the pointers as they are, unlike find, so the slot must be given through the
        // same interface pointer that the record holds. A null slot matches nothing, and modulator
        // is left untouched when the result is false.
        if (slot && record->slot.object() == slot) {
            modulator = krx::com::com_ptr<IKwsModulator>(record->modulator.object());
            return true;
        }
    }
    return false;
}

void channel_store::set_home(IKwsModulator* modulator, std::int32_t bit_rate, std::int16_t power,
                             const KWS_EXTRA& extra) {
    if (!modulator)
        throw bad_pointer();
    // Null data is accepted with size 0, which clears the home extra.
    if (extra.Size != 0 && !extra.Data)
        throw bad_pointer();
    std::lock_guard guard(m_lock);
    channel_ptr record = find(modulator);
    if (!record) {
        // A modulator seen for the first time gets the next free index. Its link holds the object
        // without a moniker, which release_object or refresh_monikers asks for later.
        record = std::make_shared<channel>(m_next);
        record->modulator = krx::object_ref<IKwsModulator>(modulator, nullptr);
        ++m_next;
        m_table.push_back(record);
    }
    record->home_bit_rate = bit_rate;
    record->home_power = power;
    record->home_extra.assign(extra.Data, extra.Data + extra.Size);
    // Stored at once and still under the lock. If the write throws, the new values stay in memory.
    write(*record);
}

void channel_store::remove(IKwsModulator* modulator) {
    if (!modulator)
        throw bad_pointer();
    channel_ptr record;
    {
        std::lock_guard guard(m_lock);
        record = find(modulator);
        if (!record)
            return;
        // Once out of the table the record can no longer be found by others, and record keeps it
        // and its mutex alive for the wait. That wait is outside m_lock, so a long switch does not
        // block the rest of the store.
        m_table.erase(std::find(m_table.begin(), m_table.end(), record));
    }
    // A switch of the channel that is under way ends first.
    if (WaitForSingleObject(record->lock, INFINITE) == WAIT_FAILED)
        raise_last_error();
    // The wait served to let the switch finish. The mutex is given back at once, before the
    // record's sub-key is deleted.
    ReleaseMutex(record->lock);
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    WCHAR name[16];
    index_name(name, record->index);
    key.delete_key(name, true);
}

void channel_store::write(const channel& record) {
    // One commit for the whole record; inside Save's transaction the record joins that one.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    // When begin does not succeed, as inside save, the values are written all the same and no
    // commit is made here; save commits for all records.
    const bool own = transaction.begin() == ERROR_SUCCESS;
    write_values(record);
    if (own) {
        if (const LSTATUS committed = transaction.commit(); committed != ERROR_SUCCESS)
            throw win32::error(static_cast<DWORD>(committed));
    }
}

// The names and text forms here are what load_record expects. bandwidth and busy have no value in
// the registry.
void channel_store::write_values(const channel& record) {
    krx::registry::_key module;
    krx::registry::open_module_key(module);
    WCHAR name[16];
    index_name(name, record.index);
    krx::registry::_key key;
    key.create(module.get(), name);
    save_link(key, u"Modulator", record.modulator);
    key.set_string(u"State-Type", type_label(record.type));
    save_link(key, u"State-Slot", record.slot);
    key.set_string(u"State-Enabled", record.switched ? u"true" : u"false");
    key.set_value(u"State-Frequency", frequency_text{record.frequency});
    key.set_value(u"State-BitRate", rate_text{record.bit_rate});
    key.set_value(u"State-Power", power_text{record.power});
    save_extra(key, u"State-Extra", record.extra);
    key.set_value(u"Home-BitRate", rate_text{record.home_bit_rate});
    key.set_value(u"Home-Power", power_text{record.home_power});
    save_extra(key, u"Home-Extra", record.home_extra);
    // The old list goes first: if it shrinks from three to one, items "1" and "2" would otherwise
    // stay in the key. An empty list ends without the key, which load_record reads as none.
    key.delete_key(demodulators_key, false);
    if (record.demodulators.empty())
        return;
    krx::registry::_key items;
    items.create(key.get(), demodulators_key, REG_OPTION_NON_VOLATILE, KEY_WRITE);
    items.set_value(u"Count", static_cast<DWORD>(record.demodulators.size()));
    for (std::size_t i = 0; i < record.demodulators.size(); ++i) {
        WCHAR item[16];
        index_name(item, static_cast<std::uint32_t>(i));
        save_link(items, item, record.demodulators[i]);
    }
}

void channel_store::load() {
    std::lock_guard guard(m_lock);
    // The kept items are collected anew from the present keys, so items of an earlier load do not
    // add up.
    m_kept.clear();
    krx::registry::_key module;
    krx::registry::open_module_key(module);
    for (DWORD position = 0;; ++position) {
        WCHAR name[MAX_PATH + 1];
        DWORD length = MAX_PATH + 1;
        if (RegEnumKeyExW(module.get(), position, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::u16string key_name(name, length);
        // Leading digits name a record.
        std::uint64_t index = 0;
        DWORD digits = 0;
        // The loop stops as soon as the number passes 32 bits, so the 64-bit index cannot overflow
        // however long the name is. "4294967296" stops after its tenth digit and is kept as a
        // foreign key.
        while (digits < length && name[digits] >= u'0' && name[digits] <= u'9' && index <= 0xFFFFFFFFu) {
            index = index * 10 + static_cast<std::uint64_t>(name[digits] - u'0');
            ++digits;
        }
        if (digits == 0 || index > 0xFFFFFFFFu) {
            m_kept.keep_key(module.get(), u"", key_name, u"", trace_kept);
            continue;
        }
        // Done before the record is read, so that the index of a record that fails to load is
        // taken as well. If "7" fails, new records start at 8 or higher and its sub-key is not
        // overwritten.
        raise_next_index(static_cast<std::uint32_t>(index));
        WCHAR own[16];
        index_name(own, static_cast<std::uint32_t>(index));
        try {
            m_table.push_back(load_record(module, static_cast<std::uint32_t>(index)));
        } catch (const error&) {
            // Dropped from the table; its sub-key stays until someone configures the modulator again.
            m_kept.keep_key(module.get(), u"", key_name, u"", trace_kept);
            continue;
        }
        if (key_name != own) {
            // A name with more than the index: the record read from the index's key, this one stays.
            m_kept.keep_key(module.get(), u"", key_name, u"", trace_kept);
            continue;
        }
        krx::registry::_key key;
        key.open(module.get(), own, KEY_READ);
        // Values and sub-keys that the record does not know are remembered under its key's name,
        // so that save can put them back after it has deleted and rewritten the key.
        m_kept.keep_unknown(key.get(), key_name, key_name, known_record_value, {demodulators_key},
                            trace_kept);
    }
}

void channel_store::save() {
    std::lock_guard guard(m_lock);
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    // Unlike write, save needs its own transaction and gives up without one: it deletes the old
    // keys before it writes the new ones, and a stop between the two must not lose records.
    const LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(begun));
    krx::registry::_key module;
    krx::registry::open_module_key(module);
    std::vector<std::u16string> records;
    // Records that could not be bound count as well. Otherwise an object missing at the last bind
    // would cost its record the stored settings.
    for (const auto* list : {&m_table, &m_unbound})
        for (const channel_ptr& record : *list) {
            WCHAR own[16];
            index_name(own, record->index);
            records.emplace_back(own);
        }
    auto is_record = [&](std::u16string_view name) {
        return std::any_of(records.begin(), records.end(), [&](const std::u16string& each) {
            return krx::registry::same_key_name(each, name);
        });
    };
    // A kept key whose index a record took goes: the record is written there.
    m_kept.forget([&](const krx::registry::kept_item& item) {
        return item.path.empty() && item.owner.empty() && item.fragment.keys.size() == 1 &&
               is_record(item.fragment.keys.front().first);
    });
    // Collected after forget, so that a key replaced by a record is not spared from the deletion.
    // Items with a path lie deeper than the module key and are left out.
    std::vector<std::u16string> kept;
    for (const krx::registry::kept_item& item : m_kept.items())
        if (item.path.empty())
            for (const auto& key : item.fragment.keys)
                kept.push_back(key.first);
    // The order matters from here: old keys go, records are written, then the kept values are
    // added to keys that exist again.
    delete_subkeys_except(module, kept);
    for (const channel_ptr& record : m_table)
        write(*record);
    for (const channel_ptr& record : m_unbound)
        write(*record);
    // What a record's key held beyond its own goes back while the record is there.
    m_kept.write_back(module.get(),
                      [&](const std::u16string& owner) { return owner.empty() || is_record(owner); });
    if (const LSTATUS committed = transaction.commit(); committed != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(committed));
}

void channel_store::bind(IBindCtx* context) {
    std::lock_guard guard(m_lock);
    // Records kept aside at an earlier bind are tried again, in their old place at the end.
    for (channel_ptr& record : m_unbound)
        m_table.push_back(std::move(record));
    m_unbound.clear();
    // A record that fails leaves the table and the loop goes on with the next. If B of A, B, C
    // fails, the table holds A, C, and a later bind tries A, C, B.
    for (auto it = m_table.begin(); it != m_table.end();) {
        try {
            bind_record(**it, context);
            ++it;
        } catch (const error&) {
            // The failure may come after the modulator was found, so the objects already bound are
            // let go while the names stay for the next try.
            release_objects(**it);
            m_unbound.push_back(*it);
            it = m_table.erase(it);
        }
    }
}

// The names stay, so bind can find the objects again; until then find raises E_POINTER on these
// records. Those in m_unbound gave up their objects in bind.
void channel_store::unbind() {
    std::lock_guard guard(m_lock);
    for (const channel_ptr& record : m_table)
        release_objects(*record);
}

void channel_store::refresh_monikers() {
    std::lock_guard guard(m_lock);
    for (const channel_ptr& record : m_table) {
        com::check(record->modulator.refresh_moniker());
        if (record->slot.object())
            com::check(record->slot.refresh_moniker());
        // A demodulator without an object becomes an empty link and keeps its place in the list,
        // while a slot without an object keeps the moniker it has.
        for (auto& each : record->demodulators) {
            if (each.object())
                com::check(each.refresh_moniker());
            else
                each = krx::object_ref<IKwsDemodulator>();
        }
    }
}

// Empties the memory and leaves the registry as it is. m_next and m_kept stay, so indexes already
// given out are not used again.
void channel_store::clear() {
    std::lock_guard guard(m_lock);
    m_table.clear();
    m_unbound.clear();
}

// restore must be called with the same value of system, because the stream does not say whether
// the system fields are there.
void channel_store::backup(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    std::lock_guard guard(m_lock);
    com::stream_writer out(stream);
    // Records set aside by bind are written too, after those of the table, and the count covers
    // both.
    std::vector<channel_ptr> all = m_table;
    all.insert(all.end(), m_unbound.begin(), m_unbound.end());
    out.write_u32(static_cast<std::uint32_t>(all.size()));
    for (const channel_ptr& record : all) {
        write_link_name(out, display_name_of(record->modulator));
        out.write_u32(record->index);
        out.write_u32(static_cast<std::uint32_t>(record->home_bit_rate));
        out.write_u16(static_cast<std::uint16_t>(record->home_power));
        write_bytes(out, record->home_extra);
        // Without system a record ends after its home values; with it come type, slot, switched
        // flag and demodulators.
        if (!system)
            continue;
        out.write_u32(static_cast<std::uint32_t>(record->type));
        write_link_name(out, display_name_of(record->slot));
        out.write_u8(bool_byte(record->switched));
        out.write_u32(static_cast<std::uint32_t>(record->demodulators.size()));
        for (const auto& each : record->demodulators)
            write_link_name(out, display_name_of(each));
    }
    m_kept.write_section(stream);
}

void channel_store::restore(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    std::lock_guard guard(m_lock);
    com::stream_reader in(stream);
    // Read whole before the table changes: a damaged stream leaves the store as it was.
    std::vector<channel_ptr> read;
    // Counted in a local copy, so a stream that fails half way leaves m_next unchanged.
    std::uint32_t next = m_next;
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        krx::object_ref<IKwsModulator> modulator = read_link<IKwsModulator>(in);
        std::uint32_t index = in.read_u32();
        // Index 0 asks for a new number, and a higher one pushes the counter on. With next at 5,
        // the indexes 0, 9, 0 become 5, 9 and 10, and next ends at 11.
        if (index == 0)
            index = next++;
        else if (index >= next)
            next = index + 1;
        auto record = std::make_shared<channel>(index);
        record->modulator = std::move(modulator);
        record->home_bit_rate = static_cast<std::int32_t>(in.read_u32());
        record->home_power = static_cast<std::int16_t>(in.read_u16());
        record->home_extra = read_extra_bytes(in);
        if (system) {
            record->type = static_cast<std::int32_t>(in.read_u32());
            record->slot = read_link<IKwsSlot>(in);
            record->switched = read_bool(in.read_u8());
            const std::uint32_t demodulators = in.read_u32();
            for (std::uint32_t d = 0; d < demodulators; ++d)
                record->demodulators.push_back(read_link<IKwsDemodulator>(in));
        }
        read.push_back(std::move(record));
    }
    // A stream that carries kept items brings them; one without leaves those held.
    krx::registry::kept_items kept = m_kept;
    // The section is read into the copy, so a failure here leaves m_kept and the table unchanged.
    const bool carried = kept.read_section(stream);
    // The stream has been read to its end by now. The new records hold names without objects, so
    // bind must follow before find can be used.
    m_table = std::move(read);
    if (carried)
        m_kept = std::move(kept);
    m_unbound.clear();
    m_next = next;
}

// The list is a copy but its records are shared: later additions and removals do not show in it,
// while changes to a record do.
std::vector<channel_ptr> channel_store::records() {
    std::lock_guard guard(m_lock);
    return m_table;
}

std::uint32_t channel_store::next_index() {
    std::lock_guard guard(m_lock);
    return m_next;
}

// Counts the records that bind could not bind, not the registry items in m_kept.
std::size_t channel_store::kept_aside() {
    std::lock_guard guard(m_lock);
    return m_unbound.size();
}

void channel_store::raise_next_index(std::uint32_t index) {
    // The counter moves upwards here and not back: with m_next at 3, index 7 makes it 8 and index
    // 2 leaves it at 3.
    if (index >= m_next)
        m_next = index + 1;
}

} // namespace offchannel
