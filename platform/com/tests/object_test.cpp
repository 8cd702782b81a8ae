#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <vector>

#ifndef KRX_COM_COUNT_OBJECTS
#error "these tests count live objects: build them without NDEBUG"
#endif

namespace {

struct IAlpha : IUnknown {
    virtual HRESULT Alpha(int* out) = 0;
};
struct IBeta : IUnknown {
    virtual HRESULT Beta(int* out) = 0;
};
inline constexpr IID IID_IAlpha = krx::guid("6F0C1E52-1B0A-4D5E-9A31-2C4E517D8801");
inline constexpr IID IID_IBeta = krx::guid("6F0C1E52-1B0A-4D5E-9A31-2C4E517D8802");
inline constexpr CLSID CLSID_Sample = krx::guid("6F0C1E52-1B0A-4D5E-9A31-2C4E517D8810");

} // namespace

KRX_UUID(IAlpha, IID_IAlpha)
KRX_UUID(IBeta, IID_IBeta)

namespace {

using krx::com::com_ptr;
using krx::com::live_objects;

// Every test ends with no live object and the module lock count where it started.
class com_objects : public testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(live_objects(), 0);
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
    }
    LONG m_locks = krx::com::module_lock_count.load();
};

// A creatable, aggregatable class with two interfaces.
class CSample : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CSample, &CLSID_Sample>,
                public IAlpha,
                public IBeta {
public:
    BEGIN_COM_MAP(CSample)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IBeta)
    END_COM_MAP()

    HRESULT Alpha(int* out) override {
        *out = 1;
        return S_OK;
    }
    HRESULT Beta(int* out) override {
        *out = 2;
        return S_OK;
    }
};

static_assert(std::is_same_v<ATL::CComObject<CSample>, CComObject<CSample>>);
static_assert(std::is_base_of_v<ATL::CComObjectRootEx<ATL::CComGlobalCriticalSectionThreadModel>,
                                ATL::CComObjectRootGlobalCS>);

// Whatever the starting interface, QueryInterface answers the same map and IUnknown is the same pointer.
TEST_F(com_objects, identity_and_interface_map) {
    CComObject<CSample>* raw = nullptr;
    ASSERT_EQ(CComObject<CSample>::CreateInstance(&raw), S_OK);
    com_ptr<IAlpha> alpha(raw);
    com_ptr<IUnknown> identity;
    ASSERT_EQ(alpha->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);

    const IID* starts[] = {&IID_IUnknown, &IID_IAlpha, &IID_IBeta};
    struct row {
        const IID* iid;
        HRESULT hr;
    } rows[] = {{&IID_IUnknown, S_OK},
                {&IID_IAlpha, S_OK},
                {&IID_IBeta, S_OK},
                {&IID_NULL, E_NOINTERFACE},
                {&CLSID_Sample, E_NOINTERFACE}};
    for (const IID* start : starts) {
        com_ptr<IUnknown> from;
        ASSERT_EQ(identity->QueryInterface(*start, from.put_void()), S_OK);
        for (const row& r : rows) {
            IUnknown* got = reinterpret_cast<IUnknown*>(0x1);
            EXPECT_EQ(from->QueryInterface(*r.iid, reinterpret_cast<void**>(&got)), r.hr);
            if (FAILED(r.hr)) {
                EXPECT_EQ(got, nullptr);
                continue;
            }
            com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(got);
            com_ptr<IUnknown> back;
            ASSERT_EQ(got->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
            EXPECT_EQ(back.get(), identity.get());
        }
        EXPECT_EQ(from->QueryInterface(IID_IAlpha, nullptr), E_POINTER);
    }
    int v = 0;
    EXPECT_EQ(alpha.as<IBeta>()->Beta(&v), S_OK);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(live_objects<CSample>(), 1);
    EXPECT_EQ(krx::com::module_lock_count.load(), m_locks + 1);
}

TEST_F(com_objects, concurrent_counts_free_the_object_once) {
    com_ptr<IAlpha> alpha;
    ASSERT_EQ(CSample::CreateInstance(alpha.put()), S_OK);
    constexpr int threads = 4;
    constexpr int rounds = 50000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([p = alpha.get()] {
            for (int i = 0; i < rounds; ++i) {
                p->AddRef();
                com_ptr<IBeta> beta;
                p->QueryInterface(IID_IBeta, beta.put_void());
                p->Release();
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(alpha->AddRef(), 2u);
    EXPECT_EQ(alpha->Release(), 1u);
    EXPECT_EQ(live_objects<CSample>(), 1);
    EXPECT_EQ(alpha.detach()->Release(), 0u);
    EXPECT_EQ(live_objects<CSample>(), 0);
}

// FinalConstruct fails after handing out and dropping references to itself.
class CFailing : public CComObjectRootEx<CComSingleThreadModel>, public CComCoClass<CFailing>, public IAlpha {
public:
    BEGIN_COM_MAP(CFailing)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        com_ptr<IUnknown> self;
        GetControllingUnknown()->QueryInterface(IID_IUnknown, self.put_void());
        return E_ACCESSDENIED;
    }
    void FinalRelease() { ++final_releases; }
    HRESULT Alpha(int*) override { return E_NOTIMPL; }

    static inline int final_releases = 0;
};

// A controlling unknown for aggregates made directly; it answers nothing but counts what reaches it.
class fake_outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_count); }
    ULONG Release() override { return static_cast<ULONG>(--m_count); }
    LONG m_count = 1;
};

