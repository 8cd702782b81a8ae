// The runtime's shared tables: open connections, exported objects, proxy managers and the threads that
// wait in calls, under one lock.
#pragma once

#include "runtime.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

struct export_entry {
    IUnknown* identity; // one reference while any peer holds one
    std::map<connection*, std::uint32_t> held;
    std::shared_ptr<bound_thread> bound; // the thread that serves its calls; null: the pool
    std::map<hand_on_token, handed_ref> handed;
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
    std::map<std::pair<std::string, std::uint64_t>, proxy_manager*> proxies;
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
