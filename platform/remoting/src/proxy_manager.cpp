// Proxy managers: the identity of a remote object in this process, its interface proxies, and the owner's
// references it holds.
#include "runtime_state.h"

#include <krx/remoting/remoting.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace krx::remoting {

namespace {

std::atomic<std::size_t> interface_proxies{0};

} // namespace

std::size_t interface_proxy_count() {
    return interface_proxies.load();
}

namespace runtime {

HRESULT claim_ref(const std::shared_ptr<connection>& c, std::uint64_t oid, const hand_on_token& token) {
    writer args;
    args.put(oid);
    for (auto b : token)
        args.put(b);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    return call(c, process_object_id, IID_IUnknown, slot_take_ref, args.bytes(), reply, offset);
}

// The shared text of endpoint, made when no manager holds it; under the table's lock.
std::shared_ptr<const std::string> shared_endpoint_name(state& s, const std::string& endpoint) {
    if (auto it = s.endpoint_names.find(endpoint); it != s.endpoint_names.end())
        if (auto name = it->second.lock())
            return name;
    auto name = std::make_shared<const std::string>(endpoint);
    s.endpoint_names.erase(endpoint);
    s.endpoint_names.emplace(std::string_view(*name), name);
    return name;
}

HRESULT unmarshal_proxy(const std::shared_ptr<connection>& via, std::uint64_t oid, std::uint32_t refs,
                        const IID& sent_iid, const IID& iid, void** object,
                        std::shared_ptr<arrival_group>* arrivals) {
    proxy_manager* manager = nullptr;
    bool made = false;
    {
        auto& s = the();
        std::lock_guard guard(s.lock);
        auto it = s.proxies.find({via->peer_endpoint(), oid});
        // A manager whose connections all ended belongs to an earlier process of the same endpoint.
        if (it != s.proxies.end() && it->second->route() && it->second->try_add_ref()) {
            manager = it->second;
        } else {
            manager = new proxy_manager(shared_endpoint_name(s, via->peer_endpoint()), oid);
            if (it != s.proxies.end())
                s.proxies.erase(it);
            s.proxies.emplace(std::make_pair(std::string_view(manager->endpoint()), oid), manager);
            made = true;
        }
        manager->add_remote_refs(via, refs);
    }
    if (made && arrivals) {
        if (!*arrivals)
            *arrivals = std::make_shared<arrival_group>();
        manager->join(*arrivals);
        std::lock_guard guard((*arrivals)->lock);
        (*arrivals)->oids.push_back(oid);
        // A full group asks its objects in one call: later arrivals start the next.
        if ((*arrivals)->oids.size() >= max_objects_asked)
            arrivals->reset();
    }
    HRESULT hr = E_NOINTERFACE;
    const interface_entry* entry = IsEqualIID(sent_iid, iid) ? find_interface(iid) : nullptr;
    if (entry) {
        hr = manager->make_proxy(*entry, object);
    } else {
        // The object gave the interface it was sent as: that proxy comes without asking.
        if (const interface_entry* sent = find_interface(sent_iid);
            sent && !IsEqualIID(sent_iid, IID_IUnknown))
            manager->note_interface(*sent);
        hr = manager->QueryInterface(iid, object);
    }
    manager->Release();
    return hr;
}

void manager_gone(proxy_manager* manager) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    auto it = s.proxies.find({manager->endpoint(), manager->oid()});
    if (it != s.proxies.end() && it->second == manager)
        s.proxies.erase(it);
    // Every other holder of the text is a manager still in the table (copies are made under the lock).
    std::shared_ptr<const std::string> name = manager->leave_endpoint();
    if (name.use_count() == 1)
        s.endpoint_names.erase(*name);
}

} // namespace runtime

proxy_manager::proxy_manager(std::shared_ptr<const std::string> endpoint, std::uint64_t oid)
    : m_endpoint(std::move(endpoint)), m_oid(oid) {}

std::mutex& proxy_manager::lock() const noexcept {
    static std::mutex locks[64];
    const auto bits = reinterpret_cast<std::uintptr_t>(this);
    return locks[(bits >> 4 ^ bits >> 10) % std::size(locks)];
}

