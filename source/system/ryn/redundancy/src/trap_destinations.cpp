#include <redundancy/trap_destinations.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/text.h>

namespace ryn {

namespace {

using registry_error = krx::registry::_key::_error;

constexpr const WCHAR* traps_key_name = u"Traps";
// Value names are indexes; 32 characters is far beyond any list the server keeps.
constexpr DWORD value_name_room = 33;
// Value texts up to 260 characters with their terminator.
constexpr std::size_t value_text_room = 260;

void append_decimal(std::u16string& out, std::uint32_t value) {
    WCHAR digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        out.push_back(digits[--count]);
}

bool ends_community(WCHAR c) noexcept {
    return c == u'\0' || c == u'\t' || c == u' ' || c == u',';
}

// Mark the sections of tails and of sub-keys after the records; no data that may follow them begins so.
constexpr GUID tails_mark = {0x4C494154, 0x3E7C, 0x9641, {0x8B, 0x12, 0xD5, 0x60, 0x2F, 0xA9, 0xC4, 0x1B}};
// {6B3A52E1-0C47-4D8E-A915-7F20C4B86D3E}
constexpr GUID sub_keys_mark = {0x6B3A52E1, 0x0C47, 0x4D8E, {0xA9, 0x15, 0x7F, 0x20, 0xC4, 0xB8, 0x6D, 0x3E}};

struct damaged_tails : static_error_impl<damaged_tails> {
    static constexpr const WCHAR* text =
        u"The backup stream is damaged: a trap destination's tail does not read.";
};

} // namespace

std::u16string format_trap_destination(const trap_destination& destination) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_decimal(text, (destination.address >> shift) & 0xFF);
        if (shift)
            text.push_back(u'.');
    }
    text.push_back(u':');
    append_decimal(text, destination.port);
    text += u", ";
    text += krx::platform::from_ansi(destination.community);
    text += destination.tail;
    return text;
}

trap_destination parse_trap_destination(const WCHAR* text) {
    io::text::input in(text);
    trap_destination result;
    result.address = io::text::read_dotted_quad(in);
    io::text::require(in, ':');
    result.port = io::text::read<integer<unsigned short>>(in).value;
    io::text::require(in, ", ");
    const WCHAR* begin = in.position();
    while (in.remaining() && !ends_community(in.peek()))
        in.advance(1);
    result.community =
        krx::platform::to_ansi(std::u16string_view(begin, static_cast<std::size_t>(in.position() - begin)));
    result.tail.assign(in.position(), in.remaining());
    return result;
}

