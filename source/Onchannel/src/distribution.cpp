/*
 * Holds the distribution list, which gives each address its member subnets, and carries it between
 * the in-memory map, the registry, the backup stream and the task memory of an IBS_POLICY record.
 * Members are kept as monikers and stored as their display names; they become live subnets only
 * when find_members binds them. save and load mirror each other, and so do write and read, so a
 * layout change on one side needs the same change on the other. No function here takes a lock: the
 * caller guards the list.
 */
#include "distribution.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <modulekit/moniker.h>
#include <win/debug.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <cstring>
#include <new>

namespace onchannel::distribution {

namespace {

using registry_error = krx::registry::_key::_error;

constexpr const WCHAR* list_key = u"DistributionList";

// The display name of member (task memory, freed by the holder); null for a null member.
struct display_name {
    explicit display_name(IMoniker* member) {
        if (!member)
            return;
        krx::com::com_ptr<IBindCtx> context;
        com::check(CreateBindCtx(0, context.put()));
        com::check(member->GetDisplayName(context.get(), nullptr, &text));
    }
    ~display_name() { CoTaskMemFree(text); }
    // A copy would free the same text a second time.
    display_name(const display_name&) = delete;
    display_name& operator=(const display_name&) = delete;

    LPOLESTR text = nullptr;
};

krx::com::com_ptr<IMoniker> parse_member(const WCHAR* text) {
    krx::com::com_ptr<IMoniker> member;
    com::parse_moniker(text, member.put());
    return member;
}

// A member's value name is its plain decimal index, "0", "1" and so on. Sixteen characters leave
// room for the ten digits of the largest 32-bit index.
void index_name(WCHAR (&name)[16], std::uint32_t index) {
    io::text::output_stream<WCHAR> out(name);
    out << integer<unsigned long>{index};
}

policy::distribution_entry load_entry(const krx::registry::_key& parent, const WCHAR* name,
                                      std::uint32_t address) {
    krx::registry::_key key;
    key.open(parent.get(), name, KEY_READ);
    policy::distribution_entry entry;
    entry.address = address;
    // Only a missing value means disabled. Any other result, an error included, goes on to the
    // real read below.
    if (RegQueryValueExW(key.get(), u"Enabled", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
        entry.enabled = policy::disabled;
    } else {
        WCHAR text[MAX_PATH + 1];
        key.query_string(u"Enabled", text, MAX_PATH + 1);
        io::text::input in(text);
        entry.enabled = policy::read_enable(in);
    }
    key.query_value(u"Name", entry.name);
    DWORD count = 0;
    DWORD type = 0;
    DWORD size = sizeof count;
    // A Count that cannot be read, or has another type or size, is taken as 0: the entry then
    // loads without members and the rest of the list still loads.
    if (RegQueryValueExW(key.get(), u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof count)
        count = 0;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR value_name[16];
        index_name(value_name, i);
        WCHAR text[MAX_PATH + 1];
        key.query_string(value_name, text, MAX_PATH + 1);
        entry.members.push_back(parse_member(text));
    }
    return entry;
}

void trace_kept(const std::u16string& what) {
    OutputDebugStringW((u"Onchannel: " + what + u" is not known and stays in the store\n").c_str());
}

// "Enabled", "Name", "Count" and the member indexes below count.
bool known_entry_value(std::u16string_view name, DWORD count) {
    for (std::u16string_view known : {u"Enabled", u"Name", u"Count"})
        if (krx::registry::same_key_name(known, name))
            return true;
    // Only the form index_name writes is accepted. With a count of 3, "2" is known, "3" is out of
    // range and "02" is refused for its leading zero, while "0" alone passes. A name of more than
    // ten digits cannot be a 32-bit index.
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == u'0'))
        return false;
    // Ten digits reach up to 9999999999, which is past 32 bits; a narrower sum could wrap round to
    // a small index and pass as known.
    std::uint64_t index = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9')
            return false;
        index = index * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return index < count;
}

} // namespace

std::u16string entry_path(std::uint32_t address) {
    WCHAR name[16];
    io::text::output_stream<WCHAR> out(name);
    io::text::write_dotted_quad(out, address);
    return std::u16string(list_key) + u"\\" + name;
}

