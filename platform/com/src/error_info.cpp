// The error object of CreateErrorInfo and the per-thread slot of SetErrorInfo and GetErrorInfo.
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/oleauto.h>

#include <new>
#include <optional>
#include <string>

namespace {

// Plain data behind both interfaces; free threaded, its fields guarded by its own lock.
class error_object : public CComObjectRootEx<CComMultiThreadModel>,
                     public IErrorInfo,
                     public ICreateErrorInfo {
public:
    BEGIN_COM_MAP(error_object)
    COM_INTERFACE_ENTRY(IErrorInfo)
    COM_INTERFACE_ENTRY(ICreateErrorInfo)
    END_COM_MAP()

    STDMETHODIMP GetGUID(GUID* guid) override {
        if (!guid)
            return E_POINTER;
        ObjectLock lock(this);
        *guid = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override { return get(m_source, source); }
    STDMETHODIMP GetDescription(BSTR* description) override { return get(m_description, description); }
    STDMETHODIMP GetHelpFile(BSTR* helpFile) override { return get(m_help_file, helpFile); }
    STDMETHODIMP GetHelpContext(DWORD* helpContext) override {
        if (!helpContext)
            return E_POINTER;
        ObjectLock lock(this);
        *helpContext = m_help_context;
        return S_OK;
    }

    STDMETHODIMP SetGUID(REFGUID guid) override {
        ObjectLock lock(this);
        m_guid = guid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPCOLESTR source) override { return set(m_source, source); }
    STDMETHODIMP SetDescription(LPCOLESTR description) override { return set(m_description, description); }
    STDMETHODIMP SetHelpFile(LPCOLESTR helpFile) override { return set(m_help_file, helpFile); }
    STDMETHODIMP SetHelpContext(DWORD helpContext) override {
        ObjectLock lock(this);
        m_help_context = helpContext;
        return S_OK;
    }

private:
    using field = std::optional<std::u16string>;

    HRESULT get(const field& value, BSTR* out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ObjectLock lock(this);
        if (!value)
            return S_OK;
        *out = SysAllocStringLen(value->data(), static_cast<UINT>(value->size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT set(field& value, LPCOLESTR text) {
        try {
            field copy;
            if (text)
                copy.emplace(text);
            ObjectLock lock(this);
            value.swap(copy);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    GUID m_guid = GUID_NULL;
    field m_source;
    field m_description;
    field m_help_file;
    DWORD m_help_context = 0;
};

// The calling thread's error information; released when the thread ends.
thread_local krx::com::com_ptr<IErrorInfo> t_error_info;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    CComObject<error_object>* object = nullptr;
    HRESULT hr = CComObject<error_object>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    *info = object;
    object->AddRef();
    return S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0)
        return E_INVALIDARG;
    // The old object is released once the slot holds the new one, so its release never sees a half-changed
    // slot.
    krx::com::com_ptr<IErrorInfo> old = std::move(t_error_info);
    t_error_info = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved != 0)
        return E_INVALIDARG;
    if (!info)
        return E_POINTER;
    *info = t_error_info.detach();
    return *info ? S_OK : S_FALSE;
}
