/*
 * Reads, writes and deletes registry text values and key trees, and remembers for the whole
 * process what it read about classes. read_class_value first takes the mark of the machine hive;
 * while the cache stands at that mark it answers from there, else it reads through
 * read_from_registry and read_text_value and keeps the answer. One mutex guards the cache and is
 * let go during the registry read, so the mark is compared again before an answer is stored.
 */
#include <krx/com/detail/registry_key.h>

#include <krx/platform/registry_store.h>
#include <win/error.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace krx::com::detail {

LSTATUS read_text_value(HKEY parent, const std::u16string& path, const char16_t* name, std::u16string& text) {
    // Cleared first, so the text is empty whenever the status is not ERROR_SUCCESS.
    text.clear();
    registry_key key;
    if (LSTATUS status = key.open(parent, path, KEY_QUERY_VALUE); status != ERROR_SUCCESS)
        return status;
    // The value may change between asking its size and reading it: try again while it grows.
    std::vector<BYTE> data(256);
    for (;;) {
        DWORD type = REG_NONE;
        // Goes in as the room in the buffer and comes back as the size of the value, so it is set
        // anew each round.
        DWORD bytes = static_cast<DWORD>(data.size());
        LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            data.resize(bytes);
            continue;
        }
        if (status != ERROR_SUCCESS)
            return status;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return ERROR_INVALID_DATA;
        // A size that is not whole characters loses its last byte: 7 bytes give 3 characters.
        text.assign(bytes / sizeof(char16_t), u'\0');
        std::char_traits<char16_t>::copy(text.data(), reinterpret_cast<const char16_t*>(data.data()),
                                         text.size());
        // The stored size may or may not count a terminator. Cutting at the first null makes both
        // read alike: two letters and a null are 6 bytes, first 3 characters, then 2.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return ERROR_SUCCESS;
    }
}

namespace {

// The answers of read_class_value, all read while the machine hive stood at `mark`.
struct class_values {
    struct entry {
        GUID id;
        class_value which;
        bool operator==(const entry& other) const {
            return which == other.which && std::memcmp(&id, &other.id, sizeof id) == 0;
        }
    };
    struct entry_hash {
        std::size_t operator()(const entry& e) const {
            std::uint64_t halves[2];
            std::memcpy(halves, &e.id, sizeof halves);
            return std::hash<std::uint64_t>{}(halves[0] * 31 + halves[1] +
                                              static_cast<std::uint64_t>(e.which));
        }
    };
    struct answer {
        LSTATUS status;
        std::u16string text;
    };

    std::mutex lock;
    krx::platform::registry_mark mark;
    std::unordered_map<entry, answer, entry_hash> answers;
};
// entry_hash copies 16 bytes out of the GUID into its two halves, so the sizes must agree.
static_assert(sizeof(GUID) == 16);

// Past this many answers the cache starts again, so that activations of ever new classes cannot grow it
// without end.
constexpr std::size_t class_values_limit = 4096;

class_values& cached_class_values() {
    // Never destroyed: activations may run while the process ends.
    static auto* values = new class_values;
    return *values;
}

LSTATUS read_from_registry(REFGUID id, class_value which, std::u16string& text) {
    switch (which) {
    case class_value::inproc_server:
        return read_text_value(HKEY_CLASSES_ROOT, u"CLSID\\" + guid_text(id) + u"\\InprocServer32", nullptr,
                               text);
    case class_value::local_server:
        return read_text_value(HKEY_CLASSES_ROOT, u"CLSID\\" + guid_text(id) + u"\\LocalServer32", nullptr,
                               text);
    case class_value::app_id:
        return read_text_value(HKEY_CLASSES_ROOT, u"CLSID\\" + guid_text(id), u"AppID", text);
    case class_value::local_service:
        return read_text_value(HKEY_CLASSES_ROOT, u"AppID\\" + guid_text(id), u"LocalService", text);
    }
    return ERROR_INVALID_PARAMETER;
}

} // namespace

LSTATUS read_class_value(REFGUID id, class_value which, std::u16string& text) {
    krx::platform::registry_mark mark;
    // Without a mark a cached answer could not be told from an outdated one, so the registry is
    // read directly.
    if (!krx::platform::machine_hive_mark(mark))
        return read_from_registry(id, which, text);
    const class_values::entry entry{id, which};
    class_values& cache = cached_class_values();
    {
        std::lock_guard guard(cache.lock);
        // One mark covers the whole cache, so a moved mark drops the answers together and this
        // call reads again.
        if (!(cache.mark == mark)) {
            cache.answers.clear();
            cache.mark = mark;
        } else if (auto it = cache.answers.find(entry); it != cache.answers.end()) {
            text = it->second.text;
            return it->second.status;
        }
    }
    // Read after the mark was taken: a change in between moves the mark, and the next call reads again.
    const LSTATUS status = read_from_registry(id, which, text);
    // A missing key or a value of another type is a fact about the registry at this mark, and is
    // kept like a success.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_INVALID_DATA)
        return status; // a failure of the store is no answer to keep
    std::lock_guard guard(cache.lock);
    // Another thread may have moved the cache to another mark meanwhile; the answer is then
    // returned but not stored.
    if (cache.mark == mark) {
        if (cache.answers.size() >= class_values_limit)
            cache.answers.clear();
        cache.answers.insert_or_assign(entry, class_values::answer{status, text});
    }
    return status;
}

// The size counts the terminator: a text of one character is written as 4 bytes.
LSTATUS write_text_value(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Deletes depth first, since RegDeleteKeyW refuses a key that still has sub-keys. A key that is
// already gone counts as deleted, both at the open and at the final delete.
LSTATUS delete_key_tree(HKEY parent, const std::u16string& path) {
    registry_key key;
    LSTATUS status = key.open(parent, path, KEY_READ);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    // Always delete the first sub-key: the indexes move as keys go.
    for (;;) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        status = RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            return status;
        if ((status = delete_key_tree(key.get(), name)) != ERROR_SUCCESS)
            return status;
    }
    key.close();
    status = RegDeleteKeyW(parent, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

} // namespace krx::com::detail