proxy_manager::~proxy_manager() {
    for (proxy_slot& slot : m_proxies) {
        if (slot.proxy && !slot.is_refusal()) {
            delete slot.proxy;
            --interface_proxies;
        }
    }
}

bool proxy_manager::try_add_ref() {
    ULONG count = m_refs.load();
    while (count != 0) {
        if (m_refs.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

void proxy_manager::add_remote_refs(const std::shared_ptr<connection>& via, std::uint32_t count) {
    std::lock_guard guard(lock());
    for (auto& [c, held] : m_remote) {
        if (c == via) {
            held += count;
            return;
        }
    }
    m_remote.emplace_back(via, count);
}

std::shared_ptr<connection> proxy_manager::route() {
    std::lock_guard guard(lock());
    // The owner serves calls only over a connection whose peer holds a reference.
    std::shared_ptr<connection> open;
    for (auto& [c, count] : m_remote) {
        if (c->closed())
            continue;
        if (count > 0)
            return c;
        if (!open)
            open = c;
    }
    return open;
}

HRESULT proxy_manager::give_ref(connection& via) {
    {
        std::lock_guard guard(lock());
        for (auto& [c, count] : m_remote) {
            if (c.get() == &via && count >= 2) {
                --count;
                return S_OK;
            }
        }
    }
    writer args;
    args.put(m_oid);
    args.put(refs_asked);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    HRESULT hr = runtime::call(via.shared_from_this(), process_object_id, IID_IUnknown, slot_add_refs,
                               args.bytes(), reply, offset);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(lock());
    for (auto& [c, count] : m_remote) {
        if (c.get() == &via) {
            count += refs_asked - 1;
            return S_OK;
        }
    }
    m_remote.emplace_back(via.shared_from_this(), refs_asked - 1);
    return S_OK;
}

HRESULT proxy_manager::hand_on(connection& owner, const std::string& receiver, hand_on_token& token) {
    if (::getrandom(token.data(), token.size(), 0) != static_cast<ssize_t>(token.size()))
        return hresult_from_errno(errno);
    writer args;
    args.put(m_oid);
    for (auto b : token)
        args.put(b);
    args.put_count(receiver.size());
    args.put_bytes(receiver.data(), receiver.size());
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    return runtime::call(owner.shared_from_this(), process_object_id, IID_IUnknown, slot_hand_on,
                         args.bytes(), reply, offset);
}

ULONG proxy_manager::AddRef() {
    return ++m_refs;
}

ULONG proxy_manager::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        runtime::manager_gone(this);
        // The owner's references go back over the connections they came by.
        for (auto& [c, count] : m_remote) {
            writer w;
            w.put(m_oid);
            w.put(count);
            if (!runtime::cork_message(c, message_type::release, w.bytes()))
                c->send(message_type::release, w.bytes());
        }
        delete this;
    }
    return left;
}

void proxy_manager::hand_out(proxy_slot& slot, void** object) {
    if (!slot.proxy) {
        slot.proxy = slot.entry->make_proxy(*this);
        ++interface_proxies;
    }
    ++slot.proxy->m_held;
    *object = slot.proxy->interface_pointer();
    AddRef();
}

proxy_manager::proxy_slot* proxy_manager::slot_of(REFIID iid) {
    for (proxy_slot& slot : m_proxies)
        if (!slot.is_refusal() && IsEqualIID(slot.entry->iid, iid))
            return &slot;
    return nullptr;
}

HRESULT proxy_manager::find_proxy(REFIID iid, void** object) {
    std::lock_guard guard(lock());
    proxy_slot* slot = slot_of(iid);
    if (!slot)
        return E_NOINTERFACE;
    hand_out(*slot, object);
    return S_OK;
}

bool proxy_manager::knows(REFIID iid) {
    std::lock_guard guard(lock());
    return slot_of(iid) != nullptr;
}

void proxy_manager::note_interface(const interface_entry& entry) {
    std::lock_guard guard(lock());
    if (!slot_of(entry.iid))
        add_slot(entry, nullptr);
}

void proxy_manager::proxy_unheld(interface_proxy* proxy) {
    std::lock_guard guard(lock());
    // Only a proxy still in a slot is looked at: another release may have freed this one meanwhile.
    for (proxy_slot& slot : m_proxies) {
        if (slot.proxy == proxy) {
            if (proxy->m_held.load() == 0) {
                slot.proxy = nullptr;
                delete proxy;
                --interface_proxies;
            }
            return;
        }
    }
}

HRESULT proxy_manager::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (find_proxy(iid, object) == S_OK)
        return S_OK;
    const interface_entry* entry = runtime::find_interface(iid);
    if (!entry || refused(iid))
        return E_NOINTERFACE;
    // The owner is asked once per interface; the proxy, or the refusal, then answers locally.
    writer args;
    args.put(m_oid);
    args.put(iid);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    HRESULT hr = runtime::call(route(), process_object_id, IID_IUnknown, slot_query_interface, args.bytes(),
                               reply, offset);
    // Only the object's own refusal: a failed call or a disconnected object says nothing of it.
    if (hr == E_NOINTERFACE)
        remember_refusal(*entry);
    if (FAILED(hr))
        return hr;
    return make_proxy(*entry, object);
}

