/*
 * Maps HKEY values to open keys and holds the process's two hives, each table behind its own
 * mutex. Ordinary handles are numbers from a counter, looked up in the key table; predefined ones
 * bypass it and are answered from the hive itself, which is opened on first use. Closing empties
 * the key table first, then detaches the hives and closes each under its own mutex.
 */
#include "key_handle.h"

#include <mutex>
#include <unordered_map>

namespace krx::platform::registry_detail {

namespace {

struct key_table {
    std::mutex lock;
    std::unordered_map<ULONG_PTR, std::shared_ptr<key_handle>> keys;
    ULONG_PTR next = 0x100;
};

struct hive_table {
    std::mutex lock;
    std::shared_ptr<hive> machine;
    std::shared_ptr<hive> user;
};

// Never destroyed: keys may be closed, and hives used, by threads that outlive static destruction.
key_table& keys() {
    static key_table* table = new key_table;
    return *table;
}

hive_table& hives() {
    static hive_table* table = new hive_table;
    return *table;
}

constexpr ULONG_PTR predefined_first = 0x80000000;
constexpr ULONG_PTR predefined_last = 0x80000003;

} // namespace

HKEY insert_key(std::shared_ptr<key_handle> key) {
    auto& t = keys();
    std::lock_guard guard(t.lock);
    ULONG_PTR value = t.next;
    t.next += 4;
    // Steps over the predefined range: after 0x7FFFFFFC is handed out, next would be 0x80000000
    // and becomes 0x80000008, still a multiple of four.
    if (t.next >= predefined_first && t.next <= predefined_last + 4)
        t.next = predefined_last + 5;
    t.keys.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

std::shared_ptr<key_handle> find_key(HKEY key) {
    auto& t = keys();
    std::lock_guard guard(t.lock);
    auto it = t.keys.find(reinterpret_cast<ULONG_PTR>(key));
    // The caller gets a shared reference, so a key erased by another thread meanwhile lives until
    // the call using it ends.
    return it == t.keys.end() ? nullptr : it->second;
}

bool erase_key(HKEY key) {
    std::shared_ptr<key_handle> gone; // released outside the table's lock
    auto& t = keys();
    std::lock_guard guard(t.lock);
    auto it = t.keys.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == t.keys.end())
        return false;
    gone = std::move(it->second);
    t.keys.erase(it);
    return true;
}

void clear_keys() {
    // Declared before the guard, so the handles, and any hive they own last, are destroyed after
    // the unlock.
    std::unordered_map<ULONG_PTR, std::shared_ptr<key_handle>> gone;
    auto& t = keys();
    std::lock_guard guard(t.lock);
    gone.swap(t.keys);
}

bool is_predefined(HKEY key) {
    auto value = reinterpret_cast<ULONG_PTR>(key);
    return value >= predefined_first && value <= predefined_last;
}

LSTATUS open_predefined(HKEY key, std::shared_ptr<hive>& owner, std::shared_ptr<key_handle>& entry) {
    auto kind = key == HKEY_CURRENT_USER ? hive_kind::user : hive_kind::machine;
    if (LSTATUS rc = hive_for(kind, owner); rc != ERROR_SUCCESS)
        return rc;
    // The low two bits pick the entry: 0x80000002 gives 2. Callers check is_predefined first.
    entry = owner->predefined[reinterpret_cast<ULONG_PTR>(key) & 3];
    return ERROR_SUCCESS;
}

LSTATUS hive_for(hive_kind kind, std::shared_ptr<hive>& result) {
    auto& t = hives();
    // Held across the open, so two threads cannot both open the same hive.
    std::lock_guard guard(t.lock);
    auto& slot = kind == hive_kind::machine ? t.machine : t.user;
    if (!slot) {
        // A failed open is not remembered: the next call tries again.
        if (LSTATUS rc = hive::open(kind, slot); rc != ERROR_SUCCESS)
            return rc;
    }
    result = slot;
    return ERROR_SUCCESS;
}

void close_hives() {
    clear_keys();
    // Swapped out so that the table's lock is not held while waiting for a hive's mutex.
    std::shared_ptr<hive> machine, user;
    {
        auto& t = hives();
        std::lock_guard guard(t.lock);
        machine.swap(t.machine);
        user.swap(t.user);
    }
    // Waits for calls and transactions running on them.
    for (auto* h : {machine.get(), user.get()}) {
        if (!h)
            continue;
        std::lock_guard guard(h->mutex);
        h->close();
    }
}

} // namespace krx::platform::registry_detail
