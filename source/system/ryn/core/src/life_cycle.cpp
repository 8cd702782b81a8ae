// The module list and the life cycle: loading the modules listed under Services, the step sequences over
// all modules with their failure records and undo steps, activation and deactivation of the server, and the
// start-up sequence.
#include <ryn/object_service.h>

#include "activation_lock.h"
#include "object_service_errors.h"

#include <ryn/records.h>

#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <krx/platform/registry_store.h>
#include <win/file.h>
#include <win/format.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>

#include <span>

using krx::com::com_ptr;
using ryn::module_step;

namespace {

constexpr const WCHAR* services_key_path = u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Services";
constexpr const WCHAR* server_key_path = u"Software\\Tarnwick\\KRX\\3.0\\RYN";
constexpr const WCHAR* server_module_name = u"RYN";

// Longest service name in characters and longest CLSID text in bytes that a Services value may have.
constexpr DWORD max_service_name = 520;
constexpr DWORD max_service_data = 520;

// What a module gets after it failed a forward step, before it leaves the list.
std::span<const module_step> forward_undo(module_step step) {
    static constexpr module_step terminate[] = {module_step::terminate};
    static constexpr module_step after_bind[] = {module_step::unload, module_step::terminate};
    static constexpr module_step after_connect[] = {module_step::unbind, module_step::unload,
                                                    module_step::terminate};
    static constexpr module_step after_start[] = {module_step::disconnect, module_step::unbind,
                                                  module_step::unload, module_step::terminate};
    static constexpr module_step after_activate[] = {module_step::stop, module_step::disconnect,
                                                     module_step::unbind, module_step::unload,
                                                     module_step::terminate};
    switch (step) {
    case module_step::initialize:
    case module_step::load:
        return terminate;
    case module_step::bind:
        return after_bind;
    case module_step::connect:
        return after_connect;
    case module_step::start:
        return after_start;
    case module_step::activate:
        return after_activate;
    default:
        return {};
    }
}

// What the modules before one that failed a backward step get again.
module_step opposite_of(module_step step) {
    switch (step) {
    case module_step::deactivate:
        return module_step::activate;
    case module_step::stop:
        return module_step::start;
    case module_step::disconnect:
        return module_step::connect;
    case module_step::unbind:
        return module_step::bind;
    case module_step::unload:
        return module_step::load;
    default:
        return step;
    }
}

// The thread's error information, taken (and so cleared).
com_ptr<IErrorInfo> take_error_info() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK)
        info.reset();
    return info;
}

std::u16string describe(const error& failure) {
    WCHAR text[261];
    failure.describe(text, 261);
    return text;
}

// Creates every folder of a path in the system's form, the last one included.
void create_folders(const std::u16string& path) {
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == u'\\' || path[i] == u'/')
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        DWORD code = GetLastError();
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            win32::raise(code);
    }
}

} // namespace

// --- Loading -------------------------------------------------------------------------------------------

HRESULT CObjectService::load_module(const std::u16string& name, const CLSID& clsid) {
    site_ptr site = CServiceObjectSite::create(name, GetUnknown(), clsid);
    com_ptr<IServiceControl> control;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IServiceControl, control.put_void());
    if (SUCCEEDED(hr) && !control)
        hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        site->detach();
        return hr;
    }
    site->attach(control.get());
    std::lock_guard guard(m_list_lock);
    m_modules.push_back(std::move(site));
    return S_OK;
}

namespace {

// The key of a service module's own settings and data.
std::u16string module_key_path(const std::u16string& name) {
    return std::u16string(krx::registry::system_key_path) + u"\\" + name;
}

// Has the registry read ahead the trees of the first `count` registered services, in the order they load.
void read_ahead_first_services(std::size_t count) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, services_key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0; count > 0; ++index) {
        WCHAR name[max_service_name + 1] = {};
        DWORD name_chars = max_service_name + 1;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &name_chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, module_key_path(name));
        --count;
    }
    RegCloseKey(key);
}

} // namespace

void CObjectService::load_registered_modules() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, services_key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[max_service_name + 1] = {};
        DWORD name_chars = max_service_name + 1;
        WCHAR data[max_service_data / sizeof(WCHAR) + 1] = {};
        DWORD data_bytes = max_service_data;
        DWORD type = 0;
        LSTATUS status = RegEnumValueW(key, index, name, &name_chars, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &data_bytes);
        if (status != ERROR_SUCCESS) {
            if (status != ERROR_NO_MORE_ITEMS)
                ryn::trace(krx::platform::format(
                    u"Services: value %u cannot be read (error %u); the rest is not loaded.\n",
                    static_cast<unsigned>(index), static_cast<unsigned>(status)));
            break;
        }
        if (type != REG_SZ) {
            ryn::trace(krx::platform::format(u"Services: value '%s' skipped: it is not a text.\n", name));
            continue;
        }
        CLSID clsid = GUID_NULL;
        if (FAILED(CLSIDFromString(data, &clsid))) {
            ryn::trace(
                krx::platform::format(u"Services: value '%s' skipped: '%s' is not a CLSID.\n", name, data));
            continue;
        }
        HRESULT hr = load_module(name, clsid);
        if (FAILED(hr)) {
            std::u16string reason = describe(com::error(hr, nullptr));
            while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r'))
                reason.pop_back();
            ryn::trace(krx::platform::format(
                u"Services: value '%s' skipped: module %s cannot be created (0x%08X %s).\n", name, data,
                static_cast<unsigned>(hr), reason.c_str()));
        }
    }
    RegCloseKey(key);
}

