// In-process servers: the library that HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names, opened
// once per path and never unloaded, and its DllGetClassObject.
#include <krx/com/detail/activator.h>
#include <krx/com/detail/registry_key.h>

#include <krx/platform/library.h>
#include <win/library.h>

#include <map>
#include <mutex>

namespace {

class inproc_server_activator final : public krx::com::detail::activator {
public:
    HRESULT get_class_object(const krx::com::detail::activation_request& request, REFIID iid,
                             void** object) override {
        std::u16string path;
        if (krx::com::detail::read_class_value(request.clsid, krx::com::detail::class_value::inproc_server,
                                               path) != ERROR_SUCCESS ||
            path.empty())
            return REGDB_E_CLASSNOTREG;
        LPFNGETCLASSOBJECT entry = nullptr;
        if (HRESULT hr = entry_point(path, entry); FAILED(hr))
            return hr;
        return entry(request.clsid, iid, object);
    }

private:
    // DllGetClassObject of the library at path, loading it the first time. The loader runs outside the
    // lock, since a library's initialisation may itself activate classes.
    HRESULT entry_point(const std::u16string& path, LPFNGETCLASSOBJECT& entry) {
        {
            std::lock_guard guard(m_lock);
            if (auto it = m_entries.find(path); it != m_entries.end()) {
                entry = it->second;
                return S_OK;
            }
        }
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module) {
            krx::com::detail::set_activation_error(u"cannot load the in-process server \"" + path +
                                                   u"\" to call DllGetClassObject: " +
                                                   krx::platform::last_load_error());
            return CO_E_DLLNOTFOUND;
        }
        entry = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        if (!entry) {
            krx::com::detail::set_activation_error(u"the in-process server \"" + path +
                                                   u"\" does not export DllGetClassObject: " +
                                                   krx::platform::last_load_error());
            return CO_E_ERRORINDLL;
        }
        std::lock_guard guard(m_lock);
        m_entries.emplace(path, entry);
        return S_OK;
    }

    std::mutex m_lock;
    std::map<std::u16string, LPFNGETCLASSOBJECT> m_entries; // by path as registered; guarded by m_lock
};

} // namespace

namespace krx::com::detail {

activator& inproc_servers() {
    // Never destroyed: the libraries stay loaded to the end of the process, and so do their entries.
    static auto* instance = new inproc_server_activator;
    return *instance;
}

} // namespace krx::com::detail
