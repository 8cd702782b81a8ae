/*
 * Runs the in-band service: one manager per process owns the policy, the switch engine and the
 * request listener, and moves them through the service's bind, load, start, stop and unbind
 * callbacks. The engine exists from FinalConstruct to FinalRelease, while the listener is made at
 * the first start and kept across stops. Static methods reach the manager through g_manager, so
 * the engine and other callers need no pointer to it. Policy and site are read under the object
 * lock, and calls to the site are made after the lock is let go.
 */
#include "manager.h"

#include "module_state.h"
#include "registration.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/binary_output.h>
#include <modulekit/bind_context.h>
#include <win/threadpool.h>
#include <foundation/io/binary/input.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <naming/subnet_moniker.h>
#include <win/registry.h>

#include <atomic>

namespace onchannel {

namespace {

// The one live manager, not owned: FinalConstruct sets it and FinalRelease clears it. Callers must
// be ready for null.
std::atomic<COnchannelManager*> g_manager{nullptr};

constexpr const WCHAR* module_name = u"Onchannel";
constexpr const WCHAR* retry_value = u"MaxRetryCount";

using registry_error = krx::registry::_key::_error;

// MaxRetryCount of the module key: absent gives the default.
std::uint32_t load_max_retry_count(const krx::registry::_key& key) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS result =
        RegQueryValueExW(key.get(), retry_value, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return default_max_retry_count;
    if (result == ERROR_SUCCESS && type != REG_DWORD)
        throw registry_error(registry_error::bad_value_type, retry_value, 0);
    // A longer value, such as a string, does not fit the four bytes and gives ERROR_MORE_DATA, but
    // its type is still filled in, so it is reported as a wrong type and not as a failed query.
    if (result == ERROR_MORE_DATA && type != REG_DWORD)
        throw registry_error(registry_error::bad_value_type, retry_value, 0);
    if (result != ERROR_SUCCESS)
        throw registry_error(registry_error::query_value, retry_value, result);
    // A REG_DWORD may be stored with fewer bytes than four; the query then succeeds with the
    // smaller size, and part of value was never written.
    if (size != sizeof value)
        throw registry_error(registry_error::query_value, retry_value, ERROR_INVALID_DATA);
    return value;
}

engine_services module_services() {
    engine_services services;
    // The manager is looked up at each call and not captured, so the service gives null once the
    // manager is gone.
    services.subnets = []() -> krx::com::com_ptr<ISubnetManager> {
        COnchannelManager* manager = COnchannelManager::instance();
        return manager ? manager->subnet_manager() : nullptr;
    };
    services.send_update = &COnchannelManager::send_update;
    services.max_retries = &max_retry_count;
    return services;
}

// Reads four bytes, lowest first: 01 02 00 00 gives 0x0201 = 513. The top byte is widened to
// unsigned before its shift, because a byte of 0x80 or more would otherwise reach the sign bit of
// an int.
std::uint32_t read_u32(io::binary::input& in) {
    std::uint8_t b[4];
    in.read(b, 4);
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
}

} // namespace

HRESULT COnchannelManager::UpdateRegistry(BOOL do_register) {
    return update_class_registry(OnchannelManager_class_keys, u"COnchannelManager", do_register);
}

HRESULT COnchannelManager::FinalConstruct() {
    COnchannelManager* none = nullptr;
    // Only the first manager gets the place; a second one alive at the same time fails its
    // construction here.
    if (!g_manager.compare_exchange_strong(none, this))
        return E_UNEXPECTED;
    m_engine = std::make_unique<engine>(module_services());
    install_uplink_switches(m_engine.get());
    // The install path may have been set since the module was loaded; the name is kept either way.
    if (!*krx::registry::data_folder()) {
        try {
            krx::registry::set_module_name(module_name);
        } catch (const error&) {
        }
    }
    return S_OK;
}

void COnchannelManager::FinalRelease() {
    COnchannelManager* self = this;
    // Clears the pointer only when it names this object. From here on the static methods find no
    // manager.
    g_manager.compare_exchange_strong(self, nullptr);
    // Removal waits for the calls under way, so no home or resize request is still inside the
    // engine when it is destroyed below.
    install_uplink_switches(nullptr);
    // The engine lets every requestor go before the listener goes.
    if (m_requests)
        m_requests->stop();
    if (m_engine)
        m_engine->wait_idle();
    m_requests.reset();
    m_engine.reset();
    m_subnets = nullptr;
    set_site(nullptr);
}

COnchannelManager* COnchannelManager::instance() noexcept {
    return g_manager.load();
}

policy::settings COnchannelManager::policy_snapshot() {
    COnchannelManager* manager = instance();
    if (!manager)
        throw not_expected();
    ObjectLock lock(manager);
    // The copy is made before the lock is released, so the caller gets a consistent policy that
    // later changes do not touch.
    return manager->m_policy;
}

bool COnchannelManager::manager_members(std::uint32_t address, IBindCtx* context,
                                        distribution::subnet_set& found) {
    COnchannelManager* manager = instance();
    if (!manager)
        throw not_expected();
    // The lock is held for the whole search, so the policy cannot be replaced while its members
    // are walked.
    ObjectLock lock(manager);
    return distribution::find_members(manager->m_policy.distribution, address, context, found);
}

krx::com::com_ptr<ISubnetManager> COnchannelManager::subnet_manager() {
    ObjectLock lock(this);
    return m_subnets;
}

HRESULT COnchannelManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_OnchannelManager;
    return S_OK;
}

