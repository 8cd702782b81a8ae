// The table of exported objects: the references each peer holds, the references set aside for third
// processes, and the release of objects no peer holds any more.
#include "runtime_state.h"

#include "bound_thread.h"

#include <krx/com/ptr.h>
#include <krx/platform/deferred_work.h>
#include <krx/remoting/remoting.h>
#include <win/threadpool.h>

#include <algorithm>
#include <utility>

namespace krx::remoting {

// Forgets the tokens of holder, whose references are gone.
void forget_handed(export_entry& entry, const connection* holder) {
    if (!entry.handed)
        return;
    std::erase_if(*entry.handed, [&](const auto& h) { return h.second.holder == holder; });
    if (entry.handed->empty())
        entry.handed.reset();
}

// Whether the peer of holder holds a reference on the export, over holder or over another connection of
// the same process (two local processes may each have opened one to the other).
bool holds(const export_entry& entry, const connection& holder) {
    for (const auto& [c, count] : entry.held) {
        if (count == 0)
            continue;
        if (c == &holder)
            return true;
        if (!holder.remote() && !c->remote() && holder.named() && c->named() &&
            c->peer_endpoint() == holder.peer_endpoint())
            return true;
    }
    return false;
}

state& the() {
    static auto* s = new state;
    return *s;
}

namespace {

std::atomic<void (*)()> g_lock_server{nullptr};
std::atomic<void (*)()> g_unlock_server{nullptr};

DWORD release_objects(LPVOID context) {
    std::unique_ptr<std::vector<IUnknown*>> objects(static_cast<std::vector<IUnknown*>*>(context));
    for (IUnknown* object : *objects) {
        object->Release();
        unlock_server();
    }
    return 0;
}

// An exported object whose last remote reference went, and the thread it is bound to (or none).
struct final_release {
    IUnknown* identity;
    std::shared_ptr<bound_thread> bound;
};

// Where the reader that handles the calling thread's messages keeps the final releases it runs itself.
thread_local std::vector<runtime::deferred_release>* t_reader_releases = nullptr;

// Final releases run on the object's bound thread at its next pump, the others on the pool: a
// connection's reader must not run an object's destructor, which may call out and wait for a reply that
// only that reader would read. One that collects them runs them itself once it let the reading go; they
// wait deferred on the pool meanwhile, which runs them should it block first.
void release_later(std::vector<final_release> objects) {
    auto* pooled = new std::vector<IUnknown*>;
    for (final_release& r : objects)
        if (!r.bound || !r.bound->post_release(r.identity))
            pooled->push_back(r.identity);
    if (pooled->empty()) {
        delete pooled;
        return;
    }
    if (t_reader_releases) {
        if (const std::uint64_t ticket = krx::platform::queue_deferred_work(release_objects, pooled)) {
            t_reader_releases->push_back({ticket, pooled});
            return;
        }
    }
    if (!QueueUserWorkItem(release_objects, pooled, WT_EXECUTEDEFAULT))
        release_objects(pooled);
}

} // namespace

void lock_server() {
    if (auto hook = g_lock_server.load())
        hook();
}

void unlock_server() {
    if (auto hook = g_unlock_server.load())
        hook();
}

namespace runtime {

std::vector<deferred_release>* collect_releases(std::vector<deferred_release>* into) {
    return std::exchange(t_reader_releases, into);
}

void run_releases(std::vector<deferred_release>& releases) {
    for (const deferred_release& r : releases) {
        if (krx::platform::take_back_work(r.ticket))
            release_objects(r.objects);
    }
    releases.clear();
}

void connection_closed(connection& c) {
    // Everything the peer held is released; objects released outside the lock.
    std::vector<final_release> gone;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        for (auto it = s.exports.begin(); it != s.exports.end();) {
            it->second.held.erase(&c);
            forget_handed(it->second, &c);
            if (it->second.held.empty()) {
                gone.push_back({it->second.identity, it->second.bound});
                s.export_ids.erase(it->second.identity);
                it = s.exports.erase(it);
            } else {
                ++it;
            }
        }
    }
    release_later(std::move(gone));
}

std::uint64_t export_object(IUnknown* identity, connection& via) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto found = s.export_ids.find(identity);
    std::uint64_t oid;
    if (found != s.export_ids.end()) {
        oid = found->second;
    } else {
        oid = s.next_oid++;
        identity->AddRef();
        s.export_ids.emplace(identity, oid);
        // Bound to the exporting thread when that thread is bound.
        s.exports.emplace(oid, export_entry{identity, {}, thread_binding(), {}});
        lock_server();
    }
    s.exports[oid].held[&via] += refs_sent;
    return oid;
}

IUnknown* exported_object(std::uint64_t oid) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end())
        return nullptr;
    it->second.identity->AddRef();
    return it->second.identity;
}

IUnknown* exported_object_held_by(std::uint64_t oid, const connection& holder) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end())
        return nullptr;
    if (!holds(it->second, holder))
        return nullptr;
    it->second.identity->AddRef();
    return it->second.identity;
}

