#include "file_object.h"

#include <win/error.h>
#include <win/mapping.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

using namespace krx::platform;

namespace {

// What a mapping handle and its views share: the file's descriptor and the mapping's size. While it lives,
// the file counts as mapped and is not shortened.
struct section {
    section(std::shared_ptr<unique_fd> fd, file_id id, std::uint64_t size, bool writable)
        : fd(std::move(fd)), id(id), size(size), writable(writable) {
        share_access::add_mapping(id);
    }
    ~section() { share_access::remove_mapping(id); }
    section(const section&) = delete;
    section& operator=(const section&) = delete;

    std::shared_ptr<unique_fd> fd;
    file_id id;
    std::uint64_t size;
    bool writable;
};

class mapping_object : public kernel_object {
public:
    explicit mapping_object(std::shared_ptr<section> s) : m_section(std::move(s)) {}
    const std::shared_ptr<section>& get() const { return m_section; }

private:
    std::shared_ptr<section> m_section;
};

struct view {
    std::size_t length;
    std::shared_ptr<section> source;
};

// Views by base address.
struct view_table {
    std::mutex lock;
    std::map<std::uintptr_t, view> views;
};

view_table& views() {
    static view_table* t = new view_table; // never destroyed: views may be unmapped during exit
    return *t;
}

std::uint64_t page_size() {
    static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Grows the file to `size` with its blocks allocated, so that storing through a view cannot fault for
// want of disk space.
bool grow(int fd, std::uint64_t from, std::uint64_t size) {
    int err = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(size - from));
    if (err == EOPNOTSUPP || err == EINVAL)
        err = ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    if (err != 0) {
        set_last_error_from_errno(err);
        return false;
    }
    return true;
}

} // namespace

HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto f = lookup_handle_as<file_object>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD page = protect & ~SEC_COMMIT;
    if (page != PAGE_READONLY && page != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool writable = page == PAGE_READWRITE;
    if (!f->can_read() || (writable && !f->can_write())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    if (::fstat(f->fd(), &st) != 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    std::uint64_t current = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0) {
        if (current == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = current;
    }
    if (size > current) {
        if (!writable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (!grow(f->fd(), current, size))
            return nullptr;
    }
    auto mapping =
        std::make_shared<mapping_object>(std::make_shared<section>(f->descriptor(), f->id(), size, writable));
    HANDLE handle = insert_handle(std::move(mapping));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes) {
    auto m = lookup_handle_as<mapping_object>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto& s = m->get();
    bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (!(desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && !s->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
    if (offset % page_size() != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= s->size || bytes > s->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t length = bytes != 0 ? bytes : s->size - offset;
    void* base = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, s->fd->get(),
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    auto& t = views();
    std::lock_guard guard(t.lock);
    t.views[reinterpret_cast<std::uintptr_t>(base)] = view{static_cast<std::size_t>(length), s};
    return base;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes) {
    auto address = reinterpret_cast<std::uintptr_t>(baseAddress);
    std::uintptr_t view_base = 0;
    std::size_t view_length = 0;
    {
        auto& t = views();
        std::lock_guard guard(t.lock);
        auto it = t.views.upper_bound(address);
        if (it == t.views.begin() || address >= std::prev(it)->first + std::prev(it)->second.length) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view_base = std::prev(it)->first;
        view_length = std::prev(it)->second.length;
    }
    std::size_t left = view_base + view_length - address;
    if (bytes == 0)
        bytes = left;
    if (bytes > left) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // MS_SYNC writes the pages and waits for the file's data to be on disk.
    std::uintptr_t start = address & ~static_cast<std::uintptr_t>(page_size() - 1);
    if (::msync(reinterpret_cast<void*>(start), address + bytes - start, MS_SYNC) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    std::shared_ptr<section> source; // released after the table's lock
    auto& t = views();
    std::lock_guard guard(t.lock);
    auto it = t.views.find(reinterpret_cast<std::uintptr_t>(baseAddress));
    if (it == t.views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(const_cast<void*>(baseAddress), it->second.length);
    source = std::move(it->second.source);
    t.views.erase(it);
    return TRUE;
}