TEST_F(com_objects, final_construct_failure_leaves_nothing) {
    fake_outer outer;
    struct path {
        const char* name;
        HRESULT (*create)(IUnknown* outer, void** result);
    } paths[] = {
        {"CComObject",
         [](IUnknown*, void** r) {
             return CComObject<CFailing>::CreateInstance(reinterpret_cast<CComObject<CFailing>**>(r));
         }},
        {"creator",
         [](IUnknown*, void** r) { return CFailing::_CreatorClass::CreateInstance(nullptr, IID_IAlpha, r); }},
        {"aggregated creator",
         [](IUnknown* o, void** r) { return CFailing::_CreatorClass::CreateInstance(o, IID_IUnknown, r); }},
        {"CComAggObject",
         [](IUnknown* o, void** r) {
             return CComAggObject<CFailing>::CreateInstance(o,
                                                            reinterpret_cast<CComAggObject<CFailing>**>(r));
         }},
        {"CComObjectCached",
         [](IUnknown*, void** r) {
             return CComObjectCached<CFailing>::CreateInstance(
                 reinterpret_cast<CComObjectCached<CFailing>**>(r));
         }},
    };
    for (const path& p : paths) {
        SCOPED_TRACE(p.name);
        CFailing::final_releases = 0;
        void* result = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(p.create(&outer, &result), E_ACCESSDENIED);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(live_objects<CFailing>(), 0);
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
        EXPECT_EQ(CFailing::final_releases, 1);
        EXPECT_EQ(outer.m_count, 1);
    }
}

// FinalConstruct that takes and drops a reference to itself must not destroy the object it builds.
class CSelfReferencing : public CComObjectRootEx<CComMultiThreadModel>, public IAlpha {
public:
    BEGIN_COM_MAP(CSelfReferencing)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        com_ptr<IAlpha> self;
        return QueryInterface(IID_IAlpha, self.put_void());
    }
    HRESULT Alpha(int* out) override {
        *out = 7;
        return S_OK;
    }
};

TEST_F(com_objects, final_construct_may_take_references) {
    CComObject<CSelfReferencing>* raw = nullptr;
    ASSERT_EQ(CComObject<CSelfReferencing>::CreateInstance(&raw), S_OK);
    EXPECT_EQ(live_objects<CSelfReferencing>(), 1);
    EXPECT_EQ(raw->AddRef(), 1u);
    int v = 0;
    EXPECT_EQ(raw->Alpha(&v), S_OK);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(raw->Release(), 0u);
}

class CNotAggregatable : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CNotAggregatable>,
                         public IAlpha {
public:
    DECLARE_NOT_AGGREGATABLE(CNotAggregatable)
    BEGIN_COM_MAP(CNotAggregatable)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()
    HRESULT Alpha(int*) override { return S_OK; }
};

class COnlyAggregatable : public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<COnlyAggregatable>,
                          public IAlpha {
public:
    DECLARE_ONLY_AGGREGATABLE(COnlyAggregatable)
    BEGIN_COM_MAP(COnlyAggregatable)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()
    HRESULT Alpha(int*) override { return S_OK; }
};

