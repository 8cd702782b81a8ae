#include "policy.h"

#include "distribution.h"

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/text/match_prefix_nocase.h>
#include <modulekit/binary_output.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/debug.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace onchannel::policy {

namespace {

using rate = number<service::bitrate_traits>;
using registry_error = krx::registry::_key::_error;

constexpr const WCHAR* labels[] = {u"Disabled", u"Enabled", u"Inherit"};

constexpr const WCHAR* applications_key = u"Policy-Applications";

// Manager defaults, in bit/s.
constexpr std::int32_t default_minimum = 64000;
constexpr std::int32_t default_maximum = 1544000;
constexpr std::int32_t default_excess = 48000;

bool value_absent(const krx::registry::_key& key, const WCHAR* name) {
    return RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

// A REG_SZ of at most 260 characters.
void query_text(const krx::registry::_key& key, const WCHAR* name, WCHAR (&text)[MAX_PATH + 1]) {
    key.query_string(name, text, MAX_PATH + 1);
}

std::int32_t parse_rate(const WCHAR* text) {
    io::text::input in(text);
    rate value{};
    in >> value;
    return value.value;
}

std::int32_t load_rate(const krx::registry::_key& key, const WCHAR* name, std::int32_t fallback) {
    if (value_absent(key, name))
        return fallback;
    WCHAR text[MAX_PATH + 1];
    query_text(key, name, text);
    return parse_rate(text);
}

ienable load_enable(const krx::registry::_key& key, const WCHAR* name, ienable fallback) {
    if (value_absent(key, name))
        return fallback;
    WCHAR text[MAX_PATH + 1];
    query_text(key, name, text);
    io::text::input in(text);
    return read_enable(in);
}

void trace_unread(const std::u16string& what) {
    OutputDebugStringW((u"Onchannel: " + what + u" does not read and stays in the store\n").c_str());
}

bool same_application(const application& a, const application& b) {
    return a.type == b.type && a.enable == b.enable && a.minimum == b.minimum && a.maximum == b.maximum;
}

// The index a value name of the applications' key gives, or -1.
long long application_index(std::u16string_view name) {
    if (name.empty() || name.size() > 10)
        return -1;
    long long index = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9')
            return -1;
        index = index * 10 + (c - u'0');
    }
    return index;
}

void read_applications(const krx::registry::_key& key, std::vector<application>& list,
                       krx::registry::kept_items& kept) {
    HKEY probe = nullptr;
    if (RegOpenKeyExW(key.get(), applications_key, 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return;
    RegCloseKey(probe);
    krx::registry::_key items;
    items.open(key.get(), applications_key, KEY_READ);
    DWORD count = 0;
    items.query_value(u"Count", count);
    // Each value is read before the list grows for it, so a count that lies fails on the first missing
    // value instead of allocating for it.
    std::vector<application> result = list;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[16];
        io::text::output_stream<WCHAR> out(name);
        out << integer<unsigned long>{i};
        WCHAR text[MAX_PATH + 1];
        query_text(items, name, text);
        if (i >= result.size())
            result.emplace_back();
        if (!read_application(text, result[i]))
            kept.keep_value(items.get(), applications_key, name, applications_key, trace_unread);
    }
    result.resize(count);
    list = std::move(result);
}

void write_application_text(io::text::output_stream<WCHAR>& out, const application& item) {
    out << integer<unsigned char>{item.type} << ", " << label(item.enable) << ", " << rate{item.minimum}
        << ", " << rate{item.maximum};
}

void read_current_form(io::text::input& in, application& item) {
    integer<unsigned char> type{};
    in >> type;
    item.type = type.value;
    io::text::require(in, ", ");
    item.enable = read_enable(in);
    io::text::require(in, ", ");
    rate minimum{};
    in >> minimum;
    item.minimum = minimum.value;
    io::text::require(in, ", ");
    rate maximum{};
    in >> maximum;
    item.maximum = maximum.value;
}

void read_older_form(io::text::input& in, application& item) {
    integer<unsigned char> type{};
    in >> type;
    item.type = type.value;
    io::text::require(in, ", ");
    _boolean<io::text::_bool__traits> flag{};
    in >> flag;
    item.enable = flag.value ? enabled : disabled;
    io::text::require(in, ", ");
    rate dropped{};
    in >> dropped;
    io::text::require(in, ", ");
    rate minimum{};
    in >> minimum;
    item.minimum = minimum.value;
    io::text::require(in, ", ");
    rate maximum{};
    in >> maximum;
    item.maximum = maximum.value;
}

template <class T>
T* task_array(std::size_t count) {
    if (count == 0)
        return nullptr;
    void* memory = CoTaskMemAlloc(count * sizeof(T));
    if (!memory)
        throw std::bad_alloc();
    std::memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
}

[[noreturn]] void refuse(const WCHAR* message) {
    throw generic_error(message);
}

} // namespace

const WCHAR* label(std::int32_t value) noexcept {
    if (value < 0 || value >= static_cast<std::int32_t>(std::size(labels)))
        return u"(invalid)";
    return labels[value];
}

ienable read_enable(io::text::input& in) {
    std::size_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        std::size_t length = std::char_traits<char16_t>::length(labels[i]);
        std::size_t count = ::text::match_prefix_nocase(in, labels[i], length);
        if (count > best_count) {
            best = i;
            best_count = count;
        }
    }
    if (best_count == 0)
        throw generic_error(u"Expected an enable label.");
    in.advance(best_count);
    return static_cast<ienable>(best);
}

