// The program's access to the server's objects: ids parsed as moniker display names and bound through the
// system's bind context over the active server; names and status columns from panekit, whose calls all
// run on the UI thread that initialised it.
#include "objects.h"

#include "link.h"
#include "lom_ws.h"

#include <foundation/com/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <panekit/panekit.h>
#include <Network/network.h>
#include <krx/remoting/remoting.h>
#include <system/krx.h>

#include <win/moniker.h>
#include <win/ocidl.h>
#include <win/objbase.h>
#include <win/text.h>
#include <win/threadpool.h>
#include <win/winuser.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <iterator>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lom {

namespace {

using krx::com::com_ptr;

constexpr std::size_t text_limit = 260;

std::string narrow(const std::u16string& text) {
    return krx::platform::to_utf8(text);
}

DWORD run_released(void* parameter) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

// Runs work on a pool thread (where an unadvise or a release to a server that may be gone waits for it),
// or here when no item can be queued.
void on_pool_thread(std::function<void()> work) {
    auto* item = new std::function<void()>(std::move(work));
    if (!QueueUserWorkItem(run_released, item, WT_EXECUTELONGFUNCTION))
        run_released(item);
}

// The network manager's events counted: a network made or removed makes the networks kept stale.
std::atomic<std::uint64_t> network_changes{0};

// The sink advised on the network managers followed; it lives as long as the process (a server may call it
// or release it late).
class network_events final : public INetworkManagerEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_INetworkManagerEvents))
            return E_NOINTERFACE;
        *object = static_cast<INetworkManagerEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT NetworkCreated(IUnknown*, INetwork*) override {
        network_changes.fetch_add(1);
        return S_OK;
    }
    HRESULT NetworkDestroyed(IUnknown*, INetwork*) override {
        network_changes.fetch_add(1);
        return S_OK;
    }
};

network_events& network_sink() {
    static auto* sink = new network_events;
    return *sink;
}

class program_objects final : public server_objects {
public:
    com_ptr<IUnknown> bind(const std::string& id, REFIID iid) override {
        std::shared_ptr<bound_server> server = active_server();
        if (!server)
            throw error(no_active_server);
        return bind_on(*server, id, iid);
    }

    com_ptr<IUnknown> fixed(const std::string& id, REFIID iid) override {
        std::shared_ptr<bound_server> server = active_server();
        if (!server)
            throw error(no_active_server);
        {
            std::lock_guard<std::mutex> hold(m_kept_lock);
            for (const kept_object& each : m_kept)
                if (each.id == id && IsEqualIID(each.iid, iid) && each.server.lock() == server)
                    return each.object;
        }
        com_ptr<IUnknown> object = bind_on(*server, id, iid);
        com_ptr<IUnknown> replaced;
        std::lock_guard<std::mutex> hold(m_kept_lock);
        for (kept_object& each : m_kept)
            if (each.id == id && IsEqualIID(each.iid, iid)) {
                replaced = std::move(each.object);
                each.server = server;
                each.object = object;
                return object;
            }
        m_kept.push_back({id, iid, server, object});
        return object;
    }

    void forget_fixed(const std::string& id, IUnknown* object) override {
        if (id == network_manager_id) {
            std::unique_lock<std::mutex> hold(m_networks_lock);
            if (m_networks.manager.get() == object) {
                followed_networks dropped = std::exchange(m_networks, {});
                hold.unlock();
                let_go(std::move(dropped));
            }
        }
        com_ptr<IUnknown> dropped;
        std::lock_guard<std::mutex> hold(m_kept_lock);
        for (auto each = m_kept.begin(); each != m_kept.end(); ++each)
            if (each->id == id && each->object.get() == object) {
                dropped = std::move(each->object);
                m_kept.erase(each);
                return;
            }
    }

