#include "subnet_state.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/read.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/text/errors.h>
#include <foundation/text/match_prefix_nocase.h>
#include <modulekit/moniker.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <algorithm>
#include <iterator>

namespace onchannel {

namespace {

using registry_error = krx::registry::_key::_error;
using rate = number<service::bitrate_traits>;
using power_text = number<service::power_traits>;

// A power level in hundredths of a dBm as the subnet writes it: always two decimals ("-15.00dBm"). Read
// back as power_text, which takes this form and the shorter one ("-15dBm", "-12.5dBm") alike.
struct written_power {
    std::int16_t value;
};

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, written_power power) {
    const int hundredths = power.value;
    const int magnitude = hundredths < 0 ? -hundredths : hundredths;
    WCHAR text[16];
    WCHAR* p = text + 16;
    *--p = u'\0';
    for (const WCHAR* unit = u"mBd"; *unit; ++unit)
        *--p = *unit;
    *--p = static_cast<WCHAR>(u'0' + magnitude % 10);
    *--p = static_cast<WCHAR>(u'0' + magnitude / 10 % 10);
    *--p = u'.';
    int whole = magnitude / 100;
    do {
        *--p = static_cast<WCHAR>(u'0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (hundredths < 0)
        *--p = u'-';
    return out << static_cast<const WCHAR*>(p);
}

// A carrier frequency in Hz as the subnet stores it: the service's form, read back in the full range the
// value holds (a Ku-band carrier lies above 4294967295 Hz); a negative one is an overflow.
struct carrier_frequency_traits : service::frequency_traits {
    static value_type narrow(std::int64_t value) {
        if (value < 0)
            throw text::integer_overflow{};
        return value;
    }
};
using frequency_text = number<carrier_frequency_traits>;

constexpr const WCHAR* type_labels[] = {u"Unknown",   u"Home",      u"Manual",
                                        u"Automatic", u"Scheduled", u"Satellite"};
constexpr const WCHAR* status_labels[] = {u"Unknown", u"Failed", u"Idle", u"Busy", u"Switched"};

constexpr const WCHAR* domain_extras_key = u"DomainExtras";
constexpr const WCHAR* sessions_key = u"Sessions";
constexpr const WCHAR* secondaries_key = u"Secondaries";

// Extras longer than this are not taken from the registry.
constexpr DWORD max_extra = 1024;

template <std::size_t N>
const WCHAR* label_of(const WCHAR* const (&labels)[N], std::int32_t value) noexcept {
    if (value < 0 || value >= static_cast<std::int32_t>(N))
        return u"(invalid)";
    return labels[value];
}

// The label sharing the longest leading part with text; io::expected_type<T> when none shares any.
template <class T, std::size_t N>
std::int32_t match_label(const WCHAR* const (&labels)[N], const WCHAR* text) {
    io::text::input in(text);
    std::size_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t count =
            ::text::match_prefix_nocase(in, labels[i], std::char_traits<char16_t>::length(labels[i]));
        if (count > best_count) {
            best = i;
            best_count = count;
        }
    }
    if (best_count == 0)
        throw io::expected_type<T>{};
    return static_cast<std::int32_t>(best);
}

bool value_absent(const krx::registry::_key& key, const WCHAR* name) {
    return RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

bool key_exists(const krx::registry::_key& key, const WCHAR* name) {
    HKEY probe = nullptr;
    if (RegOpenKeyExW(key.get(), name, 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return false;
    RegCloseKey(probe);
    return true;
}

// The value's text, or fallback when it is absent.
bool query_text(const krx::registry::_key& key, const WCHAR* name, WCHAR (&text)[MAX_PATH + 1]) {
    if (value_absent(key, name))
        return false;
    key.query_string(name, text, MAX_PATH + 1);
    return true;
}

template <class Number>
typename Number::value_type load_number(const krx::registry::_key& key, const WCHAR* name,
                                        typename Number::value_type fallback) {
    WCHAR text[MAX_PATH + 1];
    if (!query_text(key, name, text))
        return fallback;
    io::text::input in(text);
    return io::text::read<Number>(in).value;
}

template <class T, std::size_t N>
std::int32_t load_label(const krx::registry::_key& key, const WCHAR* name, const WCHAR* const (&labels)[N]) {
    WCHAR text[MAX_PATH + 1];
    if (!query_text(key, name, text))
        return 0;
    return match_label<T>(labels, text);
}

bool load_flag(const krx::registry::_key& key, const WCHAR* name) {
    WCHAR text[MAX_PATH + 1];
    if (!query_text(key, name, text))
        return false;
    io::text::input in(text);
    return io::text::read<_boolean<io::text::_bool__traits>>(in).value != 0;
}

template <class T>
void load_ref(const krx::registry::_key& key, const WCHAR* name, krx::object_ref<T>& ref) {
    if (value_absent(key, name))
        return;
    std::u16string text;
    key.query_value(name, text);
    ref = krx::object_ref<T>(nullptr, parse_name(text.c_str()).get());
}

// A REG_BINARY of at most max_extra bytes; anything else leaves the bytes empty.
std::vector<std::uint8_t> load_extra(const krx::registry::_key& key, const WCHAR* name) {
    BYTE buffer[max_extra];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &size) == ERROR_SUCCESS &&
        type == REG_BINARY)
        return {buffer, buffer + size};
    return {};
}

void save_binary(krx::registry::_key& key, const WCHAR* name, const std::vector<std::uint8_t>& bytes) {
    if (LSTATUS result =
            RegSetValueExW(key.get(), name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
        result != ERROR_SUCCESS)
        throw registry_error(registry_error::set_value, name, result);
}

void save_text(krx::registry::_key& key, const WCHAR* name, const std::u16string& text) {
    key.set_value(name, text.c_str());
}

void index_name(WCHAR (&name)[32], std::uint32_t index, const char* suffix = nullptr) {
    io::text::output_stream<WCHAR> out(name);
    out << integer<unsigned long>{index};
    if (suffix)
        out << suffix;
}

DWORD load_count(const krx::registry::_key& items) {
    DWORD type = 0;
    DWORD count = 0;
    DWORD size = sizeof count;
    LSTATUS result =
        RegQueryValueExW(items.get(), u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
    if (result != ERROR_SUCCESS)
        throw registry_error(registry_error::query_value, u"Count", result);
    if (type != REG_DWORD || size != sizeof count)
        throw registry_error(registry_error::bad_value_type, u"Count", 0);
    return count;
}

void load_sessions(const krx::registry::_key& key, std::vector<session>& list) {
    list.clear();
    if (!key_exists(key, sessions_key))
        return;
    krx::registry::_key items;
    items.open(key.get(), sessions_key, KEY_READ);
    const DWORD count = load_count(items);
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[32];
        index_name(name, i);
        WCHAR text[MAX_PATH + 1];
        items.query_string(name, text, MAX_PATH + 1);
        list.push_back(read_session_text(text));
    }
}

void load_secondaries(const krx::registry::_key& key, std::vector<secondary>& list) {
    list.clear();
    if (!key_exists(key, secondaries_key))
        return;
    krx::registry::_key items;
    items.open(key.get(), secondaries_key, KEY_READ);
    const DWORD count = load_count(items);
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[32];
        secondary item;
        index_name(name, i, "-Allocated");
        item.allocated = load_flag(items, name);
        index_name(name, i, "-Demodulator");
        load_ref(items, name, item.demodulator);
        list.push_back(std::move(item));
    }
}

void load_domain_extras(const krx::registry::_key& key, std::vector<domain_extra>& list) {
    if (!key_exists(key, domain_extras_key))
        return;
    krx::registry::_key items;
    items.open(key.get(), domain_extras_key, KEY_READ);
    for (DWORD i = 0;; ++i) {
        WCHAR name[MAX_PATH + 1];
        DWORD name_size = MAX_PATH + 1;
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS result = RegEnumValueW(items.get(), i, name, &name_size, nullptr, &type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS)
            return;
        if (result != ERROR_SUCCESS)
            throw registry_error(registry_error::query_value, domain_extras_key, result);
        if (type != REG_BINARY)
            throw registry_error(registry_error::bad_value_type, name, 0);
        std::vector<std::uint8_t> bytes(size);
        if (LSTATUS read = RegQueryValueExW(items.get(), name, nullptr, nullptr, bytes.data(), &size);
            read != ERROR_SUCCESS)
            throw registry_error(registry_error::query_value, name, read);
        bytes.resize(size);
        domain_extra item;
        item.provider = krx::object_ref<IKwsSlotProvider>(nullptr, parse_name(name).get());
        item.extra = std::move(bytes);
        list.push_back(std::move(item));
    }
}

// A list sub-key: created or opened when items is true, else deleted.
bool open_list(krx::registry::_key& key, const WCHAR* name, bool items, krx::registry::_key& list) {
    if (!items) {
        key.delete_key(name, false);
        return false;
    }
    list.create(key.get(), name, REG_OPTION_NON_VOLATILE, KEY_WRITE);
    return true;
}

// Stream pieces.
void write_bytes(com::stream_writer& out, const std::vector<std::uint8_t>& bytes) {
    out.write_u32(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty())
        out.write_exact(bytes.data(), static_cast<ULONG>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(com::stream_reader& in) {
    // Read in pieces, so that a damaged count fails at the stream's end instead of allocating for it.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t left = in.read_u32(); left != 0;) {
        BYTE piece[4096];
        const ULONG count = std::min<std::uint32_t>(left, sizeof piece);
        in.read_exact(piece, count);
        bytes.insert(bytes.end(), piece, piece + count);
        left -= count;
    }
    return bytes;
}

template <class T>
void write_ref(com::stream_writer& out, const krx::link<T>& ref) {
    out.write_string(display_name_of(ref).c_str());
}

template <class T>
krx::object_ref<T> read_ref(com::stream_reader& in) {
    WCHAR text[260];
    in.read_string(text);
    return krx::object_ref<T>(nullptr, parse_name(text).get());
}

void write_session(com::stream_writer& out, const session& item) {
    out.write_u8(item.application);
    out.write_u32(item.remote);
    out.write_u32(static_cast<std::uint32_t>(item.destinations.size()));
    for (std::uint32_t destination : item.destinations)
        out.write_u32(destination);
    out.write_u32(item.id);
    out.write_u32(static_cast<std::uint32_t>(item.bit_rate));
}

session read_session(com::stream_reader& in) {
    session item;
    item.application = in.read_u8();
    item.remote = in.read_u32();
    for (std::uint32_t count = in.read_u32(); count != 0; --count)
        item.destinations.push_back(in.read_u32());
    item.id = in.read_u32();
    item.bit_rate = static_cast<std::int32_t>(in.read_u32());
    return item;
}

// Memory-buffer pieces.
void put_bytes(io::binary::output& out, const std::vector<std::uint8_t>& bytes) {
    out.require(4 + bytes.size());
    out << static_cast<std::uint32_t>(bytes.size());
    if (!bytes.empty())
        out.write(bytes.data(), bytes.size());
}

template <class T>
void put_ref(io::binary::output& out, const krx::link<T>& ref) {
    io::binary::write_string(out, display_name_of(ref).c_str());
}

// Hexadecimal digits up to the first other character; at least one.
std::uint32_t read_hex(io::text::input& in) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (WCHAR c = in.peek();
         (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); c = in.peek()) {
        value = value * 16 + static_cast<std::uint64_t>(io::text::hex_digit_value(c));
        if (value > 0xFFFFFFFFu)
            throw text::integer_overflow{};
        in.get();
        ++digits;
    }
    if (digits == 0)
        throw io::expected_type<integer<unsigned long, 16, 0>>{};
    return static_cast<std::uint32_t>(value);
}

} // namespace

const WCHAR* type_label(std::int32_t value) noexcept {
    return label_of(type_labels, value);
}

const WCHAR* status_label(std::int32_t value) noexcept {
    return label_of(status_labels, value);
}

std::u16string display_name_of(IMoniker* moniker) {
    if (!moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR text = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &text));
    std::u16string name(text ? text : u"");
    CoTaskMemFree(text);
    return name;
}

krx::com::com_ptr<IMoniker> parse_name(const WCHAR* text) {
    krx::com::com_ptr<IMoniker> moniker;
    if (text && *text)
        com::parse_moniker(text, moniker.put());
    return moniker;
}

void write_session_text(io::text::output_stream<WCHAR>& out, const session& item) {
    out << integer<unsigned char>{item.application} << ", (";
    io::text::write_dotted_quad(out, item.remote);
    out << "->";
    if (item.destinations.size() == 1) {
        io::text::write_dotted_quad(out, item.destinations.front());
    } else {
        out << "{ ";
        for (std::size_t i = 0; i < item.destinations.size(); ++i) {
            if (i != 0)
                out << ", ";
            io::text::write_dotted_quad(out, item.destinations[i]);
        }
        out << " }";
    }
    out << "):" << integer<unsigned long, 16, 0>{item.id} << ", " << rate{item.bit_rate};
}

session read_session_text(const WCHAR* text) {
    io::text::input in(text);
    session item;
    item.application = io::text::read<integer<unsigned char>>(in).value;
    io::text::require(in, ", (");
    item.remote = io::text::read_dotted_quad(in);
    io::text::require(in, "->");
    if (in.match(u"{ ")) {
        if (!in.match(u" }")) {
            for (;;) {
                item.destinations.push_back(io::text::read_dotted_quad(in));
                if (in.match(u" }"))
                    break;
                io::text::require(in, ", ");
            }
        }
    } else {
        item.destinations.push_back(io::text::read_dotted_quad(in));
    }
    io::text::require(in, "):");
    in.match(u"+");
    item.id = read_hex(in);
    io::text::require(in, ", ");
    item.bit_rate = io::text::read<rate>(in).value;
    return item;
}

void subnet_state::load(const krx::registry::_key& key) {
    load_ref(key, u"Modulator", modulator);
    type = load_label<switch_type>(key, u"Current-Type", type_labels);
    status = load_label<switch_status>(key, u"Current-Status", status_labels);
    load_ref(key, u"Current-Slot", slot);
    power = load_number<power_text>(key, u"Current-Power", 0);
    bit_rate = load_number<rate>(key, u"Current-BitRate", 0);
    frequency = load_number<frequency_text>(key, u"Current-Frequency", 0);
    primary_allocated = load_flag(key, u"Current-Primary-Allocated");
    load_ref(key, u"Current-Primary-Demodulator", primary);
    extra = load_extra(key, u"Current-Extra");
    policy.load(key, false);
    load_domain_extras(key, domain_extras);
    load_sessions(key, sessions);
    load_secondaries(key, secondaries);
    home_power = load_number<power_text>(key, u"Home-Power", -1500);
    home_bit_rate = load_number<rate>(key, u"Home-BitRate", 0);
    home_frequency = load_number<frequency_text>(key, u"Home-Frequency", 0);
    load_ref(key, u"Home-Modulator", home_modulator);
    load_ref(key, u"Home-Demodulator", home_demodulator);
    home_extra = load_extra(key, u"Home-Extra");
    if (!home_extra.empty() && policy.extra.empty())
        policy.extra = home_extra;
}

void subnet_state::save_home(krx::registry::_key& key) const {
    save_text(key, u"Modulator", display_name_of(modulator));
    key.set_value(u"Home-Power", written_power{home_power});
    key.set_value(u"Home-BitRate", rate{home_bit_rate});
    key.set_value(u"Home-Frequency", frequency_text{home_frequency});
    save_text(key, u"Home-Modulator", display_name_of(home_modulator));
    save_text(key, u"Home-Demodulator", display_name_of(home_demodulator));
    save_binary(key, u"Home-Extra", home_extra);
    key.delete_key(domain_extras_key, false);
    if (domain_extras.empty())
        return;
    krx::registry::_key items;
    items.create(key.get(), domain_extras_key, REG_OPTION_NON_VOLATILE, KEY_WRITE);
    for (const domain_extra& item : domain_extras) {
        std::u16string name = display_name_of(item.provider);
        if (name.size() > MAX_PATH)
            name.resize(MAX_PATH);
        save_binary(items, name.c_str(), item.extra);
    }
}

void subnet_state::save_current(krx::registry::_key& key) const {
    key.set_value(u"Current-Type", type_label(type));
    key.set_value(u"Current-Status", status_label(status));
    save_text(key, u"Current-Slot", display_name_of(slot));
    key.set_value(u"Current-Power", written_power{power});
    key.set_value(u"Current-BitRate", rate{bit_rate});
    key.set_value(u"Current-Frequency", frequency_text{frequency});
    key.set_value(u"Current-Primary-Allocated", primary_allocated ? u"true" : u"false");
    save_text(key, u"Current-Primary-Demodulator", display_name_of(primary));
    save_binary(key, u"Current-Extra", extra);

    krx::registry::_key items;
    if (open_list(key, sessions_key, !sessions.empty(), items)) {
        items.set_value(u"Count", static_cast<DWORD>(sessions.size()));
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            WCHAR name[32];
            index_name(name, static_cast<std::uint32_t>(i));
            WCHAR text[MAX_PATH];
            io::text::output_stream<WCHAR> out(text);
            write_session_text(out, sessions[i]);
            items.set_value(name, static_cast<const WCHAR*>(text));
        }
    }
    if (open_list(key, secondaries_key, !secondaries.empty(), items)) {
        items.set_value(u"Count", static_cast<DWORD>(secondaries.size()));
        for (std::size_t i = 0; i < secondaries.size(); ++i) {
            WCHAR name[32];
            index_name(name, static_cast<std::uint32_t>(i), "-Allocated");
            items.set_value(name, secondaries[i].allocated ? u"true" : u"false");
            index_name(name, static_cast<std::uint32_t>(i), "-Demodulator");
            save_text(items, name, display_name_of(secondaries[i].demodulator));
        }
    }
}