std::vector<trap_destination> read_trap_destinations(HKEY server_key) {
    std::vector<trap_destination> result;
    krx::registry::_key traps;
    try {
        traps.open(server_key, traps_key_name, KEY_READ);
    } catch (const registry_error& e) {
        if (e.code == static_cast<int>(ERROR_FILE_NOT_FOUND))
            return result;
        throw;
    }

    for (DWORD index = 0;; ++index) {
        WCHAR name[value_name_room];
        DWORD name_length = value_name_room;
        const LSTATUS status =
            RegEnumValueW(traps, index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // Ending the list early would drop the destinations after this one without a word.
        if (status != ERROR_SUCCESS)
            throw registry_error(registry_error::query_value, traps_key_name, status);
        WCHAR text[value_text_room];
        traps.query_string(name, text, value_text_room);
        result.push_back(parse_trap_destination(text));
    }
    return result;
}

krx::registry::named_key_trees read_trap_sub_keys(HKEY server_key) {
    krx::registry::_key traps;
    try {
        traps.open(server_key, traps_key_name, KEY_READ);
    } catch (const registry_error& e) {
        if (e.code == static_cast<int>(ERROR_FILE_NOT_FOUND))
            return {};
        throw;
    }
    return krx::registry::key_tree::read(traps.get()).keys;
}

void write_trap_destinations(HKEY server_key, const std::vector<trap_destination>& destinations,
                             const krx::registry::named_key_trees& restored_sub_keys) {
    std::vector<std::u16string> texts;
    texts.reserve(destinations.size());
    for (const trap_destination& destination : destinations) {
        texts.push_back(format_trap_destination(destination));
        if (texts.back().size() > max_trap_text)
            throw io::overflow(static_cast<std::uint32_t>(texts.back().size()), max_trap_text);
    }

    // The subkey is written anew; what an operator put below it is read first and goes back below the new
    // one. A missing subkey is fine.
    krx::registry::named_key_trees kept;
    {
        krx::registry::_key old;
        try {
            old.open(server_key, traps_key_name, GENERIC_READ | DELETE);
            kept = krx::registry::key_tree::read(old.get()).keys;
            old.delete_subkeys();
        } catch (const registry_error& e) {
            if (e.operation != registry_error::open_key || e.code != static_cast<int>(ERROR_FILE_NOT_FOUND))
                throw;
        }
    }
    const LSTATUS status = RegDeleteKeyW(server_key, traps_key_name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw registry_error(registry_error::delete_key, traps_key_name, status);

    krx::registry::_key traps;
    traps.create(server_key, traps_key_name);
    for (const auto& [name, tree] : kept)
        tree.write(traps.get(), name.c_str());
    for (const auto& [name, tree] : restored_sub_keys)
        tree.write(traps.get(), name.c_str());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::u16string name;
        append_decimal(name, static_cast<std::uint32_t>(i));
        traps.set_value(name.c_str(), texts[i].c_str());
    }
}

void write_trap_records(IStream* stream, const std::vector<trap_destination>& destinations,
                        const krx::registry::named_key_trees& sub_keys) {
    if (!stream)
        throw bad_pointer{};
    // A cut length would make every later record be read from the wrong place.
    for (const trap_destination& destination : destinations)
        if (destination.community.size() > com::max_counted_string)
            throw io::overflow(
                static_cast<std::uint32_t>(std::min<std::size_t>(destination.community.size(), 0xFFFFFFFF)),
                com::max_counted_string);

    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(destinations.size()));
    for (const trap_destination& destination : destinations) {
        out.write_u32(destination.address);
        out.write_u16(static_cast<std::uint16_t>(destination.community.size()));
        if (!destination.community.empty())
            out.write_exact(destination.community.data(), static_cast<ULONG>(destination.community.size()));
        out.write_u16(destination.port);
    }
    std::uint32_t tails = 0;
    for (const trap_destination& destination : destinations)
        tails += destination.tail.empty() ? 0 : 1;
    if (tails) {
        krx::registry::write_section_mark(stream, tails_mark);
        out.write_u32(tails);
        for (std::size_t i = 0; i < destinations.size(); ++i) {
            const std::u16string& tail = destinations[i].tail;
            if (tail.empty())
                continue;
            if (tail.size() > max_trap_text)
                throw io::overflow(static_cast<std::uint32_t>(tail.size()), max_trap_text);
            out.write_u32(static_cast<std::uint32_t>(i));
            out.write_u16(static_cast<std::uint16_t>(tail.size()));
            out.write_exact(tail.data(), static_cast<ULONG>(tail.size() * sizeof(char16_t)));
        }
    }
    if (sub_keys.empty())
        return;
    krx::registry::write_section_mark(stream, sub_keys_mark);
    krx::registry::write_key_trees(stream, sub_keys);
}

