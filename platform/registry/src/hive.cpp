#include "hive.h"

#include "key_handle.h"

#include <krx/platform/root.h>
#include <win/text.h>
#include <win/time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace krx::platform::registry_detail {

namespace {

// Long enough for any other process's transaction, an import of a large .reg file included.
constexpr int busy_timeout_ms = 30000;

constexpr mode_t machine_folder_mode = 0775;
constexpr mode_t machine_file_mode = 0664;
// Every user makes a folder of their own here, so it is open to all like /tmp, sticky so that no one
// removes another's; each user's folder is checked to be their own before use.
constexpr mode_t users_folder_mode = 01777;
constexpr mode_t user_folder_mode = 0700;
constexpr mode_t user_file_mode = 0600;

constexpr int schema_version = 1;

// A read scope's transaction reads the database file through a mapping of it rather than copying its
// pages into the page cache. Other uses map nothing: the pages that a write and its checkpoint change
// would be mapped ones, which costs more than the copies of a few reads.
constexpr const char* map_sql = "PRAGMA mmap_size=268435456";
constexpr const char* unmap_sql = "PRAGMA mmap_size=0";
// The commit that leaves this many frames in the WAL checkpoints it (SQLite's own automatic level).
constexpr int checkpoint_frames = 1000;

// Keys get ids that are never used again (AUTOINCREMENT), so that a handle to a deleted key never
// reaches a new key. Values are listed by id, which keeps creation order: a new row always gets an id
// above every row that exists.
constexpr const char* schema_sql = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  class BLOB,
  last_write INTEGER NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS key_values(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE INDEX IF NOT EXISTS key_values_in_order ON key_values(key);
)";

std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; the folders it makes get `mode` less the umask.
LSTATUS make_folders(const std::string& path, mode_t mode) {
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || ::mkdir(prefix.c_str(), mode) == 0 || errno == EEXIST)
            continue;
        return ERROR_PATH_NOT_FOUND;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_SUCCESS;
}

// Makes `path` with exactly `mode` unless it exists.
LSTATUS make_folder_with_mode(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        ::chmod(path.c_str(), mode);
        return ERROR_SUCCESS;
    }
    return errno == EEXIST ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

bool krx_root_is_set() {
    const char* root = std::getenv("KRX_ROOT");
    return root && *root;
}

// The user's folder must be a real folder of theirs, open to no one else.
LSTATUS prepare_user_folder(const std::string& file) {
    std::string folder = parent_folder(file);
    std::string above = parent_folder(folder);
    if (krx_root_is_set()) {
        LSTATUS rc = make_folders(krx_root(), machine_folder_mode);
        if (rc == ERROR_SUCCESS)
            rc = make_folder_with_mode(above, users_folder_mode);
        if (rc != ERROR_SUCCESS)
            return rc;
    } else if (LSTATUS rc = make_folders(above, user_folder_mode); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (::mkdir(folder.c_str(), user_folder_mode) != 0 && errno != EEXIST)
        return ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        return ERROR_PATH_NOT_FOUND;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return ERROR_ACCESS_DENIED;
    if ((st.st_mode & 07777) != user_folder_mode && ::chmod(folder.c_str(), user_folder_mode) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Creates the database file with its mode and group whatever the umask; an existing file is left as
// it is, except that a user's own hive is made private again.
LSTATUS create_file(const std::string& path, mode_t mode, gid_t group, bool fix_existing) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);
        // Best effort: only a member of the folder's group may hand the file to it.
        if (group != static_cast<gid_t>(-1) && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        }
        ::close(fd);
        return ERROR_SUCCESS;
    }
    if (errno != EEXIST)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32_from_errno(errno);
    if (fix_existing) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return win32_from_errno(errno);
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            return ERROR_ACCESS_DENIED;
        if ((st.st_mode & 07777) != mode)
            ::chmod(path.c_str(), mode);
    }
    return ERROR_SUCCESS;
}

// SQLite makes the -wal and -shm files with the database's mode but the creator's group; give them the
// database's group, so that every member of it can write the hive.
void match_companions(const std::string& path) {
    struct stat db;
    if (::stat(path.c_str(), &db) != 0)
        return;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string companion = path + suffix;
        struct stat st;
        if (::lstat(companion.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_uid != ::geteuid() && ::geteuid() != 0)
            continue;
        if ((st.st_mode & 07777) != (db.st_mode & 07777))
            ::chmod(companion.c_str(), db.st_mode & 07777);
        if (st.st_gid != db.st_gid && ::chown(companion.c_str(), static_cast<uid_t>(-1), db.st_gid) != 0) {
        }
    }
}

