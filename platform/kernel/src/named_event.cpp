// Named events shared between processes.
//
// Each event is a small file in the user's own folder $KRX_ROOT/users/<uid>/objects/ (0700, checked to be
// the user's before use), named after the event (characters outside [A-Za-z0-9_.-] and a leading dot
// escaped, so no name reaches another folder). Only processes of that user and that KRX_ROOT meet there; no
// other user can make, open or hold an event of theirs. A creator builds the file under a temporary name
// (a leading dot, which no event's file has) and publishes it with link(2), so an opener never sees a
// half-made event. Every process that has the event open holds a shared flock on its own descriptor; the
// last one to close (the one that gets the exclusive lock) removes the file. Openers that raced with that
// removal see a file without links and start over. A file that nobody holds was left by processes that
// ended without closing it (a signal): the opener that gets its exclusive lock removes it and starts over,
// and the first use of the folder in a process removes every such file in it.
#include "named_event.h"

#include <krx/platform/blocking.h>
#include <krx/platform/root.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/text.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace krx::platform::kernel {

struct named_event_block {
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> signalled;
    std::uint32_t manual_reset;
    std::uint32_t reserved;
};

namespace {

constexpr std::uint32_t block_magic = 0x4B52584Eu;
constexpr std::size_t max_file_name = 200;
// A wait on the event alone wakes this often to see whether its thread was terminated.
constexpr DWORD termination_check_ms = 500;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "futex words are plain words");

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

bool unlinked(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Removes the file at path when nobody holds it (the processes that had it open ended without closing
// it). False when someone holds it, or it was removed meanwhile.
bool remove_if_left(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || unlinked(fd))
        return false;
    ::unlink(path.c_str());
    return true;
}

// Removes the files of the folder that nobody holds: events and temporaries of processes that ended.
void remove_left_files(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            remove_if_left(fd, path);
        ::close(fd);
    }
    ::closedir(dir);
}

// The user's folder of named objects, made and checked; empty with errno set when it cannot be used. Its
// first use in the process clears what ended processes left there.
std::string object_folder() {
    std::string folder = krx::platform::make_user_folder("objects");
    if (folder.empty())
        return folder;
    static std::mutex lock;
    static std::string cleared;
    std::lock_guard guard(lock);
    if (cleared != folder) {
        const int saved = errno;
        remove_left_files(folder);
        cleared = folder;
        errno = saved;
    }
    return folder;
}

// The file name of the event; false when it is too long.
bool file_name(std::u16string_view name, std::string& file) {
    std::string encoded;
    for (unsigned char c : krx::platform::to_utf8(name)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && !encoded.empty());
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            encoded += escaped;
        }
    }
    if (encoded.empty() || encoded.size() > max_file_name)
        return false;
    file = std::move(encoded);
    return true;
}

// Maps an open event file; null when it is not one of ours.
named_event_block* map_block(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size < static_cast<off_t>(sizeof(named_event_block)))
        return nullptr;
    void* memory = ::mmap(nullptr, sizeof(named_event_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* block = static_cast<named_event_block*>(memory);
    if (block->magic.load() != block_magic) {
        ::munmap(memory, sizeof(named_event_block));
        return nullptr;
    }
    return block;
}

} // namespace

named_event::named_event(int fd, named_event_block* block, std::string path)
    : m_fd(fd), m_block(block), m_path(std::move(path)) {}

std::shared_ptr<named_event> named_event::open(std::u16string_view name, bool create, bool manual_reset,
                                               bool initial_state, bool& existed) {
    std::string file;
    if (!file_name(name, file)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    const std::string folder = object_folder();
    if (folder.empty()) {
        krx::platform::set_last_error_from_errno(errno);
        return nullptr;
    }
    const std::string path = folder + "/" + file;
    static std::atomic<unsigned> temporary_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            // Held by nobody, it is what ended processes left: removed, and made anew below.
            const bool left = remove_if_left(fd, path);
            if (left || ::flock(fd, LOCK_SH) != 0 || unlinked(fd)) {
                ::close(fd); // or the last user removed it meanwhile
                continue;
            }
            named_event_block* block = map_block(fd);
            if (!block) {
                ::close(fd);
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
            return std::shared_ptr<named_event>(new named_event(fd, block, path));
        }
        if (errno != ENOENT) {
            krx::platform::set_last_error_from_errno(errno);
            return nullptr;
        }
        if (!create) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        const std::string temporary = folder + "/.new." + std::to_string(::getpid()) + "." +
                                      std::to_string(temporary_counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            krx::platform::set_last_error_from_errno(errno);
            return nullptr;
        }
        // Held from the start, so that no other process takes it for a left file.
        ::flock(fd, LOCK_SH);
        void* memory = MAP_FAILED;
        if (::ftruncate(fd, sizeof(named_event_block)) == 0)
            memory = ::mmap(nullptr, sizeof(named_event_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            int error = errno;
            ::unlink(temporary.c_str());
            ::close(fd);
            krx::platform::set_last_error_from_errno(error);
            return nullptr;
        }
        auto* block = new (memory) named_event_block{};
        block->manual_reset = manual_reset ? 1 : 0;
        block->signalled.store(initial_state ? 1 : 0);
        block->magic.store(block_magic);
        int linked = ::link(temporary.c_str(), path.c_str());
        int error = errno;
        ::unlink(temporary.c_str());
        if (linked == 0) {
            existed = false;
            return std::shared_ptr<named_event>(new named_event(fd, block, path));
        }
        ::munmap(memory, sizeof(named_event_block));
        ::close(fd);
        // EEXIST: another process published it first, open that one. ENOENT: the temporary was taken for
        // a left file in the moment before it was held; make another.
        if (error != EEXIST && error != ENOENT) {
            krx::platform::set_last_error_from_errno(error);
            return nullptr;
        }
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

named_event::~named_event() {
    ::munmap(m_block, sizeof(named_event_block));
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && !unlinked(m_fd))
        ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool named_event::ready(const thread_record&) const {
    return m_block->signalled.load() != 0;
}

take_result named_event::take(thread_record&) {
    if (m_block->manual_reset)
        return m_block->signalled.load() ? take_result::taken : take_result::missed;
    std::uint32_t expected = 1;
    return m_block->signalled.compare_exchange_strong(expected, 0) ? take_result::taken : take_result::missed;
}

void named_event::give_back() {
    if (!m_block->manual_reset)
        set();
}

void named_event::set() {
    m_block->signalled.store(1);
    futex(&m_block->signalled, FUTEX_WAKE, INT_MAX, nullptr);
}

void named_event::reset() {
    m_block->signalled.store(0);
}

DWORD named_event::wait(DWORD milliseconds) {
    auto& self = current_thread();
    const bool timed = milliseconds != INFINITE;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? milliseconds : 0);
    std::optional<krx::platform::blocking_region> blocking;
    for (;;) {
        {
            std::lock_guard guard(wait_lock());
            if (self.terminated()) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return WAIT_FAILED;
            }
        }
        if (take(self) == take_result::taken)
            return WAIT_OBJECT_0;
        DWORD slice = termination_check_ms;
        if (timed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return WAIT_TIMEOUT;
            slice = std::min<DWORD>(slice, static_cast<DWORD>(left.count()));
        }
        if (!blocking)
            blocking.emplace();
        timespec timeout{static_cast<time_t>(slice / 1000), static_cast<long>(slice % 1000) * 1000000L};
        futex(&m_block->signalled, FUTEX_WAIT, 0, &timeout);
    }
}

} // namespace krx::platform::kernel