void subnet_state::backup(IStream* stream, bool system) const {
    com::stream_writer out(stream);
    write_ref(out, modulator);
    write_ref(out, home_demodulator);
    write_ref(out, home_modulator);
    out.write_u64(static_cast<std::uint64_t>(home_frequency));
    out.write_u32(static_cast<std::uint32_t>(home_bit_rate));
    out.write_u16(static_cast<std::uint16_t>(home_power));
    write_bytes(out, home_extra);
    policy.write(stream);
    out.write_u32(static_cast<std::uint32_t>(domain_extras.size()));
    for (const domain_extra& item : domain_extras) {
        write_ref(out, item.provider);
        write_bytes(out, item.extra);
    }
    if (!system)
        return;
    out.write_u32(static_cast<std::uint32_t>(type));
    out.write_u32(static_cast<std::uint32_t>(status));
    write_ref(out, slot);
    out.write_u16(static_cast<std::uint16_t>(power));
    write_bytes(out, extra);
    out.write_u32(static_cast<std::uint32_t>(bit_rate));
    out.write_u8(primary_allocated ? 1 : 0);
    write_ref(out, primary);
    out.write_u64(static_cast<std::uint64_t>(frequency));
    out.write_u32(static_cast<std::uint32_t>(bandwidth));
    out.write_u32(static_cast<std::uint32_t>(secondaries.size()));
    for (const secondary& item : secondaries) {
        out.write_u8(item.allocated ? 1 : 0);
        write_ref(out, item.demodulator);
    }
    out.write_u32(static_cast<std::uint32_t>(sessions.size()));
    for (const session& item : sessions)
        write_session(out, item);
}