IUnknown* exported_object_served_here(std::uint64_t oid, const connection& holder, HRESULT& why) {
    const std::shared_ptr<bound_thread> here = thread_binding();
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    why = RPC_E_DISCONNECTED;
    if (it == s.exports.end() || !holds(it->second, holder))
        return nullptr;
    why = RPC_E_WRONG_THREAD;
    if (it->second.bound && it->second.bound != here)
        return nullptr;
    why = S_OK;
    it->second.identity->AddRef();
    return it->second.identity;
}

void release_exported(std::uint64_t oid, std::uint32_t count, connection& from) {
    IUnknown* gone = nullptr;
    std::shared_ptr<bound_thread> bound;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto it = s.exports.find(oid);
        if (it == s.exports.end())
            return;
        auto held = it->second.held.find(&from);
        if (held == it->second.held.end())
            return;
        // A peer gives back at most what it holds.
        held->second -= std::min(held->second, count);
        if (held->second == 0) {
            it->second.held.erase(held);
            forget_handed(it->second, &from);
        }
        if (it->second.held.empty()) {
            gone = it->second.identity;
            bound = it->second.bound;
            s.export_ids.erase(gone);
            s.exports.erase(it);
        }
    }
    if (gone)
        release_later({{gone, std::move(bound)}});
}

bool hand_on_exported(std::uint64_t oid, const hand_on_token& token, const std::string& receiver,
                      connection& from) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end() || !holds(it->second, from))
        return false;
    auto& entry = it->second;
    if (!entry.handed)
        entry.handed = std::make_unique<handed_refs>();
    if (entry.handed->size() >= max_handed_refs ||
        !entry.handed->emplace(token, handed_ref{&from, receiver}).second)
        return false;
    ++entry.held[&from];
    return true;
}

bool move_exported_ref(std::uint64_t oid, const hand_on_token& token, connection* to) {
    IUnknown* gone = nullptr;
    std::shared_ptr<bound_thread> bound;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto it = s.exports.find(oid);
        if (it == s.exports.end())
            return false;
        auto& entry = it->second;
        if (!entry.handed)
            return false;
        auto handed = entry.handed->find(token);
        if (handed == entry.handed->end())
            return false;
        const handed_ref ref = handed->second;
        entry.handed->erase(handed);
        if (entry.handed->empty())
            entry.handed.reset();
        // The receiver the holder named, as this process knows it: a local peer, or this process itself.
        if (!ref.receiver.empty()) {
            const bool named = to ? !to->remote() && to->named() && to->peer_endpoint() == ref.receiver
                                  : ref.receiver == self_endpoint();
            if (!named)
                return false;
        }
        auto from = entry.held.find(ref.holder);
        if (from == entry.held.end())
            return false;
        if (--from->second == 0) {
            entry.held.erase(from);
            forget_handed(entry, ref.holder);
        }
        if (to)
            ++entry.held[to];
        if (entry.held.empty()) {
            gone = entry.identity;
            bound = entry.bound;
            s.export_ids.erase(gone);
            s.exports.erase(it);
        }
    }
    if (gone)
        release_later({{gone, std::move(bound)}});
    return true;
}

bool add_exported_refs(std::uint64_t oid, std::uint32_t count, connection& from) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.exports.find(oid);
    if (it == s.exports.end() || !holds(it->second, from))
        return false;
    it->second.held[&from] += count;
    return true;
}

void disconnect_bound(const bound_thread* thread) {
    std::vector<IUnknown*> gone;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        for (auto it = s.exports.begin(); it != s.exports.end();) {
            if (it->second.bound.get() == thread) {
                gone.push_back(it->second.identity);
                s.export_ids.erase(it->second.identity);
                it = s.exports.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released here, on their own thread.
    for (IUnknown* object : gone) {
        object->Release();
        unlock_server();
    }
}

} // namespace runtime

void set_server_lock(void (*lock)(), void (*unlock)()) {
    g_lock_server.store(lock);
    g_unlock_server.store(unlock);
}

std::size_t exported_object_count() {
    auto& s = the();
    std::lock_guard guard(s.lock);
    return s.exports.size();
}

} // namespace krx::remoting

HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD dwReserved) {
    if (!pUnk || dwReserved != 0)
        return E_INVALIDARG;
    krx::com::com_ptr<IUnknown> identity;
    pUnk->QueryInterface(IID_IUnknown, identity.put_void());
    if (!identity)
        return E_INVALIDARG;
    IUnknown* gone = nullptr;
    {
        auto& s = krx::remoting::the();
        std::lock_guard guard(s.lock);
        auto it = s.export_ids.find(identity.get());
        if (it == s.export_ids.end())
            return S_OK;
        gone = it->first;
        s.exports.erase(it->second);
        s.export_ids.erase(it);
    }
    gone->Release();
    krx::remoting::unlock_server();
    return S_OK;
}