void save(krx::registry::_key& policy_key, const distribution_list& list) {
    // The stored list goes first, so that entries no longer in the map and member values beyond
    // the new Count do not linger. An empty list therefore leaves no key at all.
    policy_key.delete_key(list_key, false);
    if (list.empty())
        return;
    krx::registry::_key entries;
    entries.create(policy_key.get(), list_key, REG_OPTION_NON_VOLATILE, KEY_WRITE);
    for (const auto& [address, entry] : list) {
        WCHAR name[16];
        io::text::output_stream<WCHAR> out(name);
        io::text::write_dotted_quad(out, address);
        krx::registry::_key key;
        key.create(entries.get(), name, REG_OPTION_NON_VOLATILE, KEY_WRITE);
        key.set_value(u"Enabled", policy::label(entry.enabled));
        key.set_value(u"Name", entry.name.c_str());
        key.set_value(u"Count", static_cast<DWORD>(entry.members.size()));
        for (std::size_t i = 0; i < entry.members.size(); ++i) {
            WCHAR value_name[16];
            index_name(value_name, static_cast<std::uint32_t>(i));
            // A null member still takes up its index, written as "(none)", so the values run
            // without a gap from 0 to Count - 1, as load_entry reads them.
            display_name member(entry.members[i].get());
            key.set_value(value_name, member.text ? static_cast<const WCHAR*>(member.text) : u"(none)");
        }
    }
}

void load(const krx::registry::_key& policy_key, distribution_list& list, krx::registry::kept_items& kept) {
    HKEY probe = nullptr;
    // A missing list key is normal, since save writes none for an empty list; the map is then left
    // as it was given.
    if (RegOpenKeyExW(policy_key.get(), list_key, 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return;
    RegCloseKey(probe);
    krx::registry::_key entries;
    entries.open(policy_key.get(), list_key, KEY_READ);
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH + 1];
        // The call overwrites length with the size of the name it returned, so it is set afresh in
        // each round; otherwise a longer name after a short one would not fit.
        DWORD length = MAX_PATH + 1;
        if (RegEnumKeyExW(entries.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        io::text::input in(name);
        const std::uint32_t address = io::text::read_dotted_quad(in);
        policy::distribution_entry entry = load_entry(entries, name, address);
        // Taken before the entry is moved into the map, because known_entry_value still needs the
        // number of members afterwards.
        const auto count = static_cast<DWORD>(entry.members.size());
        // When two key names read as the same address, the first one enumerated wins, and the
        // later one is skipped together with its unknown values.
        if (!list.emplace(address, std::move(entry)).second)
            continue;
        krx::registry::_key key;
        key.open(entries.get(), name, KEY_READ);
        // The key may be spelled differently from what save would write. The path as found and the
        // path rebuilt from the address are both passed on, the second being where the entry lands
        // on the next save.
        const std::u16string path = std::u16string(list_key) + u"\\" + name;
        kept.keep_unknown(
            key.get(), path, entry_path(address),
            [&](std::u16string_view value) { return known_entry_value(value, count); }, {}, trace_kept);
    }
}

void write(com::stream_writer& out, const distribution_list& list) {
    out.write_u32(static_cast<std::uint32_t>(list.size()));
    for (const auto& [address, entry] : list) {
        // The map key and the entry's own address are written separately, and read takes both back
        // in this order.
        out.write_u32(address);
        out.write_u32(entry.address);
        out.write_u32(static_cast<std::uint32_t>(entry.enabled));
        out.write_string(entry.name.c_str());
        out.write_u32(static_cast<std::uint32_t>(entry.members.size()));
        for (const auto& member : entry.members) {
            display_name text(member.get());
            out.write_string(text.text);
        }
    }
}

void read(com::stream_reader& in, distribution_list& list) {
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = in.read_u32();
        policy::distribution_entry entry;
        entry.address = in.read_u32();
        entry.enabled = static_cast<policy::ienable>(in.read_u32());
        // The name is read by its stored length in characters straight into the string, so the
        // fixed buffer used for the member names below does not limit it.
        const std::uint16_t name_length = in.read_u16();
        entry.name.resize(name_length);
        if (name_length != 0)
            in.read_exact(entry.name.data(), name_length * sizeof(WCHAR));
        const std::uint32_t members = in.read_u32();
        for (std::uint32_t m = 0; m < members; ++m) {
            WCHAR text[260];
            in.read_string(text);
            // An empty text comes back as a null member, which keeps the number and order of the
            // members.
            entry.members.push_back(text[0] ? parse_member(text) : nullptr);
        }
        // An address already in the map keeps its entry; the one just read is dropped.
        list.emplace(address, std::move(entry));
    }
}

void copy_out(const distribution_list& list, IBS_POLICY& record) {
    record.DistributionCount = 0;
    record.Distribution = nullptr;
    if (list.empty())
        return;
    auto* entries =
        static_cast<IBS_DISTRIBUTION_ENTRY*>(CoTaskMemAlloc(list.size() * sizeof(IBS_DISTRIBUTION_ENTRY)));
    if (!entries)
        throw std::bad_alloc();
    // Zeroed rows have null names and members, so free_entries can walk an array that was only
    // partly filled when an allocation failed.
    std::memset(entries, 0, list.size() * sizeof(IBS_DISTRIBUTION_ENTRY));
    // Counted as filled, so that a failure frees what was handed out so far.
    record.Distribution = entries;
    record.DistributionCount = static_cast<ULONG>(list.size());
    IBS_DISTRIBUTION_ENTRY* out = entries;
    for (const auto& [address, entry] : list) {
        out->Address = entry.address;
        out->Enabled = entry.enabled;
        // The terminator is copied too: a name of two characters takes (2 + 1) * 2 = 6 bytes.
        const std::size_t bytes = (entry.name.size() + 1) * sizeof(WCHAR);
        out->Name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!out->Name)
            throw std::bad_alloc();
        std::memcpy(out->Name, entry.name.c_str(), bytes);
        if (!entry.members.empty()) {
            out->Members = static_cast<IMoniker**>(CoTaskMemAlloc(entry.members.size() * sizeof(IMoniker*)));
            if (!out->Members)
                throw std::bad_alloc();
            // Set only once the array exists. Nothing in the loop below throws, so the count never
            // covers an unfilled pointer when the record is freed.
            out->MemberCount = static_cast<ULONG>(entry.members.size());
            for (std::size_t i = 0; i < entry.members.size(); ++i) {
                out->Members[i] = entry.members[i].get();
                if (out->Members[i])
                    out->Members[i]->AddRef();
            }
        }
        ++out;
    }
}

