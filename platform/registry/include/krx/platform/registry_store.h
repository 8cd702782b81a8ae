// What the registry store offers beyond the Windows calls: the hive files, and transactions that group
// many calls into one all-or-nothing change (the import of a .reg file).
#pragma once

#include <win/registry.h>

#include <cstdint>
#include <memory>
#include <string>

namespace krx::platform {

namespace registry_detail {
class hive;
}

// The database files of the hives, as the current environment places them.
std::string machine_hive_path();
std::string user_hive_path();

// Makes the calls of this thread on the hive of `root` (HKEY_LOCAL_MACHINE, HKEY_USERS and
// HKEY_CLASSES_ROOT share the machine hive; HKEY_CURRENT_USER is the user's) one transaction, from
// begin() to commit(). Other threads and processes wait for the hive meanwhile and never see a part of
// it; a process that dies inside leaves the hive as it was before begin(). Destroying the object
// without commit() rolls everything back. A failing call inside does not end the transaction (the
// caller decides) unless it had already made a part of its change: then the store gives the
// transaction up, as after a failure of the disk. The object belongs to the thread that calls begin(),
// which also commits or rolls back.
//
// begin(): ERROR_INVALID_HANDLE for a root that is not predefined, ERROR_BUSY when this thread already
// runs a transaction on the hive, ERROR_ACCESS_DENIED when the hive is read-only for this process.
// commit(): when the store had to give the transaction up after a failing call (disk full, I/O error,
// a call that failed half-way), nothing is committed and commit() returns that failure.
class registry_transaction {
public:
    explicit registry_transaction(HKEY root);
    ~registry_transaction();
    registry_transaction(const registry_transaction&) = delete;
    registry_transaction& operator=(const registry_transaction&) = delete;

    LSTATUS begin();
    LSTATUS commit();
    void rollback();

private:
    void finish();

    HKEY m_root;
    bool m_active = false;
    std::shared_ptr<registry_detail::hive> m_hive;
};

// Makes the reads of this thread on the hive of `root` share one read transaction while the object lives,
// so that a read-only walk of a tree (a module's load) costs no transaction per call. The reads see the
// hive as it stood at the first of them, with this process's own changes; a change by this process (from
// any thread), a registry_transaction, or a call of another thread on the hive ends the shared
// transaction, and the next read of the scope starts a new one at the hive as it stands then. Writes
// inside the scope are each their own transaction, as without it. The scope holds no lock between calls:
// other threads and processes go on reading and writing meanwhile. The first read of the shared
// transaction reads the whole sub-tree of its key (for HKEY_CLASSES_ROOT, of the key the view shows) with
// the values, in two queries, and the reads of keys in it answer from that while the transaction runs; a
// tree above 65,536 keys, 262,144 values or 64 MiB is not kept, and an outermost scope reads at most two.
// Scopes nest on one thread; while one thread holds a scope on a hive, a scope of another thread changes
// nothing. The object belongs to the thread that made it, which also destroys it; keep it to one walk, as
// other processes' changes stay unseen by it while it lives.
class registry_read_scope {
public:
    explicit registry_read_scope(HKEY root);
    ~registry_read_scope();
    registry_read_scope(const registry_read_scope&) = delete;
    registry_read_scope& operator=(const registry_read_scope&) = delete;

private:
    std::shared_ptr<registry_detail::hive> m_hive;
};

// Reads the sub-tree of the key `path` below `root` (HKEY_LOCAL_MACHINE, HKEY_USERS or HKEY_CURRENT_USER)
// ahead, in a thread and on a connection of its own, for a later registry_read_scope of this process: when
// that scope's first read is of the key or a key below it, it answers from the tree read ahead rather than
// reading its own, provided the tree shows exactly what the scope's transaction reads (read before that
// transaction began, with no change by this process or any other since); otherwise the scope reads as
// without. A tree is used once. A hive keeps at most two trees read ahead: another one drops the oldest.
// Nothing happens for a key that does not exist or a tree asked for already.
void registry_read_ahead(HKEY root, const std::u16string& path);
// Drops the trees read ahead on the hive of `root` that no scope used, waiting for reads still running.
void registry_drop_read_ahead(HKEY root);

// Trees this process has read ahead, how many of them a read scope used, and how many of them were large
// enough to be read by two connections at once, a half of their keys' values each.
struct registry_read_ahead_counts {
    std::uint64_t read = 0;
    std::uint64_t used = 0;
    std::uint64_t read_in_halves = 0;
};
registry_read_ahead_counts read_ahead_counts();

// Where the machine hive stands: equal marks mean nothing was committed to it in between, by this process
// or another, and it was not opened again. Costs no read of a key: caches of machine settings compare it.
struct registry_mark {
    std::uint64_t opening = 0;
    std::int64_t data_version = -1;
    std::uint64_t local = 0;
    bool operator==(const registry_mark&) const = default;
};

// The machine hive's mark now; false when the hive cannot be opened. It takes the database's read lock
// (a few microseconds).
bool machine_hive_mark(registry_mark& mark);

// A count that moves whenever this process changes a hive or opens one; a single atomic read.
std::uint64_t registry_changes_here();

// Closes the open hives; the next call opens them again under the current KRX_ROOT. Keys open at that
// moment become invalid (ERROR_INVALID_HANDLE); trees being read ahead are given up. Meant for tests and
// tools that switch roots.
void close_registry_hives();

} // namespace krx::platform
