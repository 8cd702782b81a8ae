// The IMoniker answers of the monikers that tests make: a test's moniker derives from stub_moniker<IMoniker>
// and overrides what it uses, typically BindToObject, GetDisplayName (with display_text) and GetClassID;
// table_moniker is the whole moniker of a test's table of named objects. Header only; its users link the COM
// library themselves.
#pragma once

#include <krx/com/ptr.h>
#include <krx/testing/moniker_notimpl.h>
#include <win/atlcom.h>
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
// moniker), and BindToObject, which also clears its result.
template <class T = IMoniker>
class stub_moniker : public notimpl<T> {
public:
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** result) override {
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD*) override { return S_FALSE; }
};

// The display name of a moniker through a new bind context; empty on a failure.
inline std::u16string display_name_of(IMoniker* moniker) {
    krx::com::com_ptr<IBindCtx> context;
    LPOLESTR text = nullptr;
    if (!moniker || FAILED(CreateBindCtx(0, context.put())) ||
        FAILED(moniker->GetDisplayName(context.get(), nullptr, &text)))
        return {};
    std::u16string name = text ? text : u"";
    CoTaskMemFree(text);
    return name;
}

// The moniker "PREFIX:NAME" of one class for a test's table of named objects. Table gives its prefix
// (static constexpr const char16_t* prefix, such as u"item:"), its class (static constexpr CLSID class_id)
// and static HRESULT bind(const std::u16string& name, REFIID, void** result), which answers the object of
// the name (MK_E_NOOBJECT without one). Two monikers are equal when their display names are.
template <class Table>
class table_moniker : public CComObjectRootEx<CComMultiThreadModel>, public stub_moniker<> {
public:
    BEGIN_COM_MAP(table_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    std::u16string m_name;

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        return Table::bind(m_name, iid, result);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        return display_text(Table::prefix + m_name, text);
    }
    HRESULT IsEqual(IMoniker* other) override {
        return other && display_name_of(other) == Table::prefix + m_name ? S_OK : S_FALSE;
    }
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = Table::class_id;
        return S_OK;
    }
};

} // namespace krx::testing
