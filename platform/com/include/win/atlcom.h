// Object templates in the shape the system's code names them: thread models, the object roots, the
// interface map (BEGIN_COM_MAP ... END_COM_MAP), the objects that supply IUnknown (CComObject,
// CComObjectCached, CComObjectStackEx, CComAggObject around CComContainedObject) and the creators that
// class factories call (CComCoClass, CComCreator). A class derives from an object root and its interfaces,
// lists them in its map, and is created as one of the object templates; the code names them with and
// without the ATL:: qualifier, so both work.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/synch.h>

#include <atomic>
#include <cassert>
#include <new>

namespace krx::com {

// One row of an interface map. A simple row converts the object to the interface (cast); a function row
// answers QueryInterface itself (aggregates, chains). A function row without iid is blind: it is asked for
// every IID and a failure goes on to the next row. The map ends with a row of nulls.
struct interface_entry {
    const IID* iid;
    IUnknown* (*cast)(void* self);
    HRESULT (*func)(void* self, REFIID iid, void** object, DWORD_PTR data);
    DWORD_PTR data;
};

// QueryInterface over a map; IID_IUnknown answers the first row, which must be a simple one.
HRESULT internal_query_interface(void* self, const interface_entry* entries, REFIID iid, void** object);

// What follows is per module: module targets are built with hidden visibility, so every shared object that
// includes this header has its own copy of these variables.

// The module's lock count: live objects and LockServer calls keep it above zero.
inline std::atomic<LONG> module_lock_count{0};
inline LONG module_lock() {
    return ++module_lock_count;
}
inline LONG module_unlock() {
    return --module_lock_count;
}

// The module-wide object lock of CComObjectRootGlobalCS objects, re-entrant on the thread that holds it.
// Constant-initialised, so it exists before the first object and after the last.
inline constinit CRITICAL_SECTION module_critical_section;

// Debug builds count the live objects of the module per class (the class an object template wraps) and in
// all, so that tests can check that nothing is left. Release builds count nothing. Every source that
// makes or destroys objects of one class must be built with the same setting.
#if !defined(NDEBUG) && !defined(KRX_COM_COUNT_OBJECTS)
#define KRX_COM_COUNT_OBJECTS 1
#endif
#ifdef KRX_COM_COUNT_OBJECTS
template <class T>
inline std::atomic<LONG> live_object_count{0};
inline std::atomic<LONG> live_object_total{0};
template <class T>
LONG live_objects() {
    return live_object_count<T>.load();
}
inline LONG live_objects() {
    return live_object_total.load();
}
#endif

template <class T>
void count_object([[maybe_unused]] LONG delta) {
#ifdef KRX_COM_COUNT_OBJECTS
    live_object_count<T> += delta;
    live_object_total += delta;
#endif
}

// Marks a destroyed object's count so that a reference taken and dropped during its final release cannot
// delete it a second time.
inline constexpr LONG destroyed_count = -(0x7FFFFFFF / 2);

} // namespace krx::com

// Critical sections over the platform's: re-entrant, and a thread-pool thread blocked on one lets the pool
// start others.

class CComFakeCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
};