TEST_F(com_objects, creators) {
    EXPECT_EQ(CSample::GetObjectCLSID(), CLSID_Sample);
    EXPECT_EQ(CNotAggregatable::GetObjectCLSID(), CLSID_NULL);

    fake_outer outer;
    using creator = HRESULT (*)(void*, REFIID, void**);
    struct row {
        const char* name;
        creator create;
        IUnknown* outer;
        const IID* iid;
        HRESULT hr;
    } rows[] = {
        {"plain", &CSample::_CreatorClass::CreateInstance, nullptr, &IID_IBeta, S_OK},
        {"plain, unknown interface", &CSample::_CreatorClass::CreateInstance, nullptr, &CLSID_Sample,
         E_NOINTERFACE},
        {"aggregated", &CSample::_CreatorClass::CreateInstance, &outer, &IID_IUnknown, S_OK},
        {"aggregated, not IUnknown", &CSample::_CreatorClass::CreateInstance, &outer, &IID_IAlpha,
         CLASS_E_NOAGGREGATION},
        {"not aggregatable", &CNotAggregatable::_CreatorClass::CreateInstance, nullptr, &IID_IAlpha, S_OK},
        {"not aggregatable, outer", &CNotAggregatable::_CreatorClass::CreateInstance, &outer, &IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"only aggregatable", &COnlyAggregatable::_CreatorClass::CreateInstance, &outer, &IID_IUnknown, S_OK},
        {"only aggregatable, no outer", &COnlyAggregatable::_CreatorClass::CreateInstance, nullptr,
         &IID_IAlpha, E_FAIL},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        IUnknown* result = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(r.create(r.outer, *r.iid, reinterpret_cast<void**>(&result)), r.hr);
        EXPECT_EQ(SUCCEEDED(r.hr), result != nullptr);
        EXPECT_EQ(live_objects(), SUCCEEDED(r.hr) ? 1 : 0);
        if (result) {
            // An aggregate's own IUnknown is not delegated: its count is its own, the outer's is untouched.
            EXPECT_EQ(result->Release(), 0u);
        }
        EXPECT_EQ(live_objects(), 0);
        EXPECT_EQ(outer.m_count, 1);
        EXPECT_EQ(r.create(r.outer, *r.iid, nullptr), E_POINTER);
    }

    com_ptr<IBeta> beta;
    EXPECT_EQ(CSample::CreateInstance(beta.put()), S_OK);
    com_ptr<IUnknown> inner;
    EXPECT_EQ(CSample::CreateInstance(&outer, inner.put()), S_OK);
    com_ptr<IAlpha> refused;
    EXPECT_EQ(CNotAggregatable::CreateInstance(&outer, refused.put()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(refused);
    EXPECT_EQ(live_objects<CSample>(), 2);
}

TEST_F(com_objects, cached_object_locks_the_module_from_its_second_reference) {
    CComObjectCached<CSample>* cached = nullptr;
    ASSERT_EQ(CComObjectCached<CSample>::CreateInstance(&cached), S_OK);
    EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
    EXPECT_EQ(cached->AddRef(), 1u); // the keeper's reference
    EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
    {
        com_ptr<IAlpha> client;
        ASSERT_EQ(cached->QueryInterface(client.put()), S_OK);
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks + 1);
        com_ptr<IBeta> second = client.as<IBeta>();
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks + 1);
    }
    EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
    EXPECT_EQ(live_objects<CSample>(), 1);
    EXPECT_EQ(cached->Release(), 0u);
}

class CStackSample : public CComObjectRootEx<CComSingleThreadModel>, public IAlpha {
public:
    BEGIN_COM_MAP(CStackSample)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()
    HRESULT FinalConstruct() {
        m_constructed = true;
        return S_FALSE;
    }
    HRESULT Alpha(int* out) override {
        *out = m_constructed ? 3 : 0;
        return S_OK;
    }
    bool m_constructed = false;
};

TEST_F(com_objects, stack_object) {
    {
        CComObjectStackEx<CStackSample> object;
        EXPECT_EQ(object.m_hResFinalConstruct, S_FALSE);
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks);
        com_ptr<IAlpha> alpha;
        ASSERT_EQ(object.QueryInterface(alpha.put()), S_OK);
        EXPECT_EQ(object.AddRef(), 2u);
        EXPECT_EQ(object.Release(), 1u);
        int v = 0;
        EXPECT_EQ(alpha->Alpha(&v), S_OK);
        EXPECT_EQ(v, 3);
        alpha.reset(); // the count reaches 0 and the object stays
        EXPECT_EQ(live_objects<CStackSample>(), 1);
        EXPECT_EQ(object.AddRef(), 1u);
        EXPECT_EQ(object.Release(), 0u);
    }
    EXPECT_EQ(live_objects<CStackSample>(), 0);
}

TEST_F(com_objects, stack_object_with_a_reference_left_is_a_fault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CComObjectStackEx<CStackSample> object;
            object.AddRef();
        },
        "outlives");
}

// The inner class: its map answers IBeta; created aggregated by COuter.
class CInner : public CComObjectRootEx<CComMultiThreadModel>, public CComCoClass<CInner>, public IBeta {
public:
    BEGIN_COM_MAP(CInner)
    COM_INTERFACE_ENTRY(IBeta)
    END_COM_MAP()
    HRESULT Beta(int* out) override {
        // Reaches the whole object through its controlling unknown, as aggregated code must.
        com_ptr<IAlpha> alpha;
        HRESULT hr = GetControllingUnknown()->QueryInterface(IID_IAlpha, alpha.put_void());
        if (FAILED(hr))
            return hr;
        return alpha->Alpha(out);
    }
};