void assign(distribution_list& list, const IBS_POLICY& record) {
    // A record without entries leaves the list as it is; it does not clear it.
    if (record.DistributionCount == 0 || !record.Distribution)
        return;
    // Built aside and moved in at the end, so an exception half way leaves the old list whole.
    distribution_list result;
    for (ULONG i = 0; i < record.DistributionCount; ++i) {
        const IBS_DISTRIBUTION_ENTRY& given = record.Distribution[i];
        // Entries whose Enabled is inherit or above are left out of the new list without an error.
        if (given.Enabled >= policy::inherit)
            continue;
        policy::distribution_entry entry;
        entry.address = given.Address;
        entry.name = given.Name ? std::u16string(given.Name) : std::u16string();
        entry.enabled = static_cast<policy::ienable>(given.Enabled);
        for (ULONG m = 0; given.Members && m < given.MemberCount; ++m)
            entry.members.emplace_back(given.Members[m]);
        // The first of two entries with the same address is kept.
        result.emplace(given.Address, std::move(entry));
    }
    list = std::move(result);
}

// Frees what copy_out allocates: the names, one reference for each non-null member, the member
// arrays and then the rows. Null names and arrays are accepted.
void free_entries(IBS_DISTRIBUTION_ENTRY* entries, ULONG count) noexcept {
    if (!entries)
        return;
    for (ULONG i = 0; i < count; ++i) {
        CoTaskMemFree(entries[i].Name);
        for (ULONG m = 0; entries[i].Members && m < entries[i].MemberCount; ++m) {
            if (entries[i].Members[m])
                entries[i].Members[m]->Release();
        }
        CoTaskMemFree(entries[i].Members);
    }
    CoTaskMemFree(entries);
}

bool find_members(const distribution_list& list, std::uint32_t address, IBindCtx* context,
                  subnet_set& found) {
    // The result says whether the list has an entry for the address, not whether members were
    // added: a disabled entry gives true and adds nothing. On a failure the members bound so far
    // stay in found.
    auto entry = list.find(address);
    if (entry == list.end())
        return false;
    if (entry->second.enabled != policy::enabled)
        return true;
    for (const auto& member : entry->second.members) {
        if (!member)
            com::raise(E_UNEXPECTED, nullptr);
        krx::com::com_ptr<IManagedSubnet> subnet;
        com::check(member->BindToObject(context, nullptr, IID_IManagedSubnet, subnet.put_void()));
        bool known = false;
        // Two monikers may bind to one subnet, and found may come in with subnets already in it,
        // so a subnet is added only when its pointer is not there yet.
        for (const auto& held : found)
            known = known || held.get() == subnet.get();
        if (!known)
            found.push_back(std::move(subnet));
    }
    return true;
}

} // namespace onchannel::distribution
