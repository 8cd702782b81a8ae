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
    m_active = false;
    h.mutex.unlock();
    m_hive.reset();
}

bool machine_hive_mark(registry_mark& mark) {
    std::shared_ptr<hive> h;
    if (hive_for(hive_kind::machine, h) != ERROR_SUCCESS)
        return false;
    std::lock_guard guard(h->mutex);
    if (!h->is_open())
        return false;
    try {
        change_stamp stamp = h->stamp();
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