    // The networks are kept for the active server while its network manager's events are followed: an
    // answer comes from them until an event says that a network was made or removed. A change that no event
    // tells (a network renamed: the name is the UI's, read by its own rule; the modules restored; the server
    // gone) is found by asking the manager again once the list is a second old.
    std::vector<network_entry> networks() override {
        std::shared_ptr<bound_server> server = active_server();
        if (!server)
            throw error(no_active_server);
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> hold(m_networks_lock);
            if (m_networks.kept && m_networks.server.lock() == server &&
                m_networks.changes == network_changes.load() && now - m_networks.read < networks_lifetime)
                return m_networks.list;
        }
        com_ptr<IUnknown> manager = fixed(network_manager_id, IID_INetworkManager);
        const bool followed = follow(server, manager);
        // Counted after the sink is advised: an event from here on makes what is read now stale.
        const std::uint64_t changes = network_changes.load();
        std::vector<network_entry> list = server_objects::networks();
        if (followed) {
            std::lock_guard<std::mutex> hold(m_networks_lock);
            // Kept only when read from the manager followed (a manager found gone meanwhile was let go).
            if (m_networks.manager == manager && m_networks.server.lock() == server) {
                m_networks.list = list;
                m_networks.changes = changes;
                m_networks.read = now;
                m_networks.kept = true;
            }
        }
        return list;
    }

    void forget_networks() override {
        std::lock_guard<std::mutex> hold(m_networks_lock);
        m_networks.kept = false;
    }

