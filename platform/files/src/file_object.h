// An open file behind a handle.
#pragma once

#include "share_access.h"
#include "unique_fd.h"

#include <win/handle.h>

#include <atomic>
#include <memory>
#include <string>

namespace krx::platform {

// The descriptor is shared with the mappings made from the file, so a mapping outlives the handle; the
// sharing entry goes with the handle. Thread-safe: the descriptor's own file position serialises nothing,
// as with a Windows handle used from two threads.
class file_object : public kernel_object {
public:
    file_object(std::shared_ptr<unique_fd> fd, file_id id, unsigned uses, std::unique_ptr<share_access> share,
                std::string delete_on_close, std::string created_in = {})
        : m_fd(std::move(fd)), m_id(id), m_uses(uses), m_share(std::move(share)),
          m_delete_on_close(std::move(delete_on_close)), m_created_in(std::move(created_in)),
          m_entry_synced(m_created_in.empty()) {}
    ~file_object() override;

    int fd() const { return m_fd->get(); }
    const std::shared_ptr<unique_fd>& descriptor() const { return m_fd; }
    file_id id() const { return m_id; }
    bool can_read() const { return (m_uses & use_read) != 0; }
    bool can_write() const { return (m_uses & use_write) != 0; }
    // Makes the folder entry of a file this handle created durable, once: FlushFileBuffers promises the
    // file back after a crash, which its data alone does not give.
    bool sync_created_entry();

private:
    std::shared_ptr<unique_fd> m_fd;
    file_id m_id;
    unsigned m_uses;
    std::unique_ptr<share_access> m_share;
    std::string m_delete_on_close; // absolute path, or empty
    std::string m_created_in;      // the folder of a file this handle created, or empty
    std::atomic<bool> m_entry_synced;
};

} // namespace krx::platform