bool read_application(const WCHAR* text, application& item) {
    try {
        io::text::input in(text);
        read_current_form(in, item);
        return true;
    } catch (const error&) {
    }
    try {
        io::text::input in(text);
        read_older_form(in, item);
        return true;
    } catch (const error&) {
        // The item keeps what was read.
        return false;
    }
}

void settings::load(const krx::registry::_key& key, bool manager_defaults) {
    BYTE buffer[1024];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.get(), u"Policy-Extra", nullptr, &type, buffer, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size != 0)
        extra.assign(buffer, buffer + size);

    minimum = load_rate(key, u"Policy-Minimum", manager_defaults ? default_minimum : 0);
    maximum = load_rate(key, u"Policy-Maximum", manager_defaults ? default_maximum : 0);
    excess = load_rate(key, u"Policy-Excess", manager_defaults ? default_excess : 0);

    const ienable fallback = manager_defaults ? enabled : inherit;
    enable_load = load_enable(key, u"Policy-Enable-Load", fallback);
    enable_pelp = load_enable(key, u"Policy-Enable-Pelp", fallback);
    enable_manual = load_enable(key, u"Policy-Enable-Manual", fallback);
    enable_scheduled = load_enable(key, u"Policy-Enable-Scheduled", fallback);

    read_applications(key, applications, kept);
    distribution::load(key, distribution, kept);
}

void settings::save(krx::registry::_key& key) const {
    const auto size = static_cast<DWORD>(extra.size());
    if (LSTATUS result = RegSetValueExW(key.get(), u"Policy-Extra", 0, REG_BINARY, extra.data(), size);
        result != ERROR_SUCCESS)
        throw registry_error(registry_error::set_value, u"Policy-Extra", result);

    key.set_value(u"Policy-Minimum", rate{minimum});
    key.set_value(u"Policy-Maximum", rate{maximum});
    key.set_value(u"Policy-Excess", rate{excess});

    key.set_value(u"Policy-Enable-Pelp", label(enable_pelp));
    key.set_value(u"Policy-Enable-Load", label(enable_load));
    key.set_value(u"Policy-Enable-Manual", label(enable_manual));
    key.set_value(u"Policy-Enable-Scheduled", label(enable_scheduled));

    if (applications.empty()) {
        key.delete_key(applications_key, false);
    } else {
        krx::registry::_key items;
        items.create(key.get(), applications_key, REG_OPTION_NON_VOLATILE, KEY_WRITE);
        items.set_value(u"Count", static_cast<DWORD>(applications.size()));
        for (std::size_t i = 0; i < applications.size(); ++i) {
            WCHAR name[16];
            io::text::output_stream<WCHAR> name_out(name);
            name_out << integer<unsigned long>{static_cast<std::uint32_t>(i)};
            WCHAR text[MAX_PATH];
            io::text::output_stream<WCHAR> out(text);
            write_application_text(out, applications[i]);
            items.set_value(name, text);
        }
    }

    distribution::save(key, distribution);

    // A text that did not read goes back while its item is still what it read as; what an entry's key
    // held goes back while the entry is there.
    kept.write_if(key.get(), [&](const krx::registry::kept_item& item) {
        if (item.owner == applications_key) {
            for (const auto& value : item.fragment.values) {
                const long long index = application_index(value.name);
                if (index < 0 || static_cast<std::size_t>(index) >= applications.size())
                    return false;
                std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
                if (!text.empty())
                    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
                text = text.substr(0, text.find(u'\0'));
                application read;
                read_application(text.c_str(), read);
                if (!same_application(read, applications[static_cast<std::size_t>(index)]))
                    return false;
            }
            return true;
        }
        return std::any_of(distribution.begin(), distribution.end(), [&](const auto& entry) {
            return krx::registry::same_key_name(distribution::entry_path(entry.first), item.owner);
        });
    });
}

