#include "share_access.h"

#include "unique_fd.h"

#include <win/error.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace krx::platform {

namespace {

// Byte mark_base + i carries the "opened for use i" locks, byte mark_base + 3 + i the "denies use i" locks,
// for the uses read, write and delete. No file of the system comes near this offset.
constexpr off_t mark_base = 0x7FFF'FFFF'0000'0000;
constexpr off_t mark_count = 6;
// How long an open waits for the marks of another process to go before it fails.
constexpr std::chrono::milliseconds foreign_conflict_patience{500};
constexpr unsigned use_bits[3] = {use_read, use_write, use_delete};

off_t opened_mark(int i) {
    return mark_base + i;
}
off_t denies_mark(int i) {
    return mark_base + 3 + i;
}

struct open_entry {
    const share_access* owner;
    unsigned uses;
    unsigned shares;
};

struct file_entry {
    std::vector<open_entry> opens;
    int mappings = 0;
};

struct share_table {
    std::mutex lock;
    std::map<file_id, file_entry> files;
};

share_table& table() {
    static share_table* t = new share_table; // never destroyed: handles may be closed during exit
    return *t;
}

bool conflicts(unsigned uses, unsigned shares, unsigned other_uses, unsigned other_shares) {
    return (uses & ~other_shares) != 0 || (other_uses & ~shares) != 0;
}

// 0 when the lock is placed, else errno.
int lock_byte(int fd, off_t at) {
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

void unlock_marks(int fd) {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = mark_base;
    range.l_len = mark_count;
    ::fcntl(fd, F_OFD_SETLK, &range);
}

// Whether another open file description holds a lock on the byte. A file system without locks has none.
bool held_elsewhere(int fd, off_t at) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Serialises the mark-and-check step between processes. Held for microseconds; should it stay out of reach
// (a file system that emulates flock with byte-range locks), the step goes on without it, which can only
// make two racing opens both fail, never both succeed.
class check_gate {
public:
    explicit check_gate(int fd) : m_fd(fd) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~check_gate() {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
    }
    check_gate(const check_gate&) = delete;
    check_gate& operator=(const check_gate&) = delete;

private:
    int m_fd;
    bool m_held = false;
};

} // namespace

share_access::share_access(int fd, file_id id, unsigned uses, unsigned shares, bool marked)
    : m_fd(fd), m_id(id), m_uses(uses), m_shares(shares), m_marked(marked) {}

std::unique_ptr<share_access> share_access::acquire(int fd, file_id id, unsigned uses, unsigned shares) {
    uses &= use_all;
    shares &= use_all;
    if (uses == 0)
        return std::unique_ptr<share_access>(new share_access(fd, id, 0, shares, false));

    auto& t = table();
    std::unique_lock guard(t.lock);

    // The marks of an open in another process that has just ended can outlive its end for a moment (the
    // kernel may release the last reference to a file after the process is reaped), so a conflict with
    // another process is looked at again for a short while before the open fails.
    const auto give_up = std::chrono::steady_clock::now() + foreign_conflict_patience;
    bool marked = true;
    for (;;) {
        if (auto it = t.files.find(id); it != t.files.end()) {
            for (const auto& other : it->second.opens) {
                if (conflicts(uses, shares, other.uses, other.shares)) {
                    SetLastError(ERROR_SHARING_VIOLATION);
                    return nullptr;
                }
            }
        }
        marked = true;
        bool conflict = false;
        {
            check_gate gate(fd);
            std::vector<off_t> marks;
            for (int i = 0; i < 3; ++i) {
                if (uses & use_bits[i])
                    marks.push_back(opened_mark(i));
                if (!(shares & use_bits[i]))
                    marks.push_back(denies_mark(i));
            }
            for (off_t at : marks) {
                int err = lock_byte(fd, at);
                if (err == 0)
                    continue;
                if (err == EAGAIN || err == EACCES) {
                    // Only a foreign program takes exclusive locks up here: it counts as an open that shares
                    // nothing.
                    conflict = true;
                    break;
                }
                marked = false; // a descriptor without read access, or no lock support: check only
                break;
            }
            if (!marked)
                unlock_marks(fd);
            for (int i = 0; i < 3 && !conflict; ++i) {
                conflict = ((uses & use_bits[i]) && held_elsewhere(fd, denies_mark(i))) ||
                           (!(shares & use_bits[i]) && held_elsewhere(fd, opened_mark(i)));
            }
            if (conflict && marked)
                unlock_marks(fd);
        }
        if (!conflict)
            break;
        if (std::chrono::steady_clock::now() >= give_up) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        guard.lock();
    }

    std::unique_ptr<share_access> access(new share_access(fd, id, uses, shares, marked));
    t.files[id].opens.push_back({access.get(), uses, shares});
    return access;
}

share_access::~share_access() {
    if (m_uses == 0)
        return;
    auto& t = table();
    std::lock_guard guard(t.lock);
    if (auto it = t.files.find(m_id); it != t.files.end()) {
        auto& opens = it->second.opens;
        opens.erase(std::remove_if(opens.begin(), opens.end(),
                                   [this](const open_entry& e) { return e.owner == this; }),
                    opens.end());
        if (opens.empty() && it->second.mappings == 0)
            t.files.erase(it);
    }
    if (m_marked)
        unlock_marks(m_fd);
}

bool share_access::with_delete_use(const std::string& path, const std::function<bool()>& operation) {
    // A link is removed, not what it points to; a file this process may not read cannot be checked.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return operation();
    auto access = acquire(fd.get(), file_id{st.st_dev, st.st_ino}, use_delete, use_all);
    if (!access)
        return false;
    return operation();
}

void share_access::add_mapping(file_id id) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    ++t.files[id].mappings;
}

void share_access::remove_mapping(file_id id) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(id);
    if (it == t.files.end())
        return;
    if (--it->second.mappings <= 0 && it->second.opens.empty())
        t.files.erase(it);
}

bool share_access::is_mapped(file_id id) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(id);
    return it != t.files.end() && it->second.mappings > 0;
}

} // namespace krx::platform