HRESULT COnchannelManager::GetPolicy(IBS_POLICY* Policy) {
    return com::guarded([&] {
        if (!Policy)
            throw bad_pointer();
        ObjectLock lock(this);
        m_policy.copy_out(*Policy);
    });
}

HRESULT COnchannelManager::SetPolicy(IBS_POLICY* Policy) {
    return com::guarded([&] {
        if (!Policy)
            throw bad_pointer();
        ObjectLock lock(this);
        // Validation comes before the first change, so a refused record leaves the policy in
        // memory and in the registry alone. The event is posted last, when the new policy is
        // already stored.
        policy::validate(*Policy);
        m_policy.assign(*Policy);
        save_policy();
        BYTE payload[1024];
        io::binary::output out(payload, sizeof payload);
        // An event that outgrows the buffer does not undo the change: the caller gets the overflow
        // as an error although the new policy is in force and saved.
        try {
            policy::write_changed_event(*Policy, out);
        } catch (const io::overflow&) {
            // What fitted is still logged; the caller learns of the rest.
            krx::log::post_event(policy_changed_event, payload, out.cursor() - out.begin(), true,
                                 GetUnknown(), event_source);
            throw;
        }
        krx::log::post_event(policy_changed_event, payload, out.cursor() - out.begin(), true, GetUnknown(),
                             event_source);
    });
}

HRESULT COnchannelManager::ExecuteSwitch(IBS_SWITCH_REQUEST* Request) {
    return com::guarded([&] {
        if (!Request)
            throw bad_pointer();
        // Runs without the manager's lock; the engine's services take it themselves for the short
        // time they need it.
        m_engine->execute(*Request, false);
    });
}

HRESULT COnchannelManager::send_update(std::span<const std::uint8_t> bytes) {
    COnchannelManager* manager = instance();
    if (!manager)
        return E_UNEXPECTED;
    // The site is fetched under the lock and held by its own reference, so the call to it can run
    // unlocked without the site going away.
    krx::com::com_ptr<IServiceSite> site;
    {
        ObjectLock lock(manager);
        site = manager->site();
    }
    if (!site)
        return E_UNEXPECTED;
    return site->SendRedundantUpdate(static_cast<ULONG>(bytes.size()), const_cast<BYTE*>(bytes.data()));
}

void COnchannelManager::on_activate(SERVICE_DEACTIVATE_REASON reason) {
    // After an automatic switch-over the subnets left in the middle of a switch go home.
    if (reason != 4)
        return;
    // The list from all() holds a reference to each subnet, so none of them goes while it is being
    // recovered.
    m_engine->recover_busy(COnchannelSubnet::all());
}

void COnchannelManager::on_deactivate(SERVICE_DEACTIVATE_REASON) {}

void COnchannelManager::on_apply_redundant_update(ULONG size, BYTE* bytes) {
    if (!bytes && size)
        throw bad_pointer();
    io::binary::input in(bytes, size);
    // The update starts with a tag. Transition and finish updates follow it with a count of
    // subnets, a home change concerns exactly one and carries no count, and an update with another
    // tag is ignored.
    const std::uint32_t tag = read_u32(in);
    std::uint32_t count = 1;
    if (tag == transition_update_tag || tag == finish_update_tag)
        count = read_u32(in);
    else if (tag != home_change_tag)
        return;
    krx::com::com_ptr<IBindCtx> binding;
    com::check(CreateKrxBindCtx(GetUnknown(), binding.put()));
    for (std::uint32_t i = 0; i < count; ++i) {
        subnet_ref subnet;
        {
            // Binding may call other modules, which take their own locks.
            Unlock();
            // The caller expects the lock to be held on return, so the destructor takes it back on
            // an exception too. Being declared before the moniker and the object, it runs after
            // they are released, which therefore also happens unlocked.
            struct relock {
                COnchannelManager* self;
                ~relock() { self->Lock(); }
            } again{this};
            WCHAR name[260];
            in.read_string(name);
            krx::com::com_ptr<IMoniker> moniker = parse_name(name);
            if (!moniker || std::u16string_view(name) == u"(none)")
                com::raise(E_UNEXPECTED, nullptr);
            krx::com::com_ptr<IUnknown> object;
            com::check(moniker->BindToObject(binding.get(), nullptr, IID_IUnknown, object.put_void()));
            subnet = subnet_ref::of(object.get());
            if (!subnet)
                com::raise(E_NOINTERFACE, nullptr);
        }
        // Each subnet's own data follows its name, and these calls must read exactly that much, or
        // the next name is read from the wrong place. A transition carries the name alone. If a
        // later name fails, the subnets before it stay changed.
        if (tag == home_change_tag)
            subnet->apply_home_change(in);
        else if (tag == transition_update_tag)
            subnet->apply_transition();
        else
            subnet->apply_current_block(in);
    }
}

