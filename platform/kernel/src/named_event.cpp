// Named events shared between processes.
//
// Each event is a small file in /dev/shm, named after the user, a hash of the KRX_ROOT folder and the event
// name (characters outside [A-Za-z0-9_.-] escaped, so no name reaches another folder). A creator builds the
// file under a temporary name and publishes it with link(2), so an opener never sees a half-made event.
// Every process that has the event open holds a shared flock on its own descriptor; the last one to close
// (the one that gets the exclusive lock) removes the file. Openers that raced with that removal see a file
// without links and start over.
#include "named_event.h"

#include <krx/platform/blocking.h>
#include <krx/platform/root.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/text.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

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

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The installation this process belongs to: the real path of KRX_ROOT, or its absolute spelling.
std::string root_identity() {
    std::string root = krx::platform::krx_root();
    if (char* real = ::realpath(root.c_str(), nullptr)) {
        std::string result(real);
        std::free(real);
        return result;
    }
    if (!root.empty() && root[0] == '/')
        return root;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + root : root;
}

bool file_path(std::u16string_view name, std::string& path) {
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
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "krx-event.%u.%016llx.", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(fnv1a(root_identity())));
    std::string file = prefix + encoded;
    if (file.size() > max_file_name)
        return false;
    path = "/dev/shm/" + file;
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

bool unlinked(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

} // namespace

named_event::named_event(int fd, named_event_block* block, std::string path)
    : m_fd(fd), m_block(block), m_path(std::move(path)) {}

std::shared_ptr<named_event> named_event::open(std::u16string_view name, bool create, bool manual_reset,
                                               bool initial_state, bool& existed) {
    std::string path;
    if (!file_path(name, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    static std::atomic<unsigned> temporary_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            if (::flock(fd, LOCK_SH) != 0 || unlinked(fd)) {
                ::close(fd); // the last user removed it meanwhile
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
        std::string temporary = path + ".new." + std::to_string(::getpid()) + "." +
                                std::to_string(temporary_counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            krx::platform::set_last_error_from_errno(errno);
            return nullptr;
        }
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
        ::flock(fd, LOCK_SH);
        int linked = ::link(temporary.c_str(), path.c_str());
        int error = errno;
        ::unlink(temporary.c_str());
        if (linked == 0) {
            existed = false;
            return std::shared_ptr<named_event>(new named_event(fd, block, path));
        }
        ::munmap(memory, sizeof(named_event_block));
        ::close(fd);
        if (error != EEXIST) {
            krx::platform::set_last_error_from_errno(error);
            return nullptr;
        }
        // Another process published it first: open that one.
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