// The outer class holds the inner object's own IUnknown and passes IBeta to it.
class COuter : public CComObjectRootEx<CComMultiThreadModel>, public CComCoClass<COuter>, public IAlpha {
public:
    BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IBeta, m_inner)
    END_COM_MAP()

    HRESULT FinalConstruct() { return CInner::CreateInstance(GetControllingUnknown(), &m_inner); }
    void FinalRelease() {
        if (m_inner)
            m_inner->Release();
    }
    HRESULT Alpha(int* out) override {
        *out = 41;
        return S_OK;
    }

    IUnknown* m_inner = nullptr;
};

TEST_F(com_objects, aggregation) {
    com_ptr<IAlpha> alpha;
    ASSERT_EQ(COuter::CreateInstance(alpha.put()), S_OK);
    EXPECT_EQ(live_objects<COuter>(), 1);
    EXPECT_EQ(live_objects<CInner>(), 1);
    EXPECT_EQ(krx::com::module_lock_count.load(), m_locks + 2);

    com_ptr<IBeta> beta = alpha.as<IBeta>();
    ASSERT_TRUE(beta);
    int v = 0;
    EXPECT_EQ(beta->Beta(&v), S_OK);
    EXPECT_EQ(v, 41);

    // One identity through both sides.
    com_ptr<IUnknown> from_outer = alpha.as<IUnknown>();
    com_ptr<IUnknown> from_inner = beta.as<IUnknown>();
    EXPECT_EQ(from_outer.get(), from_inner.get());
    EXPECT_EQ(beta.as<IAlpha>().get(), alpha.get());
    EXPECT_TRUE(beta.is_same_object(alpha.get()));

    // References taken through the inner interfaces count on the outer object; the inner object's own
    // count is the outer's one reference.
    auto* outer_object = static_cast<CComObject<COuter>*>(alpha.get());
    IUnknown* inner = outer_object->m_inner;
    ULONG outer_count = alpha->AddRef();
    EXPECT_EQ(beta->AddRef(), outer_count + 1);
    EXPECT_EQ(beta->Release(), outer_count);
    alpha->Release();
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    com_ptr<IUnknown> inner_self;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, inner_self.put_void()), S_OK);
    EXPECT_EQ(inner_self.get(), inner);
    inner_self.reset();

    // Dropping the outer references frees both objects, each once.
    alpha.reset();
    from_outer.reset();
    from_inner.reset();
    EXPECT_EQ(live_objects<COuter>(), 1);
    beta.reset();
    EXPECT_EQ(live_objects<COuter>(), 0);
    EXPECT_EQ(live_objects<CInner>(), 0);
}

class CGlobalLocked : public CComObjectRootGlobalCS, public IAlpha {
public:
    BEGIN_COM_MAP(CGlobalLocked)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()
    HRESULT Alpha(int*) override { return S_OK; }
};

TEST_F(com_objects, global_lock_is_shared_by_all_objects_and_reentrant) {
    CComObjectStackEx<CGlobalLocked> first;
    CComObjectStackEx<CGlobalLocked> second;
    auto try_from_other_thread = [] {
        bool entered = false;
        std::thread([&] {
            entered = TryEnterCriticalSection(&krx::com::module_critical_section);
            if (entered)
                LeaveCriticalSection(&krx::com::module_critical_section);
        }).join();
        return entered;
    };
    {
        CGlobalLocked::ObjectLock outer_lock(&first);
        CGlobalLocked::ObjectLock inner_lock(&second); // the same section, entered again
        EXPECT_FALSE(try_from_other_thread());
    }
    EXPECT_TRUE(try_from_other_thread());
}

} // namespace

TEST(com_object_roots, a_root_without_a_lock_is_no_larger_than_its_count_and_one_with_a_lock_keeps_it) {
    EXPECT_EQ(sizeof(CComObjectRootEx<CComSingleThreadModel>), sizeof(CComObjectRootBase));
    EXPECT_EQ(sizeof(CComObjectRootEx<CComMultiThreadModelNoCS>), sizeof(CComObjectRootBase));
    EXPECT_GE(sizeof(CComObjectRootEx<CComMultiThreadModel>),
              sizeof(CComObjectRootBase) + sizeof(CComAutoCriticalSection));
    // Its lock still works for the objects that have one.
    CComObjectRootEx<CComMultiThreadModel> locked;
    { CComObjectRootEx<CComMultiThreadModel>::ObjectLock held(&locked); }
    locked.Lock();
    locked.Unlock();
}