private:
    // The network manager whose events are followed (its sink advised on it when point is set) and the
    // networks read from it after the advice.
    struct followed_networks {
        std::weak_ptr<bound_server> server;
        com_ptr<IUnknown> manager;
        com_ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        bool kept = false;
        std::uint64_t changes = 0;
        std::chrono::steady_clock::time_point read{};
        std::vector<network_entry> list;
    };
    static constexpr auto networks_lifetime = std::chrono::seconds(1);

    // Advises the sink on the manager of the active server unless it is the one followed already; false
    // when its events cannot be followed (each answer then asks the manager).
    bool follow(const std::shared_ptr<bound_server>& server, const com_ptr<IUnknown>& manager) {
        {
            std::lock_guard<std::mutex> hold(m_networks_lock);
            if (m_networks.manager == manager && m_networks.server.lock() == server)
                return static_cast<bool>(m_networks.point);
        }
        followed_networks fresh;
        fresh.server = server;
        fresh.manager = manager;
        com_ptr<IConnectionPointContainer> container;
        if (FAILED(manager->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
            !container ||
            FAILED(container->FindConnectionPoint(IID_INetworkManagerEvents, fresh.point.put())) ||
            !fresh.point || FAILED(fresh.point->Advise(&network_sink(), &fresh.cookie)))
            fresh.point.reset();
        std::unique_lock<std::mutex> hold(m_networks_lock);
        if (m_networks.manager == manager && m_networks.server.lock() == server) {
            // Another request followed it meanwhile: this advice is undone.
            const bool followed = static_cast<bool>(m_networks.point);
            hold.unlock();
            let_go(std::move(fresh));
            return followed;
        }
        const bool followed = static_cast<bool>(fresh.point);
        followed_networks previous = std::exchange(m_networks, std::move(fresh));
        hold.unlock();
        let_go(std::move(previous));
        return followed;
    }

    // Unadvises and releases what followed a manager, on a pool thread.
    static void let_go(followed_networks&& followed) {
        if (!followed.manager && !followed.point && followed.list.empty())
            return;
        auto held = std::make_shared<followed_networks>(std::move(followed));
        on_pool_thread([held] {
            if (held->point && held->cookie != 0)
                held->point->Unadvise(held->cookie);
            held->list.clear();
            held->point.reset();
            held->manager.reset();
        });
    }

    std::mutex m_networks_lock;
    followed_networks m_networks;

    // An object kept for the server it was bound on; a server made active later binds it anew.
    struct kept_object {
        std::string id;
        IID iid;
        std::weak_ptr<bound_server> server;
        com_ptr<IUnknown> object;
    };

    static com_ptr<IUnknown> bind_on(bound_server& server, const std::string& id, REFIID iid) {
        com_ptr<IBindCtx> context;
        com::check(CreateKrxBindCtx(server.service(), context.put()));
        if (id == "(none)")
            com::raise(E_UNEXPECTED, nullptr);
        const std::u16string name = krx::platform::to_utf16(id);
        if (name.size() >= text_limit)
            throw error("The id is too long (at most 259 characters)");
        com_ptr<IBindCtx> fresh;
        com::check(CreateBindCtx(0, fresh.put()));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        com::check(MkParseDisplayName(fresh.get(), name.c_str(), &eaten, moniker.put()));
        if (!moniker)
            com::raise(E_UNEXPECTED, nullptr);
        com_ptr<IUnknown> object;
        com::check(moniker->BindToObject(context.get(), nullptr, iid, object.put_void()));
        return object;
    }

    std::mutex m_kept_lock;
    std::vector<kept_object> m_kept;

    struct name_request {
        const std::vector<IUnknown*>* objects = nullptr;
        std::vector<std::string> names;
        std::exception_ptr failure;
        bool done = false;
    };

    HRESULT post_names_pass() {
        return PostUserWorkItem(
            [](void* self) -> HRESULT {
                static_cast<program_objects*>(self)->names_pass();
                return S_OK;
            },
            this);
    }

    // On the UI thread: the name from the object's instance UI, kept with the object (the UI re-reads the
    // name by its own rule, as it does for the console).
    std::string name_of_object(IUnknown* object, IUnknown* identity) {
        com_ptr<ui::IInformation> information;
        {
            std::lock_guard<std::mutex> hold(m_views_lock);
            const auto found = identity ? m_views.find(identity) : m_views.end();
            if (found != m_views.end()) {
                found->second.used = std::chrono::steady_clock::now();
                information = found->second.information;
            }
        }
        if (!information) {
            com::check(QueryInstanceUI(object, ui::IID_IInformation, information.put_void()));
            std::lock_guard<std::mutex> hold(m_views_lock);
            const auto found = identity ? m_views.find(identity) : m_views.end();
            if (found != m_views.end())
                found->second.information = information;
        }
        WCHAR buffer[text_limit] = {};
        com::check(information->QueryName(0x80000000u, buffer, text_limit));
        buffer[text_limit - 1] = 0;
        return narrow(buffer);
    }

    // On the UI thread (which releases the instance UIs): lets go of the objects no request used for a
    // while, once a second at most.
    void drop_unused_views() {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last_drop < std::chrono::seconds(1))
            return;
        m_last_drop = now;
        std::vector<object_view> dropped;
        std::lock_guard<std::mutex> hold(m_views_lock);
        for (auto each = m_views.begin(); each != m_views.end();) {
            if (now - each->second.used > view_lifetime) {
                dropped.push_back(std::move(each->second));
                each = m_views.erase(each);
            } else {
                ++each;
            }
        }
    }

    // On the UI thread: names the requests waiting until none is left.
    void names_pass() {
        for (;;) {
            std::vector<name_request*> taken;
            {
                std::lock_guard<std::mutex> hold(m_names_lock);
                taken.swap(m_waiting);
                if (taken.empty()) {
                    m_pass_posted = false;
                    return;
                }
            }
            // Names by the object's identity, asked once for every request of this pass.
            std::vector<std::pair<com_ptr<IUnknown>, std::string>> known;
            for (name_request* request : taken) {
                try {
                    for (IUnknown* object : *request->objects) {
                        com_ptr<IUnknown> identity;
                        if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())) || !identity) {
                            request->names.push_back(name_of_object(object, nullptr));
                            continue;
                        }
                        auto found = std::find_if(known.begin(), known.end(),
                                                  [&](const auto& entry) { return entry.first == identity; });
                        if (found == known.end()) {
                            known.emplace_back(identity, name_of_object(object, identity.get()));
                            found = std::prev(known.end());
                        }
                        request->names.push_back(found->second);
                    }
                } catch (...) {
                    request->failure = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> hold(m_names_lock);
                for (name_request* request : taken)
                    request->done = true;
                m_names_done.notify_all();
            }
            drop_unused_views();
        }
    }

    // An object an answer named: its id and when it was read, its instance UI once named, its last use.
    struct object_view {
        com_ptr<IUnknown> identity;
        std::string id;
        std::chrono::steady_clock::time_point id_read;
        com_ptr<ui::IInformation> information;
        std::chrono::steady_clock::time_point used;
    };
    static constexpr auto id_lifetime = std::chrono::seconds(1);
    static constexpr auto view_lifetime = std::chrono::seconds(10);
    static constexpr std::size_t views_limit = 10000;
    std::mutex m_views_lock;
    std::unordered_map<IUnknown*, object_view> m_views;
    std::chrono::steady_clock::time_point m_last_drop{};

    std::mutex m_names_lock;
    std::condition_variable m_names_done;
    std::vector<name_request*> m_waiting;
    bool m_pass_posted = false;

