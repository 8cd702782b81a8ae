// Class objects of in-process classes, the class table of a module, and the helpers behind the entry
// points a module exports.
//
// A module lists its classes in an explicit array and exports exactly the four entry points over it:
//
//   const krx::com::class_entry module_classes[] = {
//       krx::com::class_entry_of<CSample>(CLSID_Sample),
//   };
//   STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
//       return krx::com::module_get_class_object(module_classes, clsid, iid, object);
//   }
//   STDAPI DllCanUnloadNow() { return krx::com::module_can_unload_now(); }
//   STDAPI DllRegisterServer() { return krx::com::module_register_server(module_classes); }
//   STDAPI DllUnregisterServer() { return krx::com::module_unregister_server(module_classes); }
//
// A class names its creator (T::_CreatorClass::CreateInstance(void* outer, REFIID, void**)), and may
// choose its class factory with DECLARE_CLASSFACTORY_SINGLETON(T) or DECLARE_CLASSFACTORY_EX(factory);
// CComClassFactory is the default. Each class has one class object, made at the first request and kept
// for the life of the process, since libraries are never unloaded. That reference does not lock the
// module: only client references to the class object, LockServer and live objects do.
//
// Everything here is inline, so that it counts in the lock count of the module it is compiled into
// (krx::com::module_lock_count: one per module, as modules are built with hidden visibility).
#pragma once

#include <win/atlcom.h>
#include <win/objbase.h>

#include <atomic>
#include <concepts>
#include <mutex>
#include <span>
#include <type_traits>

// Makes a function visible outside its module; modules export only their entry points.
#define KRX_EXPORT __attribute__((visibility("default")))

// The entry points of a module, exported whatever the module's default visibility is.
extern "C" KRX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
extern "C" KRX_EXPORT HRESULT DllCanUnloadNow();
extern "C" KRX_EXPORT HRESULT DllRegisterServer();
extern "C" KRX_EXPORT HRESULT DllUnregisterServer();

namespace krx::com {

// Makes an object of a class, aggregated when outer is not null, and asks it for iid.
using creator_function = HRESULT (*)(void* outer, REFIID iid, void** object);

} // namespace krx::com

// The class object of an ordinary class: every CreateInstance makes a new object through the creator
// of the class.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        if (!m_pfnCreateInstance)
            return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObject);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            ::krx::com::module_lock();
        else
            ::krx::com::module_unlock();
        return S_OK;
    }

    // Takes the creator of the class (a krx::com::creator_function).
    void SetVoid(void* creator) {
        m_pfnCreateInstance = reinterpret_cast<::krx::com::creator_function>(creator);
    }

    ::krx::com::creator_function m_pfnCreateInstance = nullptr;
};

// The class object of a class with one object: the first CreateInstance makes it (under the factory's
// lock, so two first requests make one), every later one answers the same object. A failed creation is
// kept and answered again, never retried. The factory's own reference does not lock the module.
template <class T>
class CComClassFactorySingleton : public CComClassFactory {
public:
    ~CComClassFactorySingleton() {
        if (m_spObj)
            m_spObj->Release();
    }

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        if (!m_made.load(std::memory_order_acquire)) {
            std::lock_guard guard(m_create_lock);
            if (!m_made.load(std::memory_order_relaxed)) {
                CComObjectCached<T>* object = nullptr;
                m_hrCreate = CComObjectCached<T>::CreateInstance(&object);
                if (SUCCEEDED(m_hrCreate)) {
                    // The factory's reference: the first one, which does not lock the module.
                    m_spObj = object->GetUnknown();
                    m_spObj->AddRef();
                }
                m_made.store(true, std::memory_order_release);
            }
        }
        if (FAILED(m_hrCreate))
            return m_hrCreate;
        return m_spObj->QueryInterface(riid, ppvObject);
    }

    IUnknown* m_spObj = nullptr;
    HRESULT m_hrCreate = S_OK;

private:
    std::mutex m_create_lock;
    std::atomic<bool> m_made{false};
};

// Chooses the class factory of a class (in its class body).
#define DECLARE_CLASSFACTORY_EX(cf)                                                                          \
public:                                                                                                      \
    using _ClassFactoryClass = cf;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)
