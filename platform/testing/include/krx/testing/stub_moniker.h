// The IMoniker answers of the monikers that tests make: a test's moniker derives from stub_moniker<IMoniker>
// (or of an interface derived from IMoniker) and overrides what it uses, typically BindToObject,
// GetDisplayName (with display_text) and GetClassID. Header only; its users link the COM library themselves.
#pragma once

#include <win/moniker.h>
#include <win/objbase.h>

#include <cstring>
#include <string>

namespace krx::testing {

// A copy of text in task memory, as GetDisplayName hands it to its caller.
inline HRESULT display_text(const std::u16string& text, LPOLESTR* result) {
    if (!result)
        return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
    *result = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*result)
        return E_OUTOFMEMORY;
    std::memcpy(*result, text.c_str(), bytes);
    return S_OK;
}

// Every method E_NOTIMPL but IsDirty and IsSystemMoniker, which answer S_FALSE (never dirty, no system
// moniker).
template <class T = IMoniker>
class stub_moniker : public T {
public:
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** result) override {
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT IsEqual(IMoniker*) override { return E_NOTIMPL; }
    HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD*) override { return S_FALSE; }
};

} // namespace krx::testing