// --- Step sequences --------------------------------------------------------------------------------------

HRESULT CObjectService::call_step(CServiceObjectSite* site, module_step step, IBindCtx* context,
                                  SERVICE_DEACTIVATE_REASON reason) {
    com_ptr<IServiceControl> control = site->control();
    if (!control)
        return S_OK;
    // A stale description of an earlier failure must not be taken for this call's.
    SetErrorInfo(0, nullptr);
    switch (step) {
    case module_step::initialize:
        return control->Initialize(site);
    case module_step::bind:
        return control->Bind(context);
    case module_step::connect:
        return control->Connect();
    case module_step::update:
        return control->Update();
    case module_step::start:
        return control->Start();
    case module_step::stop:
        return control->Stop();
    case module_step::disconnect:
        return control->Disconnect();
    case module_step::unbind:
        return control->Unbind();
    case module_step::terminate:
        return control->Terminate();
    case module_step::load:
    case module_step::save:
    case module_step::unload: {
        com_ptr<IServiceDatabase> database = site->database();
        if (!database)
            return S_OK;
        if (step == module_step::load)
            return database->Load();
        return step == module_step::save ? database->Save() : database->Unload();
    }
    case module_step::activate:
    case module_step::deactivate: {
        com_ptr<IServiceRedundancy> redundancy = site->redundancy();
        if (!redundancy)
            return S_OK;
        return step == module_step::activate ? redundancy->Activate(reason) : redundancy->Deactivate(reason);
    }
    }
    return S_OK;
}

void CObjectService::report_step_failure(CServiceObjectSite* site, module_step step, const error& failure) {
    ryn::report_error(krx::platform::format(u"Service %s failed! %s -> %s", site->name().c_str(),
                                            ryn::step_name(step), describe(failure).c_str()));
}

void CObjectService::remove_module(CServiceObjectSite* site) {
    site_ptr removed;
    {
        std::lock_guard guard(m_list_lock);
        for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
            if (it->get() == site) {
                removed = std::move(*it);
                m_modules.erase(it);
                break;
            }
        }
    }
    if (removed)
        removed->detach();
}

void CObjectService::run_forward(module_step step, IBindCtx* context, SERVICE_DEACTIVATE_REASON reason,
                                 const std::function<void(std::size_t)>& after_each) {
    const std::vector<site_ptr> list = modules();
    for (std::size_t i = 0; i < list.size(); ++i) {
        CServiceObjectSite* site = list[i].get();
        HRESULT hr = call_step(site, step, context, reason);
        if (FAILED(hr)) {
            com::error failure(hr, take_error_info().get());
            report_step_failure(site, step, failure);
            if (step != module_step::update && step != module_step::save) {
                for (module_step undo : forward_undo(step))
                    call_step(site, undo, context, reason);
                remove_module(site);
            }
        }
        if (after_each)
            after_each(i);
    }
}

void CObjectService::run_backward(module_step step, IBindCtx* context, SERVICE_DEACTIVATE_REASON reason) {
    std::vector<site_ptr> list = modules();
    for (std::size_t i = 0; i < list.size(); ++i) {
        HRESULT hr = call_step(list[i].get(), step, context, reason);
        if (SUCCEEDED(hr))
            continue;
        com::error failure(hr, take_error_info().get());
        report_step_failure(list[i].get(), step, failure);
        module_step again = opposite_of(step);
        for (std::size_t j = i; j-- > 0;)
            call_step(list[j].get(), again, context, SERVICE_DEACTIVATE_AUTOMATIC_SWITCH);
        throw failure;
    }
}

com_ptr<IBindCtx> CObjectService::new_bind_context() {
    com_ptr<IBindCtx> context;
    com::check(CreateKrxBindCtx(GetUnknown(), context.put()));
    return context;
}