void settings::write(IStream* stream) const {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(excess));
    out.write_u32(static_cast<std::uint32_t>(minimum));
    out.write_u32(static_cast<std::uint32_t>(maximum));
    out.write_u32(static_cast<std::uint32_t>(extra.size()));
    if (!extra.empty())
        out.write_exact(extra.data(), static_cast<ULONG>(extra.size()));
    out.write_u32(static_cast<std::uint32_t>(enable_load));
    out.write_u32(static_cast<std::uint32_t>(enable_pelp));
    out.write_u32(static_cast<std::uint32_t>(enable_manual));
    out.write_u32(static_cast<std::uint32_t>(enable_scheduled));
    out.write_u32(static_cast<std::uint32_t>(applications.size()));
    for (const application& item : applications) {
        out.write_u8(item.type);
        out.write_u32(static_cast<std::uint32_t>(item.enable));
        out.write_u32(static_cast<std::uint32_t>(item.minimum));
        out.write_u32(static_cast<std::uint32_t>(item.maximum));
    }
    distribution::write(out, distribution);
}

void settings::read(IStream* stream) {
    com::stream_reader in(stream);
    excess = static_cast<std::int32_t>(in.read_u32());
    minimum = static_cast<std::int32_t>(in.read_u32());
    maximum = static_cast<std::int32_t>(in.read_u32());
    const std::uint32_t extra_size = in.read_u32();
    // Read in pieces, so that a damaged count fails at the stream's end instead of allocating for it.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t left = extra_size; left != 0;) {
        BYTE piece[4096];
        const ULONG count = std::min<std::uint32_t>(left, sizeof piece);
        in.read_exact(piece, count);
        bytes.insert(bytes.end(), piece, piece + count);
        left -= count;
    }
    extra = std::move(bytes);
    enable_load = static_cast<ienable>(in.read_u32());
    enable_pelp = static_cast<ienable>(in.read_u32());
    enable_manual = static_cast<ienable>(in.read_u32());
    enable_scheduled = static_cast<ienable>(in.read_u32());
    const std::uint32_t count = in.read_u32();
    std::vector<application> items;
    for (std::uint32_t i = 0; i < count; ++i) {
        application item;
        item.type = in.read_u8();
        item.enable = static_cast<ienable>(in.read_u32());
        item.minimum = static_cast<std::int32_t>(in.read_u32());
        item.maximum = static_cast<std::int32_t>(in.read_u32());
        items.push_back(item);
    }
    applications = std::move(items);
    distribution::read(in, distribution);
}

void settings::copy_out(IBS_POLICY& record) const {
    IBS_POLICY result{};
    try {
        result.Extra.Size = static_cast<ULONG>(extra.size());
        result.Extra.Data = task_array<BYTE>(extra.size());
        if (!extra.empty())
            std::memcpy(result.Extra.Data, extra.data(), extra.size());
        result.Excess = excess;
        result.Minimum = minimum;
        result.Maximum = maximum;
        result.EnableLoad = enable_load;
        result.EnablePelp = enable_pelp;
        result.EnableManual = enable_manual;
        result.EnableScheduled = enable_scheduled;
        std::vector<application> sorted = applications;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const application& a, const application& b) { return a.type < b.type; });
        result.ApplicationCount = static_cast<ULONG>(sorted.size());
        result.Applications = task_array<IBS_APPLICATION_POLICY>(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            result.Applications[i] = {sorted[i].type, sorted[i].enable, sorted[i].minimum, sorted[i].maximum};
        distribution::copy_out(distribution, result);
    } catch (...) {
        free_record(result);
        throw;
    }
    record = result;
}

void settings::assign(const IBS_POLICY& record) {
    if (record.Extra.Size != 0 && record.Extra.Data)
        extra.assign(record.Extra.Data, record.Extra.Data + record.Extra.Size);
    else
        extra.clear();
    excess = record.Excess;
    minimum = record.Minimum;
    maximum = record.Maximum;
    enable_load = static_cast<ienable>(record.EnableLoad);
    enable_pelp = static_cast<ienable>(record.EnablePelp);
    enable_manual = static_cast<ienable>(record.EnableManual);
    enable_scheduled = static_cast<ienable>(record.EnableScheduled);
    std::vector<application> items;
    for (ULONG i = 0; record.Applications && i < record.ApplicationCount; ++i) {
        const IBS_APPLICATION_POLICY& item = record.Applications[i];
        if (item.Enable >= inherit)
            continue;
        items.push_back({item.Type, static_cast<ienable>(item.Enable), item.Minimum, item.Maximum});
    }
    applications = std::move(items);
    distribution::assign(distribution, record);
}

