// One hive database as this process holds it: the SQLite connection, its prepared statements, and the
// state of a registry_transaction or registry_read_scope running on it. Every use of a hive holds its
// mutex; a registry_transaction keeps it from begin() to commit() or rollback(). A read scope does not
// keep it: the read transaction of its thread stays open between calls and is ended by any other use.
#pragma once

#include <win/error.h>
#include <win/registry.h>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace krx::platform::registry_detail {

struct key_handle;
struct scope_tree;
struct tree_ahead;

enum class hive_kind { machine, user };

// Key ids of the roots. The machine hive holds HKEY_LOCAL_MACHINE and HKEY_USERS, the user hive
// HKEY_CURRENT_USER; a root's parent is 0.
inline constexpr std::int64_t machine_root_id = 1;
inline constexpr std::int64_t users_root_id = 2;
inline constexpr std::int64_t current_user_root_id = 1;

// A failed SQLite call, carried up to the registry call that turns it into a Win32 code.
struct sql_failure {
    int code;
};

LSTATUS status_from_sqlite(int code);

// What a cached answer was read from: the count of commits by other connections (PRAGMA data_version)
// and this process's own count of changes. Equal stamps mean the hive has not changed in between.
struct change_stamp {
    std::int64_t data_version = -1;
    std::uint64_t local = 0;
    bool operator==(const change_stamp&) const = default;
};

class hive {
public:
    // Opens (creating when needed) the database of the hive as the environment places it now.
    static LSTATUS open(hive_kind kind, std::shared_ptr<hive>& result);
    // Another connection to the same database, for reads only; it counts as no opening of the hive.
    LSTATUS open_reader(std::unique_ptr<hive>& result) const;

    ~hive();
    hive(const hive&) = delete;
    hive& operator=(const hive&) = delete;

    hive_kind kind() const { return m_kind; }
    // Tells this opening of the hive from every other in the process.
    std::uint64_t opening() const { return m_opening; }
    bool is_open() const { return m_db != nullptr; }
    // The file is not writable for this process: reads work, writes are denied.
    bool read_only() const { return m_read_only; }
    sqlite3* db() const { return m_db; }

    // A statement prepared once per connection; `sql` must be a string literal.
    sqlite3_stmt* prepare(const char* sql);
    // Runs a statement without results; throws sql_failure.
    void exec(const char* sql);
    change_stamp stamp();
    void note_change();
    std::uint64_t local_changes() const { return m_local_changes; }
    void close();

    // True when the calls of this thread read in the read scope's transaction.
    bool reads_in_scope() const { return scope_depth > 0 && scope_owner == std::this_thread::get_id(); }
    // Starts the read scope's transaction when it is not running; its stamp holds while it runs.
    const change_stamp& scope_transaction();
    // Ends the read scope's transaction, if one runs, so that the connection reads the hive as it is now
    // or writes it. Every use of the connection other than a read of the scope's own thread calls it.
    // The sub-tree read for the scope goes with it.
    void end_scope_transaction();

    // The predefined keys served by this hive, indexed by the low bits of their HKEY value.
    std::shared_ptr<key_handle> predefined[4];

    std::recursive_mutex mutex;
    // The registry_transaction running on this hive, if any.
    bool in_transaction = false;
    std::thread::id transaction_owner;
    // Set when SQLite ended the running transaction on its own after a failure; later calls of that
    // transaction fail with it, so that the transaction never commits half of its changes.
    LSTATUS transaction_failure = ERROR_SUCCESS;
    // The keys whose last-write time the running transaction set: its later changes of a key leave the
    // time of the first, since all of them commit at once.
    std::unordered_set<std::int64_t> touched;
    // The registry_read_scope of one thread: nesting depth, and the read transaction kept open for it.
    std::thread::id scope_owner;
    int scope_depth = 0;
    bool scope_open = false;
    change_stamp scope_stamp;
    // The sub-tree read at once for the scope's transaction (empty when it was larger than the bounds),
    // and how many the outermost scope read: a walk that others keep interrupting reads no more.
    std::unique_ptr<scope_tree> tree;
    int trees_read = 0;
    // The serial of the last tree read (scope_tree::serial); 0 for none.
    std::uint64_t trees_made = 0;
    // The connection knows the SQL function that picks the rows of a tree's keys.
    bool tree_filter = false;
    // The sub-trees read ahead for later read scopes, oldest first (at most max_trees_ahead).
    std::vector<std::unique_ptr<tree_ahead>> aheads;
    // The place of the scope's transaction among the snapshots of the trees read ahead.
    std::uint64_t scope_order = 0;
    // Steps of statements that may write: a call inside a registry_transaction that fails after one
    // gives the transaction up.
    std::uint64_t writes_stepped = 0;

private:
    hive(hive_kind kind, bool reader);
    LSTATUS open_database(const std::string& path, int extra_flags);
    // The database holds this version's schema and the hive's roots; throws sql_failure.
    bool is_made();

    hive_kind m_kind;
    std::uint64_t m_opening = 0;
    std::string m_path;
    int m_extra_flags = 0;
    sqlite3* m_db = nullptr;
    bool m_read_only = false;
    std::uint64_t m_local_changes = 0;
    // The frames of the WAL at the last commit, as the checkpoint after commits counts them.
    int m_wal_frames = 0;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// A cached statement in use: bindings and results; reset when the object goes.
class statement {
public:
    statement(hive& h, const char* sql) : m_hive(h), m_stmt(h.prepare(sql)) {}
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    statement& bind(int index, std::int64_t value);
    statement& bind(int index, std::string_view bytes);
    statement& bind_null(int index);
    // A pointer for an SQL function of this process, tagged with `type` (a string literal).
    statement& bind_pointer(int index, void* pointer, const char* type);
    // True for a row, false at the end; throws sql_failure.
    bool step();
    std::int64_t integer(int column);
    std::string_view bytes(int column);
    // The bytes of a column that may be NULL; false for NULL.
    bool bytes_if_any(int column, std::string_view& result);
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    hive& m_hive;
    sqlite3_stmt* m_stmt;
};

// Names are kept as UTF-16LE bytes, and their folded form as UTF-16BE bytes, so that SQLite's byte
// order of folded names is the order of their UTF-16 code units.
std::string stored_name(std::u16string_view name);
std::string folded_name(std::u16string_view name);
std::u16string name_from_stored(std::string_view bytes);

// The next place in the order of read snapshots: one taken before a place is drawn precedes every snapshot
// taken after a later place is drawn.
std::uint64_t next_snapshot_order();

// A count that moves with every change this process makes to a hive and every opening of one.
std::uint64_t changes_here();

// Now as FILETIME ticks, the keys' last-write time.
std::int64_t current_filetime();

// Where the hives are, for the current environment; empty when no place can be found.
std::string machine_hive_file();
std::string user_hive_file();

} // namespace krx::platform::registry_detail
