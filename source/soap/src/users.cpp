// The user table of basic authentication: read from the Users key, read again when the named event is
// signalled. Passwords are held only as salted hashes; a clear text left by an older install is hashed here
// in memory, never written back, and its user named in the log at each read.
#include "lom_ws.h"

#include <krx/platform/password_hash.h>
#include <win/registry.h>
#include <win/synch.h>
#include <win/text.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lom {

namespace {

struct user_record {
    krx::platform::password_hash password;
    std::uint32_t privileges = 0;
    std::vector<std::pair<std::u16string, std::u16string>> networks; // key, name for people
};

std::mutex users_lock;
std::map<std::u16string, user_record> user_table;
std::atomic<bool> auth_enabled{false};

constexpr std::size_t max_name = 260;

// A sub-key's name by index; false at the end of the list.
bool enum_key(HKEY key, DWORD index, std::u16string& name) {
    char16_t buffer[max_name + 1];
    DWORD length = max_name + 1;
    const LSTATUS status = RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
        return false;
    if (status != ERROR_SUCCESS)
        throw error("cannot enumerate the users (Win32 error " + std::to_string(status) + ")");
    name.assign(buffer, length);
    return true;
}

struct key_holder {
    HKEY key = nullptr;
    ~key_holder() {
        if (key)
            RegCloseKey(key);
    }
};

void open_key(HKEY parent, const std::u16string& name, key_holder& holder) {
    const LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &holder.key);
    if (status != ERROR_SUCCESS) {
        holder.key = nullptr;
        throw error("cannot open the key " + krx::platform::to_utf8(name) + " (Win32 error " +
                    std::to_string(status) + ")");
    }
}

// The record of valid credentials; false when they are not valid. The record is copied under the users lock
// and the password hashed outside it, so that checks of several connections do not wait on each other.
// The user name and password are the whole decoded bytes: a NUL byte and what follows it take part.
bool check(std::string_view user, std::string_view password, user_record& record, bool& admin) {
    if (user.empty())
        return false;
    // No stored name or password holds a NUL byte (they are REG_SZ texts), and the hash's HMAC pads its key
    // with NUL bytes, so a password with NUL bytes after it would hash as the password itself.
    if (user.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos)
        return false;
    const std::u16string name = krx::platform::to_utf16(user);
    if (name.size() > max_name)
        return false;
    {
        std::lock_guard<std::mutex> hold(users_lock);
        const auto found = user_table.find(name);
        if (found == user_table.end())
            return false;
        record = found->second;
    }
    admin = name == u"admin";
    return krx::platform::verify_password(record.password, password);
}

// Reads the table; the names of the users whose stored password is a clear text go to clear.
void read_table(HKEY lom, std::vector<std::string>& clear) {
    std::lock_guard<std::mutex> hold(users_lock);
    user_table.clear();
    auth_enabled = read_dword(lom, u"httpauthacl") != 0;
    key_holder users;
    open_key(lom, u"Users", users);
    std::u16string name;
    for (DWORD index = 0; enum_key(users.key, index, name); ++index) {
        key_holder user;
        open_key(users.key, name, user);
        user_record record;
        const std::string stored = read_string(user.key, u"password");
        if (!krx::platform::parse_password_hash(stored, record.password)) {
            if (!krx::platform::hash_password(stored, record.password))
                throw error("cannot hash the password of " + krx::platform::to_utf8(name));
            clear.push_back(krx::platform::to_utf8(name));
        }
        try {
            record.privileges = read_dword(user.key, u"privileges");
        } catch (const error&) {
            record.privileges = 0;
        }
        std::u16string network;
        for (DWORD n = 0; enum_key(user.key, n, network); ++n) {
            key_holder entry;
            open_key(user.key, network, entry);
            record.networks.emplace_back(network, krx::platform::to_utf16(read_string(entry.key, u"name")));
        }
        user_table.emplace(name, std::move(record));
    }
}

} // namespace

// The table stays as it is stored: a clear password is only hashed in memory, and the log names its user
// (never the password) at each read, so that an administrator stores the hash in its place.
void load_users(HKEY lom) {
    std::vector<std::string> clear;
    read_table(lom, clear);
    if (clear.empty())
        return;
    std::string names;
    for (const std::string& name : clear)
        names += (names.empty() ? "'" : ", '") + name + "'";
    log_line(clear.size() == 1
                 ? "the password of the user " + names +
                       " is stored in the clear: store its pbkdf2-sha256 hash in its place"
                 : "the passwords of the users " + names +
                       " are stored in the clear: store their pbkdf2-sha256 hashes in their place");
}

void start_user_reload_watcher() {
    static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, reload_event_name);
    if (!event)
        throw error("cannot create the event of the user table (Win32 error " +
                    std::to_string(GetLastError()) + ")");
    ResetEvent(event);
    std::thread([] {
        for (;;) {
            const DWORD result = WaitForSingleObject(event, INFINITE);
            if (result != WAIT_OBJECT_0) {
                log_line("user table reload: wait failed (Win32 error " + std::to_string(GetLastError()) +
                         ")");
                Sleep(1000);
                continue;
            }
            HKEY key = nullptr;
            const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, lom_key, 0, KEY_READ, &key);
            if (status != ERROR_SUCCESS) {
                log_line("user table reload failed: cannot open the key (Win32 error " +
                         std::to_string(status) + ")");
                continue;
            }
            try {
                load_users(key);
                log_line("user table reloaded");
            } catch (const std::exception& e) {
                log_line(std::string("user table reload failed: ") + e.what());
            }
            RegCloseKey(key);
        }
    }).detach();
}

bool authentication_enabled() {
    return auth_enabled;
}

bool authenticate(std::string_view user, std::string_view password) {
    user_record record;
    bool admin = false;
    return check(user, password, record, admin);
}

bool has_privilege(std::string_view user, std::string_view password, std::uint32_t bit) {
    user_record record;
    bool admin = false;
    return check(user, password, record, admin) && (admin || (record.privileges & bit) != 0);
}

std::uint32_t privileges_of(std::string_view user, std::string_view password) {
    user_record record;
    bool admin = false;
    if (!check(user, password, record, admin))
        return 0;
    return admin ? 0xFFFFFFFFu : record.privileges;
}

bool sees_every_network(std::string_view user, std::string_view password) {
    user_record record;
    bool admin = false;
    return check(user, password, record, admin) && admin;
}

bool may_see_network(std::string_view user, std::string_view password, std::string_view network) {
    user_record record;
    bool admin = false;
    if (!check(user, password, record, admin))
        return false;
    if (admin)
        return true;
    const std::u16string key = krx::platform::to_utf16(network);
    for (const auto& entry : record.networks)
        if (entry.first == key)
            return true;
    return false;
}

} // namespace lom
