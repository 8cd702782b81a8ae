#include "hive.h"
#include "key_handle.h"

#include <krx/platform/registry_store.h>

namespace krx::platform {

using namespace registry_detail;

std::string machine_hive_path() {
    return machine_hive_file();
}

std::string user_hive_path() {
    return user_hive_file();
}

registry_transaction::registry_transaction(HKEY root) : m_root(root) {}

registry_transaction::~registry_transaction() {
    rollback();
}

LSTATUS registry_transaction::begin() {
    if (m_active)
        return ERROR_BUSY;
    if (!is_predefined(m_root))
        return ERROR_INVALID_HANDLE;
    std::shared_ptr<hive> h;
    if (LSTATUS rc = hive_for(m_root == HKEY_CURRENT_USER ? hive_kind::user : hive_kind::machine, h);
        rc != ERROR_SUCCESS)
        return rc;
    // Held until the transaction ends: the other threads of the process wait for the hive.
    h->mutex.lock();
    LSTATUS rc = ERROR_SUCCESS;
    if (!h->is_open())
        rc = ERROR_INVALID_HANDLE;
    else if (h->in_transaction)
        rc = ERROR_BUSY;
    else if (h->read_only())
        rc = ERROR_ACCESS_DENIED;
    else {
        try {
            h->end_scope_transaction();
            h->exec("BEGIN IMMEDIATE");
        } catch (const sql_failure& failure) {
            rc = status_from_sqlite(failure.code);
        }
    }
    if (rc != ERROR_SUCCESS) {
        h->mutex.unlock();
        return rc;
    }
    h->in_transaction = true;
    h->transaction_owner = std::this_thread::get_id();
    h->transaction_failure = ERROR_SUCCESS;
    m_hive = std::move(h);
    m_active = true;
    return ERROR_SUCCESS;
}

LSTATUS registry_transaction::commit() {
    if (!m_active)
        return ERROR_INVALID_FUNCTION;
    hive& h = *m_hive;
    LSTATUS rc = h.is_open() ? h.transaction_failure : ERROR_INVALID_HANDLE;
    if (rc == ERROR_SUCCESS) {
        try {
            h.exec("COMMIT");
        } catch (const sql_failure& failure) {
            rc = status_from_sqlite(failure.code);
        }
    }
    if (rc != ERROR_SUCCESS) {
        rollback();
        return rc;
    }
    finish();
    return ERROR_SUCCESS;
}

void registry_transaction::rollback() {
    if (!m_active)
        return;
    hive& h = *m_hive;
    if (h.is_open() && !sqlite3_get_autocommit(h.db())) {
        try {
            h.exec("ROLLBACK");
        } catch (const sql_failure&) {
            // SQLite rolls back on its own when the statement itself cannot run.
        }
    }
    // What the calls of the transaction cached is gone with it.
    h.note_change();
    finish();
}

void registry_transaction::finish() {
    hive& h = *m_hive;
    h.in_transaction = false;
    h.transaction_owner = {};
    h.transaction_failure = ERROR_SUCCESS;
    h.touched.clear();
    m_active = false;
    h.mutex.unlock();
    m_hive.reset();
}

namespace {

// The hive of a predefined key; null for another key or a hive that cannot be opened.
std::shared_ptr<hive> hive_of(HKEY root) {
    std::shared_ptr<hive> h;
    if (!is_predefined(root) ||
        hive_for(root == HKEY_CURRENT_USER ? hive_kind::user : hive_kind::machine, h) != ERROR_SUCCESS)
        return nullptr;
    return h;
}

} // namespace

registry_read_scope::registry_read_scope(HKEY root) {
    std::shared_ptr<hive> h = hive_of(root);
    if (!h)
        return;
    std::lock_guard guard(h->mutex);
    if (h->scope_depth > 0 && h->scope_owner != std::this_thread::get_id())
        return; // another thread's scope runs: the calls of this one read as without a scope
    h->scope_owner = std::this_thread::get_id();
    if (h->scope_depth++ == 0)
        h->trees_read = 0;
    m_hive = std::move(h);
}

registry_read_scope::~registry_read_scope() {
    if (!m_hive)
        return;
    hive& h = *m_hive;
    std::lock_guard guard(h.mutex);
    if (--h.scope_depth > 0)
        return;
    h.scope_owner = {};
    h.trees_read = 0;
    if (h.is_open())
        h.end_scope_transaction();
}

void registry_read_ahead(HKEY root, const std::u16string& path) {
    std::shared_ptr<hive> h;
    std::shared_ptr<key_handle> entry;
    if (!is_predefined(root) || root == HKEY_CLASSES_ROOT || open_predefined(root, h, entry) != ERROR_SUCCESS)
        return;
    read_ahead_key(*h, entry->id, path.c_str());
}

void registry_drop_read_ahead(HKEY root) {
    std::shared_ptr<hive> h = hive_of(root);
    if (!h)
        return;
    std::lock_guard guard(h->mutex);
    h->aheads.clear();
}

registry_read_ahead_counts read_ahead_counts() {
    return {trees_read_ahead(), trees_used_ahead(), trees_read_in_halves()};
}

bool machine_hive_mark(registry_mark& mark) {
    std::shared_ptr<hive> h;
    if (hive_for(hive_kind::machine, h) != ERROR_SUCCESS)
        return false;
    std::lock_guard guard(h->mutex);
    if (!h->is_open())
        return false;
    try {
        // The scope's own thread gets the mark of the state it reads.
        bool scoped = h->reads_in_scope() && h->scope_open && !h->in_transaction;
        if (!scoped)
            h->end_scope_transaction();
        change_stamp stamp = scoped ? h->scope_stamp : h->stamp();
        mark = registry_mark{h->opening(), stamp.data_version, stamp.local};
    } catch (const sql_failure&) {
        return false;
    }
    return true;
}

std::uint64_t registry_changes_here() {
    return changes_here();
}

void close_registry_hives() {
    close_hives();
}

} // namespace krx::platform
