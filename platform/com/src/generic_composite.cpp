// Generic composite monikers: a list of two or more monikers, none of them a composite, each bound and
// shown in the context of the ones on its left.
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/moniker.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using moniker_list = std::vector<com_ptr<IMoniker>>;

// Reaches the elements of a composite of this runtime, for flattening and comparison.
struct composite_access : IUnknown {
    virtual const moniker_list& elements() const = 0;

protected:
    ~composite_access() = default;
};
inline constexpr IID IID_composite_access = krx::guid("5A0E6B1D-3C47-4F0E-9D21-7B3E608C14A2");

} // namespace

KRX_UUID(composite_access, IID_composite_access)

namespace {

HRESULT make_moniker(moniker_list elements, IMoniker** result);

// Immutable once made, so no method takes a lock.
class generic_composite : public CComObjectRootEx<CComMultiThreadModel>,
                          public IMoniker,
                          public composite_access {
public:
    BEGIN_COM_MAP(generic_composite)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    COM_INTERFACE_ENTRY(composite_access)
    END_COM_MAP()

    void set_elements(moniker_list elements) { m_elements = std::move(elements); }
    const moniker_list& elements() const override { return m_elements; }

    HRESULT GetClassID(CLSID* pClassID) override {
        if (!pClassID)
            return E_POINTER;
        *pClassID = CLSID_CompositeMoniker;
        return S_OK;
    }

    HRESULT IsDirty() override {
        for (const auto& element : m_elements)
            if (element->IsDirty() == S_OK)
                return S_OK;
        return S_FALSE;
    }

    // Composites are stored as their display names, never as streams.
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // The last element binds; everything on its left is its moniker to the left.
    HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
        if (!ppvResult)
            return E_POINTER;
        *ppvResult = nullptr;
        com_ptr<IMoniker> left;
        HRESULT hr = left_of_last(pmkToLeft, left.put());
        if (FAILED(hr))
            return hr;
        return m_elements.back()->BindToObject(pbc, left, riidResult, ppvResult);
    }

    HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
        if (!ppvObj)
            return E_POINTER;
        *ppvObj = nullptr;
        com_ptr<IMoniker> left;
        HRESULT hr = left_of_last(pmkToLeft, left.put());
        if (FAILED(hr))
            return hr;
        return m_elements.back()->BindToStorage(pbc, left, riid, ppvObj);
    }

    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced) override {
        if (ppmkReduced)
            *ppmkReduced = nullptr;
        return E_NOTIMPL;
    }

    HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override {
        if (!ppmkComposite)
            return E_POINTER;
        *ppmkComposite = nullptr;
        if (!pmkRight)
            return E_INVALIDARG;
        if (fOnlyIfNotGeneric)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, pmkRight, ppmkComposite);
    }

    HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override {
        if (!ppenumMoniker)
            return E_POINTER;
        *ppenumMoniker = nullptr;
        std::vector<IMoniker*> items;
        try {
            for (const auto& element : m_elements)
                items.push_back(element.get());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (fForward)
            return krx::com::create_enumerator(items.begin(), items.end(), ppenumMoniker);
        return krx::com::create_enumerator(items.rbegin(), items.rend(), ppenumMoniker);
    }

    // Equal to a composite whose elements are equal one by one; an element's failure is passed on.
    HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
        if (!pmkOtherMoniker)
            return S_FALSE;
        com_ptr<composite_access> other;
        if (FAILED(pmkOtherMoniker->QueryInterface(IID_composite_access, other.put_void())))
            return S_FALSE;
        const moniker_list& theirs = other->elements();
        if (theirs.size() != m_elements.size())
            return S_FALSE;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            HRESULT hr = m_elements[i]->IsEqual(theirs[i]);
            if (hr != S_OK)
                return hr;
        }
        return S_OK;
    }

    // Combines the elements' hashes in order; fails as the first element without a hash does.
    HRESULT Hash(DWORD* pdwHash) override {
        if (!pdwHash)
            return E_POINTER;
        DWORD hash = 0;
        for (const auto& element : m_elements) {
            DWORD part = 0;
            HRESULT hr = element->Hash(&part);
            if (FAILED(hr))
                return hr;
            hash = ((hash << 5) | (hash >> 27)) ^ part;
        }
        *pdwHash = hash;
        return S_OK;
    }

    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }

    HRESULT Inverse(IMoniker** ppmk) override {
        if (ppmk)
            *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override {
        if (ppmkPrefix)
            *ppmkPrefix = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override {
        if (ppmkRelPath)
            *ppmkRelPath = nullptr;
        return E_NOTIMPL;
    }

    // The elements' display names one after the other, each asked with the monikers on its left.
    HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override {
        if (!ppszDisplayName)
            return E_POINTER;
        *ppszDisplayName = nullptr;
        std::u16string text;
        com_ptr<IMoniker> left(pmkToLeft);
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            LPOLESTR part = nullptr;
            HRESULT hr = m_elements[i]->GetDisplayName(pbc, left, &part);
            if (FAILED(hr))
                return hr;
            if (!part)
                return E_POINTER;
            try {
                text += part;
            } catch (const std::bad_alloc&) {
                CoTaskMemFree(part);
                return E_OUTOFMEMORY;
            }
            CoTaskMemFree(part);
            if (i + 1 < m_elements.size()) {
                com_ptr<IMoniker> next;
                hr = CreateGenericComposite(left, m_elements[i], next.put());
                if (FAILED(hr))
                    return hr;
                left = std::move(next);
            }
        }
        auto* result = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!result)
            return E_OUTOFMEMORY;
        std::memcpy(result, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        *ppszDisplayName = result;
        return S_OK;
    }

    // Text after the composite belongs to its last element, with everything on its left as context.
    HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPCOLESTR pszDisplayName, ULONG* pchEaten,
                             IMoniker** ppmkOut) override {
        if (!ppmkOut)
            return E_POINTER;
        *ppmkOut = nullptr;
        com_ptr<IMoniker> left;
        HRESULT hr = left_of_last(pmkToLeft, left.put());
        if (FAILED(hr))
            return hr;
        return m_elements.back()->ParseDisplayName(pbc, left, pszDisplayName, pchEaten, ppmkOut);
    }

    HRESULT IsSystemMoniker(DWORD* pdwMksys) override {
        if (!pdwMksys)
            return E_POINTER;
        *pdwMksys = MKSYS_GENERICCOMPOSITE;
        return S_OK;
    }