void subnet_state::restore(IStream* stream, bool system) {
    com::stream_reader in(stream);
    subnet_state read;
    read.modulator = read_ref<IKwsIbModulator>(in);
    read.home_demodulator = read_ref<IKwsDemodulator>(in);
    read.home_modulator = read_ref<IKwsIbModulator>(in);
    read.home_frequency = static_cast<std::int64_t>(in.read_u64());
    read.home_bit_rate = static_cast<std::int32_t>(in.read_u32());
    read.home_power = static_cast<std::int16_t>(in.read_u16());
    read.home_extra = read_bytes(in);
    read.policy.read(stream);
    for (std::uint32_t count = in.read_u32(); count != 0; --count) {
        domain_extra item;
        item.provider = read_ref<IKwsSlotProvider>(in);
        item.extra = read_bytes(in);
        read.domain_extras.push_back(std::move(item));
    }
    if (system) {
        read.type = static_cast<std::int32_t>(in.read_u32());
        read.status = static_cast<std::int32_t>(in.read_u32());
        read.slot = read_ref<IKwsSlot>(in);
        read.power = static_cast<std::int16_t>(in.read_u16());
        read.extra = read_bytes(in);
        read.bit_rate = static_cast<std::int32_t>(in.read_u32());
        read.primary_allocated = in.read_u8() != 0;
        read.primary = read_ref<IKwsDemodulator>(in);
        read.frequency = static_cast<std::int64_t>(in.read_u64());
        read.bandwidth = static_cast<std::int32_t>(in.read_u32());
        for (std::uint32_t count = in.read_u32(); count != 0; --count) {
            secondary item;
            item.allocated = in.read_u8() != 0;
            item.demodulator = read_ref<IKwsDemodulator>(in);
            read.secondaries.push_back(std::move(item));
        }
        for (std::uint32_t count = in.read_u32(); count != 0; --count)
            read.sessions.push_back(read_session(in));
    }

    // The names replace the monikers; the objects held stay until the next bind.
    auto take = [](auto& ref, const auto& from) {
        ref = std::decay_t<decltype(ref)>(ref.object(), from.moniker());
    };
    take(modulator, read.modulator);
    take(home_demodulator, read.home_demodulator);
    take(home_modulator, read.home_modulator);
    home_frequency = read.home_frequency;
    home_bit_rate = read.home_bit_rate;
    home_power = read.home_power;
    home_extra = std::move(read.home_extra);
    // The subnet's stream carries no kept items: those its key held stay.
    read.policy.kept = std::move(policy.kept);
    policy = std::move(read.policy);
    domain_extras = std::move(read.domain_extras);
    if (!system)
        return;
    type = read.type;
    status = read.status;
    take(slot, read.slot);
    power = read.power;
    extra = std::move(read.extra);
    bit_rate = read.bit_rate;
    primary_allocated = read.primary_allocated;
    take(primary, read.primary);
    frequency = read.frequency;
    bandwidth = read.bandwidth;
    secondaries = std::move(read.secondaries);
    sessions = std::move(read.sessions);
}