class CComCriticalSection {
public:
    CComCriticalSection() = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    HRESULT Init() {
        InitializeCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Term() {
        DeleteCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Lock() {
        EnterCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Unlock() {
        LeaveCriticalSection(&m_sec);
        return S_OK;
    }

    CRITICAL_SECTION m_sec;
};

// Ready from construction; Init and Term do nothing.
class CComAutoCriticalSection : public CComCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
};

namespace krx::com {

// The lock object of CComGlobalCriticalSectionThreadModel: every instance is the module-wide section.
class module_object_lock {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() {
        EnterCriticalSection(&module_critical_section);
        return S_OK;
    }
    HRESULT Unlock() {
        LeaveCriticalSection(&module_critical_section);
        return S_OK;
    }
};

} // namespace krx::com

// Thread models: how an object counts its references and what its lock is.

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

// Interlocked counts; the object lock is the one module-wide section.
class CComGlobalCriticalSectionThreadModel {
public:
    static ULONG Increment(LONG* p) { return CComMultiThreadModelNoCS::Increment(p); }
    static ULONG Decrement(LONG* p) { return CComMultiThreadModelNoCS::Decrement(p); }
    using AutoCriticalSection = krx::com::module_object_lock;
    using CriticalSection = krx::com::module_object_lock;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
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
    HRESULT OuterQueryInterface(REFIID iid, void** object) {
        return m_pOuterUnknown->QueryInterface(iid, object);
    }

    union {
        LONG m_dwRef;
        IUnknown* m_pOuterUnknown;
    };
};

// The root of a class with thread model ThreadModel. The creators hold one reference around
// FinalConstruct, so that FinalConstruct may hand out and drop references to the object it builds.
template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void InternalFinalConstructAddRef() { InternalAddRef(); }
    void InternalFinalConstructRelease() { InternalRelease(); }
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
    // Takes no room when the thread model has no lock.
    [[no_unique_address]] _CritSec m_critsec;
};

// The root of the classes whose object lock is the module-wide section.
class CComObjectRootGlobalCS : public CComObjectRootEx<CComGlobalCriticalSectionThreadModel> {};

// The interface map. Rows convert through the class named in BEGIN_COM_MAP, so the map works the same
// in every class derived from it.
#define BEGIN_COM_MAP(x)                                                                                     \
public:                                                                                                      \
    using _ComMapClass = x;                                                                                  \
    static const ::krx::com::interface_entry* _GetEntries() {                                                \
        static const ::krx::com::interface_entry _entries[] = {

#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                                 \
    {&(iid),                                                                                                 \
     [](void* self) -> IUnknown* {                                                                           \
         return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(self)));                         \
     },                                                                                                      \
     nullptr, 0},
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY2_IID(::krx::com::uuid_of<x>(), x, x)
#define COM_INTERFACE_ENTRY_IID(iid, x) COM_INTERFACE_ENTRY2_IID(iid, x, x)
#define COM_INTERFACE_ENTRY2(x, x2) COM_INTERFACE_ENTRY2_IID(::krx::com::uuid_of<x>(), x, x2)

// A function row: func(void* object, REFIID, void** result, DWORD_PTR data), object being _ComMapClass*.
#define COM_INTERFACE_ENTRY_FUNC(iid, data, func) {&(iid), nullptr, func, static_cast<DWORD_PTR>(data)},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(data, func) {nullptr, nullptr, func, static_cast<DWORD_PTR>(data)},

// Rows answered by an aggregated inner object held in the member `punk` (an IUnknown*).
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                             \
    {&(iid), nullptr,                                                                                        \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                         \
         IUnknown* inner = static_cast<_ComMapClass*>(self)->punk;                                           \
         return inner ? inner->QueryInterface(i, object) : E_NOINTERFACE;                                    \
     },                                                                                                      \
     0},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                                            \
    {nullptr, nullptr,                                                                                       \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                         \
         IUnknown* inner = static_cast<_ComMapClass*>(self)->punk;                                           \
         return inner ? inner->QueryInterface(i, object) : E_NOINTERFACE;                                    \
     },                                                                                                      \
     0},

// Continues with the map of a base class.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                                 \
    {nullptr, nullptr,                                                                                       \
     [](void* self, REFIID i, void** object, DWORD_PTR) -> HRESULT {                                         \
         return ::krx::com::internal_query_interface(                                                        \
             static_cast<classname*>(static_cast<_ComMapClass*>(self)), classname::_GetEntries(), i,         \
             object);                                                                                        \
     },                                                                                                      \
     0},

// The map also gives the class GetUnknown (its own identity) and GetControllingUnknown (the identity of
// the whole object: the outer unknown when it is aggregated), virtual so that base classes reach it.
#define END_COM_MAP()                                                                                        \
    { nullptr, nullptr, nullptr, 0 }                                                                         \
    }                                                                                                        \
    ;                                                                                                        \
    return _entries;                                                                                         \
    }                                                                                                        \
    HRESULT _InternalQueryInterface(REFIID iid, void** object) {                                             \
        return ::krx::com::internal_query_interface(this, _GetEntries(), iid, object);                       \
    }                                                                                                        \
    IUnknown* GetUnknown() {                                                                                 \
        return _GetEntries()[0].cast(this);                                                                  \
    }                                                                                                        \
    virtual IUnknown* GetControllingUnknown() {                                                              \
        return GetUnknown();                                                                                 \
    }                                                                                                        \
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;                                           \
    virtual ULONG AddRef() = 0;                                                                              \
    virtual ULONG Release() = 0;

// Every map class has GetControllingUnknown, and every creator protects FinalConstruct with a reference;
// these declarations are kept for the classes that name them.
#define DECLARE_GET_CONTROLLING_UNKNOWN()
#define DECLARE_PROTECT_FINAL_CONSTRUCT()

