// The Windows registry calls over the hive databases.
#include "hive.h"
#include "key_handle.h"

#include <win/registry.h>
#include <win/text.h>
#include <win/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace krx::platform::registry_detail {

namespace {

REGSAM map_generic(REGSAM access) {
    REGSAM mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                               MAXIMUM_ALLOWED | KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (access & GENERIC_READ)
        mapped |= KEY_READ;
    if (access & GENERIC_WRITE)
        mapped |= KEY_WRITE;
    if (access & GENERIC_EXECUTE)
        mapped |= KEY_EXECUTE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        mapped |= KEY_ALL_ACCESS;
    return mapped;
}

// The components of a sub-key path, held in place when there are few: every open splits its path.
class path_parts {
public:
    path_parts() = default;
    path_parts(std::initializer_list<std::u16string_view> parts) {
        for (std::u16string_view part : parts)
            push_back(part);
    }
    path_parts(const path_parts&) = delete;
    path_parts& operator=(const path_parts&) = delete;

    void clear() {
        m_size = 0;
        m_more.clear();
    }
    void push_back(std::u16string_view part) {
        if (m_size < in_place) {
            m_first[m_size++] = part;
            return;
        }
        if (m_more.empty())
            m_more.assign(m_first, m_first + in_place);
        m_more.push_back(part);
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::u16string_view* begin() const { return m_more.empty() ? m_first : m_more.data(); }
    const std::u16string_view* end() const { return begin() + m_size; }
    std::u16string_view operator[](std::size_t i) const { return begin()[i]; }

private:
    static constexpr std::size_t in_place = 8;
    std::u16string_view m_first[in_place];
    std::size_t m_size = 0;
    std::vector<std::u16string_view> m_more;
};

// A sub-key path: components separated by backslashes. A trailing backslash is allowed.
LSTATUS split_path(LPCWSTR path, path_parts& parts) {
    parts.clear();
    if (!path || !*path)
        return ERROR_SUCCESS;
    std::u16string_view text(path);
    if (text.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    if (text.back() == u'\\')
        text.remove_suffix(1);
    size_t start = 0;
    for (;;) {
        size_t end = text.find(u'\\', start);
        std::u16string_view part = text.substr(start, end == text.npos ? text.npos : end - start);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > KRX_REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        parts.push_back(part);
        if (end == text.npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

// A null name is the default value, as the empty name.
LSTATUS value_name(LPCWSTR name, std::u16string_view& result) {
    result = name ? std::u16string_view(name) : std::u16string_view();
    return result.size() > KRX_REG_MAX_VALUE_NAME ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Sizes in characters: on input the buffer with room for the terminator, on output the text without it
// (also when the buffer is too small, so that the caller learns the size it needs).
LSTATUS copy_text(std::u16string_view text, LPWSTR buffer, LPDWORD chars) {
    if (*chars < text.size() + 1) {
        *chars = static_cast<DWORD>(text.size());
        return ERROR_MORE_DATA;
    }
    if (!text.empty())
        std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = u'\0';
    *chars = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// The data of a value as RegQueryValueExW and RegEnumValueW give it: sizes in bytes, the size alone
// when there is no buffer, ERROR_MORE_DATA with the size needed when the buffer is too small.
LSTATUS copy_data(DWORD stored_type, std::string_view bytes, LPDWORD type, LPBYTE data, LPDWORD data_bytes) {
    if (type)
        *type = stored_type;
    auto size = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*data_bytes < size) {
            *data_bytes = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(data, bytes.data(), size);
    }
    if (data_bytes)
        *data_bytes = size;
    return ERROR_SUCCESS;
}

struct call_context {
    const std::shared_ptr<hive>& owner;
    key_handle& key;
    // The key the call works on; 0 for the HKEY_CLASSES_ROOT view while its key does not exist.
    std::int64_t id = 0;
    change_stamp stamp;
    bool changed = false;
    // The stamp is of the hive as it is now, not of a read scope's earlier state.
    bool now = true;
    // In a read scope: the sub-tree read for it, and the call's key in it when the key is there.
    scope_tree* tree = nullptr;
    tree_key* cached = nullptr;

    hive& h() { return *owner; }
};

// A read of the hive as it is now ends a read scope's transaction first, as a write does.
enum class call_mode { read, read_now, write };

// fold_case, with the common case in line.
inline char16_t fold_char(char16_t c) {
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    return fold_case(c);
}

// A name folded as stored (folded_name), held on the stack when short: the reads of a walk fold every name.
class folded_text {
public:
    explicit folded_text(std::u16string_view name) : m_size(name.size() * 2) {
        char* out = m_size <= sizeof m_inline ? m_inline : (m_heap.resize(m_size), m_heap.data());
        for (size_t i = 0; i < name.size(); ++i) {
            char16_t c = fold_char(name[i]);
            out[2 * i] = static_cast<char>(c >> 8);
            out[2 * i + 1] = static_cast<char>(c & 0xFF);
        }
    }
    folded_text(const folded_text&) = delete;
    folded_text& operator=(const folded_text&) = delete;
    std::string_view view() const { return {m_size <= sizeof m_inline ? m_inline : m_heap.data(), m_size}; }

private:
    std::size_t m_size;
    char m_inline[128];
    std::string m_heap;
};

std::int64_t find_child(hive& h, std::int64_t parent, std::u16string_view name) {
    statement s(h, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
    s.bind(1, parent).bind(2, folded_text(name).view());
    return s.step() ? s.integer(0) : 0;
}

std::int64_t find_path(hive& h, std::int64_t id, const path_parts& parts) {
    for (auto part : parts) {
        if ((id = find_child(h, id, part)) == 0)
            break;
    }
    return id;
}

bool key_exists(hive& h, std::int64_t id) {
    statement s(h, "SELECT 1 FROM keys WHERE id = ?");
    s.bind(1, id);
    return s.step();
}

void touch(hive& h, std::int64_t id) {
    if (h.in_transaction && h.transaction_owner == std::this_thread::get_id() && !h.touched.insert(id).second)
        return;
    statement s(h, "UPDATE keys SET last_write = ? WHERE id = ?");
    s.bind(1, current_filetime()).bind(2, id);
    s.step();
}

std::int64_t add_key(call_context& ctx, std::int64_t parent, std::u16string_view name, LPCWSTR key_class) {
    statement s(ctx.h(), "INSERT INTO keys(parent, name, folded, class, last_write) VALUES(?, ?, ?, ?, ?)");
    s.bind(1, parent).bind(2, stored_name(name)).bind(3, folded_name(name));
    if (key_class)
        s.bind(4, stored_name(key_class));
    else
        s.bind_null(4);
    s.bind(5, current_filetime());
    s.step();
    std::int64_t id = sqlite3_last_insert_rowid(ctx.h().db());
    touch(ctx.h(), parent);
    ctx.changed = true;
    return id;
}

// The key of the HKEY_CLASSES_ROOT view, made when it is missing.
std::int64_t make_classes_key(call_context& ctx) {
    std::int64_t id = machine_root_id;
    for (std::u16string_view part : {u"Software", u"Classes"}) {
        std::int64_t child = find_child(ctx.h(), id, part);
        id = child ? child : add_key(ctx, id, part, nullptr);
    }
    return id;
}

tree_key* in_tree(call_context& ctx, std::int64_t id) {
    if (!ctx.tree)
        return nullptr;
    return ctx.tree->find(id);
}

// Finds the key of the call, or ERROR_KEY_DELETED. A check made at the hive's current stamp holds.
LSTATUS locate(call_context& ctx) {
    key_handle& key = ctx.key;
    if (!(key.checked == ctx.stamp)) {
        if (key.classes_view)
            key.view_id = find_path(ctx.h(), machine_root_id, {u"Software", u"Classes"});
        else if (!in_tree(ctx, key.id) && !key_exists(ctx.h(), key.id))
            return ERROR_KEY_DELETED;
        key.checked = ctx.stamp;
    }
    ctx.id = key.classes_view ? key.view_id : key.id;
    return ERROR_SUCCESS;
}

bool children_current(const call_context& ctx) {
    return ctx.key.children_of == ctx.id && ctx.key.children_stamp == ctx.stamp;
}

child_entry child_from_row(statement& s, bool details, text_arena& texts) {
    child_entry entry{texts.name(s.bytes(0)), {}, 0, s.integer(1)};
    if (details) {
        entry.key_class = texts.name(s.bytes(2));
        entry.last_write = s.integer(3);
    }
    return entry;
}

bool first_child(call_context& ctx, child_entry& entry, text_arena& texts) {
    statement s(ctx.h(),
                "SELECT name, id, class, last_write FROM keys WHERE parent = ? ORDER BY folded LIMIT 1");
    s.bind(1, ctx.id);
    if (!s.step())
        return false;
    entry = child_from_row(s, true, texts);
    return true;
}

// The sub-keys in enumeration order; with their classes and last-write times when `details`.
std::span<const child_entry> children(call_context& ctx, bool details = false) {
    if (ctx.cached)
        return ctx.tree->children_of(*ctx.cached);
    key_handle& key = ctx.key;
    if (!children_current(ctx) || (details && !key.children_details)) {
        key.children_of = -1;
        key.children.clear();
        key.children_texts.clear();
        statement s(ctx.h(),
                    details ? "SELECT name, id, class, last_write FROM keys WHERE parent = ? ORDER BY folded"
                            : "SELECT name, id FROM keys WHERE parent = ? ORDER BY folded");
        s.bind(1, ctx.id);
        while (s.step())
            key.children.push_back(child_from_row(s, details, key.children_texts));
        key.children_of = ctx.id;
        key.children_stamp = ctx.stamp;
        key.children_details = details;
    }
    return key.children;
}

// The order of the stored folded names (their UTF-16 code units) between `name` folded and `folded`.
int compare_folded(std::u16string_view name, std::u16string_view folded) {
    for (size_t i = 0; i < name.size() && i < folded.size(); ++i) {
        char16_t c = fold_char(name[i]);
        if (c != folded[i])
            return c < folded[i] ? -1 : 1;
    }
    return name.size() == folded.size() ? 0 : (name.size() < folded.size() ? -1 : 1);
}

// The sub-key named by its stored folded name, from a key of the scope's tree.
std::int64_t find_in_tree(const scope_tree& tree, const tree_key& key, std::string_view folded) {
    const auto list = tree.folded_children_of(key);
    auto it = std::lower_bound(list.begin(), list.end(), folded);
    return it != list.end() && *it == folded
               ? tree.children_of(key)[static_cast<std::size_t>(it - list.begin())].id
               : 0;
}

// The key below `id` on the path `parts`, from the scope's tree as far as it holds the keys; 0 when missing.
std::int64_t find_path_in_scope(call_context& ctx, std::int64_t id, const path_parts& parts) {
    for (auto part : parts) {
        const tree_key* key = in_tree(ctx, id);
        if ((id = key ? find_in_tree(*ctx.tree, *key, folded_text(part).view())
                      : find_child(ctx.h(), id, part)) == 0)
            break;
    }
    return id;
}

// The sub-key of the call's key named `name`, from the list of sub-keys when it is current.
std::int64_t find_child_of(call_context& ctx, std::u16string_view name) {
    if (!children_current(ctx))
        return find_child(ctx.h(), ctx.id, name);
    std::u16string folded = fold_case(name);
    const auto& list = ctx.key.children;
    auto it = std::lower_bound(
        list.begin(), list.end(), folded,
        [](const child_entry& entry, const std::u16string& f) { return compare_folded(entry.name, f) < 0; });
    return it != list.end() && compare_folded(it->name, folded) == 0 ? it->id : 0;
}

// Values up to this size are kept with the list, up to this much in all for one key; larger ones are read
// when asked for.
constexpr std::int64_t kept_value_bytes = 4096;
constexpr std::size_t kept_values_total = 1 << 20;

std::span<const value_entry> values(call_context& ctx) {
    if (ctx.cached)
        return ctx.tree->values_of(*ctx.cached);
    key_handle& key = ctx.key;
    if (key.values_of != ctx.id || !(key.values_stamp == ctx.stamp)) {
        key.values_of = -1;
        key.values.clear();
        key.values_texts.clear();
        key.values_by_name.clear();
        statement s(ctx.h(), "SELECT id, type, name, CASE WHEN length(data) <= ? THEN data END, folded "
                             "FROM key_values WHERE key = ? ORDER BY id");
        s.bind(1, kept_value_bytes).bind(2, ctx.id);
        std::size_t total = 0;
        while (s.step()) {
            value_entry entry;
            entry.id = s.integer(0);
            entry.folded = key.values_texts.copy(s.bytes(4));
            std::string_view data;
            if (s.bytes_if_any(3, data) && total + data.size() <= kept_values_total) {
                total += data.size();
                entry.kept = true;
                entry.type = static_cast<DWORD>(s.integer(1));
                entry.name = key.values_texts.name(s.bytes(2));
                entry.data = key.values_texts.copy(data);
            }
            key.values.push_back(std::move(entry));
        }
        key.values_of = ctx.id;
        key.values_stamp = ctx.stamp;
    }
    return key.values;
}

// A list read by values() this long is searched in turn; a longer one through its order by name.
constexpr std::size_t values_scanned = 16;

// The kept value of a short list read by values() whose name is `name` exactly, as stored; null when there is
// none. Names that are equal have equal folded names, and no two values of a key have those.
const value_entry* find_kept_by_name(std::span<const value_entry> list, std::u16string_view name) {
    if (list.size() > values_scanned)
        return nullptr;
    for (const value_entry& entry : list)
        if (entry.kept && entry.name == name)
            return &entry;
    return nullptr;
}

// The value of a list read by values() whose stored folded name is `folded`; null when the key has none.
// `order` is the list's order by name, made here when needed.
const value_entry* find_value(std::span<const value_entry> list, std::vector<std::uint32_t>& order,
                              std::string_view folded) {
    // A short list is searched in turn; a long one through its order by name, made on the first search.
    if (list.size() <= values_scanned) {
        for (const value_entry& entry : list)
            if (entry.folded == folded)
                return &entry;
        return nullptr;
    }
    if (order.size() != list.size()) {
        order.resize(list.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return list[a].folded < list[b].folded; });
    }
    auto it = std::lower_bound(order.begin(), order.end(), folded,
                               [&](std::uint32_t i, std::string_view f) { return list[i].folded < f; });
    return it != order.end() && list[*it].folded == folded ? &list[*it] : nullptr;
}

// Bounds of the sub-tree read for a read scope: a larger one is not kept, and its calls read key by key.
constexpr std::int64_t tree_keys_limit = 1 << 16;
constexpr std::int64_t tree_keys_scanned = 1 << 18;
constexpr std::size_t tree_values_limit = 1 << 18;
constexpr std::size_t tree_bytes_limit = std::size_t{64} << 20;
// The values of a tree whose keys lie in at most this many runs of consecutive keys (keys of other trees
// between them) are read run by run, in the order of the index by key; of a more scattered tree, in one
// pass over the table.
constexpr std::size_t tree_value_runs = 256;

// The lists of a tree as their rows come: each entry with the position of its key (for a sub-key, of
// its parent) in the tree's keys. The rows of keys interleave; gather() groups them by key.
template <class Entry>
struct arrivals {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> owners;

    void add(std::uint32_t owner, Entry entry) {
        entries.push_back(std::move(entry));
        owners.push_back(owner);
    }
    // The entries grouped by key, each key's in the order they came; place(key, first, count) learns each
    // key's range.
    template <class Place>
    std::vector<Entry> gather(std::size_t key_count, Place&& place) {
        std::vector<std::uint32_t> next(key_count + 1, 0);
        for (std::uint32_t owner : owners)
            ++next[owner + 1];
        for (std::size_t k = 0; k < key_count; ++k) {
            place(k, next[k], next[k + 1]); // first, count
            next[k + 1] += next[k];
        }
        if (std::is_sorted(owners.begin(), owners.end()))
            return std::move(entries);
        std::vector<Entry> grouped(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            grouped[next[owners[i]]++] = std::move(entries[i]);
        return grouped;
    }
};

// A row of the tree's values query: key, id, type, name, data when small, folded; its texts go into `texts`.
void add_tree_value(scope_tree& tree, text_arena& texts, std::uint32_t owner, arrivals<value_entry>& values,
                    statement& s) {
    tree_key& key = tree.keys[owner];
    value_entry entry;
    entry.id = s.integer(1);
    entry.folded = texts.copy(s.bytes(5));
    std::string_view data;
    if (s.bytes_if_any(4, data) && key.kept_bytes + data.size() <= kept_values_total) {
        key.kept_bytes += data.size();
        entry.kept = true;
        entry.type = static_cast<DWORD>(s.integer(2));
        entry.name = texts.name(s.bytes(3));
        entry.data = texts.copy(data);
    }
    values.add(owner, entry);
}

// The values read so far still fit the bounds of a tree; `bytes` counts what they hold too.
bool values_fit(const arrivals<value_entry>& values, std::size_t& bytes) {
    const value_entry& added = values.entries.back();
    bytes += added.folded.size() * 2 + added.data.size();
    return values.entries.size() <= tree_values_limit && bytes <= tree_bytes_limit;
}

// A run of keys that follow each other in the table, all of them the tree's: first and last id.
using key_run = std::pair<std::int64_t, std::int64_t>;

// The values of the tree's keys in `runs` (in the order of their ids), through the index by key: each key's
// in creation order. False once they exceed the bounds.
bool read_run_values(hive& h, scope_tree& tree, text_arena& texts, std::span<const key_run> runs,
                     arrivals<value_entry>& values, std::size_t& bytes) {
    statement s(h, "SELECT key, id, type, name, CASE WHEN length(data) <= ? THEN data END, folded "
                   "FROM key_values WHERE key BETWEEN ? AND ? ORDER BY key, id");
    auto at = tree.ids.cbegin();
    for (const auto& [first, last] : runs) {
        s.bind(1, kept_value_bytes).bind(2, first).bind(3, last);
        while (s.step()) {
            const std::int64_t key = s.integer(0);
            at = std::lower_bound(at, tree.ids.cend(), key);
            if (at == tree.ids.cend() || *at != key)
                continue; // a value left of a key that is gone: no call reaches it
            add_tree_value(tree, texts, static_cast<std::uint32_t>(at - tree.ids.cbegin()), values, s);
            if (!values_fit(values, bytes))
                return false;
        }
        sqlite3_reset(s.handle());
    }
    return true;
}

std::atomic<std::uint64_t> g_trees_read_ahead{0};
std::atomic<std::uint64_t> g_trees_used_ahead{0};
std::atomic<std::uint64_t> g_trees_read_in_halves{0};

// A tree read ahead with at least this many keys has the values of the second half of its keys read on a
// second connection, in a thread of its own, while its worker reads the first half.
constexpr std::size_t tree_keys_split = 2048;

// What a tree read ahead lends read_tree: the hive whose second connection may read a part of its values,
// and the read's cancel. That connection's snapshot comes after the worker's and before the worker's own
// connection is checked for commits (take_read_ahead), so that the check covers it: when no other connection
// committed since the worker's snapshot, both read the same state.
struct tree_helper {
    const hive& of;
    const std::atomic<bool>& cancelled;
};

// The second half of a large tree's values, read in a thread of its own. The thread opens its connection
// while the worker finds the tree's keys, then waits for its runs. The tree's ids stay as they are meanwhile;
// the thread writes only the entries of its own keys (kept_bytes) and its own lists.
class values_part {
public:
    // Every value of the runs was read; `over` when they exceeded the bounds.
    bool read = false;
    bool over = false;
    arrivals<value_entry> values;
    text_arena texts;
    std::size_t bytes = 0;
    std::vector<key_run> runs;
    // The place of the part's first key in the tree's keys.
    std::size_t first_key = 0;

    values_part() = default;
    values_part(const values_part&) = delete;
    values_part& operator=(const values_part&) = delete;
    ~values_part() { abandon(); }

    // False when no thread could be made.
    bool start(const tree_helper& helper) {
        m_cancelled = &helper.cancelled;
        try {
            m_thread = std::thread([this, &of = helper.of] { run(of); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    bool started() const { return m_thread.joinable(); }
    // Hands the thread the runs to read (set before), or none when `tree` is null.
    void hand(scope_tree* tree) {
        {
            std::lock_guard guard(m_lock);
            m_tree = tree;
            m_handed = true;
        }
        m_handed_changed.notify_one();
    }
    // Waits for the thread to read the runs handed to it.
    void wait() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Stops the thread's read and waits for it.
    void abandon() {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        {
            std::lock_guard guard(m_lock);
            m_handed = true;
        }
        m_handed_changed.notify_one();
        m_thread.join();
    }

private:
    static int stop_reading(void* part) {
        const auto* p = static_cast<const values_part*>(part);
        return p->m_stop.load(std::memory_order_relaxed) || p->m_cancelled->load(std::memory_order_relaxed)
                   ? 1
                   : 0;
    }

    // One read transaction on a connection of its own, as the worker's.
    void run(const hive& of) {
        try {
            std::unique_ptr<hive> reader;
            const bool opened = of.open_reader(reader) == ERROR_SUCCESS;
            {
                std::unique_lock guard(m_lock);
                m_handed_changed.wait(guard, [this] { return m_handed; });
            }
            if (!opened || !m_tree || stop_reading(this))
                return;
            hive& r = *reader;
            sqlite3_progress_handler(r.db(), 1000, &stop_reading, this);
            r.exec("BEGIN");
            over = !read_run_values(r, *m_tree, texts, runs, values, bytes);
            r.exec("COMMIT");
            read = true;
        } catch (const sql_failure&) {
        } catch (const std::bad_alloc&) {
        }
    }

    const std::atomic<bool>* m_cancelled = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_handed_changed;
    bool m_handed = false;
    scope_tree* m_tree = nullptr;
    std::thread m_thread;
};

// The runs of the tree's keys split at its key `half`: those of the keys before it and those from it on.
void split_runs(const scope_tree& tree, std::size_t half, std::span<const key_run> runs,
                std::vector<key_run>& before, std::vector<key_run>& after) {
    const std::int64_t first_after = tree.ids[half];
    const std::int64_t last_before = tree.ids[half - 1];
    for (const key_run& run : runs) {
        if (run.second < first_after) {
            before.push_back(run);
        } else if (run.first >= first_after) {
            after.push_back(run);
        } else {
            before.emplace_back(run.first, last_before);
            after.emplace_back(first_after, run.second);
        }
    }
}

constexpr const char* tree_pointer_type = "krx_scope_tree";

// krx_in_tree(tree, key): whether the key is one of the tree's.
void in_tree_filter(sqlite3_context* context, int, sqlite3_value** args) {
    auto* tree = static_cast<scope_tree*>(sqlite3_value_pointer(args[0], tree_pointer_type));
    sqlite3_result_int(context, tree && tree->find(sqlite3_value_int64(args[1])) ? 1 : 0);
}

// The pass over the keys in id order that finds a larger tree: krx_tree_key(scan, id, parent) lets a row
// through when it is the root, a key below one already found, or a row the pass gives up at; it counts
// the rows and notes those it passes over, so that their columns are never read.
struct key_scan {
    const scope_tree* tree = nullptr;
    std::int64_t root = 0;
    std::int64_t scanned = 0;
    // A key of another tree lay between the last row let through and this one.
    bool passed_over = false;
};

constexpr const char* key_scan_type = "krx_key_scan";

void tree_key_filter(sqlite3_context* context, int, sqlite3_value** args) {
    auto* scan = static_cast<key_scan*>(sqlite3_value_pointer(args[0], key_scan_type));
    if (!scan) {
        sqlite3_result_int(context, 1);
        return;
    }
    const std::int64_t id = sqlite3_value_int64(args[1]);
    const std::int64_t parent = sqlite3_value_int64(args[2]);
    const bool through = ++scan->scanned > tree_keys_scanned || id == scan->root || parent > id ||
                         std::binary_search(scan->tree->ids.begin(), scan->tree->ids.end(), parent);
    if (!through)
        scan->passed_over = true;
    sqlite3_result_int(context, through ? 1 : 0);
}

// Makes the SQL functions of the tree reads known to the connection.
void make_tree_functions(hive& h) {
    if (h.tree_filter)
        return;
    for (const auto& [name, count, function] :
         {std::tuple{"krx_in_tree", 2, &in_tree_filter}, std::tuple{"krx_tree_key", 3, &tree_key_filter}}) {
        if (int rc = sqlite3_create_function_v2(h.db(), name, count, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                                function, nullptr, nullptr, nullptr);
            rc != SQLITE_OK)
            throw sql_failure{rc};
    }
    h.tree_filter = true;
}

// A tree of at most this many keys is found from its root down, through the index by parent.
constexpr std::size_t tree_keys_by_parent = 1024;

// Finds the keys below `root`, itself included, a key's sub-keys at a time (in the order of their folded
// names); false, with what it found left to drop, when there are more than tree_keys_by_parent.
bool find_small_tree(hive& h, std::int64_t root, scope_tree& tree,
                     arrivals<std::pair<child_entry, std::string_view>>& children, std::size_t& bytes) {
    struct found {
        std::int64_t id;
        std::u16string_view key_class;
        std::int64_t last_write;
    };
    std::vector<found> keys;
    {
        statement s(h, "SELECT class, last_write FROM keys WHERE id = ?");
        s.bind(1, root);
        if (!s.step())
            return true;
        keys.push_back({root, tree.texts.name(s.bytes(0)), s.integer(1)});
        bytes += keys.back().key_class.size() * 2;
    }
    statement s(h, "SELECT id, name, folded, class, last_write FROM keys WHERE parent = ? ORDER BY folded");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        s.bind(1, keys[i].id);
        while (s.step()) {
            if (keys.size() >= tree_keys_by_parent)
                return false;
            const std::int64_t id = s.integer(0);
            const std::u16string_view key_class = tree.texts.name(s.bytes(3));
            const std::int64_t last_write = s.integer(4);
            bytes += s.bytes(1).size() * 2 + key_class.size() * 2;
            children.add(static_cast<std::uint32_t>(i),
                         {child_entry{tree.texts.name(s.bytes(1)), key_class, last_write, id},
                          tree.texts.copy(s.bytes(2))});
            keys.push_back({id, key_class, last_write});
        }
        sqlite3_reset(s.handle());
    }
    // The tree's keys in the order of their ids; the sub-keys' parents as places in it.
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a].id < keys[b].id; });
    std::vector<std::uint32_t> place(keys.size());
    for (std::uint32_t at = 0; at < order.size(); ++at) {
        place[order[at]] = at;
        const found& key = keys[order[at]];
        tree.ids.push_back(key.id);
        tree_key& entry = tree.keys.emplace_back();
        entry.key_class = key.key_class;
        entry.last_write = key.last_write;
    }
    for (std::uint32_t& owner : children.owners)
        owner = place[owner];
    return true;
}

// Reads the keys below `root`, itself included, with their values, on the connection of `h` into `result`,
// which stays null when they exceed the bounds. A small tree is found from its root down; a larger one in a
// pass over the keys from `root` on in id order, as a key is made after its parent, so that its id is above
// the parent's.
void read_tree(hive& h, std::int64_t root, std::unique_ptr<scope_tree>& result,
               const tree_helper* helper = nullptr) {
    auto tree = std::make_unique<scope_tree>();
    std::size_t bytes = 0;
    std::int64_t last = root;
    arrivals<std::pair<child_entry, std::string_view>> children;
    // The tree's keys as runs of keys that follow each other in the table, first and last id; of a tree
    // found from its root down, each key alone.
    std::vector<key_run> runs;
    bool in_run = false;
    // Declared after the tree it may read, so that its thread has ended before the tree goes.
    values_part part;
    const bool by_parent = find_small_tree(h, root, *tree, children, bytes);
    if (by_parent) {
        for (std::int64_t id : tree->ids)
            runs.emplace_back(id, id);
    } else {
        // A larger tree read ahead may have a part of its values read by a helper, which gets ready
        // meanwhile.
        if (helper)
            part.start(*helper);
        tree = std::make_unique<scope_tree>();
        children = {};
        bytes = 0;
        make_tree_functions(h);
        key_scan scan{tree.get(), root};
        statement s(h, "SELECT id, parent, name, folded, class, last_write FROM keys WHERE id >= ? AND "
                       "krx_tree_key(?, id, parent) ORDER BY id");
        s.bind(1, root).bind_pointer(2, &scan, key_scan_type);
        while (s.step()) {
            if (scan.scanned > tree_keys_scanned)
                return;
            if (scan.passed_over)
                in_run = false;
            scan.passed_over = false;
            const std::int64_t id = s.integer(0);
            const std::int64_t parent_id = s.integer(1);
            if (parent_id > id)
                return; // not made in order: read key by key
            std::size_t parent = 0;
            if (id != root) {
                auto it = std::lower_bound(tree->ids.begin(), tree->ids.end(), parent_id);
                if (it == tree->ids.end() || *it != parent_id) {
                    in_run = false;
                    continue;
                }
                parent = static_cast<std::size_t>(it - tree->ids.begin());
            }
            if (static_cast<std::int64_t>(tree->keys.size()) >= tree_keys_limit)
                return;
            const std::u16string_view key_class = tree->texts.name(s.bytes(4));
            const std::int64_t last_write = s.integer(5);
            bytes += s.bytes(2).size() * 2 + key_class.size() * 2;
            if (id != root) {
                children.add(static_cast<std::uint32_t>(parent),
                             {child_entry{tree->texts.name(s.bytes(2)), key_class, last_write, id},
                              tree->texts.copy(s.bytes(3))});
            }
            // Rows come in id order: the tree's keys stay sorted by id.
            tree->ids.push_back(id);
            tree_key& key = tree->keys.emplace_back();
            key.key_class = key_class;
            key.last_write = last_write;
            last = id;
            if (in_run)
                runs.back().second = id;
            else
                runs.emplace_back(id, id);
            in_run = true;
        }
    }
    if (tree->keys.empty())
        return;
    arrivals<value_entry> values;
    // Of a tree read in two halves, the values of the second half's keys.
    arrivals<value_entry> second;
    if (by_parent || runs.size() <= tree_value_runs) {
        // Every key of a run is the tree's: the index gives the run's values key by key, each key's in
        // creation order, and the runs come in the order of their ids.
        std::span<const key_run> own = runs;
        std::vector<key_run> first_half;
        if (part.started() && runs.size() <= tree_value_runs && tree->keys.size() >= tree_keys_split) {
            part.first_key = tree->keys.size() / 2;
            split_runs(*tree, part.first_key, runs, first_half, part.runs);
            own = first_half;
            part.hand(tree.get());
        } else if (part.started()) {
            part.hand(nullptr);
        }
        if (!read_run_values(h, *tree, tree->texts, own, values, bytes))
            return;
        if (!part.runs.empty()) {
            part.wait();
            if (part.read && part.over)
                return;
            if (part.read) {
                // The part's values stay in a list of their own, as its thread made it.
                tree->texts.adopt(std::move(part.texts));
                bytes += part.bytes;
                if (values.entries.size() + part.values.entries.size() > tree_values_limit ||
                    bytes > tree_bytes_limit)
                    return;
                second = std::move(part.values);
                g_trees_read_in_halves.fetch_add(1, std::memory_order_relaxed);
            } else {
                // The helper failed: its runs are read here, from what they were before it.
                for (std::size_t k = part.first_key; k < tree->keys.size(); ++k)
                    tree->keys[k].kept_bytes = 0;
                if (!read_run_values(h, *tree, tree->texts, part.runs, values, bytes))
                    return;
            }
        }
    } else {
        // One pass over the table in id order: each key's values come in creation order. The rows of other
        // keys are passed over before their columns are read.
        make_tree_functions(h);
        statement s(
            h, "SELECT key, id, type, name, CASE WHEN length(data) <= ? THEN data END, folded "
               "FROM key_values NOT INDEXED WHERE key BETWEEN ? AND ? AND krx_in_tree(?, key) ORDER BY id");
        s.bind(1, kept_value_bytes)
            .bind(2, root)
            .bind(3, last)
            .bind_pointer(4, tree.get(), tree_pointer_type);
        while (s.step()) {
            auto it = std::lower_bound(tree->ids.begin(), tree->ids.end(), s.integer(0));
            if (it == tree->ids.end() || *it != s.integer(0))
                continue;
            add_tree_value(*tree, tree->texts, static_cast<std::uint32_t>(it - tree->ids.begin()), values, s);
            if (!values_fit(values, bytes))
                return;
        }
    }
    tree->values =
        values.gather(tree->keys.size(), [&](std::size_t k, std::uint32_t first, std::uint32_t count) {
            tree->keys[k].first_value = first;
            tree->keys[k].value_count = count;
        });
    if (!second.entries.empty()) {
        tree->values_second =
            second.gather(tree->keys.size(), [&](std::size_t k, std::uint32_t first, std::uint32_t count) {
                if (count == 0)
                    return; // a key of the first half, or one without values
                tree->keys[k].first_value = first;
                tree->keys[k].value_count = count;
                tree->keys[k].second_values = true;
            });
    }
    // Sub-keys in the order of their folded names, as the calls list them.
    auto grouped =
        children.gather(tree->keys.size(), [&](std::size_t k, std::uint32_t first, std::uint32_t count) {
            tree->keys[k].first_child = first;
            tree->keys[k].child_count = count;
        });
    auto by_folded = [](const auto& a, const auto& b) { return a.second < b.second; };
    tree->children.reserve(grouped.size());
    tree->children_folded.reserve(grouped.size());
    for (const tree_key& key : tree->keys) {
        auto from = grouped.begin() + key.first_child;
        auto to = from + key.child_count;
        if (!std::is_sorted(from, to, by_folded))
            std::sort(from, to, by_folded);
    }
    for (auto& [entry, folded] : grouped) {
        tree->children.push_back(entry);
        tree->children_folded.push_back(folded);
    }
    result = std::move(tree);
}

int stop_when_cancelled(void* ahead) {
    return static_cast<const tree_ahead*>(ahead)->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// The thread of a tree read ahead: one read transaction on a connection of its own.
void read_ahead(const hive& of, tree_ahead& a) {
    try {
        if (a.cancelled || of.open_reader(a.reader) != ERROR_SUCCESS)
            return;
        hive& r = *a.reader;
        // A cancel stops the read within a thousand steps of SQLite's machine.
        sqlite3_progress_handler(r.db(), 1000, &stop_when_cancelled, &a);
        r.exec("BEGIN");
        {
            statement s(r, "PRAGMA data_version");
            s.step();
            a.data_version = s.integer(0);
        }
        a.snapshot_order = next_snapshot_order();
        const tree_helper helper{of, a.cancelled};
        read_tree(r, a.root, a.tree, &helper);
        r.exec("COMMIT");
        if (a.tree)
            g_trees_read_ahead.fetch_add(1, std::memory_order_relaxed);
    } catch (const sql_failure&) {
        a.tree.reset();
    } catch (const std::bad_alloc&) {
        a.tree.reset();
    }
}

// The tree read ahead whose key is `root` or a key above it, taken from the hive's list, when it shows
// exactly the state the scope's transaction reads: its snapshot was taken before the scope's transaction
// began, this process changed nothing since it was asked for, and its connection finds no commit of any
// other connection since (the same PRAGMA data_version). Null otherwise.
std::unique_ptr<scope_tree> take_read_ahead(hive& h, std::int64_t root) {
    if (h.aheads.empty())
        return nullptr;
    // The key and the keys above it, as the scope's transaction has them.
    constexpr std::size_t deepest = 512;
    std::vector<std::int64_t> line;
    {
        statement s(h, "SELECT parent FROM keys WHERE id = ?");
        for (std::int64_t id = root; id && line.size() < deepest;) {
            line.push_back(id);
            s.bind(1, id);
            id = s.step() ? s.integer(0) : 0;
            sqlite3_reset(s.handle());
        }
    }
    auto it = std::find_if(h.aheads.begin(), h.aheads.end(), [&](const std::unique_ptr<tree_ahead>& a) {
        return std::find(line.begin(), line.end(), a->root) != line.end();
    });
    if (it == h.aheads.end())
        return nullptr;
    std::unique_ptr<tree_ahead> a = std::move(*it);
    h.aheads.erase(it);
    // A tree that cannot serve is not waited for.
    if (a->local_changes != h.local_changes())
        a->cancelled = true;
    a->finish();
    if (!a->tree || !a->reader || a->snapshot_order == 0 || a->snapshot_order >= h.scope_order ||
        a->local_changes != h.local_changes() || !a->tree->find(root))
        return nullptr;
    try {
        if (a->reader->stamp().data_version != a->data_version)
            return nullptr;
    } catch (const sql_failure&) {
        return nullptr;
    }
    g_trees_used_ahead.fetch_add(1, std::memory_order_relaxed);
    return std::move(a->tree);
}

// The tree of the scope's transaction, for its first read at `root`: the one read ahead when it serves,
// else read now.
void read_scope_tree(hive& h, std::int64_t root) {
    ++h.trees_read;
    std::unique_ptr<scope_tree> tree = take_read_ahead(h, root);
    if (!tree)
        read_tree(h, root, tree);
    if (!tree)
        tree = std::make_unique<scope_tree>();
    tree->serial = ++h.trees_made;
    h.tree = std::move(tree);
}

void abandon(hive& h) {
    try {
        if (!sqlite3_get_autocommit(h.db()))
            h.exec("ROLLBACK");
    } catch (const sql_failure&) {
        // The connection already ended the transaction.
    }
}

// The open key behind `hkey`, checked for the rights `needed`; for a predefined key, `held` keeps its hive
// (an open key keeps its own: see hive_of).
LSTATUS resolve(HKEY hkey, REGSAM needed, std::shared_ptr<hive>& held, std::shared_ptr<key_handle>& key) {
    if (is_predefined(hkey)) {
        if (LSTATUS rc = open_predefined(hkey, held, key); rc != ERROR_SUCCESS)
            return rc;
    } else if (!(key = find_key(hkey))) {
        return ERROR_INVALID_HANDLE;
    }
    return (key->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The hive of a key that resolve() gave, alive while `key` and `held` are.
const std::shared_ptr<hive>& hive_of(const std::shared_ptr<hive>& held, const key_handle& key) {
    return key.owner ? key.owner : held;
}

// Runs `body` on the key as one transaction, or inside the registry_transaction that this thread runs on
// the hive, or inside the read transaction of this thread's registry_read_scope. Inside a
// registry_transaction a call takes no savepoint of its own (its journal of every page it touches was
// most of the cost of a large save). A failing call that wrote nothing leaves the transaction standing;
// one that had changed rows, or failed inside a statement that writes, gives the whole transaction up, so
// that it never commits a part of a call.
// `needed` are the rights the key's handle must have. A read outside any transaction first tries
// `probe`, when given: a single statement that answers the call on its own when it finds a row (a row
// below a key proves that the key exists), in a read transaction of its own; otherwise the call runs
// in full.
struct no_probe {
    std::optional<LSTATUS> operator()(hive&, key_handle&) const { return std::nullopt; }
};

template <class Body, class Probe = no_probe>
LSTATUS run_on(const std::shared_ptr<hive>& owner, const std::shared_ptr<key_handle>& key, call_mode mode,
               Body&& body, Probe&& probe = {}) {
    hive& h = *owner;
    std::lock_guard guard(h.mutex);
    if (!h.is_open())
        return ERROR_INVALID_HANDLE;
    bool nested = h.in_transaction && h.transaction_owner == std::this_thread::get_id();
    if (nested && h.transaction_failure != ERROR_SUCCESS)
        return h.transaction_failure;
    bool scoped = !nested && mode == call_mode::read && h.reads_in_scope();
    if (!scoped)
        h.end_scope_transaction();
    bool implicit = !nested && !scoped && mode != call_mode::write;

    call_context ctx{owner, *key, 0, {}, false, true};
    LSTATUS rc = ERROR_SUCCESS;
    bool begun = false;
    bool threw = false;
    const std::uint64_t writes_before = h.writes_stepped;
    const sqlite3_int64 changes_before = nested ? sqlite3_total_changes64(h.db()) : 0;
    try {
        if (implicit && !key->classes_view) {
            if (std::optional<LSTATUS> answer = probe(h, *key))
                return *answer;
        }
        // A read outside any transaction keeps this statement active until it ends: SQLite holds one
        // read transaction while a statement is active, so that every statement of the call reads the
        // same state, and ends it with the statement, without a BEGIN and COMMIT of its own.
        std::optional<statement> snapshot;
        if (implicit) {
            snapshot.emplace(h, "PRAGMA main.data_version");
            snapshot->step();
            ctx.stamp = change_stamp{snapshot->integer(0), h.local_changes()};
        } else if (scoped) {
            ctx.stamp = h.scope_transaction();
            ctx.now = false;
            ctx.tree = h.tree.get();
        } else {
            if (!nested) {
                h.exec(mode == call_mode::write && !h.read_only() ? "BEGIN IMMEDIATE" : "BEGIN");
                begun = true;
            }
            ctx.stamp = h.stamp();
        }
        rc = locate(ctx);
        // The first read of the scope's transaction reads the sub-tree of its key at once (for the
        // HKEY_CLASSES_ROOT view, of the key it shows).
        if (rc == ERROR_SUCCESS && scoped && !h.tree && h.trees_read < 2 && ctx.id) {
            read_scope_tree(h, ctx.id);
            ctx.tree = h.tree.get();
        }
        if (rc == ERROR_SUCCESS && ctx.id && ctx.tree) {
            // The walk of a tree makes many calls on one handle: its place in the tree is found once.
            if (key->tree_serial != ctx.tree->serial || key->tree_key_id != ctx.id) {
                key->tree_entry = ctx.tree->find(ctx.id);
                key->tree_serial = ctx.tree->serial;
                key->tree_key_id = ctx.id;
            }
            ctx.cached = key->tree_entry;
        }
        if (rc == ERROR_SUCCESS)
            rc = body(ctx);
        if (rc == ERROR_SUCCESS && begun) {
            h.exec("COMMIT");
            begun = false;
        }
    } catch (const sql_failure& failure) {
        rc = status_from_sqlite(failure.code);
        threw = true;
        if (scoped)
            h.end_scope_transaction();
    } catch (const std::bad_alloc&) {
        rc = ERROR_OUTOFMEMORY;
        threw = true;
    }
    if (begun)
        abandon(h);
    if (ctx.changed)
        h.note_change();
    if (nested && rc != ERROR_SUCCESS) {
        // A failure after the call changed rows, or inside a statement that writes, may have left a part of
        // the call done: the registry_transaction is given up rather than go on with it.
        const bool partial =
            sqlite3_total_changes64(h.db()) != changes_before || (threw && h.writes_stepped != writes_before);
        if (partial && !sqlite3_get_autocommit(h.db())) {
            abandon(h);
            h.note_change();
        }
        // Some failures make SQLite end the whole transaction; the registry_transaction then fails as a
        // whole instead of going on without its earlier changes.
        if (sqlite3_get_autocommit(h.db()))
            h.transaction_failure = rc;
    }
    return rc;
}

template <class Body, class Probe = no_probe>
LSTATUS run(HKEY hkey, REGSAM needed, call_mode mode, Body&& body, Probe&& probe = {}) {
    std::shared_ptr<hive> held;
    std::shared_ptr<key_handle> key;
    if (LSTATUS rc = resolve(hkey, needed, held, key); rc != ERROR_SUCCESS)
        return rc;
    return run_on(hive_of(held, *key), key, mode, std::forward<Body>(body), std::forward<Probe>(probe));
}

std::shared_ptr<key_handle> new_handle(call_context& ctx, std::int64_t id, REGSAM access) {
    auto handle = std::make_shared<key_handle>();
    handle->owner = ctx.owner;
    handle->id = id;
    handle->access = map_generic(access);
    return handle;
}

} // namespace

namespace {

void start_read_ahead(hive& h, std::int64_t root) {
    for (const auto& a : h.aheads)
        if (a->root == root)
            return;
    if (h.aheads.size() >= max_trees_ahead)
        h.aheads.erase(h.aheads.begin());
    auto a = std::make_unique<tree_ahead>();
    a->root = root;
    a->local_changes = h.local_changes();
    h.aheads.reserve(max_trees_ahead);
    try {
        tree_ahead* ahead = a.get();
        a->worker = std::thread([&h, ahead] { read_ahead(h, *ahead); });
    } catch (const std::system_error&) {
        return; // no thread to spare: the scope reads its tree itself
    }
    h.aheads.push_back(std::move(a));
}

} // namespace

void read_ahead_key(hive& h, std::int64_t parent, LPCWSTR path) {
    path_parts parts;
    if (split_path(path, parts) != ERROR_SUCCESS)
        return;
    std::lock_guard guard(h.mutex);
    if (!h.is_open())
        return;
    // Found as any read of this thread would find it, without starting a read scope's tree.
    const bool own =
        (h.in_transaction && h.transaction_owner == std::this_thread::get_id()) || h.reads_in_scope();
    if (!own)
        h.end_scope_transaction();
    try {
        if (std::int64_t id = find_path(h, parent, parts))
            start_read_ahead(h, id);
    } catch (const sql_failure&) {
        // Not read ahead: the scope reads its tree itself.
    } catch (const std::bad_alloc&) {
    }
}

std::uint64_t trees_read_ahead() {
    return g_trees_read_ahead.load(std::memory_order_relaxed);
}

std::uint64_t trees_used_ahead() {
    return g_trees_used_ahead.load(std::memory_order_relaxed);
}

std::uint64_t trees_read_in_halves() {
    return g_trees_read_in_halves.load(std::memory_order_relaxed);
}

} // namespace krx::platform::registry_detail

using namespace krx::platform::registry_detail;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    path_parts parts;
    if (LSTATUS rc = split_path(subKey, parts); rc != ERROR_SUCCESS)
        return rc;
    std::shared_ptr<key_handle> opened;
    LSTATUS rc = run(key, 0, call_mode::read, [&](call_context& ctx) -> LSTATUS {
        std::int64_t id = 0;
        if (ctx.cached) {
            id = find_path_in_scope(ctx, ctx.id, parts);
        } else if (ctx.id && parts.size() == 1) {
            // A walk in a read scope reads the key's sub-keys once: its opens and its enumeration use them.
            if (!ctx.now && !children_current(ctx))
                children(ctx);
            id = find_child_of(ctx, parts[0]);
        } else if (ctx.id)
            id = find_path(ctx.h(), ctx.id, parts);
        if (!id)
            return ERROR_FILE_NOT_FOUND;
        opened = new_handle(ctx, id, access);
        opened->checked = ctx.stamp;
        return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS)
        *result = insert_key(std::move(opened));
    return rc;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR keyClass, DWORD options,
                        REGSAM access, SECURITY_ATTRIBUTES* /*security*/, PHKEY result, LPDWORD disposition) {
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE))
        return ERROR_INVALID_PARAMETER;
    path_parts parts;
    if (LSTATUS rc = split_path(subKey, parts); rc != ERROR_SUCCESS)
        return rc;
    std::shared_ptr<hive> held;
    std::shared_ptr<key_handle> handle;
    if (LSTATUS rc = resolve(key, 0, held, handle); rc != ERROR_SUCCESS)
        return rc;
    const std::shared_ptr<hive>& owner = hive_of(held, *handle);
    bool in_own_transaction = false;
    {
        std::lock_guard guard(owner->mutex);
        in_own_transaction = owner->in_transaction && owner->transaction_owner == std::this_thread::get_id();
    }
    std::shared_ptr<key_handle> opened;
    if (!in_own_transaction) {
        // A key that exists is opened in a read of the hive as it is now, which ends a read scope's
        // transaction as the write does: no write transaction, whose commit would wait for other writers
        // and run a pending checkpoint, for a call that writes nothing. Any failure leaves the call to
        // the write.
        LSTATUS rc = run_on(owner, handle, call_mode::read_now, [&](call_context& ctx) -> LSTATUS {
            const std::int64_t id = ctx.id ? find_path(ctx.h(), ctx.id, parts) : 0;
            if (!id)
                return ERROR_FILE_NOT_FOUND;
            opened = new_handle(ctx, id, access);
            opened->checked = ctx.stamp;
            return ERROR_SUCCESS;
        });
        if (rc == ERROR_SUCCESS) {
            *result = insert_key(std::move(opened));
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
    }
    bool created = false;
    LSTATUS rc = run_on(owner, handle, call_mode::write, [&](call_context& ctx) -> LSTATUS {
        hive& h = ctx.h();
        std::int64_t id = ctx.id;
        if (!id) {
            // Below a classes key still to make every part is new: refused before anything is made.
            if (h.read_only() || (!parts.empty() && !(ctx.key.access & KEY_CREATE_SUB_KEY)))
                return ERROR_ACCESS_DENIED;
            id = make_classes_key(ctx);
            created = parts.empty();
        }
        size_t i = 0;
        for (; i < parts.size(); ++i) {
            std::int64_t child = find_child(h, id, parts[i]);
            if (!child)
                break;
            id = child;
        }
        if (i < parts.size()) {
            // The rest is new, made below the key that this handle may create in.
            if (h.read_only() || !(ctx.key.access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            for (; i < parts.size(); ++i)
                id = add_key(ctx, id, parts[i], i + 1 == parts.size() ? keyClass : nullptr);
            created = true;
        }
        opened = new_handle(ctx, id, access);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = insert_key(std::move(opened));
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (is_predefined(key))
        return ERROR_SUCCESS;
    return erase_key(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
    if (data && !dataBytes)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name;
    if (LSTATUS rc = value_name(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    // The name is folded when a query needs it: in a read scope, a name asked for as it is stored is found
    // without.
    std::optional<folded_text> folded_holder;
    auto folded = [&] {
        if (!folded_holder)
            folded_holder.emplace(name);
        return folded_holder->view();
    };
    auto read = [&](hive& h, std::int64_t id) -> std::optional<LSTATUS> {
        statement s(h, "SELECT type, data FROM key_values WHERE key = ? AND folded = ?");
        s.bind(1, id).bind(2, folded());
        if (!s.step())
            return std::nullopt;
        return copy_data(static_cast<DWORD>(s.integer(0)), s.bytes(1), type, data, dataBytes);
    };
    return run(
        key, KEY_QUERY_VALUE, call_mode::read,
        [&](call_context& ctx) -> LSTATUS {
            if (!ctx.id)
                return ERROR_FILE_NOT_FOUND;
            if (!ctx.now) {
                // In a read scope the key's values are read once, in one query, and each read of one of
                // them is answered from that list while the scope's transaction runs.
                const auto& list = values(ctx);
                const value_entry* entry = find_kept_by_name(list, name);
                if (!entry) {
                    entry = find_value(list, ctx.cached ? ctx.cached->values_by_name : ctx.key.values_by_name,
                                       folded());
                }
                if (!entry)
                    return ERROR_FILE_NOT_FOUND;
                if (entry->kept)
                    return copy_data(entry->type, entry->data, type, data, dataBytes);
            }
            std::optional<LSTATUS> rc = read(ctx.h(), ctx.id);
            return rc ? *rc : ERROR_FILE_NOT_FOUND;
        },
        [&](hive& h, key_handle& k) { return read(h, k.id); });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
    if (!data && dataBytes)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name;
    if (LSTATUS rc = value_name(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataBytes : 0);
    return run(key, KEY_SET_VALUE, call_mode::write, [&](call_context& ctx) -> LSTATUS {
        hive& h = ctx.h();
        if (h.read_only())
            return ERROR_ACCESS_DENIED;
        std::int64_t id = ctx.id ? ctx.id : make_classes_key(ctx);
        // A value set again keeps its row, hence its place in the enumeration, and the case of its name.
        statement s(h, "INSERT INTO key_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                       "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.bind(1, id).bind(2, stored_name(name)).bind(3, folded_name(name)).bind(4, std::int64_t{type});
        s.bind(5, bytes);
        s.step();
        touch(h, id);
        ctx.changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::u16string_view name;
    if (LSTATUS rc = value_name(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    return run(key, KEY_SET_VALUE, call_mode::write, [&](call_context& ctx) -> LSTATUS {
        hive& h = ctx.h();
        if (!ctx.id)
            return ERROR_FILE_NOT_FOUND;
        if (h.read_only())
            return ERROR_ACCESS_DENIED;
        statement s(h, "DELETE FROM key_values WHERE key = ? AND folded = ?");
        s.bind(1, ctx.id).bind(2, folded_name(name));
        s.step();
        if (sqlite3_changes(h.db()) == 0)
            return ERROR_FILE_NOT_FOUND;
        touch(h, ctx.id);
        ctx.changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    path_parts parts;
    if (LSTATUS rc = split_path(subKey, parts); rc != ERROR_SUCCESS)
        return rc;
    // Deleting the key of the handle itself takes the right to delete it; deleting a sub-key takes no
    // right on the handle, as the sub-key is opened anew for it.
    REGSAM needed = parts.empty() ? DELETE : 0;
    return run(key, needed, call_mode::write, [&](call_context& ctx) -> LSTATUS {
        hive& h = ctx.h();
        std::int64_t id = ctx.id ? find_path(h, ctx.id, parts) : 0;
        if (!id)
            return ERROR_FILE_NOT_FOUND;
        std::int64_t parent = 0;
        {
            statement s(h, "SELECT parent FROM keys WHERE id = ?");
            s.bind(1, id);
            if (s.step())
                parent = s.integer(0);
        }
        if (parent == 0 || h.read_only())
            return ERROR_ACCESS_DENIED;
        {
            statement s(h, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
            s.bind(1, id);
            if (s.step())
                return ERROR_ACCESS_DENIED;
        }
        {
            statement s(h, "DELETE FROM key_values WHERE key = ?");
            s.bind(1, id);
            s.step();
        }
        {
            statement s(h, "DELETE FROM keys WHERE id = ?");
            s.bind(1, id);
            s.step();
        }
        touch(h, parent);
        ctx.changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// The coarse monotonic clock, in nanoseconds: a few nanoseconds a reading.
std::int64_t monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long an enumeration by consecutive indexes goes on with the list of sub-keys it read, without
// asking the database whether another process changed the hive: 10 ms less the clock's resolution. A
// change of this process is seen at once.
const std::int64_t cursor_trust_ns = [] {
    timespec resolution{};
    ::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
    std::int64_t trusted =
        10'000'000 - (static_cast<std::int64_t>(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec);
    return trusted > 0 ? trusted : 0;
}();

LSTATUS put_child(const child_entry& entry, LPWSTR name, LPDWORD nameChars, LPWSTR keyClass,
                  LPDWORD classChars, PFILETIME lastWriteTime) {
    if (LSTATUS rc = copy_text(entry.name, name, nameChars); rc != ERROR_SUCCESS)
        return rc;
    if (keyClass) {
        if (LSTATUS rc = copy_text(entry.key_class, keyClass, classChars); rc != ERROR_SUCCESS)
            return rc;
    }
    if (lastWriteTime)
        *lastWriteTime = krx::platform::filetime_from_ticks(static_cast<ULONGLONG>(entry.last_write));
    return ERROR_SUCCESS;
}

// Serves the next index of an enumeration from the list read for it, while the list can be trusted:
// `serve` gives the answer from the list, or nothing when the list alone cannot give it.
template <class Serve>
bool next_from_cursor(hive& h, key_handle& key, DWORD index, std::int64_t key_handle::*list_of,
                      change_stamp key_handle::*list_stamp, list_cursor key_handle::*cursor, LSTATUS& rc,
                      Serve&& serve) {
    if (index == 0)
        return false;
    std::lock_guard guard(h.mutex);
    list_cursor& at = key.*cursor;
    if (!h.is_open() || key.classes_view || index != at.next || key.*list_of != key.id ||
        (key.*list_stamp).local != h.local_changes() || monotonic_now() - at.seen > cursor_trust_ns)
        return false;
    if (h.in_transaction && h.transaction_owner == std::this_thread::get_id() &&
        h.transaction_failure != ERROR_SUCCESS)
        return false;
    std::optional<LSTATUS> answer = serve(key);
    if (!answer)
        return false;
    rc = *answer;
    if (rc == ERROR_SUCCESS)
        at.next = index + 1;
    return true;
}

// Arms the cursor of a list just found current by a call that read the hive as it is now.
void arm_cursor(call_context& ctx, list_cursor& cursor, DWORD index, LSTATUS rc) {
    if (ctx.now && !ctx.key.classes_view) {
        cursor.seen = monotonic_now();
        cursor.next = rc == ERROR_SUCCESS ? index + 1 : 0;
    }
}

LSTATUS put_value(const value_entry& entry, LPWSTR name, LPDWORD nameChars, LPDWORD type, LPBYTE data,
                  LPDWORD dataBytes) {
    if (LSTATUS rc = copy_text(entry.name, name, nameChars); rc != ERROR_SUCCESS)
        return rc;
    return copy_data(entry.type, entry.data, type, data, dataBytes);
}

} // namespace

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD /*reserved*/,
                      LPWSTR keyClass, LPDWORD classChars, PFILETIME lastWriteTime) {
    if (!name || !nameChars || (keyClass && !classChars))
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<hive> held;
    std::shared_ptr<key_handle> handle;
    if (LSTATUS rc = resolve(key, KEY_ENUMERATE_SUB_KEYS, held, handle); rc != ERROR_SUCCESS)
        return rc;
    const std::shared_ptr<hive>& owner = hive_of(held, *handle);
    const bool details = keyClass || lastWriteTime;
    LSTATUS served = ERROR_SUCCESS;
    if (next_from_cursor(*owner, *handle, index, &key_handle::children_of, &key_handle::children_stamp,
                         &key_handle::children_cursor, served, [&](key_handle& k) -> std::optional<LSTATUS> {
                             if (details && !k.children_details)
                                 return std::nullopt;
                             if (index >= k.children.size())
                                 return ERROR_NO_MORE_ITEMS;
                             return put_child(k.children[index], name, nameChars, keyClass, classChars,
                                              lastWriteTime);
                         }))
        return served;
    return run_on(owner, handle, call_mode::read, [&](call_context& ctx) -> LSTATUS {
        if (!ctx.id)
            return ERROR_NO_MORE_ITEMS;
        key_handle& k = ctx.key;
        k.children_cursor.next = 0;
        if (index == 0 && !children_current(ctx) && ctx.now) {
            // Emptying a key asks for its first sub-key after every deletion: read that one alone
            // rather than the whole list again each time. A walk in a read scope reads the list at once.
            child_entry first;
            text_arena texts;
            if (!first_child(ctx, first, texts))
                return ERROR_NO_MORE_ITEMS;
            return put_child(first, name, nameChars, keyClass, classChars, lastWriteTime);
        }
        const auto& list = children(ctx, details);
        LSTATUS rc = index < list.size()
                         ? put_child(list[index], name, nameChars, keyClass, classChars, lastWriteTime)
                         : ERROR_NO_MORE_ITEMS;
        arm_cursor(ctx, k.children_cursor, index, rc);
        return rc;
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD /*reserved*/,
                      LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    if (!name || !nameChars || (data && !dataBytes))
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<hive> held;
    std::shared_ptr<key_handle> handle;
    if (LSTATUS rc = resolve(key, KEY_QUERY_VALUE, held, handle); rc != ERROR_SUCCESS)
        return rc;
    const std::shared_ptr<hive>& owner = hive_of(held, *handle);
    LSTATUS served = ERROR_SUCCESS;
    if (next_from_cursor(*owner, *handle, index, &key_handle::values_of, &key_handle::values_stamp,
                         &key_handle::values_cursor, served, [&](key_handle& k) -> std::optional<LSTATUS> {
                             if (index >= k.values.size())
                                 return ERROR_NO_MORE_ITEMS;
                             if (!k.values[index].kept)
                                 return std::nullopt;
                             return put_value(k.values[index], name, nameChars, type, data, dataBytes);
                         }))
        return served;
    return run_on(owner, handle, call_mode::read, [&](call_context& ctx) -> LSTATUS {
        if (!ctx.id)
            return ERROR_NO_MORE_ITEMS;
        ctx.key.values_cursor.next = 0;
        const auto& list = values(ctx);
        LSTATUS rc = ERROR_NO_MORE_ITEMS;
        if (index < list.size() && list[index].kept) {
            rc = put_value(list[index], name, nameChars, type, data, dataBytes);
        } else if (index < list.size()) {
            statement s(ctx.h(), "SELECT name, type, data FROM key_values WHERE id = ?");
            s.bind(1, list[index].id);
            if (!s.step())
                return ERROR_NO_MORE_ITEMS;
            rc = copy_text(name_from_stored(s.bytes(0)), name, nameChars);
            if (rc == ERROR_SUCCESS)
                rc = copy_data(static_cast<DWORD>(s.integer(1)), s.bytes(2), type, data, dataBytes);
        }
        arm_cursor(ctx, ctx.key.values_cursor, index, rc);
        return rc;
    });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD /*reserved*/, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values,
                         LPDWORD maxValueNameChars, LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes,
                         PFILETIME lastWriteTime) {
    if (keyClass && !classChars)
        return ERROR_INVALID_PARAMETER;
    return run(key, KEY_QUERY_VALUE, call_mode::read, [&](call_context& ctx) -> LSTATUS {
        hive& h = ctx.h();
        std::u16string own_class;
        std::int64_t last_write = 0, key_count = 0, key_name = 0, key_class = 0;
        std::int64_t value_count = 0, value_name_chars = 0, value_data = 0;
        if (ctx.id) {
            {
                statement s(h, "SELECT class, last_write FROM keys WHERE id = ?");
                s.bind(1, ctx.id);
                if (s.step()) {
                    own_class = name_from_stored(s.bytes(0));
                    last_write = s.integer(1);
                }
            }
            {
                statement s(
                    h, "SELECT count(*), max(length(name)), max(length(class)) FROM keys WHERE parent = ?");
                s.bind(1, ctx.id);
                s.step();
                key_count = s.integer(0);
                key_name = s.integer(1) / 2;
                key_class = s.integer(2) / 2;
            }
            {
                statement s(
                    h, "SELECT count(*), max(length(name)), max(length(data)) FROM key_values WHERE key = ?");
                s.bind(1, ctx.id);
                s.step();
                value_count = s.integer(0);
                value_name_chars = s.integer(1) / 2;
                value_data = s.integer(2);
            }
        }
        if (keyClass) {
            if (LSTATUS rc = copy_text(own_class, keyClass, classChars); rc != ERROR_SUCCESS)
                return rc;
        } else if (classChars) {
            *classChars = static_cast<DWORD>(own_class.size());
        }
        auto put = [](LPDWORD out, std::int64_t value) {
            if (out)
                *out = static_cast<DWORD>(value);
        };
        put(subKeys, key_count);
        put(maxSubKeyChars, key_name);
        put(maxClassChars, key_class);
        put(values, value_count);
        put(maxValueNameChars, value_name_chars);
        put(maxValueBytes, value_data);
        put(securityDescriptorBytes, 0);
        if (lastWriteTime)
            *lastWriteTime = krx::platform::filetime_from_ticks(static_cast<ULONGLONG>(last_write));
        return ERROR_SUCCESS;
    });
}