void free_record(IBS_POLICY& record) noexcept {
    CoTaskMemFree(record.Extra.Data);
    CoTaskMemFree(record.Applications);
    distribution::free_entries(record.Distribution, record.DistributionCount);
    record = IBS_POLICY{};
}

void validate(const IBS_POLICY& record) {
    if (record.Minimum <= 0)
        refuse(u"Minimum bitrate must be greater than zero.");
    if (record.Maximum < record.Minimum)
        refuse(u"Maximum bitrate must be greater or equal than the minimum.");
    if (record.ApplicationCount != 0 && !record.Applications)
        throw bad_pointer();
    for (ULONG i = 0; i < record.ApplicationCount; ++i) {
        const IBS_APPLICATION_POLICY& item = record.Applications[i];
        if (item.Type == 0)
            refuse(u"Application type cannot be zero.");
        if (item.Minimum <= 0)
            refuse(u"Application minimum bitrate must be greater than zero.");
        if (item.Maximum < item.Minimum)
            refuse(u"Application maximum bitrate must be greater or equal to the minimum.");
    }
    if (record.Extra.Size != 0 && !record.Extra.Data)
        throw bad_pointer();
    if (record.DistributionCount != 0 && !record.Distribution)
        throw bad_pointer();
}

void write_changed_event(const IBS_POLICY& record, io::binary::output& out) {
    const ULONG extra_size = record.Extra.Data ? record.Extra.Size : 0;
    out << static_cast<std::uint32_t>(extra_size);
    out.write(record.Extra.Data, extra_size);
    for (LONG value : {record.Excess, record.Minimum, record.Maximum, record.EnableLoad, record.EnablePelp,
                       record.EnableManual, record.EnableScheduled})
        out << static_cast<std::int32_t>(value);
    const ULONG count = record.Applications ? record.ApplicationCount : 0;
    out << static_cast<std::uint32_t>(count);
    for (ULONG i = 0; i < count; ++i) {
        const IBS_APPLICATION_POLICY& item = record.Applications[i];
        out.require(16);
        out << static_cast<std::uint8_t>(item.Type) << std::uint8_t{0} << std::uint8_t{0} << std::uint8_t{0};
        out << static_cast<std::int32_t>(item.Enable) << static_cast<std::int32_t>(item.Minimum)
            << static_cast<std::int32_t>(item.Maximum);
    }
}

lookup find_application(const std::vector<application>& list, std::uint8_t type, std::int32_t& lower,
                        std::int32_t& upper) {
    auto item = std::find_if(list.begin(), list.end(), [&](const application& a) { return a.type == type; });
    if (item == list.end())
        return not_found;
    if (item->enable == disabled)
        return refused;
    for (std::int32_t* value : {&lower, &upper}) {
        if (*value == 0)
            *value = item->maximum;
        *value = std::clamp(*value, item->minimum, std::max(item->minimum, item->maximum));
    }
    return granted;
}

switch_limits load_switch_limits(const settings& subnet, const settings& manager) {
    switch_limits limits{manager.minimum, manager.maximum, manager.excess, false};
    if (subnet.minimum != 0)
        limits.minimum = subnet.minimum;
    if (subnet.maximum != 0)
        limits.maximum = subnet.maximum;
    if (subnet.excess != 0)
        limits.excess = subnet.excess;
    limits.allowed =
        subnet.enable_load == enabled || (subnet.enable_load == inherit && manager.enable_load == enabled);
    return limits;
}

lookup find_effective_application(const settings& subnet, const settings& manager, std::uint8_t type,
                                  std::int32_t& lower, std::int32_t& upper) {
    const ienable gate = type != 0 ? subnet.enable_pelp : subnet.enable_load;
    const ienable manager_gate = type != 0 ? manager.enable_pelp : manager.enable_load;
    if (gate == disabled || (gate == inherit && manager_gate != enabled))
        return refused;
    if (lookup found = find_application(subnet.applications, type, lower, upper); found != not_found)
        return found;
    return find_application(manager.applications, type, lower, upper);
}

} // namespace onchannel::policy
