// Extensions hosted by a subnet: run-time creation and destruction with their undo paths, loading, saving,
// backup and restore, and the pre-destroy walk of the subnet's destruction.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/log.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>

#include <algorithm>

namespace subnet {

// Gives the ProgID when the class has one registered, otherwise the GUID in braces. load_extension
// accepts both forms, so a key written under either name is found again.
std::u16string extension_key_name(const CLSID& clsid) {
    LPOLESTR progid = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progid)) && progid) {
        std::u16string name(progid);
        // ProgIDFromCLSID allocates the string with the COM task allocator, so it is freed here
        // once copied.
        CoTaskMemFree(progid);
        return name;
    }
    // The braced GUID takes 38 characters and the terminator, 39 in all.
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

namespace {

krx::com::com_ptr<ISubnetExtension> create_extension(const CLSID& clsid) {
    krx::com::com_ptr<ISubnetExtension> extension;
    com::check(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISubnetExtension, extension.put_void()));
    // A class factory may report success and still hand back null, so the pointer is checked as
    // well as the result.
    if (!extension)
        throw bad_pointer{};
    return extension;
}

// Returns hr after the undo calls, keeping the failing call's error information.
HRESULT undo(HRESULT hr, std::initializer_list<HRESULT (ISubnetExtension::*)()> calls, ISubnetExtension* e) {
    krx::com::com_ptr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, and the undo calls may set others of
    // their own. It is put back after them, so the caller reads the first failure and not one from
    // the clean-up.
    GetErrorInfo(0, info.put());
    // The calls run in the order listed and their results are dropped, so one that fails does not
    // keep the later ones from running.
    for (auto call : calls)
        (e->*call)();
    SetErrorInfo(0, info.get());
    return hr;
}

void post_extension_event(const GUID& kind, const CLSID& clsid, CSubnet* subnet) {
    const std::u16string text = subnet->source_text();
    krx::log::post_event(kind, &clsid, sizeof clsid, true, subnet->GetUnknown(), text.c_str());
}

} // namespace

// Builds the path from HKEY_LOCAL_MACHINE down: the module's key, the subnet's own key path,
// Extensions, then the name from extension_key_name. It follows key_path, so a path taken before
// the subnet moves in the tree is out of date afterwards.
std::u16string CSubnet::extension_path(const CLSID& clsid) const {
    return std::u16string(module_key_path) + u"\\" + key_path() + u"\\Extensions\\" +
           extension_key_name(clsid);
}

HRESULT CSubnet::FindExtension(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    module_lock lock;
    auto it = m_extensions.find(rclsid);
    if (it == m_extensions.end())
        return E_FAIL;
    return it->second->QueryInterface(riid, ppv);
}

// Brings a new extension up in four steps: Init, Update, Connect, Start. When a step fails, the
// steps before it are undone in reverse and the failing step's result is returned. If Connect
// fails, for example, the calls are Unbind, Unload, Term. The extension enters m_extensions after
// Start has succeeded.
HRESULT CSubnet::CreateExtension(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    krx::com::com_ptr<ISubnetExtension> extension;
    HRESULT hr = com::guarded([&]() -> HRESULT {
        module_lock lock;
        check_in_tree();
        // One extension per class: the class id is the key of m_extensions and also names the
        // registry key.
        if (m_extensions.count(rclsid))
            throw generic_error(u"extension already exists");
        krx::com::com_ptr<ISubnetExtension> created;
        if (HRESULT failed = CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISubnetExtension,
                                              created.put_void());
            FAILED(failed))
            return failed;
        ISubnetExtension* e = created.get();
        if (HRESULT failed = e->InitExtension(this); FAILED(failed))
            return failed;
        if (HRESULT failed = e->UpdateExtension(); FAILED(failed))
            return undo(failed, {&ISubnetExtension::UnloadExtension, &ISubnetExtension::TermExtension}, e);
        if (HRESULT failed = e->ConnectExtension(); FAILED(failed))
            return undo(failed,
                        {&ISubnetExtension::UnbindExtension, &ISubnetExtension::UnloadExtension,
                         &ISubnetExtension::TermExtension},
                        e);
        if (HRESULT failed = e->StartExtension(); FAILED(failed))
            return undo(failed,
                        {&ISubnetExtension::DisconnectExtension, &ISubnetExtension::UnbindExtension,
                         &ISubnetExtension::UnloadExtension, &ISubnetExtension::TermExtension},
                        e);
        m_extensions.emplace(rclsid, created);
        std::u16string path = extension_path(rclsid);
        if (HRESULT failed = e->SetRegistryPath(path.data()); FAILED(failed)) {
            undo(failed, {&ISubnetExtension::TermExtension}, e);
            m_extensions.erase(rclsid);
            return failed;
        }
        post_extension_event(EVENT_ExtensionCreated, rclsid, this);
        extension = created;
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    // Runs after the lock is released. The extension is already hosted by now, whatever this query
    // returns.
    return extension->QueryInterface(riid, ppv);
}

HRESULT CSubnet::DestroyExtension(REFCLSID rclsid) {
    return com::guarded([&] {
        krx::com::com_ptr<ISubnetExtension> extension;
        std::u16string key;
        {
            module_lock lock;
            check_in_tree();
            auto it = m_extensions.find(rclsid);
            if (it == m_extensions.end())
                com::raise(E_FAIL, nullptr);
            // The extension may refuse. The failure is thrown before the map or the registry is
            // touched, so a refusal changes nothing here.
            com::check(it->second->PreDestroy());
            key = key_path() + u"\\Extensions";
            // The map still holds the extension being destroyed, so a size above 1 means that
            // others remain. With two hosted, just this one's key goes; with one hosted and no
            // kept keys, the whole Extensions key goes. Kept keys count too, because they live
            // under the same key.
            if (m_extensions.size() > 1 || !m_kept_extensions.empty())
                key += u"\\" + extension_key_name(rclsid);
            // This reference keeps the extension alive past the erase, for the teardown that
            // follows outside the lock.
            extension = it->second;
            m_extensions.erase(it);
        }
        // The teardown mirrors CreateExtension in reverse: Stop, Disconnect, Unbind, Unload, Term.
        // The registry key is deleted after it, once the extension has finished.
        extension->StopExtension();
        extension->DisconnectExtension();
        extension->UnbindExtension();
        extension->UnloadExtension();
        extension->TermExtension();
        krx::registry::_key target;
        target.open(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + key).c_str(),
                    GENERIC_READ | DELETE);
        target.close();
        krx::registry::_key module_key;
        module_key.create(HKEY_LOCAL_MACHINE, module_key_path);
        module_key.delete_key(key.c_str(), true);
        post_extension_event(EVENT_ExtensionDestroyed, rclsid, this);
    });
}