public:
    // An object's id is read again when it is older than a second; the object is kept meanwhile, so that
    // an enumerator that hands it out again gives the same proxy.
    std::string id_of(IUnknown* object) override {
        com_ptr<IUnknown> identity;
        if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
            return read_id(object);
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> hold(m_views_lock);
            const auto found = m_views.find(identity.get());
            if (found != m_views.end() && now - found->second.id_read < id_lifetime) {
                found->second.used = now;
                return found->second.id;
            }
        }
        std::string id = read_id(object);
        std::lock_guard<std::mutex> hold(m_views_lock);
        const auto found = m_views.find(identity.get());
        if (found != m_views.end()) {
            found->second.id = id;
            found->second.id_read = now;
            found->second.used = now;
        } else if (m_views.size() < views_limit) {
            m_views.emplace(identity.get(), object_view{identity, id, now, nullptr, now});
        }
        return id;
    }

    static std::string read_id(IUnknown* object) {
        // What the id and panekit's name ask of an object of the server, in one call for it and for the
        // objects that came with it in one batch of an enumerator.
        static const IID asked[] = {IID_IMonikerSource,
                                    IID_IPersist,
                                    IID_IAlarmStatus,
                                    IID_IContainer,
                                    IID_INetwork,
                                    IID_ISite,
                                    IID_IConnectionPointContainer};
        krx::remoting::prefetch_interfaces(object, asked, std::size(asked));
        com_ptr<IMonikerSource> source;
        com::check(object->QueryInterface(IID_IMonikerSource, source.put_void()));
        com_ptr<IMoniker> moniker;
        com::check(source->GetMoniker(moniker.put()));
        if (!moniker)
            return "(none)";
        com_ptr<IBindCtx> fresh;
        com::check(CreateBindCtx(0, fresh.put()));
        LPWSTR name = nullptr;
        com::check(moniker->GetDisplayName(fresh.get(), nullptr, &name));
        std::u16string text = name ? std::u16string(name) : std::u16string();
        CoTaskMemFree(name);
        if (text.size() >= text_limit)
            throw error("An object's id does not fit in 259 characters");
        return narrow(text);
    }

    std::string name_of(IUnknown* object) override { return names_of({object}).front(); }

    // The names of every request waiting are asked in one work item on the UI thread: a request that
    // comes while one runs waits for the next, which takes all that came meanwhile. An object that several
    // of them name is asked once.
    std::vector<std::string> names_of(const std::vector<IUnknown*>& objects) override {
        name_request request;
        request.objects = &objects;
        std::unique_lock<std::mutex> hold(m_names_lock);
        m_waiting.push_back(&request);
        if (!m_pass_posted) {
            m_pass_posted = true;
            hold.unlock();
            HRESULT hr = S_OK;
            try {
                hr = post_names_pass();
            } catch (...) {
                hr = E_OUTOFMEMORY;
            }
            hold.lock();
            if (FAILED(hr)) {
                // Nothing will take the requests waiting: each fails with the post's error.
                std::exception_ptr failure;
                try {
                    com::raise(hr, nullptr);
                } catch (...) {
                    failure = std::current_exception();
                }
                m_pass_posted = false;
                for (name_request* each : m_waiting) {
                    each->failure = failure;
                    each->done = true;
                }
                m_waiting.clear();
                m_names_done.notify_all();
            }
        }
        m_names_done.wait(hold, [&] { return request.done; });
        if (request.failure)
            std::rethrow_exception(request.failure);
        return std::move(request.names);
    }

    void fill_columns(IUnknown* device, data__device_status& record) override {
        std::string failure;
        on_ui_thread([&] {
            com_ptr<ui::IItemStatus> status;
            com::check(QueryInstanceUI(device, ui::IID_IItemStatus, status.put_void()));
            ULONG columns = 0;
            com::check(status->GetColumnCount(&columns));
            LONG alarms = 0;
            com::check(status->GetStatus(&alarms));
            record.alarms = alarms;
            for (ULONG column = 0; column < columns; ++column) {
                WCHAR name[text_limit] = {};
                WCHAR value[text_limit] = {};
                com::check(status->GetColumnName(column, name, text_limit));
                com::check(status->GetColumnText(column, value, text_limit));
                name[text_limit - 1] = 0;
                value[text_limit - 1] = 0;
                data__status_item item;
                item.name = narrow(name);
                item.value = narrow(value);
                record.status_items.push_back(std::move(item));
            }
        });
    }
};