// Replaces SQLite's automatic checkpoint, which runs once a commit leaves `checkpoint_frames` in the WAL
// and copies its frames back, so that the next commit writes the WAL again from its start. After a large
// commit (a save), the WAL is also cut to nothing when no other connection reads through it: the next
// opening of the hive then reads the database instead of recovering and reading through that WAL first.
// A WAL of small commits keeps its file, which later commits overwrite rather than extend. Nothing waits:
// with other readers or a writer about, the checkpoint copies what it can. `seen` counts the frames
// of the WAL at the connection's last commit, 0 when the next commit writes it from its start.
int checkpoint_after_commit(void* seen, sqlite3* db, const char* name, int frames) {
    int& before = *static_cast<int*>(seen);
    const int added = frames >= before ? frames - before : frames;
    before = frames;
    if (frames < checkpoint_frames)
        return SQLITE_OK;
    int log = 0, copied = 0;
    if (added < checkpoint_frames) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    } else {
        sqlite3_busy_timeout(db, 0);
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied);
        sqlite3_busy_timeout(db, busy_timeout_ms);
    }
    if (log >= 0 && copied == log)
        before = 0;
    return SQLITE_OK;
}

} // namespace

std::int64_t current_filetime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<std::int64_t>(filetime_ticks(ft));
}

