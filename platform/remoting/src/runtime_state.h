// The runtime's shared tables: open connections, exported objects, proxy managers and the threads that
// wait in calls, under one lock.
#pragma once

#include "runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krx::remoting {

class bound_thread;

// A reference a holder set aside for a third process: counted among the holder's until claimed.
struct handed_ref {
    connection* holder;
    std::string receiver; // the local process endpoint that may claim it; empty: whoever shows the token
};

// The references each connection's peer holds on one export: a flat list, as nearly every export is held
// by one peer or two (a map would cost a node per holder); the first holder kept in place, more in a
// block of their own.
class holder_counts {
public:
    using value_type = std::pair<connection*, std::uint32_t>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    holder_counts() noexcept : m_one{} {}
    holder_counts(holder_counts&& other) noexcept
        : m_one{}, m_size(other.m_size), m_capacity(other.m_capacity) {
        if (m_capacity > 1)
            m_many = other.m_many;
        else
            m_one = other.m_one;
        other.m_size = 0;
        other.m_capacity = 1;
    }
    holder_counts& operator=(holder_counts&& other) noexcept {
        if (this != &other) {
            this->~holder_counts();
            new (this) holder_counts(std::move(other));
        }
        return *this;
    }
    holder_counts(const holder_counts&) = delete;
    holder_counts& operator=(const holder_counts&) = delete;
    ~holder_counts() {
        if (m_capacity > 1)
            delete[] m_many;
    }

    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

    iterator find(const connection* holder) {
        for (auto it = begin(); it != end(); ++it)
            if (it->first == holder)
                return it;
        return end();
    }
    // The holder's count, 0 when it held none.
    std::uint32_t& operator[](connection* holder) {
        if (auto it = find(holder); it != end())
            return it->second;
        if (m_size == m_capacity) {
            const std::uint32_t capacity = m_capacity * 2;
            auto* grown = new value_type[capacity];
            std::copy(begin(), end(), grown);
            if (m_capacity > 1)
                delete[] m_many;
            m_many = grown;
            m_capacity = capacity;
        }
        value_type& added = data()[m_size++];
        added = {holder, 0};
        return added.second;
    }
    void erase(iterator it) {
        std::copy(it + 1, end(), it);
        --m_size;
    }
    void erase(const connection* holder) {
        if (auto it = find(holder); it != end())
            erase(it);
    }

private:
    value_type* data() { return m_capacity > 1 ? m_many : &m_one; }
    const value_type* data() const { return m_capacity > 1 ? m_many : &m_one; }

    union {
        value_type m_one;
        value_type* m_many;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 1; // 1: the one in place
};

// The references set aside for third processes, by token; made on the first (most exports never have one).
using handed_refs = std::map<hand_on_token, handed_ref>;

struct export_entry {
    IUnknown* identity; // one reference while any peer holds one
    holder_counts held;
    std::shared_ptr<bound_thread> bound; // the thread that serves its calls; null: the pool
    std::unique_ptr<handed_refs> handed;
};

// Forgets the tokens of holder, whose references are gone.
void forget_handed(export_entry& entry, const connection* holder);

// Every member is guarded by lock. Never destroyed, so reader threads may still run while the process
// exits.
struct state {
    std::mutex lock;
    int listener = -1;
    // The well-known endpoints listened on besides the process's own: path and socket.
    std::vector<std::pair<std::string, int>> named_listeners;
    std::vector<std::weak_ptr<connection>> connections;
    std::unordered_map<std::uint64_t, export_entry> exports;
    std::unordered_map<IUnknown*, std::uint64_t> export_ids;
    std::uint64_t next_oid = 1;
    // Keyed by the manager's own endpoint text (a view of proxy_manager::endpoint()): an entry is re-keyed
    // when another manager takes its place, and erased before its manager goes.
    std::map<std::pair<std::string_view, std::uint64_t>, proxy_manager*> proxies;
    // The endpoint texts the proxy managers share, one per owner process, each keyed by a view of itself
    // and removed when its last manager leaves the table.
    std::unordered_map<std::string_view, std::weak_ptr<const std::string>> endpoint_names;
    std::unordered_map<std::uint64_t, call_waiter*> waiting; // logical thread id -> innermost waiter
    std::atomic<std::uint64_t> next_call_id{1};
};

// Whether the peer of holder holds a reference on the export, over holder or over another connection of
// the same process (two local processes may each have opened one to the other).
bool holds(const export_entry& entry, const connection& holder);

state& the();

// The server's lock hooks: every exported object holds one lock on the process.
void lock_server();
void unlock_server();

HRESULT hresult_from_errno(int error);
// A socket connected to the Unix socket at path, or -1.
int connect_socket(const std::string& path);

} // namespace krx::remoting