// What a class factory creates for class x (x::_CreatorClass::CreateInstance(outer, iid, result)): a plain
// object without an outer unknown, an aggregated one with it, or a refusal.
#define DECLARE_AGGREGATABLE(x)                                                                              \
public:                                                                                                      \
    using _CreatorClass = ::CComCreator2<::CComCreator<::CComObject<x>>, ::CComCreator<::CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x)                                                                          \
public:                                                                                                      \
    using _CreatorClass =                                                                                    \
        ::CComCreator2<::CComCreator<::CComObject<x>>, ::CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x)                                                                         \
public:                                                                                                      \
    using _CreatorClass = ::CComCreator2<::CComFailCreator<E_FAIL>, ::CComCreator<::CComAggObject<x>>>;

namespace krx::com {

// Runs the final construction of a new object under one reference; the object's count is 0 again after.
template <class T>
HRESULT final_construct(T* p) {
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->_AtlFinalConstruct();
    if (SUCCEEDED(hr))
        hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    return hr;
}

// new T(pv) and its final construction; null with the failure, nothing left, when either fails.
template <class T>
HRESULT make_object(void* pv, T** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    auto* p = new (std::nothrow) T(pv);
    if (!p)
        return E_OUTOFMEMORY;
    p->SetVoid(pv);
    HRESULT hr = final_construct(p);
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    *result = p;
    return S_OK;
}

} // namespace krx::com

// A heap object of class Base: it holds a module lock while it lives and deletes itself when its count
// goes back to 0.
template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    CComObject(void* = nullptr) {
        ::krx::com::module_lock();
        ::krx::com::count_object<Base>(1);
    }
    virtual ~CComObject() {
        this->m_dwRef = ::krx::com::destroyed_count;
        this->FinalRelease();
        ::krx::com::module_unlock();
        ::krx::com::count_object<Base>(-1);
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return this->_InternalQueryInterface(iid, object);
    }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }

    // A new object with a count of 0, after FinalConstruct; nothing is left when that fails.
    static HRESULT CreateInstance(CComObject<Base>** result) {
        return ::krx::com::make_object(nullptr, result);
    }
};

// The object a class factory keeps for itself (a singleton it hands out): its first reference, the
// factory's, does not hold the module lock; the others do. The count changes under the object's own lock,
// so the lock follows the count exactly.
template <class Base>
class CComObjectCached : public Base {
public:
    using _BaseClass = Base;

    CComObjectCached(void* = nullptr) { ::krx::com::count_object<Base>(1); }
    virtual ~CComObjectCached() {
        this->m_dwRef = ::krx::com::destroyed_count;
        this->FinalRelease();
        ::krx::com::count_object<Base>(-1);
    }

    ULONG AddRef() override {
        m_csCached.Lock();
        ULONG count = this->InternalAddRef();
        if (count == 2)
            ::krx::com::module_lock();
        m_csCached.Unlock();
        return count;
    }
    ULONG Release() override {
        m_csCached.Lock();
        ULONG count = this->InternalRelease();
        if (count == 1)
            ::krx::com::module_unlock();
        m_csCached.Unlock();
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return this->_InternalQueryInterface(iid, object);
    }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }

    static HRESULT CreateInstance(CComObjectCached<Base>** result) {
        return ::krx::com::make_object(nullptr, result);
    }

    CComAutoCriticalSection m_csCached;
};

// An object on its owner's stack: references are counted but never free it, and FinalConstruct runs in the
// constructor (its result in m_hResFinalConstruct). A reference still held when it goes out of scope
// would point at a dead object: debug builds stop there.
template <class Base>
class CComObjectStackEx : public Base {
public:
    using _BaseClass = Base;

    CComObjectStackEx(void* = nullptr) {
        ::krx::com::count_object<Base>(1);
        m_hResFinalConstruct = ::krx::com::final_construct(this);
    }
    virtual ~CComObjectStackEx() {
        assert(this->m_dwRef == 0 && "a reference to a stack object outlives it");
        this->m_dwRef = ::krx::com::destroyed_count;
        this->FinalRelease();
        ::krx::com::count_object<Base>(-1);
    }
    CComObjectStackEx(const CComObjectStackEx&) = delete;
    CComObjectStackEx& operator=(const CComObjectStackEx&) = delete;

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override { return this->InternalRelease(); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return this->_InternalQueryInterface(iid, object);
    }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }

    HRESULT m_hResFinalConstruct;
};