HRESULT COnchannelManager::QueryService(REFGUID service, REFIID riid, void** ppv) {
    // Cleared first, so the caller finds null on each failure that returns before the provider is
    // asked.
    if (ppv)
        *ppv = nullptr;
    COnchannelManager* manager = instance();
    if (!manager)
        return E_UNEXPECTED;
    krx::com::com_ptr<IServiceSite> site;
    {
        ObjectLock lock(manager);
        site = manager->site();
    }
    if (!site)
        return E_POINTER;
    krx::com::com_ptr<IServiceProvider> provider;
    if (HRESULT hr = site->GetObjectService(IID_IServiceProvider, provider.put_void()); FAILED(hr))
        return hr;
    return provider->QueryService(service, riid, ppv);
}

void COnchannelManager::on_bind(IBindCtx*) {
    // Without the event log the module runs on and logs nothing.
    krx::log::attach(site());
    krx::com::com_ptr<IServiceProvider> provider;
    com::check(site()->GetObjectService(IID_IServiceProvider, provider.put_void()));
    // Dropped before the query, so a failed bind does not leave the subnet manager of an earlier
    // one in use.
    m_subnets = nullptr;
    com::check(provider->QueryService(CLSID_SubnetManager, IID_ISubnetManager, m_subnets.put_void()));
}

void COnchannelManager::on_start() {
    // A restart uses the same listener again, so the address is read only once: changing it after
    // the first start has no effect on this server.
    if (!m_requests) {
        pelp::server_options options;
        options.address = request_listener_address();
        m_requests = std::make_unique<pelp::server>(*m_engine, options);
    }
    // A port that cannot be bound is traced; the service runs on without requests.
    m_requests->start();
}

void COnchannelManager::on_stop() {
    // The order matters: the listener stops first so that it brings no new work, then the engine
    // finishes, and last the switches counted in module_state are waited for.
    if (m_requests)
        m_requests->stop();
    m_engine->wait_idle();
    switches_in_progress::wait_idle();
}

void COnchannelManager::on_unbind() {
    m_subnets = nullptr;
    krx::log::detach();
}

void COnchannelManager::on_load() {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    // From a fresh record: what is stored, never mixed with what an earlier Load or Restore left.
    policy::settings loaded;
    loaded.load(key, true);
    // Read before the policy is replaced, so a bad MaxRetryCount fails the load with both the old
    // policy and the old count still in place.
    const std::uint32_t retries = load_max_retry_count(key);
    m_policy = std::move(loaded);
    set_max_retry_count(retries);
}

void COnchannelManager::on_save() {
    save_policy();
}

void COnchannelManager::save_policy() {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    m_policy.save(key);
    // The retry count lives in module_state and not in the policy, so it is written here beside
    // it, and SetPolicy rewrites it as well.
    key.set_value(retry_value, static_cast<DWORD>(max_retry_count()));
}

void COnchannelManager::on_backup(bool, IStream* stream) {
    // on_restore reads in this same order: policy, retry count, kept items. The kept items must
    // stay last, since a stream may end without them.
    m_policy.write(stream);
    com::stream_writer(stream).write_u32(max_retry_count());
    m_policy.kept.write_section(stream);
}

void COnchannelManager::on_restore(bool, IStream* stream) {
    // Read whole before anything changes: a damaged stream leaves the manager as it was.
    policy::settings restored = m_policy;
    restored.read(stream);
    const std::uint32_t retries = com::stream_reader(stream).read_u32();
    // A stream that carries kept items brings them; one without leaves those held.
    restored.kept.read_section(stream);
    m_policy = std::move(restored);
    set_max_retry_count(retries);
}

} // namespace onchannel
