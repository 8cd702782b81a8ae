// The bind context of CreateBindCtx.
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/moniker.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;

// Thread-safe: every member is guarded by the object's lock. References are dropped only after the lock
// is let go, because releasing an object may call back into this bind context.
class bind_context : public CComObjectRootEx<CComMultiThreadModel>, public IBindCtx {
public:
    // The map lists IBindCtx alone; QueryInterface is answered from it, so an interface added to
    // the base list needs an entry here too.
    BEGIN_COM_MAP(bind_context)
    COM_INTERFACE_ENTRY(IBindCtx)
    END_COM_MAP()

    HRESULT RegisterObjectBound(IUnknown* punk) override {
        if (!punk)
            return E_INVALIDARG;
        try {
            ObjectLock lock(this);
            // Nothing looks for duplicates: an object registered twice holds two entries and needs
            // two revocations.
            m_bound.emplace_back(punk);
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes a result code here, so that no exception leaves
            // through the COM interface.
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT RevokeObjectBound(IUnknown* punk) override {
        if (!punk)
            return E_INVALIDARG;
        // Declared outside the inner block, so that it is destroyed, and the object released,
        // after the lock's scope has ended.
        com_ptr<IUnknown> revoked;
        {
            ObjectLock lock(this);
            // Compares the pointers as they are, without asking for the identity IUnknown, so the
            // caller must pass the same pointer value it registered. The first match is taken.
            auto it = std::find_if(m_bound.begin(), m_bound.end(),
                                   [punk](const com_ptr<IUnknown>& p) { return p.get() == punk; });
            if (it == m_bound.end())
                return MK_E_NOTBOUND;
            revoked = std::move(*it);
            m_bound.erase(it);
        }
        return S_OK;
    }

    HRESULT ReleaseBoundObjects() override {
        std::vector<com_ptr<IUnknown>> released;
        {
            ObjectLock lock(this);
            // The swap leaves m_bound empty before the first object is released. An object that
            // registers another one while it is being released adds to the fresh list, which this
            // call does not touch.
            released.swap(m_bound);
        }
        return S_OK;
    }

    HRESULT SetBindOptions(BIND_OPTS* pbindopts) override {
        // A larger structure is accepted, as an extended one begins with the same fields; what
        // follows them is ignored.
        if (!pbindopts || pbindopts->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        ObjectLock lock(this);
        // Copied field by field to leave m_options.cbStruct at sizeof(BIND_OPTS), whatever larger
        // size the caller passed.
        m_options.grfFlags = pbindopts->grfFlags;
        m_options.grfMode = pbindopts->grfMode;
        m_options.dwTickCountDeadline = pbindopts->dwTickCountDeadline;
        return S_OK;
    }

    HRESULT GetBindOptions(BIND_OPTS* pbindopts) override {
        // The caller must set cbStruct before the call. On success it is overwritten with
        // sizeof(BIND_OPTS), along with the other fields.
        if (!pbindopts || pbindopts->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        ObjectLock lock(this);
        *pbindopts = m_options;
        return S_OK;
    }

    HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) override {
        if (!pprot)
            return E_POINTER;
        *pprot = nullptr;
        return E_NOTIMPL;
    }

    HRESULT RegisterObjectParam(LPCOLESTR pszKey, IUnknown* punk) override {
        if (!pszKey || !punk)
            return E_INVALIDARG;
        // Starts with the new object and, when the name is already known, ends with the old one
        // after the swap. It is declared before the lock, so the old object is released once the
        // lock is gone.
        com_ptr<IUnknown> replaced(punk);
        try {
            ObjectLock lock(this);
            // A known name keeps its place in the list: registering a, b and then a again still
            // enumerates as a, b.
            if (auto it = find_param(pszKey); it != m_params.end())
                it->second.swap(replaced);
            else
                m_params.emplace_back(pszKey, std::move(replaced));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetObjectParam(LPCOLESTR pszKey, IUnknown** ppunk) override {
        if (!ppunk)
            return E_POINTER;
        *ppunk = nullptr;
        if (!pszKey)
            return E_INVALIDARG;
        // The lock is held until the caller's own reference has been made; otherwise another
        // thread could revoke the parameter and release the object in between.
        ObjectLock lock(this);
        auto it = find_param(pszKey);
        if (it == m_params.end())
            return E_FAIL;
        *ppunk = com_ptr<IUnknown>(it->second).detach();
        return S_OK;
    }

    HRESULT EnumObjectParam(IEnumString** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        *ppenum = nullptr;
        // keys owns copies of the names and items points into them, so keys has to outlive the
        // call that creates the enumerator.
        std::vector<std::u16string> keys;
        std::vector<LPOLESTR> items;
        try {
            {
                ObjectLock lock(this);
                for (const auto& param : m_params)
                    keys.push_back(param.first);
            }
            // A second loop, because the pointers may be taken only when keys has stopped growing:
            // a reallocation moves the strings, and a short string keeps its text inside itself.
            for (std::u16string& key : keys)
                items.push_back(key.data());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return krx::com::create_enumerator(items, ppenum);
    }

    HRESULT RevokeObjectParam(LPCOLESTR pszKey) override {
        if (!pszKey)
            return E_INVALIDARG;
        com_ptr<IUnknown> revoked;
        {
            ObjectLock lock(this);
            auto it = find_param(pszKey);
            // An unknown name gives S_FALSE, which is a success code, whereas RevokeObjectBound
            // fails for an unknown object.
            if (it == m_params.end())
                return S_FALSE;
            revoked = std::move(it->second);
            m_params.erase(it);
        }
        return S_OK;
    }

private:
    using param = std::pair<std::u16string, com_ptr<IUnknown>>;

    // Names compare exactly, case included.
    std::vector<param>::iterator find_param(std::u16string_view key) {
        // The caller must hold the lock, and keep it for as long as it uses the iterator: a change
        // to m_params by another thread could invalidate it.
        return std::find_if(m_params.begin(), m_params.end(),
                            [key](const param& p) { return p.first == key; });
    }

    std::vector<param> m_params; // in registration order, for EnumObjectParam
    std::vector<com_ptr<IUnknown>> m_bound;
    BIND_OPTS m_options{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
};

} // namespace

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc) {
    if (!ppbc)
        return E_POINTER;
    *ppbc = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    CComObject<bind_context>* object = nullptr;
    HRESULT hr = CComObject<bind_context>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // CreateInstance hands out an object whose reference count is zero; this first reference
    // belongs to the caller.
    object->AddRef();
    *ppbc = object;
    return S_OK;
}
