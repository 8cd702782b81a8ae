// A sample in-process server for the activation tests: two classes, their registration, and the four
// entry points over an explicit class table.
#include "sample.h"

#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/library.h>
#include <win/registry.h>

#include <atomic>
#include <string>

namespace {

// T is the class, for a count of live objects per class.
template <class T>
class sample_base : public CComObjectRootEx<CComMultiThreadModel>, public ISample {
public:
    sample_base() { ++m_live; }
    ~sample_base() { --m_live; }

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT LiveObjects(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = m_live.load();
        return S_OK;
    }

private:
    // One counter exists per T: sample_base<sample_object> and sample_base<sample_shared> are
    // separate classes, so creating an object of one leaves the count of the other alone. It is
    // atomic because constructors and destructors may run on several threads at once.
    static inline std::atomic<LONG> m_live{0};
};

// Registry entries of one class, written by DllRegisterServer and removed by DllUnregisterServer.
struct class_registration {
    // Held by reference, so the CLSID must outlive the entry; both callers pass constants of
    // namespace scope.
    const CLSID& clsid;
    const char16_t* name;
    const char16_t* progid;
    const char16_t* version_independent_progid; // null: none
};

std::u16string guid_text(REFGUID guid) {
    // The braced text form takes 38 characters (32 hex digits, 4 hyphens, 2 braces), and the
    // terminating null makes 39.
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// This module's own file, as the loader knows it.
std::u16string module_path() {
    HMODULE self = krx::platform::this_module();
    std::u16string path(4096, u'\0');
    DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    // The length returned leaves out the null, so a value equal to the buffer size means a
    // truncated path. That case and a failed call (length 0) both give an empty string, which
    // update_registry takes as failure.
    path.resize(length < path.size() ? length : 0);
    return path;
}

// Creates the key along with missing parents, then writes one string value; a null name sets the
// key's default value.
LSTATUS set_text(const std::u16string& key_path, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    // The size is in bytes and counts the null: a text of three characters is stored as 8 bytes.
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status;
}

// Works depth first, because RegDeleteKeyW refuses a key that still has subkeys. A key that is
// absent counts as deleted, so unregistering twice succeeds.
LSTATUS delete_tree(HKEY parent, const std::u16string& path) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    for (;;) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        // The index stays 0 because the subkey found in one round is gone before the next; a
        // rising index would skip entries.
        status = RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS)
            status = delete_tree(key, name);
        if (status != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    // Running out of subkeys is the normal end of the loop; another status is a real failure, and
    // the key is then kept.
    if (status != ERROR_NO_MORE_ITEMS)
        return status;
    status = RegDeleteKeyW(parent, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

HRESULT update_registry(const class_registration& r, BOOL do_register) {
    std::u16string clsid = guid_text(r.clsid);
    std::u16string class_key = u"CLSID\\" + clsid;
    LSTATUS status = ERROR_SUCCESS;
    if (!do_register) {
        for (const std::u16string& key :
             {class_key, std::u16string(r.progid),
              std::u16string(r.version_independent_progid ? r.version_independent_progid : u"")}) {
            // An empty path would open HKEY_CLASSES_ROOT itself, so it must not reach delete_tree.
            // The first failure ends the removal and leaves the later keys in place.
            if (!key.empty() && (status = delete_tree(HKEY_CLASSES_ROOT, key)) != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(status);
        }
        return S_OK;
    }
    // Once a write fails, status stays set and the later calls do nothing, so the result reports
    // the first error. Entries written before it are not rolled back.
    auto write = [&](const std::u16string& key, const char16_t* name, const std::u16string& text) {
        if (status == ERROR_SUCCESS)
            status = set_text(key, name, text);
    };
    std::u16string path = module_path();
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    write(class_key, nullptr, r.name);
    write(class_key + u"\\InprocServer32", nullptr, path);
    // "Both" lets COM create the object directly in either kind of apartment, which calls for the
    // thread-safe reference counts of CComMultiThreadModel.
    write(class_key + u"\\InprocServer32", u"ThreadingModel", u"Both");
    write(class_key + u"\\ProgID", nullptr, r.progid);
    write(class_key + u"\\Implemented Categories\\" + guid_text(CATID_KrxSample), nullptr, u"");
    write(r.progid, nullptr, r.name);
    write(std::u16string(r.progid) + u"\\CLSID", nullptr, clsid);
    if (r.version_independent_progid) {
        write(class_key + u"\\VersionIndependentProgID", nullptr, r.version_independent_progid);
        write(r.version_independent_progid, nullptr, r.name);
        write(std::u16string(r.version_independent_progid) + u"\\CLSID", nullptr, clsid);
        write(std::u16string(r.version_independent_progid) + u"\\CurVer", nullptr, r.progid);
    }
    return HRESULT_FROM_WIN32(status);
}

// Aggregatable, one new object per CreateInstance.
class sample_object : public sample_base<sample_object>, public CComCoClass<sample_object, &CLSID_KrxSample> {
public:
    BEGIN_COM_MAP(sample_object)
    COM_INTERFACE_ENTRY(ISample)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return update_registry({CLSID_KrxSample, u"Krx Sample Object", u"Krx.Sample.1", u"Krx.Sample"},
                               do_register);
    }
};

// One object for every client, kept by its class factory.
class sample_shared : public sample_base<sample_shared>,
                      public CComCoClass<sample_shared, &CLSID_KrxSampleShared> {
public:
    DECLARE_CLASSFACTORY_SINGLETON(sample_shared)

    BEGIN_COM_MAP(sample_shared)
    COM_INTERFACE_ENTRY(ISample)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return update_registry(
            {CLSID_KrxSampleShared, u"Krx Sample Shared Object", u"Krx.SampleShared.1", nullptr},
            do_register);
    }
};

// Activation, registration and unregistration all work from this table, so a new class needs an
// entry here as well as its own UpdateRegistry.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<sample_object>(CLSID_KrxSample),
    krx::com::class_entry_of<sample_shared>(CLSID_KrxSampleShared),
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return krx::com::module_get_class_object(module_classes, clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
    return krx::com::module_can_unload_now();
}

STDAPI DllRegisterServer() {
    return krx::com::module_register_server(module_classes);
}

STDAPI DllUnregisterServer() {
    return krx::com::module_unregister_server(module_classes);
}
