/*
 * Translates between SIDs and the names of Unix users, Unix groups and two built-in principals,
 * and works out which Unix group counts as administrators. LookupAccountSidW and
 * LookupAccountNameW check their arguments, resolve through account_of_sid or account_of_name into
 * an account, then copy it out or report the sizes needed. Unix names come from the passwd and
 * group databases through the reentrant calls, with with_buffer supplying their storage.
 * administrators shares one cached group between threads under a lock and rereads the registry
 * setting when the hive may have changed.
 */
#include "identity.h"

#include <krx/platform/registry_store.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/security.h>
#include <win/text.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>

namespace krx::platform::security {

namespace {

constexpr const char16_t* settings_key = u"Software\\Tarnwick\\KRX\\3.0";
constexpr const char16_t* administrators_value = u"AdministratorsGroup";
constexpr const char16_t* default_administrators = u"sudo";

// Calls lookup(buffer, size) with a growing buffer until it is not short of room (ERANGE).
template <class Lookup>
bool with_buffer(Lookup lookup) {
    std::vector<char> buffer(1024);
    for (;;) {
        int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE)
            return error == 0;
        // Tested before growing, so the sizes run 1 KiB, 4 KiB and so on up to a last try at 4
        // MiB; a lookup still short of room then counts as failed.
        if (buffer.size() > (1u << 20))
            return false;
        buffer.resize(buffer.size() * 4);
    }
}

std::optional<std::string> user_name(std::uint32_t uid) {
    std::optional<std::string> name;
    with_buffer([&](char* buffer, size_t size) {
        passwd entry, *found = nullptr;
        int error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, size, &found);
        // An unknown uid is reported as error 0 with found left null, so both are tested. The name
        // is copied here because it lies in buffer, which is freed when with_buffer returns.
        if (error == 0 && found != nullptr)
            name = found->pw_name;
        return error;
    });
    return name;
}

std::optional<std::string> group_name(std::uint32_t gid) {
    std::optional<std::string> name;
    with_buffer([&](char* buffer, size_t size) {
        group entry, *found = nullptr;
        int error = ::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer, size, &found);
        if (error == 0 && found != nullptr)
            name = found->gr_name;
        return error;
    });
    return name;
}

std::optional<std::uint32_t> user_id(const std::string& name) {
    std::optional<std::uint32_t> uid;
    with_buffer([&](char* buffer, size_t size) {
        passwd entry, *found = nullptr;
        int error = ::getpwnam_r(name.c_str(), &entry, buffer, size, &found);
        if (error == 0 && found != nullptr)
            uid = static_cast<std::uint32_t>(found->pw_uid);
        return error;
    });
    return uid;
}

std::optional<std::uint32_t> group_id(const std::string& name) {
    std::optional<std::uint32_t> gid;
    with_buffer([&](char* buffer, size_t size) {
        group entry, *found = nullptr;
        int error = ::getgrnam_r(name.c_str(), &entry, buffer, size, &found);
        if (error == 0 && found != nullptr)
            gid = static_cast<std::uint32_t>(found->gr_gid);
        return error;
    });
    return gid;
}

// The configured group name; the default when the value is missing; empty (only root administers) when it
// is empty or not a string.
std::u16string administrators_group_name() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settings_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return default_administrators;
    std::u16string name = default_administrators;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, administrators_value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // One character more than the reported size, so the text is terminated even if the stored
        // value is not. A terminated "sudo" reports 10 bytes, which gives 6 characters, and the
        // cut at the first null leaves 4.
        std::u16string text(size / sizeof(WCHAR) + 1, u'\0');
        size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
        // The type is tested again after the second query because the value may be replaced
        // between the two. A value that exists but cannot be read as a string clears the name
        // instead of falling back to the default group.
        if (type == REG_SZ &&
            RegQueryValueExW(key, administrators_value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            name = text.substr(0, text.find(u'\0'));
        else
            name.clear();
    }
    RegCloseKey(key);
    return name;
}

// The common result of both lookup directions. The SID is an owned copy, so it does not depend on
// the caller's memory.
struct account {
    bytes sid;
    std::u16string name;
    std::u16string domain;
    SID_NAME_USE use;
};