// The inner part of an aggregated object: the interfaces of Base, whose AddRef, Release and
// QueryInterface go to the outer unknown, so the whole has one identity and one count.
template <class Base>
class CComContainedObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComContainedObject(void* outer) { this->m_pOuterUnknown = static_cast<IUnknown*>(outer); }

    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return this->OuterQueryInterface(iid, object);
    }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }
    IUnknown* GetControllingUnknown() override { return this->m_pOuterUnknown; }
};

// An aggregated object of class contained: its own IUnknown, which the outer object holds, counts the
// references of the outer object to it and answers the contained class's interface map; everything
// handed out through that map belongs to the outer object.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    using _BaseClass = contained;

    explicit CComAggObject(void* outer) : m_contained(outer) {
        ::krx::com::module_lock();
        ::krx::com::count_object<contained>(1);
    }
    virtual ~CComAggObject() {
        this->m_dwRef = ::krx::com::destroyed_count;
        FinalRelease();
        ::krx::com::module_unlock();
        ::krx::com::count_object<contained>(-1);
    }
    CComAggObject(const CComAggObject&) = delete;
    CComAggObject& operator=(const CComAggObject&) = delete;

    HRESULT _AtlFinalConstruct() { return m_contained._AtlFinalConstruct(); }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, object);
    }
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        return QueryInterface(::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(object));
    }

    // A new aggregate under outer with a count of 0, after FinalConstruct; nothing is left when that fails.
    // E_INVALIDARG without an outer unknown.
    static HRESULT CreateInstance(IUnknown* outer, CComAggObject<contained>** result) {
        if (result && !outer) {
            *result = nullptr;
            return E_INVALIDARG;
        }
        return ::krx::com::make_object(outer, result);
    }

    CComContainedObject<contained> m_contained;
};

// Creators: CreateInstance(pv, iid, result) makes the object T1(pv) (pv is the outer unknown of an
// aggregate), runs its final construction and answers QueryInterface for iid; any failure destroys it and
// is returned with a null result.
template <class T1>
class CComCreator {
public:
    static HRESULT CreateInstance(void* pv, REFIID iid, void** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        T1* p = nullptr;
        HRESULT hr = ::krx::com::make_object(pv, &p);
        if (FAILED(hr))
            return hr;
        hr = p->QueryInterface(iid, result);
        if (FAILED(hr))
            delete p;
        return hr;
    }
};

// T1 without an outer unknown, T2 with one. An outer object may only ask for IID_IUnknown: it must hold the
// inner object's own IUnknown, the one that is not delegated back to it.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT CreateInstance(void* pv, REFIID iid, void** result) {
        if (!pv)
            return T1::CreateInstance(nullptr, iid, result);
        if (result && !IsEqualIID(iid, IID_IUnknown)) {
            *result = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        return T2::CreateInstance(pv, iid, result);
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT CreateInstance(void*, REFIID, void** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        return hr;
    }
};

// The class-level part of a creatable class: its CLSID and its creator (aggregatable unless the class
// declares otherwise with DECLARE_NOT_AGGREGATABLE or DECLARE_ONLY_AGGREGATABLE).
template <class T, const CLSID* pclsid = &GUID_NULL>
class CComCoClass {
public:
    DECLARE_AGGREGATABLE(T)

    static const CLSID& GetObjectCLSID() { return *pclsid; }

    template <class Q>
    static HRESULT CreateInstance(IUnknown* outer, Q** result) {
        return T::_CreatorClass::CreateInstance(outer, ::krx::com::uuid_of<Q>(),
                                                reinterpret_cast<void**>(result));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** result) {
        return T::_CreatorClass::CreateInstance(nullptr, ::krx::com::uuid_of<Q>(),
                                                reinterpret_cast<void**>(result));
    }
};

namespace ATL {
using ::CComAggObject;
using ::CComAutoCriticalSection;
using ::CComCoClass;
using ::CComContainedObject;
using ::CComCreator;
using ::CComCreator2;
using ::CComCriticalSection;
using ::CComFailCreator;
using ::CComFakeCriticalSection;
using ::CComGlobalCriticalSectionThreadModel;
using ::CComGlobalsThreadModel;
using ::CComMultiThreadModel;
using ::CComMultiThreadModelNoCS;
using ::CComObject;
using ::CComObjectCached;
using ::CComObjectRootBase;
using ::CComObjectRootEx;
using ::CComObjectRootGlobalCS;
using ::CComObjectStackEx;
using ::CComObjectThreadModel;
using ::CComSingleThreadModel;
} // namespace ATL
