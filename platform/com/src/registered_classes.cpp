// The class objects a process serves itself: CoRegisterClassObject, CoRevokeClassObject,
// CoResumeClassObject, and the activator that finds them.
#include <krx/com/detail/activator.h>

#include <mutex>
#include <vector>

namespace {

struct registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object; // one reference, held until revoked
    DWORD context;
    DWORD flags;
    bool suspended;
    bool handed_out;
};

// Every member is guarded by lock. Never destroyed: a registration left at exit keeps its object.
struct class_registry {
    std::mutex lock;
    std::vector<registration> entries;
    DWORD next_cookie = 1;
};

class_registry& registry() {
    static auto* r = new class_registry;
    return *r;
}

class registered_class_activator final : public krx::com::detail::activator {
public:
    HRESULT get_class_object(const krx::com::detail::activation_request& request, REFIID iid,
                             void** object) override {
        IUnknown* found = nullptr;
        {
            auto& r = registry();
            std::lock_guard guard(r.lock);
            for (auto& e : r.entries) {
                if (!IsEqualCLSID(e.clsid, request.clsid) || !(e.context & request.context) || e.suspended)
                    continue;
                if (e.flags == REGCLS_SINGLEUSE && e.handed_out)
                    continue;
                e.handed_out = true;
                found = e.object;
                found->AddRef();
                break;
            }
        }
        if (!found)
            return REGDB_E_CLASSNOTREG;
        // Asked outside the lock: the object may activate other classes while it answers.
        HRESULT hr = found->QueryInterface(iid, object);
        found->Release();
        return hr;
    }
};

} // namespace

namespace krx::com::detail {

activator& registered_classes() {
    static registered_class_activator instance;
    return instance;
}

} // namespace krx::com::detail

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister) {
    if (!lpdwRegister)
        return E_INVALIDARG;
    *lpdwRegister = 0;
    constexpr DWORD known_flags = REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE | REGCLS_SUSPENDED;
    if (!pUnk || (flags & ~known_flags) || !(dwClsContext & CLSCTX_ALL))
        return E_INVALIDARG;
    DWORD use = flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE);
    if (use == (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE))
        return E_INVALIDARG;
    DWORD context = dwClsContext;
    // A class object for other processes that may be used many times serves this one too.
    if (use == REGCLS_MULTIPLEUSE && (context & CLSCTX_LOCAL_SERVER))
        context |= CLSCTX_INPROC_SERVER;

    pUnk->AddRef();
    auto& r = registry();
    std::lock_guard guard(r.lock);
    DWORD cookie = r.next_cookie++;
    if (r.next_cookie == 0)
        r.next_cookie = 1;
    r.entries.push_back({cookie, rclsid, pUnk, context, use, (flags & REGCLS_SUSPENDED) != 0, false});
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    IUnknown* object = nullptr;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
            if (it->cookie == dwRegister) {
                object = it->object;
                r.entries.erase(it);
                break;
            }
        }
    }
    if (!object)
        return CO_E_OBJNOTREG;
    // Released outside the lock: the object's destruction may revoke or activate classes itself.
    object->Release();
    return S_OK;
}

HRESULT CoResumeClassObject() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& e : r.entries)
        e.suspended = false;
    return S_OK;
}