constexpr const char16_t* everyone_name = u"Everyone";
constexpr const char16_t* administrators_name = u"Administrators";
constexpr const char16_t* builtin_domain = u"BUILTIN";

std::optional<account> account_of_sid(const BYTE* sid) {
    if (sid_equal(sid, everyone_sid().data()))
        return account{everyone_sid(), everyone_name, u"", SidTypeWellKnownGroup};
    if (sid_equal(sid, administrators_sid().data()))
        return account{administrators_sid(), administrators_name, builtin_domain, SidTypeAlias};
    // The count of two sub-authorities must be checked before they are read, and it fixes the
    // SID's length at 8 + 2 * 4 = 16 bytes, the amount copied below. The caller has to pass a
    // well-formed SID.
    if (sid_authority(sid) != unix_authority || sid[1] != 2)
        return std::nullopt;
    DWORD kind = sid_sub(sid, 0), id = sid_sub(sid, 1);
    bytes copy(sid, sid + 16);
    if (kind == unix_user_rid)
        if (auto name = user_name(id))
            return account{copy, to_utf16(*name), machine_name(), SidTypeUser};
    if (kind == unix_group_rid)
        if (auto name = group_name(id))
            return account{copy, to_utf16(*name), machine_name(), SidTypeGroup};
    return std::nullopt;
}

// A Unix user and a Unix group may share a name (the user's own group, commonly); the user wins unless the
// caller prefers groups.
std::optional<account> account_of_name(std::u16string_view text, bool prefer_group) {
    std::optional<std::u16string_view> domain;
    // Only the first backslash separates the domain; later ones stay in the name. Text such as
    // "\bob" gives an empty domain, which counts as this machine.
    if (auto slash = text.find(u'\\'); slash != std::u16string_view::npos) {
        domain = text.substr(0, slash);
        text = text.substr(slash + 1);
    }
    bool builtin = domain && compare_no_case(*domain, builtin_domain) == 0;
    bool local = domain && (domain->empty() || compare_no_case(*domain, machine_name()) == 0);
    // Built-in names are matched before the Unix databases, so they hide a Unix account of the
    // same name. Qualifying it with the machine name skips both matches and reaches the Unix
    // account.
    if (!domain && compare_no_case(text, everyone_name) == 0)
        return account{everyone_sid(), everyone_name, u"", SidTypeWellKnownGroup};
    if ((!domain || builtin) && compare_no_case(text, administrators_name) == 0)
        return account{administrators_sid(), administrators_name, builtin_domain, SidTypeAlias};
    if (domain && !local)
        return std::nullopt;
    std::string name = to_utf8(text);
    if (name.empty())
        return std::nullopt;
    auto as_user = [&]() -> std::optional<account> {
        if (auto uid = user_id(name))
            return account{user_sid(*uid), std::u16string(text), machine_name(), SidTypeUser};
        return std::nullopt;
    };
    auto as_group = [&]() -> std::optional<account> {
        if (auto gid = group_id(name))
            return account{group_sid(*gid), std::u16string(text), machine_name(), SidTypeGroup};
        return std::nullopt;
    };
    auto first = prefer_group ? as_group() : as_user();
    // The second database is asked only if the first has no such name, so the preference settles
    // ties and excludes nothing.
    return first ? first : prefer_group ? as_user() : as_group();
}

// Whether systemName names this machine (null, empty, or its name with or without leading backslashes).
bool local_system(LPCWSTR systemName) {
    if (systemName == nullptr || *systemName == 0)
        return true;
    std::u16string_view name(systemName);
    while (!name.empty() && name.front() == u'\\')
        name.remove_prefix(1);
    return compare_no_case(name, machine_name()) == 0;
}

// Copies text and its terminator into out (which has room) and sets *chars to the length without it.
void put(const std::u16string& text, LPWSTR out, LPDWORD chars) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    *chars = static_cast<DWORD>(text.size());
}

} // namespace