std::vector<trap_destination> read_trap_records(IStream* stream, krx::registry::named_key_trees* sub_keys) {
    if (!stream)
        throw bad_pointer{};
    com::stream_reader in(stream);
    const std::uint32_t count = in.read_u32();
    // The count comes from the stream: the list grows with the records that are really there.
    std::vector<trap_destination> result;
    for (std::uint32_t i = 0; i < count; ++i) {
        trap_destination destination;
        destination.address = in.read_u32();
        const std::uint16_t length = in.read_u16();
        destination.community.resize(length);
        if (length)
            in.read_exact(destination.community.data(), length);
        destination.port = in.read_u16();
        result.push_back(std::move(destination));
    }
    if (krx::registry::read_section_mark(stream, tails_mark)) {
        const std::uint32_t tails = in.read_u32();
        for (std::uint32_t i = 0; i < tails; ++i) {
            const std::uint32_t index = in.read_u32();
            const std::uint16_t length = in.read_u16();
            if (index >= result.size() || length > max_trap_text)
                throw damaged_tails();
            std::u16string tail(length, u'\0');
            if (length)
                in.read_exact(tail.data(), static_cast<ULONG>(length * sizeof(char16_t)));
            result[index].tail = std::move(tail);
        }
    }
    // Taken also when the caller wants none of it, so that the stream goes on after it.
    if (krx::registry::read_section_mark(stream, sub_keys_mark)) {
        krx::registry::named_key_trees read = krx::registry::read_key_trees(stream);
        if (sub_keys)
            *sub_keys = std::move(read);
    }
    return result;
}

void invalid_trap_destination::write_message(io::text::write_range& out) const noexcept {
    out.write("Trap destination ");
    out.write(index);
    switch (reason) {
    case port_out_of_range:
        out.write(": the port ");
        out.write(port);
        out.write(" is above 65535.");
        break;
    case community_separator:
        out.write(": the community holds a blank, tab, comma or NUL character.");
        break;
    case community_not_ansi:
        out.write(": the community holds a character that the ANSI code page cannot hold.");
        break;
    case text_too_long:
        out.write(": its address, port and community are longer than 259 characters.");
        break;
    default:
        out.write(" is not valid.");
        break;
    }
}

std::vector<trap_destination> trap_destinations_from(const SNMP_TRAP_DATA& data) {
    if (data.Count && !data.Items)
        throw bad_pointer{};
    std::vector<trap_destination> result;
    result.reserve(data.Count);
    for (ULONG i = 0; i < data.Count; ++i) {
        const SNMP_DESTINATION& item = data.Items[i];
        if (item.Port > 0xFFFF)
            throw invalid_trap_destination(invalid_trap_destination::port_out_of_range, i, item.Port);
        // A null community is the empty one, as for other text of the interface.
        const std::u16string_view wide =
            item.Community ? std::u16string_view(item.Community) : std::u16string_view();
        for (WCHAR c : wide)
            if (ends_community(c))
                throw invalid_trap_destination(invalid_trap_destination::community_separator, i);
        trap_destination destination{item.Address, static_cast<std::uint16_t>(item.Port),
                                     krx::platform::to_ansi(wide)};
        if (krx::platform::from_ansi(destination.community) != wide)
            throw invalid_trap_destination(invalid_trap_destination::community_not_ansi, i);
        if (format_trap_destination(destination).size() > max_trap_text)
            throw invalid_trap_destination(invalid_trap_destination::text_too_long, i);
        result.push_back(std::move(destination));
    }
    return result;
}

void trap_list::replace(std::vector<trap_destination> destinations) {
    std::lock_guard guard(m_lock);
    std::vector<bool> taken(m_destinations.size());
    for (trap_destination& destination : destinations) {
        if (!destination.tail.empty())
            continue;
        for (std::size_t i = 0; i < m_destinations.size(); ++i) {
            const trap_destination& held = m_destinations[i];
            if (taken[i] || held.tail.empty() || held.address != destination.address ||
                held.port != destination.port || held.community != destination.community)
                continue;
            destination.tail = held.tail;
            taken[i] = true;
            break;
        }
    }
    m_destinations.swap(destinations);
}

std::vector<trap_destination> trap_list::snapshot() const {
    std::lock_guard guard(m_lock);
    return m_destinations;
}

} // namespace ryn