namespace {

// The managers of a group's objects not asked yet, held, beside first; the group is spent.
std::vector<proxy_manager*> take_arrivals(const std::shared_ptr<arrival_group>& group, proxy_manager* first,
                                          const std::string& endpoint) {
    std::vector<std::uint64_t> oids;
    {
        std::lock_guard guard(group->lock);
        oids.swap(group->oids);
    }
    std::vector<proxy_manager*> managers;
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (std::uint64_t oid : oids) {
        auto it = s.proxies.find({endpoint, oid});
        if (it != s.proxies.end() && it->second != first && it->second->try_add_ref())
            managers.push_back(it->second);
    }
    return managers;
}

} // namespace

void proxy_manager::ask_interfaces(const IID* iids, std::size_t count) {
    std::vector<const interface_entry*> asked;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsEqualIID(iids[i], IID_IUnknown))
            continue;
        const interface_entry* entry = runtime::find_interface(iids[i]);
        if (!entry || refused(iids[i]) || knows(iids[i]) ||
            std::any_of(asked.begin(), asked.end(), [&](const interface_entry* e) { return e == entry; }))
            continue;
        asked.push_back(entry);
    }
    std::shared_ptr<arrival_group> group;
    {
        std::lock_guard guard(lock());
        group.swap(m_arrivals);
    }
    if (group && !asked.empty() && asked.size() <= max_interfaces_asked) {
        std::vector<proxy_manager*> managers = take_arrivals(group, this, *m_endpoint);
        if (!managers.empty()) {
            managers.insert(managers.begin(), this);
            const std::shared_ptr<connection> via = route();
            // Only the objects reached over the same connection go in one call.
            std::erase_if(managers, [&](proxy_manager* m) {
                if (m == this || m->route() == via)
                    return false;
                m->Release();
                return true;
            });
            const bool answered = ask_objects(via, managers, asked);
            for (std::size_t k = 1; k < managers.size(); ++k)
                managers[k]->Release();
            if (answered)
                return;
        }
    }
    for (std::size_t first = 0; first < asked.size(); first += max_interfaces_asked) {
        const std::size_t n = std::min<std::size_t>(asked.size() - first, max_interfaces_asked);
        writer args;
        args.put(m_oid);
        args.put_count(n);
        for (std::size_t i = 0; i < n; ++i)
            args.put(asked[first + i]->iid);
        std::vector<std::byte> reply;
        std::size_t offset = 0;
        if (FAILED(runtime::call(route(), process_object_id, IID_IUnknown, slot_query_interfaces,
                                 args.bytes(), reply, offset)))
            return;
        reader in(reply.data() + offset, reply.size() - offset);
        if (in.get_count(4) != n)
            return;
        std::int32_t answers[max_interfaces_asked] = {};
        for (std::size_t i = 0; i < n; ++i)
            in.get(answers[i]);
        if (!in.finish())
            return;
        for (std::size_t i = 0; i < n; ++i) {
            const interface_entry& entry = *asked[first + i];
            if (answers[i] == S_OK)
                note_interface(entry);
            else if (answers[i] == E_NOINTERFACE)
                remember_refusal(entry);
        }
    }
}

void proxy_manager::join(const std::shared_ptr<arrival_group>& group) {
    std::lock_guard guard(lock());
    m_arrivals = group;
}

