// Sharing of open files, as the Windows rules have it, within this process and between processes.
#pragma once

#include <sys/types.h>

#include <compare>
#include <functional>
#include <memory>
#include <string>

namespace krx::platform {

struct file_id {
    dev_t device;
    ino_t inode;
    auto operator<=>(const file_id&) const = default;
};

// What an open does with a file and what it lets other opens do: the same bits as FILE_SHARE_*.
inline constexpr unsigned use_read = 1;
inline constexpr unsigned use_write = 2;
inline constexpr unsigned use_delete = 4;
inline constexpr unsigned use_all = use_read | use_write | use_delete;

// One open's entry in the sharing rules; the entry goes with the object. Thread-safe.
//
// Two opens conflict when one uses what the other does not share. Opens of this process are kept in a
// table by file identity. Other processes see them through open-file-description locks (F_OFD_SETLK) on
// bytes far beyond any real data, one shared lock per use the open makes ("opened for read / write /
// delete") and per use it refuses ("denies read / write / delete"): an open first takes its locks and then
// looks for another description's lock on the opposite bytes, so two opens that conflict can never both
// succeed. A short exclusive flock() around that step keeps two racing opens from refusing each other.
// The kernel drops the locks when the last descriptor of the open goes, so a crash leaves nothing behind.
// A descriptor that cannot take read locks (a file that only allows writing) is still checked against the
// opens of other processes, but they do not see it; within this process the table covers it.
class share_access {
public:
    // Enters an open of the file behind `fd` (which must stay open as long as the entry). Null with
    // ERROR_SHARING_VIOLATION set when it conflicts with an open of this process or another. An open that
    // uses nothing (uses 0) never conflicts and is not entered.
    static std::unique_ptr<share_access> acquire(int fd, file_id id, unsigned uses, unsigned shares);

    // Runs `operation` on the existing file at `path` as an open that deletes it would: false with
    // ERROR_SHARING_VIOLATION when an open does not share deletion, else what `operation` returns.
    static bool with_delete_use(const std::string& path, const std::function<bool()>& operation);

    // Mapped sections of files in this process: a mapped file must not be shortened under its views.
    static void add_mapping(file_id id);
    static void remove_mapping(file_id id);
    static bool is_mapped(file_id id);

    ~share_access();
    share_access(const share_access&) = delete;
    share_access& operator=(const share_access&) = delete;

private:
    share_access(int fd, file_id id, unsigned uses, unsigned shares, bool marked);

    int m_fd;
    file_id m_id;
    unsigned m_uses;
    unsigned m_shares;
    bool m_marked;
};

} // namespace krx::platform
