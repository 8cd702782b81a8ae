// Generic composite monikers: a list of two or more monikers, none of them a composite, each bound and
// shown in the context of the ones on its left.
//
// Saved form: the number of elements (u32, little-endian), then each element as OleSaveToStream writes
// it, its class id followed by what its own Save writes.
#include "generic_composite.h"

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objidl.h>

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

// Element count of the saved form.
constexpr ULONG count_bytes = 4;
// Class id in front of each saved element.
constexpr ULONG class_id_bytes = 16;

// Immutable once made or loaded, so no method takes a lock; a composite must not be loaded while another
// thread uses it. One made by its class object holds no element until it is loaded; until then every
// method that needs them fails with E_UNEXPECTED.
class generic_composite : public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<generic_composite, &CLSID_CompositeMoniker>,
                          public IMoniker,
                          public composite_access {
public:
    DECLARE_NOT_AGGREGATABLE(generic_composite)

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

    // Replaces the elements with those read; on failure the composite keeps what it held. A saved form
    // with fewer than two elements or with a composite among them is refused (E_UNEXPECTED).
    HRESULT Load(IStream* pStm) override {
        if (!pStm)
            return E_POINTER;
        BYTE count_field[count_bytes];
        HRESULT hr = read_exact(pStm, count_field, count_bytes);
        if (FAILED(hr))
            return hr;
        const ULONG count = static_cast<ULONG>(count_field[0]) | (static_cast<ULONG>(count_field[1]) << 8) |
                            (static_cast<ULONG>(count_field[2]) << 16) |
                            (static_cast<ULONG>(count_field[3]) << 24);
        if (count < 2)
            return E_UNEXPECTED;
        try {
            moniker_list elements;
            // The count is not trusted for a reservation: the stream ends long before a false one is reached.
            for (ULONG i = 0; i < count; ++i) {
                com_ptr<IMoniker> element;
                hr = load_element(pStm, element.put());
                if (FAILED(hr))
                    return hr;
                elements.push_back(std::move(element));
            }
            m_elements = std::move(elements);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT Save(IStream* pStm, BOOL fClearDirty) override {
        if (!pStm)
            return E_POINTER;
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
        const auto count = static_cast<ULONG>(m_elements.size());
        const BYTE count_field[count_bytes] = {static_cast<BYTE>(count), static_cast<BYTE>(count >> 8),
                                               static_cast<BYTE>(count >> 16),
                                               static_cast<BYTE>(count >> 24)};
        ULONG written = 0;
        HRESULT hr = pStm->Write(count_field, count_bytes, &written);
        if (FAILED(hr))
            return hr;
        if (written != count_bytes)
            return STG_E_MEDIUMFULL;
        for (const auto& element : m_elements) {
            CLSID clsid;
            hr = element->GetClassID(&clsid);
            if (SUCCEEDED(hr))
                hr = WriteClassStm(pStm, clsid);
            if (SUCCEEDED(hr))
                hr = element->Save(pStm, fClearDirty);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    // The count, and each element's class id and largest saved size; fails as the first element does.
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override {
        if (!pcbSize)
            return E_POINTER;
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
        ULONGLONG total = count_bytes;
        for (const auto& element : m_elements) {
            ULARGE_INTEGER size{};
            HRESULT hr = element->GetSizeMax(&size);
            if (FAILED(hr))
                return hr;
            total += class_id_bytes + size.QuadPart;
        }
        pcbSize->QuadPart = total;
        return S_OK;
    }

    // The last element binds; everything on its left is its moniker to the left.
    HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
        if (!ppvResult)
            return E_POINTER;
        *ppvResult = nullptr;
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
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
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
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
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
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
        if (m_elements.size() < 2)
            return E_UNEXPECTED;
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

    // Reads exactly count bytes; STG_E_INCOMPLETE when the stream ends first.
    static HRESULT read_exact(IStream* stream, void* buffer, ULONG count) {
        ULONG read = 0;
        HRESULT hr = stream->Read(buffer, count, &read);
        if (FAILED(hr))
            return hr;
        return read == count ? S_OK : STG_E_INCOMPLETE;
    }

    // One saved element: its class id, then its own saved form. A composite there is refused before it is
    // made, so that a crafted stream cannot nest loads without end.
    static HRESULT load_element(IStream* stream, IMoniker** element) {
        CLSID clsid;
        HRESULT hr = ReadClassStm(stream, &clsid);
        if (hr == STG_E_READFAULT)
            return STG_E_INCOMPLETE;
        if (FAILED(hr))
            return hr;
        if (IsEqualCLSID(clsid, CLSID_CompositeMoniker))
            return E_UNEXPECTED;
        com_ptr<IMoniker> moniker;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMoniker, moniker.put_void());
        if (SUCCEEDED(hr))
            hr = moniker->Load(stream);
        if (FAILED(hr))
            return hr;
        *element = moniker.detach();
        return S_OK;
    }

    moniker_list m_elements; // two or more (none before a Load), none a composite
};

// One element stands for itself; more make a composite.
HRESULT make_moniker(moniker_list elements, IMoniker** result) {
    *result = nullptr;
    if (elements.empty())
        return E_UNEXPECTED; // only composites that were never loaded were given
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

namespace krx::com::detail {

HRESULT composite_class_object(REFIID iid, void** object) {
    return class_object_of<generic_composite>(iid, object);
}

} // namespace krx::com::detail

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
