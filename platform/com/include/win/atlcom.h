// Object templates in the shape the system's code names them: thread models, CComObjectRootEx, the
// interface map (BEGIN_COM_MAP ... END_COM_MAP) and CComObject. A class derives from CComObjectRootEx<>
// and its interfaces, lists them in its map, and is created as CComObject<Class>, which supplies
// IUnknown and deletes the object when the last reference goes.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace krx::com {

// One row of an interface map. A simple row converts the object to the interface (cast); a function row
// answers QueryInterface itself (aggregates, chains, tear-offs). A function row without iid is blind: it
// is asked for every IID and a failure goes on to the next row. The map ends with a row of nulls.
struct interface_entry {
    const IID* iid;
    IUnknown* (*cast)(void* self);
    HRESULT (*func)(void* self, REFIID iid, void** object, DWORD_PTR data);
    DWORD_PTR data;
};

// QueryInterface over a map; IID_IUnknown answers the first row, which must be a simple one.
HRESULT internal_query_interface(void* self, const interface_entry* entries, REFIID iid, void** object);

// The lock count of the shared object this header is compiled into (module targets are built with hidden
// visibility, so each module has its own): live objects and LockServer calls keep it above zero.
inline std::atomic<LONG> module_lock_count{0};
inline LONG module_lock() { return ++module_lock_count; }
inline LONG module_unlock() { return --module_lock_count; }

} // namespace krx::com

// Thread models.

class CComFakeCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
};

// A recursive lock, as the platform's critical sections are.
class CComAutoCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() {
        m_lock.lock();
        return S_OK;
    }
    HRESULT Unlock() {
        m_lock.unlock();
        return S_OK;
    }

private:
    std::recursive_mutex m_lock;
};
using CComCriticalSection = CComAutoCriticalSection;

class CComMultiThreadModelNoCS {
public:
    static ULONG Increment(LONG* p) { return static_cast<ULONG>(__atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST)); }
    static ULONG Decrement(LONG* p) { return static_cast<ULONG>(__atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST)); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) { return CComMultiThreadModelNoCS::Increment(p); }
    static ULONG Decrement(LONG* p) { return CComMultiThreadModelNoCS::Decrement(p); }
    using AutoCriticalSection = CComAutoCriticalSection;
    using CriticalSection = CComCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* p) { return static_cast<ULONG>(++*p); }
    static ULONG Decrement(LONG* p) { return static_cast<ULONG>(--*p); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComSingleThreadModel;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// The data every object has: its reference count, or its outer unknown when it is aggregated.
class CComObjectRootBase {
public:
    CComObjectRootBase() : m_dwRef(0) {}

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT _AtlFinalConstruct() { return S_OK; }
    void _AtlFinalRelease() {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}
    void SetVoid(void*) {}

    static HRESULT InternalQueryInterface(void* self, const krx::com::interface_entry* entries, REFIID iid,
                                          void** object) {
        return krx::com::internal_query_interface(self, entries, iid, object);
    }

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** object) { return m_pOuterUnknown->QueryInterface(iid, object); }

    union {
        LONG m_dwRef;
        IUnknown* m_pOuterUnknown;
    };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    // Holds the object's lock for a scope.
    class ObjectLock {
    public:
        explicit ObjectLock(CComObjectRootEx* object) : m_object(object) {
            if (m_object)
                m_object->Lock();
        }
        ~ObjectLock() {
            if (m_object)
                m_object->Unlock();
        }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;

    private:
        CComObjectRootEx* m_object;
    };

private:
    _CritSec m_critsec;
};

// The interface map. Rows convert through the class named in BEGIN_COM_MAP, so the map works the same
// in every class derived from it.
#define BEGIN_COM_MAP(x)                                                                                      \
public:                                                                                                       \
    using _ComMapClass = x;                                                                                   \
    static const ::krx::com::interface_entry* _GetEntries() {                                                 \
        static const ::krx::com::interface_entry _entries[] = {

#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                                  \
    {&(iid),                                                                                                  \
     [](void* self) -> IUnknown* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(self))); }, \
     nullptr, 0},
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY2_IID(::krx::com::uuid_of<x>(), x, x)
#define COM_INTERFACE_ENTRY_IID(iid, x) COM_INTERFACE_ENTRY2_IID(iid, x, x)
#define COM_INTERFACE_ENTRY2(x, x2) COM_INTERFACE_ENTRY2_IID(::krx::com::uuid_of<x>(), x, x2)

// A function row: func(void* object, REFIID, void** result, DWORD_PTR data), object being _ComMapClass*.
#define COM_INTERFACE_ENTRY_FUNC(iid, data, func) {&(iid), nullptr, func, static_cast<DWORD_PTR>(data)},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(data, func) {nullptr, nullptr, func, static_cast<DWORD_PTR>(data)},

// Rows answered by an aggregated inner object held in the member `punk` (an IUnknown*).
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                              \
    {&(iid), nullptr,                                                                                         \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                          \
         IUnknown* inner = static_cast<_ComMapClass*>(self)->punk;                                            \
         return inner ? inner->QueryInterface(i, object) : E_NOINTERFACE;                                     \
     },                                                                                                       \
     0},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                                             \
    {nullptr, nullptr,                                                                                        \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                          \
         IUnknown* inner = static_cast<_ComMapClass*>(self)->punk;                                            \
         return inner ? inner->QueryInterface(i, object) : E_NOINTERFACE;                                    \
     },                                                                                                       \
     0},

// Continues with the map of a base class.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                                  \
    {nullptr, nullptr,                                                                                        \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                          \
         return ::krx::com::internal_query_interface(                                                         \
             static_cast<classname*>(static_cast<_ComMapClass*>(self)), classname::_GetEntries(), i, object);  \
     },                                                                                                       \
     0},

#define END_COM_MAP()                                                                                         \
    {nullptr, nullptr, nullptr, 0}                                                                            \
    }                                                                                                         \
    ;                                                                                                         \
    return _entries;                                                                                          \
    }                                                                                                         \
    HRESULT _InternalQueryInterface(REFIID iid, void** object) {                                              \
        return ::krx::com::internal_query_interface(this, _GetEntries(), iid, object);                        \
    }                                                                                                         \
    IUnknown* GetUnknown() { return _GetEntries()[0].cast(this); }                                            \
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;                                            \
    virtual ULONG AddRef() = 0;                                                                               \
    virtual ULONG Release() = 0;

// A heap object of class Base, with the reference count of its root.
template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    CComObject(void* = nullptr) { ::krx::com::module_lock(); }
    virtual ~CComObject() {
        // Guards against a reference taken and dropped in FinalRelease deleting the object twice.
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
        ::krx::com::module_unlock();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->_InternalQueryInterface(iid, object); }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }

    // A new object with a count of 0, after FinalConstruct; nothing is left when that fails.
    static HRESULT CreateInstance(CComObject<Base>** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        auto* p = new (std::nothrow) CComObject<Base>();
        if (!p)
            return E_OUTOFMEMORY;
        p->SetVoid(nullptr);
        p->InternalFinalConstructAddRef();
        HRESULT hr = p->_AtlFinalConstruct();
        if (SUCCEEDED(hr))
            hr = p->FinalConstruct();
        p->InternalFinalConstructRelease();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *result = p;
        return S_OK;
    }
};