void subnet_state::write_current_block(io::binary::output& out) const {
    out << static_cast<std::uint32_t>(type) << static_cast<std::uint32_t>(status)
        << static_cast<std::uint16_t>(power);
    put_bytes(out, extra);
    out << static_cast<std::uint32_t>(bit_rate) << static_cast<std::uint64_t>(frequency)
        << static_cast<std::uint32_t>(bandwidth)
        << static_cast<std::uint8_t>(slot.object() || slot.moniker() ? 0 : 0xFF);
    out << static_cast<std::uint32_t>(sessions.size());
    for (const session& item : sessions) {
        out << item.application << item.remote << static_cast<std::uint32_t>(item.destinations.size());
        for (std::uint32_t destination : item.destinations)
            out << destination;
        out << item.id << static_cast<std::uint32_t>(item.bit_rate);
    }
    out << static_cast<std::uint8_t>(primary_allocated ? 1 : 0);
    put_ref(out, primary);
    out << static_cast<std::uint32_t>(secondaries.size());
    for (const secondary& item : secondaries) {
        out << static_cast<std::uint8_t>(item.allocated ? 1 : 0);
        put_ref(out, item.demodulator);
    }
}

void subnet_state::write_home_change(io::binary::output& out, const WCHAR* subnet_name) const {
    out << home_change_tag;
    io::binary::write_string(out, subnet_name);
    out << static_cast<std::uint64_t>(home_frequency) << static_cast<std::uint32_t>(home_bit_rate)
        << static_cast<std::uint16_t>(home_power);
    put_bytes(out, home_extra);
    put_ref(out, home_modulator);
    put_ref(out, home_demodulator);
}

} // namespace onchannel