private:
    // pmkToLeft joined with every element but the last.
    HRESULT left_of_last(IMoniker* pmkToLeft, IMoniker** result) const {
        com_ptr<IMoniker> prefix;
        HRESULT hr;
        try {
            hr = make_moniker(moniker_list(m_elements.begin(), m_elements.end() - 1), prefix.put());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr))
            return hr;
        return CreateGenericComposite(pmkToLeft, prefix, result);
    }

    moniker_list m_elements; // two or more, none a composite
};

// One element stands for itself; more make a composite.
HRESULT make_moniker(moniker_list elements, IMoniker** result) {
    *result = nullptr;
    if (elements.size() == 1) {
        *result = elements.front().detach();
        return S_OK;
    }
    CComObject<generic_composite>* object = nullptr;
    HRESULT hr = CComObject<generic_composite>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->set_elements(std::move(elements));
    object->AddRef();
    *result = object;
    return S_OK;
}

// Appends the elements of a composite, or the moniker itself.
void append_elements(moniker_list& to, IMoniker* moniker) {
    com_ptr<composite_access> composite;
    if (SUCCEEDED(moniker->QueryInterface(IID_composite_access, composite.put_void())))
        to.insert(to.end(), composite->elements().begin(), composite->elements().end());
    else
        to.emplace_back(moniker);
}

} // namespace

HRESULT CreateGenericComposite(IMoniker* pmkFirst, IMoniker* pmkRest, IMoniker** ppmkComposite) {
    if (!ppmkComposite)
        return E_POINTER;
    *ppmkComposite = nullptr;
    if (!pmkFirst && !pmkRest)
        return E_INVALIDARG;
    if (!pmkFirst || !pmkRest) {
        *ppmkComposite = com_ptr<IMoniker>(pmkFirst ? pmkFirst : pmkRest).detach();
        return S_OK;
    }
    try {
        moniker_list elements;
        append_elements(elements, pmkFirst);
        append_elements(elements, pmkRest);
        return make_moniker(std::move(elements), ppmkComposite);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