void CObjectService::initialize_all() {
    run_forward(module_step::initialize, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::load_all() {
    // While one module loads, the registry reads the trees of the next two ahead, each module's own key
    // and all below it, so that their loads find them read.
    const std::vector<site_ptr> list = modules();
    auto read_ahead = [&](std::size_t i) {
        if (i < list.size())
            krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, module_key_path(list[i]->name()));
    };
    read_ahead(0);
    read_ahead(1);
    run_forward(module_step::load, nullptr, SERVICE_DEACTIVATE_SHUTDOWN,
                [&](std::size_t loaded) { read_ahead(loaded + 2); });
    krx::platform::registry_drop_read_ahead(HKEY_LOCAL_MACHINE);
}
void CObjectService::bind_all() {
    com_ptr<IBindCtx> context = new_bind_context();
    run_forward(module_step::bind, context.get(), SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::connect_all() {
    run_forward(module_step::connect, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::update_all() {
    run_forward(module_step::update, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::start_all() {
    run_forward(module_step::start, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::activate_all(SERVICE_DEACTIVATE_REASON reason) {
    run_forward(module_step::activate, nullptr, reason);
}
void CObjectService::deactivate_all(SERVICE_DEACTIVATE_REASON reason) {
    run_backward(module_step::deactivate, nullptr, reason);
}
void CObjectService::stop_all() {
    run_backward(module_step::stop, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::save_all() {
    run_forward(module_step::save, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::disconnect_all() {
    run_backward(module_step::disconnect, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::unbind_all() {
    com_ptr<IBindCtx> context = new_bind_context();
    run_backward(module_step::unbind, context.get(), SERVICE_DEACTIVATE_SHUTDOWN);
}
void CObjectService::unload_all() {
    run_backward(module_step::unload, nullptr, SERVICE_DEACTIVATE_SHUTDOWN);
}

// --- Activation and deactivation of the server -------------------------------------------------------------

void CObjectService::activate_server(SERVICE_DEACTIVATE_REASON reason) {
    if (!m_state_mapped.load())
        throw ryn::state_not_read();
    // A standby becomes active only after it applied every update it received.
    ryn::activation_lock lock(m_activation_mutex, m_link.drained_event());
    krx::timer::start();
    start_all();
    activate_all(reason);
    m_link.set_local_state(ryn::server_state::active, true);
    if (m_link.settings().auto_synchronize)
        arm_daily_synchronisation();
    fire_status_changed();
    // Its result is not the activation's: a trap that cannot go out is not a reason to stay inactive.
    m_trap_service->send_activation_trap(reason);
    lock.release();
}

void CObjectService::deactivate_server(SERVICE_DEACTIVATE_REASON reason) {
    if (!m_state_mapped.load())
        throw ryn::state_not_read();
    ryn::activation_lock lock(m_activation_mutex);
    const WCHAR* label = label_of(reason);
    ryn::report_information(krx::platform::format(u"Server deactivated. Reason: %s", label ? label : u""));
    // Sent while the server is still active; only the active server sends traps.
    m_trap_service->send_deactivation_trap(reason);
    krx::timer::clear(ryn::daily_synchronisation_timer, this);
    deactivate_all(reason);
    stop_all();
    krx::timer::stop();
    m_link.set_local_state(reason == SERVICE_DEACTIVATE_AUTOMATIC_SWITCH ? ryn::server_state::contention
                                                                         : ryn::server_state::standby,
                           false);
    fire_status_changed();
    lock.release();
}

// --- Start-up --------------------------------------------------------------------------------------------

void CObjectService::follow_sync_listener() {
    if (!m_link.settings().enabled) {
        m_link.stop_sync_listener();
        return;
    }
    // A server that cannot listen (its port taken) still serves as it is; the record says why no
    // synchronisation can come in.
    try {
        m_link.start_sync_listener();
    } catch (const ryn::sync_listener_running&) {
    } catch (const error& e) {
        WCHAR text[261];
        e.describe(text, 261);
        ryn::report_error(krx::platform::format(u"Synchronization listener could not be started! %s", text));
    }
}

void CObjectService::map_state_file(const std::filesystem::path& file) {
    m_link.map_state_file(file);
    m_state_mapped.store(true);
}

void CObjectService::start_up() {
    // The trees of the first two services are read while the server prepares and loads the libraries.
    read_ahead_first_services(2);
    krx::registry::_key server_key;
    server_key.create(HKEY_LOCAL_MACHINE, server_key_path);
    DWORD version = ryn::default_version;
    try {
        server_key.query_value(u"Version", version);
    } catch (const krx::registry::_key::_error&) {
        // Absent or not a 4-byte value: the oldest configuration.
        version = ryn::default_version;
    }

    krx::registry::set_module_name(server_module_name);
    std::u16string folder = krx::registry::data_folder();
    create_folders(folder);
    map_state_file(std::filesystem::path(folder + u"\\state"));

    traps().replace(ryn::read_trap_destinations(server_key.get()));

    if (version > ryn::newest_known_version)
        throw generic_error(u"Database version exceedes application version.");

    ryn::trace(u"Service initialization begining...\n");
    load_registered_modules();
    initialize_all();
    load_all();
    bind_all();
    connect_all();
    if (version < ryn::version_without_update)
        update_all();

    // From here on a peer may replace the modules' data. The listener opens before the first ping: a peer
    // that hears this server may synchronise it at once, and a synchronisation refused here would leave
    // this standby waiting at its reset marker, applying none of the updates behind it.
    m_started.store(true);
    follow_sync_listener();
    m_link.start();
    ryn::trace(u"Service initialization complete...\n");
}