administrators_group administrators() {
    // Read again only after the machine hive changed: at once for a change of this process, and within
    // recheck_after for one of another process, since asking the database costs a lock of it. The group's
    // gid is looked up with the setting. Without a hive to mark, every call reads.
    constexpr auto recheck_after = std::chrono::seconds(1);
    static std::mutex lock;
    static registry_mark read_at;
    static std::uint64_t changes_at = 0;
    static std::chrono::steady_clock::time_point checked_at;
    static bool known = false;
    static administrators_group current;

    // The counter and the clock are sampled before the setting is read. A change that lands during
    // the read leaves an older count in the cache, so the next call does not take the short path.
    const std::uint64_t changes = registry_changes_here();
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(lock);
        if (known && changes == changes_at && now - checked_at < recheck_after)
            return current;
    }
    // Taken outside the lock, so callers with a fresh cache need not wait for the database. It
    // also precedes the read of the setting: a change in between makes a later mark differ and
    // forces another read.
    registry_mark mark;
    bool marked = machine_hive_mark(mark);
    std::lock_guard guard(lock);
    if (!(marked && known && mark == read_at)) {
        std::u16string name = administrators_group_name();
        std::optional<std::uint32_t> gid = name.empty() ? std::nullopt : group_id(to_utf8(name));
        // The generation moves only when the gid differs, so a rewritten setting that resolves to
        // the same group does not look like a change to holders of the old value.
        if (gid != current.gid)
            current = administrators_group{gid, current.generation + 1};
    }
    // Without a mark there is nothing to compare next time, so the cache is not counted as known
    // and the next call reads again.
    known = marked;
    read_at = mark;
    changes_at = changes;
    checked_at = now;
    return current;
}

std::optional<bytes> sid_of_name(std::u16string_view name, bool prefer_group) {
    if (auto found = account_of_name(name, prefer_group))
        return found->sid;
    return std::nullopt;
}

std::u16string machine_name() {
    char host[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the zeroed last byte ends the string even if the
    // host name is cut. A name such as "build7.example" is then shortened to "build7".
    if (::gethostname(host, sizeof host - 1) != 0)
        return u"localhost";
    std::string name(host);
    return to_utf16(name.substr(0, name.find('.')));
}

} // namespace krx::platform::security

using namespace krx::platform::security;

BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameChars, LPWSTR domain,
                       LPDWORD domainChars, PSID_NAME_USE use) {
    if (nameChars == nullptr || domainChars == nullptr || use == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (!local_system(systemName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    auto found = account_of_sid(static_cast<const BYTE*>(sid));
    if (!found) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    DWORD needName = static_cast<DWORD>(found->name.size() + 1);
    DWORD needDomain = static_cast<DWORD>(found->domain.size() + 1);
    // Both sizes are reported together, so one retry with larger buffers is enough. They count the
    // terminator, while the lengths set on success do not: "bob" asks for 4 and returns 3.
    if (name == nullptr || *nameChars < needName || domain == nullptr || *domainChars < needDomain) {
        *nameChars = needName;
        *domainChars = needDomain;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    put(found->name, name, nameChars);
    put(found->domain, domain, domainChars);
    *use = found->use;
    return TRUE;
}

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidBytes, LPWSTR domain,
                        LPDWORD domainChars, PSID_NAME_USE use) {
    if (accountName == nullptr || sidBytes == nullptr || domainChars == nullptr || use == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!local_system(systemName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    // Users are preferred, so a name shared by a user and a group yields the user's SID.
    auto found = account_of_name(accountName, false);
    if (!found) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    // The SID is measured in bytes and the domain in characters with its terminator. Everyone has
    // an empty domain yet still needs room for one character, so a null domain buffer is never
    // enough.
    auto needSid = static_cast<DWORD>(found->sid.size());
    auto needDomain = static_cast<DWORD>(found->domain.size() + 1);
    if (sid == nullptr || *sidBytes < needSid || domain == nullptr || *domainChars < needDomain) {
        *sidBytes = needSid;
        *domainChars = needDomain;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(found->sid.begin(), found->sid.end(), static_cast<BYTE*>(sid));
    *sidBytes = needSid;
    put(found->domain, domain, domainChars);
    *use = found->use;
    return TRUE;
}
