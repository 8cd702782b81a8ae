// The circuit channel table: the entries in insertion order under one lock, their registry keys under the
// module key (one sub-key per channel, named by the signed decimal id) and the backup stream.
//
// The table lock also serialises the channel workers (service.cpp). Work that leaves the module (events to
// sinks, event-log records, redundant updates) is queued with defer() while the lock is held and runs when
// the holder's table_lock releases it, in the order queued.
#pragma once

#include <Trunkwise/trunkwise.h>
#include <modulekit/win32_event.h>

#include <win/objidl.h>
#include <win/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trunkwise {

class channel_worker;

// One circuit channel.
struct channel_entry {
    channel_entry();

    LONG id = 0;
    std::u16string name;
    ULONG bit_rate = 0;
    LONG priority = 0;
    LONG group = 0;
    ULONG hub_modem = 0;
    ULONG remote_modem = 0;

    // Set while a set-up or revert of the channel runs.
    bool busy = false;
    // The state after the last switch, or the one being switched to while busy.
    bool active = false;
    // 0 none, 1 the last set-up failed, 2 the last revert failed.
    int last_failure = 0;
    // Manual reset, signalled while the channel is idle and not switching.
    win32::event idle_event;
    // The channel's worker, or null; read and written under the table lock.
    std::shared_ptr<channel_worker> worker;
    // Cleared when the entry leaves the table.
    bool in_table = true;
};

using entry_ptr = std::shared_ptr<channel_entry>;

// The status a client sees.
TRUNKWISE_CHANNEL_STATUS status_of(const channel_entry& entry) noexcept;

// Fills record from entry (Name a task-memory copy); std::bad_alloc when the copy cannot be made.
void fill_record(const channel_entry& entry, TRUNKWISE_CHANNEL& record);
// The name as a task-memory copy, null for none; std::bad_alloc when it cannot be made.
LPWSTR task_copy(const std::u16string& text);

class channel_table {
public:
    std::mutex& mutex() noexcept { return m_lock; }

    // Queues work to run after the table lock is released (called with the lock held).
    void defer(std::function<void()> work);
    // The queued work, taken out (called with the lock held).
    std::vector<std::function<void()>> take_deferred();

    // Look-ups and changes, with the lock held.
    entry_ptr find(LONG id) const;
    const std::vector<entry_ptr>& entries() const noexcept { return m_entries; }
    void append(entry_ptr entry);
    void remove(const entry_ptr& entry);
    // Empties the table; entries are marked as out of it.
    void clear();
    // Whether any entry has a worker.
    bool any_worker() const;

    // The registry forms (module key HKLM\Software\Tarnwick\KRX\3.0\Trunkwise).
    static void write_key(const channel_entry& entry);
    static void delete_key(LONG id);
    void load();
    void save() const;

    // The stream forms; with_state adds one state byte per entry (0x00 active, 0xFF idle).
    void write(IStream* stream, bool with_state) const;
    void read(IStream* stream, bool with_state);

private:
    std::mutex m_lock;
    std::vector<entry_ptr> m_entries;
    std::vector<std::function<void()>> m_deferred;
};

// Holds the table lock; releasing it runs the work deferred meanwhile, without the lock.
class table_lock {
public:
    explicit table_lock(channel_table& table) : m_table(table) { lock(); }
    ~table_lock() { unlock(); }
    table_lock(const table_lock&) = delete;
    table_lock& operator=(const table_lock&) = delete;

    void lock() {
        if (!m_held) {
            m_table.mutex().lock();
            m_held = true;
        }
    }
    void unlock() noexcept;

private:
    channel_table& m_table;
    bool m_held = false;
};

// The module key's path under HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* table_key_path = u"Software\\Tarnwick\\KRX\\3.0\\Trunkwise";

// The key name of a channel id: signed decimal.
std::u16string key_name(LONG id);

} // namespace trunkwise