#define DECLARE_CLASSFACTORY_SINGLETON(obj) DECLARE_CLASSFACTORY_EX(CComClassFactorySingleton<obj>)

namespace krx::com {

// One row of a module's class table.
struct class_entry {
    const CLSID* clsid;
    // The class object for iid; null for a class whose objects only the module itself makes.
    HRESULT (*get_class_object)(REFIID iid, void** object);
    // Writes (TRUE) or removes (FALSE) the class's registry entries; null when it has none.
    HRESULT (*update_registry)(BOOL do_register);
};

namespace detail {

template <class T>
struct class_factory_of {
    using type = CComClassFactory;
};
template <class T>
requires requires {
    typename T::_ClassFactoryClass;
}
struct class_factory_of<T> {
    using type = typename T::_ClassFactoryClass;
};

template <class T>
constexpr HRESULT (*update_registry_of())(BOOL) {
    if constexpr (requires {
                      { T::UpdateRegistry(TRUE) } -> std::same_as<HRESULT>;
                  })
        return &T::UpdateRegistry;
    else
        return nullptr;
}

} // namespace detail

// The class object of T, made on the first request and kept for the life of the process.
template <class T>
HRESULT class_object_of(REFIID iid, void** object) {
    using factory = typename detail::class_factory_of<T>::type;
    static std::atomic<IUnknown*> cached{nullptr};
    IUnknown* current = cached.load(std::memory_order_acquire);
    if (!current) {
        creator_function creator = nullptr;
        if constexpr (requires { &T::_CreatorClass::CreateInstance; })
            creator = &T::_CreatorClass::CreateInstance;
        else
            static_assert(!std::is_same_v<factory, CComClassFactory>, "the class has no _CreatorClass");
        // The factory's SetVoid takes the creator.
        CComObjectCached<factory>* made = nullptr;
        HRESULT hr = make_object(reinterpret_cast<void*>(creator), &made);
        if (FAILED(hr))
            return hr;
        IUnknown* unknown = nullptr;
        made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        // Two first requests at once: one class object wins, the other goes.
        if (cached.compare_exchange_strong(current, unknown, std::memory_order_acq_rel))
            current = unknown;
        else
            unknown->Release();
    }
    return current->QueryInterface(iid, object);
}

// A row for a class that clients create: its class object, and its registration when T has
// static HRESULT UpdateRegistry(BOOL).
template <class T>
constexpr class_entry class_entry_of(const CLSID& clsid) {
    return {&clsid, &class_object_of<T>, detail::update_registry_of<T>()};
}

// A row for a class whose objects only the module makes: registered, but without a class object.
template <class T>
constexpr class_entry non_createable_entry_of(const CLSID& clsid) {
    return {&clsid, nullptr, detail::update_registry_of<T>()};
}

// DllGetClassObject over a class table. CLASS_E_CLASSNOTAVAILABLE for a class the table does not
// create, E_POINTER for a null object pointer.
inline HRESULT module_get_class_object(std::span<const class_entry> table, REFCLSID clsid, REFIID iid,
                                       void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const class_entry& row : table) {
        if (row.clsid && IsEqualCLSID(*row.clsid, clsid))
            return row.get_class_object ? row.get_class_object(iid, object) : CLASS_E_CLASSNOTAVAILABLE;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// DllCanUnloadNow: S_OK when nothing locks the module (no live object, no client reference to a class
// object, no LockServer lock), S_FALSE otherwise. The library stays loaded whatever the answer.
inline HRESULT module_can_unload_now() {
    return module_lock_count.load() == 0 ? S_OK : S_FALSE;
}

// DllRegisterServer and DllUnregisterServer over a class table: every row's registration in table
// order; the first failure ends the call and is returned, keeping what the rows before it did.
inline HRESULT module_register_server(std::span<const class_entry> table) {
    for (const class_entry& row : table) {
        if (row.update_registry) {
            if (HRESULT hr = row.update_registry(TRUE); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}
inline HRESULT module_unregister_server(std::span<const class_entry> table) {
    for (const class_entry& row : table) {
        if (row.update_registry) {
            if (HRESULT hr = row.update_registry(FALSE); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

} // namespace krx::com

namespace ATL {
using ::CComClassFactory;
using ::CComClassFactorySingleton;
} // namespace ATL
