/*
 * Applies parsed .reg operations to the registry store, turns a key and its tree back into .reg
 * text, and deletes trees. An import runs from apply_operations, which begins a transaction for
 * each hive the operations touch, into apply_all, which carries them out in list order, and back
 * for the commits. An export runs from export_tree into export_key, which walks the tree while
 * export_one appends one block per key. The export and delete walks keep their open keys in a
 * vector of key_handle, so an early return closes them without further code. delete_tree and the
 * read functions report plain LSTATUS codes and leave the wording of messages to their callers.
 */
#include "store_ops.h"

#include <krx/platform/registry_store.h>
#include <win/error.h>
#include <win/message.h>
#include <win/text.h>

namespace krx::krxreg {

using platform::to_utf8;

// Takes over the other handle's key after closing its own. Without the self-check, reset() would
// close the key and the object would then assign itself a null handle.
key_handle& key_handle::operator=(key_handle&& other) noexcept {
    if (this != &other) {
        reset();
        m_key = other.m_key;
        // Exactly one object may own a key: if the source kept it, both destructors would close
        // it.
        other.m_key = nullptr;
    }
    return *this;
}

// Leaves the handle null, so the destructor and put() can call it again without closing a key
// twice.
void key_handle::reset() {
    if (m_key)
        RegCloseKey(m_key);
    m_key = nullptr;
}

std::string error_text(DWORD code) {
    WCHAR buffer[512];
    // Returns 0 when the system has no text for the code; the text is then empty and the "error N"
    // form below is used.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    std::u16string text(buffer, n);
    // System messages end in a line break, which would split the tool's one-line messages. Code 2,
    // for example, comes out as "The system cannot find the file specified." with nothing after
    // it.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(code);
    return to_utf8(text);
}

// Decides which transaction covers an operation: any root other than HKEY_CURRENT_USER counts as
// the machine hive.
bool in_user_hive(const reg_key& key) {
    return key.root == HKEY_CURRENT_USER;
}

std::string quoted(const reg_key& key) {
    return "'" + to_utf8(key.full_name()) + "'";
}

namespace {

// The empty name is the key's default value. It is shown without quotes, so a value really named
// "(default)" still looks different.
std::string quoted_value(const std::u16string& name) {
    return name.empty() ? "(default)" : "'" + to_utf8(name) + "'";
}

// Below a root the path is empty and the name stands alone, since a leading backslash would make
// an empty first part: "" and "X" give "X", "Software" and "X" give "Software\X".
reg_key child(const reg_key& key, const std::u16string& name) {
    return {key.root, key.path.empty() ? name : key.path + u"\\" + name};
}

// Reads one key's values and sub-key names and appends its block; `names` gets the sub-keys to visit.
LSTATUS export_one(HKEY handle, const reg_key& key, std::vector<std::u16string>& names, std::string& out,
                   std::string& error) {
    std::vector<reg_value> values;
    LSTATUS rc = read_values(handle, values);
    if (rc == ERROR_SUCCESS)
        rc = read_sub_keys(handle, names);
    if (rc != ERROR_SUCCESS) {
        error = "cannot read key " + quoted(key) + ": " + error_text(static_cast<DWORD>(rc));
        return rc;
    }
    // A name the format cannot carry would come back different; refuse rather than write a wrong file.
    for (const auto& v : values) {
        if (!is_writable_name(v.name)) {
            error = "cannot export value " + quoted_value(v.name) + " of key " + quoted(key) +
                    ": its name holds a line break, NUL or lone surrogate";
            return ERROR_INVALID_DATA;
        }
    }
    // Reached only when both reads succeeded and the value names passed, so a key is written as a
    // whole block or not at all. The sub-key names are checked later, by export_key.
    out += format_reg_key(key, values);
    return ERROR_SUCCESS;
}

// Writes the key and the tree below it in pre-order, with a stack of open keys rather than recursion,
// so that no depth of the store can exhaust the call stack.
LSTATUS export_key(HKEY handle, const reg_key& key, std::string& out, std::string& error) {
    // One key on the way down: its handle, its full name for the block and for messages, and how
    // far its list of sub-keys has been visited.
    struct level {
        key_handle handle;
        reg_key key;
        std::vector<std::u16string> names;
        size_t next = 0;
    };
    std::vector<level> stack;
    // The starting key's handle belongs to the caller, so its level holds an empty key_handle;
    // storing the real one would close it twice.
    stack.push_back({key_handle(), key, {}, 0});
    LSTATUS rc = export_one(handle, key, stack.back().names, out, error);
    while (rc == ERROR_SUCCESS && !stack.empty()) {
        level& top = stack.back();
        // All sub-keys are done, so the level goes, which closes its key, and the walk resumes
        // with the next sibling in the level above. For A with children B and D, and C below B,
        // the order written is A, B, C, D.
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::u16string& name = top.names[top.next++];
        reg_key sub = child(top.key, name);
        if (!is_writable_name(name)) {
            error =
                "cannot export key " + quoted(sub) + ": its name holds a line break, NUL or lone surrogate";
            return ERROR_INVALID_DATA;
        }
        key_handle h;
        // With only the first level on the stack the borrowed handle is the parent, because that
        // level's own handle is null.
        rc = RegOpenKeyExW(stack.size() == 1 ? handle : top.handle.get(), name.c_str(), 0, KEY_READ, h.put());
        if (rc != ERROR_SUCCESS) {
            error = "cannot open key " + quoted(sub) + ": " + error_text(static_cast<DWORD>(rc));
            return rc;
        }
        // The push may move the stack's storage, so `top` and `name` must not be used after it.
        stack.push_back({std::move(h), std::move(sub), {}, 0});
        rc = export_one(stack.back().handle.get(), stack.back().key, stack.back().names, out, error);
    }
    return rc;
}

// The operations' work on the store, inside the transactions that apply_operations opened.
std::string apply_all(const std::vector<reg_operation>& ops, const std::string& source) {
    // The key the last operations used, kept open for the values that follow it.
    key_handle current;
    // Points into `ops`, which stays unchanged during the loop. It is null whenever `current` has
    // no usable key.
    const reg_key* current_key = nullptr;
    for (const auto& op : ops) {
        std::string where = source + ":" + std::to_string(op.line) + ": ";
        if (op.action == reg_action::delete_key) {
            // The cached key may lie inside the tree about to go. Dropping it also makes a later
            // operation on the same key create it afresh instead of using a handle to a deleted
            // key.
            current.reset();
            current_key = nullptr;
            LSTATUS rc = delete_tree(op.key.root, op.key.path);
            // A key that is already missing counts as deleted, so a file with deletions can be
            // applied twice.
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return where + "cannot delete key " + quoted(op.key) + ": " +
                       error_text(static_cast<DWORD>(rc));
            continue;
        }
        // The comparison is exact, so the same key in other letter case is merely opened again.
        if (!current_key || current_key->root != op.key.root || current_key->path != op.key.path) {
            // Opens the key, or creates it with any missing parents. This happens before the
            // action is looked at, so an operation that is neither a set nor a delete of a value
            // does its whole work here.
            LSTATUS rc =
                RegCreateKeyExW(op.key.root, op.key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, current.put(), nullptr);
            if (rc != ERROR_SUCCESS) {
                current_key = nullptr;
                return where + "cannot create key " + quoted(op.key) + ": " +
                       error_text(static_cast<DWORD>(rc));
            }
            current_key = &op.key;
        }
        if (op.action == reg_action::set_value) {
            LSTATUS rc = RegSetValueExW(current.get(), op.name.c_str(), 0, op.type, op.data.data(),
                                        static_cast<DWORD>(op.data.size()));
            if (rc != ERROR_SUCCESS)
                return where + "cannot set value " + quoted_value(op.name) + " of key " + quoted(op.key) +
                       ": " + error_text(static_cast<DWORD>(rc));
        } else if (op.action == reg_action::delete_value) {
            LSTATUS rc = RegDeleteValueW(current.get(), op.name.c_str());
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return where + "cannot delete value " + quoted_value(op.name) + " of key " + quoted(op.key) +
                       ": " + error_text(static_cast<DWORD>(rc));
        }
    }
    return {};
}

} // namespace

std::string apply_operations(const std::vector<reg_operation>& ops, const std::string& source) {
    // A hive without operations gets no transaction, so an import for one hive neither begins nor
    // commits anything on the other.
    bool machine = false, user = false;
    for (const auto& op : ops)
        (in_user_hive(op.key) ? user : machine) = true;
    // Both transactions stay open until every operation has succeeded, so a failure anywhere leaves
    // both hives as they were. The machine hive always comes first, so two imports never wait on each
    // other in opposite orders.
    platform::registry_transaction machine_tx(HKEY_LOCAL_MACHINE);
    platform::registry_transaction user_tx(HKEY_CURRENT_USER);
    if (machine) {
        if (LSTATUS rc = machine_tx.begin(); rc != ERROR_SUCCESS)
            return "cannot begin a transaction on the machine hive: " + error_text(static_cast<DWORD>(rc));
    }
    if (user) {
        if (LSTATUS rc = user_tx.begin(); rc != ERROR_SUCCESS)
            return "cannot begin a transaction on the user's hive: " + error_text(static_cast<DWORD>(rc));
    }
    // Returning before either commit is what keeps the operations already carried out from taking
    // effect.
    if (std::string error = apply_all(ops, source); !error.empty())
        return error;
    if (machine) {
        if (LSTATUS rc = machine_tx.commit(); rc != ERROR_SUCCESS)
            return "cannot commit the changes to the machine hive: " + error_text(static_cast<DWORD>(rc));
    }
    if (user) {
        // The machine hive's commit cannot be taken back at this point, so the message mentions
        // it, but only if there was one.
        if (LSTATUS rc = user_tx.commit(); rc != ERROR_SUCCESS)
            return std::string(machine ? "the machine hive was changed, but " : "") +
                   "cannot commit the changes to the user's hive: " + error_text(static_cast<DWORD>(rc));
    }
    return {};
}

LSTATUS delete_tree(HKEY parent, const std::u16string& path) {
    // The open keys from `path` down to the one being emptied; each is deleted once it has no sub-key
    // left, through the key above it. A stack rather than recursion, so that depth cannot exhaust it.
    struct level {
        key_handle handle;
        std::u16string name;
    };
    // DELETE is needed to remove a key, KEY_READ to list its sub-keys.
    constexpr REGSAM access = KEY_READ | KEY_WRITE | DELETE;
    std::vector<level> stack;
    {
        key_handle h;
        LSTATUS rc = RegOpenKeyExW(parent, path.c_str(), 0, access, h.put());
        if (rc != ERROR_SUCCESS)
            return rc;
        // The first level's name is the whole path relative to `parent`, which may have several
        // parts; deleting by it removes only the last key of that path.
        stack.push_back({std::move(h), path});
    }
    WCHAR name[KRX_REG_MAX_KEY_NAME + 1];
    while (!stack.empty()) {
        // The call takes the buffer size here and puts the name's length in its place, so it has
        // to be set again each round.
        DWORD chars = static_cast<DWORD>(std::size(name));
        LSTATUS rc =
            RegEnumKeyExW(stack.back().handle.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_SUCCESS) {
            key_handle h;
            rc = RegOpenKeyExW(stack.back().handle.get(), name, 0, access, h.put());
            if (rc != ERROR_SUCCESS)
                return rc;
            stack.push_back({std::move(h), std::u16string(name, chars)});
            continue;
        }
        if (rc != ERROR_NO_MORE_ITEMS)
            return rc;
        // The name is saved before the pop destroys it. The pop also closes the key's own handle
        // before the key is deleted through its parent.
        std::u16string done = std::move(stack.back().name);
        stack.pop_back();
        rc = RegDeleteKeyW(stack.empty() ? parent : stack.back().handle.get(), done.c_str());
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

LSTATUS read_sub_keys(HKEY key, std::vector<std::u16string>& names) {
    names.clear();
    WCHAR name[KRX_REG_MAX_KEY_NAME + 1];
    // Listing by index relies on the key not gaining or losing sub-keys meanwhile. On a failure
    // `names` keeps what was read so far.
    for (DWORD index = 0;; ++index) {
        DWORD chars = static_cast<DWORD>(std::size(name));
        LSTATUS rc = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        names.emplace_back(name, chars);
    }
}

LSTATUS read_values(HKEY key, std::vector<reg_value>& values) {
    values.clear();
    DWORD max_name = 0, max_bytes = 0;
    LSTATUS rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &max_name, &max_bytes, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The reported longest name does not count the terminator, which the enumeration also writes,
    // hence one more.
    std::u16string name(max_name + 1, u'\0');
    std::vector<BYTE> data(max_bytes);
    // The index moves only after a value is stored, so a retry with larger buffers reads the same
    // value again.
    for (DWORD index = 0;;) {
        DWORD chars = static_cast<DWORD>(name.size());
        DWORD bytes = static_cast<DWORD>(data.size());
        DWORD type = 0;
        rc = RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, data.data(), &bytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc == ERROR_MORE_DATA) {
            // The key changed since it was measured: measure again and read the same value again.
            rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &max_name, &max_bytes, nullptr, nullptr);
            if (rc != ERROR_SUCCESS)
                return rc;
            // The buffers never shrink, so a retry cannot have less room than the attempt before.
            name.assign(std::max<size_t>(name.size(), max_name + 1), u'\0');
            data.resize(std::max<size_t>(data.size(), max_bytes));
            // `bytes` holds the size the refused value needs, which can be above the new maximum
            // if the key changed once more.
            if (bytes > data.size())
                data.resize(bytes);
            continue;
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        // The buffers are as large as the largest entry and may hold the rest of an earlier one,
        // so only the reported lengths are copied.
        values.push_back(
            {name.substr(0, chars), type, std::vector<BYTE>(data.begin(), data.begin() + bytes)});
        ++index;
    }
}

std::string export_tree(const reg_key& key, std::string& out) {
    key_handle h;
    LSTATUS rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, h.put());
    if (rc != ERROR_SUCCESS)
        return "cannot open key " + quoted(key) + ": " + error_text(static_cast<DWORD>(rc));
    // Replaces whatever `out` held; the walk then appends. After a failure `out` keeps the blocks
    // written up to then, so the returned message has to be checked first.
    out = format_reg_header();
    std::string error;
    // The status can be dropped because every failing path in export_key and export_one also fills
    // `error`.
    export_key(h.get(), key, out, error);
    return error;
}

} // namespace krx::krxreg