program_objects program_access;
server_objects* current_access = &program_access;

// Never destroyed: a thread object left joinable at exit would end the process.
std::thread& ui_thread() {
    static auto* thread = new std::thread;
    return *thread;
}
std::atomic<bool> ui_running{false};

struct ui_work {
    std::function<void()> work;
    std::promise<void> done;
};

HRESULT run_ui_work(void* context) {
    std::unique_ptr<std::shared_ptr<ui_work>> item(static_cast<std::shared_ptr<ui_work>*>(context));
    ui_work& w = **item;
    try {
        w.work();
        w.done.set_value();
    } catch (...) {
        w.done.set_exception(std::current_exception());
    }
    return S_OK;
}

HRESULT quit_ui_thread(void*) {
    PostQuitMessage(0);
    return S_OK;
}

} // namespace

std::vector<network_entry> server_objects::networks() {
    std::vector<network_entry> list;
    for (int attempt = 0;; ++attempt) {
        com_ptr<IUnknown> manager = fixed(network_manager_id, IID_INetworkManager);
        com_ptr<IEnumUnknown> items;
        const HRESULT hr =
            static_cast<INetworkManager*>(static_cast<void*>(manager.get()))->EnumNetworks(items.put());
        if (object_gone(hr)) {
            forget_fixed(network_manager_id, manager.get());
            if (attempt == 0 && call_not_made(hr))
                continue;
        }
        com::check(hr);
        for_each_in(items.get(), [&](IUnknown* network) {
            list.push_back({com_ptr<IUnknown>(network), id_of(network)});
            return false;
        });
        return list;
    }
}

bool object_gone(HRESULT hr) {
    return call_not_made(hr) || hr == RPC_E_SERVER_DIED ||
           hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

bool call_not_made(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED || hr == RPC_E_SERVER_DIED_DNE;
}

server_objects& objects() {
    return *current_access;
}

void set_server_objects(server_objects* access) {
    current_access = access ? access : &program_access;
}

void start_ui_thread() {
    if (ui_running.exchange(true))
        return;
    std::promise<HRESULT> started;
    std::future<HRESULT> result = started.get_future();
    ui_thread() = std::thread([&started] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        started.set_value(InitPanekit());
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        CoUninitialize();
    });
    const HRESULT hr = result.get();
    if (FAILED(hr))
        log_line("InitPanekit failed: " + std::to_string(static_cast<long>(hr)));
}

void stop_ui_thread() {
    if (!ui_running.exchange(false))
        return;
    std::thread& thread = ui_thread();
    if (SUCCEEDED(PostUserWorkItem(quit_ui_thread, nullptr)) && thread.joinable())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

void on_ui_thread(const std::function<void()>& work) {
    auto item = std::make_shared<ui_work>();
    item->work = work;
    std::future<void> done = item->done.get_future();
    auto* context = new std::shared_ptr<ui_work>(item);
    const HRESULT hr = PostUserWorkItem(run_ui_work, context);
    if (FAILED(hr)) {
        delete context;
        com::raise(hr, nullptr);
    }
    done.get();
}

bool for_each_in(IEnumUnknown* items, const std::function<bool(IUnknown*)>& visit) {
    if (!items)
        com::raise(E_POINTER, nullptr);
    for (;;) {
        IUnknown* batch[32] = {};
        ULONG fetched = 0;
        const HRESULT hr = items->Next(32, batch, &fetched);
        if (hr < 0)
            com::check(hr);
        if (fetched > 32)
            fetched = 32;
        std::size_t next = 0;
        auto release_rest = [&] {
            for (; next < fetched; ++next)
                if (batch[next])
                    batch[next]->Release();
        };
        try {
            while (next < fetched) {
                com_ptr<IUnknown> item = com_ptr<IUnknown>::attach(batch[next++]);
                if (item && visit(item.get())) {
                    release_rest();
                    return true;
                }
            }
        } catch (...) {
            release_rest();
            throw;
        }
        if (hr != S_OK)
            return false;
    }
}

} // namespace lom