// Asks the owner over route for iids of every object of managers (in one call): the proxies made, the
// refusals remembered, the rest left to be asked later. False when the call failed.
bool proxy_manager::ask_objects(const std::shared_ptr<connection>& route,
                                const std::vector<proxy_manager*>& managers,
                                const std::vector<const interface_entry*>& asked) {
    writer args;
    args.put_count(managers.size());
    for (proxy_manager* manager : managers)
        args.put(manager->m_oid);
    args.put_count(asked.size());
    for (const interface_entry* entry : asked)
        args.put(entry->iid);
    std::vector<std::byte> reply;
    std::size_t offset = 0;
    if (FAILED(runtime::call(route, process_object_id, IID_IUnknown, slot_query_objects_interfaces,
                             args.bytes(), reply, offset)))
        return false;
    reader in(reply.data() + offset, reply.size() - offset);
    if (in.get_count(4) != managers.size())
        return false;
    std::vector<std::int32_t> answers(managers.size() * asked.size());
    for (std::size_t k = 0; k < managers.size(); ++k) {
        if (in.get_count(4) != asked.size())
            return false;
        for (std::size_t i = 0; i < asked.size(); ++i)
            in.get(answers[k * asked.size() + i]);
    }
    if (!in.finish())
        return false;
    for (std::size_t k = 0; k < managers.size(); ++k)
        for (std::size_t i = 0; i < asked.size(); ++i)
            managers[k]->take_answer(*asked[i], answers[k * asked.size() + i]);
    return true;
}

void proxy_manager::take_answer(const interface_entry& entry, HRESULT answer) {
    if (answer == S_OK)
        note_interface(entry);
    else if (answer == E_NOINTERFACE)
        remember_refusal(entry);
}

void prefetch_interfaces(IUnknown* object, const IID* iids, std::size_t count) {
    IUnknown* identity = nullptr;
    if (!object || !iids ||
        FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return;
    if (auto* manager = dynamic_cast<proxy_manager*>(identity))
        manager->ask_interfaces(iids, count);
    identity->Release();
}

void proxy_manager::remember_refusal(const interface_entry& entry) {
    std::lock_guard guard(lock());
    for (const proxy_slot& slot : m_proxies)
        if (slot.is_refusal() && IsEqualIID(slot.entry->iid, entry.iid))
            return;
    add_slot(entry, proxy_slot::refusal());
}

bool proxy_manager::refused(REFIID iid) {
    std::lock_guard guard(lock());
    return std::any_of(m_proxies.begin(), m_proxies.end(), [&](const proxy_slot& slot) {
        return slot.is_refusal() && IsEqualIID(slot.entry->iid, iid);
    });
}

proxy_manager::proxy_slot& proxy_manager::add_slot(const interface_entry& entry, interface_proxy* proxy) {
    // Grown a few at a time: an object has a handful of interfaces and the list lives as long as it.
    if (m_proxies.size() == m_proxies.capacity())
        m_proxies.reserve(m_proxies.size() + 4);
    return m_proxies.emplace_back(proxy_slot{&entry, proxy});
}

HRESULT proxy_manager::make_proxy(const interface_entry& entry, void** object) {
    std::lock_guard guard(lock());
    proxy_slot* slot = slot_of(entry.iid);
    if (!slot)
        slot = &add_slot(entry, nullptr);
    hand_out(*slot, object);
    return S_OK;
}

// Interface proxies.

bool is_proxy(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
        !identity)
        return false;
    const bool proxy = dynamic_cast<proxy_manager*>(identity) != nullptr;
    identity->Release();
    return proxy;
}

HRESULT interface_proxy::manager_query(REFIID iid, void** object) {
    return m_manager.QueryInterface(iid, object);
}
ULONG interface_proxy::manager_add_ref() {
    ++m_held;
    return m_manager.AddRef();
}
ULONG interface_proxy::manager_release() {
    // This proxy may be freed once its count reaches zero: only the manager is touched after it.
    proxy_manager& manager = m_manager;
    if (m_held.fetch_sub(1) == 1)
        manager.proxy_unheld(this);
    return manager.Release();
}

} // namespace krx::remoting