LSTATUS status_from_sqlite(int code) {
    switch (code & 0xFF) {
    case SQLITE_OK:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
        return ERROR_BADDB;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

std::string stored_name(std::u16string_view name) {
    std::string out(name.size() * 2, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        out[2 * i] = static_cast<char>(name[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    return out;
}

std::string folded_name(std::u16string_view name) {
    std::string out(name.size() * 2, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = fold_case(name[i]);
        out[2 * i] = static_cast<char>(c >> 8);
        out[2 * i + 1] = static_cast<char>(c & 0xFF);
    }
    return out;
}

std::u16string name_from_stored(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string machine_hive_file() {
    return krx_root() + "/registry.db";
}

std::string user_hive_file() {
    if (krx_root_is_set())
        return krx_root() + "/users/" + std::to_string(::geteuid()) + "/registry.db";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/krx/registry.db";
    std::string home = home_folder();
    return home.empty() ? std::string() : home + "/.config/krx/registry.db";
}

// statement

statement::~statement() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

statement& statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        throw sql_failure{rc};
    return *this;
}

statement& statement::bind(int index, std::string_view bytes) {
    // An empty name or value is an empty blob, never NULL.
    int rc = bytes.empty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                           : sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw sql_failure{rc};
    return *this;
}

statement& statement::bind_null(int index) {
    if (int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        throw sql_failure{rc};
    return *this;
}

statement& statement::bind_pointer(int index, void* pointer, const char* type) {
    if (int rc = sqlite3_bind_pointer(m_stmt, index, pointer, type, nullptr); rc != SQLITE_OK)
        throw sql_failure{rc};
    return *this;
}

bool statement::step() {
    if (!sqlite3_stmt_readonly(m_stmt))
        ++m_hive.writes_stepped;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw sql_failure{rc};
}

std::int64_t statement::integer(int column) {
    return sqlite3_column_int64(m_stmt, column);
}

std::string_view statement::bytes(int column) {
    const void* data = sqlite3_column_blob(m_stmt, column);
    int size = sqlite3_column_bytes(m_stmt, column);
    if (!data || size <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<size_t>(size)};
}

bool statement::bytes_if_any(int column, std::string_view& result) {
    if (const void* data = sqlite3_column_blob(m_stmt, column)) {
        result = {static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))};
        return true;
    }
    result = {};
    return sqlite3_column_type(m_stmt, column) != SQLITE_NULL;
}

// hive

hive::~hive() {
    close();
}

void hive::close() {
    // Trees still read ahead are given up and waited for.
    aheads.clear();
    // Closing the connection ends a read scope's transaction with it.
    scope_open = false;
    tree.reset();
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    tree_filter = false;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3_stmt* hive::prepare(const char* sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw sql_failure{rc};
    m_statements.emplace(sql, stmt);
    return stmt;
}

void hive::exec(const char* sql) {
    statement s(*this, sql);
    while (s.step()) {
    }
}

namespace {

// Changes to any hive made by this process, and openings of hives.
std::atomic<std::uint64_t> g_changes_here{0};

} // namespace

hive::hive(hive_kind kind, bool reader) : m_kind(kind) {
    if (reader)
        return;
    static std::atomic<std::uint64_t> openings{0};
    m_opening = ++openings;
    g_changes_here.fetch_add(1, std::memory_order_release);
}

std::uint64_t next_snapshot_order() {
    static std::atomic<std::uint64_t> order{0};
    return order.fetch_add(1, std::memory_order_acq_rel) + 1;
}

LSTATUS hive::open_reader(std::unique_ptr<hive>& result) const {
    std::unique_ptr<hive> h(new hive(m_kind, true));
    h->m_read_only = true;
    const int flags =
        (m_read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX | m_extra_flags;
    if (int rc = sqlite3_open_v2(m_path.c_str(), &h->m_db, flags, nullptr); rc != SQLITE_OK)
        return status_from_sqlite(rc);
    sqlite3_extended_result_codes(h->m_db, 1);
    sqlite3_busy_timeout(h->m_db, busy_timeout_ms);
    // Its end must never take the -wal file away from the hive's own connection.
    int persist = 1;
    sqlite3_file_control(h->m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // A tree is read in about one pass over its pages: a small cache, its pages used again, costs less
    // fresh memory than the hive connection's large one.
    sqlite3_exec(h->m_db, "PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
    result = std::move(h);
    return ERROR_SUCCESS;
}

void hive::note_change() {
    ++m_local_changes;
    g_changes_here.fetch_add(1, std::memory_order_release);
}

std::uint64_t changes_here() {
    return g_changes_here.load(std::memory_order_acquire);
}

change_stamp hive::stamp() {
    statement s(*this, "PRAGMA data_version");
    s.step();
    return change_stamp{s.integer(0), m_local_changes};
}

const change_stamp& hive::scope_transaction() {
    if (!scope_open) {
        exec(map_sql);
        scope_open = true;
        try {
            scope_order = next_snapshot_order();
            exec("BEGIN");
            scope_stamp = stamp();
        } catch (const sql_failure&) {
            end_scope_transaction();
            throw;
        }
    }
    return scope_stamp;
}

void hive::end_scope_transaction() {
    if (!scope_open)
        return;
    scope_open = false;
    tree.reset();
    if (!sqlite3_get_autocommit(m_db)) {
        // Nothing was written in it: a read transaction that cannot commit is rolled back.
        try {
            exec("COMMIT");
        } catch (const sql_failure&) {
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    try {
        exec(unmap_sql);
    } catch (const sql_failure&) {
        // The mapping then stays: reads through it answer the same.
    }
}

bool hive::is_made() {
    exec("BEGIN");
    bool made = false;
    try {
        std::int64_t version = 0;
        {
            statement s(*this, "PRAGMA user_version");
            if (s.step())
                version = s.integer(0);
        }
        if (version == schema_version) {
            statement s(*this, "SELECT count(*) FROM keys WHERE id IN (?, ?) AND parent = 0");
            const bool machine = m_kind == hive_kind::machine;
            s.bind(1, machine ? machine_root_id : current_user_root_id)
                .bind(2, machine ? users_root_id : current_user_root_id);
            made = s.step() && s.integer(0) == (machine ? 2 : 1);
        }
    } catch (const sql_failure&) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    exec("COMMIT");
    return made;
}

LSTATUS hive::open_database(const std::string& path, int extra_flags) {
    int flags =
        (m_read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX | extra_flags;
    m_path = path;
    m_extra_flags = extra_flags;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        close();
        return status_from_sqlite(rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busy_timeout_ms);
    try {
        if (m_read_only) {
            exec("PRAGMA user_version");
            return ERROR_SUCCESS;
        }
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        // A statement's own journal, when it needs one, stays in memory rather than in a temporary file;
        // a transaction that rewrites many keys keeps its pages in the cache (at most 64 MiB) rather
        // than spilling and reading them back.
        exec("PRAGMA temp_store=MEMORY");
        exec("PRAGMA cache_size=-65536");
        // Keep the -wal and -shm files when the last connection closes: a process that may only read
        // the hive cannot create them.
        int persist = 1;
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_wal_hook(m_db, &checkpoint_after_commit, &m_wal_frames);

        // A hive already made is only read: a write transaction, even one that changes nothing, would wait
        // for other writers and run the checkpoint that the last writer left.
        if (is_made()) {
            match_companions(path);
            return ERROR_SUCCESS;
        }
        exec("BEGIN IMMEDIATE");
        try {
            std::int64_t version = 0;
            {
                statement s(*this, "PRAGMA user_version");
                if (s.step())
                    version = s.integer(0);
            }
            if (version > schema_version) {
                exec("ROLLBACK");
                close();
                return ERROR_BADDB;
            }
            if (version < schema_version) {
                if (int r = sqlite3_exec(m_db, schema_sql, nullptr, nullptr, nullptr); r != SQLITE_OK)
                    throw sql_failure{r};
                exec("PRAGMA user_version=1");
            }
            auto add_root = [&](std::int64_t id, std::u16string_view name) {
                statement s(*this, "INSERT OR IGNORE INTO keys(id, parent, name, folded, class, last_write) "
                                   "VALUES(?, 0, ?, ?, NULL, ?)");
                s.bind(1, id)
                    .bind(2, stored_name(name))
                    .bind(3, folded_name(name))
                    .bind(4, current_filetime());
                s.step();
            };
            if (m_kind == hive_kind::machine) {
                add_root(machine_root_id, u"HKEY_LOCAL_MACHINE");
                add_root(users_root_id, u"HKEY_USERS");
            } else {
                add_root(current_user_root_id, u"HKEY_CURRENT_USER");
            }
            exec("COMMIT");
        } catch (const sql_failure&) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const sql_failure& failure) {
        close();
        return status_from_sqlite(failure.code);
    }
    match_companions(path);
    return ERROR_SUCCESS;
}

LSTATUS hive::open(hive_kind kind, std::shared_ptr<hive>& result) {
    std::shared_ptr<hive> h(new hive(kind, false));
    std::string path;
    LSTATUS rc = ERROR_SUCCESS;
    int extra_flags = 0;
    if (kind == hive_kind::machine) {
        std::string folder = krx_root();
        if ((rc = make_folders(folder, machine_folder_mode)) != ERROR_SUCCESS)
            return rc;
        struct stat st;
        gid_t group = ::stat(folder.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
        path = machine_hive_file();
        rc = create_file(path, machine_file_mode, group, false);
        // The users' own hives go below; users who may not write KRX_ROOT cannot make this folder.
        if (rc == ERROR_SUCCESS && ::access(folder.c_str(), W_OK) == 0)
            make_folder_with_mode(folder + "/users", users_folder_mode);
    } else {
        path = user_hive_file();
        if (path.empty())
            return ERROR_PATH_NOT_FOUND;
        if ((rc = prepare_user_folder(path)) != ERROR_SUCCESS)
            return rc;
        if ((rc = create_file(path, user_file_mode, static_cast<gid_t>(-1), true)) != ERROR_SUCCESS)
            return rc;
        extra_flags = SQLITE_OPEN_NOFOLLOW;
    }
    // A machine hive that this process may not create may still exist for it to read.
    if (rc != ERROR_SUCCESS && rc != ERROR_ACCESS_DENIED)
        return rc;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
            return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        h->m_read_only = true;
    }
    if ((rc = h->open_database(path, extra_flags)) != ERROR_SUCCESS)
        return rc;

    auto make_entry = [&](std::int64_t id, bool view) {
        auto entry = std::make_shared<key_handle>();
        entry->id = id;
        entry->access = KEY_ALL_ACCESS;
        entry->classes_view = view;
        return entry;
    };
    auto low = [](HKEY key) { return reinterpret_cast<ULONG_PTR>(key) & 3; };
    if (kind == hive_kind::machine) {
        h->predefined[low(HKEY_CLASSES_ROOT)] = make_entry(0, true);
        h->predefined[low(HKEY_LOCAL_MACHINE)] = make_entry(machine_root_id, false);
        h->predefined[low(HKEY_USERS)] = make_entry(users_root_id, false);
    } else {
        h->predefined[low(HKEY_CURRENT_USER)] = make_entry(current_user_root_id, false);
    }
    result = std::move(h);
    return ERROR_SUCCESS;
}

} // namespace krx::platform::registry_detail