// Puts the key among m_kept_extensions, which save_extensions writes back, so data of a class that
// did not load is not lost at the next save.
void CSubnet::keep_extension_key(HKEY extensions, const WCHAR* name) noexcept {
    keep_key(m_kept_extensions, extensions, key_path() + u"\\Extensions", name);
}

// A class that cannot be hosted in this run (its module missing, or it refuses its data) keeps its key.
void CSubnet::load_extension(HKEY extensions, const WCHAR* name) {
    CLSID clsid{};
    if (FAILED(CLSIDFromString(name, &clsid)) && FAILED(CLSIDFromProgID(name, &clsid))) {
        keep_extension_key(extensions, name);
        return;
    }
    krx::com::com_ptr<ISubnetExtension> extension;
    // The order of the tests matters: InitExtension is reached once creation has succeeded and the
    // pointer is not null.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISubnetExtension,
                                extension.put_void())) ||
        !extension || FAILED(extension->InitExtension(this))) {
        keep_extension_key(extensions, name);
        return;
    }
    std::u16string path = extension_path(clsid);
    if (FAILED(extension->LoadExtension(path.data()))) {
        // InitExtension has succeeded by now, so it is paired with TermExtension before the
        // pointer is dropped.
        extension->TermExtension();
        keep_extension_key(extensions, name);
        return;
    }
    m_extensions[clsid] = extension;
}

// Writes the kept trees back first, then gives each hosted extension its path. A failure throws
// and leaves the remaining extensions without the call.
void CSubnet::save_extensions(HKEY extensions) {
    for (const auto& [name, tree] : m_kept_extensions) {
        krx::registry::_key key;
        key.create(extensions, name.c_str());
        tree.write(key);
    }
    for (auto& [clsid, extension] : m_extensions) {
        std::u16string path = extension_path(clsid);
        com::check(extension->SetRegistryPath(path.data()));
    }
}

// Writes a 32-bit count, then for each extension its class id followed by whatever the extension
// writes itself. restore_extension reads one such record, so the order here and there must stay
// the same.
void CSubnet::backup_extensions(IStream* stream, LONG system) {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(m_extensions.size()));
    for (auto& [clsid, extension] : m_extensions) {
        out.write_exact(&clsid, sizeof clsid);
        com::check(extension->BackupExtension(system, stream));
    }
}

void CSubnet::restore_extension(IStream* stream, LONG system) {
    com::stream_reader in(stream);
    CLSID clsid{};
    in.read_exact(&clsid, sizeof clsid);
    // The stream has no length to skip an extension's data by: one that cannot be restored fails it all.
    krx::com::com_ptr<ISubnetExtension> extension = create_extension(clsid);
    com::check(extension->InitExtension(this));
    // Once initialised, the extension must be terminated if its restore fails. undo puts the error
    // information back before com::check throws.
    if (HRESULT hr = extension->RestoreExtension(system, stream); FAILED(hr)) {
        undo(hr, {&ISubnetExtension::TermExtension}, extension.get());
        com::check(hr);
    }
    m_extensions[clsid] = extension;
}

// Asks the hosted extensions in turn whether the subnet may go, and throws the first refusal;
// those after it are not asked.
void CSubnet::predestroy_extensions() {
    // The list is copied with references because the map may change while the lock is released,
    // which would invalidate an iterator over it or free an extension in use.
    std::vector<krx::com::com_ptr<ISubnetExtension>> asked;
    for (auto& [clsid, extension] : m_extensions)
        asked.push_back(extension);
    // The walk runs without the module lock, so an extension may call back into the service.
    const LONG depth = leave_module_lock();
    HRESULT hr = S_OK;
    for (auto& extension : asked) {
        hr = extension->PreDestroy();
        if (FAILED(hr))
            break;
    }
    // The lock is taken back to its former depth before the result is checked, so a throw reaches
    // the caller with the lock held as it was on entry.
    enter_module_lock(depth);
    com::check(hr);
}

} // namespace subnet
